#include "Platform/Resampler.h"

#include <algorithm>
#include <cmath>

#include <soxr.h>

struct Resampler::Filter
{
    explicit Filter(soxr_t converter)
        : soxr(converter)
    { }
    ~Filter() { soxr_delete(soxr); }
    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    soxr_t soxr;
};

Resampler::Resampler(double inputRate, double outputRate)
{
    if (!(inputRate > 0) || !(outputRate > 0))
        return;
    m_ratio = outputRate / inputRate;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_t converter = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
    if (error) {
        soxr_delete(converter);
        return;
    }
    m_filter = std::make_unique<Filter>(converter);
}

Resampler::~Resampler() = default;

void Resampler::drain(const float *input, size_t count, std::vector<float> &output)
{
    // Room for the nominal output plus what the filter may have held back.
    const size_t room = size_t(std::ceil(double(count) * m_ratio)) + 1024;
    for (;;) {
        const size_t before = output.size();
        output.resize(before + room);
        size_t consumed = 0;
        size_t produced = 0;
        soxr_process(m_filter->soxr, input, count, &consumed, output.data() + before, room, &produced);
        output.resize(before + produced);
        input = input ? input + consumed : nullptr;
        count -= consumed;
        // Input left over means the output was full; an empty flush means everything is out.
        if (input ? count == 0 : produced == 0)
            return;
    }
}

void Resampler::process(const float *input, qsizetype count, std::vector<float> &output)
{
    if (!m_filter || count <= 0)
        return;
    // A few seconds at a time: given a whole long recording at once, the filter grows its own
    // buffers to hold it, a piece at a time, each growth copying all it holds.
    constexpr size_t piece = size_t(1) << 17;
    for (size_t done = 0; done < size_t(count); done += piece)
        drain(input + done, std::min(piece, size_t(count) - done), output);
}

void Resampler::flush(std::vector<float> &output)
{
    if (!m_filter)
        return;
    drain(nullptr, 0, output);
}

std::vector<float> Resampler::resample(const float *input, qsizetype count, double inputRate, double outputRate)
{
    std::vector<float> output;
    Resampler resampler(inputRate, outputRate);
    if (!resampler.isValid())
        return output;
    output.reserve(size_t(double(count) * resampler.m_ratio) + 1024);
    resampler.process(input, count, output);
    resampler.flush(output);
    return output;
}
