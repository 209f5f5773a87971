/*
 * Reads the four bytes of an MP3 frame header into rates, length and duration. The search builds
 * on that reading: it steps through the data a byte at a time and follows the computed frame
 * length to what lies there. A chance sync pattern alone is therefore not accepted.
 */
#include "runtime/media/Mp3FrameHeader.h"

namespace tapestry {

namespace {

// Bit rates in kbit/s by index 1..14: MPEG 1 layers I, II, III, then MPEG 2 and 2.5 layer I and
// layers II and III.
constexpr int16_t kBitRates[5][15] = {
    { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
    { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
    { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
};

constexpr int32_t kSampleRates[3] = { 44100, 48000, 32000 };

} // namespace

bool Mp3FrameHeader::parse(const uint8_t* b)
{
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return false;
    int32_t versionBits = (b[1] >> 3) & 3;
    int32_t layerBits = (b[1] >> 1) & 3;
    int32_t rateIndex = b[2] >> 4;
    int32_t sampleIndex = (b[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3)
        return false;
    version = versionBits;
    layer = 4 - layerBits;
    padding = (b[2] >> 1) & 1;
    channels = (b[3] >> 6) == 3 ? 1 : 2;
    bool mpeg1 = version == 3;
    // MPEG 2 and 2.5 share their rows. For MPEG 1 Layer III at index 9 this picks row 2 and 128
    // kbit/s.
    int32_t table = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
    bitRateKbps = kBitRates[table][rateIndex];
    sampleRate = kSampleRates[sampleIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    int32_t bitsPerSecond = bitRateKbps * 1000;
    if (layer == 1) {
        samplesPerFrame = 384;
        frameBytes = (12 * bitsPerSecond / sampleRate + (padding ? 1 : 0)) * 4;
    } else {
        samplesPerFrame = layer == 3 && !mpeg1 ? 576 : 1152;
        int32_t slots = layer == 3 && !mpeg1 ? 72 : 144;
        // 128 kbit/s at 44100 Hz in MPEG 1 Layer III gives 144 * 128000 / 44100 = 417 bytes, or
        // 418 with padding.
        frameBytes = slots * bitsPerSecond / sampleRate + (padding ? 1 : 0);
    }
    frameSizeBits = frameBytes * 8;
    durationMs = samplesPerFrame * 1000.0 / sampleRate;
    return true;
}

int32_t findConfirmedMp3Frame(const uint8_t* data, int32_t length)
{
    for (int32_t p = 0; length - p > 3; ++p) {
        Mp3FrameHeader header;
        if (data[p] != 0xFF || !header.parse(data + p))
            continue;
        int32_t remaining = length - p;
        int32_t size = header.frameBytes;
        if (remaining == size)
            return p;
        Mp3FrameHeader next;
        if (remaining >= size + 4 && next.parse(data + p + size))
            return p;
    }
    return -1;
}

} // namespace tapestry
