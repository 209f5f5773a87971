#pragma once

#include <cstdint>

namespace tapestry {

// One MP3 frame header: the 4 bytes that start every frame (sync 0xFF 0xE?, version, layer, bit
// rate, sample rate, padding). Free-format bit rates and the reserved values are not valid.
struct Mp3FrameHeader {
    // Parses the 4 bytes; true when they are a valid header, the fields then describe the frame.
    bool parse(const uint8_t* bytes);

    // 3 MPEG 1, 2 MPEG 2, 0 MPEG 2.5.
    int32_t version = 0;
    // 1, 2 or 3.
    int32_t layer = 0;
    int32_t bitRateKbps = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    bool padding = false;
    // The whole frame, header included, in bytes and in bits.
    int32_t frameBytes = 0;
    int32_t frameSizeBits = 0;
    int32_t samplesPerFrame = 0;
    // samplesPerFrame / sampleRate in milliseconds.
    double durationMs = 0;
};

// The offset of the first MP3 frame of the data that is confirmed by what follows it: a frame header
// after which exactly the frame's bytes remain, or at least its bytes and 4 more that parse as the
// next frame's header. -1 when no frame is found.
int32_t findConfirmedMp3Frame(const uint8_t* data, int32_t length);

} // namespace tapestry
