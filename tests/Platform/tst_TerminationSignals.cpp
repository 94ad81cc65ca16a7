#include "Platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QTest>

#include <csignal>

// The signals that ask a program to end reach the event loop instead of ending the process, but a
// signal that whoever started the program ignored (`nohup` for SIGHUP, a shell's background job
// for SIGINT) stays ignored.
class TestTerminationSignals : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void signalReachesTheEventLoopUnlessIgnoredAtStart_data();
    void signalReachesTheEventLoopUnlessIgnoredAtStart();

private:
    QList<int> m_delivered;
};

void TestTerminationSignals::initTestCase()
{
    // As `nohup` starts a program; the others as a terminal does, whatever started this test.
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    TerminationSignals::hold();
    TerminationSignals::deliverTo(this, [this](int signal) { m_delivered.append(signal); });
}

void TestTerminationSignals::signalReachesTheEventLoopUnlessIgnoredAtStart_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("ignoredAtStart");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP under nohup") << int(SIGHUP) << true;
}

void TestTerminationSignals::signalReachesTheEventLoopUnlessIgnoredAtStart()
{
    QFETCH(int, signal);
    QFETCH(bool, ignoredAtStart);
    struct sigaction now
    {
    };
    QCOMPARE(::sigaction(signal, nullptr, &now), 0);
    QCOMPARE(now.sa_handler == SIG_IGN, ignoredAtStart);
    QVERIFY(now.sa_handler != SIG_DFL);

    m_delivered.clear();
    QCOMPARE(std::raise(signal), 0);
    if (ignoredAtStart) {
        // An ignored signal is dropped as it is raised: a handler would have written its number
        // before raise() returned, and this turn of the event loop would read it.
        QCoreApplication::processEvents();
        QVERIFY(m_delivered.isEmpty());
    } else {
        QTRY_COMPARE(m_delivered, QList<int>({ signal }));
    }
}

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_TerminationSignals.moc"
