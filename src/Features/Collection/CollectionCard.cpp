/*
 * Builds one collection card as a tree of child widgets inside a button that paints nothing
 * itself. The constructor reads the entry once and stacks the art, title, detail and, for a locked
 * entry, the bar and footnote in a column carried by a Tile. The card has no setter for its entry,
 * so changed figures need a new card. A separate layer above the tile asks the card for its
 * progress and focus state at each paint, and the resize and focus handlers keep that layer in
 * step.
 */
#include "Features/Collection/CollectionCard.h"

#include "Features/Collection/CollectionArt.h"
#include "Features/Collection/ProgressBar.h"
#include "Features/Collection/TavryStage.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/OverlayText.h"
#include "Utilities/Tile.h"

#include <QBoxLayout>
#include <QPainter>

namespace {

// The stage with the character on it, filling the frame it is given.
class StagedArt final : public QWidget
{
public:
    StagedArt(const CollectionEntry &entry, QWidget *parent)
        : QWidget(parent)
        , m_unlocked(entry.unlocked)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new CollectionArt(entry.character, entry.unlocked, 10, this));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        TavryStage::paint(painter, QRectF(rect()), m_unlocked, 16);
    }

private:
    bool m_unlocked;
};

OverlayText *cardText(const QString &text, qreal size, QFont::Weight weight, qreal tracking, const QColor &color,
    int maxLines, QWidget *parent)
{
    auto *label = new OverlayText(kfont(size, weight, tracking), 0, maxLines, std::nullopt, parent);
    label->setColor(color);
    label->setText(text);
    return label;
}

// The edges drawn over the tile: the orange line of the card being worked toward, and the
// keyboard focus.
class CardEdges final : public QWidget
{
public:
    explicit CardEdges(CollectionCard *card)
        : QWidget(card)
        , m_card(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        if (m_card->hasProgressEdge()) {
            // Stroked inside the edge, so the line never grows the card.
            painter.setPen(QPen(Brand::orange, 2));
            // The inset of 1 is half the pen's width of 2, so the stroke covers 0 to 2 points
            // inward. Centred on the edge itself, its outer half would be clipped away.
            painter.drawPath(ContinuousCorners::roundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), Tile::cornerRadius));
        }
        // The focus belongs to the card, as this layer refuses it, so it is the card that is
        // asked.
        if (m_card->hasFocus())
            FocusRing::paintRounded(painter, QRectF(rect()), Tile::cornerRadius);
    }

private:
    CollectionCard *m_card;
};

} // namespace

CollectionCard::CollectionCard(const CollectionEntry &entry, QWidget *parent)
    : QAbstractButton(parent)
    , m_entry(entry)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(cardHeight);
    setAccessibleName(combinedText(entry));
    setToolTip(helpText(entry));

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *art = new StagedArt(entry, content);
    // A fixed 150 of the card's 285 points starts the title at the same height on locked and
    // unlocked cards and leaves 135 for rows, gaps and bar.
    art->setFixedHeight(150);
    column->addWidget(art);

    const bool unlocked = entry.unlocked;
    // The bar needs a locked entry with progress, while hasProgressEdge() looks at progress alone.
    // The two agree as long as only locked entries are given progress.
    const bool working = !unlocked && entry.progress.has_value();
    m_title = cardText(unlocked ? entry.character.name : u"Locked"_qs, 16, BrandFont::heavy, -0.02,
        unlocked ? Brand::ink : Brand::muted, 1, content);
    column->addSpacing(10);
    column->addWidget(m_title);
    if (unlocked) {
        m_detail = cardText(entry.detail, 13, BrandFont::semibold, 0, Brand::orange, 3, content);
    } else {
        m_detail = cardText(entry.detail, 12, BrandFont::regular, 0, Brand::muted, 2, content);
    }
    column->addSpacing(10);
    column->addWidget(m_detail);
    // The bar and what it counts sit closer together than the rows above: at 10 apart they would
    // not fit the card's fixed height, and the layout would pull the title and the detail up out
    // of line with the neighbouring cards.
    const int barGap = working ? 6 : 10;
    if (working) {
        m_progress = new ProgressBar(*entry.progress, Brand::track, content);
        column->addSpacing(barGap);
        column->addWidget(m_progress);
    }
    if (!unlocked && entry.footnote) {
        m_footnote = cardText(*entry.footnote, 11, working ? BrandFont::bold : BrandFont::semibold, 0,
            working ? Brand::orange : Brand::subtle, 0, content);
        column->addSpacing(barGap);
        column->addWidget(m_footnote);
    }
    // Takes up the height left over. Without it the layout would share that height among the rows,
    // and titles would no longer line up from card to card.
    column->addStretch(1);

    auto *tile = new Tile(
        unlocked ? Brand::white : Brand::withOpacity(Brand::paper, 0.6), Brand::ink, 16, std::nullopt, content, this);
    tile->setContentFills(true);
    // Covers the tile's children too, so a press anywhere on the card reaches the button.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tile);
    // Not in the layout, which would place it below the tile instead of over it; resizeEvent()
    // sizes it.
    m_edges = new CardEdges(this);
    m_edges->raise();
}

QString CollectionCard::combinedText(const CollectionEntry &entry)
{
    QStringList parts { CollectionArt::accessibleLabel(entry.character, entry.unlocked),
        entry.unlocked ? entry.character.name : u"Locked"_qs, entry.detail };
    // The same condition decides whether the constructor makes a footnote label. Keep both alike,
    // so that what is read aloud matches what is shown.
    if (!entry.unlocked && entry.footnote)
        parts.append(*entry.footnote);
    return parts.join(u", "_qs);
}

QString CollectionCard::helpText(const CollectionEntry &entry)
{
    return entry.unlocked ? u"See "_qs + entry.character.name : u"See what unlocks this one"_qs;
}

QSize CollectionCard::sizeHint() const
{
    return QSize(220, cardHeight);
}

// QAbstractButton leaves this method pure virtual, so the class needs the override even though it
// is empty.
void CollectionCard::paintEvent(QPaintEvent *)
{
    // The tile paints the card; its edges lie over it.
}

void CollectionCard::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // Qt holds back resize events while a widget is hidden, so the fixed height set in the
    // constructor does not lead here before m_edges exists.
    m_edges->setGeometry(rect());
}

void CollectionCard::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    // hasFocus() already gives the new state when this event arrives, so the layer paints the ring
    // correctly.
    m_edges->update();
}

void CollectionCard::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    m_edges->update();
}
