/*
 * Runs UsageAnalytics against a transport that only records payloads, a clock moved by hand and a
 * settings file in a temporary directory. The tests put counts into the per-day map kept in the
 * settings, run a sending pass, then compare the payloads recorded with the days still stored.
 * Sharing has to be on before anything is recorded, either through Fixture::share() or through
 * setEnabled(true), which also starts the minute timer. Work that UsageAnalytics starts by itself
 * needs settle() before its effects are checked, while Fixture::pass() waits for its own pass to
 * end.
 */
#include "Foundation/UserDefaults.h"
#include "Services/Analytics/UsageAnalytics.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"

#include <QCoroSignal>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace std::chrono_literals;

namespace {

// Delivers nothing anywhere: records each payload and answers it, at once or, while held, when
// the test releases it.
class FakeTransport : public QObject
{
    Q_OBJECT
public:
    // A payload is added before it is answered, so refused and held ones are in the list too.
    QList<QJsonObject> sent;
    // True means the payload was accepted; false stands for a refusal or a failed delivery.
    std::function<bool(const QJsonObject &)> answer = [](const QJsonObject &) { return true; };
    bool hold = false;

    // The returned function keeps a pointer to this object, so the transport has to outlive the
    // UsageAnalytics that calls it.
    UsageAnalytics::Transport transport()
    {
        return [this](QJsonObject payload) { return deliver(std::move(payload)); };
    }
    QStringList sentDays() const
    {
        QStringList days;
        for (const QJsonObject &payload : sent)
            days.append(payload.value(u"day"_qs).toString());
        return days;
    }

Q_SIGNALS:
    void released();

private:
    // Runs up to the co_await as soon as it is called, so a test sees the payload in sent while
    // the answer is still open. hold is read once per payload, and answer only after the release,
    // so a test may change either while a payload waits. With hold still set, the next payload
    // waits for another released().
    QCoro::Task<bool> deliver(QJsonObject payload)
    {
        sent.append(payload);
        if (hold)
            co_await qCoro(this, &FakeTransport::released);
        co_return answer(payload);
    }
};

struct Fixture
{
    explicit Fixture(const Calendar &calendar = Calendar(QTimeZone::utc()), const Bundle &bundle = Bundle())
        : analytics(defaults, calendar, transport.transport(), &clock, bundle)
    {
        // Reads windowOpen afresh at each call, so a test can open and close the window between
        // two minutes. The captured pointer ties the function to this Fixture, which must stay
        // where it was built.
        analytics.isWindowOpen = [this] { return windowOpen; };
        analytics.localeIdentifier = [] { return u"en-US"_qs; };
    }

    // Writes the settings directly instead of calling setEnabled(true), so no timer runs and
    // passes happen only when the test asks for them. The fixed identifier lets a test compare
    // install_id exactly.
    void share()
    {
        defaults.setValue(u"shareAnonymousCounts"_qs, true);
        defaults.setValue(u"analyticsInstallID"_qs, u"0B3E5C1A-9F7D-4E2B-8C6A-1D2E3F4A5B6C"_qs);
    }
    // Key of the day that lies offset days from the clock's now, in the calendar given to the
    // analytics: 0 is today, -1 yesterday.
    QString day(int offset) const
    {
        return UsageAnalytics::dayString(clock.now().addDays(offset), analytics.calendar());
    }
    // Passes the moment explicitly, so past days can be filled without moving the clock.
    void record(int offset, qint64 words = 5)
    {
        analytics.recordDictation(words, 3.0, {}, clock.now().addDays(offset));
    }
    // A missing key reads as an empty object, just like a stored empty map. Tests that care about
    // the difference ask defaults.contains() instead.
    QJsonObject days() const
    {
        return QJsonDocument::fromJson(defaults.dataValue(u"analyticsDays"_qs).value_or(QByteArray())).object();
    }
    void pass() { awaitTask(analytics.sendFinishedDays(clock.now())); }

    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath(u"settings.json"_qs) };
    FakeClock clock;
    FakeTransport transport;
    bool windowOpen = false;
    // Declared last: members are built in order of declaration, so the settings, clock and
    // transport it is given exist before it and are destroyed after it.
    UsageAnalytics analytics;
};

// Lets queued work run that no test holds a task for. Several rounds are made because one step may
// queue the next; it waits for no particular result, so anything held stays held.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestUsageAnalytics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sharingOffRecordsAndSendsNothing();
    void recordDictation_data();
    void recordDictation();
    void featuresMergeAndGoSorted();
    void todayWaitsForMidnightInTheCalendarsZone();
    void passSendsTheLastSevenFinishedDaysOldestFirst();
    void refusedDayStopsThePass();
    void emptyDayIsDeletedUnsent();
    void payloadLocaleAndBuild_data();
    void payloadLocaleAndBuild();
    void minuteTimerCountsRunningAndWindowMinutes();
    void windowTest();
    void turningOnTwiceKeepsOneIdentifierAndOneTimer();
    void turningOffDeletesEverythingAndAsksToForget();
    void offWithoutIdentifierSendsNothing();
    void unansweredForgetIsSentAgainAtEachStart();
    void secondPassReturnsAtOnce();
    void dictationDuringAPassSurvivesIt();
    void turningOffDuringAPassSendsAndSavesNothingMore();
};

void TestUsageAnalytics::sharingOffRecordsAndSendsNothing()
{
    Fixture f;
    // With an identifier present, the missing consent is the one thing left to stop the counting.
    // Yesterday is recorded because a finished day is what a pass would send.
    f.defaults.setValue(u"analyticsInstallID"_qs, u"X"_qs);
    f.record(-1);
    f.analytics.tick(true, f.clock.now());
    f.analytics.start();
    f.pass();
    settle();
    QVERIFY(!f.defaults.contains(u"analyticsDays"_qs));
    QVERIFY(f.transport.sent.isEmpty());
    QVERIFY(!f.analytics.isCounting());
}

void TestUsageAnalytics::recordDictation_data()
{
    QTest::addColumn<qint64>("words");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("expectedWords");
    QTest::addColumn<qint64>("expectedSeconds");
    // Exactly half a second tells rounding up from cutting off or rounding to even, both of which
    // would give 2.
    QTest::newRow("2.5 s rounds up") << qint64(7) << 2.5 << qint64(7) << qint64(3);
    QTest::newRow("2.4 s rounds down") << qint64(7) << 2.4 << qint64(7) << qint64(2);
    QTest::newRow("negative seconds add none") << qint64(7) << -4.0 << qint64(7) << qint64(0);
    QTest::newRow("not a number adds none") << qint64(7) << qQNaN() << qint64(7) << qint64(0);
    // The words are raised to 0 while the dictation itself still counts, so the test function can
    // expect one dictation in each row.
    QTest::newRow("negative words still count the dictation") << qint64(-3) << 1.0 << qint64(0) << qint64(1);
}

void TestUsageAnalytics::recordDictation()
{
    QFETCH(qint64, words);
    QFETCH(double, seconds);
    QFETCH(qint64, expectedWords);
    QFETCH(qint64, expectedSeconds);
    Fixture f;
    f.share();
    f.analytics.recordDictation(words, seconds, {}, f.clock.now());
    const QJsonObject today = f.days().value(f.day(0)).toObject();
    QCOMPARE(today.value(u"dictations"_qs).toInteger(), 1);
    QCOMPARE(today.value(u"words"_qs).toInteger(), expectedWords);
    QCOMPARE(today.value(u"speechSeconds"_qs).toInteger(), expectedSeconds);
    QCOMPARE(today.value(u"runningMinutes"_qs).toInteger(), 0);
}

// Two dictations of one day add up: 10 + 20 words and 4 + 6 seconds. "voices" occurs in both but
// goes out once, and "translation" comes first although it was recorded later. The payload spells
// the key speech_seconds, where the stored day has speechSeconds.
void TestUsageAnalytics::featuresMergeAndGoSorted()
{
    Fixture f;
    f.share();
    const QDateTime yesterday = f.clock.now().addDays(-1);
    f.analytics.recordDictation(10, 4.0, { u"voices"_qs }, yesterday);
    f.analytics.recordDictation(20, 6.0, { u"translation"_qs, u"voices"_qs }, yesterday);
    f.pass();
    QCOMPARE(f.transport.sent.size(), 1);
    const QJsonObject payload = f.transport.sent.first();
    QCOMPARE(payload.value(u"features"_qs).toArray(), (QJsonArray { u"translation"_qs, u"voices"_qs }));
    QCOMPARE(payload.value(u"dictations"_qs).toInteger(), 2);
    QCOMPARE(payload.value(u"words"_qs).toInteger(), 30);
    QCOMPARE(payload.value(u"speech_seconds"_qs).toInteger(), 10);
    QCOMPARE(payload.value(u"install_id"_qs).toString(), u"0B3E5C1A-9F7D-4E2B-8C6A-1D2E3F4A5B6C"_qs);
    QCOMPARE(payload.value(u"day"_qs).toString(), f.day(-1));
    QCOMPARE(payload.value(u"app_version"_qs).toString(), u"1.0"_qs);
    QCOMPARE(payload.value(u"os_major"_qs).toString(), UsageAnalytics::osMajor());
    QVERIFY(QRegularExpression(u"^[0-9]+$"_qs).match(UsageAnalytics::osMajor()).hasMatch());
    // An accepted day is deleted from the settings, so it cannot go out twice.
    QVERIFY(f.days().isEmpty());
}

void TestUsageAnalytics::todayWaitsForMidnightInTheCalendarsZone()
{
    // 23:30 in Berlin is 22:30 UTC: the UTC day is the same, the Berlin day ends 30 minutes on.
    const Calendar berlin(QTimeZone("Europe/Berlin"));
    Fixture f(berlin);
    f.share();
    // 00:05 in Berlin is 23:05 UTC on 1 March, so a day taken in UTC would file this dictation
    // under 2026-03-01.
    f.clock.setNow(berlin.date(2026, 3, 2, 0, 5));
    f.analytics.recordDictation(3, 1.0, {}, f.clock.now());
    for (int hour : { 1, 9, 23 }) {
        f.clock.setNow(berlin.date(2026, 3, 2, hour, 30));
        f.pass();
    }
    QVERIFY(f.transport.sent.isEmpty());
    QVERIFY(f.days().contains(u"2026-03-02"_qs));
    // One minute past midnight in Berlin is still 2 March in UTC: only the calendar's own zone
    // makes the day finished here.
    f.clock.setNow(berlin.date(2026, 3, 3, 0, 1));
    f.pass();
    QCOMPARE(f.transport.sentDays(), QStringList { u"2026-03-02"_qs });
    QVERIFY(f.days().isEmpty());
}

void TestUsageAnalytics::passSendsTheLastSevenFinishedDaysOldestFirst()
{
    Fixture f;
    f.share();
    // Eleven days, from ten days ago up to today, reach past both ends of what a pass may send.
    for (int offset = -10; offset <= 0; ++offset)
        f.record(offset);
    f.pass();
    QStringList expected;
    for (int offset = -7; offset <= -1; ++offset)
        expected.append(f.day(offset));
    QCOMPARE(f.transport.sentDays(), expected);
    // Days -10 to -8 were not sent, yet they are gone as well: a pass drops what is older than
    // seven days. Only today, still unfinished, stays.
    QCOMPARE(f.days().keys(), QStringList { f.day(0) });
}

// Days -5 and -4 are accepted and deleted. Day -3 is sent and refused, so it stays, and -2 and -1
// are not tried. The next pass starts again at -3, which keeps the days in order.
void TestUsageAnalytics::refusedDayStopsThePass()
{
    Fixture f;
    f.share();
    for (int offset = -5; offset <= -1; ++offset)
        f.record(offset);
    f.transport.answer = [&](const QJsonObject &payload) { return payload.value(u"day"_qs).toString() != f.day(-3); };
    f.pass();
    QCOMPARE(f.transport.sentDays(), (QStringList { f.day(-5), f.day(-4), f.day(-3) }));
    QCOMPARE(f.days().keys(), (QStringList { f.day(-3), f.day(-2), f.day(-1) }));

    // Emptied so that the comparison below sees the second pass alone.
    f.transport.sent.clear();
    f.transport.answer = [](const QJsonObject &) { return true; };
    f.pass();
    QCOMPARE(f.transport.sentDays(), (QStringList { f.day(-3), f.day(-2), f.day(-1) }));
    QVERIFY(f.days().isEmpty());
}

void TestUsageAnalytics::emptyDayIsDeletedUnsent()
{
    Fixture f;
    f.share();
    const UsageAnalytics::DayStats empty;
    // Stored by hand, because recordDictation would count at least the dictation. It has to come
    // before record(-1), since setValue replaces the whole map and would wipe a day recorded
    // earlier.
    QJsonObject stored { { f.day(-2), empty.toJson() } };
    f.defaults.setValue(u"analyticsDays"_qs, QJsonDocument(stored).toJson());
    f.record(-1);
    f.pass();
    QCOMPARE(f.transport.sentDays(), QStringList { f.day(-1) });
    QVERIFY(f.days().isEmpty());
}

void TestUsageAnalytics::payloadLocaleAndBuild_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("build");
    QTest::addColumn<QJsonValue>("expectedLocale");
    QTest::addColumn<QJsonValue>("expectedBuild");
    // Undefined is what QJsonObject::value returns for a missing key, so this marks a field that
    // must be left out rather than sent as null.
    const QJsonValue none(QJsonValue::Undefined);
    QTest::newRow("en-US, 42") << u"en-US"_qs << u"42"_qs << QJsonValue(u"en-US"_qs) << QJsonValue(u"42"_qs);
    QTest::newRow("es-419") << u"es-419"_qs << u"7"_qs << QJsonValue(u"es-419"_qs) << QJsonValue(u"7"_qs);
    QTest::newRow("language alone") << u"fil"_qs << QString() << QJsonValue(u"fil"_qs) << QJsonValue(u"1"_qs);
    // A tag with a script part and a build number with points are both left out of the payload.
    QTest::newRow("zh-Hans-CN, 1.2.3") << u"zh-Hans-CN"_qs << u"1.2.3"_qs << none << none;
    QTest::newRow("C locale") << u"C"_qs << u"42a"_qs << none << none;
    // The language has to be in lower case. The build still goes, so each field is judged on its
    // own.
    QTest::newRow("upper-case language") << u"EN-us"_qs << u"42"_qs << none << QJsonValue(u"42"_qs);
}

void TestUsageAnalytics::payloadLocaleAndBuild()
{
    QFETCH(QString, locale);
    QFETCH(QString, build);
    QFETCH(QJsonValue, expectedLocale);
    QFETCH(QJsonValue, expectedBuild);
    Fixture f(
        Calendar(QTimeZone::utc()), Bundle({ { Bundle::buildNumberKey, build }, { Bundle::versionKey, u"2.3"_qs } }));
    f.analytics.localeIdentifier = [locale] { return locale; };
    const QJsonObject payload = f.analytics.payload(u"ID"_qs, u"2026-03-01"_qs, {});
    QCOMPARE(payload.value(u"locale"_qs), expectedLocale);
    QCOMPARE(payload.value(u"build"_qs), expectedBuild);
    QCOMPARE(payload.value(u"app_version"_qs).toString(), u"2.3"_qs);
    // Ten fields are there in any case, and each true adds one: 12 for "en-US, 42", 11 for the
    // upper-case language, 10 for the C locale. A field sent by mistake would show up here.
    QCOMPARE(payload.size(), 10 + !expectedLocale.isUndefined() + !expectedBuild.isUndefined());
}

void TestUsageAnalytics::minuteTimerCountsRunningAndWindowMinutes()
{
    Fixture f;
    f.record(-1);
    f.analytics.setEnabled(true);
    QVERIFY(f.analytics.isCounting());
    settle(); // the first pass, at start, has no finished day yet (recorded while off)
    QVERIFY(f.transport.sent.isEmpty());

    // 59 seconds must count nothing; the one second after them completes the first minute.
    f.clock.advance(59s);
    settle();
    QVERIFY(!f.days().contains(f.day(0)));
    f.clock.advance(1s);
    // Open only while the second of three minutes ends, hence 3 running minutes and 1 window
    // minute.
    f.windowOpen = true;
    f.clock.advance(60s);
    f.windowOpen = false;
    f.clock.advance(60s);
    settle();
    const QJsonObject today = f.days().value(f.day(0)).toObject();
    QCOMPARE(today.value(u"runningMinutes"_qs).toInteger(), 3);
    QCOMPARE(today.value(u"windowMinutes"_qs).toInteger(), 1);
    QCOMPARE(today.value(u"dictations"_qs).toInteger(), 0);

    // A pass follows each minute: yesterday, recorded now, goes with the next one.
    f.record(-1);
    f.clock.advance(60s);
    settle();
    QCOMPARE(f.transport.sentDays(), QStringList { f.day(-1) });
}

// The window has to be visible, not minimized and titled exactly as expected; each step breaks one
// of these conditions and then restores it. The longer title shows that a matching beginning is
// not enough.
void TestUsageAnalytics::windowTest()
{
    QVERIFY(!UsageAnalytics::mainWindowIsOpen());
    QWindow window;
    window.setTitle(u"Tavro"_qs);
    window.resize(200, 100);
    QVERIFY(!UsageAnalytics::mainWindowIsOpen());
    window.show();
    QVERIFY(UsageAnalytics::mainWindowIsOpen());
    window.showMinimized();
    QVERIFY(!UsageAnalytics::mainWindowIsOpen());
    window.showNormal();
    QVERIFY(UsageAnalytics::mainWindowIsOpen());
    window.setTitle(u"Tavro Settings"_qs);
    QVERIFY(!UsageAnalytics::mainWindowIsOpen());
    window.setTitle(u"Tavro"_qs);
    window.hide();
    QVERIFY(!UsageAnalytics::mainWindowIsOpen());
}

void TestUsageAnalytics::turningOnTwiceKeepsOneIdentifierAndOneTimer()
{
    Fixture f;
    f.analytics.setEnabled(true);
    const std::optional<QString> identifier = f.defaults.stringValue(u"analyticsInstallID"_qs);
    QVERIFY(identifier);
    // The form of a random (version 4) UUID in capitals: the third group starts with the version
    // digit 4, the fourth with one of 8, 9, A or B for the variant.
    QVERIFY(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"_qs)
                .match(*identifier)
                .hasMatch());
    f.analytics.setEnabled(true);
    f.analytics.start();
    QCOMPARE(f.defaults.stringValue(u"analyticsInstallID"_qs), identifier);
    // The minute timer sleeps on the fake clock, so a second timer would show as a second sleeper.
    QCOMPARE(f.clock.sleeperCount(), 1);
    QCOMPARE(f.defaults.boolValue(u"analyticsDecided"_qs), true);
}

void TestUsageAnalytics::turningOffDeletesEverythingAndAsksToForget()
{
    Fixture f;
    f.analytics.setEnabled(true);
    // Read before the switch-off, which deletes it; the forget request is compared with this copy.
    const QString identifier = f.defaults.stringValue(u"analyticsInstallID"_qs).value();
    f.record(0);
    // Planted by the test, as recording does not put it there, to see that switching off removes
    // this key too.
    f.defaults.setValue(u"analyticsSentDays"_qs, QStringList { u"2026-01-01"_qs });
    f.analytics.setEnabled(false);
    QVERIFY(!f.analytics.isCounting());
    settle();
    QCOMPARE(f.clock.sleeperCount(), 0);
    // analyticsForgetIDs is gone as well because the transport accepted the request; a refusal
    // would leave the identifier there.
    for (const QString &key :
        { u"analyticsInstallID"_qs, u"analyticsDays"_qs, u"analyticsSentDays"_qs, u"analyticsForgetIDs"_qs })
        QVERIFY2(!f.defaults.contains(key), qPrintable(key));
    QCOMPARE(f.defaults.boolValue(u"shareAnonymousCounts"_qs), false);
    QCOMPARE(f.defaults.boolValue(u"analyticsDecided"_qs), true);
    // The whole list is compared: one request with just these two fields, and no last counts for
    // the day recorded above.
    QCOMPARE(f.transport.sent,
        (QList<QJsonObject> { QJsonObject { { u"action"_qs, u"forget"_qs }, { u"install_id"_qs, identifier } } }));
}

// Without an identifier there is nothing to ask the backend to forget, but the user's decision is
// still noted.
void TestUsageAnalytics::offWithoutIdentifierSendsNothing()
{
    Fixture f;
    f.analytics.setEnabled(false);
    settle();
    QVERIFY(f.transport.sent.isEmpty());
    QCOMPARE(f.defaults.boolValue(u"analyticsDecided"_qs), true);
    QVERIFY(!f.defaults.contains(u"analyticsForgetIDs"_qs));
}

void TestUsageAnalytics::unansweredForgetIsSentAgainAtEachStart()
{
    Fixture f;
    f.analytics.setEnabled(true);
    const QString identifier = f.defaults.stringValue(u"analyticsInstallID"_qs).value();
    // A false answer leaves the forget request unconfirmed, so the identifier has to stay in
    // analyticsForgetIDs.
    f.transport.answer = [](const QJsonObject &) { return false; };
    f.analytics.setEnabled(false);
    settle();
    QCOMPARE(f.transport.sent.size(), 1);
    QCOMPARE(f.defaults.stringListValue(u"analyticsForgetIDs"_qs), QStringList { identifier });

    // Each start-up asks again (the counts stay off) until the backend answers.
    f.analytics.start();
    settle();
    QCOMPARE(f.transport.sent.size(), 2);
    QCOMPARE(f.defaults.stringListValue(u"analyticsForgetIDs"_qs), QStringList { identifier });
    QVERIFY(!f.analytics.isCounting());

    f.transport.answer = [](const QJsonObject &) { return true; };
    f.analytics.start();
    settle();
    QCOMPARE(f.transport.sent.size(), 3);
    QCOMPARE(f.transport.sent.last().value(u"install_id"_qs).toString(), identifier);
    QVERIFY(!f.defaults.contains(u"analyticsForgetIDs"_qs));
    // With the request confirmed, a further start sends nothing and the total stays at 3.
    f.analytics.start();
    settle();
    QCOMPARE(f.transport.sent.size(), 3);

    // Without a transport the request waits too.
    f.analytics.setEnabled(true);
    // An empty function is a transport that cannot be called. Turning on again made a new
    // identifier, so only the length of the list is checked.
    f.analytics.transport = {};
    f.analytics.setEnabled(false);
    settle();
    QCOMPARE(f.defaults.stringListValue(u"analyticsForgetIDs"_qs)->size(), 1);
}

void TestUsageAnalytics::secondPassReturnsAtOnce()
{
    Fixture f;
    f.share();
    f.record(-2);
    f.record(-1);
    f.transport.hold = true;
    // The pass runs until the transport holds day -2, then hands control back. Its task is kept
    // rather than awaited, since waiting here would block until a release that comes only later.
    auto first = f.analytics.sendFinishedDays(f.clock.now());
    QVERIFY(f.analytics.isSending());
    const QByteArray before = f.defaults.dataValue(u"analyticsDays"_qs).value();
    f.defaults.remove(u"analyticsDays"_qs); // a second pass would save the empty map it reads
    awaitTask(f.analytics.sendFinishedDays(f.clock.now()));
    QCOMPARE(f.transport.sent.size(), 1);
    QVERIFY(!f.defaults.contains(u"analyticsDays"_qs));
    // The map goes back before the release, so the first pass resumes with the settings it started
    // from.
    f.defaults.setValue(u"analyticsDays"_qs, before);
    // Cleared before the release; otherwise day -1 would be held in turn and the wait for the
    // first pass would not end.
    f.transport.hold = false;
    Q_EMIT f.transport.released();
    awaitTask(std::move(first));
    QCOMPARE(f.transport.sentDays(), (QStringList { f.day(-2), f.day(-1) }));
    QVERIFY(!f.analytics.isSending());
}

// While yesterday is held in the transport, a dictation and a tick both write to today. Had the
// pass saved the map as it stood at its start, they would be lost. 11 words rather than the usual
// 5 make the record recognizable. hold can stay set, as there is no second finished day to send.
void TestUsageAnalytics::dictationDuringAPassSurvivesIt()
{
    Fixture f;
    f.share();
    f.record(-1);
    f.transport.hold = true;
    auto pass = f.analytics.sendFinishedDays(f.clock.now());
    f.record(0, 11);
    f.analytics.tick(true, f.clock.now());
    Q_EMIT f.transport.released();
    awaitTask(std::move(pass));
    const QJsonObject days = f.days();
    QCOMPARE(days.keys(), QStringList { f.day(0) });
    QCOMPARE(days.value(f.day(0)).toObject().value(u"words"_qs).toInteger(), 11);
    QCOMPARE(days.value(f.day(0)).toObject().value(u"runningMinutes"_qs).toInteger(), 1);
}

void TestUsageAnalytics::turningOffDuringAPassSendsAndSavesNothingMore()
{
    Fixture f;
    f.share();
    for (int offset = -3; offset <= -1; ++offset)
        f.record(offset);
    f.transport.hold = true;
    auto pass = f.analytics.sendFinishedDays(f.clock.now());
    QCOMPARE(f.transport.sent.size(), 1);
    // Lifted before switching off, so that the forget request is answered at once and only day -3
    // is still waiting.
    f.transport.hold = false;
    f.analytics.setEnabled(false);
    Q_EMIT f.transport.released();
    awaitTask(std::move(pass));
    settle();
    // The resumed pass must not write its remaining days back after the switch-off deleted them.
    QVERIFY(!f.defaults.contains(u"analyticsDays"_qs));
    QCOMPARE(f.transport.sent.size(), 2); // the day in flight, then the forget request
    QCOMPARE(f.transport.sent.last().value(u"action"_qs).toString(), u"forget"_qs);
    QVERIFY(!f.analytics.isSending());
}

// Written out because windowTest creates a QWindow, which needs a QGuiApplication; the guiless
// main macro would provide only a QCoreApplication.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TestUsageAnalytics test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_UsageAnalytics.moc"
