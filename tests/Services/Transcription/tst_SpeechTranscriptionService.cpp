#include "Foundation/Logger.h"
#include "Foundation/UserDefaults.h"
#include "Services/Transcription/SpeechDecoderPool.h"
#include "Services/Transcription/SpeechError.h"
#include "Services/Transcription/SpeechNormalizationStore.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "support/AwaitTask.h"
#include "support/FakeSpeechModel.h"
#include "support/LogCapture.h"
#include "support/SpeechTestData.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <cmath>

using ByteRange = SpeechTranscriptionService::ByteRange;

namespace {

const QString kTranscriptionLog = QString::fromLatin1(Logger::transcription().categoryName());

const AudioFormat kMono48k { 48000, 1 };

using SpeechTestData::tone;

// Hands a recording to a live recognition as the capture does, chunk by chunk.
void hear(LiveTranscription &live, const QByteArray &audio, const AudioFormat &format = kMono48k)
{
    for (const AudioChunk &chunk : SpeechTestData::chunked(audio, format))
        live.append(chunk.format, chunk.data);
}

// Digital silence in the first channel from `from` to `to` seconds.
void silenceBetween(QByteArray &audio, const AudioFormat &format, double from, double to)
{
    auto *samples = reinterpret_cast<float *>(audio.data());
    for (qsizetype f = qsizetype(from * format.sampleRate); f < qsizetype(to * format.sampleRate); ++f)
        samples[f * format.channelCount] = 0;
}

TranscriptionResult transcribeNow(
    SpeechTranscriptionService &service, const QByteArray &audio, const QStringList &dictionary = {})
{
    return awaitTask(service.transcribe(audio, dictionary));
}

// The fake model's decoders, counted while they live.
class CountedModel final : public SpeechModel
{
public:
    explicit CountedModel(std::shared_ptr<FakeSpeechModel> inner)
        : inner(std::move(inner))
    { }

    bool isInstalled() const override { return true; }
    int sampleRate() const override { return inner->sampleRate(); }
    std::unique_ptr<SpeechDecoder> createDecoder() override { return m_count.counted(inner->createDecoder()); }
    int mostAlive() const { return m_count.mostAlive(); }

    const std::shared_ptr<FakeSpeechModel> inner;

private:
    DecoderCount m_count;
};

struct Fixture
{
    Fixture()
        : model(std::make_shared<FakeSpeechModel>())
        , phonemizer(std::make_shared<FakePhonemizer>())
        , service(model, phonemizer)
    {
        service.setCapturedFormat(kMono48k);
    }

    int utterances() const
    {
        std::lock_guard lock(model->record->lock);
        return model->record->utterances;
    }

    std::shared_ptr<FakeSpeechModel> model;
    std::shared_ptr<FakePhonemizer> phonemizer;
    SpeechTranscriptionService service;
};

} // namespace

class TestSpeechTranscriptionService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void chunkRanges_data();
    void chunkRanges();
    void quietestStretchIsCut();
    void refusals_data();
    void refusals();
    void silenceIsNoSpeech();
    void silentSecondPieceIsSkipped();
    void everyPieceSilent();
    void recognitionFailureIsThrown();
    void dictionaryWordsAreTaughtAndSpelled();
    void removedWordsAreForgotten();
    void readyOnceLoadedAndTaught_data();
    void readyOnceLoadedAndTaught();
    void livePartialsOnTheMainThread();
    void aRecognitionBehindTheSpeechSaysItMovesOn();
    void aRecordingRecognisedAgainSaysItMovesOn();
    void beginningAgainDropsTheFirstHandler();
    void liveWithoutSpeechIsLoggedNotReported();
    void endAndCancelWithoutLiveDoNothing();
    void quittingStopsLiveRecognition();
    void quittingStopsATranscriptionUnderWay();
    void eachMicrophoneStartsFromItsLastDictation();
    void aMicrophoneStartsFromWhatAnEarlierRunMeasured_data();
    void aMicrophoneStartsFromWhatAnEarlierRunMeasured();
    void liveResultIsReusedForTheSameAudio_data();
    void liveResultIsReusedForTheSameAudio();
    void piecesAreCutAsTheyAreHeard_data();
    void piecesAreCutAsTheyAreHeard();
    void waitingRecordingsShareTwoDecoders();
    void abandonedRecognitionsGiveUpTheirDecoders();
};

void TestSpeechTranscriptionService::chunkRanges_data()
{
    QTest::addColumn<qsizetype>("frames");
    QTest::addColumn<qsizetype>("extraBytes");
    QTest::addColumn<int>("bytesPerFrame");
    QTest::addColumn<QList<ByteRange>>("expected");

    // 48 kHz, 50 s pieces: 55 s (2,640,000 frames) is still one piece; with digital silence the
    // cut falls in the first window of the search zone, 44.05 s in (2,114,400 frames).
    QTest::newRow("55 s is one piece") << qsizetype(2640000) << qsizetype(0) << 4
                                       << QList<ByteRange> { { 0, 2640000 * 4 } };
    QTest::newRow("one frame more is two") << qsizetype(2640001) << qsizetype(0) << 4
                                           << QList<ByteRange> { { 0, 2114400 * 4 }, { 2114400 * 4, 2640001 * 4 } };
    QTest::newRow("a partial frame stays in a single piece")
        << qsizetype(48000) << qsizetype(3) << 4 << QList<ByteRange> { { 0, 48000 * 4 + 3 } };
    QTest::newRow("a partial frame is left out when split") << qsizetype(
        2640001) << qsizetype(3) << 4 << QList<ByteRange> { { 0, 2114400 * 4 }, { 2114400 * 4, 2640001 * 4 } };
    QTest::newRow("stereo frames") << qsizetype(2640001) << qsizetype(0) << 8
                                   << QList<ByteRange> { { 0, 2114400 * 8 }, { 2114400 * 8, 2640001 * 8 } };
    // Two minutes: pieces start where the last was cut.
    QTest::newRow("three pieces") << qsizetype(120 * 48000) << qsizetype(0) << 4
                                  << QList<ByteRange> { { 0, 2114400 * 4 }, { 2114400 * 4, 4228800 * 4 },
                                         { 4228800 * 4, 120 * 48000 * 4 } };
    QTest::newRow("empty") << qsizetype(0) << qsizetype(0) << 4 << QList<ByteRange> { { 0, 0 } };
}

void TestSpeechTranscriptionService::chunkRanges()
{
    QFETCH(qsizetype, frames);
    QFETCH(qsizetype, extraBytes);
    QFETCH(int, bytesPerFrame);
    QFETCH(QList<ByteRange>, expected);
    const QByteArray audio(frames * bytesPerFrame + extraBytes, '\0');
    QCOMPARE(SpeechTranscriptionService::chunkRanges(audio, 48000, bytesPerFrame, 50.0), expected);
}

void TestSpeechTranscriptionService::quietestStretchIsCut()
{
    // A minute of tone at 16 kHz with a pause at 47.3 s, in the first channel only; the second
    // channel's noise does not count.
    const AudioFormat stereo { 16000, 2 };
    QByteArray audio = tone(60, stereo);
    auto *samples = reinterpret_cast<float *>(audio.data());
    for (qsizetype f = qsizetype(47.3 * 16000); f < qsizetype(47.5 * 16000); ++f)
        samples[f * 2] = 0;
    const QList<ByteRange> ranges = SpeechTranscriptionService::chunkRanges(audio, 16000, 8, 50.0);
    QCOMPARE(ranges.size(), 2);
    // The window from 47.3 s (frame 756,800) is silent; the cut is its middle.
    QCOMPARE(ranges[0], (ByteRange { 0, (756800 + 800) * 8 }));
    QCOMPARE(ranges[1].end, audio.size());

    // Cloud pieces of 480 s: a minute is one piece.
    QCOMPARE(SpeechTranscriptionService::chunkRanges(audio, 16000, 8, 480.0).size(), 1);
}

void TestSpeechTranscriptionService::refusals_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QByteArray>("audio");
    QTest::addColumn<bool>("format");
    QTest::addColumn<int>("error");

    const QByteArray second = tone(1, kMono48k);
    QTest::newRow("no model") << false << second << true << int(SpeechError::recognizerUnavailable);
    QTest::newRow("no audio") << true << QByteArray() << true << int(SpeechError::noAudio);
    QTest::newRow("no format") << true << second << false << int(SpeechError::noFormat);
    QTest::newRow("less than one frame") << true << QByteArray(3, '\x10') << true
                                         << int(SpeechError::bufferCreationFailed);
}

void TestSpeechTranscriptionService::refusals()
{
    QFETCH(bool, installed);
    QFETCH(QByteArray, audio);
    QFETCH(bool, format);
    QFETCH(int, error);
    Fixture f;
    f.model->record->installed = installed;
    if (!format)
        f.service.setCapturedFormat(std::nullopt);
    try {
        transcribeNow(f.service, audio);
        QFAIL("no error");
    } catch (const SpeechError &thrown) {
        QCOMPARE(int(thrown.code()), error);
    }
    if (!installed) {
        QVERIFY_THROWS_EXCEPTION(SpeechError, f.service.beginLiveTranscription({}, {}));
    }
}

void TestSpeechTranscriptionService::silenceIsNoSpeech()
{
    Fixture f;
    try {
        transcribeNow(f.service, SpeechTestData::silence(10, kMono48k));
        QFAIL("no error");
    } catch (const std::exception &error) {
        QVERIFY(SpeechTranscriptionService::isNoSpeech(error));
        QCOMPARE(QString::fromUtf8(error.what()), u"No speech detected"_qs);
    }
    QVERIFY(!SpeechTranscriptionService::isNoSpeech(SpeechError(SpeechError::noAudio)));
    QVERIFY(!SpeechTranscriptionService::isNoSpeech(RecognitionError(RecognitionError::recognitionFailed)));
}

void TestSpeechTranscriptionService::silentSecondPieceIsSkipped()
{
    Fixture f;
    f.model->record->confidence = 0.6;
    const QByteArray audio = tone(30, kMono48k) + SpeechTestData::silence(26, kMono48k);
    LogCapture log(Logger::transcription().categoryName());
    const TranscriptionResult result = transcribeNow(f.service, audio);
    QCOMPARE(result.text, u"hello world"_qs);
    QCOMPARE(result.confidence, 0.6);
    QCOMPARE(result.duration, 56.0);
    QCOMPARE(log.messages(kTranscriptionLog),
        (QStringList {
            LogCapture::message(SpeechTranscriptionService::startingLog, u", 10752000 bytes, 48000.000000Hz"),
            LogCapture::message(SpeechTranscriptionService::recognitionErrorLog, u": <private>"),
            LogCapture::message(SpeechTranscriptionService::skippedSilenceLog, u" (2 of 2)"),
            LogCapture::message(SpeechTranscriptionService::completeLog, u": 11 chars in 2 piece(s)") }));
    QCOMPARE(log.entries()[1].type, QtWarningMsg);
}

void TestSpeechTranscriptionService::everyPieceSilent()
{
    Fixture f;
    const TranscriptionResult result = transcribeNow(f.service, SpeechTestData::silence(60, kMono48k));
    QCOMPARE(result.text, QString());
    QCOMPARE(result.confidence, 0.0);
}

void TestSpeechTranscriptionService::recognitionFailureIsThrown()
{
    Fixture f;
    f.model->record->failUtterances = true;
    // Even with several pieces: only silence is skipped.
    QVERIFY_THROWS_EXCEPTION(RecognitionError, transcribeNow(f.service, tone(60, kMono48k)));

    // A model whose decoder cannot be loaded.
    auto broken = std::make_shared<FakeSpeechModel>();
    broken->record->loadable = false;
    SpeechTranscriptionService service(broken, std::make_shared<FakePhonemizer>());
    service.setCapturedFormat(kMono48k);
    try {
        transcribeNow(service, tone(1, kMono48k));
        QFAIL("no error");
    } catch (const SpeechError &error) {
        QCOMPARE(error.code(), SpeechError::recognizerUnavailable);
    }
}

void TestSpeechTranscriptionService::dictionaryWordsAreTaughtAndSpelled()
{
    Fixture f;
    f.model->record->text = u"meet me in new york with tavro"_qs;
    f.phonemizer->table.insert(u"Tavro"_qs, { u"t"_qs, u"ˈæ"_qs, u"v"_qs, u"ɹ"_qs, u"oʊ"_qs });
    f.phonemizer->table.insert(u"Qx"_qs, { u"ǃ"_qs });
    LogCapture log(Logger::transcription().categoryName());
    const TranscriptionResult result = transcribeNow(
        f.service, tone(2, kMono48k), { u"York"_qs, u"New York"_qs, u"Tavro"_qs, u"Qx"_qs, u"Tavro"_qs });
    QCOMPARE(result.text, u"meet me in New York with Tavro"_qs);
    // Only the word the model lacks is taught; the one without a pronunciation is skipped.
    const QList<PronouncedWord> added = f.model->record->addedWords;
    QCOMPARE(added.size(), 1);
    QCOMPARE(added[0].word, u"tavro"_qs);
    QCOMPARE(added[0].phones, (QStringList { u"T"_qs, u"AE"_qs, u"V"_qs, u"R"_qs, u"OW"_qs }));
    QVERIFY(log.messages(kTranscriptionLog)
                .contains(LogCapture::message(ContextualVocabulary::noPronunciationLog, u": <private>")));

    // Taught once: the next transcription's decoder knows it already.
    transcribeNow(f.service, tone(2, kMono48k), { u"Tavro"_qs });
    QCOMPARE(f.model->record->addedWords.size(), 1);

    // A word the decoder did not load, though the model's full dictionary has it, is taught
    // with the model's own pronunciation.
    f.model->record->modelPronunciations.insert(
        u"dashwood"_qs, { u"D"_qs, u"AE"_qs, u"SH"_qs, u"W"_qs, u"UH"_qs, u"D"_qs });
    transcribeNow(f.service, tone(2, kMono48k), { u"Tavro"_qs, u"Dashwood"_qs });
    QCOMPARE(f.model->record->addedWords.size(), 2);
    QCOMPARE(f.model->record->addedWords[1].word, u"dashwood"_qs);
    QCOMPARE(f.model->record->addedWords[1].phones, f.model->record->modelPronunciations.value(u"dashwood"_qs));
}

void TestSpeechTranscriptionService::removedWordsAreForgotten()
{
    Fixture f;
    f.phonemizer->table.insert(u"Tavro"_qs, { u"t"_qs, u"æ"_qs, u"v"_qs, u"ɹ"_qs, u"oʊ"_qs });
    transcribeNow(f.service, tone(1, kMono48k), { u"Tavro"_qs });
    const int created = f.model->record->decodersCreated;
    transcribeNow(f.service, tone(1, kMono48k), { u"Tavro"_qs, u"New York"_qs });
    QCOMPARE(f.model->record->decodersCreated, created);
    // Without the word, a decoder that was taught it is not used any more.
    transcribeNow(f.service, tone(1, kMono48k), {});
    QCOMPARE(f.model->record->decodersCreated, created + 1);
}

void TestSpeechTranscriptionService::readyOnceLoadedAndTaught_data()
{
    QTest::addColumn<bool>("loadable");
    QTest::newRow("decoder loads") << true;
    QTest::newRow("model cannot be loaded") << false;
}

void TestSpeechTranscriptionService::readyOnceLoadedAndTaught()
{
    QFETCH(bool, loadable);
    const auto model = std::make_shared<FakeSpeechModel>();
    model->record->loadable = loadable;
    const auto phonemizer = std::make_shared<FakePhonemizer>();
    phonemizer->table.insert(u"Tavro"_qs, { u"t"_qs, u"æ"_qs, u"v"_qs, u"ɹ"_qs, u"oʊ"_qs });
    LogCapture log(Logger::transcription().categoryName());
    SpeechTranscriptionService service(model, phonemizer);
    service.setCapturedFormat(kMono48k);
    service.prepareVocabulary({ u"Tavro"_qs });
    const auto lastMessage = [&] {
        const QStringList messages = log.messages(kTranscriptionLog);
        return messages.isEmpty() ? QString() : messages.last();
    };
    if (loadable) {
        // Said after the dictionary's words are taught, as the last thing the background work does.
        // The words are read under the model's lock, as the background work adds them under it.
        const auto addedWords = [&] {
            std::lock_guard lock(model->record->lock);
            return model->record->addedWords.size();
        };
        QTRY_COMPARE(addedWords(), 1);
        QTRY_COMPARE(lastMessage(), u"Speech recognizer ready"_qs);
    } else {
        // A transcription waits for the background work, which gave up.
        QVERIFY_THROWS_EXCEPTION(SpeechError, transcribeNow(service, tone(1, kMono48k)));
        const QStringList messages = log.messages(kTranscriptionLog);
        QVERIFY2(
            !messages.contains(LogCapture::message(SpeechDecoderPool::readyLog)), qPrintable(messages.join(u'\n')));
    }
}

void TestSpeechTranscriptionService::livePartialsOnTheMainThread()
{
    Fixture f;
    f.model->record->text = u"hello tavro"_qs;
    QList<PartialTranscription> updates;
    QList<QThread *> threads;
    f.service.beginLiveTranscription({ u"Tavro"_qs }, [&](const PartialTranscription &partial) {
        updates.append(partial);
        threads.append(QThread::currentThread());
    });
    for (const AudioChunk &chunk : SpeechTestData::chunked(tone(2, kMono48k), kMono48k))
        f.service.appendLiveAudio(chunk);
    QTRY_VERIFY(!updates.isEmpty());
    QCOMPARE(updates.first().text, u"hello"_qs);
    QVERIFY(!updates.first().isFinal);
    f.service.endLiveTranscription();
    QTRY_VERIFY(updates.last().isFinal);
    QCOMPARE(updates.last().text, u"hello Tavro"_qs);
    for (QThread *thread : std::as_const(threads))
        QCOMPARE(thread, QThread::currentThread());
    // Audio after the end is not heard.
    const qsizetype count = updates.size();
    f.service.appendLiveAudio(SpeechTestData::chunked(tone(1, kMono48k), kMono48k).first());
    QTest::qWait(50);
    QCOMPARE(updates.size(), count);
}

void TestSpeechTranscriptionService::aRecognitionBehindTheSpeechSaysItMovesOn()
{
    // A busy machine: 10 s of speech take the decoder some 2 s, all of it handed over at once.
    Fixture f;
    {
        std::lock_guard lock(f.model->record->lock);
        f.model->record->processDelay = std::chrono::milliseconds(2);
    }
    int moves = 0;
    int movesBeforeTheEnd = -1;
    const std::shared_ptr<LiveTranscription> live
        = f.service.startLiveTranscription({}, [&](const PartialTranscription &p) {
              if (p.isFinal)
                  movesBeforeTheEnd = moves;
          });
    live->setProgressHandler([&] {
        QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++moves;
    });
    hear(*live, tone(10, kMono48k));
    live->end();
    QTRY_VERIFY_WITH_TIMEOUT(movesBeforeTheEnd >= 0, 30000);
    // Several times while it worked through the audio, not only once at its end.
    QVERIFY2(movesBeforeTheEnd >= 3, qPrintable(QString::number(movesBeforeTheEnd)));
}

void TestSpeechTranscriptionService::aRecordingRecognisedAgainSaysItMovesOn()
{
    // Its live recognition heard only its first second, so the whole recording is recognised
    // again, on a busy machine: 10 s take the decoder some 2 s.
    Fixture f;
    bool final = false;
    const std::shared_ptr<LiveTranscription> live
        = f.service.startLiveTranscription({}, [&](const PartialTranscription &p) { final = final || p.isFinal; });
    int moves = 0;
    live->setProgressHandler([&] {
        QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++moves;
    });
    hear(*live, tone(1, kMono48k));
    live->end();
    QTRY_VERIFY(final);
    QCoreApplication::sendPostedEvents();
    {
        std::lock_guard lock(f.model->record->lock);
        f.model->record->processDelay = std::chrono::milliseconds(2);
    }
    moves = 0;
    const int before = f.utterances();
    awaitTask(f.service.transcribeRecording({ tone(10, kMono48k), kMono48k, live }, {}));
    QVERIFY(f.utterances() > before);
    // Several times while it worked through the audio.
    QTRY_VERIFY2(moves >= 3, qPrintable(QString::number(moves)));
}

void TestSpeechTranscriptionService::beginningAgainDropsTheFirstHandler()
{
    Fixture f;
    int first = 0;
    QList<PartialTranscription> second;
    f.service.beginLiveTranscription({}, [&](const PartialTranscription &) { ++first; });
    for (const AudioChunk &chunk : SpeechTestData::chunked(tone(1, kMono48k), kMono48k))
        f.service.appendLiveAudio(chunk);
    f.service.beginLiveTranscription({}, [&](const PartialTranscription &partial) { second.append(partial); });
    for (const AudioChunk &chunk : SpeechTestData::chunked(tone(1, kMono48k), kMono48k))
        f.service.appendLiveAudio(chunk);
    f.service.endLiveTranscription();
    QTRY_VERIFY(!second.isEmpty() && second.last().isFinal);
    QCOMPARE(first, 0);

    // Cancelling drops the handler: the final result of a cancelled recognition goes nowhere.
    int third = 0;
    f.service.beginLiveTranscription({}, [&](const PartialTranscription &) { ++third; });
    for (const AudioChunk &chunk : SpeechTestData::chunked(tone(1, kMono48k), kMono48k))
        f.service.appendLiveAudio(chunk);
    f.service.endLiveTranscription();
    f.service.cancelLiveTranscription();
    QTest::qWait(100);
    QCOMPARE(third, 0);
}

void TestSpeechTranscriptionService::liveWithoutSpeechIsLoggedNotReported()
{
    Fixture f;
    int updates = 0;
    LogCapture log(Logger::transcription().categoryName());
    const QByteArray audio = SpeechTestData::silence(2, kMono48k);
    const std::shared_ptr<LiveTranscription> live
        = f.service.startLiveTranscription({}, [&](const PartialTranscription &) { ++updates; });
    hear(*live, audio);
    live->end();
    QTRY_VERIFY(log.messages(kTranscriptionLog)
                    .contains(LogCapture::message(SpeechTranscriptionService::liveErrorLog, u": <private>")));
    QCOMPARE(updates, 0);

    // The transcription of the same recording still answers with the no-speech error.
    const int utterances = f.utterances();
    try {
        awaitTask(f.service.transcribeRecording({ audio, kMono48k, live }, {}));
        QFAIL("no error");
    } catch (const std::exception &error) {
        QVERIFY(SpeechTranscriptionService::isNoSpeech(error));
    }
    QCOMPARE(f.utterances(), utterances);
}

void TestSpeechTranscriptionService::endAndCancelWithoutLiveDoNothing()
{
    Fixture f;
    f.service.endLiveTranscription();
    f.service.cancelLiveTranscription();
    f.service.cancelLiveTranscription();
    f.service.appendLiveAudio(SpeechTestData::chunked(tone(1, kMono48k), kMono48k).first());
    QCOMPARE(f.utterances(), 0);
}

void TestSpeechTranscriptionService::quittingStopsLiveRecognition()
{
    // Its worker would otherwise wait for more audio, and hold up the exit with it.
    LogCapture log(Logger::transcription().categoryName());
    Fixture f;
    QTRY_VERIFY(log.messages(kTranscriptionLog).contains(LogCapture::message(SpeechDecoderPool::readyLog)));
    f.service.beginLiveTranscription({}, [](const PartialTranscription &) {});
    f.service.appendLiveAudio(SpeechTestData::chunked(tone(1, kMono48k), kMono48k).first());
    // The worker has taken its audio and waits for more.
    QTRY_VERIFY([&] {
        std::lock_guard lock(f.model->record->lock);
        return f.model->record->samplesHeard > 0;
    }());
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
    QTRY_COMPARE(f.utterances(), 1);
}

void TestSpeechTranscriptionService::quittingStopsATranscriptionUnderWay()
{
    // A long recording on a busy machine: the exit, which waits for the decoding threads, must
    // not wait for the rest of it.
    Fixture f;
    {
        std::lock_guard lock(f.model->record->lock);
        f.model->record->processDelay = std::chrono::milliseconds(3);
    }
    const int seconds = 20;
    const qint64 samples = qint64(seconds) * f.model->sampleRate();
    QCoro::Task<TranscriptionResult> task = f.service.transcribe(tone(seconds, kMono48k), {});
    const auto heard = [&] {
        std::lock_guard lock(f.model->record->lock);
        return f.model->record->samplesHeard;
    };
    QTRY_VERIFY(heard() > 0);
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY2(heard() < samples / 2, qPrintable(u"%1 of %2 samples decoded"_qs.arg(heard()).arg(samples)));
    // Nothing is recognised from a decoding cut short.
    QVERIFY_THROWS_EXCEPTION(RecognitionError, awaitTask(std::move(task)));
}

void TestSpeechTranscriptionService::eachMicrophoneStartsFromItsLastDictation()
{
    Fixture f;
    auto dictate = [&](const QString &device, float amplitude) {
        bool final = false;
        f.service.setInputDevice(device);
        f.service.beginLiveTranscription({}, [&](const PartialTranscription &p) { final = final || p.isFinal; });
        for (const AudioChunk &chunk : SpeechTestData::chunked(tone(2, kMono48k, amplitude), kMono48k))
            f.service.appendLiveAudio(chunk);
        f.service.endLiveTranscription();
        QTRY_VERIFY(final);
    };
    auto lastStart = [&] {
        std::lock_guard lock(f.model->record->lock);
        return f.model->record->startedWith.last();
    };
    dictate(u"usb"_qs, 0.5f);
    QVERIFY(lastStart().empty());
    dictate(u"headset"_qs, 0.1f);
    QVERIFY(lastStart().empty());
    dictate(u"usb"_qs, 0.2f);
    const SpeechNormalization loud = lastStart();
    QCOMPARE(loud.size(), size_t(1));
    dictate(u"headset"_qs, 0.3f);
    const SpeechNormalization quiet = lastStart();
    QCOMPARE(quiet.size(), size_t(1));
    QVERIFY2(loud[0] > 2 * quiet[0], qPrintable(u"%1 %2"_qs.arg(loud[0]).arg(quiet[0])));

    // Decoding the last recording again, not reusing the live result, starts where it started.
    transcribeNow(f.service, tone(3, kMono48k, 0.3f));
    QCOMPARE(lastStart(), quiet);
}

void TestSpeechTranscriptionService::aMicrophoneStartsFromWhatAnEarlierRunMeasured_data()
{
    // What the settings hold before the first run.
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("{\"version\":1,\"microph");
    QTest::newRow("another version") << QByteArray(R"({"version":2,"microphones":[{"device":"usb","mean":[9]}]})");
    QTest::newRow("a mean of text") << QByteArray(R"({"version":1,"microphones":[{"device":"usb","mean":["9"]}]})");
    QTest::newRow("a mean out of range") << QByteArray(
        R"({"version":1,"microphones":[{"device":"usb","mean":[1e300]}]})");
    QTest::newRow("a device that is no text")
        << QByteArray(R"({"version":1,"microphones":[{"device":7,"mean":[9]},{"device":"usb","mean":"9"}]})");
}

void TestSpeechTranscriptionService::aMicrophoneStartsFromWhatAnEarlierRunMeasured()
{
    QFETCH(QByteArray, stored);
    QTemporaryDir folder;
    const QString settings = folder.filePath(u"settings.json"_qs);
    const QString key = QString::fromLatin1(SpeechNormalizationStore::key);
    if (!stored.isNull())
        UserDefaults(settings).setValue(key, stored);

    auto dictate = [](Fixture &f, const QString &device, const QByteArray &audio) {
        bool final = false;
        bool heardNothing = false;
        f.service.setInputDevice(device);
        const std::shared_ptr<LiveTranscription> live
            = f.service.startLiveTranscription({}, [&](const PartialTranscription &p) { final = final || p.isFinal; });
        hear(*live, audio);
        live->end();
        try {
            awaitTask(f.service.transcribeRecording({ audio, kMono48k, live }, {}));
        } catch (const RecognitionError &) {
            heardNothing = true;
        }
        QTest::qWaitFor([&] { return final || heardNothing; });
        std::lock_guard lock(f.model->record->lock);
        return f.model->record->startedWith.last();
    };

    SpeechNormalization measured;
    {
        UserDefaults defaults(settings);
        Fixture f;
        f.service.keepNormalizationsIn(defaults);
        // What cannot be read is no measure: the first dictation measures its own.
        QVERIFY(dictate(f, u"usb"_qs, tone(2, kMono48k, 0.5f)).empty());
        QTRY_VERIFY(defaults.dataValue(key).value_or(stored) != stored);
        // A hold with nothing said measures nothing, and keeps what was measured.
        measured = dictate(f, u"usb"_qs, SpeechTestData::silence(2, kMono48k));
        QVERIFY(!measured.empty());
        QCOMPARE(dictate(f, u"usb"_qs, tone(2, kMono48k, 0.5f)), measured);
    }
    // The next run: the microphone starts from what it measured, another one measures its own.
    UserDefaults defaults(settings);
    Fixture f;
    f.service.keepNormalizationsIn(defaults);
    QCOMPARE(dictate(f, u"usb"_qs, tone(2, kMono48k, 0.2f)), measured);
    QVERIFY(dictate(f, u"headset"_qs, tone(2, kMono48k, 0.4f)).empty());
    QVERIFY(!dictate(f, u"headset"_qs, tone(2, kMono48k, 0.4f)).empty());
}

void TestSpeechTranscriptionService::liveResultIsReusedForTheSameAudio_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("reused");
    QTest::addColumn<QString>("text");

    QTest::newRow("same recording and dictionary") << QString() << true << u"Hello world"_qs;
    QTest::newRow("recording longer than what was heard") << u"longer"_qs << false << u"Hello world"_qs;
    QTest::newRow("another dictionary") << u"dictionary"_qs << false << u"Hello World"_qs;
    QTest::newRow("another format") << u"format"_qs << false << u"Hello world"_qs;
    QTest::newRow("live recognition cancelled") << u"cancel"_qs << false << u"Hello world"_qs;
    QTest::newRow("no live recognition") << u"none"_qs << false << u"Hello world"_qs;
    QTest::newRow("another service's live recognition") << u"other"_qs << false << u"Hello world"_qs;
    QTest::newRow("cut at a pause") << u"pause"_qs << true << u"Hello world Hello world"_qs;
    QTest::newRow("three pieces") << u"minutes"_qs << true << u"Hello world Hello world Hello world"_qs;
}

void TestSpeechTranscriptionService::liveResultIsReusedForTheSameAudio()
{
    QFETCH(QString, change);
    QFETCH(bool, reused);
    QFETCH(QString, text);
    Fixture f;
    QByteArray audio = tone(change == u"minutes"_qs ? 120 : change == u"pause"_qs ? 53 : 10, kMono48k);
    if (change == u"pause"_qs)
        silenceBetween(audio, kMono48k, 46.0, 46.4);
    QStringList dictionary { u"Hello"_qs };
    bool final = false;
    std::shared_ptr<LiveTranscription> live = f.service.startLiveTranscription(
        dictionary, [&](const PartialTranscription &p) { final = final || p.isFinal; });
    hear(*live, audio);
    live->end();
    if (change == u"cancel"_qs)
        live->cancel();
    else
        QTRY_VERIFY(final);
    const int utterances = f.utterances();

    AudioFormat format = kMono48k;
    if (change == u"longer"_qs)
        audio += tone(0.1, kMono48k);
    if (change == u"dictionary"_qs)
        dictionary.append(u"World"_qs);
    if (change == u"format"_qs)
        format = AudioFormat { 44100, 1 };
    if (change == u"none"_qs)
        live.reset();
    SpeechTranscriptionService other(f.model, f.phonemizer);
    if (change == u"other"_qs) {
        bool otherFinal = false;
        live = other.startLiveTranscription(dictionary, [&](const PartialTranscription &p) { otherFinal = p.isFinal; });
        hear(*live, audio);
        live->end();
        QTRY_VERIFY(otherFinal);
    }
    const int before = f.utterances();
    const TranscriptionResult result = awaitTask(f.service.transcribeRecording({ audio, format, live }, dictionary));
    QCOMPARE(result.text, text);
    QCOMPARE(f.utterances() == before, reused);
    if (change.isEmpty())
        QCOMPARE(before, utterances);
}

void TestSpeechTranscriptionService::piecesAreCutAsTheyAreHeard_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("sound"); // "tone", "silence"
    QTest::addColumn<QList<double>>("pauses"); // 0.3 s of silence from each of these seconds
    QTest::addColumn<double>("quieterAt"); // a tenth of a second at half the level; 0 for none
    QTest::addColumn<QList<double>>("cuts"); // seconds

    QTest::newRow("within the first 44 s") << 43.9 << u"tone"_qs << QList<double> {} << 0.0 << QList<double> {};
    QTest::newRow("past 44 s, no pause yet") << 47.0 << u"tone"_qs << QList<double> {} << 0.0 << QList<double> {};
    QTest::newRow("the first pause after 44 s")
        << 58.0 << u"tone"_qs << QList<double> { 46.0 } << 0.0 << QList<double> { 46.05 };
    QTest::newRow("a pause before 44 s does not count")
        << 58.0 << u"tone"_qs << QList<double> { 30.0 } << 49.5 << QList<double> { 49.55 };
    QTest::newRow("no pause: the quietest tenth of the 50th second")
        << 58.0 << u"tone"_qs << QList<double> {} << 49.5 << QList<double> { 49.55 };
    QTest::newRow("digital silence") << 60.0 << u"silence"_qs << QList<double> {} << 0.0 << QList<double> { 44.05 };
    QTest::newRow("three minutes") << 180.0 << u"tone"_qs << QList<double> { 45.0, 90.0, 135.0 } << 0.0
                                   << QList<double> { 45.05, 90.1, 135.05 };
}

void TestSpeechTranscriptionService::piecesAreCutAsTheyAreHeard()
{
    // Each piece is decoded once, while it is heard: the decoder hears every sample once, in
    // as many utterances as there are pieces; and the whole recording, recognised again
    // without live recognition, is cut alike.
    QFETCH(double, seconds);
    QFETCH(QString, sound);
    QFETCH(QList<double>, pauses);
    QFETCH(double, quieterAt);
    QFETCH(QList<double>, cuts);
    Fixture f;
    QByteArray audio = sound == u"silence"_qs ? SpeechTestData::silence(seconds, kMono48k) : tone(seconds, kMono48k);
    for (const double pause : pauses)
        silenceBetween(audio, kMono48k, pause, pause + 0.3);
    if (quieterAt > 0) {
        auto *samples = reinterpret_cast<float *>(audio.data());
        for (qsizetype f = qsizetype(quieterAt * 48000); f < qsizetype((quieterAt + 0.1) * 48000); ++f)
            samples[f] *= 0.5f;
    }
    const auto piecesOf = [&] {
        std::lock_guard lock(f.model->record->lock);
        return f.model->record->utteranceSamples;
    };
    bool final = false;
    const std::shared_ptr<LiveTranscription> live
        = f.service.startLiveTranscription({}, [&](const PartialTranscription &p) { final = final || p.isFinal; });
    // Heard as the capture hands it over, a hundredth of a second at a time.
    for (qsizetype at = 0; at < audio.size(); at += 480 * 4)
        live->append(kMono48k, QByteArrayView(audio).sliced(at, std::min<qsizetype>(480 * 4, audio.size() - at)));
    live->end();
    QTRY_VERIFY_WITH_TIMEOUT(f.utterances() == cuts.size() + 1, 20000);
    const QList<qint64> heard = piecesOf();
    QCOMPARE(heard.size(), cuts.size() + 1);
    qint64 total = 0;
    for (qsizetype i = 0; i < heard.size(); ++i) {
        total += heard[i];
        if (i < cuts.size()) {
            // At 16 kHz, give or take the resampler's few samples.
            QVERIFY2(std::abs(double(total) / 16000.0 - cuts[i]) < 0.01,
                qPrintable(u"piece %1 ends at %2 s"_qs.arg(i + 1).arg(double(total) / 16000.0)));
        }
    }
    QVERIFY2(std::abs(double(total) / 16000.0 - seconds) < 0.01, qPrintable(QString::number(total)));

    // The recording recognised whole, without its live recognition, is cut in the same places.
    const int utterances = f.utterances();
    try {
        awaitTask(f.service.transcribeRecording({ audio, kMono48k, nullptr }, {}), 60000);
    } catch (const std::exception &) {
        // Silence is no speech; its pieces were cut all the same.
    }
    QCOMPARE(piecesOf().mid(utterances), heard);

    // Read a piece at a time from where it was kept, however long, it is never held whole (no
    // more than a second is asked for at once) and is cut alike.
    const int before = f.utterances();
    auto source = std::make_shared<RecordingSource>();
    source->format = kMono48k;
    source->frames = audio.size() / kMono48k.bytesPerFrame();
    qint64 read = 0;
    qint64 largest = 0;
    source->read = [&audio, &read, &largest](qint64 frames) -> std::optional<QByteArray> {
        largest = std::max(largest, frames);
        const QByteArray piece = audio.mid(read, frames * kMono48k.bytesPerFrame());
        read += piece.size();
        return piece;
    };
    try {
        awaitTask(f.service.transcribeSource(source, {}), 60000);
    } catch (const std::exception &) {
        // Silence is no speech, as above.
    }
    QCOMPARE(read, audio.size());
    QVERIFY2(largest <= qint64(kMono48k.sampleRate), qPrintable(QString::number(largest)));
    QCOMPARE(piecesOf().mid(before), heard);
}

void TestSpeechTranscriptionService::waitingRecordingsShareTwoDecoders()
{
    // Seven recordings heard whole at once, as after a hold of the main thread, on a busy machine,
    // and an eighth still recording: never more than two decoders, however many wait; the one under
    // way is heard as it comes, and the waiting ones are written in the order they began, each once.
    auto fake = std::make_shared<FakeSpeechModel>();
    {
        std::lock_guard lock(fake->record->lock);
        fake->record->processDelay = std::chrono::milliseconds(5);
    }
    auto model = std::make_shared<CountedModel>(fake);
    SpeechTranscriptionService service(model, std::make_shared<FakePhonemizer>());
    constexpr int waiting = 7;
    QList<int> finals;
    std::vector<std::shared_ptr<LiveTranscription>> lives;
    for (int i = 0; i < waiting; ++i) {
        lives.push_back(service.startLiveTranscription({}, [&finals, i](const PartialTranscription &partial) {
            if (partial.isFinal)
                finals.append(i);
        }));
        hear(*lives.back(), tone(2, kMono48k));
        lives.back()->end();
    }
    // How many of the waiting ones were written when the one under way was first heard.
    qsizetype writtenWhenHeard = -1;
    bool currentFinal = false;
    const std::shared_ptr<LiveTranscription> current
        = service.startLiveTranscription({}, [&](const PartialTranscription &partial) {
              if (writtenWhenHeard < 0)
                  writtenWhenHeard = finals.size();
              currentFinal = currentFinal || partial.isFinal;
          });
    hear(*current, tone(1, kMono48k));
    QTRY_VERIFY_WITH_TIMEOUT(finals.size() == waiting, 60000);
    QVERIFY2(writtenWhenHeard >= 0 && writtenWhenHeard < waiting - 1, qPrintable(QString::number(writtenWhenHeard)));
    hear(*current, tone(1, kMono48k));
    current->end();
    QTRY_VERIFY_WITH_TIMEOUT(currentFinal, 30000);
    QTest::qWait(100);
    QList<int> inOrder;
    for (int i = 0; i < waiting; ++i)
        inOrder.append(i);
    QCOMPARE(finals, inOrder);
    QCOMPARE(model->mostAlive(), 2);
}

void TestSpeechTranscriptionService::abandonedRecognitionsGiveUpTheirDecoders()
{
    // Two live recognitions let go by their callers before their end, each holding a decoder: the
    // next recording still gets one, and its text.
    auto model = std::make_shared<CountedModel>(std::make_shared<FakeSpeechModel>());
    SpeechTranscriptionService service(model, std::make_shared<FakePhonemizer>());
    for (int i = 0; i < 2; ++i) {
        bool heard = false;
        const std::shared_ptr<LiveTranscription> dropped
            = service.startLiveTranscription({}, [&heard](const PartialTranscription &) { heard = true; });
        hear(*dropped, tone(1, kMono48k));
        QTRY_VERIFY(heard);
    }
    bool final = false;
    const std::shared_ptr<LiveTranscription> next
        = service.startLiveTranscription({}, [&final](const PartialTranscription &p) { final = final || p.isFinal; });
    hear(*next, tone(1, kMono48k));
    next->end();
    QTRY_VERIFY_WITH_TIMEOUT(final, 20000);
    QVERIFY(model->mostAlive() <= 2);
}

QTEST_GUILESS_MAIN(TestSpeechTranscriptionService)
#include "tst_SpeechTranscriptionService.moc"
