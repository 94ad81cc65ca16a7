#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>
#include <vector>

// Captured audio (interleaved 32-bit floats in host byte order, channel 0 first) turned into
// what the backend's transcription accepts, and how loud a recording is. Pure functions, safe
// to call from any thread.
namespace AudioEncoding {

// A complete 16 kHz mono signed 16-bit PCM WAV file: down-mixed, raised when quiet, resampled.
// Nothing when the input holds no whole frame, the format is unusable or conversion fails.
std::optional<QByteArray> wav16kMono(QByteArrayView floatPCM, double sampleRate, int channels);

// The mean-square level of the loudest 50 ms stretch (all channels together), in dB relative
// to full scale; -160 when there is no sound or no whole sample.
float loudestWindowDecibels(QByteArrayView floatPCM, double sampleRate, int channels);

// Raises quiet speech: when the peak lies strictly between 0.003 and 0.25, scales by the smaller
// of 8 and 0.5 / peak. Louder or almost silent audio is left alone.
void applyGain(std::vector<float> &samples);

// One float per whole frame: the frame's samples summed in channel order, divided by the
// channel count. Trailing bytes that do not complete a frame are ignored.
std::vector<float> downmixedToMono(QByteArrayView floatPCM, int channels);

} // namespace AudioEncoding
