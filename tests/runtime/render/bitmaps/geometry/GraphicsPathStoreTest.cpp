#include "runtime/render/bitmaps/geometry/GraphicsPathStore.h"
#include "runtime/render/bitmaps/geometry/PathSink.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/REdgeBuilder.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/StrokeOutliner.h"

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
