#pragma once

#include "Foundation/AudioFormat.h"

#include <QByteArray>
#include <QtGlobal>

// One buffer of captured audio: 32-bit float samples in host byte order, channels interleaved
// frame by frame (frame 0 channel 0, frame 0 channel 1, ..., frame 1 channel 0, ...).
struct AudioChunk
{
    QByteArray data;
    AudioFormat format;
    // Seconds on the input's sample clock at the first frame of this chunk.
    double timestamp = 0;
    // 0 for the first chunk of a capture, one more for each following chunk.
    qint64 sequenceNumber = 0;
};
