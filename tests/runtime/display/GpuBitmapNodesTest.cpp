// Bitmaps, bitmap-filled shapes and static text drawn from the glyph cache, built by the character
// renderer, drawn once by the software raster and once through the GPU renderer on the machine's own
// GL driver: their interior pixels agree within two levels a channel (edges may differ by their
// anti-aliasing).
#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/display/MovieVideoDecoder.h"
#include "runtime/display/RenderObjectBuilder.h"
#include "runtime/display/StageRenderer.h"
#include "runtime/display/VideoRendering.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/DisplayVideoTexture.h"
#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/gpu/GlyphAtlas.h"
#include "runtime/render/gpu/MemoryDisplayContext.h"
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/TestSurface.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/VideoFixtures.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using namespace moviefile;

constexpr int32_t kSide = 64;
constexpr uint32_t kBackdrop = 0xff204060u;

// The offscreen layer the GPU renderer draws each case into.
class BitmapNodesLayer final : public RenderTargetOwner {
public:
    RenderTarget* renderTarget(GLRenderer&) override { return &layer; }
    RenderLayer layer;
};

// A pixel pattern with sharp steps between neighbours, so that a texel taken from the wrong place,
// a wrong scale or nearest sampling instead of bilinear shows.
uint32_t patternPixel(int32_t x, int32_t y)
{
    const uint32_t r = static_cast<uint32_t>((x * 37 + y * 11) % 256);
    const uint32_t g = static_cast<uint32_t>((x * 5 + y * 53) % 256);
    const uint32_t b = static_cast<uint32_t>(((x ^ y) * 29) % 256);
    return 0xff000000u | r << 16 | g << 8 | b;
}

class GpuBitmapNodesTest : public DisplayNodeFixture {
protected:
    void SetUp() override
    {
        auto opened = host::EglDevice::open();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        device = std::move(*opened);
        gpu = std::make_unique<GLGPUDisplayContext>(
            std::make_unique<host::EglPlatformSurface>(&owner, *device, profile), &host, kSide, kSide);
        ASSERT_TRUE(gpu->initialise());
        ASSERT_NE(gpu->acquireGPURenderer(), nullptr);
        renderer = gpu->renderer();
        ASSERT_TRUE(gpu->makeCurrent());
        ASSERT_TRUE(target.layer.setSize(*gpu, kSide, kSide));
        list.raster()->factor = 1;
        // The quality at which the raster smooths bitmaps that ask for it.
        list.raster()->qualityFlags = 1;
    }
    void TearDown() override
    {
        for (SObject* n : nodes)
            n->destroy();
        if (renderer && renderer->shapeCache())
            renderer->shapeCache()->clear();
        if (gpu)
            gpu->makeCurrent();
        target.layer.releaseGL(true);
        gpu.reset();
        device.reset();
    }

    SObject* nodeFor(SCharacter* c, ScriptPlayer* movie = nullptr)
    {
        SObject* n = node();
        nodes.push_back(n);
        list.mainSurface()->addRef();
        n->setSurface(list.mainSurface());
        n->setCharacter(c);
        n->setMovie(movie);
        return n;
    }
    // A placed bitmap (kind 12) over a 32-bit store of the pattern.
    SCharacter* bitmapCharacter(int32_t width, int32_t height, bool smoothing, uint8_t snapping)
    {
        stores.push_back(std::make_unique<BitmapBits>());
        BitmapBits* bits = stores.back().get();
        EXPECT_TRUE(bits->allocate(5, width, height, nullptr, false, false));
        bits->lockBits(0);
        for (int32_t y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(bits->getPixels() + static_cast<ptrdiff_t>(y) * bits->rowBytes());
            for (int32_t x = 0; x < width; ++x)
                row[x] = patternPixel(x, y);
        }
        bits->unlockBits();
        bits->setSmoothing(smoothing);
        bits->setPixelSnapping(snapping);
        SCharacter* c = character(SCharacter::kGeneratedBitmap, SRECT { 0, width * 20, 0, height * 20 });
        c->payload = bits;
        return c;
    }
    // A movie holding a 16 x 12 pattern bitmap (id 1) and a 40 x 36 pixel rectangle (id 2) at (4, 6)
    // filled with it by the fill style type and matrix.
    ScriptPlayer& bitmapShapeMovie(uint8_t fillType, const MATRIX& fillMatrix)
    {
        MovieFile file(10, SRECT { 0, kSide * 20, 0, kSide * 20 }, 24);
        std::vector<uint32_t> argb;
        for (int32_t y = 0; y < 12; ++y) {
            for (int32_t x = 0; x < 16; ++x)
                argb.push_back(patternPixel(x, y));
        }
        file.tags().tag(kDefineBitsLossless2, defineBitsLosslessBody(1, 16, 12, argb, true), HeaderForm::Long);
        TagBody rect;
        const SRECT bounds { 80, 80 + 800, 120, 120 + 720 };
        rect.u16(2).rect(bounds);
        ShapeRecords r(rect, 3);
        r.styles({ FillStyle::bitmap(fillType, 1, fillMatrix) }, {});
        r.styleChange({ .moveTo = std::make_pair(bounds.xmin, bounds.ymin), .fill0 = 1u });
        r.straightEdge(800, 0);
        r.straightEdge(0, 720);
        r.straightEdge(-800, 0);
        r.straightEdge(0, -720);
        r.end();
        file.tags().tag(kDefineShape3, rect, HeaderForm::Long);
        bytes.push_back(file.serialize());
        movies.push_back(std::make_unique<ScriptPlayer>(&player));
        ScriptPlayer& movie = *movies.back();
        movie.pushData(bytes.back().data(), static_cast<int32_t>(bytes.back().size()), true);
        while (movie.parseTags() == ScriptThread::kTagHandled) { }
        return movie;
    }
    static RenderContext placedAt(double scale, int32_t tx, int32_t ty, double scaleDown = 0)
    {
        RenderContext context;
        context.matrix.setFixedIdentity();
        context.matrix.setA(scale);
        context.matrix.setD(scaleDown ? scaleDown : scale);
        context.matrix.tx = tx;
        context.matrix.ty = ty;
        return context;
    }

    // The node drawn by the software raster over the backdrop, into software (0xAARRGGBB).
    void drawSoftware(SObject* n, RenderContext context, std::vector<uint32_t>& software)
    {
        list.setGPUInterface(nullptr);
        PixelBuffer pixels(kSide, kSide, PixelBuffer::kARGB32);
        ASSERT_TRUE(pixels.lockPixels(nullptr, 0));
        RRaster& raster = *list.raster();
        raster.attachTarget(&pixels, nullptr, 1);
        raster.resetEdges();
        raster.addBackground(kBackdrop & 255, (kBackdrop >> 8) & 255, (kBackdrop >> 16) & 255, false, nullptr, 0);
        RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
        ASSERT_NE(n->edges, nullptr);
        raster.addShape(n->edges, n->fills, nullptr);
        raster.paint();
        software.resize(static_cast<size_t>(kSide * kSide));
        for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x)
                software[static_cast<size_t>(y * kSide + x)] = pixels.pixelAt(x, y);
        }
        pixels.unlockPixels(0);
        raster.attachTarget(nullptr, nullptr, 1);
        n->freeRenderObjects();
    }
    // The node drawn through the GPU renderer over the backdrop, read back into gpuPixels.
    void drawGpu(SObject* n, RenderContext context, std::vector<uint32_t>& gpuPixels)
    {
        list.setGPUInterface(renderer);
        ASSERT_EQ(list.getGPUInterface(), renderer);
        const SRECT whole { 0, kSide, 0, kSide };
        ASSERT_TRUE(renderer->beginFrameRects(target, &whole, 1, kBackdrop));
        renderer->endFrame();
        renderer->setBitmapSmoothing(list.raster()->qualityFlags & 1);
        ASSERT_TRUE(renderer->beginFrame(target, whole, false));
        RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
        renderer->endFrame();
        std::vector<uint8_t> rgba(static_cast<size_t>(kSide * kSide * 4));
        gpu->bindFramebuffer(target.layer.framebuffer());
        gl().ReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        renderer->flushBitmapTextures();
        list.setGPUInterface(nullptr);
        gpuPixels.resize(static_cast<size_t>(kSide * kSide));
        for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x) {
                const uint8_t* p = &rgba[static_cast<size_t>(((kSide - 1 - y) * kSide + x) * 4)];
                gpuPixels[static_cast<size_t>(y * kSide + x)]
                    = uint32_t { p[3] } << 24 | uint32_t { p[0] } << 16 | uint32_t { p[1] } << 8 | p[2];
            }
        }
    }
    // A pixel of the software frame is interior when it and its eight neighbours are all backdrop or
    // all drawn by the node; answers how many interior pixels the GPU frame has off by more than the
    // tolerance in a channel, and counts the interior pixels the node drew.
    static int32_t interiorDifferences(const std::vector<uint32_t>& software, const std::vector<uint32_t>& gpuPixels,
        int32_t tolerance, int32_t& drawn)
    {
        auto at = [](const std::vector<uint32_t>& image, int32_t x, int32_t y) {
            return image[static_cast<size_t>(y * kSide + x)];
        };
        int32_t different = 0;
        drawn = 0;
        for (int32_t y = 1; y + 1 < kSide; ++y) {
            for (int32_t x = 1; x + 1 < kSide; ++x) {
                const uint32_t want = at(software, x, y);
                const bool backdrop = (want & 0xffffff) == (kBackdrop & 0xffffff);
                bool interior = true;
                for (int32_t dy = -1; dy <= 1 && interior; ++dy) {
                    for (int32_t dx = -1; dx <= 1 && interior; ++dx) {
                        const bool neighbour = (at(software, x + dx, y + dy) & 0xffffff) == (kBackdrop & 0xffffff);
                        interior = neighbour == backdrop;
                    }
                }
                if (!interior)
                    continue;
                drawn += backdrop ? 0 : 1;
                const uint32_t got = at(gpuPixels, x, y);
                for (int32_t shift = 0; shift < 24; shift += 8) {
                    if (std::abs(int32_t((got >> shift) & 255) - int32_t((want >> shift) & 255)) > tolerance) {
                        ++different;
                        break;
                    }
                }
            }
        }
        return different;
    }

    // Two levels a channel; three where both sample bilinearly (their weights are rounded apart).
    static int32_t toleranceFor(bool smoothed) { return smoothed ? 3 : 2; }

    std::unique_ptr<host::EglDevice> device;
    testing::TestSurfaceOwner owner { kSide, kSide };
    DeviceProfile profile;
    testing::TestHost host;
    std::unique_ptr<GLGPUDisplayContext> gpu;
    GLRenderer* renderer = nullptr;
    BitmapNodesLayer target;
    testing::TestRasterHost rasterHost;
    DisplayList list { &player, &rasterHost };
    std::vector<std::unique_ptr<BitmapBits>> stores;
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<std::unique_ptr<ScriptPlayer>> movies;
    std::vector<SObject*> nodes;
};

// Placed bitmaps: one to one (a bitmap pixel on a device pixel: the frame's background at half
// scale on a screen of two pixels a point), stretched with and without smoothing (by scales whose
// pixel centres never fall on a texel's edge, where the nearest texel is the driver's choice).
TEST_F(GpuBitmapNodesTest, PlacedBitmapsMatchTheSoftwareRaster)
{
    struct Case {
        const char* name;
        double scale;
        int32_t tx;
        int32_t ty;
        bool smoothing;
        int32_t width;
        int32_t height;
        uint32_t quality = 1;
        double scaleDown = 0;
    };
    const Case cases[] = {
        { "one to one", 0.05, 5, 3, false, 40, 30 },
        { "one to one, smoothing asked", 0.05, 9, 7, true, 48, 52 },
        { "stretched three times", 0.15, 7, 2, false, 16, 12 },
        { "stretched 2.4 times, smoothed", 0.12, 4, 6, true, 20, 20 },
        { "stretched 2.4 times, smoothing asked at a quality without it", 0.12, 4, 6, true, 20, 20, 0 },
        // A texel a device pixel across at whole pixels (at the origin, where the rounded inverse
        // keeps them whole) is a plain placement, never smoothed, however far it stretches down.
        { "one across, stretched 2.4 times down, smoothing asked", 0.05, 0, 0, true, 40, 20, 1, 0.12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.raster()->qualityFlags = c.quality;
        SObject* n = nodeFor(bitmapCharacter(c.width, c.height, c.smoothing, BitmapBits::kSnapAuto));
        std::vector<uint32_t> software, gpuPixels;
        drawSoftware(n, placedAt(c.scale, c.tx, c.ty, c.scaleDown), software);
        drawGpu(n, placedAt(c.scale, c.tx, c.ty, c.scaleDown), gpuPixels);
        int32_t drawn = 0;
        EXPECT_EQ(interiorDifferences(software, gpuPixels, toleranceFor(c.smoothing && c.quality), drawn), 0);
        EXPECT_GT(drawn, c.width * c.height / 2);
    }
}

// Shapes filled with a movie's bitmap: clipped and repeating, smoothed and not, stretched and moved
// by the fill's matrix.
TEST_F(GpuBitmapNodesTest, BitmapFilledShapesMatchTheSoftwareRaster)
{
    struct Case {
        const char* name;
        uint8_t type;
        MATRIX matrix;
    };
    auto scaled = [](double k, int32_t tx, int32_t ty) {
        MATRIX m;
        m.setFixedIdentity();
        m.setA(k);
        m.setD(k);
        m.tx = tx;
        m.ty = ty;
        return m;
    };
    const Case cases[] = {
        { "repeating, unsmoothed, 20 twips a pixel", 0x42, scaled(20, 80, 120) },
        { "clipped, unsmoothed, 40 twips a pixel", 0x43, scaled(40, 80, 120) },
        // One tile covers the shape: at the seams between tiles the renderer's repeat samples the
        // tile's own edge where the raster blends in the next tile's.
        { "repeating, smoothed, 60 twips a pixel", 0x40, scaled(60, 80, 120) },
        { "clipped, smoothed, 30 twips a pixel", 0x41, scaled(30, 80, 120) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptPlayer& movie = bitmapShapeMovie(c.type, c.matrix);
        SCharacter* shape = movie.findCharacter(2);
        ASSERT_NE(shape, nullptr);
        SObject* n = nodeFor(shape, &movie);
        std::vector<uint32_t> software, gpuPixels;
        drawSoftware(n, placedAt(0.05, 0, 0), software);
        drawGpu(n, placedAt(0.05, 0, 0), gpuPixels);
        int32_t drawn = 0;
        const bool smoothed = c.type == 0x40 || c.type == 0x41;
        EXPECT_EQ(interiorDifferences(software, gpuPixels, toleranceFor(smoothed), drawn), 0);
        EXPECT_GT(drawn, 40 * 36 / 2);
    }
}

// Texture uploads made through the GL table while a counter is installed.
int32_t g_textureUploads = 0;
GLApi g_countingGL;
GLApi g_realGL;

class CountedTextureUploads {
public:
    CountedTextureUploads()
    {
        g_realGL = gl();
        g_countingGL = g_realGL;
        g_countingGL.TexImage2D
            = [](GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum y, const void* p) {
                  g_textureUploads += p ? 1 : 0;
                  g_realGL.TexImage2D(t, l, i, w, h, b, f, y, p);
              };
        g_countingGL.TexSubImage2D
            = [](GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum ty, const void* p) {
                  ++g_textureUploads;
                  g_realGL.TexSubImage2D(t, l, x, y, w, h, f, ty, p);
              };
        g_textureUploads = 0;
        m_previous = setGLApi(&g_countingGL);
    }
    ~CountedTextureUploads() { setGLApi(m_previous); }

private:
    const GLApi* m_previous = nullptr;
};

// Static text in advanced anti-aliasing (a CSMTextSettings tag) takes its glyphs from the glyph
// cache on both paths: painted by the raster from the glyph node, drawn on the GPU as quads of the
// renderer's glyph atlas. A second draw uploads nothing: the glyph images stay on their atlas page.
// An embedded Sorenson video on a list drawn by the GPU engine: the decoder makes its context surface
// (the display context's video texture), the node's store becomes format 6 with the decoder as its
// pixel source, and the GPU renderer draws the store from the surface, the current picture uploaded
// from its YUV planes: the picture of the software raster's 32-bit store within the usual tolerance.
// Without a surface GPU output is off for good and the store takes 32-bit pixels.
TEST_F(GpuBitmapNodesTest, AnEmbeddedVideoIsDrawnFromTheDecodersSurface)
{
    const auto flv = testing::ffmpegOutput(
        ".flv", "-f lavfi -i testsrc=size=48x32:rate=25 -frames:v 2 -an -c:v flv -g 6 -q:v 2 -f flv");
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    const auto tags = testing::flvVideoTags(flv);
    ASSERT_EQ(tags.size(), 2u);
    player.placedNodeMakers() = StageRenderer::placedNodeMakers();
    TagList movieTags;
    movieTags.tag(kDefineVideoStream, defineVideoStreamBody(1, 2, 48, 32, 0, 2));
    for (size_t frame = 0; frame < tags.size(); ++frame) {
        const std::vector<uint8_t>& payload = tags[frame].payload;
        movieTags.tag(kVideoFrame,
            videoFrameBody(1, uint16_t(frame), std::span<const uint8_t>(payload.data() + 1, payload.size() - 1)));
    }
    movieTags.showFrame();
    MovieFile file(10, SRECT { 0, kSide * 20, 0, kSide * 20 }, 24);
    file.tags().raw(movieTags.bytes()).end();
    bytes.push_back(file.serialize());
    movies.push_back(std::make_unique<ScriptPlayer>(&player));
    ScriptPlayer& movie = *movies.back();
    movie.pushData(bytes.back().data(), static_cast<int32_t>(bytes.back().size()), true);
    while (movie.parseTags() == ScriptThread::kTagHandled) { }
    SCharacter* stream = movie.findCharacter(1);
    ASSERT_NE(stream, nullptr);

    for (const bool surfaces : { true, false }) {
        SCOPED_TRACE(surfaces ? "with a surface" : "without a surface");
        SObject* n = nodeFor(stream, &movie);
        ASSERT_NE(attachMovieVideoDecoder(n, 2), nullptr);
        auto* decoder = dynamic_cast<MovieSorensonDecoder*>(n->videoStream());
        ASSERT_NE(decoder, nullptr);
        n->setMorphRatio(1);
        std::vector<uint32_t> software, gpuPixels;
        drawSoftware(n, placedAt(0.05, 8, 5), software);
        BitmapBits* store = n->bitmapCore();
        ASSERT_EQ(store->format(), 5);

        // The GPU engine's context as the list's display; a GPU-drawing display that makes no video
        // texture stands for a failed surface.
        MemoryDisplayContext noTextures(DisplayContext::Kind::GpuDirect, kSide, kSide, PixelBuffer::kARGB32);
        list.setGpuRenderer(surfaces ? static_cast<DisplayContext*>(gpu.get()) : &noTextures);
        n->setLastVideoFrame(0xffff);
        drawGpu(n, placedAt(0.05, 8, 5), gpuPixels);
        list.setGpuRenderer(nullptr);
        EXPECT_EQ(decoder->framesDecoded, 4);
        if (surfaces) {
            EXPECT_EQ(store->format(), 6);
            EXPECT_FALSE(store->hasBits());
            EXPECT_EQ(store->frameSource(), &decoder->frameSource());
            ASSERT_NE(decoder->getContextSurface(), nullptr);
            EXPECT_EQ(decoder->getContextSurface()->plane(0).width, 64);
            EXPECT_EQ(decoder->getViewSurface(), nullptr) << "the view makes no surface";
            EXPECT_FALSE(decoder->gpuDisabled());
        } else {
            EXPECT_TRUE(decoder->gpuDisabled());
            EXPECT_TRUE(decoder->surfacesBlocked());
            EXPECT_EQ(decoder->getContextSurface(), nullptr);
            EXPECT_EQ(store->format(), 5);
            EXPECT_TRUE(store->hasBits());
        }
        // The program converts YUV in floats, the decoder into the 32-bit store in integers: four
        // levels.
        int32_t drawn = 0;
        EXPECT_EQ(interiorDifferences(software, gpuPixels, surfaces ? 4 : 2, drawn), 0);
        EXPECT_GT(drawn, 48 * 32 / 2);

        if (surfaces) {
            // Pictures of another size on the GPU path: the store and the surface take the size, and
            // the "renderState" that went out with the first picture is not sent again.
            player.deliverRenderStates();
            list.setGpuRenderer(gpu.get());
            for (const int32_t width : { 40, 48 }) {
                ASSERT_TRUE(decoder->sizeNodeBitmap(n, width, 32));
                EXPECT_EQ(store->format(), 6);
                EXPECT_EQ(store->getWidth(), width);
                ASSERT_NE(decoder->getContextSurface(), nullptr);
                EXPECT_EQ(player.queuedRenderStates(), 0u);
            }
            list.setGpuRenderer(nullptr);
            // A lost context surface leaves none (no view surface takes its place): one is due.
            EXPECT_EQ(decoder->viewSurfaceLost(), nullptr);
            EXPECT_EQ(decoder->contextSurfaceLost(), nullptr);
            EXPECT_TRUE(decoder->needsSurface());
            EXPECT_EQ(decoder->getContextSurface(), nullptr);
        }
    }
}

TEST_F(GpuBitmapNodesTest, StaticTextFromTheGlyphCacheMatchesTheSoftwareRaster)
{
    MovieFile file(10, SRECT { 0, kSide * 20, 0, kSide * 20 }, 24);
    FontDefinition font;
    font.id = 1;
    font.flags = 0x80;
    font.name = "Squares";
    for (uint16_t code : { 'a', 'b' }) {
        TagBody body;
        ShapeRecords r(body, 1);
        r.setIndexWidths(1, 0);
        r.edgeBits();
        const int32_t width = code == 'a' ? 1024 : 512;
        r.styleChange({ .moveTo = std::make_pair(0, -1024), .fill0 = 1u });
        r.straightEdge(width, 0);
        r.straightEdge(0, 1024);
        r.straightEdge(-width, 0);
        r.straightEdge(0, -1024);
        r.end();
        font.glyphShapes.push_back(body.take());
        font.codes.push_back(code);
        font.advances.push_back(1024);
        font.bounds.push_back(SRECT { 0, width, -1024, 0 });
    }
    file.tags().tag(kDefineFont2, defineFont2Body(font), HeaderForm::Long);
    MATRIX identity;
    identity.setFixedIdentity();
    const std::vector<TextRecord> records { TextRecord { 1, 400, 0xFFF0C020, 80, 600, { { 0, 500 }, { 1, 500 } } },
        TextRecord { {}, 0, 0xFF30E060, 200, 1100, { { 1, 500 }, { 0, 500 } } } };
    file.tags().tag(kDefineText, defineTextBody(10, SRECT { 0, kSide * 20, 0, kSide * 20 }, identity, records, false),
        HeaderForm::Long);
    // Advanced anti-aliasing with pixel grid fitting.
    file.tags().tag(74, std::vector<uint8_t> { 10, 0, 1 << 6 | 1 << 3, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    file.tags().end();
    bytes.push_back(file.serialize());
    movies.push_back(std::make_unique<ScriptPlayer>(&player));
    ScriptPlayer& movie = *movies.back();
    movie.pushData(bytes.back().data(), static_cast<int32_t>(bytes.back().size()), true);
    while (movie.parseTags() == ScriptThread::kTagHandled) { }
    SObject* n = nodeFor(movie.findCharacter(10), &movie);
    ASSERT_TRUE(n->usesAdvancedAntiAliasing());

    const RenderContext context = placedAt(0.05, 0, 0);
    std::vector<uint32_t> software;
    drawSoftware(n, context, software);
    std::vector<uint32_t> first;
    std::vector<uint32_t> second;
    int32_t firstUploads = 0;
    {
        CountedTextureUploads counted;
        drawGpu(n, context, first);
        firstUploads = g_textureUploads;
        g_textureUploads = 0;
        drawGpu(n, context, second);
        EXPECT_EQ(g_textureUploads, 0);
    }
    EXPECT_GT(firstUploads, 0);
    // The GPU draw keeps no render objects: they served that draw only.
    EXPECT_FALSE(n->hasRenderObjects());
    ASSERT_NE(renderer->geometryCache(), nullptr);
    // Four glyphs at whole pixels: two images, each placed once.
    EXPECT_EQ(renderer->geometryCache()->placementCount(), 2u);
    int32_t drawn = 0;
    EXPECT_EQ(interiorDifferences(software, first, 2, drawn), 0);
    EXPECT_GT(drawn, 300);
    EXPECT_EQ(first, second);
}

} // namespace
} // namespace tapestry::test
