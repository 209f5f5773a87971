/*
 * Checks the bookkeeping that a 3D context keeps for its resources, and the pixel conversions used
 * on the way to a texture. Most context tests create a recording context, reserve budget or create
 * resources through it, and then read its counters. A resource starts with a reference the test
 * owns and gives back with release(), after which the pointer is no longer used unless something
 * else is known to hold the object. The TextureData tests call static functions and need a context
 * just where a compressed target takes its mode from a texture.
 */
#include "runtime/gpu3d/TextureData.h"
#include "tests/runtime/gpu3d/RecordingContext3D.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace tapestry {
namespace {

using testing::RecordingContext3D;

// Fills the video texture count with four one-byte reservations, so the fifth is refused by count,
// while the program is refused for a single byte above 16 MB. Kind 0 is refused even for no bytes.
TEST(GpuResourcesTest, BudgetRefusesPastItsCountAndMemoryLimits)
{
    RecordingContext3D context;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(context.reserve(GpuResource::kVideoTexture, 1));
    EXPECT_FALSE(context.reserve(GpuResource::kVideoTexture, 1));
    EXPECT_FALSE(context.reserve(GpuResource::kProgram, 16 * 1024 * 1024 + 1));
    EXPECT_FALSE(context.reserve(0, 0));
    EXPECT_TRUE(context.reserve(GpuResource::kTexture, 100));
    // 4 video textures of 1 byte plus 100 bytes: the refused reservations charged nothing.
    EXPECT_EQ(context.totalGPUMemory(), 104.0);
    context.unreserve(GpuResource::kTexture, 100);
    EXPECT_EQ(context.budget(GpuResource::kTexture).count, 0);
    // 1024 x 1024 pixels of 4 bytes are 4194304, and the uncompressed charge adds half of that
    // again.
    EXPECT_EQ(Context3DState::textureBytes(1024, 1024, 1, false), 6291456);
    // Format 6 works in 4 x 4 blocks of 8 bytes, so 5 x 5 rounds up to 2 x 2 blocks, 32 bytes,
    // plus half. With the last argument true the extra half is left out.
    EXPECT_EQ(Context3DState::textureBytes(5, 5, 6, false), 32 + 16);
    EXPECT_EQ(Context3DState::textureBytes(5, 5, 6, true), 32);
}

// A video texture that checks, when asked for its newest frame, that its lock is held.
class LatchingVideo final : public VideoTexture3D {
public:
    using VideoTexture3D::VideoTexture3D;
    // Probes the lock from a second thread, because a try_lock by the thread that may already own
    // it would prove nothing or be undefined. If the probe gets the lock, it was not held here.
    bool updateFrame(bool& changed) override
    {
        bool taken = true;
        std::thread other([&] {
            taken = lock().try_lock();
            if (taken)
                lock().unlock();
        });
        // The join comes before taken is read and before it leaves scope, since the thread
        // captured it by reference.
        other.join();
        lockedWhileLatching = !taken;
        latched = 7;
        changed = true;
        return true;
    }
    bool lockedWhileLatching = false;
    int32_t latched = -1;
};

// With latchVideo set, the clear makes the recording context update its bound video textures
// before it runs the command. The texture is unbound from slot 3 before the test gives up its own
// reference.
TEST(VideoTextureLockTest, BoundVideoTexturesTakeTheirNewestFrameUnderIt)
{
    RecordingContext3D context;
    context.latchVideo = true;
    ASSERT_TRUE(context.configureBackBuffer(64, 64, 0, false));
    auto* video = new LatchingVideo(&context);
    ASSERT_TRUE(context.setTextureAt(3, video, nullptr));
    ASSERT_TRUE(context.clear(0, 0, 0, 1, 1, 0, 7, false));
    EXPECT_EQ(video->latched, 7);
    EXPECT_TRUE(video->lockedWhileLatching);
    ASSERT_TRUE(context.setTextureAt(3, nullptr, nullptr));
    video->release();
}

// The telemetry stand-in: records every metric.
class RecordingTelemetry final : public Context3DState::Telemetry {
public:
    bool active() override { return on; }
    void metric(const char* label, int32_t id, double value) override { metrics.push_back({ label, id, value }); }
    struct Metric {
        std::string label;
        int32_t id;
        double value;
    };
    bool on = true;
    std::vector<Metric> metrics;
};

// Each report appends a block of 19 metrics, whose positions the test relies on: draw calls first,
// cube texture memory at 4, compressed memory of kind 2 at 18.
TEST(GpuResourcesTest, ResourceCountersAndPresentsAreReportedWhileTelemetryIsActive)
{
    RecordingContext3D context;
    RecordingTelemetry telemetry;
    context.setTelemetry(&telemetry);
    ASSERT_TRUE(context.reserve(GpuResource::kCubeTexture, 600));
    context.reserveCompressed(2, 48);
    ASSERT_TRUE(context.reserveDrawCall());
    context.reportResources(nullptr);
    ASSERT_EQ(telemetry.metrics.size(), 19u);
    EXPECT_EQ(telemetry.metrics[0].label, ".3d.resource.drawCalls");
    EXPECT_EQ(telemetry.metrics[0].value, 1);
    EXPECT_EQ(telemetry.metrics[4].label, ".3d.resource.mem.cubetexture");
    EXPECT_EQ(telemetry.metrics[4].id, 32);
    EXPECT_EQ(telemetry.metrics[4].value, 600);
    EXPECT_EQ(telemetry.metrics[18].label, ".3d.resource.mem.rectangletexture.compressed");
    EXPECT_EQ(telemetry.metrics[18].value, 48);
    testing::ThrowingErrors errors;
    ASSERT_TRUE(context.configureBackBuffer(32, 32, 0, false));
    context.clear(0, 0, 0, 1, 1, 0, 1, true);
    bool first = false;
    context.present(true, &errors, first);
    // A present adds a single metric of its own, so the list grows from 19 to 20.
    EXPECT_EQ(telemetry.metrics.back().label, ".rend.knoll.present");
    telemetry.on = false;
    context.reportResources(nullptr);
    // Still 20: with telemetry off the report adds nothing.
    EXPECT_EQ(telemetry.metrics.size(), 20u);
}

// The budget and the compressed counter are charged by hand before the texture exists.
// setChargedBytes tells the texture how much to hand back, and its release then brings all three
// figures to 0.
TEST(GpuResourcesTest, ChargedTexturesReturnTheirBudgetAndCompressedCounters)
{
    RecordingContext3D context;
    const int64_t bytes = Context3DState::textureBytes(64, 64, 6, false);
    ASSERT_TRUE(context.reserve(GpuResource::kTexture, bytes));
    context.reserveCompressed(0, bytes);
    Texture2D* texture = context.createTexture(64, 64, 6, false, 0);
    texture->setChargedBytes(bytes);
    texture->release();
    EXPECT_EQ(context.budget(GpuResource::kTexture).memory, 0);
    EXPECT_EQ(context.compressedCount(0), 0);
    EXPECT_EQ(context.compressedMemory(0), 0);
}

// Starts each case with six unwritten elements and compares what is left after its writes. Writing
// 2 elements at 2 splits 0-6 into 0-2 and 4-6. A write of 4, 3 would end at 7 and is refused
// whole, leaving the range as it was. An empty write changes nothing and is accepted up to start
// 6, the end, but not at 7 or -1.
TEST(GpuResourcesTest, UnwrittenRangesAreCutByEachWrite)
{
    struct Case {
        // Pairs of start and count, unlike the ranges left, which are pairs of start and end with
        // the end excluded.
        std::vector<std::pair<int32_t, int32_t>> writes;
        bool ok;
        std::vector<UnwrittenRanges::Range> left;
    };
    const Case cases[] = {
        { { { 2, 2 } }, true, { { 0, 2 }, { 4, 6 } } },
        { { { 2, 2 }, { 0, 6 } }, true, {} },
        { { { 0, 0 } }, true, { { 0, 6 } } },
        { { { 4, 3 } }, false, { { 0, 6 } } },
        { { { 6, 0 } }, true, { { 0, 6 } } },
        { { { 7, 0 } }, false, { { 0, 6 } } },
        { { { -1, 0 } }, false, { { 0, 6 } } },
        { { { 0, 3 }, { 3, 3 } }, true, {} },
    };
    for (const Case& c : cases) {
        UnwrittenRanges ranges(6);
        bool ok = true;
        // The write stands before && so that it still runs after an earlier one was refused.
        for (auto [start, count] : c.writes)
            ok = ranges.write(start, count) && ok;
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(ranges.ranges(), c.left);
    }
}

// After -2 the counter would reach -1 and 0; both are passed over, so the next id is 1. A program
// takes 2 when created and 3 when renewed, which shows that renewing draws from the same counter.
TEST(GpuResourcesTest, IdsSkipZeroAndMinusOneAndDrawCallsStopAtTheFrameLimit)
{
    RecordingContext3D context;
    context.setNextResourceId(-2);
    EXPECT_EQ(context.nextResourceId(), -2);
    EXPECT_EQ(context.nextResourceId(), 1);
    ProgramResource* program = context.createProgram();
    EXPECT_EQ(program->id(), 2);
    program->renew();
    EXPECT_EQ(program->id(), 3);
    program->release();
    for (int i = 0; i < Context3DState::kDrawCallLimit; ++i)
        ASSERT_TRUE(context.reserveDrawCall());
    // The call past the limit is refused until the frame's count is reset.
    EXPECT_FALSE(context.reserveDrawCall());
    context.resetFrameDrawCalls();
    EXPECT_TRUE(context.reserveDrawCall());
}

// Releasing a busy texture moves it to the deferred list, where collecting leaves it as long as it
// is busy. Once busyDown balances busyUp, the next collection deletes it and it leaves the
// resource list too.
TEST(GpuResourcesTest, BusyResourcesAreDeletedLaterAndDetachedOnesAtOnce)
{
    RecordingContext3D context;
    Texture2D* texture = context.createTexture(4, 4, 1, false, 0);
    texture->busyUp();
    texture->release();
    ASSERT_EQ(context.deferred().size(), 1u);
    context.collectDeferred(false);
    EXPECT_EQ(context.deferred().size(), 1u);
    texture->busyDown();
    context.collectDeferred(false);
    EXPECT_TRUE(context.deferred().empty());
    EXPECT_TRUE(context.resources().empty());
    ProgramResource* program = context.createProgram();
    context.detachAllResources();
    // A detached program has no context left to defer its deletion to, so the release below ends
    // it directly.
    EXPECT_EQ(program->context(), nullptr);
    program->release();
}

// A texture drawn into is busy with the bound target. When its context was detached and the
// recording state holds its last reference, the context's teardown lets go of the target first (the
// sanitizers see the order).
TEST(GpuResourcesTest, ATargetTextureOfADetachedContextOutlivesItsBindingAtTeardown)
{
    // Held by pointer so that the test picks the moment of teardown with reset().
    auto context = std::make_unique<RecordingContext3D>();
    ASSERT_TRUE(context->configureBackBuffer(64, 64, 0, false));
    Texture2D* texture = context->createTexture(64, 64, 1, true, 0);
    ASSERT_TRUE(context->setRenderToTexture(texture, false, 0, 0, 0));
    // Executing the clear selects the render surface, which is what binds the texture as the
    // target.
    ASSERT_TRUE(context->clear(0, 0, 0, 1, 1, 0, 7, false));
    ASSERT_EQ(context->executed, 1);
    context->detachAllResources();
    EXPECT_EQ(texture->context(), nullptr);
    // Gives up the test's reference; the texture must not be touched from here on, as the teardown
    // below frees it.
    texture->release();
    context.reset();
}

// The summary is -1 while a required level is missing and then gives the largest level from which
// the chain down to the smallest is present: 2, then 1, then 0 as levels are marked.
TEST(GpuResourcesTest, LevelTrackingReportsTheMissingLevelSummary)
{
    RecordingContext3D context;
    // 256 x 128 has 9 levels; with 2 streaming levels, levels 2-8 are required.
    Texture2D* texture = context.createTexture(256, 128, 1, false, 2);
    EXPECT_EQ(texture->missingLevelSummary(), -1);
    // Marks from the smallest level upwards, as a streamed texture fills; the summary is asked for
    // again once level 2 is in.
    for (int level = 8; level >= 2; --level)
        texture->markLevel(level);
    EXPECT_EQ(texture->missingLevelSummary(), 2);
    EXPECT_TRUE(texture->isComplete(false));
    // Levels 0 and 1 are still missing, which the strict form does not accept but the streaming
    // form does.
    EXPECT_FALSE(texture->isComplete(true));
    texture->markLevel(1);
    EXPECT_EQ(texture->missingLevelSummary(), 1);
    texture->markLevel(0);
    EXPECT_EQ(texture->missingLevelSummary(), 0);
    texture->release();
    CubeTexture* cube = context.createCubeTexture(4, 1, false, 0);
    // Five of the six faces are not enough; the cube is complete once face 5 follows.
    for (int face = 0; face < 5; ++face)
        cube->markComplete(face);
    EXPECT_FALSE(cube->isComplete(true));
    cube->markComplete(5);
    EXPECT_TRUE(cube->isComplete(false));
    cube->release();
    // Mode 0 turns a compressed format into bgra, its sRGB form into bgraSRGB.
    Texture2D* compressed = context.createTexture(4, 4, 12, false, 0);
    compressed->setMode(0);
    EXPECT_EQ(compressed->format(), 11);
    // The mode changes the format in use, while the requested one stays readable.
    EXPECT_EQ(compressed->requestedFormat(), 12);
    compressed->release();
}

// Tracking takes indices in consecutive pieces and widens the minimum and maximum: 5, 2, 9 gives 2
// to 9, then 1, 1, 3 lowers the minimum to 1. The copy is optional, so null is passed for the
// later pieces.
TEST(GpuResourcesTest, IndexCopiesTrackTheUploadedIndexRange)
{
    RecordingContext3D context;
    IndexBufferBase* indices = context.createIndexBuffer(6, false);
    const uint16_t values[6] = { 5, 2, 9, 1, 1, 3 };
    uint16_t copy[6] = {};
    EXPECT_TRUE(indices->track16(values, copy, 3));
    EXPECT_EQ(indices->minIndex(), 2);
    EXPECT_EQ(indices->maxIndex(), 9);
    EXPECT_EQ(copy[2], 9);
    EXPECT_TRUE(indices->track16(values + 3, nullptr, 3));
    EXPECT_EQ(indices->minIndex(), 1);
    // The whole buffer starts over; 32-bit values are cut to 16 bits.
    const uint32_t wide[6] = { 0x10004, 4, 4, 4, 4, 4 };
    // 0x10004 loses its upper half and becomes 4, so all six values are equal. The old range of 1
    // to 9 is gone because a full buffer was written.
    EXPECT_TRUE(indices->track32(wide, nullptr, 6));
    EXPECT_EQ(indices->minIndex(), 4);
    EXPECT_EQ(indices->maxIndex(), 4);
    // Seven indices do not fit the buffer's six.
    EXPECT_FALSE(indices->track16(values, nullptr, 7));
    indices->release();
}

// The source bytes lie in the order blue, green, red, alpha, while the float and half results
// start with red. The second number is the source stride and the last one the target format;
// rowBytes receives the target's row size, for example 16 for four floats.
TEST(TextureDataTest, BgraBecomesFloatsHalvesAndPackedWords)
{
    const uint8_t pixel[4] = { 0x10, 0x80, 0xFF, 0x40 };
    int32_t rowBytes = 0;
    auto floats = TextureData::convert(nullptr, pixel, 1, 4, 1, 1, 4, rowBytes);
    ASSERT_NE(floats, nullptr);
    EXPECT_EQ(rowBytes, 16);
    const auto* f = reinterpret_cast<const float*>(floats.get());
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    EXPECT_NEAR(f[1], 0.50196, 1e-5);
    EXPECT_NEAR(f[2], 0.0627, 1e-4);
    EXPECT_NEAR(f[3], 0.25098, 1e-5);
    auto halves = TextureData::convert(nullptr, pixel, 1, 4, 1, 1, 2, rowBytes);
    const auto* h = reinterpret_cast<const uint16_t*>(halves.get());
    EXPECT_EQ(h[0], 0x3C00); // 1.0
    EXPECT_EQ(TextureData::halfOf(0.0f), 0);
    EXPECT_EQ(TextureData::halfOf(0.5f), 0x3800);
    auto packed = TextureData::convert(nullptr, pixel, 1, 4, 1, 1, 10, rowBytes);
    EXPECT_EQ(rowBytes, 2);
    // The top four bits of each channel, alpha highest: 0x40, 0xFF, 0x80 and 0x10 give 4, F, 8 and
    // 1.
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(packed.get())[0], 0x4F81);
    auto rgb = TextureData::convert(nullptr, pixel, 1, 4, 1, 1, 9, rowBytes);
    // Red 31, green 32 and blue 2 in 5, 6 and 5 bits, together 0xFC02; alpha is dropped.
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(rgb.get())[0], (31 << 11) | (0x80 >> 2 << 5) | (0x10 >> 3));
    EXPECT_EQ(TextureData::convert(nullptr, pixel, 1, 4, 1, 1, 11, rowBytes), nullptr);
    // Sizes whose rows would not fit a 32-bit size are refused, not wrapped.
    EXPECT_EQ(TextureData::convert(nullptr, pixel, 1, 4, 1 << 28, 1, 4, rowBytes), nullptr);
    // A compressed target needs the texture's mode.
    EXPECT_EQ(TextureData::convert(nullptr, pixel, 1, 4, 1, 1, 6, rowBytes), nullptr);
}

// Format 9 fills the low bits, so 31 becomes 255 and not 248, and alpha is set to 255. Format 10
// does not repeat its bits here: each nibble of 0x1234 lands in the high half of its byte, lowest
// nibble first, so blue 4 becomes 0x40.
TEST(TextureDataTest, SixteenBitPixelsWidenByRepeatingTheirTopBits)
{
    const uint16_t words[2] = { 0xFFFF, 0x1234 };
    int32_t rowBytes = 0;
    auto wide = TextureData::convert(nullptr, reinterpret_cast<const uint8_t*>(words), 9, 5, 1, 1, 1, rowBytes);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(wide.get(), wide.get() + 4), (std::vector<uint8_t> { 255, 255, 255, 255 }));
    auto nibbles = TextureData::convert(nullptr, reinterpret_cast<const uint8_t*>(words + 1), 10, 2, 1, 1, 1, rowBytes);
    EXPECT_EQ(
        std::vector<uint8_t>(nibbles.get(), nibbles.get() + 4), (std::vector<uint8_t> { 0x40, 0x30, 0x20, 0x10 }));
    // Format 9 converts to bgra above, but going from it straight to halves is refused.
    EXPECT_EQ(TextureData::convert(nullptr, reinterpret_cast<const uint8_t*>(words), 9, 2, 1, 1, 2, rowBytes), nullptr);
}

// An image of 8 x 4 pixels makes two 4 x 4 blocks side by side, so rowBytes is 16 for format 6
// with its 8-byte blocks and 32 for format 8 with its 16-byte blocks.
TEST(TextureDataTest, BlocksEncodeFlatColoursExactly)
{
    RecordingContext3D context;
    Texture2D* texture = context.createTexture(8, 4, 6, false, 0);
    texture->setMode(1);
    std::vector<uint8_t> pixels(8 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 0xFF; // blue
        pixels[i + 3] = 0xFF;
    }
    int32_t rowBytes = 0;
    auto blocks = TextureData::convert(texture, pixels.data(), 1, 32, 8, 4, 6, rowBytes);
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(rowBytes, 16);
    // The block's first colour, low byte first, is pure blue in 5-6-5 bits.
    EXPECT_EQ(blocks[0] | (blocks[1] << 8), 0x001F);
    texture->release();
    EXPECT_EQ(TextureData::convert(
                  texture = context.createTexture(8, 4, 8, false, 0), pixels.data(), 1, 32, 8, 4, 8, rowBytes),
        nullptr);
    // The same texture was refused just before its mode was set; with the mode the conversion goes
    // through.
    texture->setMode(16);
    auto alpha = TextureData::convert(texture, pixels.data(), 1, 32, 8, 4, 8, rowBytes);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(rowBytes, 32);
    EXPECT_EQ(alpha[0], 0xFF);
    texture->release();
}

// Two rows of one pixel are copied into rows of 8 bytes with one pixel and one row of padding. The
// swap exchanges bytes 0 and 2 of a pixel, so 1, 2, 3, 4 becomes 3, 2, 1, 4.
TEST(TextureDataTest, RowsAreCopiedPaddedSwappedAndFlipped)
{
    const uint8_t source[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    uint8_t out[3 * 8];
    // A filler other than 0 shows that the padding is really written as zeros and not merely left
    // alone.
    std::memset(out, 0xEE, sizeof out);
    TextureData::copyRows(source, 4, 4, 8, 1, 2, 1, 1, out, true);
    const uint8_t expected[24] = { 3, 2, 1, 4, 0, 0, 0, 0, 7, 6, 5, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
    uint32_t rows[6] = { 1, 2, 3, 4, 5, 6 };
    // Three rows of two words: the outer rows change places and the middle one stays.
    TextureData::flipRows(rows, 2, 3, 2);
    EXPECT_EQ(std::vector<uint32_t>(rows, rows + 6), (std::vector<uint32_t> { 5, 6, 3, 4, 1, 2 }));
    // Halving 1024 down to 1 gives 11 sizes; an empty size has no level at all.
    EXPECT_EQ(TextureData::levelCount(1024, 1024, 0), 11);
    EXPECT_EQ(TextureData::levelCount(1, 1, 0), 1);
    EXPECT_EQ(TextureData::levelCount(0, 0, 0), 0);
    // Zero passes as a power of two, so callers that need a real size must test for zero
    // themselves.
    EXPECT_TRUE(TextureData::isPowerOfTwo(0));
    EXPECT_FALSE(TextureData::isPowerOfTwo(6));
    EXPECT_TRUE(TextureData::acceptsContainerFormat(12, 3));
    EXPECT_FALSE(TextureData::acceptsContainerFormat(1, 2));
    EXPECT_FALSE(TextureData::acceptsContainerFormat(14, 0));
}

} // namespace
} // namespace tapestry
