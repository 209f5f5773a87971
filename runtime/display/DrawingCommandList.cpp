/*
 * Records a node's vector drawing as a packed run of 32-bit words, one variable-length record per
 * command, each starting with a header that gives its type and length. The drawing calls build a
 * record and hand it to append, which grows the buffer, copies the record, widens the bounds,
 * notifies the owner and drops cached GPU shapes. Fill records own heap copies of their matrices
 * and sources, while path and triangle records hold only index ranges into a separate store. Pen
 * position and line style carry over from record to record, so the order of calls decides the
 * bounds.
 */
#include "runtime/display/DrawingCommandList.h"

#include "runtime/display/RenderObjectBuilder.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/SObject.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/raster/QuadraticCurve.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/shaders/ShaderInterpreter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace tapestry {

namespace {

// Content versions whose rules differ.
constexpr int32_t kSeparateEdgeBounds = 8;
// Used when the list has no owner; being above 8, it selects separate edge and stroke bounds.
constexpr int32_t kNoMovieVersion = 34;
// The gradient box when none is given: a pure scale of 2000/16384 (16.16).
constexpr int32_t kDefaultGradientScale = 8000;

void* systemAllocate(size_t bytes) { return tbgc::sysAlloc(bytes, tbgc::kSysAllocCanFail); }

// Shared by all lists and used for the record buffer only. The buffer is released with
// sysFreeIfSet, so a replacement must return memory that function accepts.
DrawingCommandList::BufferAllocator s_allocate = systemAllocate;

// Lengths are counted in words and kept in one byte, so a record can be at most 255 words, or 1020
// bytes.
template <class R> constexpr uint8_t wordsOf() { return static_cast<uint8_t>(sizeof(R) / 4); }

static_assert(sizeof(DrawingCommandList::SolidFillRecord) == 12);
static_assert(sizeof(DrawingCommandList::PointRecord) == 12);
static_assert(sizeof(DrawingCommandList::LineStyleRecord) == 16);
// Records follow each other at word boundaries, so a fill record may not need 8-byte alignment
// even though it refers to heap objects; such pointers are reached through set and get.
static_assert(alignof(DrawingCommandList::GradientFillRecord) == 4);
static_assert(alignof(DrawingCommandList::BitmapFillRecord) == 4);
static_assert(alignof(DrawingCommandList::ShaderFillRecord) == 4);

// Indexed by the record type, so the entries must stay in the order of the type constants. The two
// entries of 1 are records that consist of a header alone.
constexpr uint8_t kWords[DrawingCommandList::kTypeCount] = {
    wordsOf<DrawingCommandList::SolidFillRecord>(),
    wordsOf<DrawingCommandList::GradientFillRecord>(),
    wordsOf<DrawingCommandList::PointRecord>(),
    wordsOf<DrawingCommandList::PointRecord>(),
    wordsOf<DrawingCommandList::CurveRecord>(),
    wordsOf<DrawingCommandList::CubicRecord>(),
    wordsOf<DrawingCommandList::LineStyleRecord>(),
    1,
    wordsOf<DrawingCommandList::BitmapFillRecord>(),
    wordsOf<DrawingCommandList::ShaderFillRecord>(),
    wordsOf<DrawingCommandList::PathDataRecord>(),
    wordsOf<DrawingCommandList::TrianglesDataRecord>(),
    1,
};

int32_t versionOf(const SObject* owner) { return owner ? owner->getVersion() : kNoMovieVersion; }

// Alpha percent as stored: negative (or not a number) 0, above 100 opaque, else percent x 255.
int16_t storedAlpha(double percent)
{
    // Written as a negated comparison because NaN fails every ordered comparison and would
    // otherwise reach the integer cast.
    if (!(percent >= 0))
        return 0;
    if (percent > 100)
        return DrawingCommandList::kOpaqueAlpha;
    // The fraction is cut off: 50 percent gives 12750 and 100 percent gives 25500, which still
    // fits in 16 bits.
    return static_cast<int16_t>(static_cast<int32_t>(percent * 255.0));
}

// Line styles pass a float, and this overload keeps the multiplication in single precision.
int16_t storedAlpha(float percent)
{
    if (!(percent >= 0))
        return 0;
    if (percent > 100)
        return DrawingCommandList::kOpaqueAlpha;
    return static_cast<int16_t>(static_cast<int32_t>(percent * 255.0f));
}

void addBox(SRECT& bounds, const SRECT& box) { SRECT::unionOf(bounds, bounds, box); }

// The fields are ordered x minimum, x maximum, y minimum, y maximum. A horizontal or vertical line
// gives a box without height or width.
SRECT pointBox(SPOINT a, SPOINT b)
{
    return { std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y) };
}

int32_t nearest(double v)
{
    // In the default rounding mode halves go to the even neighbour, so 2.5 becomes 2 and 3.5
    // becomes 4. The clamp comes before the cast because converting an out-of-range double to an
    // integer is undefined.
    double r = std::nearbyint(v);
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// A value given in pixels as twips stored in a float.
float twipsOf(double pixels)
{
    // 1.5 pixels become 30 twips. NaN is stored as 0, and an infinite product as the largest
    // finite float of its sign.
    double v = pixels * 20;
    if (!std::isfinite(v))
        return std::isnan(v) ? 0.0f : (v > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max());
    return static_cast<float>(v);
}

// The caller owns the copy and must release it with sysFree, not delete; null means the allocation
// failed.
MATRIX* copyMatrix(const MATRIX& m)
{
    auto* copy = static_cast<MATRIX*>(tbgc::sysAlloc(sizeof(MATRIX), tbgc::kSysAllocCanFail));
    if (copy)
        *copy = m;
    return copy;
}

// A bitmap's or a shader's placement: the matrix given, else a pure scale of 20 (pixels to twips).
MATRIX pixelPlacement(const MATRIX* matrix)
{
    MATRIX placement {};
    if (matrix) {
        placement = *matrix;
    } else {
        placement.setFixedIdentity();
        // 20 shifted left by 16 is 20.0 in 16.16 fixed point, so one source pixel covers 20 twips.
        placement.setScaleFixed(20 << 16, 20 << 16);
    }
    return placement;
}

GradientStops* copyStops(const GradientStops& stops)
{
    auto* copy = static_cast<GradientStops*>(tbgc::sysAlloc(sizeof(GradientStops), tbgc::kSysAllocCanFail));
    if (copy)
        *copy = stops;
    return copy;
}

} // namespace

DrawingCommandList::ShaderFillSource::ShaderFillSource() = default;

DrawingCommandList::ShaderFillSource::~ShaderFillSource() = default;

ShaderInterpreter* DrawingCommandList::ShaderFillSource::interpreters()
{
    // Built on the first request and kept for later ones. Without a kernel the answer is null, and
    // as long as nothing was made the next call tries again.
    if (!made && kernel)
        made = createShaderInterpreters(*kernel, true);
    return made.get();
}

// An unknown type gives 0, which copyOf uses to leave such a record out.
uint8_t DrawingCommandList::recordWords(uint8_t type) { return type < kTypeCount ? kWords[type] : 0; }

// The list is the only kind of a node's drawing content.
DrawingCommandList* DrawingCommandList::of(const SObject* node)
{
    return node ? static_cast<DrawingCommandList*>(node->drawing()) : nullptr;
}

// Null only when the allocation fails, so callers must check the result before drawing.
DrawingCommandList* DrawingCommandList::ensure(SObject* node)
{
    if (DrawingCommandList* list = of(node))
        return list;
    auto* list = new (std::nothrow) DrawingCommandList(node);
    if (list)
        node->setDrawingCommands(list);
    return list;
}

// Null brings back the system allocator. The setting is global and affects the next growth of
// every list, not buffers already allocated.
void DrawingCommandList::setBufferAllocatorForTesting(BufferAllocator allocator)
{
    s_allocate = allocator ? allocator : systemAllocate;
}

DrawingCommandList::DrawingCommandList(SObject* owner) { clear(owner); }

DrawingCommandList::~DrawingCommandList()
{
    // The records must be released while the buffer that holds them still exists. The null owner
    // keeps the destructor from touching the node.
    clear(nullptr);
    tbgc::sysFreeIfSet(m_start);
    delete m_pathData;
}

const DrawingCommandList::Header* DrawingCommandList::next(const Header* record) const
{
    // m_last points at the start of the last record, not past its end, so reaching it ends the
    // walk before its length is used as a step.
    if (!record || reinterpret_cast<const uint32_t*>(record) == m_last)
        return nullptr;
    return reinterpret_cast<const Header*>(reinterpret_cast<const uint32_t*>(record) + record->words);
}

// Makes room for wordsNeeded more words, or answers false with the old buffer and records
// untouched. The buffer grows by one step without checking again, so the initial size, and half of
// any later capacity, must be enough for the largest record.
bool DrawingCommandList::grow(uint32_t wordsNeeded)
{
    size_t capacity = static_cast<size_t>(m_limit - m_start);
    size_t used = m_count ? static_cast<size_t>(m_last - m_start) + reinterpret_cast<Header*>(m_last)->words : 0;
    if (used + wordsNeeded <= capacity)
        return true;
    // Capacity is in words and grows by half, so 100 becomes 150; the multiplication is done in 64
    // bits so that it cannot wrap before the limit check.
    uint64_t words = capacity < 1 ? kInitialWords : static_cast<uint64_t>(capacity) * 3 / 2;
    if (words * 4 > std::numeric_limits<uint32_t>::max())
        mvmplus::fatalStop("Implementation limit exceeded: attempting to allocate too-large object");
    auto* buffer = static_cast<uint32_t*>(s_allocate(static_cast<size_t>(words) * 4));
    if (!buffer)
        return false;
    if (used)
        std::memcpy(buffer, m_start, used * 4);
    // The last record is remembered as an offset, since the old pointer means nothing once its
    // buffer is freed.
    size_t lastOffset = static_cast<size_t>(m_last - m_start);
    tbgc::sysFreeIfSet(m_start);
    m_start = buffer;
    m_last = m_count ? buffer + lastOffset : nullptr;
    m_limit = buffer + words;
    return true;
}

// The single way into the buffer. It writes type and length into the copied header itself, so
// callers may leave those fields blank. There is no result: a caller whose record owns heap memory
// compares m_count before and after, and frees that memory itself if the count did not change.
void DrawingCommandList::append(SObject* owner, const void* record, uint8_t type)
{
    const uint8_t words = recordWords(type);
    // A failed growth keeps the records the list holds and drops only the new one.
    if (!grow(words))
        return;
    uint32_t* at = m_count ? m_last + reinterpret_cast<Header*>(m_last)->words : m_start;
    std::memcpy(at, record, static_cast<size_t>(words) * 4);
    auto* header = reinterpret_cast<Header*>(at);
    header->type = type;
    header->words = words;
    m_last = at;

    const int32_t version = versionOf(owner);
    updateBounds(header, version);
    ++m_count;
    notifyOwner(owner);
    // Before version 8 there is one box for both purposes. Lines and curves then widen only the
    // stroke bounds, and the edge bounds are overwritten with them here.
    if (version < kSeparateEdgeBounds)
        m_edgeBounds = m_strokeBounds;
    // Once a miter join has been used, the running bounds do not settle the matter, and getBounds
    // calls for the exact ones first.
    if (m_maxMiter > 0)
        m_exactBoundsPending = true;
    // Whatever was appended, the GPU shapes made from the list no longer show it.
    if (m_hasRenderCache)
        invalidateRenderCache();
}

void DrawingCommandList::notifyOwner(SObject* owner)
{
    if (!owner || !m_notifyOwner)
        return;
    owner->invalidate(1);
    // The node's cache surface holds pixels drawn from the earlier records, so marking the node
    // alone would not be enough to refresh it.
    if (owner->surfaceNextModeActive()) {
        if (DisplaySurface* surface = owner->filterSurface())
            surface->setFlag(DisplaySurface::kForceRedraw, true);
    }
}

// Widens the bounds by one record and advances the pen and line style. Only the new record is
// looked at, so a line style affects the geometry after it and never what was drawn before.
void DrawingCommandList::updateBounds(const Header* record, int32_t version)
{
    const bool separate = version >= kSeparateEdgeBounds;
    const int32_t outset = strokeOutset(m_lineThickness, m_lineMiter);
    // The geometry's box into the edge bounds and, grown by the stroke, into the stroke bounds.
    auto addGeometry = [&](const SRECT& box) {
        addBox(m_edgeBounds, box);
        SRECT grown = box;
        grown.outset(outset);
        addBox(m_strokeBounds, grown);
    };
    // Before version 8: the box grown by the whole thickness, into the stroke bounds only.
    auto addOlder = [&](const SRECT& box) {
        SRECT grown = box;
        grown.outset(m_lineThickness);
        addBox(m_strokeBounds, grown);
    };
    switch (record->type) {
    case kMove: {
        const auto& move = as<PointRecord>(record);
        // A synthetic move, written in front of path and triangle records, leaves the pen where
        // the script's own drawing put it. No move widens the bounds, because it draws nothing.
        if (!record->byte2)
            m_pen = { move.x, move.y };
        break;
    }
    case kLine: {
        const auto& line = as<PointRecord>(record);
        SPOINT to { line.x, line.y };
        SRECT box = pointBox(m_pen, to);
        // For a line from (0, 0) to (200, 100) with thickness 20, the older rule gives stroke
        // bounds of -20 to 220 by -20 to 120; the newer one keeps the bare box as edge bounds and
        // grows the other by strokeOutset.
        separate ? addGeometry(box) : addOlder(box);
        m_pen = to;
        break;
    }
    case kCurve: {
        const auto& curve = as<CurveRecord>(record);
        SPOINT control { curve.cx, curve.cy };
        SPOINT to { curve.x, curve.y };
        // The newer rule measures the curve itself, the older one includes the control point. From
        // (0, 0) over (100, 200) to (200, 0) the curve peaks at y 100, but the older box reaches
        // 200.
        if (separate) {
            QuadraticCurve q;
            q.set(m_pen, control, to);
            SRECT box;
            q.tightBounds(box);
            addGeometry(box);
        } else {
            SRECT box = pointBox(m_pen, to);
            box.includePoint(control);
            addOlder(box);
        }
        m_pen = to;
        break;
    }
    case kCubic: {
        const auto& cubic = as<CubicRecord>(record);
        // The extremes are found separately for x and y and rounded to whole units. This branch
        // uses addGeometry for every version; for older content append then replaces the edge
        // bounds with the stroke bounds.
        double xl, xh, yl, yh;
        cubicExtremes(static_cast<float>(m_pen.x), static_cast<float>(cubic.c1x), static_cast<float>(cubic.c2x),
            static_cast<float>(cubic.x), xl, xh);
        cubicExtremes(static_cast<float>(m_pen.y), static_cast<float>(cubic.c1y), static_cast<float>(cubic.c2y),
            static_cast<float>(cubic.y), yl, yh);
        addGeometry({ nearest(xl), nearest(xh), nearest(yl), nearest(yh) });
        m_pen = { cubic.x, cubic.y };
        break;
    }
    case kLineStyle: {
        const auto& style = as<LineStyleRecord>(record);
        m_lineThickness = style.thickness;
        m_lineMiter = style.miter;
        // A scale mode that is neither normal nor none sets both flags, as its strokes scale in
        // some respects and not in others.
        const uint16_t scale = style.flags & kScaleModeMask;
        if (scale != kScaleNormal)
            m_usesNonScalingStrokes = true;
        if (scale != kScaleNone)
            m_usesScalingStrokes = true;
        break;
    }
    case kPath: {
        // The record holds only index ranges, so without the store there are no points to measure.
        if (!m_pathData)
            break;
        SRECT edges, strokes;
        computePathBounds(
            *m_pathData, version, as<PathDataRecord>(record).path, m_lineThickness, m_lineMiter, edges, strokes, m_pen);
        addBox(m_edgeBounds, edges);
        addBox(m_strokeBounds, strokes);
        break;
    }
    case kTriangles: {
        if (!m_pathData)
            break;
        SRECT edges, strokes;
        computeTriangleBounds(
            *m_pathData, as<TrianglesDataRecord>(record).triangles, m_lineThickness, m_lineMiter, edges, strokes);
        addBox(m_edgeBounds, edges);
        addBox(m_strokeBounds, strokes);
        break;
    }
    default:
        break;
    }
}

void DrawingCommandList::beginFill(SObject* owner, uint32_t colour, double alphaPercent, bool noColour)
{
    SolidFillRecord r {};
    r.noColour = noColour ? 1 : 0;
    r.alpha = storedAlpha(alphaPercent);
    // The upper byte of the colour is dropped because alpha travels in its own field: 0xFF336699
    // is stored as 0x336699.
    r.colour = colour & 0xffffff;
    append(owner, &r, kSolidFill);
}

void DrawingCommandList::moveTo(SObject* owner, int32_t x, int32_t y, bool synthetic)
{
    const PointRecord r { { kMove, 0, static_cast<uint8_t>(synthetic ? 1 : 0), 0 }, x, y };
    append(owner, &r, kMove);
}

// advance is only stored in the header; the bounds code moves the pen to the end point whatever
// its value.
void DrawingCommandList::lineTo(SObject* owner, int32_t x, int32_t y, bool advance)
{
    const PointRecord r { { kLine, 0, 0, static_cast<uint8_t>(advance ? 1 : 0) }, x, y };
    append(owner, &r, kLine);
}

void DrawingCommandList::curveTo(SObject* owner, int32_t cx, int32_t cy, int32_t x, int32_t y)
{
    const CurveRecord r { {}, cx, cy, x, y };
    append(owner, &r, kCurve);
}

void DrawingCommandList::cubicCurveTo(
    SObject* owner, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y)
{
    const CubicRecord r { {}, c1x, c1y, c2x, c2y, x, y };
    append(owner, &r, kCubic);
}

void DrawingCommandList::lineStyle(SObject* owner, int32_t thicknessPixels, uint32_t colour, float alphaPercent,
    bool noLine, uint16_t flags, int32_t miter)
{
    LineStyleRecord r {};
    r.header.byte2 = noLine ? 1 : 0;
    // The limit is compared in pixels, before multiplying, so a huge thickness cannot overflow. 3
    // pixels become 60 twips, and a negative thickness becomes 0.
    r.thickness = static_cast<uint16_t>(thicknessPixels < 0 ? 0
            : thicknessPixels > kMaxThickness / 20          ? kMaxThickness
                                                            : thicknessPixels * 20);
    r.alpha = storedAlpha(alphaPercent);
    r.colour = colour & 0xffffff;
    r.flags = flags;
    // Only a miter join keeps a limit, held between 256 and 65535; for other joins 0 is stored.
    r.miter = (flags & 0x30) == kJoinMiter ? static_cast<uint16_t>(std::clamp(miter, 256, 0xffff)) : 0;
    // This maximum only rises until the list is cleared, so one miter style makes every later
    // append leave the exact bounds pending.
    m_maxMiter = std::max<int32_t>(m_maxMiter, r.miter);
    append(owner, &r, kLineStyle);
}

void DrawingCommandList::endFill(SObject* owner)
{
    Header r {};
    append(owner, &r, kEndFill);
}

// A header-only record that leaves bounds, pen and line style alone, though the owner is still
// notified and cached shapes are dropped.
void DrawingCommandList::appendMarker(SObject* owner)
{
    Header r {};
    append(owner, &r, kMarker);
}

// Answers the index of the first ratio above 255, in which case nothing is appended, and -1
// otherwise. A bad stop count or a failed allocation also gives -1, so that value does not prove
// that a fill was recorded.
int32_t DrawingCommandList::beginGradient(SObject* owner, bool linear, int32_t stopCount, const uint32_t* colours,
    double* alphaPercents, const int32_t* ratios, const MATRIX* matrix, bool noColour, int32_t flags, bool isLine)
{
    if (stopCount < 0 || stopCount > GradientStops::kMaxStops)
        return -1;
    // The clamping writes into the caller's array, and it happens before the ratios are checked,
    // so the array is changed even when a ratio is then rejected.
    for (int32_t i = 0; i < stopCount; ++i)
        alphaPercents[i] = std::isnan(alphaPercents[i]) ? 0 : std::clamp(alphaPercents[i], 0.0, 100.0);
    for (int32_t i = 0; i < stopCount; ++i) {
        if (ratios[i] > 255)
            return i;
    }
    GradientStops stops {};
    stops.stopCount = static_cast<uint8_t>(stopCount);
    for (int32_t i = 0; i < stopCount; ++i) {
        stops.ratios[i] = static_cast<uint8_t>(std::max(ratios[i], 0));
        // Here alpha is a plain byte, unlike in solid fills: 50 percent gives 127.5, cut to 127,
        // so red 0xFF0000 becomes 0x7FFF0000.
        uint32_t alpha = static_cast<uint32_t>(static_cast<int32_t>(alphaPercents[i] / 100 * 255));
        stops.colours[i] = alpha << 24 | (colours[i] & 0xffffff);
    }
    MATRIX box {};
    if (matrix) {
        box = *matrix;
    } else {
        box.setFixedIdentity();
        box.setScaleFixed(kDefaultGradientScale, kDefaultGradientScale);
    }
    MATRIX* matrixCopy = copyMatrix(box);
    // The ramp is copied only if the matrix was, so a null ramp covers both failures and at most
    // the matrix has to be freed.
    GradientStops* ramp = matrixCopy ? copyStops(stops) : nullptr;
    if (!ramp) {
        tbgc::sysFreeIfSet(matrixCopy);
        return -1;
    }
    GradientFillRecord r {};
    r.noColour = noColour ? 1 : 0;
    r.isLine = isLine ? 1 : 0;
    r.linear = linear ? 1 : 0;
    r.matrix.set(matrixCopy);
    r.ramp.set(ramp);
    r.flags = flags;
    int32_t before = m_count;
    append(owner, &r, kGradientFill);
    // An unchanged count means append dropped the record, so no record owns the two copies and
    // they are freed here.
    if (m_count == before) {
        tbgc::sysFree(matrixCopy);
        tbgc::sysFree(ramp);
    }
    return -1;
}

// Takes ownership of bitmap whatever happens: it is stored in the record, or deleted if the matrix
// copy or the append fails. The caller must not use or delete it afterwards.
void DrawingCommandList::beginBitmap(
    SObject* owner, BitmapDataRef* bitmap, const MATRIX* matrix, bool clip, bool smooth, bool isLine)
{
    MATRIX* matrixCopy = copyMatrix(pixelPlacement(matrix));
    if (!matrixCopy) {
        delete bitmap;
        return;
    }
    BitmapFillRecord r {};
    r.one = 1;
    r.isLine = isLine ? 1 : 0;
    r.clip = clip ? 1 : 0;
    r.smooth = smooth ? 1 : 0;
    r.matrix.set(matrixCopy);
    r.bitmap.set(bitmap);
    int32_t before = m_count;
    append(owner, &r, kBitmapFill);
    if (m_count == before) {
        tbgc::sysFree(matrixCopy);
        delete bitmap;
    }
}

// Made on the first path or triangle call and kept until the list is destroyed, so plain line
// drawings never pay for it. Without an owner it has no collector.
GraphicsPathStore* DrawingCommandList::ensurePathData(const SObject* owner)
{
    if (!m_pathData) {
        CorePlayer* player = owner ? owner->player() : nullptr;
        m_pathData = new (std::nothrow) GraphicsPathStore(player ? player->gc() : nullptr);
    }
    return m_pathData;
}

void DrawingCommandList::drawPath(SObject* owner, const int32_t* commands, int32_t commandCount, const double* data,
    int32_t dataCount, int32_t winding)
{
    if (commandCount < 1 || dataCount < 2)
        return;
    GraphicsPathStore* store = ensurePathData(owner);
    if (!store)
        return;
    PathDataRecord r {};
    r.path.winding = winding;
    // One extra move command and its point (0, 0) follow the caller's data. With 2 commands and 4
    // coordinates the ranges span 3 and 6 entries, and both ends are exclusive.
    int32_t* c = store->appendCommands(commandCount + 1, r.path.commandStart);
    std::copy(commands, commands + commandCount, c);
    c[commandCount] = kPathMoveTo;
    r.path.commandEnd = r.path.commandStart + commandCount + 1;
    float* v = store->appendCoordinates(dataCount + 2, r.path.coordinateStart);
    for (int32_t i = 0; i < dataCount; ++i)
        v[i] = twipsOf(data[i]);
    v[dataCount] = v[dataCount + 1] = 0;
    r.path.coordinateEnd = r.path.coordinateStart + dataCount + 2;

    const Header* previous = last();
    // A path directly after another with the same winding continues it and needs no synthetic
    // move; any record in between, or another winding, starts afresh. previous is read before
    // moveTo, whose append may free the buffer it points into.
    if (m_count && previous->type == kPath && as<PathDataRecord>(previous).path.winding == winding) {
        r.path.continuation = 1;
    } else {
        moveTo(owner, 0, 0, true);
        r.path.continuation = 0;
    }
    append(owner, &r, kPath);
}

// All counts are numbers of array elements, so one triangle has 6 vertex values. Vertices go to
// twips in the coordinate store and indices into the command store, both shared with paths, while
// texture values are stored unscaled. An empty input leaves a range whose start equals its end.
void DrawingCommandList::drawTriangles(SObject* owner, const double* vertices, int32_t vertexCount,
    const int32_t* indices, int32_t indexCount, const double* uvt, int32_t uvtCount, int32_t culling)
{
    GraphicsPathStore* store = ensurePathData(owner);
    if (!store)
        return;
    TrianglesDataRecord r {};
    r.triangles.culling = culling;
    float* v = store->appendCoordinates(vertexCount, r.triangles.dataStart);
    for (int32_t i = 0; i < vertexCount; ++i)
        v[i] = twipsOf(vertices[i]);
    r.triangles.dataEnd = r.triangles.dataStart + vertexCount;
    int32_t* ix = store->appendCommands(indexCount, r.triangles.indexStart);
    if (indexCount)
        std::copy(indices, indices + indexCount, ix);
    r.triangles.indexEnd = r.triangles.indexStart + indexCount;
    float* t = store->appendUvt(uvtCount, r.triangles.uvtStart);
    for (int32_t i = 0; i < uvtCount; ++i)
        t[i] = static_cast<float>(uvt[i]);
    r.triangles.uvtEnd = r.triangles.uvtStart + uvtCount;
    moveTo(owner, 0, 0, true);
    append(owner, &r, kTriangles);
}

// The fill source holds the script's shader object and a share of the kernel, and the record owns
// the source. If anything fails, matrix and source are both freed and nothing is recorded.
void DrawingCommandList::beginShader(SObject* owner, tbgc::RCObject* shader, std::shared_ptr<const ShaderKernel> kernel,
    const MATRIX* matrix, bool isLine)
{
    MATRIX* matrixCopy = copyMatrix(pixelPlacement(matrix));
    auto* source = matrixCopy ? new (std::nothrow) ShaderFillSource() : nullptr;
    if (!source) {
        tbgc::sysFreeIfSet(matrixCopy);
        return;
    }
    source->shader = shader;
    source->kernel = std::move(kernel);
    ShaderFillRecord r {};
    r.one = 1;
    r.isLine = isLine ? 1 : 0;
    r.matrix.set(matrixCopy);
    r.source.set(source);
    int32_t before = m_count;
    append(owner, &r, kShaderFill);
    if (m_count == before) {
        tbgc::sysFree(matrixCopy);
        delete source;
    }
}

// The record buffer comes from the system allocator, so the collector is told here about the
// shader objects that fills refer to. Other record types hold none that need marking here.
void DrawingCommandList::traceScriptObjects(tbgc::GC* gc) const
{
    for (const Header* r = first(); r; r = next(r)) {
        if (r->type != kShaderFill)
            continue;
        if (const ShaderFillSource* source = as<ShaderFillRecord>(r).source.get())
            gc->markObject(source->shader.get());
    }
}

// Each pointer is released the way it was made: matrices and ramps with sysFree, sources and
// bitmap references with delete. The fields are then nulled, so releasing the same record twice
// does no harm.
void DrawingCommandList::releaseRecord(Header* record)
{
    switch (record->type) {
    case kShaderFill: {
        auto& r = *reinterpret_cast<ShaderFillRecord*>(record);
        tbgc::sysFreeIfSet(r.matrix.get());
        delete r.source.get();
        r.matrix.set(nullptr);
        r.source.set(nullptr);
        break;
    }
    case kGradientFill: {
        auto& r = *reinterpret_cast<GradientFillRecord*>(record);
        tbgc::sysFreeIfSet(r.matrix.get());
        tbgc::sysFreeIfSet(r.ramp.get());
        r.matrix.set(nullptr);
        r.ramp.set(nullptr);
        break;
    }
    case kBitmapFill: {
        auto& r = *reinterpret_cast<BitmapFillRecord*>(record);
        tbgc::sysFreeIfSet(r.matrix.get());
        delete r.bitmap.get();
        r.matrix.set(nullptr);
        r.bitmap.set(nullptr);
        break;
    }
    default:
        break;
    }
}

// Empties the list but keeps the buffer and the path store for the next drawing. Releasing must
// come first, since the walk depends on the count and last pointer reset right after it. Pen and
// line style return to zero too, so later bounds do not depend on the old drawing.
void DrawingCommandList::clear(SObject* owner)
{
    for (const Header* r = first(); r; r = next(r))
        releaseRecord(const_cast<Header*>(r));
    m_count = 0;
    m_last = nullptr;
    if (m_pathData)
        m_pathData->clear();
    m_strokeBounds.setEmpty();
    m_edgeBounds.setEmpty();
    m_exactBoundsPending = false;
    m_usesNonScalingStrokes = false;
    m_usesScalingStrokes = false;
    m_maxMiter = 0;
    m_pen = { 0, 0 };
    m_lineThickness = 0;
    m_lineMiter = 0;
    notifyOwner(owner);
    invalidateRenderCache();
}

// Builds an independent list by appending the source's records again, so the bounds and pen are
// recomputed under the new owner's version. Memory owned by a record is duplicated first, because
// sharing the pointer would free it twice.
DrawingCommandList* DrawingCommandList::copyOf(const DrawingCommandList& source, SObject* owner)
{
    auto* copy = new (std::nothrow) DrawingCommandList(owner);
    if (!copy)
        return nullptr;
    // The store is copied before any record, so the ranges in path and triangle records stay valid
    // in the copy without adjustment.
    if (source.m_pathData) {
        CorePlayer* player = owner ? owner->player() : nullptr;
        copy->m_pathData = source.m_pathData->copy(player ? player->gc() : nullptr);
    }
    for (const Header* r = source.first(); r; r = source.next(r)) {
        switch (r->type) {
        case kGradientFill: {
            GradientFillRecord g = as<GradientFillRecord>(r);
            MATRIX* matrix = g.matrix.get() ? copyMatrix(*g.matrix.get()) : nullptr;
            GradientStops* ramp = matrix && g.ramp.get() ? copyStops(*g.ramp.get()) : nullptr;
            // A gradient needs both its matrix and its ramp; if either is missing or cannot be
            // copied, this fill is left out and the copying goes on.
            if (!ramp) {
                tbgc::sysFreeIfSet(matrix);
                break;
            }
            g.matrix.set(matrix);
            g.ramp.set(ramp);
            int32_t before = copy->m_count;
            copy->append(owner, &g, kGradientFill);
            if (copy->m_count == before) {
                tbgc::sysFree(matrix);
                tbgc::sysFree(ramp);
            }
            break;
        }
        case kBitmapFill: {
            const auto& b = as<BitmapFillRecord>(r);
            BitmapDataRef* original = b.bitmap.get();
            BitmapDataRef* bitmap = original ? new (std::nothrow)
                                        BitmapDataRef(original->surface(), owner, original->character())
                                             : nullptr;
            // The new reference shows the same surface for the new owner, and beginBitmap takes it
            // over, along with freeing it on failure.
            copy->beginBitmap(owner, bitmap, b.matrix.get(), b.clip, b.smooth, b.isLine);
            break;
        }
        case kShaderFill: {
            const auto& f = as<ShaderFillRecord>(r);
            const ShaderFillSource* source = f.source.get();
            // Shader object and kernel are shared with the source list, but the new fill source
            // makes its own interpreters when first asked.
            copy->beginShader(owner, source ? source->shader.get() : nullptr, source ? source->kernel : nullptr,
                f.matrix.get(), f.isLine);
            break;
        }
        case kPath: {
            if (!copy->m_pathData)
                break;
            PathDataRecord p = as<PathDataRecord>(r);
            p.path.continuation = 0;
            copy->append(owner, &p, kPath);
            break;
        }
        case kTriangles:
            if (copy->m_pathData)
                copy->append(owner, r, kTriangles);
            break;
        default:
            if (r->type < kTypeCount && recordWords(r->type))
                copy->append(owner, r, r->type);
            break;
        }
    }
    return copy;
}

// Older content gets the stroke bounds even when it asks for the edges alone.
void DrawingCommandList::getBounds(const SObject* owner, bool withStrokes, SRECT& out)
{
    updateExactBounds(owner);
    out = withStrokes || versionOf(owner) < kSeparateEdgeBounds ? m_strokeBounds : m_edgeBounds;
}

// 1 means scaling strokes, 2 non-scaling ones and 3 both; 0 means no line style was recorded.
int32_t DrawingCommandList::lineScaleFlags() const
{
    return (m_usesScalingStrokes ? 1 : 0) | (m_usesNonScalingStrokes ? 2 : 0);
}

void DrawingCommandList::invalidateRenderCache()
{
    // Deleting an entry runs its release callback, which clears the slot.
    for (ShapeCacheEntry*& slot : m_renderCache) {
        if (ShapeCacheEntry* entry = slot) {
            slot = nullptr;
            delete entry;
        }
    }
    m_hasRenderCache = false;
}

// Clears the slot of an entry that is going away and does not delete it, as the entry is already
// being released. The list arrives as an untyped pointer and must be a DrawingCommandList.
void DrawingCommandList::forgetGpuShapes(void* list, ShapeCacheEntry* entry)
{
    auto* self = static_cast<DrawingCommandList*>(list);
    for (ShapeCacheEntry*& slot : self->m_renderCache) {
        if (slot == entry)
            slot = nullptr;
    }
    // The flag stays set while the other slot is in use, so the next append still drops that
    // remaining shape.
    self->m_hasRenderCache = self->m_renderCache[0] || self->m_renderCache[1];
}

} // namespace tapestry
