#include "Features/Personas/IconPickerView.h"

#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/Symbols.h"

#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int columns = 5; // as many 40-point columns as fit the grid's 254 points with 8 between
constexpr qreal cellRadius = 10;
} // namespace

IconCell::IconCell(const QString &symbol, bool selected, QWidget *parent)
    : PageButton(parent)
    , m_symbol(symbol)
    , m_selected(selected)
{
    setAccessibleName(symbol);
    setFixedSize(sizeHint());
}

void IconCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(rect());
    if (m_selected)
        p.fillPath(ContinuousCorners::roundedRect(square, cellRadius), Brand::ink);
    p.setFont(Symbols::font(15));
    p.setPen(m_selected ? Brand::white : Brand::ink);
    p.drawText(square, Qt::AlignCenter, Symbols::glyph(m_symbol));
    if (hasFocus())
        FocusRing::paintRounded(p, square, cellRadius);
}

const QStringList &IconPickerView::icons()
{
    static const QStringList list { u"person.circle"_qs, u"briefcase"_qs, u"bubble.left"_qs, u"paintbrush"_qs,
        u"crown"_qs, u"heart"_qs, u"bolt"_qs, u"star.circle"_qs, u"flame"_qs, u"leaf"_qs, u"pencil"_qs,
        u"text.cursor"_qs, u"book.closed"_qs, u"mic"_qs, u"waveform"_qs, u"lightbulb"_qs, u"megaphone"_qs,
        u"graduationcap"_qs, u"desktopcomputer"_qs, u"network"_qs, u"chart.bar"_qs, u"doc.text"_qs, u"envelope"_qs,
        u"phone"_qs, u"sparkles"_qs, u"figure.walk"_qs, u"hand.raised"_qs, u"moon.stars"_qs };
    return list;
}

IconPickerView::IconPickerView(const QString &selected, QWidget *parent)
    : Sheet(parent, Presentation::popover)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAccessibleName(u"Choose icon"_qs);
    setFixedWidth(width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = new BrandLabel(u"Choose icon"_qs, 13, BrandFont::bold, 0, Brand::ink, this);
    title->setContentsMargins(12, 12, 12, 0);
    column->addWidget(title);
    auto *grid = new QGridLayout;
    grid->setContentsMargins(8, 0, 8, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    for (int i = 0; i < icons().size(); ++i) {
        auto *cell = new IconCell(icons().at(i), icons().at(i) == selected, this);
        connect(cell, &QAbstractButton::clicked, this, [this, symbol = icons().at(i)] {
            Q_EMIT picked(symbol);
            accept();
        });
        grid->addWidget(cell, i / columns, i % columns, Qt::AlignCenter);
        m_cells.append(cell);
    }
    column->addLayout(grid);
}

void IconPickerView::popUp(QWidget *anchor)
{
    setAnchor(anchor);
    IconCell *focus = m_cells.first();
    for (IconCell *cell : m_cells) {
        if (cell->isSelected())
            focus = cell;
    }
    setInitialFocus(focus);
    open();
}

void IconPickerView::hideEvent(QHideEvent *event)
{
    Sheet::hideEvent(event);
    Q_EMIT dismissed();
}
