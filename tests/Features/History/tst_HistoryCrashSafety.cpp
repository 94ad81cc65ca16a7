/*
 * Checks that killing the app while it deletes sessions loses nothing but the sessions being
 * deleted. The same executable plays two parts: run normally it is the test, and with a special
 * argument it is a child that deletes one session after another and prints each id once the
 * deletion has returned. The test fills a store, then in each round starts a child, kills it, and
 * compares the store with what the round before left and with the ids the child printed. Parent
 * and child share the store file and the pipe, and the parent closes its container before each
 * child starts.
 */
#include "App/AppRouter.h"
#include "Features/History/SessionDetailView.h"
#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "support/KilledChild.h"

#include <QApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

// Deleting takes well under a millisecond a session, so the store holds enough for every round.
constexpr int kSessions = 20000;

// Every stored field of a session, as one text.
QString fields(const DictationSession &session)
{
    // Absent texts become "-" and an absent persona id the null UUID, so a field that gets lost or
    // filled changes the text. A new stored field must be added here, or its damage would go
    // unnoticed.
    return QStringList { session.id().toString(), QString::number(session.timestamp().toMSecsSinceEpoch()),
        session.rawTranscript(), session.cleanTranscript(), session.structuredTranscript().value_or(u"-"_qs),
        session.outputMode(), session.appBundleID().value_or(u"-"_qs), session.appName().value_or(u"-"_qs),
        QString::number(session.durationSeconds()), session.personaID().value_or(QUuid()).toString(),
        session.personaName().value_or(u"-"_qs) }
        .join(u'|');
}

// Keyed by id, so that two states of the store can be compared whatever order fetch() returns.
QHash<QString, QString> storedSessions(ModelContext &context)
{
    QHash<QString, QString> byId;
    for (const auto &session : context.fetch<DictationSession>())
        byId.insert(session->id().toString(), fields(*session));
    return byId;
}

// The child: the History screen on the store, deleting the selected session again and again
// (each delete selects the next one); a deletion is reported once deleteSelected() has returned.
int deleteForever(const QString &path, quint32 seed)
{
    ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
    ModelContext &context = container.mainContext();
    AppRouter router;
    // The parent searches the child's error output for "save failed", so this wording and the
    // check there must change together.
    SessionDetailView view(context, router,
        [](const StoreError &error) { std::fprintf(stderr, "save failed: %s\n", qPrintable(error.description())); });
    QRandomGenerator random(seed);
    const auto all = context.fetch<DictationSession>();
    if (all.isEmpty())
        return 0;
    // A random starting place makes the rounds delete in different parts of the list.
    router.setSelectedSessionID(all[int(random.bounded(quint32(all.size())))]->id());
    while (const auto target = view.selected()) {
        // The id is taken before the deletion, as it is printed only afterwards.
        const QString id = target->id().toString();
        view.deleteSelected();
        std::printf("%s\n", qPrintable(id));
        // Output to a pipe is buffered, and a kill would drop ids that were printed but not yet
        // sent. Flushing each line leaves at most one finished deletion unreported: the one killed
        // between its return and this flush.
        std::fflush(stdout);
        QCoreApplication::processEvents();
    }
    return 0;
}

} // namespace

class TestHistoryCrashSafety : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedWhileDeletingLosesNothingElse();
};

void TestHistoryCrashSafety::killedWhileDeletingLosesNothingElse()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"history.store"_qs);
    QHash<QString, QString> expected;
    {
        // The inner block closes the store before the first child opens it.
        ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
        ModelContext &context = container.mainContext();
        const QDateTime start = QDateTime::currentDateTimeUtc();
        // The remainders vary which optional fields are set. Session 3, for example, has a
        // structured text (3 % 3 is 0), app3, 4.5 seconds and the persona Casual (3 is odd), while
        // session 4 has neither structured text nor persona.
        for (int i = 0; i < kSessions; ++i) {
            const QString text = u"session %1 with some words"_qs.arg(i);
            context.insert(std::make_shared<DictationSession>(QUuid::createUuid(), start.addSecs(-600LL * i),
                u"raw "_qs + text, text, i % 3 ? std::nullopt : std::optional<QString>(u"- "_qs + text),
                OutputMode::clean, u"org.example.app%1"_qs.arg(i % 5), u"App %1"_qs.arg(i % 5), 1.5 + i,
                i % 2 ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt,
                i % 2 ? std::optional<QString>(u"Casual"_qs) : std::nullopt));
        }
        context.save();
        expected = storedSessions(context);
    }
    const quint32 seed = QRandomGenerator::global()->generate();
    // Logged so that the random choices of a failed run can be repeated by putting the number in
    // above; the exact moment of a kill still depends on the machine.
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);
    int confirmedDeletions = 0;
    for (int round = 0; round < 30 && !expected.isEmpty(); ++round) {
        QProcess child;
        // Starts this very program again; main() recognises the child by the first argument and
        // the total of four.
        child.start(QCoreApplication::applicationFilePath(),
            { u"--delete-sessions"_qs, path, QString::number(random.generate()) });
        QVERIFY(child.waitForStarted());
        // Every other round waits for a first deletion, so that kills land in the middle of the loop too.
        const QByteArray output = killAtRandom(child, random, round % 2 == 1, 25);
        // A child that ended by itself would report a normal exit, so this proves that the kill
        // struck while it was still running.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QSet<QString> confirmed;
        for (const QByteArray &line : output.split('\n')) {
            if (!line.isEmpty())
                confirmed.insert(QString::fromLatin1(line));
        }
        QVERIFY2(!child.readAllStandardError().contains("save failed"), "a save failed in the child");

        // Checks the file itself before a container opens it again.
        QCOMPARE(integrityCheck(path), QByteArray("ok"));

        ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
        // Read through a new container, so it shows what reached the disk. A session that was not
        // there before would fail the comparison too, since expected.value() gives an empty text
        // for an unknown id.
        const QHash<QString, QString> stored = storedSessions(container.mainContext());
        // Every session still there is unchanged, field for field.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            QCOMPARE(it.value(), expected.value(it.key()));
        // What is missing: the deletions that returned, and at most the one in flight.
        int unconfirmed = 0;
        // If 100 sessions were expected, 97 are stored and two of the missing three were reported,
        // one is unconfirmed, which is still allowed.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            if (stored.contains(it.key()))
                continue;
            if (!confirmed.contains(it.key()))
                ++unconfirmed;
        }
        QVERIFY2(unconfirmed <= 1, qPrintable(u"round %1: %2 sessions lost"_qs.arg(round).arg(unconfirmed)));
        for (const QString &id : std::as_const(confirmed))
            QVERIFY2(!stored.contains(id), qPrintable(u"round %1: a deletion that returned is undone"_qs.arg(round)));
        confirmedDeletions += int(confirmed.size());
        // The next round is measured against what this one left, so a deletion caught in flight is
        // counted once.
        expected = stored;
    }
    // Guards against a run in which every kill came before the first deletion, which would pass
    // the checks above without testing much.
    QVERIFY(confirmedDeletions > 0);
}

// Written out instead of using QTEST_MAIN, because the child must branch off before Qt Test reads
// the arguments.
int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--delete-sessions") == 0) {
        // Must come before the QApplication, which picks its platform plugin while it is
        // constructed. The child thus needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return deleteForever(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toUInt());
    }
    QApplication app(argc, argv);
    TestHistoryCrashSafety test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_HistoryCrashSafety.moc"
