/*
 * Turns fills, lines and path edges into the bytes of shape and morph shape definitions, written
 * through a TagBody held by reference. Style arrays come first, because their counts fix
 * m_fillBits and m_lineBits, the widths with which later style-change records write their indices.
 * Edges follow as packed bits until end() closes the list. A morph shape splits this order: its
 * styles and two edge lists go to separate bodies, so each edge writer must be given the widths
 * again. Counts and deltas too large for their fields raise MovieWriteError, possibly after part
 * of the body has been written.
 */
#include "tools/movie/ShapeRecords.h"

#include "runtime/movie/MovieWriter.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"

#include <cmath>
#include <numbers>
#include <string>

namespace tapestry::moviefile {

FillStyle FillStyle::solid(uint32_t argb)
{
    FillStyle fill;
    fill.argb = argb;
    return fill;
}

// The focal point stays 0 here; a focal gradient (0x13) needs it set on the returned value.
FillStyle FillStyle::gradient(uint8_t type, const MATRIX& matrix, std::vector<GradientStop> stops, uint8_t modes)
{
    FillStyle fill;
    fill.type = type;
    fill.matrix = matrix;
    fill.stops = std::move(stops);
    fill.modes = modes;
    return fill;
}

FillStyle FillStyle::bitmap(uint8_t type, uint16_t id, const MATRIX& matrix)
{
    FillStyle fill;
    fill.type = type;
    fill.bitmapId = id;
    fill.matrix = matrix;
    return fill;
}

// Keeps a reference to the body, which must therefore outlive this writer.
ShapeRecords::ShapeRecords(TagBody& body, int shapeVersion)
    : m_body(body)
    , m_version(shapeVersion)
{
    if (shapeVersion < 1 || shapeVersion > 4)
        throw MovieWriteError("shape version " + std::to_string(shapeVersion));
}

void ShapeRecords::colour(uint32_t argb)
{
    if (m_version >= 3)
        m_body.rgba(argb);
    else
        m_body.rgb(argb);
}

void ShapeRecords::fillStyle(const FillStyle& fill)
{
    m_body.u8(fill.type);
    if (fill.type == 0x00) {
        colour(fill.argb);
    } else if (fill.type & 0x10) {
        m_body.matrix(fill.matrix);
        if (fill.stops.size() > 15 || fill.modes > 15)
            throw MovieWriteError("gradient stops or modes out of range");
        // The stop count takes the low four bits and the modes the high four, hence the limit of
        // 15 on both: modes 1 with 3 stops gives 0x13.
        m_body.u8(static_cast<uint8_t>(fill.modes << 4 | fill.stops.size()));
        for (const GradientStop& stop : fill.stops) {
            m_body.u8(stop.ratio);
            colour(stop.argb);
        }
        if (fill.type == 0x13)
            m_body.s16(fill.focalPoint);
    } else if (fill.type & 0x40) {
        m_body.u16(fill.bitmapId);
        m_body.matrix(fill.matrix);
    }
    // Any other type byte is written alone (for the reader's refusal).
}

void ShapeRecords::styles(const std::vector<FillStyle>& fills, const std::vector<LineStyle>& lines)
{
    m_body.flush();
    styleCount(fills.size(), "fill styles");
    for (const FillStyle& fill : fills)
        fillStyle(fill);
    styleCount(lines.size(), "line styles");
    for (const LineStyle& line : lines) {
        m_body.u16(line.width);
        if (m_version == 4) {
            if (lineStyle2Head(line.flags, line.miterLimit, line.fill.has_value())) {
                fillStyle(*line.fill);
            } else {
                colour(line.argb);
            }
        } else {
            colour(line.argb);
        }
    }
    // The widths change only after both arrays are written, and edgeBits() then records them, so
    // the reader and later styleChange() calls agree on the size of an index.
    setIndexWidths(fills.size(), lines.size());
    edgeBits();
}

bool ShapeRecords::lineStyle2Head(uint16_t flags, uint16_t miterLimit, bool hasFill)
{
    m_body.u16(flags);
    // The two join bits must read exactly 2 (a miter) for the limit to be present; a reader
    // decides by the same bits, so an extra or absent field would shift everything after it.
    if ((flags & 0x30) == 0x20)
        m_body.u16(miterLimit);
    if ((flags & 0x08) && !hasFill)
        throw MovieWriteError("LINESTYLE2 with the fill flag needs a fill");
    return flags & 0x08;
}

void ShapeRecords::circleEdges(int32_t cx, int32_t cy, int32_t r)
{
    int32_t px = cx + r;
    int32_t py = cy;
    const double pi = std::numbers::pi;
    for (int i = 0; i < 8; ++i) {
        double a0 = i * pi / 4;
        double a1 = (i + 1) * pi / 4;
        double am = (a0 + a1) / 2;
        double rc = r / std::cos(pi / 8);
        int32_t qx = cx + static_cast<int32_t>(std::lround(rc * std::cos(am)));
        int32_t qy = cy + static_cast<int32_t>(std::lround(rc * std::sin(am)));
        // The last anchor is set to the exact starting point instead of being computed, so the
        // outline closes without a gap.
        int32_t ex = i == 7 ? cx + r : cx + static_cast<int32_t>(std::lround(r * std::cos(a1)));
        int32_t ey = i == 7 ? cy : cy + static_cast<int32_t>(std::lround(r * std::sin(a1)));
        curvedEdge(qx - px, qy - py, ex - qx, ey - qy);
        px = ex;
        py = ey;
    }
}

// A count byte of 0xff announces a 16-bit count, so 255 itself already needs the long form: 254
// takes one byte, while 255 takes 0xff and then 255 as a u16. Version 1 has no long form and stops
// at 254.
void ShapeRecords::styleCount(size_t n, const char* what)
{
    if (n >= 255 && m_version >= 2) {
        if (n > 0xffff)
            throw MovieWriteError(std::string("too many ") + what);
        m_body.u8(0xff).u16(static_cast<uint16_t>(n));
    } else if (n < 255) {
        m_body.u8(static_cast<uint8_t>(n));
    } else {
        throw MovieWriteError(std::string("too many ") + what + " for the shape version");
    }
}

// The widths come from the counts themselves, not from count - 1, because style indices start at 1
// and 0 means no style.
void ShapeRecords::setIndexWidths(size_t fills, size_t lines)
{
    m_fillBits = significantBits(static_cast<uint32_t>(fills));
    m_lineBits = significantBits(static_cast<uint32_t>(lines));
    if (m_fillBits > 15 || m_lineBits > 15)
        throw MovieWriteError("style index width beyond 4 bits");
}

void ShapeRecords::edgeBits()
{
    m_body.bits(static_cast<uint32_t>(m_fillBits), 4).bits(static_cast<uint32_t>(m_lineBits), 4);
}

// Writes the two ends interleaved, field by field. Type, stop count, modes and bitmap id are
// stored once and taken from the start form; the end form's modes and bitmap id are not looked at.
void ShapeRecords::morphFillStyle(const MorphFillStyle& fill)
{
    const FillStyle& a = fill.start;
    const FillStyle& b = fill.end;
    if (a.type != b.type || a.stops.size() != b.stops.size())
        throw MovieWriteError("morph fill ends of different kinds");
    m_body.u8(a.type);
    if (a.type & 0x10) {
        m_body.matrix(a.matrix).matrix(b.matrix);
        if (a.stops.size() > 15 || a.modes > 15)
            throw MovieWriteError("gradient stops or modes out of range");
        m_body.u8(static_cast<uint8_t>(a.modes << 4 | a.stops.size()));
        for (size_t i = 0; i < a.stops.size(); ++i)
            m_body.u8(a.stops[i].ratio).rgba(a.stops[i].argb).u8(b.stops[i].ratio).rgba(b.stops[i].argb);
        if (a.type == 0x13)
            m_body.s16(a.focalPoint).s16(b.focalPoint);
    } else if (a.type & 0x40) {
        m_body.u16(a.bitmapId).matrix(a.matrix).matrix(b.matrix);
    } else {
        m_body.rgba(a.argb).rgba(b.argb);
    }
}

void ShapeRecords::morphStyles(const std::vector<MorphFillStyle>& fills, const std::vector<MorphLineStyle>& lines)
{
    m_body.flush();
    styleCount(fills.size(), "fill styles");
    for (const MorphFillStyle& fill : fills)
        morphFillStyle(fill);
    styleCount(lines.size(), "line styles");
    for (const MorphLineStyle& line : lines) {
        m_body.u16(line.startWidth).u16(line.endWidth);
        if (m_version == 4) {
            if (lineStyle2Head(line.flags, line.miterLimit, line.fill.has_value())) {
                morphFillStyle(*line.fill);
                // A line with a fill has no colours, so the colour pair below must be skipped.
                continue;
            }
        }
        m_body.rgba(line.startArgb).rgba(line.endArgb);
    }
    setIndexWidths(fills.size(), lines.size());
}

// At least one part must be given, since six zero bits are the end record. The flags run from new
// styles down to moveTo, but the values follow in the opposite order, from moveTo to line.
void ShapeRecords::styleChange(const StyleChange& change)
{
    bool newStyles = change.newFills || change.newLines;
    m_body.bits(0, 1);
    m_body.bits(newStyles ? 1 : 0, 1)
        .bits(change.line ? 1 : 0, 1)
        .bits(change.fill1 ? 1 : 0, 1)
        .bits(change.fill0 ? 1 : 0, 1)
        .bits(change.moveTo ? 1 : 0, 1);
    if (change.moveTo)
        m_body.signedPair(change.moveTo->first, change.moveTo->second);
    // Indices use the widths in force before this record, even when it brings new styles; bits()
    // throws if an index does not fit.
    if (change.fill0)
        m_body.bits(*change.fill0, m_fillBits);
    if (change.fill1)
        m_body.bits(*change.fill1, m_fillBits);
    if (change.line)
        m_body.bits(*change.line, m_lineBits);
    // New styles come last, as they replace the index widths. Both arrays are always written, so
    // one that was not given goes out empty.
    if (newStyles) {
        static const std::vector<FillStyle> noFills;
        static const std::vector<LineStyle> noLines;
        styles(change.newFills ? *change.newFills : noFills, change.newLines ? *change.newLines : noLines);
    }
}

// The bit width is stored less 2 in four bits, so widths run from 2 to 17 and deltas from -65536
// to 65535. For (1000, 0) eleven bits are needed, 9 is stored, and the short form writes the
// single delta 1000. Two zero deltas become a vertical edge of length 0.
void ShapeRecords::straightEdge(int32_t dx, int32_t dy)
{
    const int32_t deltas[] = { dx, dy };
    int32_t n = std::max(signedBitsFor(deltas), 2);
    if (n - 2 > 15)
        throw MovieWriteError("edge delta too large");
    m_body.bits(1, 1).bits(1, 1).bits(static_cast<uint32_t>(n - 2), 4);
    if (dx != 0 && dy != 0) {
        m_body.bits(1, 1).signedBits(dx, n).signedBits(dy, n);
    } else {
        m_body.bits(0, 1).bits(dx == 0 ? 1 : 0, 1).signedBits(dx == 0 ? dy : dx, n);
    }
}

// All four deltas share the width of the largest one, under the same limits as straightEdge(). The
// anchor delta is measured from the control point, not from the edge's start.
void ShapeRecords::curvedEdge(int32_t controlDx, int32_t controlDy, int32_t anchorDx, int32_t anchorDy)
{
    const int32_t deltas[] = { controlDx, controlDy, anchorDx, anchorDy };
    int32_t n = std::max(signedBitsFor(deltas), 2);
    if (n - 2 > 15)
        throw MovieWriteError("edge delta too large");
    m_body.bits(1, 1).bits(0, 1).bits(static_cast<uint32_t>(n - 2), 4);
    for (int32_t delta : deltas)
        m_body.signedBits(delta, n);
}

void ShapeRecords::end()
{
    m_body.bits(0, 6);
    m_body.flush();
}

std::vector<uint8_t> morphShapeBody(uint16_t id, const SRECT& startBounds, const SRECT& endBounds, int morphVersion,
    const std::vector<MorphFillStyle>& fills, const std::vector<MorphLineStyle>& lines,
    const std::function<void(ShapeRecords&)>& startEdges, const std::function<void(ShapeRecords&)>& endEdges)
{
    // Version 4 gives the line styles their flags; version 3 is enough otherwise, as morph colours
    // are RGBA in both.
    int shapeVersion = morphVersion == 2 ? 4 : 3;
    TagBody styles;
    ShapeRecords(styles, shapeVersion).morphStyles(fills, lines);
    TagBody edges[2];
    for (int i = 0; i < 2; ++i) {
        ShapeRecords writer(edges[i], shapeVersion);
        // This writer never saw the style arrays, so without the counts its index widths would
        // stay 0.
        writer.setIndexWidths(fills.size(), lines.size());
        writer.edgeBits();
        (i == 0 ? startEdges : endEdges)(writer);
        edges[i].flush();
    }
    TagBody body;
    body.u16(id).rect(startBounds).rect(endBounds);
    if (morphVersion == 2)
        body.rect(startBounds).rect(endBounds).u8(0);
    // The offset counts from just after this field to the end edges, so it spans the styles and
    // the start edges. It is read before take() empties those bodies.
    body.u32(static_cast<uint32_t>(styles.size() + edges[0].size()));
    body.bytes(styles.take()).bytes(edges[0].take()).bytes(edges[1].take());
    return body.take();
}

void defineRectangle(TagList& tags, uint16_t id, int32_t width, int32_t height, const FillStyle& fill)
{
    TagBody body;
    body.u16(id).rect(SRECT { 0, width, 0, height });
    ShapeRecords records(body, 3);
    // The styles must precede the records: this sets the index width that the fill0 index below is
    // written with.
    records.styles({ fill }, {});
    records.styleChange({ .moveTo = std::make_pair(0, 0), .fill0 = 1u });
    // The four edges lead back to (0, 0), which closes the outline. A side may be at most 65535
    // twips, the largest delta an edge holds.
    records.straightEdge(width, 0);
    records.straightEdge(0, height);
    records.straightEdge(-width, 0);
    records.straightEdge(0, -height);
    records.end();
    tags.tag(kDefineShape3, body, HeaderForm::Long);
}

} // namespace tapestry::moviefile
