#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

// Band-limited sample-rate conversion of one channel of float samples (libsoxr, high quality).
// Streaming: feeding the input in pieces gives exactly the samples one call with all of it
// gives.
class Resampler
{
public:
    Resampler(double inputRate, double outputRate);
    ~Resampler();
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    bool isValid() const { return m_filter != nullptr; }
    // Appends the output for `count` more input samples to `output`.
    void process(const float *input, qsizetype count, std::vector<float> &output);
    // Appends what the filter still holds once the input has ended.
    void flush(std::vector<float> &output);

    // All of `input` at once.
    static std::vector<float> resample(const float *input, qsizetype count, double inputRate, double outputRate);

private:
    // The library's converter, defined beside the code that uses it.
    struct Filter;

    void drain(const float *input, size_t count, std::vector<float> &output);

    std::unique_ptr<Filter> m_filter;
    double m_ratio = 1;
};
