#include "runtime/media/Mp3FrameHeader.h"

#include <gtest/gtest.h>
#include <vector>

namespace tapestry {
namespace {

TEST(Mp3FrameHeader, ParsesEachVersionAndLayer)
{
    struct Case {
        uint8_t bytes[4];
        int32_t version, layer, bitRate, sampleRate, frameBytes, samples;
    };
    std::vector<Case> cases = {
        // MPEG 1 layer III, 128 kbit/s, 44.1 kHz, without and with padding.
        { { 0xFF, 0xFB, 0x90, 0x00 }, 3, 3, 128, 44100, 417, 1152 },
        { { 0xFF, 0xFB, 0x92, 0x00 }, 3, 3, 128, 44100, 418, 1152 },
        // MPEG 1 layer III at 48 kHz.
        { { 0xFF, 0xFB, 0x94, 0x00 }, 3, 3, 128, 48000, 384, 1152 },
        // MPEG 2 layer III, 64 kbit/s, 22.05 kHz: 576 samples.
        { { 0xFF, 0xF3, 0x80, 0xC0 }, 2, 3, 64, 22050, 208, 576 },
        // MPEG 2.5 layer III, 8 kbit/s, 8 kHz.
        { { 0xFF, 0xE3, 0x18, 0xC0 }, 0, 3, 8, 8000, 72, 576 },
        // MPEG 1 layer II, 192 kbit/s, 48 kHz.
        { { 0xFF, 0xFD, 0xA4, 0x00 }, 3, 2, 192, 48000, 576, 1152 },
        // MPEG 1 layer I, 384 kbit/s, 32 kHz: 4-byte slots.
        { { 0xFF, 0xFF, 0xC8, 0x00 }, 3, 1, 384, 32000, 576, 384 },
    };
    for (const Case& c : cases) {
        Mp3FrameHeader header;
        ASSERT_TRUE(header.parse(c.bytes)) << std::hex << int(c.bytes[1]) << int(c.bytes[2]);
        EXPECT_EQ(header.version, c.version);
        EXPECT_EQ(header.layer, c.layer);
        EXPECT_EQ(header.bitRateKbps, c.bitRate);
        EXPECT_EQ(header.sampleRate, c.sampleRate);
        EXPECT_EQ(header.frameBytes, c.frameBytes);
        EXPECT_EQ(header.frameSizeBits, c.frameBytes * 8);
        EXPECT_EQ(header.samplesPerFrame, c.samples);
        EXPECT_DOUBLE_EQ(header.durationMs, c.samples * 1000.0 / c.sampleRate);
    }
}

TEST(Mp3FrameHeader, RefusesWhatIsNotAFrame)
{
    const uint8_t refused[][4] = {
        { 0xFE, 0xFB, 0x90, 0x00 }, // no sync
        { 0xFF, 0xEB, 0x90, 0x00 }, // reserved version
        { 0xFF, 0xF9, 0x90, 0x00 }, // reserved layer
        { 0xFF, 0xFB, 0x00, 0x00 }, // free format
        { 0xFF, 0xFB, 0xF0, 0x00 }, // bad bit rate
        { 0xFF, 0xFB, 0x9C, 0x00 }, // reserved sample rate
    };
    for (const auto& bytes : refused) {
        Mp3FrameHeader header;
        EXPECT_FALSE(header.parse(bytes));
    }
}

TEST(Mp3FrameHeader, AFrameIsConfirmedByTheNextOrByEndingTheData)
{
    std::vector<uint8_t> frame(417, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x90;
    std::vector<uint8_t> data = { 0xFF, 0x00, 0x12 };
    data.insert(data.end(), frame.begin(), frame.end());
    // Exactly one frame after the junk.
    EXPECT_EQ(findConfirmedMp3Frame(data.data(), static_cast<int32_t>(data.size())), 3);
    // A frame followed by a partial next header is not confirmed.
    data.push_back(0xFF);
    data.push_back(0xFB);
    EXPECT_EQ(findConfirmedMp3Frame(data.data(), static_cast<int32_t>(data.size())), -1);
    data.insert(data.end(), { 0x90, 0x00 });
    EXPECT_EQ(findConfirmedMp3Frame(data.data(), static_cast<int32_t>(data.size())), 3);
}

} // namespace
} // namespace tapestry
