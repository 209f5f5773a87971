#pragma once

// A microphone recorder of a sine tone at real time, for tests that capture through a microphone's
// capture thread, and the frequency of a stretch of 16-bit samples from its zero crossings.

#include "runtime/media/Microphone.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>

namespace tapestry::test {

// Each read waits for one packet's duration, then gives the tone (silence for the packets `quiet`
// names), and after `packets` packets (-1: never) reads end with `done` set.
class RealTimeTone final : public PlatformMicrophone {
public:
    RealTimeTone(CoreMicrophone* microphone, double hz, int64_t packets = -1, std::function<bool(int64_t)> quiet = {})
        : PlatformMicrophone(microphone)
        , m_hz(hz)
        , m_packets(packets)
        , m_quiet(std::move(quiet))
    {
    }
    int32_t read(int16_t* destination, bool& gotData, bool& flag) override
    {
        flag = false;
        gotData = false;
        if (microphone()->thread().isStopRequested())
            return 0;
        int32_t rate = microphone()->sampleRateHz();
        std::this_thread::sleep_until(m_next);
        m_next += std::chrono::microseconds(int64_t(m_samples) * 1000000 / rate);
        if (m_packets >= 0 && m_packet >= m_packets) {
            done = true;
            return 1;
        }
        bool quiet = m_quiet && m_quiet(m_packet);
        for (int32_t i = 0; i < m_samples; ++i, ++m_sample)
            destination[i]
                = quiet ? 0 : int16_t(std::lround(10000 * std::sin(2 * M_PI * m_hz * double(m_sample) / rate)));
        ++m_packet;
        gotData = true;
        return 1;
    }
    int32_t start(int32_t packetBytes) override
    {
        m_samples = packetBytes / 2;
        m_next = std::chrono::steady_clock::now();
        return 1;
    }
    void stop() override { }
    int32_t maximumLevel() const override { return 16384; }
    bool isShared() const override { return false; }

    std::atomic<bool> done { false };

private:
    double m_hz;
    int64_t m_packets;
    std::function<bool(int64_t)> m_quiet;
    int32_t m_samples = 0;
    int64_t m_packet = 0;
    int64_t m_sample = 0;
    std::chrono::steady_clock::time_point m_next;
};

// The frequency of samples [from, to) from their zero crossings, each placed between its two
// samples; 0 with fewer than two.
inline double zeroCrossingFrequency(const int16_t* s, size_t from, size_t to, int32_t rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from; i + 1 < to; ++i) {
        if ((s[i] < 0) == (s[i + 1] < 0))
            continue;
        double at = double(i) + double(s[i]) / (double(s[i]) - double(s[i + 1]));
        if (first < 0)
            first = at;
        last = at;
        ++crossings;
    }
    return crossings < 2 ? 0 : (crossings - 1) / 2.0 / ((last - first) / rate);
}

} // namespace tapestry::test
