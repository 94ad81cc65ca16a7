/*
 * Checks what the app counts about its use: the facts gathered for one dictation, the daily totals
 * kept in the user defaults, the check-in request that carries a day's counts to the backend, and
 * the special unlocked after sign-in. The dictation and unlock tests drive an AppState from a
 * DictationRig and move its clock by hand, while the check-in tests post to a BackendDouble and
 * read back the requests it received. Each test builds its own rig or backend, so no state passes
 * from one to the next.
 */
#include "App/AppState.h"
#include "App/TavroApp.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "support/AwaitTask.h"
#include "support/BackendDouble.h"
#include "support/DictationRig.h"
#include "support/FakeCloudAuth.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTest>

using namespace std::chrono_literals;

// Qt Test keeps column values as QVariant, so the type must be registered before it can be a
// column.
Q_DECLARE_METATYPE(UsageFacts)

namespace {

std::shared_ptr<Persona> ownVoice(const QDateTime &now)
{
    return std::make_shared<Persona>(QUuid::createUuid(), u"Mine"_qs, QString(), u"person"_qs, u"#E8663A"_qs,
        PersonaTone::friendly, PersonaFormality::inherit, PersonaLength::inherit, false, false, false, QString(), false,
        10, now, now, std::nullopt);
}

// A missing or unreadable value gives an empty object, so a test that expects certain days fails
// on the comparison and not on a null.
QJsonObject storedDays(const UserDefaults &defaults)
{
    return QJsonDocument::fromJson(defaults.dataValue(u"analyticsDays"_qs).value_or(QByteArray())).object();
}

// Sorting keeps the tests independent of the order in which features are stored.
QStringList sorted(const QJsonArray &array)
{
    QStringList names;
    for (const QJsonValue &value : array)
        names.append(value.toString());
    names.sort();
    return names;
}

} // namespace

class TestAppStateUsage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void usageFacts_data();
    void usageFacts();
    void anonymousCounts();
    void checkin_data();
    void checkin();
    void checkinWithoutABackendSendsNothing();
    void welcomeUnlock();
};

void TestAppStateUsage::usageFacts_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<OutputMode>("mode");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<bool>("withStore");
    QTest::addColumn<UsageFacts>("expected");

    // Standing facts of this setup: two dictionary words, a voice of the user's own, and a
    // mouse button as the second shortcut.
    UsageFacts standing;
    standing.dictionaryWords = 2;
    standing.hasMouseShortcut = true;
    standing.hasCustomVoice = true;

    // With a duration of 0 the seconds, app, voice and word-for-word fields stay at their
    // defaults, even though the row sets raw mode and the voice Casual.
    QTest::newRow("0 s: the standing facts alone") << 0.0 << OutputMode::raw << u"Casual"_qs << true << standing;
    UsageFacts casual = standing;
    casual.seconds = 12.5;
    casual.appBundleID = u"org.gnome.TextEditor"_qs;
    casual.voiceName = u"Casual"_qs;
    QTest::newRow("12.5 s with Casual") << 12.5 << OutputMode::clean << u"Casual"_qs << true << casual;
    UsageFacts raw = casual;
    raw.wordForWord = true;
    QTest::newRow("12.5 s with Casual, raw") << 12.5 << OutputMode::raw << u"Casual"_qs << true << raw;
    // Only the name is withheld: hasCustomVoice stays true from the standing facts.
    UsageFacts mine = casual;
    mine.voiceName.reset();
    QTest::newRow("a voice of the user's own is not named") << 12.5 << OutputMode::clean << u"Mine"_qs << true << mine;
    // The word count and the custom voice flag need the store. The voice name, app and mouse
    // shortcut do not, so they are still expected.
    UsageFacts storeless = casual;
    storeless.dictionaryWords = 0;
    storeless.hasCustomVoice = false;
    QTest::newRow("no store") << 12.5 << OutputMode::clean << u"Casual"_qs << false << storeless;
}

void TestAppStateUsage::usageFacts()
{
    QFETCH(double, duration);
    QFETCH(OutputMode, mode);
    QFETCH(QString, voice);
    QFETCH(bool, withStore);
    QFETCH(UsageFacts, expected);

    DictationRig rig;
    AppState &state = rig.makeReady();
    ModelContext &context = rig.store->mainContext();
    // Casual is a built-in voice, so seeding has to come before the lookup by name below, where
    // first() needs a non-empty result.
    state.seedDefaultPersonasIfNeeded();
    context.insert(ownVoice(rig.clock.now()));
    for (const QString &word : { u"Kubernetes"_qs, u"Zephyr"_qs })
        context.insert(
            std::make_shared<DictionaryEntry>(QUuid::createUuid(), word, std::nullopt, std::nullopt, rig.clock.now()));
    context.save();
    state.chooseVoice(context.fetch<Persona>(key(&Persona::name) == voice).first());
    state.updateSecondaryHotkey(KeyCombo { quint16(KeyCombo::firstMouseButtonKeyCode + 3), 0 });
    state.display().setAppContext(ActiveAppContext::current(rig.frontWindows, rig.clock));
    // The mode is set after the voice because choosing a voice turns raw into clean, which would
    // spoil the raw rows.
    state.updateOutputMode(mode);
    // The store is detached last, since the words and voices above are set up through it.
    if (!withStore)
        state.setModelContext(nullptr);

    QCOMPARE(state.usageFacts(duration), expected);
}

void TestAppStateUsage::anonymousCounts()
{
    DictationRig rig;
    AppState &state = rig.makeReady();
    ModelContext &context = rig.store->mainContext();
    const auto mine = ownVoice(rig.clock.now());
    context.insert(mine);
    context.save();
    state.chooseVoice(mine);

    // Without the user's consent nothing is kept, not even the facts.
    state.recordAnonymousCounts(u"one two three"_qs, 2.4);
    QVERIFY(!rig.defaults.contains(u"analyticsDays"_qs));

    rig.defaults.setValue(u"shareAnonymousCounts"_qs, true);
    // Seconds are rounded for each dictation and never go below zero: 2.5 adds 3 and -1 adds 0,
    // which gives the 3 expected below. Words add up to 3 + 2 = 5, with punctuation not counted as
    // words.
    state.recordAnonymousCounts(u"one two three"_qs, 2.5);
    state.recordAnonymousCounts(u"four, five!"_qs, -1);
    rig.clock.advance(24h);
    // A new day starts its own entry, and 0.4 seconds rounds to 0 while the dictation itself still
    // counts.
    state.recordAnonymousCounts(u"next day"_qs, 0.4);

    const QJsonObject days = storedDays(rig.defaults);
    QCOMPARE(days.keys(), (QStringList { u"2026-03-02"_qs, u"2026-03-03"_qs }));
    const QJsonObject first = days.value(u"2026-03-02"_qs).toObject();
    QCOMPARE(first.value(u"dictations"_qs).toInt(), 2);
    QCOMPARE(first.value(u"words"_qs).toInt(), 5);
    QCOMPARE(first.value(u"speechSeconds"_qs).toInt(), 3);
    QCOMPARE(first.value(u"runningMinutes"_qs).toInt(), 0);
    QCOMPARE(first.value(u"windowMinutes"_qs).toInt(), 0);
    // A voice of the user's own counts as a voice used, and as a voice of their own.
    QCOMPARE(sorted(first.value(u"features"_qs).toArray()), (QStringList { u"custom_voice"_qs, u"voices"_qs }));
    const QJsonObject second = days.value(u"2026-03-03"_qs).toObject();
    QCOMPARE(second.value(u"dictations"_qs).toInt(), 1);
    QCOMPARE(second.value(u"speechSeconds"_qs).toInt(), 0);

    // A stored value that cannot be read as a whole starts the days afresh.
    rig.defaults.setValue(u"analyticsDays"_qs, QByteArray(R"({"2026-03-01":{"dictations":1}})"));
    state.recordAnonymousCounts(u"again"_qs, 1);
    QCOMPARE(storedDays(rig.defaults).keys(), QStringList { u"2026-03-03"_qs });
}

void TestAppStateUsage::checkin_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("delivered");
    // Delivery means exactly status 200. The 201 and 204 rows would pass a looser test for any 2xx
    // status, and they are here to rule that out.
    QTest::newRow("200, signed in") << 200 << true << true;
    QTest::newRow("200, signed out") << 200 << false << true;
    QTest::newRow("204 is not a delivery") << 204 << true << false;
    QTest::newRow("201 is not a delivery") << 201 << true << false;
    QTest::newRow("500") << 500 << false << false;
}

void TestAppStateUsage::checkin()
{
    QFETCH(int, status);
    QFETCH(bool, signedIn);
    QFETCH(bool, delivered);
    BackendDouble backend;
    backend.setReply(u"functions/v1/checkin"_qs, BackendDouble::Reply { status, QByteArray("{}") });
    // The auth double hands out the backend's address, so the transport's request ends up in the
    // list read below.
    FakeCloudAuth auth(backend.baseURL());
    auth.setSignedIn(signedIn);
    QNetworkAccessManager session;
    UsageAnalytics::Transport transport = TavroApp::checkinTransport(auth, &session);

    const QJsonObject payload { { u"install_id"_qs, u"6F9619FF-8B86-D011-B42D-00CF4FC964FF"_qs },
        { u"day"_qs, u"2026-03-01"_qs }, { u"dictations"_qs, 3 }, { u"features"_qs, QJsonArray { u"voices"_qs } } };
    QCOMPARE(awaitTask(transport(payload)), delivered);

    const QList<BackendDouble::Request> requests = backend.requests(u"functions/v1/checkin"_qs);
    QCOMPARE(requests.size(), 1);
    const BackendDouble::Request &request = requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("apikey"), QByteArray("anon-key"));
    // The anonymous key is sent in both cases, but the bearer token only when signed in. A
    // signed-out check-in is still delivered.
    QCOMPARE(request.header("Authorization"), signedIn ? QByteArray("Bearer access-token") : QByteArray());
    QCOMPARE(request.json(), payload);
}

void TestAppStateUsage::checkinWithoutABackendSendsNothing()
{
    BackendDouble backend;
    FakeCloudAuth auth(backend.baseURL());
    // Without a key the transport is still installed but answers false. The backend has a working
    // address, so a request sent by mistake would be recorded.
    auth.setAnonKey(QString());
    auth.setSignedIn(false);
    QNetworkAccessManager session;
    AppStateRig rig;
    TavroApp::startAnonymousCounts(auth, &session, rig.analytics);
    QVERIFY(rig.analytics.transport);
    QVERIFY(!awaitTask(rig.analytics.transport(QJsonObject { { u"action"_qs, u"forget"_qs } })));
    // Lets a request that was queued but not yet sent reach the backend before the list is
    // checked.
    QCoreApplication::processEvents();
    QVERIFY(backend.requests().isEmpty());
}

void TestAppStateUsage::welcomeUnlock()
{
    DictationRig rig;
    AppState &state = rig.makeReady();
    FakeCloudAuth auth;

    auth.setSignedIn(false);
    TavroApp::unlockWelcomeTavry(auth, *rig.accountStore, state, rig.clock);
    // Two seconds is longer than the 1.5 second delay tested below, so a celebration scheduled
    // while signed out would have appeared by now.
    rig.clock.advance(2s);
    QVERIFY(rig.accountStore->account()->specialsUnlocked().isEmpty());
    QCOMPARE(state.celebration(), std::nullopt);

    auth.setSignedIn(true);
    TavroApp::unlockWelcomeTavry(auth, *rig.accountStore, state, rig.clock);
    // The unlock is recorded at once; only the celebration waits. It is absent at 1499 ms and
    // present at 1500 ms.
    QCOMPARE(rig.accountStore->account()->specialsUnlocked(), QStringList { u"original"_qs });
    rig.clock.advance(1499ms);
    QCOMPARE(state.celebration(), std::nullopt);
    rig.clock.advance(1ms);
    const Unlock welcome { { u"original"_qs, u"Tavry"_qs, u"The original. Where it all started."_qs },
        u"You joined Tavro"_qs };
    QCOMPARE(state.celebration(), std::optional<Unlock>(welcome));

    // Once per account record.
    state.setCelebration(std::nullopt);
    // The celebration was cleared first so that a second one could be noticed. The size of 1 below
    // also catches one that came and went.
    TavroApp::unlockWelcomeTavry(auth, *rig.accountStore, state, rig.clock);
    rig.clock.advance(2s);
    QCOMPARE(state.celebration(), std::nullopt);
    QCOMPARE(rig.celebrations.size(), 1);
}

// No window is needed, only an event loop for the network and tasks. The moc file is included
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestAppStateUsage)
#include "tst_AppStateUsage.moc"
