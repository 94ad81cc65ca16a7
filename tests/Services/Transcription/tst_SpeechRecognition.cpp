// The on-device recogniser with the real speech model and the real phonemizer, on recorded
// speech: the LibriVox clips of Debian's pocketsphinx-testdata.
#include "Foundation/Logger.h"
#include "Platform/Linux/EspeakPhonemizer.h"
#include "Platform/Linux/PocketSphinxModel.h"
#include "Services/Transcription/ContextualVocabulary.h"
#include "Services/Transcription/SpeechError.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/SpeechTestData.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

const QString kTranscriptionLog = QString::fromLatin1(Logger::transcription().categoryName());

// One frame is a single 4-byte float, which the byte counts below rely on.
const AudioFormat kCapture { 48000, 1 };

// Returns the first clip whose id ends with the suffix, or an empty Clip when there is none.
SpeechTestData::Clip clip(const QString &suffix)
{
    for (const SpeechTestData::Clip &c : SpeechTestData::librivoxClips()) {
        if (c.id.endsWith(suffix))
            return c;
    }
    return {};
}

// A live recognition of `audio`, handed over chunk by chunk as the capture does, and its final
// update.
struct Heard
{
    // Kept so that a test can hand it to transcribeRecording together with the same audio.
    std::shared_ptr<LiveTranscription> live;
    // Stays default-constructed when no final update arrives in time.
    PartialTranscription final;
};

// Hands over the chunks without real-time pauses, ends the recognition and then waits up to a
// minute for the update marked final. Earlier partial updates are ignored.
Heard hearLive(SpeechTranscriptionService &service, const QByteArray &audio, const QStringList &dictionary,
    const AudioFormat &format = kCapture)
{
    // Shared with the callback, because an update may still arrive after the wait has timed out
    // and this function has returned.
    auto final = std::make_shared<std::optional<PartialTranscription>>();
    Heard heard;
    heard.live = service.startLiveTranscription(dictionary, [final](const PartialTranscription &partial) {
        if (partial.isFinal)
            *final = partial;
    });
    for (const AudioChunk &chunk : SpeechTestData::chunked(audio, format))
        heard.live->append(chunk.format, chunk.data);
    heard.live->end();
    // qWaitFor keeps processing events while it waits, so updates delivered through the event loop
    // can arrive.
    if (QTest::qWaitFor([&] { return final->has_value(); }, 60000))
        heard.final = **final;
    return heard;
}

// A dictation as the pipeline makes it: live recognition of `audio`, then the whole recording;
// the text, or nothing when it heard no speech.
QString dictate(SpeechTranscriptionService &service, const QByteArray &audio)
{
    // No callback is needed: the text is taken from transcribeRecording, which gets this live
    // recognition along with the recording.
    const std::shared_ptr<LiveTranscription> live = service.startLiveTranscription({}, {});
    for (const AudioChunk &chunk : SpeechTestData::chunked(audio, kCapture))
        live->append(chunk.format, chunk.data);
    live->end();
    try {
        // Any std::exception ends as an empty text, not just the one for no speech, so a test that
        // expects speech has to check the text it gets.
        return awaitTask(service.transcribeRecording({ audio, kCapture, live }, {}), 60000).text;
    } catch (const std::exception &) {
        return {};
    }
}

// Seconds of faint white noise, as a quiet room gives a microphone.
QByteArray faintNoise(double seconds, float amplitude)
{
    // Four bytes a sample; the loop below writes each of them, so the buffer need not be cleared
    // first. The cast drops a fraction of a sample: 1.5 s gives 72000 samples.
    QByteArray audio(qsizetype(seconds * kCapture.sampleRate) * 4, Qt::Uninitialized);
    quint32 state = 12345;
    for (qsizetype i = 0; i < audio.size() / 4; ++i) {
        // A linear congruential generator that relies on unsigned arithmetic wrapping at 32 bits.
        // With the fixed start value, the noise is the same on every run.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits, which a float holds exactly, are scaled to 0 up to 1 and then to
        // -amplitude up to amplitude.
        const float sample = amplitude * (float(state >> 8) / float(1 << 24) * 2 - 1);
        std::memcpy(audio.data() + i * 4, &sample, 4);
    }
    return audio;
}

} // namespace

class TestSpeechRecognition : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void librivoxClips_data();
    void librivoxClips();
    void silenceIsNoSpeech();
    void silentSecondPiece();
    void reusedResultEqualsFreshDecode_data();
    void reusedResultEqualsFreshDecode();
    void pronunciationsFromEspeak_data();
    void pronunciationsFromEspeak();
    void unknownDictionaryWordIsTaught();
    void largeDictionary();
    void holdWithoutSpeechLeavesTheNextDictationAlone_data();
    void holdWithoutSpeechLeavesTheNextDictationAlone();
    void theFirstDictationAfterAPauseIsHeardAsALaterOne_data();
    void theFirstDictationAfterAPauseIsHeardAsALaterOne();
    void permissionMeansTheModelIsInstalled();
};

void TestSpeechRecognition::initTestCase()
{
    // When initTestCase fails, Qt Test skips the other tests, so a missing model is reported once
    // instead of by each of them.
    QVERIFY2(SpeechModel::system()->isInstalled(), "the pocketsphinx-en-us model is not installed");
    // Later tests pick clips by id and by position, so a different set of clips would change what
    // they test.
    QCOMPARE(SpeechTestData::librivoxClips().size(), 5);
}

void TestSpeechRecognition::librivoxClips_data()
{
    QTest::addColumn<QString>("id");
    for (const SpeechTestData::Clip &c : SpeechTestData::librivoxClips())
        QTest::newRow(qPrintable(c.id.right(4))) << c.id;
}

void TestSpeechRecognition::librivoxClips()
{
    QFETCH(QString, id);
    const SpeechTestData::Clip c = clip(id);
    SpeechTranscriptionService service;
    service.setCapturedFormat(kCapture);
    const QByteArray audio = SpeechTestData::captured(c, kCapture.sampleRate);
    const TranscriptionResult result = awaitTask(service.transcribe(audio, {}));
    const double shared = SpeechTestData::sharedWordFraction(c.reference, result.text);
    // The recogniser is not expected to be word-perfect; more than half of the reference words is
    // enough.
    QVERIFY2(shared > 0.5, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(shared).arg(c.reference, result.text)));
    // Bytes divided by 4 bytes a sample and 48000 samples a second: 1,920,000 bytes would be 10 s.
    QCOMPARE(result.duration, double(audio.size()) / (4 * 48000.0));
}

void TestSpeechRecognition::silenceIsNoSpeech()
{
    SpeechTranscriptionService service;
    service.setCapturedFormat(kCapture);
    try {
        awaitTask(service.transcribe(SpeechTestData::silence(4, kCapture), {}));
        QFAIL("no error");
    } catch (const std::exception &error) {
        // The failure must be recognisable as no speech, not just be some error.
        QVERIFY2(SpeechTranscriptionService::isNoSpeech(error), error.what());
    }
}

void TestSpeechRecognition::silentSecondPiece()
{
    // Seven seconds of speech and fifty of silence: the cut falls in the silence and the
    // second piece holds nothing.
    const SpeechTestData::Clip c = clip(u"0870"_qs);
    const QByteArray audio = SpeechTestData::captured(c, kCapture.sampleRate) + SpeechTestData::silence(50, kCapture);
    // Checks the set-up: in one piece the silence would not be decoded on its own, and the test
    // would show nothing.
    QCOMPARE(SpeechTranscriptionService::chunkRanges(audio, 48000, 4, 50.0).size(), 2);
    SpeechTranscriptionService service;
    service.setCapturedFormat(kCapture);
    LogCapture log(Logger::transcription().categoryName());
    const TranscriptionResult result = awaitTask(service.transcribe(audio, {}));
    QVERIFY2(SpeechTestData::sharedWordFraction(c.reference, result.text) > 0.5, qPrintable(result.text));
    // Silence alone is an error, as silenceIsNoSpeech shows. Here the empty second piece is
    // skipped and logged, and the text of the first one survives.
    QVERIFY(log.messages(kTranscriptionLog)
                .contains(LogCapture::message(SpeechTranscriptionService::skippedSilenceLog, u" (2 of 2)")));
}

void TestSpeechRecognition::reusedResultEqualsFreshDecode_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("dictionary");
    QTest::addColumn<AudioFormat>("format");

    QTest::newRow("48 kHz") << u"0920"_qs << QStringList {} << kCapture;
    QTest::newRow("44.1 kHz stereo") << u"0890"_qs << QStringList {} << AudioFormat { 44100, 2 };
    QTest::newRow("taught words") << u"0870"_qs << QStringList { u"Dashwood"_qs, u"Tavro"_qs } << kCapture;
    // "long" is not the id of a clip; the test builds this audio itself.
    QTest::newRow("two pieces") << u"long"_qs << QStringList {} << kCapture;
}

void TestSpeechRecognition::reusedResultEqualsFreshDecode()
{
    QFETCH(QString, id);
    QFETCH(QStringList, dictionary);
    QFETCH(AudioFormat, format);
    QByteArray audio;
    // Long enough to be cut in two: every clip, again and again, for 56 seconds.
    while (id == u"long"_qs && audio.size() < 56 * 4 * format.sampleRate) {
        // Adds whole clips, so the audio runs past 56 seconds and is trimmed afterwards.
        for (const SpeechTestData::Clip &c : SpeechTestData::librivoxClips())
            audio += SpeechTestData::captured(c, format.sampleRate, format.channelCount);
    }
    // At 48 kHz mono the cut is at 56 * 48000 * 4 = 10,752,000 bytes, which is a whole number of
    // frames.
    if (id == u"long"_qs)
        audio.truncate(qsizetype(56 * format.sampleRate) * 4 * format.channelCount);
    else
        audio = SpeechTestData::captured(clip(id), format.sampleRate, format.channelCount);

    // A service that has decoded something else before: its decoder carries that history.
    SpeechTranscriptionService used;
    used.setCapturedFormat(format);
    awaitTask(used.transcribe(
        SpeechTestData::captured(clip(u"0880"_qs), format.sampleRate, format.channelCount), dictionary));
    const Heard heard = hearLive(used, audio, dictionary, format);
    const PartialTranscription live = heard.final;
    // Two empty texts would compare equal below, so the live recognition must have heard
    // something.
    QVERIFY(!live.text.isEmpty());
    LogCapture log(Logger::transcription().categoryName());
    // Turns on the category's debug messages. Filter rules apply to the whole process, so they are
    // set back right after the transcription.
    QLoggingCategory::setFilterRules(u"com.tavro.app.Transcription.debug=true"_qs);
    const TranscriptionResult reused = awaitTask(used.transcribeRecording({ audio, format, heard.live }, dictionary));
    QLoggingCategory::setFilterRules(QString());
    // Shows that the live result really was reused. Without this the comparisons below might only
    // set one full decode against another.
    QVERIFY(log.messages(kTranscriptionLog).contains(LogCapture::message(SpeechTranscriptionService::usingLiveLog)));

    // Has decoded nothing before, so equal results also show that the history of the used service
    // does not affect the text or the confidence.
    SpeechTranscriptionService fresh;
    fresh.setCapturedFormat(format);
    const TranscriptionResult decoded = awaitTask(fresh.transcribe(audio, dictionary), 120000);
    QCOMPARE(reused.text, decoded.text);
    QCOMPARE(reused.confidence, decoded.confidence);
    QCOMPARE(reused.duration, decoded.duration);
    QCOMPARE(live.text, decoded.text);
}

void TestSpeechRecognition::pronunciationsFromEspeak_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("phones");

    QTest::newRow("Tavro") << u"Tavro"_qs << u"T AE V R OW"_qs;
    QTest::newRow("Kubernetes") << u"Kubernetes"_qs << u"K Y UW B ER N IY T S"_qs;
    // The phones of both parts must end up in one list, with nothing between them to mark a word
    // border.
    QTest::newRow("GitHub, two words to espeak") << u"GitHub"_qs << u"G IH T HH AH B"_qs;
    // The sound at either end must become the single phone JH, not a stop followed by a fricative.
    QTest::newRow("judge") << u"judge"_qs << u"JH AH JH"_qs;
    QTest::newRow("boy") << u"boy"_qs << u"B OY"_qs;
}

void TestSpeechRecognition::pronunciationsFromEspeak()
{
    QFETCH(QString, word);
    QFETCH(QString, phones);
    EspeakPhonemizer espeak;
    const std::optional<QStringList> model = ContextualVocabulary::modelPhones(espeak.phonemes(word));
    // Some phonemes may have no counterpart in the model, so the optional is checked before it is
    // read.
    QVERIFY(model);
    QCOMPARE(model->join(u' '), phones);
}

void TestSpeechRecognition::unknownDictionaryWordIsTaught()
{
    // The installed model with a pronunciation dictionary that lacks "amiable", which the clip
    // says ("had he married a more amiable woman ...").
    QTemporaryDir dir;
    const QString installed = QStringLiteral(TAVRO_SPEECH_MODEL_DIR);
    // The large acoustic and language model files are linked, and only the pronunciation
    // dictionary is written anew. The directory is declared before the model and the service, so
    // it is removed after they are gone.
    QVERIFY(QFile::link(installed + u"/en-us"_qs, dir.filePath(u"en-us"_qs)));
    QVERIFY(QFile::link(installed + u"/en-us.lm.bin"_qs, dir.filePath(u"en-us.lm.bin"_qs)));
    QFile full(installed + u"/cmudict-en-us.dict"_qs);
    QFile lacking(dir.filePath(u"cmudict-en-us.dict"_qs));
    QVERIFY(full.open(QIODevice::ReadOnly) && lacking.open(QIODevice::WriteOnly));
    while (!full.atEnd()) {
        const QByteArray line = full.readLine();
        // Matching by prefix also drops alternative pronunciations, which are written like
        // "amiable(2)".
        if (!line.startsWith("amiable"))
            lacking.write(line);
    }
    // Writes out what is still buffered; the model would otherwise read a dictionary cut short.
    lacking.close();
    auto model = std::make_shared<PocketSphinxModel>(dir.path());
    QVERIFY(model->isInstalled());

    SpeechTranscriptionService service(model);
    service.setCapturedFormat(kCapture);
    const QByteArray audio = SpeechTestData::captured(clip(u"0920"_qs), kCapture.sampleRate);
    const TranscriptionResult without = awaitTask(service.transcribe(audio, {}));
    // The control: without teaching, the word must be missing, or finding it below would prove
    // nothing.
    QVERIFY2(!without.text.contains(u"amiable"_qs, Qt::CaseInsensitive), qPrintable(without.text));
    // Taught with espeak-ng's pronunciation, and written as the dictionary writes it.
    const TranscriptionResult with = awaitTask(service.transcribe(audio, { u"Amiable"_qs }));
    // Compares with case, so the capital letter can only come from the dictionary entry passed in.
    QVERIFY2(with.text.contains(u"more Amiable"_qs), qPrintable(with.text));
}

void TestSpeechRecognition::largeDictionary()
{
    // Ten thousand words of the full pronunciation dictionary: thousands of them are not in the
    // language model and are taught. The words are learnt ahead of the dictation, which then
    // answers as it does without them.
    QFile full(QStringLiteral(TAVRO_SPEECH_MODEL_DIR) + u"/cmudict-en-us.dict"_qs);
    QVERIFY(full.open(QIODevice::ReadOnly));
    QStringList dictionary;
    for (qsizetype line = 0; !full.atEnd(); ++line) {
        const QString word = QString::fromUtf8(full.readLine()).section(u' ', 0, 0);
        // Every twelfth line spreads the words over the whole alphabet. Entries with a bracket are
        // alternative pronunciations of a word and not words of their own.
        if (line % 12 == 0 && !word.contains(u'('))
            dictionary.append(word);
    }
    // At one line in twelve, 10000 words need a file of about 120,000 lines; the next check fails
    // if it is shorter.
    dictionary = dictionary.mid(0, 10000);
    QCOMPARE(dictionary.size(), 10000);

    const SpeechTestData::Clip c = clip(u"0870"_qs);
    const QByteArray audio = SpeechTestData::captured(c, kCapture.sampleRate);
    SpeechTranscriptionService service;
    service.setCapturedFormat(kCapture);
    LogCapture log(Logger::transcription().categoryName());
    QLoggingCategory::setFilterRules(u"com.tavro.app.Transcription.debug=true"_qs);
    // The same list goes to the live recognition and the final transcription, so the words learnt
    // here are the ones they ask for.
    service.prepareVocabulary(dictionary);
    const Heard heard = hearLive(service, audio, dictionary);
    const PartialTranscription live = heard.final;
    const TranscriptionResult result
        = awaitTask(service.transcribeRecording({ audio, kCapture, heard.live }, dictionary), 120000);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(log.messages(kTranscriptionLog).contains(LogCapture::message(SpeechTranscriptionService::usingLiveLog)));
    // The reused result must be the live text unchanged, however many words were taught.
    QCOMPARE(result.text, live.text);
    const double shared = SpeechTestData::sharedWordFraction(c.reference, result.text);
    QVERIFY2(shared > 0.5, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(shared).arg(c.reference, result.text)));
}

void TestSpeechRecognition::holdWithoutSpeechLeavesTheNextDictationAlone_data()
{
    QTest::addColumn<QByteArray>("hold");
    QTest::newRow("silence, 8 s") << SpeechTestData::silence(8, kCapture);
    // Uniform noise has an RMS of its amplitude divided by the square root of 3: here about
    // 0.0017, or -55 dBFS. The next row comes to about -39 dBFS.
    QTest::newRow("faint noise, 4 s") << faintNoise(4, 0.003f);
    QTest::newRow("room noise, 4 s") << faintNoise(4, 0.02f);
}

void TestSpeechRecognition::holdWithoutSpeechLeavesTheNextDictationAlone()
{
    // The road's clip twice from one microphone, and again with a hold without speech between
    // them: the second dictation starts from what the first measured either way.
    QFETCH(QByteArray, hold);
    const SpeechTestData::Clip c = SpeechTestData::librivoxClips().first();
    const QByteArray audio = SpeechTestData::captured(c, kCapture.sampleRate);

    SpeechTranscriptionService without;
    without.setCapturedFormat(kCapture);
    // The first dictation only gives the service speech to measure the microphone on; the second
    // one is the text to compare with.
    QVERIFY(!dictate(without, audio).isEmpty());
    const QString expected = dictate(without, audio);

    SpeechTranscriptionService with;
    with.setCapturedFormat(kCapture);
    QVERIFY(!dictate(with, audio).isEmpty());
    // The result is ignored, since only the effect of the hold on the next dictation matters.
    dictate(with, hold);
    const QString text = dictate(with, audio);
    QCOMPARE(text, expected);
    // Equal texts could both be empty or wrong, so the text is also held against the reference.
    QVERIFY2(SpeechTestData::sharedWordFraction(c.reference, text) > 0.5, qPrintable(text));
}

void TestSpeechRecognition::theFirstDictationAfterAPauseIsHeardAsALaterOne_data()
{
    QTest::addColumn<QByteArray>("pause");
    QTest::addColumn<bool>("silentHoldFirst");
    QTest::newRow("digital silence, 2 s") << SpeechTestData::silence(2, kCapture) << false;
    QTest::newRow("digital silence, 3 s, after a hold without speech") << SpeechTestData::silence(3, kCapture) << true;
    // 0.0055 divided by the square root of 3 is about 0.0032, which is -50 dBFS.
    QTest::newRow("room noise at -50 dBFS, 1.5 s") << faintNoise(1.5, 0.0055f) << false;
}

void TestSpeechRecognition::theFirstDictationAfterAPauseIsHeardAsALaterOne()
{
    // The user waits before speaking: the first dictation from a microphone (after a launch, or
    // after a hold without speech) is heard as well as the same dictation once the microphone has
    // been measured on other speech, not as the noise or silence of the pause would have it.
    QFETCH(QByteArray, pause);
    QFETCH(bool, silentHoldFirst);
    const QList<SpeechTestData::Clip> clips = SpeechTestData::librivoxClips();
    // Not the first clip, which the later service hears beforehand, so that service has been
    // measured on other speech.
    const SpeechTestData::Clip c = clips.at(1);
    // The pause goes before the speech in full, and at most its first second (192,000 bytes)
    // follows it.
    const QByteArray audio
        = pause + SpeechTestData::captured(c, kCapture.sampleRate) + pause.left(kCapture.bytesPerFrame() * 48000);

    SpeechTranscriptionService first;
    first.setCapturedFormat(kCapture);
    if (silentHoldFirst)
        dictate(first, SpeechTestData::silence(4, kCapture));
    const QString firstText = dictate(first, audio);

    SpeechTranscriptionService later;
    later.setCapturedFormat(kCapture);
    // Must hear something, or this service would not have been measured on speech and the
    // comparison would lose its meaning.
    QVERIFY(!dictate(later, SpeechTestData::captured(clips.at(0), kCapture.sampleRate)).isEmpty());
    const QString laterText = dictate(later, audio);

    const double firstShare = SpeechTestData::sharedWordFraction(c.reference, firstText);
    const double laterShare = SpeechTestData::sharedWordFraction(c.reference, laterText);
    // At most a word fewer: the two start from measures of different speech.
    const double word = 1.0 / double(SpeechTestData::words(c.reference).size());
    // The 1e-9 absorbs rounding when the difference is exactly one word. The second condition
    // keeps two equally poor results from passing.
    QVERIFY2(firstShare >= laterShare - word - 1e-9 && firstShare > 0.5,
        qPrintable(
            u"\"%1\" (%2) against \"%3\" (%4)"_qs.arg(firstText).arg(firstShare).arg(laterText).arg(laterShare)));
}

void TestSpeechRecognition::permissionMeansTheModelIsInstalled()
{
    QVERIFY(awaitTask(SpeechTranscriptionService::requestAuthorization()));
    QVERIFY(SpeechTranscriptionService::runsOnDevice());

    // A missing model shows itself as a null decoder, not as an exception; it is the service below
    // that turns it into a SpeechError.
    PocketSphinxModel missing(u"/nonexistent/model"_qs);
    QVERIFY(!missing.isInstalled());
    QVERIFY(!missing.createDecoder());
    SpeechTranscriptionService service(std::make_shared<PocketSphinxModel>(u"/nonexistent/model"_qs));
    QVERIFY_THROWS_EXCEPTION(SpeechError, service.beginLiveTranscription({}, {}));
}

QTEST_GUILESS_MAIN(TestSpeechRecognition)
#include "tst_SpeechRecognition.moc"
