#include "App/AppState.h"
#include "App/DictationFlow.h"
#include "App/TavroApp.h"
#include "Models/ModelContainer.h"
#include "Models/ModelContext.h"
#include "Models/TavroSchema.h"
#include "Platform/WavFile.h"
#include "Services/Account/CollectionSync.h"
#include "Services/Account/LocalDataGuard.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Services/Account/WordCounter.h"
#include "Services/Usage/UsageStore.h"
#include "support/AwaitTask.h"
#include "support/DictationRig.h"
#include "support/SignedInBackend.h"
#include "support/SpeechTestData.h"
#include "support/StoreSql.h"

#include <QDir>
#include <QTest>

namespace {

const QString amy = u"amy@example.com"_qs;
const QString collection = u"functions/v1/collection"_qs;

// The sessions the store's file holds, read as the next launch would: a session whose save was
// refused waits in the running program's context, not in the file.
QList<std::shared_ptr<DictationSession>> storedSessions(const DictationRig &rig)
{
    ModelContainer file(tavroSchema(), ModelConfiguration::onDisk(rig.storePath()));
    return file.mainContext().fetch<DictationSession>();
}

// Their words, as the history counts them.
qint64 storedWords(const DictationRig &rig)
{
    qint64 words = 0;
    for (const auto &session : storedSessions(rig))
        words += WordCounter::wordCount(session->cleanTranscript());
    return words;
}

// A recording as a quit keeps it for a dictation of the account signed in: a second of tone.
bool keepRecording(const QString &folder)
{
    const AudioFormat format { 16000, 1 };
    const QString path = QDir(folder).filePath(QString::fromLatin1(DictationFlow::keptRecordingPrefix)
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QString::fromLatin1(DictationFlow::keptRecordingSuffix));
    return QDir().mkpath(folder) && WavFile::write(path, format, {}, SpeechTestData::tone(1.0, format));
}

} // namespace

// The words the backend's collection receives, through the real dictation path and collection
// sync against the backend double, with the store's file on disk.
class TestWordsAtTheAccount : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theBackendGetsTheWordsOfStoredSessionsOnce_data();
    void theBackendGetsTheWordsOfStoredSessionsOnce();
    void aNewAddressOfTheSameAccountIsThatAccount_data();
    void aNewAddressOfTheSameAccountIsThatAccount();
    void unsentWordsReachTheirAccountWhoeverSignedInBetween();
};

// A launch of the program on the rig's store, wired as the application is: the state, its
// account store, the owner of the local data, the sync.
struct Launch
{
    Launch(DictationRig &rig, SignedInBackend &backend)
        : usage(backend.http)
        , localData(rig.defaults)
        , shortcutPrompt(rig.defaults)
    {
        rig.openStore(ModelConfiguration::onDisk(rig.storePath()));
        AppState &state = rig.makeReady();
        usage.setAuth(backend.auth.get());
        state.setUsage(&usage);
        TavroApp::followAccountRenames(*backend.auth, *rig.accountStore, localData, shortcutPrompt, rig.defaults);
        sync = std::make_unique<CollectionSync>(*backend.auth, *rig.accountStore, backend.clock, backend.http);
        sync->setLocalData(&localData);
    }

    UsageStore usage;
    LocalDataGuard localData;
    ShortcutPromptGuard shortcutPrompt;
    std::unique_ptr<CollectionSync> sync;
};

void TestWordsAtTheAccount::theBackendGetsTheWordsOfStoredSessionsOnce_data()
{
    QTest::addColumn<bool>("keptRecording"); // the refused save is a kept recording's, else a dictation's
    QTest::newRow("a dictation refused, then the activation sync, then a relaunch") << false;
    QTest::newRow("a kept recording's take-up refused, then a sync, then a relaunch taking it up again") << true;
}

// A save the store refuses keeps its words on the record in memory; a sync must not push them,
// since no session of the history holds them and a kept recording of them is taken up (and
// counted) again at the next launch.
void TestWordsAtTheAccount::theBackendGetsTheWordsOfStoredSessionsOnce()
{
    QFETCH(bool, keptRecording);
    SignedInBackend backend;
    backend.signIn(amy);
    DictationRig rig;
    const QString folder = rig.home.path() + u"/data/Tavro"_qs;
    auto launch = std::make_unique<Launch>(rig, backend);

    rig.speak(u"one two three"_qs);
    QVERIFY(rig.finishProcessing());
    QCOMPARE(storedSessions(rig).size(), 1);
    QVERIFY(awaitTask(launch->sync->sync()));
    QCOMPARE(backend.backend.collectionWords(), 3);

    const QByteArray table = storedName(u"DictationSession").toUtf8();
    QCOMPARE(runOnStore(rig.storePath(),
                 "CREATE TRIGGER refuse BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT, 'no room'); END;"),
        QString());
    if (keptRecording) {
        QVERIFY(keepRecording(folder));
        rig.transcriber->answers = QStringList { u"words kept at the last quit"_qs };
        rig.state->takeUpKeptRecordings(folder);
    } else {
        rig.speak(u"four five six seven"_qs);
        QVERIFY(rig.finishProcessing());
    }
    // Counted on the record in memory, with its session, in a save the store refused. A kept
    // recording's words are rewritten as a live dictation's are, on the rig's clock.
    QTRY_VERIFY((rig.clock.advance(std::chrono::milliseconds(10)), rig.accountStore->account()->wordsUnsynced() > 0));
    QCOMPARE(storedSessions(rig).size(), 1);
    const int pushesBefore = int(backend.backend.requests(collection).size());
    awaitTask(launch->sync->sync());
    QCOMPARE(backend.backend.collectionWords(), storedWords(rig));
    QCOMPARE(backend.backend.requests(collection).size(), pushesBefore);

    // The next launch, with room again.
    launch.reset();
    rig.state.reset();
    rig.accountStore.reset();
    QCOMPARE(runOnStore(rig.storePath(), "DROP TRIGGER refuse;"), QString());
    launch = std::make_unique<Launch>(rig, backend);
    rig.transcriber->answers = QStringList { u"words kept at the last quit"_qs };
    rig.state->takeUpKeptRecordings(folder);
    QTRY_COMPARE((rig.clock.advance(std::chrono::milliseconds(10)), storedSessions(rig).size()), keptRecording ? 2 : 1);
    QVERIFY(awaitTask(launch->sync->sync()));
    QCOMPARE(backend.backend.collectionWords(), storedWords(rig));
    QCOMPARE(rig.accountStore->account()->wordsUnsynced(), 0);
}

void TestWordsAtTheAccount::aNewAddressOfTheSameAccountIsThatAccount_data()
{
    QTest::addColumn<bool>("byRefresh"); // a refresh's reply names it, else a code sent to it after a sign-out
    QTest::newRow("the refresh of the session names the new address") << true;
    QTest::newRow("a code sent to the new address after a sign-out") << false;
}

// Amy's owner gave her account a new address elsewhere; a refresh's reply names it, or she signs
// in again with a code sent to it. The account's identifier says it is she: her history stays her
// own, nothing asks whose it is, and her words (a dictation made under the old address included)
// reach her. A code for another account is still a change of account.
void TestWordsAtTheAccount::aNewAddressOfTheSameAccountIsThatAccount()
{
    QFETCH(bool, byRefresh);
    SignedInBackend backend;
    backend.signIn(amy);
    DictationRig rig;
    auto launch = std::make_unique<Launch>(rig, backend);
    rig.speak(u"one two three"_qs);
    QVERIFY(rig.finishProcessing());
    QVERIFY(awaitTask(launch->sync->sync()));
    QCOMPARE(launch->localData.owner(), amy);

    // A dictation stored but not sent yet, and one still being written as the new address comes.
    rig.speak(u"four five"_qs);
    QVERIFY(rig.finishProcessing());
    rig.speak(u"six seven eight nine"_qs);
    const QString renamed = u"amy.new@example.com"_qs;
    const BackendDouble::Reply session = backend.backend.sessionReply(renamed, BackendDouble::userIDOf(amy));
    if (byRefresh) {
        backend.backend.setReply(u"auth/v1/token"_qs, session);
        QVERIFY(awaitTask(backend.auth->refreshSession()));
    } else {
        backend.auth->signOut();
        backend.backend.setReply(u"auth/v1/verify"_qs, session);
        QVERIFY(awaitTask(backend.auth->verifyCode(renamed, u"123456"_qs)));
    }
    QCOMPARE(backend.auth->email(), renamed);
    QVERIFY(rig.finishProcessing());
    QCOMPARE(storedSessions(rig).size(), 3);

    QVERIFY(awaitTask(launch->sync->sync()));
    QCOMPARE(launch->localData.pendingEmail(), std::nullopt);
    QCOMPARE(launch->localData.owner(), renamed);
    QCOMPARE(rig.accountStore->account()->collectionAccount(), renamed);
    QCOMPARE(backend.backend.collectionWords(BackendDouble::userIDOf(amy)), storedWords(rig));
    QCOMPARE(rig.accountStore->account()->wordsUnsynced(), 0);

    // The next launch still knows the old address as hers: words kept under it (a recording kept at
    // a quit) count for her.
    launch.reset();
    rig.state.reset();
    rig.accountStore.reset();
    launch = std::make_unique<Launch>(rig, backend);
    QVERIFY(rig.accountStore->countsWordsOf(amy, renamed));

    // Another account is still another account.
    backend.auth->signOut();
    backend.backend.reset();
    QVERIFY(awaitTask(backend.auth->verifyCode(u"bob@example.com"_qs, u"123456"_qs)));
    awaitTask(launch->sync->sync());
    QCOMPARE(launch->localData.pendingEmail(), u"bob@example.com"_qs);
}

// Amy's words saved but not sent yet when Bob signs in on this computer: they are no one else's,
// they stay off the screen while Bob is signed in, and they reach Amy's collection when she signs
// in again, across a relaunch.
void TestWordsAtTheAccount::unsentWordsReachTheirAccountWhoeverSignedInBetween()
{
    const QString bob = u"bob@example.com"_qs;
    SignedInBackend backend;
    backend.signIn(amy);
    DictationRig rig;
    auto launch = std::make_unique<Launch>(rig, backend);
    rig.speak(u"one two three four"_qs);
    QVERIFY(rig.finishProcessing());
    QVERIFY(awaitTask(launch->sync->sync()));
    const qint64 sent = backend.backend.collectionWords();
    QCOMPARE(sent, 4);
    for (const QString &text : { u"five six seven eight nine ten"_qs, u"eleven twelve"_qs }) {
        rig.speak(text);
        QVERIFY(rig.finishProcessing());
    }
    const qint64 unsent = storedWords(rig) - sent;
    QCOMPARE(unsent, 8);

    backend.auth->signOut();
    QVERIFY(awaitTask(backend.auth->verifyCode(bob, u"123456"_qs)));
    QVERIFY(awaitTask(launch->sync->sync()));
    QCOMPARE(launch->localData.pendingEmail(), bob);
    rig.speak(u"bob speaks"_qs);
    QVERIFY(rig.finishProcessing());
    QVERIFY(awaitTask(launch->sync->sync()));
    // Only Bob's words are on the screen.
    QCOMPARE(rig.accountStore->account()->wordsAllTime(), 2);
    QCOMPARE(rig.accountStore->wordsWaitingFor(amy), unsent);

    // The next launch, and Amy signs in again.
    launch.reset();
    rig.state.reset();
    rig.accountStore.reset();
    launch = std::make_unique<Launch>(rig, backend);
    QCOMPARE(rig.accountStore->account()->collectionAccount(), bob);
    QCOMPARE(rig.accountStore->wordsWaitingFor(amy), unsent);
    backend.auth->signOut();
    QVERIFY(awaitTask(backend.auth->verifyCode(amy, u"123456"_qs)));
    QVERIFY(awaitTask(launch->sync->sync()));
    QCOMPARE(backend.backend.collectionWords(BackendDouble::userIDOf(amy)), sent + unsent);
    QCOMPARE(backend.backend.collectionWords(BackendDouble::userIDOf(bob)), 2);
    QCOMPARE(rig.accountStore->wordsWaitingFor(amy), 0);
    QCOMPARE(rig.accountStore->account()->wordsUnsynced(), 0);
    QCOMPARE(rig.accountStore->account()->wordsAllTime(), sent + unsent);
}

QTEST_GUILESS_MAIN(TestWordsAtTheAccount)
#include "tst_WordsAtTheAccount.moc"
