#pragma once

#include <cstdint>
#include <vector>

namespace tapestry {

// The conversion of float or 16-bit PCM at any rate from 1 to 96,000 Hz into 44.1 kHz 16-bit
// stereo frames, resampled through a 32-tap windowed-sinc filter (4 phases for 11025, 22050 and
// 88200 Hz, 64 for other rates, none at 44100 Hz, where the output is the input 31 frames late).
struct PcmImport {
    enum Format { kFloat, kShort };
    // Results: 0, or the error id the caller raises (2084 bad rate, zero samples or too few bytes;
    // 3767 output too large; 2030 the float data ran past the end). kNothing: the output is too
    // large for content version 20 or below, which does nothing.
    static constexpr int32_t kNothing = -1;

    // `bytes` holds `available` bytes from the array's position, read in the array's byte order.
    static int32_t convert(const uint8_t* bytes, uint64_t available, bool littleEndian, uint32_t sampleCount,
        Format format, bool stereo, double sampleRate, int32_t contentVersion, std::vector<int16_t>& frames);
    // Output frames for a rate (floor of count x 44100 / rate).
    static uint64_t outputFrames(uint32_t sampleCount, double sampleRate);
};

} // namespace tapestry
