/*
 * Builds font images in memory from a recipe, so that a test sets just the values it cares about.
 * The table helpers return raw bytes, buildTestFont collects them with an SfntWriter, and
 * OpenedTestFont puts the image behind a memory source and opens a face on it. No outline table is
 * written unless the recipe supplies one among its extra tables.
 */
#pragma once

// Small sfnt images made for the font engine's tests: the header tables with chosen values, and
// character maps of any format given as subtable bytes.

#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "runtime/fonts/sfnt/SfntWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tapestry::fonts::testing {

struct TestFontRecipe {
    uint32_t unitsPerEm = 2048;
    uint32_t macStyle = 0;
    uint32_t glyphCount = 8;
    // When set it must hold three values, as they are read by index. Leaving it unset drops the
    // hmtx table along with hhea.
    std::optional<std::vector<int32_t>> hhea; // ascender, descender, line gap
    // Also read by index, so it needs all three values when set; unset means no OS/2 table.
    std::optional<std::vector<int32_t>> os2Typo; // typo ascender, descender, line gap (OS/2 version 2)
    bool post = true;
    int32_t underlinePosition = -100;
    int32_t underlineThickness = 50;
    // Encoding records: platform, encoding, subtable bytes.
    struct MapRecord {
        uint32_t platform;
        uint32_t encoding;
        std::vector<uint8_t> subtable;
    };
    // Left empty, the font still gets a character map: a default one that buildTestFont adds.
    std::vector<MapRecord> maps;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extraTables;
};

inline std::vector<uint8_t> headTable(uint32_t unitsPerEm, uint32_t macStyle)
{
    FontBytes b;
    // Readers find fields by byte position, so the order and widths matter: unitsPerEm has to land
    // at byte 18 and macStyle at byte 44 of 54. 0x5F0F3CF5 is the magic number the head table
    // requires.
    b.u16(1).u16(0).u32(0x10000).u32(0).u32(0x5F0F3CF5).u16(0).u16(unitsPerEm);
    b.u32(0).u32(0).u32(0).u32(0);
    b.s16(-50).s16(-200).s16(900).s16(800).u16(macStyle).u16(8).s16(2).s16(0).s16(0);
    return b.data();
}

inline std::vector<uint8_t> hheaTable(int32_t ascender, int32_t descender, int32_t lineGap, uint32_t metricCount)
{
    FontBytes b;
    b.u16(1).u16(0).s16(ascender).s16(descender).s16(lineGap).u16(1000);
    // Eleven zero fields put metricCount at byte 34, the last two bytes of the 36-byte table.
    for (int i = 0; i < 11; ++i)
        b.s16(0);
    b.u16(metricCount);
    return b.data();
}

inline std::vector<uint8_t> os2Table(int32_t typoAscender, int32_t typoDescender, int32_t typoLineGap)
{
    FontBytes b;
    b.u16(2).s16(500).u16(400).u16(5).s16(0);
    // The ten values run from 100 to 109, so no two of these fields are alike.
    for (int i = 0; i < 10; ++i)
        b.s16(100 + i);
    b.s16(0);
    for (int i = 0; i < 10; ++i)
        b.u8(0);
    b.u32(0).u32(0).u32(0).u32(0).tag("TEST").u16(0x40).u16(32).u16(127);
    // The typographic values start at byte 68. The two words and five short fields after them
    // bring the table to the 96 bytes of version 2.
    b.s16(typoAscender).s16(typoDescender).s16(typoLineGap).u16(900).u16(300).u32(0).u32(0);
    b.s16(520).s16(700).u16(0).u16(32).u16(0);
    return b.data();
}

inline std::vector<uint8_t> postTable(int32_t underlinePosition, int32_t underlineThickness)
{
    FontBytes b;
    // Version 3 carries no glyph names, so the table is complete after 32 bytes.
    b.u32(0x30000).u32(0).s16(underlinePosition).s16(underlineThickness).u32(0);
    b.u32(0).u32(0).u32(0).u32(0);
    return b.data();
}

inline std::vector<uint8_t> cmapTable(const std::vector<TestFontRecipe::MapRecord>& maps)
{
    FontBytes b;
    b.u16(0).u16(static_cast<uint32_t>(maps.size()));
    // Subtables follow the 4-byte header and the 8-byte records. With two maps the first starts at
    // 20; if it is 262 bytes long, the second starts at 282.
    uint32_t offset = 4 + 8 * static_cast<uint32_t>(maps.size());
    for (const auto& map : maps) {
        b.u16(map.platform).u16(map.encoding).u32(offset);
        offset += static_cast<uint32_t>(map.subtable.size());
    }
    // Must go through the maps in the same order as the loop above, or the offsets would point at
    // the wrong subtables.
    for (const auto& map : maps)
        b.bytes(map.subtable);
    return b.data();
}

// Format 0 mapping the codes given (glyph = code - first + 1 for codes first..last).
inline std::vector<uint8_t> cmapFormat0(uint32_t first, uint32_t last)
{
    FontBytes b;
    // 262 is the whole length: a 6-byte header and one glyph byte for each of 256 codes. Codes
    // outside the range map to glyph 0, and a glyph number has to fit in a byte.
    b.u16(0).u16(262).u16(0);
    for (uint32_t code = 0; code < 256; ++code)
        b.u8(code >= first && code <= last ? code - first + 1 : 0);
    return b.data();
}

// Format 12 with groups of (start, end, first glyph).
inline std::vector<uint8_t> cmapFormat12(const std::vector<std::vector<uint32_t>>& groups)
{
    FontBytes b;
    b.u16(12)
        .u16(0)
        .u32(16 + 12 * static_cast<uint32_t>(groups.size()))
        .u32(0)
        .u32(static_cast<uint32_t>(groups.size()));
    for (const auto& g : groups)
        b.u32(g[0]).u32(g[1]).u32(g[2]);
    return b.data();
}

inline std::vector<uint8_t> buildTestFont(const TestFontRecipe& recipe)
{
    SfntWriter writer(SfntWriter::kTrueTypeVersion);
    writer.addTable("head", headTable(recipe.unitsPerEm, recipe.macStyle));
    if (recipe.hhea)
        writer.addTable("hhea", hheaTable((*recipe.hhea)[0], (*recipe.hhea)[1], (*recipe.hhea)[2], recipe.glyphCount));
    if (recipe.hhea) {
        FontBytes hmtx;
        // One metric per glyph, matching the count given to hheaTable. Advance and bearing differ
        // from glyph to glyph: glyph 3 gets 530 and 3.
        for (uint32_t g = 0; g < recipe.glyphCount; ++g)
            hmtx.u16(500 + 10 * g).s16(static_cast<int32_t>(g));
        writer.addTable("hmtx", hmtx.data());
    }
    if (recipe.os2Typo)
        writer.addTable("OS/2", os2Table((*recipe.os2Typo)[0], (*recipe.os2Typo)[1], (*recipe.os2Typo)[2]));
    if (recipe.post)
        writer.addTable("post", postTable(recipe.underlinePosition, recipe.underlineThickness));
    FontBytes maxp;
    // Version 0.5 of maxp holds nothing but the glyph count.
    maxp.u32(0x5000).u16(recipe.glyphCount);
    writer.addTable("maxp", maxp.data());
    // Copied because the recipe is const and a default may be added: a Windows Unicode map from
    // 0x41 to 0x47 onto glyphs 1 to 7, which fits the default count of 8.
    std::vector<TestFontRecipe::MapRecord> maps = recipe.maps;
    if (maps.empty())
        maps.push_back({ 3, 1, cmapFormat0(0x41, 0x47) });
    writer.addTable("cmap", cmapTable(maps));
    for (const auto& [tag, bytes] : recipe.extraTables)
        writer.addTable(tag, bytes);
    return writer.image();
}

// A test font built from its recipe, held in a memory source and opened as a face (null on failure,
// with the error in error).
struct OpenedTestFont {
    explicit OpenedTestFont(const TestFontRecipe& recipe, const StyleRequest* request = nullptr)
        : image(buildTestFont(recipe))
    {
        source = createMemoryFontSource(
            heapFontAllocator(), error, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory);
        // Without a source, face stays null and error keeps the source's failure.
        if (source)
            face = FontFace::openStyled(heapFontAllocator(), error, source, 0, request);
    }
    ~OpenedTestFont()
    {
        // The face is closed before the source it was opened on is released. The image is a
        // member, so its bytes outlive both steps.
        FontFace::close(face);
        if (source)
            source->release();
    }
    // A copy would close the same face and release the same source a second time.
    OpenedTestFont(const OpenedTestFont&) = delete;
    OpenedTestFont& operator=(const OpenedTestFont&) = delete;

    std::vector<uint8_t> image;
    int32_t error = 0;
    MemoryFontSource* source = nullptr;
    FontFace* face = nullptr;
};

} // namespace tapestry::fonts::testing
