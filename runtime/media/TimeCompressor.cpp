/*
 * Cuts whole pitch periods out of a PCM buffer in place. process adds each buffer's share to a
 * debt in frames; while the debt covers the shortest period and two periods still fit, bestPeriod
 * picks a lag and cut removes it. The debt outlives the call, so buffers too short to owe a period
 * still add up to a cut.
 */
#include "runtime/media/TimeCompressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

// Pitch periods from 2.5 ms (400 Hz) to 12.5 ms (80 Hz).
constexpr int32_t kHighestPitchHz = 400;
constexpr int32_t kLowestPitchHz = 80;

} // namespace

TimeCompressor::TimeCompressor(int32_t channels, int32_t sampleRate)
    : m_channels(channels == 2 ? 2 : 1)
    , m_minPeriod(std::max(2, sampleRate / kHighestPitchHz))
    , m_maxPeriod(std::max(4, sampleRate / kLowestPitchHz))
{
    // Made once: a compressor may run in the sound output's callback.
    m_mono.reserve(size_t(2 * m_maxPeriod));
}

int32_t TimeCompressor::bestPeriod(const int16_t* samples, int32_t at, int32_t maxPeriod)
{
    const int32_t span = 2 * maxPeriod;
    // Stays within the reserve made in the constructor, because maxPeriod is never above
    // m_maxPeriod.
    m_mono.resize(size_t(span));
    for (int32_t i = 0; i < span; ++i) {
        const int16_t* frame = samples + int64_t(at + i) * m_channels;
        m_mono[size_t(i)] = m_channels == 2 ? 0.5f * (float(frame[0]) + float(frame[1])) : float(frame[0]);
    }
    // Every second lag and sample: the choice needs a good period, not the best one to the frame.
    int32_t best = m_minPeriod;
    // Below any correlation (-1 to 1), so the first lag is taken; on a tie the shorter lag stays.
    double bestScore = -2;
    for (int32_t period = m_minPeriod; period <= maxPeriod; period += 2) {
        double cross = 0, first = 0, second = 0;
        for (int32_t i = 0; i < period; i += 2) {
            const double a = m_mono[size_t(i)];
            const double b = m_mono[size_t(i + period)];
            cross += a * b;
            first += a * a;
            second += b * b;
        }
        const double energy = std::sqrt(first * second);
        // Silence repeats perfectly.
        const double score = energy > 0 ? cross / energy : 1.0;
        if (score > bestScore) {
            bestScore = score;
            best = period;
        }
    }
    return best;
}

void TimeCompressor::cut(int16_t* samples, int32_t frames, int32_t at, int32_t period)
{
    int16_t* first = samples + int64_t(at) * m_channels;
    const int16_t* second = first + int64_t(period) * m_channels;
    for (int32_t i = 0; i < period; ++i) {
        // The weight starts at 0 and stops one step short of 1 (period 4: 0, 0.25, 0.5, 0.75), so
        // both ends join their neighbours without a jump.
        const float w = float(i) / float(period);
        for (int32_t c = 0; c < m_channels; ++c) {
            const float v = (1 - w) * first[i * m_channels + c] + w * second[i * m_channels + c];
            first[i * m_channels + c] = int16_t(std::lround(std::clamp(v, -32768.0f, 32767.0f)));
        }
    }
    const int32_t tail = frames - (at + 2 * period);
    std::memmove(first + int64_t(period) * m_channels, first + int64_t(2 * period) * m_channels,
        size_t(tail) * size_t(m_channels) * sizeof(int16_t));
}

int32_t TimeCompressor::process(int16_t* samples, int32_t frames, int32_t strength)
{
    if (strength <= 0) {
        m_owed = 0;
        return frames;
    }
    if (!samples || frames <= 0)
        return std::max(frames, 0);
    m_owed += double(frames) / double(strength);
    // The cuts are spread over the buffer: each search starts a stride after the last cut.
    const int32_t cuts = std::max(1, int32_t(m_owed / ((m_minPeriod + m_maxPeriod) / 2.0)));
    int32_t at = 0;
    while (m_owed >= m_minPeriod) {
        // Two whole periods must fit behind `at`; bestPeriod reads that far, and the tail in cut
        // would be negative otherwise.
        const int32_t maxPeriod = std::min(m_maxPeriod, (frames - at) / 2);
        if (maxPeriod < m_minPeriod)
            break;
        const int32_t period = bestPeriod(samples, at, maxPeriod);
        cut(samples, frames, at, period);
        frames -= period;
        // May go below 0: 128 owed and 300 cut leave -172, which later buffers work off before the
        // next cut.
        m_owed -= period;
        at += period + std::max(0, (frames - at) / (cuts + 1));
    }
    return frames;
}

} // namespace tapestry
