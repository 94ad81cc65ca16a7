#include "Platform/Linux/EspeakPhonemizer.h"

#include "Foundation/ThreadSafety.h"

#include <espeak-ng/speak_lib.h>

namespace {

// espeak-ng keeps one voice and one phoneme buffer for the whole process: one thread at a time
// uses it, holding this.
Mutex g_espeak;

bool initialise() TAVRO_REQUIRES(g_espeak)
{
    static const bool ready = [] {
        if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) < 0)
            return false;
        return espeak_SetVoiceByName("en-us") == EE_OK;
    }();
    return ready;
}

} // namespace

QStringList EspeakPhonemizer::phonemes(const QString &word)
{
    const QByteArray text = word.trimmed().toUtf8();
    if (text.isEmpty())
        return {};
    MutexLock lock(g_espeak);
    if (!initialise())
        return {};
    QStringList result;
    // IPA, with "_" between the phonemes of a word and a space between words.
    const int mode = espeakPHONEMES_IPA | (int('_') << 8);
    const void *cursor = text.constData();
    while (cursor) {
        const char *phonemes = espeak_TextToPhonemes(&cursor, espeakCHARS_UTF8, mode);
        if (!phonemes)
            break;
        const QStringList words = QString::fromUtf8(phonemes).split(u' ', Qt::SkipEmptyParts);
        for (const QString &part : words)
            result += part.split(u'_', Qt::SkipEmptyParts);
    }
    return result;
}
