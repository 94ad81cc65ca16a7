/*
 * Shows a fixed grid of symbols in a popover and reports the one clicked. A single table of
 * symbols and spoken names feeds both the grid order and the accessible names, so the two cannot
 * drift apart. The owner connects to the signals and calls popUp; a click emits picked, then
 * closes the sheet, and hiding it emits dismissed. The sheet deletes itself when closed, so a
 * plain pointer to it must not be used after that.
 */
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
// Five take 5 × 40 + 4 × 8 = 232 points; six would need 280.
constexpr int columns = 5; // as many 40-point columns as fit the grid's 254 points with 8 between
constexpr qreal cellRadius = 10;
} // namespace

IconCell::IconCell(const QString &symbol, bool selected, QWidget *parent)
    : PageButton(parent)
    , m_symbol(symbol)
    , m_selected(selected)
{
    setAccessibleName(IconPickerView::iconName(symbol));
    setFixedSize(sizeHint());
}

void IconCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(rect());
    // An unselected cell paints no background, so the popover shows through.
    if (m_selected)
        p.fillPath(ContinuousCorners::roundedRect(square, cellRadius), Brand::ink);
    p.setFont(Symbols::font(15));
    p.setPen(m_selected ? Brand::white : Brand::ink);
    p.drawText(square, Qt::AlignCenter, Symbols::glyph(m_symbol));
    if (hasFocus())
        FocusRing::paintRounded(p, square, cellRadius);
}

namespace {
// The icons in grid order, each with what it shows, which is what a screen reader says of it.
const QList<std::pair<QString, QString>> &namedIcons()
{
    static const QList<std::pair<QString, QString>> &list = *new QList<std::pair<QString, QString>> {
        { u"person.circle"_qs, u"Person"_qs },
        { u"briefcase"_qs, u"Briefcase"_qs },
        { u"bubble.left"_qs, u"Speech bubble"_qs },
        { u"paintbrush"_qs, u"Paintbrush"_qs },
        { u"crown"_qs, u"Crown"_qs },
        { u"heart"_qs, u"Heart"_qs },
        { u"bolt"_qs, u"Lightning bolt"_qs },
        { u"star.circle"_qs, u"Star"_qs },
        { u"flame"_qs, u"Flame"_qs },
        { u"leaf"_qs, u"Leaf"_qs },
        { u"pencil"_qs, u"Pencil"_qs },
        { u"text.cursor"_qs, u"Text cursor"_qs },
        { u"book.closed"_qs, u"Book"_qs },
        { u"mic"_qs, u"Microphone"_qs },
        { u"waveform"_qs, u"Sound wave"_qs },
        { u"lightbulb"_qs, u"Light bulb"_qs },
        { u"megaphone"_qs, u"Megaphone"_qs },
        { u"graduationcap"_qs, u"Graduation cap"_qs },
        { u"desktopcomputer"_qs, u"Computer"_qs },
        { u"network"_qs, u"Network"_qs },
        { u"chart.bar"_qs, u"Bar chart"_qs },
        { u"doc.text"_qs, u"Document"_qs },
        { u"envelope"_qs, u"Envelope"_qs },
        { u"phone"_qs, u"Phone"_qs },
        { u"sparkles"_qs, u"Sparkles"_qs },
        { u"figure.walk"_qs, u"Person walking"_qs },
        { u"hand.raised"_qs, u"Raised hand"_qs },
        { u"moon.stars"_qs, u"Moon and stars"_qs },
    };
    return list;
}
} // namespace

const QStringList &IconPickerView::icons()
{
    // Derived from the table once; the reference returned stays valid for the whole run.
    static const QStringList &list = *new QStringList([] {
        QStringList symbols;
        for (const auto &[symbol, name] : namedIcons())
            symbols.append(symbol);
        return symbols;
    }());
    return list;
}

QString IconPickerView::iconName(const QString &symbol)
{
    for (const auto &[known, name] : namedIcons()) {
        if (known == symbol)
            return name;
    }
    // An icon from elsewhere (a voice made by another version): its own name, made readable.
    QString readable = symbol;
    // A symbol such as "star.fill" becomes "Star fill".
    readable.replace(u'.', u' ');
    // An empty symbol has no first character to raise and is returned empty.
    if (!readable.isEmpty())
        readable[0] = readable[0].toUpper();
    return readable;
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
        // When the selected symbol is not in the table, no cell is marked.
        auto *cell = new IconCell(icons().at(i), icons().at(i) == selected, this);
        // The symbol is captured by value, since i is gone by the time of the click.
        connect(cell, &QAbstractButton::clicked, this, [this, symbol = icons().at(i)] {
            // Emitted before accept, so directly connected slots hear the choice before dismissed.
            Q_EMIT picked(symbol);
            accept();
        });
        // Fills row by row: icon 7 goes to row 1, column 2, and the 28 icons end with three in the
        // sixth row.
        grid->addWidget(cell, i / columns, i % columns, Qt::AlignCenter);
        m_cells.append(cell);
    }
    column->addLayout(grid);
}

void IconPickerView::popUp(QWidget *anchor)
{
    setAnchor(anchor);
    // The first cell takes the focus when none is selected. The constructor adds a cell for each
    // entry of a non-empty table, so there is a first one.
    IconCell *focus = m_cells.first();
    for (IconCell *cell : m_cells) {
        if (cell->isSelected())
            focus = cell;
    }
    // The anchor and the focus are both set before open, which shows the sheet.
    setInitialFocus(focus);
    open();
}

void IconPickerView::hideEvent(QHideEvent *event)
{
    // The base class finishes its own work first, so listeners to dismissed run last.
    Sheet::hideEvent(event);
    Q_EMIT dismissed();
}
