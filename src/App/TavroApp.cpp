#include "App/TavroApp.h"

#include "Core/Permissions/PermissionsManager.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/UnfinishedWork.h"
#include "Foundation/UserDefaults.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/CollectionSync.h"
#include "Services/Account/LocalDataGuard.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Security/KeychainStore.h"
#include "Services/TranslationService.h"

#include "Services/LLMCompositionService.h"
#include "Services/Network/HTTPClient.h"
#include "Services/RuleBasedCompositionService.h"
#include "Services/Telemetry/CrashReporting.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "Services/Transcription/TranscriptionRouter.h"
#include "Services/Transcription/WhisperCloudTranscriptionService.h"
#include "Services/Updates/AppUpdater.h"
#include "Services/Usage/UsageStore.h"
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>

#include <QCoroTask>
#include <QTimer>
#include <QtGlobal>

bool TavroAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (hasVisibleWindows)
        return true;
    if (onReopen)
        onReopen();
    return true;
}

bool TavroApp::testHostRequested()
{
    static const bool requested = qEnvironmentVariableIsSet("XCTestConfigurationFilePath");
    return requested;
}

TavroApp::TavroApp(QObject *parent)
    : TavroApp(Environment(), parent)
{ }

TavroApp::TavroApp(Environment environment, QObject *parent)
    : QObject(parent)
    , m_runningTests(environment.runningTests)
    , m_defaults(environment.defaults ? *environment.defaults : UserDefaults::standard())
    , m_clock(environment.clock ? *environment.clock : Clock::system())
    , m_http(environment.http ? *environment.http : HTTPClient::shared())
    , m_makeSpeechPipeline(std::move(environment.makeSpeechPipeline))
    , m_attachOverlay(std::move(environment.attachOverlay))
{
    m_appState
        = environment.makeAppState ? environment.makeAppState() : std::make_unique<AppState>(AppState::Environment {});
    m_appState->setRunningTests(m_runningTests);
    m_accountStore = std::make_unique<AccountStore>(AccountStore::Environment { &m_clock, {} });
    AuthClient::Configuration authConfiguration = AuthClient::configuration();
    authConfiguration.restoresSession = !m_runningTests;
    authConfiguration.signOuts = &m_defaults;
    m_authClient = std::make_unique<AuthClient>(
        m_http, environment.keychain ? *environment.keychain : KeychainStore::shared(), authConfiguration, m_clock);
    // Start-up and the first window read isSignedIn, so the session is settled first when the
    // keyring answers at once; a later answer still signs the user in (see AuthClient). The wait
    // is short: the shortcut is registered only after it, and a keyring still unlocking or
    // asking for its password must not keep the user from dictating. No window exists yet, so
    // waiting here re-enters nothing.
    m_authClient->waitForRestore(sessionWaitLimit);
    m_usage = std::make_unique<UsageStore>(m_http, m_clock);
    m_localData = std::make_unique<LocalDataGuard>(m_defaults);
    m_shortcutPrompt = std::make_unique<ShortcutPromptGuard>(m_defaults);
    followAccountRenames(*m_authClient, *m_accountStore, *m_localData, *m_shortcutPrompt, m_defaults);
    // What a sign-in or sign-out means for the whole application (whose data this is, the
    // collection, the allowance, the pending questions) runs whether or not a window is open: a
    // session the keyring gives late, or a refresh the backend refuses, may come while Tavro is
    // in the tray. Only changes reach it, never the session settled above.
    if (!m_runningTests)
        connect(m_authClient.get(), &AuthClient::isSignedInChanged, this,
            [this] { handleSignInChange(m_authClient->isSignedIn()); });
    m_sharedModelContainer = environment.makeModelContainer ? environment.makeModelContainer()
                                                            : TavroApp::makeModelContainer(m_runningTests);
    // Under tests the desktop integration (no tray, hidden windows) is the windows' business.
    if (!m_runningTests)
        CrashReporting::startIfAllowed();
}

TavroApp::~TavroApp()
{
    m_collectionSync.reset();
    m_appState->setAccountStore(nullptr);
    m_appState->setUsage(nullptr);
    m_appState->setModelContext(nullptr);
    m_appState.reset();
}

void TavroApp::finishRun()
{
    // A refresh answered but not yet stored leaves a spent token in the keyring, which the
    // backend refuses at the next launch: the user would be signed out. A collection push whose
    // answer is not stored would be pushed again by the next launch, and counted twice.
    UnfinishedWork::finish(unfinishedWorkLimit);
    if (m_collectionSync)
        m_collectionSync->giveUpPushUnderWay();
    if (UnfinishedWork::count() > 0)
        qCCritical(Logger::security) << unfinishedWorkLog;
    // Last, after every save of the run: a copy of the store file alone is the whole history.
    try {
        m_sharedModelContainer->checkpoint();
    } catch (const StoreError &error) {
        qCWarning(Logger::persistence) << "Could not copy the write-ahead log into the store:" << error.description();
    }
}

AppUpdater &TavroApp::updater()
{
    if (!m_updater)
        m_updater = std::make_unique<AppUpdater>(
            AppUpdater::Environment { AppUpdater::feedURL(), m_http.session(), m_runningTests });
    return *m_updater;
}

void TavroApp::later(std::function<void()> work)
{
    QTimer::singleShot(0, this, std::move(work));
}

void TavroApp::bootstrap()
{
    if (m_runningTests)
        return;

    ModelContext &context = m_sharedModelContainer->mainContext();
    m_appState->setModelContext(&context);
    m_accountStore->attach(context);

    // One collection sync for the process: a second one could push the same words again.
    if (!m_collectionSync) {
        m_collectionSync = std::make_unique<CollectionSync>(*m_authClient, *m_accountStore, m_clock, m_http);
        m_collectionSync->setLocalData(m_localData.get());
        m_accountStore->setOnProgressChanged([sync = QPointer<CollectionSync>(m_collectionSync.get())] {
            if (sync)
                sync->scheduleSync(4.0);
        });
    }
    m_usage->setAuth(m_authClient.get());

    installSpeechPipeline();

    m_appState->setCompositionService(std::make_shared<LLMCompositionService>(
        *m_authClient, m_http.session(), std::make_shared<RuleBasedCompositionService>(0.0, m_clock), m_defaults));
    m_appState->setTranslator(std::make_shared<TranslationService>(*m_authClient, m_http.session()));
    m_appState->setAccountStore(m_accountStore.get());
    m_appState->setUsage(m_usage.get());

    m_appDelegate.onReopen = [state = QPointer<AppState>(m_appState.get())] {
        if (state && state->openMainWindow())
            state->openMainWindow()(AppRouter::Tab::history);
    };

    startAnonymousCounts(*m_authClient, m_http.session());
    // The session settled at launch is no change of sign-in: whose data this is comes before the
    // shortcut prompt.
    if (const std::optional<QString> email = m_authClient->email(); email && m_authClient->isSignedIn())
        m_localData->accountSignedIn(*email, *m_accountStore);
    considerShortcutPrompt();

    later([this, sync = QPointer<CollectionSync>(m_collectionSync.get())] {
        [](QPointer<TavroApp> app, QPointer<CollectionSync> sync) -> QCoro::Task<> {
            if (sync)
                co_await sync->sync();
            if (app)
                app->unlockWelcomeTavry();
        }(this, sync);
    });
    later([usage = QPointer<UsageStore>(m_usage.get())] {
        if (usage)
            usage->refresh();
    });

    m_appState->setStoreRecoveryMessage(storeRecoveryMessage);
    // The windows are drawn light whatever the desktop's theme.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setPalette(QPalette(QColor(0xEF, 0xEF, 0xEF), QColor(0xFA, 0xFA, 0xFA)));
    if (m_attachOverlay)
        m_attachOverlay(*m_appState);

    readPermissions();

    m_appState->seedDefaultPersonasIfNeeded();
    m_appState->restoreActivePersona();
    m_appState->purgeExpiredSessions();
    // Beside the store: the recordings of dictations the last quit could not wait for.
    if (const std::optional<QString> store = dedicatedStoreURL())
        m_appState->takeUpKeptRecordings(QFileInfo(*store).absolutePath());

    if (m_appState->hasCompletedOnboarding())
        m_appState->startHotkeyListening();
}

void TavroApp::unlockWelcomeTavry()
{
    unlockWelcomeTavry(*m_authClient, *m_accountStore, *m_appState, m_clock);
}

void TavroApp::readPermissions()
{
    PermissionsManager &permissions = m_appState->permissions();
    permissions.checkMicrophonePermission();
    permissions.checkSpeechRecognitionPermission();
    permissions.checkAccessibilityPermission();
}

void TavroApp::installSpeechPipeline()
{
    // Built once per process: a later start-up finds it installed and keeps it, with whatever
    // cool-off and failure state it has gathered.
    if (m_speechPipeline && m_appState->transcriptionService() == m_speechPipeline)
        return;
    m_speechPipeline = m_makeSpeechPipeline ? m_makeSpeechPipeline(*this) : makeTranscriptionRouter();
    m_appState->setTranscriptionService(m_speechPipeline);
}

std::shared_ptr<TranscriptionProvider> TavroApp::makeTranscriptionRouter()
{
    // The on-device transcriber AppState started with keeps serving (its decoder is already
    // loading); another one is made only when AppState was given something else.
    auto onDevice = std::dynamic_pointer_cast<SpeechTranscriptionService>(m_appState->transcriptionService());
    if (!onDevice) {
        onDevice = std::make_shared<SpeechTranscriptionService>();
        onDevice->keepNormalizationsIn(m_defaults);
    }

    // An allowance in a transcription reply goes to the account session that sent the request;
    // the used-up action is called on the transcribing thread and only posts to the main thread.
    auto cloud = std::make_shared<WhisperCloudTranscriptionService>(
        WhisperCloudTranscriptionService::Endpoint::managed(*m_authClient), m_http,
        [usage = QPointer<UsageStore>(m_usage.get())] {
            return usage ? usage->reportForCurrentSession() : WhisperCloudTranscriptionService::QuotaHandler();
        },
        m_clock);
    auto router = std::make_shared<TranscriptionRouter>(onDevice, cloud, *m_authClient, 90.0, m_defaults, m_clock);
    router->setOnAllowanceUsedUp([state = QPointer<AppState>(m_appState.get())] {
        QMetaObject::invokeMethod(
            state.get(),
            [state] {
                if (state)
                    state->showNotice(
                        QStringLiteral("You've used your cloud allowance for now. Dictation continues on-device."),
                        AppState::NoticeKind::failure);
            },
            Qt::QueuedConnection);
    });
    return router;
}

void TavroApp::handleSignInChange(bool signedIn)
{
    if (!signedIn) {
        m_usage->clear();
        m_localData->accountSignedOut();
        m_shortcutPrompt->accountSignedOut();
        return;
    }
    if (const std::optional<QString> email = m_authClient->email())
        m_localData->accountSignedIn(*email, *m_accountStore);
    considerShortcutPrompt();
    later([this] {
        [](QPointer<TavroApp> app) -> QCoro::Task<> {
            if (QPointer<CollectionSync> sync = app ? app->collectionSync() : nullptr)
                co_await sync->sync();
            if (app)
                app->unlockWelcomeTavry();
        }(this);
    });
    later([usage = QPointer<UsageStore>(m_usage.get())] {
        if (usage)
            usage->refresh();
    });
}

void TavroApp::considerShortcutPrompt()
{
    const std::optional<QString> email = m_authClient->email();
    if (m_authClient->isSignedIn() && email)
        m_shortcutPrompt->accountSignedIn(*email, m_appState->hasCompletedOnboarding());
}

void TavroApp::handleActivation()
{
    readPermissions();
    if (m_appState->hasCompletedOnboarding() && !m_appState->hotkeyManager().isRegistered())
        m_appState->hotkeyManager().registerShortcuts();
    if (m_collectionSync)
        m_collectionSync->syncOnActivation();
    if (m_authClient->isSignedIn())
        later([usage = QPointer<UsageStore>(m_usage.get())] {
            if (usage)
                usage->refresh();
        });
}
