/*
 * Checks the display context: the placing of the stage in the window, the state kept between
 * calls, the nesting display lock and the video code tables. MemoryDisplayContext serves as a
 * managed display, and UnmanagedContext shows what the base class answers by itself. The lock
 * tests depend on call order, because the lock keeps its last reason and holder after release and
 * the next taker reads them.
 */
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/MemoryDisplayContext.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace tapestry {
namespace {

// Overrides little more than the screen buffer, so the other calls show the base class's own
// answers. Its 320 x 200 buffer differs from the window sizes in the tests, which tells the two
// apart.
struct UnmanagedContext final : DisplayContext {
    UnmanagedContext()
        : DisplayContext(Kind::Offscreen)
        , pixels(320, 200, PixelBuffer::kXRGB32)
    {
    }
    bool initialise() override { return true; }
    PixelBuffer* getScreenBuffer() override { return &pixels; }
    bool isManagedDisplay() const override { return false; }
    PixelBuffer pixels;
};

// SRECT lists both x edges before both y edges, so { 0, 1024, 128, 896 } is 1024 wide and 768
// high.
void expectRect(const SRECT& rect, SRECT expected)
{
    EXPECT_EQ(rect.xmin, expected.xmin);
    EXPECT_EQ(rect.xmax, expected.xmax);
    EXPECT_EQ(rect.ymin, expected.ymin);
    EXPECT_EQ(rect.ymax, expected.ymax);
}

TEST(DisplayContextLetterbox, PlacesTheStageInTheMiddleWithBars)
{
    MemoryDisplayContext context(DisplayContext::Kind::CpuScreen, 1024, 1024, PixelBuffer::kXRGB32);
    SRECT full, viewport, bars[2];
    // The smaller scale wins: 1024 / 800 = 1.28 against 1024 / 600 = 1.7. The stage is then 600 *
    // 1.28 = 768 high, and the 256 left over is split into bars of 128 above and below. The return
    // value is the number of bars.
    EXPECT_EQ(context.computeStageRects(1024, 1024, { 0, 800, 0, 600 }, full, viewport, bars), 2);
    expectRect(full, { 0, 800, 0, 600 });
    expectRect(viewport, { 0, 1024, 128, 896 });
    expectRect(bars[0], { 0, 1024, 0, 128 });
    expectRect(bars[1], { 0, 1024, 896, 1024 });

    // A wider window: bars on the left and right.
    EXPECT_EQ(context.computeStageRects(1000, 300, { 0, 400, 0, 300 }, full, viewport, bars), 2);
    // The height limits the scale to 1, so the stage stays 400 wide and (1000 - 400) / 2 = 300
    // remains on either side.
    expectRect(viewport, { 300, 700, 0, 300 });
    expectRect(bars[0], { 0, 300, 0, 300 });
    expectRect(bars[1], { 700, 1000, 0, 300 });

    // The same aspect ratio: no bars.
    EXPECT_EQ(context.computeStageRects(1600, 1200, { 0, 800, 0, 600 }, full, viewport, bars), 0);
    expectRect(viewport, { 0, 1600, 0, 1200 });
    // No stage: the whole window.
    EXPECT_EQ(context.computeStageRects(640, 480, SRECT::empty(), full, viewport, bars), 0);
    expectRect(full, { 0, 640, 0, 480 });
    expectRect(viewport, { 0, 640, 0, 480 });

    UnmanagedContext unmanaged;
    // An unmanaged display ignores the window size and gets no bars; its viewport is its own
    // screen buffer.
    EXPECT_EQ(unmanaged.computeStageRects(1024, 1024, { 0, 800, 0, 600 }, full, viewport, bars), 0);
    expectRect(viewport, { 0, 320, 0, 200 });
}

TEST(DisplayContextState, LostContextsNeedAResizeAndTheLockNests)
{
    MemoryDisplayContext context(DisplayContext::Kind::CpuScreen, 64, 32, PixelBuffer::kXRGB32);
    ASSERT_TRUE(context.initialise());
    EXPECT_FALSE(context.needsResize(64, 32, 64, 32));
    context.setLost(true, true);
    EXPECT_TRUE(context.isLost2());
    // The sizes are the same as before, so only the lost state can be asking for the resize.
    EXPECT_TRUE(context.needsResize(64, 32, 64, 32));
    context.setLost(false, false);
    EXPECT_FALSE(context.needsResize(64, 32, 64, 32));

    UnmanagedContext base;
    EXPECT_FALSE(base.needsResize(320, 200, 320, 200));
    // The base compares with its screen buffer, and one row more than its 200 is enough.
    EXPECT_TRUE(base.needsResize(320, 201, 320, 201));

    EXPECT_EQ(context.lockOperation(), 9);
    // The same thread may take the lock again. The latest reason is the one reported, and it takes
    // as many unlocks as locks to free it.
    context.lock(4);
    context.lock(20);
    EXPECT_EQ(context.lockOperation(), 20);
    context.unlock();
    EXPECT_TRUE(context.isLocked());
    context.unlock();
    EXPECT_FALSE(context.isLocked());
    // Whoever takes the lock leaves its reason and itself for the next holder to read.
    int holder = 0;
    DisplayGPULock::Previous previous = context.gpuLock().take(DisplayGPULock::kPresent, &holder);
    // The lock was already free, yet the reason of the last lock call, 20, is still there to read.
    // That call left no holder, hence the null.
    EXPECT_EQ(previous.reason, 20);
    EXPECT_EQ(previous.holder, nullptr);
    context.gpuLock().release();
    {
        DisplayGPULockGuard guard(context.gpuLock(), DisplayGPULock::kDescribe, &context);
        EXPECT_EQ(guard.previous().reason, DisplayGPULock::kPresent);
        EXPECT_EQ(guard.previous().holder, &holder);
    }
    // The guard has released the lock by now, but its holder stays recorded.
    EXPECT_EQ(context.gpuLock().holder(), &context);

    // Memory displays answer the render kind by their kind: composited 1, direct 2, the others 0.
    const std::pair<DisplayContext::Kind, int32_t> kinds[]
        = { { DisplayContext::Kind::CpuScreen, 0 }, { DisplayContext::Kind::GpuComposited, 1 },
              { DisplayContext::Kind::GpuDirect, 2 }, { DisplayContext::Kind::Offscreen, 0 } };
    for (auto [kind, renderKind] : kinds)
        EXPECT_EQ(MemoryDisplayContext(kind, 4, 4, PixelBuffer::kXRGB32).renderKind(), renderKind);

    SRECT clip { 1, 2, 3, 4 };
    // The context reports a clip only when it was given one: a null rectangle in a later call
    // takes the earlier clip away.
    context.setDrawTarget(nullptr, 7, &clip);
    ASSERT_NE(context.drawClip(), nullptr);
    EXPECT_EQ(context.drawTargetValue(), 7);
    context.setDrawTarget(nullptr, 1, nullptr);
    EXPECT_EQ(context.drawClip(), nullptr);
}

TEST(DisplayContextState, TheBaseAnswersEveryOperationWithItsDefault)
{
    UnmanagedContext base;
    // An area redrawn without the stage colour is cleared first on every display.
    EXPECT_TRUE(base.clearsTransparent());
    EXPECT_TRUE(base.canPresent());
    EXPECT_TRUE(base.isRetainedBacking());
    EXPECT_EQ(base.isHardwareAccelerated(), 0);
    EXPECT_FALSE(base.setVideoLayer(nullptr, 0));
    EXPECT_EQ(base.stage3DLayer(false), nullptr);
    // No display offers decoders: the view's client decodes.
    EXPECT_EQ(base.videoDecoderQuery(2, 1), 0);
    EXPECT_EQ(base.createVideoDecoder(7, true), nullptr);
    EXPECT_EQ(base.createSecondVideoDecoder(7, false), nullptr);
    EXPECT_EQ(base.layoutQuery(), 0);
    EXPECT_EQ(base.rendererQuery(), 0);
    EXPECT_EQ(base.snapshotQuery(), 0);
    EXPECT_EQ(base.decoderQuery(), 0);
    EXPECT_EQ(base.acquireGPURenderer(), nullptr);
    EXPECT_FALSE(base.hasGPURenderer());
    EXPECT_EQ(base.snapshotScreen(), nullptr);
    EXPECT_EQ(base.createVideoTexture(16, 16, 0x1000), nullptr);
    // The text starts non-empty so that a describe which cleared or extended it would show.
    std::string text = "kind,";
    EXPECT_FALSE(base.describe(text));
    EXPECT_EQ(text, "kind,");
    // Both compositing slots start empty; the first keeps what it is given.
    EXPECT_EQ(base.firstCompositing(), nullptr);
    EXPECT_EQ(base.drawTarget(), nullptr);
    EXPECT_EQ(base.firstCompositingClip(), nullptr);
    SRECT area { 2, 10, 4, 8 };
    base.setFirstCompositing(nullptr, 4, &area);
    ASSERT_NE(base.firstCompositingClip(), nullptr);
    EXPECT_EQ(base.firstCompositingClip()->xmax, 10);
    EXPECT_EQ(base.firstCompositingScale(), 4);
    base.setFirstCompositing(nullptr, 1, nullptr);
    EXPECT_EQ(base.firstCompositingClip(), nullptr);
    // A time of -1 marks that none has been recorded yet.
    EXPECT_EQ(base.lastTime(), -1.0);
    EXPECT_FALSE(base.forceResize());
    EXPECT_FALSE(base.forceRecreate());
}

// The display lock is the runtime's: an out-of-memory abort inside the runtime releases the levels
// it left held (a software pass's own lock and a guard's), and nothing is released twice.
TEST(DisplayContextState, AnOutOfMemoryAbortReleasesTheDisplayLock)
{
    tbgc::test::ScopedHeap heap;
    MemoryDisplayContext context(DisplayContext::Kind::CpuScreen, 8, 8, PixelBuffer::kXRGB32);
    // This level is taken before entering the runtime, so the abort must leave it alone. Inside,
    // the lock call and the guard raise the depth from 1 to 3, and the abort brings it back to 1.
    context.lock();
    bool ran = tbgc::enterRuntime([&] {
        context.lock(DisplayGPULock::kRender);
        DisplayGPULockGuard guard(context.gpuLock(), DisplayGPULock::kPresent, &context);
        EXPECT_TRUE(context.isLocked());
        tbgc::abortOutOfMemory();
    });
    // The abort leaves the lambda early, which enterRuntime reports as false.
    EXPECT_FALSE(ran);
    // The level taken outside the runtime is still held.
    EXPECT_TRUE(context.isLocked());
    context.unlock();
    EXPECT_FALSE(context.isLocked());
    std::atomic<bool> taken { false };
    // Another thread can take the lock only if no level is left on this one. With a level left
    // over, the guard would wait and the join would not return.
    std::thread other([&] {
        DisplayGPULockGuard guard(context.gpuLock(), DisplayGPULock::kUpdate, nullptr);
        taken.store(true);
    });
    other.join();
    EXPECT_TRUE(taken.load());
    EXPECT_EQ(context.lockOperation(), DisplayGPULock::kUpdate);
}

TEST(DisplayContextVideo, ColourSpaceCodes)
{
    // The flag adds 16 to a known code, so 1 becomes 17 and 3 becomes 19. For 7 and -1 the answer
    // is 5, and the flag adds nothing to it.
    EXPECT_EQ(videoColorSpaceCode(1, true), 17);
    EXPECT_EQ(videoColorSpaceCode(0, false), 0);
    EXPECT_EQ(videoColorSpaceCode(3, true), 19);
    EXPECT_EQ(videoColorSpaceCode(7, false), 5);
    EXPECT_EQ(videoColorSpaceCode(-1, true), 5);

    MemoryDisplayContext context(DisplayContext::Kind::CpuScreen, 8, 8, PixelBuffer::kXRGB32);
    // Kinds 0 to 7 go in pairs: half the kind, plus 16 when it is odd, so kind 5 gives 2 + 16 =
    // 18. Kind 8 stands apart with 6.
    const int32_t expected[] = { 0, 16, 1, 17, 2, 18, 3, 19, 6 };
    for (int32_t kind = 0; kind < 9; ++kind) {
        int32_t code = -1;
        EXPECT_TRUE(context.planeFormatCode(kind, code));
        EXPECT_EQ(code, expected[kind]);
    }
    // A kind beyond the table is refused and must leave the caller's value as it was.
    int32_t code = 42;
    EXPECT_FALSE(context.planeFormatCode(9, code));
    EXPECT_EQ(code, 42);
}

} // namespace
} // namespace tapestry
