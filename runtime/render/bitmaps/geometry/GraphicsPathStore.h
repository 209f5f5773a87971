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

class PathSink;
class StrokeOutliner;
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

// Turns a triangle record into edges of the fill builder's current fill and outlines of the
// stroke's, each triangle closed (the scale-9 targets are not used). Triangles facing away under the
// culling are left out; an index outside the vertices ends the record. A record with texture
// coordinates draws nothing. Answers the number of triangles drawn.
int32_t buildTriangleEdges(
    const GraphicsPathStore& store, const TriangleRecord& record, const MATRIX& matrix, const PathEdgeTargets& targets);

// Splits the cubic p0 to p3 into quadratics by halving (at most 5 levels) until each stays within
// twice the tolerance of the cubic, measured through the matrix's linear part; calls emit with each
// quadratic's control and end point.
template <class Emit>
void cubicToQuadratics(const FloatPoint p[4], const MATRIX& measure, double tolerance, Emit&& emit, int depth = 0);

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
