/*
 * Replays a recorded drawing list in two ways: as edges and fills for the software rasteriser, and
 * as a cached group of shapes for the GPU. The software walk sends points through the context's
 * matrix or the scale-9 mapping while it runs, so its result belongs to one context. The GPU walk
 * keeps the recorded coordinates and leaves the transform to rendering, so its group can be drawn
 * again. Both walks carry a pen, a subpath start and the current fill and line from record to
 * record, and both must close an open fill before any of these change.
 */
#include "runtime/display/DrawingCommandList.h"

#include "runtime/display/GraphicsDataReader.h"
#include "runtime/display/RenderObjectBuilder.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/Scale9Mapping.h"
#include "runtime/movie/ShapeParser.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/geometry/PathSink.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/PathBuilder.h"
#include "runtime/render/gpu/ShapePath.h"
#include "runtime/render/gpu/TriangleMesh.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdgeBuilder.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterHost.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/render/raster/StrokeOutliner.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

namespace tapestry {

namespace {

// Lowest version the exact bounds walk runs with; an owner of version 8 is measured as version 10,
// one of version 12 as 12.
constexpr int32_t kExactBoundsVersion = 10;

int32_t nearestInt(float v) { return static_cast<int32_t>(std::clamp(std::nearbyint(v), -1.0e9f, 1.0e9f)); }

} // namespace

// The software walk of one list: fills and edges for a node (or, in bounds mode, only the fills'
// bounds), under a matrix from twips to raster units.
class DrawingCommandReplay {
public:
    // Nothing is walked here: the options below are plain fields to be set between construction
    // and run(). The fill builder and the outliner start from the same edges pointer, so fill and
    // stroke edges go to one list. Without a raster the supersampling factor is 1.
    DrawingCommandReplay(const DrawingCommandList& list, const RenderContext& context, const Scale9Mapping* scale9,
        int32_t version, RRaster* raster, REdgeAllocator* allocator, REdge** edges, RColor** fills)
        : m_list(list)
        , m_context(context)
        , m_scale9(scale9)
        , m_version(version)
        , m_raster(raster)
        , m_fills(fills)
    {
        m_factor = raster ? raster->factor : 1;
        m_fillBuilder.init(version, allocator, edges);
        m_fillBuilder.edgesLeft = nullptr;
        m_outliner.init(version, allocator, edges, m_factor, 0, 0);
    }
    // The working paint is never linked into the fills list, so whoever frees that list does not
    // free it. The fills made by newFill stay behind for the list's owner.
    ~DrawingCommandReplay() { delete m_working; }

    // Options of the walk.
    bool geometryOnly = false;
    // Strokes still begin and get their paint in a mask walk, but none of their edges are added.
    bool forMask = false;
    bool boundsMode = false;
    bool clipLayer = false;
    bool nodeScalesStrokes = true;
    const DisplayList* displayList = nullptr;
    RasterHost* host = nullptr;
    ScriptPlayer* movie = nullptr;
    const MATRIX* nodeMatrix = nullptr;

    void run();

private:
    using List = DrawingCommandList;

    SPOINT toDevice(SPOINT twips) const
    {
        SPOINT out;
        if (m_scale9)
            m_scale9->mapPoint(twips, out);
        else
            m_context.matrix.transformPoint(twips, out);
        return out;
    }
    bool deferCaches() const { return geometryOnly || m_scale9 != nullptr; }
    // A new fill of the walk, prepended to the fills with the next order number.
    RColor* newFill();
    // Gives a copy its own place in the fills list, so that edges already built keep pointing at
    // the earlier fill with the earlier order number.
    RColor* cloneFill(const RColor* source);
    // The painting matrices of gradient and bitmap fills, and the cache unless deferred.
    void prepare(RColor* fill, bool build);
    void setUpFill(RColor* fill, const List::Header* record);
    void emitSegment(SPOINT control, SPOINT to, bool isLine, bool advance);
    void emitCubic(const List::CubicRecord& cubic);
    void closeFillSubpath();
    void finishStroke();
    int32_t strokeWidth(int32_t thickness, uint16_t flags) const;
    void lineStyle(const List::LineStyleRecord& style);
    void fillRecord(const List::Header* record, bool isLine, bool noColour);
    void path(const List::PathDataRecord& record);
    void triangles(const List::TrianglesDataRecord& record);
    // The targets of a path or triangles record: the walk's builder and outliner copied into fills
    // and stroke, painting with the fill and the line (either may be null).
    PathEdgeTargets targetsFor(
        REdgeBuilder& fills, StrokeOutliner& stroke, RColor* fill, RColor* line, uint8_t rule) const;

    const DrawingCommandList& m_list;
    const RenderContext& m_context;
    const Scale9Mapping* m_scale9;
    int32_t m_version;
    RRaster* m_raster;
    RColor** m_fills;
    int32_t m_factor = 1;

    REdgeBuilder m_fillBuilder;
    StrokeOutliner m_outliner;
    // The pen is kept twice: m_pen in raster units, where the next edge starts, and m_penTwips in
    // the list's units, from which cubics are split. Code that moves one has to move the other.
    SPOINT m_pen { 0, 0 };
    SPOINT m_penTwips { 0, 0 };
    SPOINT m_subpathStart { 0, 0 };
    RColor* m_fill = nullptr;
    // True while the current fill has edges since its last close; it keeps closeFillSubpath from
    // adding the closing edge twice.
    bool m_fillHasEdges = false;
    bool m_lineActive = false;
    bool m_strokeBegun = false;
    // The paint of the current line style, owned by the walk; each stroke paints with a clone.
    RColor* m_working = nullptr;
    uint16_t m_lineFlags = 0;
    uint16_t m_lineMiter = 0;
    int32_t m_width = 0;
    int32_t m_order = 0;
    // Paints of the last path record that was not a continuation. They stay set after it so that
    // continuation records can add edges to the same two fills.
    RColor* m_pathFill = nullptr;
    RColor* m_pathLine = nullptr;
};

// The order number is cut to 16 bits, so number 65536 becomes 0 again. A failed allocation returns
// null before a number is used up or the list is touched.
RColor* DrawingCommandReplay::newFill()
{
    auto* fill = new (std::nothrow) RColor();
    if (!fill)
        return nullptr;
    fill->order = static_cast<uint32_t>(m_order++) & 0xffff;
    fill->next = *m_fills;
    *m_fills = fill;
    return fill;
}

RColor* DrawingCommandReplay::cloneFill(const RColor* source)
{
    if (!source)
        return nullptr;
    RColor* fill = newFill();
    if (!fill)
        return nullptr;
    // The copy may bring the source's order number with it, so the new one is kept aside and put
    // back afterwards. If the copy fails, the clone becomes a fully transparent solid and its
    // edges still have a valid fill to point at.
    uint32_t order = fill->order;
    if (!fill->copyFrom(*source))
        fill->setSolid(nullptr, 0, 0, 0, 0);
    fill->order = order;
    prepare(fill, !m_scale9 && !geometryOnly);
    return fill;
}

// Without a raster, or when only bounds are wanted, the fill needs no painting data and is left as
// it is. Otherwise the fill at least learns its raster; the cache is built now only if the caller
// asks for it and the walk is not geometry only.
void DrawingCommandReplay::prepare(RColor* fill, bool build)
{
    if (!m_raster || boundsMode)
        return;
    if (fill->type == RColor::kGradient || fill->type == RColor::kBitmap || fill->type == RColor::kShader) {
        ShapeParser parser(host, movie, m_raster, nullptr, 0, 0, m_context.matrix);
        parser.colorTransform = m_context.colorTransform;
        parser.prepareFill(fill, build && !geometryOnly, nullptr, 0);
        if (geometryOnly)
            fill->raster = m_raster;
        return;
    }
    if (build && !geometryOnly)
        fill->buildCache(m_raster);
    else
        fill->raster = m_raster;
}

// Overwrites the given fill in place and neither links nor prepares it, so it serves both new
// fills in the list and the working line paint. Records that lack what they need to paint become
// transparent solids, which keeps the geometry without showing it.
void DrawingCommandReplay::setUpFill(RColor* fill, const List::Header* record)
{
    const ColorTransform& cx = m_context.colorTransform;
    switch (record->type) {
    case List::kSolidFill: {
        const auto& r = List::as<List::SolidFillRecord>(record);
        // The recorded alpha is a hundredfold of the 0 to 255 range: 12800 gives 128, and 25500 or
        // more gives 255. The division drops the remainder, so 199 gives 1.
        fill->setSolid(&cx, r.colour >> 16 & 0xff, r.colour >> 8 & 0xff, r.colour & 0xff,
            static_cast<uint32_t>(std::clamp(r.alpha / 100, 0, 255)));
        break;
    }
    case List::kGradientFill: {
        const auto& r = List::as<List::GradientFillRecord>(record);
        const GradientStops* stops = r.ramp.get();
        const MATRIX* matrix = r.matrix.get();
        if (!stops || !matrix) {
            fill->setSolid(nullptr, 0, 0, 0, 0);
            break;
        }
        // A linear gradient has no focal point, so focal bits in its flags are dropped rather than
        // passed on.
        fill->setGradient(cx, r.linear != 0, static_cast<uint8_t>((r.flags >> 9) & 0xf),
            r.linear ? 0 : (r.flags & List::kFocalMask), *matrix, *stops);
        break;
    }
    case List::kBitmapFill: {
        const auto& r = List::as<List::BitmapFillRecord>(record);
        const MATRIX* matrix = r.matrix.get();
        MATRIX placement {};
        if (matrix)
            placement = *matrix;
        else
            placement.setFixedIdentity();
        const BitmapDataRef* ref = r.bitmap.get();
        BitmapDataSurface* surface = ref ? ref->surface() : nullptr;
        // A missing or empty bitmap reference still makes a bitmap fill, with a null bitmap,
        // instead of falling back to a solid as the gradient and shader cases do.
        fill->setBitmap(&cx, surface ? surface->fillBitmap() : nullptr, placement, r.clip != 0, r.smooth != 0);
        break;
    }
    case List::kShaderFill: {
        const auto& r = List::as<List::ShaderFillRecord>(record);
        List::ShaderFillSource* source = r.source.get();
        if (!source || !source->shader) {
            fill->setSolid(nullptr, 0, 0, 0, 0);
            break;
        }
        MATRIX placement {};
        if (const MATRIX* matrix = r.matrix.get())
            placement = *matrix;
        else
            placement.setFixedIdentity();
        // The record keeps the instances its first replay made.
        fill->setShader(&cx, placement, source->interpreters());
        break;
    }
    default:
        break;
    }
}

// May be called at any time: without a begun stroke it does nothing. It has to run before the
// style, the paint or the subpath changes, since the outliner would otherwise carry the old stroke
// on into the new one.
void DrawingCommandReplay::finishStroke()
{
    if (m_strokeBegun)
        m_outliner.finish();
    m_strokeBegun = false;
}

// Joins the pen back to the subpath start with a straight edge for the fill alone; the stroke is
// not closed. The pen stays where it was, so a fill that begins next continues from the drawn end
// point and not from the start.
void DrawingCommandReplay::closeFillSubpath()
{
    if (!m_fill || !m_fillHasEdges)
        return;
    SPOINT start = toDevice(m_subpathStart);
    // The comparison is made in raster units, so a gap that vanishes in the transform adds no
    // edge. The control point of a straight edge is its midpoint: from (10, 40) back to (10, 0) it
    // is (10, 20).
    if (start.x != m_pen.x || start.y != m_pen.y) {
        m_fillBuilder.fill1 = m_fill;
        m_fillBuilder.rule = REdge::kEvenOdd;
        m_fillBuilder.addCurve(
            { m_pen.x, m_pen.y, (m_pen.x + start.x) / 2, (m_pen.y + start.y) / 2, start.x, start.y, 1 });
    }
    m_fillHasEdges = false;
}

// Feeds one segment to both the stroke and the fill, so an outline and its area share the same
// transformed points. The start is taken from m_pen and only the end, and a curve's control point,
// are transformed here.
void DrawingCommandReplay::emitSegment(SPOINT control, SPOINT to, bool isLine, bool advance)
{
    SPOINT end = toDevice(to);
    SPOINT c = isLine ? SPOINT { (m_pen.x + end.x) / 2, (m_pen.y + end.y) / 2 } : toDevice(control);
    EdgeSegment segment { m_pen.x, m_pen.y, c.x, c.y, end.x, end.y, static_cast<uint8_t>(isLine ? 1 : 0) };
    if (m_lineActive) {
        // The stroke begins with its first segment, not with its line style, so a style that draws
        // nothing adds no fill to the list. Each such start clones the working paint and takes the
        // next order number.
        if (!m_strokeBegun) {
            RColor* paint = cloneFill(m_working);
            m_outliner.setStyle(static_cast<uint16_t>(m_lineFlags & ~0x8), m_lineMiter);
            m_outliner.begin(m_width, paint);
            m_strokeBegun = true;
        }
        if (!forMask)
            m_outliner.addCurve(segment);
    }
    if (m_fill) {
        m_fillBuilder.fill1 = m_fill;
        m_fillBuilder.rule = REdge::kEvenOdd;
        m_fillBuilder.addCurve(segment);
        m_fillHasEdges = true;
    }
    // Without the advance the segment is drawn but both pens stay, and the next segment starts
    // from the same point as this one.
    if (advance) {
        m_pen = end;
        m_penTwips = to;
    }
}

// The cubic is split in the list's units, starting from m_penTwips, and each quadratic piece goes
// through emitSegment, which transforms it and moves the pen on. Handing over transformed points
// here would apply the matrix twice.
void DrawingCommandReplay::emitCubic(const List::CubicRecord& cubic)
{
    const FloatPoint p[4] = { { static_cast<float>(m_penTwips.x), static_cast<float>(m_penTwips.y) },
        { static_cast<float>(cubic.c1x), static_cast<float>(cubic.c1y) },
        { static_cast<float>(cubic.c2x), static_cast<float>(cubic.c2y) },
        { static_cast<float>(cubic.x), static_cast<float>(cubic.y) } };
    cubicToQuadratics(p, m_context.matrix, m_factor, [&](FloatPoint control, FloatPoint end) {
        emitSegment(
            { nearestInt(control.x), nearestInt(control.y) }, { nearestInt(end.x), nearestInt(end.y) }, false, true);
    });
    // The anchor exactly, whatever the pieces rounded to.
    m_penTwips = { cubic.x, cubic.y };
}

// Turns a recorded thickness into raster units. A scale-9 mapping comes first and ignores the
// scale mode; when the node does not scale strokes by mode, the normal mode is used whatever the
// flags say.
int32_t DrawingCommandReplay::strokeWidth(int32_t thickness, uint16_t flags) const
{
    const MATRIX& m = m_context.matrix;
    uint16_t mode = nodeScalesStrokes ? flags & List::kScaleModeMask : List::kScaleNormal;
    if (m_scale9)
        return std::max(m_scale9->lengthScale(thickness), thickness > 0 ? 1 : 0);
    if (mode == List::kScaleNormal)
        return m.transformLength(thickness);
    // The one-axis modes measure how far the vector (thickness, thickness) reaches along x or y
    // after the matrix. The remaining mode ignores the matrix and converts twips to supersampled
    // pixels: 40 twips at factor 4 give 40 * 4 / 20 = 8.
    double vx = std::fabs((m.getA() + m.getC()) * thickness);
    double vy = std::fabs((m.getB() + m.getD()) * thickness);
    double width = mode == List::kScaleVertical ? vx
        : mode == List::kScaleHorizontal        ? vy
                                                : static_cast<double>(thickness) * m_factor / 20.0;
    // Truncation could leave 0 for a thin or zero thickness; the minimum of 1 keeps such a line
    // visible.
    return std::max(1, static_cast<int32_t>(width));
}

// The line is switched off first and on again only at the end, so a record that ends the line
// (byte2 set) or a failed allocation leaves no active line behind. The paint starts as a solid
// colour; a line fill record that follows replaces it.
void DrawingCommandReplay::lineStyle(const List::LineStyleRecord& style)
{
    finishStroke();
    m_lineActive = false;
    if (style.header.byte2)
        return;
    m_lineFlags = style.flags;
    m_lineMiter = style.miter;
    m_width = strokeWidth(style.thickness, style.flags);
    if (!m_working)
        m_working = new (std::nothrow) RColor();
    if (!m_working)
        return;
    // setSolid premultiplies a translucent colour and marks the fill translucent.
    m_working->setSolid(&m_context.colorTransform, style.colour >> 16 & 0xff, style.colour >> 8 & 0xff,
        style.colour & 0xff, static_cast<uint32_t>(std::clamp(style.alpha / 100, 0, 255)));
    m_lineActive = true;
}

// A fill for the area closes and drops the previous one before anything else, even when the record
// then starts none. A fill for the line only rewrites the working paint, after the running stroke
// is finished, and is prepared later when cloneFill makes the copy a stroke paints with.
void DrawingCommandReplay::fillRecord(const List::Header* record, bool isLine, bool noColour)
{
    if (!isLine) {
        closeFillSubpath();
        m_fill = nullptr;
    }
    // The software form ends the fill at a fill without colour and starts none.
    if (noColour && (record->type == List::kSolidFill || record->type == List::kGradientFill))
        return;
    if (isLine) {
        finishStroke();
        if (m_working)
            setUpFill(m_working, record);
        return;
    }
    RColor* fill = newFill();
    if (!fill)
        return;
    // In a clip layer the colour, gradient or bitmap of the record does not matter; the fill only
    // marks the clipped area.
    if (clipLayer) {
        fill->setType(RColor::kClip);
    } else {
        setUpFill(fill, record);
    }
    prepare(fill, !m_scale9);
    m_fill = fill;
    m_fillHasEdges = false;
}

// Builds a whole stored path with paints of its own, apart from those of the segments around it.
// The running stroke is finished first, and afterwards the pen stands at the list's origin.
void DrawingCommandReplay::path(const List::PathDataRecord& record)
{
    finishStroke();
    const GraphicsPathStore* store = m_list.pathData();
    if (!store)
        return;
    if (!record.path.continuation || (!m_pathFill && !m_pathLine)) {
        m_pathFill = m_fill ? cloneFill(m_fill) : nullptr;
        m_pathLine = m_lineActive ? cloneFill(m_working) : nullptr;
        if (m_fill)
            m_fill = cloneFill(m_fill);
    }
    REdgeBuilder fills;
    StrokeOutliner stroke;
    PathEdgeTargets targets = targetsFor(
        fills, stroke, m_pathFill, m_pathLine, record.path.winding == 2 ? REdge::kNonZero : REdge::kEvenOdd);
    SPOINT scale9Pen = m_pen;
    buildPathEdges(*store, m_version, record.path, m_context.matrix, targets, m_pen, scale9Pen);
    // Every path ends with a move to (0, 0).
    m_penTwips = { 0, 0 };
    // A fill that goes on after the path closes to this origin and not to the subpath start from
    // before the path.
    m_subpathStart = { 0, 0 };
    m_pen = toDevice(m_penTwips);
    m_fillHasEdges = false;
}

PathEdgeTargets DrawingCommandReplay::targetsFor(
    REdgeBuilder& fills, StrokeOutliner& stroke, RColor* fill, RColor* line, uint8_t rule) const
{
    // Copying the builder and the outliner carries over the version, edge list and bounds mode
    // already set on them, while the changed rule, fill and style stay in the copies. The targets
    // point at the caller's two objects, which must therefore outlive the build.
    fills = m_fillBuilder;
    fills.fill1 = fill;
    fills.rule = rule;
    stroke = m_outliner;
    stroke.setStyle(static_cast<uint16_t>(m_lineFlags & ~0x8), m_lineMiter);
    stroke.fill1 = line;
    PathEdgeTargets targets;
    targets.fill = fill ? &fills : nullptr;
    targets.stroke = line && !forMask ? &stroke : nullptr;
    targets.strokeWidth = m_width;
    targets.supersample = m_factor;
    return targets;
}

// Builds the triangles with the current fill and line, and leaves the pen and the subpath start as
// they were. Without stored data, or with neither fill nor line, the record is skipped and a
// running stroke goes on.
void DrawingCommandReplay::triangles(const List::TrianglesDataRecord& record)
{
    const GraphicsPathStore* store = m_list.pathData();
    if (!store || (!m_fill && !m_lineActive))
        return;
    finishStroke();
    RColor* line = m_lineActive ? cloneFill(m_working) : nullptr;
    REdgeBuilder fills;
    StrokeOutliner stroke;
    PathEdgeTargets targets = targetsFor(fills, stroke, m_fill, line, REdge::kEvenOdd);
    targets.raster = boundsMode ? nullptr : m_raster;
    targets.fillList = m_fills;
    targets.nextFillId = &m_order;
    buildTriangleEdges(*store, record.triangles, m_context.matrix, targets);
    // The triangle builder may take order numbers of its own through nextFillId, so the line gets
    // a new number afterwards to come after them. If the line was cloned as 6 and the builder took
    // 7 and 8, the line becomes 9 and the renewed fill 10.
    if (line)
        line->order = static_cast<uint32_t>(m_order++) & 0xffff;
    if (m_fill)
        m_fill = cloneFill(m_fill);
}

// Runs through the records once, in order. The modes are set here and not in the constructor
// because the options arrive in between, and they must be in place before the first edge and
// before targetsFor copies the builders.
void DrawingCommandReplay::run()
{
    if (boundsMode) {
        m_fillBuilder.mode = REdgeBuilder::kBoundsOnly | REdgeBuilder::kFirstBoundsAll;
        m_outliner.mode = REdgeBuilder::kBoundsOnly | REdgeBuilder::kFirstBoundsAll;
    }
    if (displayList) {
        m_fillBuilder.exactEdges = displayList->exporting() || displayList->solidCentreLines();
        m_outliner.exactEdges = m_fillBuilder.exactEdges;
        m_outliner.centreLines = displayList->centreLines();
        m_outliner.solidCentreLines = displayList->solidCentreLines();
    }
    // The list starts at its origin, which a matrix with a translation places elsewhere, so the
    // raster pen has to be derived before the first segment.
    m_pen = toDevice(m_penTwips);
    for (const List::Header* r = m_list.first(); r; r = m_list.next(r)) {
        switch (r->type) {
        case List::kMove: {
            const auto& move = List::as<List::PointRecord>(r);
            // Both closings use the old pen and start, so they come before the move changes them.
            // With byte2 set the record only ends the subpath and the pen stays.
            closeFillSubpath();
            finishStroke();
            if (!r->byte2) {
                m_penTwips = { move.x, move.y };
                m_pen = toDevice(m_penTwips);
                m_subpathStart = m_penTwips;
            }
            break;
        }
        case List::kLine: {
            const auto& line = List::as<List::PointRecord>(r);
            emitSegment({}, { line.x, line.y }, true, r->byte3 != 0);
            break;
        }
        case List::kCurve: {
            const auto& curve = List::as<List::CurveRecord>(r);
            emitSegment({ curve.cx, curve.cy }, { curve.x, curve.y }, false, true);
            break;
        }
        case List::kCubic:
            emitCubic(List::as<List::CubicRecord>(r));
            break;
        case List::kLineStyle:
            lineStyle(List::as<List::LineStyleRecord>(r));
            break;
        case List::kEndFill:
            // Only the fill ends here; a running stroke continues through the end of a fill.
            closeFillSubpath();
            m_fill = nullptr;
            break;
        case List::kSolidFill: {
            const auto& fill = List::as<List::SolidFillRecord>(r);
            fillRecord(r, fill.isLine != 0, fill.noColour != 0);
            break;
        }
        case List::kGradientFill: {
            const auto& fill = List::as<List::GradientFillRecord>(r);
            fillRecord(r, fill.isLine != 0, fill.noColour != 0);
            break;
        }
        case List::kBitmapFill:
            fillRecord(r, List::as<List::BitmapFillRecord>(r).isLine != 0, false);
            break;
        case List::kShaderFill:
            fillRecord(r, List::as<List::ShaderFillRecord>(r).isLine != 0, false);
            break;
        case List::kPath:
            path(List::as<List::PathDataRecord>(r));
            break;
        case List::kTriangles:
            triangles(List::as<List::TrianglesDataRecord>(r));
            break;
        default:
            break;
        }
    }
    // A list may end in the middle of a subpath, so the last fill is closed and the last stroke
    // finished here as well.
    closeFillSubpath();
    finishStroke();
}

// Adds the list's edges and fills to the node, whose own lists receive them directly. Edges need
// the player's allocator, and without it nothing is built; a bounds walk can do without. Order
// numbers start at 0 in each call.
void DrawingCommandList::buildEdges(SObject* node, const RenderContext& context, bool geometryOnly, bool forMask,
    const Scale9Mapping* scale9, bool boundsMode)
{
    RRaster* raster = node->getRaster();
    DisplayList* displayList = node->getDisplayList();
    RasterHost* host = raster                  ? raster->host
        : displayList && displayList->raster() ? displayList->raster()->host
                                               : nullptr;
    REdgeAllocator* allocator = playerEdgeAllocator(node->player());
    if (!allocator && !boundsMode)
        return;
    DrawingCommandReplay replay(
        *this, context, scale9, node->getVersion(), raster, allocator, &node->edges, &node->fills);
    replay.geometryOnly = geometryOnly;
    replay.forMask = forMask;
    replay.boundsMode = boundsMode;
    // A node with a clip depth is a clip layer, whose area fills become clip fills.
    replay.clipLayer = node->clipDepth() != 0;
    replay.displayList = displayList ? displayList : GraphicsDataReader::unattachedRecordingList(node);
    replay.host = host;
    replay.movie = node->movie();
    replay.nodeMatrix = &node->matrix();
    replay.run();
    m_notifyOwner = true;
}

// Measures the content again only while the pending flag is set, by walking it with no raster and
// no allocator into a temporary fills list. The flag is cleared before the walk, so later calls
// return at once until it is set again.
void DrawingCommandList::updateExactBounds(const SObject* owner)
{
    if (!m_exactBoundsPending)
        return;
    m_exactBoundsPending = false;
    // The content's own bounds: under the identity, no colour transform, the fills' bounds only.
    RenderContext identity;
    RColor* fills = nullptr;
    REdge* edges = nullptr;
    int32_t version = owner ? owner->getVersion() : 34;
    {
        // The replay lives in its own block so that it, and the fill pointers its builders hold,
        // are gone before the fills are deleted below.
        DrawingCommandReplay replay(
            *this, identity, nullptr, std::max(version, kExactBoundsVersion), nullptr, nullptr, &edges, &fills);
        replay.boundsMode = true;
        replay.geometryOnly = true;
        replay.run();
    }
    SRECT exact = SRECT::empty();
    // This list belongs to the function, so each fill is unlinked, measured and deleted in one
    // pass. Clones made for strokes are in the same list, so any bounds they carry join the union.
    // A fill without bounds is skipped.
    while (RColor* fill = fills) {
        fills = fill->next;
        SRECT* bounds = fill->bounds();
        if (bounds)
            SRECT::unionOf(exact, exact, bounds[0]);
        delete fill;
    }
    // When nothing with an extent was found, the bounds held so far are kept rather than replaced
    // by an empty rectangle.
    if (!exact.isEmpty())
        m_strokeBounds = exact;
}

namespace {

// The path builder as the path store's replay sees it.
class BuilderSink final : public PathSink {
public:
    explicit BuilderSink(PathBuilder& builder)
        : m_builder(builder)
    {
    }
    void setFill(int32_t index, int32_t evenOdd) override { m_builder.setFill0(index, evenOdd); }
    void setLineStyle(int32_t index) override { m_builder.setLine(index); }
    void moveTo(int32_t x, int32_t y) override { m_builder.moveTo(x, y); }
    void lineTo(int32_t x, int32_t y) override { m_builder.lineTo(x, y); }
    void curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y) override { m_builder.curveTo(cx, cy, x, y); }

private:
    PathBuilder& m_builder;
};

// Triangle fills of a GPU replay are not textured here: appending answers no index.
class NoTriangleFills final : public PathFillList {
public:
    // Style numbers start at 1 in this walk, so 0 selects no fill.
    int32_t append(const BitmapFillDescription&) override { return 0; }
};

void matrixWords(const MATRIX& m, float out[6])
{
    out[0] = static_cast<float>(m.getA());
    out[1] = static_cast<float>(m.getB());
    out[2] = static_cast<float>(m.getC());
    out[3] = static_cast<float>(m.getD());
    out[4] = static_cast<float>(m.tx);
    out[5] = static_cast<float>(m.ty);
}

} // namespace

// The GPU walk of one list: shapes through the renderer's path builder, split where a shape would
// grow past the tessellator's comfort (512 fill changes, 513 line-only subpaths).
class DrawingGpuReplay {
public:
    using List = DrawingCommandList;

    // The sink and the walk share one builder, so stored paths and single segments end up in the
    // same shape. The builder is only borrowed and must outlive the walk.
    DrawingGpuReplay(const DrawingCommandList& list, PathBuilder& builder)
        : m_list(list)
        , m_builder(builder)
        , m_sink(builder)
    {
    }

    ShapeGroup* run();

private:
    // The records of run with more than a few steps.
    void replayMove(const List::Header* r);
    void replayCubic(const List::Header* r);
    void replayFillStyle(const List::Header* r);
    void replayTrianglesRecord(const List::Header* r);
    static ShapePaint paintOf(const List::Header* record);
    // A surface's pixels as a cached GPU shape may keep them: its fill view lives as long as the
    // surface, which the record's reference keeps. A library bitmap not yet copied into the surface
    // is read through the view in place, so drawing it copies nothing into the surface.
    static FillBitmap* gpuFillBitmap(const BitmapDataRef* ref);
    // The triangles of a record with a bitmap paint, as one mesh of the result group.
    bool addMesh(const List::TrianglesDataRecord& record, const ShapePaint& paint);
    ShapeStroke strokeOf() const;
    void selectFill();
    void selectLine();
    void closeFill();
    void flush();
    // Finishing a shape clears both style lists, so numbers start at 1 again. A caller that goes
    // on drawing has to select its fill and line anew, since the old numbers mean nothing in the
    // new shape.
    void restart()
    {
        flush();
        m_builder.begin(1, 1);
    }

    const DrawingCommandList& m_list;
    PathBuilder& m_builder;
    BuilderSink m_sink;
    // Styles of the shape being built; entry i is style i + 1 in the builder. They are attached
    // only when flush finishes the shape.
    std::vector<ShapePaint> m_fillPaints;
    std::vector<ShapeStroke> m_lineStyles;
    ShapeGroup* m_result = nullptr;
    // The current fill and line are pointers to the list's own records, not copies, and are turned
    // into paints each time they are selected.
    const List::Header* m_fill = nullptr;
    const List::LineStyleRecord* m_line = nullptr;
    const List::Header* m_lineFill = nullptr;
    // 0 before any drawing, 1 after a move, line or curve, 2 after a stored path or triangles. In
    // state 2 the next single segment starts a new shape.
    int32_t m_state = 0;
    SPOINT m_subpathStart { 0, 0 };
    SPOINT m_current { 0, 0 };
    // 1 selects the even-odd rule and 0 the non-zero rule; only a path record with winding 2 sets
    // it to 0, and it returns to 1 after that path.
    int32_t m_evenOdd = 1;
    // Remembers that a fill ended, so that the next fill still counts towards the limit though
    // m_fill is null by then.
    bool m_fillEnded = false;
    // Counts fill changes, or moves when only a line is active, since the shape was last restarted
    // by a limit, a path or triangles.
    int32_t m_counter = 0;
};

// Reads a record into a self-contained description without the colour transform, which belongs to
// the context given at render time. Missing ramps or matrices leave the paint's default values.
ShapePaint DrawingGpuReplay::paintOf(const List::Header* record)
{
    ShapePaint paint;
    switch (record->type) {
    case List::kSolidFill: {
        const auto& r = List::as<List::SolidFillRecord>(record);
        paint.argb = static_cast<uint32_t>(std::clamp(r.alpha / 100, 0, 255)) << 24 | (r.colour & 0xffffff);
        break;
    }
    case List::kGradientFill: {
        const auto& r = List::as<List::GradientFillRecord>(record);
        paint.kind = ShapePaint::kGradient;
        int32_t focal = r.flags & List::kFocalMask;
        // The focal value is a signed nine-bit number, with 0x100 as its sign bit: 0x1C0 is 448,
        // less 512 is -64, and divided by 256 gives a ratio of -0.25.
        if (focal & 0x100)
            focal -= 0x200;
        const bool spreads = r.flags & (List::kSpreadReflect | List::kSpreadRepeat);
        // A radial gradient that reflects or repeats is given the focal type even when its focal
        // point is in the centre; only a padded, centred one stays plain radial.
        paint.gradientType = !r.linear && (focal != 0 || spreads) ? ShapePaint::kFocal
            : r.linear                                            ? ShapePaint::kLinear
                                                                  : ShapePaint::kRadial;
        if (const GradientStops* stops = r.ramp.get()) {
            paint.stopCount = stops->stopCount;
            for (int32_t i = 0; i < stops->stopCount; ++i) {
                paint.colors[i] = stops->colours[i];
                paint.ratios[i] = stops->ratios[i];
            }
        }
        paint.spread = r.flags & List::kSpreadReflect ? ShapePaint::kReflect
            : r.flags & List::kSpreadRepeat           ? ShapePaint::kRepeat
                                                      : ShapePaint::kPad;
        paint.focalRatio = static_cast<float>(focal) / 256.0f;
        paint.linearRgb = r.flags & List::kLinearRgb;
        if (const MATRIX* m = r.matrix.get())
            matrixWords(*m, paint.matrix);
        break;
    }
    case List::kBitmapFill: {
        const auto& r = List::as<List::BitmapFillRecord>(record);
        paint.kind = ShapePaint::kBitmap;
        paint.repeat = !r.clip;
        paint.smooth = r.smooth;
        paint.bitmap = gpuFillBitmap(r.bitmap.get());
        if (const MATRIX* m = r.matrix.get())
            matrixWords(*m, paint.matrix);
        break;
    }
    case List::kShaderFill:
        // The GPU form runs no kernels: a shader fill shows as the opaque colour 0xFF00FFFF.
        paint.argb = 0xFF00FFFF;
        break;
    default:
        break;
    }
    return paint;
}

FillBitmap* DrawingGpuReplay::gpuFillBitmap(const BitmapDataRef* ref)
{
    BitmapDataSurface* surface = ref ? ref->surface() : nullptr;
    // A surface with neither a pending source nor pixels gives null. For triangles that makes
    // addMesh decline, and they are replayed as paths instead.
    if (!surface || (!surface->pendingSource() && !surface->pixels()))
        return nullptr;
    return surface->fillView();
}

// The result tells whether the record is dealt with, not whether a mesh was made. False, for a
// missing store or bitmap, sends the caller to the path form; if no mesh can be built from the
// data the answer is still true and nothing is drawn in its place.
bool DrawingGpuReplay::addMesh(const List::TrianglesDataRecord& record, const ShapePaint& paint)
{
    const GraphicsPathStore* store = m_list.pathData();
    if (!store || !paint.bitmap)
        return false;
    BitmapFillDescription description;
    description.bitmap = paint.bitmap;
    description.repeat = paint.repeat;
    description.smooth = paint.smooth;
    description.transparent = paint.bitmap->hasAlpha();
    std::copy(std::begin(paint.matrix), std::end(paint.matrix), description.matrix);
    TriangleMeshInput input;
    if (!buildTriangleMesh(*store, record.triangles, description, input))
        return true;
    MeshBitmapFill fill;
    fill.bitmap = input.fill.bitmap;
    fill.repeat = input.fill.repeat;
    fill.smooth = input.fill.smooth;
    fill.hasTransparency = input.fill.transparent;
    std::copy(std::begin(input.fill.matrix), std::end(input.fill.matrix), fill.matrix);
    TriangleMeshBuilder builder;
    builder.setVertices(input.vertices, input.vertexCount);
    builder.setIndices(input.indices, input.indexCount);
    // Texture coordinates come as three values per vertex when they include T, as two otherwise,
    // and 0 says there are none.
    builder.setTextureCoordinates(input.uvt, input.uvt ? (input.hasT ? 3 : 2) : 0);
    builder.setCulling(input.culling);
    builder.setBitmapFill(&fill);
    // The group takes over the mesh, and adding it at once fixes its place after the shapes
    // flushed before it.
    if (std::unique_ptr<TriangleMesh> mesh = builder.build())
        m_result->add(mesh.release());
    return true;
}

// Needs a current line; selectLine checks that. The width stays in recorded units and the scale
// mode goes along, because the matrix is not known until the group is rendered.
ShapeStroke DrawingGpuReplay::strokeOf() const
{
    ShapeStroke stroke;
    stroke.width = m_line->thickness;
    // The limit is stored in 1/256 steps, so 640 gives 2.5; anything below 256 is raised to 1.0.
    stroke.miterLimit = m_line->miter < 256 ? 1.0f : static_cast<float>(m_line->miter) / 256.0f;
    const uint16_t flags = m_line->flags;
    stroke.join = flags & List::kJoinMiter ? 2 : flags & List::kJoinBevel ? 1 : 0;
    stroke.startCap = flags & List::kStartCapNone ? 1 : flags & List::kStartCapSquare ? 2 : 0;
    stroke.endCap = flags & List::kEndCapNone ? 1 : flags & List::kEndCapSquare ? 2 : 0;
    stroke.scaleMode = static_cast<uint8_t>(flags & List::kScaleModeMask);
    if (m_lineFill) {
        stroke.paint = paintOf(m_lineFill);
    } else {
        stroke.paint.argb
            = static_cast<uint32_t>(std::clamp(m_line->alpha / 100, 0, 255)) << 24 | (m_line->colour & 0xffffff);
    }
    return stroke;
}

// Adds a new style even when the fill has not changed, because the shape's earlier styles may have
// been cleared by a restart. The size after the push is the new style's number.
void DrawingGpuReplay::selectFill()
{
    if (!m_fill)
        return;
    m_fillPaints.push_back(paintOf(m_fill));
    m_builder.setFill0(static_cast<int32_t>(m_fillPaints.size()), m_evenOdd);
}

void DrawingGpuReplay::selectLine()
{
    if (!m_line)
        return;
    m_lineStyles.push_back(strokeOf());
    m_builder.setLine(static_cast<int32_t>(m_lineStyles.size()));
}

// Works in recorded units and moves m_current to the start, unlike the software walk, which leaves
// its pen. It has to run before m_fill or m_subpathStart is replaced, as it reads both.
void DrawingGpuReplay::closeFill()
{
    if (m_fill && (m_current.x != m_subpathStart.x || m_current.y != m_subpathStart.y)) {
        m_builder.lineTo(m_subpathStart.x, m_subpathStart.y);
        m_current = m_subpathStart;
    }
}

// Closes the open fill, then turns the builder's content into a shape with its styles and hands it
// to the group. An empty shape is deleted here because the group never receives it. The style
// lists are cleared in both cases.
void DrawingGpuReplay::flush()
{
    closeFill();
    ShapePath* shape = m_builder.finish();
    if (shape && !shape->isEmpty()) {
        for (size_t i = 0; i < m_fillPaints.size(); ++i)
            shape->setFillStyle(static_cast<int32_t>(i + 1), m_fillPaints[i]);
        for (size_t i = 0; i < m_lineStyles.size(); ++i)
            shape->setLineStyle(static_cast<int32_t>(i + 1), m_lineStyles[i]);
        m_result->add(shape);
    } else {
        delete shape;
    }
    m_fillPaints.clear();
    m_lineStyles.clear();
}

// A move closes the fill; a line alone restarts the shape every 512 moves.
void DrawingGpuReplay::replayMove(const List::Header* r)
{
    const auto& move = List::as<List::PointRecord>(r);
    closeFill();
    if (r->byte2)
        return;
    if (m_line && !m_fill) {
        // From 0, 513 moves raise the counter to 513 and the following one restarts the shape.
        // Since each move with a line also adds a line style below, this limits the style list
        // too.
        if (m_counter <= 512) {
            ++m_counter;
        } else {
            restart();
            m_counter = 0;
        }
    }
    selectLine();
    m_builder.moveTo(move.x, move.y);
    m_subpathStart = m_current = { move.x, move.y };
}

// A cubic curve as the quadratic curves that approximate it.
void DrawingGpuReplay::replayCubic(const List::Header* r)
{
    const auto& cubic = List::as<List::CubicRecord>(r);
    const FloatPoint p[4] = { { static_cast<float>(m_current.x), static_cast<float>(m_current.y) },
        { static_cast<float>(cubic.c1x), static_cast<float>(cubic.c1y) },
        { static_cast<float>(cubic.c2x), static_cast<float>(cubic.c2y) },
        { static_cast<float>(cubic.x), static_cast<float>(cubic.y) } };
    // A fixed scale is used to measure the curve because the shape is cached and later drawn under
    // contexts not known here; the software walk splits by its actual matrix.
    MATRIX measure {};
    measure.setFloatIdentity();
    measure.setScaleFloat(0.2f, 0.2f);
    cubicToQuadratics(p, measure, 4.0, [&](FloatPoint control, FloatPoint end) {
        m_builder.curveTo(nearestInt(control.x), nearestInt(control.y), nearestInt(end.x), nearestInt(end.y));
    });
    m_current = { cubic.x, cubic.y };
}

// A fill style: a line's fill, or a new fill that closes the last one (or restarts the shape).
void DrawingGpuReplay::replayFillStyle(const List::Header* r)
{
    const uint8_t type = r->type;
    const bool isLine = type == List::kSolidFill ? List::as<List::SolidFillRecord>(r).isLine
        : type == List::kGradientFill            ? List::as<List::GradientFillRecord>(r).isLine
        : type == List::kShaderFill              ? List::as<List::ShaderFillRecord>(r).isLine
                                                 : List::as<List::BitmapFillRecord>(r).isLine;
    if (isLine) {
        // Without a current line the fill has nothing to paint and is ignored. With one, a new
        // style is selected and segments drawn so far keep the style they had.
        if (m_line)
            m_lineFill = r;
        selectLine();
        return;
    }
    if (m_fill || m_fillEnded || m_line) {
        m_fillEnded = false;
        // With an active line every further fill starts a new shape, which follows the previous
        // one in the group; without a line up to 512 changes share a shape. Either way the old
        // fill is closed first, so m_fill may only be replaced after this block.
        if (m_counter > 511 || m_line) {
            restart();
            m_counter = 0;
        } else {
            closeFill();
            ++m_counter;
        }
    }
    m_builder.moveTo(m_subpathStart.x, m_subpathStart.y);
    m_fill = r;
    selectFill();
    selectLine();
}

// Triangles: a mesh of the result group under a bitmap fill (its edges stroked under a line), or
// replayed as paths.
void DrawingGpuReplay::replayTrianglesRecord(const List::Header* r)
{
    if (!m_fill && !m_line)
        return;
    // Flushing first puts everything drawn so far into the group ahead of the mesh, and leaves the
    // builder empty for the edges or paths of these triangles.
    restart();
    selectLine();
    const auto& triangles = List::as<List::TrianglesDataRecord>(r);
    if (m_fill) {
        m_fillPaints.push_back(paintOf(m_fill));
        m_builder.setFill0(static_cast<int32_t>(m_fillPaints.size()), m_evenOdd);
    }
    if (m_fill && m_fillPaints.back().kind == ShapePaint::kBitmap && addMesh(triangles, m_fillPaints.back())) {
        // Under a line the triangles' edges are stroked over the mesh, by a shape of no fill
        // that follows it in the group.
        if (m_line) {
            m_builder.setFill0(0, m_evenOdd);
            if (const GraphicsPathStore* store = m_list.pathData()) {
                NoTriangleFills fills;
                replayTriangles(m_sink, *store, triangles.triangles, false, nullptr, fills, m_evenOdd);
            }
        }
        // State 2 makes the next segment restart the shape, which also flushes the stroked edges
        // into the group behind the mesh.
        m_state = 2;
        m_counter = 0;
        return;
    }
    if (const GraphicsPathStore* store = m_list.pathData()) {
        NoTriangleFills fills;
        replayTriangles(m_sink, *store, triangles.triangles, false, nullptr, fills, m_evenOdd);
    }
    m_state = 2;
    m_counter = 0;
}

// Returns a new group that the caller takes over, or null if it cannot be allocated. Each shape,
// mesh and stroke enters it in drawing order, and the last open shape is flushed after the loop.
ShapeGroup* DrawingGpuReplay::run()
{
    m_result = new (std::nothrow) ShapeGroup();
    if (!m_result)
        return nullptr;
    m_builder.begin(1, 1);
    for (const List::Header* r = m_list.first(); r; r = m_list.next(r)) {
        const uint8_t type = r->type;
        // Stored paths and triangles do not share a shape with the single segments after them, so
        // a new one is begun and the current fill and line are selected again in it.
        if ((type == List::kMove || type == List::kLine || type == List::kCurve || type == List::kCubic)
            && m_state == 2) {
            restart();
            selectFill();
            selectLine();
        }
        if (type == List::kMove || type == List::kLine || type == List::kCurve || type == List::kCubic)
            m_state = 1;
        switch (type) {
        case List::kMove:
            replayMove(r);
            break;
        case List::kLine: {
            const auto& line = List::as<List::PointRecord>(r);
            m_builder.lineTo(line.x, line.y);
            m_current = { line.x, line.y };
            break;
        }
        case List::kCurve: {
            const auto& curve = List::as<List::CurveRecord>(r);
            m_builder.curveTo(curve.cx, curve.cy, curve.x, curve.y);
            m_current = { curve.x, curve.y };
            break;
        }
        case List::kCubic:
            replayCubic(r);
            break;
        case List::kLineStyle: {
            const auto& style = List::as<List::LineStyleRecord>(r);
            // The old line is dropped from the builder first, together with its fill, so a record
            // with byte2 set leaves no line selected and a new line does not inherit the old
            // paint.
            if (m_line) {
                m_builder.setLine(0);
                m_line = nullptr;
                m_lineFill = nullptr;
            }
            if (style.header.byte2)
                break;
            m_line = &style;
            m_lineFill = nullptr;
            selectLine();
            break;
        }
        case List::kEndFill:
            if (m_fill) {
                // The closing edge must be drawn while the fill is still selected; after fill 0 is
                // set it would bound no area.
                closeFill();
                m_builder.setFill0(0, 1);
                m_fillEnded = true;
                m_fill = nullptr;
            }
            m_builder.moveTo(m_current.x, m_current.y);
            m_evenOdd = 1;
            break;
        case List::kSolidFill:
        case List::kGradientFill:
        case List::kBitmapFill:
        case List::kShaderFill:
            replayFillStyle(r);
            break;
        case List::kPath: {
            const auto& path = List::as<List::PathDataRecord>(r);
            // The rule is set before selectFill, which passes it to the builder along with the
            // fill.
            m_evenOdd = path.path.winding != 2;
            // A continuation with no single segment since the last path or triangles stays in the
            // same shape and reuses its latest styles, so the pieces are filled together.
            // Otherwise a new shape begins at the current point.
            if (!(path.path.continuation && m_state == 2)) {
                restart();
                m_builder.moveTo(m_current.x, m_current.y);
                selectFill();
                selectLine();
                m_counter = 0;
            }
            if (const GraphicsPathStore* store = m_list.pathData()) {
                replayPath(*store, m_sink, path.path, m_fill ? static_cast<int32_t>(m_fillPaints.size()) : 0, m_evenOdd,
                    m_line ? static_cast<int32_t>(m_lineStyles.size()) : 0, m_current);
            }
            m_evenOdd = 1;
            m_state = 2;
            break;
        }
        case List::kTriangles:
            replayTrianglesRecord(r);
            break;
        default:
            break;
        }
    }
    flush();
    return m_result;
}

// Builds the group on first use and then only renders it. If there is no builder or the group
// cannot be made, nothing is drawn and the slot stays empty, so the next draw tries again.
void DrawingCommandList::drawGpu(GPURenderer* renderer, const RenderContext& context, const Scale9Mapping* scale9)
{
    if (!renderer)
        return;
    // Shapes built while the renderer is making a mask are kept apart from those for normal
    // drawing.
    const int32_t slot = renderer->isBuildingMask() ? 1 : 0;
    if (!m_renderCache[slot]) {
        PathBuilder* builder = renderer->pathBuilder();
        ShapeGroup* group = builder ? DrawingGpuReplay(*this, *builder).run() : nullptr;
        if (!group)
            return;
        // The slot holds a bare pointer to a group that is also entered in the renderer's shape
        // cache, so the group has to report its release to this list.
        group->setReleaseCallback(forgetGpuShapes, this);
        m_renderCache[slot] = group;
        m_hasRenderCache = true;
        if (ShapeCache* cache = renderer->shapeCache())
            cache->add(group);
    }
    GPUScale9 grid;
    if (scale9)
        scale9->toGpu(grid);
    // The matrix, the colour transform and the scale-9 grid come in only here, which is why
    // changes to them need no rebuilding of the group.
    m_renderCache[slot]->render(renderer, context, scale9 ? &grid : nullptr, 0.0f);
}

} // namespace tapestry
