#pragma once

#include "runtime/media/SoundInfo.h"

#include <cstdint>

namespace tapestry {

// The sample operations of the mixer, on one buffer at a time and without allocation. A format is
// the low four bits of a sound's format: bit 0 stereo, bit 1 16-bit (else 8-bit unsigned), bits 2-3
// the rate code (0 5.5 kHz to 3 44 kHz).
namespace soundmixing {

constexpr uint8_t kStereo = 1;
constexpr uint8_t k16Bit = 2;
// 44.1 kHz, 16-bit, stereo.
constexpr uint8_t kDeviceFormat = 0x0F;

inline int rateCode(uint8_t format) { return (format >> 2) & 3; }
inline int channelsOf(uint8_t format) { return (format & kStereo) ? 2 : 1; }
inline int bytesPerFrame(uint8_t format) { return ((format & k16Bit) ? 2 : 1) * channelsOf(format); }
inline int silenceOf(uint8_t format) { return (format & k16Bit) ? 0 : 128; }

// The last frame of a channel's previous buffer, in the channel's own format: the first frame made
// in between when the rate is doubled leans on it.
struct PreviousFrame {
    int32_t left = 0;
    int32_t right = 0;
    bool valid = false;
};

// Converts frames of `from` (16-bit samples little-endian) into `to`: the rate halved or doubled
// by powers of two, then the width, then the channels. `work` holds 2 x the output frames int32s.
// Answers the frames written to out; keeps the input's last frame in previous.
int convertFormat(
    const uint8_t* in, int frames, uint8_t from, uint8_t to, PreviousFrame& previous, int32_t* work, uint8_t* out);

// Scales the frames of a buffer in `format` (44.1 kHz) by the envelope, starting at the 44.1 kHz
// sample position; levels 0..32768, linear between points, held before the first and after the last.
void applyEnvelope(
    uint8_t* samples, int frames, uint8_t format, const SoundEnvelopePoint* points, int count, int64_t position);

// Volume and channel mix in percent; the identity is 100, 100, 0, 0, 100.
struct SoundTransform {
    int32_t volume = 100;
    int32_t leftFromLeft = 100;
    int32_t leftFromRight = 0;
    int32_t rightFromLeft = 0;
    int32_t rightFromRight = 100;

    bool isIdentity() const
    {
        return volume == 100 && leftFromLeft == 100 && leftFromRight == 0 && rightFromLeft == 0
            && rightFromRight == 100;
    }
};
// a applied within b.
SoundTransform combine(const SoundTransform& a, const SoundTransform& b);
// Applies a transform to 16-bit samples, saturating.
void applyTransform(int16_t* samples, int frames, bool stereo, const SoundTransform& transform);

// Left and right peak-to-peak of 16-bit samples (mono: both the same).
void peaks(const int16_t* samples, int frames, bool stereo, int32_t& left, int32_t& right);

// Adds `count` sources of `samples` samples in `format` into out, saturating: 0 sources give
// silence. `sums` holds 1024 int32s.
void mixSaturating(const uint8_t* const* sources, int count, int samples, uint8_t format, int32_t* sums, uint8_t* out);

} // namespace soundmixing
} // namespace tapestry
