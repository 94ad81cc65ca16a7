/*
 * Shows the collection as three tabs over a scrolling grid of cards, with a showcase on top for a
 * chosen card. Account signals, tab clicks and showing the view all lead to refresh(), which
 * rebuilds every entry and passes the counts to the tabs and the current list to the grid. The
 * grid works out which rows are in view, makes their cards and reports a choice as an index, which
 * the view looks up in its own list. Since the store and its model context can be replaced,
 * attachStore() renews the connections before it refreshes.
 */
#include "Features/Collection/CollectionView.h"

#include "App/AppState.h"
#include "Features/Collection/CollectionCard.h"
#include "Features/Collection/TavryShowcase.h"
#include "Models/LocalizedNumber.h"
#include "Models/ModelContext.h"
#include "Services/Account/AccountStore.h"
#include "Utilities/Accessibility.h"
#include "Utilities/Animation.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/ScrollBars.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>

#include <cmath>

namespace {

// Used by both sizeHint() and paintEvent(), as are the two fonts below. Measuring and painting
// have to agree, or the text would not fit its capsule.
constexpr qreal tabHorizontalPadding = 14;
constexpr qreal tabVerticalPadding = 8;
constexpr qreal tabInnerSpacing = 6;

QFont tabNameFont()
{
    return kfont(13, BrandFont::bold, 0);
}

QFont tabCountFont()
{
    return kfont(12, BrandFont::semibold, 0);
}

} // namespace

// --- CollectionTabButton ---

CollectionTabButton::CollectionTabButton(CollectionTab tab, QWidget *parent)
    : QAbstractButton(parent)
    , m_tab(tab)
{
    // Before anything that could make Qt build the button's accessible interface.
    Accessibility::selectedWhenChecked(this);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setText(rawValue(tab));
}

// Relies on the text set in the constructor for the accessible name. The width depends on the
// digits, so the layout is told to ask for the size again.
void CollectionTabButton::setCounts(int unlocked, int total)
{
    m_unlocked = unlocked;
    m_total = total;
    setAccessibleName(text() + u", "_qs + countText());
    updateGeometry();
    update();
}

QString CollectionTabButton::countText() const
{
    return LocalizedNumber::plain(m_unlocked) + u'/' + LocalizedNumber::plain(m_total);
}

QSize CollectionTabButton::sizeHint() const
{
    const QFontMetricsF name(tabNameFont());
    const QFontMetricsF count(tabCountFont());
    const qreal width = name.horizontalAdvance(text()) + tabInnerSpacing + count.horizontalAdvance(countText());
    const qreal height = std::max(name.height(), count.height());
    // Rounded up so that a fraction of a point is not lost: text 76.4 wide plus 28 of padding
    // gives 105.
    return QSize(int(std::ceil(width + 2 * tabHorizontalPadding)), int(std::ceil(height + 2 * tabVerticalPadding)));
}

void CollectionTabButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(rect());
    const bool selected = isChecked();
    painter.fillPath(ContinuousCorners::capsule(shape), selected ? Brand::ink : Brand::white);
    const QColor ink = selected ? Brand::white : Brand::body;
    const QFontMetricsF name(tabNameFont());
    qreal x = tabHorizontalPadding;
    painter.setPen(ink);
    painter.setFont(tabNameFont());
    // One point of slack guards against rounding in the text's width. The position of the count is
    // reckoned without it, so the gap stays 6.
    painter.drawText(QRectF(x, 0, name.horizontalAdvance(text()) + 1, height()), Qt::AlignVCenter, text());
    x += name.horizontalAdvance(text()) + tabInnerSpacing;
    painter.setOpacity(0.7);
    painter.setFont(tabCountFont());
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter, countText());
    // The opacity holds for whatever is painted next, so it is reset before the focus ring.
    painter.setOpacity(1);
    if (hasFocus())
        FocusRing::paintCapsule(painter, shape);
}

// --- CollectionGrid ---

CollectionGrid::CollectionGrid(QScrollArea *scrollArea, QWidget *parent)
    : QWidget(parent)
    , m_scrollArea(scrollArea)
{
    // Cards are made in answer to scrolling, and the viewport is watched for size changes, because
    // its width decides the number of columns.
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &CollectionGrid::makeVisibleCards);
    m_scrollArea->viewport()->installEventFilter(this);
}

// n columns take n * 190 + (n - 1) * 12 points, hence the spacing added on both sides of the
// division. A width of 800 gives 812 / 202, so 4 columns of 191. A width of 580 gives 2, whose 284
// each are cut to 260. Below 190 there is still one column, as narrow as the room, and the width
// never falls under 1.
std::pair<int, qreal> CollectionGrid::columnsFor(qreal width)
{
    const int columns = std::max(1, int(std::floor((width + spacing) / (minimumColumn + spacing))));
    const qreal column = std::min<qreal>(maximumColumn, (width - spacing * (columns - 1)) / columns);
    return { columns, std::max<qreal>(column, 1) };
}

void CollectionGrid::setEntries(const QList<CollectionEntry> &entries)
{
    // refresh() comes here after each save, often with nothing changed for this tab. Keeping the
    // cards then also keeps the keyboard focus on them. After any difference all cards are
    // dropped, as a card cannot take a new entry.
    const bool sameCards = entries == m_entries;
    if (sameCards)
        return;
    for (const QPointer<CollectionCard> &card : std::as_const(m_cards))
        delete card.data();
    m_entries = entries;
    // One empty pointer per entry: an index means the same entry in both lists, and a null pointer
    // means a card not made yet.
    m_cards = QList<QPointer<CollectionCard>>(entries.size());
    relayout();
}

int CollectionGrid::madeCount() const
{
    return int(std::count_if(m_cards.cbegin(), m_cards.cend(), [](const auto &card) { return !card.isNull(); }));
}

void CollectionGrid::relayout()
{
    // The 36 are the side margins of 18 each. A viewport 616 wide leaves 580, of which two columns
    // of 260 and one gap use 532; half of the remaining 48 moves the left edge from 18 to 42.
    const qreal room = m_scrollArea->viewport()->width() - 36;
    const auto [columns, column] = columnsFor(room);
    m_columns = columns;
    m_columnWidth = column;
    const qreal used = columns * column + spacing * (columns - 1);
    m_left = 18 + std::max<qreal>(0, (room - used) / 2);
    // Rounds up, so a partly filled last row counts: 46 entries in 4 columns make 12 rows. The
    // height is then 14 + 12 * 285 + 11 * 12 + 18 = 3584. With no entries only the margins remain,
    // 32.
    const int rows = int((m_entries.size() + columns - 1) / columns);
    const int height = 14 + rows * CollectionCard::cardHeight + std::max(0, rows - 1) * spacing + 18;
    setFixedHeight(height);
    // Only cards already made need moving; the others get their place in card().
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        if (m_cards[i])
            m_cards[i]->setGeometry(cellRect(int(i)));
    }
    // Comes last because it reads the new column count. A larger viewport can bring entries into
    // view without any scrolling.
    makeVisibleCards();
}

// The width is the difference of two rounded edges, not a rounded width, so rounding errors do not
// add up along a row. With a left edge of 18 and columns of 190.6, the first card spans 18 to 209
// and the second 221 to 411, one point narrower but still 12 apart.
QRect CollectionGrid::cellRect(int index) const
{
    const int row = index / m_columns;
    const int column = index % m_columns;
    const qreal x = m_left + column * (m_columnWidth + spacing);
    const int y = 14 + row * (CollectionCard::cardHeight + spacing);
    return QRect(
        int(std::round(x)), y, int(std::round(x + m_columnWidth)) - int(std::round(x)), CollectionCard::cardHeight);
}

CollectionCard *CollectionGrid::card(int index)
{
    // makeVisibleCards() counts on this: it asks for whole rows, which can run past the last
    // entry.
    if (index < 0 || index >= m_cards.size())
        return nullptr;
    if (!m_cards[index]) {
        auto *card = new CollectionCard(m_entries[index], this);
        card->setGeometry(cellRect(index));
        card->installEventFilter(this);
        // The captured index stays right for the card's lifetime, because setEntries() deletes the
        // cards whenever it replaces the entries.
        connect(card, &QAbstractButton::clicked, this, [this, index] { Q_EMIT chosen(index); });
        // A child added to a parent that is already visible stays hidden until it is shown.
        card->show();
        m_cards[index] = card;
        // Tab moves through the cards in the grid's order, whatever order they were made in.
        for (int i = index - 1; i >= 0; --i) {
            if (m_cards[i]) {
                setTabOrder(m_cards[i], card);
                break;
            }
        }
        // The nearest made card on each side is enough. With 0 to 3 and 8 made, a new card 5 is
        // put after 3 and then 8 after it.
        for (qsizetype i = index + 1; i < m_cards.size(); ++i) {
            if (m_cards[i]) {
                setTabOrder(card, m_cards[i]);
                break;
            }
        }
    }
    return m_cards[index];
}

void CollectionGrid::makeVisibleCards()
{
    if (m_entries.isEmpty())
        return;
    const int top = m_scrollArea->verticalScrollBar()->value();
    const int bottom = top + m_scrollArea->viewport()->height();
    const int rowHeight = CollectionCard::cardHeight + spacing;
    // A row takes 297 points with the gap below it, after a top margin of 14. Scrolled to 600 in a
    // viewport 500 high, the rows are 586 / 297 = 1 to 1086 / 297 = 3. Cards made earlier are kept
    // when they leave the view.
    const int firstRow = std::max(0, (top - 14) / rowHeight);
    const int lastRow = std::max(0, (bottom - 14) / rowHeight);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < m_columns; ++column)
            card(row * m_columns + column);
    }
}

// Moves by entry, not by line: Left from the first column goes to the last card of the row above.
// A target outside the list is ignored, so with 46 entries in 4 columns Down from 43 stays put.
// The target card is made if needed, and scrolling to it makes the rest of its row.
void CollectionGrid::moveFocus(int from, int by)
{
    const int to = from + by;
    if (to < 0 || to >= m_entries.size())
        return;
    if (CollectionCard *target = card(to)) {
        target->setFocus(Qt::TabFocusReason);
        m_scrollArea->ensureWidgetVisible(target, 0, 14);
    }
}

bool CollectionGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scrollArea->viewport() && event->type() == QEvent::Resize) {
        relayout();
        // False lets the viewport go on to handle its own resize.
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const int index = int(m_cards.indexOf(qobject_cast<CollectionCard *>(watched)));
        if (index >= 0) {
            // Returning true keeps the arrows from QAbstractButton, which has its own way of
            // moving the focus. Space is not listed, so it still presses the button and arrives as
            // a click.
            switch (static_cast<QKeyEvent *>(event)->key()) {
            case Qt::Key_Left:
                moveFocus(index, -1);
                return true;
            case Qt::Key_Right:
                moveFocus(index, 1);
                return true;
            case Qt::Key_Up:
                moveFocus(index, -m_columns);
                return true;
            case Qt::Key_Down:
                moveFocus(index, m_columns);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                Q_EMIT chosen(index);
                return true;
            default:
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- CollectionView ---

CollectionView::CollectionView(AppState &appState, const ShareCardButtons::Environment &share, bool reduceMotion,
    bool accountService, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_share(share)
    , m_reduceMotion(reduceMotion)
    , m_accountService(accountService)
{
    setObjectName(u"CollectionView"_qs);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 6, 18, 0);
    m_title = new PageTitle(u"Tavries Collection"_qs, CollectionTabs::subtitle(Tab::words), this);
    header->addWidget(m_title, 0, Qt::AlignBottom);
    header->addStretch(1);
    auto *countColumn = new QVBoxLayout;
    countColumn->setSpacing(2);
    m_count = new BrandLabel(QString(), 28, BrandFont::heavy, -0.03, std::nullopt, this);
    m_count->setAlignment(Qt::AlignRight);
    auto *collected = new BrandLabel(u"collected"_qs, 12, BrandFont::semibold, 0, Brand::muted, this);
    collected->setAlignment(Qt::AlignRight);
    countColumn->addWidget(m_count, 0, Qt::AlignRight);
    countColumn->addWidget(collected, 0, Qt::AlignRight);
    header->addLayout(countColumn);
    header->setAlignment(countColumn, Qt::AlignBottom);
    column->addLayout(header);

    auto *tabs = new QHBoxLayout;
    tabs->setContentsMargins(18, 14, 18, 0);
    tabs->setSpacing(6);
    for (const Tab tab : allCases<CollectionTab>()) {
        auto *button = new CollectionTabButton(tab, this);
        connect(button, &QAbstractButton::clicked, this, [this, tab] { setTab(tab); });
        // The tab's enum value is the array index, so the enumerators must stay 0 to 2 while the
        // array holds three.
        m_tabs[size_t(tab)] = button;
        tabs->addWidget(button);
    }
    tabs->addStretch(1);
    column->addLayout(tabs);

    m_scroll = new QScrollArea(this);
    m_scroll->setAccessibleName(u"Collection"_qs);
    m_scroll->setFrameShape(QFrame::NoFrame);
    ScrollBars::apply(*m_scroll, Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The grid's constructor connects to the scroll bar and viewport, so the scroll area has to
    // exist first.
    m_grid = new CollectionGrid(m_scroll);
    m_grid->setAutoFillBackground(false);
    m_scroll->setWidget(m_grid);
    connect(m_grid, &CollectionGrid::chosen, this, [this](int index) {
        const QList<CollectionEntry> &list = m_entries.of(m_tab);
        if (index >= 0 && index < list.size())
            showEntry(list[index]);
    });
    column->addWidget(m_scroll, 1);

    connect(&m_appState, &AppState::accountStoreChanged, this, &CollectionView::attachStore);
    // Comes last because it ends in refresh(), which uses the labels, tabs and grid made above.
    attachStore();
}

CollectionTabButton *CollectionView::tabButton(Tab tab) const
{
    return m_tabs[size_t(tab)];
}

void CollectionView::attachStore()
{
    // Drops the previous context's connection. This also prevents a second one to the same context
    // when only the store's signal led here.
    if (m_context)
        disconnect(m_context, nullptr, this, nullptr);
    AccountStore *store = m_appState.accountStore();
    if (store) {
        // This method runs again whenever the context changes, often with the same store. Unique
        // connections keep each run from adding one more refresh per signal.
        connect(store, &AccountStore::accountChanged, this, &CollectionView::refresh, Qt::UniqueConnection);
        connect(store, &AccountStore::modelContextChanged, this, &CollectionView::attachStore, Qt::UniqueConnection);
    }
    m_context = store ? store->modelContext() : nullptr;
    // A word recorded or a character unlocked is saved: the cards follow at once.
    if (m_context)
        connect(m_context, &ModelContext::didSave, this, &CollectionView::refresh);
    refresh();
}

// Works from the store's present state, so it can be called at any time and repeatedly. Without a
// store the word count is 0 and the set is empty, which leaves every entry locked.
void CollectionView::refresh()
{
    const AccountStore *store = m_appState.accountStore();
    const std::shared_ptr<Account> account = store ? store->account() : nullptr;
    m_entries = CollectionEntries::build(
        account ? account->wordsAllTime() : 0, store ? store->specialsUnlocked() : QSet<QString>(), m_accountService);
    m_count->setText(
        LocalizedNumber::plain(m_entries.collected()) + u" of "_qs + LocalizedNumber::plain(m_entries.total()));
    m_count->setAccessibleName(m_count->text() + u" collected"_qs);
    for (const Tab tab : allCases<CollectionTab>()) {
        CollectionTabButton *button = m_tabs[size_t(tab)];
        button->setCounts(m_entries.unlockedCount(tab), int(m_entries.of(tab).size()));
        // Sets the mark on all three tabs, as they are not an exclusive group. setChecked() does
        // not emit clicked(), so this does not lead back to setTab().
        button->setChecked(tab == m_tab);
    }
    m_title->subtitleLabel()->setText(CollectionTabs::subtitle(m_tab));
    // The header follows the new subtitle's length at once, not after the next event round.
    m_title->layout()->activate();
    layout()->activate();
    m_grid->setEntries(m_entries.of(m_tab));
}

void CollectionView::setTab(Tab tab)
{
    if (tab != m_tab) {
        m_tab = tab;
        m_scroll->verticalScrollBar()->setValue(0);
    }
    // Needed even when the tab is unchanged: a click on the chosen tab has just unchecked its
    // button, and refresh() checks it again.
    refresh();
}

void CollectionView::showEntry(const CollectionEntry &entry)
{
    // The showcase keeps the entry as it was when chosen.
    m_showing = entry;
    if (m_showcase) {
        // Cut off before it is deleted, so the old showcase cannot reach closeShowcase() and clear
        // the entry just stored.
        m_showcase->disconnect(this);
        delete m_showcase.data();
    }
    auto *showcase = new TavryShowcase(entry, m_reduceMotion, m_share, this);
    m_showcase = showcase;
    connect(showcase, &TavryShowcase::closeRequested, this, &CollectionView::closeShowcase);
    showcase->setGeometry(rect());
    showcase->show();
    showcase->raise();
    // Read before the showcase takes the keyboard, or it would name a widget inside the showcase.
    // It is a guarded pointer, since a refresh may delete the card in the meantime.
    m_returnFocus = window()->focusWidget();
    showcase->takeKeyboard();
    if (!AnimationClock::shared().isPinned() && !m_reduceMotion) {
        auto *fade = new QGraphicsOpacityEffect(showcase);
        showcase->setGraphicsEffect(fade);
        auto *in = new QPropertyAnimation(fade, "opacity", showcase);
        in->setDuration(220);
        in->setStartValue(0.0);
        in->setEndValue(1.0);
        // OutBack runs past its end value, but the effect bounds opacity at 1, so full opacity is
        // reached before the 220 ms are over.
        in->setEasingCurve(QEasingCurve::OutBack);
        // Removing the effect also deletes it, and the showcase is then painted directly again.
        connect(in, &QPropertyAnimation::finished, showcase, [showcase] { showcase->setGraphicsEffect(nullptr); });
        in->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void CollectionView::closeShowcase()
{
    m_showing.reset();
    TavryShowcase *showcase = m_showcase.data();
    // Forgotten before the fade begins, so the view counts as having no showcase. Another card can
    // be opened while the old showcase is still fading out and deleting itself.
    m_showcase.clear();
    if (!showcase)
        return;
    showcase->disconnect(this);
    // Clicks during the fade go through to the cards underneath.
    showcase->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The keyboard goes back to the card that opened it.
    if (m_returnFocus && m_returnFocus->isVisible() && isAncestorOf(m_returnFocus))
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
    if (AnimationClock::shared().isPinned() || m_reduceMotion) {
        delete showcase;
        return;
    }
    auto *fade = new QGraphicsOpacityEffect(showcase);
    // Replaces an opening fade that may still be running. The closing fade then starts from full
    // opacity, however far the opening had come.
    showcase->setGraphicsEffect(fade);
    auto *out = new QPropertyAnimation(fade, "opacity", showcase);
    out->setDuration(180);
    out->setStartValue(1.0);
    out->setEndValue(0.0);
    out->setEasingCurve(QEasingCurve::OutCubic);
    // The effect and the animation belong to the showcase and go with it.
    connect(out, &QPropertyAnimation::finished, showcase, &QObject::deleteLater);
    out->start(QAbstractAnimation::DeleteWhenStopped);
}

void CollectionView::recordSkills()
{
    AccountStore *store = m_appState.accountStore();
    if (!store)
        return;
    // Whatever skill this earns shows as unlocked; no celebration is raised from here.
    (void)store->recordSkills(m_appState.usageFacts(0));
}

void CollectionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored. The
    // user has not left the page then, so tab, scroll position and showcase stay.
    if (event->spontaneous())
        return;
    if (m_wasHidden) {
        // Each visit starts afresh on Words, with no showcase.
        m_wasHidden = false;
        if (m_showcase) {
            // Deleted directly, without closeShowcase(): a new visit needs neither a fade nor the
            // focus handed back. The guarded pointer becomes null by itself.
            delete m_showcase.data();
            m_showing.reset();
        }
        m_tab = Tab::words;
        m_scroll->verticalScrollBar()->setValue(0);
    }
    // Recorded before the refresh, so a skill earned just now is already among the unlocked cards.
    recordSkills();
    refresh();
}

void CollectionView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // m_wasHidden starts out true, so the first showing takes the same path as later visits.
    if (!event->spontaneous())
        m_wasHidden = true;
}

void CollectionView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The showcase is in no layout and has to be fitted by hand. One that is fading out is no
    // longer held here and keeps its size.
    if (m_showcase)
        m_showcase->setGeometry(rect());
}
