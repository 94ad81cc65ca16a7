#include "App/AppState.h"
#include "Features/Onboarding/DictationStatusLine.h"
#include "Features/Onboarding/OnboardingTryOutSteps.h"
#include "Features/Onboarding/OnboardingView.h"
#include "Features/Onboarding/TryItCard.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "Platform/Linux/AutostartLoginItem.h"
#include "Platform/RunningProcesses.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Services/Analytics/UsageAnalytics.h"
#include "Services/Transcription/SpeechDecoderPool.h"
#include "support/FrontApplication.h"
#include "support/LogCapture.h"
#include "support/SignedInBackend.h"
#include "support/SpeechTestData.h"
#include "support/TemporaryHome.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimeZone>
#include <algorithm>

#include <cstdio>

// The setup's last step on the test desktop with the real AppState in this process: the X
// display's shortcut, the sound server's microphone, the recognition model and the insertion.
class TestSetupTestStepDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aHeldShortcutWritesIntoTheBoxOnce();
};

void TestSetupTestStepDesktop::aHeldShortcutWritesIntoTheBoxOnce()
{
    // The clip the end-to-end dictation test speaks: long enough for the recogniser to get most
    // of it right whatever the load on the machine (the shortest one is not).
    const QList<SpeechTestData::Clip> clips = SpeechTestData::librivoxClips();
    QVERIFY(!clips.isEmpty());
    const SpeechTestData::Clip clip = clips.first();
    LogCapture log;
    TemporaryHome home;
    UserDefaults defaults(home.configHome() + u"/Tavro/com.tavro.app.json"_qs);
    defaults.setValue(OnboardingFlow::lastStepKey, 5);
    UsageAnalytics analytics(defaults, Calendar(QTimeZone::utc()));
    AutostartLoginItem loginItem(home.configHome() + u"/autostart"_qs, u"/usr/bin/tavro"_qs);
    AppState::Environment environment;
    environment.defaults = &defaults;
    environment.analytics = &analytics;
    environment.loginItem = &loginItem;
    environment.presentCelebration = [](const Unlock &, std::function<void()>) {};
    AppState state(std::move(environment));
    ModelContainer store(tavroSchema(), ModelConfiguration::inMemory());
    state.setModelContext(&store.mainContext());

    SignedInBackend account;
    ShortcutPromptGuard prompt(defaults);
    OnboardingView view(state, account.signedOut(), prompt, defaults, Clock::system(), RunningProcesses::system());
    view.resize(1200, 860);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QCOMPARE(view.flow().step(), OnboardingFlow::Step::test);
    QTRY_VERIFY_WITH_TIMEOUT(state.hotkeyManager().isRegistered(), 10000);
    OnboardingTestStep *step = view.testStep();
    QPlainTextEdit *box = step->card()->box();
    QTRY_VERIFY(box->hasFocus());
    QCOMPARE(step->status()->text(), u"Ready when you are"_qs);
    // The decoder loads in the background.
    QTRY_VERIFY_WITH_TIMEOUT(log.messages(QString::fromLatin1(Logger::transcription().categoryName()))
                                 .contains(QLatin1StringView(SpeechDecoderPool::readyLog)),
        30000);

    const auto recording = [&](int timeoutMs) {
        return QTest::qWaitFor(
            [&] {
                return log.messages(QString::fromLatin1(Logger::app().categoryName()))
                    .contains(QLatin1StringView(DictationFlow::dictationStartedLog));
            },
            timeoutMs);
    };
    QVERIFY(FrontApplication::speakWhileHolding(recording, clip.path, 60000));
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    const QString success = u"It works. That's Tavro writing for you."_qs;
    // The time is printed, not asserted: on an idle desktop it is under 2 s; a loaded test machine
    // only makes it slower.
    QTRY_VERIFY_WITH_TIMEOUT(!box->toPlainText().isEmpty() && step->status()->text() == success, 15000);
    std::printf("From the release of right Alt to the text in the box: %lld ms\n",
        static_cast<long long>(sinceRelease.elapsed()));
    const std::optional<QString> delivered = state.deliveredText();
    QVERIFY(delivered && !delivered->isEmpty());
    const double shared = SpeechTestData::sharedWordFraction(clip.reference, *delivered);
    QVERIFY2(shared > 0.5, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(shared).arg(clip.reference, *delivered)));
    // Exactly once, also after the 0.9 s in which a text that missed the box is added.
    QTest::qWait(int(OnboardingFlow::appendDelay.count()) + 300);
    QCOMPARE(box->toPlainText().trimmed(), delivered->trimmed());
    QCOMPARE(step->status()->text(), success);

    // Ctrl+Return finishes the setup (plain Return belongs to the box).
    constexpr unsigned controlLeft = 37;
    constexpr unsigned returnKey = 36;
    FrontApplication::sendKey(controlLeft, true);
    FrontApplication::sendKey(returnKey, true);
    FrontApplication::sendKey(returnKey, false);
    FrontApplication::sendKey(controlLeft, false);
    QTRY_VERIFY(state.hasCompletedOnboarding());
}

QTEST_MAIN(TestSetupTestStepDesktop)
#include "tst_SetupTestStep_desktop.moc"
