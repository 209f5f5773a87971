// Shaping with fuzzed layout tables: the input holds a GSUB, a GPOS and a GDEF table (each after its
// 32-bit big-endian length; a missing or short part leaves that table out), which go into a minimal
// font (head, hhea, hmtx, maxp and a character map of Latin, Greek and Cyrillic letters). Fixed
// strings (plain, with combining marks, right-to-left, capitals and small capitals) are analysed and
// shaped with it, and the layout engine also runs its usual features over fixed glyph strings.
// Every input must end with the glyph strings intact and at most an error in their error words:
// never a crash, a read outside the tables, a deep recursion or unbounded growth.
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "runtime/fonts/sfnt/SfntWriter.h"
#include "runtime/fonts/textlayout/OpenTypeLayout.h"
#include "runtime/fonts/textlayout/Shaping.h"
#include "runtime/fonts/textlayout/TextAnalysis.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace tapestry::fonts;

namespace {

// Shared by hhea's metric count, hmtx, maxp and the cmap groups, which have to agree. The second
// glyph string in runFeatures goes past it on purpose or not at all: its codes from 400 up name
// glyphs the font doesn't have, so raising this count changes what that string covers.
constexpr uint32_t kGlyphCount = 400;

// Cuts the next part off the front of the input, moving the caller's pointer and size past it.
// With fewer than four bytes left it returns nothing and moves nothing, so later calls come back
// empty too. A length beyond the input is cut to what remains: 00 00 00 05 AA BB gives the two
// bytes AA BB.
std::vector<uint8_t> takePart(const uint8_t*& data, size_t& size)
{
    if (size < 4)
        return {};
    // Widened before shifting, since a first byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    size_t length = static_cast<size_t>(data[0]) << 24 | static_cast<size_t>(data[1]) << 16
        | static_cast<size_t>(data[2]) << 8 | data[3];
    data += 4;
    size -= 4;
    if (length > size)
        length = size;
    std::vector<uint8_t> part(data, data + length);
    data += length;
    size -= length;
    return part;
}

// The minimal font: ASCII, Latin-1 and the Greek and Cyrillic blocks map to consecutive glyphs.
std::vector<uint8_t> minimalFont(
    const std::vector<uint8_t>& gsub, const std::vector<uint8_t>& gpos, const std::vector<uint8_t>& gdef)
{
    SfntWriter writer(SfntWriter::kTrueTypeVersion);
    FontBytes head;
    // Fields are appended bare, in the order the table format sets, so a dropped or added one
    // shifts all that follow.
    head.u16(1).u16(0).u32(0x10000).u32(0).u32(0x5F0F3CF5).u16(0).u16(1000);
    head.u32(0).u32(0).u32(0).u32(0);
    head.s16(-50).s16(-200).s16(900).s16(800).u16(0).u16(8).s16(2).s16(0).s16(0);
    writer.addTable("head", head.data());
    FontBytes hhea;
    hhea.u16(1).u16(0).s16(800).s16(-200).s16(0).u16(1000);
    for (int i = 0; i < 11; ++i)
        hhea.s16(0);
    // One full metric record per glyph; hmtx below must write exactly this many.
    hhea.u16(kGlyphCount);
    writer.addTable("hhea", hhea.data());
    FontBytes hmtx;
    // Every seventh glyph is 1000 wide, the widest advance and the one hhea states; the rest
    // differ, as glyph 1 with 301 and glyph 398 with 698.
    for (uint32_t g = 0; g < kGlyphCount; ++g)
        hmtx.u16(g % 7 == 0 ? 1000 : 300 + g).s16(0);
    writer.addTable("hmtx", hmtx.data());
    FontBytes maxp;
    // Version 0.5 of maxp ends after the glyph count, so no outline limits follow.
    maxp.u32(0x5000).u16(kGlyphCount);
    writer.addTable("maxp", maxp.data());
    // First code, last code, first glyph, in ascending code order as the format requires. The
    // glyph runs are 1 to 224, 225 to 336, 50 to 193 and 140 to 235, so Greek and Cyrillic letters
    // share glyphs with Latin ones, and all stay below kGlyphCount.
    const uint32_t groups[][3]
        = { { 0x20, 0xFF, 1 }, { 0x300, 0x36F, 225 }, { 0x370, 0x3FF, 50 }, { 0x400, 0x45F, 140 } };
    FontBytes cmap;
    cmap.u16(0).u16(1).u16(3).u16(10).u32(12);
    // The length is a 16-byte header plus 12 bytes a group, 64 here; a new group means changing
    // both fours.
    cmap.u16(12).u16(0).u32(16 + 12 * 4).u32(0).u32(4);
    for (const auto& g : groups)
        cmap.u32(g[0]).u32(g[1]).u32(g[2] % kGlyphCount);
    writer.addTable("cmap", cmap.data());
    if (!gsub.empty())
        writer.addTable("GSUB", gsub);
    if (!gpos.empty())
        writer.addTable("GPOS", gpos);
    if (!gdef.empty())
        writer.addTable("GDEF", gdef);
    return writer.image();
}

// Shapes each text three ways: as it is, with a typographic case set on every glyph, and in a
// string created right-to-left. The error word isn't examined, because an error is an allowed
// outcome.
void shapeFixedText(FontFace* face)
{
    static const std::u16string texts[] = {
        u"office affluent AVATAR fjord, 1/2 \u00E9t\u00E9",
        u"e\u0301\u0323 a\u0300\u0308 \u03B1\u0301\u0345 \u0438\u0306",
        u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u0421\u044A\u0435\u0448\u044C",
    };
    for (const std::u16string& text : texts) {
        for (int variant = 0; variant < 3; ++variant) {
            int32_t error = 0;
            GlyphString* string = GlyphString::create(heapFontAllocator(), error, variant == 2 ? 1 : 0);
            if (string == nullptr)
                continue;
            string->appendText(
                reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()), decodeUtf16, 0);
            for (int32_t i = 0; i < string->count; ++i) {
                string->glyphs[i].font = face;
                string->glyphs[i].fontSize = 12 * 2048;
                if (variant == 1)
                    string->setTypographicCase(i, 4);
            }
            analyseText(*string, 0, string->count);
            shapeText(*string, 0, string->count, nullptr, 0);
            GlyphString::destroy(string);
        }
    }
}

// Builds a string of given glyph indices without going through the character map. The caller owns
// the result and must destroy it; null means it could not be created.
GlyphString* glyphString(const std::vector<uint16_t>& glyphs, bool marksInside, bool rightToLeft)
{
    int32_t error = 0;
    GlyphString* string = GlyphString::create(heapFontAllocator(), error, rightToLeft ? 1 : 0);
    if (string == nullptr)
        return nullptr;
    // One placeholder letter per glyph gives the string its entries; the loop then overwrites each
    // code and marks it as a glyph index.
    std::vector<uint16_t> text(glyphs.size(), 'x');
    string->appendText(text.data(), 0, static_cast<int32_t>(text.size()), decodeUtf16, 0);
    for (int32_t i = 0; i < string->count; ++i) {
        string->glyphs[i].code = glyphs[static_cast<size_t>(i)];
        string->setKind(i, kGlyphGlyph);
        string->glyphs[i].advance = 500 + 10 * i;
        string->setResolvedLevel(i, rightToLeft ? 1 : 0);
        // With marksInside, only entries 0, 3, 6 and so on get the flag here, leaving the two
        // after each inside its cluster.
        if (!marksInside || i % 3 == 0)
            string->boundaries[i].word |= boundary::kCluster;
    }
    // Boundaries have one more entry than glyphs, and this one closes the last cluster.
    string->boundaries[string->count].word |= boundary::kCluster;
    return string;
}

void runFeatures(const LayoutTables& tables)
{
    static const uint32_t substitutions[]
        = { openTypeTag("ccmp"), openTypeTag("locl"), openTypeTag("rlig"), openTypeTag("liga"), openTypeTag("clig"),
              openTypeTag("calt"), openTypeTag("init"), openTypeTag("smcp"), openTypeTag("vert") };
    static const uint32_t positions[]
        = { openTypeTag("kern"), openTypeTag("mark"), openTypeTag("mkmk"), openTypeTag("curs"), openTypeTag("dist") };
    static const uint32_t scripts[] = { openTypeTag("latn"), openTypeTag("arab") };
    const std::vector<uint16_t> strings[] = {
        { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 },
        { 3, 100, 101, 3, 200, 201, 202, 3, 300, 400, 500, 600, 700, 800, 900, 1000 },
    };
    for (uint32_t script : scripts) {
        for (const auto& glyphs : strings) {
            for (int variant = 1; variant < 3; ++variant) {
                GlyphString* string = glyphString(glyphs, true, variant == 2);
                if (string == nullptr)
                    continue;
                int32_t end = string->count;
                // Substitution can change the string's length, so the returned end, not the old
                // count, bounds the positioning pass.
                end = applyFeatures(tables, openTypeTag("GSUB"), script, openTypeTag("dflt"), substitutions,
                    static_cast<int32_t>(std::size(substitutions)), *string, 0, end, 0, end, nullptr);
                if (string->error == 0 && end >= 0 && end <= string->count)
                    applyFeatures(tables, openTypeTag("GPOS"), script, openTypeTag("dflt"), positions,
                        static_cast<int32_t>(std::size(positions)), *string, 0, end, 0, end, nullptr);
                GlyphString::destroy(string);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Separate statements fix the order GSUB, GPOS, GDEF; as arguments of one call, their
    // evaluation order would be unspecified.
    std::vector<uint8_t> gsub = takePart(data, size);
    std::vector<uint8_t> gpos = takePart(data, size);
    std::vector<uint8_t> gdef = takePart(data, size);
    std::vector<uint8_t> image = minimalFont(gsub, gpos, gdef);
    int32_t error = 0;
    MemoryFontSource* source = createMemoryFontSource(
        heapFontAllocator(), error, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory);
    FontFace* face = source != nullptr ? FontFace::open(heapFontAllocator(), error, source, 0) : nullptr;
    if (face != nullptr) {
        shapeFixedText(face);
        LayoutTables tables = LayoutTables::of(*face);
        runFeatures(tables);
        int32_t caretError = 0;
        int32_t carets[8];
        for (uint32_t glyph = 0; glyph < 64; ++glyph)
            ligatureCarets(caretError, tables, glyph, carets, 8);
    }
    // The face was opened over the source, so it is closed first; image outlives both.
    FontFace::close(face);
    if (source != nullptr)
        source->release();
    return 0;
}
