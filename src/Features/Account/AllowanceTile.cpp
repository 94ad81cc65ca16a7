/*
 * Lays out the allowance tile and swaps its content when the account state changes. Each show
 * method builds a fresh content widget, points the label and bar members at its parts, or at null
 * for parts it lacks, and then hands it to replaceTile(), which deletes the previous tile. A
 * member left unset would keep pointing at a widget of the deleted tile. Numbers and captions come
 * ready-made from Allowance, while SegmentBar paints itself from a lit count.
 */
#include "Features/Account/AllowanceTile.h"

#include "Features/Account/Allowance.h"
#include "Models/LocalizedNumber.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FigureLabel.h"
#include "Utilities/Tile.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr qreal segmentSpacing = 4;
constexpr qreal segmentRadius = 5;

FigureLabel *makeFigure(const Allowance::Figure &figure, QWidget *parent)
{
    auto *label = new FigureLabel(kfont(72, BrandFont::heavy, -0.05), kfont(22, BrandFont::heavy, -0.02), parent);
    label->setFigure(figure.number, figure.words);
    return label;
}
} // namespace

SegmentBar::SegmentBar(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(56);
    setLit(0);
}

void SegmentBar::setLit(int lit)
{
    // A count outside 0 to 30 is clamped, so the painted bar and the accessible name agree.
    m_lit = std::clamp(lit, 0, Allowance::segmentCount);
    setAccessibleName(LocalizedNumber::plain(m_lit) + u" of "_qs + LocalizedNumber::plain(Allowance::segmentCount));
    update();
}

void SegmentBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int n = Allowance::segmentCount;
    // The 29 gaps come off first and the segments share the rest: 300 px leaves 184, about 6.13 px
    // each. The width stays fractional so the row ends flush with the widget.
    const qreal width = (qreal(this->width()) - segmentSpacing * (n - 1)) / n;
    for (int i = 0; i < n; ++i) {
        const QRectF segment(i * (width + segmentSpacing), 0, width, height());
        painter.setBrush(i < m_lit ? Brand::leaf : Brand::withOpacity(Brand::leaf, 0.18));
        painter.drawPath(ContinuousCorners::roundedRect(segment, segmentRadius));
    }
}

AllowanceTile::AllowanceTile(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The tile starts with the local view, so figure() has a label from construction on.
    showLocal(0);
}

// Takes content built without a parent and wraps it in a new Tile owned by this widget. On the
// first call m_tile is null, and deleting null does nothing.
void AllowanceTile::replaceTile(QWidget *content)
{
    // Changes come from the stores, never from inside the tile, so the old one can go at once.
    delete m_tile;
    m_tile = new Tile(Brand::mint, Brand::mintInk, 22, std::nullopt, content, this);
    m_tile->setContentFills(true);
    layout()->addWidget(m_tile);
}

void AllowanceTile::showCloud(const CloudQuota &quota, const QLocale &locale, const QTimeZone &zone)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(28);

    auto *text = new QWidget(content);
    auto *column = new QVBoxLayout(text);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // Cleared first because the label is made only when the reset date parses; otherwise caption()
    // would still point into the old tile.
    m_caption = nullptr;
    if (const std::optional<QString> caption = Allowance::resetCaption(quota.resetsAt, locale, zone)) {
        m_caption = new BrandLabel(*caption, 13, BrandFont::semibold, 0, std::nullopt, text);
        column->addWidget(m_caption);
    }
    m_figure = makeFigure(Allowance::cloudFigure(quota, locale), text);
    column->addWidget(m_figure);
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(text, 0, Qt::AlignVCenter);

    m_bar = new SegmentBar(content);
    // A quota without a positive limit gives 0 here and so an empty bar.
    m_bar->setLit(Allowance::litSegments(quota.used, quota.limit));
    // The stretch of 1 gives the bar the width left over by the text column and the status.
    row->addWidget(m_bar, 1, Qt::AlignVCenter);

    m_status = BrandLabel::wrapping(quota.exhausted ? u"Used up for now. Dictation continues on-device."_qs
                                                    : u"On-device dictation is always unlimited."_qs,
        13, BrandFont::semibold, 0, std::nullopt, content);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_status->setFixedWidth(190);
    row->addWidget(m_status, 0, Qt::AlignVCenter);
    replaceTile(content);
}

void AllowanceTile::showLocal(qint64 wordsThisWeek, const QLocale &locale)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(28);
    m_caption = nullptr;
    // isCloud() tests this pointer, so clearing it is also what marks the tile as local.
    m_bar = nullptr;
    m_figure = makeFigure(Allowance::localFigure(wordsThisWeek, locale), content);
    row->addWidget(m_figure, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_status = new BrandLabel(u"Unlimited dictation."_qs, 15, BrandFont::semibold, 0, std::nullopt, content);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_status, 0, Qt::AlignVCenter);
    replaceTile(content);
}

void AllowanceTile::showPending()
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    m_caption = nullptr;
    m_bar = nullptr;
    // There are no status words while waiting, so status() returns null until showCloud() or
    // showLocal() runs.
    m_status = nullptr;
    // The busy ellipsis in the words' size, as the address line shows the same wait.
    m_figure = makeFigure(Allowance::Figure { QString(), u"\u2026"_qs }, content);
    row->addWidget(m_figure, 0, Qt::AlignVCenter);
    row->addStretch(1);
    replaceTile(content);
}
