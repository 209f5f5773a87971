#pragma once

#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class SObject;
struct SCharacter;

// The selection of a static text's characters (kept in the node's auxiliary record).
struct StaticTextSelection {
    // Opaque yellow.
    static constexpr uint32_t kDefaultColor = 0xFFFFFF00;

    uint32_t color = kDefaultColor;
    int32_t length = 0;
    // One byte per character, nonzero when selected (sysAlloc'd, at least one byte).
    uint8_t* flags = nullptr;
    int32_t selectedCount = 0;

    StaticTextSelection() = default;
    ~StaticTextSelection();
    StaticTextSelection(const StaticTextSelection&) = delete;
    StaticTextSelection& operator=(const StaticTextSelection&) = delete;
};

// One glyph of a static text as its walk hands it over.
struct StaticGlyph {
    SObject* node;
    SCharacter* font;
    // 0xAARRGGBB of its text record.
    uint32_t color;
    int32_t glyphIndex;
    // Its place within its text record, from 0.
    int32_t indexInRecord;
    int32_t advance;
    // From the font's units to the walk's space.
    MATRIX matrix;
    bool selected;
    // Its place among the node's glyphs, from 0.
    int32_t number;
    // The text height of its record in twips.
    int32_t textHeight;
};

// Called for every glyph; any answer other than 1 stops the walk.
using StaticGlyphCallback = int32_t (*)(const StaticGlyph& glyph, void* context);

// The box of a glyph in font units (0 to its advance across, from -ascent to descent) for a static
// text's font with layout data (not DefineFont4). False otherwise.
bool staticGlyphFontBox(const SObject* node, const SCharacter* font, int32_t glyphIndex, SRECT& out);
// The smallest character code a DefineFont4 font maps to the glyph, 0xFFFF for none (an index beyond
// the font's glyphs, a font without a face, or a failing lookup).
uint16_t fontGlyphToCode(SCharacter* font, int32_t glyphIndex);

} // namespace tapestry
