#include "App/AppState.h"
#include "Features/Onboarding/OnboardingSteps.h"
#include "Features/Onboarding/OnboardingView.h"
#include "Platform/RunningProcesses.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Utilities/PillButton.h"
#include "support/AppStateRig.h"
#include "support/SignedInBackend.h"

#include <QLabel>
#include <QTest>

// The setup on the test desktop, with the permissions manager asking the real system: the
// sound server's microphone, the installed recognition model, and the X display's input
// extensions.
class TestOnboardingViewDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theRealPermissionsShowThreeAllowedCards()
    {
        AppStateRig app;
        app.systemPermissionProbes = true;
        AppState &state = app.make();
        SignedInBackend account;
        ShortcutPromptGuard prompt(app.defaults);
        app.defaults.setValue(OnboardingFlow::lastStepKey, 1);
        OnboardingView view(state, account.signedOut(), prompt, app.defaults, app.clock, RunningProcesses::system());
        view.show();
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
