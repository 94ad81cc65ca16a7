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
class QVBoxLayout;
class QWindow;

// A one-line message of the banner stack: a symbol and a text in the tone's ink on the tone's
// colour, and a dismiss button when it can be dismissed.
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

    static QColor ink(Tone tone);
    static QColor background(Tone tone);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QString m_text;
    Tone m_tone;
    QAbstractButton *m_dismiss = nullptr;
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
    BrandLabel *m_message;
    QHBoxLayout *m_buttonRow;
    QList<PillButton *> m_buttons;
};

// The banners between the top bar and the screen, in four slots, each showing at most one:
// 1. a store problem (dismissible),
// 2. unfinished setup (ReadinessBanner),
// 3. the question about anonymous counts, once setup is complete,
// 4. the dictation's error, else the notice (dismissible), in the success look only for a success.
// It takes no height when it shows nothing. It tells the application state whether its notice is
// on the screen: shown in a window that is mapped (exposed) and not minimised.
class BannerStack final : public QWidget
{
    Q_OBJECT
public:
    BannerStack(AppState &appState, MainWindowScreens::Factory helpImproveBanner, QWidget *parent = nullptr);
    ~BannerStack() override;

    // What it shows, top to bottom.
    QList<QWidget *> banners() const;
    // Whether its notice is on the screen, as last told to the application state.
    bool noticeOnScreen() const { return m_noticeOnScreen; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Follows the window it is in (a new one after it is moved to another), and whether that
    // window is exposed.
    void watchWindow();
    // Tells the application state whether the notice is on the screen now; later, once the
    // event under way (a show, a hide) has taken effect.
    void reportNoticeOnScreen();
    void reportNoticeOnScreenLater();
    void refresh();
    void refreshStore();
    void refreshReadiness();
    void refreshConsent();
    void refreshDictation();
    // Puts the slots' banners in the layout in slot order.
    void arrange();

    AppState &m_appState;
    QPointer<AppState> m_appStateAlive;
    MainWindowScreens::Factory m_helpImproveBanner;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_watchedWindow;
    QPointer<QWindow> m_watchedHandle;
    bool m_noticeOnScreen = false;
    bool m_reportQueued = false;
    QPointer<Banner> m_store;
    QPointer<ReadinessBanner> m_readiness;
    QPointer<QWidget> m_consent;
    QPointer<Banner> m_dictation;
};
