/*
 * Measures and paints wrapped text from one plan. fontFor picks the size, layoutLines breaks the
 * text into lines with that font, and the size hints, shownLines and paintEvent all use that plan,
 * so the space asked for matches what is drawn. Nothing is cached: the plan is worked out afresh
 * for the width in question. Run and line offsets index the same text, which holds only while
 * forLayout keeps its length unchanged.
 */
#include "Utilities/OverlayText.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {
// One character replaces one character, so offsets into the original text stay valid in the
// result.
QString forLayout(QString text)
{
    // Line breaks inside the text stay line breaks when it is wrapped.
    text.replace(u'\n', QChar::LineSeparator);
    return text;
}

// Wraps at word boundaries, and inside a word too long for a line; each line stands as
// `alignment` says.
void wrapWords(QTextLayout &layout, Qt::Alignment alignment = Qt::AlignLeft)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(alignment);
    layout.setTextOption(option);
}
} // namespace

OverlayText::OverlayText(
    const QFont &font, qreal lineSpacing, int maxLines, std::optional<qreal> maxWidth, QWidget *parent)
    : QWidget(parent)
    , m_font(font)
    , m_lineSpacing(lineSpacing)
    , m_maxLines(maxLines)
    , m_maxWidth(maxWidth)
{
    setFont(font);
    // With a width limit the size hint is the exact size; without one the widget stretches
    // sideways and its height follows from the width.
    if (maxWidth) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

void OverlayText::setText(const QString &text, const QList<Run> &runs)
{
    // Compared before m_text is overwritten. New runs change colours only, so they need a repaint
    // but no new layout.
    const bool sameText = text == m_text;
    m_text = text;
    m_runs = runs;
    setAccessibleName(text);
    if (!sameText)
        updateGeometry();
    update();
}

void OverlayText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void OverlayText::setColor(const std::optional<QColor> &color)
{
    m_color = color;
    update();
}

void OverlayText::setMinimumScaleFactor(qreal factor)
{
    // The lower bound keeps a zero or negative factor from shrinking the text to nothing; at 1
    // fontFor skips the search.
    m_minimumScale = std::clamp<qreal>(factor, 0.1, 1);
    updateGeometry();
    update();
}

void OverlayText::setHeightLimit(qreal height)
{
    // A negative height becomes 0, which fontFor reads as no limit.
    m_heightLimit = std::max<qreal>(0, height);
    updateGeometry();
    update();
}

QFont OverlayText::shownFont(qreal width) const
{
    return fontFor(width > 0 ? width : this->width());
}

// Tries whole pixel sizes from the full one downwards and stops at the first that fits both
// limits. If none fits, the smallest size is returned and layoutLines cuts the text.
QFont OverlayText::fontFor(qreal width) const
{
    // A font set in points reports a pixel size of -1 and is returned as it is. Without a line
    // limit the height limit has no effect either.
    if (m_minimumScale >= 1 || m_maxLines <= 0 || m_font.pixelSize() <= 0)
        return m_font;
    const int full = m_font.pixelSize();
    // Rounded up so that the text never goes below the factor: 15 px at 0.75 gives 11.25, so the
    // sizes tried are 15, 14, 13 and 12.
    const int smallest = std::max(1, int(std::ceil(full * m_minimumScale)));
    const QString text = forLayout(m_text);
    QFont font = m_font;
    for (int size = full; size >= smallest; --size) {
        font.setPixelSize(size);
        // The tracking shrinks in proportion: 2 px at size 20 becomes 1.5 px at size 15.
        font.setLetterSpacing(QFont::AbsoluteSpacing, m_font.letterSpacing() * size / full);
        QTextLayout layout(text, font);
        wrapWords(layout);
        layout.beginLayout();
        int lines = 0;
        qreal height = 0;
        // Counting stops one line past the limit, which is enough to know that this size is too
        // large.
        for (QTextLine line = layout.createLine(); line.isValid() && lines <= m_maxLines; line = layout.createLine()) {
            line.setLineWidth(std::max<qreal>(width, 1));
            height += line.height() + (lines > 0 ? m_lineSpacing : 0);
            ++lines;
        }
        layout.endLayout();
        // The height is rounded up as in layoutLines, so the test agrees with the height reported
        // there.
        if (lines <= m_maxLines && (m_heightLimit <= 0 || std::ceil(height) <= m_heightLimit))
            break;
    }
    return font;
}

// Each line holds its range in the text and its top edge. `height` may be null; otherwise it
// receives the total, rounded up, with spacing between lines but not after the last: three lines
// of 20 with spacing 4 make 68.
QList<OverlayText::Line> OverlayText::layoutLines(qreal width, qreal *height) const
{
    QList<Line> lines;
    const QString text = forLayout(m_text);
    const QFont font = fontFor(width);
    QTextLayout layout(text, font);
    wrapWords(layout);
    layout.beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // A line needs a positive width, even before the widget has been given a size.
        line.setLineWidth(std::max<qreal>(width, 1));
        if (!lines.isEmpty())
            y += m_lineSpacing;
        lines.append({ line.textStart(), line.textLength(), y, line.height(), {} });
        y += line.height();
        // A limit of 0 or less means any number of lines.
        if (m_maxLines > 0 && lines.size() == m_maxLines)
            break;
    }
    layout.endLayout();
    if (!lines.isEmpty()) {
        Line &last = lines.last();
        const int end = last.start + last.length;
        // Trailing blanks or line breaks alone do not count as text cut off.
        if (end < text.size() && !text.mid(end).trimmed().isEmpty()) {
            // Cut short: the last line ends in an ellipsis where its own text runs out of room.
            const QFontMetricsF metrics(font);
            const QString rest = text.mid(last.start);
            const qsizetype separator = rest.indexOf(QChar::LineSeparator);
            const QString own = separator >= 0 ? rest.left(separator) : rest;
            const QString marked = own.trimmed() + u'…';
            // elidedText leaves a string that fits unchanged, so a line that ends at a line break
            // gets its mark by hand: "One\nTwo" limited to one line shows "One…". A line that
            // wraps is wider than the room and is left to elidedText.
            last.elided = separator >= 0 && metrics.horizontalAdvance(marked) <= width
                ? marked
                : metrics.elidedText(own, Qt::ElideRight, width);
        }
    }
    if (height)
        *height = std::ceil(y);
    return lines;
}

// The width of the longest line at the full font size, before any shrinking.
qreal OverlayText::naturalWidth() const
{
    QTextLayout layout(forLayout(m_text), m_font);
    layout.beginLayout();
    qreal width = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Wide enough that only the text's own line breaks end a line.
        line.setLineWidth(1e6);
        width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return std::ceil(width);
}

QStringList OverlayText::shownLines(qreal width) const
{
    const qreal w = width > 0 ? width : this->width();
    QStringList shown;
    const QString text = forLayout(m_text);
    for (const Line &line : layoutLines(w, nullptr)) {
        QString part = line.elided.isEmpty() ? text.mid(line.start, line.length) : line.elided;
        // A line's range can include the separator that ended it.
        part.remove(QChar::LineSeparator);
        shown << part.trimmed();
    }
    return shown;
}

int OverlayText::heightForWidth(int width) const
{
    qreal height = 0;
    layoutLines(width, &height);
    return int(height);
}

QSize OverlayText::sizeHint() const
{
    if (m_maxWidth) {
        // A short text takes only what it needs: with a limit of 300 and a natural width of 180,
        // the hint is 180 wide.
        const qreal w = std::min(*m_maxWidth, naturalWidth());
        qreal height = 0;
        layoutLines(w, &height);
        return QSize(int(std::ceil(w)), int(height));
    }
    // Just a starting point of at most 200; the expanding policy lets a layout widen it.
    const int w = int(std::min<qreal>(naturalWidth(), 200));
    return QSize(w, heightForWidth(std::max(w, 1)));
}

QSize OverlayText::minimumSizeHint() const
{
    if (m_maxWidth)
        return sizeHint();
    // One line of the full-size font is the least height, while the width may be squeezed to
    // nothing.
    return QSize(0, int(std::ceil(QFontMetricsF(m_font).height())));
}

void OverlayText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor ink = m_color.value_or(palette().color(QPalette::WindowText));
    const QString text = forLayout(m_text);
    const QFont font = fontFor(width());
    QTextLayout layout(text, font);
    // The alignment is needed only here, since it moves lines sideways without changing where they
    // break.
    wrapWords(layout, m_alignment);
    QList<QTextLayout::FormatRange> formats;
    for (const Run &run : m_runs) {
        QTextLayout::FormatRange range;
        range.start = run.start;
        range.length = run.length;
        range.format.setForeground(run.color);
        formats << range;
    }
    layout.setFormats(formats);
    qreal textHeight = 0;
    const QList<Line> lines = layoutLines(width(), &textHeight);
    // Breaks the text again with the same font, wrapping and width, so line i here is planned line
    // i and takes its vertical position.
    layout.beginLayout();
    for (const Line &planned : lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(width(), 1));
        line.setPosition(QPointF(0, planned.y));
    }
    layout.endLayout();
    // Given more height than it needs (a minimum height), the text sits in the middle.
    p.translate(0, std::max<qreal>(0, (height() - textHeight) / 2));
    p.setPen(ink);
    for (int i = 0; i < lines.size() && i < layout.lineCount(); ++i) {
        const Line &planned = lines.at(i);
        if (planned.elided.isEmpty()) {
            layout.lineAt(i).draw(&p, QPointF(0, 0));
        } else {
            // A cut line is drawn as a plain string, so it appears wholly in `ink` without the run
            // colours.
            p.setFont(font);
            // Alignment is worked out by hand here: a 180 px string in 200 px leaves 20 spare, so
            // it starts at 10 when centred and at 20 when on the right. drawText places the
            // baseline, hence the added ascent.
            const qreal spare = width() - QFontMetricsF(font).horizontalAdvance(planned.elided);
            const qreal x = m_alignment & Qt::AlignHCenter ? spare / 2 : (m_alignment & Qt::AlignRight ? spare : 0);
            p.drawText(QPointF(std::max<qreal>(0, x), planned.y + layout.lineAt(i).ascent()), planned.elided);
        }
    }
}
