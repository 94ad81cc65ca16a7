#include "Features/History/SessionDetailView.h"

#include "App/AppRouter.h"
#include "Features/History/SessionListView.h"
#include "Features/History/SessionRows.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Platform/PlatformTexts.h"
#include "Platform/SleepMonitor.h"
#include "Utilities/BentoSearchField.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/PillButton.h"
#include "Utilities/Tile.h"

#include <QHBoxLayout>
#include <QItemSelection>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A tile of the right column: white, 20 around its content.
Tile *detailTile(QWidget *content)
{
    auto *tile = new Tile(Brand::white, Brand::ink, 20, std::nullopt, content);
    tile->setContentFills(true);
    return tile;
}

} // namespace

SessionDetailView::SessionDetailView(ModelContext &context, AppRouter &router, SaveFailureReporter reportSaveFailure,
    SleepMonitor *sleep, SessionListModel::DatesProvider dates, QWidget *parent)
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
    , m_text(new BrandLabel(QString(), 15, BrandFont::regular, 0, Brand::ink))
    , m_delete(
          new PillButton(u"Delete"_qs, PillButtonStyle { Brand::paper, Brand::danger, PillButtonStyle::Size::small }))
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
    m_noResults->hide();
    listLayout->addWidget(m_noResults, 1);
    auto *listTile = new Tile(Brand::white, Brand::ink, 14, std::nullopt, listColumn);
    listTile->setContentFills(true);
    listTile->setFixedWidth(290);

    // Right: the chosen session, or word that it is gone.
    auto *sessionContent = new QWidget;
    auto *sessionLayout = new QVBoxLayout(sessionContent);
    sessionLayout->setContentsMargins(0, 0, 0, 0);
    sessionLayout->setSpacing(12);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sessionLayout->addWidget(m_text);
    sessionLayout->addStretch(1);
    sessionLayout->addWidget(m_delete, 0, Qt::AlignLeft);
    m_sessionPage = detailTile(sessionContent);
    auto *gone = new BrandLabel(u"That session is gone."_qs, 15, BrandFont::semibold, 0, Brand::ink);
    gone->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_gonePage = detailTile(gone);
    m_detail->addWidget(m_empty);
    m_detail->addWidget(m_sessionPage);
    m_detail->addWidget(m_gonePage);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 0, 18, 18);
    layout->setSpacing(12);
    layout->addWidget(listTile);
    layout->addWidget(m_detail, 1);
    setTabOrder(m_search, m_list);
    setTabOrder(m_list, m_delete);

    connect(m_search, &BentoSearchField::textChanged, m_model, &SessionListModel::setQuery);
    connect(m_model, &SessionListModel::searchStateChanged, this, [this] {
        const bool none = m_model->hasNoResults();
        m_noResults->setVisible(none);
        m_list->setVisible(!none);
    });
    connect(m_list, &QAbstractItemView::clicked, this, &SessionDetailView::choose);
    connect(m_list, &QAbstractItemView::activated, this, &SessionDetailView::choose);
    connect(m_delete, &QAbstractButton::clicked, this, &SessionDetailView::requestDelete);
    connect(m_model, &QAbstractItemModel::modelReset, this, &SessionDetailView::highlightSelected);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &SessionDetailView::highlightSelected);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &SessionDetailView::highlightSelected);
    connect(&m_router, &AppRouter::selectedSessionIDChanged, this, &SessionDetailView::followSelection);
    connect(&m_context, &ModelContext::didSaveRows, this, [this](const ModelContext::SavedRows &rows) {
        const ModelContext::RowChanges &changes = rows.of(DictationSession::entityDescription());
        if (changes.isEmpty() || m_deleting)
            return;
        // The shown session may have gone (deleted elsewhere, purged, the history cleared), or
        // a session the router names may have arrived.
        if (!m_selected || m_selected->isDeleted() || changes.lost.contains(m_selected->persistentIdentifier())
            || changes.changed.contains(m_selected->persistentIdentifier()))
            followSelection();
    });

    m_dayTimer->setSingleShot(true);
    connect(m_dayTimer, &QTimer::timeout, this, [this] {
        refreshDates();
        armDayTimer();
    });
    armDayTimer();
    if (sleep)
        connect(sleep, &SleepMonitor::didWake, this, &SessionDetailView::refreshDates);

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

void SessionDetailView::armDayTimer()
{
    // At the next local midnight, and at least every minute, which also notices a new time
    // zone or a clock that jumped.
    const Calendar calendar = m_datesProvider().calendar();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime midnight = calendar.addingDays(calendar.startOfDay(now), 1);
    const qint64 untilMidnight = now.msecsTo(midnight) + 50;
    m_dayTimer->start(int(std::clamp<qint64>(untilMidnight, 1000, 60000)));
}

void SessionDetailView::followSelection()
{
    const std::optional<QUuid> id = m_router.selectedSessionID();
    if (!id) {
        m_selected.reset();
        // The gone tile stays until another session is chosen; the window shows Home by then.
        if (!showsGone())
            m_detail->setCurrentWidget(m_empty);
        highlightSelected();
        return;
    }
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
    if (found) {
        showSelected();
    } else {
        m_detail->setCurrentWidget(m_gonePage);
        // Once the tile is up, the selection clears and the window falls back to Home.
        QTimer::singleShot(0, this, [this, id] {
            if (m_router.selectedSessionID() == id && !m_selected)
                m_router.setSelectedSessionID(std::nullopt);
        });
    }
    highlightSelected();
}

void SessionDetailView::showSelected()
{
    m_text->setText(m_selected->cleanTranscript());
    m_detail->setCurrentWidget(m_sessionPage);
}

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

void SessionDetailView::choose(const QModelIndex &index)
{
    if (!index.isValid() || index.data(SessionListModel::KindRole).toInt() != int(SessionListModel::Kind::session))
        return;
    const QUuid id = index.data(SessionListModel::SessionIdRole).toUuid();
    if (!id.isNull())
        m_router.setSelectedSessionID(id);
}

void SessionDetailView::requestDelete()
{
    if (!m_selected || m_confirmation)
        return;
    auto *box = new QMessageBox(this);
    box->setObjectName(u"DeleteSessionConfirmation"_qs);
    box->setWindowTitle(u"Delete this session?"_qs);
    box->setText(u"Delete this session?"_qs);
    box->setInformativeText(PlatformTexts::History::deleteSessionMessage.toString());
    QPushButton *remove = box->addButton(u"Delete"_qs, QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(u"Cancel"_qs, QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        if (box->clickedButton() == remove)
            deleteSelected();
    });
    m_confirmation = box;
    box->open();
}

void SessionDetailView::deleteSelected()
{
    const std::shared_ptr<DictationSession> target = m_selected;
    if (!target)
        return;
    // The next selection comes from the list as it stands before the delete.
    const std::shared_ptr<DictationSession> next = m_model->neighbourOf(*target);
    const qint64 row = target->persistentIdentifier();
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
    m_selected.reset();
    if (next)
        m_router.setSelectedSessionID(next->id());
    else
        m_router.setSelectedSessionID(std::nullopt);
    // The same id may name the next session too (or a twin of the deleted one).
    followSelection();
}
