#pragma once

#include "Foundation/AudioFormat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Reads RIFF/WAVE files of integer PCM (8, 16, 24 or 32 bits) or 32-bit float PCM into
// interleaved 32-bit float samples.
struct WavAudio
{
    AudioFormat format;
    // Interleaved floats, nominal full scale -1.0 to 1.0.
    QByteArray samples;

    qsizetype frameCount() const { return format.channelCount ? samples.size() / format.bytesPerFrame() : 0; }
    double duration() const { return format.sampleRate > 0 ? double(frameCount()) / format.sampleRate : 0; }
};

namespace WavFile {

std::optional<WavAudio> parse(QByteArrayView file);
std::optional<WavAudio> read(const QString &path);

} // namespace WavFile
