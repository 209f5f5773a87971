#include "runtime/player/RunningAverage.h"

namespace tapestry {

void RunningAverage::add(uint32_t sample, uint32_t limit)
{
    if (limit != 0 && sample > limit)
        return;
    if (m_next == kSamples) {
        for (uint32_t& slot : m_samples)
            slot = sample;
        m_sum += kSamples * sample;
        m_next = 0;
        return;
    }
    m_sum -= m_samples[m_next];
    m_samples[m_next] = sample;
    m_sum += sample;
    m_next = (m_next + 1) % kSamples;
}

} // namespace tapestry
