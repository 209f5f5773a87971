#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"

namespace tapestry::moviefile {

// A font of DefineFont2 or DefineFont3: its flags (bit 7 layout, bit 3 wide offsets, bit 2 wide
// codes, bits 1 and 0 italic and bold), the name, one shape record run and one code per glyph, and
// with layout the metrics, advances, bounds and kerning pairs.
struct FontDefinition {
    struct Kerning {
        uint16_t code1;
        uint16_t code2;
        int16_t adjustment;
    };

    uint16_t id = 1;
    uint8_t flags = 0;
    uint8_t language = 1;
    std::string name;
    std::vector<std::vector<uint8_t>> glyphShapes;
    std::vector<uint16_t> codes;
    int16_t ascent = 0;
    int16_t descent = 0;
    int16_t leading = 0;
    std::vector<int16_t> advances;
    std::vector<SRECT> bounds;
    std::vector<Kerning> kerning;
};

// DefineFont2/3 (offset table with the code table offset as its last entry, shapes, codes, layout).
std::vector<uint8_t> defineFont2Body(const FontDefinition& font);
// DefineFont: id, the 16-bit offset table and the glyph shapes (the codes go into DefineFontInfo).
std::vector<uint8_t> defineFontBody(const FontDefinition& font);
// DefineFontInfo (or DefineFontInfo2 with the language): font id, name, flags and the codes (16
// bits when flags bit 0 is set, else 8).
std::vector<uint8_t> defineFontInfoBody(
    uint16_t fontId, const std::string& name, uint8_t flags, std::span<const uint16_t> codes, int32_t language = -1);
// DefineFont4: id, flags, the NUL-terminated name and the font file.
std::vector<uint8_t> defineFont4Body(
    uint16_t id, uint8_t flags, const std::string& name, std::span<const uint8_t> fontFile);

// One glyph of DefineFontAlignZones: the zone-data count, the zone words written (count of them) and
// the mask.
struct AlignZoneEntry {
    uint8_t count;
    std::vector<uint32_t> zoneWords;
    uint8_t mask;
};
std::vector<uint8_t> defineFontAlignZonesBody(
    uint16_t fontId, uint8_t tableHint, const std::vector<AlignZoneEntry>& glyphs);

// One TEXTRECORD of DefineText or DefineText2: the font (with its height), colour and offsets when
// given, then the glyphs as (index, advance) pairs.
struct TextRecord {
    std::optional<uint16_t> fontId;
    uint16_t height = 0;
    // 0xAARRGGBB (RGB only in DefineText).
    std::optional<uint32_t> color;
    std::optional<int16_t> x;
    std::optional<int16_t> y;
    std::vector<std::pair<uint32_t, int32_t>> glyphs;
};
// DefineText (RGB colours) or DefineText2 (withAlpha, RGBA): id, bounds, matrix, the glyph and advance
// bit counts that hold every entry, the records and the end byte.
std::vector<uint8_t> defineTextBody(
    uint16_t id, const SRECT& bounds, const MATRIX& matrix, const std::vector<TextRecord>& records, bool withAlpha);

// DefineEditText: id, bounds, the flag word, then the fields its flags announce (font id and height,
// RGBA colour, maximum length, layout), the variable name and the initial text. The flag bits that
// announce a field are set from the fields given; the others (word wrap 0x40, multiline 0x20,
// password 0x10, read-only 0x8, autosize 0x4000, no-select 0x1000, border 0x800, HTML 0x200,
// embedded fonts 0x100) come from flags.
struct EditTextDefinition {
    struct Layout {
        uint8_t align = 0;
        uint16_t leftMargin = 0;
        uint16_t rightMargin = 0;
        int16_t indent = 0;
        int16_t leading = 0;
    };

    uint16_t id = 1;
    SRECT bounds {};
    uint16_t flags = 0;
    std::optional<uint16_t> fontId;
    // Without a font id, the class name of a font in newer-model content.
    std::optional<std::string> fontClass;
    uint16_t fontHeight = 0;
    // 0xAARRGGBB.
    std::optional<uint32_t> color;
    std::optional<uint16_t> maxLength;
    std::optional<Layout> layout;
    std::string variableName;
    std::optional<std::string> initialText;
};
std::vector<uint8_t> defineEditTextBody(const EditTextDefinition& field);

// DefineBitsLossless (RGB, each pixel's first byte 0xff) or DefineBitsLossless2 (withAlpha, ARGB
// premultiplied by its alpha) of format 5: id, format, width, height and the zlib-compressed rows of
// width * height pixels given as 0xAARRGGBB, unpremultiplied.
std::vector<uint8_t> defineBitsLosslessBody(
    uint16_t id, uint16_t width, uint16_t height, std::span<const uint32_t> argb, bool withAlpha);

// DefineSound: id, format byte, sample count, for MP3 (format nibble 2) the seek samples, the data.
std::vector<uint8_t> defineSoundBody(
    uint16_t id, uint8_t format, uint32_t sampleCount, std::span<const uint8_t> data, int16_t seekSamples = 0);
// SoundStreamHead and SoundStreamHead2: playback format, stream format, samples per block, for MP3
// the seek samples.
std::vector<uint8_t> soundStreamHeadBody(
    uint8_t playbackFormat, uint8_t streamFormat, uint16_t samplesPerBlock, int16_t seekSamples = 0);
// SoundStreamBlock of MP3 data: the block's samples and seek count, then the frames.
std::vector<uint8_t> mp3StreamBlockBody(uint16_t sampleCount, int16_t seekSamples, std::span<const uint8_t> frames);

} // namespace tapestry::moviefile
