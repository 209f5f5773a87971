// OpenType layout with fuzzed tables: the input holds a GSUB, a GPOS and a GDEF table (each after
// its 32-bit big-endian length; a missing or short part leaves that table out). Fixed glyph strings
// (plain, with marks inside clusters, right-to-left) run the usual substitution features, then the
// positioning features, for three scripts. Every input must end with the glyph string intact and
// at most an error in its error word: never a crash, a read outside the tables, a deep recursion or
// unbounded growth.
#include "runtime/fonts/textlayout/OpenTypeLayout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace tapestry::fonts;

namespace {

std::vector<uint8_t> takePart(const uint8_t*& data, size_t& size)
{
    if (size < 4)
        return {};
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

FontTable* tableOver(const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return nullptr;
    int32_t error = 0;
    return FontTable::createMemory(heapFontAllocator(), error, bytes.data(), static_cast<int32_t>(bytes.size()));
}

GlyphString* glyphString(const std::vector<uint16_t>& glyphs, bool marksInside, bool rightToLeft)
{
    int32_t error = 0;
    GlyphString* string = GlyphString::create(heapFontAllocator(), error, rightToLeft ? 1 : 0);
    if (string == nullptr)
        return nullptr;
    std::vector<uint16_t> text(glyphs.size(), 'x');
    string->appendText(text.data(), 0, static_cast<int32_t>(text.size()), decodeUtf16, 0);
    for (int32_t i = 0; i < string->count; ++i) {
        string->glyphs[i].code = glyphs[static_cast<size_t>(i)];
        string->setKind(i, kGlyphGlyph);
        string->glyphs[i].advance = 500 + 10 * i;
        string->setResolvedLevel(i, rightToLeft ? 1 : 0);
        bool starts = !marksInside || i % 3 == 0;
        if (starts)
            string->boundaries[i].word |= boundary::kCluster;
    }
    string->boundaries[string->count].word |= boundary::kCluster;
    return string;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> gsub = takePart(data, size);
    std::vector<uint8_t> gpos = takePart(data, size);
    std::vector<uint8_t> gdef = takePart(data, size);
    LayoutTables tables;
    tables.gsub = tableOver(gsub);
    tables.gpos = tableOver(gpos);
    tables.gdef = tableOver(gdef);
    tables.trueTypeOutlines = true;

    static const uint32_t substitutions[]
        = { openTypeTag("ccmp"), openTypeTag("locl"), openTypeTag("rlig"), openTypeTag("liga"), openTypeTag("clig"),
              openTypeTag("calt"), openTypeTag("init"), openTypeTag("smcp"), openTypeTag("vert") };
    static const uint32_t positions[]
        = { openTypeTag("kern"), openTypeTag("mark"), openTypeTag("mkmk"), openTypeTag("curs"), openTypeTag("dist") };
    static const uint32_t scripts[] = { openTypeTag("latn"), openTypeTag("DFLT"), openTypeTag("arab") };
    const std::vector<uint16_t> strings[] = {
        { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 },
        { 36, 37, 38, 39, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80 },
        { 3, 100, 101, 3, 200, 201, 202, 3, 300, 400, 500, 600, 700, 800, 900, 1000 },
    };
    for (uint32_t script : scripts) {
        for (const auto& glyphs : strings) {
            for (int variant = 0; variant < 3; ++variant) {
                GlyphString* string = glyphString(glyphs, variant >= 1, variant == 2);
                if (string == nullptr)
                    continue;
                int32_t end = string->count;
                end = applyFeatures(tables, openTypeTag("GSUB"), script, openTypeTag("dflt"), substitutions,
                    static_cast<int32_t>(std::size(substitutions)), *string, 0, end, 0, end, nullptr);
                if (string->error == 0 && end >= 0 && end <= string->count)
                    applyFeatures(tables, openTypeTag("GPOS"), script, openTypeTag("dflt"), positions,
                        static_cast<int32_t>(std::size(positions)), *string, 0, end, 0, end, nullptr);
                GlyphString::destroy(string);
            }
        }
    }
    int32_t error = 0;
    int32_t carets[8];
    for (uint32_t glyph = 0; glyph < 64; ++glyph)
        ligatureCarets(error, tables, glyph, carets, 8);
    for (FontTable* table : { tables.gsub, tables.gpos, tables.gdef }) {
        if (table != nullptr)
            table->release();
    }
    return 0;
}
