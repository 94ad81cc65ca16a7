/*
 * Pins down how the app's plain value types behave: the spelling and order of enumeration raw
 * values, what makes two states or contexts equal, and the JSON form of composition requests and
 * responses. Enumeration checks go through the two templates at the top, which turn cases into
 * strings so that a failed comparison prints readable text. The JSON checks run both ways: objects
 * are built and written out, and handwritten text is parsed and read back. Time comes from a fixed
 * instant handed to a fake clock, and the front window from a fake, so no result depends on the
 * desktop or the hour.
 */
#include "Models/ActiveAppContext.h"
#include "Models/CompositionRequest.h"
#include "Models/CompositionResponse.h"
#include "Models/DictationState.h"
#include "Models/OutputMode.h"
#include "Models/Persona.h"
#include "Models/RewriteAction.h"
#include "support/FakeClock.h"
#include "support/FakeInsertionPlatform.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Keeps the order in which allCases gives the cases, so comparing the result with a list checks
// order, count and spelling at once.
template <class E> QStringList rawValues()
{
    QStringList result;
    for (E item : allCases<E>())
        result.append(rawValue(item));
    return result;
}

// Whether each raw value gives back its own case, and what a text gives.
template <class E> QString parse(const QString &text)
{
    const std::optional<E> item = fromRawValue<E>(text);
    return item ? rawValue(*item) : u"<none>"_qs;
}

// Text that does not parse gives a null document and so an empty object, which reads like a
// request with every key missing. Test text therefore has to be valid JSON, or a row expecting a
// refusal would pass for the wrong reason.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// The quarter second matters in the JSON round trip: a written timestamp cut to whole seconds
// would read back as a different instant.
const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 0, 0, 250), QTimeZone::utc());

} // namespace

// Qt Test calls the private slots in order of declaration. A slot ending in _data is not a test
// itself; it fills the table for the slot with the same name, which then runs once per row.
class TestValueTypes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void casesAndRawValues();
    void rawValuesMatchExactly_data();
    void rawValuesMatchExactly();
    void dictationStateEquality();
    void activeAppContext();
    void requestWithNothingOptionalHasFiveKeys();
    void requestAndResponseRoundTrip();
    void readingRequests_data();
    void readingRequests();
};

// Adding, renaming or reordering a case fails here until the list is changed too.
void TestValueTypes::casesAndRawValues()
{
    QCOMPARE(rawValues<OutputMode>(), QStringList({ u"raw"_qs, u"clean"_qs, u"structured"_qs }));
    QCOMPARE(rawValues<RewriteAction>(),
        QStringList({ u"makeShorter"_qs, u"moreFormal"_qs, u"convertToBullets"_qs, u"summarize"_qs }));
    // Raw values are unique within one enumeration but not across them: "neutral" is both a tone
    // and a formality, and "concise" both a tone and a length. A raw value means nothing without
    // its enumeration.
    QCOMPARE(rawValues<PersonaTone>(),
        QStringList({ u"neutral"_qs, u"professional"_qs, u"casual"_qs, u"creative"_qs, u"executive"_qs, u"friendly"_qs,
            u"concise"_qs }));
    QCOMPARE(
        rawValues<PersonaFormality>(), QStringList({ u"inherit"_qs, u"formal"_qs, u"neutral"_qs, u"informal"_qs }));
    QCOMPARE(
        rawValues<PersonaLength>(), QStringList({ u"inherit"_qs, u"concise"_qs, u"standard"_qs, u"expansive"_qs }));
}

// Each row gives one text to three enumerations, so it shows both which one accepts the text and
// that the others refuse it.
void TestValueTypes::rawValuesMatchExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("outputMode");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("tone");
    QTest::newRow("raw") << u"raw"_qs << u"raw"_qs << u"<none>"_qs << u"<none>"_qs;
    QTest::newRow("capital first letter") << u"Raw"_qs << u"<none>"_qs << u"<none>"_qs << u"<none>"_qs;
    QTest::newRow("summarize") << u"summarize"_qs << u"<none>"_qs << u"summarize"_qs << u"<none>"_qs;
    QTest::newRow("Summarize") << u"Summarize"_qs << u"<none>"_qs << u"<none>"_qs << u"<none>"_qs;
    QTest::newRow("concise tone") << u"concise"_qs << u"<none>"_qs << u"<none>"_qs << u"concise"_qs;
    QTest::newRow("Casual") << u"Casual"_qs << u"<none>"_qs << u"<none>"_qs << u"<none>"_qs;
    // The leading blank is enough for a refusal: parsing does not trim.
    QTest::newRow("padded") << u" clean"_qs << u"<none>"_qs << u"<none>"_qs << u"<none>"_qs;
    QTest::newRow("empty") << QString() << u"<none>"_qs << u"<none>"_qs << u"<none>"_qs;
}

void TestValueTypes::rawValuesMatchExactly()
{
    QFETCH(QString, text);
    // QTEST looks up the expected value in the named column, which is why those columns are not
    // fetched above.
    QTEST(parse<OutputMode>(text), "outputMode");
    QTEST(parse<RewriteAction>(text), "action");
    QTEST(parse<PersonaTone>(text), "tone");
}

void TestValueTypes::dictationStateEquality()
{
    const QString message = u"Didn't catch that. Try again."_qs;
    QVERIFY(DictationState::error(message) == DictationState::error(message));
    QVERIFY(DictationState::error(message) != DictationState::error(u"Microphone unavailable"_qs));
    // An error without a message is still an error: equality looks at the kind of state as well as
    // the text.
    QVERIFY(DictationState::idle() != DictationState::error(QString()));
    QVERIFY(DictationState::idle() != DictationState::error(message));
    QVERIFY(DictationState::listening() == DictationState::listening());
    QVERIFY(DictationState::processing() != DictationState::inserted());
    QVERIFY(DictationState() == DictationState::idle());
    QCOMPARE(DictationState::error(message).message(), message);
}

// With nothing in front the three texts stay unset, yet the timestamp is still taken from the
// clock.
void TestValueTypes::activeAppContext()
{
    FakeClock clock(kNow);
    FakeFrontWindows windows;
    const ActiveAppContext none = ActiveAppContext::current(windows, clock);
    QVERIFY(!none.bundleIdentifier && !none.appName && !none.windowTitle);
    QCOMPARE(none.timestamp, kNow);

    windows.front = FakeFrontWindows::application(7, 70, u"org.gnome.TextEditor"_qs);
    windows.front->name = u"Text Editor"_qs;
    const ActiveAppContext editor = ActiveAppContext::current(windows, clock);
    QCOMPARE(editor.bundleIdentifier, std::optional<QString>(u"org.gnome.TextEditor"_qs));
    QCOMPARE(editor.appName, std::optional<QString>(u"Text Editor"_qs));
    QVERIFY(!editor.windowTitle);

    // Equality over all four fields, the timestamp as an instant.
    ActiveAppContext later = editor;
    // One millisecond is enough to make two contexts differ.
    later.timestamp = kNow.addMSecs(1);
    QVERIFY(later != editor);
    ActiveAppContext sameInstant = none;
    // 09:00 UTC is 18:00 in Tokyo. The wall clock and zone differ but the instant is the same, so
    // the contexts must be equal.
    sameInstant.timestamp = kNow.toTimeZone(QTimeZone("Asia/Tokyo"));
    QVERIFY(sameInstant == none);
    ActiveAppContext titled = editor;
    // An optional holding a null string is not an empty optional, so a title that is present but
    // blank differs from no title.
    titled.windowTitle = QString();
    QVERIFY(titled != editor);
}

// Unset optionals leave their keys out altogether rather than writing null. The five that remain
// are the ones a reader can count on.
void TestValueTypes::requestWithNothingOptionalHasFiveKeys()
{
    const QJsonObject object = CompositionRequest {}.toJson();
    QStringList keys = object.keys();
    keys.sort();
    QCOMPARE(keys,
        QStringList({ u"customDictionary"_qs, u"outputMode"_qs, u"personaAddEmoji"_qs, u"personaExpandContractions"_qs,
            u"personaStripFillerWords"_qs }));
    QCOMPARE(object.value(u"outputMode"_qs).toString(), u"clean"_qs);
    // The empty dictionary is still written as an array, because reading a request without that
    // key fails.
    QVERIFY(object.value(u"customDictionary"_qs).isArray());
}

void TestValueTypes::requestAndResponseRoundTrip()
{
    CompositionRequest request;
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. The seven bytes are 00, 01, ff, a blank and "wav"; ff is not valid UTF-8, so the bytes
    // could not pass through JSON as plain text.
    request.audioData = QByteArray("\x00\x01\xff wav", 7);
    request.rawTranscript = u"so um send it"_qs;
    request.outputMode = OutputMode::structured;
    request.customDictionary = { u"Kubernetes"_qs, u"Tavro"_qs };
    request.action = RewriteAction::convertToBullets;
    request.appContext = ActiveAppContext { u"org.kde.konsole"_qs, std::nullopt, std::nullopt, kNow };
    request.personaName = u"Casual"_qs;
    request.personaToneRaw = u"casual"_qs;
    request.personaFormalityRaw = u"informal"_qs;
    request.personaLengthRaw = u"standard"_qs;
    request.personaExpandContractions = true;
    request.personaStripFillerWords = true;
    request.personaAddEmoji = true;
    request.personaCustomInstruction = u"Keep it short."_qs;
    const QJsonObject object = request.toJson();
    // The five keys written for an empty request plus the nine optionals set above make 14. A new
    // field has to be set above and counted here.
    QCOMPARE(object.size(), 14);
    QCOMPARE(object.value(u"action"_qs).toString(), u"convertToBullets"_qs);
    QCOMPARE(
        object.value(u"appContext"_qs).toObject().keys(), QStringList({ u"bundleIdentifier"_qs, u"timestamp"_qs }));
    // Goes through actual JSON text and back, so the values must survive being written and parsed,
    // not just being held in a QJsonObject.
    const auto reread = CompositionRequest::fromJson(QJsonDocument::fromJson(QJsonDocument(object).toJson()).object());
    QVERIFY(reread);
    QVERIFY(*reread == request);

    CompositionResponse response { u"raw"_qs, u"Clean."_qs, std::nullopt, 0.75 };
    QCOMPARE(response.toJson().keys(), QStringList({ u"cleanTranscript"_qs, u"confidence"_qs, u"rawTranscript"_qs }));
    QCOMPARE(CompositionResponse::fromJson(response.toJson()), std::optional(response));
    // cleanTranscript is required, while the next check shows that a missing confidence is
    // accepted and an unknown key ignored.
    QVERIFY(!CompositionResponse::fromJson(json(R"({"rawTranscript": "r"})")));
    QCOMPARE(CompositionResponse::fromJson(json(R"({"rawTranscript": "r", "cleanTranscript": "c", "x": 1})")),
        std::optional(CompositionResponse { u"r"_qs, u"c"_qs, std::nullopt, std::nullopt }));
}

void TestValueTypes::readingRequests_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("action");
    // Holds the required keys except outputMode, which each row adds with its own spelling. Rows
    // that leave out or spoil one of these keys write the whole object themselves.
    const QByteArray required = R"("customDictionary": [], "personaExpandContractions": false,
        "personaStripFillerWords": false, "personaAddEmoji": true)";
    QTest::newRow("required fields only") << "{\"outputMode\": \"raw\", " + required + "}" << true << QString();
    QTest::newRow("unknown keys ignored")
        << "{\"outputMode\": \"raw\", \"extra\": 1, " + required + "}" << true << QString();
    QTest::newRow("with an action") << "{\"outputMode\": \"raw\", \"action\": \"summarize\", " + required + "}" << true
                                    << u"summarize"_qs;
    QTest::newRow("without customDictionary")
        << QByteArray(R"({"outputMode": "raw", "personaExpandContractions": false, "personaStripFillerWords": false,
                        "personaAddEmoji": false})")
        << false << QString();
    QTest::newRow("without a flag") << QByteArray(R"({"outputMode": "raw", "customDictionary": [],
                                        "personaStripFillerWords": false, "personaAddEmoji": false})")
                                    << false << QString();
    // A bad output mode makes the whole request unreadable; it does not fall back to the default,
    // clean.
    QTest::newRow("output mode with a capital") << "{\"outputMode\": \"Raw\", " + required + "}" << false << QString();
    // Being optional does not make action lenient: a missing one is fine, but an unknown one fails
    // the request.
    QTest::newRow("unknown action") << "{\"outputMode\": \"raw\", \"action\": \"shorten\", " + required + "}" << false
                                    << QString();
    QTest::newRow("context without timestamp")
        << "{\"outputMode\": \"raw\", \"appContext\": {\"appName\": \"Mail\"}, " + required + "}" << false << QString();
    QTest::newRow("flag of the wrong type") << QByteArray(R"({"outputMode": "raw", "customDictionary": [],
        "personaExpandContractions": "yes", "personaStripFillerWords": false, "personaAddEmoji": false})")
                                            << false << QString();
}

// Rows expected to be unreadable end after the first comparison. The readable ones must all use
// output mode raw and personaAddEmoji true, since those values are fixed here rather than taken
// from the table.
void TestValueTypes::readingRequests()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, readable);
    QFETCH(QString, action);
    const auto request = CompositionRequest::fromJson(json(text.constData()));
    QCOMPARE(bool(request), readable);
    if (!request)
        return;
    QCOMPARE(request->outputMode, OutputMode::raw);
    QCOMPARE(request->personaAddEmoji, true);
    QCOMPARE(request->action ? rawValue(*request->action) : QString(), action);
    QVERIFY(!request->appContext && !request->audioData && !request->personaName);
}

QTEST_GUILESS_MAIN(TestValueTypes)
#include "tst_ValueTypes.moc"
