#pragma once

#include <cstdint>

namespace tapestry {

// The snapshot of the sound being heard: the first 512 frames of the last mixed buffer, left and
// right (a mono output fills both), zero past the buffer and for a buffer no channel played.
struct SpectrumSnapshot {
    static constexpr int kSamples = 512;
    int16_t left[kSamples] = {};
    int16_t right[kSamples] = {};
    // The security contexts of the channels that contributed (up to 32).
    const void* contexts[32] = {};
};

// The 512 values of a spectrum request: for the left channel then the right, 256 values; raw
// samples (scaled by 2^-15) or, in FFT mode, 0.25 ln|re| of the bins of a 2048-point transform of the
// 512 samples (0 where that is not above 0). The stretch factor picks the index of value k: 0
// gives 2k, 1 and 2 give k, n of 3 or more gives k / (n - 1).
void computeSpectrumValues(const SpectrumSnapshot& snapshot, bool fftMode, int32_t stretchFactor, float* out);

} // namespace tapestry
