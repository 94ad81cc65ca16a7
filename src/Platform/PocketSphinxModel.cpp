#include "Platform/PocketSphinxModel.h"

#include "Platform/MemoryRelease.h"
#include "Platform/SpeechModelProbe.h"

#include <QFile>
#include <QSet>
#include <QTemporaryFile>

#include <mutex>
#include <vector>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

namespace {

std::mutex &initLock()
{
    static std::mutex lock;
    return lock;
}

// Decodes the same short stretch of faint noise before every utterance. The decoder carries
// state from one utterance into the next (its fast Gaussian selection starts from the previous
// frame's choice, its cepstral mean adapts); after this prelude every utterance starts from one
// state, so a recording gives the same text whether it was decoded live, again afterwards, or
// by another decoder.
const std::vector<int16> &prelude()
{
    static const std::vector<int16> samples = [] {
        std::vector<int16> out(8000);
        quint32 state = 0x2545F491u;
        for (int16 &sample : out) {
            state = state * 1664525u + 1013904223u;
            sample = int16(int(state >> 24) % 200 - 100);
        }
        return out;
    }();
    return samples;
}

// The word a pronunciation-dictionary line gives: "read(2) R EH D" is a second pronunciation
// of "read".
QByteArrayView headword(QByteArrayView line)
{
    qsizetype end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '(')
        ++end;
    return line.first(end);
}

// The first pronunciation `path` gives `word`, read from the file: only words being taught are
// looked up, so the whole dictionary need not stay in memory.
std::optional<QStringList> dictionaryPronunciation(const QString &path, const QByteArray &word)
{
    QFile file(path);
    if (word.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (!line.startsWith(word) || headword(line) != word)
            continue;
        const QString phones = QString::fromUtf8(line.mid(line.indexOf(' '))).simplified();
        if (!phones.isEmpty())
            return phones.split(u' ');
    }
    return std::nullopt;
}

// The words of a language model; empty when it cannot be read.
QSet<QByteArray> languageModelWords(const QByteArray &path)
{
    QSet<QByteArray> words;
    logmath_t *logmath = logmath_init(1.0001, 0, 0);
    ngram_model_t *model = ngram_model_read(nullptr, path.constData(), NGRAM_AUTO, logmath);
    logmath_free(logmath);
    if (!model)
        return words;
    const uint32 count = ngram_model_get_counts(model)[0];
    words.reserve(qsizetype(count));
    for (uint32 id = 0; id < count; ++id) {
        if (const char *word = ngram_word(model, int32(id)))
            words.insert(QByteArray(word));
    }
    ngram_model_free(model);
    return words;
}

// The decoder normalises each cepstral coefficient by its running mean, which starts from the
// model's average and adapts only after a few seconds. A microphone's level and colour are far
// from that average, so the start of an utterance would be misheard. An utterance starts from
// what the previous dictation measured on the same microphone; without one, the mean is first
// measured on the utterance's own opening seconds (or all of it, when shorter), and decoding
// starts once they have been heard.
constexpr qsizetype kOpeningSamples = 16000 * 3 / 2;

// The mean cepstrum of the speech fed to it, computed with a front end of the decoder's own
// configuration (which leaves out silence), block by block as the audio arrives.
class CepstralMeanMeter
{
public:
    explicit CepstralMeanMeter(cmd_ln_t *config)
        : m_fe(fe_init_auto_r(config))
    {
        if (m_fe)
            m_width = fe_get_output_size(m_fe);
        if (m_width > 0)
            m_frames = static_cast<mfcc_t **>(ckd_calloc_2d(kFrames + 1, size_t(m_width), sizeof(mfcc_t)));
    }
    ~CepstralMeanMeter()
    {
        if (m_frames)
            ckd_free_2d(m_frames);
        if (m_fe)
            fe_free(m_fe);
    }
    CepstralMeanMeter(const CepstralMeanMeter &) = delete;
    CepstralMeanMeter &operator=(const CepstralMeanMeter &) = delete;

    void start()
    {
        m_sums.assign(size_t(std::max(m_width, 0)), 0.0);
        m_count = 0;
        if (m_frames)
            fe_start_utt(m_fe);
    }

    void add(const int16 *samples, size_t count)
    {
        while (m_frames && count > 0) {
            int32 frames = kFrames;
            const size_t before = count;
            fe_process_frames(m_fe, &samples, &count, m_frames, &frames, nullptr);
            accumulate(frames);
            if (count == before && frames == 0)
                break;
        }
    }

    SpeechNormalization finish()
    {
        if (!m_frames)
            return {};
        int32 last = 0;
        fe_end_utt(m_fe, m_frames[0], &last);
        accumulate(last);
        if (m_count == 0)
            return {};
        SpeechNormalization mean(m_sums.size());
        for (size_t c = 0; c < mean.size(); ++c)
            mean[c] = float(m_sums[c] / double(m_count));
        return mean;
    }

private:
    static constexpr int32 kFrames = 32;

    void accumulate(int32 frames)
    {
        for (int32 f = 0; f < frames; ++f) {
            for (int c = 0; c < m_width; ++c)
                m_sums[size_t(c)] += double(m_frames[f][c]);
        }
        m_count += frames;
    }

    fe_t *m_fe = nullptr;
    int m_width = 0;
    mfcc_t **m_frames = nullptr;
    std::vector<double> m_sums;
    qint64 m_count = 0;
};

class PocketSphinxDecoder final : public SpeechDecoder
{
public:
    PocketSphinxDecoder(ps_decoder_t *ps, cmd_ln_t *config, QString fullDictionary)
        : m_ps(ps)
        , m_config(config)
        , m_meter(ps_get_config(ps))
        , m_fullDictionary(std::move(fullDictionary))
    {
        cmn_t *cmn = ps_get_feat(m_ps)->cmn_struct;
        m_modelMean.resize(size_t(cmn->veclen));
        cmn_live_get(cmn, m_modelMean.data());
        runPrelude();
    }

    ~PocketSphinxDecoder() override
    {
        ps_free(m_ps);
        cmd_ln_free_r(m_config);
    }

    bool startUtterance(const SpeechNormalization &normalization) override
    {
        if (m_dirty)
            runPrelude();
        m_dirty = true;
        m_measured.clear();
        m_meter.start();
        m_opening.clear();
        m_started = false;
        m_measuring = normalization.size() != m_modelMean.size();
        if (m_measuring)
            return true;
        m_started = begin(normalization);
        return m_started;
    }

    bool process(const qint16 *samples, qsizetype count) override
    {
        m_meter.add(samples, size_t(count));
        if (m_started)
            return ps_process_raw(m_ps, samples, size_t(count), FALSE, FALSE) >= 0;
        if (!m_measuring)
            return false;
        m_opening.insert(m_opening.end(), samples, samples + count);
        if (qsizetype(m_opening.size()) < kOpeningSamples)
            return true;
        return beginWithOpening();
    }

    QString partialText() override
    {
        if (!m_started)
            return {};
        const char *hyp = ps_get_hyp(m_ps, nullptr);
        return hyp ? QString::fromUtf8(hyp) : QString();
    }

    std::optional<RecognizedSpeech> endUtterance() override
    {
        if (!m_started && !(m_measuring && beginWithOpening()))
            return std::nullopt;
        m_started = false;
        m_measured = m_meter.finish();
        if (ps_end_utt(m_ps) < 0)
            return std::nullopt;
        RecognizedSpeech speech;
        const char *hyp = ps_get_hyp(m_ps, nullptr);
        speech.text = hyp ? QString::fromUtf8(hyp).simplified() : QString();
        return speech;
    }

    SpeechNormalization measuredNormalization() const override { return m_measured; }

    bool hasWord(const QString &word) override
    {
        char *phones = ps_lookup_word(m_ps, word.toUtf8().constData());
        if (!phones)
            return false;
        ckd_free(phones);
        return true;
    }

    std::optional<QStringList> modelPronunciation(const QString &word) override
    {
        return dictionaryPronunciation(m_fullDictionary, word.toUtf8());
    }

    QStringList addWords(const QList<PronouncedWord> &words) override
    {
        QStringList refused;
        for (qsizetype i = 0; i < words.size(); ++i) {
            // Rebuilding the search after each word costs a tenth of a second; once at the end
            // is enough.
            const bool last = i == words.size() - 1;
            const QByteArray word = words[i].word.toUtf8();
            const QByteArray phones = words[i].phones.join(u' ').toUtf8();
            if (ps_add_word(m_ps, word.constData(), phones.constData(), last ? TRUE : FALSE) < 0)
                refused.append(words[i].word);
        }
        return refused;
    }

private:
    bool begin(const std::vector<mfcc_t> &mean)
    {
        cmn_live_set(ps_get_feat(m_ps)->cmn_struct, mean.data());
        ps_start_stream(m_ps);
        return ps_start_utt(m_ps) >= 0;
    }

    // The mean cepstrum of `samples`, computed with the decoder's own front end (which leaves
    // out silence); the model's average when there is nothing to measure.
    std::vector<mfcc_t> meanOf(const std::vector<int16> &samples)
    {
        std::vector<mfcc_t> mean = m_modelMean;
        fe_t *fe = ps_get_fe(m_ps);
        const int width = fe_get_output_size(fe);
        if (samples.empty() || width != int(mean.size()))
            return mean;
        const int32 capacity = int32(samples.size() / 160 + 8);
        mfcc_t **cepstra = static_cast<mfcc_t **>(ckd_calloc_2d(size_t(capacity) + 1, size_t(width), sizeof(mfcc_t)));
        int32 frames = capacity;
        const int16 *cursor = samples.data();
        size_t remaining = samples.size();
        fe_start_utt(fe);
        fe_process_frames(fe, &cursor, &remaining, cepstra, &frames, nullptr);
        int32 last = 0;
        fe_end_utt(fe, cepstra[frames], &last);
        frames += last;
        if (frames > 0) {
            std::vector<double> sums(size_t(width), 0.0);
            for (int32 f = 0; f < frames; ++f) {
                for (int c = 0; c < width; ++c)
                    sums[size_t(c)] += double(cepstra[f][c]);
            }
            for (int c = 0; c < width; ++c)
                mean[size_t(c)] = mfcc_t(sums[size_t(c)] / frames);
        }
        ckd_free_2d(cepstra);
        return mean;
    }

    bool beginWithOpening()
    {
        m_measuring = false;
        m_started = begin(meanOf(m_opening));
        const bool ok = m_started
            && (m_opening.empty() || ps_process_raw(m_ps, m_opening.data(), m_opening.size(), FALSE, FALSE) >= 0);
        m_opening.clear();
        return ok;
    }

    void runPrelude()
    {
        if (!begin(m_modelMean))
            return;
        const std::vector<int16> &samples = prelude();
        ps_process_raw(m_ps, samples.data(), samples.size(), FALSE, FALSE);
        ps_end_utt(m_ps);
    }

    ps_decoder_t *m_ps;
    cmd_ln_t *m_config;
    CepstralMeanMeter m_meter;
    QString m_fullDictionary;
    std::vector<mfcc_t> m_modelMean;
    SpeechNormalization m_measured;
    std::vector<int16> m_opening;
    bool m_measuring = false;
    bool m_started = false;
    bool m_dirty = false;
};

} // namespace

PocketSphinxModel::PocketSphinxModel(QString modelDirectory)
    : m_directory(std::move(modelDirectory))
{ }

QString PocketSphinxModel::acousticModel() const
{
    return m_directory + u"/en-us"_qs;
}

QString PocketSphinxModel::languageModel() const
{
    return m_directory + u"/en-us.lm.bin"_qs;
}

QString PocketSphinxModel::dictionary() const
{
    return m_directory + u"/cmudict-en-us.dict"_qs;
}

bool PocketSphinxModel::isInstalled() const
{
    return SpeechModelProbe::modelFilesExist(m_directory);
}

QString PocketSphinxModel::loadedDictionary()
{
    if (m_loadedDictionary)
        return m_loadedDictionary->fileName();
    // The full dictionary holds 134,723 pronunciations; the decoder keeps each in memory, but can
    // only ever hear the words of its language model (and those it is taught).
    const QSet<QByteArray> known = languageModelWords(languageModel().toUtf8());
    QFile full(dictionary());
    auto filtered = std::make_unique<QTemporaryFile>();
    if (known.isEmpty() || !full.open(QIODevice::ReadOnly) || !filtered->open())
        return dictionary();
    while (!full.atEnd()) {
        const QByteArray line = full.readLine();
        if (known.contains(headword(line).toByteArray()))
            filtered->write(line);
    }
    if (!filtered->flush())
        return dictionary();
    filtered->close();
    m_loadedDictionary = std::move(filtered);
    return m_loadedDictionary->fileName();
}

std::unique_ptr<SpeechDecoder> PocketSphinxModel::createDecoder()
{
    if (!isInstalled())
        return nullptr;
    std::lock_guard lock(initLock());
    static std::once_flag quiet;
    // The library reports every step of loading on stderr.
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    const QByteArray hmm = acousticModel().toUtf8();
    const QByteArray lm = languageModel().toUtf8();
    const QByteArray dict = loadedDictionary().toUtf8();
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
        dict.constData(), "-logfn", "/dev/null",
        // One pass, no word lattice: the second pass and the lattice search take time in
        // proportion to the utterance once it has ended (over a second for 50 seconds), and a
        // dictation must be answered as soon as the user stops speaking. On recorded speech the
        // single pass is as accurate. Without a lattice there are no word posteriors, so no
        // confidence is reported.
        "-fwdflat", "no", "-bestpath", "no", nullptr);
    if (!config)
        return nullptr;
    ps_decoder_t *ps = ps_init(config);
    // Loading reads the model through many short-lived buffers; give what they held back.
    releaseFreedMemory();
    if (!ps) {
        cmd_ln_free_r(config);
        return nullptr;
    }
    return std::make_unique<PocketSphinxDecoder>(ps, config, dictionary());
}

std::shared_ptr<SpeechModel> SpeechModel::system()
{
    static const auto model = std::make_shared<PocketSphinxModel>(SpeechModelProbe::modelDirectory());
    return model;
}
