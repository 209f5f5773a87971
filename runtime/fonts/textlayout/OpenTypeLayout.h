#pragma once

#include "runtime/fonts/sfnt/FontTable.h"
#include "runtime/fonts/textlayout/GlyphString.h"

#include <cstdint>

// OpenType layout: features found through the script and language system of a GSUB or GPOS table,
// their lookups put in order and run over a range of glyph records, with the GDEF glyph classes,
// mark attachment classes and mark filtering sets deciding which glyphs a lookup steps over.
namespace tapestry::fonts {

class FontFace;

// The layout tables of a face (any may be null).
struct LayoutTables {
    FontTable* gsub = nullptr;
    FontTable* gpos = nullptr;
    FontTable* gdef = nullptr;
    bool trueTypeOutlines = false;
    // Whether the maker's font tool built the font: its chained rules of format 3 list the backtrack
    // coverages the other way round.
    bool typeloomBuilt = false;

    static LayoutTables of(FontFace& face);
};

// The client's filter: asked with the glyphs a subtable matched before it acts; nonzero lets it act.
struct LayoutFilter {
    int32_t (*allow)(LayoutFilter* filter, GlyphString& string, const int32_t* indices, int32_t count,
        const uint16_t* featurePositions, int32_t featureCount);
};

// Nested contextual lookups go at most this deep; a deeper one ends with a class 7 error.
constexpr int32_t kMaxLookupNesting = 16;

// 1 when the table's ScriptList holds the script tag (no "DFLT" fallback).
int32_t hasScript(int32_t& errorWord, const LayoutTables& tables, bool gsub, uint32_t script);
// 1 when at least one requested feature has a lookup.
int32_t hasFeatureLookups(const LayoutTables& tables, FontAllocator& memory, int32_t& errorWord, uint32_t tableTag,
    uint32_t script, uint32_t language, const uint32_t* features, int32_t count);
// Runs the features' lookups over [rangeStart, rangeEnd) and returns the new range end; errors go
// to the glyph string's error word.
int32_t applyFeatures(const LayoutTables& tables, uint32_t tableTag, uint32_t script, uint32_t language,
    const uint32_t* features, int32_t count, GlyphString& string, int32_t contextStart, int32_t contextEnd,
    int32_t rangeStart, int32_t rangeEnd, LayoutFilter* filter);
// The ligature caret coordinates of a glyph: the count (written when it fits), 0 without data, -1 after an error.
int32_t ligatureCarets(int32_t& errorWord, const LayoutTables& tables, uint32_t glyph, int32_t* out, int32_t capacity);

// Coverage index of the glyph (0xFFFF when not covered) and ClassDef class (0 when not listed).
uint32_t coverageIndexOf(int32_t& errorWord, FontTable& table, uint32_t offset, uint32_t glyph);
uint32_t classOf(int32_t& errorWord, FontTable& table, uint32_t offset, uint32_t glyph);

} // namespace tapestry::fonts
