/*
 * Shows one dictation beside the searchable history list and lets the user rewrite, copy, share or
 * delete it. The router's selected id drives it all: a row click, Home or a delete only changes
 * that id, and followSelection() then fetches the session, switches the right-hand page and
 * highlights its rows. Saves in the context lead back to followSelection() too, so a session that
 * vanishes or arrives is noticed. A rewrite, its error and "Copied" are state of the view alone,
 * kept with the session they belong to, and a generation count lets late rewrite results be
 * recognised and dropped.
 */
#include "Features/History/SessionDetailView.h"

#include "App/AppRouter.h"
#include "Features/History/SessionDetailParts.h"
#include "Features/History/SessionListView.h"
#include "Features/History/SessionRows.h"
#include "Features/Personas/VoiceEditorPieces.h"
#include "Foundation/Clock.h"
#include "Foundation/PlatformTexts.h"
#include "Models/DictationSession.h"
#include "Models/LocalizedNumber.h"
#include "Models/ModelContext.h"
#include "Platform/Clipboard.h"
#include "Platform/SleepMonitor.h"
#include "Services/Account/WordCounter.h"
#include "Services/CompositionProvider.h"
#include "Utilities/Accessibility.h"
#include "Utilities/AppGlyph.h"
#include "Utilities/BentoSearchField.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/Chip.h"
#include "Utilities/ConfirmationDialog.h"
#include "Utilities/FlushLayout.h"
#include "Utilities/MenuStyle.h"
#include "Utilities/PillButton.h"
#include "Utilities/RoundedBox.h"
#include "Utilities/Symbols.h"
#include "Utilities/TextLinkButton.h"
#include "Utilities/Tile.h"
#include "Utilities/VoiceStyle.h"

#include <QHBoxLayout>
#include <QItemSelection>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroTask>

#include <chrono>

namespace {

// A tile of the right column: white, 20 around its content.
Tile *detailTile(QWidget *content)
{
    auto *tile = new Tile(Brand::white, Brand::ink, 20, std::nullopt, content);
    tile->setContentFills(true);
    return tile;
}

// A tile of the narrow column, as tall as its content.
Tile *columnTile(const QColor &bg, const QColor &fg, QWidget *content)
{
    auto *tile = new Tile(bg, fg, 18, std::nullopt, content);
    tile->setContentFills(true);
    // A vertical Maximum policy makes the size hint the upper limit, so spare height goes to the
    // stretch at the column's end and not into the tiles.
    tile->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return tile;
}

// Makes a button of the action row. The symbol is set separately from the title, which is how
// updateCopyButton() can later swap both on the Copy button.
PillButton *actionButton(const QString &title, const QString &symbol, const QColor &fill, const QColor &text)
{
    auto *button = new PillButton(title, PillButtonStyle { fill, text, PillButtonStyle::Size::regular, false, true });
    button->setSymbol(symbol);
    return button;
}

// How long copy() waits before it puts the button's title back: 1600 ms is 1.6 s.
constexpr std::chrono::milliseconds kCopiedFor(1600);

} // namespace

// Members initialise in the order the header declares them, and two depend on it: m_datesProvider
// copies `dates` before the model's initialiser moves from it, and m_actions is filled before
// m_clock reads its clock pointer. The context, the router and the clock are held by reference, so
// they must outlive the view.
SessionDetailView::SessionDetailView(ModelContext &context, AppRouter &router, SaveFailureReporter reportSaveFailure,
    SessionDetailActions actions, SleepMonitor *sleep, SessionListModel::DatesProvider dates, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_router(router)
    , m_reportSaveFailure(std::move(reportSaveFailure))
    , m_datesProvider(dates)
    , m_model(new SessionListModel(context, std::move(dates), this))
    , m_search(new BentoSearchField(u"Search history"_qs, 170, true))
    , m_list(new SessionListView)
    , m_noResults(new BrandLabel(u"No results"_qs, 13, BrandFont::semibold, 0, Brand::muted))
    , m_detail(new QStackedWidget)
    , m_empty(new QWidget)
    , m_actions(std::move(actions))
    , m_clock(m_actions.clock ? *m_actions.clock : Clock::system())
    , m_dayTimer(new QTimer(this))
{
    setObjectName(u"SessionDetailView"_qs);

    // Left: the search field over the list, in a white tile 290 wide.
    auto *listColumn = new QWidget;
    auto *listLayout = new QVBoxLayout(listColumn);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(4);
    listLayout->addWidget(m_search, 0, Qt::AlignLeft);
    listLayout->addSpacing(6);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new SessionRowDelegate(m_list));
    m_list->setAccessibleName(u"History"_qs);
    listLayout->addWidget(m_list, 1);
    m_noResults->setContentsMargins(12, 12, 12, 12);
    m_noResults->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_noResults->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The list and this label share the same place in the column with equal stretch. The search
    // state handler below shows one and hides the other, so the tile keeps its height.
    m_noResults->hide();
    listLayout->addWidget(m_noResults, 1);
    auto *listTile = new Tile(Brand::white, Brand::ink, 14, std::nullopt, listColumn);
    listTile->setContentFills(true);
    listTile->setFixedWidth(290);

    // Right: the chosen session, or word that it is gone.
    m_sessionPage = buildSessionPage();
    auto *gone = new BrandLabel(u"That session is gone."_qs, 15, BrandFont::semibold, 0, Brand::ink);
    gone->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_gonePage = detailTile(gone);
    // The first page added to a stacked widget becomes the current one, so the right side is blank
    // until followSelection() picks a page.
    m_detail->addWidget(m_empty);
    m_detail->addWidget(m_sessionPage);
    m_detail->addWidget(m_gonePage);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 0, 18, 18);
    layout->setSpacing(12);
    layout->addWidget(listTile);
    layout->addWidget(m_detail, 1);
    // Keyboard order: search, list, the texts, the rewrites, then the action row. Each widget is
    // chained to the one before it in this list, so a new control needs a place here to be reached
    // in turn.
    QList<QWidget *> order { m_search, m_list, m_showOriginal, m_shown, m_said };
    for (SessionRewriteButton *button : std::as_const(m_rewriteButtons))
        order.append(button);
    order << m_home << m_copy << m_share << m_delete;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(m_search, &BentoSearchField::textChanged, m_model, &SessionListModel::setQuery);
    connect(m_model, &SessionListModel::searchStateChanged, this, [this] {
        const bool none = m_model->hasNoResults();
        m_noResults->setVisible(none);
        m_list->setVisible(!none);
    });
    connect(m_list, &QAbstractItemView::clicked, this, &SessionDetailView::choose);
    connect(m_list, &QAbstractItemView::activated, this, &SessionDetailView::choose);
    // Connected after setModel(), so the list view handles a reset first, which clears its
    // selection, and the highlight is put back afterwards. Searching and new rows can also move
    // the chosen session, hence the other two signals.
    connect(m_model, &QAbstractItemModel::modelReset, this, &SessionDetailView::highlightSelected);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &SessionDetailView::highlightSelected);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &SessionDetailView::highlightSelected);
    connect(&m_router, &AppRouter::selectedSessionIDChanged, this, &SessionDetailView::followSelection);
    connect(&m_context, &ModelContext::didSaveRows, this, [this](const ModelContext::SavedRows &rows) {
        const ModelContext::RowChanges &changes = rows.of(DictationSession::entityDescription());
        // During the view's own delete the router still names the deleted session. Following it
        // from inside that save would bring up the gone page, so deleteSelected() raises
        // m_deleting and makes the next choice itself.
        if (changes.isEmpty() || m_deleting)
            return;
        // The shown session may have gone (deleted elsewhere, purged, the history cleared), or
        // a session the router names may have arrived.
        if (!m_selected || m_selected->isDeleted() || changes.lost.contains(m_selected->persistentIdentifier())
            || changes.changed.contains(m_selected->persistentIdentifier()))
            followSelection();
    });

    // Single shot, because the wait is worked out anew each time it fires.
    m_dayTimer->setSingleShot(true);
    connect(m_dayTimer, &QTimer::timeout, this, [this] {
        refreshDates();
        armDayTimer();
    });
    armDayTimer();
    if (sleep)
        connect(sleep, &SleepMonitor::didWake, this, &SessionDetailView::refreshDates);

    // A session chosen before this view existed sends no signal, so the first look at the router
    // is made by hand, once the pages and connections are in place.
    followSelection();
}

SessionDetailView::~SessionDetailView() = default;

bool SessionDetailView::showsGone() const
{
    return m_detail->currentWidget() == m_gonePage;
}

QWidget *SessionDetailView::detailColumn() const
{
    return m_detail->currentWidget();
}

void SessionDetailView::refreshDates()
{
    m_model->refreshDates();
}

// Starts the one-shot timer for the next refresh of the day titles. The calendar is asked for
// again on each call, so a changed time zone counts from the next round.
void SessionDetailView::armDayTimer()
{
    // At the next local midnight, and at least every minute, which also notices a new time
    // zone or a clock that jumped.
    const Calendar calendar = m_datesProvider().calendar();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime midnight = calendar.addingDays(calendar.startOfDay(now), 1);
    // The extra 50 ms makes the timer fire just after midnight, not a moment before it, when the
    // titles would still be those of the old day.
    const qint64 untilMidnight = now.msecsTo(midnight) + 50;
    // At 23:59:50 the wait is 10,050 ms; at noon the upper limit cuts it to 60,000 ms; with 200 ms
    // to go the lower limit raises 250 to 1000, so the timer can't fire in a tight loop around
    // midnight.
    m_dayTimer->start(int(std::clamp<qint64>(untilMidnight, 1000, 60000)));
}

// Brings the view in line with the router's id. It can run repeatedly for the same session, for
// example after a save that touched it, and then refreshes the page without losing a rewrite on
// show.
void SessionDetailView::followSelection()
{
    const std::optional<QUuid> id = m_router.selectedSessionID();
    if (!id) {
        // The old rewrite may stay in its member here: with m_shownSession empty, the next session
        // found counts as another one and clears it. The raised generation already makes a running
        // rewrite stale.
        m_selected.reset();
        m_shownSession.reset();
        ++m_generation;
        // The gone tile stays until another session is chosen; the window shows Home by then.
        if (!showsGone())
            m_detail->setCurrentWidget(m_empty);
        highlightSelected();
        return;
    }
    // Ids aren't unique in the store, so the newest match is taken: sorted by time in reverse,
    // limited to one. With no match, value(0) gives a null pointer and the gone page follows.
    std::shared_ptr<DictationSession> found;
    try {
        found
            = m_context
                  .fetch<DictationSession>(FetchDescriptor<DictationSession> {
                      .predicate = key(&DictationSession::id) == *id,
                      .sortBy = { SortDescriptor<DictationSession>(&DictationSession::timestamp, SortOrder::reverse) },
                      .fetchLimit = 1 })
                  .value(0);
    } catch (const StoreError &) {
        return; // unreadable now: keep what is shown
    }
    m_selected = found;
    // Identity is the id together with the stored row. If id A moves from row 5 to row 9, that is
    // another session and the view state is cleared; a save of the same row leaves the pair equal
    // and keeps it.
    std::optional<std::pair<QUuid, qint64>> shown;
    if (found)
        shown = std::pair { found->id(), found->persistentIdentifier() };
    if (shown != m_shownSession) {
        // Another session: what was made for the last one goes (a running rewrite ends on its
        // own and is dropped then).
        m_shownSession = shown;
        ++m_generation;
        m_rewritten.reset();
        m_rewriteError.reset();
        m_copied = false;
    }
    if (found) {
        showSelected();
    } else {
        // m_selected is null at this point, so the actions that check it do nothing while this
        // page is up.
        m_detail->setCurrentWidget(m_gonePage);
        // Once the tile is up, the selection clears and the window falls back to Home.
        QTimer::singleShot(0, this, [this, id] {
            // The user may have chosen something else before this runs, or the session may have
            // turned up, so the id is cleared only if it is still the same one and still has no
            // session.
            if (m_router.selectedSessionID() == id && !m_selected)
                m_router.setSelectedSessionID(std::nullopt);
        });
    }
    highlightSelected();
}

// Fills every part of the page and only then switches to it, so the texts of the last session
// don't flash up. Needs a non-null m_selected, which followSelection() checks before calling.
void SessionDetailView::showSelected()
{
    updateChips();
    m_said->setShownText(m_selected->rawTranscript());
    m_speechLength->setText(SessionDetail::speechLength(m_selected->durationSeconds()));
    updateShownText();
    updateRewriteTile();
    updateCopyButton();
    m_detail->setCurrentWidget(m_sessionPage);
}

// Builds the page once, with empty texts, and stores the widgets that change in members. The
// update methods fill them for each session, so choosing another one replaces only the chips and
// reuses the rest.
QWidget *SessionDetailView::buildSessionPage()
{
    // The wrote tile: chips and time, the label, the shown text, and what was said.
    auto *wrote = new QWidget;
    QVBoxLayout *wroteLayout = FlushLayout::make<QVBoxLayout>(wrote, 16);
    m_chipRow = new QWidget;
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(8);
    m_time = new BrandLabel(QString(), 12, BrandFont::semibold, 0, Brand::muted);
    m_time->setContentsMargins(4, 0, 0, 0);
    // The time starts out first in the row. updateChips() inserts the app chip at 0 and the voice
    // chip at 1, which pushes the time to the right of them, and the stretch keeps everything to
    // the left.
    m_chipLayout->addWidget(m_time, 0, Qt::AlignVCenter);
    m_chipLayout->addStretch(1);
    wroteLayout->addWidget(m_chipRow);

    auto *labelRow = new QHBoxLayout;
    labelRow->setContentsMargins(0, 0, 0, 0);
    m_wroteLabel = new MicroLabel(u"Tavro wrote"_qs, Brand::subtle);
    m_showOriginal = new TextLinkButton(u"Show original"_qs, Brand::orange);
    labelRow->addWidget(m_wroteLabel, 0, Qt::AlignVCenter);
    labelRow->addStretch(1);
    labelRow->addWidget(m_showOriginal, 0, Qt::AlignVCenter);
    wroteLayout->addLayout(labelRow);

    m_shown = new SessionDetailText(kfont(20, BrandFont::semibold, -0.02), Brand::ink, Brand::white, 4);
    m_shown->setAccessibleName(u"Tavro wrote"_qs);
    wroteLayout->addWidget(m_shown, 1);

    auto *said = new RoundedBox(Brand::paper, 16);
    QVBoxLayout *saidLayout = FlushLayout::make<QVBoxLayout>(said, 6);
    saidLayout->setContentsMargins(14, 14, 14, 14);
    saidLayout->addWidget(new MicroLabel(u"You said"_qs, Brand::subtle));
    m_said = new SessionDetailText(kfont(13, BrandFont::regular, 0), Brand::muted, Brand::paper, 3, 5);
    m_said->setAccessibleName(u"You said"_qs);
    saidLayout->addWidget(m_said);
    wroteLayout->addWidget(said);
    auto *wroteTile = new Tile(Brand::white, Brand::ink, 24, std::nullopt, wrote);
    wroteTile->setContentFills(true);

    // The words tile.
    auto *words = new QWidget;
    QVBoxLayout *wordsLayout = FlushLayout::make<QVBoxLayout>(words, 6);
    wordsLayout->addWidget(new BrandLabel(u"Words"_qs, 12, BrandFont::semibold, 0, Brand::dim));
    m_wordCount = new BrandLabel(QString(), 44, BrandFont::heavy, -0.05, Brand::white);
    wordsLayout->addWidget(m_wordCount);
    m_speechLength = new BrandLabel(QString(), 12, BrandFont::regular, 0, Brand::dim);
    wordsLayout->addWidget(m_speechLength);

    // The privacy tile, the same for every session.
    auto *privacy = new QWidget;
    QVBoxLayout *privacyLayout = FlushLayout::make<QVBoxLayout>(privacy, 6);
    auto *lock = new QLabel(QString(Symbols::glyph(u"lock.fill"_qs)));
    lock->setFont(Symbols::font(18));
    Accessibility::hide(lock); // the heading says it
    privacyLayout->addWidget(lock);
    privacyLayout->addWidget(new BrandLabel(u"Audio isn't kept"_qs, 15, BrandFont::bold, 0, std::nullopt));
    privacyLayout->addWidget(BrandLabel::wrapping(
        PlatformTexts::History::onlyThisTextIsSaved.toString(), 12, BrandFont::regular, 0, std::nullopt));

    // The rewrite tile.
    auto *rewrites = new QWidget;
    QVBoxLayout *rewriteLayout = FlushLayout::make<QVBoxLayout>(rewrites, 8);
    rewriteLayout->addWidget(new BrandLabel(u"Rewrite as"_qs, 12, BrandFont::semibold, 0, Brand::muted));
    // One button for each rewrite action, in the order of the cases. The list kept here also
    // serves the tab order, updateRewriteTile() and rewriteButton().
    for (const auto &[action, raw] : RawValues<RewriteAction>::cases) {
        auto *button = new SessionRewriteButton(action);
        // The init capture stores a copy of the action, as the loop's own name refers to an
        // element of the table and not to a variable of the lambda.
        connect(button, &QAbstractButton::clicked, this, [this, action = action] { rewrite(action); });
        m_rewriteButtons.append(button);
        rewriteLayout->addWidget(button);
    }
    m_rewriteErrorLabel = BrandLabel::wrapping(QString(), 11, BrandFont::regular, 0, Brand::danger);
    // Hidden until a rewrite fails, so the empty line takes no room under the buttons.
    m_rewriteErrorLabel->hide();
    rewriteLayout->addWidget(m_rewriteErrorLabel);

    auto *column = new QWidget;
    column->setFixedWidth(230);
    QVBoxLayout *columnLayout = FlushLayout::make<QVBoxLayout>(column, 12);
    columnLayout->addWidget(columnTile(Brand::ink, Brand::white, words));
    columnLayout->addWidget(columnTile(Brand::mint, Brand::mintInk, privacy));
    columnLayout->addWidget(columnTile(Brand::white, Brand::ink, rewrites));
    columnLayout->addStretch(1);

    // The action row.
    m_home = actionButton(u"Home"_qs, u"chevron.left"_qs, Brand::white, Brand::ink);
    m_copy = actionButton(u"Copy"_qs, u"doc.on.doc"_qs, Brand::ink, Brand::white);
    m_share = actionButton(u"Share"_qs, u"square.and.arrow.up"_qs, Brand::white, Brand::ink);
    m_delete = actionButton(u"Delete"_qs, u"trash"_qs, Qt::transparent, Brand::danger);
    m_shareMenu = new QMenu(this);
    m_shareMenu->setObjectName(u"SessionShareMenu"_qs);
    MenuStyle::apply(*m_shareMenu);
    m_shareMenu->addAction(u"Email…"_qs, this, &SessionDetailView::shareByEmail);
    m_shareMenu->addAction(u"Save as Text File…"_qs, this, &SessionDetailView::saveAsTextFile);
    connect(m_home, &QAbstractButton::clicked, this, &SessionDetailView::goHome);
    connect(m_copy, &QAbstractButton::clicked, this, &SessionDetailView::copy);
    // Anywhere on the screen while a session is shown, as a click on Copy.
    auto *copyKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), m_copy);
    connect(copyKeys, &QShortcut::activated, m_copy, &QAbstractButton::click);
    // popup() returns at once. The menu opens 4 pixels below the button's lower left corner: for a
    // button 36 high, at y = 40 in its own coordinates, mapped to the screen.
    connect(m_share, &QAbstractButton::clicked, this,
        [this] { m_shareMenu->popup(m_share->mapToGlobal(QPoint(0, m_share->height() + 4))); });
    connect(m_delete, &QAbstractButton::clicked, this, &SessionDetailView::requestDelete);
    connect(m_showOriginal, &QAbstractButton::clicked, this, &SessionDetailView::showOriginal);
    auto *actionRow = new QHBoxLayout;
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    for (PillButton *button : { m_home, m_copy, m_share })
        actionRow->addWidget(button, 0, Qt::AlignVCenter);
    actionRow->addStretch(1);
    // Placed after the stretch, so Delete sits at the far right, apart from the harmless actions.
    actionRow->addWidget(m_delete, 0, Qt::AlignVCenter);

    auto *page = new QWidget;
    QVBoxLayout *pageLayout = FlushLayout::make<QVBoxLayout>(page, 12);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    tiles->addWidget(wroteTile, 1);
    tiles->addWidget(column, 0, Qt::AlignTop);
    pageLayout->addLayout(tiles, 1);
    pageLayout->addLayout(actionRow);
    return page;
}

// Replaces the chips with new ones for the selected session. Deleting a widget also takes it out
// of its layout, and deleting null on the first call does nothing.
void SessionDetailView::updateChips()
{
    delete m_appChip;
    delete m_voiceChip;
    // Not every session has a voice, so this pointer may get no new chip below. Left as it was,
    // the next call would delete the same chip twice. The app chip is always made again and needs
    // no reset.
    m_voiceChip = nullptr;
    const std::optional<QString> app = m_selected->appName();
    // A session without an app name gets "Dictation" as its chip's title.
    m_appChip = new Chip(
        app.value_or(u"Dictation"_qs), AppGlyph::symbol(app, m_selected->appBundleID()), Brand::paper, Brand::ink, 12);
    m_chipLayout->insertWidget(0, m_appChip, 0, Qt::AlignVCenter);
    if (const std::optional<QString> voice = m_selected->personaName()) {
        const ChipColors colors = VoiceStyle::chip(voice);
        m_voiceChip = new Chip(*voice, std::nullopt, colors.bg, colors.ink, 12);
        m_chipLayout->insertWidget(1, m_voiceChip, 0, Qt::AlignVCenter);
    }
    // Uses the model's dates, so the time follows the same calendar as the list.
    m_time->setText(m_model->dates().weekdayAndTime(m_selected->timestamp()));
}

// Copy, both ways to share and the word count all read the text from here, so they agree with what
// is on show. With neither a rewrite nor a session the result is empty.
QString SessionDetailView::shownText() const
{
    if (m_rewritten)
        return m_rewritten->text;
    return m_selected ? m_selected->cleanTranscript() : QString();
}

// To be called after each change of m_rewritten: the label, the "Show original" link, the text and
// the word count all depend on it.
void SessionDetailView::updateShownText()
{
    if (!m_selected)
        return;
    m_wroteLabel->setText(
        (m_rewritten ? u"Tavro rewrote it: "_qs + SessionDetail::title(m_rewritten->action) : u"Tavro wrote"_qs)
            .toUpper());
    m_showOriginal->setVisible(m_rewritten.has_value());
    const QString text = shownText();
    m_shown->setShownText(text);
    // Counts the text on show, so the number changes with a rewrite and goes back with the
    // original.
    m_wordCount->setText(LocalizedNumber::plain(WordCounter::wordCount(text)));
}

void SessionDetailView::updateRewriteTile()
{
    for (SessionRewriteButton *button : std::as_const(m_rewriteButtons)) {
        button->setSelected(m_rewritten && m_rewritten->action == button->action());
        // An empty m_rewriting equals no action, so no button shows as running when nothing runs.
        button->setRunning(m_rewriting == button->action());
        // All buttons are locked during a rewrite, even one begun for a session the user has since
        // left, because rewrite() allows one at a time.
        button->setEnabled(!m_rewriting);
    }
    m_rewriteErrorLabel->setText(m_rewriteError.value_or(QString()));
    m_rewriteErrorLabel->setVisible(m_rewriteError.has_value());
}

void SessionDetailView::updateCopyButton()
{
    const QString title = m_copied ? u"Copied"_qs : u"Copy"_qs;
    m_copy->setText(title);
    m_copy->setAccessibleName(title);
    m_copy->setSymbol(m_copied ? u"checkmark"_qs : u"doc.on.doc"_qs);
    // "Copied" and "Copy" differ in width, so the layout is told to measure the button again.
    m_copy->updateGeometry();
}

SessionRewriteButton *SessionDetailView::rewriteButton(RewriteAction action) const
{
    for (SessionRewriteButton *button : m_rewriteButtons) {
        if (button->action() == action)
            return button;
    }
    return nullptr;
}

// Marks the rewrite as running, then starts a coroutine and doesn't wait for it. The stored row
// and the generation travel with it, so finishRewrite() can tell whether the result still belongs
// on screen.
void SessionDetailView::rewrite(RewriteAction action)
{
    if (!m_selected || m_rewriting)
        return;
    // A new try removes the last error at once, while a rewrite on show stays until its
    // replacement arrives.
    m_rewriteError.reset();
    m_rewriting = action;
    updateRewriteTile();
    // Always from the clean text, never from a rewrite on show.
    const QString text = m_selected->cleanTranscript();
    const qint64 storeRow = m_selected->persistentIdentifier();
    // Calling an empty std::function throws, so it is checked first. A null provider takes the
    // same path as a failed rewrite.
    std::shared_ptr<CompositionProvider> provider = m_actions.rewriter ? m_actions.rewriter() : nullptr;
    // The lambda captures nothing on purpose. It is a temporary that is gone once this statement
    // ends, while parameters are copied into the coroutine's frame and last across the co_await.
    // The frame also holds a share of the provider, which keeps it alive until the answer comes.
    [](QPointer<SessionDetailView> self, std::shared_ptr<CompositionProvider> provider, QString text,
        RewriteAction action, qint64 storeRow, quint64 generation) -> QCoro::Task<> {
        std::optional<QString> result;
        if (provider) {
            try {
                result = co_await provider->rewrite(std::move(text), action);
            } catch (...) {
                // Shown as the tile's error line; the error itself says nothing more to the user.
            }
        }
        // The view may have been destroyed during the wait; the QPointer is null then and the
        // result is dropped.
        if (self)
            self->finishRewrite(action, result, storeRow, generation);
    }(this, std::move(provider), text, action, storeRow, m_generation);
}

// Ends the running rewrite, whether its result is shown or not. An empty `result` means failure.
void SessionDetailView::finishRewrite(
    RewriteAction action, const std::optional<QString> &result, qint64 storeRow, quint64 generation)
{
    m_rewriting.reset();
    // A rewrite of a session no longer shown is dropped.
    const bool current = m_selected && generation == m_generation && m_selected->persistentIdentifier() == storeRow;
    // On failure only the error is set, so an earlier rewrite stays on show.
    if (current) {
        if (result)
            m_rewritten = Rewritten { action, *result };
        else
            m_rewriteError = u"Couldn't rewrite that. Try again."_qs;
        updateShownText();
    }
    // Outside the check, because the buttons must be enabled again even when the result was
    // dropped.
    updateRewriteTile();
}

void SessionDetailView::showOriginal()
{
    // Rewrites never touch the session itself, so dropping this one is enough to get the clean
    // text back.
    m_rewritten.reset();
    updateShownText();
    updateRewriteTile();
}

void SessionDetailView::copy()
{
    if (!m_selected || !m_actions.clipboard)
        return;
    m_actions.clipboard->setContents({ { u"text/plain"_qs, shownText().toUtf8() } });
    m_copied = true;
    updateCopyButton();
    // Each click turns "Copied" back on its own, 1.6 s after it.
    [](QPointer<SessionDetailView> self, Clock &clock) -> QCoro::Task<> {
        // The view may close during this wait, so it is held through a QPointer and checked
        // afterwards. The clock is passed as a reference of its own and isn't read through the
        // view.
        co_await clock.sleep(kCopiedFor);
        if (!self)
            co_return;
        self->m_copied = false;
        self->updateCopyButton();
    }(this, m_clock);
}

void SessionDetailView::goHome()
{
    // Nothing is changed here directly; the router's signal brings followSelection(), which
    // empties the view.
    m_router.setSelectedSessionID(std::nullopt);
}

void SessionDetailView::shareByEmail()
{
    if (!m_selected)
        return;
    // A missing opener and one that returns false end in the same message.
    if (!m_actions.share.openUrl || !m_actions.share.openUrl(SessionShare::mailUrl(shownText())))
        showShareMessage(u"No email app is set up to send this."_qs);
}

void SessionDetailView::saveAsTextFile()
{
    if (!m_selected || !m_actions.share.chooseSavePath)
        return;
    // Taken before the dialog: the text the user chose to share.
    const QString text = shownText();
    // An empty path means that no file was chosen, and that ends quietly without a message.
    const QString path = m_actions.share.chooseSavePath(this);
    if (path.isEmpty())
        return;
    // writeTextFile() returns a reason only when it fails; it becomes the smaller text under the
    // message.
    if (const std::optional<QString> reason = SessionShare::writeTextFile(path, text))
        showShareMessage(u"Couldn't save the text file."_qs, *reason);
}

// Shows one message at a time: an earlier one is closed first. The box deletes itself on closing
// and the QPointer then turns null, so m_shareMessage never points at a dead box.
void SessionDetailView::showShareMessage(const QString &text, const QString &detail)
{
    if (m_shareMessage)
        m_shareMessage->close();
    auto *box = new QMessageBox(this);
    box->setObjectName(u"SessionShareMessage"_qs);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(text);
    box->setText(text);
    box->setInformativeText(detail);
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_shareMessage = box;
    // open() doesn't block, unlike exec(), so the caller goes on at once.
    box->open();
}

// Selects every row that carries the session's id, as duplicates may give more than one. With no
// session the selection is empty, and ClearAndSelect then just clears the list. This sends neither
// clicked nor activated, so it can't loop back into choose().
void SessionDetailView::highlightSelected()
{
    QItemSelection selection;
    if (m_selected) {
        for (const int row : m_model->rowsWithId(m_selected->id())) {
            const QModelIndex index = m_model->index(row);
            selection.select(index, index);
        }
    }
    m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// Ignores rows that aren't sessions. For a session it only hands the id to the router, so a click
// takes the same path as a selection made elsewhere.
void SessionDetailView::choose(const QModelIndex &index)
{
    if (!index.isValid() || index.data(SessionListModel::KindRole).toInt() != int(SessionListModel::Kind::session))
        return;
    const QUuid id = index.data(SessionListModel::SessionIdRole).toUuid();
    if (!id.isNull())
        m_router.setSelectedSessionID(id);
}

ConfirmationDialog *SessionDetailView::confirmation() const
{
    return m_confirmation;
}

// The box doesn't block, so a second request could arrive while it is open; the check of
// m_confirmation ignores it. Once the box has closed and deleted itself, the QPointer is null and
// asking works again.
void SessionDetailView::requestDelete()
{
    if (!m_selected || m_confirmation)
        return;
    auto *box = new ConfirmationDialog(
        u"Delete this session?"_qs, PlatformTexts::History::deleteSessionMessage.toString(), u"Delete"_qs, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted)
            deleteSelected();
    });
    m_confirmation = box;
    box->open();
}

// The order matters: find the neighbour, remove the session from the context and the list, save,
// then select. After the removal the list could no longer say what stood next to it.
void SessionDetailView::deleteSelected()
{
    // Holds a share of its own, so the session stays alive when m_selected is reset below.
    const std::shared_ptr<DictationSession> target = m_selected;
    if (!target)
        return;
    // The next selection comes from the list as it stands before the delete.
    const std::shared_ptr<DictationSession> next = m_model->neighbourOf(*target);
    const qint64 row = target->persistentIdentifier();
    // Silences the save handler from the constructor until the save is over. It is lowered after
    // the catch, so a failed save doesn't leave it raised.
    m_deleting = true;
    // By its stored row: another session may carry the same id.
    m_context.remove(target);
    m_model->forget(row);
    try {
        m_context.save();
    } catch (const StoreError &error) {
        // The deletion stays in the context and is written by its next save.
        if (m_reportSaveFailure)
            m_reportSaveFailure(error);
    }
    m_deleting = false;
    // Dropped before the router is told, so nothing that runs on its signal sees the deleted
    // session as the selected one.
    m_selected.reset();
    if (next)
        m_router.setSelectedSessionID(next->id());
    else
        m_router.setSelectedSessionID(std::nullopt);
    // The same id may name the next session too (or a twin of the deleted one).
    followSelection();
}
