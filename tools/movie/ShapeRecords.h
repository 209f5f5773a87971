#pragma once

#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tapestry::moviefile {

class TagBody;
class TagList;

struct GradientStop {
    uint8_t ratio;
    uint32_t argb;
};

// One FILLSTYLE: solid (0x00), gradients (0x10 linear, 0x12 radial, 0x13 focal) or bitmaps (0x40
// to 0x43).
struct FillStyle {
    uint8_t type = 0;
    uint32_t argb = 0xff000000;
    MATRIX matrix {};
    std::vector<GradientStop> stops;
    // Spread mode in bits 3-2 and interpolation in bits 1-0 (the high half of the count byte).
    uint8_t modes = 0;
    int16_t focalPoint = 0; // signed 8.8
    uint16_t bitmapId = 0;

    static FillStyle solid(uint32_t argb);
    static FillStyle gradient(uint8_t type, const MATRIX& matrix, std::vector<GradientStop> stops, uint8_t modes = 0);
    static FillStyle bitmap(uint8_t type, uint16_t id, const MATRIX& matrix);
};

// One LINESTYLE (width and colour) or, in shapes of version 4, LINESTYLE2 (flags, miter limit when
// the join is a miter, and a fill instead of the colour when flag 8 is set).
struct LineStyle {
    uint16_t width = 20;
    uint32_t argb = 0xff000000;
    uint16_t flags = 0;
    uint16_t miterLimit = 0x300;
    std::optional<FillStyle> fill;
};

// A morph shape's fill: its start and end forms, of one type (stop counts alike).
struct MorphFillStyle {
    FillStyle start;
    FillStyle end;
};

// A morph shape's line: widths and colours at both ends; the flags, miter limit and fill of
// DefineMorphShape2 as in LINESTYLE2.
struct MorphLineStyle {
    uint16_t startWidth = 20;
    uint16_t endWidth = 20;
    uint32_t startArgb = 0xff000000;
    uint32_t endArgb = 0xff000000;
    uint16_t flags = 0;
    uint16_t miterLimit = 0x300;
    std::optional<MorphFillStyle> fill;
};

// A shape's style arrays and shape records, written into a tag body. The shape version (1 to 4,
// DefineShape to DefineShape4) chooses RGB or RGBA colours (3 and up), the extended style counts (2
// and up) and LINESTYLE2 (4). Fill and line index widths follow the current style arrays.
class ShapeRecords {
public:
    ShapeRecords(TagBody& body, int shapeVersion);

    // FILLSTYLEARRAY, LINESTYLEARRAY and the two 4-bit index widths; a new style set inside the
    // records writes the same after its style-change record.
    void styles(const std::vector<FillStyle>& fills, const std::vector<LineStyle>& lines);
    void fillStyle(const FillStyle& fill);
    // The morph style arrays (colours always RGBA; shape version 4 for DefineMorphShape2's line
    // styles), then no index widths: each edge list starts with its own (edgeBits).
    void morphStyles(const std::vector<MorphFillStyle>& fills, const std::vector<MorphLineStyle>& lines);
    void morphFillStyle(const MorphFillStyle& fill);
    // The two 4-bit index widths that open a morph shape's start or end edges, and the widths for
    // edges written apart from their style arrays (the counts of those arrays).
    void edgeBits();
    void setIndexWidths(size_t fills, size_t lines);

    // A style-change record; absent parts are not written.
    struct StyleChange {
        std::optional<std::pair<int32_t, int32_t>> moveTo = {};
        std::optional<uint32_t> fill0 = {};
        std::optional<uint32_t> fill1 = {};
        std::optional<uint32_t> line = {};
        const std::vector<FillStyle>* newFills = nullptr;
        const std::vector<LineStyle>* newLines = nullptr;
    };
    void styleChange(const StyleChange& change);
    // A straight edge (the general form, or the vertical or horizontal one when a delta is 0).
    void straightEdge(int32_t dx, int32_t dy);
    void curvedEdge(int32_t controlDx, int32_t controlDy, int32_t anchorDx, int32_t anchorDy);
    // Eight curved edges once round the circle of radius r about (cx, cy), from and back to
    // (cx + r, cy), where the pen must stand; each control point where the tangents meet.
    void circleEdges(int32_t cx, int32_t cy, int32_t r);
    // The end record, then the byte boundary.
    void end();

    int32_t fillBits() const { return m_fillBits; }
    int32_t lineBits() const { return m_lineBits; }

private:
    void colour(uint32_t argb);
    void styleCount(size_t n, const char* what);
    // LINESTYLE2's flags and miter limit: whether a fill style follows.
    bool lineStyle2Head(uint16_t flags, uint16_t miterLimit, bool hasFill);

    TagBody& m_body;
    int m_version;
    int32_t m_fillBits = 0;
    int32_t m_lineBits = 0;
};

// A DefineMorphShape body (morphVersion 1) or DefineMorphShape2 body (2, edge bounds equal to the
// bounds, flags 0): id, bounds, the end edges' offset, the morph styles, then the start and end
// edges, each opened with its index widths and written by its callback (ending with end()).
std::vector<uint8_t> morphShapeBody(uint16_t id, const SRECT& startBounds, const SRECT& endBounds, int morphVersion,
    const std::vector<MorphFillStyle>& fills, const std::vector<MorphLineStyle>& lines,
    const std::function<void(ShapeRecords&)>& startEdges, const std::function<void(ShapeRecords&)>& endEdges);

// Adds a DefineShape3 of a width x height rectangle (twips) from (0, 0) with one fill.
void defineRectangle(TagList& tags, uint16_t id, int32_t width, int32_t height, const FillStyle& fill);

} // namespace tapestry::moviefile
