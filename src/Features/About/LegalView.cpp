/*
 * Shows the built-in legal documents in a sheet, or in a window of its own when the presenting
 * window is too small for the sheet. The constructor builds the header, the column and the scroll
 * area, then fillColumn() puts the document for m_page into the column; a tab click goes through
 * setPage(), which changes m_page and fills the column again. Reading keys reach the vertical
 * scroll bar through scrollDocument(), from eventFilter() when a header button has the keyboard
 * and from keyPressEvent() otherwise. As a sheet it follows the size of its backdrop, which
 * showEvent() starts to watch and fitWindow() applies.
 */
#include "Features/About/LegalView.h"

#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/PillButton.h"
#include "Utilities/ReturnKey.h"
#include "Utilities/ScrollBars.h"
#include "Utilities/WindowPlacement.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <optional>

namespace {
// Both fitsIn() and fitting() use this least size, so the choice between sheet and window agrees
// with the size the reader then takes.
constexpr int readerMinimumWidth = 620;
constexpr int readerMinimumHeight = 520;
constexpr int idealWidth = 700;
constexpr int idealHeight = 720;
constexpr int columnWidth = 620;
constexpr qreal tabFontSize = 13;
constexpr int tabPaddingH = 14;
constexpr int tabPaddingV = 8;

const PillButtonStyle donePill { Brand::paper, Brand::ink, PillButtonStyle::Size::small, false, true };

BrandLabel *selectable(const QString &text, qreal size, QFont::Weight weight, qreal tracking,
    const std::optional<QColor> &color, QWidget *parent)
{
    auto *label = BrandLabel::wrapping(text, size, weight, tracking, color, parent);
    // Selectable and copyable with the mouse; the keyboard scrolls the page instead of stopping
    // at every paragraph.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

// Moves `bar` as a reading key asks: Up and Down a line, Page Up, Page Down and Space (Shift+Space
// back) a page, Home and End (also with Ctrl) to either end; false for any other key.
bool scrollDocument(QScrollBar &bar, const QKeyEvent &event)
{
    // Arrows, Home and End on the numeric keypad carry KeypadModifier; without removing it they
    // would not count as plain keys.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    std::optional<QAbstractSlider::SliderAction> action;
    switch (event.key()) {
    case Qt::Key_Up:
        if (plain)
            action = QAbstractSlider::SliderSingleStepSub;
        break;
    case Qt::Key_Down:
        if (plain)
            action = QAbstractSlider::SliderSingleStepAdd;
        break;
    case Qt::Key_PageUp:
        if (plain)
            action = QAbstractSlider::SliderPageStepSub;
        break;
    case Qt::Key_PageDown:
        if (plain)
            action = QAbstractSlider::SliderPageStepAdd;
        break;
    // Shift+Space makes `plain` false and so pages back. With another modifier, such as Ctrl, no
    // action is set and the key goes on to the caller.
    case Qt::Key_Space:
        if (plain || modifiers == Qt::ShiftModifier)
            action = plain ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub;
        break;
    case Qt::Key_Home:
        if (plain || modifiers == Qt::ControlModifier)
            action = QAbstractSlider::SliderToMinimum;
        break;
    case Qt::Key_End:
        if (plain || modifiers == Qt::ControlModifier)
            action = QAbstractSlider::SliderToMaximum;
        break;
    default:
        break;
    }
    if (!action)
        return false;
    // The bar keeps itself within its range. The result is true even when it already stands at
    // that end, so the key counts as used and does not go on to do something else.
    bar.triggerAction(*action);
    return true;
}

// Qt asks the factory with an object's class name. The name compared here must stay equal to that
// of the class, or the area loses its document role without any error; null leaves other classes
// to Qt's usual handling.
QAccessibleInterface *documentFactory(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("LegalDocumentArea"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Document);
    return nullptr;
}

} // namespace

// --- LegalDocumentArea ---

LegalDocumentArea::LegalDocumentArea(QWidget *parent)
    : QScrollArea(parent)
{
    // The initializer of a function's static runs once, for the first area made, so later areas do
    // not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(documentFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void LegalDocumentArea::paintEvent(QPaintEvent *event)
{
    QScrollArea::paintEvent(event);
    if (!hasFocus())
        return;
    // A scroll area's paint event is for its viewport, so the painter has to open on viewport()
    // and not on the area itself.
    QPainter painter(viewport());
    FocusRing::paintRounded(painter, QRectF(viewport()->rect()), Sheet::sheetRadius);
}

// The ring is painted on the viewport, so that is what must be repainted for it to appear;
// focusOutEvent() does the same to make it go.
void LegalDocumentArea::focusInEvent(QFocusEvent *event)
{
    QScrollArea::focusInEvent(event);
    viewport()->update();
}

void LegalDocumentArea::focusOutEvent(QFocusEvent *event)
{
    QScrollArea::focusOutEvent(event);
    viewport()->update();
}

// --- LegalTabButton ---

LegalTabButton::LegalTabButton(LegalPage page, QWidget *parent)
    : QAbstractButton(parent)
    , m_page(page)
{
    setText(rawValue(page));
    setAccessibleName(text());
    setCheckable(true);
    // Checking one tab unchecks the other tabs under the same parent, and a click on the checked
    // one leaves it checked. setPage() relies on this and checks just the new tab.
    setAutoExclusive(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Shared by sizeHint() and paintEvent(), so the text is measured in the font it is drawn with.
QFont LegalTabButton::labelFont() const
{
    return kfont(tabFontSize, BrandFont::bold, 0);
}

QSize LegalTabButton::sizeHint() const
{
    const QFontMetricsF fm(labelFont());
    // Rounded up before the padding is added, so the text is not cut: a label 80.3 wide and 16.2
    // high gives 81 + 28 = 109 by 17 + 16 = 33.
    return QSize(qCeil(fm.horizontalAdvance(text())) + 2 * tabPaddingH, qCeil(fm.height()) + 2 * tabPaddingV);
}

void LegalTabButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const QColor fill = isChecked() ? Brand::ink : Brand::white;
    const QColor text = isChecked() ? Brand::white : Brand::body;
    p.fillPath(ContinuousCorners::capsule(r), fill);
    p.setPen(text);
    p.setFont(labelFont());
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, this->text());
    if (hasFocus())
        FocusRing::paintCapsule(p, r);
}

bool LegalTabButton::hitButton(const QPoint &pos) const
{
    // The corners of the rectangle outside the capsule do not press the tab. `pos` names a pixel
    // by its top left corner, so half a pixel is added to test its centre.
    return ContinuousCorners::capsule(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void LegalTabButton::keyPressEvent(QKeyEvent *event)
{
    // What clickOn() does not take goes to the base class, which handles Space.
    if (!ReturnKey::clickOn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

// --- LegalView ---

namespace {
// The view it is a sheet of: none, where the reader comes as a window of its own.
QWidget *sheetPresenter(QWidget *presenter)
{
    // Measures the presenter's whole window, not the presenter itself, which may be a small part
    // of it. A null presenter gives null.
    return presenter && LegalView::fitsIn(presenter->window()->size()) ? presenter : nullptr;
}
} // namespace

LegalView::LegalView(LegalPage page, QWidget *presenter)
    : Sheet(sheetPresenter(presenter))
    , m_page(page)
{
    setObjectName(u"LegalView"_qs);
    setWindowTitle(rawValue(page));
    setAccessibleName(rawValue(page));
    setMinimumSize(readerMinimumWidth, readerMinimumHeight);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(22, 16, 22, 16);
    header->setSpacing(8);
    for (const LegalPage each : allCases<LegalPage>()) {
        auto *tab = new LegalTabButton(each, this);
        tab->setChecked(each == page);
        // `clicked` comes from a press and not from setChecked(), so setPage() can check a tab
        // without being called again through this connection.
        connect(tab, &LegalTabButton::clicked, this, [this, each] { setPage(each); });
        header->addWidget(tab);
        tab->installEventFilter(this);
        // Appended in the order of allCases(), which tabButton() counts on to find a tab by its
        // page's index.
        m_tabs.append(tab);
    }
    header->addStretch();
    m_done = new PillButton(tr("Done"), donePill, this);
    connect(m_done, &PillButton::clicked, this, &QDialog::accept);
    m_done->installEventFilter(this);
    header->addWidget(m_done);

    m_column = new QWidget;
    m_column->setObjectName(u"legalColumn"_qs);
    m_column->setMaximumWidth(columnWidth);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(14);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *centred = new QHBoxLayout(content);
    centred->setContentsMargins(28, 0, 28, 32);
    centred->addStretch();
    // The large stretch gives the column the room first, up to its maximum width, and the two
    // empty stretches share what is left. In a content 700 wide the margins leave 644: the column
    // takes 620 and 12 stay on each side.
    centred->addWidget(m_column, 1000);
    centred->addStretch();

    m_scroll = new LegalDocumentArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    ScrollBars::apply(*m_scroll);
    // The bar runs down the sheet's edge: it stops where the rounded corner begins, so that its
    // thumb never stands out past the corner.
    auto *corner = new QWidget;
    corner->setFixedSize(ScrollBars::thickness, qCeil(Sheet::sheetRadius));
    m_scroll->addScrollBarWidget(corner, Qt::AlignBottom);
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    m_scroll->setWidget(content);
    m_scroll->viewport()->setAutoFillBackground(false);
    // setWidget() turns the content's background fill on, so it has to be turned off after that
    // call. A filled content would cover the focus ring, which is painted on the viewport beneath
    // it.
    content->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(m_scroll, 1);

    // Called once the column's layout and the scroll area exist, since it fills the one and names
    // the other.
    fillColumn();
    resize(idealWidth, idealHeight);
    // The base class was given no parent in this case. The parent is set now together with the
    // present window flags, because setParent() without flags would embed the reader in the
    // presenter.
    if (presenter && !sheetPresenter(presenter)) {
        // A window of its own over the small one, centred on it and kept inside the screen; it goes
        // with the view that presented it.
        setParent(presenter, windowFlags());
        if (const QScreen *screen = presenter->window()->screen())
            resize(fitting(screen->availableGeometry().size()));
        // Comes after the resize, so the window is placed at the size it will have.
        WindowPlacement::keepOverParent(this);
    }
    // Opened to be read: the keyboard starts on the document.
    setInitialFocus(m_scroll);
}

QSize LegalView::sizeHint() const
{
    return QSize(idealWidth, idealHeight);
}

bool LegalView::fitsIn(QSize room)
{
    const int margin = 2 * Sheet::windowMargin;
    // At exactly the limit, fitting() gives 620 × 520, so a window accepted here holds the reader
    // with its margin.
    return room.width() >= readerMinimumWidth + margin && room.height() >= readerMinimumHeight + margin;
}

QSize LegalView::fitting(QSize room)
{
    const int margin = 2 * Sheet::windowMargin;
    // The least size is applied last and wins over the room: a room 500 wide still gives 620,
    // while a very wide one gives 700.
    return QSize(std::max(readerMinimumWidth, std::min(idealWidth, room.width() - margin)),
        std::max(readerMinimumHeight, std::min(idealHeight, room.height() - margin)));
}

void LegalView::showEvent(QShowEvent *event)
{
    Sheet::showEvent(event);
    if (QWidget *layer = backdrop()) {
        // Needed for eventFilter() to hear of the layer's resizing. Installing the same filter
        // again on a later show does not make it run twice.
        layer->installEventFilter(this);
        fitWindow();
    } else {
        // A window of its own: opened to be read, as a sheet is.
        m_scroll->setFocus(Qt::OtherFocusReason);
    }
}

bool LegalView::eventFilter(QObject *watched, QEvent *event)
{
    // The arrows would move the keyboard from button to button: in the reader they read on. Space
    // and Return still press the button.
    if (event->type() == QEvent::KeyPress
        && (watched == m_done || m_tabs.contains(qobject_cast<LegalTabButton *>(watched)))) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Returning true keeps the key from the button. Space is left out here so that it still
        // presses the button instead of turning a page.
        if (key->key() != Qt::Key_Space && scrollDocument(*m_scroll->verticalScrollBar(), *key))
            return true;
    }
    // The layer follows the window's size: the reader follows the layer.
    if (watched == backdrop() && event->type() == QEvent::Resize)
        fitWindow();
    // The resize is passed on rather than consumed, so the layer still handles it itself.
    return Sheet::eventFilter(watched, event);
}

void LegalView::keyPressEvent(QKeyEvent *event)
{
    // What the document's own scrolling leaves (Space, Home and End), and what a text selected
    // with the mouse, which then has the keyboard, does not take.
    if (scrollDocument(*m_scroll->verticalScrollBar(), *event)) {
        event->accept();
        return;
    }
    Sheet::keyPressEvent(event);
}

void LegalView::fitWindow()
{
    if (QWidget *layer = backdrop(); layer && layer->isVisible()) {
        const QSize size = fitting(layer->size());
        if (size != this->size())
            resize(size);
    }
}

const LegalDocument &LegalView::document() const
{
    return m_page == LegalPage::terms ? LegalText::terms() : LegalText::privacy();
}

LegalTabButton *LegalView::tabButton(LegalPage page) const
{
    // value() gives null for a page that allCases() does not hold. setPage() uses the result
    // without a test, so its page must be one of those.
    return m_tabs.value(allCases<LegalPage>().indexOf(page));
}

void LegalView::setPage(LegalPage page)
{
    // Done before the early return, so the tab matches the page even when the page stays the same.
    tabButton(page)->setChecked(true);
    if (page == m_page)
        return;
    // Must be set before fillColumn(), which reads it through document().
    m_page = page;
    setWindowTitle(rawValue(page));
    setAccessibleName(rawValue(page));
    fillColumn();
    // The old position belongs to the other document, so the new one starts at its top.
    m_scroll->verticalScrollBar()->setValue(0);
}

// "- One\n- Two" gives "One" and "Two". One line without the mark makes the whole paragraph plain,
// so "- One\nTwo" gives none, as do an empty paragraph and a list that ends in "\n", whose last
// line is empty.
std::optional<QStringList> LegalView::bulletLines(const QString &paragraph)
{
    QStringList lines = paragraph.split(u'\n');
    for (QString &line : lines) {
        if (!line.startsWith(u"- "))
            return std::nullopt;
        line.remove(0, 2);
    }
    return lines;
}

void LegalView::fillColumn()
{
    // takeAt() hands the item over, and deleting an item does not delete its widget, so both are
    // deleted, the widget first while the item can still name it. The stretch at the end has no
    // widget, and deleting null does nothing.
    while (QLayoutItem *item = m_columnLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const LegalDocument &doc = document();
    m_columnLayout->addWidget(selectable(doc.title, 34, BrandFont::heavy, -0.03, std::nullopt, m_column));
    m_columnLayout->addWidget(
        selectable(tr("Last updated %1").arg(doc.lastUpdated), 12, BrandFont::semibold, 0, Brand::subtle, m_column));
    for (const QString &text : doc.intro)
        m_columnLayout->addWidget(paragraph(text, m_column));
    for (const LegalSection &section : doc.sections) {
        auto *block = new QWidget(m_column);
        block->setObjectName(u"legalSection"_qs);
        block->setAccessibleName(section.heading);
        auto *blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(8);
        // Adds to the column's spacing of 14, so a heading stands 24 below what comes before it.
        blockLayout->addSpacing(10);
        auto *heading = selectable(section.heading, 17, BrandFont::heavy, -0.02, std::nullopt, block);
        heading->setObjectName(u"legalHeading"_qs);
        blockLayout->addWidget(heading);
        for (const QString &text : section.paragraphs)
            blockLayout->addWidget(paragraph(text, block));
        m_columnLayout->addWidget(block);
    }
    // Takes up the spare height, so a short document stays at the top instead of spreading out.
    m_columnLayout->addStretch();
    m_scroll->setAccessibleName(doc.title);
}

QWidget *LegalView::paragraph(const QString &text, QWidget *parent) const
{
    const std::optional<QStringList> bullets = bulletLines(text);
    if (!bullets) {
        auto *plain = selectable(text, 14, BrandFont::regular, 0, Brand::body, parent);
        plain->setObjectName(u"legalParagraph"_qs);
        return plain;
    }
    auto *list = new QWidget(parent);
    list->setObjectName(u"legalBulletList"_qs);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    for (const QString &line : *bullets) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *bullet = selectable(tr("•"), 14, BrandFont::regular, 0, Brand::orange, list);
        bullet->setAccessibleName(QString());
        bullet->setObjectName(u"legalBullet"_qs);
        auto *lineLabel = selectable(line, 14, BrandFont::regular, 0, Brand::body, list);
        lineLabel->setObjectName(u"legalBulletLine"_qs);
        // Kept at the top so that the bullet stands beside the first line when the text wraps onto
        // more.
        row->addWidget(bullet, 0, Qt::AlignTop);
        row->addWidget(lineLabel, 1);
        rows->addLayout(row);
    }
    return list;
}
