#include "support/FrontApplication.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <cstdio>

// Quitting the real program ends it at once, also after a run of dictations (whose sounds and
// recordings once left it spinning in its exit handlers).
class TestQuit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quitEndsTheProcessAfterDictations();
};

namespace {
constexpr int kRuns = 3;
constexpr int kDictationsPerRun = 8;

// One held shortcut: long enough not to be a tap, then released. A press while the previous
// dictation is still being processed is refused; it is made again a moment later.
bool dictate(FrontApplication::Program &tavro)
{
    for (int attempt = 0; attempt < 30; ++attempt) {
        FrontApplication::pressRightAlt(true);
        if (tavro.lines.takeAny(
                { u"com.tavro.app.App: Dictation started"_qs, u"com.tavro.app.App: Cannot start dictation"_qs }, 2000)
            == 0) {
            QTest::qWait(700);
            FrontApplication::pressRightAlt(false);
            return !tavro.lines.take(u"com.tavro.app.App: Dictation stopped"_qs, 5000).isNull();
        }
        FrontApplication::pressRightAlt(false);
        QTest::qWait(300);
    }
    return false;
}
} // namespace

void TestQuit::quitEndsTheProcessAfterDictations()
{
    QVERIFY(QFile::exists(FrontApplication::Program::path()));
    for (int run = 1; run <= kRuns; ++run) {
        FrontApplication::Program tavro;
        QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
        // Presses during start-up's work can take seconds to start a dictation on a small machine,
        // and a press given up on and pressed again is a double tap, which locks the recording.
        QVERIFY2(tavro.waitForRecognizer(30000), qPrintable(tavro.logText()));
        for (int i = 0; i < kDictationsPerRun; ++i) {
            if (!dictate(tavro)) {
                std::printf("%s\n", qPrintable(tavro.logText()));
                QFAIL(qPrintable(u"run %1: dictation %2 did not run"_qs.arg(run).arg(i + 1)));
            }
        }

        // Ctrl+Q in the main window, as a user quits.
        QVERIFY(FrontApplication::activateMainWindow());
        QTest::qWait(200);
        QElapsedTimer sinceQuit;
        sinceQuit.start();
        FrontApplication::pressControlQ();
        const bool ended = tavro.waitForExit(2000);
        std::printf("Run %d: quit after %d dictations took %lld ms\n", run, kDictationsPerRun,
            static_cast<long long>(sinceQuit.elapsed()));
        std::fflush(stdout);
        QVERIFY2(ended, qPrintable(u"run %1 still running 2 s after Ctrl+Q"_qs.arg(run)));
        QCOMPARE(tavro.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tavro.process.exitCode(), 0);
    }
}

QTEST_MAIN(TestQuit)
#include "tst_Quit_desktop.moc"
