/*
 * Takes whole dictations through AppState, from the press over recognition, clean-up, rewriting
 * and translation to the text's arrival in a field or on the clipboard, and checks what is saved
 * and counted afterwards. A test prepares a DictationRig with its fakes, gets the AppState from
 * makeReady(), then speaks and moves the rig's clock, so the delays pass without real time. Stored
 * defaults are set before makeReady(), and later changes go through the state's setters. Results
 * are read from the fake field, keys, clipboard and sounds, the saved sessions, the account's
 * counters and the log.
 */
#include "App/AppState.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContainer.h"
#include "Models/ModelContext.h"
#include "Models/PersistentModel.h"
#include "Models/Persona.h"
#include "Models/TavroSchema.h"
#include "Services/Account/WordCounter.h"
#include "Services/Network/HTTPError.h"
#include "Services/Transcription/SpeechError.h"
#include "Services/Transcription/TranscriptionRouter.h"
#include "Services/Usage/UsageStore.h"
#include "support/AwaitTask.h"
#include "support/DictationRig.h"
#include "support/FakeCompositionProvider.h"
#include "support/FakeTranslationService.h"
#include "support/LogCapture.h"
#include "support/SignedInBackend.h"
#include "support/StoreSql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;

// The tables below hold callables and exception pointers in their cells, and QTest can store such
// types only once they are declared as meta types.
Q_DECLARE_METATYPE(std::function<void(DictationRig &)>)
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

const QString kStart = u"start"_qs;
const QString kStop = u"stop"_qs;
const QString kError = u"error"_qs;
const QString kNoSpeech = u"Didn't catch that. Try again."_qs;

// Lets a table write QString() for "no text": a null string becomes nullopt, while a string that
// is not null is kept as a value.
std::optional<QString> optionalText(const QString &text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// Speaks and waits for the text to reach its target (or for the error).
void dictate(DictationRig &rig, const QString &text)
{
    // A QVERIFY that fails in this helper marks the test as failed but leaves only the helper, so
    // the caller's checks still run and may fail too.
    rig.speak(text);
    QVERIFY(rig.finishProcessing());
}

} // namespace

// Most tests come in pairs, a _data slot with the table and a test that runs once for each row.
// Every run builds a new rig, so sessions, counters and stored defaults do not carry over from row
// to row.
class TestAppStateProcessing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void outputModes_data();
    void outputModes();
    void unusualCharactersAreCleanedWhole_data();
    void unusualCharactersAreCleanedWhole();
    void lengthGuard_data();
    void lengthGuard();
    void nothingToSay_data();
    void nothingToSay();
    void providerFailure_data();
    void providerFailure();
    void copiedInsteadOfInserted_data();
    void copiedInsteadOfInserted();
    void failedInsertionIsSavedButNotCounted_data();
    void failedInsertionIsSavedButNotCounted();
    void insertionFinishingLateLeavesANewerDictationAlone_data();
    void insertionFinishingLateLeavesANewerDictationAlone();
    void translation_data();
    void translation();
    void translationStartsFromTheRecognisedLanguage_data();
    void translationStartsFromTheRecognisedLanguage();
    void wordsSkillsCelebrationAndCounts_data();
    void wordsSkillsCelebrationAndCounts();
    void wordsCountOnlyForTheAccountOfThePress_data();
    void wordsCountOnlyForTheAccountOfThePress();
    void theCloudHearsADictationOnlyUnderTheAccountOfItsPress_data();
    void theCloudHearsADictationOnlyUnderTheAccountOfItsPress();
    void holdThenIdle_data();
    void holdThenIdle();
    void postInsertionOptions_data();
    void postInsertionOptions();
    void returnAfterInsertion();
    void dictionaryHintsAndPronunciations();
    void sessionRecord();
    void sessionThatCannotBeSavedIsReportedAndKept();
};

void TestAppStateProcessing::outputModes_data()
{
    QTest::addColumn<OutputMode>("mode");
    QTest::addColumn<QString>("structured");
    QTest::addColumn<QString>("delivered");
    // Raw mode drops the "[Music]" caption but keeps the "um" and the small first letter. The
    // rewrite and the structured text are there and are not delivered.
    QTest::newRow("raw: the transcript without its captions, nothing else")
        << OutputMode::raw << u"- Point"_qs << u"um so the plan"_qs;
    QTest::newRow("clean") << OutputMode::clean << u"- Point"_qs << u"The rewrite."_qs;
    QTest::newRow("structured") << OutputMode::structured << u"- Point"_qs << u"- Point"_qs;
    // Without a structured text, structured mode falls back to the clean rewrite, so the user
    // still gets something.
    QTest::newRow("structured without a structured text") << OutputMode::structured << QString() << u"The rewrite."_qs;
}

void TestAppStateProcessing::outputModes()
{
    QFETCH(OutputMode, mode);
    QFETCH(QString, structured);
    QFETCH(QString, delivered);
    DictationRig rig;
    auto composer = std::make_shared<FakeCompositionProvider>();
    // The first member is the rewriter's own idea of the transcript. It must be replaced by what
    // was recognised, so "ignored" may not turn up in the output or in the saved session.
    composer->response = CompositionResponse { u"ignored"_qs, u"The rewrite."_qs, optionalText(structured), 0.75 };
    rig.composer = composer;
    AppState &state = rig.makeReady();
    state.updateOutputMode(mode);

    dictate(rig, u"um so [Music] the plan"_qs);
    QCOMPARE(state.dictationState(), DictationState::inserted());
    QCOMPARE(rig.field->value, delivered);
    // The partial transcript has lost its caption but not its filler. It is the recognised text
    // before the clean-up, and the same text is saved as the raw transcript.
    QCOMPARE(state.partialTranscript(), u"um so the plan"_qs);

    // The rewriter is given the cleaned text, whatever the mode.
    QCOMPARE(composer->requests.size(), 1);
    // The clean-up removes the "um" and gives the text a capital. It adds no full stop, so none is
    // expected in the request.
    QCOMPARE(composer->requests.first().rawTranscript, std::optional<QString>(u"So the plan"_qs));
    QCOMPARE(composer->requests.first().outputMode, mode);
    QCOMPARE(composer->requests.first().appContext, state.activeAppContext());

    // The output and the session keep all the texts, whichever of them the mode delivers, and the
    // 0.75 is passed on unchanged.
    const CompositionResponse expected { u"um so the plan"_qs, u"The rewrite."_qs, optionalText(structured), 0.75 };
    QCOMPARE(state.currentOutput(), std::optional<CompositionResponse>(expected));
    const auto sessions = rig.sessions();
    QCOMPARE(sessions.size(), 1);
    QCOMPARE(sessions.first()->rawTranscript(), expected.rawTranscript);
    QCOMPARE(sessions.first()->cleanTranscript(), expected.cleanTranscript);
    QCOMPARE(sessions.first()->structuredTranscript(), expected.structuredTranscript);
    QCOMPARE(sessions.first()->outputMode(), rawValue(mode));
    // The word count and the preview come from the text delivered, not from the raw transcript.
    // The last member is false because the text was inserted and not merely copied.
    QCOMPARE(state.lastInsertion(),
        std::optional<AppState::InsertionSummary>(
            { u"Text Editor"_qs, WordCounter::wordCount(delivered), delivered, false }));
}

void TestAppStateProcessing::unusualCharactersAreCleanedWhole_data()
{
    QTest::addColumn<QString>("spoken");
    QTest::addColumn<QString>("cleaned"); // as the rewriter is given it
    // The two unusual separators must part the words as spaces do. "comma" can then be found as a
    // word of its own and becomes a comma: "Hello world, ok".
    QTest::newRow("vertical tab and NEL") << u"hello\u000Bworld\u0085comma ok"_qs << u"Hello world, ok"_qs;
    // "scratch that" drops what was said before it. The accent belongs to the full stop, and the
    // two go together, so no loose accent may be left in front of "Y".
    QTest::newRow("accent on a full stop") << u"x.\u0301 scratch that y"_qs << u"Y"_qs;
    // U+0600 forms one character with the letter after it, and the last accent forms one with the
    // space before it. Both commands therefore begin or end inside a character and are left as
    // text, and nothing changes.
    QTest::newRow("command inside a character")
        << u"\u0600scratch that x comma \u0301"_qs << u"\u0600scratch that x comma \u0301"_qs;
}

void TestAppStateProcessing::unusualCharactersAreCleanedWhole()
{
    QFETCH(QString, spoken);
    DictationRig rig;
    auto composer = std::make_shared<FakeCompositionProvider>();
    composer->response = CompositionResponse { u"ignored"_qs, u"The rewrite."_qs, std::nullopt, 0.75 };
    rig.composer = composer;
    rig.makeReady();
    dictate(rig, spoken);
    QCOMPARE(composer->requests.size(), 1);
    // The expected value is read from the table's "cleaned" column by its name, which is why there
    // is no QFETCH for it.
    QTEST(composer->requests.first().rawTranscript.value_or(QString()), "cleaned");
}

void TestAppStateProcessing::lengthGuard_data()
{
    // The cleaned text "Abcde fghi" has 10 characters: a rewrite may have 3 × 10 + 80 = 110.
    QTest::addColumn<QString>("clean");
    QTest::addColumn<QString>("structured");
    QTest::addColumn<bool>("discarded");
    const QString within = QString(110, u'x');
    QTest::newRow("110 characters pass") << within << QString() << false;
    QTest::newRow("111 characters are discarded") << QString(111, u'x') << QString() << true;
    // The clean text alone would pass, but one text over the limit is enough to reject the whole
    // response.
    QTest::newRow("a structured text over the limit discards both") << within << QString(111, u'y') << true;
    QString emoji;
    for (int i = 0; i < 110; ++i)
        emoji += u"\U0001F600"_qs;
    // An emoji takes two UTF-16 units, so this string has a size() of 220. It passes because the
    // guard counts characters as a reader sees them.
    QTest::newRow("an emoji counts as one character") << emoji << QString() << false;
}

void TestAppStateProcessing::lengthGuard()
{
    QFETCH(QString, clean);
    QFETCH(QString, structured);
    QFETCH(bool, discarded);
    DictationRig rig;
    auto composer = std::make_shared<FakeCompositionProvider>();
    composer->response = CompositionResponse { u"raw"_qs, clean, optionalText(structured), 0.5 };
    rig.composer = composer;
    AppState &state = rig.makeReady();

    LogCapture log("com.tavro.app.App");
    // Ten characters after the clean-up, which only makes the first letter a capital. A change to
    // this text moves the limit used in the table.
    dictate(rig, u"abcde fghi"_qs);
    QCOMPARE(composer->requests.first().rawTranscript, std::optional<QString>(u"Abcde fghi"_qs));
    // A discarded rewrite leaves one line in the log at critical level, and one that passes leaves
    // none. The user sees no error either way, as the dictation still ends as inserted.
    QCOMPARE(log.count(LogCapture::line(QtCriticalMsg, DictationFlow::rewriteTooLongLog)), discarded ? 1 : 0);
    QCOMPARE(state.dictationState(), DictationState::inserted());
    QCOMPARE(rig.field->value, discarded ? u"Abcde fghi"_qs : clean);
    // When the rewrite is discarded, the cleaned text takes its place and the structured text is
    // dropped. The 0.5 is kept, and the raw transcript is the recognised text in both cases.
    const CompositionResponse expected = discarded
        ? CompositionResponse { u"abcde fghi"_qs, u"Abcde fghi"_qs, std::nullopt, 0.5 }
        : CompositionResponse { u"abcde fghi"_qs, clean, optionalText(structured), 0.5 };
    QCOMPARE(state.currentOutput(), std::optional<CompositionResponse>(expected));
    QCOMPARE(rig.sessions().first()->cleanTranscript(), expected.cleanTranscript);
    QCOMPARE(rig.sessions().first()->structuredTranscript(), expected.structuredTranscript);
}

void TestAppStateProcessing::nothingToSay_data()
{
    QTest::addColumn<QString>("recognised");
    QTest::addColumn<QString>("partial");
    QTest::newRow("nothing recognised") << QString() << QString();
    QTest::newRow("a sound caption alone") << u"[Music]"_qs << QString();
    QTest::newRow("a sound word alone") << u"Applause."_qs << QString();
    // This is text for the recogniser but nothing for the clean-up. The partial transcript
    // therefore still shows it, while the captions above are gone by then.
    QTest::newRow("nothing left after clean-up") << u"um, uh"_qs << u"um, uh"_qs;
}

void TestAppStateProcessing::nothingToSay()
{
    QFETCH(QString, recognised);
    QFETCH(QString, partial);
    DictationRig rig;
    auto composer = std::make_shared<FakeCompositionProvider>();
    rig.composer = composer;
    AppState &state = rig.makeReady();

    dictate(rig, recognised);
    QCOMPARE(state.dictationState(), DictationState::error(kNoSpeech));
    QCOMPARE(state.partialTranscript(), partial);
    // The start and stop cues are played, but no error cue: having said nothing gets a message and
    // no sound.
    QCOMPARE(rig.sounds.played, (QStringList { kStart, kStop }));
    // The dictation ends before the rewriter is asked, so no request goes out and no session is
    // saved.
    QVERIFY(composer->requests.isEmpty());
    QVERIFY(rig.sessions().isEmpty());
    QCOMPARE(rig.field->value, QString());
    rig.clock.advance(3s);
    QCOMPARE(state.dictationState(), DictationState::idle());
}

void TestAppStateProcessing::providerFailure_data()
{
    QTest::addColumn<bool>("inRewriting");
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("cue");
    // This is the one failure in the table without the error cue, just as when an empty text comes
    // back.
    QTest::newRow("recogniser heard no speech")
        << false << std::make_exception_ptr(RecognitionError(RecognitionError::noSpeech)) << kNoSpeech << false;
    QTest::newRow("no audio") << false << std::make_exception_ptr(SpeechError(SpeechError::noAudio))
                              << u"No audio was recorded"_qs << true;
    QTest::newRow("no connection") << false
                                   << std::make_exception_ptr(URLError(URLError::Code::notConnectedToInternet,
                                          QNetworkReply::TemporaryNetworkFailureError, u"offline"_qs))
                                   << u"No connection. Check your network and try again."_qs << true;
    QTest::newRow("rewriter failed") << true << std::make_exception_ptr(std::runtime_error("boom"))
                                     << u"Something went wrong. Please try again."_qs << true;
}

void TestAppStateProcessing::providerFailure()
{
    QFETCH(bool, inRewriting);
    QFETCH(std::exception_ptr, failure);
    QFETCH(QString, message);
    QFETCH(bool, cue);
    DictationRig rig;
    auto composer = std::make_shared<FakeCompositionProvider>();
    rig.composer = composer;
    (inRewriting ? composer->failure : rig.transcriber->transcribeFailure) = failure;
    // The failure was put into one of the two fakes above: the rewriter's for a row that fails
    // while rewriting, the recogniser's for the others.
    AppState &state = rig.makeReady();

    LogCapture log("com.tavro.app.App");
    dictate(rig, u"hello"_qs);
    QCOMPARE(state.dictationState(), DictationState::error(message));
    QCOMPARE(rig.sounds.played.contains(kError), cue);
    // One line is logged for each failure, even for the row without a cue. The filter looks for
    // the fixed start of the message, as the detail after the colon differs.
    QCOMPARE(log.messages(u"com.tavro.app.App"_qs)
                 .filter(LogCapture::message(DictationFlow::processingFailedLog, u": "))
                 .size(),
        1);
    QVERIFY(rig.sessions().isEmpty());
    // A failure in either step comes before saving and counting, so it leaves no session and no
    // words.
    QCOMPARE(rig.accountStore->account()->wordsThisWeek(), qint64(0));
}

void TestAppStateProcessing::copiedInsteadOfInserted_data()
{
    QTest::addColumn<int>("front"); // 0: the editor, 1: Tavro itself, 2: no active window
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("ending"); // Tavro quits just after the release
    const QString copied = u"Copied to clipboard. Paste anywhere with Ctrl+V."_qs;
    QTest::newRow("copy-only output") << 0 << QString() << false;
    QTest::newRow("Tavro itself, no text field") << 1 << copied << false;
    QTest::newRow("no window manager, no active window") << 2 << copied << false;
    // A copy would go with Tavro, and the user's own clipboard with it: the words go to the
    // history alone.
    QTest::newRow("copy-only output, Tavro ending") << 0 << QString() << true;
    QTest::newRow("Tavro itself, no text field, Tavro ending") << 1 << QString() << true;
    QTest::newRow("no active window, Tavro ending") << 2 << QString() << true;
}

void TestAppStateProcessing::copiedInsteadOfInserted()
{
    QFETCH(int, front);
    QFETCH(QString, notice);
    QFETCH(bool, ending);
    DictationRig rig;
    const QString earlier = u"The user's earlier clipboard"_qs;
    rig.clipboard.setContents({ { u"text/plain"_qs, earlier.toUtf8() } });
    // Return after insertion is switched on so that the empty list of keys further down proves
    // something: a copy must not be followed by Return, which would act on whatever is in front.
    rig.defaults.setValue(u"autoSendEnterEnabled"_qs, true);
    if (front == 1) {
        // The window in front now belongs to this process, which is how the state can tell that it
        // would be pasting into itself. The application's name is left alone, so the summary still
        // says "Text Editor".
        rig.frontWindows.front->processId = QCoreApplication::applicationPid();
        rig.accessibleText.focused = nullptr;
    } else if (front == 2) {
        rig.frontWindows.front.reset();
        rig.accessibleText.focused = nullptr;
    } else {
        // Here the editor and its field stay in working order. The text is copied because the user
        // chose that, and so no notice explains it.
        rig.defaults.setValue(u"copyOnlyOutput"_qs, true);
    }
    AppState &state = rig.makeReady();

    rig.speak(u"copy this"_qs);
    bool quit = false;
    if (ending)
        state.finishDictationsBeforeQuit(false, [&quit] { quit = true; });
    // The 250 ms are the tail after the release, and the 200 ms that follow are the rewrite. The
    // dictation must be over by then, with no time added for a window to come to the front.
    rig.clock.advance(250ms);
    // Copying does not wait on anything: the rewrite alone stands between the tail and the end.
    rig.clock.advance(200ms);
    QCOMPARE(rig.field->value, QString());
    QVERIFY(rig.keys.sent.isEmpty());
    QCOMPARE(state.notice(), optionalText(notice));
    if (!notice.isEmpty())
        QCOMPARE(state.noticeKind(), AppState::NoticeKind::success);
    QCOMPARE(rig.sessions().size(), 1);
    // A copy counts as delivered: "copy this" adds its two words, even when the application is
    // ending.
    QCOMPARE(rig.accountStore->account()->wordsThisWeek(), qint64(2));
    if (ending) {
        QVERIFY(quit);
        // The callback has been called by now, and the clipboard must still hold what the user had
        // put there.
        QCOMPARE(rig.clipboard.text(), earlier);
        return;
    }
    QCOMPARE(state.dictationState(), DictationState::inserted());
    QCOMPARE(rig.clipboard.text(), u"Copy this."_qs);
    // Without a window in front there is no application to name. The final true in the summary
    // says that the text was copied.
    const std::optional<QString> appName = front == 2 ? std::nullopt : std::optional(u"Text Editor"_qs);
    QCOMPARE(state.lastInsertion(), std::optional<AppState::InsertionSummary>({ appName, 2, u"Copy this."_qs, true }));
}

void TestAppStateProcessing::failedInsertionIsSavedButNotCounted_data()
{
    QTest::addColumn<std::function<void(DictationRig &)>>("spoil");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged");
    // The empty handler takes away the fake's reaction to being asked to activate an application,
    // so the target never returns to the front. With another one standing there, a paste would
    // land in the wrong place.
    QTest::newRow("another application in front") << std::function<void(DictationRig &)>([](DictationRig &rig) {
        rig.frontWindows.onActivate = [](const RunningApplication &) {};
        rig.frontWindows.front = FakeFrontWindows::application(9, 99, u"org.other.App"_qs);
    }) << u"Tavro didn't paste because another app was in front. The text is on your clipboard and in History."_qs
                                                  << u"Not safe to paste"_qs;
    QTest::newRow("neither paste nor the text field works")
        << std::function<void(DictationRig &)>([](DictationRig &rig) {
               // Both routes have to be broken. With the keys alone failing, the text could still
               // be set in the field directly.
               rig.keys.fails = true;
               rig.field->setFails = true;
           })
        << u"Couldn't insert the text. It's saved in History."_qs << u"Insertion failed"_qs;
}

void TestAppStateProcessing::failedInsertionIsSavedButNotCounted()
{
    QFETCH(std::function<void(DictationRig &)>, spoil);
    QFETCH(QString, message);
    QFETCH(QString, logged);
    DictationRig rig;
    rig.defaults.setValue(u"autoSendEnterEnabled"_qs, true);
    rig.defaults.setValue(u"shareAnonymousCounts"_qs, true);
    AppState &state = rig.makeReady();

    // The target is chosen while it still works, and the spoiling comes afterwards, so the failure
    // happens at the insertion and not at the start.
    rig.speak(u"not delivered"_qs);
    spoil(rig);
    LogCapture log("com.tavro.app.App");
    QVERIFY(rig.finishProcessing());
    QCOMPARE(state.dictationState(), DictationState::error(message));
    QCOMPARE(rig.sounds.played, (QStringList { kStart, kStop, kError }));
    QCOMPARE(log.count(LogCapture::line(QtCriticalMsg, DictationFlow::insertionFailedLog, u": "_qs + logged)), 1);
    // The words must not be lost with the insertion, so the session is saved in full although
    // nothing arrived.
    QCOMPARE(rig.sessions().size(), 1);
    QCOMPARE(rig.sessions().first()->cleanTranscript(), u"Not delivered."_qs);
    QCOMPARE(state.lastInsertion(), std::nullopt);
    // Pressing Return after a failed insertion could send something unfinished, so the key must
    // stay out although the option is on.
    QVERIFY(!rig.keys.sent.contains(KeySynthesizer::Key::returnKey));
    QCOMPARE(rig.accountStore->account()->wordsThisWeek(), qint64(0));
    // The anonymous counts are switched on, so a missing entry shows that an undelivered dictation
    // is not counted there either.
    QVERIFY(!rig.defaults.contains(u"analyticsDays"_qs));
    rig.clock.advance(3s);
    QCOMPARE(state.dictationState(), DictationState::idle());
}

void TestAppStateProcessing::insertionFinishingLateLeavesANewerDictationAlone_data()
{
    QTest::addColumn<bool>("insertionFails");
    QTest::newRow("inserted") << false;
    QTest::newRow("insertion failed") << true;
}

void TestAppStateProcessing::insertionFinishingLateLeavesANewerDictationAlone()
{
    QFETCH(bool, insertionFails);
    DictationRig rig;
    AppState &state = rig.makeReady();

    // A slow transcription, then a target that does not come to the front at once: the
    // insertion is still waiting for it when the dictation is cancelled.
    rig.transcriber->delay = 3400ms;
    rig.frontWindows.onActivate = [](const RunningApplication &) {};
    rig.speak(u"first"_qs);
    rig.frontWindows.front = FakeFrontWindows::application(9, 99, u"org.other.App"_qs);
    rig.keys.fails = insertionFails;
    rig.field->setFails = insertionFails;
    // The tail of 250 ms, the transcription of 3400 ms and the rewrite of 200 ms make 3850 ms. The
    // clock then stands 150 ms into the insertion's wait for its target, with the state still
    // processing.
    rig.clock.advance(3850ms + 200ms - 50ms);
    QCOMPARE(state.dictationState(), DictationState::processing());

    // Cancel Dictation, and the next press starts a new one while the first one's insertion is
    // still under way.
    state.cancelDictation();
    QCOMPARE(state.dictationState(), DictationState::idle());
    rig.transcriber->delay = 0ms;
    rig.transcriber->result.text = u"second"_qs;
    // The press goes through the hotkey's handler, which must accept it although the first
    // dictation's insertion has not ended.
    QVERIFY(state.hotkeyManager().onStartDictation({}));
    rig.deliverChunk();

    rig.clock.advance(1s);
    // The first dictation ends within this second and saves its words, whether they were inserted
    // or not. It may not touch the state, stop the microphone or raise its error, because those
    // belong to the second dictation now.
    QCOMPARE(rig.sessions().size(), 1);
    QCOMPARE(rig.sessions().first()->rawTranscript(), u"first"_qs);
    QCOMPARE(state.dictationState(), DictationState::listening());
    QVERIFY(rig.audioInput->isRunning());
    QCOMPARE(state.currentError(), std::nullopt);

    // The newer dictation goes on to its own end.
    rig.frontWindows.onActivate = nullptr;
    rig.keys.fails = false;
    rig.field->setFails = false;
    state.stopDictation();
    QVERIFY(rig.finishProcessing());
    QCOMPARE(state.dictationState(), DictationState::inserted());
    QCOMPARE(rig.sessions().size(), 2);
    QCOMPARE(rig.sessions().last()->rawTranscript(), u"second"_qs);
}

void TestAppStateProcessing::translation_data()
{
    QTest::addColumn<OutputMode>("mode");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("delivered");
    QTest::addColumn<QString>("notice");
    const QString tip = u"Install the Spanish pair to translate on this computer."_qs;
    QTest::newRow("translated, with a tip") << OutputMode::clean << true << u"Hola a todos."_qs << tip;
    // The translator is asked in raw mode too, and its answer is saved as the clean text, but what
    // is delivered stays as it was spoken.
    QTest::newRow("raw output stays untranslated") << OutputMode::raw << true << u"hello everyone"_qs << tip;
    // When the translation fails, the clean text is delivered as if none had been asked for, and a
    // notice tells the user why.
    QTest::newRow("failed") << OutputMode::clean << false << u"Hello everyone."_qs
                            << u"Couldn't translate. Your words were used as spoken."_qs;
}

void TestAppStateProcessing::translation()
{
    QFETCH(OutputMode, mode);
    QFETCH(bool, succeeds);
    QFETCH(QString, delivered);
    QFETCH(QString, notice);
    DictationRig rig;
    AppState &state = rig.makeReady();
    auto translator = std::make_shared<FakeTranslationService>();
    translator->outcome = succeeds ? TranslationService::Outcome(TranslationService::Translated { u"Hola a todos."_qs,
                              false, u"Install the Spanish pair to translate on this computer."_qs })
                                   : TranslationService::Outcome(TranslationService::Failed {
                                       u"Couldn't translate. Your words were used as spoken."_qs });
    state.setTranslator(translator);
    state.setTranslationTarget(TranslationTarget::spanish);
    state.updateOutputMode(mode);

    dictate(rig, u"hello everyone"_qs);
    QCOMPARE(translator->requests.size(), 1);
    // The translator is given what the mode would have delivered: the transcript as spoken in raw
    // mode, otherwise the rewritten sentence with its capital and full stop.
    QCOMPARE(translator->requests.first().text, mode == OutputMode::raw ? u"hello everyone"_qs : u"Hello everyone."_qs);
    QCOMPARE(translator->requests.first().target, TranslationTarget::spanish);
    QCOMPARE(rig.field->value, delivered);
    QCOMPARE(state.notice(), std::optional<QString>(notice));
    // A tip comes with a translation done; a translation that failed is told as a failure.
    QCOMPARE(state.noticeKind(), succeeds ? AppState::NoticeKind::success : AppState::NoticeKind::failure);
    // The overlay's result says it too: the main window with the notice may be hidden.
    QCOMPARE(state.lastInsertion()->untranslated, succeeds ? std::nullopt : std::optional<QString>(notice));
    // This follows the translation and not the delivery, so it is true for the raw row as well,
    // though the field holds the English words.
    QCOMPARE(state.translatedThisDictation(), succeeds);
    const auto session = rig.sessions().first();
    QCOMPARE(session->rawTranscript(), u"hello everyone"_qs);
    // The raw transcript keeps the language that was spoken. A translation replaces the clean text
    // and, in the next check, the structured one as well.
    QCOMPARE(session->cleanTranscript(), succeeds ? u"Hola a todos."_qs : u"Hello everyone."_qs);
    if (succeeds)
        QCOMPARE(session->structuredTranscript(), std::optional<QString>(u"Hola a todos."_qs));

    // The tip is shown once per run; the next dictation starts untranslated.
    state.dismissNotice();
    // Longer than the result stays up, so the second dictation starts from idle.
    rig.clock.advance(5s);
    QVERIFY(state.startDictation());
    QVERIFY(!state.translatedThisDictation());
    rig.deliverChunk();
    state.stopDictation();
    QVERIFY(rig.finishProcessing());
    // The tip is told the first time and not repeated, so there is no notice here. A failure
    // concerns the dictation just made and is therefore told again.
    QCOMPARE(state.notice(), succeeds ? std::nullopt : std::optional<QString>(notice));
    QCOMPARE(state.lastInsertion()->untranslated, succeeds ? std::nullopt : std::optional<QString>(notice));
}

void TestAppStateProcessing::translationStartsFromTheRecognisedLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QLocale::Language>("recognisedIn");
    QTest::addColumn<QLocale::Language>("from");
    // The on-device recogniser hears English whatever the session's locale says.
    QTest::newRow("C locale, English heard") << u"C"_qs << QLocale::English << QLocale::English;
    QTest::newRow("German locale, English heard") << u"de_DE"_qs << QLocale::English << QLocale::English;
    QTest::newRow("Spanish locale, English heard") << u"es_ES"_qs << QLocale::English << QLocale::English;
    QTest::newRow("Spanish heard") << u"en_US"_qs << QLocale::Spanish << QLocale::Spanish;
    // A recogniser that cannot tell leaves the locale's language.
    QTest::newRow("not told, German locale") << u"de_DE"_qs << QLocale::AnyLanguage << QLocale::German;
}

void TestAppStateProcessing::translationStartsFromTheRecognisedLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QLocale::Language, recognisedIn);
    QFETCH(QLocale::Language, from);
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    // The default locale belongs to the whole process. The guard puts the old one back even when a
    // check fails and returns early, so that later rows and tests are not affected.
    const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
    DictationRig rig;
    AppState &state = rig.makeReady();
    rig.transcriber->result.language = recognisedIn;
    auto translator = std::make_shared<FakeTranslationService>();
    state.setTranslator(translator);
    state.setTranslationTarget(TranslationTarget::spanish);

    dictate(rig, u"hello everyone"_qs);
    QCOMPARE(translator->requests.size(), 1);
    // The language the recogniser names goes before the locale. For German with English heard the
    // translator must be told English, and German applies only when the recogniser answers
    // AnyLanguage.
    QCOMPARE(translator->requests.first().from.language(), from);
    QCOMPARE(rig.field->value, u"Hola."_qs);
}

void TestAppStateProcessing::wordsSkillsCelebrationAndCounts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accountStore");
    QTest::addColumn<QString>("celebrated");
    QTest::addColumn<QStringList>("unlocked");
    QTest::addColumn<QStringList>("appsUsed");
    // These are twelve words, enough for the "haiku" celebration. With a milestone to celebrate,
    // neither the skill nor the application is recorded.
    QTest::newRow("a milestone: the skills are not recorded")
        << u"one two three four five six seven eight nine ten eleven twelve"_qs << true << u"haiku"_qs << QStringList()
        << QStringList();
    // Three words reach no milestone, so the skill "parrot" is unlocked and celebrated, and the
    // application is added to those used.
    QTest::newRow("no milestone: a skill")
        << u"just three words"_qs << true << u"parrot"_qs << QStringList { u"parrot"_qs }
        << QStringList { u"org.gnome.TextEditor"_qs };
    QTest::newRow("no account store") << u"just three words"_qs << false << QString() << QStringList() << QStringList();
}

void TestAppStateProcessing::wordsSkillsCelebrationAndCounts()
{
    QFETCH(QString, text);
    QFETCH(bool, accountStore);
    QFETCH(QString, celebrated);
    QFETCH(QStringList, unlocked);
    QFETCH(QStringList, appsUsed);
    DictationRig rig;
    rig.defaults.setValue(u"shareAnonymousCounts"_qs, true);
    AppState &state = rig.makeReady();
    // Taken away only from the state. The rig still holds the account store, so the test can read
    // its counters and find them untouched.
    if (!accountStore)
        state.setAccountStore(nullptr);
    // In raw mode the words counted are the words spoken. The mode also supplies the
    // "word_for_word" feature looked for in the day's counts.
    state.updateOutputMode(OutputMode::raw);

    dictate(rig, text);
    QCOMPARE(state.dictationState(), DictationState::inserted());
    QCOMPARE(rig.sessions().size(), 1);
    const std::shared_ptr<Account> account = rig.accountStore->account();
    QCOMPARE(account->wordsThisWeek(), accountStore ? WordCounter::wordCount(text) : qint64(0));
    QCOMPARE(account->specialsUnlocked(), unlocked);
    QCOMPARE(account->appsUsed(), appsUsed);
    // A celebration that is missing is read as an empty id, so one column covers both cases.
    QCOMPARE(state.celebration() ? state.celebration()->character.id : QString(), celebrated);
    QCOMPARE(rig.celebrations.size(), celebrated.isEmpty() ? 0 : 1);

    // The anonymous counts of the day: one dictation in raw mode.
    const QJsonObject days
        = QJsonDocument::fromJson(rig.defaults.dataValue(u"analyticsDays"_qs).value_or(QByteArray())).object();
    // Without an account store the anonymous counts are not kept either, although sharing them is
    // switched on. A missing entry parses to an empty object, so the else branch needs no special
    // case.
    if (accountStore) {
        const QJsonObject today = days.value(u"2026-03-02"_qs).toObject();
        QCOMPARE(today.value(u"dictations"_qs).toInt(), 1);
        QCOMPARE(today.value(u"words"_qs).toInt(), int(WordCounter::wordCount(text)));
        QCOMPARE(today.value(u"speechSeconds"_qs).toInt(), 1);
        QCOMPARE(today.value(u"features"_qs).toArray(), QJsonArray { u"word_for_word"_qs });
    } else {
        QVERIFY(days.isEmpty());
    }

    // The result is held for 1200 ms, and the celebration goes together with it.
    rig.clock.advance(1200ms);
    QCOMPARE(state.dictationState(), DictationState::idle());
    QCOMPARE(state.celebration(), std::nullopt);
}

void TestAppStateProcessing::wordsCountOnlyForTheAccountOfThePress_data()
{
    QTest::addColumn<QString>("atPress"); // the account signed in; empty: nobody
    QTest::addColumn<QString>("atResult");
    QTest::addColumn<QString>("recordOf"); // whose counters this computer's record holds; empty: nobody's
    QTest::addColumn<bool>("counted");
    const QString ada = u"ada@example.com"_qs;
    const QString grace = u"grace@example.com"_qs;
    QTest::newRow("the same account throughout") << ada << ada << ada << true;
    // Signing out does not change whose counters the record holds. The words belong to the account
    // of the press, and so does the record, so they are counted.
    QTest::newRow("signed out meanwhile, the record still its own") << ada << QString() << ada << true;
    QTest::newRow("signed out meanwhile, the record nobody's") << ada << QString() << QString() << false;
    QTest::newRow("signed out meanwhile, the record another's") << ada << QString() << grace << false;
    QTest::newRow("another account signed in meanwhile") << ada << grace << grace << false;
    // Nobody was signed in at the press, but the record is an account's by the time of the result.
    // The words are not that account's and are left out.
    QTest::newRow("signed in only meanwhile") << QString() << grace << grace << false;
    QTest::newRow("nobody signed in throughout") << QString() << QString() << QString() << true;
}

void TestAppStateProcessing::wordsCountOnlyForTheAccountOfThePress()
{
    QFETCH(QString, atPress);
    QFETCH(QString, atResult);
    QFETCH(QString, recordOf);
    QFETCH(bool, counted);
    DictationRig rig;
    AppState &state = rig.makeReady();
    if (!recordOf.isEmpty())
        rig.accountStore->prepareCollectionSync(recordOf);
    SignedInBackend cloud;
    AuthClient &auth = atPress.isEmpty() ? cloud.signedOut() : cloud.signIn(atPress);
    QCOMPARE(auth.isSignedIn(), !atPress.isEmpty());
    UsageStore usage(cloud.http);
    usage.setAuth(&auth);
    state.setUsage(&usage);

    // The answer is slow; the account changes while it is on its way.
    rig.transcriber->delay = 2s;
    rig.speak(u"words for the first account"_qs);
    // One of the transcription's 2 s has passed, so the change of account below falls between the
    // press and the result.
    rig.clock.advance(1s);
    if (atResult != atPress) {
        if (auth.isSignedIn())
            auth.signOut();
        // Entering the code signs the other account in. With an empty atResult the account is only
        // signed out.
        if (!atResult.isEmpty())
            QVERIFY(awaitTask(auth.verifyCode(atResult, u"123456"_qs)));
    }
    QCOMPARE(auth.email(), atResult.isEmpty() ? std::nullopt : std::optional(atResult));
    LogCapture log("com.tavro.app.App");
    QVERIFY(rig.finishProcessing());

    // Written and kept in the history in every case; counted only for the account of the press.
    QCOMPARE(state.dictationState(), DictationState::inserted());
    QCOMPARE(rig.field->value, u"Words for the first account."_qs);
    QCOMPARE(rig.sessions().size(), 1);
    const std::shared_ptr<Account> account = rig.accountStore->account();
    // "words for the first account" has five words. They are added to the week and to the words
    // still to be synced, or to neither.
    QCOMPARE(account->wordsThisWeek(), counted ? qint64(5) : qint64(0));
    QCOMPARE(account->wordsUnsynced(), counted ? qint64(5) : qint64(0));
    // Leaving the words out is logged once, at info level, since it is intended and not an error.
    QCOMPARE(log.count(LogCapture::line(QtInfoMsg, DictationFlow::notCountedLog)), counted ? 0 : 1);
    // Words not counted on the record shown wait for the account of the press, in the store's file.
    if (!atPress.isEmpty())
        QCOMPARE(rig.accountStore->wordsWaitingFor(atPress), counted ? qint64(0) : qint64(5));
    // The counters and the words set aside have been saved by now. A change still pending would be
    // lost if the application ended here.
    QVERIFY(!rig.store->mainContext().hasChanges());
}

void TestAppStateProcessing::theCloudHearsADictationOnlyUnderTheAccountOfItsPress_data()
{
    QTest::addColumn<QString>("atRelease"); // the account signed in at the release; empty: nobody
    QTest::addColumn<bool>("sentToTheCloud");
    QTest::newRow("the same account") << u"ada@example.com"_qs << true;
    QTest::newRow("another account signed in while it is held") << u"grace@example.com"_qs << false;
    QTest::newRow("signed out while it is held") << QString() << false;
    // A refresh names the account by the address its owner gave it since: the same account.
    QTest::newRow("the same account under a new address") << u"ada.new@example.com"_qs << true;
}

void TestAppStateProcessing::theCloudHearsADictationOnlyUnderTheAccountOfItsPress()
{
    QFETCH(QString, atRelease);
    QFETCH(bool, sentToTheCloud);
    DictationRig rig;
    rig.defaults.setValue(u"cloudAccuracyEnabled"_qs, true);
    AppState &state = rig.makeReady();
    SignedInBackend backend;
    AuthClient &auth = backend.signIn(u"ada@example.com"_qs);
    UsageStore usage(backend.http);
    usage.setAuth(&auth);
    state.setUsage(&usage);
    // The two recognisers answer with different texts, so the text in the field shows which of
    // them was heard.
    auto cloud = std::make_shared<FakeTranscriptionProvider>();
    cloud->result.text = u"heard by the cloud"_qs;
    // The router has the local recogniser, the cloud one and the account, and picks between them.
    // The replacement is made after makeReady() and before the press, so the whole dictation runs
    // through it.
    state.setTranscriptionService(
        std::make_shared<TranscriptionRouter>(rig.transcriber, cloud, auth, 60.0, rig.defaults, rig.clock));

    rig.transcriber->result.text = u"heard on this computer"_qs;
    QVERIFY(state.startDictation());
    rig.deliverChunk();
    if (atRelease == u"ada.new@example.com"_qs) {
        // The test makes this connection itself so that the record follows the account to its new
        // address. It has to be in place before the refresh, which is when the signal comes.
        connect(&auth, &AuthClient::accountRenamed, rig.accountStore.get(),
            [&rig](const QString &from, const QString &to) { rig.accountStore->renameAccount(from, to); });
        // The answer carries the new address but the same user id. The id is what makes this the
        // same account, so the dictation may still go to the cloud.
        backend.backend.setReply(u"auth/v1/token"_qs,
            backend.backend.sessionReply(atRelease, BackendDouble::userIDOf(u"ada@example.com"_qs)));
        QVERIFY(awaitTask(auth.refreshSession()));
    } else if (atRelease != u"ada@example.com"_qs) {
        // The change happens while the dictation is held, after the press and before the release.
        // The account of the press is therefore no longer the one signed in when the audio would
        // be sent.
        auth.signOut();
        if (!atRelease.isEmpty())
            QVERIFY(awaitTask(auth.verifyCode(atRelease, u"123456"_qs)));
    }
    rig.clock.advance(1s);
    LogCapture log("com.tavro.app.App");
    state.stopDictation();
    QVERIFY(rig.finishProcessing());

    // A dictation that is not sent is still recognised, on this computer, so the user gets text in
    // either case.
    QCOMPARE(cloud->transcribed.size(), sentToTheCloud ? 1 : 0);
    QCOMPARE(rig.field->value, sentToTheCloud ? u"Heard by the cloud."_qs : u"Heard on this computer."_qs);
    // Signed out, the cloud is not in question at all.
    const bool anotherAccount = !sentToTheCloud && !atRelease.isEmpty();
    QCOMPARE(
        log.count(LogCapture::line(QtInfoMsg, DictationFlow::notSentForAnotherAccountLog)), anotherAccount ? 1 : 0);
}

void TestAppStateProcessing::holdThenIdle_data()
{
    QTest::addColumn<QString>("overlayStyle");
    QTest::addColumn<bool>("copyOnly");
    QTest::addColumn<int>("holdMs");
    // The length of the hold depends on the overlay: 1200 ms for the small one, 3500 ms for the
    // card. Copying in place of inserting does not change it.
    QTest::newRow("mini overlay") << u"mini"_qs << false << 1200;
    QTest::newRow("card overlay") << u"card"_qs << false << 3500;
    QTest::newRow("copy-only, mini overlay") << u"mini"_qs << true << 1200;
}

void TestAppStateProcessing::holdThenIdle()
{
    QFETCH(QString, overlayStyle);
    QFETCH(bool, copyOnly);
    QFETCH(int, holdMs);
    DictationRig rig;
    rig.defaults.setValue(u"overlayStyle"_qs, overlayStyle);
    rig.defaults.setValue(u"copyOnlyOutput"_qs, copyOnly);
    AppState &state = rig.makeReady();

    // Twelve words, so that there is a celebration whose end can be checked along with the hold.
    dictate(rig, u"one two three four five six seven eight nine ten eleven twelve"_qs);
    QCOMPARE(state.dictationState(), DictationState::inserted());
    QVERIFY(state.celebration());
    // A chunk still on its way moves the meter; only the insertion route sets it back.
    state.display().setCurrentAudioLevel(0.5);
    // One millisecond before the end the result still stands. With the next one, the state and the
    // celebration go together.
    rig.clock.advance(std::chrono::milliseconds(holdMs - 1));
    QCOMPARE(state.dictationState(), DictationState::inserted());
    rig.clock.advance(1ms);
    QCOMPARE(state.dictationState(), DictationState::idle());
    QCOMPARE(state.celebration(), std::nullopt);
    QCOMPARE(state.currentAudioLevel(), copyOnly ? 0.5 : 0.0);

    // A cancel during the hold ends it at once.
    dictate(rig, u"again and again"_qs);
    QCOMPARE(state.dictationState(), DictationState::inserted());
    state.cancelDictation();
    QCOMPARE(state.dictationState(), DictationState::idle());
    QCOMPARE(state.celebration(), std::nullopt);
    // Cancelling during the hold only ends the display. The second dictation had been delivered
    // and saved already, so both sessions are there.
    QCOMPARE(rig.sessions().size(), 2);
}

void TestAppStateProcessing::postInsertionOptions_data()
{
    QTest::addColumn<bool>("fillerPass");
    QTest::addColumn<bool>("suffixOn");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delivered");
    QTest::newRow("fillers between commas")
        << true << false << QString() << u"Um, I think, uh, we should go."_qs << u"I think, we should go."_qs;
    QTest::newRow("filler after a word") << true << false << QString() << u"So, um, let's meet at ten."_qs
                                         << u"So, let's meet at ten."_qs;
    QTest::newRow("filler sentence") << true << false << QString() << u"Hmm. That works."_qs << u"That works."_qs;
    // The full stop goes with the filler, so the sentence ends in a comma. "umbrella" stays whole,
    // as a filler must be a word of its own.
    QTest::newRow("filler takes its full stop")
        << true << false << QString() << u"The umbrella is here, uh."_qs << u"The umbrella is here,"_qs;
    QTest::newRow("long filler") << true << false << QString() << u"We are ummm ready"_qs << u"We are ready"_qs;
    // The hyphen joins the "um" to a word, so it is not taken for a filler.
    QTest::newRow("inside a word") << true << false << QString() << u"well-um done"_qs << u"well-um done"_qs;
    QTest::newRow("filler pass trims") << true << false << QString() << u"  hello  "_qs << u"hello"_qs;
    // With both options off the text passes untouched, outer spaces included. The suffix " x" is
    // there to show that a stored text is not used while its option is off.
    QTest::newRow("both off: unchanged") << false << false << u" x"_qs << u"  hello  "_qs << u"  hello  "_qs;
    // The filler pass trims "Done. " to "Done." and the suffix then adds its single space. The
    // other order would trim the suffix away again.
    QTest::newRow("suffix after the trim") << true << true << u" "_qs << u"Done. "_qs << u"Done. "_qs;
    QTest::newRow("suffix as stored") << false << true << u"\n"_qs << u"Done."_qs << u"Done.\n"_qs;
    // The option is on but there is nothing to append, so the text is returned as it is.
    QTest::newRow("empty suffix") << false << true << QString() << u"Done."_qs << u"Done."_qs;
}

void TestAppStateProcessing::postInsertionOptions()
{
    QFETCH(bool, fillerPass);
    QFETCH(bool, suffixOn);
    QFETCH(QString, suffix);
    QFETCH(QString, text);
    QFETCH(QString, delivered);
    AppStateRig rig;
    AppState &state = rig.make();
    state.setRemoveFillerWords(fillerPass);
    state.setAutoSuffixEnabled(suffixOn);
    state.setAutoSuffixText(suffix);
    // The function is called directly, without a dictation. The row shows just the filler pass and
    // the suffix, with no clean-up or rewriting before them.
    QCOMPARE(state.applyPostInsertionOptions(text), delivered);
}

void TestAppStateProcessing::returnAfterInsertion()
{
    DictationRig rig;
    rig.defaults.setValue(u"autoSendEnterEnabled"_qs, true);
    rig.defaults.setValue(u"autoSuffixEnabled"_qs, true);
    rig.defaults.setValue(u"autoSuffixText"_qs, u" "_qs);
    AppState &state = rig.makeReady();

    dictate(rig, u"send it"_qs);
    QCOMPARE(state.dictationState(), DictationState::inserted());
    // Return has to come after the paste: sent earlier, it would act on a field without the text.
    QCOMPARE(
        rig.keys.sent, (QList<KeySynthesizer::Key> { KeySynthesizer::Key::paste, KeySynthesizer::Key::returnKey }));
    // The suffix is delivered, not saved.
    QCOMPARE(rig.field->value, u"Send it. "_qs);
    QCOMPARE(rig.sessions().first()->cleanTranscript(), u"Send it."_qs);
    // The preview shows what reached the field, so it ends in the space from the suffix, unlike
    // the saved text.
    QCOMPARE(state.lastInsertion()->preview, u"Send it. "_qs);
}

void TestAppStateProcessing::dictionaryHintsAndPronunciations()
{
    DictationRig rig;
    auto composer = std::make_shared<FakeCompositionProvider>();
    rig.composer = composer;
    ModelContext &context = rig.openStore();
    const QDateTime added = rig.clock.now();
    // The entries are inserted in a different order from their dates, 30, 10 and 20 s old. Only
    // sorting by date gives the order expected below.
    context.insert(std::make_shared<DictionaryEntry>(
        QUuid::createUuid(), u"Kubernetes"_qs, std::nullopt, std::nullopt, added.addSecs(-30)));
    context.insert(std::make_shared<DictionaryEntry>(
        QUuid::createUuid(), u" Zephyr "_qs, u" zeffer "_qs, std::nullopt, added.addSecs(-10)));
    // The pronunciation is nothing but spaces and must count as none. Used as it is, it would
    // replace gaps between words.
    context.insert(std::make_shared<DictionaryEntry>(
        QUuid::createUuid(), u"tavro"_qs, u"   "_qs, std::nullopt, added.addSecs(-20)));
    // Saved before makeReady(), so the dictation below finds the entries in the store.
    context.save();
    rig.makeReady();

    dictate(rig, u"i like zeffer and tavro"_qs);
    // Newest first and trimmed; "tavro" is not the product's own spelling, which is added.
    const QStringList hints { u"Zephyr"_qs, u"tavro"_qs, u"Kubernetes"_qs, u"Tavro"_qs };
    // The recogniser gets the same list in the first and the last call recorded, and the rewriter
    // gets it too, so a name has one spelling throughout.
    QCOMPARE(rig.transcriber->dictionaries.first(), hints);
    QCOMPARE(rig.transcriber->dictionaries.last(), hints);
    QCOMPARE(composer->requests.first().customDictionary, hints);
    // The written form replaces the spoken one as it is stored, spaces and all.
    QCOMPARE(composer->requests.first().rawTranscript, std::optional<QString>(u"I like Zephyr and tavro"_qs));
}

void TestAppStateProcessing::sessionRecord()
{
    DictationRig rig;
    auto composer = std::make_shared<FakeCompositionProvider>();
    composer->response = CompositionResponse { u"r"_qs, u"Clean."_qs, u"- Structured"_qs, std::nullopt };
    rig.composer = composer;
    AppState &state = rig.makeReady();
    state.seedDefaultPersonasIfNeeded();
    const auto casual = rig.store->mainContext().fetch<Persona>(key(&Persona::name) == u"Casual"_qs).first();
    state.chooseVoice(casual);
    // Choosing a voice by the application in front is switched off, so "Casual" can come only from
    // the choice made above.
    state.setAutoDetectPersona(false);
    state.updateOutputMode(OutputMode::raw);

    dictate(rig, u"hello"_qs);
    auto session = rig.sessions().first();
    QCOMPARE(session->outputMode(), u"raw"_qs);
    // Raw mode does not deliver the structured text, but the session keeps it all the same.
    QCOMPARE(session->structuredTranscript(), std::optional<QString>(u"- Structured"_qs));
    QCOMPARE(session->personaID(), std::optional<QUuid>(casual->id()));
    QCOMPARE(session->personaName(), std::optional<QString>(u"Casual"_qs));
    QCOMPARE(session->appBundleID(), std::optional<QString>(u"org.gnome.TextEditor"_qs));
    // The time comes from the rig's clock and lies less than a second back. A session stamped with
    // the real time would fall outside this range.
    QVERIFY(session->timestamp() <= rig.clock.now() && session->timestamp() > rig.clock.now().addSecs(-1));
    QCOMPARE(composer->requests.first().personaName, std::optional<QString>(u"Casual"_qs));
    QCOMPARE(composer->requests.first().personaToneRaw, std::optional<QString>(casual->toneRaw()));

    // Without a voice and without an application in front; the text goes into the focused field.
    rig.clock.advance(2s);
    state.chooseVoice(nullptr);
    // The focused field is left in place. The text can still be inserted, but the session and the
    // summary have no application to name.
    rig.frontWindows.front.reset();
    dictate(rig, u"hello again"_qs);
    QCOMPARE(state.dictationState(), DictationState::inserted());
    session = rig.sessions().last();
    QCOMPARE(session->personaID(), std::nullopt);
    QCOMPARE(session->personaName(), std::nullopt);
    QCOMPARE(session->appBundleID(), std::nullopt);
    QCOMPARE(session->appName(), std::nullopt);
    QCOMPARE(state.lastInsertion()->appName, std::nullopt);

    // A store kept in memory (the file could not be opened) never claims the history has it.
    {
        rig.clock.advance(2s);
        LogCapture log("com.tavro.app.Persistence");
        dictate(rig, u"in memory"_qs);
        QVERIFY(rig.store->mainContext().isStoredInMemoryOnly());
        // The whole list of lines is compared, so this also shows that the line for a saved
        // session was not written beside it.
        QCOMPARE(log.lines(), QStringList { LogCapture::line(QtInfoMsg, DictationFlow::sessionInMemoryLog) });
    }

    // Without a store the text is delivered all the same; one line tells of the lost record.
    rig.clock.advance(2s);
    // Taken away only from the state. The rig keeps its store, which is why three sessions, and
    // not four, can still be counted below.
    state.setModelContext(nullptr);
    LogCapture log("com.tavro.app.Persistence");
    dictate(rig, u"no store"_qs);
    QCOMPARE(state.dictationState(), DictationState::inserted());
    QCOMPARE(log.lines(), QStringList { LogCapture::line(QtCriticalMsg, DictationFlow::noHistoryLog) });
    QCOMPARE(rig.sessions().size(), 3);

    // A store on disk: the session is in the history.
    rig.clock.advance(2s);
    // The rig opens a second store, this time in a file, and the next dictation goes there. It is
    // the same check as for memory, with the other log line.
    rig.openStore(ModelConfiguration::onDisk(rig.storePath()));
    LogCapture saved("com.tavro.app.Persistence");
    dictate(rig, u"on disk"_qs);
    QCOMPARE(saved.lines(), QStringList { LogCapture::line(QtInfoMsg, DictationFlow::sessionSavedLog) });
}

void TestAppStateProcessing::sessionThatCannotBeSavedIsReportedAndKept()
{
    DictationRig rig;
    AppState &state = rig.makeReady();
    rig.openStore(ModelConfiguration::onDisk(rig.storePath()));
    const QByteArray table = storedName(u"DictationSession").toUtf8();
    // The trigger refuses each new row in the sessions' table while the rest of the store goes on
    // working. An empty string from runOnStore means that the statement succeeded.
    QCOMPARE(runOnStore(rig.storePath(),
                 "CREATE TRIGGER refuse BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT, 'no room'); END;"),
        QString());

    // The text arrives; the notice says the session was not saved.
    dictate(rig, u"first"_qs);
    QCOMPARE(state.dictationState(), DictationState::inserted());
    QCOMPARE(state.storeRecoveryMessage(), std::optional<QString>(AppState::saveFailedMessage));

    // Named as what a quit now would lose, after one more try that fails as well.
    dictate(rig, u"second"_qs);
    // Both sessions are still waiting, so the count is 2 and not just the last one. The settings
    // are unaffected, which shows that the two kinds are reported apart.
    const AppState::UnsavedWork unsaved = state.saveUnsavedWork();
    QCOMPARE(unsaved.dictations, 2);
    QVERIFY(!unsaved.settings);
    QVERIFY(!unsaved.isEmpty());

    // Kept in memory, they are written with the next save that succeeds, and the notice goes.
    QCOMPARE(runOnStore(rig.storePath(), "DROP TRIGGER refuse;"), QString());
    rig.clock.advance(2s);
    // The save for the third session takes the two waiting ones along. No call of their own is
    // needed, and the notice goes as soon as nothing is left over.
    dictate(rig, u"third"_qs);
    QCOMPARE(state.storeRecoveryMessage(), std::nullopt);
    QVERIFY(state.saveUnsavedWork().isEmpty());
    // The file is opened a second time, so the three sessions are read from disk and not from the
    // objects the first context still holds in memory.
    ModelContainer reopened(tavroSchema(), ModelConfiguration::onDisk(rig.storePath()));
    QCOMPARE(reopened.mainContext().fetch<DictationSession>().size(), 3);
}

// These tests open no windows, so a QCoreApplication is enough and they can run without a display.
QTEST_GUILESS_MAIN(TestAppStateProcessing)
#include "tst_AppStateProcessing.moc"
