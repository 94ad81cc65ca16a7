// The first dictation from a microphone when the user pauses before speaking: each LibriVox clip of
// Debian's pocketsphinx-testdata after a pause of 0 to 3 s (and a second of the same background
// after it, before the release), in digital silence and in white room noise at -50 dBFS, dictated
//   - first: from a microphone nothing was dictated from yet, as after a launch or a change of
//     microphone,
//   - later: from a microphone one other clip was dictated from just before,
// each recognised live and its result reused, as the user gets it; and the same recording given to
// stock `pocketsphinx_continuous` (Debian's pocketsphinx package) with the same model, as it comes
// (three passes) and in the one pass Tavro decodes in. The figure is the share of the reference's
// words the text has. Target: first within 0.1 of later, and never
// below stock. The table is printed at the end.
#include "OffscreenBenchMain.h"
#include "Platform/Resampler.h"
#include "Platform/WavFile.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "support/AwaitTask.h"
#include "support/SpeechTestData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const AudioFormat kCapture { 48000, 1 };
constexpr double kClipRate = 16000;
const QString kModel = u"/usr/share/pocketsphinx/model/en-us"_qs;
const QString kStock = u"/usr/bin/pocketsphinx_continuous"_qs;

struct Row
{
    bool noisy = false;
    double pause = 0;
    QString clip;
    double first = 0;
    double later = 0;
    double stock = 0;
    double stockOnePass = 0;
};

std::vector<Row> &rows()
{
    static std::vector<Row> *const all = new std::vector<Row>;
    return *all;
}

// The clip's samples at 16 kHz, as floats.
std::vector<float> samplesOf(const SpeechTestData::Clip &clip)
{
    const std::optional<WavAudio> wav = WavFile::read(clip.path);
    if (!wav || wav->format.channelCount != 1)
        return {};
    const auto *samples = reinterpret_cast<const float *>(wav->samples.constData());
    return Resampler::resample(samples, wav->frameCount(), wav->format.sampleRate, kClipRate);
}

// `pause` seconds of background, the speech, and a second of background: at 16 kHz. The background
// is digital silence, or white noise of -50 dBFS (RMS) over the whole recording.
std::vector<float> recording(const std::vector<float> &speech, double pause, bool noisy)
{
    std::vector<float> out(size_t(pause * kClipRate), 0.0f);
    out.insert(out.end(), speech.begin(), speech.end());
    out.resize(out.size() + size_t(kClipRate), 0.0f);
    if (noisy) {
        // Uniform noise of this amplitude has an RMS of amplitude / sqrt(3).
        const float amplitude = float(std::pow(10.0, -50.0 / 20.0) * std::sqrt(3.0));
        quint32 state = 0x9E3779B9u;
        for (float &sample : out) {
            state = state * 1664525u + 1013904223u;
            sample += amplitude * (float(state >> 8) / float(1u << 24) * 2.0f - 1.0f);
        }
    }
    return out;
}

QByteArray captured(const std::vector<float> &samples)
{
    const std::vector<float> resampled
        = Resampler::resample(samples.data(), qsizetype(samples.size()), kClipRate, kCapture.sampleRate);
    return QByteArray(reinterpret_cast<const char *>(resampled.data()), qsizetype(resampled.size() * sizeof(float)));
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A dictation as the user makes it: live recognition of every chunk, then the whole recording.
QString dictate(SpeechTranscriptionService &service, const QByteArray &audio)
{
    auto final = std::make_shared<bool>(false);
    const std::shared_ptr<LiveTranscription> live
        = service.startLiveTranscription({}, [final](const PartialTranscription &p) { *final = *final || p.isFinal; });
    for (const AudioChunk &chunk : SpeechTestData::chunked(audio, kCapture))
        live->append(chunk.format, chunk.data);
    live->end();
    QString text;
    try {
        text = awaitTask(service.transcribeRecording({ audio, kCapture, live }, {})).text;
    } catch (const std::exception &) { }
    waitUntil([&] { return *final; });
    return text;
}

// What stock pocketsphinx_continuous hears in the recording: every utterance it finds, joined.
QString stock(const std::vector<float> &samples, const QString &folder, const QStringList &options = {})
{
    const QString path = folder + u"/recording.wav"_qs;
    QFile::remove(path);
    const QByteArrayView bytes(
        reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * sizeof(float)));
    if (!WavFile::write(path, AudioFormat { kClipRate, 1 }, {}, bytes))
        return {};
    QProcess process;
    const QStringList arguments { u"-infile"_qs, path, u"-hmm"_qs, kModel + u"/en-us"_qs, u"-lm"_qs,
        kModel + u"/en-us.lm.bin"_qs, u"-dict"_qs, kModel + u"/cmudict-en-us.dict"_qs, u"-logfn"_qs, u"/dev/null"_qs };
    process.start(kStock, arguments + options);
    process.waitForFinished(120000);
    return QString::fromUtf8(process.readAllStandardOutput()).simplified();
}

SpeechTranscriptionService &service()
{
    static SpeechTranscriptionService *const instance = [] {
        auto *s = new SpeechTranscriptionService;
        s->setCapturedFormat(kCapture);
        return s;
    }();
    return *instance;
}

// One pause in one background, every clip. The arguments: the pause in milliseconds, and 1 for
// room noise.
void BM_FirstDictation(benchmark::State &state)
{
    SpeechTranscriptionService &s = service();
    const double pause = double(state.range(0)) / 1000;
    const bool noisy = state.range(1) != 0;
    const QList<SpeechTestData::Clip> clips = SpeechTestData::librivoxClips();
    QTemporaryDir folder;
    static int microphone = 0;
    double worstGap = 0;
    double belowStock = 0;
    for (auto _ : state) {
        for (qsizetype i = 0; i < clips.size(); ++i) {
            const std::vector<float> speech = samplesOf(clips[i]);
            const std::vector<float> samples = recording(speech, pause, noisy);
            const QByteArray audio = captured(samples);
            Row row { noisy, pause, clips[i].id.section(u'-', -1), 0, 0, 0 };

            s.setInputDevice(u"first %1"_qs.arg(++microphone));
            row.first = SpeechTestData::sharedWordFraction(clips[i].reference, dictate(s, audio));

            s.setInputDevice(u"later %1"_qs.arg(++microphone));
            const std::vector<float> before = recording(samplesOf(clips[(i + 1) % clips.size()]), 0, noisy);
            dictate(s, captured(before));
            row.later = SpeechTestData::sharedWordFraction(clips[i].reference, dictate(s, audio));

            row.stock = SpeechTestData::sharedWordFraction(clips[i].reference, stock(samples, folder.path()));
            row.stockOnePass = SpeechTestData::sharedWordFraction(clips[i].reference,
                stock(samples, folder.path(), { u"-fwdflat"_qs, u"no"_qs, u"-bestpath"_qs, u"no"_qs }));
            worstGap = std::max(worstGap, row.later - row.first);
            belowStock += row.first < row.stock ? 1 : 0;
            rows().push_back(row);
        }
    }
    s.setInputDevice({});
    state.counters["worst_first_below_later"] = worstGap;
    state.counters["first_below_stock"] = belowStock;
}
BENCHMARK(BM_FirstDictation)
    ->ArgsProduct({ { 0, 500, 1000, 1500, 2000, 3000 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void printTable()
{
    if (rows().empty())
        return;
    std::printf("\nShare of the reference words (first: a new microphone's first dictation; later: after one "
                "other clip; stock: pocketsphinx_continuous)\n");
    std::printf(
        "%-8s %6s %-6s %6s %6s %6s %6s  %s\n", "room", "pause", "clip", "first", "later", "stock", "1-pass", "");
    int farBelowLater = 0;
    int belowStock = 0;
    int belowOnePass = 0;
    double firstSum = 0;
    double laterSum = 0;
    double stockSum = 0;
    double onePassSum = 0;
    for (const Row &row : rows()) {
        const bool far = row.later - row.first > 0.1 + 1e-9;
        const bool below = row.first < row.stock - 1e-9;
        farBelowLater += far ? 1 : 0;
        belowStock += below ? 1 : 0;
        belowOnePass += row.first < row.stockOnePass - 1e-9 ? 1 : 0;
        firstSum += row.first;
        laterSum += row.later;
        stockSum += row.stock;
        onePassSum += row.stockOnePass;
        std::printf("%-8s %6.1f %-6s %6.2f %6.2f %6.2f %6.2f  %s%s\n", row.noisy ? "-50 dBFS" : "silent", row.pause,
            qPrintable(row.clip), row.first, row.later, row.stock, row.stockOnePass, far ? " first<later-0.1" : "",
            below ? " first<stock" : "");
    }
    const double n = double(rows().size());
    std::printf("Means over %zu recordings: first %.2f, later %.2f, stock %.2f, stock in one pass %.2f; first more "
                "than 0.1 below later in %d, below stock in %d, below stock in one pass in %d\n",
        rows().size(), firstSum / n, laterSum / n, stockSum / n, onePassSum / n, farBelowLater, belowStock,
        belowOnePass);
}

} // namespace

int main(int argc, char **argv)
{
    const int result = runBenchmarks(argc, argv);
    printTable();
    std::fflush(stdout);
    return result;
}
