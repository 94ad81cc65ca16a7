#include "Models/Account.h"
#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "support/KilledChild.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>

namespace {

// The child: saves groups of sessions in a loop, each group together with the account's count
// of them in one save, and reports a group on stdout only after its save has returned.
int writeSessionsForever(const QString &path, qint64 firstGroup, quint32 seed)
{
    ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
    ModelContext &context = container.mainContext();
    std::shared_ptr<Account> account = context.fetch<Account>().value(0);
    if (!account) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        account = std::make_shared<Account>(std::nullopt, 0, now, now, now);
        context.insert(account);
        context.save();
    }
    QRandomGenerator random(seed);
    for (qint64 group = firstGroup;; ++group) {
        // Now and then a large save, so that some kills land in the middle of writing one.
        const int size = random.bounded(20) == 0 ? 200 : 1 + random.bounded(3);
        for (int i = 0; i < size; ++i) {
            const QString text = u"%1:%2/%3"_qs.arg(group).arg(i).arg(size);
            context.insert(
                std::make_shared<DictationSession>(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), text, text,
                    std::nullopt, OutputMode::clean, std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt));
        }
        account->setWordsAllTime(account->wordsAllTime() + size);
        context.save();
        std::printf("%lld\n", static_cast<long long>(group));
        std::fflush(stdout);
    }
}

} // namespace

class TestStoreCrashSafety : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedWriterNeverLosesASavedSession();
};

void TestStoreCrashSafety::killedWriterNeverLosesASavedSession()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"crash.store"_qs);
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);

    QSet<qint64> confirmed;
    qint64 nextGroup = 0;
    for (int round = 0; round < 40; ++round) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
            { u"--write-sessions"_qs, path, QString::number(nextGroup), QString::number(random.generate()) });
        QVERIFY(child.waitForStarted());
        // Every other round first waits for the writer's first save; the others may come while
        // the store is being created or opened.
        const QByteArray output = killAtRandom(child, random, round % 2 == 1, 200);
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        for (const QByteArray &line : output.split('\n')) {
            if (!line.isEmpty())
                confirmed.insert(line.toLongLong());
        }

        // The store opens cleanly, as it is, and is sound.
        ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
        ModelContext &context = container.mainContext();
        QMap<qint64, QSet<int>> groups;
        QMap<qint64, int> sizes;
        sqlite3 *raw = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &raw);
        sqlite3_stmt *rows = nullptr;
        sqlite3_prepare_v2(raw, "SELECT ZRAWTRANSCRIPT FROM ZDICTATIONSESSION", -1, &rows, nullptr);
        while (sqlite3_step(rows) == SQLITE_ROW) {
            const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(rows, 0)));
            const qint64 group = text.section(u':', 0, 0).toLongLong();
            groups[group].insert(text.section(u':', 1).section(u'/', 0, 0).toInt());
            sizes[group] = text.section(u'/', 1).toInt();
        }
        sqlite3_finalize(rows);
        // Every save whose return the child reported is there, and every save is whole.
        for (qint64 group : std::as_const(confirmed))
            QVERIFY2(
                groups.contains(group), qPrintable(u"round %1: saved group %2 is missing"_qs.arg(round).arg(group)));
        qint64 sessions = 0;
        for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
            QVERIFY2(it.value().size() == sizes[it.key()], qPrintable(u"group %1 is partial"_qs.arg(it.key())));
            sessions += it.value().size();
        }
        const auto accounts = context.fetch<Account>();
        QVERIFY(accounts.size() <= 1);
        QCOMPARE(accounts.isEmpty() ? 0 : accounts[0]->wordsAllTime(), sessions);
        QCOMPARE(context.fetchCount<DictationSession>(), sessions);
        sqlite3_close(raw);
        QCOMPARE(integrityCheck(path), QByteArray("ok"));

        nextGroup = groups.isEmpty() ? nextGroup : std::max(nextGroup, groups.lastKey() + 1);
    }
    // The kills did land after saves, not only before the first one.
    QVERIFY(!confirmed.isEmpty());
}

int main(int argc, char *argv[])
{
    if (argc == 5 && std::strcmp(argv[1], "--write-sessions") == 0) {
        QCoreApplication app(argc, argv);
        return writeSessionsForever(
            QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong(), QByteArray(argv[4]).toUInt());
    }
    QCoreApplication app(argc, argv);
    TestStoreCrashSafety test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_StoreCrashSafety.moc"
