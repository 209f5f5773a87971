/*
 * Tests how a drawing command list becomes GPU shapes and meshes, using a renderer that writes
 * down its calls and draws nothing. A test appends fills, lines or triangles to a sprite node's
 * list, calls drawGpu and compares the recorded text, paints and strokes. The renderer is its own
 * path builder: calls made between begin and finish gather in one buffer, and finish turns them
 * into a shape that then takes its styles and counts its renders. The renderer's shape cache and
 * the list's cache slots refer to the same groups, so dropping a group on one side must show on
 * the other.
 */
#include "runtime/display/DrawingCommandList.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/Paint.h"
#include "runtime/render/gpu/PathBuilder.h"
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/gpu/ShapePath.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/RenderContext.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

// A built shape that keeps its styles and counts its draws.
class RecordedShape final : public ShapePath {
public:
    explicit RecordedShape(std::vector<std::string> calls)
        : calls(std::move(calls))
    {
    }
    bool isEmpty() const override { return calls.empty(); }
    void setFillStyle(int32_t id, const ShapePaint& paint) override
    {
        // Ids start at 1, so id 1 is index 0. Resizing to exactly id entries makes the style just
        // set the last one, which lets the tests read it with back(). Setting id 3 first leaves
        // two default paints before it; setting id 1 after that would drop the others.
        fills.resize(static_cast<size_t>(id));
        fills[static_cast<size_t>(id) - 1] = paint;
    }
    void setLineStyle(int32_t id, const ShapeStroke& stroke) override
    {
        // Same one-based scheme as the fills: line id 1 is lines[0], and the size equals the id
        // set last.
        lines.resize(static_cast<size_t>(id));
        lines[static_cast<size_t>(id) - 1] = stroke;
    }
    void render(GPURenderer*, const RenderContext&, const GPUScale9*) override { ++draws; }

    std::vector<std::string> calls;
    std::vector<ShapePaint> fills;
    std::vector<ShapeStroke> lines;
    int32_t draws = 0;
};

// The GPU renderer as a recording fake: its path builder records each call of a shape as text.
class RecordingRenderer final : public GPURenderer, public PathBuilder {
public:
    bool isBuildingMask() const override { return buildingMask; }
    bool setFillProgram(const BitmapPaint&, const RenderContext&) override { return true; }
    bool setFillProgram(const PaintColor&, const RenderContext&) override { return true; }
    void drawRect(float, float, float, float) override { }
    ShapeCache* shapeCache() override { return &cache; }
    PathBuilder* pathBuilder() override { return this; }
    bool drawMesh(const RenderContext&, const BitmapFillPaint& paint, const float* vertices, int32_t vertexCount,
        const uint16_t* indices, int32_t indexCount, int32_t culling) override
    {
        // The text holds the vertex count, index count, culling, uvt flag and presence of a
        // bitmap, followed by the indices in order, so one string comparison covers the whole
        // call.
        std::string call = "mesh " + n(vertexCount) + " " + n(indexCount) + " " + n(culling) + " uvt " + n(paint.uvt)
            + (paint.bitmap ? " bitmap" : " no bitmap");
        for (int32_t i = 0; i < indexCount; ++i)
            call += " " + n(indices[i]);
        // Elements 5 and 6 are x and y of the second vertex, at five floats a vertex. A second
        // vertex at 10, 0 pixels ends the text with "at 200 0", so mesh positions are in twips.
        // The count check avoids reading past a single vertex.
        if (vertexCount > 1)
            call += " at " + n(static_cast<int32_t>(vertices[5])) + " " + n(static_cast<int32_t>(vertices[6]));
        meshes.push_back(call);
        return true;
    }
    void setSingleFill(int32_t) override { }
    void setFillRuleOverride(int32_t, int32_t) override { }

    using GPURenderer::begin;
    // Declaring begin here hides the base overloads of that name, so the using line keeps those of
    // GPURenderer callable.
    void begin(int32_t, int32_t) override { current.clear(); }
    void setFill0(int32_t id, int32_t evenOdd) override { record("fill " + n(id) + " " + n(evenOdd)); }
    void setLine(int32_t id) override { record("line " + n(id)); }
    void moveTo(int32_t x, int32_t y) override { record("move " + n(x) + " " + n(y)); }
    void lineTo(int32_t x, int32_t y) override { record("lineto " + n(x) + " " + n(y)); }
    void curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y) override
    {
        record("curve " + n(cx) + " " + n(cy) + " " + n(x) + " " + n(y));
    }
    ShapePath* finish() override
    {
        // Counts builds that end empty as well, so a test can tell a new build from a cached group
        // drawn again.
        ++finished;
        // Only segments make a shape visible.
        bool drawn = false;
        for (const std::string& call : current)
            drawn = drawn || call.rfind("lineto", 0) == 0 || call.rfind("curve", 0) == 0;
        // A path of moves and styles alone gives a shape without calls, whose isEmpty() is true.
        // It is returned but left out of shapes, so counting shapes counts those with at least one
        // line or curve.
        auto* shape = new RecordedShape(drawn ? current : std::vector<std::string> {});
        if (drawn)
            shapes.push_back(shape);
        current.clear();
        return shape;
    }

    static std::string n(int32_t v) { return std::to_string(v); }
    void record(std::string call) { current.push_back(std::move(call)); }

    // A test sets this to act as if a mask were being built, which sends drawGpu to cache slot 1
    // instead of slot 0.
    bool buildingMask = false;
    int32_t finished = 0;
    std::vector<std::string> current;
    // This vector does not keep the shapes alive, so tests read an entry before they change the
    // list or clear the cache.
    std::vector<RecordedShape*> shapes;
    std::vector<std::string> meshes;
    ShapeCache cache;
};

// Accepts any size and backs a surface with a plain in-memory buffer, ignoring the last argument.
// Tests hold it as a local, so a drawing must let go of the surfaces made with it before the test
// body ends.
struct MemorySurfaceHost final : BitmapDataHost {
    bool isValidBitmapSize(int32_t, int32_t) override { return true; }
    std::unique_ptr<PixelBuffer> createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t) override
    {
        return std::make_unique<PixelBuffer>(width, height, format);
    }
};

class DrawingCommandGpuTest : public DisplayNodeFixture {
protected:
    DrawingCommandGpuTest()
    {
        owner = node();
        owner->setCharacter(character(SCharacter::kSprite));
        // Attaches a list to the node; this is a plain pointer to it, and the appends below name
        // the same owner again.
        list = DrawingCommandList::ensure(owner);
    }
    // Members of this class are destroyed before the base fixture. Clearing here drops the cached
    // groups and empties the list's slots while the renderer and the list both still exist.
    ~DrawingCommandGpuTest() override { renderer.cache.clear(); }

    SObject* owner = nullptr;
    DrawingCommandList* list = nullptr;
    RecordingRenderer renderer;
    RenderContext context;
};

TEST_F(DrawingCommandGpuTest, AFilledRectangleIsOneShapeClosedToItsStart)
{
    list->beginFill(owner, 0x336699, 50, false);
    list->moveTo(owner, 0, 0);
    list->lineTo(owner, 100, 0);
    list->lineTo(owner, 100, 100);
    list->lineTo(owner, 0, 100);
    list->endFill(owner);
    list->drawGpu(&renderer, context, nullptr);
    ASSERT_EQ(renderer.shapes.size(), 1u);
    const RecordedShape& shape = *renderer.shapes[0];
    // The fill is switched on after the first move, and the pen position is then given again. The
    // commands stop at 0 100, so the edge back to 0 0 is added by the list. Ending the fill
    // selects fill 0 and repeats the move. The second number of a fill entry is the even-odd
    // argument.
    EXPECT_EQ(shape.calls,
        (std::vector<std::string> { "move 0 0", "fill 1 1", "move 0 0", "lineto 100 0", "lineto 100 100",
            "lineto 0 100", "lineto 0 0", "fill 0 1", "move 0 0" }));
    ASSERT_EQ(shape.fills.size(), 1u);
    EXPECT_EQ(shape.fills[0].kind, ShapePaint::kColor);
    // Alpha is a percentage: 50 percent of 255 is 127.5, cut to 127, which is 0x7f.
    EXPECT_EQ(shape.fills[0].argb, 0x7f336699u);
    EXPECT_EQ(shape.draws, 1);
}

TEST_F(DrawingCommandGpuTest, AShaderFillDrawsAsOneOpaqueColour)
{
    // The kernel, the third argument, is null here. The fill must still give a visible shape, with
    // a plain colour paint whose alpha byte is 0xff.
    list->beginShader(owner, nullptr, nullptr, nullptr, false);
    list->moveTo(owner, 0, 0);
    list->lineTo(owner, 100, 0);
    list->lineTo(owner, 100, 100);
    list->endFill(owner);
    list->drawGpu(&renderer, context, nullptr);
    ASSERT_EQ(renderer.shapes.size(), 1u);
    ASSERT_EQ(renderer.shapes[0]->fills.size(), 1u);
    EXPECT_EQ(renderer.shapes[0]->fills[0].kind, ShapePaint::kColor);
    EXPECT_EQ(renderer.shapes[0]->fills[0].argb, 0xFF00FFFFu);
}

TEST_F(DrawingCommandGpuTest, TheGroupIsCachedPerSlotUntilTheListChanges)
{
    list->lineStyle(owner, 1, 0xff0000, 100, false, 0, 0);
    list->moveTo(owner, 0, 0);
    list->lineTo(owner, 100, 0);
    // The first draw builds the group and stores it in slot 0. The second renders that same shape,
    // so finished stays at 1 while draws reaches 2.
    list->drawGpu(&renderer, context, nullptr);
    list->drawGpu(&renderer, context, nullptr);
    EXPECT_EQ(renderer.finished, 1);
    EXPECT_TRUE(list->hasRenderCache());
    EXPECT_EQ(renderer.shapes[0]->draws, 2);
    EXPECT_EQ(renderer.cache.newest(), list->renderCache(0));

    // While a mask is built the second slot is filled.
    renderer.buildingMask = true;
    // Slot 1 is still empty, so this draw builds a second shape and leaves slot 0 as it was.
    list->drawGpu(&renderer, context, nullptr);
    EXPECT_EQ(renderer.finished, 2);
    EXPECT_NE(list->renderCache(1), nullptr);
    EXPECT_NE(list->renderCache(1), list->renderCache(0));

    // Any append drops both; the cache evicting a group clears its slot.
    list->lineTo(owner, 100, 100);
    EXPECT_FALSE(list->hasRenderCache());
    // A null newest() shows that both groups have left the renderer's cache too, not just the
    // list's slots.
    EXPECT_EQ(renderer.cache.newest(), nullptr);
    renderer.buildingMask = false;
    // Slot 0 is built again so that clearing the cache has a group to evict. If the slot kept its
    // pointer, the next draw would use a group that is gone.
    list->drawGpu(&renderer, context, nullptr);
    renderer.cache.clear();
    EXPECT_EQ(list->renderCache(0), nullptr);
    EXPECT_FALSE(list->hasRenderCache());
}

TEST_F(DrawingCommandGpuTest, ALineOnlyDrawingOfAThousandSubpathsMakesTwoShapes)
{
    list->lineStyle(owner, 1, 0, 100, false, 0, 0);
    // One move and one line per turn give 2,000 records after the style. One shape for each
    // subpath would make 1,000 shapes; the drawing has to be batched into two.
    for (int32_t i = 0; i < 1000; ++i) {
        list->moveTo(owner, i * 10, 0);
        list->lineTo(owner, i * 10, 100);
    }
    list->drawGpu(&renderer, context, nullptr);
    EXPECT_EQ(renderer.shapes.size(), 2u);
}

TEST_F(DrawingCommandGpuTest, PaintsAndStrokesComeFromTheRecords)
{
    // The arrays run in parallel, one entry per stop: colour as 0xRRGGBB, alpha in percent, ratio
    // from 0 to 255.
    uint32_t colours[2] = { 0xff0000, 0x0000ff };
    double alphas[2] = { 100, 50 };
    int32_t ratios[2] = { 0, 255 };
    // A radial gradient that repeats is drawn with the focal kind even at focal ratio 0.
    list->beginGradient(
        owner, false, 2, colours, alphas, ratios, nullptr, false, DrawingCommandList::kSpreadRepeat, false);
    // Width is in pixels and the miter limit in steps of 1/256, so 4 becomes 80 twips and 1024
    // becomes 4.0. An alpha of 25 percent is 63.75 of 255, cut to 63, or 0x3f.
    list->lineStyle(owner, 4, 0x00ff00, 25, false,
        DrawingCommandList::kJoinMiter | DrawingCommandList::kCapsSquare | DrawingCommandList::kScaleNone, 1024);
    list->moveTo(owner, 0, 0);
    list->lineTo(owner, 100, 0);
    list->lineTo(owner, 0, 100);
    list->drawGpu(&renderer, context, nullptr);
    ASSERT_EQ(renderer.shapes.size(), 1u);
    const RecordedShape& shape = *renderer.shapes[0];
    // Calling back() on an empty vector is undefined, so the ASSERT ends the test first. The line
    // styles below have the same guard.
    ASSERT_FALSE(shape.fills.empty());
    const ShapePaint& paint = shape.fills.back();
    EXPECT_EQ(paint.kind, ShapePaint::kGradient);
    EXPECT_EQ(paint.gradientType, ShapePaint::kFocal);
    EXPECT_EQ(paint.spread, ShapePaint::kRepeat);
    EXPECT_EQ(paint.stopCount, 2);
    // Each stop carries its own alpha: the second has 50 percent, hence 0x7f before the blue.
    EXPECT_EQ(paint.colors[1], 0x7f0000ffu);
    ASSERT_FALSE(shape.lines.empty());
    const ShapeStroke& stroke = shape.lines.back();
    EXPECT_EQ(stroke.width, 80);
    EXPECT_FLOAT_EQ(stroke.miterLimit, 4.0f);
    EXPECT_EQ(stroke.join, 2);
    EXPECT_EQ(stroke.startCap, 2);
    EXPECT_EQ(stroke.endCap, 2);
    EXPECT_EQ(stroke.scaleMode, DrawingCommandList::kScaleNone);
    EXPECT_EQ(stroke.paint.argb, 0x3f00ff00u);
}

// A bitmap-filled triangle list is one textured mesh of the group, drawn with the surface's pixels;
// under a line the triangles' edges are stroked over it.
TEST_F(DrawingCommandGpuTest, BitmapFilledTrianglesAreOneMeshUnderTheirLine)
{
    MemorySurfaceHost host;
    // A square of 10 pixels as x, y pairs. The indices split it along the diagonal from corner 0
    // to corner 2, and uv gives each corner its place in the texture.
    const double vertices[8] = { 0, 0, 10, 0, 10, 10, 0, 10 };
    const int32_t indices[6] = { 0, 1, 2, 0, 2, 3 };
    const double uv[8] = { 0, 0, 1, 0, 1, 1, 0, 1 };
    list->beginBitmap(owner,
        new BitmapDataRef(new BitmapDataSurface(&host, 8, 8, false, 0xff102030u, false), nullptr, nullptr), nullptr,
        false, true, false);
    // The counts are array lengths, not vertices: 8 doubles make 4 vertices. The last argument is
    // the culling mode, which reaches the mesh call unchanged, -1 here and 0 for the second list.
    list->drawTriangles(owner, vertices, 8, indices, 6, uv, 8, -1);
    list->drawGpu(&renderer, context, nullptr);
    EXPECT_EQ(renderer.meshes, (std::vector<std::string> { "mesh 4 6 -1 uvt 1 bitmap 0 1 2 0 2 3 at 200 0" }));
    EXPECT_TRUE(renderer.shapes.empty());

    // Under a line the triangles are a mesh too, with their texture coordinates, and their edges
    // are one shape of the line alone drawn after it.
    renderer.meshes.clear();
    list->lineStyle(owner, 1, 0, 100, false, 0, 3);
    // The first triangles are still in the list, and the appends drop its cached group, so the
    // next draw sends both meshes again. Without emptying meshes beforehand there would be three
    // entries.
    list->drawTriangles(owner, vertices, 8, indices, 6, uv, 8, 0);
    list->drawGpu(&renderer, context, nullptr);
    EXPECT_EQ(renderer.meshes,
        (std::vector<std::string> {
            "mesh 4 6 -1 uvt 1 bitmap 0 1 2 0 2 3 at 200 0", "mesh 4 6 0 uvt 1 bitmap 0 1 2 0 2 3 at 200 0" }));
    ASSERT_EQ(renderer.shapes.size(), 1u);
    const std::vector<std::string>& calls = renderer.shapes[0]->calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "fill 0 1"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "fill 2 1"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "line 1"), 1);
    // Two triangles have 2 x 3 = 6 edges; the shared diagonal is stroked once for each of them.
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("lineto", 0) == 0; }), 6);
    ASSERT_FALSE(renderer.shapes[0]->lines.empty());
    // The drawing lets its bitmap go while the surface's host still lives.
    list->clear(owner);
}

// A library bitmap as a surface's pending source: 4 x 4 opaque words of one colour.
class LibraryStore final : public PixelStore, public FillBitmap {
public:
    // Refuses to allocate because the pixels exist from the start in words; freeBits leaves them
    // in place too.
    bool allocate(int32_t, int32_t, int32_t, const GifColourTable*, bool, bool) override { return false; }
    bool hasBits() const override { return true; }
    // A plain counter, so a test can see that a lock taken through a view is given back: 1 while
    // held, 0 afterwards.
    void lockBits(int32_t) override { ++locks; }
    void unlockBits() override { --locks; }
    uint8_t* getPixels() override { return reinterpret_cast<uint8_t*>(words.data()); }
    void freeBits(int32_t) override { }
    int32_t format() const override { return 5; }
    int32_t getWidth() const override { return 4; }
    int32_t getHeight() const override { return 4; }
    int32_t width() const override { return 4; }
    int32_t height() const override { return 4; }
    // Four pixels of 4 bytes each; this has to agree with the width and with the 16 words of
    // storage.
    int32_t rowBytes() const override { return 16; }
    bool hasAlpha() const override { return false; }
    void setHasAlpha(bool) override { }
    void setFormat(int32_t) override { }
    void setSize(int32_t, int32_t, int32_t) override { }
    void describeMemory(int32_t, uint8_t*, int32_t) override { }
    // The same colour as in words, lane by lane from the lowest byte: 0xff102030 gives 0x30, 0x20,
    // 0x10, 0xff.
    RGBI fetchTexel(int32_t, int32_t) override { return RGBI::fromLanes(0x30, 0x20, 0x10, 0xff); }

    std::vector<uint32_t> words = std::vector<uint32_t>(16, 0xff102030u);
    int32_t locks = 0;
};

// A library bitmap not yet copied into its surface fills on the GPU through the surface's view,
// which reads the library's pixels in place (the surface gets no pixels of its own) and, once the
// surface is realized, the surface's copy.
TEST_F(DrawingCommandGpuTest, ALibraryBitmapNotYetCopiedFillsThroughTheSurfacesView)
{
    MemorySurfaceHost host;
    LibraryStore library;
    // Made from a store instead of a size and a colour, the surface has no pixel buffer until it
    // is realized.
    auto* surface = new BitmapDataSurface(&host, &library);
    list->beginBitmap(owner, new BitmapDataRef(surface, nullptr, nullptr), nullptr, false, true, false);
    list->moveTo(owner, 0, 0);
    list->lineTo(owner, 100, 0);
    list->lineTo(owner, 0, 100);
    list->drawGpu(&renderer, context, nullptr);
    ASSERT_EQ(renderer.shapes.size(), 1u);
    ASSERT_FALSE(renderer.shapes[0]->fills.empty());
    FillBitmap* bitmap = renderer.shapes[0]->fills.back().bitmap;
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(surface->pixels(), nullptr) << "drawing copies nothing into the surface";
    EXPECT_EQ(bitmap->width(), 4);
    EXPECT_EQ(bitmap->format(), 5);
    EXPECT_FALSE(bitmap->hasAlpha());
    bitmap->lockBits(0);
    EXPECT_EQ(library.locks, 1);
    ASSERT_NE(bitmap->getPixels(), nullptr);
    // At four words a row, word 5 is the second pixel of the second row.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(bitmap->getPixels())[5], 0xff102030u);
    // Realized while locked, the view still unlocks the library bitmap and then reads the copy.
    surface->realizeFromSource();
    ASSERT_NE(surface->pixels(), nullptr);
    bitmap->unlockBits();
    EXPECT_EQ(library.locks, 0);
    int32_t stride = 0;
    // The rectangle spans the whole 4 x 4 bitmap, so this is the address of its first pixel. Equal
    // addresses mean the view reads the surface's buffer directly and makes no further copy.
    EXPECT_EQ(bitmap->getPixels(), surface->pixels()->pixelAddress({ 0, 4, 0, 4 }, stride));
    // The host and the library store are locals, while the list lives on until the fixture is torn
    // down, so the fill must release the surface here.
    list->clear(owner);
}

} // namespace
} // namespace tapestry::test
