#include "Platform/Linux/PocketSphinxModel.h"

#include "Platform/Linux/PocketSphinxLanguageModel.h"
#include "Platform/MemoryRelease.h"
#include "Platform/SpeechModelProbe.h"
#include "Platform/TemporaryFolder.h"

#include <QFile>
#include <QSet>
#include <QTemporaryFile>

#include <functional>
#include <mutex>
#include <tuple>
#include <vector>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>

namespace {

// Decodes the same short stretch of faint noise before every utterance. The decoder carries
// state from one utterance into the next (its fast Gaussian selection starts from the previous
// frame's choice, its cepstral mean adapts); after this prelude every utterance starts from one
// state, so a recording gives the same text whether it was decoded live, again afterwards, or
// by another decoder. Never destroyed: a decoder loaded in the background may still use it while
// the process exits.
const std::vector<int16> &prelude()
{
    static const std::vector<int16> *const samples = [] {
        auto *out = new std::vector<int16>(8000);
        quint32 state = 0x2545F491u;
        for (int16 &sample : *out) {
            state = state * 1664525u + 1013904223u;
            sample = int16(int(state >> 24) % 200 - 100);
        }
        return out;
    }();
    return *samples;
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

// A new empty file in this process's private temporary folder; nothing when there is none.
std::unique_ptr<QTemporaryFile> temporaryFile(const QString &name)
{
    const QString folder = TemporaryFolder::path();
    if (folder.isEmpty())
        return nullptr;
    auto file = std::make_unique<QTemporaryFile>(folder + u'/' + name + u"-XXXXXX"_qs);
    if (!file->open())
        return nullptr;
    return file;
}

// The decoder normalises each cepstral coefficient by its running mean, which starts from the
// model's average and adapts only after a few seconds. A microphone's level and colour are far
// from that average, so the start of an utterance would be misheard. An utterance starts from
// what an earlier dictation measured on the same microphone; without one, the mean is first
// measured on the utterance's own speech, and decoding starts once that much speech has been
// heard (or at the end of an utterance with less). The user's pause before speaking is never part
// of it: digital silence or room noise is far from any voice.
constexpr qint64 kSpeechFramesToMeasure = 200;
// Fewer frames of speech than this say too little of the microphone; the model's average serves.
constexpr qint64 kFewestSpeechFrames = 30;

// The mean cepstrum of the speech fed to it: the frames a front end of the decoder's own
// configuration judges speech, without the silence the decoder keeps around speech and without
// what it judged before it had heard the room long enough to know its noise (a quiet start is
// taken for speech until then). Fed block by block as the audio arrives.
class SpeechMeter
{
public:
    explicit SpeechMeter(cmd_ln_t *config)
    {
        // The frames kept before and after speech, so that the decoder hears a word's edges, are
        // silence here; the meter's own front end keeps none.
        const long before = cmd_ln_int_r(config, "-vad_prespeech");
        const long after = cmd_ln_int_r(config, "-vad_postspeech");
        cmd_ln_set_int_r(config, "-vad_prespeech", 0);
        cmd_ln_set_int_r(config, "-vad_postspeech", 0);
        m_fe = fe_init_auto_r(config);
        cmd_ln_set_int_r(config, "-vad_prespeech", before);
        cmd_ln_set_int_r(config, "-vad_postspeech", after);
        if (m_fe) {
            m_width = fe_get_output_size(m_fe);
            int frameSize = 0;
            fe_get_input_size(m_fe, &m_shift, &frameSize);
        }
        if (m_width > 0 && m_shift > 0)
            m_frames = static_cast<mfcc_t **>(ckd_calloc_2d(kFrames + 1, size_t(m_width), sizeof(mfcc_t)));
    }
    ~SpeechMeter()
    {
        if (m_frames)
            ckd_free_2d(m_frames);
        if (m_fe)
            fe_free(m_fe);
    }
    SpeechMeter(const SpeechMeter &) = delete;
    SpeechMeter &operator=(const SpeechMeter &) = delete;

    void start()
    {
        m_sums.assign(size_t(std::max(m_width, 0)), 0.0);
        m_count = 0;
        m_heard = 0;
        if (m_frames)
            fe_start_utt(m_fe);
    }

    void add(const int16 *samples, size_t count)
    {
        // A frame shift at a time, so that every frame is known to come before or after the
        // settling time.
        while (m_frames && count > 0) {
            size_t block = std::min(count, size_t(m_shift));
            const size_t given = block;
            int32 frames = kFrames;
            fe_process_frames(m_fe, &samples, &block, m_frames, &frames, nullptr);
            const size_t used = given - block;
            if (used == 0 && frames == 0)
                break;
            count -= used;
            m_heard += qint64(used);
            if (m_heard > kSettlingSamples)
                accumulate(frames);
        }
    }

    // The frames of speech measured so far.
    qint64 speechFrames() const { return m_count; }

    // The mean so far; empty when no speech was measured.
    SpeechNormalization mean() const
    {
        if (m_count == 0)
            return {};
        SpeechNormalization mean(m_sums.size());
        for (size_t c = 0; c < mean.size(); ++c)
            mean[c] = float(m_sums[c] / double(m_count));
        return mean;
    }

    SpeechNormalization finish()
    {
        if (!m_frames)
            return {};
        int32 last = 0;
        fe_end_utt(m_fe, m_frames[0], &last);
        if (m_heard > kSettlingSamples)
            accumulate(last);
        return mean();
    }

private:
    static constexpr int32 kFrames = 32;
    // Half a second: the front end's estimate of the room's noise starts from nothing.
    static constexpr qint64 kSettlingSamples = 8000;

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
    int m_shift = 0;
    mfcc_t **m_frames = nullptr;
    std::vector<double> m_sums;
    qint64 m_count = 0;
    qint64 m_heard = 0;
};

} // namespace

// What the model's decoders share: the model's files, the pronunciations the decoders load,
// the full dictionary's index and the language model's layout, each made once.
struct PocketSphinxModel::Files
{
    QString acousticModel;
    QString languageModel;
    QString dictionary;

    std::mutex lock;
    std::unique_ptr<QTemporaryFile> loaded;
    // Words of the language model the full dictionary has no pronunciation for.
    QSet<QByteArray> unpronounced;
    bool trieRead = false;
    std::optional<PocketSphinxLanguageModel> trie;
    // The full dictionary and the start of each of its lines, in order of their words (a
    // word's first pronunciation first).
    QByteArray entries;
    std::vector<quint32> lines;
    bool indexed = false;

    // The pronunciations the decoder loads: those of the language model's words. Called with the
    // lock held.
    QString loadedDictionary()
    {
        if (loaded && QFile::exists(loaded->fileName()))
            return loaded->fileName();
        loaded.reset();
        // The full dictionary holds 134,723 pronunciations; the decoder keeps each in memory, but
        // can only ever hear the words of its language model (and those it is taught).
        QSet<QByteArray> known;
        if (const std::optional<PocketSphinxLanguageModel> &layout = languageModelLayout()) {
            const QList<QByteArray> words = layout->words();
            known = QSet<QByteArray>(words.begin(), words.end());
        }
        QFile full(dictionary);
        std::unique_ptr<QTemporaryFile> filtered = temporaryFile(u"dictionary"_qs);
        if (known.isEmpty() || !filtered || !full.open(QIODevice::ReadOnly))
            return dictionary;
        QSet<QByteArray> pronounced;
        while (!full.atEnd()) {
            const QByteArray line = full.readLine();
            const QByteArray word = headword(line).toByteArray();
            if (known.contains(word)) {
                filtered->write(line);
                pronounced.insert(word);
            }
        }
        if (!filtered->flush())
            return dictionary;
        filtered->close();
        // Made anew rather than what is left of `known`, which would keep the size of the whole.
        unpronounced.clear();
        for (const QByteArray &word : std::as_const(known)) {
            if (!pronounced.contains(word))
                unpronounced.insert(word);
        }
        loaded = std::move(filtered);
        return loaded->fileName();
    }

    // The first pronunciation the full dictionary gives `word`. The whole file is read and
    // indexed at the first look-up, so teaching many words costs one pass over it; the index is
    // let go once they are taught (`forgetPronunciations`).
    std::optional<QStringList> pronunciation(const QByteArray &word)
    {
        std::lock_guard guard(lock);
        if (!indexed) {
            indexed = true;
            QFile full(dictionary);
            if (full.open(QIODevice::ReadOnly))
                entries = full.readAll();
            for (qsizetype at = 0; at < entries.size();) {
                lines.push_back(quint32(at));
                const qsizetype end = entries.indexOf('\n', at);
                at = end < 0 ? entries.size() : end + 1;
            }
            std::stable_sort(lines.begin(), lines.end(),
                [this](quint32 a, quint32 b) { return headword(lineAt(a)) < headword(lineAt(b)); });
        }
        if (word.isEmpty())
            return std::nullopt;
        const auto it = std::lower_bound(lines.begin(), lines.end(), QByteArrayView(word),
            [this](quint32 line, QByteArrayView key) { return headword(lineAt(line)) < key; });
        if (it == lines.end() || headword(lineAt(*it)) != QByteArrayView(word))
            return std::nullopt;
        const QByteArrayView line = lineAt(*it);
        const QString phones = QString::fromUtf8(line.sliced(headword(line).size())).simplified();
        if (phones.isEmpty())
            return std::nullopt;
        return phones.split(u' ');
    }

    void forgetPronunciations()
    {
        std::lock_guard guard(lock);
        indexed = false;
        entries = QByteArray();
        lines = std::vector<quint32>();
    }

    QByteArrayView lineAt(quint32 offset) const
    {
        const QByteArrayView rest = QByteArrayView(entries).sliced(offset);
        const qsizetype end = rest.indexOf('\n');
        return end < 0 ? rest : rest.first(end);
    }

    // How many words the decoders can be taught; called with the lock held.
    const std::optional<PocketSphinxLanguageModel> &languageModelLayout()
    {
        if (!trieRead) {
            trieRead = true;
            trie = PocketSphinxLanguageModel::read(languageModel);
        }
        return trie;
    }

    // What a decoder is loaded from: the model's language model and the pronunciations of its
    // words, or copies of them with taught words added.
    struct Sources
    {
        QByteArray languageModel;
        QByteArray dictionary;
        // The copies, deleted once the decoder has read them.
        std::unique_ptr<QTemporaryFile> extendedModel;
        std::unique_ptr<QTemporaryFile> extendedDictionary;
    };

    // The files for a decoder that knows the model's words and `taught` (each word once, none of
    // them the model's); nothing when the words do not fit or the copies cannot be written.
    std::optional<Sources> sourcesFor(const QList<PronouncedWord> &taught)
    {
        std::lock_guard guard(lock);
        Sources sources { languageModel.toUtf8(), loadedDictionary().toUtf8(), nullptr, nullptr };
        if (taught.isEmpty())
            return sources;
        // The taught words go into copies of the language model and the dictionary.
        QList<QByteArray> newWords;
        for (const PronouncedWord &word : taught) {
            if (!unpronounced.contains(word.word.toUtf8()))
                newWords.append(word.word.toUtf8());
        }
        const std::optional<PocketSphinxLanguageModel> &layout = languageModelLayout();
        if (!layout || newWords.size() > layout->capacity())
            return std::nullopt;
        sources.extendedModel = temporaryFile(u"language-model"_qs);
        if (!sources.extendedModel || !layout->writeWith(*sources.extendedModel, newWords)
            || !sources.extendedModel->flush())
            return std::nullopt;
        sources.extendedDictionary = temporaryFile(u"dictionary"_qs);
        QFile loadedWords(QString::fromUtf8(sources.dictionary));
        if (!sources.extendedDictionary || !loadedWords.open(QIODevice::ReadOnly))
            return std::nullopt;
        bool written = sources.extendedDictionary->write(loadedWords.readAll()) == loadedWords.size();
        for (const PronouncedWord &word : taught)
            written = written
                && sources.extendedDictionary->write((word.word + u' ' + word.phones.join(u' ') + u'\n').toUtf8()) > 0;
        if (!written || !sources.extendedDictionary->flush())
            return std::nullopt;
        sources.languageModel = sources.extendedModel->fileName().toUtf8();
        sources.dictionary = sources.extendedDictionary->fileName().toUtf8();
        return sources;
    }

    // A decoder that knows the model's words and `taught`; nothing when it cannot be loaded or the
    // words do not fit. `beforeLoading` runs once the files are ready, just before the decoder is
    // made: a decoder being replaced is freed there, so that two are never in memory at once.
    std::pair<ps_decoder_t *, cmd_ln_t *> load(
        const QList<PronouncedWord> &taught, const std::function<void()> &beforeLoading = {})
    {
        // One decoder loads at a time, whichever model it is of. Never destroyed: a load may
        // still be under way in the background while the process exits.
        static std::mutex *const loading = new std::mutex;
        std::lock_guard one(*loading);
        static std::once_flag quiet;
        // The library reports every step of loading on stderr.
        std::call_once(quiet, [] { err_set_logfp(nullptr); });
        const std::optional<Sources> sources = sourcesFor(taught);
        if (!sources)
            return {};
        if (beforeLoading)
            beforeLoading();
        const QByteArray hmm = acousticModel.toUtf8();
        cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm",
            sources->languageModel.constData(), "-dict", sources->dictionary.constData(), "-logfn", "/dev/null",
            // One pass, no word lattice: the second pass and the lattice search take time in
            // proportion to the utterance once it has ended (over a second for 50 seconds), and
            // a dictation must be answered as soon as the user stops speaking. On recorded speech
            // the single pass is as accurate. Without a lattice there are no word posteriors, so
            // no confidence is reported.
            "-fwdflat", "no", "-bestpath", "no", nullptr);
        if (!config)
            return {};
        ps_decoder_t *ps = ps_init(config);
        // Loading reads the model through many short-lived buffers; give what they held back.
        releaseFreedMemory();
        if (!ps) {
            cmd_ln_free_r(config);
            return {};
        }
        return { ps, config };
    }

    qsizetype capacity()
    {
        std::lock_guard guard(lock);
        const std::optional<PocketSphinxLanguageModel> &layout = languageModelLayout();
        return layout ? layout->capacity() : 0;
    }
};

namespace {

class PocketSphinxDecoder final : public SpeechDecoder
{
public:
    PocketSphinxDecoder(ps_decoder_t *ps, cmd_ln_t *config, std::shared_ptr<PocketSphinxModel::Files> files)
        : m_ps(ps)
        , m_config(config)
        , m_meter(ps_get_config(ps))
        , m_files(std::move(files))
    {
        cmn_t *cmn = ps_get_feat(m_ps)->cmn_struct;
        m_modelMean.resize(size_t(cmn->veclen));
        cmn_live_get(cmn, m_modelMean.data());
        runPrelude();
    }

    ~PocketSphinxDecoder() override { free(); }

    bool startUtterance(const SpeechNormalization &normalization) override
    {
        m_started = false;
        m_measuring = false;
        if (!m_ps)
            return false;
        if (m_dirty)
            runPrelude();
        m_dirty = true;
        m_measured.clear();
        m_meter.start();
        m_opening.clear();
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
        if (m_meter.speechFrames() < kSpeechFramesToMeasure)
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
        const qint64 measuredFrames = m_meter.speechFrames();
        if (ps_end_utt(m_ps) < 0)
            return std::nullopt;
        // Only speech says how the microphone colours a voice: a hold with nothing said, or with
        // noise heard as a word or two, must not change what the next dictation starts from.
        if (spokenFrames() < kSpokenFramesToMeasure || measuredFrames < kSpeechFramesToMeasure)
            m_measured.clear();
        RecognizedSpeech speech;
        const char *hyp = ps_get_hyp(m_ps, nullptr);
        speech.text = hyp ? QString::fromUtf8(hyp).simplified() : QString();
        return speech;
    }

    SpeechNormalization measuredNormalization() const override { return m_measured; }

    bool hasWord(const QString &word) override
    {
        if (!m_ps)
            return false;
        char *phones = ps_lookup_word(m_ps, word.toUtf8().constData());
        if (!phones)
            return false;
        ckd_free(phones);
        return true;
    }

    std::optional<QStringList> modelPronunciation(const QString &word) override
    {
        return m_files->pronunciation(word.toUtf8());
    }

    QStringList addWords(const QList<PronouncedWord> &words) override
    {
        // The decoder is loaded again with the words in its language model: every word taught so
        // far and the new ones, as many as fit, in the order given.
        QList<PronouncedWord> taught = m_taught;
        QStringList refused;
        const qsizetype room = m_files->capacity() - m_taught.size();
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (i < room)
                taught.append(words[i]);
            else
                refused.append(words[i].word);
        }
        if (taught.size() == m_taught.size())
            return refused;
        // The decoder in use is freed only once the files with the new words are written, just
        // before the new one loads.
        bool freed = false;
        auto [ps, config] = m_files->load(taught, [&] {
            free();
            freed = true;
        });
        // The words were looked up for this batch; the index of the full dictionary is large.
        m_files->forgetPronunciations();
        if (ps) {
            m_taught = taught;
        } else {
            for (qsizetype i = m_taught.size(); i < taught.size(); ++i)
                refused.append(taught[i].word);
            if (!freed)
                return refused;
            // The decoder as it was, with the words it knew.
            std::tie(ps, config) = m_files->load(m_taught);
        }
        m_ps = ps;
        m_config = config;
        runPrelude();
        m_dirty = false;
        return refused;
    }

private:
    void free()
    {
        if (!m_ps)
            return;
        ps_free(m_ps);
        cmd_ln_free_r(m_config);
        m_ps = nullptr;
        m_config = nullptr;
        // A decoder is some 75 MB, most of it in small blocks, which the allocator would otherwise
        // keep for reuse.
        releaseFreedMemory();
    }

    // A second of recognised words.
    static constexpr int kSpokenFramesToMeasure = 100;
    static constexpr int kLongestWordFrames = 80;

    // The frames (hundredths of a second) the words of the ended utterance span, silences,
    // noises and overlong words left out.
    int spokenFrames()
    {
        int frames = 0;
        for (ps_seg_t *segment = ps_seg_iter(m_ps); segment; segment = ps_seg_next(segment)) {
            const char *word = ps_seg_word(segment);
            if (!word || *word == '<' || *word == '[' || *word == '+')
                continue;
            int first = 0;
            int last = 0;
            ps_seg_frames(segment, &first, &last);
            // Spoken words are shorter; a "word" held longer is noise the search matched.
            if (last - first + 1 <= kLongestWordFrames)
                frames += last - first + 1;
        }
        return frames;
    }

    bool begin(const std::vector<mfcc_t> &mean)
    {
        cmn_live_set(ps_get_feat(m_ps)->cmn_struct, mean.data());
        ps_start_stream(m_ps);
        return ps_start_utt(m_ps) >= 0;
    }

    bool beginWithOpening()
    {
        m_measuring = false;
        const SpeechNormalization measured = m_meter.mean();
        const bool enough = m_meter.speechFrames() >= kFewestSpeechFrames && measured.size() == m_modelMean.size();
        m_started = begin(enough ? measured : m_modelMean);
        const bool ok = m_started
            && (m_opening.empty() || ps_process_raw(m_ps, m_opening.data(), m_opening.size(), FALSE, FALSE) >= 0);
        m_opening.clear();
        return ok;
    }

    void runPrelude()
    {
        if (!m_ps || !begin(m_modelMean))
            return;
        const std::vector<int16> &samples = prelude();
        ps_process_raw(m_ps, samples.data(), samples.size(), FALSE, FALSE);
        ps_end_utt(m_ps);
    }

    ps_decoder_t *m_ps;
    cmd_ln_t *m_config;
    SpeechMeter m_meter;
    std::shared_ptr<PocketSphinxModel::Files> m_files;
    QList<PronouncedWord> m_taught;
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
    , m_files(std::make_shared<Files>())
{
    m_files->acousticModel = m_directory + u"/en-us"_qs;
    m_files->languageModel = m_directory + u"/en-us.lm.bin"_qs;
    m_files->dictionary = m_directory + u"/cmudict-en-us.dict"_qs;
}

PocketSphinxModel::~PocketSphinxModel() = default;

bool PocketSphinxModel::isInstalled() const
{
    return SpeechModelProbe::modelFilesExist(m_directory);
}

std::unique_ptr<SpeechDecoder> PocketSphinxModel::createDecoder()
{
    if (!isInstalled())
        return nullptr;
    const auto [ps, config] = m_files->load({});
    if (!ps)
        return nullptr;
    return std::make_unique<PocketSphinxDecoder>(ps, config, m_files);
}
