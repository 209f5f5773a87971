/*
 * Draws the glyphs of a TrueType font as path elements. openTrueTypeBranch builds and checks the
 * branch, prepare sets up the scaler, the hinting options and the emboldening offsets for one
 * transform, and emitGlyph loads a glyph, thickens its outline if needed and sends it to the sink.
 * prepare must have succeeded before emitGlyph, which relies on the state it leaves behind. The
 * scaler gets its table bytes through two static callbacks, and a list of nodes records what is
 * mapped, so that destroy can unmap whatever is left.
 */
#include "runtime/fonts/truetype/TrueTypeBranch.h"

#include "runtime/fonts/raster/FontFixedPoint.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/FontTable.h"
#include "runtime/fonts/truetype/TrueTypeScaler.h"

namespace tapestry::fonts {

namespace {

constexpr int32_t kModule = kModuleTrueTypeRequests;
constexpr int32_t kRetryUnhinted = TrueTypeScaler::kRetryUnhinted;
constexpr int32_t kRetryDoubleResolution = TrueTypeScaler::kRetryDoubleResolution;

// One mapped table range handed to the scaler.
struct TableNode {
    TableNode* next = nullptr;
    // Null bytes mark the node as free for the next read; table is set only while the block is
    // mapped.
    FontBlock block;
    FontTable* table = nullptr;
};

struct HintPreset {
    int32_t hintMode;
    uint16_t xFactor;
    uint16_t yFactor;
};

// Render mode 0 hints for whole pixels; grey and LCD hint in the subpixel mode, x oversampled.
HintPreset hintPreset(int32_t renderMode)
{
    switch (renderMode) {
    case GlyphRenderer::kMono:
        return { 0, 1, 1 };
    case GlyphRenderer::kLcd:
        return { 7, 6, 1 };
    default:
        return { 7, 8, 1 };
    }
}

class TrueTypeBranch final : public GlyphBranch {
public:
    TrueTypeBranch(FontAllocator& memory, FontFace* face)
        : m_memory(memory)
        , m_face(face)
    {
        // The callbacks get this object back through data, so it must stay at one address while
        // the scaler uses the font.
        m_font.face = face;
        m_font.tables.read = &TrueTypeBranch::readTable;
        m_font.tables.release = &TrueTypeBranch::releaseTable;
        m_font.tables.data = this;
        m_stemWidth = trueTypeStemWidth(face->weightClass());
    }

    int32_t open(int32_t& errorWord)
    {
        FontTable* maxp = m_face->maxpTable();
        if (!maxp) {
            setFontError(errorWord, 1, kModule, kErrorMissingTable);
            return -1;
        }
        int32_t error = 0;
        // Only a 32-byte table of version 1.0 is accepted. The length is tested first, so the
        // version is read only from a table of that size.
        if (maxp->length() != 32 || maxp->readU32(error, 0) != 0x10000 || error) {
            setFontError(errorWord, 2, kModule, kErrorMalformed);
            return -1;
        }
        if (readFontHeader(m_font) != 0) {
            setFontError(errorWord, 3, kModule, kErrorMalformed);
            return -1;
        }
        return 0;
    }

    int32_t glyphCount() override { return m_font.maxp.numGlyphs; }
    int32_t nativeCurveMode() const override { return GlyphRenderer::kQuadratic; }
    int32_t errorModule() const override { return kModule; }
    int32_t monoThreshold() const override { return m_monoThreshold; }

    void prepare(
        int32_t& errorWord, const PreparedTransform& transform, int32_t renderMode, int32_t renderFlags) override
    {
        // The font is loaded into the scaler on the first call and again when the render mode
        // changes. The mode is stored only after that worked, so a failed switch is tried again by
        // the next call with the same mode.
        if (!m_scalerReady || renderMode != m_renderMode) {
            const int32_t result = m_scaler.newSfnt(m_memory, m_font);
            if (result == TrueTypeScaler::kOutOfMemory) {
                setFontError(errorWord, 4, kModule, kErrorAllocation);
                return;
            }
            if (result != 0) {
                setFontError(errorWord, 5, kModule, kErrorMalformed);
                return;
            }
            m_scalerReady = true;
        }
        m_renderMode = renderMode;
        const HintPreset preset = hintPreset(renderMode);
        m_options = TTHintOptions {};
        m_options.hintMode = preset.hintMode;
        m_options.xFactor = preset.xFactor;
        m_options.yFactor = preset.yFactor;
        // The scaler learns only whether there is a shear; emitOutline applies the shear itself.
        m_scaler.newTransformation(transform.sx, transform.sy, transform.shear != 0, m_options);
        m_hinting = renderFlags & GlyphRenderer::kHinting;
        computeOffsets(transform, (renderFlags & GlyphRenderer::kStemDarkening) != 0);
    }

    void emitGlyph(int32_t& errorWord, const PreparedTransform& transform, FontPoint translation, uint32_t glyph,
        OutlineSink& sink, int32_t& advance) override
    {
        advance = 0;
        if (glyph >= m_font.maxp.numGlyphs) {
            setFontError(errorWord, 6, kModule, kErrorInvalidArgument);
            return;
        }
        int32_t result = loadGlyph(glyph);
        // An unreadable table is reported like a lack of memory, and other failures count as an
        // engine limit. In each case the sink has received nothing and the advance stays 0.
        if (result == kTTTableUnavailable || result == TrueTypeScaler::kOutOfMemory) {
            setFontError(errorWord, 7, kModule, kErrorAllocation);
            return;
        }
        if (result != 0) {
            setFontError(errorWord, 8, kModule, kErrorEngineLimit);
            return;
        }
        emitOutline(transform, translation, sink);
        advance = m_advance;
    }

    void destroy() override
    {
        m_scaler.release();
        for (TableNode* node = m_tables; node;) {
            // The link is read before the node is deleted.
            TableNode* next = node->next;
            if (node->table)
                node->table->unmapBlock(node->block);
            fontDelete(m_memory, node);
            node = next;
        }
        m_tables = nullptr;
        // The object frees itself, so nothing may touch it after this call.
        fontDelete(m_memory, this);
    }

    ~TrueTypeBranch() = default;

private:
    // Must name the same table for each index as the array in readFontHeader, whose lengths bound
    // the reads made here.
    FontTable* tableAt(int32_t index) const
    {
        switch (index) {
        case kTTLoca:
            return m_face->locaTable();
        case kTTMaxp:
            return m_face->maxpTable();
        case kTTCvt:
            return m_face->cvtTable();
        case kTTPrep:
            return m_face->prepTable();
        case kTTGlyf:
            return m_face->glyfTable();
        case kTTFpgm:
            return m_face->fpgmTable();
        case kTTHdmx:
            return m_face->hdmxTable();
        default:
            return nullptr;
        }
    }

    static const uint8_t* readTable(void* data, int32_t index, uint32_t offset, uint32_t length)
    {
        auto* self = static_cast<TrueTypeBranch*>(data);
        FontTable* table = self->tableAt(index);
        // The block stores its length as int32_t, so larger requests are refused before the cast.
        if (!table || length > 0x7FFFFFFF)
            return nullptr;
        TableNode* node = self->m_tables;
        TableNode** tail = &self->m_tables;
        // Looks for a free node to reuse. If there is none, tail ends up at the last link, where a
        // new node is appended, so the list grows only to the largest number of ranges mapped at
        // once.
        for (; node && node->block.bytes; node = node->next)
            tail = &node->next;
        if (!node) {
            node = fontNew<TableNode>(self->m_memory);
            if (!node)
                return nullptr;
            *tail = node;
        }
        int32_t error = 0;
        node->block = FontBlock {};
        node->block.offset = offset;
        node->block.length = static_cast<int32_t>(length);
        table->mapBlock(error, node->block);
        // A mapping shorter than requested counts as a failure, since callers index up to the full
        // length. The node stays in the list as a free one.
        if (error || !node->block.bytes || static_cast<uint32_t>(node->block.length) != length) {
            table->unmapBlock(node->block);
            node->block = FontBlock {};
            return nullptr;
        }
        node->table = table;
        return node->block.bytes;
    }

    static void releaseTable(void* data, const uint8_t* bytes)
    {
        auto* self = static_cast<TrueTypeBranch*>(data);
        for (TableNode* node = self->m_tables; node; node = node->next) {
            // The pointer must be the one readTable returned, and not null, because free nodes
            // hold null bytes and no table. An unknown pointer is ignored.
            if (node->block.bytes == bytes) {
                node->table->unmapBlock(node->block);
                node->block = FontBlock {};
                node->table = nullptr;
                return;
            }
        }
    }

    void computeOffsets(const PreparedTransform& transform, bool darkening)
    {
        const int32_t ppem = transform.pixelsPerEm;
        const int32_t upem = m_font.unitsPerEm ? m_font.unitsPerEm << 16 : 1000 << 16;
        // Converts font units to thousandths of an em: at 2000 units per em it is 0.5.
        const int32_t k = fixedDiv(1000 << 16, upem);
        int32_t bold = m_boldWidth;
        int32_t dark = 0;
        // A negative width turns off both boldness and darkening in x. Zero leaves room for
        // darkening, and a positive width replaces it.
        if (bold < 0) {
            bold = 0;
        } else if (bold == 0) {
            if (darkening)
                dark = trueTypeDarkening(ppem, m_stemWidth);
        } else {
            // One pixel in font units, the least width a bold font gets: 2048 units at 16 pixels
            // per em make it 128.
            const int32_t pixel = fixedDiv(upem, ppem);
            if (bold <= pixel)
                bold = pixel;
        }
        // Each side of a stem gets half of the growth. A width of 40 units at 2000 per em is 20
        // thousandths, so 10 per side.
        const int32_t xOffset = (fixedMul(bold, k) + dark) / 2;
        int32_t yOffset = 0;
        if (m_boldHeight)
            yOffset = fixedMul(m_boldHeight, k) / 2;
        else if (darkening)
            yOffset = trueTypeDarkening(ppem, 110 << 16) / 2;
        // The x offset alone decides whether the outline is thickened; a y offset without it has
        // no effect.
        m_emboldening = xOffset != 0;
        // Has to use the local offset, still in thousandths of an em like the stem width, and not
        // the pixel value stored next.
        m_monoThreshold = trueTypeMonoThreshold(m_stemWidth, xOffset, transform.sy);
        // From thousandths of an em to 16.16 pixels: 10 at a scale of 20 gives -0.2. The sign is
        // turned here, and emitOutline picks the final one from the winding.
        m_xOffset = -(fixedMul(xOffset, transform.sy) / 1000);
        m_yOffset = fixedMul(yOffset, transform.sy) / 1000;
    }

    int32_t runScaler(uint32_t glyph, bool hinted, bool densityCheck)
    {
        int32_t result = m_scaler.newGlyph(glyph);
        if (result == 0)
            result = m_scaler.processGlyph(hinted, densityCheck);
        // The two retry codes go back to loadGlyph, which knows how to answer them. Other failures
        // of a hinted run are tried once more without hinting, starting over with newGlyph.
        if (result != 0 && result != kRetryUnhinted && result != kRetryDoubleResolution && hinted) {
            result = m_scaler.newGlyph(glyph);
            if (result == 0)
                result = m_scaler.processGlyph(false);
        }
        return result;
    }

    int32_t loadGlyph(uint32_t glyph)
    {
        bool hinted = m_hinting;
        m_resolutionShift = 0;
        int32_t result = runScaler(glyph, hinted, true);
        if (result == kRetryDoubleResolution) {
            // Hinted at twice the size, without the density check; the points are halved when
            // emitted, and the size itself is set again for the next glyph.
            m_scaler.setDoubleResolution(true);
            result = runScaler(glyph, hinted, false);
            // Restored whether or not the run worked, so that the next glyph starts at the normal
            // size. The shift is set only on success, as only then are the points twice as large.
            m_scaler.setDoubleResolution(false);
            m_resolutionShift = result == 0 ? 1 : 0;
        }
        // Also catches a request for no hinting that came out of the double-resolution run.
        if (result == kRetryUnhinted) {
            hinted = false;
            result = runScaler(glyph, false, false);
        }
        if (result != 0)
            return result;
        if (hinted && m_scaler.hintingAllowed())
            roundAdvance();
        else
            m_advance = fixedDiv(m_scaler.fontAdvance(), m_font.unitsPerEm);
        return 0;
    }

    // The hinted advance: the font advance at this size, rounded to whole pixels (to 1 / x factor
    // of a pixel in the subpixel mode), in ems.
    void roundAdvance()
    {
        // The product is in 16.16 pixels, and the rounded shift by 10 brings it to 26.6.
        const InterpreterGlobals& g = m_scaler.globals();
        int32_t advance = static_cast<int32_t>(
            (static_cast<int64_t>(mulDiv(g.xPpem, m_scaler.fontAdvance(), m_font.unitsPerEm)) + 512) >> 10);
        // An advance of 467 (about 7.3 pixels) with x factor 8 becomes 3712 / 8 = 464, or 7.25
        // pixels. The other branch rounds it to 448, or 7 pixels.
        if (m_options.hintMode == 7)
            advance = ((advance * m_options.xFactor + 32) & -64) / m_options.xFactor;
        else
            advance = (advance + 32) & -64;
        // Goes back to 16.16 and divides by the size to get ems; a size of 0 gives an advance of
        // 0.
        m_advance = g.xPpem ? fixedDiv(advance << 10, g.xPpem) : 0;
    }

    // Offsets of one segment for the emboldening; adds its winding moment.
    struct Offset {
        int32_t x = 0;
        int32_t y = 0;
        // Gives this segment's x move priority in emboldenContour when its neighbour pulls the
        // other way.
        bool nearVertical = false;
    };
    Offset emboldenOffset(FontPoint a, FontPoint b, int32_t e, int32_t f, int64_t& moment) const
    {
        Offset o;
        if (a == b)
            return o;
        moment += static_cast<int64_t>(a.x) * b.y - static_cast<int64_t>(a.y) * b.x;
        const int64_t dx = static_cast<int64_t>(b.x) - a.x;
        const int64_t dy = static_cast<int64_t>(b.y) - a.y;
        const int64_t adx = dx < 0 ? -dx : dx;
        const int64_t ady = dy < 0 ? -dy : dy;
        // A flat segment moves only in y. Whatever the sign of f, the move is 2 * |f| upward and
        // only one direction of travel gets it, so the top edge takes the whole growth and the
        // bottom edge stays in place.
        if (adx > 2 * ady) {
            if (dx >= 0 && f > 0)
                o.y = 2 * f;
            else if (dx < 0 && f < 0)
                o.y = -2 * f;
        } else if (ady <= 2 * adx) {
            // Slanted segments move in x by about 0.7 of the full offset, since 45875 / 65536 is
            // 0.7. With dx 10 this covers dy from 5 to 20.
            o.x = dy >= 0 ? fixedMul(e, 45875) : fixedMul(e, -45874);
        } else {
            // Steep segments get the full offset, to one side when rising and to the other when
            // falling, which moves the two edges of a stem apart.
            o.x = dy >= 0 ? e : -e;
            o.nearVertical = ady > 8 * adx;
        }
        return o;
    }

    void emitOutline(const PreparedTransform& t, FontPoint translation, OutlineSink& sink)
    {
        const TTZone& zone = m_scaler.outline();
        const int32_t shearRatio = t.shear && t.sy ? fixedDiv(t.shear, t.sy) : 0;
        // 26.6 to 16.16 with the shear beside the scale applied in pixels, into the unscaled arrays
        // (free once the glyph is loaded).
        const int32_t n = zone.pointCount;
        for (int32_t i = 0; i < n; ++i) {
            // 1024 turns 26.6 into 16.16: 96 becomes 98304, or 1.5 pixels. After a
            // double-resolution run the factor is 512, so 192 gives the same result.
            const int32_t x = saturate32(static_cast<int64_t>(zone.x[i]) * (1024 >> m_resolutionShift));
            const int32_t y = saturate32(static_cast<int64_t>(zone.y[i]) * (1024 >> m_resolutionShift));
            zone.fx[i] = shearRatio ? saturate32(static_cast<int64_t>(x) + fixedMul(shearRatio, y)) : x;
            zone.fy[i] = y;
        }
        if (m_emboldening) {
            int64_t moment = 0;
            for (int32_t c = 0; c < zone.contourCount; ++c)
                moment += windingOf(zone, c);
            // The sign comes from the sum over the whole glyph, not from each contour. An inner
            // contour that winds the other way therefore closes in while the outer one grows. The
            // sum must be complete before the next loop moves points.
            const int32_t e = moment > 0 ? -m_xOffset : m_xOffset;
            const int32_t f = moment > 0 ? -m_yOffset : m_yOffset;
            for (int32_t c = 0; c < zone.contourCount; ++c)
                emboldenContour(zone, c, e, f);
        }
        sink.box.windingMoment = 0;
        for (int32_t c = 0; c < zone.contourCount; ++c)
            emitContour(zone, c, t, translation, sink);
    }

    int64_t windingOf(const TTZone& zone, int32_t contour)
    {
        int64_t moment = 0;
        const int32_t start = zone.starts[contour];
        const int32_t end = zone.ends[contour];
        for (int32_t i = start; i <= end; ++i) {
            const int32_t j = i == end ? start : i + 1;
            // Adds up to twice the signed area, with the last point joined to the first. A unit
            // square run counterclockwise gives 2.
            moment += static_cast<int64_t>(zone.fx[i]) * zone.fy[j] - static_cast<int64_t>(zone.fy[i]) * zone.fx[j];
        }
        return moment;
    }

    void emboldenContour(const TTZone& zone, int32_t contour, int32_t e, int32_t f)
    {
        const int32_t start = zone.starts[contour];
        const int32_t end = zone.ends[contour];
        const int32_t count = end - start + 1;
        if (count < 2)
            return;
        int64_t ignored = 0;
        auto at = [&](int32_t i) { return FontPoint { zone.fx[i], zone.fy[i] }; };
        // The first point's incoming segment comes from the last point, so it is measured before
        // anything moves.
        Offset previous = emboldenOffset(at(end), at(start), e, f, ignored);
        int32_t firstX = 0;
        int32_t firstY = 0;
        for (int32_t i = start; i <= end; ++i) {
            const int32_t j = i == end ? start : i + 1;
            Offset next = emboldenOffset(at(i), at(j), e, f, ignored);
            int32_t ox = previous.x;
            if (next.x != 0) {
                if (ox == 0)
                    ox = next.x;
                else if ((ox < 0) != (next.x < 0)) {
                    // The two segments pull apart here. Two slanted ones are averaged, so 10 and
                    // -7 give 5 - 3 = 2; otherwise a near-vertical next segment wins, and failing
                    // that the previous move stays.
                    if (!previous.nearVertical && !next.nearVertical)
                        ox = ox / 2 + next.x / 2;
                    else if (next.nearVertical)
                        ox = next.x;
                }
            }
            int32_t oy = previous.y;
            if (next.y != 0 && (oy == 0 || (oy < 0) != (next.y < 0)))
                oy = next.y;
            // The first point's move waits until its incoming segment was measured from the unmoved point.
            if (i == start) {
                firstX = ox;
                firstY = oy;
            } else {
                // The point moves only after both of its segments were measured, so offsets always
                // come from the unmoved outline.
                zone.fx[i] += ox;
                zone.fy[i] += oy;
            }
            previous = next;
        }
        zone.fx[start] += firstX;
        zone.fy[start] += firstY;
    }

    FontPoint device(const TTZone& zone, int32_t i, const PreparedTransform& t, FontPoint translation) const
    {
        const int32_t x = zone.fx[i];
        const int32_t y = zone.fy[i];
        // The sums are made in 64 bits and saturated, so far-off points stick at the int32_t
        // limits instead of wrapping round.
        return FontPoint { saturate32(static_cast<int64_t>(fixedMul(t.r00, x)) + fixedMul(t.r10, y) + translation.x),
            saturate32(static_cast<int64_t>(fixedMul(t.r01, x)) + fixedMul(t.r11, y) + translation.y) };
    }

    static FontPoint midpoint(FontPoint a, FontPoint b)
    {
        return FontPoint { static_cast<int32_t>((static_cast<int64_t>(a.x) + b.x + 1) >> 1),
            static_cast<int32_t>((static_cast<int64_t>(a.y) + b.y + 1) >> 1) };
    }

    void emitContour(
        const TTZone& zone, int32_t contour, const PreparedTransform& t, FontPoint translation, OutlineSink& sink)
    {
        const int32_t start = zone.starts[contour];
        const int32_t end = zone.ends[contour];
        // A contour of one point draws nothing.
        if (end <= start)
            return;
        auto point = [&](int32_t i) { return device(zone, i, t, translation); };
        auto on = [&](int32_t i) { return (zone.onCurve[i] & 1) != 0; };
        FontPoint first;
        int32_t from; // the first point after the start
        if (on(start)) {
            first = point(start);
            from = start + 1;
        } else if (on(end)) {
            // The start is off the curve but the end is on it, so drawing begins at the end point,
            // and last is lowered by one to keep it from being drawn twice.
            first = point(end);
            from = start;
        } else {
            // With both off the curve, the contour begins at the on-curve point implied halfway
            // between them.
            first = midpoint(point(end), point(start));
            from = start;
        }
        const int32_t last = on(start) || !on(end) ? end : end - 1;
        PathElement element;
        element.op = PathElement::kMove;
        element.pt0 = element.pt1 = first;
        sink.emit(element);
        FontPoint current = first;
        FontPoint control {};
        bool pending = false;
        auto emitLine = [&](FontPoint to) {
            PathElement line;
            line.op = PathElement::kLine;
            line.pt0 = current;
            line.pt1 = to;
            sink.emit(line);
            current = to;
        };
        auto emitQuad = [&](FontPoint c, FontPoint to) {
            PathElement quad;
            quad.op = PathElement::kQuadratic;
            quad.pt0 = current;
            quad.pt1 = c;
            quad.pt2 = to;
            sink.emit(quad);
            current = to;
        };
        for (int32_t i = from; i <= last; ++i) {
            const FontPoint p = point(i);
            if (on(i)) {
                if (pending)
                    emitQuad(control, p);
                else
                    emitLine(p);
                pending = false;
            } else {
                // Two control points in a row imply an on-curve point halfway between them. On A,
                // off B, off C, on D gives a curve from A by B to the midpoint of B and C, then
                // one by C to D.
                if (pending)
                    emitQuad(control, midpoint(control, p));
                control = p;
                pending = true;
            }
        }
        // Closes the contour: a waiting control point bends back to the first point, and a line is
        // added only if the path is not there already.
        if (pending)
            emitQuad(control, first);
        else if (!(current == first))
            emitLine(first);
    }

    FontAllocator& m_memory;
    FontFace* m_face;
    TrueTypeFont m_font;
    TrueTypeScaler m_scaler;
    TTHintOptions m_options;
    TableNode* m_tables = nullptr;
    bool m_scalerReady = false;
    int32_t m_renderMode = -1;
    bool m_hinting = false;
    // 1 while the loaded glyph was hinted at double resolution.
    int32_t m_resolutionShift = 0;
    int32_t m_stemWidth = 75 << 16;
    // Both bold sizes are in 16.16 font units.
    int32_t m_boldWidth = 0;
    int32_t m_boldHeight = 0;
    bool m_emboldening = false;
    int32_t m_monoThreshold = 128;
    int32_t m_xOffset = 0;
    int32_t m_yOffset = 0;
    // In 16.16 ems, set by loadGlyph and handed out by emitGlyph.
    int32_t m_advance = 0;

public:
    // Takes effect with the next prepare, which works out the offsets.
    void setBold(int32_t width, int32_t height)
    {
        m_boldWidth = width;
        m_boldHeight = height;
    }
};

} // namespace

// Returns 16.16 thousandths of an em. Weights between the two ranges, such as 400, and those
// outside both get 75.
int32_t trueTypeStemWidth(int32_t weightClass)
{
    if (weightClass >= 50 && weightClass <= 350)
        return 50 << 16;
    if (weightClass >= 650 && weightClass <= 950)
        return 110 << 16;
    return 75 << 16;
}

int32_t trueTypeMonoThreshold(int32_t stemWidth, int32_t xOffset, int32_t sy)
{
    // Half the stem's width in pixels, times 255, with 32 fraction bits. A stem of 75 at scale 12
    // gives 0.45 * 255 = 114.75, so 115; at scale 14 the result of about 134 is cut to 128.
    const int64_t product = (static_cast<int64_t>(stemWidth) + xOffset) * sy / 2000 * 255;
    const int64_t threshold = (product + (int64_t(1) << 31)) >> 32;
    return threshold > 128 ? 128 : static_cast<int32_t>(threshold < 0 ? 0 : threshold);
}

int32_t trueTypeDarkening(int32_t ppem, int32_t stemWidth)
{
    if (ppem <= 0)
        return 0;
    // The stem's width in thousandths of a pixel, which picks the piece of the curve. In pixels,
    // the darkening is 0.3 for thin stems, falls to 0.25, stays there and then drops to 0 near
    // 2.333, and the pieces meet at their bounds. A stem of 75 at 10 ppem gives x = 750 and 35 -
    // 7.5 = 27.5 thousandths of an em.
    const int32_t x = fixedMul(stemWidth, ppem);
    if (x < (500 << 16))
        return fixedDiv(300 << 16, ppem);
    if (x < (1000 << 16))
        return fixedDiv(350 << 16, ppem) - fixedMul(6554, stemWidth);
    if (x < (1667 << 16))
        return fixedDiv(250 << 16, ppem);
    if (x < (2333 << 16))
        return fixedDiv(875 << 16, ppem) - fixedMul(0x6000, stemWidth);
    return 0;
}

GlyphBranch* openTrueTypeBranch(FontAllocator& memory, int32_t& errorWord, FontFace* face)
{
    auto* branch = fontNew<TrueTypeBranch>(memory, memory, face);
    if (!branch) {
        setFontError(errorWord, 9, kModule, kErrorAllocation);
        return nullptr;
    }
    if (branch->open(errorWord) != 0) {
        // destroy also frees the branch, so a failed open leaves nothing behind. A branch that is
        // returned has to be ended the same way.
        branch->destroy();
        return nullptr;
    }
    branch->setBold(static_cast<int32_t>(face->syntheticBoldWidth()) * 65536,
        static_cast<int32_t>(face->syntheticBoldHeight()) * 65536);
    return branch;
}

} // namespace tapestry::fonts
