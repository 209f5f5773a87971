#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace tapestry {

// How long a playout buffer should be for audio that arrives with jitter: each message's transit
// (arrival minus its timestamp) is kept for a window of arrival time; the fastest transit in the
// window is the base, and the target delay covers 95 in 100 messages' lateness behind that base
// plus the longest message, within the settings' bounds. The upper bound is how far the buffer
// may grow before audio is dropped.
class PlayoutDelayEstimator {
public:
    struct Settings {
        int32_t windowMs = 10000;
        int32_t minimumMs = 100;
        int32_t maximumMs = 4000;
        // The upper bound lies this far above the target at least (or the target's own length).
        int32_t headroomMs = 2000;
        // Samples kept at most (10 s of 5 ms messages).
        int32_t maxSamples = 2000;
    };

    PlayoutDelayEstimator();
    explicit PlayoutDelayEstimator(const Settings& settings);

    void setSettings(const Settings& settings);
    const Settings& settings() const { return m_settings; }

    // A message with its timestamp and duration arrived at arrivalMs (the player's clock).
    void addSample(uint32_t timestampMs, int32_t durationMs, uint32_t arrivalMs);
    // Forgets the samples (a new talk spurt, a new format) but starts from the target reached.
    void reset();
    // Forgets everything: the target starts again from the minimum.
    void clear();

    int32_t targetDelay();
    int32_t upperBound();
    int32_t sampleCount() const { return int32_t(m_samples.size()); }

private:
    struct Sample {
        uint32_t arrivalMs;
        int32_t transitMs;
        int32_t durationMs;
    };
    void recompute();

    Settings m_settings;
    std::deque<Sample> m_samples;
    std::vector<int32_t> m_lateness;
    int32_t m_target;
    bool m_dirty = false;
};

} // namespace tapestry
