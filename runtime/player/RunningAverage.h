#pragma once

#include <cstdint>

namespace tapestry {

// The sum of the last 8 samples; the frame tick keeps three (frame interval, script work, render
// time). A sample above the limit (both read unsigned, so a negative time difference is above any
// limit) is ignored; limit 0 takes everything.
class RunningAverage {
public:
    static constexpr int32_t kSamples = 8;

    void add(uint32_t sample, uint32_t limit);
    uint32_t sum() const { return m_sum; }
    uint32_t average() const { return m_sum / kSamples; }

private:
    uint32_t m_sum = 0;
    // kSamples until the first sample, which fills every slot.
    int32_t m_next = kSamples;
    uint32_t m_samples[kSamples] = {};
};

} // namespace tapestry
