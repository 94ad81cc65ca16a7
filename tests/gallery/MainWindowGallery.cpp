// Gallery entries of the main window: the shell on every tab and on Account, and the banner
// stack in each of its states.

#include "Gallery.h"

#include "App/AppRouter.h"
#include "App/AppState.h"
#include "Features/MainWindow/Banners.h"
#include "Features/MainWindow/MainWindowView.h"
#include "Features/MainWindow/TopBar.h"
#include "Models/StoreError.h"
#include "Utilities/Brand.h"
#include "support/AppStateRig.h"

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

QWidget *mainWindow(AppRouter::Tab tab, MainWindowScreens screens = MainWindowScreens::placeholders())
{
    auto *scene = new Scene(Options {});
    scene->router.go(tab);
    auto *view = new MainWindowView(
        *scene->state, scene->router, UserIdentity([] { return u"Alex Morgan"_qs; }), std::move(screens), {});
    scene->setParent(view);
    view->setFixedSize(1100, 720);
    return view;
}

QWidget *bannerStack(const Options &options, const std::function<void(AppState &)> &prepare)
{
    auto *scene = new Scene(options);
    prepare(*scene->state);
    auto *stack = new BannerStack(*scene->state, {});
    auto *host = backdrop(Brand::paper, stack, 0);
    scene->setParent(host);
    host->setFixedWidth(1100);
    return host;
}

const Registrar registrar([] {
    for (AppRouter::Tab tab : AppRouter::allTabs())
        add(u"main"_qs, AppRouter::rawValue(tab).toLower(), [tab] { return mainWindow(tab); });
    // A screen over the store when the application has none, here the History tab's.
    add(u"main"_qs, u"store-unavailable"_qs, [] {
        MainWindowScreens screens = MainWindowScreens::placeholders();
        screens.home = &MainWindowScreens::storeUnavailable;
        return mainWindow(AppRouter::Tab::history, std::move(screens));
    });
    // The keyboard's focus on a pill and on the avatar.
    add(
        u"main"_qs, u"focus-pill"_qs, [] { return mainWindow(AppRouter::Tab::history); },
        [](QWidget *view) { focus(static_cast<MainWindowView *>(view)->topBar()->pills().at(1)); });
    add(
        u"main"_qs, u"focus-avatar"_qs, [] { return mainWindow(AppRouter::Tab::history); },
        [](QWidget *view) { focus(static_cast<MainWindowView *>(view)->topBar()->avatar()); });

    add(u"banners"_qs, u"store"_qs, [] {
        return bannerStack(Options {}, [](AppState &state) {
            state.reportSaveFailure(StoreError(StoreError::Code::full, u"database or disk is full"_qs));
        });
    });
    add(u"banners"_qs, u"readiness-all"_qs, [] {
        return bannerStack(Options { .microphone = false, .speech = false, .accessibility = false }, [](AppState &) {});
    });
    add(u"banners"_qs, u"readiness-restart"_qs,
        [] { return bannerStack(Options { .accessibility = false, .awaitingRestart = true }, [](AppState &) {}); });
    add(u"banners"_qs, u"shortcut-only"_qs,
        [] { return bannerStack(Options { .registered = false }, [](AppState &) {}); });
    add(u"banners"_qs, u"error"_qs, [] {
        return bannerStack(Options {}, [](AppState &state) {
            state.setNotice(u"Voice set to Casual."_qs);
            state.setDictationState(DictationState::error(u"Microphone access is needed. Grant it in Settings."_qs));
        });
    });
    add(u"banners"_qs, u"notice"_qs, [] {
        return bannerStack(Options {}, [](AppState &state) {
            state.setNotice(u"Cloud words are used up for now, so Tavro is transcribing on this computer."_qs);
        });
    });
});

} // namespace
