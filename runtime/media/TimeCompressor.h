#pragma once

#include <cstdint>
#include <vector>

namespace tapestry {

// Shortens 16-bit PCM without changing its pitch, so that a playout buffer that grew too long
// catches up: whole pitch periods are cut where the signal repeats most closely, with a cross-fade
// across each cut. One compressor follows one stream of buffers (mono or stereo, one rate): the
// length it owes from one buffer is carried into the next.
class TimeCompressor {
public:
    TimeCompressor(int32_t channels, int32_t sampleRate);

    // Shortens `frames` interleaved frames in place by about one frame in `strength` (16 drops a
    // sixteenth, 128 a hundred-and-twenty-eighth); 0 (or below) drops nothing and forgets what was
    // owed. Answers the frames left.
    int32_t process(int16_t* samples, int32_t frames, int32_t strength);

    int32_t channels() const { return m_channels; }
    // Frames owed and not yet cut (below 0 after a cut longer than what was owed).
    double owed() const { return m_owed; }

private:
    // The period in [m_minPeriod, maxPeriod] whose two neighbouring periods from `at` are most
    // alike (normalised correlation of the channels' sum).
    int32_t bestPeriod(const int16_t* samples, int32_t at, int32_t maxPeriod);
    // Removes `period` frames at `at`: the first period fades into the second.
    void cut(int16_t* samples, int32_t frames, int32_t at, int32_t period);

    int32_t m_channels;
    int32_t m_minPeriod;
    int32_t m_maxPeriod;
    double m_owed = 0;
    std::vector<float> m_mono;
};

} // namespace tapestry
