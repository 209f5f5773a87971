/*
 * Builds vector shapes with ShapePathBuilder and checks the resulting geometry and the calls that
 * drawing makes on a renderer. Recording renderers log index counts, paints, uploads and layer
 * events, and the tests compare those logs. A typical test calls begin, sets fills or a line, adds
 * a path, takes the shape from finishShape, attaches styles and draws. One recorder makes shapes
 * draw from client arrays; the other hands out fake buffer objects, so that uploads, lost buffers
 * and memory failures can be staged. The last tests check how a scale-9 grid becomes a mapping
 * passed along with the triangles.
 */
#include "runtime/render/gpu/GPUShapePath.h"

#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/raster/RenderContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

// Counts what a shape asks the renderer to draw; twenty device units a pixel, as the stage draws.
class ShapeDrawRecorder : public GPURenderer {
public:
    bool isBuildingMask() const override { return buildingMask; }
    bool setFillProgram(const BitmapPaint&, const RenderContext&) override { return true; }
    bool setFillProgram(const PaintColor&, const RenderContext&) override { return true; }
    void drawRect(float, float, float, float) override { }
    ShapeCache* shapeCache() override { return &cache; }
    int32_t deviceScale() const override { return 20; }
    bool fillTriangles(const RenderContext&, const Paint& paint, const float*, const uint16_t*, int32_t count,
        const GPUScale9*, const MATRIX* mapping) override
    {
        fillMappings.push_back(mapping ? mapping->getA() : 0.0);
        fills.push_back(count);
        // The address is kept rather than a copy, because tests check which paint object was used.
        fillPaints.push_back(&paint);
        return true;
    }
    bool strokeTriangles(const RenderContext&, const StrokeStyle&, const float*, const float*, const uint16_t*,
        int32_t count, const GPUScale9*, const MATRIX*) override
    {
        // The count is in indices, three a triangle, so 15 stands for five triangles. The lines
        // below take two indices each.
        ribbons.push_back(count);
        return true;
    }
    bool strokeLines(const RenderContext&, const StrokeStyle&, const float*, const uint16_t*, int32_t count,
        const GPUScale9*, const MATRIX*) override
    {
        lines.push_back(count);
        return true;
    }
    // Hands the shape's own translucency verdict straight back, ignoring the layer stack, so the
    // begin and end events show what the shape decided.
    bool needsOwnLayer(const BlendLayerStack*, int32_t, bool translucent) const override { return translucent; }
    void beginDepthLayer() override { events.push_back("begin"); }
    void endDepthLayer() override { events.push_back("end"); }
    std::vector<const char*> events;

    bool buildingMask = false;
    ShapeCache cache;
    std::vector<int32_t> fills, ribbons, lines;
    std::vector<const Paint*> fillPaints;
    // The x scale of each fill's scale-9 mapping, 0 when none was given.
    std::vector<double> fillMappings;
};

// A renderer with buffer objects: uploads count, and the next upload can fail for want of memory.
class BufferedRecorder final : public ShapeDrawRecorder {
public:
    // Logs upload sizes to its recorder and stores no data. The tests declare the shape before the
    // recorder, so a buffer the shape still holds is destroyed after the recorder; destruction
    // must therefore not touch m_owner.
    class Buffer final : public GPUBuffer {
    public:
        explicit Buffer(BufferedRecorder& owner)
            : m_owner(owner)
        {
        }
        bool hasName() const override { return named; }
        void setVertexData(int32_t, int32_t components, int32_t count, const void*) override
        {
            // Counts single components, not vertices: four vertices of two floats log 8.
            m_owner.upload(components * count);
        }
        void setIndexData(int32_t count, const uint16_t*) override { m_owner.upload(count); }
        bool named = true;

    private:
        BufferedRecorder& m_owner;
    };
    std::unique_ptr<GPUBuffer> createShapeBuffer() override
    {
        auto buffer = std::make_unique<Buffer>(*this);
        // Taken before ownership leaves with the return. The raw pointer lets a test reach into
        // the buffer, but it is good only until the holder lets that buffer go.
        made.push_back(buffer.get());
        return buffer;
    }
    // Reading clears the error, as glGetError does, so one failed upload is reported once and
    // cannot spoil the next draw.
    uint32_t takeGLError() override { return std::exchange(error, 0u); }
    bool fillBuffers(
        const RenderContext&, const Paint&, GPUBuffer&, GPUBuffer& indices, const GPUScale9*, const MATRIX*) override
    {
        bufferFills.push_back(&indices);
        return true;
    }
    void upload(int32_t n)
    {
        // The size before the push is this upload's number, so 0 fails the first one and -1
        // matches none. A failed upload is counted too, which moves the count past failAt: the
        // retry in a later draw succeeds without resetting anything.
        if (int32_t(uploads.size()) == failAt)
            error = 0x0505;
        uploads.push_back(n);
    }
    // The upload (counted from 0) that runs out of memory.
    int32_t failAt = -1;
    uint32_t error = 0;
    std::vector<Buffer*> made;
    std::vector<int32_t> uploads;
    std::vector<GPUBuffer*> bufferFills;
};

std::unique_ptr<Paint> colour(uint32_t argb)
{
    auto paint = std::make_unique<ColorPaint>();
    paint->setColor(argb);
    return paint;
}

// Both ends get the same cap. The expectations below show join 0 to be round, join 2 mitered and
// cap 2 square. The paint is opaque black, so such a stroke needs no layer unless a test replaces
// the paint or the colour transform lowers alpha.
std::unique_ptr<StrokeStyle> line(uint32_t width, int32_t join = 0, int32_t caps = 0)
{
    auto style = std::make_unique<StrokeStyle>();
    style->setWidth(width);
    style->join = join;
    style->startCap = style->endCap = caps;
    style->setPaint(colour(0xff000000u));
    return style;
}

// Ends with an explicit line back to the start, giving four edges whose last point equals the
// first; that is what makes a stroked square a closed subpath without caps.
void square(PathBuilder& b, int32_t x, int32_t y, int32_t size)
{
    b.moveTo(x, y);
    b.lineTo(x + size, y);
    b.lineTo(x + size, y + size);
    b.lineTo(x, y + size);
    b.lineTo(x, y);
}

// Writes the scale as 16.16 fixed point, so 1.5 becomes 0x18000. The largest factor used, 1000,
// gives 65,536,000, which fits; from 32768 on the product would leave the int32_t range.
RenderContext scaled(double k)
{
    RenderContext context;
    context.matrix._fixed.a = int32_t(0x10000 * k);
    context.matrix._fixed.d = int32_t(0x10000 * k);
    return context;
}

TEST(GPUShapePathBuilding, FillsOnBothSidesOfAnEdge)
{
    ShapePathBuilder b;
    b.begin(2, 0);
    b.setFill0(1, 0);
    b.setFill1(1, 0);
    square(b, 0, 0, 1000); // the same fill on both sides: no fill's edge
    // The builder keeps a fill until it is set again. Without clearing this side the second square
    // would still border fill 1 and draw it too.
    b.setFill1(0, 0);
    b.setFill0(2, 0);
    square(b, 2000, 0, 1000);
    auto shape = b.finishShape();
    shape->setFillStyle(1, colour(0xffff0000u));
    shape->setFillStyle(2, colour(0xff00ff00u));
    ShapeDrawRecorder r;
    EXPECT_EQ(shape->draw(&r, RenderContext(), nullptr), 1);
    ASSERT_EQ(r.fills.size(), 1u);
    EXPECT_EQ(r.fillPaints[0], shape->fillStyle(2));
    EXPECT_EQ(shape->fillStyleCount(), 3);
}

TEST(GPUShapePathBuilding, CurvesWithControlOnAnEndAreStraight)
{
    ShapePathBuilder b;
    b.begin(1, 0);
    b.setFill0(1, 0);
    b.moveTo(0, 0);
    b.curveTo(0, 0, 100, 50);
    b.curveTo(100, 100, 100, 100);
    b.curveTo(50, 200, 0, 100);
    b.lineTo(0, 0);
    auto shape = b.finishShape();
    // A lower bound, because the third curve peaks halfway (y runs 100, 200, 100) and may be split
    // there into two edges.
    ASSERT_GE(shape->edges().size(), 4u);
    EXPECT_TRUE(shape->edges()[0].isStraight());
    EXPECT_TRUE(shape->edges()[1].isStraight());
    EXPECT_FALSE(shape->edges()[2].isStraight());
}

TEST(GPUShapePathBuilding, ACurveWhoseExtremumSplitSnapsItsControlOntoAnEndIsStraight)
{
    // The y extremum lies so close to the start that its parameter truncates to 0: the control y
    // snaps to the start, putting the control on the start point, and the edge is then a line.
    ShapePathBuilder b;
    b.begin(1, 0);
    b.setFill0(1, 0);
    b.moveTo(0, 0);
    // With y values 0, -1 and 100000 the extremum is at 1 / 100002 of the curve. The control x is
    // already 0, so snapping its y to 0 completes the match with the start point.
    b.curveTo(0, -1, 1000, 100000);
    b.lineTo(0, 100000);
    b.lineTo(0, 0);
    auto shape = b.finishShape();
    ASSERT_EQ(shape->edges().size(), 3u);
    const PathEdge& snapped = shape->edges()[0];
    EXPECT_EQ(snapped.cy, 0);
    EXPECT_TRUE(snapped.isStraight());
    // Flattening sets pointCount on the edges, so it has to run before the check through the
    // reference; 2 means just the end points.
    ASSERT_TRUE(shape->flatten(1.0f));
    EXPECT_EQ(snapped.pointCount, 2);
}

TEST(GPUShapePathBuilding, ClosedSubpathsJoinAndOpenOnesAreCapped)
{
    ShapePathBuilder b;
    b.begin(0, 2);
    b.setLine(1);
    square(b, 0, 0, 1000);
    b.setLine(2);
    b.moveTo(0, 2000);
    b.lineTo(1000, 2000);
    b.lineTo(1000, 3000);
    auto shape = b.finishShape();
    auto caps = [&](const PathStroke& stroke, uint16_t flag) {
        int count = 0;
        for (uint16_t i : stroke.edges())
            count += (shape->edges()[i].flags & flag) != 0;
        return count;
    };
    const PathStroke& closed = *shape->strokes()[1];
    const PathStroke& open = *shape->strokes()[2];
    EXPECT_EQ(closed.joins().size(), 4u) << "three corners and the closing join";
    EXPECT_EQ(closed.joins().back().cx, 0);
    EXPECT_EQ(closed.joins().back().cy, 0);
    EXPECT_EQ(caps(closed, PathEdge::kStartCap) + caps(closed, PathEdge::kEndCap), 0);
    EXPECT_EQ(open.joins().size(), 1u);
    EXPECT_EQ(caps(open, PathEdge::kStartCap), 1);
    EXPECT_EQ(caps(open, PathEdge::kEndCap), 1);
}

TEST(GPUShapePathBuilding, SingleFillModeForMasks)
{
    ShapePathBuilder b;
    // Both modes are set ahead of begin. The fill recorded below as number 3 with rule 1 then
    // comes out as fill 1 and not even-odd.
    b.setSingleFill(1);
    b.setFillRuleOverride(1, 0);
    b.begin(3, 1);
    b.setFill0(3, 1);
    b.setLine(1); // ignored
    square(b, 0, 0, 100);
    auto shape = b.finishShape();
    ASSERT_EQ(shape->tessellators().size(), 1u);
    EXPECT_EQ(shape->tessellators()[0]->fillId(), 1);
    EXPECT_FALSE(shape->tessellators()[0]->evenOdd()) << "the forced rule";
    EXPECT_EQ(shape->strokes()[1], nullptr);
}

TEST(GPUShapePathDrawing, ReflattensOnlyWhenTheToleranceLeavesItsBand)
{
    ShapePathBuilder b;
    b.begin(1, 0);
    b.setFill0(1, 0);
    b.moveTo(0, 0);
    b.curveTo(500, -905, 1000, 0);
    b.lineTo(0, 0);
    auto shape = b.finishShape();
    shape->setFillStyle(1, colour(0xff0000ffu));
    ShapeDrawRecorder r;
    shape->draw(&r, scaled(1), nullptr);
    EXPECT_EQ(shape->cachedTolerance(), 100) << "half of a twenty-unit pixel, squared";
    size_t vertices = shape->vertices().size();
    // Half a pixel is now 6.67 units, squared 44.4. That is within a factor of four of the cached
    // 100, so the flattening stays; at 2.5 half a pixel is 4 units, and 16 is outside it.
    shape->draw(&r, scaled(1.5), nullptr);
    EXPECT_EQ(shape->cachedTolerance(), 100) << "less than twice the size keeps the triangles";
    shape->draw(&r, scaled(2.5), nullptr);
    EXPECT_EQ(shape->cachedTolerance(), 16);
    EXPECT_GT(shape->vertices().size(), vertices);
    EXPECT_EQ(r.fills.size(), 3u);
}

TEST(GPUShapePathDrawing, FillsBeyondTheStylesAndShapesPastTheVertexRange)
{
    ShapePathBuilder b;
    b.begin(1, 0);
    // Fill 4 lies beyond the single fill that begin declared. It is tessellated all the same, and
    // the draw still reports success although it has no paint to submit.
    b.setFill0(4, 0);
    square(b, 0, 0, 100);
    auto beyond = b.finishShape();
    ASSERT_EQ(beyond->tessellators().size(), 1u);
    EXPECT_FALSE(beyond->tessellators()[0]->trapezoids().empty()) << "tessellated";
    ShapeDrawRecorder r;
    EXPECT_EQ(beyond->draw(&r, RenderContext(), nullptr), 1);
    EXPECT_TRUE(r.fills.empty()) << "but nothing to draw it with";

    // 300 wide curves at the finest tolerance need 256 points each.
    b.begin(1, 0);
    b.setFill0(1, 0);
    b.moveTo(0, 0);
    // That makes 76,800 points, more than the 65,536 vertices a uint16_t index can address.
    for (int32_t i = 0; i < 300; ++i)
        b.curveTo(i * 1000 + 500, 400000, (i + 1) * 1000, 0);
    b.lineTo(0, 0);
    auto huge = b.finishShape();
    huge->setFillStyle(1, colour(0xff000000u));
    EXPECT_EQ(huge->draw(&r, scaled(1000), nullptr), 0);
    EXPECT_EQ(huge->minTolerance(), 0);
    EXPECT_EQ(huge->draw(&r, scaled(1), nullptr), 0) << "never drawn again";
}

TEST(GPUShapePathDrawing, StrokesAsHairlinesOrRibbons)
{
    for (uint32_t width : { 40u, 200u }) {
        ShapePathBuilder b;
        b.begin(0, 1);
        b.setLine(1);
        b.moveTo(0, 0);
        b.lineTo(1000, 0);
        b.lineTo(1000, 1000);
        auto shape = b.finishShape();
        shape->setLineStyle(1, line(width, 2, 2));
        ShapeDrawRecorder r;
        shape->draw(&r, RenderContext(), nullptr);
        if (width == 40) {
            // Two pixels: lines only, no caps or joins.
            EXPECT_EQ(r.lines, (std::vector<int32_t> { 4 }));
            EXPECT_TRUE(r.ribbons.empty());
        } else {
            // Two segments of two triangles and the bevel under the corner, then the square caps
            // (two triangles each) and the full miter of the right angle (ratio 1.414 under the
            // limit of 4): one triangle.
            EXPECT_TRUE(r.lines.empty());
            // In indices, the first call is (2 * 2 + 1) * 3 for segments and bevel, the second (2
            // * 2 + 1) * 3 for caps and miter. The equal counts are a coincidence, so work out
            // both sums when changing the path.
            EXPECT_EQ(r.ribbons, (std::vector<int32_t> { 15, 15 }));
        }
    }
}

TEST(GPUShapePathDrawing, MasksAndOverridesDrawNoStrokes)
{
    ShapePathBuilder b;
    b.begin(1, 1);
    b.setFill0(1, 0);
    b.setLine(1);
    square(b, 0, 0, 1000);
    auto shape = b.finishShape();
    shape->setFillStyle(1, colour(0xff00ff00u));
    shape->setLineStyle(1, line(200));
    ShapeDrawRecorder r;
    shape->draw(&r, RenderContext(), nullptr);
    EXPECT_EQ(r.fills.size(), 1u);
    EXPECT_EQ(r.ribbons.size(), 1u) << "round joins are shape-space pieces of the ribbon";
    ColorPaint glyphColour;
    // A paint passed to draw replaces the shape's own and leaves the strokes out, so the ribbon
    // count stays at 1. Mask building below drops the strokes as well, while the fill is still
    // submitted.
    shape->draw(&r, RenderContext(), &glyphColour);
    EXPECT_EQ(r.fillPaints.back(), &glyphColour);
    EXPECT_EQ(r.ribbons.size(), 1u);
    r.buildingMask = true;
    shape->draw(&r, RenderContext(), nullptr);
    EXPECT_EQ(r.ribbons.size(), 1u);
    EXPECT_EQ(r.fills.size(), 3u);
}

TEST(GPUShapePathDrawing, FillsDrawFromBufferObjectsUploadedOncePerFlattening)
{
    ShapePathBuilder b;
    b.begin(2, 1);
    b.setFill0(1, 0);
    square(b, 0, 0, 1000);
    b.setFill0(2, 0);
    b.setLine(1);
    square(b, 2000, 0, 1000);
    auto shape = b.finishShape();
    shape->setFillStyle(1, colour(0xff0000ffu));
    shape->setFillStyle(2, colour(0xff00ff00u));
    shape->setLineStyle(1, line(200));
    BufferedRecorder r;
    EXPECT_EQ(shape->draw(&r, scaled(1), nullptr), 1);
    ASSERT_EQ(r.made.size(), 3u) << "the vertices and the index list of each fill";
    // Two float components a vertex; the stroke's joins add vertices after the upload, which only
    // the strokes (drawn from the client arrays) use.
    EXPECT_EQ(r.uploads[0] % 2, 0);
    EXPECT_LT(r.uploads[0], int32_t(shape->vertices().size()));
    EXPECT_EQ(r.bufferFills.size(), 2u);
    EXPECT_TRUE(r.fills.empty()) << "no client-array fills while buffers work";
    EXPECT_EQ(r.ribbons.size(), 1u) << "strokes draw from the client arrays";
    // Scale 1.5 stays in the tolerance band of scale 1, so the triangles and their three buffers
    // are reused.
    shape->draw(&r, scaled(1.5), nullptr);
    EXPECT_EQ(r.uploads.size(), 3u) << "the same flattening uploads nothing";

    // A buffer that lost its name (the context went away) is made and filled again.
    r.made[0]->named = false;
    shape->draw(&r, scaled(1.5), nullptr);
    EXPECT_EQ(r.uploads.size(), 4u);
    // Reflattening uploads everything again.
    shape->draw(&r, scaled(4), nullptr);
    // Four so far plus the vertices and two index lists. At scale 4 half a pixel is 2.5 units,
    // squared 6.25, well outside the band around 100.
    EXPECT_EQ(r.uploads.size(), 7u);

    shape->dropGpuBuffers();
    EXPECT_EQ(shape->vertexBuffer(), nullptr);
    r.bufferFills.clear();
    shape->draw(&r, scaled(4), nullptr);
    EXPECT_TRUE(r.bufferFills.empty());
    EXPECT_EQ(r.fills.size(), 2u) << "client arrays for the rest of its life";
}

std::unique_ptr<GPUShapePath> twoFilledSquaresOneStroked(ShapePathBuilder& b)
{
    b.begin(2, 1);
    b.setFill0(1, 0);
    b.setLine(1);
    square(b, 0, 0, 1000);
    b.setLine(0);
    b.setFill0(2, 0);
    square(b, 2000, 0, 1000);
    auto shape = b.finishShape();
    shape->setFillStyle(1, colour(0xff0000ffu));
    shape->setFillStyle(2, colour(0xff00ff00u));
    shape->setLineStyle(1, line(200));
    return shape;
}

TEST(GPUShapePathDrawing, RunningOutOfGpuMemory)
{
    ShapePathBuilder b;
    // The vertex upload fails: the draw ends with GL_OUT_OF_MEMORY and draws nothing.
    auto shape = twoFilledSquaresOneStroked(b);
    BufferedRecorder r;
    // Upload 0 is the vertex list shared by both fills; when it fails the draw gives up before the
    // strokes as well.
    r.failAt = 0;
    EXPECT_EQ(shape->draw(&r, scaled(1), nullptr), 0);
    EXPECT_EQ(shape->glError(), 0x0505u);
    EXPECT_TRUE(r.bufferFills.empty());
    EXPECT_TRUE(r.ribbons.empty());
    // The next draw uploads again and goes through.
    EXPECT_EQ(shape->draw(&r, scaled(1), nullptr), 1);
    EXPECT_EQ(shape->glError(), 0u);
    EXPECT_EQ(r.bufferFills.size(), 2u);

    // The first index list fails: that fill and the ones after it are skipped, the strokes drawn.
    auto other = twoFilledSquaresOneStroked(b);
    BufferedRecorder s;
    // Upload 0, the vertices, goes through; upload 1 is the index list of fill 1. The draw still
    // returns 1, and the skipped fills do not fall back to client arrays.
    s.failAt = 1;
    EXPECT_EQ(other->draw(&s, scaled(1), nullptr), 1);
    EXPECT_TRUE(s.bufferFills.empty());
    EXPECT_TRUE(s.fills.empty());
    EXPECT_EQ(s.ribbons.size(), 1u);
    other->draw(&s, scaled(1), nullptr);
    EXPECT_EQ(s.bufferFills.size(), 2u) << "the index lists are uploaded at the next draw";
}

TEST(GPUShapePathDrawing, TranslucentStrokesDrawInADepthLayerOfTheirOwn)
{
    struct Case {
        uint32_t strokeColour;
        int16_t alphaMultiplier;
        int16_t alphaOffset;
        bool layer;
    };
    // Alpha comes out as alpha * multiplier / 256 + offset. The last row shows that a multiplier
    // above 256 is not enough: 128 * 300 / 256 = 150, still short of 255. An offset of -10 alone
    // takes 255 down to 245.
    const Case cases[] = {
        { 0xff000000u, 256, 0, false },
        { 0x80000000u, 256, 0, true },
        { 0xff000000u, 128, 0, true }, // the colour transform lowers alpha
        { 0xff000000u, 256, -10, true },
        { 0x80000000u, 300, 0, true },
    };
    for (const Case& c : cases) {
        ShapePathBuilder b;
        b.begin(0, 1);
        b.setLine(1);
        b.moveTo(0, 0);
        b.lineTo(1000, 0);
        auto shape = b.finishShape();
        auto style = line(200);
        style->setPaint(colour(c.strokeColour));
        shape->setLineStyle(1, std::move(style));
        RenderContext context;
        if (c.alphaMultiplier != 256 || c.alphaOffset != 0) {
            context.colorTransform.flags = 1;
            context.colorTransform.alphaMultiplier = c.alphaMultiplier;
            context.colorTransform.alphaOffset = c.alphaOffset;
        }
        ShapeDrawRecorder r;
        shape->draw(&r, context, nullptr);
        EXPECT_EQ(r.ribbons.size(), 1u);
        if (c.layer)
            EXPECT_EQ(r.events, (std::vector<const char*> { "begin", "end" })) << std::hex << c.strokeColour;
        else
            EXPECT_TRUE(r.events.empty()) << std::hex << c.strokeColour;
    }
}

// A grid over (10..90) whose right column moves 100 units right: the shape's right edge stretches.
GPUScale9 stretchingGrid()
{
    GPUScale9 grid;
    grid.inner = SRECT { 10, 90, 10, 90 };
    for (MATRIX& slice : grid.slices)
        slice.setFloatIdentity();
    // Slices are stored row by row, so the right column is 2, 5 and 8.
    for (int row = 0; row < 3; ++row)
        grid.slices[3 * row + 2].tx = 100;
    grid.toRoot.setFloatIdentity();
    grid.composite.setFloatIdentity();
    return grid;
}

TEST(GPUShapePathScale9, MappingsCarryTheGridOntoTheDrawMatrix)
{
    const GPUScale9 grid = stretchingGrid();
    const SRECT bounds { 0, 100, 0, 100 };
    MATRIX identity;
    identity.setFloatIdentity();
    // The left edge 0 falls in the unmoved left column; the right edge 100 lies beyond 90 and
    // moves to 200. Rows do not move, so y stays as it was.
    SRECT mapped = grid.mapRectBounds(bounds);
    EXPECT_EQ(mapped.xmin, 0);
    EXPECT_EQ(mapped.xmax, 200);
    EXPECT_EQ(mapped.ymax, 100);

    MATRIX fill;
    // The mapping takes the grid's rectangle back onto the one the draw matrix gives: 200 units
    // onto 100 makes a scale of 0.5.
    ASSERT_TRUE(scale9FillMapping(grid, identity, bounds, fill));
    EXPECT_FLOAT_EQ(float(fill.getA()), 0.5f);
    EXPECT_FLOAT_EQ(float(fill.getD()), 1.0f);
    EXPECT_EQ(fill.tx, 0);

    // A stroke's rectangles are grown by the half width first: (-10..210) onto (-10..110).
    MATRIX stroke;
    ASSERT_TRUE(scale9StrokeMapping(grid, identity, bounds, 10, stroke));
    EXPECT_NEAR(stroke.getA(), 120.0 / 220.0, 1e-6);
    EXPECT_FLOAT_EQ(float(stroke.getD()), 1.0f);
    // Keeps the left edge -10 where it is: -10 + 5.45 = -4.55, rounded to -5.
    EXPECT_EQ(stroke.tx, int32_t(std::lround(-10 + 10 * 120.0 / 220.0)));

    // A grid that maps like the draw matrix needs no mapping.
    GPUScale9 plain = stretchingGrid();
    for (MATRIX& slice : plain.slices)
        slice.setFloatIdentity();
    EXPECT_FALSE(scale9FillMapping(plain, identity, bounds, fill));
    EXPECT_FALSE(scale9StrokeMapping(plain, identity, bounds, 10, stroke));
    EXPECT_FALSE(scale9FillMapping(grid, identity, SRECT::empty(), fill));
}

TEST(GPUShapePathScale9, FillsGetTheMappingOfTheirTrianglesBounds)
{
    ShapePathBuilder b;
    b.begin(1, 0);
    b.setFill0(1, 0);
    square(b, 0, 0, 100);
    auto shape = b.finishShape();
    shape->setFillStyle(1, colour(0xff0000ffu));
    ShapeDrawRecorder r;
    const GPUScale9 grid = stretchingGrid();
    RenderContext context;
    context.matrix.setFloatIdentity();
    // The square's bounds equal those in the test above, so 0.5 is expected again. The second draw
    // has no grid and must pass a null mapping, logged as 0.
    shape->draw(&r, context, nullptr, &grid);
    shape->draw(&r, context, nullptr);
    ASSERT_EQ(r.fillMappings.size(), 2u);
    EXPECT_FLOAT_EQ(float(r.fillMappings[0]), 0.5f);
    EXPECT_EQ(r.fillMappings[1], 0.0);
}

} // namespace
} // namespace tapestry
