/*
 * Checks the Nellymoser encoder and decoder through their handle and frame record calls, and the
 * bit allocation on its own. A frame is 256 samples of PCM against 64 bytes of bits, and the
 * record carries the read and write cursors along with the buffers. Signal state carries over
 * between frames in the handles, so a stream needs one encoder and one decoder fed in order.
 */
#include "runtime/media/Nellymoser.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace tapestry {
namespace {

// The zeroed record starts both cursors at byte 0, bit 0, with pcmCount 0. Both buffers stay the
// caller's and must outlive the record.
NellyFrameIo frameRecord(int16_t* pcm, uint8_t* bits)
{
    NellyFrameIo io {};
    io.pcm = pcm;
    io.bits = bits;
    io.bitsLength = 64;
    return io;
}

TEST(Nellymoser, ChecksHandlesAndRecordsInOrder)
{
    NellyHandle* encoder = nullptr;
    NellyHandle* decoder = nullptr;
    ASSERT_EQ(nellyCreateEncoder(&encoder), 0);
    ASSERT_EQ(nellyCreateDecoder(&decoder), 0);
    EXPECT_EQ(encoder->magic, 0xFACEu);
    EXPECT_EQ(encoder->kind, 10);
    EXPECT_EQ(decoder->kind, 11);

    int16_t pcm[256] = {};
    uint8_t bits[64] = {};
    // Starts from a valid record and applies one change, so each case below has a single fault and
    // its status can't come from another check.
    const auto with = [&](auto change) {
        NellyFrameIo io = frameRecord(pcm, bits);
        change(io);
        return io;
    };
    struct Case {
        const char* what;
        NellyHandle* handle;
        bool encode;
        NellyFrameIo io;
        bool noRecord;
        uint16_t status;
    };
    // The kind is a decoder's but the magic is 0, so only the magic check can reject this handle.
    NellyHandle dead { 0, 11, nullptr };
    const Case cases[] = {
        { "no handle", nullptr, false, with([](NellyFrameIo&) {}), false, 6100 },
        { "dead handle", &dead, false, with([](NellyFrameIo&) {}), false, 6100 },
        { "decode on an encoder", encoder, false, with([](NellyFrameIo&) {}), false, 6115 },
        { "encode on a decoder", decoder, true, with([](NellyFrameIo&) {}), false, 6110 },
        { "no record", decoder, false, with([](NellyFrameIo&) {}), true, 6170 },
        { "no bits", decoder, false, with([](NellyFrameIo& io) { io.bits = nullptr; }), false, 6130 },
        { "no pcm", decoder, false, with([](NellyFrameIo& io) { io.pcm = nullptr; }), false, 6125 },
        { "read byte at the end", decoder, false, with([](NellyFrameIo& io) { io.readByte = 64; }), false, 6145 },
        { "write byte at the end", decoder, false, with([](NellyFrameIo& io) { io.writeByte = 64; }), false, 6150 },
        { "read bit 8", decoder, false, with([](NellyFrameIo& io) { io.readBit = 8; }), false, 6135 },
        { "write bit 8", encoder, true, with([](NellyFrameIo& io) { io.writeBit = 8; }), false, 6140 },
    };
    // Copied because the calls take a writable record while the table is const.
    for (Case c : cases) {
        // Filling with 0x11 makes every sample 0x1111, so a stray write to the first one shows up.
        std::memset(pcm, 0x11, sizeof pcm);
        const uint16_t status = c.encode ? nellyEncode(c.handle, c.noRecord ? nullptr : &c.io)
                                         : nellyDecode(c.handle, c.noRecord ? nullptr : &c.io);
        EXPECT_EQ(status, c.status) << c.what;
        // A failed call writes nothing.
        EXPECT_EQ(pcm[0], 0x1111) << c.what;
        EXPECT_EQ(c.io.pcmCount, 0) << c.what;
    }

    // Destroying with the wrong kind of call must leave the handle alive: the proper calls below
    // still return 0. They also null the pointer, which is why a second destroy reports 6170.
    EXPECT_EQ(nellyDestroyDecoder(&encoder), 6110);
    EXPECT_EQ(nellyDestroyEncoder(&decoder), 6110);
    EXPECT_EQ(nellyDestroyEncoder(&encoder), 0);
    EXPECT_EQ(encoder, nullptr);
    EXPECT_EQ(nellyDestroyEncoder(&encoder), 6170);
    EXPECT_EQ(nellyDestroyDecoder(&decoder), 0);
    EXPECT_EQ(nellyDestroyDecoder(&decoder), 6170);
}

TEST(Nellymoser, SilenceTakesTheFirstInitialLevel)
{
    NellyHandle* encoder = nullptr;
    ASSERT_EQ(nellyCreateEncoder(&encoder), 0);
    int16_t pcm[256] = {};
    uint8_t bits[64];
    // Set bits beforehand prove that the encoder writes the zeros: an untouched byte would give
    // 0xFF & 0x3F = 63.
    std::memset(bits, 0xFF, sizeof bits);
    NellyFrameIo io = frameRecord(pcm, bits);
    ASSERT_EQ(nellyEncode(encoder, &io), 0);
    // Band 0's 6-bit index comes first, least significant bit first.
    EXPECT_EQ(bits[0] & 0x3F, 0);
    nellyDestroyEncoder(&encoder);
}

TEST(Nellymoser, AllocationSpendsExactlyTheDetailBits)
{
    // A fixed seed repeats the same 300 trials on every run, so a reported trial number can be
    // reproduced.
    std::mt19937 random(7);
    for (int trial = 0; trial < 300; ++trial) {
        float levels[124];
        const float base = float(3000 + int(random() % 25000));
        // Levels spread up to 10000 around the base, or up to 1000 in every third trial, which
        // covers both uneven and nearly flat spectra. With a low base some are negative.
        for (float& level : levels)
            level = base + float(int(random() % 20000) - 10000) * (trial % 3 == 0 ? 0.1f : 1.0f);
        int bits[124];
        const int unused = nelly::allocateBits(levels, bits);
        int total = 0;
        for (int b : bits) {
            ASSERT_GE(b, 0);
            ASSERT_LE(b, 6);
            total += b;
        }
        EXPECT_GE(unused, 0);
        // Bits not handed out must be reported: if the 124 entries sum to 195, unused has to be 3.
        EXPECT_EQ(total + unused, 198) << trial;
    }
}

// Encoding a tone and decoding it again gives the tone back, 128 samples later, and the decoder
// reads exactly the bits the encoder wrote.
TEST(Nellymoser, RoundTripsSpeechBandTones)
{
    NellyHandle* encoder = nullptr;
    NellyHandle* decoder = nullptr;
    ASSERT_EQ(nellyCreateEncoder(&encoder), 0);
    ASSERT_EQ(nellyCreateDecoder(&decoder), 0);
    const int frames = 24;
    std::vector<int16_t> input(size_t(frames) * 256), output(input.size());
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = int16_t(
            6000 * std::sin(2 * M_PI * 440 * double(n) / 8000) + 3000 * std::sin(2 * M_PI * 1300 * double(n) / 8000));
    for (int f = 0; f < frames; ++f) {
        uint8_t bits[64] = {};
        NellyFrameIo in = frameRecord(input.data() + f * 256, bits);
        ASSERT_EQ(nellyEncode(encoder, &in), 0);
        NellyFrameIo out = frameRecord(output.data() + f * 256, bits);
        ASSERT_EQ(nellyDecode(decoder, &out), 0);
        EXPECT_EQ(out.pcmCount, 256);
        // Both records start at zero, so equal end positions mean the decoder consumed exactly
        // what was written. A mismatch points to the two sides disagreeing on the allocation.
        EXPECT_EQ(out.readByte, in.writeByte);
        EXPECT_EQ(out.readBit, in.writeBit);
    }
    int bestDelay = -1;
    double bestRatio = 0;
    // Tries each shift of the output against the input and keeps the one with the highest signal
    // to noise ratio.
    for (int delay = 0; delay <= 300; ++delay) {
        double signal = 0, noise = 0;
        // Skips the first 1024 samples, four frames, so that the start of the stream doesn't
        // count. The bound keeps the shifted index inside the output.
        for (size_t n = 1024; n + delay < output.size(); ++n) {
            const double s = input[n];
            const double e = output[n + delay] - s;
            signal += s * s;
            noise += e * e;
        }
        // The floor of 1 avoids dividing by zero on a perfect match.
        const double ratio = signal / std::max(noise, 1.0);
        if (ratio > bestRatio) {
            bestRatio = ratio;
            bestDelay = delay;
        }
    }
    EXPECT_EQ(bestDelay, 128);
    // Above 10 dB means the signal's energy is more than ten times that of the error.
    EXPECT_GT(10 * std::log10(bestRatio), 10.0);
    nellyDestroyEncoder(&encoder);
    nellyDestroyDecoder(&decoder);
}

} // namespace
} // namespace tapestry
