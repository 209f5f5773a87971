/*
 * Drives the GL display contexts, the plain screen context and their buffers, planes and programs
 * against a GL that records its calls, so tests check which calls are made and with what
 * arguments, not pixels. The recorder is not passed to the code under test, yet receives its
 * calls, so it has to exist before anything touches GL. In the fixture, a test sets fields of the
 * host, owner or surface, acts on a context, then reads the recorder's counts. Counts pile up
 * until clear(), so many tests clear just before the step they measure. The GLSL program tests at
 * the end use no context and create their own recorder.
 */
#include "runtime/render/gpu/DisplayVideoTexture.h"
#include "runtime/render/gpu/GLBlitProgram.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/render/gpu/GLFramebuffer.h"
#include "runtime/render/gpu/GLRenderTextureTarget.h"
#include "runtime/render/gpu/GLSLProgram.h"
#include "runtime/render/gpu/GLTextureBuffer.h"
#include "runtime/render/gpu/GLTexturePlane.h"
#include "runtime/render/gpu/ScreenContext.h"
#include "runtime/render/raster/ColorTransform.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/RecordingGL.h"
#include "tests/runtime/render/gpu/TestSurface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using namespace testing;

class GLContextTest : public ::testing::Test {
protected:
    // These limits must be in place before make() initialises a context. The texture maximum of
    // 2048 is what the tests asking for a width of 4096 run into.
    void SetUp() override
    {
        recorder.integers[GL_MAX_TEXTURE_SIZE] = { 2048 };
        recorder.integers[GL_MAX_RENDERBUFFER_SIZE] = { 2048 };
        recorder.integers[GL_MAX_VERTEX_ATTRIBS] = { 8 };
    }
    // Ownership goes to the caller, while the plain pointer kept in surface names the newest one.
    // With two contexts alive it therefore reaches the second context's surface; the first one's
    // is reached through platformSurface().
    std::unique_ptr<TestSurface> makeSurface()
    {
        auto made = std::make_unique<TestSurface>(&owner);
        surface = made.get();
        return made;
    }
    // A failed initialise is reported but the context is still returned, so the test goes on.
    // Clearing the calls and spans afterwards lets tests count from zero without allowing for the
    // set-up.
    template <typename Context> std::unique_ptr<Context> make(int32_t width = 320, int32_t height = 480)
    {
        auto context = std::make_unique<Context>(makeSurface(), &host, width, height);
        EXPECT_TRUE(context->initialise());
        recorder.clear();
        host.spans.clear();
        return context;
    }

    // Contexts are locals of the test bodies, so they are destroyed while these members still
    // exist; their destructors can still reach the recorder, host and owner.
    RecordingGL recorder;
    TestSurfaceOwner owner;
    TestHost host;
    TestSurface* surface = nullptr;
};

TEST_F(GLContextTest, RenderKindsOfTheThreeDisplays)
{
    // Built directly because make() passes no pixel format. It is not initialised here, so its two
    // answers must not depend on that.
    auto screen = std::make_unique<ScreenContext>(makeSurface(), &host, 32, 32, PixelBuffer::kARGB32);
    auto cpu = make<GLCPUDisplayContext>();
    auto gpu = make<GLGPUDisplayContext>();
    EXPECT_EQ(screen->renderKind(), 0);
    EXPECT_EQ(cpu->renderKind(), 1);
    EXPECT_EQ(gpu->renderKind(), 2);
    EXPECT_TRUE(gpu->engineQuery());
    EXPECT_EQ(cpu->isHardwareAccelerated(), 1);
    EXPECT_EQ(screen->isHardwareAccelerated(), 0);
}

TEST_F(GLContextTest, SupersamplingChoosesTheAntialiasLevelWithinTheSurfaceMaximum)
{
    auto context = make<GLCPUDisplayContext>();
    const std::pair<int32_t, int32_t> cases[] = { { 1, 0 }, { 2, 1 }, { 3, 2 }, { 4, 2 } };
    for (auto [quality, level] : cases) {
        context->setAntialiasQuality(quality, false);
        EXPECT_EQ(context->antialiasLevel(), level) << quality;
    }
    // The surface's maximum is lowered after the context was made, so it has to be consulted when
    // the quality is set: quality 4 asked for level 2 before and now gets 1.
    surface->maxLevel = 1;
    context->setAntialiasQuality(4, false);
    EXPECT_EQ(context->antialiasLevel(), 1);
}

TEST_F(GLContextTest, ConfigurationsEqualInEveryCostGoToTheEarlierOne)
{
    auto context = make<GLCPUDisplayContext>();
    DrawableConfig same { 8, 8, 8, 8, 32, 0, 0, 0, 0, 0, 0 };
    DrawableConfig records[3] = { same, same, same };
    // The depth and stencil bits make the first record lose, and the other two differ in their id
    // alone. A search that replaced its best choice on an equal cost would answer 2 instead of 1.
    records[0].depthBits = 24;
    records[0].stencilBits = 8;
    records[1].id = 1;
    records[2].id = 2;
    EXPECT_EQ(context->chooseConfig(records, 3, 0, false), 1);
    // The CPU engine's screen goes through an offscreen target chosen at level 2 among the 32.
    EXPECT_EQ(context->configIndex(4), 25);
    EXPECT_EQ(context->configIndex(0), 14);
    EXPECT_TRUE(context->usingOffscreenTarget());
}

TEST_F(GLContextTest, TheScissorCacheIssuesARepeatedRectangleOnce)
{
    auto context = make<GLCPUDisplayContext>();
    // The four values are xmin, xmax, ymin, ymax, so this is 40 wide and 40 high.
    const SRECT rect { 10, 50, 20, 60 };
    context->setScissor(&rect);
    context->setScissor(&rect);
    EXPECT_EQ(recorder.count("Scissor"), 1u);
    // A new scale changes the GL rectangle although the caller's stays the same: x becomes 10 * 2
    // = 20 and the width 40 * 2 = 80. A cache that compared only the caller's rectangle would
    // wrongly skip the call.
    context->setViewport(context->viewport(), 2.0f);
    context->setScissor(&rect);
    ASSERT_EQ(recorder.count("Scissor"), 2u);
    EXPECT_EQ(recorder.last("Scissor")->arg(0), 20);
    EXPECT_EQ(recorder.last("Scissor")->arg(2), 80);
    // Turning the scissor off is cached as well: two null rectangles in a row give one Disable.
    context->setScissor(nullptr);
    context->setScissor(nullptr);
    EXPECT_EQ(recorder.count("Disable"), 1u);
}

TEST_F(GLContextTest, APresentWhilePresentsAreOffMakesNoCallAndNoSpan)
{
    // Switched off before the context is built, so the result does not depend on when the setting
    // is read.
    owner.settings.presents = 0;
    auto context = make<GLCPUDisplayContext>();
    context->present(0);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_TRUE(host.spans.empty());
    EXPECT_EQ(surface->presents, 0);
}

TEST_F(GLContextTest, APresentResetsGLStateOnlyAfterAnotherHolderOrReason)
{
    auto context = make<TestGLContext>();
    // Disabling vertex attribute arrays serves as the sign that a present put the GL state back;
    // the number of calls does not matter, only whether there were any.
    auto resets = [&] { return recorder.count("DisableVertexAttribArray"); };
    struct Step {
        int32_t reason;
        const void* holder;
        bool reset;
    };
    const Step steps[] = {
        { DisplayGPULock::kPresent, context.get(), false },
        { DisplayGPULock::kRender, context.get(), true },
        { DisplayGPULock::kPresent, &host, true },
        { DisplayGPULock::kPresent, context.get(), false },
    };
    // The first present leaves its own reason and holder in the lock, the state from which the
    // first step starts.
    context->present(0);
    for (const Step& step : steps) {
        {
            // The inner block releases the lock before the present takes it. Reason and holder
            // stay readable after the release, and the present compares them with its own: another
            // reason (step two) or another holder (step three) forces a reset, and a match in both
            // does not.
            DisplayGPULockGuard guard(context->gpuLock(), step.reason, step.holder);
        }
        recorder.clear();
        context->present(0);
        EXPECT_EQ(resets() > 0, step.reset) << step.reason;
        EXPECT_EQ(context->gpuLock().reason(), DisplayGPULock::kPresent);
        EXPECT_EQ(context->gpuLock().holder(), context.get());
    }
    // Five presents, one before the loop and four in it, with two spans each. Clearing the
    // recorder in the loop does not touch the host's spans.
    EXPECT_EQ(host.spans,
        (std::vector<std::string> { ".rend.screen", ".rend.gl.swap", ".rend.screen", ".rend.gl.swap", ".rend.screen",
            ".rend.gl.swap", ".rend.screen", ".rend.gl.swap", ".rend.screen", ".rend.gl.swap" }));
}

TEST_F(GLContextTest, DescribeWithoutACurrentContextKeepsOnlyTheKind)
{
    auto context = make<GLCPUDisplayContext>();
    std::string text = "old";
    // The old text is replaced even when the call fails, so a caller that ignores the result still
    // finds the kind and a comma there.
    surface->current = false;
    EXPECT_FALSE(context->describe(text));
    EXPECT_EQ(text, "OpenGLES2,");
    surface->current = true;
    EXPECT_TRUE(context->describe(text));
    EXPECT_EQ(text, "OpenGLES2,Test renderer,OpenGL ES 2.0");
    // The query takes the GPU lock under a reason of its own, which stays in the lock afterwards,
    // where a later present can tell it from its own.
    EXPECT_EQ(context->gpuLock().reason(), DisplayGPULock::kDescribe);
}

TEST_F(GLContextTest, GpuBuffersAboveTheTextureMaximumAreRefused)
{
    auto context = make<GLGPUDisplayContext>();
    EXPECT_EQ(context->createPixelBuffer(4096, 16, PixelBuffer::kARGB32, 0), nullptr);
    // One that fits but fails to allocate falls back to CPU pixels.
    recorder.raiseAfter = [](const GLCall& call) -> GLenum { return call.name == "TexImage2D" ? GL_OUT_OF_MEMORY : 0; };
    // The hook made each TexImage2D report out of memory, so this buffer comes from the fallback.
    // Callers who asked for no particular kind must therefore check the flags before treating the
    // result as a texture.
    std::unique_ptr<PixelBuffer> fallback(context->createPixelBuffer(64, 16, PixelBuffer::kARGB32, 0));
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->flags() & kBufferCpu, kBufferCpu);
    EXPECT_EQ(host.failures, 1);
    recorder.raiseAfter = nullptr;
    // The CPU engine makes CPU buffers only when asked.
    auto cpu = make<GLCPUDisplayContext>();
    EXPECT_EQ(cpu->createPixelBuffer(64, 16, PixelBuffer::kARGB32, 0), nullptr);
    // A 555 pixel takes two bytes, so 64 pixels make a row of 128 bytes.
    std::unique_ptr<PixelBuffer> asked(cpu->createPixelBuffer(64, 16, PixelBuffer::k555, kBufferCpu));
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->rowBytes(), 128);
    EXPECT_EQ(static_cast<ScreenBitmapPixelBuffer*>(asked.get())->bitsPerComponent(), 5);
}

TEST_F(GLContextTest, ThePoolGivesTheFramebufferOfLeastWastedArea)
{
    auto context = make<GLGPUDisplayContext>();
    // The first argument separates two sorts of framebuffer that the pool does not mix, as the
    // requests further down show. Each one acquired is handed back before the context goes.
    GLFramebuffer* large = context->acquireFramebuffer(false, 1024, 1024);
    GLFramebuffer* small = context->acquireFramebuffer(false, 256, 256);
    ASSERT_TRUE(large->rebuild());
    ASSERT_TRUE(small->rebuild());
    context->returnFramebuffer(large);
    context->returnFramebuffer(small);
    // Both free ones are big enough. The small one wastes 256 * 256 - 200 * 200 = 25536 pixels,
    // the large one over a million.
    EXPECT_EQ(context->acquireFramebuffer(false, 200, 200), small);
    context->returnFramebuffer(small);
    GLFramebuffer* colourOnly = context->acquireFramebuffer(true, 64, 64);
    EXPECT_NE(colourOnly, small);
    EXPECT_NE(colourOnly, large);
    context->returnFramebuffer(colourOnly);
    // The colour-only one was asked for at 64 by 64 and is still the one reused for 900 by 900,
    // although the free 1024 by 1024 one would hold it: the sort is matched before the size.
    EXPECT_EQ(context->acquireFramebuffer(true, 900, 900), colourOnly);
    context->returnFramebuffer(colourOnly);
}

TEST_F(GLContextTest, TheScreenClearsToTheStageColourOrTransparentBlackInModeFive)
{
    auto context = make<GLCPUDisplayContext>();
    struct Case {
        bool hasStage;
        int32_t colour;
        int32_t mode;
        float red, green, blue, alpha;
    };
    // Without a stage colour the screen clears to opaque white. 0x336699 splits into 0x33, 0x66
    // and 0x99, that is 0.2, 0.4 and 0.6, with alpha 1. Mode 5 overrides the colour with zero in
    // all four channels.
    const Case cases[] = {
        { false, 0, 0, 1.0f, 1.0f, 1.0f, 1.0f },
        { true, 0x336699, 0, 0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f },
        { true, 0x336699, 5, 0.0f, 0.0f, 0.0f, 0.0f },
    };
    for (const Case& c : cases) {
        host.hasStageColour = c.hasStage;
        host.stage = c.colour;
        host.mode = c.mode;
        recorder.clear();
        context->clearScreen();
        const GLCall* clear = recorder.last("ClearColor");
        ASSERT_NE(clear, nullptr);
        EXPECT_FLOAT_EQ(float(clear->arg(0)), c.red) << c.colour << " mode " << c.mode;
        EXPECT_FLOAT_EQ(float(clear->arg(1)), c.green);
        EXPECT_FLOAT_EQ(float(clear->arg(2)), c.blue);
        EXPECT_FLOAT_EQ(float(clear->arg(3)), c.alpha);
        EXPECT_EQ(recorder.last("Clear")->arg(0), GL_COLOR_BUFFER_BIT);
    }
}

// Holes for stage video planes: only the CPU engine punches them, only while a plane is active and
// the stage covers the screen without bars, one scissored clear to transparent black per non-empty
// rectangle (GL rows from the bottom of the screen buffer).
TEST_F(GLContextTest, StageVideoHolesArePunchedOnlyByTheCpuEngineOverAStageCoveringTheScreen)
{
    auto cpu = make<GLCPUDisplayContext>(320, 480);
    auto gpu = make<GLGPUDisplayContext>(320, 480);
    // The second hole has xmin equal to xmax and so no area, which is why the case that punches
    // holes expects one scissor call and not two.
    host.holes = { SRECT { 10, 110, 20, 80 }, SRECT { 5, 5, 0, 10 } };
    const SRECT whole { 0, 320, 0, 480 };
    struct Case {
        const char* name;
        GLDisplayContext* context;
        bool planeActive;
        bool hasStage;
        SRECT stage;
        size_t scissors;
    };
    // The first case meets each condition; the others each break one of them. The letterboxed
    // stage leaves bars of 40 rows above and below, so it no longer equals the screen rectangle.
    const Case cases[] = {
        { "cpu, active plane, stage over the screen", cpu.get(), true, true, whole, 1 },
        { "no active plane", cpu.get(), false, true, whole, 0 },
        { "letterboxed", cpu.get(), true, true, SRECT { 0, 320, 40, 440 }, 0 },
        { "no stage", cpu.get(), true, false, whole, 0 },
        { "gpu engine", gpu.get(), true, true, whole, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.planeActive = c.planeActive;
        host.hasStage = c.hasStage;
        host.screenRect = whole;
        host.stageRect = c.stage;
        recorder.clear();
        c.context->clearScreen();
        ASSERT_EQ(recorder.count("Scissor"), c.scissors);
        if (!c.scissors)
            continue;
        const GLCall* scissor = recorder.last("Scissor");
        // The hole covers rows 20 to 80 from the top. GL counts from the bottom of 480 rows, so
        // its lower edge is 480 - 80 = 400; width and height are 110 - 10 = 100 and 80 - 20 = 60.
        EXPECT_EQ(std::vector<double>(scissor->args.begin(), scissor->args.end()),
            (std::vector<double> { 10, 480 - 80, 100, 60 }));
        const GLCall* clear = recorder.last("ClearColor");
        EXPECT_EQ(clear->arg(3), 0.0);
        // One clear for the whole screen and one for the hole. The scissor test must be off again
        // afterwards, or later drawing would be confined to the hole.
        EXPECT_EQ(recorder.count("Clear"), 2u);
        EXPECT_EQ(recorder.last("Disable")->arg(0), GL_SCISSOR_TEST);
    }
    host.planeActive = false;
    host.hasStage = false;
}

// A present that redraws only dirty rectangles keeps the rest of the retained screen: the holes are
// cleared only where they meet the rectangle being redrawn.
TEST_F(GLContextTest, ACpuPresentOfDirtyRectanglesPunchesHolesOnlyInsideThem)
{
    // The owner's size is set to match the context before it is built, so 100 is the height from
    // which rows are turned around below.
    owner.settings.width = 200;
    owner.settings.height = 100;
    auto context = make<GLCPUDisplayContext>(200, 100);
    host.hasStage = true;
    host.screenRect = host.stageRect = SRECT { 0, 200, 0, 100 };
    host.planeActive = true;
    // Cut to the dirty square, the first hole becomes x 10 to 50 and y 20 to 50: 40 by 30, with
    // its lower edge at 100 - 50 = 50. The second starts at x = 150, past the square, and gets no
    // scissor call.
    host.holes = { SRECT { 10, 110, 20, 80 }, SRECT { 150, 190, 60, 90 } };
    host.dirty = { SRECT { 0, 50, 0, 50 } };
    context->present(0);
    std::vector<std::vector<double>> scissors;
    for (const GLCall& call : recorder.calls)
        if (call.name == "Scissor")
            scissors.emplace_back(call.args.begin(), call.args.end());
    // The dirty rectangle, then the first hole cut to it; the second hole lies outside it.
    EXPECT_EQ(scissors, (std::vector<std::vector<double>> { { 0, 50, 50, 50 }, { 10, 50, 40, 30 } }));
    host.planeActive = false;
    host.holes.clear();
    host.dirty.clear();
    host.hasStage = false;
}

// ---- Texture pixel buffers ----

TEST_F(GLContextTest, TexturesRoundUpToMultiplesOf32AfterPowersOfTwo)
{
    auto context = make<GLCPUDisplayContext>();
    struct Case {
        int32_t width, height;
        uint8_t powerOfTwo;
        int32_t textureWidth, textureHeight, flags;
    };
    // At 200 by 33, powers of two give 256 by 64, while multiples of 32 alone give 224 by 64. The
    // flags gain 64 in the cases where the texture is larger than the buffer; the exact fit of 64
    // by 32 stays at 4.
    const Case cases[] = {
        { 100, 60, 1, 128, 64, 68 },
        { 100, 60, 0, 128, 64, 68 },
        { 64, 32, 0, 64, 32, 4 },
        { 200, 33, 1, 256, 64, 68 },
        { 200, 33, 0, 224, 64, 68 },
    };
    for (const Case& c : cases) {
        // The setting is changed on the live surface, so it must be in place before the buffer is
        // made and restored.
        surface->powerOfTwo = c.powerOfTwo;
        GLTextureBuffer buffer(*context, c.width, c.height, 0);
        ASSERT_TRUE(buffer.restoreGL());
        EXPECT_EQ(buffer.textureWidth(), c.textureWidth) << c.width << "x" << c.height;
        EXPECT_EQ(buffer.textureHeight(), c.textureHeight) << c.width << "x" << c.height;
        EXPECT_EQ(buffer.textureFlags(), c.flags) << c.width << "x" << c.height;
    }
    surface->powerOfTwo = 0;
    // Wider than the texture maximum of 2048: the object can be constructed, and it is restoreGL
    // that reports the failure.
    GLTextureBuffer tooLarge(*context, 4096, 16, 0);
    EXPECT_FALSE(tooLarge.restoreGL());
}

TEST_F(GLContextTest, ALockCopiesTheRectangleAndTheUnlockUploadsIt)
{
    auto cpu = make<GLCPUDisplayContext>();
    auto gpu = make<GLGPUDisplayContext>();
    // The GPU engine's textures hold their rows from the bottom, as it renders and reads them: the
    // rows 5 and 6 of a 32-row buffer go up as rows 25 and 26.
    struct Case {
        GLDisplayContext* context;
        int32_t uploadY;
    };
    // The locked rows end at 7, so counted from the bottom of 32 rows they start at 32 - 7 = 25.
    const Case cases[] = { { cpu.get(), 5 }, { gpu.get(), 25 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context->renderKind());
        GLTextureBuffer buffer(*c.context, 64, 32, 0);
        ASSERT_TRUE(buffer.restoreGL());
        const SRECT rect { 10, 20, 5, 7 };
        // Both passes use the same buffer, so the second also shows that a finished lock leaves it
        // ready to be locked again.
        for (int32_t discard : { 0, 1 }) {
            recorder.clear();
            ASSERT_TRUE(buffer.lockPixels(&rect, 0));
            // The copy holds the locked rectangle alone: 10 pixels of 4 bytes make a row of 40
            // bytes, not the 256 of the full width.
            EXPECT_EQ(buffer.rowBytes(), 40);
            // Pixel (x, y) of the whole buffer is addressed inside the copy.
            uint8_t* first = buffer.baseAddress() + 5 * 40 + 10 * 4;
            // The base address lies 5 * 40 + 10 * 4 = 240 bytes before the copy, so it is meant
            // for offsets inside the locked rectangle alone. The two writes hit the first and the
            // last of the copy's 2 * 40 = 80 bytes.
            first[0] = 0x11;
            first[2 * 40 - 1] = 0x22;
            buffer.unlockPixels(discard);
            if (discard) {
                EXPECT_EQ(recorder.count("TexSubImage2D"), 0u);
            } else {
                const GLCall* upload = recorder.last("TexSubImage2D");
                ASSERT_NE(upload, nullptr);
                EXPECT_EQ(upload->arg(2), 10);
                EXPECT_EQ(upload->arg(3), c.uploadY);
                EXPECT_EQ(upload->arg(4), 10);
                EXPECT_EQ(upload->arg(5), 2);
            }
            // A row size of 0 marks the buffer as unlocked, whether its pixels were uploaded or
            // dropped.
            EXPECT_EQ(buffer.rowBytes(), 0);
        }
    }
}

// The CPU engine's screen (its staging texture) is locked and unlocked inside telemetry spans.
TEST_F(GLContextTest, TheStagingTexturesLockAndUnlockAreTelemetrySpans)
{
    auto context = make<GLCPUDisplayContext>(64, 32);
    PixelBuffer* screen = context->getScreenBuffer();
    ASSERT_NE(screen, nullptr);
    const SRECT rect { 0, 8, 0, 8 };
    ASSERT_TRUE(screen->lockPixels(&rect, 1));
    screen->unlockPixels(0);
    EXPECT_EQ(host.spans, (std::vector<std::string> { ".rend.gl.lock", ".rend.gl.unlock" }));
    EXPECT_EQ(recorder.count("TexSubImage2D"), 1u);

    // The screen (flag 0x40) hands the locked rectangle of its copy to its bitmap context until the
    // unlock.
    auto* staging = dynamic_cast<GLStagingTexture*>(screen);
    ASSERT_NE(staging, nullptr);
    const SRECT part { 4, 10, 2, 5 };
    ASSERT_TRUE(screen->lockPixels(&part, 1));
    const BitmapGraphicsContext* bitmap = staging->bitmapContext();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width, 6);
    EXPECT_EQ(bitmap->height, 3);
    // Unlike the small copy of an ordinary texture buffer, this one keeps the full row of 64 * 4 =
    // 256 bytes even though the bitmap is 6 pixels wide. Code walking its rows must step by
    // rowBytes, not by the width.
    EXPECT_EQ(bitmap->rowBytes, 64 * 4);
    // The bitmap starts at pixel (4, 2): 2 * 256 + 4 * 4 = 528 bytes past the base address.
    EXPECT_EQ(bitmap->pixels, screen->baseAddress() + 2 * 64 * 4 + 4 * 4);
    screen->unlockPixels(0);
    // The bitmap context is gone after the unlock, so the pointer taken above must not be used
    // from here on.
    EXPECT_EQ(staging->bitmapContext(), nullptr);
}

// A render texture as a target of the renderer: the display's screen texture reports kind 1, any
// other kind 0, and beginning one sets its base rectangle to the texture.
TEST_F(GLContextTest, RenderTextureTargetsTellTheScreenTextureApart)
{
    auto context = make<GLGPUDisplayContext>();
    // The two differ in the screen flag alone, so that bit decides the kind. Neither has been
    // through restoreGL, so kind, size and depth values must be answerable without it.
    GLRenderTextureTarget screen(*context, 40, 30, kBufferRenderable | kBufferScreen);
    GLRenderTextureTarget bitmap(*context, 40, 30, kBufferRenderable);
    EXPECT_EQ(screen.kind(), 1);
    EXPECT_EQ(bitmap.kind(), 0);
    EXPECT_EQ(bitmap.width(), 40);
    EXPECT_EQ(bitmap.height(), 30);
    EXPECT_FLOAT_EQ(bitmap.depthValue, 0.999f);
    EXPECT_FLOAT_EQ(bitmap.depthStep, 0.001f);
    // Its second interface is that target; the four further queries answer nothing, and a
    // texture buffer the renderer does not draw into offers no second interface.
    EXPECT_EQ(screen.auxInterface(), static_cast<RenderTarget*>(&screen));
    // The cast matters: the target is one base of the object, and its address may differ from that
    // of the object itself.
    EXPECT_EQ(bitmap.auxInterface(), static_cast<RenderTarget*>(&bitmap));
    for (int32_t which = 0; which < 4; ++which)
        EXPECT_EQ(screen.furtherInterface(which), nullptr);
    GLStagingTexture staging(*context, 40, 30, 0);
    EXPECT_EQ(staging.auxInterface(), nullptr);
}

TEST_F(GLContextTest, ReadPixelsTurnsBottomFirstRowsIntoTopFirstBlueFirstRows)
{
    auto context = make<GLGPUDisplayContext>();
    GLRenderTexture texture(*context, 2, 2, kBufferRenderable);
    ASSERT_TRUE(texture.restoreGL());
    // Bottom row first from GL, red first: bottom-left, bottom-right, top-left, top-right.
    recorder.readPixels = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    uint8_t out[16] = {};
    ASSERT_TRUE(texture.readPixels(out, 8, 0, 0, 2, 2));
    // The first output row is GL's second one. Its first pixel arrives as 9, 10, 11, 12 and leaves
    // as 11, 10, 9, 12: the first and third bytes change places and alpha stays last. Each output
    // row takes 2 * 4 = 8 bytes.
    const uint8_t expected[16] = { 11, 10, 9, 12, 15, 14, 13, 16, 3, 2, 1, 4, 7, 6, 5, 8 };
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(expected, expected + 16));
}

TEST_F(GLContextTest, CopiesToTheScratchTextureAreClippedToTheBufferAndTheScratchOnlyGrows)
{
    auto context = make<GLGPUDisplayContext>();
    GLRenderTexture small(*context, 40, 30, kBufferRenderable);
    GLRenderTexture large(*context, 100, 20, kBufferRenderable);
    ASSERT_TRUE(small.restoreGL());
    ASSERT_TRUE(large.restoreGL());
    recorder.clear();
    // The rectangle sticks out on both sides of the 40-pixel buffer, so x is clipped from -5..60
    // to 0..40 while y 10..20 stays as it is.
    ASSERT_TRUE(small.copyToScratch(SRECT { -5, 60, 10, 20 }));
    const GLCall* copy = recorder.last("CopyTexSubImage2D");
    ASSERT_NE(copy, nullptr);
    // The target and mip level are skipped. The rest are the place in the scratch texture, the
    // place in the source and the size; both places are equal, so a pixel keeps its coordinates in
    // the scratch texture.
    EXPECT_EQ(
        std::vector<double>(copy->args.begin() + 2, copy->args.end()), (std::vector<double> { 0, 10, 0, 10, 40, 10 }));
    EXPECT_EQ(context->gpuLock().reason(), DisplayGPULock::kScratchTexture);
    ASSERT_TRUE(large.copyToScratch(SRECT { 0, 10, 0, 10 }));
    // Each dimension grows on its own: the width comes from the 100 by 20 buffer and the height
    // from the 40 by 30 one. Returning to the small buffer then needs no new image.
    EXPECT_EQ(context->scratchWidth(), 100);
    EXPECT_EQ(context->scratchHeight(), 30);
    recorder.clear();
    ASSERT_TRUE(small.copyToScratch(SRECT { 0, 10, 0, 10 }));
    EXPECT_EQ(recorder.count("TexImage2D"), 0u);
    // A GL error while the scratch texture is made leaves none.
    GLRenderTexture wide(*context, 300, 10, kBufferRenderable);
    // The buffer's own texture has to be made before the hook is set, since its TexImage2D would
    // fail as well. At 300 wide it outgrows the scratch texture and forces the new image that the
    // hook then spoils.
    ASSERT_TRUE(wide.restoreGL());
    recorder.raiseAfter = [](const GLCall& call) -> GLenum { return call.name == "TexImage2D" ? GL_INVALID_VALUE : 0; };
    EXPECT_FALSE(wide.copyToScratch(SRECT { 0, 10, 0, 10 }));
    EXPECT_EQ(context->scratchTexture(), 0u);
    recorder.raiseAfter = nullptr;
    // The CPU engine has no scratch texture.
    auto cpu = make<GLCPUDisplayContext>();
    GLRenderTexture onCpu(*cpu, 8, 8, kBufferRenderable);
    EXPECT_FALSE(onCpu.copyToScratch(SRECT { 0, 8, 0, 8 }));
}

// Both engines make video textures for flags 0x1000 and a size, registered with the context, with
// power-of-two planes where the surface needs them; a texture whose allocation fails is not handed out.
TEST_F(GLContextTest, VideoTexturesOfBothEngines)
{
    auto cpu = make<GLCPUDisplayContext>();
    auto gpu = make<GLGPUDisplayContext>();
    // The casts give the two unrelated pointer types one element type, without which the braced
    // list could not be looped over.
    for (GLDisplayContext* context :
        { static_cast<GLDisplayContext*>(cpu.get()), static_cast<GLDisplayContext*>(gpu.get()) }) {
        SCOPED_TRACE(context->renderKind());
        // Refused in turn: no video flag, a zero width, a negative height. Asking the general
        // buffer call for a video buffer is refused too, so this call is the way to get one.
        EXPECT_EQ(context->createVideoTexture(320, 240, 0), nullptr);
        EXPECT_EQ(context->createVideoTexture(0, 240, kBufferVideo), nullptr);
        EXPECT_EQ(context->createVideoTexture(320, -1, kBufferVideo), nullptr);
        EXPECT_EQ(context->createPixelBuffer(320, 240, PixelBuffer::kARGB32, kBufferVideo), nullptr);

        std::unique_ptr<displaygl::GLVideoTexture> video(context->createVideoTexture(320, 240, kBufferVideo));
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(context->newest(), video.get());
        EXPECT_EQ(video->planeCount(), 2);
        EXPECT_EQ(video->allocatedWidth(), 320);
        EXPECT_EQ(video->allocatedHeight(), 256);
        EXPECT_EQ(video->programType(), 9);
        // Ownership is the caller's. The texture is dropped before the surface's setting is
        // changed for the next one.
        video.reset();

        // Two contexts are alive, so the fixture's surface pointer would reach the GPU one in both
        // passes. The setting is needed during the allocation and is put back at once, so that it
        // does not affect the next request.
        context->platformSurface()->powerOfTwo = 1;
        video.reset(context->createVideoTexture(320, 240, kBufferVideo | displaygl::GLVideoTexture::kAlphaFlag));
        context->platformSurface()->powerOfTwo = 0;
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->allocatedWidth(), 512);
        EXPECT_EQ(video->plane(0).format, GLenum(GL_LUMINANCE_ALPHA));
        video.reset();

        recorder.raiseAfter
            = [](const GLCall& call) -> GLenum { return call.name == "TexImage2D" ? GL_OUT_OF_MEMORY : 0; };
        EXPECT_EQ(context->createVideoTexture(320, 240, kBufferVideo), nullptr);
        recorder.raiseAfter = nullptr;
    }
}

// Records the placements a GL plane forwards.
class RecordingPlaneSite final : public displaygl::GLPlaneSite {
public:
    int32_t setPlacement(const SRECT& destination, const SRECT&) override
    {
        placed.push_back(destination);
        // A recognisable answer, so a test can see whether a plane passes the site's result on or
        // gives its own.
        return 7;
    }
    bool isShowingFrame() const override { return true; }
    // Four different values, so a plane that mixed up the sides would be noticed.
    SRECT shownRect() const override { return { 1, 2, 3, 4 }; }
    std::vector<SRECT> placed;
};

// The current frame is the filled slot at the current index within the slot count; a YUV frame is
// sampled as it is, an RGBA one drawn into the plane's render texture.
TEST_F(GLContextTest, TexturePlanesServeTheirCurrentFrame)
{
    auto context = make<GLGPUDisplayContext>();
    RecordingPlaneSite site;
    displaygl::GLTexturePlane plane(*context, &site);
    // Slot numbers outside the range are refused without disturbing the plane; slots 0 and 1 are
    // filled right after.
    EXPECT_FALSE(plane.createFrameTexture(24, 64, 32));
    EXPECT_FALSE(plane.createFrameTexture(-1, 64, 32));
    ASSERT_TRUE(plane.createFrameTexture(0, 64, 32));
    ASSERT_TRUE(plane.createFrameTexture(1, 64, 32));
    bool drawn = false;
    // Both slots hold a texture, so it is the index that fails here: -1 lies below the range and
    // 2, 5 and 30 at or past the count of 2. Each query has to cope with having no frame.
    for (int32_t index : { -1, 2, 5, 30 }) {
        SCOPED_TRACE(index);
        plane.setSlotCount(2);
        plane.setCurrentIndex(index);
        EXPECT_EQ(plane.currentFrame(), nullptr);
        EXPECT_EQ(plane.currentTexture(), 0u);
        EXPECT_EQ(plane.currentTextureTarget(), 0u);
        EXPECT_FALSE(plane.renderCurrentFrame(nullptr, 0.0f, drawn));
        EXPECT_FALSE(plane.frameReady());
    }
    plane.setSlotCount(1);
    plane.setCurrentIndex(1);
    EXPECT_EQ(plane.currentFrame(), nullptr) << "slot 1 lies past a count of 1";
    // Raising the count brings the frame back without setting the index again: an index past the
    // count is remembered, not corrected.
    plane.setSlotCount(2);
    ASSERT_EQ(plane.currentFrame(), plane.slot(1));
    EXPECT_EQ(plane.currentTextureTarget(), GLenum(GL_TEXTURE_2D));

    // A YUV frame: nothing drawn; its own luminance texture once uploaded.
    std::vector<uint8_t> luma(64 * 32, 50), chroma(32 * 16, 128);
    // The colour planes have half the size in both directions, 32 by 16 for a 64 by 32 frame; the
    // same grey plane serves for both.
    plane.slot(1)->copyYUV(luma.data(), 64, chroma.data(), 32, chroma.data(), 32, 0, 32);
    EXPECT_TRUE(plane.frameReady());
    recorder.clear();
    // The result says that there is a frame to show, and drawn says whether the render texture was
    // used. A YUV frame gives true and false, so a caller has to look at both.
    EXPECT_TRUE(plane.renderCurrentFrame(nullptr, 0.0f, drawn));
    EXPECT_FALSE(drawn);
    EXPECT_EQ(recorder.count("DrawElements"), 0u);
    const GLuint luminance = plane.slot(1)->uploadPlane(0, 0);
    ASSERT_NE(luminance, 0u);
    EXPECT_EQ(plane.currentTexture(), luminance);

    // An RGBA frame is drawn into the render texture, which is then the plane's texture.
    std::vector<uint8_t> pixels(64 * 32 * 4, 200);
    plane.slot(1)->copyRGB(pixels.data(), 64 * 4, false);
    recorder.clear();
    EXPECT_TRUE(plane.renderCurrentFrame(nullptr, 0.0f, drawn));
    EXPECT_TRUE(drawn);
    EXPECT_EQ(recorder.count("DrawElements"), 1u);
    // Drawing has used up the new frame, so the plane reports nothing waiting until another is
    // copied in.
    EXPECT_FALSE(plane.frameReady());
    ASSERT_NE(plane.texture(), 0u);
    EXPECT_EQ(plane.currentTexture(), plane.texture());

    // Placement goes to the site and marks the plane changed.
    EXPECT_FALSE(plane.changed());
    // The 7 comes from the site, so this plane passes its answer on. None of the frame changes
    // above marked the plane as changed; the placement does.
    EXPECT_EQ(plane.setPlacement({ 0, 10, 0, 20 }, { 0, 64, 0, 32 }), 7);
    EXPECT_TRUE(plane.changed());
    ASSERT_EQ(site.placed.size(), 1u);
    EXPECT_TRUE(plane.isShowingFrame());
    EXPECT_EQ(plane.shownRect().xmax, 2);
}

// The context's video plane is one of its GPU resources: a lost context releases its frame textures,
// its placement answers 0, and it leaves the context's list when destroyed.
TEST_F(GLContextTest, TheContextsVideoPlane)
{
    auto context = make<GLCPUDisplayContext>();
    RecordingPlaneSite site;
    // The newest resource is remembered so that the end of the test can show the plane unlinked
    // itself and left the list as it was.
    GPUResource* before = context->newest();
    std::unique_ptr<displaygl::GLVideoPlane> plane(context->createVideoPlane(&site));
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(context->newest(), static_cast<GPUResource*>(plane.get()));
    ASSERT_NE(plane->overlays(), nullptr);
    // The site is still told of the placement, but its 7 is not passed on, unlike with the texture
    // plane above.
    EXPECT_EQ(plane->setPlacement({ 0, 10, 0, 20 }, { 0, 64, 0, 32 }), 0);
    EXPECT_TRUE(plane->changed());
    EXPECT_EQ(site.placed.size(), 1u);

    ASSERT_TRUE(plane->createFrameTexture(0, 16, 16));
    // The upload gives the frame texture a GL name; without it, the check for 0 after the loss
    // would prove nothing.
    ASSERT_NE(plane->slot(0)->uploadPlane(0, 0), 0u);
    context->contextLost();
    // The slot itself survives the loss and just its GL name is dropped, so its planes can still
    // be reached.
    EXPECT_EQ(plane->slot(0)->planes()[0].texture, 0u);
    // Nothing to draw without overlay pairs.
    recorder.clear();
    plane->draw(0, 0);
    EXPECT_EQ(recorder.count("DrawElements"), 0u);
    plane.reset();
    EXPECT_EQ(context->newest(), before);
}

// A plane's frame texture is deleted with its display context made current, whether its slot is
// emptied, filled again or goes with the plane.
TEST_F(GLContextTest, FrameTexturesAreDeletedWithTheirContextCurrent)
{
    auto context = make<GLGPUDisplayContext>();
    RecordingPlaneSite site;
    auto plane = std::make_unique<displaygl::GLTexturePlane>(*context, &site);
    for (int32_t step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        // Refills the slot in each pass. In the last one this replaces the 32 by 32 texture of the
        // pass before, which happens ahead of the counters being cleared.
        ASSERT_TRUE(plane->createFrameTexture(0, 16, 16));
        ASSERT_NE(plane->slot(0)->uploadPlane(0, 0), 0u);
        // Cleared after the upload, which may itself have made the context current, so what is
        // counted belongs to the deletion alone.
        surface->madeCurrent = 0;
        recorder.clear();
        if (step == 0)
            plane->deleteFrameTexture(0);
        else if (step == 1)
            ASSERT_TRUE(plane->createFrameTexture(0, 32, 32));
        else
            plane.reset();
        EXPECT_GE(surface->madeCurrent, 1);
        // Plane 0 was the only one uploaded, so there is one name to delete. In the refill case it
        // belongs to the old 16 by 16 texture.
        EXPECT_EQ(recorder.count("DeleteTextures"), 1u);
    }
}

TEST_F(GLContextTest, WhileThePlayerShutsDownResourcesForgetTheirNamesWithoutDeletingThem)
{
    for (bool shuttingDown : { false, true }) {
        SCOPED_TRACE(shuttingDown ? "shutting down" : "running");
        // Each pass builds its resources as a running player; the flag is raised just before the
        // teardown, which is the part that differs.
        host.shuttingDown = false;
        auto context = make<GLCPUDisplayContext>();
        GLRenderTexture texture(*context, 100, 60, kBufferRenderable);
        ASSERT_TRUE(texture.restoreGL());
        ASSERT_NE(texture.drawSource(), 0u);
        ASSERT_TRUE(texture.beginRender(nullptr, true));
        texture.endRender();
        // This second render is not ended, so the teardown meets a texture with a render still
        // under way.
        ASSERT_TRUE(texture.beginRender(nullptr, true));
        auto video = std::unique_ptr<displaygl::GLVideoTexture>(context->createVideoTexture(64, 32, 0x1000));
        ASSERT_NE(video, nullptr);
        // Asks for one blit program so that the teardown has a program and cached locations to
        // forget.
        context->blitProgram().program(1);

        host.shuttingDown = shuttingDown;
        recorder.clear();
        context->teardown();
        const size_t deletes = recorder.count("DeleteTextures") + recorder.count("DeleteFramebuffers")
            + recorder.count("DeleteRenderbuffers") + recorder.count("DeleteProgram");
        // When shutting down no delete call may be made. Otherwise the render texture and the
        // video planes account for at least two.
        if (shuttingDown)
            EXPECT_EQ(deletes, 0u);
        else
            EXPECT_GE(recorder.count("DeleteTextures"), 2u);
        // The names are forgotten either way.
        EXPECT_EQ(texture.texture(), 0u);
        EXPECT_EQ(texture.drawSource(), 0u);
        EXPECT_EQ(texture.width(), 0);
        // The value -2 cannot be mistaken for a location from GL, which answers -1 for a uniform
        // it does not find.
        EXPECT_EQ(context->blitProgram().projLocation(1), -2);
        // Lowered before the locals are destroyed at the end of the pass; by then the teardown has
        // already made them forget their names.
        host.shuttingDown = false;
    }
}

TEST_F(GLContextTest, ARenderTexturesCompositingInterface)
{
    auto context = make<GLGPUDisplayContext>();
    GLRenderTexture texture(*context, 100, 60, kBufferRenderable);
    ASSERT_TRUE(texture.restoreGL());
    IGPUCompositing* compositing = texture.compositingInterface();
    ASSERT_EQ(compositing, &texture);
    // Its own answers, beside the interface's default for the kind query.
    EXPECT_FALSE(compositing->isKind(1));
    EXPECT_TRUE(compositing->query7() && compositing->query8());
    EXPECT_FALSE(compositing->query9());
    EXPECT_TRUE(compositing->query10() && compositing->query11() && compositing->query12() && compositing->query13());
    EXPECT_EQ(compositing->countQuery(), 0);
    EXPECT_TRUE(compositing->compositeNode(nullptr, 0, ColorTransform {}));
    // The flag word is the texture's "newer than the CPU pixels"; the scales and mode are its own.
    EXPECT_TRUE(texture.gpuNewer());
    compositing->clearGpuNewer();
    EXPECT_FALSE(texture.gpuNewer());
    // The scale turns pixels into texture coordinates, so it uses the rounded texture size: 100
    // becomes 128 and 60 becomes 64.
    EXPECT_FLOAT_EQ(texture.drawSourceScale()[0], 1.0f / 128.0f);
    EXPECT_FLOAT_EQ(texture.drawSourceScale()[1], 1.0f / 64.0f);
    compositing->setRenderArea(3, nullptr);
    EXPECT_EQ(texture.renderMode(), 3);
    // A set unavailable word withdraws the interface.
    texture.setUnavailable(1);
    // Withdrawing is reversible: the texture keeps its state, and clearing the word below offers
    // the same interface again. Callers should therefore ask for the interface when they need it
    // and be ready for null.
    EXPECT_EQ(texture.compositingInterface(), nullptr);
    texture.setUnavailable(0);
    EXPECT_EQ(texture.compositingInterface(), &texture);
}

TEST_F(GLContextTest, AReleasedBufferReportsNoSize)
{
    auto context = make<GLCPUDisplayContext>();
    GLTextureBuffer buffer(*context, 100, 60, 0);
    ASSERT_TRUE(buffer.restoreGL());
    EXPECT_TRUE(buffer.isValid());
    context->teardown();
    EXPECT_EQ(buffer.width(), 0);
    EXPECT_EQ(buffer.height(), 0);
    EXPECT_FALSE(buffer.isValid());
    // After the teardown a restore reports success yet makes no texture, so true alone does not
    // mean that there is one; the size and isValid() tell.
    EXPECT_TRUE(buffer.restoreGL());
    EXPECT_EQ(buffer.texture(), 0u);
}

TEST_F(GLContextTest, TheScreenContextUsesAPowerOfTwoTexture)
{
    ScreenContext screen(makeSurface(), &host, 320, 480, PixelBuffer::kARGB32);
    ASSERT_TRUE(screen.initialise());
    // This context rounds up to powers of two, here 512 by 512, without the surface asking for it.
    // The edges are the used share of the texture: 320 / 512 = 0.625 and 480 / 512 = 0.9375.
    EXPECT_EQ(screen.textureWidth(), 512);
    EXPECT_EQ(screen.textureHeight(), 512);
    EXPECT_FLOAT_EQ(screen.edgeU(), 0.625f);
    EXPECT_FLOAT_EQ(screen.edgeV(), 0.9375f);
    // Unlocking the screen bitmap uploads the locked rows, full width; discarding uploads nothing.
    PixelBuffer* bitmap = screen.getScreenBuffer();
    // Columns 5 to 10 are locked but whole rows go up: the upload is 320 wide and 20 high,
    // starting at row 100.
    const SRECT rows { 5, 10, 100, 120 };
    for (int32_t discard : { 0, 1 }) {
        recorder.clear();
        ASSERT_TRUE(bitmap->lockPixels(&rows, 0));
        bitmap->unlockPixels(discard);
        if (discard) {
            EXPECT_EQ(recorder.count("TexSubImage2D"), 0u);
        } else {
            const GLCall* upload = recorder.last("TexSubImage2D");
            ASSERT_NE(upload, nullptr);
            EXPECT_EQ(upload->arg(3), 100);
            EXPECT_EQ(upload->arg(4), 320);
            EXPECT_EQ(upload->arg(5), 20);
        }
    }
    // A CPU buffer that is not the screen uploads nothing.
    std::unique_ptr<PixelBuffer> cpu(screen.createPixelBuffer(16, 16, PixelBuffer::kARGB32, kBufferCpu));
    ASSERT_NE(cpu, nullptr);
    recorder.clear();
    ASSERT_TRUE(cpu->lockPixels(nullptr, 0));
    cpu->unlockPixels(0);
    EXPECT_EQ(recorder.count("TexSubImage2D"), 0u);
    // Without the CPU flag this context refuses, since it makes no GPU buffers.
    EXPECT_EQ(screen.createPixelBuffer(16, 16, PixelBuffer::kARGB32, 0), nullptr);
}

// ---- Blit programs ----

TEST_F(GLContextTest, BlitProgramsCacheLocationsAndUniforms)
{
    GLBlitProgram blit;
    const float projection[4] = { 0.01f, -0.01f, -1.0f, 1.0f };
    const BlitVertex quad[4] = { { 0, 0, 0, 0 }, { 10, 0, 1, 0 }, { 0, 10, 0, 1 }, { 10, 10, 1, 1 } };
    // Type 5 has no program, and the draw returns before making a single GL call.
    blit.drawQuad(projection, quad, nullptr, 0.0f, false, 5);
    EXPECT_TRUE(recorder.calls.empty());

    // The two draws differ in one flag and share program and projection, so the projection is sent
    // once. The two shader deletions belong to building the program: its vertex and fragment
    // shaders are not needed once it is linked.
    blit.drawQuad(projection, quad, nullptr, 0.0f, false, 1);
    blit.drawQuad(projection, quad, nullptr, 0.0f, true, 1);
    EXPECT_EQ(recorder.count("Uniform4f"), 1u);
    EXPECT_EQ(recorder.count("DrawElements"), 2u);
    EXPECT_EQ(recorder.count("GetUniformLocation:proj"), 1u);
    EXPECT_EQ(recorder.count("DeleteShader"), 2u);

    // Locations and uniform values belong to one linked program. After a release they must be
    // looked up and sent again, although projection and type are the same as before.
    blit.releaseGL();
    recorder.clear();
    blit.drawQuad(projection, quad, nullptr, 0.0f, false, 1);
    EXPECT_EQ(recorder.count("GetAttribLocation:pos"), 1u);
    EXPECT_EQ(recorder.count("GetUniformLocation:proj"), 1u);
    EXPECT_EQ(recorder.count("GetUniformLocation:s0"), 1u);
    EXPECT_EQ(recorder.count("Uniform4f"), 1u);

    // A program that fails to link is not kept, so the next draw tries again.
    recorder.linkStatus = GL_FALSE;
    blit.drawQuad(projection, quad, nullptr, 0.0f, false, 13);
    blit.drawQuad(projection, quad, nullptr, 0.0f, false, 13);
    // One link for type 1 after the release, then two failed ones for type 13.
    EXPECT_EQ(recorder.count("LinkProgram"), 3u);
}

TEST_F(GLContextTest, RenderFromAllocatesMultiplesOf32)
{
    auto context = make<GLCPUDisplayContext>();
    TextureRenderTarget target;
    ASSERT_TRUE(target.renderFrom(nullptr, 0.0f, 100, 60, 1.0f, 1.0f, 0, *context));
    const GLCall* image = recorder.last("TexImage2D");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->arg(3), 128);
    EXPECT_EQ(image->arg(4), 64);
    EXPECT_EQ(target.width(), 128);
    // Not dirty any more: nothing happens until the owner asks again.
    recorder.clear();
    EXPECT_TRUE(target.renderFrom(nullptr, 0.0f, 100, 60, 1.0f, 1.0f, 0, *context));
    EXPECT_TRUE(recorder.calls.empty());
    // The owner's request makes the target look at its arguments again, and a width of 0 is then
    // refused.
    target.setDirty();
    EXPECT_FALSE(target.renderFrom(nullptr, 0.0f, 0, 60, 1.0f, 1.0f, 0, *context));
}

// ---- The CPU engine's present ----

// A video layer that draws nothing of its own and counts its draws.
class StillVideoLayer final : public GLVideoLayer {
public:
    // Reports no change of its own, so what the present redraws follows from the layer being there
    // and not from new video.
    bool changed() const override { return false; }
    SRECT rect() const override { return { 0, 20, 0, 20 }; }
    // Answers true as if it had drawn, but makes no GL calls, so the quads counted are the stage's
    // alone.
    bool drawLayerTexture(GLDisplayContext&) override
    {
        ++draws;
        return true;
    }
    int32_t draws = 0;
};

TEST_F(GLContextTest, TheCpuEngineDrawsDirtyRectanglesOnlyWhenTheStageCoversTheScreen)
{
    owner.settings.width = 200;
    owner.settings.height = 100;
    auto context = make<GLCPUDisplayContext>(200, 100);
    host.hasStage = true;
    host.screenRect = host.stageRect = SRECT { 0, 200, 0, 100 };
    struct Case {
        std::vector<SRECT> dirty;
        SRECT stage;
        int32_t quads;
    };
    // An empty list redraws the whole stage, while a list whose rectangles are off the screen or
    // have no width draws nothing. Of three rectangles, the one starting at x = 300 is dropped on
    // a screen 200 wide. With bars at the sides, the list is ignored and the stage is drawn as one
    // quad.
    const Case cases[] = {
        { {}, { 0, 200, 0, 100 }, 1 },
        { { { 0, 10, 0, 10 }, { 50, 60, 20, 30 }, { 300, 310, 0, 10 } }, { 0, 200, 0, 100 }, 2 },
        { { { 0, 10, 0, 10 } }, { 10, 190, 0, 100 }, 1 },
        { { { 300, 310, 0, 10 } }, { 0, 200, 0, 100 }, 0 },
        { { { 5, 5, 0, 10 } }, { 0, 200, 0, 100 }, 0 },
    };
    for (const Case& c : cases) {
        host.dirty = c.dirty;
        host.stageRect = c.stage;
        recorder.clear();
        context->present(0);
        EXPECT_EQ(context->quadsDrawn(), c.quads);
        EXPECT_EQ(recorder.count("DrawElements"), static_cast<size_t>(c.quads));
    }
    // A layer below the stage clears the whole screen: the whole stage is drawn over it, whatever
    // changed (even nothing on the screen).
    StillVideoLayer layer;
    // With a layer underneath, partial redraws no longer work, because the clear has wiped the
    // pixels outside the dirty rectangles.
    context->setVideoLayer(&layer, 0);
    host.stageRect = SRECT { 0, 200, 0, 100 };
    for (const std::vector<SRECT>& dirty :
        { std::vector<SRECT> { { 0, 10, 0, 10 }, { 50, 60, 20, 30 } }, std::vector<SRECT> { { 300, 310, 0, 10 } } }) {
        host.dirty = dirty;
        layer.draws = 0;
        context->present(0);
        EXPECT_EQ(layer.draws, 1);
        EXPECT_EQ(context->quadsDrawn(), 1);
    }
    // The layer is a local declared after the context and is destroyed first, so the context must
    // let go of it here.
    context->setVideoLayer(nullptr, 0);
}

// ---- GLSL program objects ----

TEST(GLSLProgramTest, LocationsAreCachedByNameAddressForSixtyFourNames)
{
    RecordingGL recorder;
    GLSLProgram program(9);
    static const char kScale[] = "scale";
    const std::string copy = kScale;
    EXPECT_TRUE(program.setFloat(kScale, 1.0f));
    EXPECT_TRUE(program.setFloat(kScale, 2.0f));
    EXPECT_EQ(recorder.count("GetUniformLocation:scale"), 1u) << "one pointer: looked up once";
    EXPECT_TRUE(program.setFloat(copy.c_str(), 3.0f));
    EXPECT_EQ(recorder.count("GetUniformLocation:scale"), 2u) << "equal text at another address";
    // Values are not cached, just locations: each of the three calls reaches GL.
    EXPECT_EQ(recorder.count("Uniform1f"), 3u);
    // 64 names fill the cache (two are in it already); the 65th is looked up every time.
    std::vector<std::string> names;
    for (int i = 0; i < 63; ++i)
        names.push_back("n" + std::to_string(i));
    // A separate loop on purpose: while the list still grew, its strings could move, and a name's
    // address is the cache's key. Counting the two entries from above, n0 to n61 fill the 64
    // places and n62 finds none left.
    for (const std::string& name : names)
        program.setInt(name.c_str(), 1);
    recorder.clear();
    program.setInt(names[10].c_str(), 2);
    EXPECT_EQ(recorder.count("GetUniformLocation:n10"), 0u);
    program.setInt(names.back().c_str(), 2);
    program.setInt(names.back().c_str(), 2);
    EXPECT_EQ(recorder.count("GetUniformLocation:n62"), 2u) << "the 65th name";
    // A missing uniform answers false without a uniform call.
    recorder.clear();
    GLSLProgram none(0);
    EXPECT_FALSE(none.setVec4("colour", 1, 2, 3, 4));
    EXPECT_FALSE(none.hasUniform("colour"));
    EXPECT_EQ(recorder.count("Uniform4fv"), 0u);
}

TEST(GLSLProgramTest, StagesWrapTheirBodyAndAFailedCompileBuildsNothing)
{
    GLSLProgramBuilder builder;
    builder.declare(GLSLProgramBuilder::kVertex, "attribute vec4 a0;\n");
    EXPECT_EQ(builder.source(GLSLProgramBuilder::kVertex), "attribute vec4 a0;\nvoid main() {\n}");
    EXPECT_EQ(builder.status(GLSLProgramBuilder::kVertex), GLSLProgramBuilder::kText);
    EXPECT_EQ(builder.status(GLSLProgramBuilder::kFragment), GLSLProgramBuilder::kEmpty);
    RecordingGL recorder;
    recorder.linkStatus = GL_FALSE;
    // A failed link yields null, and the program object created for it must be deleted, or its GL
    // name would leak.
    EXPECT_EQ(builder.link(), nullptr);
    EXPECT_EQ(recorder.count("DeleteProgram"), 1u);
}

TEST(GLSLProgramTest, TheInterfacesBuildBindAndNameConstantRegisters)
{
    RecordingGL recorder;
    GLSLProgramBuilder made;
    ShaderSourceBase& source = made;
    source.declare(ShaderSourceBase::kVertex, "attribute vec4 a0;\n");
    source.body(ShaderSourceBase::kVertex, "gl_Position = a0;\n");
    source.body(ShaderSourceBase::kFragment, "gl_FragColor = vec4(1.0);\n");
    source.bindStage(ShaderSourceBase::kFragment, 3, "fragmentThing");
    source.bindStage(5, 1, "ignored");
    // The name has 70 characters and is cut to 63, so two long names with the same beginning would
    // become equal.
    source.bindAttribute(0, std::string(70, 'a').c_str());
    source.bindSampler(2, "s0");
    EXPECT_EQ(made.attributes().at(0).second.size(), 63u) << "names keep 63 characters";
    // Linking uses up the attribute and sampler lists but keeps the stage bindings and stage
    // texts. A builder used again must be given its attributes and samplers anew.
    std::unique_ptr<GLSLProgram> linked = source.link();
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(recorder.all("CreateShader").at(0)->arg(0), GL_FRAGMENT_SHADER) << "the fragment stage first";
    // The stage binding does not count as an attribute. The one for stage 5, which is neither
    // vertex nor fragment, was dropped without an error.
    EXPECT_EQ(recorder.count("BindAttribLocation"), 1u);
    EXPECT_EQ(recorder.count("Uniform1i"), 1u) << "the sampler set to its unit";
    EXPECT_TRUE(made.attributes().empty());
    EXPECT_TRUE(made.samplers().empty());
    EXPECT_EQ(made.stageBindings(ShaderSourceBase::kFragment).size(), 1u);
    EXPECT_TRUE(made.stageBindings(ShaderSourceBase::kVertex).empty());

    // A stage of only a body is the body; reset empties both; a program of no stage has no GL program.
    made.setBodyOnly(ShaderSourceBase::kFragment);
    EXPECT_EQ(made.source(ShaderSourceBase::kFragment), "gl_FragColor = vec4(1.0);\n");
    made.reset();
    EXPECT_EQ(made.status(ShaderSourceBase::kVertex), GLSLProgramBuilder::kEmpty);
    EXPECT_EQ(made.source(ShaderSourceBase::kVertex), "");
    recorder.clear();
    std::unique_ptr<GLSLProgram> nothing = made.link();
    // No stages is not a failure: the result is an object with the name 0, unlike the null that a
    // failed link gives.
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->name(), 0u);
    EXPECT_EQ(recorder.count("CreateProgram"), 0u);

    // The program interface: the base's colour and register names, use and unuse.
    GLSLProgram program(9);
    ShaderProgramBase& uniforms = program;
    recorder.clear();
    EXPECT_TRUE(uniforms.setColour("tint", 0x80FF0000u));
    ASSERT_EQ(recorder.count("Uniform4fv"), 1u);
    EXPECT_TRUE(uniforms.setFloat2("offset", 1, 2));
    EXPECT_EQ(recorder.count("Uniform2fv"), 1u);
    uniforms.use();
    EXPECT_EQ(recorder.last("UseProgram")->arg(0), 9);
    uniforms.unuse();
    EXPECT_EQ(recorder.last("UseProgram")->arg(0), 0);
    EXPECT_EQ(uniforms.baseQuery(), 0);
    // The prefix is fc for true and vc for false. The cut to seven characters leaves room for five
    // digits, so longer register numbers would no longer be distinct.
    EXPECT_STREQ(uniforms.constantName(true, 7), "fc7");
    EXPECT_STREQ(uniforms.constantName(false, 12), "vc12");
    EXPECT_STREQ(uniforms.constantName(false, 123456789), "vc12345") << "cut to seven characters";
}

} // namespace
} // namespace tapestry
