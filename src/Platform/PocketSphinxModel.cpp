#include "Platform/PocketSphinxModel.h"

#include <QFileInfo>

#include <mutex>
#include <vector>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

namespace {

std::mutex &initLock()
{
    static std::mutex lock;
    return lock;
}

bool isFiller(const char *word)
{
    // <s>, </s>, <sil>, [NOISE], [SPEECH]: silence and noise, not words.
    return !word || word[0] == '<' || word[0] == '[';
}

// Decodes the same short stretch of faint noise before every utterance. The decoder carries
// state from one utterance into the next (its fast Gaussian selection starts from the previous
// frame's choice, its cepstral mean adapts); after this prelude and a reset of the mean, every
// utterance starts from one state, so a recording gives the same text and confidence whether
// it was decoded live, again afterwards, or by another decoder.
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

class PocketSphinxDecoder final : public SpeechDecoder
{
public:
    PocketSphinxDecoder(ps_decoder_t *ps, cmd_ln_t *config)
        : m_ps(ps)
        , m_config(config)
    {
        cmn_t *cmn = ps_get_feat(m_ps)->cmn_struct;
        m_initialMean.resize(size_t(cmn->veclen));
        cmn_live_get(cmn, m_initialMean.data());
        runPrelude();
    }

    ~PocketSphinxDecoder() override
    {
        ps_free(m_ps);
        cmd_ln_free_r(m_config);
    }

    bool startUtterance() override
    {
        if (m_dirty)
            runPrelude();
        m_dirty = true;
        return begin();
    }

    bool process(const qint16 *samples, qsizetype count) override
    {
        return ps_process_raw(m_ps, samples, size_t(count), FALSE, FALSE) >= 0;
    }

    QString partialText() override
    {
        const char *hyp = ps_get_hyp(m_ps, nullptr);
        return hyp ? QString::fromUtf8(hyp) : QString();
    }

    std::optional<RecognizedSpeech> endUtterance() override
    {
        if (ps_end_utt(m_ps) < 0)
            return std::nullopt;
        RecognizedSpeech speech;
        const char *hyp = ps_get_hyp(m_ps, nullptr);
        speech.text = hyp ? QString::fromUtf8(hyp).simplified() : QString();
        if (speech.text.isEmpty())
            return speech;
        // Computes the word posteriors that the segments report.
        (void)ps_get_prob(m_ps);
        logmath_t *lmath = ps_get_logmath(m_ps);
        double sum = 0;
        int words = 0;
        for (ps_seg_t *seg = ps_seg_iter(m_ps); seg; seg = ps_seg_next(seg)) {
            if (isFiller(ps_seg_word(seg)))
                continue;
            int32 acoustic = 0, language = 0, backoff = 0;
            sum += logmath_exp(lmath, ps_seg_prob(seg, &acoustic, &language, &backoff));
            ++words;
        }
        speech.confidence = words ? sum / words : 0.0;
        return speech;
    }

    bool hasWord(const QString &word) override
    {
        char *phones = ps_lookup_word(m_ps, word.toUtf8().constData());
        if (!phones)
            return false;
        ckd_free(phones);
        return true;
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
    bool begin()
    {
        cmn_live_set(ps_get_feat(m_ps)->cmn_struct, m_initialMean.data());
        ps_start_stream(m_ps);
        return ps_start_utt(m_ps) >= 0;
    }

    void runPrelude()
    {
        if (!begin())
            return;
        const std::vector<int16> &samples = prelude();
        ps_process_raw(m_ps, samples.data(), samples.size(), FALSE, FALSE);
        ps_end_utt(m_ps);
    }

    ps_decoder_t *m_ps;
    cmd_ln_t *m_config;
    std::vector<mfcc_t> m_initialMean;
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
    for (const QString &file : { acousticModel() + u"/mdef"_qs, acousticModel() + u"/means"_qs, languageModel(),
             dictionary() }) {
        if (!QFileInfo(file).isReadable())
            return false;
    }
    return true;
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
    const QByteArray dict = dictionary().toUtf8();
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
        dict.constData(), "-logfn", "/dev/null", nullptr);
    if (!config)
        return nullptr;
    ps_decoder_t *ps = ps_init(config);
    if (!ps) {
        cmd_ln_free_r(config);
        return nullptr;
    }
    return std::make_unique<PocketSphinxDecoder>(ps, config);
}

std::shared_ptr<SpeechModel> SpeechModel::system()
{
    static const auto model = std::make_shared<PocketSphinxModel>(QStringLiteral(TAVRO_SPEECH_MODEL_DIR));
    return model;
}
