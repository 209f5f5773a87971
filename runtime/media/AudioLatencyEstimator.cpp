/*
 * Turns the arrival times of messages into a delay figure. add() feeds the current window of a
 * ring of sixteen with the offset between clock and timestamp; once the window holds more than
 * 10000 ms of audio, the ring advances and clears the oldest slot. estimate() reads the other
 * fifteen, so a fresh spread counts only after its window completes.
 */
#include "runtime/media/AudioLatencyEstimator.h"

#include "runtime/foundation/platform/Clock.h"

#include <algorithm>
#include <limits>

namespace tapestry {

namespace {

// Infinity marks a window that has no first message yet.
constexpr double kUnset = std::numeric_limits<double>::infinity();
constexpr int32_t kWeights[15] = { 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987 };
constexpr double kWeightSum = 2582;

} // namespace

void AudioLatencyEstimator::clearWindow(Window& w)
{
    w.first = kUnset;
    w.largest = 0;
    w.carried = 0;
}

void AudioLatencyEstimator::init()
{
    m_windowLength = 10000;
    m_minimum = 120;
    m_maximum = 3000;
    m_furtherLimit = 8000;
    reset();
}

void AudioLatencyEstimator::reset()
{
    m_current = 0;
    m_filled = 0;
    for (Window& w : m_windows)
        clearWindow(w);
    m_estimate = m_minimum;
}

void AudioLatencyEstimator::restartWindow()
{
    m_filled = 0;
    m_windows[m_current].first = kUnset;
}

void AudioLatencyEstimator::carry()
{
    Window& w = m_windows[m_current];
    // Banked here because the next message sets a new reference, so the gap itself adds nothing to
    // the spread.
    if (w.first != kUnset)
        w.carried += w.largest - w.first;
    w.largest = 0;
    w.first = kUnset;
}

void AudioLatencyEstimator::add(uint32_t timestamp, int32_t durationMs) { add(timestamp, durationMs, getTimerMs()); }

void AudioLatencyEstimator::add(uint32_t timestamp, int32_t durationMs, int32_t nowMs)
{
    double offset = double(nowMs) - double(timestamp) + 4294967295.0;
    Window& w = m_windows[m_current];
    if (w.first == kUnset) {
        w.first = offset;
        w.largest = offset;
    } else {
        w.largest = std::max(w.largest, offset);
        if (w.largest - w.first + w.carried > 2147483647.0) {
            m_filled = 0;
            clearWindow(w);
        }
    }
    m_filled += durationMs;
    if (m_filled > m_windowLength) {
        m_current = (m_current + 1) % kWindows;
        m_filled = 0;
        clearWindow(m_windows[m_current]);
    }
}

uint32_t AudioLatencyEstimator::estimate() const
{
    double sum = 0;
    for (int32_t k = 1; k <= 15; ++k) {
        // k = 1 is the oldest window, k = 15 the newest. With 500 ms in the newest and 120 in the
        // rest: (987 * 500 + 1595 * 120) / 2582 = 265.
        const Window& w = m_windows[(m_current + k) % kWindows];
        double e = w.first == kUnset ? double(m_minimum) : std::max(double(m_minimum), w.largest - w.first + w.carried);
        sum += kWeights[k - 1] * e;
    }
    double value = std::max(sum / kWeightSum, double(m_minimum));
    return std::min(uint32_t(value), uint32_t(m_maximum));
}

} // namespace tapestry
