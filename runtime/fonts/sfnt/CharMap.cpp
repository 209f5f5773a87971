/*
 * Turns character codes into glyph ids through a font's cmap table. The directory reads the offset
 * and format of the encoding records once; a CharMap or VariationMap is then opened on a record by
 * index, maps that subtable and reads it with offsets relative to its start. Opening a CharMap
 * also selects the lookup function for its format and precomputes the words that function needs.
 * Both map types reach the cmap table and the allocator through the directory, even while being
 * released, so the directory must outlive them. Failures are reported through the caller's error
 * word, while an unmapped code gives glyph 0.
 */
#include "runtime/fonts/sfnt/CharMap.h"

#include <algorithm>

namespace tapestry::fonts {

// ---- Directory ----

CharMapDirectory* CharMapDirectory::create(FontAllocator& memory, int32_t& errorWord, FontTable* cmap)
{
    if (!cmap) {
        setFontError(errorWord, 1, kModuleCmap, kErrorInvalidArgument);
        return nullptr;
    }
    CharMapDirectory* directory = fontNew<CharMapDirectory>(memory, memory, cmap);
    if (!directory) {
        setFontError(errorWord, 2, kModuleCmap, kErrorAllocation);
        return nullptr;
    }
    uint32_t version = cmap->readU16(errorWord, 0);
    uint32_t count = cmap->readU16(errorWord, 2);
    // The failure branches do not return: the error word keeps the loop from running and leads to
    // the one release at the end.
    if (version != 0 || count == 0) {
        setFontError(errorWord, 3, kModuleCmap, kErrorMalformed);
    } else {
        // Two words are kept per record, the subtable's offset and then its format, which is why
        // the loop indexes with 2 * i and 2 * i + 1.
        directory->m_records = static_cast<uint32_t*>(memory.allocate(sizeof(uint32_t) * 2 * count));
        if (!directory->m_records)
            setFontError(errorWord, 4, kModuleCmap, kErrorAllocation);
        else
            directory->m_count = count;
    }
    for (uint32_t i = 0; i < directory->m_count && !errorWord; ++i) {
        // Records are 8 bytes after a 4-byte header: platform, encoding, then the 32-bit offset,
        // so record 0 has its offset at byte 8. One unreadable record fails the whole directory.
        uint32_t offset = cmap->readU32(errorWord, 8 + 8 * i);
        directory->m_records[2 * i] = offset;
        directory->m_records[2 * i + 1] = cmap->readU16(errorWord, offset);
    }
    if (errorWord) {
        directory->release();
        return nullptr;
    }
    return directory;
}

void CharMapDirectory::release() { fontDelete(m_memory, this); }

CharMapDirectory::Found CharMapDirectory::find(int32_t& errorWord, uint32_t platform, uint32_t encoding)
{
    Found found;
    for (uint32_t i = 0; i < m_count; ++i) {
        // The scan goes on after a match, so with duplicate records the last one wins.
        if (m_table->readU16(errorWord, 4 + 8 * i) == platform && m_table->readU16(errorWord, 6 + 8 * i) == encoding)
            found = Found { static_cast<int32_t>(i), platform, encoding };
    }
    return found;
}

// ---- Subtables ----

namespace {

// Maps the subtable's declared range and wraps it in a memory table; false on error.
bool mapSubtable(CharMapDirectory* directory, int32_t& errorWord, uint32_t offset, uint32_t declared, FontBlock& block,
    FontTable*& table)
{
    // The block's length is a signed 32-bit value, and a larger size would turn negative in the
    // cast below.
    if (declared > 0x7FFFFFFFu) {
        setFontError(errorWord, 5, kModuleCmap, kErrorOutOfRange);
        return false;
    }
    block.offset = offset;
    block.length = static_cast<int32_t>(declared);
    directory->table()->mapBlock(errorWord, block);
    // The block is passed by reference and its length is compared again after mapping; anything
    // but the full declared size is refused, so an opened map has its whole subtable. On failure
    // the caller's release deals with the block.
    if (!errorWord && static_cast<uint32_t>(block.length) != declared)
        setFontError(errorWord, 6, kModuleCmap, kErrorOutOfRange);
    if (errorWord)
        return false;
    table = FontTable::createMemory(directory->allocator(), errorWord, block.bytes, block.length);
    return table != nullptr;
}

} // namespace

CharMap* CharMap::open(CharMapDirectory* directory, int32_t& errorWord, uint32_t recordIndex)
{
    if (!directory || recordIndex >= directory->count()) {
        setFontError(errorWord, 7, kModuleCmap, kErrorInvalidArgument);
        return nullptr;
    }
    FontAllocator& memory = directory->allocator();
    // The map object exists before the subtable is read, so later failures can share release for
    // cleanup.
    CharMap* map = fontNew<CharMap>(memory, directory);
    if (!map) {
        setFontError(errorWord, 8, kModuleCmap, kErrorAllocation);
        return nullptr;
    }
    FontTable* cmap = directory->table();
    uint32_t offset = directory->subtableOffset(recordIndex);
    uint32_t format = directory->subtableFormat(recordIndex);
    map->m_format = format;
    uint32_t declared = 0;
    // Formats 0 to 6 have a 16-bit length right after the format. Formats 8 to 12 put a reserved
    // word there and a 32-bit length at byte 4.
    switch (format) {
    case 0:
    case 2:
    case 4:
    case 6:
        declared = cmap->readU16(errorWord, offset + 2);
        break;
    case 8:
    case 10:
    case 12:
        declared = cmap->readU32(errorWord, offset + 4);
        break;
    default:
        setFontError(errorWord, 9, kModuleCmap, kErrorUnsupported);
        break;
    }
    // A declared length of 0 gives null without setting the error word, so null alone does not
    // prove that an error was recorded.
    if (errorWord || declared == 0) {
        map->release();
        return nullptr;
    }
    if (!mapSubtable(directory, errorWord, offset, declared, map->m_block, map->m_table)) {
        map->release();
        return nullptr;
    }
    FontTable* t = map->m_table;
    // The last segment (group) starting at or below 127 and at or below 255.
    auto splitRanges = [&](uint32_t count, uint32_t startAt, uint32_t stride) {
        // Starts ascend, so a low code needs just the front of the array. With starts 32, 100, 160
        // and 300, m_wordB becomes 1 and m_wordC 2: code 65 searches segments 0 to 1, and code 200
        // searches 1 to 2.
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at = startAt + stride * i;
            uint32_t start = stride == 2 ? t->readU16(errorWord, at) : t->readU32(errorWord, at);
            if (start > 255 || errorWord)
                break;
            if (start <= 127)
                map->m_wordB = i;
            map->m_wordC = i;
        }
    };
    // The three words change meaning with the format: m_wordA is the segment or group count in
    // formats 4 and 12 but the first code in 6 and 10, while m_wordB is a code count in 6 and 10,
    // a group count in 8 and a split index in 4 and 12.
    switch (format) {
    case 0:
        map->m_lookup = &CharMap::lookupFormat0;
        break;
    case 2:
        map->m_lookup = &CharMap::lookupFormat2;
        break;
    case 4:
        map->m_lookup = &CharMap::lookupFormat4;
        map->m_wordA = t->readU16(errorWord, 6) / 2;
        // The start codes follow 14 header bytes, the end codes and 2 bytes of padding: with 3
        // segments they begin at byte 22.
        splitRanges(map->m_wordA, 16 + 2 * map->m_wordA, 2);
        break;
    case 6:
        map->m_lookup = &CharMap::lookupFormat6;
        map->m_wordA = t->readU16(errorWord, 6);
        map->m_wordB = t->readU16(errorWord, 8);
        break;
    case 8:
        map->m_lookup = &CharMap::lookupFormat8;
        map->m_wordB = t->readU32(errorWord, 8204);
        break;
    case 10:
        map->m_lookup = &CharMap::lookupFormat10;
        map->m_wordA = t->readU32(errorWord, 12);
        map->m_wordB = t->readU32(errorWord, 16);
        break;
    case 12:
        map->m_lookup = &CharMap::lookupFormat12;
        // The clamp keeps the count positive when searchRange casts it to a signed index.
        map->m_wordA = std::min<uint32_t>(t->readU32(errorWord, 12), 0x7FFFFFFF);
        splitRanges(map->m_wordA, 16, 12);
        break;
    }
    if (errorWord) {
        map->release();
        return nullptr;
    }
    return map;
}

// Also cleans up a map whose opening failed halfway, hence the test for a table. The table goes
// first because it was made over the bytes of the block unmapped next.
void CharMap::release()
{
    if (m_table)
        m_table->release();
    m_directory->table()->unmapBlock(m_block);
    fontDelete(m_directory->allocator(), this);
}

// Gives inclusive bounds for the bisection. Neighbouring ranges share their border segment,
// because one that starts at 160 may run on past 255 and must be found from both sides.
void CharMap::searchRange(uint32_t code, int32_t& first, int32_t& last) const
{
    if (code <= 127) {
        first = 0;
        last = static_cast<int32_t>(m_wordB);
    } else if (code <= 255) {
        first = static_cast<int32_t>(m_wordB);
        last = static_cast<int32_t>(m_wordC);
    } else {
        first = static_cast<int32_t>(m_wordC);
        last = static_cast<int32_t>(m_wordA) - 1;
    }
}

uint32_t CharMap::lookupFormat0(int32_t& errorWord, uint32_t code)
{
    return code > 255 ? 0 : m_table->readU8(errorWord, 6 + code);
}

uint32_t CharMap::lookupFormat2(int32_t& errorWord, uint32_t code)
{
    uint32_t low = code & 0xFF;
    uint32_t high = (code >> 8) & 0xFF;
    // For a one-byte code, a nonzero key marks the byte as a lead byte, and key 0 is used in its
    // place.
    uint32_t keyIndex = (high != 0 || m_table->readU16(errorWord, 6 + 2 * low) != 0) ? high : low;
    uint32_t k = m_table->readU16(errorWord, 6 + 2 * keyIndex);
    // A two-byte code needs a lead byte with a subheader of its own: subheader 0 holds the one-byte
    // codes, and mapping through it would give 0x8240 the glyph of 0x40.
    if (high != 0 && k == 0)
        return 0;
    // The 256 two-byte keys fill bytes 6 to 517. A key is already a byte offset, a multiple of the
    // 8-byte subheader size, so it is added unscaled.
    uint32_t subHeader = 518 + k;
    uint32_t firstCode = m_table->readU16(errorWord, subHeader);
    uint32_t entryCount = m_table->readU16(errorWord, subHeader + 2);
    int32_t idDelta = m_table->readS16(errorWord, subHeader + 4);
    uint32_t idRangeOffset = m_table->readU16(errorWord, subHeader + 6);
    if (low < firstCode || low - firstCode >= entryCount)
        return 0;
    // A separate error word makes a glyph entry outside the subtable count as unmapped, while the
    // header reads above still report to the caller.
    int32_t readError = 0;
    // The range offset counts from its own field, at 518 + k + 6. With k = 8, a range offset of 10
    // and the first code, the glyph is read at byte 542.
    uint32_t g = m_table->readU16(readError, (k + 524) + idRangeOffset + 2 * (low - firstCode));
    if (readError || g == 0)
        return 0;
    // The sum wraps at 16 bits, so a negative delta works: glyph 5 with delta -3 gives 2. Entry 0
    // means no glyph and was returned before the delta could change it.
    return (g + static_cast<uint32_t>(idDelta)) & 0xFFFF;
}

uint32_t CharMap::lookupFormat4(int32_t& errorWord, uint32_t code)
{
    if (code > 0xFFFF)
        return 0;
    // Four parallel arrays of one word per segment follow the header, so the same byte index
    // serves them all; only the start codes have 2 bytes of padding before them.
    const uint32_t segCountX2 = m_wordA * 2;
    const uint32_t endCodes = 14;
    const uint32_t startCodes = 16 + segCountX2;
    const uint32_t deltas = startCodes + segCountX2;
    const uint32_t rangeOffsets = deltas + segCountX2;
    int32_t low;
    int32_t high;
    searchRange(code, low, high);
    int32_t readError = 0;
    while (low <= high) {
        int32_t middle = low + (high - low) / 2;
        uint32_t at = 2 * static_cast<uint32_t>(middle);
        uint32_t end = m_table->readU16(readError, endCodes + at);
        if (readError)
            break;
        // The end code is tested first and the start code is read only if the code does not lie
        // above the segment. A code in a gap empties the range and ends as glyph 0.
        if (code > end) {
            low = middle + 1;
            continue;
        }
        uint32_t start = m_table->readU16(readError, startCodes + at);
        if (code < start) {
            high = middle - 1;
            continue;
        }
        uint32_t delta = m_table->readU16(readError, deltas + at);
        uint32_t rangeOffset = m_table->readU16(readError, rangeOffsets + at);
        if (readError)
            break;
        // Without a range offset the glyph is the code plus the delta modulo 65536: 0x41 with
        // delta 0xFFC0 gives glyph 1.
        if (rangeOffset == 0)
            return (code + delta) & 0xFFFF;
        // The range offset counts bytes from its own word. An offset of 4 with a code 3 past the
        // start reads 10 bytes after that word. A failed read here gives glyph 0 and is not
        // reported.
        uint32_t g = m_table->readU16(readError, rangeOffsets + at + rangeOffset + 2 * (code - start));
        if (readError || g == 0)
            return 0;
        return (g + delta) & 0xFFFF;
    }
    // Reached when the search runs out, with readError still 0, or when reading a segment failed,
    // and then the error is passed on.
    setFontError(errorWord, readError);
    return 0;
}

uint32_t CharMap::lookupFormat6(int32_t& errorWord, uint32_t code)
{
    // The first test keeps the subtraction from wrapping below zero. With first code 0x20 and
    // count 96, the last mapped code is 0x7F.
    if (code < m_wordA || code - m_wordA >= m_wordB)
        return 0;
    return m_table->readU16(errorWord, 10 + 2 * (code - m_wordA));
}

namespace {

// Bisects 12-byte groups (start, end, start glyph) for the code.
uint32_t readBigEndian32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16)
        | (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The bounds-checked search: a failed read of a group's limits is passed to the caller, while a
// failed read of its start glyph just gives 0.
uint32_t lookupGroups(FontTable* table, int32_t& errorWord, uint32_t groups, int32_t low, int32_t high, uint32_t code)
{
    int32_t readError = 0;
    while (low <= high) {
        int32_t middle = low + (high - low) / 2;
        uint32_t group = groups + 12 * static_cast<uint32_t>(middle);
        uint32_t start = table->readU32(readError, group);
        uint32_t end = table->readU32(readError, group + 4);
        if (readError)
            break;
        if (code < start) {
            high = middle - 1;
        } else if (code > end) {
            low = middle + 1;
        } else {
            uint32_t startGlyph = table->readU32(readError, group + 8);
            // Glyphs rise with the codes inside a group: start 0x100 with glyph 50 gives 55 for
            // 0x105.
            return readError ? 0 : (code - start + startGlyph) & 0xFFFF;
        }
    }
    setFontError(errorWord, readError);
    return 0;
}

} // namespace

// Testing the highest index covers the whole search, as the bisection stays at or below it: with
// groups at byte 16 and high 9, the block must hold 136 bytes. The sum is made in 64 bits because
// 12 times a large index would overflow 32.
uint32_t CharMap::lookupGroupsInBlock(int32_t& errorWord, uint32_t groups, int32_t low, int32_t high, uint32_t code)
{
    // Groups that all lie inside the mapped subtable are read without a bounds test per read; a
    // search that may reach past it goes through the checked reader, which reports the overrun.
    if (high < low || !m_block.bytes
        || static_cast<uint64_t>(groups) + 12 * (static_cast<uint64_t>(high) + 1)
            > static_cast<uint64_t>(m_block.length))
        return lookupGroups(m_table, errorWord, groups, low, high, code);
    const uint8_t* base = m_block.bytes + groups;
    while (low <= high) {
        int32_t middle = low + (high - low) / 2;
        const uint8_t* group = base + 12 * static_cast<uint32_t>(middle);
        if (code < readBigEndian32(group))
            high = middle - 1;
        else if (code > readBigEndian32(group + 4))
            low = middle + 1;
        else
            return (code - readBigEndian32(group) + readBigEndian32(group + 8)) & 0xFFFF;
    }
    return 0;
}

uint32_t CharMap::lookupFormat8(int32_t& errorWord, uint32_t code)
{
    // The groups begin after 12 header bytes, an 8192-byte table and the 4-byte count. No split is
    // precomputed here, so the search covers the full array; a count of 0 gives high = -1 and an
    // empty search.
    return lookupGroupsInBlock(
        errorWord, 8208, 0, static_cast<int32_t>(std::min<uint32_t>(m_wordB, 0x7FFFFFFF)) - 1, code);
}

uint32_t CharMap::lookupFormat10(int32_t& errorWord, uint32_t code)
{
    if (code < m_wordA || code - m_wordA >= m_wordB)
        return 0;
    // The same scheme as format 6, with 32-bit header fields and the glyph words starting at byte
    // 20.
    return m_table->readU16(errorWord, 20 + 2 * (code - m_wordA));
}

uint32_t CharMap::lookupFormat12(int32_t& errorWord, uint32_t code)
{
    int32_t low;
    int32_t high;
    searchRange(code, low, high);
    return lookupGroupsInBlock(errorWord, 16, low, high, code);
}

// ---- Variation sequences ----

VariationMap* VariationMap::open(CharMapDirectory* directory, int32_t& errorWord, uint32_t recordIndex)
{
    if (!directory || recordIndex >= directory->count()) {
        setFontError(errorWord, 10, kModuleCmap, kErrorInvalidArgument);
        return nullptr;
    }
    // A record of another format is not an error: the result is null and the error word stays as
    // it was.
    if (directory->subtableFormat(recordIndex) != 14)
        return nullptr;
    FontAllocator& memory = directory->allocator();
    VariationMap* map = fontNew<VariationMap>(memory, directory);
    if (!map) {
        setFontError(errorWord, 11, kModuleCmap, kErrorAllocation);
        return nullptr;
    }
    uint32_t offset = directory->subtableOffset(recordIndex);
    // Format 14 has its 32-bit length directly after the format word, at byte 2, without the
    // reserved word of formats 8 to 12.
    uint32_t declared = directory->table()->readU32(errorWord, offset + 2);
    if (errorWord || !mapSubtable(directory, errorWord, offset, declared, map->m_block, map->m_table)) {
        map->release();
        return nullptr;
    }
    return map;
}

void VariationMap::release()
{
    if (m_table)
        m_table->release();
    m_directory->table()->unmapBlock(m_block);
    fontDelete(m_directory->allocator(), this);
}

// Calls back for the selectors that form a sequence with the character, passing 1 for a default
// sequence and 0 for one with its own glyph. A callback result of 0 ends the walk. Read errors
// inside the subtable end or shorten the walk but are not copied to the caller's error word.
void VariationMap::enumerate(int32_t& errorWord, CharMap* main, uint32_t character, Callback callback, void* user)
{
    if (errorWord) {
        setFontError(errorWord, 12, kModuleCmap, kErrorInvalidArgument);
        return;
    }
    int32_t readError = 0;
    uint32_t count = m_table->readU32(readError, 6);
    for (uint32_t i = 0; i < count && !readError; ++i) {
        // Records are 11 bytes after a 10-byte header: a 24-bit selector and two 32-bit offsets
        // from the start of the subtable. An offset of 0 means the selector has no table of that
        // kind.
        uint32_t record = 10 + 11 * i;
        uint32_t selector = m_table->readU24(readError, record);
        uint32_t defaults = m_table->readU32(readError, record + 3);
        uint32_t specials = m_table->readU32(readError, record + 7);
        if (readError)
            break;
        if (defaults) {
            // This error word covers one selector's table, so a damaged one is skipped and the
            // walk continues with the next.
            int32_t partError = 0;
            int64_t low = 0;
            // In 64 bits a count of 0 becomes -1 and the loop does not run, and a count above the
            // signed 32-bit range stays positive.
            int64_t high = static_cast<int64_t>(m_table->readU32(partError, defaults)) - 1;
            while (low <= high && !partError) {
                int64_t middle = low + (high - low) / 2;
                uint32_t range = defaults + 4 + 4 * static_cast<uint32_t>(middle);
                uint32_t start = m_table->readU24(partError, range);
                uint32_t extra = m_table->readU8(partError, range + 3);
                if (partError)
                    break;
                if (character < start) {
                    // The range's last byte counts the characters after the start, so the end is
                    // inclusive: start 0x4E00 with 2 extra covers 0x4E00 to 0x4E02.
                    high = middle - 1;
                } else if (character > start + extra) {
                    low = middle + 1;
                } else {
                    // A default sequence has no glyph of its own and uses what the main map gives
                    // the bare character, or 0 without a main map.
                    uint32_t glyph = main ? main->glyph(partError, character) : 0;
                    if (callback(selector, glyph, 1, user) == 0)
                        return;
                    // Leaves only the bisection, so the same selector's special mappings are still
                    // tried and may cause a second call.
                    break;
                }
            }
        }
        if (specials) {
            int32_t partError = 0;
            int64_t low = 0;
            int64_t high = static_cast<int64_t>(m_table->readU32(partError, specials)) - 1;
            while (low <= high && !partError) {
                int64_t middle = low + (high - low) / 2;
                // Mappings are 5 bytes, a 24-bit character and a 16-bit glyph, sorted by character
                // after a 4-byte count.
                uint32_t mapping = specials + 4 + 5 * static_cast<uint32_t>(middle);
                uint32_t found = m_table->readU24(partError, mapping);
                if (partError)
                    break;
                if (character < found) {
                    high = middle - 1;
                } else if (character > found) {
                    low = middle + 1;
                } else {
                    uint32_t glyph = m_table->readU16(partError, mapping + 3);
                    if (!partError && callback(selector, glyph, 0, user) == 0)
                        return;
                    break;
                }
            }
        }
    }
}

// Runs the enumeration until the wanted selector turns up. If a selector has the character in both
// tables, the default one wins because it is reported first. A result of 0 can mean no such
// sequence or one whose glyph is 0.
uint32_t VariationMap::lookup(int32_t& errorWord, CharMap* main, uint32_t character, uint32_t selector)
{
    struct Wanted {
        uint32_t selector;
        uint32_t glyph;
    } wanted { selector, 0 };
    enumerate(
        errorWord, main, character,
        [](uint32_t found, uint32_t glyph, int32_t, void* user) -> int32_t {
            auto* w = static_cast<Wanted*>(user);
            // Returning 1 keeps the walk going past other selectors; 0 stops it once the glyph is
            // stored.
            if (found != w->selector)
                return 1;
            w->glyph = glyph;
            return 0;
        },
        &wanted);
    return wanted.glyph;
}

} // namespace tapestry::fonts
