#include "runtime/render/codecs/JpegXrDecoder.h"
#include "runtime/foundation/platform/HelperProcess.h"
#include "runtime/render/codecs/JpegXrHelperCall.h"
#include "runtime/render/codecs/jxrhelper/JpegXrHelperProtocol.h"
#include "tests/runtime/render/codecs/CodecTestSupport.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace tapestry {
namespace {

using namespace codectest;

// A width x height image whose pixel (x, y) has the given B, G, R (and A) bytes, from a function.
template <typename Pixel> images::JpegXrFile jxrImage(int32_t width, int32_t height, bool alpha, Pixel pixel)
{
    // Pixels are appended row by row from the top, low byte of the word first: 0xff3c1e0a becomes
    // 0a, 1e, 3c, and then ff only if alpha is set. Without alpha the top byte of the function's
    // result is dropped, so the list holds 3 bytes per pixel instead of 4.
    images::JpegXrFile spec;
    spec.width = width;
    spec.height = height;
    spec.alpha = alpha;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t argb = pixel(x, y);
            spec.pixels.push_back(static_cast<uint8_t>(argb));
            spec.pixels.push_back(static_cast<uint8_t>(argb >> 8));
            spec.pixels.push_back(static_cast<uint8_t>(argb >> 16));
            if (alpha)
                spec.pixels.push_back(static_cast<uint8_t>(argb >> 24));
        }
    }
    return spec;
}

// GoogleTest builds a new fixture for each test, so bits starts out empty in each, but several
// decode() calls within one test share the same store.
struct JpegXrDecoding : ::testing::Test {
    bool decode(const Bytes& file, int32_t version = 13)
    {
        // The version matters through host.limits(), which is what the decoder is held to: the
        // same file can pass for one version and be refused for another.
        VersionedPlayer host(version);
        JpegXrDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &bits, host.limits());
        if (!decoder.readHeader())
            return false;
        // Taken between the two steps, so the tests can check what the header alone reported. If
        // readHeader() fails, both fields keep their earlier values.
        headerAlpha = decoder.hasAlpha();
        headerWidth = decoder.width();
        return decoder.decode();
    }
    BitmapBits bits;
    bool headerAlpha = false;
    int32_t headerWidth = 0;
};

// The colour terms stay within a byte over the whole image (18 * 13 = 234 and 2 * 80 = 160), and
// they differ by column and by row, so a shifted pixel, a swapped channel or padding taken for
// image data shows up as a wrong word.
TEST_F(JpegXrDecoding, OpaqueImageOfPartialMacroblocks)
{
    // 19 x 3 is not a whole number of 16 x 16 macroblocks in either direction.
    auto colour
        = [](int32_t x, int32_t y) { return 0xff000000u | uint32_t(x * 13) << 16 | uint32_t(y * 80) << 8 | 7u; };
    Bytes file = images::writeJpegXr(jxrImage(19, 3, false, colour));
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(decode(file));
    EXPECT_FALSE(headerAlpha);
    EXPECT_EQ(headerWidth, 19);
    EXPECT_EQ(bits.format(), 5);
    EXPECT_EQ(bits.getWidth(), 19);
    EXPECT_EQ(bits.getHeight(), 3);
    EXPECT_FALSE(bits.hasAlpha());
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 19; ++x)
            EXPECT_EQ(wordAt(bits, x, y), colour(x, y)) << x << "," << y;
    }
}

TEST_F(JpegXrDecoding, AlphaIsPremultiplied)
{
    // One pixel for each kind of alpha: opaque, which must come back unchanged, 0x80, and fully
    // transparent white, whose colour must vanish.
    auto colour = [](int32_t x, int32_t) { return x == 0 ? 0xff3c1e0au : x == 1 ? 0x80ff4020u : 0x00ffffffu; };
    Bytes file = images::writeJpegXr(jxrImage(3, 1, true, colour));
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(decode(file));
    EXPECT_TRUE(headerAlpha);
    EXPECT_TRUE(bits.hasAlpha());
    // With alpha 128, the next pixel's channels become 255 * 128 / 255 = 128 (0x80), 64 * 128 /
    // 255 = 32.1 (0x20) and 32 * 128 / 255 = 16.06 (0x10). A plain multiply and shift by 8 would
    // give 0x7f for the first.
    EXPECT_EQ(wordAt(bits, 0, 0), 0xff3c1e0au);
    // The writer's files keep alpha in a plane of its own, which premultiplies rounding to nearest.
    EXPECT_EQ(wordAt(bits, 1, 0), 0x80802010u);
    EXPECT_EQ(wordAt(bits, 2, 0), 0u);
}

TEST_F(JpegXrDecoding, LongRowsAndColumnsFitTheHelperLimits)
{
    // jxrlib's working rows grow with the width: the helper's memory limit must leave room for them.
    for (auto [width, height] : { std::pair { 40000, 2 }, std::pair { 2, 40000 } }) {
        // The remainder is taken before the OR, so the pattern stays in the blue byte. The last
        // pixel of the 40000 x 2 image is (39999 * 7 + 3) % 251 = 131, or 0xff000083.
        auto colour = [](int32_t x, int32_t y) { return 0xff000000u | uint32_t(x * 7 + y * 3) % 251u; };
        Bytes file = images::writeJpegXr(jxrImage(width, height, false, colour));
        ASSERT_FALSE(file.empty());
        // Both sizes decode into the fixture's one store, so the first image's pixels are dropped
        // before the second decode; otherwise a stale image could be what the check below reads.
        bits.freeBits(0);
        ASSERT_TRUE(decode(file)) << width << " x " << height;
        EXPECT_EQ(wordAt(bits, width - 1, height - 1), colour(width - 1, height - 1));
    }
}

TEST_F(JpegXrDecoding, FilesItRefuses)
{
    auto grey = [](int32_t, int32_t) { return 0xff808080u; };
    Bytes good = images::writeJpegXr(jxrImage(4, 4, false, grey));
    // Guards the two edits below, which write to byte 2 and copy the first 16 bytes.
    ASSERT_GT(good.size(), 40u);
    Bytes wrongSignature = good;
    wrongSignature[2] = 0xbb;
    Bytes headerOnly(good.begin(), good.begin() + 16);
    struct Case {
        const char* name;
        Bytes file;
        int32_t version;
    };
    // The empty case passes a length of 0 with whatever data() returns for an empty vector, which
    // may be a null pointer. The 2881-pixel row is a well-formed file, refused only because of the
    // limits that go with version 9.
    for (const Case& c : { Case { "wrong signature", wrongSignature, 13 }, Case { "sixteen bytes", headerOnly, 13 },
             Case { "empty", {}, 13 },
             Case { "too wide for version 9", images::writeJpegXr(jxrImage(2881, 1, false, grey)), 9 } }) {
        // A new store for each case, so that pixels found in it can only come from that case.
        BitmapBits target;
        VersionedPlayer host(c.version);
        JpegXrDecoder decoder(c.file.data(), static_cast<uint32_t>(c.file.size()), &target, host.limits());
        EXPECT_FALSE(decoder.readHeader()) << c.name;
        // Calling decode() after a failed header read must be harmless: it reports failure again
        // and leaves the store empty.
        EXPECT_FALSE(decoder.decode()) << c.name;
        EXPECT_FALSE(target.hasBits()) << c.name;
    }
}

TEST_F(JpegXrDecoding, DamagedBodiesFailOrDecodeWithoutHarm)
{
    // The grey level peaks at 23 * 9 + 19 = 226, so multiplying by 0x010101 copies it into the
    // three colour bytes without a carry.
    auto grey = [](int32_t x, int32_t y) { return 0xff000000u | uint32_t(x * 9 + y) * 0x010101u; };
    Bytes good = images::writeJpegXr(jxrImage(24, 20, true, grey));
    ASSERT_FALSE(good.empty());
    // Cut the coded data short, and overwrite the tail with noise: neither may crash, and a failed
    // decode leaves the store without pixels.
    for (size_t keep : { good.size() / 2, good.size() - 8 }) {
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep));
        BitmapBits target;
        JpegXrDecoder decoder(cut.data(), static_cast<uint32_t>(cut.size()), &target, DecodeLimits {});
        // Three outcomes are accepted: the header is refused, the decode fails, or it succeeds
        // with some pixels. Only the second has a rule to check, so the others pass by not
        // crashing.
        if (decoder.readHeader() && !decoder.decode()) {
            EXPECT_FALSE(target.hasBits());
        }
    }
    // The first third stays intact to give the header a chance of being read, so the damage can
    // reach the decode step. XOR with a non-zero value changes each byte it touches, whatever was
    // there.
    Bytes noisy = good;
    for (size_t i = noisy.size() / 3; i < noisy.size(); i += 3)
        noisy[i] ^= 0x5a;
    BitmapBits target;
    JpegXrDecoder decoder(noisy.data(), static_cast<uint32_t>(noisy.size()), &target, DecodeLimits {});
    if (decoder.readHeader() && !decoder.decode()) {
        EXPECT_FALSE(target.hasBits());
    }
}

TEST_F(JpegXrDecoding, ContainerThatAbortsJxrlibFailsAndThePlayerGoesOn)
{
    Bytes file = jpegXrWithFieldType99();
    ASSERT_EQ(file.size(), 64u);
    VersionedPlayer host(13);
    JpegXrDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &bits, host.limits());
    // jxrlib's abort ends the helper and not the test process, so here it arrives as an ordinary
    // false from readHeader().
    EXPECT_FALSE(decoder.readHeader());
    EXPECT_FALSE(decoder.decode());
    EXPECT_FALSE(bits.hasBits());
    // The next image decodes as usual.
    auto grey = [](int32_t, int32_t) { return 0xff808080u; };
    // Uses the fixture's store, which the failed decoder above was also given, so this shows too
    // that the failure left the store usable.
    ASSERT_TRUE(decode(images::writeJpegXr(jxrImage(4, 4, false, grey))));
    EXPECT_EQ(wordAt(bits, 3, 3), 0xff808080u);
}

// Image after image is read and decoded by one helper process; one that makes jxrlib abort ends it,
// and the next image starts another.
TEST_F(JpegXrDecoding, ImagesShareOneHelperUntilOneEndsIt)
{
    // Each into a store of its own.
    auto decodeShade = [](uint32_t shade) {
        // Shades must stay below 256 for the multiplication to repeat them in each colour byte: 10
        // gives 0x0a0a0a.
        auto colour = [shade](int32_t, int32_t) { return 0xff000000u | shade * 0x010101u; };
        const Bytes file = images::writeJpegXr(jxrImage(6, 5, false, colour));
        VersionedPlayer host(13);
        BitmapBits store;
        JpegXrDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &store, host.limits());
        return decoder.readHeader() && decoder.decode() && wordAt(store, 5, 4) == (0xff000000u | shade * 0x010101u);
    };
    ASSERT_TRUE(decodeShade(10));
    // Read after one successful decode, so a helper is known to be running. The checks below
    // compare against this value instead of 1, because earlier tests in the same process may have
    // started helpers as well.
    const uint32_t starts = JpegXrHelperCall::serverStarts();
    ASSERT_GE(starts, 1u);
    for (uint32_t shade = 20; shade < 240; shade += 20)
        EXPECT_TRUE(decodeShade(shade)) << shade;
    EXPECT_EQ(JpegXrHelperCall::serverStarts(), starts);
    Bytes aborting = jpegXrWithFieldType99();
    VersionedPlayer host(13);
    JpegXrDecoder decoder(aborting.data(), static_cast<uint32_t>(aborting.size()), &bits, host.limits());
    EXPECT_FALSE(decoder.readHeader());
    EXPECT_TRUE(decodeShade(250));
    // Exactly one more start: the good image needed a new helper, and the aborting one was not
    // tried again in a second helper, which would have raised the count further.
    EXPECT_EQ(JpegXrHelperCall::serverStarts(), starts + 1);
}

// The decoder pointed at a stand-in helper that replays a reply, or misbehaves, after the real
// helper has read the header.
struct JpegXrHelperFaults : ::testing::Test {
    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on file and
    // reply being filled in.
    void SetUp() override
    {
        auto colour = [](int32_t x, int32_t y) { return 0xff000000u | uint32_t(x * 50) << 8 | uint32_t(y * 60); };
        file = images::writeJpegXr(jxrImage(5, 3, false, colour));
        ASSERT_FALSE(file.empty());
        // The real helper's reply to a samples request, for the stand-in to replay as it is or altered.
        Bytes request(kJpegXrRequestHeaderSize);
        // A request is a magic, then 32-bit words for the mode at 4, width at 8, height at 12 and
        // payload length at 16, followed by the payload, here the whole file. The 5 and 3 must
        // match the image made above.
        std::memcpy(request.data(), kJpegXrRequestMagic, 4);
        putJpegXrWord(request.data() + 4, static_cast<uint32_t>(JpegXrHelperMode::ImageSamples));
        putJpegXrWord(request.data() + 8, 5);
        putJpegXrWord(request.data() + 12, 3);
        putJpegXrWord(request.data() + 16, static_cast<uint32_t>(file.size()));
        request.insert(request.end(), file.begin(), file.end());
        HelperProcessRequest run;
        run.program = saved.program;
        run.input = request;
        HelperOutput result = runHelperProcess(run);
        ASSERT_TRUE(result.ok());
        reply = *result;
        // Makes sure that sample bytes follow the headers, so the altered offsets and the reply
        // shortened by one byte lie inside real data.
        ASSERT_GT(reply.size(), kJpegXrSamplesHeaderSize);
    }
    void TearDown() override
    {
        // Also covers a test that left its own settings in place or stopped early at a failed
        // ASSERT. The removal simply fails, unnoticed, when the test wrote no reply file.
        JpegXrDecoder::setHelperSettings(saved);
        std::remove(replyPath.c_str());
    }

    // Reads the header with the real helper, then decodes with the stand-in run with the arguments.
    bool decodeWithStandIn(std::vector<std::string> arguments, uint32_t timeoutMs = 0)
    {
        // The header is read while the real settings still apply. The swap then encloses decode()
        // alone, and the settings go back whether it succeeds or not.
        JpegXrDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &target, DecodeLimits {});
        if (!decoder.readHeader())
            return false;
        JpegXrHelperSettings standIn;
        standIn.program = TAPESTRY_HELPER_STAND_IN;
        standIn.arguments = std::move(arguments);
        standIn.timeoutMs = timeoutMs;
        JpegXrDecoder::setHelperSettings(standIn);
        bool decoded = decoder.decode();
        JpegXrDecoder::setHelperSettings(saved);
        return decoded;
    }
    std::string replyFile(const Bytes& bytes)
    {
        std::ofstream(replyPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return replyPath;
    }

    // Copied while the fixture is constructed, before SetUp() or a test body can change the
    // settings.
    JpegXrHelperSettings saved = JpegXrDecoder::helperSettings();
    // Tests run in parallel processes: each has a file of its own.
    std::string replyPath = ::testing::TempDir() + "jxr-stand-in-reply-"
        + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::to_string(getpid());
    Bytes file;
    Bytes reply;
    BitmapBits target;
};

TEST_F(JpegXrHelperFaults, ReplayedReplyDecodes)
{
    ASSERT_TRUE(decodeWithStandIn({ "reply", replyFile(reply) }));
    // Pixel (4, 2) has green 4 * 50 = 200 (0xc8) and blue 2 * 60 = 120 (0x78).
    EXPECT_EQ(wordAt(target, 4, 2), 0xff00c878u);
}

TEST_F(JpegXrHelperFaults, RepliesThatDoNotHoldWhatWasAskedForFail)
{
    // Overwrites one 32-bit word in a copy of the reply, leaving the recorded one intact for the
    // next case.
    auto altered = [this](size_t at, uint32_t value) {
        Bytes bytes = reply;
        putJpegXrWord(bytes.data() + at, value);
        return bytes;
    };
    Bytes shortReply(reply.begin(), reply.end() - 1);
    Bytes longReply = reply;
    longReply.push_back(0);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Each altered reply has a single thing wrong, so one check cannot hide the absence of
    // another. The image is 5 x 3, so 6 and 4 are one too many, and its 3 rows fit in one
    // macroblock row, which makes 2 impossible.
    const Case cases[] = {
        { "other magic", altered(0, 0x52584a41) },
        { "wider", altered(4, 6) },
        { "taller", altered(8, 4) },
        { "huge", altered(8, 0x7fffffff) },
        { "other pixel format", altered(16, 0x0f) },
        { "other channel count", altered(20, 4) },
        { "other storage", altered(36, 32) },
        { "more macroblock rows than the image has", altered(48, 2) },
        { "stop flag out of range", altered(52, 7) },
        { "a byte short", shortReply },
        { "a byte long", longReply },
        { "header only", Bytes(reply.begin(), reply.begin() + kJpegXrReplyHeaderSize) },
        { "description only", Bytes(reply.begin(), reply.begin() + kJpegXrReplyHeaderSize + kJpegXrDescriptionSize) },
        { "nothing", {} },
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(decodeWithStandIn({ "reply", replyFile(c.bytes) })) << c.name;
        EXPECT_FALSE(target.hasBits()) << c.name;
    }
}

// A description whose samples would not fit its pixels fails the size pass: the decode would read
// past the rows otherwise.
TEST_F(JpegXrHelperFaults, DescriptionsWhoseSamplesDoNotFitFail)
{
    Bytes request(kJpegXrRequestHeaderSize);
    std::memcpy(request.data(), kJpegXrRequestMagic, 4);
    // Unlike the samples request in SetUp(), this one carries 100 x 100 for a 5 x 3 image and
    // still has to succeed.
    putJpegXrWord(request.data() + 4, static_cast<uint32_t>(JpegXrHelperMode::Describe));
    putJpegXrWord(request.data() + 8, 100);
    putJpegXrWord(request.data() + 12, 100);
    putJpegXrWord(request.data() + 16, static_cast<uint32_t>(file.size()));
    request.insert(request.end(), file.begin(), file.end());
    HelperProcessRequest run;
    run.program = saved.program;
    run.input = request;
    HelperOutput result = runHelperProcess(run);
    ASSERT_TRUE(result.ok());
    const Bytes described = *result;
    // A Describe reply ends after the description, with no samples behind it.
    ASSERT_EQ(described.size(), kJpegXrReplyHeaderSize + kJpegXrDescriptionSize);
    auto altered = [&described](std::initializer_list<std::pair<size_t, uint32_t>> words) {
        Bytes bytes = described;
        for (auto [at, value] : words)
            putJpegXrWord(bytes.data() + at, value);
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        bool accepted;
    };
    // The untouched description must be accepted. The others contradict its 24 bits per pixel (5 *
    // 8 = 40, 3 * 16 = 48, 5 + 6 + 5 = 16), name an unknown depth, or give a storage size of 17,
    // which is not a multiple of 16.
    const Case cases[] = {
        { "as described", described, true },
        { "five 8-bit channels in 24 bits", altered({ { 20, 5 } }), false },
        { "16-bit samples in 24 bits", altered({ { 24, static_cast<uint32_t>(JpegXrBitDepth::Sixteen) } }), false },
        { "565 in 24 bits", altered({ { 24, static_cast<uint32_t>(JpegXrBitDepth::FiveSixFive) } }), false },
        { "unknown depth", altered({ { 24, 12 } }), false },
        { "storage not of whole macroblocks", altered({ { 36, 17 } }), false },
    };
    for (const Case& c : cases) {
        JpegXrHelperSettings standIn;
        standIn.program = TAPESTRY_HELPER_STAND_IN;
        standIn.arguments = { "reply", replyFile(c.bytes) };
        JpegXrDecoder::setHelperSettings(standIn);
        JpegXrDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &target, DecodeLimits {});
        // EXPECT rather than ASSERT, so the loop goes on to restore the settings after a mismatch.
        EXPECT_EQ(decoder.readHeader(), c.accepted) << c.name;
        JpegXrDecoder::setHelperSettings(saved);
    }
}

TEST_F(JpegXrHelperFaults, HelpersThatHangCrashOrAllocateTooMuchAreStopped)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    // The allocating stand-in would reply correctly if it were not held to the memory limit.
    const Case cases[] = {
        { "hang", { "hang" } },
        { "crash", { "abort" } },
        { "allocate 4 GiB", { "allocate", "4096", replyFile(reply) } },
    };
    for (const Case& c : cases) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(decodeWithStandIn(c.arguments, 1000)) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.name;
        EXPECT_FALSE(target.hasBits()) << c.name;
    }
}

TEST_F(JpegXrHelperFaults, MissingHelperFailsTheHeaderRead)
{
    JpegXrHelperSettings missing;
    missing.program = "/nonexistent/tapestry-jxr-helper";
    // Left in place on purpose until TearDown(), since both steps below have to fail with it.
    JpegXrDecoder::setHelperSettings(missing);
    JpegXrDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &target, DecodeLimits {});
    EXPECT_FALSE(decoder.readHeader());
    EXPECT_FALSE(decoder.decode());
}

} // namespace
} // namespace tapestry
