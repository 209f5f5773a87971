#pragma once

#include "runtime/fonts/FontEngine.h"
#include "runtime/foundation/containers/HashTable.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace tapestry {

class EngineFontHold;
struct PlatformTextHelper;
class ShapeCacheEntry;

// The alignment zones of one glyph: two zone words (alignment coordinate and range, 16 bits each)
// and the mask of the zones present.
struct AlignZoneRecord {
    uint32_t zoneData0 = 0;
    uint32_t zoneData1 = 0;
    uint8_t mask = 0;
};

// The alignment zones of a font by character code; the table owns its records.
class AlignZoneTable final : public HashTable {
public:
    using HashTable::HashTable;
    ~AlignZoneTable() override { removeAll(); }
    // Enters a copy of the record under the code (a later record of the same code replaces it).
    bool add(uint32_t code, const AlignZoneRecord& record);
    const AlignZoneRecord* find(uint32_t code);

protected:
    void onRemove(Word key, Word value) override;
};

// The payload of a font character: where its glyphs and font information lie in the movie data, its
// flags, and the tables built when it is defined (glyph bounds and kerning for fonts with layout,
// alignment zones). The places in the movie data are positions (0 for none), since the movie's copy
// moves as it grows; the font's character resolves them when they are read (SCharacter::address,
// or fontGlyphData and the other accessors of FontTags.h).
// The GPU renderer's decoded glyph shapes of a font by glyph index. Each entry belongs to the
// renderer's shape cache, which takes it out of the table when it evicts it; the table going first
// makes its entries forget it.
struct GpuGlyphShapes {
    std::unordered_map<int32_t, ShapeCacheEntry*> entries;

    GpuGlyphShapes() = default;
    ~GpuGlyphShapes();
    GpuGlyphShapes(const GpuGlyphShapes&) = delete;
    GpuGlyphShapes& operator=(const GpuGlyphShapes&) = delete;
    // The shape cache's eviction callback of an entry (data: the table).
    static void forget(void* table, ShapeCacheEntry* entry);
};

struct FontCharacterData {
    // The rest of its first DefineFontInfo or DefineFontInfo2 tag.
    int32_t infoPosition = 0;
    int32_t infoLength = 0;
    uint16_t infoTagCode = 0;
    uint8_t flags = 0;
    uint8_t language = 0;
    uint16_t glyphCount = 0;
    // Bytes from the name length byte to the end of the glyph count.
    int32_t nameBlockSize = 0;
    // The glyph offset table onwards (the body after the id for DefineFont).
    int32_t glyphPosition = 0;
    int32_t glyphDataLength = 0;
    // glyphCount rectangles, or none.
    std::unique_ptr<SRECT[]> glyphBounds;
    // (code1 << 16 | code2) to a signed 16-bit adjustment, or none.
    std::unique_ptr<HashTable> kerning;
    std::unique_ptr<AlignZoneTable> alignZones;
    uint8_t reserved = 0;
    // 1 at definition; the top two bits of the DefineFontAlignZones hint byte.
    uint8_t hint = 1;
    // DefineFont4: the mark, the NUL-terminated name inside the movie data, the font file and the
    // platform's text object that serves the font.
    uint8_t font4 = 0;
    int32_t font4NamePosition = 0;
    int32_t fontFilePosition = 0;
    int32_t fontFileLength = 0;
    PlatformTextHelper* platformFont = nullptr;

    // The font engine's objects of a DefineFont4 font or of a font wrapped from the engine, made on
    // first use (SCharacter's font-engine operations) and released with the character.
    EngineFontContext* engineContext = nullptr;
    EngineFontFile* engineFile = nullptr;
    EngineFont* engineFont = nullptr;
    // The copy of the font file that engineFile reads (the movie's copy moves as it grows).
    uint8_t* engineFileBytes = nullptr;
    // The hold that composed text keeps on the engine objects, made on first request; the character
    // counts once in it and hands it the objects when it releases them while others still hold it.
    EngineFontHold* hold = nullptr;
    // Whether engineFont was made here (a wrapped font belongs to its maker).
    uint8_t ownsEngineFont = 0;
    // Set once parsing the font file failed, so that it is not tried again; the engine's status of
    // that failure is kept for the callers that report it.
    uint8_t engineFileFailed = 0;
    int32_t engineFileStatus = 0;
    OutlineScaler* scaler = nullptr;
    uint16_t unitsPerEm = 0;
    GlyphOutline outline;
    GlyphBitmap glyphBitmap;
    // Per glyph the smallest character code the engine maps to it (0xFFFF for none), built on first use.
    std::unique_ptr<uint16_t[]> engineGlyphCodes;
    int32_t engineGlyphCodeCount = 0;
    // The font's identity in glyph cache keys (runtime/display's fontContentHash); 0 until
    // computed.
    uint32_t contentHash = 0;
    // The GPU glyph shapes of the font's outlines, made on first use by the static-text renderer.
    std::unique_ptr<GpuGlyphShapes> gpuGlyphShapes;

    // The kerning adjustment of a pair (0 when none).
    int16_t kerningAdjustment(uint32_t code1, uint32_t code2) const;
};

} // namespace tapestry
