/*
 * Two item delegates draw dictation sessions straight from the model's roles, one for the History
 * list and one for the Home screen. Both use the same helpers for the badge, the focus ring and
 * the fallback name, and both undo their painter changes before returning, since a view paints row
 * after row with one painter. The History delegate derives its row heights from font metrics, and
 * its paint repeats the same margins and fonts, so the two have to change together. The Home
 * delegate has a fixed height and fits its text into that by laying it out line by line.
 */
#include "Features/History/SessionRows.h"

#include "Features/History/SessionListModel.h"
#include "Utilities/AppGlyph.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/Symbols.h"
#include "Utilities/VoiceStyle.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>

namespace {

// Keeps a missing value apart from an empty one: an invalid variant gives nullopt, an empty string
// stays a string. So appName falls back to "Dictation" only when the role has no value at all.
std::optional<QString> optionalText(const QModelIndex &index, int role)
{
    const QVariant value = index.data(role);
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QString appName(const QModelIndex &index)
{
    return optionalText(index, SessionListModel::AppNameRole).value_or(u"Dictation"_qs);
}

// The application's glyph on its voice's chip colours, in a rounded square.
void paintBadge(QPainter &painter, const QRectF &square, qreal radius, qreal symbolSize, const QModelIndex &index)
{
    const ChipColors chip = VoiceStyle::chip(optionalText(index, SessionListModel::PersonaNameRole));
    painter.fillPath(ContinuousCorners::roundedRect(square, radius), chip.bg);
    painter.setFont(Symbols::font(symbolSize));
    painter.setPen(chip.ink);
    const QString symbol = AppGlyph::symbol(
        optionalText(index, SessionListModel::AppNameRole), optionalText(index, SessionListModel::BundleIDRole));
    painter.drawText(square, Qt::AlignCenter, QString(Symbols::glyph(symbol)));
}

void paintFocus(QPainter &painter, const QStyleOptionViewItem &option, const QRectF &shape, qreal radius)
{
    if (option.state & QStyle::State_HasFocus)
        FocusRing::paintRounded(painter, shape, radius);
}

// Used both to measure and to draw the day header. The letter spacing widens the text, so eliding
// has to use the metrics of this very font.
QFont headerFont()
{
    QFont font = kfont(11, BrandFont::bold, 0);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    return font;
}

} // namespace

// --- History list ---

QSize SessionRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = option.rect.width();
    // 8 above the text and 2 below it, plus the gap. paint takes the same amounts off again, which
    // leaves the text exactly the font's height.
    if (index.data(SessionListModel::KindRole).toInt() == int(SessionListModel::Kind::day))
        return { width, 8 + QFontMetrics(headerFont()).height() + 2 + rowGap };
    const int lines = QFontMetrics(kfont(12, BrandFont::bold, 0)).height() + 2
        + QFontMetrics(kfont(12, BrandFont::regular, 0)).height();
    return { width, 10 + std::max(30, lines) + 10 + rowGap };
}

void SessionRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The gap comes off the bottom, so the paper and the focus ring of one row stay clear of the
    // next.
    const QRectF row = QRectF(option.rect).adjusted(0, 0, 0, -rowGap);
    if (index.data(SessionListModel::KindRole).toInt() == int(SessionListModel::Kind::day)) {
        const QFont font = headerFont();
        painter->setFont(font);
        painter->setPen(Brand::subtle);
        const QRectF text = row.adjusted(8, 8, -8, -2);
        // Put in capitals before it is elided, as capitals take more room than the text they
        // replace.
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop,
            QFontMetrics(font).elidedText(
                index.data(SessionListModel::LabelRole).toString().toUpper(), Qt::ElideRight, int(text.width())));
        painter->restore();
        return;
    }
    // The paper goes down first; painted later it would cover the focus ring, the badge and the
    // text.
    if (option.state & QStyle::State_Selected)
        painter->fillPath(ContinuousCorners::roundedRect(row, 14), Brand::paper);
    paintFocus(*painter, option, row, 14);

    const QRectF inner = row.adjusted(10, 10, -10, -10);
    paintBadge(*painter, QRectF(inner.left(), inner.top(), 30, 30), 9, 13, index);

    const qreal left = inner.left() + 30 + 10;
    const QFont nameFont = kfont(12, BrandFont::bold, 0);
    const QFont timeFont = kfont(12, BrandFont::semibold, 0);
    const QFont textFont = kfont(12, BrandFont::regular, 0);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics timeMetrics(timeFont);
    const QFontMetrics textMetrics(textFont);

    const QString time = index.data(SessionListModel::TimeRole).toString();
    const int timeWidth = timeMetrics.horizontalAdvance(time);
    const QRectF firstLine(left, inner.top(), inner.right() - left, nameMetrics.height());
    painter->setFont(timeFont);
    painter->setPen(Brand::subtle);
    painter->drawText(firstLine, Qt::AlignRight | Qt::AlignVCenter, time);
    painter->setFont(nameFont);
    painter->setPen(Brand::ink);
    painter->drawText(firstLine.adjusted(0, 0, -(timeWidth + 6), 0), Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(appName(index), Qt::ElideRight, int(firstLine.width()) - timeWidth - 6));

    // Only the first line of the text, cut off at the end.
    const QString text = index.data(SessionListModel::CleanTextRole).toString();
    const qsizetype lineBreak = text.indexOf(QRegularExpression(u"[\\n\\r\\x{2028}\\x{2029}]"_qs));
    QString first = lineBreak < 0 ? text : text.left(lineBreak);
    const int width = int(inner.right() - left);
    QString shown = textMetrics.elidedText(first, Qt::ElideRight, width);
    // Text left out after a line break needs an ellipsis too, unless eliding has already added
    // one: "One\nTwo" shows as "One…". It is elided again because the added character may no
    // longer fit.
    if (lineBreak >= 0 && shown == first)
        shown = textMetrics.elidedText(first + u"\u2026"_qs, Qt::ElideRight, width);
    painter->setFont(textFont);
    painter->setPen(Brand::body);
    painter->drawText(
        QRectF(left, firstLine.bottom() + 2, width, textMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    painter->restore();
}

// --- Home's recent row ---

RecentRow::RecentRow(int lines, int height, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_lines(std::max(1, lines))
    , m_height(height)
{ }

QSize RecentRow::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return { option.rect.width(), m_height };
}

void RecentRow::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF row(option.rect);
    if (option.state & QStyle::State_MouseOver)
        painter->fillPath(ContinuousCorners::roundedRect(row, 14), Brand::paper);
    paintFocus(*painter, option, row, 14);

    const QRectF inner = row.adjusted(8, 0, -8, 0);
    // 17 is half the badge's 34, which centres it on the row whatever height the delegate was
    // given.
    const QRectF badge(inner.left(), inner.center().y() - 17, 34, 34);
    paintBadge(*painter, badge, 10, 15, index);

    const QFont timeFont = kfont(12, BrandFont::semibold, 0);
    const QString time = index.data(SessionListModel::TimeRole).toString();
    const int timeWidth = QFontMetrics(timeFont).horizontalAdvance(time);
    const QRectF timeRect(inner.right() - timeWidth, inner.top(), timeWidth, inner.height());
    painter->setFont(timeFont);
    painter->setPen(Brand::subtle);
    painter->drawText(timeRect, Qt::AlignRight | Qt::AlignVCenter, time);

    // The application's name in bold runs into the text, over at most `lines` lines.
    const QString name = appName(index);
    QString text = name + u"  "_qs + index.data(SessionListModel::CleanTextRole).toString();
    // The text's own line breaks break lines here too.
    text.replace(u"\r\n"_qs, QString(QChar::LineSeparator));
    // The pairs went first: taken singly, "\r\n" would become two separators with an empty line
    // between them. A text layout breaks at a line separator, but not at "\n".
    text.replace(u'\n', QChar::LineSeparator);
    text.replace(u'\r', QChar::LineSeparator);
    const QFont font = kfont(14, BrandFont::regular, 0);
    QTextCharFormat bold;
    bold.setFont(kfont(14, BrandFont::bold, 0));
    bold.setForeground(Brand::ink);
    QTextCharFormat plain;
    plain.setForeground(Brand::body);
    const qreal left = badge.right() + 12;
    const qreal width = timeRect.left() - 12 - left;
    const qreal lineSpacing = 2;

    QTextLayout layout(text, font);
    // The lengths are taken after the line breaks are replaced, as a pair shrinks to one
    // character. For "Mail  Hi" bold covers 4 characters from 0, and plain the 4 from there on.
    layout.setFormats({ { 0, int(name.size()), bold }, { int(name.size()), int(text.size() - name.size()), plain } });
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.beginLayout();
    qreal y = 0;
    QList<QTextLine> lines;
    // Every line is laid out, even past m_lines, because only the full count tells whether the
    // text is cut.
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the height is read and the next line is created, since it
        // decides how much text this line takes.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + lineSpacing;
        lines.append(line);
    }
    layout.endLayout();
    const qsizetype shown = std::min<qsizetype>(lines.size(), m_lines);
    const bool cut = lines.size() > m_lines;
    qreal height = 0;
    for (qsizetype i = 0; i < shown; ++i)
        height += lines[i].height() + (i > 0 ? lineSpacing : 0);
    const QPointF origin(left, inner.center().y() - height / 2);
    painter->setPen(Brand::body);
    for (qsizetype i = 0; i < shown; ++i) {
        const QTextLine &line = lines[i];
        if (i == shown - 1 && cut) {
            // The last line shown ends in an ellipsis where the text goes on.
            const QString ellipsis = u"\u2026"_qs;
            // Keeps a place for the ellipsis within the width: with 200 and an ellipsis 12 wide,
            // the line is clipped at 188.
            const qreal room = width - QFontMetricsF(font).horizontalAdvance(ellipsis);
            const int end = line.xToCursor(room, QTextLine::CursorOnCharacter);
            // The inner save limits the clip to this line's text; the ellipsis may reach past it
            // and would be cut off.
            painter->save();
            painter->setClipRect(QRectF(origin.x(), origin.y() + line.y(), room, line.height()));
            line.draw(painter, origin);
            painter->restore();
            const qreal x = line.cursorToX(end);
            // The painter still holds the time's font, as the layout draws with its own. The point
            // passed below is on the baseline, hence the ascent.
            painter->setFont(font);
            painter->drawText(QPointF(origin.x() + x, origin.y() + line.y() + line.ascent()), ellipsis);
            continue;
        }
        line.draw(painter, origin);
    }
    painter->restore();
}
