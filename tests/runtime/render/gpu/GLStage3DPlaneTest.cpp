#include "runtime/render/gpu/GLStage3DPlane.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/GLEngines.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/RecordingGL.h"
#include "tests/runtime/render/gpu/TestSurface.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tapestry {
namespace {

using namespace testing;

class FixedBackEnd final : public Stage3DPlaneBackEnd {
public:
    int32_t backBufferWidth() const override { return 200; }
    int32_t backBufferHeight() const override { return 100; }
};

// A texture that keeps what it was given.
class KeptTexture final : public Stage3DPlaneTexture {
public:
    void bind() override { ++binds; }
    void upload(const uint8_t* base, int32_t width, int32_t height, int32_t rowBytes, bool isOpaque) override
    {
        rows.clear();
        for (int32_t y = 0; y < height; ++y)
            rows.push_back(reinterpret_cast<const uint32_t*>(base + static_cast<ptrdiff_t>(y) * rowBytes)[0]);
        w = width;
        opaque = isOpaque;
    }
    int32_t binds = 0;
    std::vector<uint32_t> rows;
    int32_t w = 0;
    bool opaque = false;
};

// A memory pixel buffer that counts its locks.
class CountedBuffer final : public PixelBuffer {
public:
    CountedBuffer(int32_t width, int32_t height, uint32_t format)
        : PixelBuffer(width, height, format)
    {
    }
    int32_t locks = 0;

protected:
    bool platformLock() override
    {
        ++locks;
        return PixelBuffer::platformLock();
    }
};

class PlaneHost final : public GLDisplayHost {
public:
    bool telemetryActive() override { return true; }
    void openSpan(const char* name) override { spans.push_back(name); }
    bool hasStageVideo() override { return stageVideo; }
    bool stage3DPresentsItself(int32_t value) override
    {
        asked = value;
        return presentsItself;
    }
    void disposeStage3DContext() override { ++disposed; }
    std::vector<std::string> spans;
    bool stageVideo = false;
    bool presentsItself = true;
    int32_t asked = -1;
    int32_t disposed = 0;
};

// A CPU-composited display of 320 x 480 over the recording GL.
class GLStage3DPlaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        recorder.integers[GL_MAX_TEXTURE_SIZE] = { 2048 };
        recorder.integers[GL_MAX_RENDERBUFFER_SIZE] = { 2048 };
        recorder.integers[GL_MAX_VERTEX_ATTRIBS] = { 8 };
        auto made = std::make_unique<TestSurface>(&owner);
        surface = made.get();
        display = std::make_unique<GLCPUDisplayContext>(std::move(made), &host, 320, 480);
        ASSERT_TRUE(display->initialise());
        recorder.clear();
    }
    // The scissor rectangles of the clears since the recorder was last cleared.
    std::vector<std::vector<double>> clearedBands() const
    {
        std::vector<std::vector<double>> bands;
        std::vector<double> scissor;
        for (const GLCall& call : recorder.calls) {
            if (call.name == "Scissor")
                scissor = call.args;
            else if (call.name == "Clear" && !scissor.empty())
                bands.push_back(scissor);
        }
        return bands;
    }

    RecordingGL recorder;
    TestSurfaceOwner owner;
    PlaneHost host;
    TestSurface* surface = nullptr;
    std::unique_ptr<GLCPUDisplayContext> display;
    FixedBackEnd backEnd;
};

TEST_F(GLStage3DPlaneTest, OnlyAPrimaryPlaneIsTheDisplaysStage3DLayerAndItsViewportSuspendsThePresent)
{
    GLStage3DPlane secondary(*display, 1);
    EXPECT_EQ(display->stage3DLayer(false), nullptr);
    EXPECT_EQ(display->stage3DLayerCount(), 0);
    {
        auto first = std::make_unique<GLStage3DPlane>(*display, 0);
        GLStage3DPlane plane(*display, 0);
        EXPECT_EQ(display->stage3DLayer(false), &plane);
        EXPECT_EQ(display->stage3DLayer(true), nullptr);
        EXPECT_EQ(display->stage3DLayerCount(), 1);
        first.reset(); // the replaced plane leaves the layer alone
        EXPECT_EQ(display->stage3DPlane(), &plane);

        // A viewport of zero width lets the display present itself; a real one suspends it.
        plane.setViewport(SRECT { 10, 10, 20, 120 });
        EXPECT_FALSE(display->presentSuspended());
        plane.setViewport(SRECT { 10, 210, 20, 120 });
        EXPECT_TRUE(display->presentSuspended());
        EXPECT_EQ(plane.viewportX(), 10);
        EXPECT_EQ(plane.viewportY(), 480 - 120);
        EXPECT_EQ(plane.viewportWidth(), 200);
        EXPECT_EQ(plane.viewportHeight(), 100);

        // The player decides whether the plane presents the 3-D content itself.
        host.presentsItself = false;
        EXPECT_FALSE(plane.configure(2, 1));
        EXPECT_EQ(host.asked, 1);
        EXPECT_EQ(plane.antialias(), 2);
        EXPECT_FALSE(display->presentSuspended());
        host.presentsItself = true;
        EXPECT_TRUE(plane.configure(0, 0));
        EXPECT_TRUE(display->presentSuspended());
    }
    EXPECT_EQ(display->stage3DLayer(false), nullptr);
    EXPECT_EQ(display->stage3DLayerCount(), 0);
    EXPECT_FALSE(display->presentSuspended());
}

TEST_F(GLStage3DPlaneTest, ClearsAroundTheViewportOncePerPresent)
{
    GLStage3DPlane plane(*display, 0);
    plane.setViewport(SRECT { 10, 210, 20, 120 });
    EXPECT_FALSE(plane.clearAround(false)); // no back end yet
    ASSERT_TRUE(plane.beginFrame(&backEnd));
    EXPECT_EQ(display->gpuLock().reason(), DisplayGPULock::kPresent);
    EXPECT_EQ(display->gpuLock().holder(), nullptr);
    recorder.clear();
    EXPECT_TRUE(plane.clearAround(false)); // nothing presented since the last clear
    EXPECT_TRUE(clearedBands().empty());

    ASSERT_TRUE(plane.present());
    EXPECT_EQ(surface->presents, 1);
    EXPECT_EQ(host.spans.back(), ".rend.gl.swap");
    // The present kept the 3-D image: the viewport's part of the screen (GL rows from the bottom),
    // copied before the stage went over it.
    const GLCall* copy = recorder.last("CopyTexImage2D");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->args, (std::vector<double> { GL_TEXTURE_2D, 0, GL_RGB, 10, 480 - 120, 200, 100, 0 }));
    EXPECT_TRUE(plane.keepsImage());
    // The display's own present, a frame of the stage without a new 3-D image, draws the stage over
    // that image: the screen cleared, the image, the stage blended over it, one swap.
    recorder.clear();
    display->present(0);
    EXPECT_EQ(surface->presents, 2);
    EXPECT_GE(recorder.count("Clear"), 1u);
    EXPECT_EQ(recorder.count("CopyTexImage2D"), 0u);
    EXPECT_EQ(recorder.count("DrawElements"), 2u);
    // While the back end draws its next image the display's present leaves the screen alone.
    ASSERT_TRUE(plane.beginFrame(&backEnd));
    recorder.clear();
    display->present(0);
    EXPECT_EQ(surface->presents, 2);
    EXPECT_EQ(recorder.count("Clear"), 0u);
    ASSERT_TRUE(plane.present());
    EXPECT_EQ(surface->presents, 3);
    EXPECT_TRUE(plane.presented());
    EXPECT_EQ(plane.sourceRect().xmax, 200);
    EXPECT_EQ(plane.sourceRect().ymax, 100);
    recorder.clear();
    EXPECT_TRUE(plane.clearAround(true));
    EXPECT_EQ(display->dirtyBits(), 0x0F);
    // Top, bottom, left and right bands as GL rectangles (rows from the bottom).
    const std::vector<std::vector<double>> expected
        = { { 0, 460, 320, 20 }, { 0, 0, 320, 360 }, { 0, 360, 10, 100 }, { 210, 360, 110, 100 } };
    EXPECT_EQ(clearedBands(), expected);
    EXPECT_EQ(recorder.last("Disable")->arg(0), GL_SCISSOR_TEST);
    recorder.clear();
    EXPECT_TRUE(plane.clearAround(false));
    EXPECT_TRUE(clearedBands().empty());
    EXPECT_EQ(recorder.count("Clear"), 0u);

    // With a stage video the display's frame start runs instead of the bands.
    ASSERT_TRUE(plane.present());
    host.stageVideo = true;
    recorder.clear();
    EXPECT_TRUE(plane.clearAround(false));
    EXPECT_EQ(recorder.count("Scissor"), 0u);
    EXPECT_GE(recorder.count("Clear"), 1u);
}

TEST_F(GLStage3DPlaneTest, APresentedPlaneIsACompositingLayerUntilTheDisplayDrawsIt)
{
    GLStage3DPlane plane(*display, 0);
    plane.setViewport(SRECT { 0, 200, 0, 100 });
    EXPECT_FALSE(display->hasCompositingLayers());
    EXPECT_FALSE(plane.present()); // no back end
    plane.beginFrame(&backEnd);
    ASSERT_TRUE(plane.present());
    EXPECT_TRUE(display->hasCompositingLayers());
    EXPECT_TRUE(display->drawCompositingLayers());
    EXPECT_FALSE(display->hasCompositingLayers());

    // Tearing the display's GL down disposes the 3-D context and loses the plane.
    const int32_t disposed = host.disposed;
    display->teardown();
    EXPECT_EQ(host.disposed, disposed + 1);
    EXPECT_TRUE(plane.lost());
    EXPECT_FALSE(plane.present());
    EXPECT_FALSE(plane.clearAround(false));
    EXPECT_FALSE(plane.hasExtension("GL_OES_depth24"));
    EXPECT_FALSE(display->drawCompositingLayers());
}

TEST_F(GLStage3DPlaneTest, UploadsOnlyThirtyTwoBitBitmapsAndGivesTheirRowsBack)
{
    GLStage3DPlane plane(*display, 0);
    KeptTexture texture;
    CountedBuffer pixels(2, 3, PixelBuffer::kARGB32);
    EXPECT_FALSE(plane.uploadBitmap(texture, pixels)); // no back end
    plane.beginFrame(&backEnd);

    CountedBuffer sixteen(2, 3, PixelBuffer::k555);
    EXPECT_FALSE(plane.uploadBitmap(texture, sixteen));
    EXPECT_EQ(sixteen.locks, 0);

    for (int32_t y = 0; y < 3; ++y)
        reinterpret_cast<uint32_t*>(pixels.row(y))[0] = 0xFF000000u | static_cast<uint32_t>(y);
    ASSERT_TRUE(plane.uploadBitmap(texture, pixels));
    EXPECT_EQ(pixels.locks, 1);
    EXPECT_EQ(pixels.lockCount(), 0);
    EXPECT_EQ(texture.binds, 1);
    EXPECT_EQ(texture.w, 2);
    EXPECT_FALSE(texture.opaque);
    // A top-down bitmap reaches the screen-ordered texture bottom row first, and keeps its rows.
    EXPECT_EQ(texture.rows, (std::vector<uint32_t> { 0xFF000002u, 0xFF000001u, 0xFF000000u }));
    for (int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(pixels.pixelAt(0, y), 0xFF000000u | static_cast<uint32_t>(y));
    EXPECT_EQ(display->gpuLock().reason(), DisplayGPULock::kPresent);
    EXPECT_EQ(display->gpuLock().holder(), nullptr);
}

TEST_F(GLStage3DPlaneTest, ExtensionsMatchWholeNames)
{
    recorder.extensions = std::string("GL_OES_depth24 GL_OES_packed_depth_stencil");
    GLStage3DPlane plane(*display, 0);
    EXPECT_TRUE(plane.hasExtension("GL_OES_depth24"));
    EXPECT_TRUE(plane.hasExtension("GL_OES_packed_depth_stencil"));
    EXPECT_FALSE(plane.hasExtension("GL_OES_depth"));
    EXPECT_FALSE(plane.hasExtension("OES_depth24"));
    EXPECT_EQ(plane.textureTarget(), static_cast<GLenum>(GL_TEXTURE_2D));
    surface->powerOfTwo = 1;
    EXPECT_TRUE(plane.needsPowerOfTwo());
}

} // namespace
} // namespace tapestry
