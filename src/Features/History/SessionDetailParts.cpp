/*
 * Supplies the wording, the text box and the buttons of a session's detail. With a line limit,
 * SessionDetailText tells the layout the height of that many lines, holds its scroll position at
 * the top and paints an ellipsis over the end of the last visible line. Its measuring functions
 * lay out a copy of the document, so asking for a height does not disturb what is on screen.
 * SessionRewriteButton draws itself from two separate flags, selected and running, which its owner
 * sets; a click changes neither.
 */
#include "Features/History/SessionDetailParts.h"

#include "Models/LocalizedNumber.h"
#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/ReturnKey.h"
#include "Utilities/ScrollBars.h"
#include "Utilities/Spinner.h"
#include "Utilities/Symbols.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <cmath>
#include <limits>
#include <memory>

// --- Titles and figures ---

QString SessionDetail::title(RewriteAction action)
{
    // There is no default branch, so a compiler can warn when a new action lacks a title. A value
    // outside the list falls through to an empty string.
    switch (action) {
    case RewriteAction::makeShorter:
        return u"Make Shorter"_qs;
    case RewriteAction::moreFormal:
        return u"More Formal"_qs;
    case RewriteAction::convertToBullets:
        return u"Convert to Bullets"_qs;
    case RewriteAction::summarize:
        return u"Summarize"_qs;
    }
    return {};
}

QString SessionDetail::symbol(RewriteAction action)
{
    switch (action) {
    case RewriteAction::makeShorter:
        return u"arrow.down.right.and.arrow.up.left"_qs;
    case RewriteAction::moreFormal:
        return u"textformat"_qs;
    case RewriteAction::convertToBullets:
        return u"list.bullet"_qs;
    case RewriteAction::summarize:
        return u"doc.text.magnifyingglass"_qs;
    }
    return {};
}

QString SessionDetail::speechLength(double seconds)
{
    // Written as a negation so that NaN, for which every comparison is false, lands here too. The
    // test comes before rounding: 0.9 is a quick dictation, not one second, while 2.5 reads as 3.
    if (!(seconds >= 1.0))
        return u"Quick dictation"_qs;
    // std::round rounds halves away from zero. Converting a value beyond the 64-bit range (or
    // infinity) is undefined, so those read as the largest count.
    const double rounded = std::round(seconds);
    // The largest qint64, 2^63 - 1, has no exact double, so the check is made against 2^63 with
    // >=.
    constexpr double limit = 9223372036854775808.0; // 2^63, the first value past the range
    const qint64 whole = rounded >= limit ? std::numeric_limits<qint64>::max() : qint64(rounded);
    return LocalizedNumber::plain(whole) + u" seconds of speech"_qs;
}

// --- SessionDetailText ---

SessionDetailText::SessionDetailText(
    const QFont &font, const QColor &color, const QColor &background, qreal lineSpacing, int maxLines, QWidget *parent)
    : QTextEdit(parent)
    , m_color(color)
    , m_lineSpacing(lineSpacing)
    , m_maxLines(maxLines)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    ScrollBars::apply(*this, Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setFocusPolicy(Qt::StrongFocus);
    setFont(font);
    document()->setDefaultFont(font);
    // With no margin, heightOfLines() and paintEvent() can use the document's coordinates as the
    // viewport's without an offset.
    document()->setDocumentMargin(0);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Highlight, Brand::withOpacity(Brand::orange, 0.3));
    palette.setColor(QPalette::HighlightedText, color);
    setPalette(palette);
    viewport()->setAutoFillBackground(true);
    if (m_maxLines > 0) {
        // The fixed vertical policy together with height-for-width makes a layout give exactly the
        // height of the limited lines.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // The lines past the limit stay out of sight, even when the keyboard moves into them.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            // Setting 0 emits the signal once more, and this check ends the round there.
            if (value != 0)
                verticalScrollBar()->setValue(0);
        });
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
}

void SessionDetailText::setShownText(const QString &text)
{
    // Showing the same text again leaves the user's selection alone, which setPlainText() would
    // clear.
    if (text == toPlainText())
        return;
    setPlainText(text);
    applyLineSpacing();
    updateGeometry();
}

void SessionDetailText::applyLineSpacing()
{
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    // LineDistanceHeight adds the spacing to the line's own height. It is a property of the
    // blocks, which setPlainText() replaces, so it has to be applied after every change of text.
    format.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
    QTextCharFormat chars;
    chars.setForeground(m_color);
    cursor.mergeCharFormat(chars);
    // The formatting was done with a cursor of its own; the visible one goes to the start with
    // nothing selected.
    setTextCursor(QTextCursor(document()));
}

int SessionDetailText::lineCount(int width) const
{
    // The width asked about may differ from the present one, and setting it on the shown document
    // would wrap the visible text anew. The clone has no parent, so the pointer here owns it.
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(width);
    copy->documentLayout()->documentSize(); // lays it out
    int lines = 0;
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next())
        lines += block.layout() ? block.layout()->lineCount() : 0;
    return lines;
}

// Walks the wrapped lines across paragraphs and returns the lower edge of the last one counted.
// With a limit of 3 and paragraphs of 2 and 4 lines, that is the first line of the second
// paragraph. A text with fewer lines than the limit gives its own height.
int SessionDetailText::heightOfLines(int width, int lines) const
{
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(width);
    QAbstractTextDocumentLayout *layout = copy->documentLayout();
    qreal bottom = QFontMetricsF(font()).height(); // an empty text keeps one line's height
    int seen = 0;
    for (QTextBlock block = copy->begin(); block.isValid() && seen < lines; block = block.next()) {
        // Asked for before the lines are read, because this call makes sure the block is laid out.
        // Line positions count from the block's top, so the top is added to them below.
        const QRectF frame = layout->blockBoundingRect(block);
        QTextLayout *text = block.layout();
        for (int i = 0; text && i < text->lineCount() && seen < lines; ++i, ++seen) {
            const QTextLine line = text->lineAt(i);
            bottom = frame.top() + line.y() + line.height();
        }
    }
    // Rounded up so that a fraction of a pixel does not clip the last line.
    return int(std::ceil(bottom));
}

int SessionDetailText::heightForWidth(int width) const
{
    if (m_maxLines <= 0)
        return QTextEdit::heightForWidth(width);
    return heightOfLines(width, m_maxLines);
}

QSize SessionDetailText::sizeHint() const
{
    if (m_maxLines <= 0)
        return QSize(200, 60);
    // With no width to go by, the height is worked out for 300 pixels.
    const int width = this->width() > 0 ? this->width() : 300;
    return QSize(width, heightForWidth(width));
}

QSize SessionDetailText::minimumSizeHint() const
{
    if (m_maxLines <= 0)
        return QSize(40, int(std::ceil(QFontMetricsF(font()).height())));
    // The minimum height is the full height of the limited lines, so a layout cannot squeeze some
    // of them out of view.
    return QSize(40, heightForWidth(std::max(width(), 40)));
}

bool SessionDetailText::isCut() const
{
    // Counts at the viewport's width, the one the text wraps at.
    return m_maxLines > 0 && lineCount(viewport()->width()) > m_maxLines;
}

void SessionDetailText::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // A new width can change the number of wrapped lines and so the height needed. Asking only
    // when the height is off lets the exchange with the layout come to rest.
    if (m_maxLines > 0 && height() != heightForWidth(width()))
        updateGeometry();
}

void SessionDetailText::paintEvent(QPaintEvent *event)
{
    // The text is painted first, since the ellipsis and its background go on top of it.
    QTextEdit::paintEvent(event);
    if (m_maxLines <= 0)
        return;
    // The last line shown ends in "…" when more follows.
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    int seen = 0;
    QTextLine last;
    QTextBlock lastBlock;
    bool more = false;
    for (QTextBlock block = document()->begin(); block.isValid() && !more; block = block.next()) {
        QTextLayout *text = block.layout();
        for (int i = 0; text && i < text->lineCount(); ++i, ++seen) {
            if (seen == m_maxLines) {
                more = true;
                break;
            }
            last = text->lineAt(i);
            lastBlock = block;
        }
    }
    if (!more || !last.isValid())
        return;
    // The scroll position is held at zero, so document coordinates are viewport coordinates here.
    const QPointF origin = layout->blockBoundingRect(lastBlock).topLeft();
    const QString ellipsis = u"\u2026"_qs;
    const qreal room = viewport()->width();
    const qreal width = QFontMetricsF(font()).horizontalAdvance(ellipsis) + 2;
    // After the last whole character that leaves room for the ellipsis.
    qreal x = origin.x() + last.x() + last.naturalTextWidth();
    // With a room of 300 and an ellipsis needing 12, the limit is 288. A line ending at 200 gets
    // the ellipsis right behind it; one ending at 295 is cut back to a character edge at or before
    // 288.
    if (x > room - width) {
        int position = last.xToCursor(room - width - origin.x(), QTextLine::CursorBetweenCharacters);
        // xToCursor() gives the nearest edge, which may lie past the limit, so this steps back
        // until the edge fits or the line's start is reached.
        while (position > last.textStart() && origin.x() + last.cursorToX(position) > room - width)
            --position;
        x = origin.x() + last.cursorToX(position);
    }
    // Reaches to the right edge so that it covers everything of the line after the cut.
    const QRectF patch(x, origin.y() + last.y(), room - x, last.height());
    QPainter p(viewport());
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(patch, palette().color(QPalette::Base));
    p.setFont(font());
    p.setPen(m_color);
    p.drawText(patch, Qt::AlignLeft | Qt::AlignVCenter, ellipsis);
}

// --- SessionRewriteButton ---

namespace {
constexpr int kHorizontalPadding = 10;
constexpr int kVerticalPadding = 8;
constexpr int kIconSize = 12;
constexpr int kGap = 8;
constexpr qreal kRadius = 12;
} // namespace

SessionRewriteButton::SessionRewriteButton(RewriteAction action, QWidget *parent)
    : QAbstractButton(parent)
    , m_action(action)
    , m_spinner(new Spinner(kIconSize, Brand::ink, this))
{
    // Before anything that could make its accessible interface.
    Accessibility::selectedWhenChecked(this);
    setObjectName(rawValue(action));
    setText(SessionDetail::title(action));
    setAccessibleName(text());
    setFont(kfont(12, BrandFont::bold, 0));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Says which rewrite is on show: checked stands for selected, and only the view sets it.
    setCheckable(true);
    m_spinner->hide();
}

void SessionRewriteButton::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    setChecked(selected);
    // The spinner gets its colour when it is made, so a new foreground needs a new spinner, made
    // after m_selected has changed because foreground() reads it. A pointer taken from spinner()
    // earlier is no longer valid after this.
    delete m_spinner;
    m_spinner = new Spinner(kIconSize, foreground(), this);
    m_spinner->setGeometry(iconRect());
    // Carries a running state over to the new spinner.
    m_spinner->setVisible(m_running);
    update();
}

// Running swaps the symbol for the spinner and nothing else: the button stays enabled or disabled
// as it was.
void SessionRewriteButton::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    m_spinner->setGeometry(iconRect());
    m_spinner->setVisible(running);
    update();
}

QColor SessionRewriteButton::foreground() const
{
    return m_selected ? Brand::white : Brand::ink;
}

QRect SessionRewriteButton::iconRect() const
{
    return QRect(kHorizontalPadding, (height() - kIconSize) / 2, kIconSize, kIconSize);
}

QSize SessionRewriteButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const int textWidth = int(std::ceil(metrics.horizontalAdvance(text())));
    const int lineHeight = std::max(kIconSize, int(std::ceil(metrics.height())));
    // Across, this is 10 + 12 + 8 + text + 10, so a title 80 wide asks for 120. Down, a line of 16
    // gives 32.
    return QSize(kHorizontalPadding * 2 + kIconSize + kGap + textWidth, kVerticalPadding * 2 + lineHeight);
}

QSize SessionRewriteButton::minimumSizeHint() const
{
    // The same as the hint, so a layout that respects it never has to shorten the title.
    return sizeHint();
}

void SessionRewriteButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // The icon is centred on the height, so the spinner has to move with it.
    m_spinner->setGeometry(iconRect());
}

void SessionRewriteButton::keyPressEvent(QKeyEvent *event)
{
    // Keys that clickOn() does not take, such as Space, go on to the base class.
    if (!ReturnKey::clickOn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

void SessionRewriteButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds(rect());
    // Filled before the opacity is set, so a pressed or disabled button fades its symbol and title
    // but not its background.
    p.fillPath(ContinuousCorners::roundedRect(bounds, kRadius), m_selected ? Brand::ink : Brand::paper);
    const QColor ink = foreground();
    p.setOpacity(isEnabled() ? (isDown() ? 0.7 : 1.0) : 0.45);
    p.setPen(ink);
    if (!m_running) {
        p.setFont(Symbols::font(kIconSize));
        // Two pixels more on each side leave room for glyphs that are larger than the nominal icon
        // size.
        p.drawText(QRectF(iconRect()).adjusted(-2, -2, 2, 2), Qt::AlignCenter,
            QString(Symbols::glyph(SessionDetail::symbol(m_action))));
    }
    p.setFont(font());
    // Starts at 30 and leaves the padding free on the right: a button 140 wide has 100 for its
    // title, and a longer one is elided.
    const QRectF textRect(kHorizontalPadding + kIconSize + kGap, 0,
        bounds.width() - (kHorizontalPadding * 2 + kIconSize + kGap), bounds.height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, textRect.width()));
    // Back to full opacity so that the focus ring does not fade with the title.
    p.setOpacity(1.0);
    if (hasFocus())
        FocusRing::paintRounded(p, bounds, kRadius);
}
