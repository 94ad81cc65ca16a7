/*
 * Composes a picture of fixed size from ordinary widgets and renders it through a painter. The
 * ShareCard constructor does the layout: texts on the left, measured by hand so that the highlight
 * gets the height the other rows leave, and the character on the right. renderShareCard() prepares
 * an image and calls paintShareCard(), which builds a card for that one drawing and drops it
 * afterwards.
 */
#include "Features/Collection/ShareCard.h"

#include "Features/Collection/CollectionArt.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/OverlayText.h"
#include "Utilities/Wordmark.h"

#include <QBoxLayout>
#include <QPainter>

SoundBars::SoundBars(const QList<qreal> &heights, QWidget *parent)
    : QWidget(parent)
    , m_heights(heights)
{ }

void SoundBars::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qsizetype count = m_heights.size();
    // Seven bars take 7 × 4 + 6 × 3 = 46 points, the width the card gives them. The maximum keeps
    // an empty list from counting -1 gaps.
    const qreal total = count * barWidth + std::max<qsizetype>(0, count - 1) * spacing;
    qreal x = (width() - total) / 2;
    for (const qreal fraction : m_heights) {
        // A scaling, not a resize: the rounded ends flatten with the bar.
        painter.save();
        // The origin moves to the bar's centre first, so the scaling shrinks it equally from above
        // and below.
        painter.translate(x + barWidth / 2, height() / 2.0);
        painter.scale(1, fraction);
        painter.fillPath(
            ContinuousCorners::capsule(QRectF(-barWidth / 2, -height() / 2.0, barWidth, height())), Brand::orange);
        painter.restore();
        x += barWidth + spacing;
    }
}

namespace {

OverlayText *headlineRow(qreal size, int maxLines, QWidget *parent)
{
    auto *text = new OverlayText(kfont(size, BrandFont::heavy, -0.04), -6, maxLines, std::nullopt, parent);
    text->setColor(Brand::ink);
    return text;
}

QWidget *strut(QWidget *parent, int width, int height)
{
    auto *line = new QWidget(parent);
    line->setFixedSize(width, height);
    // A bare child widget paints nothing of its own; the filled background is the line.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Brand::mintSoft);
    line->setPalette(palette);
    return line;
}

} // namespace

const QList<qreal> &ShareCard::barHeights()
{
    static const QList<qreal> &heights = *new QList<qreal> { 0.35, 0.7, 1.0, 0.55, 0.85, 0.45, 0.25 };
    return heights;
}

qreal ShareCard::headlineSize(const QString &highlight)
{
    // Counts UTF-16 units, so a character outside the basic plane counts as two. 18 units give 76,
    // 19 to 30 give 62, and 31 give 50.
    const qsizetype characters = highlight.size();
    return characters < 19 ? 76 : characters <= 30 ? 62 : 50;
}

ShareCard::ShareCard(const Milestone::Character &character, const ShareCardContent &content, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(size);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *column = new QWidget(this);
    column->setFixedWidth(640);
    auto *text = new QVBoxLayout(column);
    // 640 less the left margin of 64 leaves the 576 points of textColumnWidth, which the measuring
    // below relies on.
    text->setContentsMargins(64, 56, 0, 56);
    text->setSpacing(0);
    auto *wordmark = new Wordmark(40, Brand::ink, column);
    text->addWidget(wordmark, 0, Qt::AlignLeft);
    text->addSpacing(24);
    text->addStretch(1);

    // Hides the static member of the same name from here on, so the card's height is written
    // ShareCard::size further down.
    const qreal size = headlineSize(content.highlight);
    OverlayText *lead = headlineRow(size, 0, column);
    lead->setText(content.lead);
    m_highlight = headlineRow(size, 3, column);
    m_highlight->setColor(Brand::orange);
    m_highlight->setMinimumScaleFactor(0.5);
    m_highlight->setText(content.highlight);
    OverlayText *tail = headlineRow(size, 0, column);
    const QString tailText = content.tail + u"."_qs;
    // The full stop gets its own colour span: "with my voice" has 13 characters, so the span
    // starts at 13 and is 1 long.
    tail->setText(tailText, { { int(content.tail.size()), 1, Brand::orange } });
    text->addWidget(lead);
    text->addWidget(m_highlight);
    text->addWidget(tail);

    text->addSpacing(24);
    text->addStretch(1);

    auto *strip = new QWidget(column);
    strip->setFixedWidth(520);
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(16);
    // 520 less the bars' 46 and the two gaps of 16, shared by the two lines.
    stripRow->addWidget(strut(strip, 221, 3));
    m_bars = new SoundBars(barHeights(), strip);
    m_bars->setFixedSize(46, 30);
    stripRow->addWidget(m_bars);
    stripRow->addWidget(strut(strip, 221, 3));
    text->addWidget(strip, 0, Qt::AlignLeft);

    text->addSpacing(22);
    m_footer = new OverlayText(kfont(34, BrandFont::heavy, -0.02), 0, 1, std::nullopt, column);
    m_footer->setColor(Brand::ink);
    m_footer->setMinimumScaleFactor(0.6);
    m_footer->setText(content.footer);
    text->addWidget(m_footer);
    row->addWidget(column);

    // Every row keeps the height its text needs; the two spacers give way down to their 24
    // points. What the other rows leave is the highlight's room: it wraps, then shrinks (down
    // to half its size) until its lines fit there, before it is cut.
    const int textWidth = int(textColumnWidth);
    const auto needs = [textWidth](OverlayText *row) { return row->heightForWidth(textWidth); };
    // The terms follow the column from top to bottom: margins, spacings and rows. A margin or
    // spacing changed above must change here too, or the rows no longer add up to 630. If the
    // others need 430, the highlight gets 200.
    const int others = 56 + wordmark->sizeHint().height() + 24 + needs(lead) + needs(tail) + 24
        + strip->sizeHint().height() + 22 + needs(m_footer) + 56;
    m_highlight->setHeightLimit(ShareCard::size.height() - others);
    // Measured after the limit is set, because the highlight's height depends on it.
    for (OverlayText *headline : { lead, m_highlight, tail, m_footer })
        headline->setFixedHeight(needs(headline));

    // The character, always in colour and without a stage: 540 × 600, 14 points low.
    auto *artColumn = new QWidget(this);
    auto *artLayout = new QVBoxLayout(artColumn);
    // Centring halves the margin's effect: 600 points of art in the remaining 602 start at 28 + 1
    // = 29, instead of 15 without the margin.
    artLayout->setContentsMargins(0, 28, 0, 0);
    auto *art = new CollectionArt(character, true, 0, artColumn);
    art->setFixedSize(540, 600);
    artLayout->addWidget(art, 0, Qt::AlignCenter);
    row->addWidget(artColumn, 1);
}

void ShareCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Brand::shareCard);
}

void paintShareCard(QPainter &painter, const Milestone::Character &character, const ShareCardContent &content)
{
    ShareCard card(character, content);
    card.setAttribute(Qt::WA_DontShowOnScreen);
    // The card is never shown, so the polishing and layout that showing would bring are asked for
    // by hand before it is rendered.
    card.ensurePolished();
    card.layout()->activate();
    card.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
}

QImage renderShareCard(const Milestone::Character &character, const ShareCardContent &content)
{
    constexpr qreal ratio = 2;
    QImage image(ShareCard::size * ratio, QImage::Format_ARGB32_Premultiplied);
    // The image is null when its memory cannot be had. Callers get a null image back and have to
    // test for it.
    if (image.isNull())
        return {};
    // Set before painting starts, so the painter works in points and the card's 1200 × 630 fill
    // all 2400 × 1260 pixels.
    image.setDevicePixelRatio(ratio);
    image.fill(Brand::shareCard);
    QPainter painter(&image);
    paintShareCard(painter, character, content);
    // Painting ends before the image is handed back, so no painter is still active on it.
    painter.end();
    return image;
}
