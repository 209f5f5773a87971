/*
 * Keeps the commands, coordinates and texture coordinates of many shapes in three growing arrays,
 * and turns records, which are index ranges into those arrays, into bounds, raster edges, sink
 * calls or meshes. Path functions all decode through walk and differ in the visitor they pass;
 * they take the pen by reference, so consecutive records must be handled in order for a path to go
 * on where the last one stopped. Triangle functions go through forEachTriangle or read the
 * vertices directly, with the vertex indices held in the command array. Values stay in floating
 * point until toPoint or toInteger rounds and clamps them for the raster or the sink.
 */
#include "runtime/render/bitmaps/geometry/GraphicsPathStore.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/render/bitmaps/geometry/PathSink.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/FloatRounding.h"
#include "runtime/render/raster/QuadraticCurve.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdgeBuilder.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/StrokeOutliner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

namespace tapestry {

namespace {

constexpr const char* kTooLarge = "Implementation limit exceeded: attempting to allocate too-large object";
// The collector's partition for these arrays.
constexpr int kPartition = 1;
// Coordinates are kept within +-2^28 twips or raster units, so that outsets, sums and the curve
// arithmetic of the raster stay in range.
constexpr int32_t kCoordinateLimit = 1 << 28;

int32_t toInteger(double v) { return std::clamp(roundToInt32(v), -kCoordinateLimit, kCoordinateLimit); }

SPOINT toPoint(FloatPoint p) { return { toInteger(p.x), toInteger(p.y) }; }

// Used on the command after the current one to decide whether a fill opens: a move, a no-op or the
// end of the record (-1) does not count.
bool isDrawing(int32_t command)
{
    return command == kPathLineTo || command == kPathCurveTo || command == kPathWideLineTo
        || command == kPathCubicCurveTo;
}

// Visits the valid commands of a record: visit(command, numbers, next command or -1). False when the
// walk ended on a command above 6 or one whose numbers run past the record's (or the store's) end;
// true when it ran out of commands or numbers. Cubics are skipped, numbers untouched, when asked.
template <class Visit>
bool walk(const GraphicsPathStore& store, const PathRecord& record, bool skipCubics, Visit&& visit)
{
    // Coordinate pairs taken by commands 0 to 6, at two floats a pair: a quadratic curve reads 4
    // numbers and a cubic 6. The wide forms carry two pairs, and the visitors use the second.
    static constexpr int32_t kPairs[7] = { 0, 1, 1, 2, 2, 2, 3 };
    const auto& commands = store.commands();
    const auto& coordinates = store.coordinates();
    // The record's range is cut to what the store holds, and 64-bit positions keep the sums below
    // from overflowing.
    const int64_t commandEnd = std::min<int64_t>(record.commandEnd, commands.count);
    const int64_t coordinateEnd = std::min<int64_t>(record.coordinateEnd, coordinates.count);
    int64_t at = std::max(record.coordinateStart, 0);
    for (int64_t i = std::max(record.commandStart, 0); i < commandEnd; ++i) {
        // Tested before the command is looked at, so commands left over once the numbers are used
        // up are ignored and do not make the record invalid.
        if (at >= coordinateEnd)
            return true;
        // The unsigned cast turns a negative command into a huge one, so a single comparison keeps
        // the table index in range at both ends.
        const auto command = static_cast<uint32_t>(commands.items[i]);
        if (command > 6)
            return false;
        // The position does not advance, so the next command reads from where the cubic's numbers
        // begin: for a skipped cubic and a line, the line takes the cubic's first pair.
        if (command == kPathCubicCurveTo && skipCubics)
            continue;
        const int64_t n = 2 * kPairs[command];
        // With 5 numbers, a curve takes 4 and a following line needs 2, so the walk stops there as
        // invalid; the curve has already been visited.
        if (at + n > coordinateEnd)
            return false;
        visit(static_cast<int32_t>(command), coordinates.items + at, i + 1 < commandEnd ? commands.items[i + 1] : -1);
        at += n;
    }
    return true;
}

// The new x is A x + C y + tx and the new y is B x + D y + ty. The result is not rounded, so
// callers can chain it before toPoint.
FloatPoint transform(const MATRIX& m, FloatPoint p)
{
    return { static_cast<float>(m.getA() * p.x + m.getC() * p.y + m.tx),
        static_cast<float>(m.getB() * p.x + m.getD() * p.y + m.ty) };
}

// The float inverse of a matrix; the identity for a singular one.
MATRIX inverseOf(const MATRIX& m)
{
    MATRIX out {};
    out.setFloatIdentity();
    double a = m.getA(), b = m.getB(), c = m.getC(), d = m.getD();
    double det = a * d - b * c;
    // A determinant that is infinite or not a number gets the identity too, so callers can always
    // go on with a usable matrix.
    if (det == 0 || !std::isfinite(det))
        return out;
    out.setFromDoubles(d / det, -b / det, -c / det, a / det, 0, 0);
    // The inverse translation is the negated one sent through the inverted 2x2 part, which is why
    // that part is set first with a zero translation. For scale 2 and tx 10 this gives scale 0.5
    // and tx -5, so 3 goes to 16 and back to 3.
    FloatPoint t = transform(out, { static_cast<float>(-m.tx), static_cast<float>(-m.ty) });
    out.tx = toInteger(t.x);
    out.ty = toInteger(t.y);
    return out;
}

// Rounds and clamps all three points. For a line the callers pass the midpoint as control, so that
// the control point lies on the line.
EdgeSegment segment(FloatPoint from, FloatPoint control, FloatPoint to, bool line)
{
    SPOINT a = toPoint(from), c = toPoint(control), b = toPoint(to);
    return { a.x, a.y, c.x, c.y, b.x, b.y, static_cast<uint8_t>(line) };
}

FloatPoint midpoint(FloatPoint a, FloatPoint b) { return { (a.x + b.x) / 2, (a.y + b.y) / 2 }; }

} // namespace

// Finds the range of one coordinate of a cubic Bezier curve: the end values, widened by the values
// where the derivative is zero inside the curve. It is called once for x and once for y.
void cubicExtremes(double p0, double p1, double p2, double p3, double& low, double& high)
{
    low = std::min(p0, p3);
    high = std::max(p0, p3);
    // a, b and c are the coefficients of a third of the derivative, a t^2 + b t + c. For 0, 10,
    // 10, 0 they are 0, -20 and 10, so t is 0.5 and the curve peaks at 7.5, well under its control
    // points.
    double a = -p0 + 3 * p1 - 3 * p2 + p3;
    double b = 2 * (p0 - 2 * p1 + p2);
    double c = p1 - p0;
    double roots[2];
    int count = 0;
    // Without a square term the derivative is linear, and dividing by 2a would blow up. If b
    // vanishes as well the derivative is constant and the end values are enough.
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12)
            roots[count++] = -c / b;
    } else {
        double d = b * b - 4 * a * c;
        if (d >= 0) {
            double s = std::sqrt(d);
            roots[count++] = (-b + s) / (2 * a);
            roots[count++] = (-b - s) / (2 * a);
        }
    }
    for (int i = 0; i < count; ++i) {
        double t = roots[i];
        // Written as a negated test so that a root that is not a number is dropped too. The ends
        // need no check because low and high start from them.
        if (!(t > 0 && t < 1))
            continue;
        double u = 1 - t;
        double v = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
        low = std::min(low, v);
        high = std::max(high, v);
    }
}

// All three arrays get their starting room here, at exactly the initial capacity. With a collector
// given, that memory is reported to it, and the destructor takes it off again.
GraphicsPathStore::GraphicsPathStore(tbgc::GC* gc)
    : m_gc(gc)
{
    reserve(m_commands, kInitialCapacity, true);
    reserve(m_coordinates, kInitialCapacity, true);
    reserve(m_uvt, kInitialCapacity, true);
}

GraphicsPathStore::~GraphicsPathStore()
{
    release(m_commands);
    release(m_coordinates);
    release(m_uvt);
}

// Makes room for n items in all, not n more. It leaves count alone and does not clear the new
// space.
template <class T> void GraphicsPathStore::reserve(Array<T>& array, int64_t n, bool exact)
{
    n = std::max<int64_t>(n, 4);
    if (array.capacity >= n)
        return;
    // Growth adds a quarter so that repeated appends do not copy every time: a need of 1000 items
    // allocates 1250.
    const int64_t capacity = exact ? n : n + n / 4;
    // The size in bytes has to fit in 32 bits; the product is taken in 64 bits so that the test
    // itself cannot wrap.
    if (capacity * static_cast<int64_t>(sizeof(T)) > UINT32_MAX)
        mvmplus::fatalStop(kTooLarge);
    const size_t bytes = static_cast<size_t>(capacity) * sizeof(T);
    auto* items = static_cast<T*>(std::malloc(bytes));
    if (!items)
        mvmplus::fatalStop("out of memory");
    if (array.count)
        std::memcpy(items, array.items, static_cast<size_t>(array.count) * sizeof(T));
    std::free(array.items);
    // The collector's tally for an array is its capacity times the item size. Every change of
    // capacity has to go through here or release, or the tally drifts.
    if (m_gc) {
        m_gc->addAllocatedBytes(bytes, kPartition);
        m_gc->subtractAllocatedBytes(static_cast<size_t>(array.capacity) * sizeof(T), kPartition);
    }
    array.items = items;
    array.capacity = static_cast<uint32_t>(capacity);
}

// Takes off what reserve reported, so it must read the capacity before the array is reset.
template <class T> void GraphicsPathStore::release(Array<T>& array)
{
    if (m_gc)
        m_gc->subtractAllocatedBytes(static_cast<size_t>(array.capacity) * sizeof(T), kPartition);
    std::free(array.items);
    array = {};
}

// Adds n items at the end and answers where to write them, with their index in first: with 6 items
// and n of 4, first is 6 and the count becomes 10. The caller must write them, since they hold no
// set value. The pointer is good only until the next append that reallocates this array, whereas
// the index stays valid.
template <class T> T* GraphicsPathStore::append(Array<T>& array, int32_t n, int32_t& first)
{
    // A negative n adds nothing. The limit below is INT32_MAX because counts and record positions
    // are 32-bit signed.
    const int64_t needed = static_cast<int64_t>(array.count) + std::max(n, 0);
    if (needed > INT32_MAX)
        mvmplus::fatalStop(kTooLarge);
    reserve(array, needed);
    first = array.count;
    array.count = static_cast<int32_t>(needed);
    return array.items + first;
}

int32_t* GraphicsPathStore::appendCommands(int32_t n, int32_t& first) { return append(m_commands, n, first); }
float* GraphicsPathStore::appendCoordinates(int32_t n, int32_t& first) { return append(m_coordinates, n, first); }
float* GraphicsPathStore::appendUvt(int32_t n, int32_t& first) { return append(m_uvt, n, first); }

// Only the counts go back to zero; the memory and the collector's tally stay for the next use.
// Records made earlier no longer describe what is stored.
void GraphicsPathStore::clear()
{
    m_commands.count = 0;
    m_coordinates.count = 0;
    m_uvt.count = 0;
}

// Items keep their positions, because each append to the new store starts at index 0, so records
// that index this store fit the copy as well. The caller owns the result, whose memory is reported
// to the collector passed in, not to this store's own.
GraphicsPathStore* GraphicsPathStore::copy(tbgc::GC* gc) const
{
    auto* out = new GraphicsPathStore(gc);
    int32_t first = 0;
    std::memcpy(out->appendCommands(m_commands.count, first), m_commands.items,
        static_cast<size_t>(m_commands.count) * sizeof(int32_t));
    std::memcpy(out->appendCoordinates(m_coordinates.count, first), m_coordinates.items,
        static_cast<size_t>(m_coordinates.count) * sizeof(float));
    std::memcpy(out->appendUvt(m_uvt.count, first), m_uvt.items, static_cast<size_t>(m_uvt.count) * sizeof(float));
    return out;
}

// How far a stroke can reach from its centre line, between 0 and the coordinate limit; a negative
// width gives 0.
int32_t strokeOutset(int32_t lineWidth, int32_t miterLimit)
{
    const int64_t width = lineWidth;
    // Half the width, rounded up. A positive miter limit can raise it: width 40 gives 20, and with
    // a limit of 768 it becomes 40 * 1024 / 512 = 80. The maximum matters for small limits, where
    // the second division rounds down below half the width.
    int64_t outset = (width + 1) / 2;
    if (miterLimit > 0)
        outset = std::max(outset, width * (static_cast<int64_t>(miterLimit) + 256) / 512);
    return static_cast<int32_t>(std::clamp<int64_t>(outset, 0, kCoordinateLimit));
}

// Works in the path's own twips with no matrix, so its pen is not interchangeable with the one
// buildPathEdges keeps. Only drawn segments widen the boxes; a move changes just the position, and
// a record of moves alone leaves both boxes empty.
void computePathBounds(const GraphicsPathStore& store, int32_t contentVersion, const PathRecord& record,
    int32_t lineWidth, int32_t miterLimit, SRECT& edgeBounds, SRECT& strokeBounds, SPOINT& pen)
{
    edgeBounds.setEmpty();
    strokeBounds.setEmpty();
    const int32_t outset = strokeOutset(lineWidth, miterLimit);
    FloatPoint at { static_cast<float>(pen.x), static_cast<float>(pen.y) };
    // Takes a box as x min, x max, y min, y max. The outset goes on a copy so that edgeBounds
    // stays free of the line width.
    auto add = [&](const SRECT& box) {
        SRECT::unionOf(edgeBounds, edgeBounds, box);
        SRECT grown = box;
        grown.outset(outset);
        SRECT::unionOf(strokeBounds, strokeBounds, grown);
    };
    walk(store, record, contentVersion < 13, [&](int32_t command, const float* v, int32_t) {
        switch (command) {
        case kPathMoveTo:
            // The position stays in floating point between commands and is rounded once at the
            // end, so rounding does not build up along the path.
            at = { v[0], v[1] };
            break;
        case kPathWideMoveTo:
            at = { v[2], v[3] };
            break;
        case kPathLineTo:
        case kPathWideLineTo: {
            FloatPoint to = command == kPathLineTo ? FloatPoint { v[0], v[1] } : FloatPoint { v[2], v[3] };
            SPOINT a = toPoint(at), b = toPoint(to);
            add({ std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y) });
            at = to;
            break;
        }
        case kPathCurveTo: {
            // The box comes from the curve itself and not from its control point, which can lie
            // far outside the drawn shape.
            QuadraticCurve curve;
            curve.set(toPoint(at), toPoint({ v[0], v[1] }), toPoint({ v[2], v[3] }));
            SRECT box;
            curve.tightBounds(box);
            add(box);
            at = { v[2], v[3] };
            break;
        }
        case kPathCubicCurveTo: {
            double xl, xh, yl, yh;
            cubicExtremes(at.x, v[0], v[2], v[4], xl, xh);
            cubicExtremes(at.y, v[1], v[3], v[5], yl, yh);
            add({ toInteger(xl), toInteger(xh), toInteger(yl), toInteger(yh) });
            at = { v[4], v[5] };
            break;
        }
        default:
            break;
        }
    });
    pen = toPoint(at);
}

// Sends a record to the fill and stroke builders in raster units. With a scale-9 map it also
// builds a second set of edges, whose points go from twips through the map and not through the
// matrix. Both pens are in the mapped units of their own set, and scale9Pen has no mapped position
// when there is no map.
void buildPathEdges(const GraphicsPathStore& store, int32_t contentVersion, const PathRecord& record,
    const MATRIX& matrix, const PathEdgeTargets& targets, SPOINT& pen, SPOINT& scale9Pen)
{
    // Tell whether the current subpath has begun a fill and a stroke. They open at a drawing
    // command and are reset by moveTo, so a run of moves alone produces no edges.
    bool fillOpen = false;
    bool strokeOpen = false;
    FloatPoint at { static_cast<float>(pen.x), static_cast<float>(pen.y) };
    FloatPoint at9 { static_cast<float>(scale9Pen.x), static_cast<float>(scale9Pen.y) };
    FloatPoint start = at;
    FloatPoint start9 = at9;
    const bool twins = targets.scale9 != nullptr;

    // A segment from the pens to the ends given (plain and scale-9 mapped).
    auto emit = [&](const EdgeSegment& plain, const EdgeSegment& mapped) {
        if (fillOpen && targets.fill)
            targets.fill->addCurve(plain);
        if (strokeOpen && targets.stroke)
            targets.stroke->addCurve(plain);
        if (!twins)
            return;
        if (fillOpen && targets.scale9Fill)
            targets.scale9Fill->addCurve(mapped);
        if (strokeOpen && targets.scale9Stroke)
            targets.scale9Stroke->addCurve(mapped);
    };
    // Ends the current subpath, then places the pens. It runs on a move command and after a failed
    // walk.
    auto moveTo = [&](FloatPoint twips) {
        // Fill edges must form a closed outline, so a straight edge leads back to the start if the
        // pen is elsewhere. The stroke does not get this edge: an open line stays open. This has
        // to happen before the pens change.
        if (fillOpen && (at.x != start.x || at.y != start.y)) {
            if (targets.fill)
                targets.fill->addCurve(segment(at, midpoint(at, start), start, true));
            if (twins && targets.scale9Fill)
                targets.scale9Fill->addCurve(segment(at9, midpoint(at9, start9), start9, true));
        }
        if (strokeOpen) {
            if (targets.stroke)
                targets.stroke->finish();
            if (twins && targets.scale9Stroke)
                targets.scale9Stroke->finish();
        }
        at = transform(matrix, twips);
        if (twins)
            at9 = targets.scale9->map(twips);
        fillOpen = false;
        strokeOpen = false;
    };

    bool valid = walk(store, record, contentVersion < 13, [&](int32_t command, const float* v, int32_t next) {
        if (command == kPathNoOp)
            return;
        if (command == kPathMoveTo || command == kPathWideMoveTo) {
            moveTo(command == kPathMoveTo ? FloatPoint { v[0], v[1] } : FloatPoint { v[2], v[3] });
            return;
        }
        // A fill opens only when another drawing command follows at once: move, line, line opens
        // it at the first line, while move, line, move leaves a single line unfilled. The start is
        // noted before the segment moves the pen.
        if (targets.fill && !fillOpen && next >= 0 && isDrawing(next)) {
            fillOpen = true;
            start = at;
            start9 = at9;
        }
        // The outliner starts with the first segment after a move. The scale-9 outliner has its
        // own width but takes the fill of the plain one.
        if (targets.stroke && !strokeOpen) {
            targets.stroke->begin(targets.strokeWidth, targets.stroke->fill1);
            if (twins && targets.scale9Stroke)
                targets.scale9Stroke->begin(targets.scale9StrokeWidth, targets.stroke->fill1);
            strokeOpen = true;
        }
        // Without a map this gives a placeholder point, which is never drawn because emit returns
        // before it uses the mapped segment.
        auto map9 = [&](FloatPoint p) { return twins ? targets.scale9->map(p) : FloatPoint {}; };
        switch (command) {
        case kPathLineTo:
        case kPathWideLineTo: {
            FloatPoint twips = command == kPathLineTo ? FloatPoint { v[0], v[1] } : FloatPoint { v[2], v[3] };
            FloatPoint end = transform(matrix, twips);
            FloatPoint end9 = map9(twips);
            emit(segment(at, midpoint(at, end), end, true), segment(at9, midpoint(at9, end9), end9, true));
            at = end;
            at9 = end9;
            break;
        }
        case kPathCurveTo: {
            FloatPoint control = transform(matrix, { v[0], v[1] });
            FloatPoint end = transform(matrix, { v[2], v[3] });
            FloatPoint end9 = map9({ v[2], v[3] });
            emit(segment(at, control, end, false), segment(at9, map9({ v[0], v[1] }), end9, false));
            at = end;
            at9 = end9;
            break;
        }
        case kPathCubicCurveTo: {
            // The pen is in raster units while the numbers of the cubic are twips, so the start is
            // taken back through the inverse matrix before the curve is split.
            const FloatPoint cubic[4]
                = { transform(inverseOf(matrix), at), { v[0], v[1] }, { v[2], v[3] }, { v[4], v[5] } };
            cubicToQuadratics(cubic, matrix, std::max(targets.supersample, 1), [&](FloatPoint control, FloatPoint end) {
                FloatPoint deviceEnd = transform(matrix, end);
                FloatPoint end9 = map9(end);
                emit(segment(at, transform(matrix, control), deviceEnd, false),
                    segment(at9, map9(control), end9, false));
                // Each quadratic starts where the last one ended, so the pens have to advance
                // inside the callback.
                at = deviceEnd;
                at9 = end9;
            });
            break;
        }
        default:
            break;
        }
    });
    // An invalid record still gets its fill closed and its stroke finished. The pen then lies at
    // the mapped origin, which is the matrix's translation and not 0, 0.
    if (!valid)
        moveTo({ 0, 0 });
    pen = toPoint(at);
    scale9Pen = toPoint(at9);
}

// Plays a record into a sink in twips, without a matrix, and with cubics whatever the content
// version. Index 0 stands for no fill or no line style. The caller must already have selected
// fillIndex and lineStyleIndex on the sink, since the state kept here starts from that.
void replayPath(const GraphicsPathStore& store, PathSink& sink, const PathRecord& record, int32_t fillIndex,
    int32_t evenOdd, int32_t lineStyleIndex, SPOINT& pen)
{
    FloatPoint at { static_cast<float>(pen.x), static_cast<float>(pen.y) };
    FloatPoint start = at;
    // Once set, this stays set for the rest of the record, unlike fillOpen in buildPathEdges. That
    // is why moveTo below has to renew the start itself.
    bool filled = false;
    bool fillSelected = fillIndex != 0;
    bool lineActive = false;
    // Brings the sink's fill in line with filled and calls it only on a change. The first segment
    // of an unfilled path therefore turns the preselected fill off.
    auto select = [&] {
        if (filled && !fillSelected) {
            sink.setFill(fillIndex, evenOdd);
            fillSelected = true;
        } else if (!filled && fillSelected) {
            sink.setFill(0, 1);
            fillSelected = false;
        }
    };
    auto moveTo = [&](FloatPoint to) {
        if (filled && (at.x != start.x || at.y != start.y)) {
            // The closing line belongs to the fill only, so the line style is switched off around
            // it; otherwise the stroke would show an extra side.
            SPOINT s = toPoint(start);
            if (lineActive)
                sink.setLineStyle(0);
            sink.lineTo(s.x, s.y);
            if (lineActive)
                sink.setLineStyle(lineStyleIndex);
        }
        SPOINT p = toPoint(to);
        sink.moveTo(p.x, p.y);
        at = start = to;
    };
    // The GPU's cubics: measured at a fifth of a twip's scale against 4 units.
    MATRIX fifth {};
    fifth.setFloatIdentity();
    fifth.setFromDoubles(0.2, 0, 0, 0.2, 0, 0);

    bool valid = walk(store, record, false, [&](int32_t command, const float* v, int32_t next) {
        if (command == kPathNoOp)
            return;
        if (command == kPathMoveTo || command == kPathWideMoveTo) {
            moveTo(command == kPathMoveTo ? FloatPoint { v[0], v[1] } : FloatPoint { v[2], v[3] });
            return;
        }
        if (fillIndex && !filled && next >= 0 && isDrawing(next)) {
            filled = true;
            start = at;
        }
        if (lineStyleIndex)
            lineActive = true;
        select();
        // With neither a fill nor a line the command only moves the pen.
        const bool draw = filled || lineActive;
        switch (command) {
        case kPathLineTo:
        case kPathWideLineTo: {
            FloatPoint to = command == kPathLineTo ? FloatPoint { v[0], v[1] } : FloatPoint { v[2], v[3] };
            if (draw) {
                SPOINT p = toPoint(to);
                sink.lineTo(p.x, p.y);
            }
            at = to;
            break;
        }
        case kPathCurveTo:
            if (draw) {
                SPOINT c = toPoint({ v[0], v[1] }), p = toPoint({ v[2], v[3] });
                sink.curveTo(c.x, c.y, p.x, p.y);
            }
            at = { v[2], v[3] };
            break;
        case kPathCubicCurveTo: {
            if (draw) {
                const FloatPoint cubic[4] = { at, { v[0], v[1] }, { v[2], v[3] }, { v[4], v[5] } };
                cubicToQuadratics(cubic, fifth, 4.0, [&](FloatPoint control, FloatPoint end) {
                    SPOINT c = toPoint(control), p = toPoint(end);
                    sink.curveTo(c.x, c.y, p.x, p.y);
                });
            }
            at = { v[4], v[5] };
            break;
        }
        default:
            break;
        }
    });
    if (!valid)
        moveTo({ 0, 0 });
    // A record that drew nothing also ends with the fill turned off if it was never needed.
    select();
    pen = toPoint(at);
}

// Covers every vertex in the record's range, including those that no index names and those of
// triangles that culling drops, so the box may be larger than what is drawn.
void computeTriangleBounds(const GraphicsPathStore& store, const TriangleRecord& record, int32_t lineWidth,
    int32_t miterLimit, SRECT& edgeBounds, SRECT& strokeBounds)
{
    edgeBounds.setEmpty();
    strokeBounds.setEmpty();
    const auto& coordinates = store.coordinates();
    const int64_t end = std::min<int64_t>(record.dataEnd, coordinates.count);
    // Steps by pairs, and an odd number at the end is ignored: 7 numbers give 3 points.
    for (int64_t i = std::max(record.dataStart, 0); i + 1 < end; i += 2) {
        SPOINT p = toPoint({ coordinates.items[i], coordinates.items[i + 1] });
        edgeBounds.includePoint(p);
        strokeBounds.includePoint(p);
    }
    // An empty box is left alone, so a record without vertices does not gain a size from the line
    // width.
    if (!strokeBounds.isEmpty())
        strokeBounds.outset(strokeOutset(lineWidth, miterLimit));
}

// Tells from the counts alone whether a vertex has 2 or 3 texture numbers. With 3 vertices, 6
// numbers give 2 and 9 give 3; 8 fit neither and give 0, which callers treat as no texture
// coordinates.
int32_t uvtStride(const TriangleRecord& record)
{
    const int64_t vertices = (int64_t { record.dataEnd } - record.dataStart) / 2;
    const int64_t count = int64_t { record.uvtEnd } - record.uvtStart;
    if (vertices <= 0 || count <= 0)
        return 0;
    return count == 3 * vertices ? 3 : count == 2 * vertices ? 2 : 0;
}

namespace {

// The x and y coefficients and the constant of the plane through three corners' values.
void planeThrough(const double x[3], const double y[3], const double value[3], double out[3])
{
    // Twice the signed area of the triangle. If the corners lie on one line there is no unique
    // plane, and the first corner's value is used everywhere.
    const double det = (y[2] - y[0]) * (x[1] - x[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (det == 0 || !std::isfinite(det)) {
        out[0] = out[1] = 0;
        out[2] = value[0];
        return;
    }
    // The weights of corners 1 and 2 as a x + b y + c over det.
    const double a1 = y[2] - y[0], b1 = -(x[2] - x[0]), c1 = (x[2] - x[0]) * y[0] - (y[2] - y[0]) * x[0];
    const double a2 = -(y[1] - y[0]), b2 = x[1] - x[0], c2 = (y[1] - y[0]) * x[0] - (x[1] - x[0]) * y[0];
    const double d1 = value[1] - value[0], d2 = value[2] - value[0];
    // For corners (0, 0), (10, 0), (0, 10) with values 0, 20, 30 the determinant is 100 and the
    // result is 2, 3, 0: 2x + 3y gives back all three values.
    out[0] = (a1 * d1 + a2 * d2) / det;
    out[1] = (b1 * d1 + b2 * d2) / det;
    out[2] = value[0] + (c1 * d1 + c2 * d2) / det;
}

// A float from a double, kept finite.
float finite(double v)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    // Clamped before the cast, because converting a double outside the range of float is
    // undefined.
    return std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, -kMax, kMax));
}

// The corners of triangle t: false when the indices run out or one lies outside the vertices.
bool cornersOf(
    const GraphicsPathStore& store, const TriangleRecord& record, int64_t vertices, int64_t t, int64_t corner[3])
{
    const auto& commands = store.commands();
    const bool indexed = record.indexEnd > record.indexStart;
    const int64_t indexStart = std::max(record.indexStart, 0);
    const int64_t indexEnd = std::min<int64_t>(record.indexEnd, commands.count);
    for (int k = 0; k < 3; ++k) {
        // Indices are counted from the record's own first vertex, and without them the vertices
        // are taken in threes: triangle 2 uses 6, 7 and 8.
        if (indexed && indexStart + 3 * t + k >= indexEnd)
            return false;
        corner[k] = indexed ? commands.items[indexStart + 3 * t + k] : 3 * t + k;
        if (corner[k] < 0 || corner[k] >= vertices)
            return false;
    }
    return true;
}

int64_t triangleCount(const GraphicsPathStore& store, const TriangleRecord& record, int64_t vertices)
{
    // Leftovers that do not make a whole triangle are dropped: 8 indices, or 7 vertices without
    // indices, give 2 triangles.
    if (record.indexEnd <= record.indexStart)
        return vertices / 3;
    const int64_t indexEnd = std::min<int64_t>(record.indexEnd, store.commands().count);
    return std::max<int64_t>(indexEnd - std::max(record.indexStart, 0), 0) / 3;
}

// Calls visit with the corners of each triangle in turn until the indices run out, one lies
// outside the vertices or visit answers false; answers how many triangles had valid corners.
template <class Visit>
int64_t forEachTriangle(const GraphicsPathStore& store, const TriangleRecord& record, int64_t vertices, Visit&& visit)
{
    const int64_t triangles = triangleCount(store, record, vertices);
    int64_t t = 0;
    for (; t < triangles; ++t) {
        int64_t corner[3];
        if (!cornersOf(store, record, vertices, t, corner) || !visit(corner))
            break;
    }
    return t;
}

// Whether culling keeps the triangle: drawn when culling times its turn is negative.
bool keptByCulling(int32_t culling, FloatPoint p0, FloatPoint p1, FloatPoint p2)
{
    if (!culling)
        return true;
    // For (0, 0), (10, 0), (0, 10) this is 100, so a culling of 1 drops the triangle and -1 keeps
    // it. A triangle without area gives 0 and is dropped by any culling other than 0.
    const double cross = (static_cast<double>(p2.y) - p1.y) * (static_cast<double>(p1.x) - p0.x)
        - (static_cast<double>(p2.x) - p1.x) * (static_cast<double>(p1.y) - p0.y);
    return culling * cross < 0;
}

// The texture coordinates of vertex i as (u t, v t, t).
void uvtOf(const GraphicsPathStore& store, const TriangleRecord& record, int32_t stride, int64_t i, float out[3])
{
    // Needs a stride from storedUvtStride and a vertex number that passed cornersOf; together they
    // keep the read inside the array.
    const float* at = store.uvt().items + std::max(record.uvtStart, 0) + stride * i;
    const float t = stride == 3 ? at[2] : 1.0f;
    // u t, v t and t change linearly across a triangle seen in perspective, while u and v do not,
    // so these are the values a plane can be fitted to. (0.5, 0.25, 2) becomes (1, 0.5, 2); with
    // stride 2, t is 1 and nothing changes.
    out[0] = at[0] * t;
    out[1] = at[1] * t;
    out[2] = t;
}

// The stride of a record's texture coordinates when they lie within the store, else 0.
int32_t storedUvtStride(const GraphicsPathStore& store, const TriangleRecord& record)
{
    return record.uvtStart >= 0 && record.uvtEnd <= store.uvt().count ? uvtStride(record) : 0;
}

// Links a fill made for a triangle at the head of the object's fill list with the next id.
void linkFill(RColor* fill, RColor** fillList, int32_t* nextFillId)
{
    const int32_t id = nextFillId ? (*nextFillId)++ : 0;
    // The id takes the low 16 bits and the upper 16 stay: order 0x00050003 with id 7 becomes
    // 0x00050007. Ids above 65535 wrap around.
    fill->order = (fill->order & 0xffff0000u) | (static_cast<uint32_t>(id) & 0xffff);
    fill->next = *fillList;
    *fillList = fill;
}

} // namespace

// Fits one plane over the device position for each of u t, v t and t, so that the texture position
// at a pixel is the first two divided by the third.
void computeTriangleMapping(const FloatPoint device[3], const float uvt[3][3], int32_t width, int32_t height,
    bool repeating, PerspectiveFillData& mapping)
{
    double scaleU;
    double scaleV;
    if (repeating) {
        // A repeating bitmap keeps u and v in whole repeats scaled by 65536, with the size given
        // apart as width - 1. Width 100 gives 99; a size outside 2 to 8191 gives 0.
        scaleU = scaleV = 65536.0;
        mapping.width = width >= 2 && width <= 8191 ? width - 1 : 0;
        mapping.height = height >= 2 && height <= 8191 ? height - 1 : 0;
    } else {
        // Otherwise the size is part of the scale: width 100 gives 99 * 65536 = 6488064, and the
        // last valid position is one less. The upper limit of 32767 gives 2147352576, which still
        // fits in an int32_t.
        scaleU = width >= 2 && width <= 32767 ? (width - 1) * 65536.0 : 1.0;
        scaleV = height >= 2 && height <= 32767 ? (height - 1) * 65536.0 : 1.0;
        mapping.width = static_cast<int32_t>(scaleU) - 1;
        mapping.height = static_cast<int32_t>(scaleV) - 1;
    }
    const double x[3] = { device[0].x, device[1].x, device[2].x };
    const double y[3] = { device[0].y, device[1].y, device[2].y };
    const double scales[3] = { scaleU, scaleV, 1.0 };
    float* rows[3] = { mapping.u, mapping.v, mapping.w };
    for (int row = 0; row < 3; ++row) {
        const double value[3] = { uvt[0][row] * scales[row], uvt[1][row] * scales[row], uvt[2][row] * scales[row] };
        double plane[3];
        planeThrough(x, y, value, plane);
        for (int k = 0; k < 3; ++k)
            rows[row][k] = finite(plane[k]);
    }
    mapping.offsets[0] = mapping.offsets[1] = 0;
}

// Makes a perspective fill for a single triangle from a bitmap fill and puts it on the fill list.
// Answers null, with nothing linked, if the source is not a bitmap fill, there is no list or an
// allocation fails.
RColor* makeTriangleBitmapFill(const RColor& source, const FloatPoint device[3], const float uvt[3][3], RRaster* raster,
    RColor** fillList, int32_t* nextFillId)
{
    const BitmapFillData* bitmap = source.type == RColor::kBitmap ? source.bitmapData() : nullptr;
    if (!bitmap || !fillList)
        return nullptr;
    RColor* fill = new (std::nothrow) RColor();
    if (!fill)
        return nullptr;
    fill->setType(RColor::kPerspective);
    auto* record = static_cast<PerspectiveFillData*>(fill->typeData);
    if (!record) {
        delete fill;
        return nullptr;
    }
    record->style = bitmap->style;
    record->bits = bitmap->bits;
    record->hasColorTransform = bitmap->hasColorTransform;
    record->colorTransform = bitmap->colorTransform;
    record->factor = raster ? raster->factor : 1;
    const int32_t width = bitmap->bits ? bitmap->bits->width() : 0;
    const int32_t height = bitmap->bits ? bitmap->bits->height() : 0;
    // A set low bit in the style turns repeating off. A fill without bits passes a size of 0,
    // which the mapping accepts.
    computeTriangleMapping(device, uvt, width, height, !(bitmap->style & 1), *record);
    fill->blendMode = source.blendMode;
    // Has to come before linkFill, which keeps the upper half of the order and replaces only the
    // id.
    fill->order = source.order;
    linkFill(fill, fillList, nextFillId);
    // The cache is built last, once the mapping, blend mode and order are in place.
    fill->buildCache(raster);
    return fill;
}

// Draws each kept triangle as a closed outline of its own and answers how many were drawn, culled
// ones not counted. The builders' fill1 changes from triangle to triangle and is put back at the
// end.
int32_t buildTriangleEdges(
    const GraphicsPathStore& store, const TriangleRecord& record, const MATRIX& matrix, const PathEdgeTargets& targets)
{
    const auto& coordinates = store.coordinates();
    const int64_t dataStart = std::max(record.dataStart, 0);
    const int64_t dataEnd = std::min<int64_t>(record.dataEnd, coordinates.count);
    if (dataEnd <= dataStart)
        return 0;
    const int64_t vertices = (dataEnd - dataStart) / 2;
    RColor* const current = targets.fill ? targets.fill->fill1 : nullptr;
    if (current && targets.raster)
        current->buildCache(targets.raster);
    const bool hasUvt = record.uvtEnd > record.uvtStart;
    const int32_t stride = storedUvtStride(store, record);
    // Texture coordinates go with bitmap fills only; with another fill nothing is drawn.
    if (hasUvt && current && current->type != RColor::kBitmap)
        return 0;
    // Without a fill only strokes are drawn and texture coordinates play no part. If their count
    // does not match the vertices, the stride is 0 and the bitmap fill is used as it is.
    const bool textured = current && stride != 0;
    // Textured fills are made per triangle; without a list to keep them nothing is drawn.
    if (textured && !targets.fillList)
        return 0;
    const PathPointMap* scale9 = targets.scale9;
    // Textured triangles under a scale-9 grid are mapped through it alone, and so are drawn once.
    const bool twins = scale9 && !textured;

    auto vertex = [&](int64_t i) {
        return FloatPoint { coordinates.items[dataStart + 2 * i], coordinates.items[dataStart + 2 * i + 1] };
    };
    // Vertices are mapped once up front, because indexed triangles may share them.
    std::vector<FloatPoint> points(static_cast<size_t>(vertices));
    std::vector<FloatPoint> points9(twins ? static_cast<size_t>(vertices) : 0);
    for (int64_t i = 0; i < vertices; ++i) {
        const auto at = static_cast<size_t>(i);
        points[at] = textured && scale9 ? scale9->map(vertex(i)) : transform(matrix, vertex(i));
        if (twins)
            points9[at] = scale9->map(vertex(i));
    }
    const float factor = static_cast<float>(std::max(targets.supersample, 1));

    // Gives the three sides to the fill builder, if it has a fill, and to the outliner as one
    // stroke per triangle. The third side returns to the first corner, so the outline is closed.
    auto draw = [](const FloatPoint p[3], REdgeBuilder* fill, StrokeOutliner* stroke, int32_t width) {
        const EdgeSegment sides[3] = { segment(p[0], midpoint(p[0], p[1]), p[1], true),
            segment(p[1], midpoint(p[1], p[2]), p[2], true), segment(p[2], midpoint(p[2], p[0]), p[0], true) };
        if (fill && fill->fill1)
            for (const EdgeSegment& side : sides)
                fill->addCurve(side);
        if (stroke) {
            stroke->begin(width, stroke->fill1);
            for (const EdgeSegment& side : sides)
                stroke->addCurve(side);
            stroke->finish();
        }
    };

    int32_t drawn = 0;
    forEachTriangle(store, record, vertices, [&](const int64_t corner[3]) {
        const FloatPoint p[3] = { points[static_cast<size_t>(corner[0])], points[static_cast<size_t>(corner[1])],
            points[static_cast<size_t>(corner[2])] };
        // Tested on mapped points, so a matrix that mirrors the shape reverses which triangles are
        // kept. Answering true goes on to the next triangle; false would end the loop.
        if (!keptByCulling(record.culling, p[0], p[1], p[2]))
            return true;
        RColor* fill = current;
        if (textured) {
            FloatPoint device[3];
            float uvt[3][3];
            for (int k = 0; k < 3; ++k) {
                // The points are in supersampled units and the mapping is fitted in units without
                // that factor: at 4, an x of 400 becomes 100.
                device[k] = { p[k].x / factor, p[k].y / factor };
                uvtOf(store, record, stride, corner[k], uvt[k]);
            }
            fill = makeTriangleBitmapFill(*current, device, uvt, targets.raster, targets.fillList, targets.nextFillId);
        } else if (current && targets.fillList) {
            // Each triangle paints with a fill of its own, so that overlapping triangles both show.
            RColor* copy = new (std::nothrow) RColor();
            if (copy && copy->copyFrom(*current)) {
                linkFill(copy, targets.fillList, targets.nextFillId);
                copy->buildCache(targets.raster);
                fill = copy;
            } else {
                // If the copy cannot be made, the triangle is painted with the shared fill instead
                // of being lost.
                delete copy;
            }
        }
        // Reached when a textured fill could not be made. The loop ends here, and the triangles
        // drawn so far stay.
        if (current && !fill)
            return false;
        // Must come before draw, since the edges are added under the builder's current fill. A
        // builder that had no fill stays without one.
        for (REdgeBuilder* builder : { targets.fill, targets.scale9Fill })
            if (builder && builder->fill1)
                builder->fill1 = fill;
        if (textured && scale9) {
            draw(p, targets.scale9Fill ? targets.scale9Fill : targets.fill,
                targets.scale9Stroke ? targets.scale9Stroke : targets.stroke,
                targets.scale9Stroke ? targets.scale9StrokeWidth : targets.strokeWidth);
        } else {
            draw(p, targets.fill, targets.stroke, targets.strokeWidth);
            if (twins) {
                const FloatPoint p9[3] = { points9[static_cast<size_t>(corner[0])],
                    points9[static_cast<size_t>(corner[1])], points9[static_cast<size_t>(corner[2])] };
                draw(p9, targets.scale9Fill, targets.scale9Stroke, targets.scale9StrokeWidth);
            }
        }
        ++drawn;
        return true;
    });
    // Puts the shared fill back; otherwise whatever is built next would be painted with the last
    // triangle's own fill.
    for (REdgeBuilder* builder : { targets.fill, targets.scale9Fill })
        if (builder && builder->fill1)
            builder->fill1 = current;
    return drawn;
}

// The counterpart of computeTriangleMapping for the sink path: the planes are fitted over twips
// and written into a 4x4 matrix, with no scaling by the bitmap's size.
BitmapFillDescription makeTriangleFillDescription(
    const BitmapFillDescription& source, const FloatPoint twips[3], const float uvt[3][3])
{
    BitmapFillDescription out = source;
    out.perTriangle = true;
    const double x[3] = { twips[0].x, twips[1].x, twips[2].x };
    const double y[3] = { twips[0].y, twips[1].y, twips[2].y };
    // The source's matrix is cleared first, because the loop writes only three columns of three
    // rows. A plane 2x + 3y + 5 for u t would put 2 in element 0, 3 in element 4 and 5 in element
    // 12.
    std::fill(std::begin(out.textureMatrix), std::end(out.textureMatrix), 0.0f);
    for (int column = 0; column < 3; ++column) {
        const double value[3] = { uvt[0][column], uvt[1][column], uvt[2][column] };
        double plane[3];
        planeThrough(x, y, value, plane);
        // (x, y, 0, 1) M: row 0 takes x, row 1 y, row 3 the constant; row 2 stays zero.
        out.textureMatrix[0 * 4 + column] = finite(plane[0]);
        out.textureMatrix[1 * 4 + column] = finite(plane[1]);
        out.textureMatrix[3 * 4 + column] = finite(plane[2]);
    }
    out.textureMatrix[15] = 1;
    return out;
}

// Plays the triangles into a sink in twips and answers how many were drawn. Culling looks at the
// unmapped points here, unlike buildTriangleEdges.
int32_t replayTriangles(PathSink& sink, const GraphicsPathStore& store, const TriangleRecord& record, bool textured,
    const BitmapFillDescription* bitmapFill, PathFillList& fills, int32_t evenOdd)
{
    const auto& coordinates = store.coordinates();
    const int64_t dataStart = std::max(record.dataStart, 0);
    const int64_t dataEnd = std::min<int64_t>(record.dataEnd, coordinates.count);
    if (dataEnd <= dataStart)
        return 0;
    const int32_t stride = storedUvtStride(store, record);
    // Texture coordinates whose count does not match the vertices are ignored, and the triangles
    // are then drawn with the fill already selected on the sink.
    textured = textured && stride != 0;
    if (textured && !bitmapFill)
        return 0;
    const int64_t vertices = (dataEnd - dataStart) / 2;
    int32_t drawn = 0;
    forEachTriangle(store, record, vertices, [&](const int64_t corner[3]) {
        FloatPoint p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = { coordinates.items[dataStart + 2 * corner[k]], coordinates.items[dataStart + 2 * corner[k] + 1] };
        if (!keptByCulling(record.culling, p[0], p[1], p[2]))
            return true;
        if (textured) {
            float uvt[3][3];
            for (int k = 0; k < 3; ++k)
                uvtOf(store, record, stride, corner[k], uvt[k]);
            // Each textured triangle has its own matrix and so its own entry in fills, whose index
            // is selected before the outline is drawn. The last one stays selected afterwards.
            sink.setFill(fills.append(makeTriangleFillDescription(*bitmapFill, p, uvt)), evenOdd);
        }
        const SPOINT a = toPoint(p[0]), b = toPoint(p[1]), c = toPoint(p[2]);
        sink.moveTo(a.x, a.y);
        sink.lineTo(b.x, b.y);
        sink.lineTo(c.x, c.y);
        // Closes the outline with an explicit line, so that a line style draws the third side as
        // well.
        sink.lineTo(a.x, a.y);
        ++drawn;
        return true;
    });
    return drawn;
}

// Describes the triangles without copying: vertices, texture coordinates and indices point into
// the store's arrays, so the mesh must not be used after the store grows, is cleared and refilled,
// or is destroyed. False means there is nothing to draw, and the mesh may then be partly filled
// in.
bool buildTriangleMesh(const GraphicsPathStore& store, const TriangleRecord& record,
    const BitmapFillDescription& bitmapFill, TriangleMeshInput& mesh)
{
    mesh = TriangleMeshInput {};
    const auto& coordinates = store.coordinates();
    const int64_t dataStart = std::max(record.dataStart, 0);
    const int64_t dataEnd = std::min<int64_t>(record.dataEnd, coordinates.count);
    if (dataEnd - dataStart < 2 || !bitmapFill.bitmap)
        return false;
    mesh.vertices = coordinates.items + dataStart;
    mesh.vertexCount = static_cast<int32_t>((dataEnd - dataStart) / 2);
    const int32_t stride = storedUvtStride(store, record);
    if (stride) {
        mesh.uvt = store.uvt().items + std::max(record.uvtStart, 0);
        mesh.hasT = stride == 3;
    }
    if (record.indexEnd > record.indexStart) {
        const int64_t indexStart = std::max(record.indexStart, 0);
        // The indices up to the first triangle with one outside the vertices.
        const int64_t t = forEachTriangle(store, record, mesh.vertexCount, [](const int64_t*) { return true; });
        if (t == 0)
            return false;
        mesh.indices = store.commands().items + indexStart;
        // Cut to the valid triangles at the front: with 9 indices and a bad one in the second
        // triangle, only 3 are kept. Culling is not applied here but passed on with the mesh.
        mesh.indexCount = static_cast<int32_t>(3 * t);
    }
    mesh.culling = record.culling;
    mesh.fill = bitmapFill;
    return true;
}

// Gets a larger block and answers an aligned address inside it, with the block's own address
// stored just below for alignedFree. Answers null if the alignment is not a power of two, the
// padded size would overflow or malloc fails.
void* alignedAlloc(size_t alignment, size_t size)
{
    if (alignment == 0 || (alignment & (alignment - 1)) || size > SIZE_MAX - alignment - sizeof(uint32_t) - 8)
        return nullptr;
    // Room for the block's address below the aligned one (a pointer on this machine).
    const size_t below = sizeof(void*);
    auto* block = static_cast<uint8_t*>(std::malloc(size + alignment + below));
    if (!block)
        return nullptr;
    // Adding alignment - 1 and masking rounds up past the room for the pointer. With 8-byte
    // pointers, a block at 1008 and alignment 16, 1031 is masked to 1024 and the block's address
    // is stored at 1016.
    auto address = reinterpret_cast<uintptr_t>(block) + below + alignment - 1;
    address &= ~(static_cast<uintptr_t>(alignment) - 1);
    // Copied by bytes, since with an alignment below the pointer size the slot may not be aligned
    // for a pointer.
    std::memcpy(reinterpret_cast<void*>(address - below), &block, below);
    return reinterpret_cast<void*>(address);
}

// Accepts null or a pointer from alignedAlloc only; for any other pointer the bytes below it are
// not a block address. Such a pointer must not go to std::free directly either, as it is not the
// start of the block.
void alignedFree(void* p)
{
    if (!p)
        return;
    void* block = nullptr;
    std::memcpy(&block, static_cast<uint8_t*>(p) - sizeof(void*), sizeof(void*));
    std::free(block);
}

} // namespace tapestry
