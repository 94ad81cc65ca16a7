/*
 * Checks that the test switch follows the presence of an environment variable and keeps its first
 * answer for the life of a process, and that private log arguments are hidden unless private
 * logging is on. Each switch case starts this executable as a child and compares the word it
 * prints. The main function answers the two print arguments before any Qt application object
 * exists, and otherwise runs the tests.
 */
#include "App/TavroApp.h"
#include "Foundation/Logger.h"

#include <QProcess>
#include <QTest>

#include <cstring>

// The switch is decided once per process, so each case runs this executable again with
// "--print-switch" in the environment under test.
class TestTavroApp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testSwitch_data();
    void testSwitch();
    void privateArgumentsAreRedacted();
};

void TestTavroApp::testSwitch_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<bool>("setLater");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absent") << QString() << false << u"false"_qs;
    QTest::newRow("empty value") << u""_qs << false << u"true"_qs;
    QTest::newRow("a path") << u"/tmp/x.xctestconfiguration"_qs << false << u"true"_qs;
    QTest::newRow("set after first read") << u"1"_qs << true << u"false"_qs;
}

void TestTavroApp::testSwitch()
{
    QFETCH(QString, variable);
    QFETCH(bool, setLater);
    QFETCH(QString, expected);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"XCTestConfigurationFilePath"_qs);
    // A null string leaves the variable out, while an empty one is still inserted, because
    // presence alone must turn the switch on.
    if (!variable.isNull() && !setLater)
        environment.insert(u"XCTestConfigurationFilePath"_qs, variable);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(
        QCoreApplication::applicationFilePath(), { setLater ? u"--print-switch-then-set"_qs : u"--print-switch"_qs });
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()).trimmed(), expected);
}

void TestTavroApp::privateArgumentsAreRedacted()
{
    Logger::setPrivateLoggingEnabled(false);
    QCOMPARE(Logger::priv(u"someone@example.com"_qs), u"<private>"_qs);
    Logger::setPrivateLoggingEnabled(true);
    QCOMPARE(Logger::priv(u"someone@example.com"_qs), u"someone@example.com"_qs);
    Logger::setPrivateLoggingEnabled(false);
    QCOMPARE(QLatin1String(Logger::insertion().categoryName()), QLatin1String("com.tavro.app.TextInsertion"));
}

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--print-switch") == 0) {
        std::printf("%s\n", TavroApp::Environment().runningTests ? "true" : "false");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--print-switch-then-set") == 0) {
        const bool before = TavroApp::Environment().runningTests;
        qputenv("XCTestConfigurationFilePath", "1");
        // Prints "true" if either read saw the variable, so "false" shows that qputenv between the
        // reads did not change the second answer.
        std::printf("%s\n", (before || TavroApp::Environment().runningTests) ? "true" : "false");
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestTavroApp test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_TavroApp.moc"
