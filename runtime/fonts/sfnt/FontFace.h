#pragma once

#include "runtime/fonts/sfnt/FontAllocator.h"
#include "runtime/fonts/sfnt/MetricTables.h"

#include <cstdint>

namespace tapestry::fonts {

class FontSource;
class FontTable;
class CharMapDirectory;
class CharMap;
class VariationMap;

// What a client asks of a face when opening it: the family name is not read by the face.
struct StyleRequest {
    const uint16_t* familyName = nullptr;
    int32_t familyNameLength = 0;
    int32_t boldWanted = 0;
    int32_t italicWanted = 0;
};

// Receives the family names of a face (UTF-16) with its bold and italic bits; answers 0 to stop,
// 1 to go on.
struct FamilyNameCallback {
    int32_t (*deliver)(
        FamilyNameCallback* self, const uint16_t* characters, int32_t count, int32_t bold, int32_t italic);
};

// One font of a source made ready for use: its tables opened, header metrics read once, the character
// map chosen and the printable ASCII glyphs looked up. Metric values are in font units.
class FontFace {
public:
    static FontFace* openStyled(
        FontAllocator& memory, int32_t& errorWord, FontSource* source, int32_t faceIndex, const StyleRequest* request);
    static FontFace* open(FontAllocator& memory, int32_t& errorWord, FontSource* source, int32_t faceIndex)
    {
        return openStyled(memory, errorWord, source, faceIndex, nullptr);
    }
    // Releases everything the face owns (null allowed). The source stays.
    static void close(FontFace* face);
    // Purges every table reader of the face, then flushes the source.
    void purgeTables();

    using ReleaseCallback = void (*)(void* data);
    void setClientData(void* data, ReleaseCallback release);
    void* clientData() const { return m_clientData; }

    // Glyphs and character codes.
    uint32_t glyphIndex(int32_t& errorWord, uint32_t code);
    uint32_t symbolCharacter(int32_t& errorWord, uint32_t code);
    uint32_t variantGlyph(int32_t& errorWord, uint32_t code, uint32_t selector);
    bool isSymbolFont() const { return m_symbolFont; }

    // Metrics.
    uint32_t unitsPerEm() const { return m_head.unitsPerEm; }
    uint32_t advanceWidth(int32_t& errorWord, uint32_t glyph);
    int32_t leftSideBearing(int32_t& errorWord, uint32_t glyph);
    uint32_t advanceHeight(int32_t& errorWord, uint32_t glyph);
    int32_t topSideBearing(int32_t& errorWord, uint32_t glyph);
    int32_t verticalOrigin(int32_t& errorWord, uint32_t glyph);
    int32_t pixelAdvance(int32_t& errorWord, uint32_t glyph, uint32_t pixelSize);
    void kerning(int32_t& errorWord, uint32_t left, uint32_t right, int32_t& x, int32_t& y);
    // Index 0 to 5: ideographic top, centre, bottom, roman, ascent line, descent line.
    int32_t baseline(int32_t& errorWord, uint32_t index, bool vertical);
    // Vertical and horizontal ideographic bottom, vertical and horizontal ideographic top.
    void ideographicBox(int32_t out[4]) const;
    const LineMetrics& lineMetrics() const { return m_lineMetrics; }
    void boundingBox(int32_t out[4]) const;
    const ScriptMetrics& subscriptMetrics() const { return m_subscript; }
    const ScriptMetrics& superscriptMetrics() const { return m_superscript; }
    void underlineMetrics(int32_t& position, int32_t& thickness) const;
    void strikeoutMetrics(int32_t& position, int32_t& size) const;
    int32_t xHeight() const { return m_xHeight; }
    int32_t capHeight() const { return m_capHeight; }

    // Flags and plain values.
    bool hasCff() const { return m_tables[kCff] != nullptr; }
    bool hasGsub() const { return m_tables[kGsub] != nullptr; }
    bool hasGpos() const { return m_tables[kGpos] != nullptr; }
    bool hasKerning() const { return m_tables[kKern] != nullptr; }
    bool hasVerticalMetrics() const { return m_tables[kVmtx] != nullptr; }
    int32_t sourceKind() const;
    uint32_t indexToLocFormat() const { return m_head.indexToLocFormat; }
    bool integerPpem() const { return (m_head.flags & 8) != 0; }
    uint32_t macStyle() const { return m_head.macStyle; }
    int32_t hheaDescender() const { return m_hheaDescender; }
    int32_t weightClass() const { return m_weightClass; }
    int32_t italicAngle() const { return m_italicAngle; }
    uint32_t fixedPitch() const { return m_fixedPitch; }
    int32_t fsType() const { return m_fsType; }
    int32_t serifStyle() const { return m_serifStyle; }
    bool highContrast() const { return m_highContrast; }
    bool syntheticBold() const { return m_syntheticBold; }
    bool syntheticItalic() const { return m_syntheticItalic; }
    int32_t syntheticBoldWidth() const;
    int32_t syntheticBoldHeight() const;

    // Table readers for the glyph code (null where the font lacks the table).
    FontTable* cffTable() const { return m_tables[kCff]; }
    FontTable* maxpTable() const { return m_tables[kMaxp]; }
    FontTable* glyfTable() const { return m_tables[kGlyf]; }
    FontTable* locaTable() const { return m_tables[kLoca]; }
    FontTable* cvtTable() const { return m_tables[kCvt]; }
    FontTable* prepTable() const { return m_tables[kPrep]; }
    FontTable* fpgmTable() const { return m_tables[kFpgm]; }
    FontTable* hdmxTable() const { return m_tables[kHdmx]; }
    FontTable* nameTable() const { return m_tables[kName]; }
    FontTable* kernTable() const { return m_tables[kKern]; }
    FontTable* cmapTable() const { return m_tables[kCmap]; }
    FontTable* gsubTable() const { return m_tables[kGsub]; }
    FontTable* gposTable() const { return m_tables[kGpos]; }
    FontTable* gdefTable() const { return m_tables[kGdef]; }
    FontFace* tableOwner() { return this; }
    GlyphLocations* glyphLocations() const { return m_glyphLocations; }
    CharMap* charMap() const { return m_charMap; }
    // The chosen map's platform and encoding.
    uint32_t charMapPlatform() const { return m_mapPlatform; }
    uint32_t charMapEncoding() const { return m_mapEncoding; }
    FontSource* source() const { return m_source; }
    int32_t faceIndex() const { return m_faceIndex; }
    FontAllocator& allocator() const { return m_memory; }

    // Names (FontNames.cpp): 1 when every name was delivered or none was there, 0 when the client stopped.
    int32_t familyNames(int32_t& errorWord, FamilyNameCallback* callback);
    // Whether the maker's font tool built the font (from the Macintosh version string); computed once.
    int32_t isTypeloomBuilt();

private:
    // The table readers, in the order they are released.
    enum TableSlot {
        kCmap,
        kHmtx,
        kVmtx,
        kGsub,
        kGpos,
        kGdef,
        kVorg,
        kKern,
        kName,
        kCff,
        kLoca,
        kGlyf,
        kHdmx,
        kCvt,
        kPrep,
        kFpgm,
        kMaxp,
        kTableCount
    };

    FontFace(FontAllocator& memory, FontSource* source, int32_t faceIndex)
        : m_memory(memory)
        , m_source(source)
        , m_faceIndex(faceIndex)
    {
    }
    template <typename T, typename... Args> friend T* fontNew(FontAllocator&, Args&&...);
    template <typename T> friend void fontDelete(FontAllocator&, T*);

    FontTable* openTable(int32_t& errorWord, uint32_t tag);
    void readLineAndStyleMetrics(int32_t& errorWord, FontTable* hhea, FontTable* os2, FontTable* post);
    void chooseCharMaps(int32_t& errorWord);
    void computeBaselines(int32_t& errorWord, FontTable* base);
    int32_t defaultMetric(int32_t k) const;

    FontAllocator& m_memory;
    FontSource* m_source;
    int32_t m_faceIndex;
    bool m_syntheticBold = false;
    bool m_syntheticItalic = false;
    void* m_clientData = nullptr;
    ReleaseCallback m_clientRelease = nullptr;
    CharMapDirectory* m_directory = nullptr;
    CharMap* m_charMap = nullptr;
    VariationMap* m_variationMap = nullptr;
    uint32_t m_mapPlatform = 0;
    uint32_t m_mapEncoding = 0;
    uint16_t m_asciiGlyphs[96] = {};
    bool m_symbolFont = false;
    AdvanceReader* m_horizontal = nullptr;
    AdvanceReader* m_vertical = nullptr;
    KerningRecord* m_kerning = nullptr;
    GlyphLocations* m_glyphLocations = nullptr;
    FontTable* m_tables[kTableCount] = {};
    HeadValues m_head;
    LineMetrics m_lineMetrics;
    ScriptMetrics m_subscript;
    ScriptMetrics m_superscript;
    int32_t m_underlinePosition = 0;
    int32_t m_underlineThickness = 0;
    int32_t m_strikeoutPosition = 0;
    int32_t m_strikeoutSize = 0;
    int32_t m_xHeight = 0;
    int32_t m_capHeight = 0;
    bool m_highContrast = false;
    int32_t m_hheaDescender = 0;
    int32_t m_weightClass = -1;
    int32_t m_italicAngle = 0;
    uint32_t m_fixedPitch = 0;
    int32_t m_fsType = 0;
    int32_t m_serifStyle = 0;
    int32_t m_fontToolFlag = -1;
    int32_t m_baselines[12] = {};
};

} // namespace tapestry::fonts
