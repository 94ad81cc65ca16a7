#pragma once

#include "Features/MainWindow/MainWindowScreens.h"
#include "Foundation/PlatformTexts.h"

#include <QAbstractButton>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class AppState;
class BrandLabel;
class PillButton;
class QHBoxLayout;
class QTimer;
class QUrl;
class QVBoxLayout;
class QWindow;

// A message of the banner stack: a symbol and a text in the tone's ink on the tone's colour, an
// action when it has one, and a dismiss button when it can be dismissed. Its text can be selected
// and copied. A screen reader reads it as a notification named by its text, and says it as it
// comes on the screen.
class Banner final : public QWidget
{
    Q_OBJECT
public:
    enum class Tone { warning, success };

    Banner(const QString &icon, const QString &text, Tone tone, std::function<void()> onDismiss,
        QWidget *parent = nullptr);

    QString icon() const { return m_icon; }
    QString text() const { return m_text; }
    Tone tone() const { return m_tone; }
    // Null when the banner cannot be dismissed.
    QAbstractButton *dismissButton() const { return m_dismiss; }
    // A button before the dismiss button that does `action`; one at most.
    void setAction(const QString &title, std::function<void()> action);
    // Null when it has no action.
    PillButton *actionButton() const { return m_action; }
    // Puts its buttons, the dismiss button first, next in its window's Tab order after `focused`,
    // so that one Tab from where the keyboard is reaches them. Nothing without `focused`.
    void followInTabOrder(QWidget *focused);
    // Whether one of its buttons has the keyboard.
    bool hasKeyboard() const;
    // Adds a line under its text that says its action failed; a screen reader hears the banner
    // again, with that line.
    void tellActionFailed(const QString &line);
    // The text as the banner shows it: a path in the home folder begins with "~", and a long
    // path may wrap before a file's name but never inside a name.
    static QString shownText(const QString &text, const QString &home);

    static QColor ink(Tone tone);
    static QColor background(Tone tone);
    // A banner's rounded background in `color`.
    static void paintBackground(QWidget *widget, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QString m_text;
    Tone m_tone;
    QHBoxLayout *m_row;
    BrandLabel *m_label;
    QAbstractButton *m_dismiss = nullptr;
    PillButton *m_action = nullptr;
};

// The application state's notice in one window: the main window shows each notice no other
// window tells; a window of its own notices (the settings window) shows those raised in it while
// it is open, and says when it opens and closes. It shows the notice in a banner, in the warning
// look but for a success, with the dismiss button next in the Tab order from where the keyboard
// is (as it came, and wherever the keyboard is put later but by Tab), and the folder it names to
// open. When it goes with the keyboard on it, the keyboard goes back where it was before. It hides
// itself while it shows nothing, and tells the application state whether its success or failure
// is seen: shown in a window that is mapped (exposed), not minimised and not covered by another
// window, not held back, and not held by the keyboard on its buttons (it stays while they have it).
class NoticeSlot final : public QWidget
{
    Q_OBJECT
public:
    enum class Place { mainWindow, ownWindow };
    // Opens a folder; false when it could not.
    using FolderOpener = std::function<bool(const QUrl &folder)>;

    // Without `openFolder`, the desktop's own file manager opens it.
    NoticeSlot(AppState &appState, Place place, FolderOpener openFolder = {}, QWidget *parent = nullptr);
    ~NoticeSlot() override;

    // The banner it shows; null when none.
    Banner *banner() const { return m_banner; }
    // Whether its notice is seen, as last told to the application state.
    bool onScreen() const { return m_onScreen; }
    // Held back, it shows nothing (the main window's dictation error stands in its place).
    void setHeld(bool held);

Q_SIGNALS:
    // Another banner came, or none.
    void bannerChanged();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    // Follows the window it is in (a new one after it is moved to another), and whether that
    // window is exposed.
    void watchWindow();
    // Tells the application state whether the notice is on the screen now, and a window of its
    // own notices whether it is open; later, once the event under way (a show, a hide) has taken
    // effect.
    void report();
    void reportLater();
    // The window its notices are told in, as the application state names it (none: the main
    // window); null in a window of its own notices that has no handle yet.
    QWindow *noticeKey(bool &valid) const;
    // Whether another window covers its banner.
    bool covered() const;
    // The banner goes: the keyboard, if on it, goes back where it was before.
    void discardBanner();

    AppState &m_appState;
    QPointer<AppState> m_appStateAlive;
    Place m_place;
    FolderOpener m_openFolder;
    QPointer<Banner> m_banner;
    bool m_bannerTimed = false;
    // Where the keyboard was before it came to the banner.
    QPointer<QWidget> m_returnFocus;
    // Asks now and then whether another window covers the banner: nothing says when one moves
    // over it.
    QTimer *m_coverPoll;
    bool m_held = false;
    QPointer<QWidget> m_watchedWindow;
    QPointer<QWindow> m_watchedHandle;
    QPointer<QWindow> m_registered;
    bool m_onScreen = false;
    bool m_reportQueued = false;
};

// What is still missing before dictation works (a microphone, speech recognition,
// accessibility, or only an active shortcut), with the buttons that ask for it, repair it or
// check again. A microphone has no permission to ask for: the banner says that none is there,
// and Check Again looks again. It follows the permissions and the shortcut as they change.
class ReadinessBanner final : public QWidget
{
    Q_OBJECT
public:
    explicit ReadinessBanner(AppState &appState, QWidget *parent = nullptr);

    // The line under the title. The names of what is missing are joined in `locale`'s way (the
    // C locale joins as US English does). Without a microphone it begins with `noMicrophone`,
    // which names what keeps it away (no sound server, say).
    static QString message(bool microphone, bool speechRecognition, bool accessibility, const QLocale &locale = {},
        const QString &noMicrophone = PlatformTexts::noMicrophone.toString());
    // The title over it: unfinished setup while a permission setup asks for is missing, else that
    // dictation cannot start (the microphone or the shortcut is what is missing).
    static QString title(bool speechRecognition, bool accessibility);
    // The buttons' titles, in their order.
    static QStringList buttonTitles(bool speechRecognition, bool accessibility, bool awaitingRestart);

    QString messageText() const;
    QList<PillButton *> buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void act(const QString &title);

    AppState &m_appState;
    BrandLabel *m_title;
    BrandLabel *m_message;
    QHBoxLayout *m_buttonRow;
    QList<PillButton *> m_buttons;
};

// The banners between the top bar and the screen, in four slots, each showing at most one:
// 1. a store problem (dismissible),
// 2. unfinished setup (ReadinessBanner),
// 3. the question about anonymous counts, once setup is complete,
// 4. the dictation's error, else the notice told in the main window (NoticeSlot).
// It takes no height when it shows nothing. The store problem, the error and the notice stay seen
// and within reach while a sheet covers the window (Sheet::keepAbove), each back in its slot once
// the sheet goes.
class BannerStack final : public QWidget
{
    Q_OBJECT
public:
    BannerStack(AppState &appState, MainWindowScreens::Factory helpImproveBanner,
        NoticeSlot::FolderOpener openFolder = {}, QWidget *parent = nullptr);

    // What it shows, top to bottom.
    QList<QWidget *> banners() const;
    NoticeSlot *noticeSlot() const { return m_notice; }
    // Whether its notice is on the screen, as last told to the application state.
    bool noticeOnScreen() const { return m_notice->onScreen(); }

private:
    void refresh();
    void refreshStore();
    void refreshReadiness();
    void refreshConsent();
    void refreshError();
    // Puts the slots' banners in the layout in slot order.
    void arrange();

    AppState &m_appState;
    MainWindowScreens::Factory m_helpImproveBanner;
    QVBoxLayout *m_layout;
    // The slots the store problem and the error are held in: the stack lays out the slot, never
    // the banner, which a sheet lifts out of it.
    QWidget *m_storeSlot;
    QWidget *m_errorSlot;
    QPointer<Banner> m_store;
    QPointer<ReadinessBanner> m_readiness;
    QPointer<QWidget> m_consent;
    QPointer<Banner> m_error;
    NoticeSlot *m_notice;
};
