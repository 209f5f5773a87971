#pragma once

#include "runtime/render/raster/QuadraticCurve.h"
#include "runtime/render/raster/REdgeBuilder.h"
#include "runtime/render/raster/SPOINT.h"

#include <cstdint>

namespace tapestry {

class RColor;

// Turns the centre line of a stroke into fill edges: each sub-path comes as begin, a run of
// addCurve (straight or quadratic segments in raster units, each starting where the previous one
// ended) and finish, and leaves closed outlines (both sides, joins, caps) in the edge list with the
// stroke's fill and the non-zero rule. Lines of at most 3 units are outlined as thin bands; wider
// ones (or any with pixel hinting on a supersampled raster) get offset curves, joins and caps, with
// their coordinates snapped to the pixel grid where that keeps them crisp. In pass-through mode (a
// caller collecting drawing data) the centre lines themselves become the edges.
//
// The edges go through the builder this derives from (mode, bounds, exact edges, content version),
// each tagged kStrokeTag. A value object on the caller's stack.
class StrokeOutliner : public REdgeBuilder {
public:
    // Line-style flags as shapes and the drawing API store them.
    enum Style : uint16_t {
        kPixelHinting = 0x1,
        kJoinMask = 0x30,
        kJoinRound = 0x00,
        kJoinBevel = 0x10,
        kJoinMiter = 0x20,
        kStartCapMask = 0xc0,
        kStartCapNone = 0x40,
        kStartCapSquare = 0x80,
        kEndCapMask = 0x300,
        kEndCapNone = 0x100,
        kEndCapSquare = 0x200,
        // A sub-path that ends where it began is capped, not joined.
        kNoClose = 0x400,
    };
    static constexpr int16_t kStrokeTag = 2;
    // Curves are halved at most this often before they are offset.
    static constexpr int32_t kMaxSplitDepth = 5;
    // Coordinates are kept within +-2^28 so that offsets, arcs and miters cannot overflow.
    static constexpr int32_t kCoordinateLimit = 1 << 28;

    // The builder's set-up (content version, edge store, chain head) plus the raster's supersample
    // factor (1 without a raster; it is also the narrowest width drawn) and the line style, which
    // setStyle may change between sub-paths. The miter limit is 8.8 fixed point.
    void init(int32_t contentVersion, REdgeAllocator* edgeAllocator, REdge** edgeHead, int32_t supersample,
        uint16_t lineStyle, uint16_t miter);
    void setStyle(uint16_t lineStyle, uint16_t miter);

    // Starts a sub-path of the width (raster units) painted with the fill.
    void begin(int32_t strokeWidth, RColor* fill);
    void addCurve(const EdgeSegment& segment);
    void addCurve(const QuadraticCurve& segment);
    // Joins or caps the ends of the sub-path; nothing without a segment.
    void finish();

    // Set by a caller collecting drawing data: every stroke's centre line passes through (centreLines),
    // or those of plain solid strokes only (solidCentreLines).
    bool centreLines = false;
    bool solidCentreLines = false;

    int32_t width() const { return m_width; }
    // The width given to begin in pass-through mode, raised to the narrowest.
    int32_t rawWidth() const { return m_rawWidth; }
    int32_t minimumWidth() const { return m_minWidth; }

private:
    bool passThrough() const;
    bool outlineMode() const;
    void emitLine(SPOINT from, SPOINT to);
    void emitCurve(const QuadraticCurve& curve);
    void snap(QuadraticCurve& c) const;
    void thick(const QuadraticCurve& c);
    void thin(const QuadraticCurve& c, int32_t depth);
    void thinBand(const QuadraticCurve& c);
    void record(SPOINT left0, SPOINT centre0, SPOINT right0, SPOINT left1, SPOINT centre1, SPOINT right1);
    void roundArc(SPOINT from, SPOINT to, SPOINT centre);
    void miterJoin(const QuadraticCurve& previous, const QuadraticCurve& current, SPOINT centre, bool leftSide);
    void squareCap(SPOINT from, SPOINT to);
    void cap(SPOINT from, SPOINT to, SPOINT centre, uint16_t kind);
    void join(SPOINT left, SPOINT right, SPOINT centre);

    bool m_thick = false;
    int32_t m_width = 0;
    int32_t m_rawWidth = 0;
    bool m_hasFirst = false;
    SPOINT m_firstLeft {};
    SPOINT m_firstCentre {};
    SPOINT m_firstRight {};
    SPOINT m_lastLeft {};
    SPOINT m_lastCentre {};
    SPOINT m_lastRight {};
    uint16_t m_style = 0;
    uint16_t m_miterLimit = 0;
    QuadraticCurve m_currentLeft {};
    QuadraticCurve m_currentRight {};
    QuadraticCurve m_previousLeft {};
    QuadraticCurve m_previousRight {};
    QuadraticCurve m_firstLeftCurve {};
    QuadraticCurve m_firstRightCurve {};
    int32_t m_minWidth = 1;
};

} // namespace tapestry
