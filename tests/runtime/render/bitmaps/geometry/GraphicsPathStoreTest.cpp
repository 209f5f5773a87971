#include "runtime/render/bitmaps/geometry/GraphicsPathStore.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/geometry/PathSink.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/REdgeBuilder.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/StrokeOutliner.h"
#include "tests/support/MemoryFillBitmap.h"
#include "tests/support/TestRasterHost.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tapestry {
namespace {

// What a drawing stores for one path: the commands and a final move, the numbers in twips and the
// move's (0, 0).
PathRecord addPath(GraphicsPathStore& store, std::initializer_list<int32_t> commands,
    std::initializer_list<float> numbers, bool finalMove = true)
{
    PathRecord record { 0, 0, 0, 0, 1, 0 };
    int32_t* c = store.appendCommands(static_cast<int32_t>(commands.size()) + (finalMove ? 1 : 0), record.commandStart);
    for (int32_t command : commands)
        *c++ = command;
    if (finalMove)
        *c = kPathMoveTo;
    record.commandEnd = store.commands().count;
    float* v
        = store.appendCoordinates(static_cast<int32_t>(numbers.size()) + (finalMove ? 2 : 0), record.coordinateStart);
    for (float number : numbers)
        *v++ = number * 20;
    if (finalMove)
        v[0] = v[1] = 0;
    record.coordinateEnd = store.coordinates().count;
    return record;
}

TEST(GraphicsPathStore, GrowsByAQuarterAndCopies)
{
    GraphicsPathStore store(nullptr);
    EXPECT_EQ(store.commands().capacity, 128u);
    int32_t first = -1;
    store.appendCommands(128, first);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(store.commands().capacity, 128u);
    int32_t* one = store.appendCommands(1, first);
    *one = 7;
    EXPECT_EQ(first, 128);
    EXPECT_EQ(store.commands().capacity, 161u);
    float* uvt = store.appendUvt(3, first);
    uvt[2] = 0.5f;

    std::unique_ptr<GraphicsPathStore> copy(store.copy(nullptr));
    EXPECT_EQ(copy->commands().count, 129);
    EXPECT_EQ(copy->commands().items[128], 7);
    EXPECT_EQ(copy->uvt().items[2], 0.5f);
    store.clear();
    EXPECT_EQ(store.commands().count, 0);
    EXPECT_EQ(store.commands().capacity, 161u);
    EXPECT_EQ(copy->commands().count, 129);
}

TEST(GraphicsPathStore, BoundsWithTheStrokeOutset)
{
    EXPECT_EQ(strokeOutset(20, 768), 40);
    EXPECT_EQ(strokeOutset(20, 0), 10);
    EXPECT_EQ(strokeOutset(21, 0), 11);

    // A wide move and a wide line use their second pairs only.
    GraphicsPathStore store(nullptr);
    PathRecord wide = addPath(store, { kPathWideMoveTo, kPathWideLineTo }, { 900, 900, 10, 10, 900, 900, 30, 20 });
    SRECT edges;
    SRECT strokes;
    SPOINT pen { 0, 0 };
    computePathBounds(store, 13, wide, 20, 768, edges, strokes, pen);
    EXPECT_EQ(edges.xmin, 200);
    EXPECT_EQ(edges.xmax, 600);
    EXPECT_EQ(edges.ymin, 200);
    EXPECT_EQ(edges.ymax, 400);
    EXPECT_EQ(strokes.xmin, 160);
    EXPECT_EQ(strokes.ymax, 440);
    EXPECT_EQ(pen.x, 0); // the final move

    // A cubic counts from version 13; before, it is skipped and the next command reads its numbers.
    GraphicsPathStore cubics(nullptr);
    PathRecord cubic
        = addPath(cubics, { kPathMoveTo, kPathCubicCurveTo, kPathLineTo }, { 0, 0, 10, 10, 20, 20, 30, 30, 40, 40 });
    for (int32_t version : { 12, 13 }) {
        pen = { 0, 0 };
        computePathBounds(cubics, version, cubic, 0, 0, edges, strokes, pen);
        EXPECT_EQ(edges.xmax, version == 13 ? 800 : 200) << version;
    }

    // Numbers that are not numbers, or beyond every coordinate, and ranges past the store's end.
    GraphicsPathStore odd(nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PathRecord wild
        = addPath(odd, { kPathMoveTo, kPathLineTo, kPathCurveTo }, { nan, 1e30f, -1e30f, nan, 3e38f, 5, 5, 5 });
    wild.commandEnd += 100;
    wild.coordinateEnd += 100;
    pen = { 0, 0 };
    computePathBounds(odd, 13, wild, 20, 0, edges, strokes, pen);
    EXPECT_EQ(edges.xmin, -(1 << 28));
    EXPECT_EQ(edges.ymax, 1 << 28);
}

// Builds a record's edges at one raster unit a twip: fill edges into one chain, stroke outlines (thin,
// one unit wide) into another.
struct Edges {
    explicit Edges(int32_t version = 13)
    {
        fill.init(version, &store, &fills);
        fill.exactEdges = true;
        fill.fill1 = &colour;
        fill.rule = REdge::kEvenOdd;
        stroke.init(version, &store, &strokes, 1, 0, 0);
        stroke.exactEdges = true;
        stroke.fill1 = &colour;
        targets.fill = &fill;
        targets.stroke = &stroke;
        targets.strokeWidth = 1;
        matrix.setFixedIdentity();
    }
    void build(const GraphicsPathStore& paths, const PathRecord& record, int32_t version = 13)
    {
        SPOINT pen9 { 0, 0 };
        buildPathEdges(paths, version, record, matrix, targets, pen, pen9);
    }
    static int count(const REdge* e)
    {
        int n = 0;
        for (; e; e = e->next)
            ++n;
        return n;
    }

    REdgeAllocator store;
    REdge* fills = nullptr;
    REdge* strokes = nullptr;
    RColor colour;
    REdgeBuilder fill;
    StrokeOutliner stroke;
    PathEdgeTargets targets;
    MATRIX matrix;
    SPOINT pen { 0, 0 };
};

TEST(GraphicsPathStore, PathEdgesOpenFillsOverTwoSegmentsAndCloseThemAtTheMove)
{
    GraphicsPathStore paths(nullptr);
    // A lone segment is stroked but never filled.
    Edges lone;
    lone.build(paths, addPath(paths, { kPathMoveTo, kPathLineTo }, { 0, 0, 5, 0 }));
    EXPECT_EQ(Edges::count(lone.fills), 0);
    EXPECT_EQ(Edges::count(lone.strokes), 4);

    // Two segments: the fill gets them and the closing edge back to the start; the stroke does not.
    Edges open;
    open.build(paths, addPath(paths, { kPathMoveTo, kPathLineTo, kPathLineTo }, { 0, 0, 5, 0, 5, 5 }));
    ASSERT_EQ(Edges::count(open.fills), 3);
    EXPECT_EQ(open.fills->anchor1x, 100); // the closing edge, pushed last
    EXPECT_EQ(open.fills->anchor1y, 100);
    EXPECT_EQ(open.fills->anchor2x, 0);
    for (const REdge* e = open.strokes; e; e = e->next) {
        EXPECT_FALSE(e->anchor1x < 99 && e->anchor1y > 1) << e->anchor1x << "," << e->anchor1y;
        EXPECT_FALSE(e->anchor2x < 99 && e->anchor2y > 1) << e->anchor2x << "," << e->anchor2y;
    }
    // A closed triangle whose last point is its first needs no closing edge.
    Edges closed;
    closed.build(
        paths, addPath(paths, { kPathMoveTo, kPathLineTo, kPathLineTo, kPathLineTo }, { 0, 0, 5, 0, 5, 5, 0, 0 }));
    EXPECT_EQ(Edges::count(closed.fills), 3);

    // A command above 6, or numbers that run out, closes the sub-path and ends the record.
    for (bool cut : { false, true }) {
        Edges invalid;
        PathRecord record = cut
            ? addPath(paths, { kPathMoveTo, kPathLineTo, kPathLineTo, kPathLineTo }, { 0, 0, 5, 0, 5, 5, 2 }, false)
            : addPath(paths, { kPathMoveTo, kPathLineTo, kPathLineTo, 7, kPathLineTo }, { 0, 0, 5, 0, 5, 5, 9, 9 });
        invalid.pen = { 7, 7 };
        invalid.build(paths, record);
        EXPECT_EQ(Edges::count(invalid.fills), 3) << cut;
        EXPECT_GT(Edges::count(invalid.strokes), 4) << cut;
        EXPECT_EQ(invalid.pen.x, 0) << cut;
        EXPECT_EQ(invalid.pen.y, 0) << cut;
    }

    // Version 12 skips a cubic without its numbers: the line after it reads them.
    Edges older(12);
    older.targets.stroke = nullptr;
    older.build(paths,
        addPath(
            paths, { kPathMoveTo, kPathCubicCurveTo, kPathLineTo, kPathLineTo }, { 0, 0, 0, 10, 10, 10, 7, 7, 1, 1 }),
        12);
    ASSERT_EQ(Edges::count(older.fills), 3);
    // The second line's end, the cubic's first control point.
    EXPECT_EQ(older.fills->next->anchor2x, 200);
    EXPECT_EQ(older.fills->next->anchor2y, 200);
    // Version 13 splits it into curves.
    Edges newer(13);
    newer.targets.stroke = nullptr;
    newer.build(
        paths, addPath(paths, { kPathMoveTo, kPathCubicCurveTo, kPathLineTo }, { 0, 0, 0, 10, 10, 10, 10, 0, 0, 0 }));
    EXPECT_GE(Edges::count(newer.fills), 3);
}

class RecordingSink final : public PathSink {
public:
    void setFill(int32_t index, int32_t evenOdd) override { add("fill", index, evenOdd); }
    void setLineStyle(int32_t index) override { add("line", index); }
    void moveTo(int32_t x, int32_t y) override { add("M", x, y); }
    void lineTo(int32_t x, int32_t y) override { add("L", x, y); }
    void curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y) override { add("Q", cx, cy, x, y); }
    std::string calls;

private:
    void add(const char* name, std::initializer_list<int32_t> values)
    {
        calls += name;
        for (int32_t v : values)
            calls += " " + std::to_string(v);
        calls += ";";
    }
    template <class... V> void add(const char* name, V... values) { add(name, { values... }); }
};

TEST(GraphicsPathStore, ReplayIntoAGpuPathSink)
{
    GraphicsPathStore paths(nullptr);
    SPOINT pen { 0, 0 };
    RecordingSink filled;
    replayPath(
        paths, filled, addPath(paths, { kPathMoveTo, kPathLineTo, kPathLineTo }, { 0, 0, 5, 0, 5, 5 }), 3, 1, 2, pen);
    EXPECT_EQ(filled.calls, "M 0 0;L 100 0;L 100 100;line 0;L 0 0;line 2;M 0 0;");

    // A lone segment fills nothing: the fill is switched off around it.
    RecordingSink lone;
    replayPath(paths, lone, addPath(paths, { kPathMoveTo, kPathLineTo }, { 0, 0, 5, 0 }), 3, 0, 2, pen);
    EXPECT_EQ(lone.calls, "M 0 0;fill 0 1;L 100 0;M 0 0;");

    // Cubics are drawn whatever the content's version, as quadratics ending at the anchor.
    RecordingSink cubic;
    replayPath(
        paths, cubic, addPath(paths, { kPathMoveTo, kPathCubicCurveTo }, { 0, 0, 0, 10, 10, 10, 10, 0 }), 0, 0, 1, pen);
    EXPECT_EQ(cubic.calls.rfind("M 0 0;Q ", 0), 0u) << cubic.calls;
    EXPECT_NE(cubic.calls.find(" 200 0;M 0 0;"), std::string::npos) << cubic.calls;
}

// What a drawing stores for its triangles: vertices in twips, indices and texture coordinates.
TriangleRecord addTriangles(GraphicsPathStore& store, std::initializer_list<float> vertices,
    std::initializer_list<int32_t> indices, std::initializer_list<float> uvt, int32_t culling)
{
    TriangleRecord record {};
    float* v = store.appendCoordinates(static_cast<int32_t>(vertices.size()), record.dataStart);
    for (float x : vertices)
        *v++ = x * 20;
    record.dataEnd = store.coordinates().count;
    int32_t* i = store.appendCommands(static_cast<int32_t>(indices.size()), record.indexStart);
    for (int32_t index : indices)
        *i++ = index;
    record.indexEnd = store.commands().count;
    float* u = store.appendUvt(static_cast<int32_t>(uvt.size()), record.uvtStart);
    for (float value : uvt)
        *u++ = value;
    record.uvtEnd = store.uvt().count;
    record.culling = culling;
    return record;
}

TEST(GraphicsPathStore, TrianglesCullingIndicesAndBounds)
{
    GraphicsPathStore store(nullptr);
    // One triangle each way round.
    const std::initializer_list<float> pair = { 0, 0, 10, 0, 0, 10, 20, 0, 20, 10, 30, 0 };
    for (int32_t culling : { 0, 1, -1 }) {
        Edges edges;
        int32_t drawn
            = buildTriangleEdges(store, addTriangles(store, pair, {}, {}, culling), edges.matrix, edges.targets);
        EXPECT_EQ(drawn, culling ? 1 : 2) << culling;
        EXPECT_EQ(Edges::count(edges.fills), 3 * drawn) << culling;
        EXPECT_GT(Edges::count(edges.strokes), 0) << culling;
    }
    // The two opposite cullings keep different triangles.
    Edges positive;
    Edges negative;
    buildTriangleEdges(store, addTriangles(store, pair, {}, {}, 1), positive.matrix, positive.targets);
    buildTriangleEdges(store, addTriangles(store, pair, {}, {}, -1), negative.matrix, negative.targets);
    ASSERT_NE(positive.fills, nullptr);
    ASSERT_NE(negative.fills, nullptr);
    EXPECT_NE(positive.fills->anchor1x < 250, negative.fills->anchor1x < 250);

    // An index equal to the vertex count ends the record there; earlier triangles stay.
    Edges indexed;
    EXPECT_EQ(
        buildTriangleEdges(store, addTriangles(store, { 0, 0, 10, 0, 0, 10 }, { 0, 1, 2, 0, 1, 3, 0, 1, 2 }, {}, 0),
            indexed.matrix, indexed.targets),
        1);
    // Texture coordinates with a solid fill draw nothing, strokes neither.
    Edges textured;
    EXPECT_EQ(buildTriangleEdges(store, addTriangles(store, { 0, 0, 10, 0, 0, 10 }, {}, { 0, 0, 1, 0, 0, 1 }, 0),
                  textured.matrix, textured.targets),
        0);
    EXPECT_EQ(textured.fills, nullptr);
    EXPECT_EQ(textured.strokes, nullptr);

    SRECT edges;
    SRECT strokes;
    computeTriangleBounds(store, addTriangles(store, { 0, 0, 10, 0, 0, 10 }, {}, {}, 0), 20, 768, edges, strokes);
    EXPECT_EQ(edges.xmax, 200);
    EXPECT_EQ(strokes.xmax, 240);
    EXPECT_EQ(strokes.ymin, -40);
}

// A 16 x 16 pixel target painted at one raster unit a pixel; the matrix maps twips onto it.
struct TrianglePaint {
    TrianglePaint()
        : host(10)
        , buffer(16, 16, PixelBuffer::kARGB32)
        , raster(&host)
    {
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, 1);
        raster.resetEdges();
        matrix.setFloatIdentity();
        matrix.setFromDoubles(0.05, 0, 0, 0.05, 0, 0);
        fill.init(10, &store, &edges);
        fill.rule = REdge::kEvenOdd;
        targets.fill = &fill;
        targets.raster = &raster;
        targets.fillList = &fills;
        targets.nextFillId = &nextId;
    }
    ~TrianglePaint()
    {
        while (fills) {
            RColor* next = fills->next;
            delete fills;
            fills = next;
        }
    }
    void paint()
    {
        raster.addShape(edges, fills, nullptr);
        raster.flushLayer();
    }
    int count() const
    {
        int n = 0;
        for (RColor* f = fills; f; f = f->next)
            ++n;
        return n;
    }

    testing::TestRasterHost host;
    PixelBuffer buffer;
    RRaster raster;
    MATRIX matrix;
    REdgeAllocator store;
    REdge* edges = nullptr;
    REdgeBuilder fill;
    PathEdgeTargets targets;
    RColor* fills = nullptr;
    int32_t nextId = 5;
};

TEST(GraphicsPathStore, TexturedTrianglesMapTheBitmapOntoEachTriangle)
{
    // Two triangles covering the target, the bitmap's four texels spread over its four quarters.
    testing::MemoryFillBitmap bits(2, 2);
    bits.set32(0, 0, 0xffff0000u);
    bits.set32(1, 0, 0xff00ff00u);
    bits.set32(0, 1, 0xff0000ffu);
    bits.set32(1, 1, 0xffffffffu);
    MATRIX identity {};
    identity.setFixedIdentity();
    const std::initializer_list<float> square = { 0, 0, 16, 0, 0, 16, 16, 0, 16, 16, 0, 16 };
    for (int32_t stride : { 2, 3 }) {
        SCOPED_TRACE(stride);
        GraphicsPathStore store(nullptr);
        // With t, every corner's t is 2: the same texels.
        const TriangleRecord record = stride == 2
            ? addTriangles(store, square, {}, { 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1 }, 0)
            : addTriangles(store, square, {}, { 0, 0, 2, 1, 0, 2, 0, 1, 2, 1, 0, 2, 1, 1, 2, 0, 1, 2 }, 0);
        TrianglePaint p;
        RColor source;
        source.setBitmap(nullptr, &bits, identity, true, false);
        p.fill.fill1 = &source;
        EXPECT_EQ(buildTriangleEdges(store, record, p.matrix, p.targets), 2);
        // A fill for each triangle, the last made first, with the next ids; the current fill is back.
        ASSERT_EQ(p.count(), 2);
        EXPECT_EQ(p.fills->type, RColor::kPerspective);
        EXPECT_EQ(p.fills->order, 6u);
        EXPECT_EQ(p.fills->next->order, 5u);
        EXPECT_TRUE(p.fills->isPrepared());
        EXPECT_EQ(p.nextId, 7);
        EXPECT_EQ(p.fill.fill1, &source);
        p.paint();
        EXPECT_EQ(p.buffer.pixelAt(2, 2), 0xffff0000u);
        EXPECT_EQ(p.buffer.pixelAt(13, 2), 0xff00ff00u);
        EXPECT_EQ(p.buffer.pixelAt(2, 13), 0xff0000ffu);
        EXPECT_EQ(p.buffer.pixelAt(13, 13), 0xffffffffu);
    }

    // Texture coordinates without a list to keep the fills, or with a solid fill, draw nothing; a
    // count that fits neither stride leaves them unused.
    GraphicsPathStore store(nullptr);
    RColor source;
    source.setBitmap(nullptr, &bits, identity, true, false);
    TrianglePaint listless;
    listless.fill.fill1 = &source;
    listless.targets.fillList = nullptr;
    EXPECT_EQ(buildTriangleEdges(store, addTriangles(store, { 0, 0, 16, 0, 0, 16 }, {}, { 0, 0, 1, 0, 0, 1 }, 0),
                  listless.matrix, listless.targets),
        0);
    TrianglePaint odd;
    odd.fill.fill1 = &source;
    EXPECT_EQ(buildTriangleEdges(
                  store, addTriangles(store, { 0, 0, 16, 0, 0, 16 }, {}, { 0, 0, 1 }, 0), odd.matrix, odd.targets),
        1);
    ASSERT_EQ(odd.count(), 1);
    EXPECT_EQ(odd.fills->type, RColor::kBitmap);
}

TEST(GraphicsPathStore, TriangleMappingIsPerspectiveCorrectAndBounded)
{
    // Corner 1 has t = 3: halfway along the side u is 3/4, as the projection puts it.
    const FloatPoint device[3] = { { 0, 0 }, { 10, 0 }, { 0, 10 } };
    const float uvt[3][3] = { { 0, 0, 1 }, { 3, 0, 3 }, { 0, 1, 1 } };
    PerspectiveFillData repeating {};
    computeTriangleMapping(device, uvt, 11, 5, true, repeating);
    auto at = [](const float row[3], float x, float y) { return row[0] * x + row[1] * y + row[2]; };
    EXPECT_FLOAT_EQ(at(repeating.u, 5, 0) / at(repeating.w, 5, 0), 0.75f * 65536);
    EXPECT_FLOAT_EQ(at(repeating.v, 0, 10) / at(repeating.w, 0, 10), 65536);
    EXPECT_EQ(repeating.width, 10);
    EXPECT_EQ(repeating.height, 4);

    // Clamped: u and v span the bitmap; sizes out of range give scale 1.
    PerspectiveFillData clamped {};
    computeTriangleMapping(device, uvt, 11, 40000, false, clamped);
    EXPECT_FLOAT_EQ(at(clamped.u, 10, 0) / at(clamped.w, 10, 0), 10 * 65536.0f);
    EXPECT_EQ(clamped.width, 10 * 65536 - 1);
    EXPECT_EQ(clamped.height, 0);
    PerspectiveFillData tiny {};
    computeTriangleMapping(device, uvt, 1, 9000, true, tiny);
    EXPECT_EQ(tiny.width, 0);
    EXPECT_EQ(tiny.height, 0);

    // A triangle without area, or with numbers that are not, maps to finite values.
    const FloatPoint flat[3] = { { 0, 0 }, { 5, 5 }, { 10, 10 } };
    PerspectiveFillData degenerate {};
    computeTriangleMapping(flat, uvt, 11, 5, true, degenerate);
    EXPECT_EQ(degenerate.u[0], 0.0f);
    EXPECT_EQ(degenerate.w[2], 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const FloatPoint wild[3] = { { 0, 0 }, { 1e-30f, 0 }, { 0, 3e38f } };
    const float wildUvt[3][3] = { { nan, 0, 1 }, { 3e38f, 0, 1 }, { 0, 1, 1 } };
    PerspectiveFillData huge {};
    computeTriangleMapping(wild, wildUvt, 11, 5, true, huge);
    for (const float* row : { huge.u, huge.v, huge.w })
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(std::isfinite(row[k])) << k;
}

TEST(GraphicsPathStore, EachTriangleFillsWithACopyOfTheCurrentFill)
{
    // Two overlapping half-transparent triangles: the overlap shows both.
    GraphicsPathStore store(nullptr);
    TrianglePaint p;
    RColor colour;
    colour.setSolid(nullptr, 0, 0, 255, 128);
    p.fill.fill1 = &colour;
    EXPECT_EQ(buildTriangleEdges(store, addTriangles(store, { 0, 0, 16, 0, 0, 16, 0, 0, 16, 0, 16, 16 }, {}, {}, 0),
                  p.matrix, p.targets),
        2);
    ASSERT_EQ(p.count(), 2);
    EXPECT_EQ(p.fills->type, RColor::kSolid);
    EXPECT_EQ(p.fill.fill1, &colour);
    p.paint();
    // Half-transparent blue over the white target: red halves where one triangle covers, and
    // halves again where both do.
    const uint32_t single = p.buffer.pixelAt(2, 12) >> 16 & 0xff;
    const uint32_t both = p.buffer.pixelAt(8, 2) >> 16 & 0xff;
    EXPECT_NEAR(single, 127u, 2u);
    EXPECT_NEAR(both, 63u, 2u);
}

// Doubles the coordinates of points in twips, into raster units.
class DoublingMap final : public PathPointMap {
public:
    FloatPoint map(FloatPoint p) const override { return { p.x * 2, p.y * 2 }; }
};

TEST(GraphicsPathStore, TrianglesUnderAScale9Grid)
{
    GraphicsPathStore store(nullptr);
    DoublingMap doubling;
    // Plain triangles: the fill builder gets them through the matrix, the grid's builder through
    // the mapping.
    Edges plain;
    REdge* mapped = nullptr;
    REdgeBuilder grid;
    grid.init(13, &plain.store, &mapped);
    grid.exactEdges = true;
    grid.fill1 = &plain.colour;
    plain.targets.scale9 = &doubling;
    plain.targets.scale9Fill = &grid;
    plain.targets.stroke = nullptr;
    EXPECT_EQ(
        buildTriangleEdges(store, addTriangles(store, { 0, 0, 10, 0, 0, 10 }, {}, {}, 0), plain.matrix, plain.targets),
        1);
    ASSERT_EQ(Edges::count(plain.fills), 3);
    ASSERT_EQ(Edges::count(mapped), 3);
    int32_t plainMost = 0;
    int32_t mappedMost = 0;
    for (REdge* e = plain.fills; e; e = e->next)
        plainMost = std::max({ plainMost, e->anchor1x, e->anchor2x });
    for (REdge* e = mapped; e; e = e->next)
        mappedMost = std::max({ mappedMost, e->anchor1x, e->anchor2x });
    EXPECT_EQ(plainMost, 200);
    EXPECT_EQ(mappedMost, 400);

    // Textured ones are mapped through the grid alone, into the grid's builder.
    testing::MemoryFillBitmap bits(2, 2);
    MATRIX identity {};
    identity.setFixedIdentity();
    RColor source;
    source.setBitmap(nullptr, &bits, identity, false, false);
    TrianglePaint textured;
    REdge* texturedMapped = nullptr;
    REdgeBuilder texturedGrid;
    texturedGrid.init(10, &textured.store, &texturedMapped);
    texturedGrid.fill1 = &source;
    textured.fill.fill1 = &source;
    textured.targets.scale9 = &doubling;
    textured.targets.scale9Fill = &texturedGrid;
    EXPECT_EQ(buildTriangleEdges(store, addTriangles(store, { 0, 0, 4, 0, 0, 4 }, {}, { 0, 0, 1, 0, 0, 1 }, 0),
                  textured.matrix, textured.targets),
        1);
    EXPECT_EQ(textured.edges, nullptr);
    EXPECT_NE(texturedMapped, nullptr);
    EXPECT_EQ(textured.count(), 1);
    EXPECT_EQ(texturedGrid.fill1, &source);
}

class RecordingFills final : public PathFillList {
public:
    int32_t append(const BitmapFillDescription& fill) override
    {
        added.push_back(fill);
        return 10 + static_cast<int32_t>(added.size());
    }
    std::vector<BitmapFillDescription> added;
};

TEST(GraphicsPathStore, TrianglesReplayIntoAGpuPathSinkAndMesh)
{
    GraphicsPathStore store(nullptr);
    testing::MemoryFillBitmap bits(4, 4);
    BitmapFillDescription bitmap;
    bitmap.bitmap = &bits;
    bitmap.smooth = true;
    // One triangle each way round with uv coordinates; culling keeps one, which gets its own fill.
    const TriangleRecord pair = addTriangles(
        store, { 0, 0, 10, 0, 0, 10, 20, 0, 20, 10, 30, 0 }, {}, { 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1 }, 1);
    RecordingSink sink;
    RecordingFills fills;
    EXPECT_EQ(replayTriangles(sink, store, pair, true, &bitmap, fills, 1), 1);
    ASSERT_EQ(fills.added.size(), 1u);
    // The second triangle turns the kept way.
    EXPECT_EQ(sink.calls, "fill 11 1;M 400 0;L 400 200;L 600 0;L 400 0;");
    const BitmapFillDescription& own = fills.added[0];
    EXPECT_TRUE(own.perTriangle);
    EXPECT_TRUE(own.smooth);
    EXPECT_EQ(own.bitmap, &bits);
    // (x, y, 0, 1) M gives (u t, v t, t, 1) at the corners, in twips; the third row is zero.
    const float* m = own.textureMatrix;
    auto apply = [&](float x, float y, int column) { return x * m[column] + y * m[4 + column] + m[12 + column]; };
    const float corners[3][2] = { { 400, 0 }, { 400, 200 }, { 600, 0 } };
    const float expected[3][4] = { { 0, 0, 1, 1 }, { 1, 1, 1, 1 }, { 0, 1, 1, 1 } };
    for (int k = 0; k < 3; ++k)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(apply(corners[k][0], corners[k][1], column), expected[k][column], 1e-5f) << k << column;
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(m[8 + column], 0.0f);

    // Without culling both are drawn, each closed; textured replay without a bitmap draws nothing.
    TriangleRecord both = pair;
    both.culling = 0;
    RecordingSink plainSink;
    RecordingFills none;
    EXPECT_EQ(replayTriangles(plainSink, store, both, false, nullptr, none, 1), 2);
    EXPECT_EQ(plainSink.calls, "M 0 0;L 200 0;L 0 200;L 0 0;M 400 0;L 400 200;L 600 0;L 400 0;");
    EXPECT_TRUE(none.added.empty());
    RecordingSink nothing;
    EXPECT_EQ(replayTriangles(nothing, store, both, true, nullptr, none, 1), 0);
    EXPECT_EQ(nothing.calls, "");
    // An index at the vertex count stops the replay there.
    RecordingSink stopped;
    EXPECT_EQ(replayTriangles(stopped, store, addTriangles(store, { 0, 0, 10, 0, 0, 10 }, { 0, 1, 2, 2, 1, 3 }, {}, 0),
                  false, nullptr, none, 1),
        1);

    // The mesh: the record's arrays with three coordinates a vertex, its indices up to the first
    // triangle outside the vertices; none without a bitmap.
    const TriangleRecord uvt
        = addTriangles(store, { 0, 0, 10, 0, 0, 10 }, { 0, 1, 2, 2, 1, 0, 0, 1, 3 }, { 0, 0, 1, 1, 0, 1, 0, 1, 1 }, -1);
    TriangleMeshInput mesh;
    ASSERT_TRUE(buildTriangleMesh(store, uvt, bitmap, mesh));
    EXPECT_EQ(mesh.vertexCount, 3);
    EXPECT_EQ(mesh.vertices[2], 200.0f);
    EXPECT_TRUE(mesh.hasT);
    EXPECT_EQ(mesh.uvt[3], 1.0f);
    EXPECT_EQ(mesh.indexCount, 6);
    EXPECT_EQ(mesh.culling, -1);
    EXPECT_EQ(mesh.fill.bitmap, &bits);
    EXPECT_FALSE(buildTriangleMesh(store, uvt, BitmapFillDescription {}, mesh));
}

TEST(GraphicsPathStore, TrianglesWithWildNumbersAndRangesStayInsideTheStore)
{
    testing::MemoryFillBitmap bits(4, 4);
    MATRIX identity {};
    identity.setFixedIdentity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    GraphicsPathStore store(nullptr);
    const TriangleRecord wild = addTriangles(store, { nan, 0, 3e38f, -3e38f, 0, inf, 1, 1, 2, 2, 3, 1 },
        { 0, 1, 2, 3, 4, 5, -1, 0, 1 }, { nan, inf, 1, -1e30f, 0, 1, 0, 0, 1, 1, 1, 1 }, 0);
    // The record as stored, then with ranges running past the store's ends or before its start.
    TriangleRecord past = wild;
    past.dataEnd += 1000;
    past.indexEnd += 1000;
    past.uvtEnd += 1000;
    TriangleRecord before = wild;
    before.uvtStart = -12;
    before.uvtEnd = 0;
    before.dataStart = -12;
    // Texture coordinates claimed in front of a store that has none.
    GraphicsPathStore bare(nullptr);
    TriangleRecord claimed = addTriangles(bare, { 0, 0, 4, 0, 0, 4, 4, 0, 4, 4, 0, 4 }, {}, {}, 0);
    claimed.uvtStart = -12;
    for (const TriangleRecord& record : { wild, past, before }) {
        TrianglePaint p;
        RColor source;
        source.setBitmap(nullptr, &bits, identity, false, true);
        p.fill.fill1 = &source;
        EXPECT_LE(buildTriangleEdges(store, record, p.matrix, p.targets), 2);
        p.paint();
        RecordingSink sink;
        RecordingFills fills;
        BitmapFillDescription bitmap;
        bitmap.bitmap = &bits;
        EXPECT_LE(replayTriangles(sink, store, record, true, &bitmap, fills, 0), 2);
        for (const BitmapFillDescription& fill : fills.added)
            for (float value : fill.textureMatrix)
                EXPECT_TRUE(std::isfinite(value));
        TriangleMeshInput mesh;
        if (buildTriangleMesh(store, record, bitmap, mesh)) {
            EXPECT_LE(mesh.vertices + 2 * mesh.vertexCount, store.coordinates().items + store.coordinates().count);
            EXPECT_LE(mesh.indexCount, 6);
        }
    }
    TrianglePaint p;
    RColor source;
    source.setBitmap(nullptr, &bits, identity, false, true);
    p.fill.fill1 = &source;
    // Untextured: each triangle paints a copy of the bitmap fill.
    EXPECT_EQ(buildTriangleEdges(bare, claimed, p.matrix, p.targets), 2);
    EXPECT_EQ(p.fills->type, RColor::kBitmap);
    TriangleMeshInput mesh;
    BitmapFillDescription bitmap;
    bitmap.bitmap = &bits;
    ASSERT_TRUE(buildTriangleMesh(bare, claimed, bitmap, mesh));
    EXPECT_EQ(mesh.uvt, nullptr);
}

TEST(GraphicsPathStore, AlignedScratchMemory)
{
    for (size_t alignment : { 4, 16, 64, 4096 }) {
        void* p = alignedAlloc(alignment, 100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
        std::memset(p, 0xab, 100);
        alignedFree(p);
    }
    EXPECT_EQ(alignedAlloc(24, 10), nullptr);
    EXPECT_EQ(alignedAlloc(16, SIZE_MAX - 4), nullptr);
    alignedFree(nullptr);
}

} // namespace
} // namespace tapestry
