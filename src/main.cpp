#include "App/TavroApp.h"
#include "Features/Collection/CelebrationPanel.h"
#include "Features/Overlay/DictationHUDPanel.h"
#include "Features/Scenes/LaunchProblem.h"
#include "Features/Scenes/TavroScenes.h"
#include "Platform/AppRelauncher.h"
#include "Platform/ClipboardHandOver.h"
#include "Platform/MemoryRelease.h"
#include "Platform/SingleInstance.h"
#include "Platform/TemporaryFolder.h"
#include "Platform/TerminationSignals.h"

#include <QApplication>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Longest wait for a clipboard manager to take the clipboard at quit (one that hangs never does).
constexpr auto kClipboardHandOverLimit = 2s;

// Whether Qt will look for an X display: the platform is xcb unless the environment or the
// command line names another one (offscreen, say).
bool needsX11Display(int argc, char *argv[])
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platform = argv[i + 1];
    }
    return platform.isEmpty() || platform.startsWith("xcb");
}

// What the run's end keeps while its event loop runs, and the main thread that runs it.
AppState *g_runningState = nullptr;
std::thread::id g_mainThread;

// Qt ends the process with exit() from inside the event loop when its connection to the X
// server breaks: the server ended, as it does at a logout, perhaps before the session's signal
// was read. What the dictations under way have is kept then, as at the signal, and the process
// ends at once: no object that other threads still use is taken apart.
void endWithoutTheEventLoop()
{
    if (g_runningState && std::this_thread::get_id() == g_mainThread)
        g_runningState->keepDictationsAtOnce();
    TemporaryFolder::remove();
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    returnLargeBlocksWhenFreed();
    // Without this, Qt aborts with advice to reinstall the application.
    if (needsX11Display(argc, argv) && qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("Tavro needs an X11 display (DISPLAY is not set).\n", stderr);
        return 1;
    }
    // A session that ends while Tavro starts does not end it half-way: the signal is handled
    // once the event loop runs, the way Quit is.
    TerminationSignals::hold();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavro"));
    QApplication::setOrganizationDomain(QStringLiteral("tavro.app"));
    QApplication::setDesktopFileName(QStringLiteral("com.tavro.app"));
    // Until the event loop runs, a signal that an earlier wait reads (the keyring's, a launch
    // problem's message) is kept: it closes whatever this launch shows, and the run ends the way
    // Quit ends it as soon as its event loop starts. A quit asked for before then would be lost.
    bool endRequested = false;
    std::function<void()> endOnSignal = [&endRequested] {
        endRequested = true;
        QApplication::closeAllWindows();
    };
    TerminationSignals::deliverTo(&application, [&endOnSignal](int) { endOnSignal(); });

    // A second launch only asks the running Tavro to show its main window; it never opens the
    // store, which belongs to the running instance.
    AppRelauncher::waitForPredecessor();
    SingleInstance instance;
    switch (const SingleInstance::Outcome outcome = instance.start()) {
    case SingleInstance::Outcome::primary:
        break;
    case SingleInstance::Outcome::handedOver:
        return 0;
    case SingleInstance::Outcome::noAnswer:
    case SingleInstance::Outcome::unreachable:
        LaunchProblem::tell(SingleInstance::problemMessage(outcome));
        return 1;
    }

    // Watches from now on which clipboard formats other programs ask for, so that at the end a
    // clipboard manager that already has them is not asked again.
    ClipboardHandOver clipboardHandOver;

    TavroApp::Environment environment;
    environment.makeAppState = [] {
        AppState::Environment state;
        state.updateOverlay = [](const DictationState &dictation) { DictationHUDPanel::shared().update(dictation); };
        state.presentCelebration = [](const Unlock &unlock, std::function<void()> openCollection) {
            CelebrationPanel::presenter(CelebrationPanel::shared())(unlock, std::move(openCollection));
            // The dictation's result may still be showing: the celebration goes above it.
            DictationHUDPanel::shared().stayBelow(&CelebrationPanel::shared());
        };
        return std::make_unique<AppState>(std::move(state));
    };
    environment.attachOverlay = [](AppState &state) { DictationHUDPanel::shared().attach(state); };
    TavroApp app(std::move(environment));
    TavroScenes scenes(app);
    QObject::connect(&instance, &SingleInstance::openMainWindowRequested, &scenes, &TavroScenes::reopen);
    // From the moment it begins to quit, a later launch waits for this one to end.
    QObject::connect(&scenes, &TavroScenes::endingChanged, &instance, &SingleInstance::setEnding);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &instance, &SingleInstance::stopListening);
    // A session that ended while this launch started shows no window.
    if (!endRequested)
        scenes.launch();
    QTimer::singleShot(0, &scenes, [&scenes, &endOnSignal, &endRequested] {
        endOnSignal = [&scenes] { scenes.quitWithoutAsking(); };
        if (endRequested)
            scenes.quitWithoutAsking();
    });
    g_runningState = &app.appState();
    g_mainThread = std::this_thread::get_id();
    // exit() takes apart the static objects made after this handler is registered before it runs
    // it. Qt's global thread pool, which waits for its work when taken apart, is made first; the
    // others that threads use are made earlier (the log categories, the sound server's connection)
    // or never taken apart (the selection server, the recognition pool, the X connections).
    QThreadPool::globalInstance();
    std::atexit(endWithoutTheEventLoop);
    const int status = application.exec();
    g_runningState = nullptr;

    // What matters is done now or below: what waited to be saved was written as the event loop
    // ended (or named in the log as lost), the clipboard goes to a clipboard manager, sign-in
    // tokens under way reach the keyring, the store file takes in its write-ahead log, and the
    // temporary files go with the handlers of a quick exit. Nothing else is waited for: work
    // still running in the background (a model loading, a sound playing) has nothing to keep,
    // and taking apart objects such work may still use is how a quit hangs or crashes.
    clipboardHandOver.toManager(kClipboardHandOverLimit);
    app.finishRun();
    std::fflush(nullptr);
    std::quick_exit(status);
}
