#pragma once

#include "runtime/text/distancefield/CrispRecords.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tapestry {

class Crisp;
class RasterHost;
struct SCharacter;

// Builds the distance-field engine's outline of one glyph of a font character: from the shape
// records of a DefineFont, DefineFont2 or DefineFont3 font, or from the font engine for DefineFont4
// fonts and fonts made from engine faces. Outlines use a 1024-unit em with y growing upward.
// Lives for one glyph request; the outline is its own.
class GlyphOutlineBuilder {
public:
    GlyphOutlineBuilder(Crisp* crisp, SCharacter* font, uint16_t glyphCode);
    virtual ~GlyphOutlineBuilder();
    GlyphOutlineBuilder(const GlyphOutlineBuilder&) = delete;
    GlyphOutlineBuilder& operator=(const GlyphOutlineBuilder&) = delete;

    // From the font's shape records: true when an outline of at least two commands was built.
    // Malformed font data asks the host to abort the movie; a code the font lacks only fails.
    bool fromShapeGlyph(RasterHost& host);
    // From the font engine, asked for the outline at resolution pixels per em (1024 when no grid
    // fitting applies): true when an outline was built.
    bool fromFontFace(float resolution);
    // Copies the font's alignment-zone record of the outline's character code into its alignment
    // block, or zeros.
    static void attachAlignZones(SCharacter* font, CrispOutline& outline);
    void releaseOutline();

    // Null until built.
    CrispOutline* outline() { return m_built ? &m_outline : nullptr; }
    uint32_t moveCount() const { return m_moveCount; }

private:
    void finish(float minX, float minY, float maxX, float maxY);

    Crisp* m_crisp;
    SCharacter* m_font;
    uint16_t m_glyphCode;
    bool m_built = false;
    uint32_t m_moveCount = 0;
    CrispOutline m_outline;
    std::vector<CrispCommand> m_commands;
};

// Paul Hsieh's SuperFastHash (16-bit little-endian reads, seeded with the length) with the
// avalanche h ^= h << 3; h += h >> 5; h ^= h << 2; h += h >> 15; h ^= h << 10. 0 for no bytes.
uint32_t superFastHash(const uint8_t* data, size_t length);

// The identity of a font in glyph cache keys, cached in the font (0 when it cannot be computed, and
// then computed again next time): the hash of a DefineFont4 font's file, the engine face's identity
// of a font made from one, and otherwise the hash of the glyph shape records, so that fonts with the
// same glyph shapes share cache entries. Malformed glyph data asks the host to abort.
uint32_t fontContentHash(SCharacter* font, RasterHost& host);

} // namespace tapestry
