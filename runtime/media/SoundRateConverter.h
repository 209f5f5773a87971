#pragma once

#include <cstdint>
#include <memory>

namespace tapestry {

// Converts 16-bit frames from one sample rate to another with a polyphase windowed-sinc filter (32
// taps, Kaiser window with beta 8, 256 phases between input frames, the cutoff at the lower of the
// two rates), one or two channels in and out (mono is duplicated into both sides, stereo into mono
// keeps the left). Equal rates pass frames through unfiltered. The filter state carries over from
// one call to the next, so a stream may be converted piece by piece; the output lags the input by
// 16 input frames. It allocates only when the rates change.
class SoundRateConverter {
public:
    static constexpr int32_t kTaps = 32;
    static constexpr int32_t kPhases = 256;

    SoundRateConverter();
    ~SoundRateConverter();
    SoundRateConverter(const SoundRateConverter&) = delete;
    SoundRateConverter& operator=(const SoundRateConverter&) = delete;

    // Starts again from silence for input at inRate and output at outRate (frames per second).
    void reset(double inRate, double outRate);
    double inputRate() const { return m_inRate; }
    double outputRate() const { return m_outRate; }

    // Converts frames of `in` (interleaved, inChannels per frame) into at most `capacity` frames of
    // `out` (outChannels per frame; null drops them). Answers the frames written and sets consumed
    // to the input frames used; input left over is the caller's to hand in again.
    int32_t convert(const int16_t* in, int32_t inFrames, int32_t inChannels, int16_t* out, int32_t capacity,
        int32_t outChannels, int32_t& consumed);
    // At most this many input frames give `outFrames` more output frames.
    int64_t inputFramesFor(int64_t outFrames) const;

private:
    double m_inRate = 44100;
    double m_outRate = 44100;
    // Below 0 an output frame is due; each input frame lowers it by the output rate, each output
    // frame raises it by the input rate.
    double m_accumulator = 0;
    // The last kTaps input frames of each side, written twice (at i and i + kTaps) so that the
    // window starting at the head is contiguous.
    float m_left[2 * kTaps] = {};
    float m_right[2 * kTaps] = {};
    int32_t m_historyHead = 0;
    std::unique_ptr<float[]> m_taps;
    double m_tapsIn = 0;
    double m_tapsOut = 0;
};

} // namespace tapestry
