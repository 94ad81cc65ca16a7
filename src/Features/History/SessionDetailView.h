#pragma once

#include "Features/History/SessionListModel.h"
#include "Features/History/SessionShare.h"
#include "Models/RewriteAction.h"
#include "Models/StoreError.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppRouter;
class BentoSearchField;
class BrandLabel;
class Clipboard;
class Clock;
class CompositionProvider;
class DictationSession;
class ModelContext;
class PillButton;
class QBoxLayout;
class QLabel;
class QMenu;
class ConfirmationDialog;
class QMessageBox;
class QStackedWidget;
class SessionDetailText;
class SessionListView;
class SessionRewriteButton;
class SleepMonitor;
class TextLinkButton;

// What the session's actions reach beyond the store and the router.
struct SessionDetailActions
{
    // The rewriter, asked for when a rewrite starts (the application's current one); none, or
    // a null one, fails the rewrite.
    std::function<std::shared_ptr<CompositionProvider>()> rewriter;
    // Times the Copy button's "Copied"; the real clock when null.
    Clock *clock = nullptr;
    // Where Copy writes; without one Copy does nothing.
    Clipboard *clipboard = nullptr;
    SessionShare share;
};

// The History tab's screen for one dictation: on the left a tile with the search field and the
// whole history by day, the chosen session highlighted; on the right the chosen session. The
// router's selectedSessionID names the session; a click or Return on a row chooses another.
//
// The right column shows what was written (or a rewrite of it made here, never stored) and what
// was said, the word count and speech length, the privacy note, the four rewrites, and the
// actions Home, Copy, Share and Delete.
class SessionDetailView final : public QWidget
{
    Q_OBJECT
public:
    using SaveFailureReporter = std::function<void(const StoreError &)>;
    struct Rewritten
    {
        RewriteAction action;
        QString text;
    };

    // `reportSaveFailure` hears of a save that failed after a delete (the deletion stays
    // pending in the context for its next save). `sleep`, when given, refreshes the day titles
    // on waking; `dates` gives the calendar and the time (the user's own by default).
    SessionDetailView(ModelContext &context, AppRouter &router, SaveFailureReporter reportSaveFailure,
        SessionDetailActions actions = {}, SleepMonitor *sleep = nullptr,
        SessionListModel::DatesProvider dates = &SessionDates::current, QWidget *parent = nullptr);
    ~SessionDetailView() override;

    // The session the router names: the newest stored session with that id.
    std::shared_ptr<DictationSession> selected() const { return m_selected; }

    // The view state of the shown session. A rewrite, its error and "Copied" go when another
    // session is chosen; a running rewrite keeps the buttons disabled until it ends.
    const std::optional<Rewritten> &rewritten() const { return m_rewritten; }
    std::optional<RewriteAction> rewriting() const { return m_rewriting; }
    std::optional<QString> rewriteError() const { return m_rewriteError; }
    bool copied() const { return m_copied; }
    // The rewrite on show, else the session's clean text: what the tile shows, Copy copies and
    // Share shares.
    QString shownText() const;

    // Rewrites the clean text with `action` through the rewriter, and shows the result here
    // only; returns at once. Does nothing while a rewrite runs.
    void rewrite(RewriteAction action);
    // Back to the clean text.
    void showOriginal();
    // Puts the shown text on the clipboard as plain text only; "Copied" for 1.6 s.
    void copy();
    // Share's two ways: a new mail with the text, or a text file.
    void shareByEmail();
    void saveAsTextFile();
    // Leaves the session for the Home screen.
    void goHome();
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
    ConfirmationDialog *confirmation() const;
    PillButton *deleteButton() const { return m_delete; }
    PillButton *homeButton() const { return m_home; }
    PillButton *copyButton() const { return m_copy; }
    PillButton *shareButton() const { return m_share; }
    QMenu *shareMenu() const { return m_shareMenu; }
    QMessageBox *shareMessage() const { return m_shareMessage; }
    SessionRewriteButton *rewriteButton(RewriteAction action) const;
    TextLinkButton *showOriginalButton() const { return m_showOriginal; }
    BrandLabel *wroteLabel() const { return m_wroteLabel; }
    SessionDetailText *shownTextView() const { return m_shown; }
    SessionDetailText *saidView() const { return m_said; }
    BrandLabel *wordCountLabel() const { return m_wordCount; }
    BrandLabel *speechLengthLabel() const { return m_speechLength; }
    BrandLabel *timeLabel() const { return m_time; }
    BrandLabel *rewriteErrorLabel() const { return m_rewriteErrorLabel; }
    QWidget *chipRow() const { return m_chipRow; }
    // Reads the calendar and the time again now (also done at midnight, on waking and every
    // minute, which catches a change of time zone).
    void refreshDates();

private:
    QWidget *buildSessionPage();
    void followSelection();
    void showSelected();
    void updateChips();
    void updateShownText();
    void updateRewriteTile();
    void updateCopyButton();
    void finishRewrite(RewriteAction action, const std::optional<QString> &result, qint64 storeRow, quint64 generation);
    void showShareMessage(const QString &text, const QString &detail = {});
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
    SessionDetailActions m_actions;
    Clock &m_clock;
    // The wrote tile.
    QWidget *m_chipRow = nullptr;
    QBoxLayout *m_chipLayout = nullptr;
    QWidget *m_appChip = nullptr;
    QWidget *m_voiceChip = nullptr;
    BrandLabel *m_time = nullptr;
    BrandLabel *m_wroteLabel = nullptr;
    TextLinkButton *m_showOriginal = nullptr;
    SessionDetailText *m_shown = nullptr;
    SessionDetailText *m_said = nullptr;
    // The words and rewrite tiles.
    BrandLabel *m_wordCount = nullptr;
    BrandLabel *m_speechLength = nullptr;
    QList<SessionRewriteButton *> m_rewriteButtons;
    BrandLabel *m_rewriteErrorLabel = nullptr;
    // The action row.
    PillButton *m_home = nullptr;
    PillButton *m_copy = nullptr;
    PillButton *m_share = nullptr;
    PillButton *m_delete = nullptr;
    QMenu *m_shareMenu = nullptr;
    QPointer<QMessageBox> m_shareMessage;
    QWidget *m_sessionPage;
    QWidget *m_gonePage;
    QTimer *m_dayTimer;
    QPointer<ConfirmationDialog> m_confirmation;
    std::shared_ptr<DictationSession> m_selected;
    bool m_deleting = false;
    // The view state, and which session it belongs to: the shown session's id and stored row,
    // and a count that moves on with every change of them, so that a rewrite that ends after
    // the user chose another session is dropped.
    std::optional<Rewritten> m_rewritten;
    std::optional<RewriteAction> m_rewriting;
    std::optional<QString> m_rewriteError;
    bool m_copied = false;
    std::optional<std::pair<QUuid, qint64>> m_shownSession;
    quint64 m_generation = 0;
};
