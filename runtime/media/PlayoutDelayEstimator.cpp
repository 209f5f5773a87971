/*
 * Collects arrival samples and derives a delay from them on demand. `addSample` and `setSettings`
 * mark the target stale, `targetDelay` recomputes it at the next query, and `upperBound` goes
 * through `targetDelay`. Nothing here locks, so callers on several threads must serialise their
 * calls.
 */
#include "runtime/media/PlayoutDelayEstimator.h"

#include <algorithm>

namespace tapestry {

PlayoutDelayEstimator::PlayoutDelayEstimator()
    : PlayoutDelayEstimator(Settings())
{
}

PlayoutDelayEstimator::PlayoutDelayEstimator(const Settings& settings)
    : m_settings(settings)
    , m_target(settings.minimumMs)
{
}

void PlayoutDelayEstimator::setSettings(const Settings& settings)
{
    m_settings = settings;
    // std::clamp needs low <= high, so a maximum below the minimum is raised to it: bounds of 100
    // and 50 give 100.
    m_target = std::clamp(m_target, settings.minimumMs, std::max(settings.minimumMs, settings.maximumMs));
    m_dirty = true;
}

void PlayoutDelayEstimator::addSample(uint32_t timestampMs, int32_t durationMs, uint32_t arrivalMs)
{
    // Differences of 32-bit clocks: wrap-around of either stays a small difference.
    const int32_t transit = int32_t(arrivalMs - timestampMs);
    m_samples.push_back({ arrivalMs, transit, std::max(durationMs, 0) });
    while (!m_samples.empty()
        && (int32_t(m_samples.size()) > m_settings.maxSamples
            || int32_t(arrivalMs - m_samples.front().arrivalMs) > m_settings.windowMs))
        m_samples.pop_front();
    m_dirty = true;
}

void PlayoutDelayEstimator::reset()
{
    m_samples.clear();
    m_dirty = false;
}

void PlayoutDelayEstimator::clear()
{
    m_samples.clear();
    m_target = m_settings.minimumMs;
    m_dirty = false;
}

void PlayoutDelayEstimator::recompute()
{
    m_dirty = false;
    // With no samples the target stays as it was, which is how it survives `reset`.
    if (m_samples.empty())
        return;
    int32_t base = m_samples.front().transitMs;
    int32_t longest = 0;
    for (const Sample& s : m_samples) {
        base = std::min(base, s.transitMs);
        longest = std::max(longest, s.durationMs);
    }
    m_lateness.clear();
    for (const Sample& s : m_samples)
        m_lateness.push_back(int32_t(std::min<int64_t>(int64_t(s.transitMs) - base, m_settings.maximumMs)));
    // Index of the 95th percentile, rounded down: 21 samples give 20 * 95 / 100 = 19, leaving one
    // later message uncovered.
    const size_t rank = (m_lateness.size() - 1) * 95 / 100;
    std::nth_element(m_lateness.begin(), m_lateness.begin() + ptrdiff_t(rank), m_lateness.end());
    const int64_t wanted = int64_t(m_lateness[rank]) + longest;
    m_target = int32_t(
        std::clamp<int64_t>(wanted, m_settings.minimumMs, std::max(m_settings.minimumMs, m_settings.maximumMs)));
}

int32_t PlayoutDelayEstimator::targetDelay()
{
    if (m_dirty)
        recompute();
    return m_target;
}

int32_t PlayoutDelayEstimator::upperBound()
{
    const int32_t target = targetDelay();
    // With 2000 of headroom, a target of 200 gives 2200 and one of 3000 gives 6000.
    return target + std::max(target, m_settings.headroomMs);
}

} // namespace tapestry
