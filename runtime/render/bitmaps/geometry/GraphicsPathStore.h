#pragma once

#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <cstddef>
#include <cstdint>

namespace tbgc {
class GC;
}

namespace tapestry {

class FillBitmap;
class PathSink;
class RColor;
class RRaster;
class StrokeOutliner;
struct PerspectiveFillData;
struct REdgeBuilder;

// The bulk numbers of a drawing's path and triangle records: path commands and triangle indices,
// x, y pairs in twips, and texture coordinates. Records keep index ranges into the three arrays.
// Each array grows to n + n/4 elements when it must hold n (at least 4); a size whose bytes do not
// fit in 32 bits stops the process. The blocks come from the system allocator and are counted
// against the owner's collector.
class GraphicsPathStore {
public:
    static constexpr uint32_t kInitialCapacity = 128;

    template <class T> struct Array {
        T* items = nullptr;
        int32_t count = 0;
        uint32_t capacity = 0;
    };

    // The collector that accounts for the arrays (none: not counted).
    explicit GraphicsPathStore(tbgc::GC* gc);
    ~GraphicsPathStore();
    GraphicsPathStore(const GraphicsPathStore&) = delete;
    GraphicsPathStore& operator=(const GraphicsPathStore&) = delete;

    // Room for n more elements: the address of the first and the index it has.
    int32_t* appendCommands(int32_t n, int32_t& first);
    float* appendCoordinates(int32_t n, int32_t& first);
    float* appendUvt(int32_t n, int32_t& first);
    // Counts to 0; the storage stays.
    void clear();
    // A new store holding copies of the three arrays, counted against gc.
    GraphicsPathStore* copy(tbgc::GC* gc) const;

    const Array<int32_t>& commands() const { return m_commands; }
    const Array<float>& coordinates() const { return m_coordinates; }
    const Array<float>& uvt() const { return m_uvt; }

private:
    template <class T> T* append(Array<T>& array, int32_t n, int32_t& first);
    // Room for n elements: n + n/4 of them, or n exactly.
    template <class T> void reserve(Array<T>& array, int64_t n, bool exact = false);
    template <class T> void release(Array<T>& array);

    tbgc::GC* m_gc;
    Array<int32_t> m_commands;
    Array<float> m_coordinates;
    Array<float> m_uvt;
};

// The path commands.
enum PathCommand : int32_t {
    kPathNoOp = 0,
    kPathMoveTo = 1,
    kPathLineTo = 2,
    kPathCurveTo = 3,
    kPathWideMoveTo = 4,
    kPathWideLineTo = 5,
    kPathCubicCurveTo = 6,
};

// A path record: its commands and coordinates (index ranges into the store), its winding (1
// even-odd, 2 non-zero) and whether it continues the path record before it.
struct PathRecord {
    int32_t commandStart;
    int32_t commandEnd;
    int32_t coordinateStart;
    int32_t coordinateEnd;
    int32_t winding;
    int32_t continuation;
};

// Maps a point in twips through an object's scale-9 grid into raster units.
class PathPointMap {
public:
    virtual ~PathPointMap() = default;
    virtual FloatPoint map(FloatPoint twips) const = 0;
};

// How far a stroke reaches beyond its centre line (twips): half the width, or with a miter limit
// (8.8) the miter's reach when that is larger.
int32_t strokeOutset(int32_t lineWidth, int32_t miterLimit);

// The bounds a path record adds: its segments (edge bounds) and the segments grown by the stroke
// outset (stroke bounds), from the pen (integer twips), which moves to the path's end. Cubics count
// from content version 13; before, they are skipped.
void computePathBounds(const GraphicsPathStore& store, int32_t contentVersion, const PathRecord& record,
    int32_t lineWidth, int32_t miterLimit, SRECT& edgeBounds, SRECT& strokeBounds, SPOINT& pen);

// Where buildPathEdges puts a path: fill edges and stroke outlines (each optional), and their twins
// through a scale-9 mapping when one is given. Widths are raster units.
struct PathEdgeTargets {
    REdgeBuilder* fill = nullptr;
    StrokeOutliner* stroke = nullptr;
    int32_t strokeWidth = 0;
    const PathPointMap* scale9 = nullptr;
    REdgeBuilder* scale9Fill = nullptr;
    StrokeOutliner* scale9Stroke = nullptr;
    int32_t scale9StrokeWidth = 0;
    // The raster's supersample factor: the cubics' tolerance.
    int32_t supersample = 1;
    // Triangles: the raster the fills are prepared for, and the object's fill list, which takes the
    // fill made for each drawn triangle (a copy of the current fill, or a bitmap fill mapped onto the
    // triangle) with the next fill id; the list owns them (deleted with it). Without a list,
    // triangles share the current fill and textured ones are not drawn.
    RRaster* raster = nullptr;
    RColor** fillList = nullptr;
    int32_t* nextFillId = nullptr;
};

// Turns a path record into edges: the matrix maps twips to raster units; the pens are integer
// raster points. A fill opens only over two drawing commands in a row and is closed back to its
// start by the next move; strokes are finished at each move. An invalid command or coordinates cut
// short end the walk as a move to (0, 0) would.
void buildPathEdges(const GraphicsPathStore& store, int32_t contentVersion, const PathRecord& record,
    const MATRIX& matrix, const PathEdgeTargets& targets, SPOINT& pen, SPOINT& scale9Pen);

// Replays a path record into a GPU path sink in integer twips, selecting the fill (its index and
// even-odd flag) over sub-paths that fill and the line style over drawn segments.
void replayPath(const GraphicsPathStore& store, PathSink& sink, const PathRecord& record, int32_t fillIndex,
    int32_t evenOdd, int32_t lineStyleIndex, SPOINT& pen);

// A triangle record: its vertices (x, y pairs in twips), indices (none when equal) and texture
// coordinates (none when equal) as index ranges into the store, and its culling (0 none, 1 positive,
// -1 negative).
struct TriangleRecord {
    int32_t dataStart;
    int32_t dataEnd;
    int32_t indexStart;
    int32_t indexEnd;
    int32_t uvtStart;
    int32_t uvtEnd;
    int32_t culling;
};

// The bounds a triangle record adds: its vertices, and for strokes the vertices grown by the stroke
// outset.
void computeTriangleBounds(const GraphicsPathStore& store, const TriangleRecord& record, int32_t lineWidth,
    int32_t miterLimit, SRECT& edgeBounds, SRECT& strokeBounds);

// Turns a triangle record into edges and outlines, each triangle closed, with twins through a
// scale-9 mapping. Each drawn triangle gets a fill of its own in the object's fill list: a copy of
// the fill builder's current fill, or, with texture coordinates (u, v or u, v, t for each vertex)
// and a bitmap fill, a perspective bitmap fill mapping the bitmap onto the triangle. Texture
// coordinates with another kind of fill draw nothing, strokes neither. Triangles facing away under
// the culling are left out; an index outside the vertices ends the record. Answers the number of
// triangles drawn.
int32_t buildTriangleEdges(
    const GraphicsPathStore& store, const TriangleRecord& record, const MATRIX& matrix, const PathEdgeTargets& targets);

// The number of texture coordinates a record has per vertex: 3 (u, v, t), 2 (u, v; t is 1), or 0
// when their count fits neither.
int32_t uvtStride(const TriangleRecord& record);

// The mapping of a perspective bitmap fill that paints a triangle (corners in device pixels) with a
// bitmap of the given size, the corners' texture coordinates given as (u t, v t, t): rows of x and y
// coefficients and a constant giving U = u t s, V = v t s and T = t at a device pixel, with s the
// scale of 16.16 texel coordinates, and the bounds of U / T and V / T. A repeating fill wraps u and
// v at 1 over width - 1 and height - 1 texels (bounds 0 for sizes outside 2..8191); a clamped one
// spans the bitmap with u and v in 0..1 (scale 1 for sizes outside 2..32767). A triangle without
// area maps every pixel to its first corner.
void computeTriangleMapping(const FloatPoint device[3], const float uvt[3][3], int32_t width, int32_t height,
    bool repeating, PerspectiveFillData& mapping);

// A new perspective bitmap fill painting the triangle (corners in device pixels, texture
// coordinates (u t, v t, t)) with the bitmap fill source: its bitmap, style, colour transform and
// transparency, the raster's factor and the mapping; linked at the head of the fill list with the
// next fill id and prepared for the raster. Null when memory runs out or source is not a bitmap
// fill.
RColor* makeTriangleBitmapFill(const RColor& source, const FloatPoint device[3], const float uvt[3][3], RRaster* raster,
    RColor** fillList, int32_t* nextFillId);

// A drawing's bitmap fill as the GPU renderer takes it: the bitmap, repeat, smoothing, whether it
// has transparency, and the matrix from bitmap pixels to twips (a, b, c, d, tx, ty). A fill made for
// one triangle instead carries the 4 x 4 matrix M (row-major) with (x, y, 0, 1) M = (u t, v t, t, 1)
// at every point (x, y) of the triangle in twips.
struct BitmapFillDescription {
    FillBitmap* bitmap = nullptr;
    bool repeat = false;
    bool smooth = false;
    bool transparent = false;
    float matrix[6] = { 1, 0, 0, 1, 0, 0 };
    bool perTriangle = false;
    float textureMatrix[16] = {};
};

// The description of the fill that paints one triangle (corners in twips, texture coordinates
// (u t, v t, t)) with the source's bitmap.
BitmapFillDescription makeTriangleFillDescription(
    const BitmapFillDescription& source, const FloatPoint twips[3], const float uvt[3][3]);

// The fills of a GPU path replay: appending one answers the index the sink selects it by.
class PathFillList {
public:
    virtual ~PathFillList() = default;
    virtual int32_t append(const BitmapFillDescription& fill) = 0;
};

// Replays a triangle record into a GPU path sink as closed paths in integer twips (the same index
// and culling rules as buildTriangleEdges, culling on twips). Textured triangles get a fill
// description of their own, appended to the fill list and selected with the even-odd flag; textured
// replay without a bitmap fill draws nothing. Answers the number of triangles replayed.
int32_t replayTriangles(PathSink& sink, const GraphicsPathStore& store, const TriangleRecord& record, bool textured,
    const BitmapFillDescription* bitmapFill, PathFillList& fills, int32_t evenOdd);

// What the GPU renderer builds a triangle mesh from: the record's vertices (x, y pairs in twips),
// indices, texture coordinates (2 or 3 a vertex; none when they fit neither), culling and bitmap
// fill. The arrays point into the store and hold until it changes.
struct TriangleMeshInput {
    const float* vertices = nullptr;
    int32_t vertexCount = 0;
    const float* uvt = nullptr;
    bool hasT = false;
    const int32_t* indices = nullptr;
    int32_t indexCount = 0;
    int32_t culling = 0;
    BitmapFillDescription fill;
};

// The mesh input of a record drawn with a bitmap fill and no line; false when it has no vertices.
bool buildTriangleMesh(const GraphicsPathStore& store, const TriangleRecord& record,
    const BitmapFillDescription& bitmapFill, TriangleMeshInput& mesh);

// Splits the cubic p0 to p3 into quadratics by halving (at most 5 levels) until each stays within
// twice the tolerance of the cubic, measured through the matrix's linear part; calls emit with each
// quadratic's control and end point.
template <class Emit>
void cubicToQuadratics(const FloatPoint p[4], const MATRIX& measure, double tolerance, Emit&& emit, int depth = 0);

// The range of one axis of the cubic p0..p3 over [0, 1]: its ends and the points within (0, 1) where
// its derivative is zero.
void cubicExtremes(double p0, double p1, double p2, double p3, double& low, double& high);

// Scratch memory aligned to a power of two: the block's own address is kept just below the one
// answered. Null when the system allocator fails; alignedFree ignores null.
void* alignedAlloc(size_t alignment, size_t size);
void alignedFree(void* p);

template <class Emit>
void cubicToQuadratics(const FloatPoint p[4], const MATRIX& measure, double tolerance, Emit&& emit, int depth)
{
    // The quadratic through the cubic's ends deviates by about |p3 - 3 p2 + 3 p1 - p0| * sqrt(3) / 36.
    double dx = static_cast<double>(p[3].x) - 3.0 * p[2].x + 3.0 * p[1].x - p[0].x;
    double dy = static_cast<double>(p[3].y) - 3.0 * p[2].y + 3.0 * p[1].y - p[0].y;
    double mx = measure.getA() * dx + measure.getC() * dy;
    double my = measure.getB() * dx + measure.getD() * dy;
    double error = (mx * mx + my * my) * 3.0 / 1296.0;
    if (depth >= 5 || !(error > 4.0 * tolerance * tolerance)) {
        FloatPoint control { static_cast<float>((3.0 * (p[1].x + p[2].x) - p[0].x - p[3].x) / 4.0),
            static_cast<float>((3.0 * (p[1].y + p[2].y) - p[0].y - p[3].y) / 4.0) };
        emit(control, p[3]);
        return;
    }
    auto half = [](FloatPoint a, FloatPoint b) { return FloatPoint { (a.x + b.x) / 2, (a.y + b.y) / 2 }; };
    FloatPoint a = half(p[0], p[1]), b = half(p[1], p[2]), c = half(p[2], p[3]);
    FloatPoint ab = half(a, b), bc = half(b, c);
    FloatPoint middle = half(ab, bc);
    const FloatPoint first[4] = { p[0], a, ab, middle };
    const FloatPoint second[4] = { middle, bc, c, p[3] };
    cubicToQuadratics(first, measure, tolerance, emit, depth + 1);
    cubicToQuadratics(second, measure, tolerance, emit, depth + 1);
}

} // namespace tapestry
