#pragma once

#include "Foundation/AudioFormat.h"
#include "Platform/Resampler.h"

#include <QByteArrayView>

#include <functional>
#include <vector>

// Turns captured audio into what the recogniser hears: mono (the same down-mix as the upload
// encoding), resampled to the model's rate, 16-bit. The result goes to the sink in blocks of a
// fixed size, so a recording fed chunk by chunk while it is captured and the same recording fed
// in one piece afterwards reach the decoder as the same sequence of calls, and decode alike. A
// block is a hundredth of a second at the model's rate, as the capture reads: the decoder is never
// more than that behind the capture, and little is left for it when the recording ends.
class SpeechAudioFeeder
{
public:
    using Sink = std::function<void(const qint16 *samples, qsizetype count)>;
    static constexpr qsizetype blockSize = 160;

    SpeechAudioFeeder(const AudioFormat &source, int targetRate, Sink sink);

    bool isValid() const { return m_resampler.isValid(); }
    // Interleaved 32-bit floats in the source format; bytes beyond the last whole frame are
    // ignored.
    void append(QByteArrayView floatPCM);
    // The end of the audio: the rest, including what the resampler still holds.
    void finish();

private:
    void emitBlocks(bool all);

    AudioFormat m_source;
    Resampler m_resampler;
    Sink m_sink;
    std::vector<float> m_resampled;
    std::vector<qint16> m_block;
};
