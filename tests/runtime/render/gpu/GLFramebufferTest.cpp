/*
 * Checks how GLFramebuffer picks formats, sizes, sample counts and resolve steps, using a GL that
 * records calls and gives scripted answers. The tests set size and options first, then call
 * rebuild or attachScreenRenderbuffer, and compare the framebuffer's own tables and the recorded
 * calls with what is expected. Clearing the recorder between phases ties the calls found
 * afterwards to the step under test. One test goes through the renderer and a render texture to
 * reach the resolve.
 */
#include "runtime/render/gpu/GLFramebuffer.h"
#include "runtime/render/gpu/GLRenderTextureTarget.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/RecordingGL.h"
#include "tests/runtime/render/gpu/TestSurface.h"

#include <gtest/gtest.h>

#include <memory>

namespace tapestry {
namespace {

using namespace testing;

// A context over the recording GL whose driver is OpenGL ES 3 with up to four samples.
class GLFramebufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The limits are scripted before the context exists, so that anything it asks while
        // starting gets these answers.
        recorder.version = "OpenGL ES 3.0";
        recorder.integers[GL_MAX_SAMPLES] = { 4 };
        recorder.integers[GL_MAX_TEXTURE_SIZE] = { 4096 };
        recorder.integers[GL_MAX_RENDERBUFFER_SIZE] = { 4096 };
        auto made = std::make_unique<TestSurface>(&owner);
        // The raw pointer is kept because ownership moves into the context next; it is valid only
        // while the context lives.
        surface = made.get();
        context = std::make_unique<TestGLContext>(std::move(made), &host, 300, 200);
        ASSERT_NE(context->platformSurface(), nullptr);
        // Start-up calls are dropped, so counts in the tests cover only their own work.
        recorder.clear();
    }
    std::vector<const GLCall*> storageCalls() const
    {
        std::vector<const GLCall*> found = recorder.all("RenderbufferStorage");
        for (const GLCall* call : recorder.all("RenderbufferStorageMultisample"))
            found.push_back(call);
        return found;
    }

    // Members are destroyed in reverse order: the context goes first, while the recorder, owner
    // and host it was made with still exist.
    RecordingGL recorder;
    TestSurfaceOwner owner { 300, 200 };
    TestHost host;
    TestSurface* surface = nullptr;
    std::unique_ptr<TestGLContext> context;
};

TEST_F(GLFramebufferTest, AZeroSideNeverBuilds)
{
    GLFramebuffer framebuffer(*context);
    for (auto [w, h] : { std::pair { 0, 60 }, std::pair { 100, 0 } }) {
        framebuffer.setOffscreenSize(w, h);
        EXPECT_FALSE(framebuffer.rebuild());
        EXPECT_FALSE(framebuffer.bind(nullptr, true));
    }
    EXPECT_EQ(recorder.count("GenFramebuffers"), 0u);
}

TEST_F(GLFramebufferTest, FourSamplesWithBlitGiveARenderbufferFramebufferATextureFramebufferAndOneBlit)
{
    ASSERT_EQ(surface->config(0, 2).colourSamples, 4);
    GLFramebuffer framebuffer(*context);
    framebuffer.setOffscreenSize(100, 60);
    framebuffer.setColourOnly(false);
    framebuffer.setLevel(2);
    ASSERT_TRUE(framebuffer.rebuild());
    EXPECT_EQ(framebuffer.framebufferCount(), 2);
    // Framebuffer 0 draws into renderbuffers and has no texture, marked by -1; framebuffer 1 owns
    // texture 0 and receives the blit, because a multisampled renderbuffer cannot be sampled as a
    // texture.
    EXPECT_EQ(framebuffer.framebufferTexture(0), -1);
    EXPECT_EQ(framebuffer.framebufferTexture(1), 0);
    EXPECT_EQ(framebuffer.textureCount(), 1);
    ASSERT_EQ(framebuffer.stepCount(), 1);
    EXPECT_EQ(framebuffer.step(0).kind, GLFramebuffer::kBlit);
    EXPECT_EQ(framebuffer.step(0).source, 0);
    EXPECT_EQ(framebuffer.step(0).destination, 1);
    EXPECT_EQ(framebuffer.renderbuffer(GLFramebuffer::kColour).colourSamples, 4);
    // Offscreen storage is rounded up to multiples of 32.
    EXPECT_EQ(framebuffer.renderbuffer(GLFramebuffer::kColour).width, 128);
    EXPECT_EQ(framebuffer.renderbuffer(GLFramebuffer::kColour).height, 64);
    for (const GLCall* call : storageCalls()) {
        // The multisample call takes a sample count after the target, which moves width and height
        // from arguments 2 and 3 to 3 and 4.
        EXPECT_EQ(int(call->arg(call->name == "RenderbufferStorage" ? 2 : 3)) % 32, 0);
        EXPECT_EQ(int(call->arg(call->name == "RenderbufferStorage" ? 3 : 4)) % 32, 0);
    }
    recorder.clear();
    ASSERT_TRUE(framebuffer.resolve(nullptr));
    const GLCall* blit = recorder.last("BlitFramebuffer");
    ASSERT_NE(blit, nullptr);
    // The blit covers the visible 100 x 60, not the 128 x 64 of storage. Arguments 2 and 3 are the
    // far x and y of the source rectangle, and 9 is the filter.
    EXPECT_EQ(blit->arg(2), 100);
    EXPECT_EQ(blit->arg(3), 60);
    EXPECT_EQ(blit->arg(9), GL_NEAREST);
}

// A render texture drawn into as a target of the renderer, through a multisampled framebuffer of
// the context's pool, resolves only inside its current clip when it ends: all of the texture
// without a clip.
TEST_F(GLFramebufferTest, ARenderTextureTargetResolvesInsideItsCurrentClip)
{
    context->setAntialiasQuality(4, false);
    ASSERT_EQ(context->antialiasLevel(), 2);
    GLRenderer renderer(*context);
    GLRenderTextureTarget target(*context, 100, 60, kBufferRenderable);
    ASSERT_TRUE(target.restoreGL());
    struct Case {
        bool clipped;
        SRECT clip;
        SRECT resolved;
    };
    for (const Case& c :
        { Case { false, {}, { 0, 100, 0, 60 } }, Case { true, { 10, 50, 20, 40 }, { 10, 50, 20, 40 } } }) {
        SCOPED_TRACE(c.clipped ? "clipped" : "whole");
        ASSERT_TRUE(target.begin(renderer, false, 0));
        // The clip goes in between begin and activate; the loop does not remove it, so the
        // unclipped case runs first.
        if (c.clipped)
            target.clips.push_back(c.clip);
        ASSERT_TRUE(target.activate(renderer));
        recorder.clear();
        ASSERT_TRUE(target.end(renderer));
        const GLCall* blit = recorder.last("BlitFramebuffer");
        ASSERT_NE(blit, nullptr);
        // The blit takes x0, y0, x1, y1 while SRECT lists both x values first: { 10, 50, 20, 40 }
        // becomes 10, 20, 50, 40.
        EXPECT_EQ(blit->arg(0), c.resolved.xmin);
        EXPECT_EQ(blit->arg(1), c.resolved.ymin);
        EXPECT_EQ(blit->arg(2), c.resolved.xmax);
        EXPECT_EQ(blit->arg(3), c.resolved.ymax);
    }
}

TEST_F(GLFramebufferTest, SupersamplingTakesTheIntegerFactorTheMaximumSizeAllows)
{
    // Supersampled fallback levels above the sampled ones.
    surface->supersampleFallback = 1;
    surface->setSampleConfigs({ SampleConfig {}, SampleConfig { 0, 2, 0, 0, 0 } });
    // The table is rebuilt after its inputs change; level 2 then means supersampling by 4, which
    // is a factor of 2 on each side.
    surface->buildConfigTable();
    ASSERT_EQ(surface->config(0, 2).supersample, 4);
    struct Case {
        int32_t maxSize;
        float scale;
        int32_t storageWidth;
    };
    // At factor 2 the width is 300 * 2 = 600, which fits a maximum of 1000 but not 500, so the
    // second case falls back to 1. storageWidth() is the scaled width before rounding to 32, 600
    // rather than 608.
    for (const Case& c : { Case { 1000, 2.0f, 600 }, Case { 500, 1.0f, 300 } }) {
        surface->maxSize = c.maxSize;
        GLFramebuffer framebuffer(*context);
        framebuffer.setOffscreenSize(300, 150);
        framebuffer.setColourOnly(false);
        framebuffer.setLevel(2);
        ASSERT_TRUE(framebuffer.rebuild()) << c.maxSize;
        EXPECT_EQ(framebuffer.scale(), c.scale) << c.maxSize;
        EXPECT_EQ(framebuffer.storageWidth(), c.storageWidth) << c.maxSize;
        // The visible width stays in unscaled pixels: 320 is 300 rounded up to a multiple of 32.
        EXPECT_EQ(framebuffer.visibleWidth() <= 320, true) << c.maxSize;
    }
}

TEST_F(GLFramebufferTest, TheScreenKeepsTheDrawableSize)
{
    surface->createRenderbuffer();
    GLFramebuffer framebuffer(*context);
    framebuffer.setScreenSize(300, 200);
    framebuffer.setColourOnly(false);
    framebuffer.setDepthStencil(true);
    ASSERT_TRUE(framebuffer.attachScreenRenderbuffer(surface->renderbuffer, true));
    EXPECT_EQ(framebuffer.renderbuffer(GLFramebuffer::kDrawable).name, surface->renderbuffer);
    const GLFramebuffer::Renderbuffer& depth = framebuffer.renderbuffer(GLFramebuffer::kPackedDepthStencil);
    // Screen storage is not rounded: offscreen, 300 x 200 would become 320 x 224.
    EXPECT_EQ(depth.width, 300);
    EXPECT_EQ(depth.height, 200);
    EXPECT_EQ(depth.format, static_cast<GLenum>(GL_DEPTH24_STENCIL8_OES));
}

TEST_F(GLFramebufferTest, AMultisampledScreenBlitsIntoTheFramebufferOfTheDrawable)
{
    surface->createRenderbuffer();
    GLFramebuffer framebuffer(*context);
    framebuffer.setScreenSize(300, 200);
    framebuffer.setColourOnly(false);
    framebuffer.setLevel(2);
    ASSERT_TRUE(framebuffer.attachScreenRenderbuffer(surface->renderbuffer, true));
    ASSERT_EQ(framebuffer.framebufferCount(), 2);
    EXPECT_EQ(framebuffer.textureCount(), 0);
    ASSERT_EQ(framebuffer.stepCount(), 1);
    EXPECT_EQ(framebuffer.step(0).source, 0);
    EXPECT_EQ(framebuffer.step(0).destination, 1);
    EXPECT_EQ(framebuffer.renderbuffer(GLFramebuffer::kColour).colourSamples, 4);
    EXPECT_EQ(framebuffer.renderbuffer(GLFramebuffer::kColour).width, 300);
    // The drawable goes to the last framebuffer, which the blit resolves into.
    const GLCall* attach = recorder.last("FramebufferRenderbuffer");
    ASSERT_NE(attach, nullptr);
    EXPECT_EQ(attach->arg(3), surface->renderbuffer);
    recorder.clear();
    ASSERT_TRUE(framebuffer.resolve(nullptr));
    const GLCall* draw = nullptr;
    // A resolve may bind several framebuffers; the last one bound for drawing is taken as the
    // blit's destination.
    for (const GLCall* call : recorder.all("BindFramebuffer"))
        if (call->arg(0) == GL_DRAW_FRAMEBUFFER)
            draw = call;
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->arg(1), framebuffer.framebufferName(1));
    EXPECT_EQ(recorder.count("BlitFramebuffer"), 1u);
}

TEST_F(GLFramebufferTest, StencilIsOnlyEverStencilIndex8)
{
    // Without packed depth-stencil the two get separate renderbuffers.
    surface->packedDepthStencil = 0;
    GLFramebuffer framebuffer(*context);
    framebuffer.setOffscreenSize(64, 64);
    framebuffer.setColourOnly(false);
    ASSERT_TRUE(framebuffer.rebuild());
    EXPECT_EQ(framebuffer.renderbuffer(GLFramebuffer::kStencil).format, static_cast<GLenum>(GL_STENCIL_INDEX8));
    EXPECT_EQ(framebuffer.renderbuffer(GLFramebuffer::kDepth).format, static_cast<GLenum>(GL_DEPTH_COMPONENT16));

    // When the driver refuses it there is no other stencil format to try: the rebuild fails.
    recorder.raiseAfter = [](const GLCall& call) -> GLenum {
        // Argument 1 is the internal format, so only the stencil request raises an error; colour
        // and depth storage still succeed.
        return call.name == "RenderbufferStorage" && call.arg(1) == GL_STENCIL_INDEX8 ? GL_INVALID_ENUM : 0;
    };
    // The first framebuffer's stencil request must not count towards the single try expected
    // below.
    recorder.clear();
    GLFramebuffer refused(*context);
    refused.setOffscreenSize(64, 64);
    refused.setColourOnly(false);
    EXPECT_FALSE(refused.rebuild());
    size_t stencilTries = 0;
    for (const GLCall* call : recorder.all("RenderbufferStorage"))
        if (call->arg(1) == GL_STENCIL_INDEX8)
            ++stencilTries;
    EXPECT_EQ(stencilTries, 1u);
    EXPECT_EQ(refused.framebufferCount(), 0);
}

} // namespace
} // namespace tapestry
