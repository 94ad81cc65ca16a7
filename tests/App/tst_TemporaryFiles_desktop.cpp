#include "support/FrontApplication.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The real program keeps its temporary files (the recogniser's working copies of its model, with
// the dictionary's words in them) in a private folder of its own under the runtime folder, and
// nothing in the system's temporary folder. What a killed run left is gone once the next run has
// started; a quit takes the folder with it.
class TestTemporaryFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedRunLeavesNothingForLong_data();
    void killedRunLeavesNothingForLong();
};

namespace {

// The folders of runs in the program's private temporary folder.
QStringList runFolders(const FrontApplication::Program &tavro)
{
    return QDir(tavro.runtime.path() + u"/tavro"_qs).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

void TestTemporaryFiles::killedRunLeavesNothingForLong_data()
{
    QTest::addColumn<bool>("whileTeaching");
    QTest::newRow("killed once ready") << false;
    // At every launch the recogniser is taught the product's name, which writes a copy of the
    // language model (27 MB) and of the pronunciations.
    QTest::newRow("killed while words are taught") << true;
}

void TestTemporaryFiles::killedRunLeavesNothingForLong()
{
    QFETCH(bool, whileTeaching);
    QTemporaryDir systemTemporary;
    QProcessEnvironment environment;
    environment.insert(u"TMPDIR"_qs, systemTemporary.path());
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(environment), qPrintable(tavro.logText()));
    const QString base = tavro.runtime.path() + u"/tavro"_qs;
    const QString first = QString::number(tavro.process.processId()) + u'-';
    if (whileTeaching) {
        QElapsedTimer timer;
        timer.start();
        const auto teaching = [&] {
            const QStringList runs = runFolders(tavro);
            return !runs.isEmpty() && !filesIn(base + u'/' + runs.first()).filter(u"language-model-"_qs).isEmpty();
        };
        while (!teaching() && timer.elapsed() < 60000)
            QTest::qWait(2);
        QVERIFY2(teaching(), qPrintable(tavro.logText()));
    } else {
        QVERIFY2(tavro.waitForRecognizer(60000), qPrintable(tavro.logText()));
    }
    QStringList runs = runFolders(tavro);
    QCOMPARE(runs.size(), 1);
    QVERIFY(runs.first().startsWith(first));
    QVERIFY(!filesIn(base + u'/' + runs.first()).filter(u"dictionary-"_qs).isEmpty());
    QCOMPARE(filesIn(systemTemporary.path()), QStringList());

    ::kill(pid_t(tavro.process.processId()), SIGKILL);
    QVERIFY(tavro.process.waitForFinished(10000));
    QCOMPARE(runFolders(tavro), runs);

    // The next run clears what the killed one left, and keeps its own files there. (Its folder is
    // waited for, not its recogniser's word: a run killed while taught may have said that already.)
    QVERIFY2(tavro.start(environment), qPrintable(tavro.logText()));
    const QString second = QString::number(tavro.process.processId()) + u'-';
    const auto onlyTheNextRun = [&] {
        runs = runFolders(tavro);
        return runs.size() == 1 && runs.first().startsWith(second)
            && !filesIn(base + u'/' + runs.first()).filter(u"dictionary-"_qs).isEmpty();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(onlyTheNextRun(), qPrintable(runs.join(u", "_qs) + u'\n' + tavro.logText()), 60000);
    QCOMPARE(filesIn(systemTemporary.path()), QStringList());

    // A quit takes the folder with it.
    QVERIFY(FrontApplication::activateMainWindow(tavro.process.processId()));
    FrontApplication::pressControlQ();
    QVERIFY(tavro.waitForExit(10000));
    QCOMPARE(runFolders(tavro), QStringList());
    QCOMPARE(filesIn(systemTemporary.path()), QStringList());
}

QTEST_MAIN(TestTemporaryFiles)
#include "tst_TemporaryFiles_desktop.moc"
