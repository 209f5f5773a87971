#pragma once

#include "runtime/movie/FillChain.h"
#include "runtime/movie/TagReader.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SPOINT.h"

#include <cstdint>

namespace tapestry {

class RColor;
class REdgeAllocator;
class RRaster;
class RasterHost;
struct Scale9Mapping;
class ScriptPlayer;
struct REdge;

// One edge of a shape as the record reader gives it: anchor, control and end point in target units,
// with isLine set for a straight edge (whose control point is the midpoint of its ends).
struct ShapeEdge {
    SPOINT anchor;
    SPOINT control;
    SPOINT end;
    uint8_t isLine;
};

// Where a shape build puts its edges: the store of the records and the head of the chain they are
// pushed on, and what the node being built asks of the build.
struct ShapeEdgeTarget {
    REdgeAllocator* allocator = nullptr;
    REdge** edges = nullptr;
    // Store segments unchanged (the display list's exact-edges option).
    bool exactEdges = false;
    // Pass stroke centre lines through as edges with their width: all of them, or those of plain
    // solid strokes (the display list's centre-line marks).
    bool centreLines = false;
    bool solidCentreLines = false;
    // The node is a mask or a clip layer: every fill style paints one clip fill.
    bool isMask = false;
    // One-fill edges use the non-zero rule instead of even-odd.
    bool nonZeroWinding = false;
    // The inverse of the node's matrix, for the bounds of scale-9 builds (identity: none).
    const MATRIX* nodeMatrix = nullptr;
    // The edge records the node's build may still push, counted down across its shapes (none: the
    // build of this one shape has REdgeBuilder::kMaxNodeEdges).
    int32_t* edgesLeft = nullptr;
};

// The reader of a shape's style tables and records: a TagReader over the shape's tag body with the
// style tables, the fill records made from them (prepared for the raster when one is given), the
// pen, and the options of the shape kind. Morph shapes read their start and end styles blended at
// the morph ratio; their line widths are blended at the ratio too.
class ShapeParser : public TagReader {
public:
    struct LineEntry {
        RColor* fill;
        uint16_t width;
        // 8.8, 0x300 (3.0) by default.
        uint16_t miterLimit;
        uint16_t flags;
    };
    enum LineStyleKind : uint8_t {
        kLineStyle = 0,
        kLineStyleFlagByte = 1,
        kLineStyle2 = 2,
    };
    enum RecordFlags : int32_t {
        kMoveTo = 1,
        kFillStyle0 = 2,
        kFillStyle1 = 4,
        kLineStyleChange = 8,
        kNewStyles = 16,
        kEndRecord = 128,
    };
    static constexpr int32_t kNoPen = 0x7ffffff;
    static constexpr int32_t kInlineFills = 256;
    static constexpr int32_t kInlineLines = 128;

    // Reads length bytes at start of data (unbounded when negative) with the matrix from character
    // space to raster units. The host answers the content version (the movie's when given) and takes
    // abort requests; the movie finds bitmap characters; the raster, when given, receives the fills.
    ShapeParser(RasterHost* host, ScriptPlayer* movie, RRaster* raster, const uint8_t* data, int32_t start,
        int32_t length, const MATRIX& matrix);
    ~ShapeParser();
    ShapeParser(const ShapeParser&) = delete;
    ShapeParser& operator=(const ShapeParser&) = delete;

    // start + (end - start) x ratio / 65536 with halves rounded up: the blend of morph values.
    static int32_t blendAtRatio(int32_t start, int32_t end, int32_t ratio);
    // The two 4-bit index widths, from the next byte boundary's bit reader.
    void readIndexWidths();

    // The options of a definition tag's shape: RGBA colours for DefineShape3, DefineShape4 and both
    // morph shapes, LINESTYLE2 for DefineShape4 and DefineMorphShape2.
    void setOptionsForTag(int32_t tagCode);

    // FILLSTYLEARRAY, LINESTYLEARRAY and the two 4-bit index widths: 1, or 0 when memory ran out or
    // the data ended.
    // The device-to-pixel matrix of a placement (pixels into the shape) under the shape's matrix and
    // the extra matrix as prepareFill applies it.
    void placedTextureMatrix(MATRIX placement, const MATRIX* extra, int32_t extraMode, MATRIX& out) const;
    int32_t readStyleTables();
    void readFillStyle(RColor* fill);
    // The painting matrix of a gradient, bitmap or shader fill (with an extra matrix applied before
    // the fill's own in mode 0, after the shape's in mode 1), and the fill's paint cache when build is
    // set.
    void prepareFill(RColor* fill, bool build, const MATRIX* extra, int32_t extraMode);

    // The blended style tables of a morph shape, which end before limit: 1, or 0 on overrun, out of
    // memory or a position at or past the limit.
    int32_t readMorphStyleTables(int32_t limit);
    void readMorphFillStyle(RColor* fill);
    // 0 for an edge (into edge, and its scale-9 mapping into mapped when given), 128 for the end
    // record, else the style-change flags.
    int32_t readShapeRecord(ShapeEdge& edge, ShapeEdge* mapped);
    // 0xAARRGGBB; alpha 255 for RGB colours.
    uint32_t readColor32();

    // Edge building (ShapeEdges.cpp). resetFills points every fill style at one new clip fill when
    // makeClip is set and clears the line styles. buildEdges reads the records (after the style
    // tables when withStyles) into the target's edge chain, the edges under a line style also as
    // stroke outlines (none in clip mode); buildMorphEdges does the same for a
    // morph shape at the parser's ratio, the parser standing after the morph's bounds. Both answer
    // false when the data was malformed (the host is asked to abort).
    void resetFills(bool makeClip);
    // A glyph's table: fill 1 is the given fill (owned by the caller), no line styles.
    void setGlyphFill(RColor* fill);
    bool buildEdges(ShapeEdgeTarget& target, bool withStyles, bool clipMode);
    bool buildMorphEdges(ShapeEdgeTarget& target);

    // Options.
    bool rgbaColours = false;
    bool forceSmoothing = false;
    // Fills of the GPU form use the non-zero winding rule instead of even-odd.
    bool nonZeroWinding = false;
    bool buildCaches = true;
    bool lenientIndices = false;
    uint8_t lineStyleKind = kLineStyle;
    // 16.16, 0 (the start shape) to 0x10000 (the end shape).
    int32_t morphRatio = 0;
    const Scale9Mapping* scale9 = nullptr;
    ColorTransform colorTransform;

    // Every fill record made, linked through next; freed with the parser unless a caller takes them
    // (FillChain::moveInFront or release).
    FillChain fillList;
    int32_t fillBase = 0;
    int32_t fillCount = 0;
    int32_t lineCount = 0;
    int32_t fillBits = 0;
    int32_t lineBits = 0;
    int32_t fillStyle0 = 0;
    int32_t fillStyle1 = 0;
    int32_t lineStyle = 0;

    RColor* fillAt(int32_t index) const { return index > 0 && index <= fillCount ? m_fills[index] : nullptr; }
    const LineEntry& lineAt(int32_t index) const { return m_lines[index > 0 && index <= lineCount ? index : 0]; }
    int32_t contentVersion() const { return m_version; }
    const MATRIX& matrix() const { return m_matrix; }
    // The pen in target units (kNoPen on both axes before the first move or edge).
    const SPOINT& pen() const { return m_pen; }
    RasterHost* host() const { return m_host; }
    // The movie whose characters the fills name (null when none).
    ScriptPlayer* movie() const { return m_movie; }
    RRaster* raster() const { return m_raster; }

private:
    // A style count: a byte, or after 0xff a u16 of at least extendedAtLeast.
    int32_t readStyleCount(int32_t extendedAtLeast);
    // Fill index of the table, read and prepared: false on overrun or out of memory.
    bool readTableFill(int32_t index, bool morph);
    // Empties the tables, reads the fill table (each fill starting before limit) and the line count,
    // growing both tables; the line count, or -1 when the tables could not be read.
    int32_t readFillTableAndLineCount(bool morph, int32_t limit);
    bool growFills(int32_t count);
    bool growLines(int32_t count);
    void restoreTables();
    RColor* newFill(int32_t number);
    void storeSolid(RColor* fill, uint32_t argb);
    uint16_t convertWidth(uint32_t width) const;
    uint16_t noScaleWidth(uint32_t width, uint16_t flags, int32_t divisor, bool morph) const;
    void readLineFlags(LineEntry& line);
    void readBitmapFill(RColor* fill, uint8_t type, uint16_t id, const MATRIX& matrix);
    void checkLoaded();
    void mapPen(SPOINT& raw, SPOINT& out) const;

    RasterHost* m_host;
    ScriptPlayer* m_movie;
    RRaster* m_raster;
    int32_t m_version;
    MATRIX m_matrix;
    SPOINT m_rawPen { kNoPen, kNoPen };
    SPOINT m_pen { kNoPen, kNoPen };
    SPOINT m_mappedPen { kNoPen, kNoPen };
    RColor** m_fills;
    LineEntry* m_lines;
    RColor* m_inlineFills[kInlineFills + 1];
    LineEntry m_inlineLines[kInlineLines + 1];
};

} // namespace tapestry
