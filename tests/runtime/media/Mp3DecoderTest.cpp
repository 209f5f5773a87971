/*
 * Checks the MP3 decoder with hand-made bytes and with generated files, whose samples are compared
 * with a reference decode. Input is fed in blocks and decode() is called until it needs more data;
 * until then the decoder may read the caller's block, which must stay in place or be rebased. A
 * frame is decoded only when a sync pattern follows it, so several tests append a closing header.
 * Tests that need a generated file are skipped when none can be made.
 */
#include "runtime/media/Mp3Decoder.h"

#include "tests/runtime/media/Mp3Fixtures.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace tapestry {
namespace {

using namespace mp3test;

// The first frames of an untagged stereo 44.1 kHz file, with the length of each.
struct Frames {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> lengths;
};

// Steps from header to header by each frame's own length. It stops at the first bytes that are not
// a header, so a tag at the start would give no frames; callers needing an exact number check
// lengths.
Frames firstFrames(const std::vector<uint8_t>& file, int count)
{
    Frames out;
    size_t p = 0;
    for (int i = 0; i < count && p + 4 <= file.size(); ++i) {
        Mp3FrameInfo info;
        if (!parseMp3FrameHeader(file.data() + p, info))
            break;
        // The length covers the whole frame with its header: 3336 bits are 417 bytes.
        const int32_t length = info.frameBits / 8;
        out.bytes.insert(out.bytes.end(), file.begin() + long(p), file.begin() + long(p + length));
        out.lengths.push_back(length);
        p += length;
    }
    return out;
}

class Mp3DecoderFiles : public ::testing::Test {
protected:
    // A skip raised here keeps the test body from running, so the bodies can rely on a file that
    // is not empty.
    void SetUp() override
    {
        file = makeMp3({});
        if (file.empty())
            GTEST_SKIP() << "ffmpeg with an MP3 encoder is needed";
    }
    std::vector<uint8_t> file;
};

TEST(Mp3Decoder, DecodeBeforeAnyFeedNeedsData)
{
    Mp3Decoder decoder;
    int16_t out[16];
    // written starts at -1 so that the 0 below proves decode() set it even without input.
    int32_t written = -1, rate = 0, channels = 0;
    EXPECT_EQ(decoder.decode(out, sizeof out, written, rate, channels), Mp3Decoder::kNeedMoreData);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(decoder.feed(0, nullptr), 0);
}

TEST(Mp3Decoder, RoundsAndSaturatesFixedPointSamples)
{
    // In libmad's fixed point 1 << 28 is 1.0, so one 16-bit step is 8192 and half a step 4096.
    // Half is added before the low bits are dropped: 4096 gives 1, 4095 gives 0, and -4096 gives 0
    // but -4097 gives -1. one - 4096 would round to 32768 and is held at 32767.
    const int32_t one = 1 << 28;
    const struct {
        mad_fixed_t in;
        int16_t out;
    } cases[] = {
        { one - 4096, 32767 },
        { one - 4097, 32767 },
        { one + 1000, 32767 },
        { -one - 4096, -32768 },
        { -one - 100000, -32768 },
        { 0, 0 },
        { 4095, 0 },
        { 4096, 1 },
        { -4096, 0 },
        { -4097, -1 },
        { one / 2, 16384 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mp3Decoder::toPcm16(c.in), c.out) << c.in;
}

TEST(Mp3Decoder, ParsesFrameHeaders)
{
    // 128 kbit/s at 44.1 kHz: 144 * 128000 / 44100 is 417.96, cut to 417 bytes or 3336 bits. 1152
    // samples last 26.122 ms.
    const uint8_t layer3[4] = { 0xFF, 0xFB, 0x90, 0x64 };
    Mp3FrameInfo info;
    ASSERT_EQ(parseMp3FrameHeader(layer3, info), 1);
    EXPECT_EQ(info.frameBits, 3336);
    EXPECT_EQ(info.samplesPerFrame, 1152);
    EXPECT_EQ(info.version, 0);
    EXPECT_EQ(info.sampleRateIndex, 0);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_NEAR(info.frameDurationMs, 26.122, 0.001);

    // Free format, a reserved layer, version 01, bit rate 15, rate index 3: all refused, zeroed.
    const uint8_t refused[][4] = {
        { 0xFF, 0xFB, 0x00, 0x64 },
        { 0xFF, 0xF9, 0x90, 0x64 },
        { 0xFF, 0xEB, 0x90, 0x64 },
        { 0xFF, 0xFB, 0xF0, 0x64 },
        { 0xFF, 0xFB, 0x9C, 0x64 },
        { 0xFE, 0xFB, 0x90, 0x64 },
    };
    // The last row breaks the sync pattern itself with 0xFE.
    for (const auto& bytes : refused) {
        // A value left from before would hide a missing reset, so a nonzero one is planted for
        // each row.
        info.frameBits = 7;
        EXPECT_EQ(parseMp3FrameHeader(bytes, info), 0) << std::hex << int(bytes[1]) << int(bytes[2]);
        EXPECT_EQ(info.frameBits, 0);
        EXPECT_EQ(info.sampleRate, 0);
    }

    // MPEG 2.5 layer III single channel at 8 kHz: 576 samples, version 2.
    const uint8_t low[4] = { 0xFF, 0xE3, 0x18, 0xC0 };
    ASSERT_EQ(parseMp3FrameHeader(low, info), 1);
    EXPECT_EQ(info.version, 2);
    EXPECT_EQ(info.sampleRate, 8000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplesPerFrame, 576);
    // 576 samples at 8000 Hz last 72 ms.
    EXPECT_FLOAT_EQ(info.frameDurationMs, 72.0f);
}

TEST_F(Mp3DecoderFiles, KeepsAnIncompleteFrameAndJoinsTheRest)
{
    Frames frames = firstFrames(file, 3);
    ASSERT_EQ(frames.lengths.size(), 3u);
    const int32_t first = frames.lengths[0];
    // The first frame and 5 bytes of the second, 3 short of the look-ahead.
    std::vector<uint8_t> part(frames.bytes.begin(), frames.bytes.begin() + first + 5);
    Mp3Decoder decoder;
    std::vector<int16_t> out(2304);
    int32_t written = 0, rate = 0, channels = 0;
    EXPECT_EQ(decoder.feed(int32_t(part.size()), part.data()), int32_t(part.size()));
    // The frame lacks its 8 bytes of look-ahead: need more data, everything kept.
    EXPECT_EQ(decoder.decode(out.data(), 4608, written, rate, channels), Mp3Decoder::kNeedMoreData);
    EXPECT_EQ(written, 0);
    // Needing more data means that the rest was copied, so the caller's block is no longer in use.
    EXPECT_EQ(decoder.usesInput(part.data(), int32_t(part.size())), 0);
    // The caller's bytes may go now: the decoder holds its own copy.
    std::memset(part.data(), 0, part.size());

    const uint8_t* rest = frames.bytes.data() + first + 5;
    const int32_t restLength = int32_t(frames.bytes.size()) - first - 5;
    EXPECT_EQ(decoder.feed(restLength, rest), restLength);
    EXPECT_EQ(decoder.decode(out.data(), 4608, written, rate, channels), Mp3Decoder::kSamples);
    // Sizes are in bytes: 1152 samples, 2 channels, 2 bytes each.
    EXPECT_EQ(written, 4608);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);

    Decoded reference = referenceDecode(file);
    ASSERT_GE(reference.samples.size(), 2304u);
    // A difference of 1 is allowed for the rounding to 16 bits.
    for (int i = 0; i < 2304; ++i)
        ASSERT_NEAR(out[i], reference.samples[i], 1) << i;
}

TEST_F(Mp3DecoderFiles, DecodesTheLastFrameOnlyBeforeASyncPattern)
{
    Frames frames = firstFrames(file, 2);
    std::vector<uint8_t> data = frames.bytes;
    Mp3Decoder decoder;
    std::vector<int16_t> out(2304);
    int32_t written = 0, rate = 0, channels = 0;
    decoder.feed(int32_t(data.size()), data.data());
    EXPECT_EQ(decoder.decode(out.data(), 4608, written, rate, channels), Mp3Decoder::kSamples);
    // The second frame ends the data: not decoded until more bytes come.
    EXPECT_EQ(decoder.decode(out.data(), 4608, written, rate, channels), Mp3Decoder::kNeedMoreData);
    // A header and 4 zeros, exactly the 8 bytes of look-ahead the waiting frame lacks.
    const uint8_t closing[8] = { 0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0 };
    decoder.feed(8, closing);
    // Cleared so that the 44100 below must come from this frame and not from the first.
    rate = 0;
    EXPECT_EQ(decoder.decode(out.data(), 4608, written, rate, channels), Mp3Decoder::kSamples);
    EXPECT_EQ(written, 4608);
    EXPECT_EQ(rate, 44100);

    // A tail dropped by an empty feed: the next data starts afresh.
    Mp3Decoder dropping;
    dropping.feed(int32_t(frames.lengths[0] + 5), data.data());
    EXPECT_EQ(dropping.decode(out.data(), 4608, written, rate, channels), Mp3Decoder::kNeedMoreData);
    EXPECT_EQ(dropping.feed(0, data.data()), 0);
    // Had the tail been kept, these 8 bytes would complete its look-ahead and the frame would
    // decode. Alone they are only the start of a frame.
    dropping.feed(8, closing);
    EXPECT_EQ(dropping.decode(out.data(), 4608, written, rate, channels), Mp3Decoder::kNeedMoreData);
    EXPECT_EQ(written, 0);
}

TEST_F(Mp3DecoderFiles, HandsOutALargeFrameOverSeveralCalls)
{
    Frames frames = firstFrames(file, 3);
    Mp3Decoder decoder;
    decoder.feed(int32_t(frames.bytes.size()), frames.bytes.data());
    // Room for 500 samples, or 250 stereo pairs. A frame of 1152 pairs thus takes four full calls
    // and one of 152, and the fifth call does not go on into the next frame.
    std::vector<int16_t> out(500);
    std::vector<int32_t> sizes;
    int reports = 0;
    for (int call = 0; call < 5; ++call) {
        int32_t written = 0, rate = 0, channels = 0;
        EXPECT_EQ(decoder.decode(out.data(), 1000, written, rate, channels), Mp3Decoder::kSamples);
        sizes.push_back(written / 4);
        // Rate and channels are reported only with the first part of a frame; later parts leave
        // them at the 0 set above.
        if (rate) {
            ++reports;
            EXPECT_EQ(call, 0);
            EXPECT_EQ(channels, 2);
        }
    }
    EXPECT_EQ(sizes, (std::vector<int32_t> { 250, 250, 250, 250, 152 }));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(decoder.pendingSamples(), 0);
}

// Every MPEG rate, mono and stereo, with and without tags: the samples match libmad's own loop
// within 1 LSB and the frame count matches ffprobe's.
TEST(Mp3DecoderMatrix, MatchesTheLibraryLoopAndTheFrameCounts)
{
    std::vector<Mp3Spec> specs;
    // From 32 kHz up the rates are MPEG 1, which gets 128 kbit/s; the lower MPEG 2 and 2.5 rates
    // get 32.
    for (int rate : { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 })
        for (int channels : { 1, 2 })
            specs.push_back({ rate, channels, 0.5, rate >= 32000 ? 128 : 32 });
    specs.push_back({ 44100, 2, 0.5, 128, 3 });
    specs.push_back({ 44100, 2, 0.5, 128, 4 });
    specs.push_back({ 44100, 1, 0.5, 96, 0, true });
    for (const Mp3Spec& spec : specs) {
        const std::vector<uint8_t> file = makeMp3(spec);
        if (file.empty())
            GTEST_SKIP() << "ffmpeg with an MP3 encoder is needed";
        SCOPED_TRACE(std::to_string(spec.rate) + " Hz, " + std::to_string(spec.channels) + " channels, id3v2 "
            + std::to_string(spec.id3v2) + (spec.id3v1 ? ", id3v1" : ""));
        const Decoded reference = referenceDecode(file);
        // An ID3v1 tag follows the last frame where a sync pattern should: that frame is not
        // decoded.
        const int expected = ffprobeFrames(spec) - (spec.id3v1 ? 1 : 0);
        // 333 bytes are less than one 417-byte frame of 128 kbit/s at 44.1 kHz, so frames have to
        // be joined across feeds. The large chunk takes the other path, straight from the caller's
        // block.
        for (size_t chunk : { size_t(1) << 20, size_t(333) }) {
            const Decoded ours = decodeWithRuntime(file, chunk);
            EXPECT_EQ(ours.rate, spec.rate);
            EXPECT_EQ(ours.channels, spec.channels);
            EXPECT_EQ(ours.frames, expected);
            // Fewer samples than the reference are allowed, since a last frame before an ID3v1 tag
            // is left out; the comparison runs over ours, and the frame count above catches other
            // losses.
            ASSERT_LE(ours.samples.size(), reference.samples.size());
            int worst = 0;
            for (size_t i = 0; i < ours.samples.size(); ++i)
                worst = std::max(worst, std::abs(ours.samples[i] - reference.samples[i]));
            EXPECT_LE(worst, 1);
        }
    }
}

TEST_F(Mp3DecoderFiles, FollowsInputThatMoved)
{
    const Decoded expected = decodeWithRuntime(file, 1 << 20);
    std::vector<uint8_t> data(file);
    // The closing sync pattern lets the last frame of the file decode too.
    data.insert(data.end(), { 0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0 });
    auto* moving = new std::vector<uint8_t>(data);
    Mp3Decoder decoder;
    decoder.feed(int32_t(moving->size()), moving->data());
    // The block is recognised by its exact start, so an address one byte further on does not
    // match.
    EXPECT_EQ(decoder.usesInput(moving->data(), int32_t(moving->size())), 1);
    EXPECT_EQ(decoder.usesInput(moving->data() + 1, int32_t(moving->size())), 0);
    std::vector<int16_t> samples, buffer(2304);
    for (int call = 0; call < 10000; ++call) {
        // Calls 1, 4, 7 and so on move the block, so a move also falls between frames already
        // begun from the old address.
        if (call % 3 == 1) {
            // The block moves, and the old one is scribbled over and freed.
            auto* copy = new std::vector<uint8_t>(*moving);
            // Rebasing comes before the old block is overwritten and freed. A pointer left behind
            // would then read 0x55 and give other samples.
            decoder.rebaseInput(moving->data(), int32_t(moving->size()), copy->data());
            std::memset(moving->data(), 0x55, moving->size());
            delete moving;
            moving = copy;
        }
        int32_t written = 0, rate = 0, channels = 0;
        const int32_t status = decoder.decode(buffer.data(), 4608, written, rate, channels);
        // written is in bytes, hence the half. The samples are taken before the status is looked
        // at, so none of the last call are lost.
        samples.insert(samples.end(), buffer.begin(), buffer.begin() + written / 2);
        if (status == Mp3Decoder::kNeedMoreData)
            break;
    }
    delete moving;
    EXPECT_EQ(samples, expected.samples);
}

TEST_F(Mp3DecoderFiles, ResynchronisesAfterJunk)
{
    Frames frames = firstFrames(file, 4);
    ASSERT_EQ(frames.lengths.size(), 4u);
    // Two frames, junk, two more frames and a closing sync pattern.
    const size_t two = size_t(frames.lengths[0] + frames.lengths[1]);
    std::vector<uint8_t> data(frames.bytes.begin(), frames.bytes.begin() + long(two));
    // The 0xFF 0x00 inside is no sync pattern. The final 0xFF stands right before the next frame's
    // own 0xFF, so a pattern seems to start one byte early and the search must get past it.
    data.insert(data.end(), { 0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF });
    data.insert(data.end(), frames.bytes.begin() + long(two), frames.bytes.end());
    data.insert(data.end(), { 0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0 });
    Mp3Decoder decoder;
    decoder.feed(int32_t(data.size()), data.data());
    // Expected are the first frame (0), one report for the whole refused stretch (2), the third
    // and fourth frames (0, 0), and the need for more data (1).
    std::vector<int32_t> statuses;
    std::vector<int16_t> out(2304);
    for (int i = 0; i < 20; ++i) {
        int32_t written = 0, rate = 0, channels = 0;
        const int32_t status = decoder.decode(out.data(), 4608, written, rate, channels);
        statuses.push_back(status);
        if (status == Mp3Decoder::kNeedMoreData)
            break;
    }
    // The second frame is not followed by a sync pattern, so it is refused with the junk and the
    // search goes on to the third.
    EXPECT_EQ(statuses, (std::vector<int32_t> { 0, 2, 0, 0, 1 }));
}

TEST(Mp3Decoder, NeverReadsPastItsInput)
{
    // Frame headers over data too short or corrupt for their own counts, in every layer: each is
    // decoded from a padded copy, so a sanitizer run sees no read beyond the buffers.
    const uint8_t headers[][4] = {
        { 0xFF, 0xFD, 0x14, 0x00 }, // layer II, 32 kbit/s, 48 kHz: 96-byte frames
        { 0xFF, 0xFF, 0x14, 0x00 }, // layer I
        { 0xFF, 0xFB, 0x14, 0x00 }, // layer III
        { 0xFF, 0xF3, 0x18, 0x00 }, // MPEG 2 layer III
    };
    for (const auto& header : headers) {
        Mp3FrameInfo info;
        ASSERT_EQ(parseMp3FrameHeader(header, info), 1);
        const int32_t length = info.frameBits / 8;
        // Two frame lengths and 8 bytes, so the third header still fits and gives the second frame
        // its sync pattern. The 0xFF filling sets the fields after each header to all ones.
        std::vector<uint8_t> data(size_t(length) * 2 + 8, 0xFF);
        for (int f = 0; f < 3; ++f)
            std::memcpy(data.data() + size_t(f) * length, header, 4);
        Mp3Decoder decoder;
        std::vector<int16_t> out(2304);
        decoder.feed(int32_t(data.size()), data.data());
        // The samples are not checked; the calls only have to end without a bad read. Eight are
        // enough to pass both frames, and the loop stops early when the data runs out.
        for (int i = 0; i < 8; ++i) {
            int32_t written = 0, rate = 0, channels = 0;
            if (decoder.decode(out.data(), 4608, written, rate, channels) == Mp3Decoder::kNeedMoreData)
                break;
        }
    }
}

} // namespace
} // namespace tapestry
