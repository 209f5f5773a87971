// Edge building of shapes and morph shapes: the records of a shape read by its ShapeParser become
// rasterizer edges through REdgeBuilder, and the edges under a line style are stroked through
// StrokeOutliner into outline edges of the line's fill.
#include "runtime/movie/ShapeParser.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/REdgeBuilder.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterHost.h"
#include "runtime/render/raster/StrokeOutliner.h"

#include <new>

namespace tapestry {

namespace {

EdgeSegment toSegment(const ShapeEdge& e)
{
    return { e.anchor.x, e.anchor.y, e.control.x, e.control.y, e.end.x, e.end.y, e.isLine };
}

int32_t blend(int32_t start, int32_t end, int32_t ratio) { return ShapeParser::blendAtRatio(start, end, ratio); }

ShapeEdge blendEdge(const ShapeEdge& a, const ShapeEdge& b, int32_t ratio)
{
    ShapeEdge out;
    out.anchor = { blend(a.anchor.x, b.anchor.x, ratio), blend(a.anchor.y, b.anchor.y, ratio) };
    out.control = { blend(a.control.x, b.control.x, ratio), blend(a.control.y, b.control.y, ratio) };
    out.end = { blend(a.end.x, b.end.x, ratio), blend(a.end.y, b.end.y, ratio) };
    // The result is a line only if both edges are. A line paired with a curve is blended as a
    // curve, which works because readShapeRecord gives lines a midpoint control. For example,
    // control y 0 of a line and 40 of a curve give 20 at ratio 0x8000.
    out.isLine = a.isLine && b.isLine;
    return out;
}

// The two builders of a build: A for the plain geometry, B for the geometry mapped through a
// scale-9 grid (A then only tracks bounds); and their two stroke outliners, set up alike.
struct BuilderPair {
    REdgeBuilder a;
    REdgeBuilder b;
    StrokeOutliner strokeA;
    StrokeOutliner strokeB;
    bool mapped = false;
    bool stroking = false;
    // The edge budget used when the target brings none. init hands out its address, so a
    // BuilderPair must stay where it is once it is set up.
    int32_t edgesLeft = REdgeBuilder::kMaxNodeEdges;

    void init(const ShapeParser& parser, const ShapeEdgeTarget& target)
    {
        int32_t factor = parser.raster() ? parser.raster()->factor : 1;
        a.init(parser.contentVersion(), target.allocator, target.edges);
        b.init(parser.contentVersion(), target.allocator, target.edges);
        strokeA.init(parser.contentVersion(), target.allocator, target.edges, factor, 0, 0);
        strokeB.init(parser.contentVersion(), target.allocator, target.edges, factor, 0, 0);
        a.exactEdges = b.exactEdges = strokeA.exactEdges = strokeB.exactEdges = target.exactEdges;
        strokeA.centreLines = strokeB.centreLines = target.centreLines;
        strokeA.solidCentreLines = strokeB.solidCentreLines = target.solidCentreLines;
        // All four builders count down the same budget, so fills and strokes together stay within
        // one limit.
        int32_t* left = target.edgesLeft ? target.edgesLeft : &edgesLeft;
        a.edgesLeft = b.edgesLeft = strokeA.edgesLeft = strokeB.edgesLeft = left;
        mapped = parser.scale9 != nullptr;
        if (!mapped)
            return;
        // A fills the first half of each fill's bounds pair and B the second. remapFills later
        // reads the two halves to find how the grid moved the fill.
        a.mode = strokeA.mode = REdgeBuilder::kBoundsOnly | REdgeBuilder::kFirstBounds;
        b.mode = strokeB.mode = REdgeBuilder::kSecondBounds;
        // Under a grid, a node matrix other than identity is undone for all four builders alike,
        // so that the plain and mapped bounds stay comparable.
        if (target.nodeMatrix && !target.nodeMatrix->isIdentity()) {
            MATRIX inverse;
            MATRIX::invert(*target.nodeMatrix, inverse, parser.host());
            a.matrix = b.matrix = strokeA.matrix = strokeB.matrix = inverse;
            a.hasMatrix = b.hasMatrix = strokeA.hasMatrix = strokeB.hasMatrix = 1;
        }
    }
    // Clearing the flag makes a second call harmless, so both restartStrokes and the end of a
    // build can call this without knowing whether a stroke is open.
    void finishStrokes()
    {
        if (!stroking)
            return;
        strokeA.finish();
        if (mapped)
            strokeB.finish();
        stroking = false;
    }
    // After a move or a change of line style: the open stroke ends, and one of the new line
    // style begins unless the style has no fill (none selected, or cleared by a clip build).
    void restartStrokes(const ShapeParser::LineEntry& line, bool clipMode)
    {
        finishStrokes();
        if (!line.fill || clipMode)
            return;
        for (StrokeOutliner* outliner : { &strokeA, &strokeB }) {
            outliner->setStyle(line.flags, line.miterLimit);
            outliner->begin(line.width, line.fill);
        }
        stroking = true;
    }
    // Sorts the two sides of an edge so that a lone fill is in fill1, whichever side it came from;
    // hasFill then needs one test. With fill0 null and fill1 F, the builders get F and null and
    // the even-odd or non-zero rule. Two fills select kTwoFill, even when non-zero winding is
    // asked for.
    void setFills(RColor* fill0, RColor* fill1, bool sameCountsAsOne, bool nonZero)
    {
        // With sameCountsAsOne, an edge that has the same fill on both sides becomes an edge of
        // that fill alone.
        if (sameCountsAsOne && fill0 == fill1)
            fill1 = nullptr;
        if (!fill0) {
            fill0 = fill1;
            fill1 = nullptr;
        }
        uint8_t rule = fill1 ? REdge::kTwoFill : nonZero ? REdge::kNonZero : REdge::kEvenOdd;
        a.fill1 = b.fill1 = fill0;
        a.fill2 = b.fill2 = fill1;
        a.rule = b.rule = rule;
    }
    bool hasFill() const { return a.fill1 != nullptr; }
    // One edge can serve a fill and a stroke at once. The plain edge goes to A under a grid too,
    // since A has to gather the plain bounds; grid is read only when mapped is set.
    void add(const ShapeEdge& plain, const ShapeEdge& grid)
    {
        if (hasFill()) {
            a.addCurve(toSegment(plain));
            if (mapped)
                b.addCurve(toSegment(grid));
        }
        if (stroking) {
            strokeA.addCurve(toSegment(plain));
            if (mapped)
                strokeB.addCurve(toSegment(grid));
        }
    }
};

// New styles count as well: the line index may keep its value while the table entry behind it has
// been replaced.
constexpr int32_t kStrokeRestart = ShapeParser::kMoveTo | ShapeParser::kLineStyleChange | ShapeParser::kNewStyles;

// Under a scale-9 grid, each new bitmap or gradient fill whose plain and mapped bounds are both
// known is prepared again with the matrix that carries the first onto the second.
void remapFills(ShapeParser& parser, RColor* firstOld)
{
    if (!parser.scale9)
        return;
    // New fills are pushed at the head of the list, so the walk ends at the fill that was the head
    // before the build. Fills of earlier builds are left as they are.
    for (RColor* fill = parser.fillList.head(); fill && fill != firstOld; fill = fill->next) {
        if (fill->type != RColor::kBitmap && fill->type != RColor::kGradient) {
            // The table readers skip the caches under a grid, so even a fill that needs no new
            // matrix has to come through here to get one.
            parser.prepareFill(fill, parser.buildCaches, nullptr, 0);
            continue;
        }
        SRECT* pair = fill->boundsPair;
        if (pair && !pair[0].isEmpty() && !pair[1].isEmpty()) {
            MATRIX m;
            MATRIX::rectToRect(pair[0], pair[1], m, parser.host());
            parser.prepareFill(fill, parser.buildCaches, &m, 0);
        } else {
            parser.prepareFill(fill, parser.buildCaches, nullptr, 0);
        }
    }
}

} // namespace

// Overrides the styles just read: the fill slots all point to one clip fill, or to null without
// makeClip or when memory runs out, and the line slots are emptied so that nothing is stroked.
// Counts stay, so the indices in the records remain in range. It must run after the tables are
// read, which would otherwise overwrite it.
void ShapeParser::resetFills(bool makeClip)
{
    RColor* clip = nullptr;
    if (makeClip) {
        clip = new (std::nothrow) RColor();
        if (clip) {
            fillList.push(clip);
            clip->order = 0;
            clip->setType(RColor::kClip);
            clip->blendMode = 1;
            if (raster() && raster()->target)
                clip->buildCache(raster());
        }
    }
    // Slots start at 1, because index 0 in a record means no style.
    for (int32_t i = 1; i <= fillCount; ++i)
        m_fills[i] = clip;
    for (int32_t i = 1; i <= lineCount; ++i)
        m_lines[i] = {};
}

// Prepares a build without style tables: fill index 1 is the given fill, and a line index other
// than 0 is out of range. Call it before buildEdges with withStyles false, which reads only the
// index widths.
void ShapeParser::setGlyphFill(RColor* fill)
{
    m_fills[1] = fill;
    fillCount = 1;
    lineCount = 0;
}

bool ShapeParser::buildEdges(ShapeEdgeTarget& target, bool withStyles, bool clipMode)
{
    // Remembered before the tables add fills, as the mark where remapFills stops.
    RColor* firstOld = fillList.head();
    BuilderPair builders;
    builders.init(*this, target);
    if (!withStyles) {
        readIndexWidths();
    } else {
        if (!readStyleTables())
            return false;
        if (clipMode)
            resetFills(false);
        else if (target.isMask)
            resetFills(true);
    }
    for (;;) {
        ShapeEdge plain {};
        ShapeEdge grid {};
        int32_t code = readShapeRecord(plain, scale9 ? &grid : nullptr);
        // Data that runs out ends the shape as an end record does: the edges read so far are kept
        // and the result is still true. False is returned only when the opening style tables fail.
        if (overrun() || code == kEndRecord)
            break;
        if (code == 0) {
            builders.add(plain, grid);
            continue;
        }
        // New tables replace the fills behind unchanged indices, so the builders' fill pointers
        // are looked up again even if neither index was sent.
        if (code & (kFillStyle0 | kFillStyle1 | kNewStyles))
            builders.setFills(fillAt(fillStyle0), fillAt(fillStyle1), false, target.nonZeroWinding);
        if (code & kStrokeRestart)
            builders.restartStrokes(lineAt(lineStyle), clipMode);
    }
    // Strokes end before the fills are remapped, because their outline edges still add to the
    // bounds that remapFills reads.
    builders.finishStrokes();
    remapFills(*this, firstOld);
    returnUnusedBits();
    return true;
}

bool ShapeParser::buildMorphEdges(ShapeEdgeTarget& target)
{
    RColor* firstOld = fillList.head();
    BuilderPair builders;
    builders.init(*this, target);

    // The offset counts from just after this field: read at 100, an offset of 50 puts the end
    // shape at 154. The sum is made in 64 bits so that it cannot wrap past the length check.
    uint32_t offset = readU32();
    int64_t endPosition = static_cast<int64_t>(position()) + offset;
    if (overrun() || (offset & 0x80000000u) || endPosition > dataLength()) {
        host()->requestAbort();
        return false;
    }
    // A second parser walks the end shape through the same data, with its own position and pen.
    // The end shape has no style tables here, so its style indices exceed the zero counts;
    // lenientIndices turns them into 0 instead of an overrun.
    ShapeParser endShape(host(), nullptr, raster(), nullptr, 0, 0, matrix());
    endShape.share(*this, static_cast<int32_t>(endPosition), end());
    endShape.scale9 = scale9;
    endShape.lenientIndices = true;
    endShape.readIndexWidths();

    if (!readMorphStyleTables(static_cast<int32_t>(endPosition))) {
        host()->requestAbort();
        return false;
    }
    if (target.isMask)
        resetFills(true);
    // readMorphStyleTables stops after the line styles, unlike readStyleTables, so the index
    // widths of the start shape are read here.
    readIndexWidths();

    for (;;) {
        ShapeEdge plain {};
        ShapeEdge grid {};
        int32_t code = readShapeRecord(plain, scale9 ? &grid : nullptr);
        if (overrun() || code == kEndRecord)
            break;
        if (code != 0) {
            // A mask or clip build gives every style the one clip fill: an edge between two styles
            // keeps both sides, so that crossing it leaves the clip as it is.
            if (code & (kFillStyle0 | kFillStyle1))
                builders.setFills(fillAt(fillStyle0), fillAt(fillStyle1), !target.isMask, target.nonZeroWinding);
            if (code & kStrokeRestart)
                builders.restartStrokes(lineAt(lineStyle), false);
            continue;
        }
        ShapeEdge endPlain {};
        ShapeEdge endGrid {};
        int32_t endCode;
        // Edges are paired one to one. The end shape's moves and style changes are read past,
        // though its moves still set its pen. If it has fewer edges, the build stops at the last
        // pair.
        do {
            endCode = endShape.readShapeRecord(endPlain, scale9 ? &endGrid : nullptr);
        } while (endCode != 0 && endCode != kEndRecord && !endShape.overrun());
        if (endCode != 0 || endShape.overrun())
            break;
        builders.add(blendEdge(plain, endPlain, morphRatio), blendEdge(grid, endGrid, morphRatio));
    }
    builders.finishStrokes();
    remapFills(*this, firstOld);
    returnUnusedBits();
    return true;
}

} // namespace tapestry
