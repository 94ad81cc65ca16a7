#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppRouter;
class AppState;
class Clock;
class ModelContext;
class Persona;
class PillButton;
class QAbstractButton;
class QLabel;
class QListView;
class QSpacerItem;
class QVBoxLayout;
class SegmentedPill;

// The cells of the tray panel's output and voice grid: "Word for word" first, then every stored
// voice by sort order. Each cell answers its name, symbol, colours, tooltip and whether it is
// the chosen one.
class VoiceGridModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { symbolRole = Qt::UserRole + 1, backgroundRole, inkRole, chosenRole };

    explicit VoiceGridModel(AppState &appState, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Reads the stored voices again.
    void reload();
    // The voice of a row; null for "Word for word".
    std::shared_ptr<Persona> voice(int row) const;
    int chosenRow() const;
    // Tells the view that which cell is chosen may have changed.
    void refreshChosen();

private:
    AppState &m_appState;
    QList<std::shared_ptr<Persona>> m_voices;
};

// The tray panel: start and stop a dictation, pick "Word for word" or a voice, see this week's
// words and the cloud allowance, pick a translation, reopen one of the two newest dictations,
// open the main window on History or Settings, and quit. It owns no state: it shows what the
// application state, the account and usage stores and the store hold, follows their signals and
// the store's saves, and writes every choice straight back.
class MenuBarPanel final : public QWidget
{
    Q_OBJECT
public:
    // `openWindow` opens (shows, raises and activates) the main window; `quit` ends the program.
    MenuBarPanel(AppState &appState, AppRouter &router, Clock &clock, std::function<void()> openWindow,
        std::function<void()> quit, QWidget *parent = nullptr);
    ~MenuBarPanel() override;

    static constexpr int panelWidth = 340;

    // Opens the main window on `tab` and brings it to the pointer's screen.
    void showMainWindow(int tab);
    // The status line under the start tile's title.
    QString statusLine() const;
    // The words shown for this week: 0 without an account record or once its week has ended.
    qint64 wordsThisWeek() const;
    // Keeps the panel within `height` pixels by letting the voice grid scroll.
    void fitHeight(int height);

    QAbstractButton *startTile() const { return m_start; }
    QListView *voiceGrid() const { return m_grid; }
    VoiceGridModel *voiceModel() const { return m_model; }
    QLabel *wordsLabel() const { return m_words; }
    QLabel *cloudLabel() const { return m_cloud; }
    QWidget *cloudRow() const { return m_cloudRow; }
    SegmentedPill *translatePill() const { return m_translate; }
    QWidget *recentTile() const { return m_recentTile; }
    QList<QAbstractButton *> recentRows() const;
    PillButton *openButton() const { return m_open; }
    PillButton *settingsButton() const { return m_settings; }
    PillButton *quitButton() const { return m_quit; }

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refreshStart();
    void refreshUsage();
    void refreshRecent();
    void refreshGridHeight();
    void attachStore();
    void chooseCell(int row);
    void hideIfPopup();

    AppState &m_appState;
    AppRouter &m_router;
    Clock &m_clock;
    std::function<void()> m_openWindow;
    std::function<void()> m_quitAction;
    QPointer<ModelContext> m_context;
    QVBoxLayout *m_column;
    QAbstractButton *m_start;
    QListView *m_grid;
    VoiceGridModel *m_model;
    QLabel *m_words;
    QWidget *m_cloudRow;
    QLabel *m_cloud;
    SegmentedPill *m_translate;
    QWidget *m_recentTile;
    QVBoxLayout *m_recentRows;
    QSpacerItem *m_recentGap = nullptr;
    PillButton *m_open;
    PillButton *m_settings;
    PillButton *m_quit;
    int m_maxGridHeight = 0;
};
