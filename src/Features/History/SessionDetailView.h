#pragma once

#include "Features/History/SessionListModel.h"
#include "Models/StoreError.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppRouter;
class BentoSearchField;
class BrandLabel;
class DictationSession;
class ModelContext;
class PillButton;
class QLabel;
class QMessageBox;
class QStackedWidget;
class SessionListView;
class SleepMonitor;

// The History tab's screen for one dictation: on the left a tile with the search field and the
// whole history by day, the chosen session highlighted; on the right the chosen session. The
// router's selectedSessionID names the session; a click or Return on a row chooses another.
//
// Until the session's own tiles exist, the right column shows its clean text and a Delete
// button; requestDelete() asks for confirmation and deleteSelected() deletes.
class SessionDetailView final : public QWidget
{
    Q_OBJECT
public:
    using SaveFailureReporter = std::function<void(const StoreError &)>;

    // `reportSaveFailure` hears of a save that failed after a delete (the deletion stays
    // pending in the context for its next save). `sleep`, when given, refreshes the day titles
    // on waking; `dates` gives the calendar and the time (the user's own by default).
    SessionDetailView(ModelContext &context, AppRouter &router, SaveFailureReporter reportSaveFailure,
        SleepMonitor *sleep = nullptr, SessionListModel::DatesProvider dates = &SessionDates::current,
        QWidget *parent = nullptr);
    ~SessionDetailView() override;

    // The session the router names: the newest stored session with that id.
    std::shared_ptr<DictationSession> selected() const { return m_selected; }
    // Asks "Delete this session?" in a window-modal box; "Delete" runs deleteSelected().
    void requestDelete();
    // Deletes the selected session (by its stored row) and selects the visible session after
    // it, else the one before it, else none.
    void deleteSelected();

    // For tests and the gallery.
    BentoSearchField *searchField() const { return m_search; }
    SessionListView *listView() const { return m_list; }
    SessionListModel *listModel() const { return m_model; }
    QLabel *noResultsLabel() const { return m_noResults; }
    bool showsGone() const;
    QWidget *detailColumn() const;
    QMessageBox *confirmation() const { return m_confirmation; }
    PillButton *deleteButton() const { return m_delete; }
    // Reads the calendar and the time again now (also done at midnight, on waking and every
    // minute, which catches a change of time zone).
    void refreshDates();

private:
    void followSelection();
    void showSelected();
    void highlightSelected();
    void choose(const QModelIndex &index);
    void armDayTimer();

    ModelContext &m_context;
    AppRouter &m_router;
    SaveFailureReporter m_reportSaveFailure;
    SessionListModel::DatesProvider m_datesProvider;
    SessionListModel *m_model;
    BentoSearchField *m_search;
    SessionListView *m_list;
    QLabel *m_noResults;
    QStackedWidget *m_detail;
    QWidget *m_empty;
    BrandLabel *m_text;
    PillButton *m_delete;
    QWidget *m_sessionPage;
    QWidget *m_gonePage;
    QTimer *m_dayTimer;
    QPointer<QMessageBox> m_confirmation;
    std::shared_ptr<DictationSession> m_selected;
    bool m_deleting = false;
};
