#pragma once

#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tapestry {

class SObject;
class TagReader;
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

// What a script learns of one glyph of a static text (TextSnapshot's run information): lengths in
// pixels, the glyph matrix with the text height's font scale taken out (a 1024-unit em).
struct StaticGlyphRunInfo {
    // The font's name, when it has one.
    std::optional<std::string> font;
    uint32_t color = 0;
    int32_t indexInRun = 0;
    double height = 0;
    double a = 0, b = 0, c = 0, d = 0, tx = 0, ty = 0;
    bool selected = false;
    // The glyph box's corners (SRECT::getPoint 0 to 3) through the glyph matrix, x then y of each.
    bool hasBox = false;
    double corners[8] = {};
};

// The head of one text record of a static text. Fields a record leaves out keep the values the
// previous record gave (the same head is read again for every record).
struct StaticTextRecord {
    uint8_t flags = 0;
    int32_t fontId = -1;
    // 0xAARRGGBB (alpha 255 for the RGB colours of DefineText).
    uint32_t color = 0xFF000000;
    int32_t x = 0;
    int32_t y = 0;
    int32_t height = 0;
    int32_t glyphCount = 0;

    // Bits of the flags: what the record gives.
    static constexpr uint8_t kHasFont = 0x08;
    static constexpr uint8_t kHasColor = 0x04;
    static constexpr uint8_t kHasY = 0x02;
    static constexpr uint8_t kHasX = 0x01;
};

// A reader over a static text's data standing at its glyph and advance bit counts (after its text
// matrix, read into textMatrix). False when the character has no data.
bool openStaticText(const SCharacter* text, TagReader& reader, MATRIX& textMatrix);
// Reads the next record's head from the byte boundary, leaving the reader at its glyph entries. False
// at the end of the records (flags 0) or, with the reader's overrun flag set, at the end of the data.
bool readStaticTextRecord(TagReader& reader, bool rgba, StaticTextRecord& record);

// Called for every glyph; any answer other than 1 stops the walk.
using StaticGlyphCallback = int32_t (*)(const StaticGlyph& glyph, void* context);

// The box of a glyph in font units (0 to its advance across, from -ascent to descent) for a static
// text's font with layout data (not DefineFont4). False otherwise.
bool staticGlyphFontBox(const SObject* node, const SCharacter* font, int32_t glyphIndex, SRECT& out);
// The smallest character code a DefineFont4 font maps to the glyph, 0xFFFF for none (an index beyond
// the font's glyphs, a font without a face, or a failing lookup).
uint16_t fontGlyphToCode(SCharacter* font, int32_t glyphIndex);

} // namespace tapestry
