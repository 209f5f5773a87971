/*
 * Turns the bytes of a TrueType font's tables into metrics, glyph records and decoded outlines,
 * reading them through the callbacks of the font's table client. readFontHeader has to run first,
 * because it stores the table lengths that bound later reads and the limits that decodeSimpleGlyph
 * enforces. A glyph then goes through openGlyph and on to decodeSimpleGlyph, or to readComponent
 * once per entry and then readCompositeInstructions. The cursor holds the mapped bytes until
 * closeGlyph, and the instruction pointers handed out point into those bytes.
 */
#include "runtime/fonts/truetype/GlyphData.h"

#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/FontTable.h"

namespace tapestry::fonts {

namespace {

uint32_t be16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }
int32_t bes16(const uint8_t* p) { return static_cast<int16_t>(be16(p)); }
uint32_t be32(const uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

const uint8_t* readTable(TrueTypeFont& font, int32_t table, uint32_t offset, uint32_t length)
{
    const uint32_t tableLength = font.tableLengths[table];
    // The offset is tested first so that the subtraction cannot wrap. A length of 0 is refused
    // too, so callers with an optional table test for emptiness before they read.
    if (offset > tableLength || tableLength - offset < length || length == 0)
        return nullptr;
    return font.tables.read(font.tables.data, table, offset, length);
}

void releaseTable(TrueTypeFont& font, const uint8_t* bytes)
{
    if (bytes)
        font.tables.release(font.tables.data, bytes);
}

uint32_t tableLength(FontTable* table) { return table ? table->length() : 0; }

// Reads the uint32 loca entry at index; false when unreadable.
bool longEntry(TrueTypeFont& font, uint32_t index, uint32_t& value)
{
    const uint8_t* bytes = readTable(font, kTTLoca, index * 4, 4);
    if (!bytes)
        return false;
    value = be32(bytes);
    releaseTable(font, bytes);
    return true;
}

} // namespace

int32_t readFontHeader(TrueTypeFont& font)
{
    FontFace* face = font.face;
    // The order must follow TrueTypeTableIndex, since the lengths are stored by position and
    // readTable checks against them.
    FontTable* tables[kTTTableCount] = { face->locaTable(), face->maxpTable(), face->cvtTable(), face->prepTable(),
        face->glyfTable(), face->fpgmTable(), face->hdmxTable() };
    for (int32_t i = 0; i < kTTTableCount; ++i)
        font.tableLengths[i] = tableLength(tables[i]);
    font.unitsPerEm = static_cast<int32_t>(face->unitsPerEm());
    if (font.unitsPerEm < 16 || font.unitsPerEm > 16384)
        return kTTBadUnitsPerEm;
    font.integerPpem = face->integerPpem();
    font.longOffsets = face->indexToLocFormat() != 0;
    font.ascender = face->lineMetrics().ascender;
    font.descender = face->lineMetrics().descender;
    if (font.tableLengths[kTTMaxp] < 32)
        return kTTTableMissing;
    const uint8_t* bytes = readTable(font, kTTMaxp, 0, 32);
    if (!bytes)
        return kTTTableUnavailable;
    // Fills the fourteen uint16_t members of MaxProfile by position, so their order and type must
    // match the table. The first 4 bytes, the version, are skipped, and the last field sits at 4 +
    // 2 * 13 = 30, which uses up the 32 bytes.
    uint16_t* fields = &font.maxp.numGlyphs;
    for (int32_t i = 0; i < 14; ++i)
        fields[i] = static_cast<uint16_t>(be16(bytes + 4 + 2 * i));
    releaseTable(font, bytes);
    return 0;
}

int32_t horizontalMetrics(TrueTypeFont& font, uint32_t glyph, int32_t& advance, int32_t& lsb)
{
    int32_t error = 0;
    advance = static_cast<int32_t>(font.face->advanceWidth(error, glyph));
    lsb = font.face->leftSideBearing(error, glyph);
    return error ? kTTTableUnavailable : 0;
}

int32_t verticalMetrics(TrueTypeFont& font, uint32_t glyph, int32_t yMax, int32_t& advance, int32_t& tsb)
{
    if (font.face->hasVerticalMetrics()) {
        int32_t error = 0;
        advance = static_cast<int32_t>(font.face->advanceHeight(error, glyph));
        tsb = font.face->topSideBearing(error, glyph);
        return error ? kTTTableUnavailable : 0;
    }
    advance = font.ascender - font.descender;
    tsb = font.ascender - yMax;
    return 0;
}

int32_t loadCvt(TrueTypeFont& font, int32_t* out)
{
    // An odd last byte is dropped: a length of 7 gives 3 entries. An empty table is a success that
    // leaves out untouched.
    const uint32_t count = font.tableLengths[kTTCvt] / 2;
    if (count == 0)
        return 0;
    const uint8_t* bytes = readTable(font, kTTCvt, 0, count * 2);
    if (!bytes)
        return kTTTableUnavailable;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = bes16(bytes + 2 * i);
    releaseTable(font, bytes);
    return 0;
}

bool copyProgram(TrueTypeFont& font, int32_t table, uint8_t* out)
{
    const uint32_t length = font.tableLengths[table];
    // An absent program is a success with nothing copied; readTable would answer null for it,
    // which counts as a failure below.
    if (length == 0)
        return true;
    const uint8_t* bytes = readTable(font, table, 0, length);
    if (!bytes)
        return false;
    for (uint32_t i = 0; i < length; ++i)
        out[i] = bytes[i];
    releaseTable(font, bytes);
    return true;
}

int32_t locateGlyph(TrueTypeFont& font, uint32_t glyph, uint32_t& offset, uint32_t& length)
{
    offset = length = 0;
    if (font.tableLengths[kTTLoca] == 0)
        return kTTTableMissing;
    const uint32_t glyfLength = font.tableLengths[kTTGlyf];
    if (!font.longOffsets) {
        // Short entries hold half the offset, and one 4-byte read covers this glyph's entry and
        // the next: 50 and 80 give offset 100 and length 60.
        const uint8_t* bytes = readTable(font, kTTLoca, glyph * 2, 4);
        if (!bytes)
            return kTTTableUnavailable;
        offset = be16(bytes) * 2;
        length = be16(bytes + 2) * 2 - offset;
        releaseTable(font, bytes);
        // The glyph read is bounded by the table: a negative length reads as too long and is cut below.
    } else {
        uint32_t first = 0;
        uint32_t next = 0;
        if (!longEntry(font, glyph, first) || !longEntry(font, glyph + 1, next))
            return kTTTableUnavailable;
        offset = first;
        if (next >= first) {
            length = next - first;
        } else {
            // Entries out of order: the glyph runs to the next larger entry, else to the end of glyf.
            bool found = false;
            // For entries 500, 300, 450, 620 the glyph at 500 skips 300 and 450 and ends at 620,
            // which makes its length 120. The bound is inclusive because loca has one entry more
            // than there are glyphs.
            for (uint32_t index = glyph + 2; index <= font.maxp.numGlyphs; ++index) {
                uint32_t entry = 0;
                if (!longEntry(font, index, entry))
                    break;
                if (entry >= first) {
                    length = entry - first;
                    found = true;
                    break;
                }
            }
            if (!found)
                length = first < glyfLength ? glyfLength - first : 0;
        }
    }
    // A start at or past the end of glyf makes the glyph empty instead of an error, and testing it
    // first keeps the subtraction below from wrapping.
    if (offset >= glyfLength)
        length = 0;
    else if (length > glyfLength - offset)
        length = glyfLength - offset;
    return 0;
}

int32_t openGlyph(TrueTypeFont& font, uint32_t glyph, GlyphCursor& cursor, bool& composite, bool& simple,
    int32_t& contourCount, GlyphHeader& header)
{
    // The outputs are reset before the first return, so an error or an empty glyph leaves a null
    // cursor that closeGlyph accepts.
    cursor = GlyphCursor {};
    composite = simple = false;
    contourCount = 1;
    header = GlyphHeader {};
    uint32_t offset = 0;
    uint32_t length = 0;
    if (int32_t error = locateGlyph(font, glyph, offset, length))
        return error;
    if (length == 0)
        return 0;
    if (length < 10)
        return kTTGlyphTooShort;
    if (font.tableLengths[kTTGlyf] == 0)
        return kTTTableMissing;
    const uint8_t* bytes = readTable(font, kTTGlyf, offset, length);
    if (!bytes)
        return kTTTableUnavailable;
    const int32_t count = bes16(bytes);
    if (count < -1) {
        releaseTable(font, bytes);
        return kTTBadContourCount;
    }
    // A bare header with no contours is treated as an empty glyph. With more bytes behind it the
    // glyph counts as simple, and decodeSimpleGlyph then refuses its contour count of 0.
    if (count == 0 && length == 10) {
        releaseTable(font, bytes);
        return 0;
    }
    header = GlyphHeader { bes16(bytes + 2), bes16(bytes + 4), bes16(bytes + 6), bes16(bytes + 8) };
    if (header.xMin > header.xMax || header.yMin > header.yMax) {
        releaseTable(font, bytes);
        header = GlyphHeader {};
        return kTTBadHeader;
    }
    composite = count == -1;
    simple = !composite;
    contourCount = composite ? 0 : count;
    cursor = GlyphCursor { bytes, bytes + 10, bytes + length };
    return 0;
}

void closeGlyph(TrueTypeFont& font, GlyphCursor& cursor)
{
    releaseTable(font, cursor.start);
    // Clearing the cursor makes a second close do nothing.
    cursor = GlyphCursor {};
}

int32_t decodeSimpleGlyph(GlyphCursor& cursor, const MaxProfile& maxp, int32_t contourCount, SimpleGlyphOut& out,
    int32_t pointTotal, int32_t contourTotal)
{
    // Stays 0 on each failure below; the real count is stored only after the whole glyph was
    // decoded.
    out.pointCount = 0;
    if (contourCount < 1 || contourCount > maxp.maxContours)
        return kTTTooManyContours;
    const uint8_t* p = cursor.position;
    const uint8_t* end = cursor.end;
    if (end - p < 2 * contourCount + 2)
        return kTTGlyphTooShort;
    // maxp has separate limits for simple and composite glyphs. The larger one applies here,
    // because the running totals may belong to a composite.
    const int32_t contourLimit
        = maxp.maxContours > maxp.maxCompositeContours ? maxp.maxContours : maxp.maxCompositeContours;
    if (contourTotal + contourCount > contourLimit)
        return kTTTooManyContours;
    const int32_t pointLimit = maxp.maxPoints > maxp.maxCompositePoints ? maxp.maxPoints : maxp.maxCompositePoints;
    // Starting at -1 lets the first contour end at point 0. Ends 3 and 7 give starts 0 and 4 and a
    // count of 8 points.
    int32_t previous = -1;
    for (int32_t c = 0; c < contourCount; ++c) {
        const int32_t last = static_cast<int32_t>(be16(p + 2 * c));
        // Ends must rise strictly, so no contour is empty. The last end is left to the total check
        // after the loop.
        if (last <= previous || (c + 1 < contourCount && last >= maxp.maxPoints))
            return kTTBadPoints;
        out.contourStarts[c] = static_cast<uint16_t>(previous + 1);
        out.contourEnds[c] = static_cast<uint16_t>(last);
        previous = last;
    }
    const int32_t pointCount = previous + 1;
    if (pointTotal + pointCount > pointLimit)
        return kTTBadPoints;
    p += 2 * contourCount;
    out.instructionLength = be16(p);
    p += 2;
    if (static_cast<uint32_t>(end - p) < out.instructionLength)
        return kTTGlyphTooShort;
    out.instructions = p;
    p += out.instructionLength;

    // Flags with repeats.
    for (int32_t i = 0; i < pointCount;) {
        if (p >= end)
            return kTTGlyphTooShort;
        const uint8_t flag = *p++;
        // onCurve holds the whole flag byte until both axes are decoded, since those passes need
        // the other bits; the last loop reduces it to bit 0.
        out.onCurve[i++] = flag;
        if (flag & 8) {
            if (p >= end)
                return kTTGlyphTooShort;
            const int32_t repeat = *p++;
            // A repeat count of 0 is accepted even on the last flag. Flag 9 followed by 3 fills
            // four points.
            if (repeat != 0 && i == pointCount)
                return kTTBadPoints;
            if (repeat > pointCount - i)
                return kTTGlyphTooShort;
            for (int32_t r = 0; r < repeat; ++r)
                out.onCurve[i++] = flag;
        }
    }
    // Coordinates: x with bits 1 and 4, then y with bits 2 and 5.
    for (int32_t axis = 0; axis < 2; ++axis) {
        const uint8_t shortBit = axis == 0 ? 2 : 4;
        const uint8_t sameBit = axis == 0 ? 16 : 32;
        int32_t* values = axis == 0 ? out.x : out.y;
        int16_t value = 0;
        for (int32_t i = 0; i < pointCount; ++i) {
            const uint8_t flag = out.onCurve[i];
            // A one-byte delta has no sign of its own; the same bit supplies it, so byte 5 adds 5
            // when the bit is set and subtracts 5 when it is clear.
            if (flag & shortBit) {
                if (p >= end)
                    return kTTGlyphTooShort;
                const int32_t delta = *p++;
                value = static_cast<int16_t>(value + ((flag & sameBit) ? delta : -delta));
            } else if (!(flag & sameBit)) {
                // Without the short bit, a clear same bit means a signed two-byte delta; a set one
                // repeats the previous value and takes no bytes.
                if (end - p < 2)
                    return kTTGlyphTooShort;
                value = static_cast<int16_t>(value + bes16(p));
                p += 2;
            }
            values[i] = value;
        }
    }
    for (int32_t i = 0; i < pointCount; ++i)
        out.onCurve[i] &= 1;
    out.pointCount = pointCount;
    cursor.position = p;
    return 0;
}

// Decodes one entry and moves the cursor to the next, so the caller repeats it while
// component.more is set. On failure the cursor stays where it was.
int32_t readComponent(GlyphCursor& cursor, ComponentRecord& component)
{
    component = ComponentRecord {};
    const uint8_t* p = cursor.position;
    const uint8_t* end = cursor.end;
    if (end - p < 4)
        return kTTGlyphTooShort;
    const uint32_t flags = be16(p);
    component.glyph = be16(p + 2);
    p += 4;
    const bool words = flags & 1;
    component.anchorPoints = !(flags & 2);
    if (end - p < (words ? 4 : 2))
        return kTTGlyphTooShort;
    if (component.anchorPoints) {
        // Point numbers are unsigned and offsets signed: byte FE is point 254 here but an offset
        // of -2 below.
        component.parentPoint = words ? be16(p) : p[0];
        component.childPoint = words ? be16(p + 2) : p[1];
    } else {
        component.dx = words ? bes16(p) : static_cast<int8_t>(p[0]);
        component.dy = words ? bes16(p + 2) : static_cast<int8_t>(p[1]);
    }
    p += words ? 4 : 2;
    // Widens 14 fraction bits to 16: 0x4000 becomes 0x10000, which is 1.0.
    auto f2dot14 = [](const uint8_t* q) { return bes16(q) * 4; };
    // The first scale bit found wins: 8 before 0x40, and 0x40 before 0x80. With none set, the
    // identity matrix from the reset stays.
    if (flags & 8) {
        if (end - p < 2)
            return kTTGlyphTooShort;
        component.xx = component.yy = f2dot14(p);
        p += 2;
        component.hasScale = true;
    } else if (flags & 0x40) {
        if (end - p < 4)
            return kTTGlyphTooShort;
        component.xx = f2dot14(p);
        component.yy = f2dot14(p + 2);
        p += 4;
        component.hasScale = true;
    } else if (flags & 0x80) {
        if (end - p < 8)
            return kTTGlyphTooShort;
        component.xx = f2dot14(p);
        component.xy = f2dot14(p + 2);
        component.yx = f2dot14(p + 4);
        component.yy = f2dot14(p + 6);
        p += 8;
        component.hasScale = true;
    }
    component.roundToGrid = flags & 4;
    component.more = flags & 0x20;
    component.hasInstructions = flags & 0x100;
    component.useMyMetrics = flags & 0x200;
    // 0x1000 is tested last and so wins when both bits are set.
    if (flags & 0x800)
        component.scaledOffset = true;
    if (flags & 0x1000)
        component.scaledOffset = false;
    cursor.position = p;
    return 0;
}

// Expects the cursor behind the last component, where the instruction count stands. A count of 0
// succeeds with length 0.
int32_t readCompositeInstructions(GlyphCursor& cursor, const uint8_t*& instructions, uint32_t& length)
{
    instructions = nullptr;
    length = 0;
    const uint8_t* p = cursor.position;
    if (cursor.end - p < 2)
        return kTTGlyphTooShort;
    const uint32_t count = be16(p);
    p += 2;
    if (static_cast<uint32_t>(cursor.end - p) < count)
        return kTTGlyphTooShort;
    instructions = p;
    length = count;
    cursor.position = p + count;
    return 0;
}

} // namespace tapestry::fonts
