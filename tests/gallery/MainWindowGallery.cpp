// Gallery entries of the main window: the shell with the program's own screens on every tab and
// on Account, the keyboard on a tab and on the avatar, and the banner stack in each of its states.

#include "Gallery.h"
#include "SampleSessions.h"

#include "App/AppRouter.h"
#include "App/AppState.h"
#include "App/AppStateKeys.h"
#include "App/DictationFlow.h"
#include "Features/Account/WelcomeSignInSheet.h"
#include "Features/MainWindow/Banners.h"
#include "Features/MainWindow/MainWindowView.h"
#include "Features/MainWindow/TopBar.h"
#include "Features/Scenes/TavroScenes.h"
#include "Models/Account.h"
#include "Models/DictationSession.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContainer.h"
#include "Models/StoreError.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/WordCounter.h"
#include "Utilities/Brand.h"
#include "Utilities/ConfirmationDialog.h"
#include "Utilities/PillButton.h"
#include "support/AppStateRig.h"
#include "support/TavroAppRig.h"

#include <QApplication>
#include <QDir>
#include <QUrl>

using namespace Gallery;

namespace {

struct Options
{
    bool microphone = true;
    bool speech = true;
    bool accessibility = true;
    bool registered = true;
    bool awaitingRestart = false;
};

// What a gallery entry stands on; it lives as long as the entry's widget.
struct Scene final : QObject
{
    AppStateRig app;
    AppState *state = nullptr;
    AppRouter router;

    explicit Scene(const Options &options)
    {
        app.microphone.opens = options.microphone;
        app.speechModel.installed = options.speech;
        app.accessibility.trusted = options.accessibility;
        state = &app.make();
        state->permissions().checkMicrophonePermission();
        state->permissions().checkSpeechRecognitionPermission();
        state->permissions().checkAccessibilityPermission();
        if (options.registered && options.accessibility)
            state->hotkeyManager().registerShortcuts();
        else
            state->hotkeyManager().unregister();
        if (options.awaitingRestart)
            state->permissions().openAccessibilitySettings();
    }
};

const UserIdentity kIdentity([] { return u"Alex Morgan"_qs; });

const char *const kWords[][2] = {
    { "Kubernetes", "koo ber net ees" },
    { "Tavro", nullptr },
    { "Anneliese", "anna lisa" },
    { "PostgreSQL", "post gres" },
    { "Okonkwo", nullptr },
};

// The application itself over the doubles, with a week of dictations, a few dictionary words, the
// built-in voices and an account's counters: what the program's own screens are made over.
struct AppScene final : QObject
{
    TavroAppRig rig;
    TavroApp *app = nullptr;

    AppScene()
    {
        AppStateRig &doubles = rig.rig;
        doubles.clock.setNow(QDateTime(QDate(2026, 3, 12), QTime(16, 20)));
        doubles.microphone.opens = true;
        doubles.speechModel.installed = true;
        doubles.accessibility.trusted = true;
        doubles.defaults.setValue(u"hasCompletedOnboarding"_qs, true);
        // The question about anonymous counts was answered: its banner has a picture of its own.
        doubles.defaults.setValue(AppStateKeys::analyticsDecided, true);
        app = &rig.launch();
        AppState &state = app->appState();
        ModelContext &context = app->sharedModelContainer().mainContext();
        state.setModelContext(&context);
        const QDateTime now = doubles.clock.now();
        for (const SampleSession &sample : sampleSessions) {
            const QString text = QString::fromUtf8(sample.text);
            context.insert(std::make_shared<DictationSession>(QUuid::createUuid(),
                QDateTime(now.date().addDays(-sample.daysAgo), QTime(sample.hour, 5)), text, text, std::nullopt,
                OutputMode::clean, std::nullopt,
                sample.app ? std::optional<QString>(QString::fromUtf8(sample.app)) : std::nullopt, 6.0, std::nullopt,
                std::nullopt));
        }
        int added = 0;
        for (const auto &word : kWords) {
            context.insert(std::make_shared<DictionaryEntry>(QUuid::createUuid(), QString::fromUtf8(word[0]),
                word[1] ? std::optional<QString>(QString::fromUtf8(word[1])) : std::nullopt, std::nullopt,
                now.addDays(-added++)));
        }
        // The counters agree with the history: this week's words are those of the sample dictations
        // since Monday, and the account is older than the oldest of them.
        const QDateTime weekStart(now.date().addDays(1 - now.date().dayOfWeek()), QTime(0, 0));
        qint64 wordsThisWeek = 0;
        for (const SampleSession &sample : sampleSessions) {
            if (now.date().addDays(-sample.daysAgo) >= weekStart.date())
                wordsThisWeek += WordCounter::wordCount(QString::fromUtf8(sample.text));
        }
        auto account = std::make_shared<Account>(std::nullopt, wordsThisWeek, weekStart, now.addDays(-40), now);
        account->setWordsAllTime(4821);
        account->setStreakDays(6);
        account->setLastDictationDay(QDateTime(now.date(), QTime(0, 0)));
        account->setSpecialsUnlocked({ u"original"_qs, u"night-owl"_qs });
        context.insert(account);
        context.save();
        app->accountStore().attach(context);
        state.setAccountStore(&app->accountStore());
        state.setUsage(&app->usage());
        state.seedDefaultPersonasIfNeeded();
        state.restoreActivePersona();
        state.permissions().checkMicrophonePermission();
        state.permissions().checkSpeechRecognitionPermission();
        state.permissions().checkAccessibilityPermission();
        state.hotkeyManager().registerShortcuts();
    }
};

// The main window's content on `tab`, with the program's own screens, over the application as
// `prepare` leaves it.
QWidget *mainWindow(AppRouter::Tab tab, const std::function<void(TavroApp &)> &prepare = {})
{
    auto *scene = new AppScene;
    TavroApp &app = *scene->app;
    if (prepare)
        prepare(app);
    app.router().go(tab);
    auto *view = new MainWindowView(
        app.appState(), app.router(), kIdentity, MainWindowScreens::forApplication(app, kIdentity), {});
    scene->setParent(view);
    view->setFixedSize(1100, 720);
    return view;
}

// The main window on the History tab with the welcome sheet over it, and what `tell` tells
// while the sheet shows.
QWidget *overTheWelcomeSheet(const std::function<void(AppState &)> &tell)
{
    TavroApp *told = nullptr;
    QWidget *view = mainWindow(AppRouter::Tab::history, [&told](TavroApp &app) { told = &app; });
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    (new WelcomeSignInSheet(told->authClient(), view))->show();
    tell(told->appState());
    return view;
}

// The same on the History tab with `screens` in place of the program's.
QWidget *mainWindowWith(MainWindowScreens screens)
{
    auto *scene = new Scene(Options {});
    scene->router.go(AppRouter::Tab::history);
    auto *view = new MainWindowView(*scene->state, scene->router, kIdentity, std::move(screens), {});
    scene->setParent(view);
    view->setFixedSize(1100, 720);
    return view;
}

// `count` recordings kept at the last quit that could not be read back, moved aside in the data
// folder.
void unreadable(AppState &state, int count)
{
    // In the user's home folder, as the data folder is.
    const QString folder = QDir::homePath() + u"/.local/share/Tavro"_qs;
    for (int i = 1; i <= count; ++i) {
        state.showNotice(DictationFlow::unreadableRecordingMessage.arg(folder + u'/'
                             + QLatin1StringView(DictationFlow::keptRecordingPrefix)
                             + u"3f2b9c1e-7d4a-4e58-9b61-0c5%1a2d8e4f"_qs.arg(i, 3, 10, QChar(u'0'))
                             + QLatin1StringView(DictationFlow::keptRecordingSuffix) + u".corrupt-1765800000"_qs),
            AppState::KeptFile { folder, DictationFlow::unreadableRecordingsMessage });
    }
}

QWidget *bannerStack(
    const Options &options, const std::function<void(AppState &)> &prepare, NoticeSlot::FolderOpener openFolder = {})
{
    auto *scene = new Scene(options);
    prepare(*scene->state);
    auto *stack = new BannerStack(*scene->state, {}, std::move(openFolder));
    auto *host = backdrop(Brand::paper, stack, 0);
    scene->setParent(host);
    // As tall as the stack is at the window's width: the gallery's own sizing would take the
    // height its wrapped texts have at the narrower width of its size hint.
    host->setFixedSize(1100, host->heightForWidth(1100));
    return host;
}

const Registrar registrar([] {
    for (AppRouter::Tab tab : allCases<AppRouter::Tab>())
        add(u"main"_qs, rawValue(tab).toLower(), [tab] { return mainWindow(tab); });
    // Every tab at the window's smallest size, where each screen still shows whole.
    for (AppRouter::Tab tab : allCases<AppRouter::Tab>()) {
        add(u"main"_qs, rawValue(tab).toLower() + u"-smallest"_qs, [tab] {
            QWidget *view = mainWindow(tab);
            view->setFixedSize(960, 640);
            return view;
        });
    }
    // Home at that size under three banners, which leave it less room than its tiles need: it
    // scrolls.
    add(u"main"_qs, u"history-smallest-banners"_qs, [] {
        QWidget *view = mainWindow(AppRouter::Tab::history, [](TavroApp &app) {
            AppState &state = app.appState();
            state.reportSaveFailure(StoreError(StoreError::Code::full, u"database or disk is full"_qs));
            state.setNotice(u"Voice set to Casual."_qs);
            state.display().setState(DictationState::error(u"No microphone found — plug one in."_qs));
        });
        view->setFixedSize(960, 640);
        return view;
    });
    // A screen over the store when the application has none, here the History tab's.
    add(u"main"_qs, u"store-unavailable"_qs, [] {
        MainWindowScreens screens = MainWindowScreens::placeholders();
        screens.home = &MainWindowScreens::storeUnavailable;
        return mainWindowWith(std::move(screens));
    });
    // The keyboard's focus on a pill and on the avatar.
    add(
        u"main"_qs, u"focus-pill"_qs, [] { return mainWindow(AppRouter::Tab::history); },
        [](QWidget *view) { focus(static_cast<MainWindowView *>(view)->topBar()->pills().at(1)); });
    add(
        u"main"_qs, u"focus-avatar"_qs, [] { return mainWindow(AppRouter::Tab::history); },
        [](QWidget *view) { focus(static_cast<MainWindowView *>(view)->topBar()->avatar()); });

    const auto quitQuestion = [](const QString &state, const AppState::UnsavedWork &unsaved) {
        add(
            u"quit"_qs, state,
            [unsaved] {
                return mainWindow(AppRouter::Tab::history, [&unsaved](TavroApp &app) {
                    app.appState().setStoreRecoveryMessage(AppState::saveFailedNotice(unsaved.cause));
                });
            },
            [unsaved](QWidget *view) { TavroScenes::makeQuitQuestion(unsaved, view)->open(); });
    };
    quitQuestion(u"unsaved-dictation"_qs, { 1, false, false, u"the disk is full"_qs });
    quitQuestion(u"unsaved-all"_qs, { 3, false, true, u"the disk is read-only"_qs });

    add(u"banners"_qs, u"store"_qs, [] {
        return bannerStack(Options {}, [](AppState &state) {
            state.reportSaveFailure(StoreError(StoreError::Code::full, u"database or disk is full"_qs));
        });
    });
    add(u"banners"_qs, u"readiness-all"_qs, [] {
        return bannerStack(Options { .microphone = false, .speech = false, .accessibility = false }, [](AppState &) {});
    });
    add(u"banners"_qs, u"readiness-no-microphone"_qs,
        [] { return bannerStack(Options { .microphone = false }, [](AppState &) {}); });
    add(u"banners"_qs, u"readiness-restart"_qs,
        [] { return bannerStack(Options { .accessibility = false, .awaitingRestart = true }, [](AppState &) {}); });
    add(u"banners"_qs, u"shortcut-only"_qs,
        [] { return bannerStack(Options { .registered = false }, [](AppState &) {}); });
    add(u"banners"_qs, u"error"_qs, [] {
        return bannerStack(Options {}, [](AppState &state) {
            state.setNotice(u"Voice set to Casual."_qs);
            state.display().setState(DictationState::error(u"No microphone found — plug one in."_qs));
        });
    });
    // A notice of each kind: only a success has the check; a failure and words lost are problems.
    add(u"banners"_qs, u"notice"_qs, [] {
        return bannerStack(Options {}, [](AppState &state) {
            state.setNotice(DictationFlow::keptRecordingMessage, AppState::NoticeKind::success);
        });
    });
    add(u"banners"_qs, u"notice-failure"_qs, [] {
        return bannerStack(Options {}, [](AppState &state) {
            state.setNotice(u"Couldn't clear history: database or disk is full"_qs, AppState::NoticeKind::failure);
        });
    });
    add(u"banners"_qs, u"notice-loss"_qs, [] {
        return bannerStack(Options {},
            [](AppState &state) { state.setNotice(DictationFlow::lostRecordingMessage, AppState::NoticeKind::loss); });
    });
    // A recording that could not be read back: the file it was kept as, and its folder to open.
    add(u"banners"_qs, u"notice-loss-file"_qs,
        [] { return bannerStack(Options {}, [](AppState &state) { unreadable(state, 1); }); });
    // Its folder asked for on a desktop with no file manager: the banner says it could not open it.
    add(
        u"banners"_qs, u"notice-loss-folder-not-opened"_qs,
        [] {
            return bannerStack(
                Options {}, [](AppState &state) { unreadable(state, 1); }, [](const QUrl &) { return false; });
        },
        [](QWidget *view) {
            Banner *banner = view->findChild<BannerStack *>()->noticeSlot()->banner();
            banner->actionButton()->click();
            // Its line more.
            view->setFixedSize(1100, view->height() + 20);
            QApplication::processEvents();
        });
    // Many losses at one launch, told together until dismissed: the unreadable recordings counted
    // in one line that names their folder, each other kind on a line of its own.
    add(u"banners"_qs, u"notice-losses"_qs, [] {
        return bannerStack(Options {}, [](AppState &state) {
            state.showNotice(DictationFlow::lostRecordingMessage, AppState::NoticeKind::loss);
            unreadable(state, 25);
        });
    });
    // The same in the window at its smallest: the banner takes a few lines, never the window.
    add(u"main"_qs, u"history-smallest-losses"_qs, [] {
        QWidget *view = mainWindow(AppRouter::Tab::history, [](TavroApp &app) {
            AppState &state = app.appState();
            state.showNotice(DictationFlow::lostRecordingMessage, AppState::NoticeKind::loss);
            unreadable(state, 25);
        });
        view->setFixedSize(960, 640);
        return view;
    });
    // A notice told while the welcome sheet holds the window (after a sign-out): above the
    // dimming, within reach.
    add(u"main"_qs, u"notice-over-sheet"_qs, [] {
        return overTheWelcomeSheet([](AppState &state) {
            state.showNotice(u"Couldn't clear history: database or disk is full"_qs, AppState::NoticeKind::failure);
        });
    });
    // A store problem and a dictation error told meanwhile: both above the dimming, clear of the
    // card, the store problem's Dismiss within reach.
    add(u"main"_qs, u"error-over-sheet"_qs, [] {
        return overTheWelcomeSheet([](AppState &state) {
            state.setStoreRecoveryMessage(u"Tavro couldn't open your history, so it started a fresh one."_qs);
            state.display().setState(DictationState::error(u"No microphone found — plug one in."_qs));
        });
    });
    // The keyboard on a notice's dismiss button, one Tab from where it was.
    add(
        u"banners"_qs, u"focus-dismiss"_qs,
        [] {
            return bannerStack(Options {}, [](AppState &state) {
                state.showNotice(u"Couldn't clear history: database or disk is full"_qs, AppState::NoticeKind::failure);
            });
        },
        [](QWidget *view) { focus(view->findChild<BannerStack *>()->noticeSlot()->banner()->dismissButton()); });
});

} // namespace
