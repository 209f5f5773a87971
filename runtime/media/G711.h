#pragma once

#include <cstdint>

namespace tapestry {

// G.711 sample conversion between 16-bit linear PCM and 8-bit A-law or mu-law, with the standard
// segment tables.
uint8_t linearToALaw(int16_t sample);
int16_t aLawToLinear(uint8_t code);
uint8_t linearToULaw(int16_t sample);
int16_t uLawToLinear(uint8_t code);

// Packet-loss concealment for one G.711 decoder: frames lost in transit are filled with speech
// repeated from the pitch period of the recent history, attenuated as the loss goes on and silent
// from the sixth lost frame on; the first good frame after a loss is blended with the
// continuation. Every frame handed back is delayed by `kDelay` samples. Plain memory, no
// allocation.
class LossConcealer {
public:
    static constexpr int kHistoryLength = 990;
    static constexpr int kDelay = 30;
    // The largest frame that still leaves the delayed frame inside the history.
    static constexpr int kMaxFrameSize = kHistoryLength - kDelay;

    // Clears the state for frames of the given size; false (nothing set) for a size outside
    // 1..kMaxFrameSize.
    bool init(int frameSize);
    int frameSize() const { return m_frameSize; }

    // Produces one frame (frameSize samples) for a lost packet.
    void concealFrame(int16_t* out);
    // Takes a received frame (frameSize samples), blends it after a loss and replaces it with the
    // frame delayed by kDelay samples.
    void addGoodFrame(int16_t* frame);

    int erasedCount() const { return m_erasedCount; }
    int pitch() const { return m_pitch; }
    int overlap() const { return m_overlap; }

private:
    static constexpr int kCorrelationLength = 640;
    static constexpr int kCorrelationBuffer = 700;
    static constexpr int kPitchRange = 40;
    static constexpr int kMaxPitch = 60;
    static constexpr int kEndOverlapStep = 16;

    int findPitch() const;
    void readContinuation(int16_t* out, int count);
    void crossFadeLastQuarter();
    void attenuate(int16_t* out) const;
    void saveFrame(int16_t* frame);

    int m_erasedCount = 0;
    int m_overlap = 0;
    int m_offset = 0;
    int m_pitch = 0;
    int m_pitchBufferLength = 0;
    int m_pitchBufferStart = 0;
    int16_t m_pitchBuffer[kHistoryLength] = {};
    int16_t m_lastQuarter[kDelay] = {};
    int16_t m_history[kHistoryLength] = {};
    int m_frameSize = 0;
    double m_attenuationStep = 0;
};

} // namespace tapestry
