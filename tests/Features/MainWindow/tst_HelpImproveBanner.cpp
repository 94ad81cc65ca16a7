/*
 * Checks the banner that asks whether to share anonymous counts and crash reports: what each
 * answer stores, in which order, and that an answered banner stays hidden even when the settings
 * are read afresh from their file. Most tests use Setup, whose single log takes both the settings'
 * changes and the fake reporter's calls, so their order can be compared as one list. One test uses
 * the system's crash reporter instead, and the last puts the banner in a BannerStack over an
 * AppState.
 */
#include "App/AppRouter.h"
#include "App/AppState.h"
#include "Features/MainWindow/Banners.h"
#include "Features/MainWindow/HelpImproveBanner.h"
#include "Foundation/UserDefaults.h"
#include "Services/Analytics/UsageAnalytics.h"
#include "Services/Telemetry/CrashReporting.h"
#include "Utilities/PillButton.h"
#include "support/AppStateRig.h"
#include "support/LogCapture.h"
#include "support/TemporaryHome.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The crash reporter as the banner sees it, recording what it is asked.
struct FakeReporter
{
    bool running = false;
    // Must point to a list before start or close is called, since both append through it.
    QStringList *log = nullptr;
    // The three closures hold this object's address, so it must stay in place and outlive the
    // banner they are given to. The tests declare it, or the Setup around it, before the banner.
    HelpImproveBanner::CrashReports reports()
    {
        return { [this] {
                    log->append(u"start"_qs);
                    running = true;
                },
            [this] { return running; },
            [this] {
                log->append(u"close"_qs);
                running = false;
            } };
    }
};

struct Setup
{
    Setup()
        : defaults(home.configHome() + u"/settings.json"_qs)
    {
        // Logs each change as key=value, with the value read back from the settings as text, so a
        // stored true gives "analyticsDecided=true".
        QObject::connect(&defaults, &UserDefaults::valueChanged, &defaults,
            [this](const QString &key) { log.append(key + u'=' + defaults.object(key).toString()); });
        reporter.log = &log;
    }
    // The declaration order matters: the settings' path comes from home, and analytics is built on
    // the settings.
    TemporaryHome home;
    UserDefaults defaults;
    UsageAnalytics analytics { defaults, Calendar(QTimeZone::utc()) };
    AppRouter router;
    QStringList log;
    FakeReporter reporter;
};

} // namespace

class TestHelpImproveBanner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void yesTurnsBothOnInOrder();
    void noTurnsBothOffAndClosesOnlyARunningReporter();
    void whatIsSentOpensThePrivacyPage();
    void staysAwayOnceAnswered();
    void theRealReporterStartsOnceAndOnlyWithAnAddress();
    void keyboardAndNames();
    void theStackLeavesTheSlotEmptyOnceAnswered();
};

void TestHelpImproveBanner::yesTurnsBothOnInOrder()
{
    Setup s;
    HelpImproveBanner banner(s.router, s.defaults, s.analytics, s.reporter.reports());
    banner.show();
    QVERIFY(!banner.decided());
    QTest::mouseClick(banner.yesButton(), Qt::LeftButton);
    // The counts' own keys, then the decision, the crash reports, and the reporter last.
    const qsizetype shared = s.log.indexOf(u"shareAnonymousCounts=true"_qs);
    QVERIFY(shared >= 0);
    QVERIFY(s.defaults.stringValue(u"analyticsInstallID"_qs));
    // The last three entries are compared exactly, while the sharing entry needs only to come
    // before them: in a log of five entries its index must be 0 or 1.
    const QStringList tail = s.log.mid(s.log.size() - 3);
    QCOMPARE(tail, (QStringList { u"analyticsDecided=true"_qs, u"sendCrashReports=true"_qs, u"start"_qs }));
    QVERIFY(shared < s.log.size() - 3);
    QVERIFY(banner.decided());
    QVERIFY(banner.isHidden());
}

void TestHelpImproveBanner::noTurnsBothOffAndClosesOnlyARunningReporter()
{
    {
        Setup s;
        // Sharing is on and the reporter running beforehand, so No has both to undo. The log is
        // cleared after that, so its entries come from the answer alone.
        s.analytics.setEnabled(true);
        s.log.clear();
        s.reporter.running = true;
        HelpImproveBanner banner(s.router, s.defaults, s.analytics, s.reporter.reports());
        QTest::mouseClick(banner.noButton(), Qt::LeftButton);
        QVERIFY(s.log.contains(u"shareAnonymousCounts=false"_qs));
        QVERIFY(!s.defaults.contains(u"analyticsInstallID"_qs));
        const QStringList tail = s.log.mid(s.log.size() - 3);
        QCOMPARE(tail, (QStringList { u"analyticsDecided=true"_qs, u"sendCrashReports=false"_qs, u"close"_qs }));
        QVERIFY(banner.isHidden());
    }
    {
        // Here the fake reporter is not running, so the answer is stored but close is not called,
        // and the stored setting is the log's last entry.
        Setup s;
        HelpImproveBanner banner(s.router, s.defaults, s.analytics, s.reporter.reports());
        banner.answerNo();
        QVERIFY(!s.log.contains(u"close"_qs));
        QCOMPARE(s.log.constLast(), u"sendCrashReports=false"_qs);
    }
}

void TestHelpImproveBanner::whatIsSentOpensThePrivacyPage()
{
    Setup s;
    // A session is selected first so that the move to settings can be seen to drop it, while the
    // privacy page opens with a single signal.
    s.router.setSelectedSessionID(QUuid::createUuid());
    HelpImproveBanner banner(s.router, s.defaults, s.analytics, s.reporter.reports());
    banner.show();
    QSignalSpy privacy(&s.router, &AppRouter::showPrivacyChanged);
    QTest::mouseClick(banner.whatIsSentButton(), Qt::LeftButton);
    QCOMPARE(s.router.tab(), AppRouter::Tab::settings);
    QVERIFY(s.router.showPrivacy());
    QVERIFY(!s.router.selectedSessionID());
    QCOMPARE(privacy.count(), 1);
    // Nothing is answered: the banner stays.
    QVERIFY(!banner.decided());
    QVERIFY(!banner.isHidden());
    QVERIFY(s.log.isEmpty());
}

void TestHelpImproveBanner::staysAwayOnceAnswered()
{
    for (const bool yes : { true, false }) {
        Setup s;
        {
            // The inner scope destroys the answered banner first, so the next one has only the
            // stored decision to go by.
            HelpImproveBanner banner(s.router, s.defaults, s.analytics, s.reporter.reports());
            yes ? banner.answerYes() : banner.answerNo();
        }
        // The settings read again from the file, and another process's copy of them.
        s.defaults.reload();
        HelpImproveBanner again(s.router, s.defaults, s.analytics, s.reporter.reports());
        QVERIFY(again.isHidden());
        // A second settings object on the same file shares no memory with the first, so the answer
        // must have reached the file by now for this banner to stay hidden.
        UserDefaults relaunched(s.defaults.filePath());
        UsageAnalytics analytics(relaunched, Calendar(QTimeZone::utc()));
        HelpImproveBanner afterRestart(s.router, relaunched, analytics, s.reporter.reports());
        QVERIFY(afterRestart.decided());
        QVERIFY(afterRestart.isHidden());
    }
}

void TestHelpImproveBanner::theRealReporterStartsOnceAndOnlyWithAnAddress()
{
    Setup s;
    LogCapture log;
    {
        // An empty Bundle has no crash report address, so Yes is stored but the reporter does not
        // start and logs no start line.
        HelpImproveBanner banner(
            s.router, s.defaults, s.analytics, HelpImproveBanner::CrashReports::system(s.defaults, Bundle()));
        banner.answerYes();
        QVERIFY(!CrashReporting::isRunning());
        QCOMPARE(s.defaults.boolValue(u"sendCrashReports"_qs), true);
        QCOMPARE(log.count(LogCapture::line(QtInfoMsg, CrashReporting::startedLog)), 0);
    }
    const Bundle configured({ { Bundle::crashReportURLKey, u"https://crash.example.org/r"_qs } });
    HelpImproveBanner banner(
        s.router, s.defaults, s.analytics, HelpImproveBanner::CrashReports::system(s.defaults, configured));
    // The second Yes finds the reporter already running and must not start it again: the start
    // line's count stays at 1.
    banner.answerYes();
    banner.answerYes();
    QVERIFY(CrashReporting::isRunning());
    QCOMPARE(log.count(LogCapture::line(QtInfoMsg, CrashReporting::startedLog)), 1);
    // CrashReporting is asked without an object, so its running state does not end with this
    // banner; No leaves it stopped for the tests that follow. The second No checks that answering
    // with nothing to close does no harm.
    banner.answerNo();
    QVERIFY(!CrashReporting::isRunning());
    banner.answerNo();
    QVERIFY(!CrashReporting::isRunning());
}

void TestHelpImproveBanner::keyboardAndNames()
{
    Setup s;
    HelpImproveBanner banner(s.router, s.defaults, s.analytics, s.reporter.reports());
    banner.show();
    QCOMPARE(banner.whatIsSentButton()->accessibleName(), u"What's sent?"_qs);
    QCOMPARE(banner.noButton()->accessibleName(), u"No thanks"_qs);
    QCOMPARE(banner.yesButton()->accessibleName(), u"Yes, help out"_qs);
    // Masking with TabFocus lets a wider policy pass too, such as StrongFocus, which adds focus by
    // click.
    for (QWidget *button : { static_cast<QWidget *>(banner.whatIsSentButton()),
             static_cast<QWidget *>(banner.noButton()), static_cast<QWidget *>(banner.yesButton()) })
        QCOMPARE(button->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    banner.yesButton()->setFocus();
    QTest::keyClick(banner.yesButton(), Qt::Key_Return);
    // The reporter is started last in a Yes, so this entry shows that Return took the whole
    // answer.
    QVERIFY(s.log.contains(u"start"_qs));
}

void TestHelpImproveBanner::theStackLeavesTheSlotEmptyOnceAnswered()
{
    AppStateRig rig;
    // The rig's fakes are set before the checks below read them. With the permissions, shortcuts
    // and onboarding in place, the question is expected to be the stack's only banner.
    rig.microphone.opens = true;
    rig.speechModel.installed = true;
    rig.accessibility.trusted = true;
    AppState &state = rig.make();
    state.permissions().checkMicrophonePermission();
    state.permissions().checkSpeechRecognitionPermission();
    state.permissions().checkAccessibilityPermission();
    state.hotkeyManager().registerShortcuts();
    state.setHasCompletedOnboarding(true);
    AppRouter router;
    FakeReporter reporter;
    QStringList log;
    reporter.log = &log;
    // The stack's factory makes the banner, and this pointer turns null if the banner is deleted,
    // so the first check also proves that the factory ran.
    QPointer<HelpImproveBanner> made;
    BannerStack stack(state, [&](QWidget *parent) {
        made = new HelpImproveBanner(router, rig.defaults, rig.analytics, reporter.reports(), parent);
        return made;
    });
    stack.show();
    QVERIFY(made);
    QCOMPARE(stack.banners(), QList<QWidget *> { made.data() });
    QVERIFY(stack.isVisible());
    // Answering must both take the banner out of the list and hide the stack, with no further call
    // from the test.
    made->answerNo();
    QVERIFY(stack.banners().isEmpty());
    QVERIFY(!stack.isVisible());
    // A notice later does not bring the question back.
    state.setNotice(u"Saved"_qs);
    // The one banner is the notice: the answered question remains alive but hidden.
    QCOMPARE(stack.banners().size(), 1);
    QVERIFY(made->isHidden());
}

QTEST_MAIN(TestHelpImproveBanner)
#include "tst_HelpImproveBanner.moc"
