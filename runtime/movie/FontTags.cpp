// The font tags of a movie and the lookup of embedded fonts by name and style.

#include "runtime/movie/FontTags.h"

#include "runtime/render/gpu/ShapeCache.h"

#include "runtime/movie/FontCharacter.h"
#include "runtime/movie/FontTables.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ShellServices.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/raster/SRECT.h"
#include "runtime/text/FontStyleFallback.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tapestry {

namespace {

// Import links may form a loop; a font lookup gives up past this many movies.
constexpr int32_t kMaxFontLookupDepth = 64;

constexpr uint8_t kFlagWideOffsets = 0x08;
constexpr uint8_t kFlagWideCodes = 0x04;
constexpr uint8_t kFlagLayout = 0x80;
constexpr uint8_t kFont4HasData = 0x04;

// A thread without a player counts as not aborting.
bool isAborting(const ScriptThread& thread) { return thread.player() && thread.player()->abortRequested(); }

// Where reads of the tag body must stop: the tag's end, or the loaded data's when that comes first.
int32_t bodyLimit(const TagReader& reader)
{
    int32_t loaded = reader.dataLength();
    return std::min(reader.tagEnd(), loaded);
}

// A new font character, or null when the id is defined already.
SCharacter* defineFontCharacter(ScriptPlayer& movie, int32_t id, int32_t code)
{
    SCharacter* character = movie.defineCharacter(id);
    if (!character)
        return nullptr;
    // The type and the payload belong together: fontData casts the payload on the strength of the
    // type alone.
    character->type = SCharacter::kFont;
    character->tagCode = static_cast<uint16_t>(code);
    character->payload = new FontCharacterData();
    return character;
}

// Stores a position and a length instead of a pointer, because the movie's data may move. The
// length runs to the tag's end and is 0 when the reader already stands past it.
void setGlyphData(FontCharacterData& font, const TagReader& reader)
{
    font.glyphPosition = reader.position();
    font.glyphDataLength = std::max(0, reader.tagEnd() - reader.position());
}

// Reads the glyph bounds and kerning table of a font with layout from its glyph data, starting at
// the offset; a table cut short by the data's end keeps what was read.
void readLayoutTables(FontCharacterData& font, const TagReader& reader, int32_t glyphStart, int64_t offset)
{
    int32_t count = font.glyphCount;
    // At least one rectangle is allocated, and those not reached below keep their default value.
    font.glyphBounds = std::make_unique<SRECT[]>(static_cast<size_t>(count > 0 ? count : 1));
    int64_t end = static_cast<int64_t>(glyphStart) + font.glyphDataLength;
    // The offset counts from the glyph offset table, and the sum is made in 64 bits so that a
    // large offset cannot wrap round before it is compared with the end.
    int64_t start = glyphStart + offset;
    if (start >= end)
        return;
    TagReader layout;
    layout.share(reader, static_cast<int32_t>(start), static_cast<int32_t>(end));
    for (int32_t i = 0; i < count && layout.position() < end; ++i) {
        SRECT rect;
        layout.readRect(rect);
        // A rectangle that was cut short is not stored. The kerning table is given up with it,
        // since it can only be found behind the last rectangle.
        if (layout.overrun() || layout.position() > end)
            return;
        font.glyphBounds[static_cast<size_t>(i)] = rect;
    }
    if (layout.position() + 2 > end)
        return;
    int32_t kerningCount = layout.readU16();
    if (kerningCount == 0)
        return;
    font.kerning = std::make_unique<HashTable>(kerningCount);
    bool wide = font.flags & kFlagWideCodes;
    // Two codes and a 16-bit adjustment: 2 + 2 + 2 bytes with wide codes, 1 + 1 + 2 with narrow
    // ones.
    int32_t recordSize = wide ? 6 : 4;
    for (int32_t i = 0; i < kerningCount; ++i) {
        // A record cut short is entered with the bytes present and adjustment 0, and ends the table.
        uint8_t record[6] = {};
        // With wide codes and 4 bytes left, present is 4: both codes are read, the adjustment
        // becomes 0 and the loop ends after this record.
        int64_t present = std::min<int64_t>(recordSize, std::max<int64_t>(0, end - layout.position()));
        if (present > 0)
            std::memcpy(record, layout.data() + layout.position(), static_cast<size_t>(present));
        layout.setPosition(layout.position() + static_cast<int32_t>(present));
        uint32_t code1 = wide ? record[0] | record[1] << 8 : record[0];
        uint32_t code2 = wide ? record[2] | record[3] << 8 : record[1];
        const uint8_t* adjustmentBytes = record + (wide ? 4 : 2);
        int16_t adjustment
            = present < recordSize ? 0 : static_cast<int16_t>(adjustmentBytes[0] | adjustmentBytes[1] << 8);
        // The adjustment is stored as its unsigned 16 bits, so -20 is kept as 65516;
        // kerningAdjustment casts it back to a signed value.
        font.kerning->insert(code1 << 16 | code2, static_cast<uint16_t>(adjustment));
        if (present < recordSize)
            return;
    }
}

void defineFont(ScriptThread& thread, TagReader& reader)
{
    ScriptPlayer& movie = *thread.movie();
    int32_t id = reader.readU16();
    // An id that is already defined gives null here, so a repeated tag leaves the first font as it
    // was.
    FontCharacterData* font = fontData(defineFontCharacter(movie, id, kDefineFont));
    if (!font)
        return;
    font->hint = 1;
    // When the check fails the glyph position stays 0, and fontGlyphData then returns null for
    // this font.
    if (!reader.checkOffsetTable(0, 0)) {
        thread.requestPlayerAbort();
        return;
    }
    setGlyphData(*font, reader);
}

void defineFont2(ScriptThread& thread, TagReader& reader, int32_t code)
{
    ScriptPlayer& movie = *thread.movie();
    int32_t id = reader.readU16();
    SCharacter* character = defineFontCharacter(movie, id, code);
    FontCharacterData* font = fontData(character);
    if (!font)
        return;
    // A first setting that covers everything after the id; it is replaced below once the name and
    // glyph count have been read.
    setGlyphData(*font, reader);
    // The flags and language bytes must both be there before either is read.
    if (bodyLimit(reader) - reader.position() < 2) {
        thread.requestPlayerAbort();
        return;
    }
    font->flags = reader.readU8();
    font->language = reader.readU8();
    // Up to version 5 the language byte is read but ignored, and flag 0x40 chooses between 2 and
    // 1. Later versions keep the byte, with 0 turned into 1.
    if (movie.getVersion() <= 5)
        font->language = (font->flags & 0x40) ? 2 : 1;
    else if (font->language == 0)
        font->language = 1;
    int32_t nameStart = reader.position();
    // Moves the reader past the name, so the glyph count can be read next. A name and style that
    // another font already holds is not a failure here.
    if (!movie.registerFontName(reader, character, code) || isAborting(thread))
        return;
    font->glyphCount = reader.readU16();
    // For the name "Arial" this is 1 + 5 + 2 = 8. describeFont goes back this far from the glyph
    // position to find the name again.
    font->nameBlockSize = reader.position() - nameStart;
    if (reader.position() > reader.tagEnd() || !reader.checkOffsetTable(font->glyphCount, font->flags)) {
        thread.requestPlayerAbort();
        return;
    }
    int32_t glyphStart = reader.position();
    setGlyphData(*font, reader);
    if (!(font->flags & kFlagLayout))
        return;
    int64_t codeTable = ScriptPlayer::codeTableOffset(character);
    // An unreadable code table offset comes back as 0xffffffff. Held in 64 bits it is greater than
    // any glyph data length, so this test rejects it too.
    if (font->glyphDataLength < codeTable || font->glyphDataLength >= reader.dataLength()) {
        thread.requestPlayerAbort();
        return;
    }
    int64_t codeTableSize = (font->flags & kFlagWideCodes) ? font->glyphCount * 2 : font->glyphCount;
    // Between the codes and the bounds lie 6 bytes of ascent, descent and leading and a 2-byte
    // advance for each glyph. With 10 glyphs, wide codes and a code table at 200, the bounds start
    // at 200 + 20 + 6 + 20 = 246.
    readLayoutTables(*font, reader, glyphStart, codeTable + codeTableSize + 6 + font->glyphCount * 2);
}

void defineFontInfo(ScriptThread& thread, TagReader& reader, int32_t code)
{
    ScriptPlayer& movie = *thread.movie();
    SCharacter* character = movie.findCharacter(reader.readU16());
    FontCharacterData* font = fontData(character);
    if (!font)
        return;
    // The place is noted before registerFontName moves the reader, so it starts at the name's
    // length byte, where classicCodeTable and describeFont begin. A later info tag for the same
    // font does not move it.
    if (!font->infoPosition) {
        font->infoPosition = reader.position();
        font->infoLength = std::max(0, reader.tagEnd() - reader.position());
    }
    font->infoTagCode = static_cast<uint16_t>(code);
    movie.registerFontName(reader, character, code);
}

void defineFont4(ScriptThread& thread, TagReader& reader)
{
    ScriptPlayer& movie = *thread.movie();
    int32_t id = reader.readU16();
    SCharacter* character = defineFontCharacter(movie, id, kDefineFont4);
    FontCharacterData* font = fontData(character);
    if (!font)
        return;
    font->font4 = 1;
    font->flags = reader.readU8();
    font->hint = 1;
    // Noted before the string is read, because only a position stays valid when the movie's data
    // moves.
    int32_t namePosition = reader.position();
    const char* name = reader.readString();
    bool keyBuilt = false;
    // A name that runs past the tag's end enters no key, and the missing key leads to the abort
    // below.
    if (name && reader.position() <= reader.tagEnd()) {
        font->font4NamePosition = namePosition;
        char key[FontTables::kMaxNameLength + 2];
        // Only the bold and italic bits go into a DefineFont4 key; the other flags have meanings
        // of their own, such as 0x04 for a font file being present.
        FontTables::makeKey(key, name, font->flags & 3);
        movie.fontTables().add(FontTables::kFont4Fonts, key, character);
        keyBuilt = true;
    }
    // The font file is whatever follows the name up to the tag's end. Without the flag its
    // position stays 0 and font4File returns null.
    if (keyBuilt && (font->flags & kFont4HasData)) {
        font->fontFilePosition = reader.position();
        font->fontFileLength = std::max(0, reader.tagEnd() - reader.position());
    }
    if (!reader.overrun() && keyBuilt) {
        CorePlayer* player = thread.player();
        ShellServices* shell = player ? player->platformServices().shell : nullptr;
        font->platformFont = shell ? shell->textHelper() : nullptr;
    } else
        thread.requestPlayerAbort();
}

void defineFontAlignZones(ScriptThread& thread, TagReader& reader)
{
    ScriptPlayer& movie = *thread.movie();
    SCharacter* character = movie.findCharacter(reader.readU16());
    FontCharacterData* font = fontData(character);
    if (!font)
        return;
    // Taken even when the zones are skipped below; a byte of 0x80 gives 2.
    font->hint = reader.readU8() >> 6;
    // The first zone table of a font is kept. Zones are entered by character code, so a font
    // without glyph data, whose codes cannot be read, gets none.
    if (font->alignZones || font->glyphCount == 0 || !font->glyphPosition)
        return;
    int64_t codeTable = ScriptPlayer::codeTableOffset(character);
    // Also catches the 0xffffffff that codeTableOffset returns when the offset cannot be read.
    if (font->glyphDataLength < codeTable) {
        thread.requestPlayerAbort();
        return;
    }
    bool wideCodes = font->flags & kFlagWideCodes;
    int32_t codeSize = wideCodes ? 2 : 1;
    // The code table is read in the movie's copy of the moment, which may have moved since the font
    // was defined.
    const uint8_t* glyphs = fontGlyphData(character);
    const uint8_t* codes = glyphs ? glyphs + codeTable : nullptr;
    int64_t codesAvailable = glyphs ? font->glyphDataLength - codeTable : 0;
    int32_t limit = bodyLimit(reader);
    auto zones = std::make_unique<AlignZoneTable>(font->glyphCount);
    bool failed = false;
    for (int32_t i = 0; i < font->glyphCount; ++i) {
        // Zone records come in glyph order, so record i takes code i of the table, and that code
        // must lie wholly inside the glyph data before it is read.
        if (static_cast<int64_t>(i + 1) * codeSize > codesAvailable) {
            failed = true;
            break;
        }
        const uint8_t* entry = codes + static_cast<int64_t>(i) * codeSize;
        uint32_t code = wideCodes ? entry[0] | entry[1] << 8 : entry[0];
        AlignZoneRecord record;
        int32_t zoneCount = reader.readU8();
        // With fewer than two zones the words are skipped, 4 bytes a zone, and the record keeps
        // its zero data; only the mask is taken.
        if (zoneCount < 2) {
            reader.setPosition(reader.position() + 4 * zoneCount);
        } else {
            record.zoneData0 = reader.readU32();
            record.zoneData1 = reader.readU32();
            // Steps over the zones after the second: with 3 zones that is 4 bytes. The largest
            // count, 255, gives 1012, which the mask leaves unchanged.
            reader.setPosition(reader.position() + ((4 * zoneCount - 8) & 0x3ff));
        }
        record.mask = reader.readU8();
        // Checked before the record is entered, so values read past the end never reach the table.
        if (reader.overrun() || reader.position() > limit) {
            failed = true;
            break;
        }
        zones->add(code, record);
    }
    // A broken zone tag takes the font's glyphs with it: with the position at 0, fontGlyphData and
    // classicCodeTable find nothing. The partly filled table is freed on return together with its
    // records.
    if (failed) {
        font->glyphPosition = 0;
        font->glyphCount = 0;
        thread.requestPlayerAbort();
        return;
    }
    font->alignZones = std::move(zones);
}

void textSettings(ScriptThread& thread, TagReader& reader)
{
    ScriptPlayer& movie = *thread.movie();
    int32_t id = reader.readU16();
    SCharacter* character = movie.findCharacter(id);
    // Settings are kept only for text characters that are already defined, so the text's own tag
    // has to come first.
    if (!character || (character->type != SCharacter::kStaticText && character->type != SCharacter::kEditText))
        return;
    movie.fontTables().setTextSettings(id, reader.position(), std::max(0, reader.tagEnd() - reader.position()));
}

const char* scriptStyleName(int32_t style)
{
    static constexpr const char* kNames[4] = { "regular", "bold", "italic", "boldItalic" };
    // The mask keeps the index within the four names, so style 0x43 gives "boldItalic".
    return kNames[style & 3];
}

} // namespace

bool AlignZoneTable::add(uint32_t code, const AlignZoneRecord& record)
{
    // The table holds only a word, so the record goes on the heap. After a successful insert the
    // table owns it and onRemove deletes it; after a failed one it is deleted here.
    auto* copy = new AlignZoneRecord(record);
    if (!insert(code, reinterpret_cast<Word>(copy))) {
        delete copy;
        return false;
    }
    return true;
}

const AlignZoneRecord* AlignZoneTable::find(uint32_t code)
{
    Word value = 0;
    return lookup(code, value) ? reinterpret_cast<const AlignZoneRecord*>(value) : nullptr;
}

void AlignZoneTable::onRemove(Word, Word value) { delete reinterpret_cast<AlignZoneRecord*>(value); }

GpuGlyphShapes::~GpuGlyphShapes()
{
    // The entries stay alive in the shape cache, so their callback is cut off here; otherwise a
    // later eviction would call forget with a table that is gone.
    for (auto& [index, entry] : entries)
        entry->setReleaseCallback(nullptr, nullptr);
}

void GpuGlyphShapes::forget(void* table, ShapeCacheEntry* entry)
{
    auto& entries = static_cast<GpuGlyphShapes*>(table)->entries;
    // The callback is given the entry and not its glyph index, so the values are searched. Erasing
    // invalidates the iterator, hence the return straight after it.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->second == entry) {
            entries.erase(it);
            return;
        }
    }
}

int16_t FontCharacterData::kerningAdjustment(uint32_t code1, uint32_t code2) const
{
    // The key must be packed as in readLayoutTables, first code in the upper 16 bits; the pair 65,
    // 86 is 0x00410056.
    HashTable::Word value = 0;
    if (!kerning || !kerning->lookup(code1 << 16 | code2, value))
        return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

namespace {

// A length byte and that many bytes, up to the first NUL; nothing when the bytes run past the limit.
std::optional<std::string> lengthPrefixedName(const uint8_t* data, int64_t limit)
{
    // The limit includes the length byte itself, so a name of 5 bytes needs a limit of at least 6.
    if (!data || limit < 1 || 1 + static_cast<int64_t>(data[0]) > limit)
        return std::nullopt;
    const char* text = reinterpret_cast<const char*>(data + 1);
    return std::string(text, strnlen(text, data[0]));
}

// The code table of a classic font: where its codes lie, how many and how wide.
struct CodeTable {
    const uint8_t* codes = nullptr;
    int32_t count = 0;
    bool wide = false;
};

// The code table of a classic font, or none (no glyphs, or a table outside the font's data). A
// DefineFont keeps its codes in its font info, after the name and flags (and the language of a
// DefineFontInfo2), its glyph count in its first glyph offset.
std::optional<CodeTable> classicCodeTable(const SCharacter* character)
{
    const FontCharacterData* font = fontData(character);
    const uint8_t* glyphs = fontGlyphData(character);
    if (!font || !glyphs)
        return std::nullopt;
    CodeTable table;
    if (character->tagCode == kDefineFont) {
        const uint8_t* info = fontInfoData(character);
        if (font->glyphDataLength < 2 || !info || font->infoLength < 1)
            return std::nullopt;
        // The first offset equals the size of the offset table, at 2 bytes a glyph: an offset of
        // 20 means 10 glyphs.
        table.count = (glyphs[0] | glyphs[1] << 8) / 2;
        // The flags byte follows the length byte and the name, so with "Arial" it is at 6 and the
        // codes start at 7, or at 8 in a DefineFontInfo2.
        int64_t flagsAt = 1 + static_cast<int64_t>(info[0]);
        if (flagsAt >= font->infoLength)
            return std::nullopt;
        table.wide = info[flagsAt] & 1;
        int64_t codesAt = flagsAt + 1 + (font->infoTagCode == kDefineFontInfo2 ? 1 : 0);
        // The whole table has to fit, so that tableHasCode and classicGlyphCode can read any entry
        // below count without checks of their own.
        if (table.count == 0 || codesAt + static_cast<int64_t>(table.count) * (table.wide ? 2 : 1) > font->infoLength)
            return std::nullopt;
        table.codes = info + codesAt;
        return table;
    }
    table.count = font->glyphCount;
    table.wide = font->flags & kFlagWideCodes;
    uint32_t offset = ScriptPlayer::codeTableOffset(character);
    // The unreadable marker is tested first, then the end of the table in 64 bits, where offset
    // plus size cannot wrap.
    if (table.count == 0 || offset == 0xffffffffu
        || static_cast<int64_t>(offset) + static_cast<int64_t>(table.count) * (table.wide ? 2 : 1)
            > font->glyphDataLength)
        return std::nullopt;
    // Points into the movie's data as it lies now, so the table is for immediate use and must not
    // be kept while more data loads.
    table.codes = glyphs + offset;
    return table;
}

// A binary search, which relies on the codes being in ascending order. For 70 among 65, 66, 70 it
// tries 66, moves low to 2 and finds it there.
bool tableHasCode(const CodeTable& table, uint16_t code)
{
    int32_t low = 0;
    int32_t high = table.count - 1;
    while (low <= high) {
        int32_t middle = low + (high - low) / 2;
        const uint8_t* entry = table.codes + static_cast<int64_t>(middle) * (table.wide ? 2 : 1);
        uint16_t value = table.wide ? static_cast<uint16_t>(entry[0] | entry[1] << 8) : entry[0];
        if (value == code)
            return true;
        if (value < code)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return false;
}

} // namespace

std::optional<FontDescription> describeFont(const SCharacter* character)
{
    const FontCharacterData* font = fontData(character);
    if (!font)
        return std::nullopt;
    FontDescription description;
    int32_t styleBits = font->flags & 3;
    if (character->tagCode == kDefineFont4) {
        description.fontType = "embeddedCFF";
        if (font->flags & kFont4HasData) {
            const char* name = font4Name(character);
            // An empty or unresolved name is reported as "Builtin-Notdef". A DefineFont4 without a
            // font file skips this and has no name at all.
            description.fontName = name && *name ? std::string(name) : std::string("Builtin-Notdef");
        }
    } else {
        description.fontType = "embedded";
        if (character->tagCode == kDefineFont) {
            const uint8_t* info = fontInfoData(character);
            description.fontName = lengthPrefixedName(info, font->infoLength);
            // A DefineFont has no style flags itself, so they come from the info's flags byte, one
            // bit higher than in the key: 0x02 there is bold (1) and 0x04 italic (2). Without a
            // readable info the style is "regular".
            styleBits = 0;
            if (description.fontName && 1 + static_cast<int64_t>(info[0]) < font->infoLength)
                styleBits = (info[1 + info[0]] >> 1) & 3;
        } else if (font->nameBlockSize > 0 && font->glyphPosition > font->nameBlockSize) {
            // With glyph data at 108 and a name block of 8, the length byte is at 100.
            description.fontName = lengthPrefixedName(
                character->address(font->glyphPosition - font->nameBlockSize), font->nameBlockSize);
        }
    }
    description.fontStyle = scriptStyleName(styleBits);
    return description;
}

// Tells whether the font covers every UTF-16 unit of the text, each looked up on its own. A
// DefineFont4 asks the font engine and may set status; a classic font searches its code table and
// leaves status 0. Empty text passes once the engine font or code table has been obtained.
bool fontHasGlyphs(SCharacter* character, const char16_t* text, int32_t length, int32_t& status)
{
    status = 0;
    if (!fontData(character))
        return false;
    if (character->tagCode == kDefineFont4) {
        if (!character->getFontEngineFont(status))
            return false;
        for (int32_t i = 0; i < length; ++i) {
            if (character->glyphIndex(text[i], status) == SCharacter::kNoGlyph)
                return false;
        }
        return true;
    }
    std::optional<CodeTable> table = classicCodeTable(character);
    if (!table)
        return false;
    for (int32_t i = 0; i < length; ++i) {
        if (!tableHasCode(*table, static_cast<uint16_t>(text[i])))
            return false;
    }
    return true;
}

// Goes the opposite way to tableHasCode, from glyph index to code; an index outside the table
// gives nothing.
std::optional<uint16_t> classicGlyphCode(const SCharacter* font, int32_t index)
{
    std::optional<CodeTable> table = classicCodeTable(font);
    if (!table || index < 0 || index >= table->count)
        return std::nullopt;
    const uint8_t* entry = table->codes + static_cast<int64_t>(index) * (table->wide ? 2 : 1);
    return table->wide ? static_cast<uint16_t>(entry[0] | entry[1] << 8) : uint16_t { entry[0] };
}

FontCharacterData* fontData(const SCharacter* character)
{
    // The type is tested before the cast, since another type's payload is not a FontCharacterData.
    // Callers rely on null being accepted, and pass on results of findCharacter and
    // defineFontCharacter unchecked.
    if (!character || character->type != SCharacter::kFont)
        return nullptr;
    return static_cast<FontCharacterData*>(character->payload);
}

namespace {

// The address of one of the font's positions (0 for none) in its movie's data now.
const uint8_t* fontAddress(const SCharacter* character, int32_t position)
{
    // Position 0 means none and must not be resolved, or it would yield an address for a part the
    // font lacks.
    return position ? character->address(position) : nullptr;
}

} // namespace

// The address holds only until the movie's data moves, so fetch it again for each use; this
// applies equally to the three accessors below.
const uint8_t* fontGlyphData(const SCharacter* character)
{
    const FontCharacterData* font = fontData(character);
    return font ? fontAddress(character, font->glyphPosition) : nullptr;
}

const uint8_t* fontInfoData(const SCharacter* character)
{
    const FontCharacterData* font = fontData(character);
    return font ? fontAddress(character, font->infoPosition) : nullptr;
}

const char* font4Name(const SCharacter* character)
{
    const FontCharacterData* font = fontData(character);
    return font ? reinterpret_cast<const char*>(fontAddress(character, font->font4NamePosition)) : nullptr;
}

const uint8_t* font4File(const SCharacter* character)
{
    const FontCharacterData* font = fontData(character);
    return font ? fontAddress(character, font->fontFilePosition) : nullptr;
}

bool handleFontTag(ScriptThread& thread, TagReader& tagReader, int32_t code)
{
    // Other tags are turned down before anything is read, so the caller's reader is untouched when
    // the result is false.
    switch (code) {
    case kDefineFont:
    case kDefineFontInfo:
    case kDefineFont2:
    case kDefineFontInfo2:
    case kDefineFontAlignZones:
    case kCsmTextSettings:
    case kDefineFont3:
    case kDefineFont4:
        break;
    default:
        return false;
    }
    // Without a movie there is nowhere to define the font, but the tag still counts as handled.
    if (!thread.movie())
        return true;
    // The handlers read a reader of the tag alone, so that the record checks stop at the tag's end.
    TagReader reader;
    reader.share(tagReader, tagReader.position(), tagReader.tagEnd());
    // Passes an overrun met by the handlers back to the caller's reader on every return below. It
    // is declared after reader, so it is destroyed first, while that flag can still be read.
    struct OverrunCarry {
        TagReader& from;
        TagReader& to;
        ~OverrunCarry()
        {
            if (from.overrun())
                to.setOverrun();
        }
    } carry { reader, tagReader };
    switch (code) {
    case kDefineFont:
        defineFont(thread, reader);
        return true;
    case kDefineFontInfo:
    case kDefineFontInfo2:
        defineFontInfo(thread, reader, code);
        return true;
    case kDefineFont2:
    case kDefineFont3:
        defineFont2(thread, reader, code);
        return true;
    case kDefineFont4:
        defineFont4(thread, reader);
        return true;
    case kDefineFontAlignZones:
        defineFontAlignZones(thread, reader);
        return true;
    // Only kCsmTextSettings gets here, as the first switch has let no other code through.
    default:
        textSettings(thread, reader);
        return true;
    }
}

// Made on first request; lookupFontVisiting tests the member directly, so a mere search does not
// create the tables.
FontTables& ScriptPlayer::fontTables()
{
    if (!m_fontTables)
        m_fontTables = std::make_unique<FontTables>();
    return *m_fontTables;
}

bool ScriptPlayer::registerFontName(TagReader& reader, SCharacter* character, int32_t tagCode)
{
    FontCharacterData* font = fontData(character);
    int32_t limit = bodyLimit(reader);
    // At least the length byte must lie before both the tag's end and the end of the loaded data.
    if (!font || reader.position() >= limit) {
        requestPlayerAbort();
        return false;
    }
    int32_t length = reader.readU8();
    if (limit - reader.position() < length) {
        requestPlayerAbort();
        return false;
    }
    // The length is a single byte, so the longest name of 255 and its NUL just fit.
    char name[FontTables::kMaxNameLength + 1];
    std::memcpy(name, reader.data() + reader.position(), static_cast<size_t>(length));
    name[length] = 0;
    reader.setPosition(reader.position() + length);
    int32_t style;
    if (tagCode == kDefineFontInfo || tagCode == kDefineFontInfo2) {
        uint8_t flags = reader.readU8();
        // Brings the info flags to the layout of the key's style bits: bit 5 moves to bit 6, and
        // bits 1 and 2 to bits 0 and 1. Flags of 0x26 give 0x43.
        style = ((flags << 1) & 0x40) | ((flags >> 1) & 3);
        if (tagCode == kDefineFontInfo2)
            font->language = reader.readU8();
        else
            font->language = (flags & 0x40) ? 2 : 1;
    } else {
        style = font->flags & 0x43;
    }
    char key[FontTables::kMaxNameLength + 2];
    FontTables::makeKey(key, name, style);
    // The result is ignored on purpose of the rule that the first font keeps a key; a later font
    // is still defined, only not found by this name and style.
    fontTables().add(FontTables::kClassicFonts, key, character);
    return true;
}

uint32_t ScriptPlayer::codeTableOffset(const SCharacter* character)
{
    const FontCharacterData* font = fontData(character);
    const uint8_t* glyphs = fontGlyphData(character);
    if (!font || !glyphs)
        return 0xffffffffu;
    int64_t entrySize = (font->flags & kFlagWideOffsets) ? 4 : 2;
    // The code table's offset follows the glyph offsets as one more entry: with 10 glyphs and
    // 2-byte entries it is read at 20, and the data must be at least 22 bytes long.
    int64_t at = font->glyphCount * entrySize;
    if (at + entrySize > font->glyphDataLength)
        return 0xffffffffu;
    const uint8_t* p = glyphs + at;
    // The top byte is made unsigned before its shift, so that a value of 0x80 or more does not run
    // into the sign bit of an int.
    if (entrySize == 4)
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<uint32_t>(p[0] | p[1] << 8);
}

SCharacter* ScriptPlayer::lookupFont(const char* name, int32_t styleBits, int32_t selector, bool allowFallback)
{
    return lookupFontVisiting(name, styleBits, selector, allowFallback, 0);
}

// Searches the movie's own tables, then the movies it imports from, then the fonts registered with
// the host, and returns the first hit. Since each stage tries its fallback styles before the next
// begins, a near style in this movie wins over the exact style in an imported one.
SCharacter* ScriptPlayer::lookupFontVisiting(
    const char* name, int32_t styleBits, int32_t selector, bool allowFallback, int32_t depth)
{
    if (!name || depth >= kMaxFontLookupDepth)
        return nullptr;
    int32_t requested = styleBits & 3;
    int32_t extra = styleBits & 0x40;
    // In the font tables a substitute style needs version 9 as well as the caller's consent; the
    // host search below asks only for the consent.
    bool fallsBack = allowFallback && getVersion() >= 9;
    if (m_fontTables) {
        for (int32_t attempt = 0; attempt < 4; ++attempt) {
            int32_t style = attempt == 0 ? requested : fontStyleFallback(requested, attempt - 1);
            char key[FontTables::kMaxNameLength + 2];
            // The extra bit stays in the key on every attempt; only bold and italic are varied.
            FontTables::makeKey(key, name, style | extra);
            if (SCharacter* font = m_fontTables->find(selector, key))
                return font;
            if (!fallsBack)
                break;
        }
    }
    if (getVersion() >= 9) {
        struct Search {
            const char* name;
            int32_t styleBits;
            int32_t selector;
            bool allowFallback;
            // Each import link adds one, so movies that import from each other in a ring stop at
            // kMaxFontLookupDepth instead of recursing for ever.
            int32_t depth;
            SCharacter* found;
        } search { name, styleBits, selector, allowFallback, depth + 1, nullptr };
        m_importSet->forEachEntry(
            [](HashTable::Word key, HashTable::Word, void* data) {
                auto* s = static_cast<Search*>(data);
                auto* exporter = reinterpret_cast<ScriptPlayer*>(key);
                s->found = exporter->lookupFontVisiting(s->name, s->styleBits, s->selector, s->allowFallback, s->depth);
                // Returning 0 ends the walk at the first source that has the font.
                return s->found ? 0 : 1;
            },
            &search);
        if (search.found)
            return search.found;
    }
    if (isBytecodeContent() && m_host) {
        for (int32_t attempt = 0; attempt < 4; ++attempt) {
            int32_t style = attempt == 0 ? requested : fontStyleFallback(requested, attempt - 1);
            // The host's keys are the name, a space and the style word, such as "Arial
            // boldItalic"; the extra bit has no part in them.
            std::string key = std::string(name) + " " + scriptStyleName(style);
            SCharacter* font = nullptr;
            bool present = m_host->findRegisteredFont(*this, key.c_str(), selector, font);
            if (present && font)
                return font;
            // Without fallback only a missing key ends the search; a key that is present but has
            // no font lets the next style be tried.
            if (!present && !allowFallback)
                break;
        }
    }
    return nullptr;
}

std::vector<ScriptPlayer*> ScriptPlayer::importSources() const
{
    // The sources come in the import set's own order, and the list is empty when there is no set.
    std::vector<ScriptPlayer*> sources;
    if (m_importSet) {
        m_importSet->forEachEntry(
            [](HashTable::Word key, HashTable::Word, void* data) {
                static_cast<std::vector<ScriptPlayer*>*>(data)->push_back(reinterpret_cast<ScriptPlayer*>(key));
                return 1;
            },
            &sources);
    }
    return sources;
}

SCharacter* ScriptThread::lookupFont(const char* name, int32_t styleBits, int32_t selector, bool allowFallback)
{
    SCharacter* font = m_movie ? m_movie->lookupFont(name, styleBits, selector, allowFallback) : nullptr;
    // The next layer's movie is asked only after the current one, with its imports and host fonts,
    // has found nothing.
    if (!font && m_nextLayerMovie)
        font = m_nextLayerMovie->lookupFont(name, styleBits, selector, allowFallback);
    return font;
}

} // namespace tapestry
