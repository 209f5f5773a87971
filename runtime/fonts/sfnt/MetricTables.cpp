/*
 * Reads single values and runs small lookups in sfnt font tables, going through FontTable at byte
 * offsets fixed by the format. The free functions fetch header fields or search a table afresh on
 * each call. AdvanceReader, GlyphLocations and KerningRecord come from create, keep plain pointers
 * to their tables for repeated lookups and end with release, so the tables must outlive them. The
 * count from readMetricCount sizes an AdvanceReader, and indexToLocFormat from readHeadTable tells
 * which offset width GlyphLocations needs.
 */
#include "runtime/fonts/sfnt/MetricTables.h"

namespace tapestry::fonts {

// ---- Header tables ----

void readHeadTable(int32_t& errorWord, FontTable* head, HeadValues& out)
{
    if (!head)
        return;
    if (head->readU16(errorWord, 0) != 1) {
        setFontError(errorWord, 1, kModuleHead, kErrorMalformed);
        return;
    }
    out.flags = head->readU16(errorWord, 16);
    out.unitsPerEm = head->readU16(errorWord, 18);
    out.xMin = head->readS16(errorWord, 36);
    out.yMin = head->readS16(errorWord, 38);
    out.xMax = head->readS16(errorWord, 40);
    out.yMax = head->readS16(errorWord, 42);
    out.macStyle = head->readU16(errorWord, 44);
    out.indexToLocFormat = head->readU16(errorWord, 50);
}

namespace {

bool checkMetricsHeader(int32_t& errorWord, FontTable* header)
{
    if (!header) {
        setFontError(errorWord, 1, kModuleMetricsHeader, kErrorInvalidArgument);
        return false;
    }
    if (header->readU16(errorWord, 0) != 1) {
        setFontError(errorWord, 2, kModuleMetricsHeader, kErrorMalformed);
        return false;
    }
    return true;
}

} // namespace

// The count fills the last two bytes of the 36-byte header. A result of 0 can also be what the
// table says, so only errorWord tells it from a failed check.
uint32_t readMetricCount(int32_t& errorWord, FontTable* header)
{
    return checkMetricsHeader(errorWord, header) ? header->readU16(errorWord, 34) : 0;
}

void readHheaLineMetrics(LineMetrics& out, int32_t& errorWord, FontTable* hhea)
{
    out = LineMetrics();
    if (!checkMetricsHeader(errorWord, hhea))
        return;
    out.ascender = hhea->readS16(errorWord, 4);
    out.descender = hhea->readS16(errorWord, 6);
    out.lineGap = hhea->readS16(errorWord, 8);
}

int32_t readWeightClass(int32_t& errorWord, FontTable* os2) { return static_cast<int32_t>(os2->readU16(errorWord, 4)); }

int32_t readFsType(int32_t& errorWord, FontTable* os2) { return os2->readS16(errorWord, 8); }

namespace {

void readScript(int32_t& errorWord, FontTable* os2, uint32_t at, ScriptMetrics& out)
{
    out.xSize = os2->readS16(errorWord, at);
    out.ySize = os2->readS16(errorWord, at + 2);
    out.xOffset = os2->readS16(errorWord, at + 4);
    out.yOffset = os2->readS16(errorWord, at + 6);
}

// The two heights came with OS/2 version 2 and end at byte 89. The length is tested as well,
// because a table can claim version 2 and still be cut short.
bool hasVersion2Heights(int32_t& errorWord, FontTable* os2)
{
    return os2->readU16(errorWord, 0) >= 2 && os2->length() >= 96;
}

} // namespace

void readSubscriptMetrics(int32_t& errorWord, FontTable* os2, ScriptMetrics& out)
{
    readScript(errorWord, os2, 10, out);
}

void readSuperscriptMetrics(int32_t& errorWord, FontTable* os2, ScriptMetrics& out)
{
    readScript(errorWord, os2, 18, out);
}

void readStrikeoutMetrics(int32_t& errorWord, FontTable* os2, int32_t& size, int32_t& position)
{
    size = os2->readS16(errorWord, 26);
    position = os2->readS16(errorWord, 28);
}

int32_t readSerifStyle(int32_t& errorWord, FontTable* os2) { return static_cast<int32_t>(os2->readU8(errorWord, 33)); }

int32_t readContrast(int32_t& errorWord, FontTable* os2) { return static_cast<int32_t>(os2->readU8(errorWord, 36)); }

void readTypoMetrics(int32_t& errorWord, FontTable* os2, LineMetrics& out)
{
    out.ascender = os2->readS16(errorWord, 68);
    out.descender = os2->readS16(errorWord, 70);
    out.lineGap = os2->readS16(errorWord, 72);
}

int32_t readXHeight(int32_t& errorWord, FontTable* os2)
{
    return hasVersion2Heights(errorWord, os2) ? os2->readS16(errorWord, 86) : 0;
}

int32_t readCapHeight(int32_t& errorWord, FontTable* os2)
{
    return hasVersion2Heights(errorWord, os2) ? os2->readS16(errorWord, 88) : 0;
}

void readUnderlineMetrics(int32_t& errorWord, FontTable* post, int32_t& position, int32_t& thickness)
{
    position = post->readS16(errorWord, 8);
    thickness = post->readS16(errorWord, 10);
}

// The angle is a 16.16 fixed number and only its upper half is read, which rounds down: -12.5 is
// stored as 0xFFF38000 and comes back as -13.
int32_t readItalicAngle(int32_t& errorWord, FontTable* post) { return post->readS16(errorWord, 4); }

uint32_t readFixedPitch(int32_t& errorWord, FontTable* post) { return post->readU32(errorWord, 12); }

// ---- hmtx and vmtx ----

AdvanceReader* AdvanceReader::create(
    FontAllocator& memory, int32_t& errorWord, FontTable* metrics, uint32_t longMetricCount)
{
    AdvanceReader* reader = fontNew<AdvanceReader>(memory, memory, metrics, longMetricCount & 0xFFFF);
    if (!reader) {
        setFontError(errorWord, 1, kModuleAdvances, kErrorAllocation);
        return nullptr;
    }
    // Glyphs past the long metrics share the last advance, so it is read once here. A long metric
    // takes 4 bytes, so with a count of 3 the last one starts at byte 8. A count of 0 skips the
    // read and leaves the advance at 0.
    if (reader->m_count && metrics)
        reader->m_lastAdvance = metrics->readU16(errorWord, (reader->m_count - 1) * 4);
    // An error already pending on entry ends here too, so a reader is handed out only while
    // errorWord is clear.
    if (errorWord || !metrics) {
        if (!metrics)
            setFontError(errorWord, 2, kModuleAdvances, kErrorInvalidArgument);
        reader->release();
        return nullptr;
    }
    return reader;
}

void AdvanceReader::release() { fontDelete(m_memory, this); }

uint32_t AdvanceReader::advance(int32_t& errorWord, uint32_t glyph)
{
    if (glyph >= m_count)
        return m_lastAdvance;
    return m_table->readU16(errorWord, glyph * 4);
}

int32_t AdvanceReader::sideBearing(int32_t& errorWord, uint32_t glyph)
{
    if (glyph < m_count)
        return m_table->readS16(errorWord, glyph * 4 + 2);
    // After the long metrics come bare 2-byte bearings, one per remaining glyph. With a count of
    // 3, glyph 5 is read at 12 + 4 = byte 16.
    return m_table->readS16(errorWord, m_count * 4 + (glyph - m_count) * 2);
}

// ---- loca and glyf ----

GlyphLocations* GlyphLocations::create(FontAllocator& memory, int32_t& errorWord, FontTable* loca, FontTable* glyf)
{
    if (!loca || !glyf) {
        setFontError(errorWord, 1, kModuleGlyphLocations, kErrorInvalidArgument);
        return nullptr;
    }
    GlyphLocations* locations = fontNew<GlyphLocations>(memory, memory, loca, glyf);
    if (!locations)
        setFontError(errorWord, 2, kModuleGlyphLocations, kErrorAllocation);
    return locations;
}

void GlyphLocations::release() { fontDelete(m_memory, this); }

void GlyphLocations::locate(int32_t& errorWord, bool longOffsets, uint32_t glyph, uint32_t& offset, uint32_t& length)
{
    uint32_t first;
    uint32_t next;
    // loca holds one entry more than there are glyphs, so the entry after a glyph's own marks its
    // end and the last glyph needs no special case.
    if (longOffsets) {
        first = m_loca->readU32(errorWord, glyph * 4);
        next = m_loca->readU32(errorWord, glyph * 4 + 4);
    } else {
        // Short entries store half the offset: 50 and 80 give offset 100 and length 60.
        first = m_loca->readU16(errorWord, glyph * 2) * 2;
        next = m_loca->readU16(errorWord, glyph * 2 + 2) * 2;
    }
    offset = first;
    length = next - first;
}

int32_t GlyphLocations::glyphBounds(
    int32_t& errorWord, bool longOffsets, uint32_t glyph, int32_t& xMin, int32_t& yMin, int32_t& xMax, int32_t& yMax)
{
    xMin = yMin = xMax = yMax = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    locate(errorWord, longOffsets, glyph, offset, length);
    // Equal neighbouring entries mean a glyph without an outline, such as a space. Reading on
    // would return the bounds of whichever glyph comes next.
    if (length == 0)
        return 0;
    xMin = m_glyf->readS16(errorWord, offset + 2);
    yMin = m_glyf->readS16(errorWord, offset + 4);
    xMax = m_glyf->readS16(errorWord, offset + 6);
    yMax = m_glyf->readS16(errorWord, offset + 8);
    return yMax;
}

// ---- hdmx, VORG, BASE ----

int32_t hdmxWidth(FontTable* hdmx, uint32_t glyph, uint32_t pixelSize)
{
    int32_t privateError = 0;
    if (!hdmx || hdmx->readU16(privateError, 0) != 0 || privateError)
        return -1;
    int32_t count = hdmx->readS16(privateError, 2);
    uint32_t recordSize = hdmx->readU32(privateError, 4);
    // A record is a size byte, a maximum-width byte and then one width byte per glyph, so a record
    // size of 12 covers glyphs 0 to 9. Testing for less than 2 first keeps the subtraction from
    // wrapping.
    if (privateError || recordSize < 2 || glyph >= recordSize - 2)
        return -1;
    int32_t low = 0;
    int32_t high = count - 1;
    while (low <= high) {
        int32_t middle = low + (high - low) / 2;
        uint32_t record = 8 + static_cast<uint32_t>(middle) * recordSize;
        uint32_t size = hdmx->readU8(privateError, record);
        if (privateError)
            return -1;
        if (size == pixelSize) {
            uint32_t width = hdmx->readU8(privateError, record + 2 + glyph);
            return privateError ? -1 : static_cast<int32_t>(width);
        }
        if (size < pixelSize)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

int32_t lookupVerticalOrigin(FontTable* vorg, int32_t& errorWord, uint32_t glyph)
{
    if (!vorg) {
        setFontError(errorWord, 1, kModuleVorg, kErrorInvalidArgument);
        return 0;
    }
    if (errorWord)
        return 0;
    if (vorg->readU16(errorWord, 0) != 1)
        setFontError(errorWord, 2, kModuleVorg, kErrorMalformed);
    // This is the default for glyphs without a record of their own. The records are sorted by
    // glyph, which the binary search depends on.
    int32_t origin = vorg->readS16(errorWord, 4);
    int32_t low = 0;
    int32_t high = static_cast<int32_t>(vorg->readU16(errorWord, 6)) - 1;
    while (low <= high && errorWord == 0) {
        int32_t middle = low + (high - low) / 2;
        uint32_t record = 8 + 4 * static_cast<uint32_t>(middle);
        uint32_t found = vorg->readU16(errorWord, record);
        if (found == glyph)
            return vorg->readS16(errorWord, record + 2);
        if (found < glyph)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return origin;
}

bool lookupBaseCoordinate(
    int32_t& errorWord, FontTable* base, uint32_t script, uint32_t baseline, bool vertical, int32_t& coordinate)
{
    coordinate = 0;
    if (!base) {
        setFontError(errorWord, 1, kModuleBase, kErrorInvalidArgument);
        return false;
    }
    if (base->readU16(errorWord, 0) != 1) {
        setFontError(errorWord, 2, kModuleBase, kErrorMalformed);
        return false;
    }
    // Offsets in BASE count from the start of the structure that holds them, so each step below
    // adds its parent's position before reading on. Down to the value table, a zero offset means
    // the part is absent and gives a plain false without an error.
    uint32_t axis = base->readU16(errorWord, vertical ? 6 : 4);
    if (!axis)
        return false;
    uint32_t tagList = base->readU16(errorWord, axis);
    if (!tagList)
        return false;
    tagList += axis;
    uint32_t tagCount = base->readU16(errorWord, tagList);
    // A tag's place in this list is also its place in every script's coordinate array, so index is
    // kept for the read near the end.
    uint32_t index = 0;
    while (index < tagCount && base->readU32(errorWord, tagList + 2 + 4 * index) != baseline)
        ++index;
    if (index >= tagCount || errorWord)
        return false;
    uint32_t scriptList = base->readU16(errorWord, axis + 2);
    if (!scriptList)
        return false;
    scriptList += axis;
    uint32_t scriptCount = base->readU16(errorWord, scriptList);
    constexpr uint32_t kDefault = fontTag("DFLT");
    uint32_t chosen = 0;
    uint32_t fallback = 0;
    for (uint32_t i = 0; i < scriptCount && !chosen; ++i) {
        uint32_t record = scriptList + 2 + 6 * i;
        uint32_t tag = base->readU32(errorWord, record);
        if (errorWord)
            return false;
        // A request for DFLT takes the first record whatever its tag. For other scripts the first
        // DFLT record is only set aside, so an exact match later in the list still wins.
        if (script == kDefault || tag == script)
            chosen = record;
        else if (tag == kDefault && !fallback)
            fallback = record;
    }
    if (!chosen)
        chosen = fallback;
    if (!chosen)
        return false;
    uint32_t baseScript = base->readU16(errorWord, chosen + 4);
    if (!baseScript)
        return false;
    baseScript += scriptList;
    uint32_t values = base->readU16(errorWord, baseScript);
    if (!values)
        return false;
    values += baseScript;
    // The coordinate offsets follow two 2-byte words, so index 2 is read at values + 8. Unlike the
    // offsets above, a zero here counts as malformed.
    uint32_t coordOffset = base->readU16(errorWord, values + 4 + 2 * index);
    if (!coordOffset) {
        setFontError(errorWord, 3, kModuleBase, kErrorMalformed);
        return false;
    }
    uint32_t coord = values + coordOffset;
    uint32_t format = base->readU16(errorWord, coord);
    if (format < 1 || format > 3) {
        setFontError(errorWord, 4, kModuleBase, kErrorMalformed);
        return false;
    }
    coordinate = base->readS16(errorWord, coord + 2);
    return errorWord == 0;
}

// ---- kern ----

KerningRecord::~KerningRecord() { m_memory.release(m_subtables); }

KerningRecord* KerningRecord::create(FontAllocator& memory, int32_t& errorWord, FontTable* kern)
{
    if (!kern)
        return nullptr;
    // One 32-bit read tells the two headers apart. Apple tables start with 0x00010000 and keep the
    // count in the next four bytes. OpenType tables start with a 16-bit version 0 and a 16-bit
    // count, so the word itself is the count: 0x00000003 means three subtables.
    uint32_t version = kern->readU32(errorWord, 0);
    bool apple = version == 0x10000;
    if (!apple && version >= 0x10000) {
        setFontError(errorWord, 1, kModuleKern, kErrorMalformed);
        return nullptr;
    }
    uint32_t count = apple ? kern->readU32(errorWord, 4) : version;
    uint32_t position = apple ? 8 : 4;
    if (errorWord || count == 0)
        return nullptr;
    // A Subtable is four 32-bit fields, 16 bytes, so this limit keeps the allocation below 2^32
    // bytes.
    if (count >= (1u << 28)) {
        setFontError(errorWord, 2, kModuleKern, kErrorMalformed);
        return nullptr;
    }
    KerningRecord* record = fontNew<KerningRecord>(memory, memory, kern);
    if (!record) {
        setFontError(errorWord, 3, kModuleKern, kErrorAllocation);
        return nullptr;
    }
    record->m_subtables = static_cast<Subtable*>(memory.allocate(sizeof(Subtable) * count));
    if (!record->m_subtables) {
        setFontError(errorWord, 4, kModuleKern, kErrorAllocation);
        record->release();
        return nullptr;
    }
    record->m_count = count;
    bool used = false;
    for (uint32_t i = 0; i < count; ++i) {
        Subtable& sub = record->m_subtables[i];
        sub = Subtable { 0, position, 0, -1 };
        uint32_t length;
        uint32_t coverage = kern->readU16(errorWord, position + 4);
        bool ignored;
        if (apple) {
            length = kern->readU32(errorWord, position);
            sub.format = coverage & 0xFF;
            // The top two coverage bits mark vertical and cross-stream kerning, and a non-zero
            // word at byte 6 ties the subtable to a font variation. None of these is used.
            ignored = (coverage & 0xC000) || kern->readU16(errorWord, position + 6) != 0;
            sub.dataOffset = position + 8;
        } else {
            length = kern->readU16(errorWord, position + 2);
            sub.format = coverage >> 8;
            // Of the low three bits only the horizontal one may be set, so minimum values and
            // cross-stream kerning are left out: coverage 1 passes, 3 and 5 do not.
            ignored = (coverage & 7) != 1;
            sub.dataOffset = position + 6;
        }
        if (errorWord)
            break;
        if (ignored || (sub.format != 0 && sub.format != 2)) {
            sub.dataOffset = 0;
        } else if (sub.format == 0) {
            // The pair count and three search helper words take 8 bytes before the first pair. A
            // count of 0 gives -1, which makes the search in lookup end at once.
            sub.lastPair = static_cast<int32_t>(kern->readU16(errorWord, sub.dataOffset)) - 1;
            sub.dataOffset += 8;
        }
        used = used || sub.dataOffset != 0;
        position += length;
    }
    if (errorWord || !used) {
        record->release();
        return nullptr;
    }
    return record;
}

void KerningRecord::release() { fontDelete(m_memory, this); }

void KerningRecord::lookup(int32_t& errorWord, uint32_t left, uint32_t right, int32_t& x, int32_t& y)
{
    x = 0;
    y = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        const Subtable& sub = m_subtables[i];
        if (!sub.dataOffset)
            continue;
        if (sub.format == 0) {
            uint32_t key = (left << 16) | (right & 0xFFFF);
            int32_t low = 0;
            int32_t high = sub.lastPair;
            while (low <= high) {
                int32_t middle = low + (high - low) / 2;
                uint32_t pair = sub.dataOffset + 6 * static_cast<uint32_t>(middle);
                // A separate word tells a failure of this read from an error that was already
                // pending. A failure ends the search in this subtable only, and the next ones are
                // still tried.
                int32_t readError = 0;
                uint32_t found = m_table->readU32(readError, pair);
                if (readError) {
                    setFontError(errorWord, readError);
                    break;
                }
                if (found == key) {
                    x += m_table->readS16(errorWord, pair + 4);
                    break;
                }
                if (found < key)
                    low = middle + 1;
                else
                    high = middle - 1;
            }
            continue;
        }
        // Format 2 measures its offsets from the start of the subtable, header included, so
        // subtableOffset is kept beside dataOffset.
        uint32_t s = sub.subtableOffset;
        uint32_t d = sub.dataOffset;
        uint32_t leftTable = s + m_table->readU16(errorWord, d + 2);
        uint32_t rightTable = s + m_table->readU16(errorWord, d + 4);
        uint32_t leftFirst = m_table->readU16(errorWord, leftTable);
        uint32_t leftCount = m_table->readU16(errorWord, leftTable + 2);
        uint32_t rightFirst = m_table->readU16(errorWord, rightTable);
        uint32_t rightCount = m_table->readU16(errorWord, rightTable + 2);
        if (left < leftFirst || left - leftFirst >= leftCount || right < rightFirst || right - rightFirst >= rightCount)
            continue;
        uint32_t leftClass = m_table->readU16(errorWord, leftTable + 4 + 2 * (left - leftFirst));
        uint32_t rightClass = m_table->readU16(errorWord, rightTable + 4 + 2 * (right - rightFirst));
        // The class values are already byte offsets, the left one picking the row and the right
        // one the column, so they are added unscaled: 40 and 6 read at s + 46.
        x += m_table->readS16(errorWord, s + leftClass + rightClass);
    }
}

} // namespace tapestry::fonts
