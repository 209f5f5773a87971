#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/ColorMatrixFilter.h"
#include "runtime/render/bitmaps/ConvolutionFilter.h"
#include "runtime/render/bitmaps/DisplacementMapFilter.h"
#include "runtime/render/bitmaps/DropShadowFilter.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/ShaderFilter.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/render/gpu/GLPlatformSurface.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/gpu/GlyphAtlas.h"
#include "runtime/render/gpu/GpuFilter.h"
#include "runtime/render/gpu/TriangleMesh.h"
#include "runtime/render/raster/BlendModes.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/TestSurface.h"
#include "tests/support/MemoryFillBitmap.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/TestShapes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

constexpr int32_t kSize = 64;

// A frame target of our own: an offscreen layer.
class LayerOwner final : public RenderTargetOwner {
public:
    RenderTarget* renderTarget(GLRenderer&) override { return &layer; }
    RenderLayer layer;
};

struct RGBA {
    int32_t r, g, b, a;
};

// The renderer of the GPU engine on the machine's own driver, drawing into a 64 x 64 layer that
// the tests read back (y measured from the top, as the renderer draws it).
class GLRendererPixelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = host::EglDevice::open();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        device = std::move(*opened);
        gpu = std::make_unique<GLGPUDisplayContext>(
            std::make_unique<host::EglPlatformSurface>(&owner, *device, profile), &host, kSize, kSize);
        ASSERT_TRUE(gpu->initialise());
        GPURenderer* made = gpu->acquireGPURenderer();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(gpu->acquireGPURenderer(), made);
        renderer = gpu->renderer();
        ASSERT_TRUE(gpu->makeCurrent());
        ASSERT_TRUE(target.layer.setSize(*gpu, kSize, kSize));
    }
    void TearDown() override
    {
        if (gpu)
            gpu->makeCurrent();
        target.layer.releaseGL(true);
        gpu.reset();
        device.reset();
    }
    void readBack()
    {
        gpu->bindFramebuffer(target.layer.framebuffer());
        gl().ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    RGBA at(int32_t x, int32_t y) const
    {
        const uint8_t* p = pixels + ((kSize - 1 - y) * kSize + x) * 4;
        return RGBA { p[0], p[1], p[2], p[3] };
    }
    static bool near(const RGBA& got, const RGBA& want, int32_t tolerance = 2)
    {
        return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance
            && std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance;
    }
    // Fills the whole layer with the colour in a frame of its own.
    void fillWhole(uint32_t argb)
    {
        const SRECT whole { 0, kSize, 0, kSize };
        ASSERT_TRUE(renderer->beginFrameRects(target, &whole, 1, argb));
        renderer->endFrame();
    }
    bool solid(uint32_t argb, int32_t blend, float x0, float y0, float x1, float y1)
    {
        GPUColorPaint paint;
        paint.argb = argb;
        paint.hasTransparency = (argb >> 24) != 255;
        RenderContext placed;
        if (!renderer->setFillProgram(placed, nullptr, 0, paint, nullptr, blend, nullptr))
            return false;
        renderer->drawRect(x0, y0, x1, y1);
        return true;
    }

    std::unique_ptr<host::EglDevice> device;
    TestSurfaceOwner owner { kSize, kSize };
    DeviceProfile profile;
    testing::TestHost host;
    std::unique_ptr<GLGPUDisplayContext> gpu;
    GLRenderer* renderer = nullptr;
    LayerOwner target;
    uint8_t pixels[kSize * kSize * 4] = {};
};

TEST_F(GLRendererPixelTest, OnlyThePixelsOfTheThreeDirtyRectanglesChange)
{
    fillWhole(0xff0000ffu);
    const SRECT rects[3] = { { 2, 10, 2, 10 }, { 30, 40, 5, 12 }, { 10, 60, 50, 62 } };
    ASSERT_TRUE(renderer->beginFrameRects(target, rects, 3, 0xff00ff00u));
    EXPECT_EQ(renderer->frameRectCount(), 3);
    // A red square over everything: the frame's mask keeps it inside the rectangles.
    ASSERT_TRUE(solid(0xffff0000u, 0, 0, 0, kSize, 32));
    renderer->endFrame();
    readBack();
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            int32_t inside = -1;
            for (int32_t i = 0; i < 3; ++i)
                if (x >= rects[i].xmin && x < rects[i].xmax && y >= rects[i].ymin && y < rects[i].ymax)
                    inside = i;
            RGBA want { 0, 0, 255, 255 };
            if (inside >= 0)
                want = y < 32 ? RGBA { 255, 0, 0, 255 } : RGBA { 0, 255, 0, 255 };
            ASSERT_TRUE(near(at(x, y), want, 0)) << x << "," << y;
        }
    }
}

// Each scene is drawn over an opaque grey and compared with the premultiplied arithmetic of the
// blend mode, pixel by pixel inside the shapes (edges excluded).
TEST_F(GLRendererPixelTest, SolidRectanglesUnderBlendModesMatchTheirArithmetic)
{
    const RGBA dst { 128, 64, 192, 255 };
    const struct {
        int32_t mode;
        uint32_t argb;
        RGBA want;
    } cases[] = {
        { 0, 0xff204060u, { 0x20, 0x40, 0x60, 255 } },
        // Normal: src + dst * (1 - a), the source premultiplied.
        { 1, 0x80ff0000u, { 128 + 128 * 127 / 255, 64 * 127 / 255, 192 * 127 / 255, 255 } },
        // Multiply: src * dst + dst * (1 - a).
        { 3, 0xff808080u, { 128 * 128 / 255, 64 * 128 / 255, 192 * 128 / 255, 255 } },
        // Add.
        { 8, 0xff202020u, { 160, 96, 224, 255 } },
        // Subtract: dst - src.
        { 9, 0xff202020u, { 96, 32, 160, 255 } },
        // Erase: dst * (1 - a).
        { 12, 0x80000000u, { 128 * 127 / 255, 64 * 127 / 255, 192 * 127 / 255, 127 } },
    };
    for (const auto& c : cases) {
        fillWhole(0xff8040c0u);
        const SRECT whole { 0, kSize, 0, kSize };
        ASSERT_TRUE(renderer->beginFrame(target, whole, true));
        ASSERT_TRUE(solid(c.argb, c.mode, 8, 8, 40, 40)) << c.mode;
        renderer->endFrame();
        readBack();
        EXPECT_TRUE(near(at(20, 20), c.want))
            << c.mode << ": " << at(20, 20).r << " " << at(20, 20).g << " " << at(20, 20).b << " " << at(20, 20).a;
        EXPECT_TRUE(near(at(50, 50), dst, 0)) << c.mode;
    }
}

TEST_F(GLRendererPixelTest, BitmapsAndGradientsDrawTheirTexels)
{
    fillWhole(0xff000000u);
    // A 2 x 2 texture of format 11 (B, G, R, A bytes) drawn 8 times larger.
    auto texture = renderer->createTexture(1);
    ASSERT_TRUE(texture->allocate(2, 2, 11));
    const uint32_t texels[4] = { 0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffffffu };
    ASSERT_TRUE(texture->upload(0, 0, 2, 2, texels, 8, 11));
    const SRECT whole { 0, kSize, 0, kSize };
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    RenderContext placed;
    GPUBitmapPaint bitmap;
    bitmap.texture = texture.get();
    bitmap.hasTransparency = 0;
    const float scale8[6] = { 8, 0, 0, 8, 0, 0 };
    std::memcpy(bitmap.matrix, scale8, sizeof scale8);
    ASSERT_TRUE(renderer->setFillProgram(placed, nullptr, 0, bitmap, nullptr, 0, nullptr));
    renderer->drawRect(0, 0, 16, 16);
    // A horizontal black-to-white gradient over x = 32 .. 64 (gradient space -16384 .. 16384).
    GPUGradientPaint gradient;
    gradient.gradient.count = 2;
    gradient.gradient.ratios[1] = 255;
    gradient.gradient.colors[0] = 0xff000000u;
    gradient.gradient.colors[1] = 0xffffffffu;
    gradient.gradient.hash = 99;
    const float toObject[6] = { 32.0f / 32768, 0, 0, 32.0f / 32768, 48, 48 };
    std::memcpy(gradient.matrix, toObject, sizeof toObject);
    // The ramp is sampled at (x + 16384) / 32768 through the linear program.
    const float unit[6] = { 32.0f, 0, 0, 32.0f, 32, 32 };
    std::memcpy(gradient.matrix, unit, sizeof unit);
    ASSERT_TRUE(renderer->setFillProgram(placed, nullptr, 0, gradient, nullptr, 0, nullptr));
    renderer->drawRect(32, 32, 64, 64);
    renderer->endFrame();
    readBack();
    EXPECT_TRUE(near(at(3, 3), RGBA { 255, 0, 0, 255 }));
    EXPECT_TRUE(near(at(12, 3), RGBA { 0, 255, 0, 255 }));
    EXPECT_TRUE(near(at(3, 12), RGBA { 0, 0, 255, 255 }));
    EXPECT_TRUE(near(at(12, 12), RGBA { 255, 255, 255, 255 }));
    // Along the gradient the grey rises from left to right.
    const RGBA left = at(34, 40);
    const RGBA middle = at(48, 40);
    const RGBA right = at(62, 40);
    EXPECT_LT(left.r, middle.r);
    EXPECT_LT(middle.r, right.r);
    EXPECT_EQ(middle.r, middle.g);
    EXPECT_EQ(middle.a, 255);
}

TEST_F(GLRendererPixelTest, ALayerComposesUnderItsBlendModeWhenPopped)
{
    fillWhole(0xff808080u);
    const SRECT whole { 0, kSize, 0, kSize };
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    ASSERT_TRUE(renderer->pushLayer(nullptr));
    ASSERT_TRUE(solid(0xffff0000u, 0, 0, 0, 32, kSize));
    renderer->popLayer(3);
    renderer->endFrame();
    readBack();
    // Multiply of red over grey; the layer's transparent half leaves the grey.
    EXPECT_TRUE(near(at(10, 10), RGBA { 128, 0, 0, 255 })) << at(10, 10).r << " " << at(10, 10).g;
    EXPECT_TRUE(near(at(50, 10), RGBA { 128, 128, 128, 255 })) << at(50, 10).r;
}

// An antialiased layer draws into the framebuffer's multisample storage and resolves it into its
// texture when it ends, inside its clip only: an edge a quarter into a pixel covers part of it, and
// nothing outside the clip is resolved.
TEST_F(GLRendererPixelTest, AnAntialiasedLayerResolvesItsSamplesInsideItsClip)
{
    // This platform keeps offscreen targets single-sampled; the driver's samples are offered here.
    GLPlatformSurface* surface = gpu->platformSurface();
    surface->offscreenMultisample = 1;
    surface->buildConfigTable();
    const SampleConfig config = surface->config(0, 1);
    if (config.colourSamples < 2)
        GTEST_SKIP() << "the driver offers no multisampled offscreen storage";
    LayerOwner antialiased;
    antialiased.layer.antialiasLevel = 1;
    ASSERT_TRUE(antialiased.layer.setSize(*gpu, kSize, kSize));
    GLFramebuffer* framebuffer = antialiased.layer.glFramebuffer();
    ASSERT_NE(framebuffer, nullptr);
    auto readLayer = [&](uint8_t* into) {
        gpu->bindFramebuffer(antialiased.layer.framebuffer());
        gl().ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, into);
    };
    auto red = [&](const uint8_t* from, int32_t x, int32_t y) { return from[((kSize - 1 - y) * kSize + x) * 4]; };

    const SRECT whole { 0, kSize, 0, kSize };
    ASSERT_TRUE(renderer->beginFrame(antialiased, whole, false));
    EXPECT_EQ(framebuffer->renderbuffer(GLFramebuffer::kColour).colourSamples, config.colourSamples);
    EXPECT_EQ(framebuffer->stepCount(), 1);
    EXPECT_EQ(framebuffer->step(0).kind, GLFramebuffer::kBlit);
    EXPECT_EQ(antialiased.layer.textureWidth(), kSize);
    renderer->clearColor(nullptr, 0xff000000u);
    ASSERT_TRUE(solid(0xffff0000u, 0, 0, 0, 32.25f, kSize));
    renderer->endFrame();
    std::vector<uint8_t> first(sizeof pixels);
    readLayer(first.data());
    EXPECT_EQ(red(first.data(), 10, 10), 255);
    EXPECT_EQ(red(first.data(), 40, 10), 0);
    const int32_t edge = red(first.data(), 32, 10);
    EXPECT_GT(edge, 20) << "part of the edge pixel's samples are covered";
    EXPECT_LT(edge, 235);

    // The texture's bottom half made green behind the samples' back; a frame clipped to the top
    // half resolves only there, so the green stays.
    std::vector<uint32_t> green(kSize * 32, 0xff00ff00u);
    gl().BindTexture(GL_TEXTURE_2D, antialiased.layer.texture());
    gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSize, 32, GL_RGBA, GL_UNSIGNED_BYTE, green.data());
    gl().BindTexture(GL_TEXTURE_2D, 0);
    const SRECT top { 0, kSize, 0, 32 };
    ASSERT_TRUE(renderer->beginFrame(antialiased, top, false));
    renderer->clearColor(nullptr, 0xff0000ffu);
    renderer->endFrame();
    std::vector<uint8_t> second(sizeof pixels);
    readLayer(second.data());
    EXPECT_EQ(second[((kSize - 1 - 10) * kSize + 10) * 4 + 2], 255) << "blue inside the clip";
    EXPECT_EQ(red(second.data(), 10, 50), 0) << "nothing resolved outside it";
    EXPECT_EQ(second[((kSize - 1 - 50) * kSize + 10) * 4 + 1], 255);

    // Ended on top of another target, the layer resolves and the target below is bound again:
    // what follows is drawn there, not into the layer.
    fillWhole(0xff000000u);
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    ASSERT_TRUE(antialiased.layer.begin(*renderer, false, 0));
    ASSERT_TRUE(renderer->pushTarget(antialiased.layer));
    renderer->clearColor(nullptr, 0xff0000ffu);
    ASSERT_TRUE(solid(0xffff0000u, 0, 0, 0, 8, 8));
    renderer->popTarget();
    antialiased.layer.end(*renderer);
    ASSERT_TRUE(solid(0xff00ff00u, 0, 0, 0, 8, 8));
    renderer->endFrame();
    readBack();
    EXPECT_TRUE(near(at(4, 4), RGBA { 0, 255, 0, 255 }));
    EXPECT_TRUE(near(at(20, 20), RGBA { 0, 0, 0, 255 }));
    std::vector<uint8_t> third(sizeof pixels);
    readLayer(third.data());
    EXPECT_EQ(red(third.data(), 4, 4), 255);
    EXPECT_EQ(third[((kSize - 1 - 20) * kSize + 20) * 4 + 2], 255);
    antialiased.layer.releaseGL(true);
}

TEST_F(GLRendererPixelTest, AMaskClipsWhatFollowsUntilItIsPopped)
{
    fillWhole(0xff000000u);
    const SRECT whole { 0, kSize, 0, kSize };
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    renderer->beginMask(whole);
    ASSERT_TRUE(solid(0xffffffffu, 1, 0, 0, 16, 16));
    renderer->endMask();
    ASSERT_TRUE(solid(0xff00ff00u, 0, 0, 0, kSize, kSize));
    renderer->popMask();
    ASSERT_TRUE(solid(0xffff0000u, 0, 40, 40, 48, 48));
    renderer->endFrame();
    readBack();
    EXPECT_TRUE(near(at(8, 8), RGBA { 0, 255, 0, 255 }, 0));
    EXPECT_TRUE(near(at(30, 30), RGBA { 0, 0, 0, 255 }, 0));
    EXPECT_TRUE(near(at(44, 44), RGBA { 255, 0, 0, 255 }, 0));
}

TEST_F(GLRendererPixelTest, TexturesAreFilledAndDrawnIntoThroughALayer)
{
    auto source = renderer->createTexture();
    auto destination = renderer->createTexture();
    ASSERT_TRUE(source->allocate(32, 32, 15));
    ASSERT_TRUE(destination->allocate(32, 32, 15));
    ASSERT_TRUE(source->fill(SRECT { 0, 32, 0, 32 }, 0xff00ff00u));
    // The top eight rows of the source red and its right half of them blue (y from the top, as
    // uploaded rows).
    ASSERT_TRUE(source->fill(SRECT { 0, 32, 0, 8 }, 0xffff0000u));
    ASSERT_TRUE(source->fill(SRECT { 16, 32, 0, 8 }, 0xff0000ffu));
    ASSERT_TRUE(destination->fill(SRECT { 0, 32, 0, 32 }, 0xff000000u));
    // The whole source drawn over the whole destination copies it texel for texel.
    ASSERT_TRUE(destination->drawInto(*source, SRECT { 0, 32, 0, 32 }, SRECT { 0, 32, 0, 32 }, 0));
    fillWhole(0xff808080u);
    const SRECT whole { 0, kSize, 0, kSize };
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    RenderContext placed;
    ASSERT_TRUE(renderer->drawTexture(*destination, placed, 1, false));
    renderer->endFrame();
    readBack();
    EXPECT_TRUE(near(at(4, 2), RGBA { 255, 0, 0, 255 }, 0));
    EXPECT_TRUE(near(at(20, 2), RGBA { 0, 0, 255, 255 }, 0));
    EXPECT_TRUE(near(at(4, 20), RGBA { 0, 255, 0, 255 }, 0));
    EXPECT_TRUE(near(at(40, 40), RGBA { 128, 128, 128, 255 }, 0));
}

TEST_F(GLRendererPixelTest, GlyphQuadsTakeTheirCoverageFromTheTexturesAlpha)
{
    auto glyphs = renderer->createTexture();
    ASSERT_TRUE(glyphs->allocate(2, 2, 14));
    const uint8_t coverage[4] = { 255, 0, 128, 255 };
    ASSERT_TRUE(glyphs->upload(0, 0, 2, 2, coverage, 2, 14));
    fillWhole(0xff000000u);
    const SRECT whole { 0, kSize, 0, kSize };
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    renderer->setBlendStack(nullptr, 1);
    RenderContext placed;
    ASSERT_TRUE(renderer->setGlyphProgram(placed, *glyphs));
    const float positions[8] = { 0, 0, 32, 0, 0, 32, 32, 32 };
    const float texels[8] = { 0, 0, 2, 0, 0, 2, 2, 2 };
    // Opaque red in blue, green, red, alpha byte order.
    const uint8_t colours[16] = { 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255 };
    const uint16_t indices[6] = { 0, 1, 2, 1, 3, 2 };
    renderer->drawIndexedTexturedColored(positions, texels, colours, indices, 6);
    renderer->endFrame();
    readBack();
    EXPECT_TRUE(near(at(8, 8), RGBA { 255, 0, 0, 255 }));
    EXPECT_TRUE(near(at(24, 8), RGBA { 0, 0, 0, 255 }));
    EXPECT_TRUE(near(at(8, 24), RGBA { 128, 0, 0, 255 }));
    EXPECT_TRUE(near(at(24, 24), RGBA { 255, 0, 0, 255 }));
    EXPECT_TRUE(near(at(48, 48), RGBA { 0, 0, 0, 255 }, 0));
}

TEST_F(GLRendererPixelTest, ARotatedRectangleMaskClipsToTheRotatedShape)
{
    fillWhole(0xff000000u);
    const SRECT whole { 0, kSize, 0, kSize };
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    MATRIX rotation;
    rotation.setFloatIdentity();
    const double k = 0.70710678;
    rotation.setFromDoubles(k, k, -k, k, 32, 32);
    renderer->beginRectMask(SRECT { -10, 10, -10, 10 }, &rotation);
    EXPECT_EQ(renderer->maskDepth(), 1);
    ASSERT_TRUE(solid(0xff00ff00u, 0, 0, 0, kSize, kSize));
    renderer->popMask();
    renderer->endFrame();
    readBack();
    EXPECT_TRUE(near(at(32, 32), RGBA { 0, 255, 0, 255 }, 0));
    EXPECT_TRUE(near(at(32, 20), RGBA { 0, 255, 0, 255 }, 0));
    // Inside the mask's bounding box, outside the diamond.
    EXPECT_TRUE(near(at(43, 43), RGBA { 0, 0, 0, 255 }, 0));
    EXPECT_TRUE(near(at(21, 21), RGBA { 0, 0, 0, 255 }, 0));
    EXPECT_TRUE(near(at(5, 5), RGBA { 0, 0, 0, 255 }, 0));
}

// Generated scenes of solid rectangles under the blend modes that fixed-function blending expresses
// exactly (over an opaque backdrop) against the software raster's own blend of the same pixels:
// interior pixels within 2 levels a channel.
TEST_F(GLRendererPixelTest, SolidScenesMatchTheSoftwareBlendOfTheModesBlendingExpresses)
{
    const uint32_t backdrops[] = { 0xff8040c0u, 0xff20e010u };
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (uint32_t backdrop : backdrops) {
        for (int32_t mode : { 1, 2, 3, 8, 9, 10, 11, 12 }) {
            fillWhole(backdrop);
            const SRECT whole { 0, kSize, 0, kSize };
            ASSERT_TRUE(renderer->beginFrame(target, whole, true));
            uint32_t colours[64];
            for (int32_t i = 0; i < 64; ++i) {
                colours[i] = next() & 0xffffffffu;
                if (i % 4 == 0)
                    colours[i] |= 0xff000000u;
                const float x = static_cast<float>((i % 8) * 8);
                const float y = static_cast<float>((i / 8) * 8);
                // A source of alpha 0 under normal blending is skipped; the backdrop stays.
                solid(colours[i], mode, x, y, x + 8, y + 8);
            }
            renderer->endFrame();
            readBack();
            for (int32_t i = 0; i < 64; ++i) {
                const uint32_t c = colours[i];
                const uint32_t a = c >> 24;
                const RGBI source
                    = RGBI::fromLanes((c & 255) * a / 255, ((c >> 8) & 255) * a / 255, ((c >> 16) & 255) * a / 255, a);
                RGBI pixel = RGBI::fromLanes(backdrop & 255, (backdrop >> 8) & 255, (backdrop >> 16) & 255, 255);
                blendPixel(source, pixel, static_cast<uint8_t>(mode), nullptr);
                const RGBA want { static_cast<int32_t>(pixel.red()), static_cast<int32_t>(pixel.green()),
                    static_cast<int32_t>(pixel.blue()), static_cast<int32_t>(pixel.alpha()) };
                const RGBA got = at((i % 8) * 8 + 4, (i / 8) * 8 + 4);
                EXPECT_TRUE(near(got, want)) << "mode " << mode << " colour " << std::hex << c << std::dec << ": "
                                             << got.r << " " << got.g << " " << got.b << " " << got.a << " want "
                                             << want.r << " " << want.g << " " << want.b << " " << want.a;
            }
        }
    }
}

// A cell of a generated scene: a solid rectangle, a horizontal linear gradient between two colours,
// a small bitmap stretched four times, or a bitmap drawn one to one.
struct SceneCell {
    enum Kind { kSolid, kGradient, kStretchedBitmap, kBitmap };
    Kind kind;
    SRECT rect;
    uint32_t colours[2];
    std::unique_ptr<testing::MemoryFillBitmap> bitmap;
};

// Generated scenes drawn by the software raster (each fill into transparent pixels, then the
// raster's blend of the source over the backdrop) and through the GPU renderer's character-renderer
// entry points (bitmaps as fill bitmaps with their textures): interior pixels within 2 levels a
// channel under every blend mode fixed-function blending expresses.
TEST_F(GLRendererPixelTest, GeneratedScenesOfFillsAndBitmapsMatchTheSoftwareRaster)
{
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // A colour near another: each channel within 24 levels.
    auto near24 = [&next](uint32_t c) {
        uint32_t out = c & 0xff000000u;
        for (int32_t shift = 0; shift < 24; shift += 8) {
            const int32_t v = static_cast<int32_t>((c >> shift) & 255) + static_cast<int32_t>(next() % 49) - 24;
            out |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
        }
        return out;
    };
    const uint32_t backdrops[] = { 0xff8040c0u, 0xff20e010u };
    int32_t scene = 0;
    for (uint32_t backdrop : backdrops) {
        for (int32_t mode : { 1, 2, 3, 8, 9, 10, 11, 12 }) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " backdrop " + std::to_string(backdrop & 0xffffff));
            ++scene;
            std::vector<SceneCell> cells;
            for (int32_t i = 0; i < 16; ++i) {
                SceneCell cell;
                cell.kind = static_cast<SceneCell::Kind>((i + scene) % 4);
                const int32_t x = (i % 4) * 16;
                const int32_t y = (i / 4) * 16;
                cell.rect = SRECT { x, x + 16, y, y + 16 };
                const uint32_t alpha = (i % 3 == 0) ? 255u : 64u + next() % 192u;
                cell.colours[0] = (next() & 0xffffffu) | (alpha << 24);
                // A gradient runs to a colour 48 to 80 levels from its first in one channel, three to
                // five levels a pixel across its 16 pixels: reading its ramp half a pixel away shows.
                cell.colours[1] = near24(cell.colours[0]);
                if (cell.kind == SceneCell::kGradient)
                    cell.colours[1] ^= 0x50u << (8 * (i % 3));
                if (cell.kind == SceneCell::kStretchedBitmap || cell.kind == SceneCell::kBitmap) {
                    const int32_t side = cell.kind == SceneCell::kBitmap ? 16 : 4;
                    cell.bitmap = std::make_unique<testing::MemoryFillBitmap>(side, side);
                    bool transparent = false;
                    for (int32_t ty = 0; ty < side; ++ty) {
                        for (int32_t tx = 0; tx < side; ++tx) {
                            const uint32_t a = (next() % 2) ? 255u : next() % 256u;
                            transparent = transparent || a != 255;
                            const uint32_t c = next();
                            const uint32_t r = (c & 255) * a / 255, g = ((c >> 8) & 255) * a / 255,
                                           b = ((c >> 16) & 255) * a / 255;
                            cell.bitmap->set32(tx, ty, (a << 24) | (r << 16) | (g << 8) | b);
                        }
                    }
                    cell.bitmap->setHasAlpha(transparent);
                }
                cells.push_back(std::move(cell));
            }

            // The software raster's source pixels, each cell over transparent black.
            testing::TestRasterHost host;
            PixelBuffer source(kSize, kSize, PixelBuffer::kARGB32);
            ASSERT_TRUE(source.lockPixels(nullptr, 0));
            source.clearRect(nullptr);
            RRaster raster(&host);
            raster.attachTarget(&source, nullptr, 1);
            raster.resetEdges();
            raster.addBackground(0, 0, 0, true, nullptr, 0);
            std::deque<RColor> fills;
            std::deque<testing::TestShape> shapes;
            for (SceneCell& cell : cells) {
                RColor& fill = fills.emplace_back();
                const SRECT& r = cell.rect;
                const uint32_t c = cell.colours[0];
                MATRIX identity {};
                identity.setFixedIdentity();
                switch (cell.kind) {
                case SceneCell::kSolid:
                    fill.setSolid(nullptr, (c >> 16) & 255, (c >> 8) & 255, c & 255, c >> 24);
                    break;
                case SceneCell::kGradient: {
                    GradientStops stops {};
                    stops.stopCount = 2;
                    stops.ratios[1] = 255;
                    stops.colours[0] = cell.colours[0];
                    stops.colours[1] = cell.colours[1];
                    fill.setGradient(ColorTransform::identity(), true, 0, 0, identity, stops);
                    // Device (x * 256) to gradient units: -2^22 at the left edge, 2^22 at the right.
                    MATRIX& m = fill.gradientData()->deviceMatrix;
                    m.setFixedIdentity();
                    m._fixed = { (1 << 30) / 8, 0, 0, (1 << 30) / 8 };
                    m.tx = -(4194304 / 8) * (r.xmin + 8);
                    m.ty = -(4194304 / 8) * (r.ymin + 8);
                    break;
                }
                case SceneCell::kStretchedBitmap:
                case SceneCell::kBitmap: {
                    const int32_t k = cell.kind == SceneCell::kBitmap ? 0x10000 : 0x4000;
                    fill.setBitmap(nullptr, cell.bitmap.get(), identity, true, false);
                    fill.bitmapData()->textureMatrix = testing::fixedMatrix(k, 0, 0, k, -r.xmin * k, -r.ymin * k);
                    break;
                }
                }
                fill.buildCache(&raster);
                testing::TestShape& shape = shapes.emplace_back(&fill, REdge::kNonZero);
                shape.polygon({ { r.xmin, r.ymin }, { r.xmax, r.ymin }, { r.xmax, r.ymax }, { r.xmin, r.ymax } });
                raster.addShape(shape.edges(), &fill, nullptr);
            }
            raster.paint();

            // The same cells through the renderer over the backdrop.
            fillWhole(backdrop);
            const SRECT whole { 0, kSize, 0, kSize };
            ASSERT_TRUE(renderer->beginFrame(target, whole, true));
            RenderContext placed;
            placed.blendStack.setDepth(1);
            placed.blendStack.setBlendMode(0, static_cast<uint8_t>(mode));
            for (SceneCell& cell : cells) {
                const SRECT& r = cell.rect;
                const auto fx = static_cast<float>(r.xmin);
                const auto fy = static_cast<float>(r.ymin);
                bool drawn = true;
                switch (cell.kind) {
                case SceneCell::kSolid:
                    drawn = renderer->setFillProgram(PaintColor { cell.colours[0] }, placed);
                    break;
                case SceneCell::kGradient: {
                    GPUGradientPaint gradient;
                    gradient.gradient.count = 2;
                    gradient.gradient.ratios[1] = 255;
                    gradient.gradient.colors[0] = cell.colours[0];
                    gradient.gradient.colors[1] = cell.colours[1];
                    gradient.gradient.hash = cell.colours[0] ^ (cell.colours[1] * 31u);
                    gradient.hasTransparency = (cell.colours[0] >> 24) != 255;
                    const float toObject[6] = { 16, 0, 0, 16, fx, fy };
                    std::memcpy(gradient.matrix, toObject, sizeof toObject);
                    drawn = renderer->setFillProgram(placed, nullptr, 0, gradient, nullptr, 1, nullptr);
                    break;
                }
                case SceneCell::kStretchedBitmap:
                case SceneCell::kBitmap: {
                    const float k = cell.kind == SceneCell::kBitmap ? 1.0f : 4.0f;
                    drawn = renderer->setFillProgram(BitmapPaint { cell.bitmap.get(), { k, 0, 0, k, fx, fy } }, placed);
                    break;
                }
                }
                if (drawn)
                    renderer->drawRect(fx, fy, static_cast<float>(r.xmax), static_cast<float>(r.ymax));
            }
            renderer->endFrame();
            readBack();

            for (const SceneCell& cell : cells) {
                const SRECT& r = cell.rect;
                for (int32_t y = r.ymin + 1; y < r.ymax - 1; ++y) {
                    for (int32_t x = r.xmin + 1; x < r.xmax - 1; ++x) {
                        const uint32_t p = source.pixelAt(x, y);
                        const RGBI src = RGBI::fromLanes(p & 255, (p >> 8) & 255, (p >> 16) & 255, p >> 24);
                        RGBI pixel
                            = RGBI::fromLanes(backdrop & 255, (backdrop >> 8) & 255, (backdrop >> 16) & 255, 255);
                        if (src.alpha() != 0 || mode != 1)
                            blendPixel(src, pixel, static_cast<uint8_t>(mode), nullptr);
                        const RGBA want { static_cast<int32_t>(pixel.red()), static_cast<int32_t>(pixel.green()),
                            static_cast<int32_t>(pixel.blue()), static_cast<int32_t>(pixel.alpha()) };
                        const RGBA got = at(x, y);
                        ASSERT_TRUE(near(got, want))
                            << "cell kind " << cell.kind << " at " << x << "," << y << ": " << got.r << " " << got.g
                            << " " << got.b << " " << got.a << " want " << want.r << " " << want.g << " " << want.b
                            << " " << want.a;
                    }
                }
            }
            source.unlockPixels(0);
            renderer->flushBitmapTextures();
        }
    }
}

// A fill bitmap's texture is uploaded once a paint and let go of by the flush after a paint that did
// not draw it; one the device cannot hold whole is drawn from a texture of the device's size.
TEST_F(GLRendererPixelTest, FillBitmapTexturesLiveFromPaintToPaint)
{
    testing::MemoryFillBitmap red(2, 2);
    testing::MemoryFillBitmap blue(2, 2);
    for (int32_t i = 0; i < 4; ++i) {
        red.set32(i % 2, i / 2, 0xffff0000u);
        blue.set32(i % 2, i / 2, 0xff0000ffu);
    }
    const SRECT whole { 0, kSize, 0, kSize };
    auto draw = [&](testing::MemoryFillBitmap& bits, float x) {
        RenderContext placed;
        ASSERT_TRUE(renderer->setFillProgram(BitmapPaint { &bits, { 8, 0, 0, 8, x, 0 } }, placed));
        renderer->drawRect(x, 0, x + 16, 16);
    };
    EXPECT_EQ(renderer->pendingWork(), nullptr);
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    draw(red, 0);
    draw(red, 16);
    draw(blue, 32);
    renderer->endFrame();
    readBack();
    EXPECT_TRUE(near(at(20, 8), RGBA { 255, 0, 0, 255 }, 0));
    EXPECT_TRUE(near(at(40, 8), RGBA { 0, 0, 255, 255 }, 0));
    EXPECT_EQ(renderer->bitmapTextureCount(), 2);
    ASSERT_NE(renderer->pendingWork(), nullptr);
    renderer->pendingWork()->flush();
    EXPECT_EQ(renderer->bitmapTextureCount(), 2);

    // Changed pixels are uploaded again in the next paint; the bitmap left out goes at its flush.
    red.set32(0, 0, 0xff00ff00u);
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    draw(red, 0);
    renderer->endFrame();
    readBack();
    EXPECT_TRUE(near(at(2, 2), RGBA { 0, 255, 0, 255 }, 0));
    renderer->pendingWork()->flush();
    EXPECT_EQ(renderer->bitmapTextureCount(), 1);
    renderer->pendingWork()->flush();
    EXPECT_EQ(renderer->pendingWork(), nullptr);

    // Stores without pixels or of video frames are not drawn.
    testing::MemoryFillBitmap empty(0, 0);
    RenderContext placed;
    EXPECT_FALSE(renderer->setFillProgram(BitmapPaint { &empty, { 1, 0, 0, 1, 0, 0 } }, placed));
    EXPECT_FALSE(renderer->setFillProgram(BitmapPaint { nullptr, { 1, 0, 0, 1, 0, 0 } }, placed));
}

// A glyph bitmap whose top rows are fully covered and whose bottom rows are empty.
class HalfCoveredGlyph final : public AtlasGlyph {
public:
    HalfCoveredGlyph(int32_t w, int32_t h)
        : m_w(w)
        , m_h(h)
        , m_rows(size_t(w) * size_t(h), 0)
    {
        std::fill(m_rows.begin(), m_rows.begin() + ptrdiff_t(w) * (h / 2), uint8_t(255));
    }
    void retain() override { ++references; }
    void release() override { --references; }
    int32_t width() const override { return m_w; }
    int32_t height() const override { return m_h; }
    const uint8_t* pixels() const override { return m_rows.data(); }
    int references = 0;

private:
    int32_t m_w, m_h;
    std::vector<uint8_t> m_rows;
};

// Under a scale-9 record each vertex goes through the composite matrix, its cell's slice and the
// matrix to the root: a 40-pixel square whose right column moves 20 pixels right and whose bottom
// row moves 8 pixels down, all halved at the root, covers 30 x 24 pixels.
TEST_F(GLRendererPixelTest, Scale9VerticesMapThroughTheirCells)
{
    GPUScale9 grid;
    grid.inner = SRECT { 10, 30, 10, 30 };
    for (MATRIX& slice : grid.slices)
        slice.setFromDoubles(1, 0, 0, 1, 0, 0);
    for (int32_t row = 0; row < 3; ++row) {
        grid.slices[3 * row + 2].setFromDoubles(1, 0, 0, 1, 20, row == 2 ? 8 : 0);
        grid.slices[6 + row].setFromDoubles(1, 0, 0, 1, row == 2 ? 20 : 0, 8);
    }
    grid.toRoot.setFromDoubles(0.5, 0, 0, 0.5, 4, 4);
    grid.composite.setFromDoubles(1, 0, 0, 1, 0, 0);
    const SRECT whole { 0, kSize, 0, kSize };
    ASSERT_TRUE(renderer->beginFrameRects(target, &whole, 1, 0xff000000u));
    GPUColorPaint paint;
    paint.argb = 0xff20c040u;
    RenderContext placed;
    ASSERT_TRUE(renderer->setFillProgram(placed, &grid, 0, paint, nullptr, 0, nullptr));
    renderer->drawRect(0, 0, 40, 40);
    renderer->endFrame();
    readBack();
    const RGBA green { 0x20, 0xc0, 0x40, 255 }, black { 0, 0, 0, 255 };
    EXPECT_TRUE(near(at(5, 5), green));
    EXPECT_TRUE(near(at(33, 27), green));
    EXPECT_TRUE(near(at(35, 20), black));
    EXPECT_TRUE(near(at(20, 29), black));
    EXPECT_TRUE(near(at(2, 2), black));
}

// A textured mesh under the same scale-9 record covers what the grid's fill covers: its vertices
// go through the same cells, so the 40-pixel square of two triangles covers the same 30 x 24 pixels
// in its bitmap's colour.
TEST_F(GLRendererPixelTest, AMeshUnderAScale9GridCoversWhatTheGridsFillCovers)
{
    GPUScale9 grid;
    grid.inner = SRECT { 10, 30, 10, 30 };
    for (MATRIX& slice : grid.slices)
        slice.setFromDoubles(1, 0, 0, 1, 0, 0);
    for (int32_t row = 0; row < 3; ++row) {
        grid.slices[3 * row + 2].setFromDoubles(1, 0, 0, 1, 20, row == 2 ? 8 : 0);
        grid.slices[6 + row].setFromDoubles(1, 0, 0, 1, row == 2 ? 20 : 0, 8);
    }
    grid.toRoot.setFromDoubles(0.5, 0, 0, 0.5, 4, 4);
    grid.composite.setFromDoubles(1, 0, 0, 1, 0, 0);
    testing::MemoryFillBitmap bits(2, 2);
    for (int32_t i = 0; i < 4; ++i)
        bits.set32(i % 2, i / 2, 0xff20c040u);
    // The square's corners and its cells' corners, so that every triangle lies in one cell.
    std::vector<float> xy, uv;
    std::vector<int32_t> indices;
    const float corner[4] = { 0, 10, 30, 40 };
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t c = 0; c < 4; ++c) {
            xy.insert(xy.end(), { corner[c], corner[r] });
            uv.insert(uv.end(), { corner[c] / 40, corner[r] / 40 });
        }
    }
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            const int32_t k = 4 * r + c;
            indices.insert(indices.end(), { k, k + 1, k + 5, k, k + 5, k + 4 });
        }
    }
    MeshBitmapFill fill;
    fill.bitmap = &bits;
    TriangleMeshBuilder builder;
    builder.setVertices(xy.data(), 16);
    builder.setIndices(indices.data(), int32_t(indices.size()));
    builder.setTextureCoordinates(uv.data(), 2);
    builder.setBitmapFill(&fill);
    std::unique_ptr<TriangleMesh> mesh = builder.build();
    ASSERT_TRUE(mesh);
    const SRECT whole { 0, kSize, 0, kSize };
    ASSERT_TRUE(renderer->beginFrameRects(target, &whole, 1, 0xff000000u));
    RenderContext placed;
    placed.matrix.setFromDoubles(1, 0, 0, 1, 0, 0);
    mesh->render(renderer, placed, &grid);
    renderer->endFrame();
    readBack();
    const RGBA green { 0x20, 0xc0, 0x40, 255 }, black { 0, 0, 0, 255 };
    EXPECT_TRUE(near(at(5, 5), green));
    EXPECT_TRUE(near(at(33, 27), green));
    EXPECT_TRUE(near(at(35, 20), black));
    EXPECT_TRUE(near(at(20, 29), black));
    EXPECT_TRUE(near(at(2, 2), black));
}

TEST_F(GLRendererPixelTest, GlyphsDrawFromTheAtlasInTheirColourAndTheRightWayUp)
{
    GlyphAtlas* atlas = renderer->geometryCache();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(renderer->geometryCache(), atlas);
    HalfCoveredGlyph glyph(8, 8);
    fillWhole(0xff000000u);
    const SRECT whole { 0, kSize, 0, kSize };
    ASSERT_TRUE(renderer->beginFrameRects(target, &whole, 1, 0xff000000u));
    atlas->drawGlyph(&glyph, SRECT { 10, 18, 10, 18 }, 0xffff0000u);
    // The same glyph again, twice as large and green: one upload serves both quads.
    atlas->drawGlyph(&glyph, SRECT { 30, 46, 30, 46 }, 0xff00ff00u);
    renderer->endFrame();
    readBack();
    EXPECT_EQ(glyph.references, 1);
    EXPECT_TRUE(near(at(13, 11), RGBA { 255, 0, 0, 255 }));
    EXPECT_TRUE(near(at(13, 16), RGBA { 0, 0, 0, 255 }));
    EXPECT_TRUE(near(at(37, 32), RGBA { 0, 255, 0, 255 }));
    EXPECT_TRUE(near(at(37, 43), RGBA { 0, 0, 0, 255 }));
    EXPECT_TRUE(near(at(5, 5), RGBA { 0, 0, 0, 255 }));
    // Releasing the renderer's GL state deletes the atlas and lets go of the glyph; the next request
    // makes an empty one.
    renderer->releaseGL();
    EXPECT_EQ(glyph.references, 0);
    GlyphAtlas* fresh = renderer->geometryCache();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->placementCount(), 0u);
    EXPECT_TRUE(fresh->pages().empty());
}

// ---- Filters ----

constexpr int32_t kImage = 16;

// A premultiplied image with varied colours and alpha: opaque on the left, fading on the right.
std::unique_ptr<PixelBuffer> generatedImage()
{
    auto made = std::make_unique<PixelBuffer>(kImage, kImage, PixelBuffer::kARGB32);
    PixelBuffer& image = *made;
    for (int32_t y = 0; y < kImage; ++y) {
        for (int32_t x = 0; x < kImage; ++x) {
            const uint32_t a = x < 8 ? 255 : uint32_t(255 - (x - 8) * 24);
            const uint32_t r = uint32_t(x * 16) * a / 255, g = uint32_t(y * 16) * a / 255,
                           b = uint32_t((x * 7 + y * 11) & 0xff) * a / 255;
            const uint32_t pixel = a << 24 | r << 16 | g << 8 | b;
            std::memcpy(image.row(y) + x * 4, &pixel, 4);
        }
    }
    return made;
}

uint32_t pixelOf(const PixelBuffer& buffer, int32_t x, int32_t y)
{
    uint32_t pixel;
    std::memcpy(&pixel, buffer.row(y) + x * 4, 4);
    return pixel;
}

// The CPU result of the filters, one after the other, over the image's own rectangle.
std::unique_ptr<PixelBuffer> cpuFiltered(PixelBuffer& image, const std::vector<BitmapFilter*>& filters)
{
    auto result = std::make_unique<PixelBuffer>(kImage, kImage, PixelBuffer::kARGB32);
    PixelBuffer& current = *result;
    std::memcpy(current.row(0), image.row(0), size_t(kImage) * kImage * 4);
    const SRECT all { 0, kImage, 0, kImage };
    for (BitmapFilter* filter : filters) {
        SRECT out;
        filter->outputBounds(all, all, out, 1, FilterScale {});
        const int32_t w = out.xmax - out.xmin, h = out.ymax - out.ymin;
        PixelBuffer grown(w, h, PixelBuffer::kARGB32);
        EXPECT_TRUE(filter->apply(&current, all, &grown, out, all, FilterScale {}, nullptr));
        for (int32_t y = 0; y < kImage; ++y)
            std::memcpy(current.row(y), grown.row(y - out.ymin) + (-out.xmin) * 4, size_t(kImage) * 4);
    }
    return result;
}

class GpuFilterPixelTest : public GLRendererPixelTest {
protected:
    // The image as a texture whose first row is the image's bottom one, as layers hold their pixels.
    std::unique_ptr<GLTexture> sourceTexture(PixelBuffer& image)
    {
        auto texture = renderer->createTexture();
        EXPECT_TRUE(texture->allocate(kImage, kImage, 12));
        std::vector<uint8_t> rows(size_t(kImage) * kImage * 4);
        // R, G, B, A bytes, as the renderer draws into layers.
        for (int32_t y = 0; y < kImage; ++y) {
            for (int32_t x = 0; x < kImage; ++x) {
                const uint32_t p = pixelOf(image, x, y);
                uint8_t* q = &rows[(size_t(kImage - 1 - y) * kImage + size_t(x)) * 4];
                q[0] = uint8_t(p >> 16);
                q[1] = uint8_t(p >> 8);
                q[2] = uint8_t(p);
                q[3] = uint8_t(p >> 24);
            }
        }
        EXPECT_TRUE(texture->upload(0, 0, kImage, kImage, rows.data(), kImage * 4, 12));
        return texture;
    }
    // Runs the list over the image into (8, 8) of the layer on black and reads the layer back.
    bool runFilters(PixelBuffer& image, BitmapFilter* first, const SRECT& destination = SRECT { 8, 24, 8, 24 },
        const ColorTransform* transform = nullptr)
    {
        auto texture = sourceTexture(image);
        fillWhole(0xff000000u);
        const SRECT whole { 0, kSize, 0, kSize };
        EXPECT_TRUE(renderer->beginFrame(target, whole, true));
        RenderContext placed;
        if (transform)
            placed.colorTransform = *transform;
        const bool done
            = renderer->applyFilters(*texture, SRECT { 0, kImage, 0, kImage }, destination, first, placed, 1.0f, 1.0f);
        renderer->endFrame();
        readBack();
        return done;
    }
    // Every pixel of the 16 x 16 result at (8, 8) within the tolerance of the expected premultiplied
    // pixels composited over black.
    void expectMatches(const PixelBuffer& expected, int32_t tolerance = 2)
    {
        int32_t wrong = 0;
        for (int32_t y = 0; y < kImage; ++y) {
            for (int32_t x = 0; x < kImage; ++x) {
                const uint32_t p = pixelOf(expected, x, y);
                const RGBA want { int32_t(p >> 16 & 0xff), int32_t(p >> 8 & 0xff), int32_t(p & 0xff), 255 };
                if (!near(at(8 + x, 8 + y), want, tolerance) && ++wrong <= 3) {
                    const RGBA got = at(8 + x, 8 + y);
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got.r << " " << got.g << " " << got.b
                                  << " against " << want.r << " " << want.g << " " << want.b;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(GpuFilterPixelTest, OneFilterDrawsStraightIntoTheDestinationAsTheCpuFilterWould)
{
    auto generated = generatedImage();
    PixelBuffer& image = *generated;
    ColorMatrixFilter matrix;
    const float swapAndDim[20] = { 0, 0, 1, 0, 10, 0, 1, 0, 0, -20, 1, 0, 0, 0, 0, 0, 0, 0, 0.75f, 0 };
    std::copy(swapAndDim, swapAndDim + 20, matrix.m);
    matrix.prepare();
    ASSERT_TRUE(runFilters(image, &matrix));
    expectMatches(*cpuFiltered(image, { &matrix }));
    // No filter layer was needed.
    EXPECT_EQ(renderer->filterLayer(GLRenderer::kCurrentFilterLayer).width(), 0);
    EXPECT_EQ(renderer->filterLayer(GLRenderer::kScratchFilterLayer).width(), 0);
    EXPECT_TRUE(near(at(4, 4), RGBA { 0, 0, 0, 255 }, 0)) << "nothing outside the destination";
    EXPECT_TRUE(near(at(30, 30), RGBA { 0, 0, 0, 255 }, 0));

    // The final pass draws into the destination and leaves the filter layers' sizes alone.
    ASSERT_TRUE(renderer->filterLayer(GLRenderer::kCurrentFilterLayer).setSize(*gpu, 8, 8));
    ASSERT_TRUE(renderer->filterLayer(GLRenderer::kScratchFilterLayer).setSize(*gpu, 8, 8));
    ASSERT_TRUE(runFilters(image, &matrix));
    expectMatches(*cpuFiltered(image, { &matrix }));
    for (int32_t which : { GLRenderer::kCurrentFilterLayer, GLRenderer::kScratchFilterLayer }) {
        EXPECT_EQ(renderer->filterLayer(which).width(), 8);
        EXPECT_EQ(renderer->filterLayer(which).height(), 8);
    }
}

TEST_F(GpuFilterPixelTest, ConvolutionsMatchTheCpuFilter)
{
    auto generated = generatedImage();
    PixelBuffer& image = *generated;
    struct Case {
        int32_t columns, rows;
        std::vector<float> kernel;
        float divisor, bias;
        bool clamp, preserveAlpha;
        int32_t tolerance;
    };
    // The kernel reads an 8-bit unpremultiplied copy of the source: a weight of 5 turns its rounding
    // on translucent pixels into up to 5 levels.
    const Case cases[] = {
        { 3, 3, { 1, 2, 1, 2, 4, 2, 1, 2, 1 }, 16, 0, true, false, 2 },
        { 3, 3, { 0, -1, 0, -1, 5, -1, 0, -1, 0 }, 0, 0, true, true, 5 }, // divisor 0 counts as 1
        { 3, 1, { 1, 1, 1 }, 3, 0, false, false, 2 }, // the margin takes the filter colour
        { 2, 3, { 1, 0, 0, 0, 0, 1 }, 2, 8, true, false, 2 }, // a non-square kernel with a bias
    };
    for (const Case& c : cases) {
        ConvolutionFilter filter;
        filter.resetMatrix(c.columns, c.rows);
        filter.matrix = c.kernel;
        filter.divisor = c.divisor;
        filter.bias = c.bias;
        filter.clamp = c.clamp;
        filter.preserveAlpha = c.preserveAlpha;
        filter.colour = 0x80ff0000u;
        SCOPED_TRACE(::testing::Message() << c.columns << " x " << c.rows << " clamp " << c.clamp);
        ASSERT_TRUE(runFilters(image, &filter));
        expectMatches(*cpuFiltered(image, { &filter }), c.tolerance);
    }
}

struct MapHost final : BitmapDataHost {
    bool isValidBitmapSize(int32_t, int32_t) override { return true; }
    std::unique_ptr<PixelBuffer> createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t) override
    {
        return std::make_unique<PixelBuffer>(width, height, format);
    }
};

// A displacement map moves each pixel by the map's channels as the CPU filter does, in every edge
// mode; naming no channel, or having no map, draws the source unchanged. The image is a smooth ramp
// (the GPU reads a channel as value / 255 where the CPU takes value / 256, a few hundredths of a
// pixel apart), the map shifts by whole pixels. (Ignoring a point displaced outside the image keeps
// both of its coordinates on the GPU and only the outside one on the CPU: ignore is tested on one
// axis.)
TEST_F(GpuFilterPixelTest, DisplacementMapsMatchTheCpuFilter)
{
    PixelBuffer image(kImage, kImage, PixelBuffer::kARGB32);
    for (int32_t y = 0; y < kImage; ++y) {
        for (int32_t x = 0; x < kImage; ++x)
            *reinterpret_cast<uint32_t*>(image.row(y) + x * 4)
                = 0xff000080u | uint32_t(x * 15) << 16 | uint32_t(y * 15) << 8;
    }
    MapHost host;
    auto* map = new BitmapDataSurface(&host, kImage, kImage, false, 0xff808080u, false);
    const uint32_t shifts[3] = { 128, 160, 96 };
    for (int32_t y = 0; y < kImage; ++y) {
        for (int32_t x = 0; x < kImage; ++x)
            map->setPixel32(x, y, 0xff000000u | shifts[x % 3] << 16 | shifts[(y / 2) % 3] << 8 | 0x80u);
    }
    struct Case {
        const char* what;
        int32_t componentX, componentY, mode;
        bool withMap;
        bool unchanged;
    };
    for (const Case& c : { Case { "clamp", 1, 2, DisplacementMapFilter::kClamp, true, false },
             Case { "ignore", 1, 0, DisplacementMapFilter::kIgnore, true, false },
             Case { "wrap", 2, 1, DisplacementMapFilter::kWrap, true, false },
             Case { "colour", 1, 2, DisplacementMapFilter::kColour, true, false },
             // Pairs whose components and modes overlap in the pass code's fields: each draws with
             // its own program (the opaque map's alpha shifts by four pixels).
             Case { "alpha across", 8, 0, DisplacementMapFilter::kClamp, true, false },
             Case { "red down", 0, 1, DisplacementMapFilter::kClamp, true, false },
             Case { "alpha down", 1, 8, DisplacementMapFilter::kClamp, true, false },
             Case { "red across", 1, 0, DisplacementMapFilter::kClamp, true, false },
             Case { "no channel", 0, 16, DisplacementMapFilter::kClamp, true, true },
             Case { "no map", 1, 2, DisplacementMapFilter::kClamp, false, true } }) {
        SCOPED_TRACE(c.what);
        DisplacementMapFilter filter;
        if (c.withMap)
            filter.setMap(map);
        filter.componentX = c.componentX;
        filter.componentY = c.componentY;
        filter.mode = c.mode;
        filter.colour = 0x80c04020u;
        filter.scaleX = 8;
        filter.scaleY = 8;
        ASSERT_TRUE(runFilters(image, &filter));
        if (c.unchanged)
            expectMatches(image);
        else
            expectMatches(*cpuFiltered(image, { &filter }));
    }
    // In colour mode a scale that is not a number gives no margin, as on the CPU.
    DisplacementMapFilter unscaled;
    unscaled.setMap(map);
    unscaled.componentX = 1;
    unscaled.componentY = 2;
    unscaled.mode = DisplacementMapFilter::kColour;
    unscaled.scaleX = std::numeric_limits<float>::quiet_NaN();
    unscaled.scaleY = 8;
    auto texture = sourceTexture(image);
    auto* gpu = static_cast<GpuFilter*>(unscaled.gpuResource(*renderer));
    ASSERT_NE(gpu, nullptr);
    const SRECT whole { 0, kSize, 0, kSize };
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    SRECT current { 0, kImage, 0, kImage };
    float placed[4] = { 8, 8, 24, 24 };
    EXPECT_EQ(gpu->run(*texture, false, current, placed, nullptr, 1, 1), 1);
    renderer->endFrame();
    EXPECT_EQ(placed[0], 8.0f);
    EXPECT_EQ(placed[2], 24.0f);
    EXPECT_EQ(current.xmax - current.xmin, kImage);
    EXPECT_GT(current.ymax - current.ymin, kImage) << "the vertical scale still grows the result";
    map->release(nullptr);
}

TEST_F(GpuFilterPixelTest, EmptyAndOversizedKernelsLeaveTheImage)
{
    auto generated = generatedImage();
    PixelBuffer& image = *generated;
    ConvolutionFilter empty;
    empty.resetMatrix(0, 0);
    ASSERT_TRUE(runFilters(image, &empty));
    expectMatches(image);
    // A 6 x 6 kernel is not applied on the GPU: only the unpremultiply and premultiply steps run.
    ConvolutionFilter large;
    large.resetMatrix(6, 6);
    large.matrix.assign(36, 1.0f);
    large.divisor = 36;
    ASSERT_TRUE(runFilters(image, &large));
    expectMatches(image);
}

// The last filter's final pass applies the destination's colour transform. Transforms that change
// alpha alone and those that change the colours take different programs, alternately here so that
// each follows the other's; an alpha offset or an alpha multiplier above 1 takes the full form.
TEST_F(GpuFilterPixelTest, TheFinalPassAppliesTheDestinationsColourTransform)
{
    PixelBuffer image(kImage, kImage, PixelBuffer::kARGB32);
    constexpr uint32_t kPixel = 0xffc86432u;
    for (int32_t y = 0; y < kImage; ++y) {
        for (int32_t x = 0; x < kImage; ++x)
            std::memcpy(image.row(y) + x * 4, &kPixel, 4);
    }
    struct Case {
        const char* what;
        int16_t alphaMultiplier, alphaOffset, redMultiplier, greenOffset;
    };
    const Case cases[] = {
        { "alpha scaled", 128, 0, 256, 0 },
        { "red scaled", 256, 0, 128, 0 },
        { "alpha moved", 256, -192, 256, 0 },
        { "alpha scaled again", 64, 0, 256, 0 },
        { "alpha above one and green moved", 512, 0, 256, 40 },
        { "alpha scaled once more", 192, 0, 256, 0 },
    };
    ColorMatrixFilter identity;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ColorTransform transform = ColorTransform::identity();
        transform.alphaMultiplier = c.alphaMultiplier;
        transform.alphaOffset = c.alphaOffset;
        transform.redMultiplier = c.redMultiplier;
        transform.greenOffset = c.greenOffset;
        transform.classify();
        ASSERT_TRUE(runFilters(image, &identity, SRECT { 8, 24, 8, 24 }, &transform));
        const uint32_t p = transform.applyToPixel(kPixel);
        const int32_t a = int32_t(p >> 24);
        const RGBA want { int32_t(p >> 16 & 0xff) * a / 255, int32_t(p >> 8 & 0xff) * a / 255,
            int32_t(p & 0xff) * a / 255, 255 };
        for (const auto& [x, y] : { std::pair { 8, 8 }, std::pair { 16, 16 }, std::pair { 23, 23 } }) {
            const RGBA got = at(x, y);
            EXPECT_TRUE(near(got, want)) << got.r << " " << got.g << " " << got.b << " against " << want.r << " "
                                         << want.g << " " << want.b;
        }
    }
}

TEST_F(GpuFilterPixelTest, ThreeFiltersChainThroughTheFilterLayers)
{
    auto generated = generatedImage();
    PixelBuffer& image = *generated;
    ColorMatrixFilter first;
    const float invert[20] = { -1, 0, 0, 0, 255, 0, -1, 0, 0, 255, 0, 0, -1, 0, 255, 0, 0, 0, 1, 0 };
    std::copy(invert, invert + 20, first.m);
    first.prepare();
    ConvolutionFilter second;
    second.resetMatrix(3, 3);
    second.matrix = { 0, 1, 0, 1, 4, 1, 0, 1, 0 };
    second.divisor = 8;
    ColorMatrixFilter third;
    const float dim[20] = { 0.5f, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 1, 0 };
    std::copy(dim, dim + 20, third.m);
    third.prepare();
    first.next = &second;
    second.next = &third;
    ASSERT_TRUE(runFilters(image, &first));
    expectMatches(*cpuFiltered(image, { &first, &second, &third }), 3);
    // The first two filters drew through the current-result and scratch layers; no pass of these
    // filters uses the saved layer.
    EXPECT_EQ(renderer->filterLayer(GLRenderer::kCurrentFilterLayer).width(), kImage);
    EXPECT_EQ(renderer->filterLayer(GLRenderer::kScratchFilterLayer).width(), kImage);
    EXPECT_EQ(renderer->filterLayer(GLRenderer::kSavedFilterLayer).width(), 0);
    first.next = second.next = nullptr;
}

TEST_F(GpuFilterPixelTest, EmptyRectanglesFiltersWithoutAGpuSideAndLostContexts)
{
    auto generated = generatedImage();
    PixelBuffer& image = *generated;
    ColorMatrixFilter matrix;
    EXPECT_TRUE(runFilters(image, &matrix, SRECT { 8, 8, 8, 24 })) << "an empty destination has nothing to do";
    EXPECT_TRUE(near(at(10, 10), RGBA { 0, 0, 0, 255 }, 0));
    ShaderFilter shader(nullptr);
    EXPECT_FALSE(runFilters(image, &shader)) << "filtered on the CPU instead";
    // Releasing the GL state deletes the filter's GPU side; the next draw makes a new one.
    ASSERT_NE(matrix.currentGpuResource(), nullptr);
    renderer->releaseGL();
    EXPECT_EQ(matrix.currentGpuResource(), nullptr);
    ASSERT_TRUE(runFilters(image, &matrix));
    expectMatches(image);
}

TEST_F(GpuFilterPixelTest, BlursCopyAtQualityZeroAndMatchTheCpuBoxBlurAtQualityOne)
{
    auto generated = generatedImage();
    PixelBuffer& image = *generated;
    BlurFilter copy;
    copy.quality = 0;
    ASSERT_TRUE(runFilters(image, &copy));
    expectMatches(image);

    // blurX = blurY = 5 at quality 1: a radius of 2.5, five box taps per axis, no halving.
    BlurFilter blur;
    blur.blurX = blur.blurY = 5;
    blur.quality = 1;
    ASSERT_TRUE(runFilters(image, &blur));
    const SRECT all { 0, kImage, 0, kImage };
    SRECT out;
    blur.outputBounds(all, all, out, 1, FilterScale {});
    PixelBuffer expected(out.xmax - out.xmin, out.ymax - out.ymin, PixelBuffer::kARGB32);
    ASSERT_TRUE(blur.apply(&image, all, &expected, out, all, FilterScale {}, nullptr));
    int32_t wrong = 0;
    for (int32_t y = 0; y < expected.height(); ++y) {
        for (int32_t x = 0; x < expected.width(); ++x) {
            const uint32_t p = pixelOf(expected, x, y);
            const RGBA want { int32_t(p >> 16 & 0xff), int32_t(p >> 8 & 0xff), int32_t(p & 0xff), 255 };
            const RGBA got = at(8 + out.xmin + x, 8 + out.ymin + y);
            if (!near(got, want) && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got.r << " " << got.g << " " << got.b
                              << " against " << want.r << " " << want.g << " " << want.b;
        }
    }
    EXPECT_EQ(wrong, 0);
    // The result rectangle grows by ceil(2.5) = 3 pixels on each side.
    auto texture = sourceTexture(image);
    auto* gpu = static_cast<GpuFilter*>(blur.gpuResource(*renderer));
    ASSERT_NE(gpu, nullptr);
    const SRECT whole { 0, kSize, 0, kSize };
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    SRECT current { 0, kImage, 0, kImage };
    float placed[4] = { 8, 8, 24, 24 };
    EXPECT_EQ(gpu->run(*texture, false, current, placed, nullptr, 1, 1), 1);
    renderer->endFrame();
    EXPECT_EQ(placed[0], 5.0f);
    EXPECT_EQ(placed[1], 5.0f);
    EXPECT_EQ(placed[2], 27.0f);
    EXPECT_EQ(placed[3], 27.0f);
    EXPECT_EQ(current.xmax - current.xmin, 22);
}

TEST_F(GpuFilterPixelTest, WideBlursHalveTheImageFirst)
{
    auto generated = generatedImage();
    PixelBuffer& image = *generated;
    BlurFilter blur;
    blur.blurX = 24;
    blur.blurY = 2;
    blur.quality = 2;
    ASSERT_TRUE(runFilters(image, &blur, SRECT { 30, 46, 24, 40 }));
    // A radius of 25.2 across (halved twice, then nine taps): the blur spreads far left and right,
    // and hardly up and down.
    EXPECT_TRUE(near(at(2, 32), RGBA { 0, 0, 0, 255 }, 0));
    EXPECT_FALSE(near(at(30 - 10, 32), RGBA { 0, 0, 0, 255 }, 2));
    EXPECT_FALSE(near(at(46 + 10, 32), RGBA { 0, 0, 0, 255 }, 2));
    EXPECT_TRUE(near(at(38, 24 - 4), RGBA { 0, 0, 0, 255 }, 0));
    // Across the blur the image's strong left-to-right ramp is smoothed out.
    const RGBA left = at(32, 32), right = at(44, 32);
    EXPECT_LT(std::abs(left.r - right.r), 120);
}

// An opaque green square.
std::unique_ptr<PixelBuffer> greenSquare()
{
    auto made = std::make_unique<PixelBuffer>(kImage, kImage, PixelBuffer::kARGB32);
    for (int32_t y = 0; y < kImage; ++y) {
        for (int32_t x = 0; x < kImage; ++x) {
            const uint32_t pixel = 0xff00ff00u;
            std::memcpy(made->row(y) + x * 4, &pixel, 4);
        }
    }
    return made;
}

TEST_F(GpuFilterPixelTest, AnOuterGlowMatchesTheCpuGlow)
{
    auto square = greenSquare();
    GlowFilter glow;
    glow.colour = 0xffff0000u;
    glow.blurX = glow.blurY = 3;
    glow.quality = 1;
    ASSERT_TRUE(runFilters(*square, &glow));
    const SRECT all { 0, kImage, 0, kImage };
    SRECT out;
    glow.outputBounds(all, all, out, 1, FilterScale {});
    PixelBuffer expected(out.xmax - out.xmin, out.ymax - out.ymin, PixelBuffer::kARGB32);
    ASSERT_TRUE(glow.apply(square.get(), all, &expected, out, all, FilterScale {}, nullptr));
    int32_t wrong = 0;
    for (int32_t y = 0; y < expected.height(); ++y) {
        for (int32_t x = 0; x < expected.width(); ++x) {
            const uint32_t p = pixelOf(expected, x, y);
            const RGBA want { int32_t(p >> 16 & 0xff), int32_t(p >> 8 & 0xff), int32_t(p & 0xff), 255 };
            const RGBA got = at(8 + out.xmin + x, 8 + out.ymin + y);
            // The object within 2 levels; its glow ring, the effect's edge, within 5 (the linear
            // reads of the outer taps round differently from the CPU's box sums).
            const int32_t sx = x + out.xmin, sy = y + out.ymin;
            const bool object = sx >= 0 && sx < kImage && sy >= 0 && sy < kImage;
            if (!near(got, want, object ? 2 : 5) && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got.r << " " << got.g << " " << got.b
                              << " against " << want.r << " " << want.g << " " << want.b;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(GpuFilterPixelTest, InnerKnockoutAndEmptyGradientEffects)
{
    auto square = greenSquare();
    // An inner shadow counts the outside as fully shadowed: the object's edge darkens to the
    // shadow colour while its centre keeps its own, and nothing is drawn outside it.
    DropShadowFilter inner;
    inner.inner = true;
    inner.distance = 0;
    inner.colour = 0xff0000ffu;
    inner.blurX = inner.blurY = 6;
    inner.quality = 2;
    ASSERT_TRUE(runFilters(*square, &inner));
    const RGBA edge = at(8, 16), centre = at(16, 16);
    EXPECT_GT(edge.b, 100) << "the edge takes the shadow colour";
    EXPECT_LT(edge.g, 160);
    EXPECT_TRUE(near(centre, RGBA { 0, 255, 0, 255 }, 3));
    EXPECT_TRUE(near(at(6, 16), RGBA { 0, 0, 0, 255 }, 0));

    // A knocked-out outer glow leaves only the glow: the object's area is empty.
    GlowFilter knockout;
    knockout.knockout = true;
    knockout.colour = 0xffff0000u;
    knockout.blurX = knockout.blurY = 6;
    knockout.quality = 1;
    ASSERT_TRUE(runFilters(*square, &knockout));
    EXPECT_TRUE(near(at(16, 16), RGBA { 0, 0, 0, 255 }, 2));
    EXPECT_GT(at(7, 16).r, 40) << "the glow outside the object";
    EXPECT_LT(at(7, 16).g, 3);

    // A gradient glow without entries draws with one transparent-black entry: the object alone.
    GradientFilter gradient(false);
    gradient.gradient.stopCount = 0;
    gradient.blurX = gradient.blurY = 6;
    gradient.quality = 1;
    ASSERT_TRUE(runFilters(*square, &gradient));
    EXPECT_TRUE(near(at(16, 16), RGBA { 0, 255, 0, 255 }, 2));
    EXPECT_TRUE(near(at(6, 16), RGBA { 0, 0, 0, 255 }, 2));
    EXPECT_TRUE(near(at(25, 16), RGBA { 0, 0, 0, 255 }, 2));
}

TEST_F(GpuFilterPixelTest, AnEmptyObjectHasNoPassesAndAnEmptyResult)
{
    auto square = greenSquare();
    auto texture = sourceTexture(*square);
    DropShadowFilter shadow;
    auto* gpu = static_cast<GpuFilter*>(shadow.gpuResource(*renderer));
    ASSERT_NE(gpu, nullptr);
    SRECT current { 4, 4, 0, kImage };
    float placed[4] = { 8, 8, 24, 24 };
    EXPECT_EQ(gpu->run(*texture, false, current, placed, nullptr, 1, 1), 1);
    EXPECT_EQ(placed[2], placed[0]);
    EXPECT_EQ(placed[3], placed[1]);
}

// A pass whose fragment code does not compile.
class UnlinkableFilter final : public GpuFilter {
public:
    using GpuFilter::GpuFilter;

private:
    int32_t prepare(const SRECT&, const float[4]) override { return 1; }
    void setupPass(int32_t, const SRECT& currentRect, const SRECT&, FilterPass& pass) override
    {
        pass.programCode = 0x7f01;
        pass.sourceRect[2] = float(currentRect.xmax);
        pass.sourceRect[3] = float(currentRect.ymax);
        pass.destRect[2] = float(currentRect.xmax);
        pass.destRect[3] = float(currentRect.ymax);
    }
    void emitFragmentCode(int32_t, GLSLProgramBuilder& builder) override
    {
        builder.body(GLSLProgramBuilder::kFragment, "this is not GLSL;\n");
    }
};

TEST_F(GpuFilterPixelTest, APassWhoseProgramDoesNotLinkDrawsNothing)
{
    auto generated = generatedImage();
    auto texture = sourceTexture(*generated);
    ColorMatrixFilter owner;
    UnlinkableFilter filter(*renderer, owner);
    fillWhole(0xff000000u);
    const SRECT whole { 0, kSize, 0, kSize };
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    SRECT current { 0, kImage, 0, kImage };
    float out[4] = { 8, 8, 24, 24 };
    RenderContext placed;
    EXPECT_EQ(filter.run(*texture, true, current, out, &placed, 1, 1), 0) << "the caller filters on the CPU";
    renderer->endFrame();
    readBack();
    EXPECT_TRUE(near(at(12, 12), RGBA { 0, 0, 0, 255 }, 0));
    EXPECT_EQ(renderer->currentProgram(), nullptr);
}

} // namespace
} // namespace tapestry
