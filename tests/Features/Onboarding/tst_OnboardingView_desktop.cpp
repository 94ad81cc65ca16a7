#include "App/AppState.h"
#include "Features/Onboarding/OnboardingSteps.h"
#include "Features/Onboarding/OnboardingView.h"
#include "Platform/RunningProcesses.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Utilities/PillButton.h"
#include "support/AppStateRig.h"
#include "support/SignedInBackend.h"

#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// The setup shown at its microphone step, its permissions asking the real system.
struct SetupAtTheMicrophone
{
    AppStateRig app;
    AppState &state { (app.systemPermissionProbes = true, app.make()) };
    SignedInBackend account;
    ShortcutPromptGuard prompt { app.defaults };
    std::unique_ptr<OnboardingView> view;

    SetupAtTheMicrophone()
    {
        app.defaults.setValue(OnboardingFlow::lastStepKey, 1);
        view = std::make_unique<OnboardingView>(
            state, account.signedOut(), prompt, app.defaults, app.clock, RunningProcesses::system());
        view->show();
    }
};

} // namespace

// The setup on the test desktop, with the permissions manager asking the real system: the
// sound server's microphone, the installed recognition model, and the X display's input
// extensions.
class TestOnboardingViewDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // First, while this process has not yet reached the sound server: held still as the setup
    // shows, the server answers only after the process's first look at it has given up (as on a
    // busy computer at launch). The microphone is then found without asking.
    void aSoundServerThatAnswersLateStillShowsTheMicrophoneAllowed()
    {
        QFile pidFile(qEnvironmentVariable("PULSE_RUNTIME_PATH") + u"/pid"_qs);
        QVERIFY2(pidFile.open(QIODevice::ReadOnly), "the test desktop's sound server has no pid file");
        const pid_t server = pid_t(pidFile.readAll().trimmed().toLongLong());
        QVERIFY(server > 0 && ::kill(server, SIGSTOP) == 0);
        auto resume = qScopeGuard([server] { ::kill(server, SIGCONT); });

        SetupAtTheMicrophone setup;
        OnboardingView &view = *setup.view;
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        OnboardingPermissionCard *microphone = view.microphoneStep()->card(OnboardingMicrophoneStep::Card::microphone);
        QVERIFY(!microphone->isGranted());

        QTest::qWait(1000);
        resume.dismiss();
        QVERIFY(::kill(server, SIGCONT) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(microphone->isGranted(), 10000);
        QCOMPARE(microphone->allowedLabel()->text(), u"Allowed"_qs);
        QVERIFY(!microphone->button()->isVisibleTo(microphone));
    }

    void theRealPermissionsShowThreeAllowedCards()
    {
        SetupAtTheMicrophone setup;
        OnboardingView &view = *setup.view;
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        using Card = OnboardingMicrophoneStep::Card;
        const QList<OnboardingPermissionCard *> cards { view.microphoneStep()->card(Card::microphone),
            view.microphoneStep()->card(Card::speechRecognition), view.accessibilityStep()->card() };
        for (OnboardingPermissionCard *card : cards) {
            QVERIFY2(card->isGranted(), qPrintable(card->title()));
            QCOMPARE(card->allowedLabel()->text(), u"Allowed"_qs);
            QVERIFY(!card->button()->isVisibleTo(card));
        }
        QVERIFY(view.continueButton()->isEnabled());
        QVERIFY(!view.accessibilityStep()->instructions()->isVisibleTo(view.accessibilityStep()));
    }
};

QTEST_MAIN(TestOnboardingViewDesktop)
#include "tst_OnboardingView_desktop.moc"
