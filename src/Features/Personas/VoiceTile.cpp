/*
 * Draws one voice card and works out the words shown or spoken for it, holding no state between
 * calls. The painting works from both ends: icon, badge and name go down from the top, the chips
 * and the sample box are placed up from the bottom, and the description gets the lines left
 * between them. Sample and chips are measured before they are drawn, so both passes must use the
 * same font, width and line limit. Stored settings are decoded with a fallback, so an unknown raw
 * value still gives a complete card.
 */
#include "Features/Personas/VoiceTile.h"

#include "Features/Personas/VoiceLabels.h"
#include "Features/Personas/VoiceSamples.h"
#include "Models/Persona.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/Symbols.h"
#include "Utilities/Tile.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {

constexpr qreal lineGap = 2;
constexpr qreal chipSpacing = 6;

// A paragraph of at most `maxLines` lines in `width`, the last one cut with an ellipsis when the
// text goes on. Returns its height; draws it at `origin` when a painter is given.
qreal paragraph(
    QPainter *painter, const QString &text, const QFont &font, const QPointF &origin, qreal width, int maxLines)
{
    // paint passes a limit of zero or less when the name and the sample leave no space; nothing is
    // drawn then.
    if (text.isEmpty() || maxLines <= 0)
        return 0;
    const QFontMetricsF metrics(font);
    const qreal lineHeight = metrics.height() + lineGap;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<std::pair<int, int>> lines; // start, length
    bool more = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // One line more than allowed is laid out, only to learn whether text remains; it is not
        // kept.
        if (lines.size() == maxLines) {
            more = true;
            break;
        }
        lines.append({ line.textStart(), line.textLength() });
    }
    layout.endLayout();
    if (painter) {
        painter->setFont(font);
        for (int i = 0; i < lines.size(); ++i) {
            QString piece = text.mid(lines[i].first, lines[i].second);
            // The ellipsis is added by hand because the last line fits the width by itself;
            // elidedText then shortens it only if the ellipsis makes it too wide.
            if (i == lines.size() - 1 && more)
                piece = metrics.elidedText(piece.trimmed() + u"\u2026"_qs, Qt::ElideRight, width);
            else
                piece = piece.trimmed();
            painter->drawText(QPointF(origin.x(), origin.y() + i * lineHeight + metrics.ascent()), piece);
        }
    }
    // Gaps stand between lines only: three lines of a font 16 high take 3 * 18 - 2 = 52.
    return lines.size() * lineHeight - lineGap;
}

QFont chipFont()
{
    return kfont(11, BrandFont::bold, 0);
}

QSizeF chipSize(const QString &text)
{
    // Rounded up to whole units, then 10 of padding at each side and 4 above and below.
    const QFontMetricsF metrics(chipFont());
    return QSizeF(std::ceil(metrics.horizontalAdvance(text)) + 20, std::ceil(metrics.height()) + 8);
}

// The trait chips placed in rows within `width` from `origin`; returns their frames.
QList<QRectF> flowChips(const QStringList &texts, const QPointF &origin, qreal width)
{
    QList<QRectF> frames;
    qreal x = origin.x();
    qreal y = origin.y();
    qreal rowHeight = 0;
    for (const QString &text : texts) {
        const QSizeF size = chipSize(text);
        // In a width of 200, chips 80 wide start at 0 and 86; the third would run from 172 to 252,
        // so it opens a new row. The first chip of a row is never moved on, however wide it is.
        if (x > origin.x() && x + size.width() > origin.x() + width) {
            x = origin.x();
            y += rowHeight + chipSpacing;
            rowHeight = 0;
        }
        frames.append(QRectF(QPointF(x, y), size));
        x += size.width() + chipSpacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return frames;
}

qreal flowHeight(const QList<QRectF> &frames)
{
    // Chips wrap downwards, so the first frame holds the top edge.
    qreal bottom = 0;
    for (const QRectF &frame : frames)
        bottom = std::max(bottom, frame.bottom());
    return frames.isEmpty() ? 0 : bottom - frames.first().top();
}

QFont sampleFont()
{
    return kfont(14, BrandFont::medium, 0);
}

} // namespace

QStringList VoiceTile::traits(const Persona &persona)
{
    QStringList labels;
    // An unknown raw value decodes to nothing and is passed over like an inherited one.
    const auto formality = fromRawValue<PersonaFormality>(persona.formalityRaw());
    if (formality && *formality != PersonaFormality::inherit)
        labels.append(VoiceLabels::label(*formality));
    const auto length = fromRawValue<PersonaLength>(persona.lengthRaw());
    if (length && *length != PersonaLength::inherit)
        labels.append(VoiceLabels::label(*length));
    if (labels.isEmpty())
        labels.append(VoiceLabels::label(fromRawValue<PersonaTone>(persona.toneRaw()).value_or(PersonaTone::neutral)));
    return labels;
}

QString VoiceTile::descriptionLine(const Persona &persona)
{
    if (!persona.personaDescription().isEmpty())
        return persona.personaDescription();
    return VoiceLabels::shortDescription(fromRawValue<PersonaTone>(persona.toneRaw()).value_or(PersonaTone::neutral));
}

QString VoiceTile::accessibleName(const Persona &persona, bool isActive)
{
    return persona.name() + u" voice"_qs + (isActive ? u", active"_qs : QString());
}

QString VoiceTile::accessibleHint()
{
    return u"Uses this voice for dictation"_qs;
}

QString VoiceTile::actionName(const Persona &persona)
{
    return persona.isBuiltIn() ? u"Duplicate to customize"_qs : u"Edit"_qs;
}

QList<VoiceTile::MenuItem> VoiceTile::menuItems(const Persona &persona)
{
    QList<MenuItem> items { { u"Use This Voice"_qs, MenuAction::use } };
    if (persona.isBuiltIn()) {
        items.append({ u"Duplicate to Customize\u2026"_qs, MenuAction::duplicate });
    } else {
        items.append({ u"Edit\u2026"_qs, MenuAction::edit });
        items.append({ u"Duplicate\u2026"_qs, MenuAction::duplicate });
        // The third value asks for a divider above, which sets Delete apart from the other
        // entries.
        items.append({ u"Delete\u2026"_qs, MenuAction::remove, true });
    }
    return items;
}

qreal VoiceTile::nameFontSize(const QString &name, qreal width)
{
    constexpr qreal full = 30;
    // Measured once at full size. A name 250 wide in a width of 200 gets 30 * 200 / 250 = 24; one
    // 400 wide would need 15, so it stops at 18 and paint cuts it.
    const qreal natural = QFontMetricsF(kfont(full, BrandFont::heavy, -0.04)).horizontalAdvance(name);
    // The second test guards the division below against a name with no width.
    if (natural <= width || natural <= 0)
        return full;
    // Letter spacing scales with the size, so the width does too.
    return std::max(full * 0.6, std::floor(full * width / natural * 10) / 10);
}

bool VoiceTile::contains(const QRectF &rect, const QPointF &point)
{
    // The same shape that paint fills, so a point in a cut-off corner is not part of the card.
    return ContinuousCorners::roundedRect(rect, Tile::cornerRadius).contains(point);
}

void VoiceTile::paint(
    QPainter &painter, const QRectF &rect, const Persona &persona, bool isActive, qreal hover, bool focused)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (hover > 0) {
        // Scaled about the centre, so the card grows evenly: a hover of 0.5 gives 1.004. All that
        // follows is drawn in the scaled space, the clip included.
        const qreal scale = 1 + (hoverScale - 1) * hover;
        painter.translate(rect.center());
        painter.scale(scale, scale);
        painter.translate(-rect.center());
    }
    const QPainterPath outline = ContinuousCorners::roundedRect(rect, Tile::cornerRadius);
    painter.fillPath(outline, persona.accentColor());
    // Keeps the text and boxes inside the rounded outline until the focus ring is drawn.
    painter.setClipPath(outline);

    const QRectF content = rect.adjusted(padding, padding, -padding, -padding);
    const QColor white = Brand::white;

    // Header: the icon, and the badge of the voice in use.
    painter.setFont(Symbols::font(30));
    painter.setPen(Brand::withOpacity(white, 0.9));
    const QFontMetricsF iconMetrics(Symbols::font(30));
    painter.drawText(
        QPointF(content.left(), content.top() + iconMetrics.ascent()), QString(Symbols::glyph(persona.iconName())));
    qreal headerHeight = iconMetrics.height();
    if (isActive) {
        const QFont badgeFont = kfont(11, BrandFont::bold, 0);
        const QFontMetricsF badgeMetrics(badgeFont);
        const QString badge = u"Active"_qs;
        const QSizeF size(std::ceil(badgeMetrics.horizontalAdvance(badge)) + 20, std::ceil(badgeMetrics.height()) + 8);
        const QRectF frame(QPointF(content.right() - size.width(), content.top()), size);
        painter.fillPath(ContinuousCorners::capsule(frame), white);
        painter.setFont(badgeFont);
        painter.setPen(Brand::ink);
        painter.drawText(frame, Qt::AlignCenter, badge);
        // The name moves down only when the badge is taller than the icon.
        headerHeight = std::max(headerHeight, size.height());
    }

    // The name, shrinking before it is cut.
    qreal y = content.top() + headerHeight + 18;
    const QFont nameFont = kfont(nameFontSize(persona.name(), content.width()), BrandFont::heavy, -0.04);
    const QFontMetricsF nameMetrics(nameFont);
    painter.setFont(nameFont);
    painter.setPen(white);
    painter.drawText(QPointF(content.left(), y + nameMetrics.ascent()),
        nameMetrics.elidedText(persona.name(), Qt::ElideRight, content.width()));
    y += nameMetrics.height() + 8;

    // From the bottom up: the trait chips, and above them the sample.
    QList<QRectF> chips = flowChips(traits(persona), QPointF(content.left(), 0), content.width());
    // The chips were laid out from a top of 0 because their height decides where they start; the
    // drawing loop moves them down by chipsTop.
    const qreal chipsHeight = flowHeight(chips);
    const qreal chipsTop = content.bottom() - chipsHeight;
    const QString sample = u"\u201C"_qs + VoiceSamples::text(persona) + u"\u201D"_qs;
    const qreal sampleTextWidth = content.width() - 28;
    const qreal sampleTextHeight = paragraph(nullptr, sample, sampleFont(), {}, sampleTextWidth, 4);
    // The text has 14 of padding on each side, hence the 28 both here and in sampleTextWidth, and
    // the box ends 12 above the chips.
    const QRectF sampleBox(
        content.left(), chipsTop - 12 - sampleTextHeight - 28, content.width(), sampleTextHeight + 28);

    // The description takes what room is left, at most three lines, at least 12 above the sample.
    const QFont descriptionFont = kfont(13, BrandFont::regular, 0);
    const qreal descriptionLine = QFontMetricsF(descriptionFont).height() + lineGap;
    // The last line needs no gap below it, so one gap is added to the space. With lines of 18, a
    // space of 52 gives 54 / 18 = 3 lines and 51 gives 2.
    const int room = int(std::floor((sampleBox.top() - 12 - y + lineGap) / descriptionLine));
    painter.setPen(white);
    paragraph(&painter, VoiceTile::descriptionLine(persona), descriptionFont, QPointF(content.left(), y),
        content.width(), std::min(3, room));

    painter.fillPath(ContinuousCorners::roundedRect(sampleBox, 16), Brand::withOpacity(white, 0.14));
    painter.setPen(white);
    paragraph(&painter, sample, sampleFont(), sampleBox.topLeft() + QPointF(14, 14), sampleTextWidth, 4);

    painter.setFont(chipFont());
    const QStringList labels = traits(persona);
    for (int i = 0; i < chips.size(); ++i) {
        const QRectF frame = chips[i].translated(0, chipsTop);
        painter.setPen(QPen(white, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen's 1.5, so the stroke stays inside the chip's frame.
        painter.drawPath(ContinuousCorners::capsule(frame.adjusted(0.75, 0.75, -0.75, -0.75)));
        painter.drawText(frame, Qt::AlignCenter, labels[i]);
    }

    // The check mark that says a click uses this voice.
    if (!isActive && hover > 0) {
        // The active voice has its badge in this corner, so the mark is left to the others.
        const QFont symbolFont = Symbols::font(16);
        painter.setFont(symbolFont);
        painter.setPen(Brand::withOpacity(white, 0.85 * hover));
        const QFontMetricsF metrics(symbolFont);
        const QChar mark = Symbols::glyph(u"checkmark.circle"_qs);
        painter.drawText(
            QPointF(rect.right() - 18 - metrics.horizontalAdvance(mark), rect.top() + 18 + metrics.ascent()),
            QString(mark));
    }

    if (focused) {
        // The clip would cut off whatever part of the ring lies outside the outline.
        painter.setClipping(false);
        FocusRing::paintRounded(painter, rect, Tile::cornerRadius);
    }
    painter.restore();
}
