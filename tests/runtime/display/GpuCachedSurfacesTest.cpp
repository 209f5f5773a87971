// Cached surfaces drawn by the stage's render pass once through the software raster and once through
// the GPU renderer on the machine's own GL driver: a cached sprite with a filter, with a cached mask
// (its alpha) and with a mask drawn as a clip, each looks the same on both within two levels a
// channel, and a cached sprite that does not change is drawn into its texture once.
#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/display/CachedSurfaces.h"
#include "runtime/display/DirtyPass.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/display/HitTesting.h"
#include "runtime/display/Node3D.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/display/RenderObjectBuilder.h"
#include "runtime/display/RenderPass.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/ColorMatrixFilter.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/ProjectedSurface.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"
#include "tests/runtime/display/RenderPassTestSupport.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/TestSurface.h"
#include "tests/support/StagePainting.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::test::gpu_cached {
namespace {

using namespace moviefile;

constexpr int32_t kSide = 64;
constexpr int32_t kShift = 2;
constexpr int32_t kFactor = 1 << kShift;
constexpr int32_t kTwips = kSide * 20;

enum : uint16_t { kRed = 1, kBlue, kMaskSquare, kHalfMaskSquare, kSprite, kAcross, kDown, kRadial, kLines };

// A square shape (twips) of one solid fill.
void defineSquare(TagList& tags, uint16_t id, uint32_t argb, int32_t side)
{
    TagBody body;
    body.u16(id).rect(SRECT { 0, side, 0, side });
    ShapeRecords records(body, 3);
    records.styles({ FillStyle::solid(argb) }, {});
    records.styleChange({ .moveTo = std::make_pair(0, 0), .fill0 = 1u });
    records.straightEdge(side, 0);
    records.straightEdge(0, side);
    records.straightEdge(-side, 0);
    records.straightEdge(0, -side);
    records.end();
    tags.tag(kDefineShape3, body, HeaderForm::Long);
}

// A 40-pixel square (800 twips) filled by a black-to-white gradient over its whole side (a radial
// one over a radius of the side): about six levels a pixel, so that reading the ramp half a pixel
// away shows.
void defineGradientSquare(TagList& tags, uint16_t id, uint8_t type, bool down)
{
    constexpr int32_t kSquare = 800;
    TagBody body;
    body.u16(id).rect(SRECT { 0, kSquare, 0, kSquare });
    // The gradient square (-16384 .. 16384) onto the shape, turned a quarter for a downward ramp.
    const int32_t k = 0x10000 * kSquare / 32768 * (type == 0x10 ? 1 : 2);
    MATRIX m {};
    m.setFixedIdentity();
    m._fixed = down ? MATRIX::FixedEntries { 0, k, -k, 0 } : MATRIX::FixedEntries { k, 0, 0, k };
    m.tx = kSquare / 2;
    m.ty = kSquare / 2;
    ShapeRecords records(body, 3);
    records.styles({ FillStyle::gradient(type, m, { { 0, 0xff000000 }, { 255, 0xffffffff } }) }, {});
    records.styleChange({ .moveTo = std::make_pair(0, 0), .fill0 = 1u });
    records.straightEdge(kSquare, 0);
    records.straightEdge(0, kSquare);
    records.straightEdge(-kSquare, 0);
    records.straightEdge(0, -kSquare);
    records.end();
    tags.tag(kDefineShape3, body, HeaderForm::Long);
}

// Straight lines over the stage: a hairline across at y = 15 pixels and down at x = 15, and a line
// two pixels wide across at y = 40.
void defineLines(TagList& tags, uint16_t id)
{
    TagBody body;
    body.u16(id).rect(SRECT { 0, kTwips, 0, kTwips });
    ShapeRecords records(body, 3);
    LineStyle hairline;
    hairline.width = 0;
    LineStyle wide;
    wide.width = 40;
    records.styles({}, { hairline, wide });
    records.styleChange({ .moveTo = std::make_pair(100, 300), .line = 1u });
    records.straightEdge(1000, 0);
    records.styleChange({ .moveTo = std::make_pair(300, 500) });
    records.straightEdge(0, 600);
    records.styleChange({ .moveTo = std::make_pair(500, 800), .line = 2u });
    records.straightEdge(600, 0);
    records.end();
    tags.tag(kDefineShape3, body, HeaderForm::Long);
}

// The shapes and an empty sprite; the test places them.
std::vector<uint8_t> makeMovie()
{
    MovieFile file(10, SRECT { 0, kTwips, 0, kTwips }, 12);
    TagList& tags = file.tags();
    defineSquare(tags, kRed, 0xffd02020, 400);
    defineSquare(tags, kBlue, 0xff2040e0, 400);
    defineSquare(tags, kMaskSquare, 0xff000000, 360);
    // Half transparent: a mask drawn as a clip ignores its alpha, a cached mask multiplies by it.
    defineSquare(tags, kHalfMaskSquare, 0x80000000, 360);
    defineGradientSquare(tags, kAcross, 0x10, false);
    defineGradientSquare(tags, kDown, 0x10, true);
    defineGradientSquare(tags, kRadial, 0x12, false);
    defineLines(tags, kLines);
    tags.tag(kDefineSprite, TagBody().u16(kSprite).u16(1).u16(kShowFrame << 6).u16(0).take());
    tags.showFrame();
    tags.end();
    return file.serialize();
}

// A filter the GPU renderer has no pass for (it answers the shader filter's type): it inverts the
// colours by a colour matrix on the CPU.
class CpuOnlyFilter final : public BitmapFilter {
public:
    CpuOnlyFilter()
    {
        const float invert[20] = { -1, 0, 0, 1, 0, 0, -1, 0, 1, 0, 0, 0, -1, 1, 0, 0, 0, 0, 1, 0 };
        std::copy(invert, invert + 20, m_matrix.m);
        m_matrix.prepare();
    }
    int32_t apiClassCode() const override { return m_matrix.apiClassCode(); }
    int32_t typeId() const override { return kShader; }
    const char* className() const override { return "CpuOnlyFilter"; }
    void outputBounds(const SRECT& bounds, const SRECT& sourceRect, SRECT& outRect, int32_t factor,
        const FilterScale& scale) const override
    {
        m_matrix.outputBounds(bounds, sourceRect, outRect, factor, scale);
    }
    bool apply(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination, const SRECT& destRect,
        const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool) override
    {
        return m_matrix.apply(source, sourceRect, destination, destRect, bounds, scale, pool);
    }
    bool applyBand(const FilterJob& job) const override { return m_matrix.applyBand(job); }
    std::unique_ptr<BitmapFilter> clone() const override { return std::make_unique<CpuOnlyFilter>(); }
    bool equals(const BitmapFilter& other) const override { return other.typeId() == kShader; }

private:
    ColorMatrixFilter m_matrix;
};

class RootHost final : public TimelineHost {
public:
    bool createRootObject(ScriptThread& thread) override
    {
        thread.setRootObject(root);
        return root != nullptr;
    }
    SObject* root = nullptr;
};

// The offscreen layer the GPU renderer draws the stage into.
class StageLayer final : public RenderTargetOwner {
public:
    RenderTarget* renderTarget(GLRenderer&) override { return &layer; }
    RenderLayer layer;
};

class GpuCachedSurfacesTest : public DisplayNodeFixture {
public:
    void SetUp() override
    {
        auto opened = host::EglDevice::open();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        device = std::move(*opened);
        gpu = std::make_unique<GLGPUDisplayContext>(
            std::make_unique<host::EglPlatformSurface>(&owner, *device, profile), &testHost, kSide, kSide);
        ASSERT_TRUE(gpu->initialise());
        ASSERT_NE(gpu->acquireGPURenderer(), nullptr);
        renderer = gpu->renderer();
        ASSERT_TRUE(gpu->makeCurrent());
        ASSERT_TRUE(target.layer.setSize(*gpu, kSide, kSide));
        player.setRootMovieVersion(10);
        rootHost.root = stage.getRoot();
        bytes = makeMovie();
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->setHost(&rootHost);
        movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        ASSERT_EQ(movie->seekFrame(0, true), ScriptThread::kTagHandled);
        buffer.lockPixels(nullptr, 1);
        stage.mainSurface()->setPixelBuffer(&buffer);
        stage.updateStageMatrix(SRECT { 0, kTwips, 0, kTwips }, SRECT { 0, kSide, 0, kSide }, kShift, 0);
    }
    void TearDown() override
    {
        stage.setGPUInterface(nullptr);
        stage.mainSurface()->setPixelBuffer(nullptr);
        if (gpu)
            gpu->makeCurrent();
        destroyDisplayTree(stage.getRoot());
        if (renderer && renderer->shapeCache())
            renderer->shapeCache()->clear();
        target.layer.releaseGL(true);
        gpu.reset();
        device.reset();
    }

    SObject* place(SObject* parent, uint16_t character, uint16_t depth, int32_t tx, int32_t ty)
    {
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
        record.character = movie->findCharacter(character);
        record.depth = depth;
        record.matrix.setFixedIdentity();
        record.matrix.tx = tx;
        record.matrix.ty = ty;
        return DisplayListOperations::placeObject(&player, parent, record);
    }
    // A sprite at (200, 200) twips holding a red square and a blue one overlapping it.
    SObject* twoSquareSprite()
    {
        SObject* sprite = place(stage.getRoot(), kSprite, 1, 200, 200);
        EXPECT_NE(sprite, nullptr);
        if (!sprite)
            return nullptr;
        EXPECT_NE(place(sprite, kRed, 1, 0, 0), nullptr);
        EXPECT_NE(place(sprite, kBlue, 2, 200, 200), nullptr);
        return sprite;
    }
    DisplaySurface* surfaceOf(SObject* n)
    {
        DisplaySurface* own = n->filterSurface();
        if (!own) {
            own = new DisplaySurface(&stage, &player, &rasterHost, nullptr, nullptr);
            own->addRef();
            n->setFilterSurface(own);
        }
        n->invalidate(SObject::kNeedsRedraw);
        return own;
    }

    // The dirty pass over the whole stage (its dirty list then forgotten); without wholeStage only
    // what changed is laid out and redrawn in the surfaces.
    void layOut()
    {
        if (wholeStage)
            stage.invalidateAll();
        DirtyPass::invalidateDisplayList(stage);
        stage.mainSurface()->forgetDirtyRects();
    }
    // The whole stage painted by the software raster over white (0xAARRGGBB, rows top-down).
    std::vector<uint32_t> paintSoftware()
    {
        stage.setGPUInterface(nullptr);
        layOut();
        testing::paintStageArea(stage, buffer, { 0, kSide, 0, kSide }, kFactor);
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x)
                out.push_back(buffer.pixelAt(x, y) | 0xff000000u);
        return out;
    }
    // The whole stage drawn through the GPU renderer over white, read back.
    std::vector<uint32_t> paintGpu()
    {
        stage.setGPUInterface(renderer);
        renderer->begin();
        layOut();
        renderer->setSupersampleFactor(kFactor);
        renderer->setBitmapSmoothing(true);
        const SRECT whole { 0, kSide, 0, kSide };
        EXPECT_TRUE(renderer->beginFrameRects(target, &whole, 1, 0xffffffffu));
        RRaster& raster = *stage.raster();
        raster.attachTarget(&buffer, &whole, kFactor);
        raster.setClipRects(&whole, 1);
        raster.resetEdges();
        SObject* root = stage.getRoot();
        RenderContext context;
        NodeMatrices::parentRenderContext(root, context, nullptr, false);
        context.concat(root->matrix(), &root->colorTransform());
        RenderPass::render(root, raster, context, nullptr, nullptr, nullptr, false);
        raster.resetEdges();
        renderer->endFrame();
        std::vector<uint8_t> rgba(static_cast<size_t>(kSide * kSide * 4));
        gpu->bindFramebuffer(target.layer.framebuffer());
        gl().ReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        renderer->flushBitmapTextures();
        renderer->end();
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x) {
                const uint8_t* p = &rgba[static_cast<size_t>(((kSide - 1 - y) * kSide + x) * 4)];
                out.push_back(0xff000000u | uint32_t { p[0] } << 16 | uint32_t { p[1] } << 8 | p[2]);
            }
        }
        return out;
    }
    // Pixels off by more than two levels in a channel; the frame's pixels not white are counted too.
    // With interiorOnly, pixels of the software frame whose eight neighbours are not all of their
    // colour are left out (edges that are not upright differ by their anti-aliasing).
    static int32_t differences(const std::vector<uint32_t>& software, const std::vector<uint32_t>& gpuPixels,
        int32_t& drawn, int32_t& largest, bool interiorOnly = false)
    {
        int32_t different = 0;
        drawn = 0;
        largest = 0;
        for (size_t i = 0; i < software.size(); ++i) {
            drawn += software[i] != 0xffffffffu ? 1 : 0;
            const int32_t x = static_cast<int32_t>(i) % kSide;
            const int32_t y = static_cast<int32_t>(i) / kSide;
            if (interiorOnly) {
                if (x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1)
                    continue;
                bool uniform = true;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                        uniform = uniform && software[static_cast<size_t>((y + dy) * kSide + x + dx)] == software[i];
                if (!uniform)
                    continue;
            }
            int32_t worst = 0;
            for (int32_t shift = 0; shift < 24; shift += 8)
                worst = std::max(
                    worst, std::abs(int32_t((software[i] >> shift) & 255) - int32_t((gpuPixels[i] >> shift) & 255)));
            largest = std::max(largest, worst);
            different += worst > 2 ? 1 : 0;
        }
        return different;
    }

    std::unique_ptr<host::EglDevice> device;
    testing::TestSurfaceOwner owner { kSide, kSide };
    DeviceProfile profile;
    testing::TestHost testHost;
    std::unique_ptr<GLGPUDisplayContext> gpu;
    GLRenderer* renderer = nullptr;
    StageLayer target;
    testing::TestRasterHost rasterHost;
    DisplayList stage { &player, &rasterHost };
    RootHost rootHost;
    std::vector<uint8_t> bytes;
    std::unique_ptr<ScriptPlayer> movie;
    PixelBuffer buffer { kSide, kSide, PixelBuffer::kARGB32 };
    bool wholeStage = true;
};

// The same cached sprite through both paths, each case with the modes it sets on a fresh stage.
TEST_F(GpuCachedSurfacesTest, CachedSpritesLookAsTheSoftwareRasterDrawsThem)
{
    struct Case {
        const char* name;
        void (*decorate)(GpuCachedSurfacesTest& test, SObject* sprite);
        // The stage's pixel at (20, 20), the blue square's corner (0: not checked).
        uint32_t pixel20;
        // Only pixels inside areas of one colour are compared.
        bool interiorOnly = false;
        // The sprite is drawn through its surface's bitmap.
        bool enabled = true;
    };
    const Case cases[] = {
        { "cached, no filter",
            [](GpuCachedSurfacesTest& t, SObject* sprite) { t.surfaceOf(sprite)->setCacheAsBitmap(true); }, 0 },
        { "blur filter",
            [](GpuCachedSurfacesTest& t, SObject* sprite) {
                FilterList list;
                list.append(new BlurFilter());
                t.surfaceOf(sprite)->setFilters(std::move(list));
            },
            0 },
        // The tint is drawn into the content on the GPU, onto the filter's output on the raster.
        { "tinted under an identity colour matrix",
            [](GpuCachedSurfacesTest& t, SObject* sprite) {
                FilterList list;
                list.append(new ColorMatrixFilter());
                t.surfaceOf(sprite)->setFilters(std::move(list));
                ColorTransform tint = ColorTransform::identity();
                tint.redMultiplier = 128;
                tint.greenOffset = 64;
                tint.classify();
                sprite->setColorTransform(tint);
            },
            0xff1080e0u },
        // Filtered on the CPU between the GPU's draws: the sprite's colours inverted.
        { "a filter without a GPU side",
            [](GpuCachedSurfacesTest& t, SObject* sprite) {
                FilterList list;
                list.append(new CpuOnlyFilter());
                t.surfaceOf(sprite)->setFilters(std::move(list));
            },
            0xffdfbf1fu },
        { "cached mask, half transparent (its alpha)",
            [](GpuCachedSurfacesTest& t, SObject* sprite) {
                t.surfaceOf(sprite)->setCacheAsBitmap(true);
                SObject* mask = t.place(t.stage.getRoot(), kHalfMaskSquare, 2, 300, 300);
                t.surfaceOf(mask)->setCacheAsBitmap(true);
                sprite->setMask(mask);
            },
            0xff90a0f0u },
        { "mask drawn as a clip",
            [](GpuCachedSurfacesTest& t, SObject* sprite) {
                t.surfaceOf(sprite)->setCacheAsBitmap(true);
                SObject* mask = t.place(t.stage.getRoot(), kMaskSquare, 2, 300, 300);
                sprite->setMask(mask);
            },
            0xff2040e0u },
        { "cached scroll rectangle",
            [](GpuCachedSurfacesTest& t, SObject* sprite) {
                t.surfaceOf(sprite)->setCacheAsBitmap(true);
                t.surfaceOf(sprite)->setScrollRect(true, 4, 3, 24, 20);
            },
            0 },
        // A scroll rectangle alone makes no bitmap: the sprite is drawn directly inside it.
        { "scroll rectangle drawn directly",
            [](GpuCachedSurfacesTest& t, SObject* sprite) { t.surfaceOf(sprite)->setScrollRect(true, 4, 3, 24, 20); },
            0, false, false },
        // Drawn directly, the background too lies inside the mask.
        { "scroll rectangle over an opaque background inside a mask, drawn directly",
            [](GpuCachedSurfacesTest& t, SObject* sprite) {
                t.surfaceOf(sprite)->setScrollRect(true, 4, 3, 30, 26);
                t.surfaceOf(sprite)->setOpaqueBackground(true, 0x30c060);
                SObject* mask = t.place(t.stage.getRoot(), kMaskSquare, 2, 300, 300);
                sprite->setMask(mask);
            },
            0xff2040e0u, false, false },
        // Faded once, by the compositing: the blended sprite's level applies no colour transform.
        { "alpha fade and multiply blend",
            [](GpuCachedSurfacesTest& t, SObject* sprite) {
                t.surfaceOf(sprite)->setCacheAsBitmap(true);
                sprite->setBlendMode(3);
                ColorTransform fade = ColorTransform::identity();
                fade.alphaMultiplier = 128;
                fade.classify();
                sprite->setColorTransform(fade);
            },
            0xff90a0f0u },
        { "opaque background",
            [](GpuCachedSurfacesTest& t, SObject* sprite) {
                t.surfaceOf(sprite)->setCacheAsBitmap(true);
                t.surfaceOf(sprite)->setOpaqueBackground(true, 0x30c060);
            },
            0 },
        { "turned scroll rectangle over an opaque background",
            [](GpuCachedSurfacesTest& t, SObject* sprite) {
                sprite->matrix().setRotationFixed(30 << 16);
                sprite->matrix().tx = 500;
                sprite->matrix().ty = 100;
                t.surfaceOf(sprite)->setScrollRect(true, 2, 2, 30, 26);
                t.surfaceOf(sprite)->setOpaqueBackground(true, 0x30c060);
                // The identity: the surface draws into a bitmap under the turned matrix.
                FilterList list;
                list.append(new ColorMatrixFilter());
                t.surfaceOf(sprite)->setFilters(std::move(list));
            },
            0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyDisplayTree(stage.getRoot());
        SObject* sprite = twoSquareSprite();
        ASSERT_NE(sprite, nullptr);
        c.decorate(*this, sprite);
        // The first frame makes the surfaces; the second lays them out at the stage's factor.
        paintSoftware();
        const std::vector<uint32_t> software = paintSoftware();
        paintGpu();
        const std::vector<uint32_t> gpuPixels = paintGpu();
        DisplaySurface* own = sprite->filterSurface();
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->enabled(), c.enabled);
        EXPECT_FALSE(own->gpuUpdateFailed());
        // Its pixels are the renderer's.
        bool restored = false;
        if (c.enabled) {
            ASSERT_NE(own->pixelBuffer(), nullptr);
            EXPECT_TRUE(renderer->prepareSurfaceBuffer(*own->pixelBuffer(), restored));
        }
        int32_t drawn = 0;
        int32_t largest = 0;
        EXPECT_EQ(differences(software, gpuPixels, drawn, largest, c.interiorOnly), 0)
            << "largest difference " << largest;
        EXPECT_GT(drawn, 250);
        // Inside the blue square: a cached mask lets half of the blue through, and so does the fade.
        if (c.pixel20) {
            EXPECT_EQ(software[static_cast<size_t>(20 * kSide + 20)], c.pixel20);
        }
        // Back on the software raster, the surface's textures give way to memory bitmaps.
        EXPECT_EQ(paintSoftware(), software);
    }
}

// Steep gradients (six levels a pixel) drawn on the stage and inside cached sprites (plain, filtered
// by an identity colour matrix, blurred: the filter bitmap larger than the content) at whole and
// fractional pixel positions: the GPU reads the ramp where the software raster does, a pixel's
// top-left corner, so interior pixels are within two levels (half a pixel away they are three). The
// GPU's ramp keeps opaque texels premultiplied (a level darker than the raster's ramp) and takes an
// exact radius where the raster takes the integer root of whole steps: a radial gradient may differ
// by three.
TEST_F(GpuCachedSurfacesTest, SteepGradientsMatchTheSoftwareRasterOnTheStageAndInCachedSprites)
{
    const struct {
        const char* name;
        uint16_t shape;
        int32_t tolerance;
    } shapes[] = { { "linear across", kAcross, 2 }, { "linear down", kDown, 2 }, { "radial", kRadial, 3 } };
    enum Surface { kStage, kCached, kColorMatrix, kBlurred };
    const char* surfaceNames[] = { "on the stage", "cached", "identity colour matrix", "blurred" };
    for (const auto& shape : shapes) {
        for (int32_t surface = kStage; surface <= kBlurred; ++surface) {
            for (const auto& [tx, ty] : { std::pair { 0, 0 }, std::pair { 10, 5 } }) {
                SCOPED_TRACE(std::string(shape.name) + ", " + surfaceNames[surface] + ", at " + std::to_string(tx) + ","
                    + std::to_string(ty));
                destroyDisplayTree(stage.getRoot());
                SObject* sprite = place(stage.getRoot(), kSprite, 1, 200 + tx, 200 + ty);
                ASSERT_NE(sprite, nullptr);
                ASSERT_NE(place(sprite, shape.shape, 1, 0, 0), nullptr);
                if (surface == kCached)
                    surfaceOf(sprite)->setCacheAsBitmap(true);
                if (surface == kColorMatrix || surface == kBlurred) {
                    FilterList list;
                    if (surface == kColorMatrix)
                        list.append(new ColorMatrixFilter());
                    else
                        list.append(new BlurFilter());
                    surfaceOf(sprite)->setFilters(std::move(list));
                }
                paintSoftware();
                const std::vector<uint32_t> software = paintSoftware();
                paintGpu();
                const std::vector<uint32_t> gpuPixels = paintGpu();
                if (surface != kStage) {
                    ASSERT_NE(sprite->filterSurface(), nullptr);
                    EXPECT_TRUE(sprite->filterSurface()->enabled());
                    EXPECT_FALSE(sprite->filterSurface()->gpuUpdateFailed());
                }
                // The square's pixels two in from its edges (a blur softens the edges further in).
                const int32_t inset = surface == kBlurred ? 5 : 2;
                int32_t different = 0, largest = 0, compared = 0;
                for (int32_t y = 10 + inset; y < 50 - inset; ++y) {
                    for (int32_t x = 10 + inset; x < 50 - inset; ++x) {
                        const uint32_t a = software[static_cast<size_t>(y * kSide + x)];
                        const uint32_t b = gpuPixels[static_cast<size_t>(y * kSide + x)];
                        int32_t worst = 0;
                        for (int32_t sh = 0; sh < 24; sh += 8)
                            worst = std::max(worst, std::abs(int32_t((a >> sh) & 255) - int32_t((b >> sh) & 255)));
                        largest = std::max(largest, worst);
                        different += worst > shape.tolerance ? 1 : 0;
                        ++compared;
                    }
                }
                EXPECT_EQ(different, 0) << "of " << compared << ", largest difference " << largest;
            }
        }
    }
}

// Lines of one and two device pixels, on the stage and in a cached sprite: the GPU draws them over
// the device pixels the software raster covers (a hairline from its path down or right, a wider
// line centred on it). Only the lines' length away from their ends is compared.
TEST_F(GpuCachedSurfacesTest, HairlinesCoverTheSoftwareRastersPixels)
{
    for (bool cached : { false, true }) {
        SCOPED_TRACE(cached ? "cached" : "on the stage");
        destroyDisplayTree(stage.getRoot());
        SObject* sprite = place(stage.getRoot(), kSprite, 1, 0, 0);
        ASSERT_NE(sprite, nullptr);
        ASSERT_NE(place(sprite, kLines, 1, 0, 0), nullptr);
        if (cached)
            surfaceOf(sprite)->setCacheAsBitmap(true);
        paintSoftware();
        const std::vector<uint32_t> software = paintSoftware();
        paintGpu();
        const std::vector<uint32_t> gpuPixels = paintGpu();
        auto at = [](const std::vector<uint32_t>& p, int32_t x, int32_t y) {
            return p[static_cast<size_t>(y * kSide + x)] & 255;
        };
        const struct {
            const char* name;
            bool across;
            int32_t line, from, to;
        } lines[] = { { "hairline across", true, 15, 10, 50 }, { "hairline down", false, 15, 30, 50 },
            { "two pixels across", true, 40, 30, 50 } };
        for (const auto& line : lines) {
            SCOPED_TRACE(line.name);
            int32_t covered = 0;
            for (int32_t across = line.line - 2; across <= line.line + 2; ++across) {
                for (int32_t along = line.from; along < line.to; ++along) {
                    const int32_t x = line.across ? along : across;
                    const int32_t y = line.across ? across : along;
                    covered += at(software, x, y) < 128 ? 1 : 0;
                    ASSERT_NEAR(int32_t(at(gpuPixels, x, y)), int32_t(at(software, x, y)), 2) << x << "," << y;
                }
            }
            EXPECT_EQ(covered, (line.to - line.from) * (line.name[0] == 't' ? 2 : 1));
        }
    }
}

// A cached sprite that does not change is drawn into its texture at its first frame and composited
// from it at the next two; a change inside it draws it again, and so does the loss of its texture.
TEST_F(GpuCachedSurfacesTest, AnUnchangedCachedSpriteIsDrawnIntoItsTextureOnce)
{
    SObject* sprite = twoSquareSprite();
    ASSERT_NE(sprite, nullptr);
    surfaceOf(sprite)->setCacheAsBitmap(true);
    const int32_t before = renderer->surfaceFramesBegun();
    paintGpu();
    const std::vector<uint32_t> first = paintGpu();
    const std::vector<uint32_t> second = paintGpu();
    EXPECT_EQ(renderer->surfaceFramesBegun(), before + 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second[static_cast<size_t>(12 * kSide + 12)], 0xffd02020u);

    SObject* blue = sprite->firstChild()->nextSibling();
    ASSERT_NE(blue, nullptr);
    blue->matrix().tx += 100;
    blue->invalidate(SObject::kNeedsRedraw);
    const std::vector<uint32_t> moved = paintGpu();
    EXPECT_EQ(renderer->surfaceFramesBegun(), before + 2);
    EXPECT_EQ(moved[static_cast<size_t>(35 * kSide + 41)], 0xff2040e0u);
    EXPECT_EQ(second[static_cast<size_t>(35 * kSide + 41)], 0xffffffffu);

    // The renderer's GL state goes (a lost context): the texture is made again and drawn whole.
    renderer->releaseGL();
    EXPECT_EQ(paintGpu(), moved);
    EXPECT_EQ(renderer->surfaceFramesBegun(), before + 3);
}

// A sprite turned about its vertical axis in 3-D is drawn as one projected plane of its flat bitmap:
// the same through the GPU as through the software raster (inside areas of one colour), narrower
// than flat, and a tap on the projected blue square hits that square at the local point the stage's
// projection gives back; a tap where the flat sprite was, but the turned one is not, misses it.
TEST_F(GpuCachedSurfacesTest, AClipTurnedIn3DDrawsTheSameBothWaysAndATapHitsItsLocalPoint)
{
    // The stage's own perspective: 55 degrees, centred on the 64-pixel stage.
    stage.getRoot()->setPerspectiveProjection(
        new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix())));
    SObject* sprite = twoSquareSprite();
    ASSERT_NE(sprite, nullptr);
    surfaceOf(sprite);
    Node3D::ensure3DSurface(sprite);
    DisplaySurface* own = sprite->filterSurface();
    ProjectedSurfaceRecord* record = own->record3D();
    ASSERT_NE(record, nullptr);
    Matrix4x4::axisRotation(record->matrix, 1, 40 * M_PI / 180, true);
    Matrix4x4::translation(record->matrix, 200, 200, 0, false);

    paintSoftware();
    const std::vector<uint32_t> software = paintSoftware();
    EXPECT_TRUE(own->enabled());
    EXPECT_EQ(record->pointCount, 4);
    EXPECT_EQ(record->kind, ProjectedSurfaceRecord::kFlattened);
    paintGpu();
    const std::vector<uint32_t> gpuPixels = paintGpu();
    EXPECT_FALSE(own->gpuUpdateFailed());
    int32_t drawn = 0;
    int32_t largest = 0;
    EXPECT_EQ(differences(software, gpuPixels, drawn, largest, true), 0) << "largest difference " << largest;
    EXPECT_GT(drawn, 250);
    // Flat, the blue square covers pixels 20..40 across; turned, its far side comes nearer.
    EXPECT_EQ(software[static_cast<size_t>(30 * kSide + 25)], 0xff2040e0u);
    EXPECT_EQ(software[static_cast<size_t>(30 * kSide + 37)], 0xffffffffu);
    EXPECT_EQ(gpuPixels[static_cast<size_t>(30 * kSide + 37)], 0xffffffffu);

    // Where the sprite's local point (450, 450) twips, inside the blue square, is shown.
    const PerspectiveRecord* projection = record->projection;
    ASSERT_NE(projection, nullptr);
    const float local[4] = { 450, 450, 0, 1 };
    float eye[4];
    Matrix4x4::transformVectors4(record->working, eye, local, 1);
    ASSERT_GT(eye[2], 0);
    const double deviceX = projection->deviceProjection.at(0, 0) * eye[0] / eye[2] + projection->deviceCenterX;
    const double deviceY = projection->deviceProjection.at(1, 1) * eye[1] / eye[2] + projection->deviceCenterY;
    auto tap = [&](double x, double y) {
        RenderContext context;
        NodeMatrices::parentRenderContext(stage.getRoot(), context, nullptr, false);
        SObject* hit = nullptr;
        const SPOINT point { static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y)) };
        HitTesting::hitTest(stage.getRoot(), hit, context, nullptr, point, point, nullptr, false, 0, nullptr);
        return hit;
    };
    SObject* blue = sprite->firstChild()->nextSibling();
    EXPECT_EQ(tap(deviceX, deviceY), blue);
    double localX = 0, localY = 0;
    ASSERT_TRUE(Node3D::unprojectPoint(sprite, deviceX / kFactor, deviceY / kFactor, localX, localY));
    EXPECT_NEAR(localX, 22.5, 0.1);
    EXPECT_NEAR(localY, 22.5, 0.1);
    MATRIX inSurface;
    SPOINT onPlane;
    ASSERT_TRUE(Node3D::mapPointThroughProjection(*record, sprite, inSurface, onPlane,
        { static_cast<int32_t>(std::lround(deviceX)), static_cast<int32_t>(std::lround(deviceY)) }));
    SPOINT expected;
    inSurface.transformPoint({ 450, 450 }, expected);
    EXPECT_NEAR(onPlane.x, expected.x, 2);
    EXPECT_NEAR(onPlane.y, expected.y, 2);
    const SObject* missed = tap((37 + 0.5) * kFactor, (30 + 0.5) * kFactor);
    EXPECT_NE(missed, blue);
    EXPECT_NE(missed, sprite->firstChild());
}

// More 3-D sprites through both paths: a blurred one turned about its horizontal axis (its filter
// bitmap is the plane), one shrunk along z and moved back, and one moved nearer than the near plane,
// which draws nothing and is not hit.
TEST_F(GpuCachedSurfacesTest, ProjectedPlanesLookTheSameBothWays)
{
    struct Case {
        const char* name;
        void (*place)(Matrix4x4& matrix);
        bool blurred;
        bool drawn;
    };
    const Case cases[] = {
        { "blurred, turned about x",
            [](Matrix4x4& m) {
                Matrix4x4::axisRotation(m, 0, -35 * M_PI / 180, true);
                Matrix4x4::translation(m, 200, 200, 0, false);
            },
            true, true },
        { "turned about z and moved back",
            [](Matrix4x4& m) {
                Matrix4x4::axisRotation(m, 2, 20 * M_PI / 180, true);
                Matrix4x4::translation(m, 200, 200, 600, false);
            },
            false, true },
        { "nearer than the near plane",
            [](Matrix4x4& m) {
                Matrix4x4::axisRotation(m, 1, 10 * M_PI / 180, true);
                Matrix4x4::translation(m, 200, 200, -2000, false);
            },
            false, false },
    };
    stage.getRoot()->setPerspectiveProjection(
        new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix())));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyDisplayTree(stage.getRoot());
        SObject* sprite = twoSquareSprite();
        ASSERT_NE(sprite, nullptr);
        if (c.blurred) {
            FilterList list;
            list.append(new BlurFilter());
            surfaceOf(sprite)->setFilters(std::move(list));
        }
        Node3D::ensure3DSurface(sprite);
        ProjectedSurfaceRecord* record = sprite->filterSurface()->record3D();
        ASSERT_NE(record, nullptr);
        c.place(record->matrix);
        paintSoftware();
        const std::vector<uint32_t> software = paintSoftware();
        paintGpu();
        const std::vector<uint32_t> gpuPixels = paintGpu();
        int32_t drawn = 0;
        int32_t largest = 0;
        EXPECT_EQ(differences(software, gpuPixels, drawn, largest, true), 0) << "largest difference " << largest;
        if (c.drawn) {
            EXPECT_GT(drawn, 150);
            EXPECT_TRUE(sprite->filterSurface()->enabled());
        } else {
            EXPECT_EQ(drawn, 0);
            EXPECT_FALSE(record->inView());
            // Nothing to tap where the flat sprite would lie.
            RenderContext context;
            NodeMatrices::parentRenderContext(stage.getRoot(), context, nullptr, false);
            SObject* hit = nullptr;
            const SPOINT point { 15 * kFactor, 15 * kFactor };
            HitTesting::hitTest(stage.getRoot(), hit, context, nullptr, point, point, nullptr, false, 0, nullptr);
            EXPECT_EQ(hit, nullptr);
        }
    }
}

// A 3-D container with a 3-D child: the child is laid out under the container's working matrix and
// drawn as its own plane into the stage over the container's own drawing (a plane of its own), the
// same through both paths, and a tap reaches the child's square.
TEST_F(GpuCachedSurfacesTest, AChildTurnedInsideATurnedContainerIsItsOwnPlane)
{
    stage.getRoot()->setPerspectiveProjection(
        new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix())));
    SObject* container = place(stage.getRoot(), kSprite, 1, 0, 0);
    ASSERT_NE(container, nullptr);
    SObject* sprite = place(container, kSprite, 1, 200, 200);
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(place(sprite, kRed, 1, 0, 0), nullptr);
    SObject* blue = place(sprite, kBlue, 2, 200, 200);
    ASSERT_NE(blue, nullptr);
    // The container's own content: a green rectangle behind its child.
    DrawingCommandList* drawing = DrawingCommandList::ensure(container);
    drawing->beginFill(container, 0x30c060, 100, false);
    drawing->moveTo(container, 0, 0);
    drawing->lineTo(container, 1100, 0);
    drawing->lineTo(container, 1100, 1100);
    drawing->lineTo(container, 0, 1100);
    drawing->endFill(container);
    Node3D::ensure3DSurface(container);
    Node3D::ensure3DSurface(sprite);
    ProjectedSurfaceRecord* outer = container->filterSurface()->record3D();
    ProjectedSurfaceRecord* inner = sprite->filterSurface()->record3D();
    Matrix4x4::axisRotation(outer->matrix, 0, 25 * M_PI / 180, true);
    Matrix4x4::translation(outer->matrix, 100, 100, 0, false);
    Matrix4x4::axisRotation(inner->matrix, 1, -30 * M_PI / 180, true);
    Matrix4x4::translation(inner->matrix, 200, 200, 0, false);

    paintSoftware();
    const std::vector<uint32_t> software = paintSoftware();
    EXPECT_TRUE(outer->projectsChildren);
    EXPECT_TRUE(outer->inView());
    EXPECT_TRUE(container->filterSurface()->enabled());
    EXPECT_TRUE(sprite->filterSurface()->enabled());
    // Turned about x, the green rectangle's far bottom edge comes up from its flat 60 pixels.
    EXPECT_EQ(software[static_cast<size_t>(58 * kSide + 8)], 0xffffffffu);
    EXPECT_EQ(software[static_cast<size_t>(30 * kSide + 45)], 0xff30c060u);
    Matrix4x4 expected;
    multiplyMatrix4x4(expected, inner->matrix, outer->working);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(inner->working.m[i], expected.m[i]) << i;
    paintGpu();
    const std::vector<uint32_t> gpuPixels = paintGpu();
    int32_t drawn = 0;
    int32_t largest = 0;
    EXPECT_EQ(differences(software, gpuPixels, drawn, largest, true), 0) << "largest difference " << largest;
    EXPECT_GT(drawn, 250);

    const float local[4] = { 450, 450, 0, 1 };
    float eye[4];
    Matrix4x4::transformVectors4(inner->working, eye, local, 1);
    ASSERT_GT(eye[2], 0);
    const PerspectiveRecord* projection = inner->projection;
    ASSERT_NE(projection, nullptr);
    const SPOINT point { static_cast<int32_t>(std::lround(
                             projection->deviceProjection.at(0, 0) * eye[0] / eye[2] + projection->deviceCenterX)),
        static_cast<int32_t>(
            std::lround(projection->deviceProjection.at(1, 1) * eye[1] / eye[2] + projection->deviceCenterY)) };
    RenderContext context;
    NodeMatrices::parentRenderContext(stage.getRoot(), context, nullptr, false);
    SObject* hit = nullptr;
    HitTesting::hitTest(stage.getRoot(), hit, context, nullptr, point, point, nullptr, false, 0, nullptr);
    EXPECT_EQ(hit, blue);
}

// A turned sprite inside a cached flat sprite: its plane is drawn into the flat sprite's bitmap, moved
// by that bitmap's origin, the same through both paths.
TEST_F(GpuCachedSurfacesTest, APlaneInsideACachedSpriteIsDrawnIntoItsBitmap)
{
    stage.getRoot()->setPerspectiveProjection(
        new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix())));
    SObject* holder = place(stage.getRoot(), kSprite, 1, 60, 60);
    ASSERT_NE(holder, nullptr);
    SObject* sprite = place(holder, kSprite, 1, 200, 200);
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(place(sprite, kRed, 1, 0, 0), nullptr);
    ASSERT_NE(place(sprite, kBlue, 2, 200, 200), nullptr);
    ASSERT_NE(place(holder, kBlue, 2, 0, 0), nullptr);
    surfaceOf(holder)->setCacheAsBitmap(true);
    Node3D::ensure3DSurface(sprite);
    ProjectedSurfaceRecord* record = sprite->filterSurface()->record3D();
    Matrix4x4::axisRotation(record->matrix, 1, -30 * M_PI / 180, true);
    Matrix4x4::translation(record->matrix, 200, 200, 0, false);
    paintSoftware();
    const std::vector<uint32_t> software = paintSoftware();
    EXPECT_TRUE(holder->filterSurface()->enabled());
    EXPECT_TRUE(sprite->filterSurface()->enabled());
    EXPECT_EQ(sprite->surface(), holder->filterSurface());
    EXPECT_NE(record->ancestorOffsetX, 0);
    paintGpu();
    const std::vector<uint32_t> gpuPixels = paintGpu();
    int32_t drawn = 0;
    int32_t largest = 0;
    EXPECT_EQ(differences(software, gpuPixels, drawn, largest, true), 0) << "largest difference " << largest;
    EXPECT_GT(drawn, 250);
}

// A turned container whose turned child is a plane of its own, inside a flat sprite: caching the flat
// sprite moves neither plane (both are drawn into its bitmap at its origin).
TEST_F(GpuCachedSurfacesTest, PlanesOfAContainerInsideACachedSpriteStayWhereTheyWere)
{
    stage.getRoot()->setPerspectiveProjection(
        new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix())));
    SObject* holder = place(stage.getRoot(), kSprite, 1, 60, 60);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(place(holder, kBlue, 1, 0, 0), nullptr);
    SObject* container = place(holder, kSprite, 2, 100, 100);
    ASSERT_NE(container, nullptr);
    // The container's own content: a green rectangle behind its children.
    DrawingCommandList* drawing = DrawingCommandList::ensure(container);
    drawing->beginFill(container, 0x30c060, 100, false);
    drawing->moveTo(container, 0, 0);
    drawing->lineTo(container, 900, 0);
    drawing->lineTo(container, 900, 900);
    drawing->lineTo(container, 0, 900);
    drawing->endFill(container);
    ASSERT_NE(place(container, kRed, 1, 0, 0), nullptr);
    SObject* sprite = place(container, kSprite, 2, 200, 200);
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(place(sprite, kBlue, 1, 0, 0), nullptr);
    Node3D::ensure3DSurface(container);
    Node3D::ensure3DSurface(sprite);
    ProjectedSurfaceRecord* outer = container->filterSurface()->record3D();
    ProjectedSurfaceRecord* inner = sprite->filterSurface()->record3D();
    Matrix4x4::axisRotation(outer->matrix, 0, 20 * M_PI / 180, true);
    Matrix4x4::translation(outer->matrix, 100, 100, 0, false);
    Matrix4x4::axisRotation(inner->matrix, 1, -30 * M_PI / 180, true);
    Matrix4x4::translation(inner->matrix, 200, 200, 0, false);
    paintSoftware();
    const std::vector<uint32_t> flat = paintSoftware();
    ASSERT_TRUE(outer->projectsChildren);
    ASSERT_TRUE(outer->inView());

    surfaceOf(holder)->setCacheAsBitmap(true);
    paintSoftware();
    const std::vector<uint32_t> cached = paintSoftware();
    ASSERT_TRUE(holder->filterSurface()->enabled());
    ASSERT_TRUE(container->filterSurface()->enabled());
    EXPECT_NE(outer->ancestorOffsetX, 0);
    EXPECT_EQ(inner->ancestorOffsetX, outer->ancestorOffsetX);
    EXPECT_EQ(inner->ancestorOffsetY, outer->ancestorOffsetY);
    int32_t drawn = 0;
    int32_t largest = 0;
    EXPECT_EQ(differences(flat, cached, drawn, largest, true), 0) << "largest difference " << largest;
    EXPECT_GT(drawn, 250);
    paintGpu();
    const std::vector<uint32_t> gpuPixels = paintGpu();
    EXPECT_EQ(differences(cached, gpuPixels, drawn, largest, true), 0) << "largest difference " << largest;
}

// A clip layer among the children of a 3-D node whose children are planes of their own belongs to no
// plane: it is not drawn and clips nothing, the same through both paths.
TEST_F(GpuCachedSurfacesTest, AClipLayerAmongProjectedChildrenIsNotDrawnAndClipsNothing)
{
    stage.getRoot()->setPerspectiveProjection(
        new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix())));
    SObject* container = place(stage.getRoot(), kSprite, 1, 100, 100);
    ASSERT_NE(container, nullptr);
    DrawingCommandList* drawing = DrawingCommandList::ensure(container);
    drawing->beginFill(container, 0x30c060, 100, false);
    drawing->moveTo(container, 0, 0);
    drawing->lineTo(container, 100, 0);
    drawing->lineTo(container, 100, 100);
    drawing->lineTo(container, 0, 100);
    drawing->endFill(container);
    SObject* sprite = place(container, kSprite, 2, 100, 100);
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(place(sprite, kRed, 1, 0, 0), nullptr);
    Node3D::ensure3DSurface(container);
    Node3D::ensure3DSurface(sprite);
    paintSoftware();
    const std::vector<uint32_t> unclipped = paintSoftware();
    ASSERT_TRUE(container->filterSurface()->record3D()->projectsChildren);

    // Black, 18 pixels square at the container's origin, over depth 2.
    SObject* clipLayer = place(container, kMaskSquare, 1, 0, 0);
    ASSERT_NE(clipLayer, nullptr);
    clipLayer->setClipDepth(2);
    paintSoftware();
    const std::vector<uint32_t> software = paintSoftware();
    int32_t drawn = 0;
    int32_t largest = 0;
    EXPECT_EQ(differences(unclipped, software, drawn, largest), 0) << "largest difference " << largest;
    paintGpu();
    const std::vector<uint32_t> gpuPixels = paintGpu();
    EXPECT_EQ(differences(software, gpuPixels, drawn, largest, true), 0) << "largest difference " << largest;
    EXPECT_GT(drawn, 250);
}

// A 3-D container (a filter or a blend mode keeps its children from being flattened) holds its own
// content, flat in its parent's space, and its two children, turned about their vertical axes, as
// planes in one bitmap composited flat: with an identity colour matrix or the layer blend mode the
// picture is the one of the same container without either (its content a plane of the stage at the
// focal length, its children planes of the stage), through both paths; a colour matrix that swaps
// red and blue reaches the content and both planes alike. A child turned further between two frames
// is redrawn into the bitmap as a stage drawn afresh shows it. A tap on a plane hits that child's
// square, one on the flat content the container.
TEST_F(GpuCachedSurfacesTest, AContainerHoldsItsFlatContentAndItsChildrensPlanesInOneBitmap)
{
    stage.getRoot()->setPerspectiveProjection(
        new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix())));
    enum class Decoration { kNone, kIdentityFilter, kLayerBlend, kSwapRedBlue };
    struct Scene {
        SObject* container = nullptr;
        SObject* children[2] = {};
        SObject* squares[2] = {};
    };
    auto build = [&](Decoration decoration) {
        Scene scene;
        destroyDisplayTree(stage.getRoot());
        SObject* container = place(stage.getRoot(), kSprite, 1, 100, 100);
        EXPECT_NE(container, nullptr);
        if (!container)
            return scene;
        scene.container = container;
        // The container's own content: a green rectangle, 20 x 55 pixels at (5, 5).
        DrawingCommandList* drawing = DrawingCommandList::ensure(container);
        drawing->beginFill(container, 0x30c060, 100, false);
        drawing->moveTo(container, 0, 0);
        drawing->lineTo(container, 400, 0);
        drawing->lineTo(container, 400, 1100);
        drawing->lineTo(container, 0, 1100);
        drawing->endFill(container);
        for (int32_t i = 0; i < 2; ++i) {
            SObject* child = place(container, kSprite, static_cast<uint16_t>(i + 1), 0, 0);
            EXPECT_NE(child, nullptr);
            if (!child)
                return scene;
            scene.children[i] = child;
            scene.squares[i] = place(child, kRed, 1, 0, 0);
            Node3D::ensure3DSurface(child);
        }
        if (decoration == Decoration::kIdentityFilter || decoration == Decoration::kSwapRedBlue) {
            auto* matrix = new ColorMatrixFilter();
            if (decoration == Decoration::kSwapRedBlue) {
                std::fill(std::begin(matrix->m), std::end(matrix->m), 0.0f);
                matrix->m[2] = matrix->m[6] = matrix->m[10] = matrix->m[18] = 1;
                matrix->prepare();
            }
            FilterList list;
            list.append(matrix);
            surfaceOf(container)->setFilters(std::move(list));
        }
        if (decoration == Decoration::kLayerBlend)
            container->setBlendMode(2);
        Node3D::ensure3DSurface(container);
        // The children at (30, 10) and (30, 40) pixels, each turned 40 degrees about its left edge.
        for (int32_t i = 0; i < 2; ++i) {
            ProjectedSurfaceRecord* record = scene.children[i]->filterSurface()->record3D();
            Matrix4x4::axisRotation(record->matrix, 1, 40 * M_PI / 180, true);
            Matrix4x4::translation(record->matrix, 500, 100 + 600 * i, 0, false);
        }
        return scene;
    };
    // Where a child's local point (twips) is shown on the stage (raster units).
    auto shownAt = [](SObject* child, float x, float y) {
        const ProjectedSurfaceRecord* record = child->filterSurface()->record3D();
        const float local[4] = { x, y, 0, 1 };
        float eye[4];
        Matrix4x4::transformVectors4(record->working, eye, local, 1);
        const PerspectiveRecord* projection = record->projection;
        return SPOINT { static_cast<int32_t>(std::lround(
                            projection->deviceProjection.at(0, 0) * eye[0] / eye[2] + projection->deviceCenterX)),
            static_cast<int32_t>(
                std::lround(projection->deviceProjection.at(1, 1) * eye[1] / eye[2] + projection->deviceCenterY)) };
    };
    auto tap = [&](SPOINT point) {
        RenderContext context;
        NodeMatrices::parentRenderContext(stage.getRoot(), context, nullptr, false);
        SObject* hit = nullptr;
        HitTesting::hitTest(stage.getRoot(), hit, context, nullptr, point, point, nullptr, false, 0, nullptr);
        return hit;
    };
    auto pixel = [](const std::vector<uint32_t>& frame, int32_t x, int32_t y) {
        return frame[static_cast<size_t>(y * kSide + x)];
    };

    // The frame right of the container's own content (pixels from x = 26): its children's planes.
    auto planesOnly = [](std::vector<uint32_t> frame) {
        for (int32_t y = 0; y < kSide; ++y)
            std::fill_n(frame.begin() + y * kSide, 26, 0xffffffffu);
        return frame;
    };
    Scene flat = build(Decoration::kNone);
    ASSERT_NE(flat.squares[1], nullptr);
    paintSoftware();
    const std::vector<uint32_t> reference = paintSoftware();
    ASSERT_EQ(flat.container->filterSurface()->record3D()->kind, ProjectedSurfaceRecord::kFlattened);
    EXPECT_EQ(pixel(reference, 15, 30), 0xff30c060u);
    EXPECT_EQ(pixel(reference, 22, 58), 0xff30c060u);
    const SPOINT firstPlane = shownAt(flat.children[0], 100, 200);
    EXPECT_EQ(pixel(reference, firstPlane.x / kFactor, firstPlane.y / kFactor), 0xffd02020u);
    // Turned, the square's far side comes nearer: a trapezoid between x = 30 and 48 pixels.
    EXPECT_EQ(pixel(reference, 50, 20), 0xffffffffu);
    EXPECT_EQ(pixel(reference, 31, 7), 0xffffffffu);

    for (Decoration decoration : { Decoration::kIdentityFilter, Decoration::kLayerBlend, Decoration::kSwapRedBlue }) {
        SCOPED_TRACE(static_cast<int>(decoration));
        Scene scene = build(decoration);
        ASSERT_NE(scene.squares[1], nullptr);
        DisplaySurface* own = scene.container->filterSurface();
        paintSoftware();
        const std::vector<uint32_t> software = paintSoftware();
        ASSERT_EQ(own->record3D()->kind, ProjectedSurfaceRecord::kContainer);
        EXPECT_TRUE(own->enabled());
        for (SObject* child : scene.children) {
            EXPECT_EQ(child->surface(), own);
            EXPECT_TRUE(child->filterSurface()->enabled());
            // The plane is drawn into the container's bitmap, moved by its origin.
            EXPECT_EQ(child->filterSurface()->record3D()->ancestorOffsetX, own->originX);
            EXPECT_EQ(child->filterSurface()->record3D()->ancestorOffsetY, own->originY);
        }
        paintGpu();
        const std::vector<uint32_t> gpuPixels = paintGpu();
        EXPECT_FALSE(own->gpuUpdateFailed());
        int32_t drawn = 0;
        int32_t largest = 0;
        EXPECT_EQ(differences(software, gpuPixels, drawn, largest, true), 0) << "largest difference " << largest;
        EXPECT_GT(drawn, 900);
        // The container's own content is drawn in its parent's space, its own 3-D placement (the
        // (5, 5) pixels it was placed at) not applied: the green rectangle covers 0..20 x 0..55.
        const uint32_t green = decoration == Decoration::kSwapRedBlue ? 0xff60c030u : 0xff30c060u;
        for (const std::vector<uint32_t>* frame : { &software, &gpuPixels }) {
            EXPECT_EQ(pixel(*frame, 0, 0), green);
            EXPECT_EQ(pixel(*frame, 19, 54), green);
            EXPECT_EQ(pixel(*frame, 22, 30), 0xffffffffu);
            EXPECT_EQ(pixel(*frame, 10, 57), 0xffffffffu);
        }
        if (decoration == Decoration::kSwapRedBlue) {
            for (const std::vector<uint32_t>* frame : { &software, &gpuPixels }) {
                EXPECT_EQ(pixel(*frame, firstPlane.x / kFactor, firstPlane.y / kFactor), 0xff2020d0u);
                EXPECT_EQ(pixel(*frame, 50, 20), 0xffffffffu);
            }
        } else {
            EXPECT_EQ(differences(planesOnly(reference), planesOnly(software), drawn, largest, true), 0)
                << "largest difference " << largest;
            EXPECT_EQ(differences(planesOnly(reference), planesOnly(gpuPixels), drawn, largest, true), 0)
                << "largest difference " << largest;
        }
        if (decoration == Decoration::kLayerBlend) {
            // Turning one child further redraws its old and new areas of the container's bitmap: the
            // same picture as a stage drawn afresh, through both paths.
            for (bool onGpu : { false, true }) {
                SCOPED_TRACE(onGpu ? "gpu" : "software");
                scene = build(decoration);
                ASSERT_NE(scene.squares[1], nullptr);
                onGpu ? paintGpu() : paintSoftware();
                wholeStage = false;
                ProjectedSurfaceRecord* record = scene.children[1]->filterSurface()->record3D();
                Matrix4x4::setScaledIdentity(record->matrix, 1);
                Matrix4x4::axisRotation(record->matrix, 1, -30 * M_PI / 180, true);
                Matrix4x4::translation(record->matrix, 500, 700, 0, false);
                scene.children[1]->invalidate(SObject::kNeedsRedraw);
                const std::vector<uint32_t> changed = onGpu ? paintGpu() : paintSoftware();
                wholeStage = true;
                onGpu ? paintGpu() : paintSoftware();
                const std::vector<uint32_t> afresh = onGpu ? paintGpu() : paintSoftware();
                EXPECT_EQ(differences(afresh, changed, drawn, largest), 0) << "largest difference " << largest;
                EXPECT_NE(differences(afresh, software, drawn, largest, true), 0);
            }
        }
        if (decoration == Decoration::kIdentityFilter) {
            paintSoftware();
            EXPECT_EQ(tap(shownAt(scene.children[0], 100, 200)), scene.squares[0]);
            EXPECT_EQ(tap(shownAt(scene.children[1], 100, 200)), scene.squares[1]);
            EXPECT_EQ(tap({ 10 * kFactor, 30 * kFactor }), scene.container);
            EXPECT_EQ(tap({ 50 * kFactor, 20 * kFactor }), nullptr);
            EXPECT_EQ(tap({ 22 * kFactor, 58 * kFactor }), nullptr);
        }
    }
}

// A sprite's own perspective is centred on a point of its own space: a sprite at (5, 5) pixels
// centring its perspective on its (10, 20) draws its turned child as the stage does with its
// perspective centred on (15, 25), through both paths, a local point of the child shows at the same
// stage point (as local3DToGlobal gives it) and a tap there hits the child's square in both; centred
// on the stage's middle instead, the child looks otherwise.
TEST_F(GpuCachedSurfacesTest, ASpritesOwnPerspectiveIsCentredInItsOwnSpace)
{
    enum class Centre { kStageMiddle, kOnTheStage, kInTheSprite };
    struct Scene {
        SObject* holder = nullptr;
        SObject* child = nullptr;
    };
    auto build = [&](Centre centre) {
        Scene scene;
        destroyDisplayTree(stage.getRoot());
        auto* root = new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix()));
        if (centre == Centre::kOnTheStage) {
            root->centerX = 15;
            root->centerY = 25;
            root->invalidate();
        }
        stage.getRoot()->setPerspectiveProjection(root);
        scene.holder = place(stage.getRoot(), kSprite, 1, 100, 100);
        EXPECT_NE(scene.holder, nullptr);
        if (!scene.holder)
            return scene;
        if (centre == Centre::kInTheSprite) {
            auto* own
                = new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix()));
            own->centerX = 10;
            own->centerY = 20;
            own->invalidate();
            scene.holder->setPerspectiveProjection(own);
        }
        scene.child = place(scene.holder, kSprite, 1, 200, 200);
        EXPECT_NE(scene.child, nullptr);
        if (!scene.child)
            return scene;
        EXPECT_NE(place(scene.child, kRed, 1, 0, 0), nullptr);
        EXPECT_NE(place(scene.child, kBlue, 2, 200, 200), nullptr);
        Node3D::ensure3DSurface(scene.child);
        ProjectedSurfaceRecord* record = scene.child->filterSurface()->record3D();
        Matrix4x4::axisRotation(record->matrix, 1, 50 * M_PI / 180, true);
        Matrix4x4::translation(record->matrix, 200, 200, 0, false);
        return scene;
    };
    auto tap = [&](double x, double y) {
        RenderContext context;
        NodeMatrices::parentRenderContext(stage.getRoot(), context, nullptr, false);
        SObject* hit = nullptr;
        const SPOINT point { static_cast<int32_t>(std::lround(x * kFactor)),
            static_cast<int32_t>(std::lround(y * kFactor)) };
        HitTesting::hitTest(stage.getRoot(), hit, context, nullptr, point, point, nullptr, false, 0, nullptr);
        return hit;
    };
    struct Seen {
        std::vector<uint32_t> software;
        std::vector<uint32_t> gpu;
        double x = 0;
        double y = 0;
        SObject* hit = nullptr;
        SObject* blue = nullptr;
    };
    auto look = [&](Centre centre) {
        Seen seen;
        Scene scene = build(centre);
        EXPECT_NE(scene.child, nullptr);
        if (!scene.child)
            return seen;
        paintSoftware();
        seen.software = paintSoftware();
        paintGpu();
        seen.gpu = paintGpu();
        // The blue square's middle, (15, 15) pixels of the child.
        EXPECT_TRUE(Node3D::projectPoint(scene.child, 15, 15, 0, seen.x, seen.y));
        paintSoftware();
        seen.hit = tap(seen.x, seen.y);
        seen.blue = scene.child->firstChild()->nextSibling();
        return seen;
    };
    const Seen middle = look(Centre::kStageMiddle);
    const Seen onStage = look(Centre::kOnTheStage);
    const Seen inSprite = look(Centre::kInTheSprite);
    int32_t drawn = 0;
    int32_t largest = 0;
    EXPECT_EQ(differences(onStage.software, inSprite.software, drawn, largest), 0) << "largest difference " << largest;
    EXPECT_GT(drawn, 250);
    EXPECT_EQ(differences(onStage.software, inSprite.gpu, drawn, largest, true), 0) << "largest difference " << largest;
    EXPECT_EQ(differences(onStage.gpu, inSprite.gpu, drawn, largest), 0) << "largest difference " << largest;
    EXPECT_GT(differences(middle.software, inSprite.software, drawn, largest, true), 10);
    EXPECT_NEAR(inSprite.x, onStage.x, 1e-3);
    EXPECT_NEAR(inSprite.y, onStage.y, 1e-3);
    EXPECT_GT(std::fabs(inSprite.x - middle.x) + std::fabs(inSprite.y - middle.y), 0.5);
    EXPECT_EQ(onStage.hit, onStage.blue);
    EXPECT_EQ(inSprite.hit, inSprite.blue);
}

// A blurred 3-D container: its filter bitmap lies where its content's blur reaches, the blur
// centred on the content (a green band 10..30 pixels across fades alike on its two sides), and its
// child's plane is blurred with it, through both paths.
TEST_F(GpuCachedSurfacesTest, ABlurredContainerSpreadsItsBlurEvenlyAroundItsContent)
{
    stage.getRoot()->setPerspectiveProjection(
        new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix())));
    SObject* container = place(stage.getRoot(), kSprite, 1, 0, 0);
    ASSERT_NE(container, nullptr);
    DrawingCommandList* drawing = DrawingCommandList::ensure(container);
    drawing->beginFill(container, 0x30c060, 100, false);
    drawing->moveTo(container, 200, 100);
    drawing->lineTo(container, 600, 100);
    drawing->lineTo(container, 600, 1100);
    drawing->lineTo(container, 200, 1100);
    drawing->endFill(container);
    SObject* child = place(container, kSprite, 1, 800, 200);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(place(child, kRed, 1, 0, 0), nullptr);
    Node3D::ensure3DSurface(child);
    FilterList list;
    list.append(new BlurFilter());
    surfaceOf(container)->setFilters(std::move(list));
    Node3D::ensure3DSurface(container);
    ProjectedSurfaceRecord* record = child->filterSurface()->record3D();
    Matrix4x4::axisRotation(record->matrix, 1, 30 * M_PI / 180, true);
    Matrix4x4::translation(record->matrix, 800, 200, 0, false);

    paintSoftware();
    const std::vector<uint32_t> software = paintSoftware();
    DisplaySurface* own = container->filterSurface();
    ASSERT_EQ(own->record3D()->kind, ProjectedSurfaceRecord::kContainer);
    EXPECT_TRUE(own->enabled());
    EXPECT_LT(own->filterOriginX, own->originX);
    EXPECT_LT(own->filterOriginY, own->originY);
    paintGpu();
    const std::vector<uint32_t> gpuPixels = paintGpu();
    EXPECT_FALSE(own->gpuUpdateFailed());
    int32_t drawn = 0;
    int32_t largest = 0;
    EXPECT_EQ(differences(software, gpuPixels, drawn, largest, true), 0) << "largest difference " << largest;
    for (const std::vector<uint32_t>* frame : { &software, &gpuPixels }) {
        auto at = [&](int32_t x) { return (*frame)[static_cast<size_t>(30 * kSide + x)]; };
        EXPECT_EQ(at(20), 0xff30c060u);
        // The band's edges fade evenly: a pixel d inside or outside one edge looks as its mirror at
        // the other edge.
        for (int32_t d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            const uint32_t left = at(10 - 1 - d);
            const uint32_t right = at(30 + d);
            for (int32_t shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(int32_t((left >> shift) & 255), int32_t((right >> shift) & 255), 2);
            const uint32_t insideLeft = at(10 + d);
            const uint32_t insideRight = at(29 - d);
            for (int32_t shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(int32_t((insideLeft >> shift) & 255), int32_t((insideRight >> shift) & 255), 2);
        }
        // Blurred, the band's edge is no longer sharp.
        EXPECT_NE(at(9), 0xffffffffu);
        EXPECT_NE(at(10), 0xff30c060u);
    }
    // The plane is blurred too: its red square's edge at its hinge (40 pixels across) is soft, its
    // middle red.
    for (const std::vector<uint32_t>* frame : { &software, &gpuPixels }) {
        auto at = [&](int32_t x) { return (*frame)[static_cast<size_t>(20 * kSide + x)]; };
        EXPECT_NE(at(38), 0xffffffffu);
        EXPECT_NE(at(40), 0xffd02020u);
        EXPECT_EQ(at(46), 0xffd02020u);
    }
    EXPECT_GT(drawn, 700);
}

// A 3-D container (the layer blend mode) inside a flat sprite: caching the flat sprite moves neither
// the container's flat content nor its child's plane (the container's bitmap is drawn into the
// sprite's at its origin, the plane into the container's at the container's), through both paths.
TEST_F(GpuCachedSurfacesTest, AContainerInsideACachedSpriteStaysWhereItWas)
{
    stage.getRoot()->setPerspectiveProjection(
        new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix())));
    SObject* holder = place(stage.getRoot(), kSprite, 1, 60, 60);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(place(holder, kBlue, 1, 0, 0), nullptr);
    SObject* container = place(holder, kSprite, 2, 100, 100);
    ASSERT_NE(container, nullptr);
    DrawingCommandList* drawing = DrawingCommandList::ensure(container);
    drawing->beginFill(container, 0x30c060, 100, false);
    drawing->moveTo(container, 300, 300);
    drawing->lineTo(container, 700, 300);
    drawing->lineTo(container, 700, 900);
    drawing->lineTo(container, 300, 900);
    drawing->endFill(container);
    SObject* child = place(container, kSprite, 1, 0, 0);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(place(child, kRed, 1, 0, 0), nullptr);
    Node3D::ensure3DSurface(child);
    container->setBlendMode(2);
    Node3D::ensure3DSurface(container);
    ProjectedSurfaceRecord* outer = container->filterSurface()->record3D();
    ProjectedSurfaceRecord* inner = child->filterSurface()->record3D();
    Matrix4x4::axisRotation(outer->matrix, 0, 20 * M_PI / 180, true);
    Matrix4x4::translation(outer->matrix, 100, 100, 0, false);
    Matrix4x4::axisRotation(inner->matrix, 1, -30 * M_PI / 180, true);
    Matrix4x4::translation(inner->matrix, 500, 200, 0, false);
    paintSoftware();
    const std::vector<uint32_t> flat = paintSoftware();
    ASSERT_EQ(outer->kind, ProjectedSurfaceRecord::kContainer);
    ASSERT_TRUE(container->filterSurface()->enabled());

    surfaceOf(holder)->setCacheAsBitmap(true);
    paintSoftware();
    const std::vector<uint32_t> cached = paintSoftware();
    ASSERT_TRUE(holder->filterSurface()->enabled());
    EXPECT_EQ(container->surface(), holder->filterSurface());
    EXPECT_EQ(child->surface(), container->filterSurface());
    EXPECT_EQ(outer->ancestorOffsetX, holder->filterSurface()->originX);
    EXPECT_EQ(inner->ancestorOffsetX, holder->filterSurface()->originX + container->filterSurface()->originX);
    EXPECT_EQ(inner->ancestorOffsetY, holder->filterSurface()->originY + container->filterSurface()->originY);
    int32_t drawn = 0;
    int32_t largest = 0;
    EXPECT_EQ(differences(flat, cached, drawn, largest, true), 0) << "largest difference " << largest;
    EXPECT_GT(drawn, 400);
    paintGpu();
    const std::vector<uint32_t> gpuPixels = paintGpu();
    EXPECT_EQ(differences(cached, gpuPixels, drawn, largest, true), 0) << "largest difference " << largest;
}

// A faded 3-D container under a filter: the fade goes onto the filter's output on the raster and into
// the content on the GPU, once for its own content and once for its child's plane (the plane's own
// bitmap is drawn without it), so both paths show half of each colour over white.
TEST_F(GpuCachedSurfacesTest, AFadedFilteredContainerFadesItsContentAndItsPlanesOnce)
{
    stage.getRoot()->setPerspectiveProjection(
        new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix())));
    SObject* container = place(stage.getRoot(), kSprite, 1, 0, 0);
    ASSERT_NE(container, nullptr);
    DrawingCommandList* drawing = DrawingCommandList::ensure(container);
    drawing->beginFill(container, 0x30c060, 100, false);
    drawing->moveTo(container, 0, 0);
    drawing->lineTo(container, 400, 0);
    drawing->lineTo(container, 400, 1100);
    drawing->lineTo(container, 0, 1100);
    drawing->endFill(container);
    SObject* child = place(container, kSprite, 1, 0, 0);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(place(child, kRed, 1, 0, 0), nullptr);
    Node3D::ensure3DSurface(child);
    FilterList list;
    list.append(new ColorMatrixFilter());
    surfaceOf(container)->setFilters(std::move(list));
    ColorTransform fade = ColorTransform::identity();
    fade.alphaMultiplier = 128;
    fade.classify();
    container->setColorTransform(fade);
    Node3D::ensure3DSurface(container);
    ProjectedSurfaceRecord* record = child->filterSurface()->record3D();
    Matrix4x4::axisRotation(record->matrix, 1, 30 * M_PI / 180, true);
    Matrix4x4::translation(record->matrix, 600, 200, 0, false);

    paintSoftware();
    const std::vector<uint32_t> software = paintSoftware();
    ASSERT_EQ(container->filterSurface()->record3D()->kind, ProjectedSurfaceRecord::kContainer);
    paintGpu();
    const std::vector<uint32_t> gpuPixels = paintGpu();
    int32_t drawn = 0;
    int32_t largest = 0;
    EXPECT_EQ(differences(software, gpuPixels, drawn, largest, true), 0) << "largest difference " << largest;
    auto near = [](uint32_t pixel, uint32_t expected) {
        for (int32_t shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(int32_t((pixel >> shift) & 255), int32_t((expected >> shift) & 255), 3)
                << std::hex << pixel << " " << expected;
    };
    for (const std::vector<uint32_t>* frame : { &software, &gpuPixels }) {
        // Green and red, each half over white.
        near((*frame)[static_cast<size_t>(30 * kSide + 10)], 0xff97dfafu);
        near((*frame)[static_cast<size_t>(20 * kSide + 33)], 0xffe78f8fu);
    }
}

// A sprite masked by a black square turned 60 degrees about its left side in 3-D shows where the
// projected square falls, not where the flat one would, the same through both paths: left of the
// turned square's far side the sprite shows, right of it (inside the flat square) nothing does.
// Turned back flat, the mask is the flat square again.
TEST_F(GpuCachedSurfacesTest, AMaskTurnedIn3DMasksWhereItsPlaneFalls)
{
    stage.getRoot()->setPerspectiveProjection(
        new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix())));
    SObject* sprite = twoSquareSprite();
    ASSERT_NE(sprite, nullptr);
    // 18 pixels square, from pixel 10 across and down.
    SObject* mask = place(stage.getRoot(), kMaskSquare, 2, 200, 200);
    ASSERT_NE(mask, nullptr);
    sprite->setMask(mask);
    surfaceOf(mask);
    Node3D::ensure3DSurface(mask);
    ProjectedSurfaceRecord* record = mask->filterSurface()->record3D();
    ASSERT_NE(record, nullptr);
    auto pixel = [](const std::vector<uint32_t>& frame, int32_t x, int32_t y) {
        return frame[static_cast<size_t>(y * kSide + x)];
    };
    struct Case {
        const char* name;
        double degrees;
        uint32_t atRight;
    };
    // (25, 19) lies inside the flat square, over the red square.
    const Case cases[] = { { "turned", 60, 0xffffffffu }, { "flat", 0, 0xffd02020u } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix4x4::axisRotation(record->matrix, 1, c.degrees * M_PI / 180, true);
        Matrix4x4::translation(record->matrix, 200, 200, 0, false);
        mask->invalidate(SObject::kNeedsRedraw);
        paintSoftware();
        const std::vector<uint32_t> software = paintSoftware();
        EXPECT_EQ(record->pointCount, 4);
        EXPECT_EQ(pixel(software, 12, 19), 0xffd02020u);
        EXPECT_EQ(pixel(software, 25, 19), c.atRight);
        // Outside the flat square the sprite is masked away either way.
        EXPECT_EQ(pixel(software, 35, 35), 0xffffffffu);
        paintGpu();
        const std::vector<uint32_t> gpuPixels = paintGpu();
        EXPECT_EQ(pixel(gpuPixels, 12, 19), 0xffd02020u);
        EXPECT_EQ(pixel(gpuPixels, 25, 19), c.atRight);
        int32_t drawn = 0;
        int32_t largest = 0;
        EXPECT_EQ(differences(software, gpuPixels, drawn, largest, true), 0) << "largest difference " << largest;
        EXPECT_GT(drawn, 60);
    }
}

// A 3-D container whose turned child is a plane of its own masks where that plane falls, the same
// through both paths.
TEST_F(GpuCachedSurfacesTest, AMaskWhoseChildIsItsOwnPlaneMasksWhereThatPlaneFalls)
{
    stage.getRoot()->setPerspectiveProjection(
        new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix())));
    SObject* sprite = twoSquareSprite();
    ASSERT_NE(sprite, nullptr);
    SObject* mask = place(stage.getRoot(), kSprite, 2, 0, 0);
    ASSERT_NE(mask, nullptr);
    SObject* square = place(mask, kMaskSquare, 1, 200, 200);
    ASSERT_NE(square, nullptr);
    sprite->setMask(mask);
    Node3D::ensure3DSurface(mask);
    Node3D::ensure3DSurface(square);
    ProjectedSurfaceRecord* record = square->filterSurface()->record3D();
    ASSERT_NE(record, nullptr);
    Matrix4x4::axisRotation(record->matrix, 1, 60 * M_PI / 180, true);
    Matrix4x4::translation(record->matrix, 200, 200, 0, false);
    paintSoftware();
    const std::vector<uint32_t> software = paintSoftware();
    EXPECT_TRUE(mask->filterSurface()->record3D()->projectsChildren);
    EXPECT_EQ(software[static_cast<size_t>(19 * kSide + 12)], 0xffd02020u);
    EXPECT_EQ(software[static_cast<size_t>(19 * kSide + 25)], 0xffffffffu);
    paintGpu();
    const std::vector<uint32_t> gpuPixels = paintGpu();
    int32_t drawn = 0;
    int32_t largest = 0;
    EXPECT_EQ(differences(software, gpuPixels, drawn, largest, true), 0) << "largest difference " << largest;
    EXPECT_GT(drawn, 60);
}

// A cached sprite masked by a square turned in 3-D is masked by the projected square drawn as a clip
// into its bitmap (the mask's flat bitmap does not lie where the plane shows): it looks as the same
// sprite uncached does, through both paths.
TEST_F(GpuCachedSurfacesTest, ACachedSpriteIsMaskedWhereA3DMasksPlaneFalls)
{
    stage.getRoot()->setPerspectiveProjection(
        new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix())));
    std::vector<uint32_t> frames[2][2];
    for (int32_t cached = 0; cached < 2; ++cached) {
        destroyDisplayTree(stage.getRoot());
        SObject* sprite = twoSquareSprite();
        ASSERT_NE(sprite, nullptr);
        if (cached)
            surfaceOf(sprite)->setCacheAsBitmap(true);
        SObject* mask = place(stage.getRoot(), kMaskSquare, 2, 200, 200);
        ASSERT_NE(mask, nullptr);
        sprite->setMask(mask);
        surfaceOf(mask);
        Node3D::ensure3DSurface(mask);
        ProjectedSurfaceRecord* record = mask->filterSurface()->record3D();
        ASSERT_NE(record, nullptr);
        Matrix4x4::axisRotation(record->matrix, 1, 60 * M_PI / 180, true);
        Matrix4x4::translation(record->matrix, 200, 200, 0, false);
        paintSoftware();
        frames[cached][0] = paintSoftware();
        paintGpu();
        frames[cached][1] = paintGpu();
        if (cached) {
            EXPECT_TRUE(sprite->filterSurface()->enabled());
            EXPECT_FALSE(CachedSurfaces::masksByAlpha(sprite));
        }
    }
    int32_t drawn = 0;
    int32_t largest = 0;
    EXPECT_EQ(differences(frames[0][0], frames[1][0], drawn, largest), 0) << "largest difference " << largest;
    EXPECT_GT(drawn, 60);
    EXPECT_EQ(differences(frames[0][1], frames[1][1], drawn, largest, true), 0) << "largest difference " << largest;
    EXPECT_EQ(differences(frames[1][0], frames[1][1], drawn, largest, true), 0) << "largest difference " << largest;
    EXPECT_EQ(frames[1][0][static_cast<size_t>(19 * kSide + 12)], 0xffd02020u);
    EXPECT_EQ(frames[1][0][static_cast<size_t>(19 * kSide + 25)], 0xffffffffu);
}

// A sprite drawn directly (a scroll rectangle alone makes no bitmap) whose mask is drawn as a
// projected plane is not clipped by that mask; its scroll rectangle still clips it, the same through
// both paths.
TEST_F(GpuCachedSurfacesTest, ADirectlyDrawnNodeIsNotClippedByA3DMask)
{
    stage.getRoot()->setPerspectiveProjection(
        new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix())));
    SObject* sprite = twoSquareSprite();
    ASSERT_NE(sprite, nullptr);
    // Pixels 10..34 across and 10..30 down of the stage.
    surfaceOf(sprite)->setScrollRect(true, 0, 0, 24, 20);
    SObject* mask = place(stage.getRoot(), kMaskSquare, 2, 200, 200);
    ASSERT_NE(mask, nullptr);
    sprite->setMask(mask);
    surfaceOf(mask);
    Node3D::ensure3DSurface(mask);
    ProjectedSurfaceRecord* record = mask->filterSurface()->record3D();
    ASSERT_NE(record, nullptr);
    Matrix4x4::axisRotation(record->matrix, 1, 60 * M_PI / 180, true);
    Matrix4x4::translation(record->matrix, 200, 200, 0, false);
    for (bool onGpu : { false, true }) {
        SCOPED_TRACE(onGpu ? "GPU" : "software");
        if (onGpu)
            paintGpu();
        else
            paintSoftware();
        const std::vector<uint32_t> frame = onGpu ? paintGpu() : paintSoftware();
        EXPECT_FALSE(sprite->filterSurface()->enabled());
        EXPECT_EQ(frame[static_cast<size_t>(19 * kSide + 12)], 0xffd02020u);
        // Outside the mask, flat or turned, inside the scroll rectangle.
        EXPECT_EQ(frame[static_cast<size_t>(29 * kSide + 32)], 0xff2040e0u);
        // Outside the scroll rectangle.
        EXPECT_EQ(frame[static_cast<size_t>(35 * kSide + 32)], 0xffffffffu);
        EXPECT_EQ(frame[static_cast<size_t>(29 * kSide + 36)], 0xffffffffu);
    }
}

// A 3-D sprite with a scale-9 grid inside a parent shrunk to half its size is drawn flat into its
// bitmap at the supersample factor, grid and all: it looks as it does without the grid, through both
// paths (the parent's shrinking applies to the plane, not again inside the bitmap).
TEST_F(GpuCachedSurfacesTest, AScale9Grid3DSpriteIsDrawnFlatIntoItsBitmap)
{
    stage.getRoot()->setPerspectiveProjection(
        new PerspectiveRecord(PerspectiveRecord::forStage(kTwips, kTwips, kFactor, stage.stageMatrix())));
    auto build = [&](bool grid) {
        destroyDisplayTree(stage.getRoot());
        SObject* parent = place(stage.getRoot(), kSprite, 1, 100, 100);
        EXPECT_NE(parent, nullptr);
        MATRIX half;
        half.setFixedIdentity();
        half.setScaleFixed(0x8000, 0x8000);
        half.tx = 100;
        half.ty = 100;
        parent->setMatrix(half);
        SObject* sprite = place(parent, kSprite, 1, 200, 200);
        EXPECT_NE(sprite, nullptr);
        EXPECT_NE(place(sprite, kRed, 1, 0, 0), nullptr);
        EXPECT_NE(place(sprite, kBlue, 2, 200, 200), nullptr);
        if (grid)
            sprite->setScale9Grid(SRECT { 100, 500, 100, 500 });
        surfaceOf(sprite);
        Node3D::ensure3DSurface(sprite);
        ProjectedSurfaceRecord* record = sprite->filterSurface()->record3D();
        EXPECT_NE(record, nullptr);
        if (record) {
            Matrix4x4::axisRotation(record->matrix, 1, 30 * M_PI / 180, true);
            Matrix4x4::translation(record->matrix, 200, 200, 0, false);
        }
    };
    build(false);
    paintSoftware();
    const std::vector<uint32_t> plain = paintSoftware();
    paintGpu();
    const std::vector<uint32_t> plainGpu = paintGpu();
    build(true);
    paintSoftware();
    const std::vector<uint32_t> software = paintSoftware();
    paintGpu();
    const std::vector<uint32_t> gpuPixels = paintGpu();
    int32_t drawn = 0;
    int32_t largest = 0;
    EXPECT_EQ(differences(plain, software, drawn, largest), 0) << "largest difference " << largest;
    EXPECT_GT(drawn, 100);
    EXPECT_EQ(differences(plainGpu, gpuPixels, drawn, largest), 0) << "largest difference " << largest;
    EXPECT_EQ(differences(software, gpuPixels, drawn, largest, true), 0) << "largest difference " << largest;
}

} // namespace
} // namespace tapestry::test::gpu_cached
