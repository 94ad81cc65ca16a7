#include "support/AtspiTree.h"
#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"

#include <QElapsedTimer>
#include <QTest>

#include <functional>

// A new user's first day with the real program, read as a screen reader reads it: the setup left
// by "Skip for now" or walked to "Finish" with a real dictation, after which the program runs on
// with its real main screen and its shortcut listening; and a later launch, where every tab, the
// account and the privacy page show their real screens and the privacy page leads back.
namespace {

// Texts only the real screens show (a stand-in shows the screen's class name instead).
const QString homeText = u"Dictate anywhere"_qs;
const QString privacyText = u"The clipboard, briefly"_qs;
const QString privacyButton = u"How Tavro handles your data"_qs;
const QString settingsText = u"Main shortcut"_qs;

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (condition())
            return true;
        QTest::qWait(50);
    }
    return condition();
}

bool shows(const FrontApplication::Program &tavro, const QString &text)
{
    return AtspiTree::showingNamed(AtspiTree::tree(tavro.process.processId()), text) != nullptr;
}

// Waits until the program shows `text`; false when it does not in time.
bool waitToShow(const FrontApplication::Program &tavro, const QString &text, int timeoutMs = 10000)
{
    return waitFor([&] { return shows(tavro, text); }, timeoutMs);
}

// Presses the control named `name` that is on screen, as a screen reader does; false when there
// is none, or it is disabled.
bool press(const FrontApplication::Program &tavro, const QString &name)
{
    return AtspiTree::pressShowing(tavro.process.processId(), name);
}

int setupStep(const FrontApplication::Program &tavro)
{
    return tavro.settings().value(u"onboardingLastStep"_qs).toInt();
}

// A dictation into the application in front reaches its text field.
void dictateInto(FrontApplication::Window &target, FrontApplication::Program &tavro)
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    QVERIFY(target.activate());
    QVERIFY(FrontApplication::speakWhileHolding(tavro, clip.path, 60000));
    const QString text = target.nextText(20000);
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    const double shared = SpeechTestData::sharedWordFraction(clip.reference, text);
    QVERIFY2(shared > 0.5, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(shared).arg(clip.reference, text)));
}

} // namespace

class TestFirstDayDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }
    void leavingSetupShowsHomeWithTheShortcutListening_data();
    void leavingSetupShowsHomeWithTheShortcutListening();
    void aLaterLaunchShowsEveryRealScreen();
};

void TestFirstDayDesktop::leavingSetupShowsHomeWithTheShortcutListening_data()
{
    QTest::addColumn<bool>("walkEveryStep");

    QTest::newRow("Skip for now on the welcome") << false;
    QTest::newRow("every step, a dictation, Finish") << true;
}

void TestFirstDayDesktop::leavingSetupShowsHomeWithTheShortcutListening()
{
    QFETCH(bool, walkEveryStep);
    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY(tavro.writeSettings("{}"));
    tavro.launch();
    QVERIFY2(waitToShow(tavro, u"Skip for now"_qs, 20000), qPrintable(tavro.logText()));

    if (!walkEveryStep) {
        QVERIFY(press(tavro, u"Skip for now"_qs));
    } else {
        QVERIFY(waitFor([&] { return press(tavro, u"Get started"_qs); }, 5000));
        // Each step's Continue, once it lets the user on (the permissions are read, the
        // shortcut registers).
        for (int step = 1; step < 5; ++step) {
            QVERIFY2(waitFor([&] { return setupStep(tavro) == step; }, 10000), qPrintable(QString::number(step)));
            QVERIFY2(waitFor(
                         [&] {
                             return press(tavro, u"Continue"_qs)
                                 && waitFor([&] { return setupStep(tavro) > step; }, 1000);
                         },
                         20000),
                qPrintable(tavro.logText()));
        }
        QCOMPARE(setupStep(tavro), 5);
        QVERIFY(waitToShow(tavro, u"Ready when you are"_qs));
        const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
        QVERIFY(FrontApplication::speakWhileHolding(tavro, clip.path, 60000));
        QVERIFY2(waitToShow(tavro, u"It works. That's Tavro writing for you."_qs, 20000), qPrintable(tavro.logText()));
        QVERIFY(press(tavro, u"Finish"_qs));
    }

    QVERIFY2(waitToShow(tavro, homeText), qPrintable(tavro.logText()));
    QCOMPARE(tavro.process.state(), QProcess::Running);
    QCOMPARE(tavro.settings().value(u"hasCompletedOnboarding"_qs).toBool(), true);
    QVERIFY(!shows(tavro, u"Skip for now"_qs));
    dictateInto(target, tavro);
    QCOMPARE(tavro.process.state(), QProcess::Running);
}

void TestFirstDayDesktop::aLaterLaunchShowsEveryRealScreen()
{
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    QVERIFY2(waitToShow(tavro, homeText), qPrintable(tavro.logText()));

    // Each tab (and the avatar's Account) by a text that only its real screen shows.
    const QList<std::pair<QString, QString>> screens {
        { u"Voices"_qs, u"Pick how Tavro writes for you. Click a voice to use it."_qs },
        { u"Dictionary"_qs, u"Your words"_qs },
        { u"Collection"_qs, u"Tavries Collection"_qs },
        { u"Account"_qs, u"Member since"_qs },
        { u"History"_qs, homeText },
        { u"Settings"_qs, settingsText },
    };
    for (const auto &[tab, text] : screens) {
        QVERIFY2(press(tavro, tab), qPrintable(tab));
        QVERIFY2(waitToShow(tavro, text), qPrintable(tab));
    }

    // The privacy page, from the settings' privacy section, and back to that section with Escape
    // and with the page's own pill.
    const auto openPrivacy = [&] {
        QVERIFY(press(tavro, u"Privacy & history"_qs));
        QVERIFY(waitFor([&] { return press(tavro, privacyButton); }, 5000));
        QVERIFY(waitToShow(tavro, privacyText));
    };
    openPrivacy();
    constexpr unsigned escapeKey = 9;
    FrontApplication::sendKey(escapeKey, true);
    FrontApplication::sendKey(escapeKey, false);
    QVERIFY(waitToShow(tavro, privacyButton));
    QVERIFY(!shows(tavro, privacyText));

    openPrivacy();
    QVERIFY(press(tavro, u"Back to Settings"_qs));
    QVERIFY(waitToShow(tavro, privacyButton));
    QVERIFY(!shows(tavro, privacyText));

    // Setup again from the settings, left again: the program runs on with its main screen.
    QVERIFY(press(tavro, u"Permissions"_qs));
    QVERIFY(waitFor([&] { return press(tavro, u"Run setup again"_qs); }, 5000));
    QVERIFY(waitFor([&] { return press(tavro, u"Run Setup"_qs); }, 5000));
    QVERIFY2(waitToShow(tavro, u"Skip for now"_qs), qPrintable(tavro.logText()));
    QVERIFY(press(tavro, u"Skip for now"_qs));
    // Back on the tab it was left at.
    QVERIFY2(waitToShow(tavro, settingsText), qPrintable(tavro.logText()));
    QVERIFY(press(tavro, u"History"_qs));
    QVERIFY(waitToShow(tavro, homeText));
    QCOMPARE(tavro.process.state(), QProcess::Running);
}

int main(int argc, char *argv[])
{
    TestFirstDayDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_FirstDay_desktop.moc"
