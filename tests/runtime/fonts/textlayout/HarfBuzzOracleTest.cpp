// Shaping of Latin, Greek, Cyrillic, Arabic and Thai text on installed fonts against HarfBuzz:
// glyphs, clusters, advances and offsets in font units (the font size is set to one em so that scaling keeps them).
// HarfBuzz runs with the features this pipeline applies to these scripts and no others.
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "runtime/fonts/textlayout/Shaping.h"
#include "runtime/fonts/textlayout/TextAnalysis.h"
#include "tests/runtime/fonts/textlayout/TextLayoutTestSupport.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace tapestry::fonts {
namespace {

using testing::CountingAllocator;
using testing::stringOf;

// Common form for the output of both shapers. Equality compares all five fields, so a difference
// in cluster or offset fails a test as much as a wrong glyph.
struct ShapedGlyph {
    uint32_t glyph;
    uint32_t cluster;
    int32_t advance;
    int32_t xOffset;
    int32_t yOffset;
    bool operator==(const ShapedGlyph&) const = default;
};

// GoogleTest uses this operator to print the values of a failed comparison; the SHOW_SHAPES output
// uses it too.
std::ostream& operator<<(std::ostream& out, const ShapedGlyph& g)
{
    return out << "{" << g.glyph << " @" << g.cluster << " adv " << g.advance << " off " << g.xOffset << ","
               << g.yOffset << "}";
}

// Opens one font file for both shapers over the same bytes. HarfBuzz's read-only mode does not
// copy them, so the vector must keep its storage until the destructor body has released both
// fonts; members are destroyed only after that body.
class InstalledFont {
public:
    explicit InstalledFont(const char* path)
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        int32_t error = 0;
        source = createMemoryFontSource(
            heapFontAllocator(), error, bytes.data(), static_cast<uint32_t>(bytes.size()), FontSource::kMemory);
        // A source that cannot be created leaves the face null, which the comparing loops assert
        // against before shaping.
        face = source != nullptr ? FontFace::open(heapFontAllocator(), error, source, 0) : nullptr;
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
            static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* hbFace = hb_face_create(blob, 0);
        hbFont = hb_font_create(hbFace);
        // HarfBuzz objects are reference counted: the font holds the face and the face holds the
        // blob, so the local references can be dropped here.
        hb_face_destroy(hbFace);
        hb_blob_destroy(blob);
        // A scale of one em in font units makes HarfBuzz report positions in those units, matching
        // the font size set in ours().
        if (face != nullptr)
            hb_font_set_scale(hbFont, static_cast<int>(face->unitsPerEm()), static_cast<int>(face->unitsPerEm()));
    }
    ~InstalledFont()
    {
        hb_font_destroy(hbFont);
        // The face was opened on the source, so it is closed before the source is released.
        FontFace::close(face);
        if (source != nullptr)
            source->release();
    }
    std::vector<uint8_t> bytes;
    MemoryFontSource* source = nullptr;
    FontFace* face = nullptr;
    hb_font_t* hbFont = nullptr;
};

// Runs this pipeline over one text: fill in the records, analyse, shape, then copy the results out
// before the string is destroyed.
std::vector<ShapedGlyph> ours(FontFace* face, const std::u32string& text)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, text);
    const LocaleRecord* english = lookupLocale("en", 2, nullptr, 0);
    // Font, size and locale belong to each glyph record and have to be set before shaping. With
    // the size equal to unitsPerEm, scaling from font units changes nothing.
    for (int32_t i = 0; i < string->count; ++i) {
        string->glyphs[i].font = face;
        string->glyphs[i].fontSize = static_cast<int32_t>(face->unitsPerEm());
        string->glyphs[i].locale = english;
    }
    // Analysis comes first because shaping works on the analysed records.
    analyseText(*string, 0, string->count);
    shapeText(*string, 0, string->count, nullptr, 0);
    std::vector<ShapedGlyph> result;
    for (int32_t i = 0; i < string->count; ++i) {
        // The index is read from the first glyph of the cluster, so a mark reports its base's
        // position. It counts UTF-16 units where HarfBuzz counts code points; the two agree
        // because the texts here stay below U+10000.
        int32_t start = string->clusterStart(i);
        result.push_back(
            { string->glyphs[i].code, static_cast<uint32_t>(GlyphString::textIndexOf(string->boundaries[start].word)),
                string->glyphs[i].advance, string->extra(i).xPlacement, string->extra(i).yPlacement });
    }
    // A shaping failure is reported here, apart from any mismatch in the glyphs returned.
    EXPECT_EQ(string->error, 0);
    GlyphString::destroy(string);
    return result;
}

// The features this pipeline leaves off for Latin, Greek and Cyrillic.
const std::vector<const char*> kSimpleScriptsOff
    = { "calt", "rclt", "curs", "dist", "abvm", "blwm", "frac", "numr", "dnom" };

// HarfBuzz's glyphs in logical order (a right-to-left run comes back reversed), with the listed
// features switched off; marks count in their base's cluster, as in this pipeline.
std::vector<ShapedGlyph> harfBuzz(
    hb_font_t* font, const std::u32string& text, const std::vector<const char*>& off = kSimpleScriptsOff)
{
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()), static_cast<int>(text.size()), 0,
        static_cast<int>(text.size()));
    // Guessing derives script and direction from the text but takes the language from the process
    // locale, so the language is set afterwards to match the English locale used in ours().
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_language(buffer, hb_language_from_string("en", -1));
    // This level merges marks into the cluster of their base and keeps cluster values monotone,
    // which makes them comparable with clusterStart().
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
    std::vector<hb_feature_t> features;
    for (const char* f : off) {
        hb_feature_t feature;
        hb_feature_from_string(f, -1, &feature);
        // Parsing a bare tag yields value 1, feature on, over the whole buffer; zero switches it
        // off.
        feature.value = 0;
        features.push_back(feature);
    }
    hb_shape(font, buffer, features.data(), static_cast<unsigned>(features.size()));
    if (hb_buffer_get_direction(buffer) == HB_DIRECTION_RTL)
        hb_buffer_reverse(buffer);
    unsigned count = 0;
    // Both arrays belong to the buffer, so they are fetched after any reversal and copied before
    // it is destroyed.
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
    std::vector<ShapedGlyph> result;
    for (unsigned i = 0; i < count; ++i)
        result.push_back(
            { info[i].codepoint, info[i].cluster, position[i].x_advance, position[i].x_offset, position[i].y_offset });
    hb_buffer_destroy(buffer);
    return result;
}

TEST(HarfBuzzOracleTest, LatinGreekAndCyrillicShapeAlike)
{
    const char* fonts[] = { "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf" };
    // The samples hold sequences that fonts often ligate, such as ffi and ffl, pairs that are
    // often kerned, such as AV, To and LT, and precomposed accented letters.
    const std::u32string texts[] = {
        U"The quick brown fox jumps over the lazy dog.",
        U"office affluent fjord, AVATAR Type Wave: \"yes\" 1,234.50 (x) [y] {z}",
        U"Ta Te To Va Ve Vo Ya Yo LT LY P. F, r. y, AV AW AY",
        U"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5, \u03A4\u03AC\u03BE\u03B7 "
        U"\u0391\u03A5",
        U"\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 \u044D\u0442\u0438\u0445 "
        U"\u043C\u044F\u0433\u043A\u0438\u0445 \u0413\u0410\u0412\u0423",
        U"na\u00EFve caf\u00E9 \u00C5ngstr\u00F6m \u0141\u00F3d\u017A",
    };
    for (const char* path : fonts) {
        InstalledFont font(path);
        // A font that is not installed fails the test here and ends it; it is not skipped.
        ASSERT_NE(font.face, nullptr) << path;
        for (const std::u32string& text : texts) {
            std::vector<ShapedGlyph> expected = harfBuzz(font.hbFont, text);
            std::vector<ShapedGlyph> got = ours(font.face, text);
            if (getenv("SHOW_SHAPES")) {
                for (const ShapedGlyph& g : got)
                    std::cout << g << " ";
                std::cout << "\n";
            }
            // The length is written before std::hex takes effect, so it prints in decimal and only
            // the code point in hexadecimal.
            EXPECT_EQ(got, expected) << path << " text of " << text.size() << " characters starting U+" << std::hex
                                     << static_cast<uint32_t>(text[0]);
        }
    }
}

// With compareClusters off the cluster values are left out: this pipeline keeps an Indic conjunct
// in one cluster where HarfBuzz splits it at the virama.
void expectShapesAlike(const char* path, const std::vector<std::u32string>& texts, const std::vector<const char*>& off,
    bool compareClusters = true)
{
    InstalledFont font(path);
    // A fatal assertion returns only from this helper, so a caller with several fonts goes on to
    // the next one.
    ASSERT_NE(font.face, nullptr) << path;
    for (const std::u32string& text : texts) {
        std::vector<ShapedGlyph> expected = harfBuzz(font.hbFont, text, off);
        std::vector<ShapedGlyph> got = ours(font.face, text);
        // Both vectors are changed in place through pointers. Setting the clusters to 0 on both
        // sides takes them out of the equality test while glyphs, advances and offsets still
        // count.
        for (auto* glyphs : { &expected, &got }) {
            for (ShapedGlyph& g : *glyphs)
                g.cluster = compareClusters ? g.cluster : 0;
        }
        // With SHOW_SHAPES set, the first line is this pipeline's result and the second
        // HarfBuzz's.
        if (getenv("SHOW_SHAPES")) {
            for (const ShapedGlyph& g : got)
                std::cout << g << " ";
            std::cout << "\n";
            for (const ShapedGlyph& g : expected)
                std::cout << g << " ";
            std::cout << "\n";
        }
        EXPECT_EQ(got, expected) << path << " text of " << text.size() << " characters starting U+" << std::hex
                                 << static_cast<uint32_t>(text[0]);
    }
}

TEST(HarfBuzzOracleTest, ArabicShapesAlike)
{
    const char* naskh = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";
    // Unlike the default list, this one leaves calt and curs on, so contextual alternates and
    // cursive attachment are compared as well. The texts cover vowel marks, joining forms and lam
    // followed by alef, which fonts usually draw as one ligature.
    expectShapesAlike(naskh,
        {
            U"\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064E\u0647\u0650",
            U"\u0643\u062A\u0627\u0628 \u0645\u062F\u0631\u0633\u0629 \u0641\u064A \u0627\u0644\u0628\u064A\u062A",
            U"\u0634\u0645\u0633 \u0642\u0645\u0631 \u0646\u062C\u0645\u0629",
            U"\u0644\u0627",
            U"\u0627\u0644\u0633\u0644\u0627\u0645",
        },
        { "frac", "numr", "dnom", "stch", "rclt", "dist", "abvm", "blwm" });
}

TEST(HarfBuzzOracleTest, ThaiShapesAlike)
{
    // U+0E33 after a tone mark is the difficult case: HarfBuzz splits it into U+0E4D and U+0E32
    // and puts the first before the tone mark. The features switched off are the same nine as in
    // the default list.
    expectShapesAlike("/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf",
        {
            U"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A",
            U"\u0E01\u0E48\u0E33 \u0E19\u0E49\u0E33 \u0E1B\u0E35\u0E48 \u0E1D\u0E49\u0E33",
        },
        { "frac", "numr", "dnom", "rclt", "calt", "curs", "dist", "abvm", "blwm" });
}

TEST(HarfBuzzOracleTest, IndicAndKhmerShapeAlike)
{
    // Above-base, below-base, distance and contextual features stay on, as these scripts need them
    // to form and place their clusters.
    const std::vector<const char*> off = { "frac", "numr", "dnom", "curs" };
    // The first string begins with ra and virama, which become a reph, and the second is the ka
    // and ssa conjunct.
    expectShapesAlike("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
        {
            U"\u0930\u094D\u0915",
            U"\u0915\u094D\u0937",
            U"\u0928\u092E\u0938\u094D\u0924\u0947",
            U"\u092D\u093E\u0930\u0924 \u0915\u0930\u094D\u092E \u0927\u0930\u094D\u092E",
        },
        off, false);
    // U+09CB is a two-part vowel whose halves go on either side of the consonant, as are U+0BCA in
    // Tamil and U+17BE in Khmer below, so splitting and reordering must both agree.
    expectShapesAlike("/usr/share/fonts/truetype/noto/NotoSansBengali-Regular.ttf",
        { U"\u0995\u09CB", U"\u09AC\u09BE\u0982\u09B2\u09BE" }, off, false);
    expectShapesAlike("/usr/share/fonts/truetype/noto/NotoSansTamil-Regular.ttf",
        { U"\u0BA4\u0BAE\u0BBF\u0BB4\u0BCD", U"\u0B95\u0BCA" }, off, false);
    expectShapesAlike("/usr/share/fonts/truetype/noto/NotoSansKhmer-Regular.ttf",
        { U"\u1780\u17BE", U"\u1781\u17D2\u1798\u17C2\u179A" }, off, false);
}

TEST(HarfBuzzOracleTest, TibetanShapesAlike)
{
    // Clusters are compared here, unlike in the Indic test. U+0F73 and U+0F75 are composite vowels
    // that stand for two signs each.
    expectShapesAlike("/usr/share/fonts/truetype/noto/NotoSerifTibetan-Regular.ttf",
        {
            U"\u0F56\u0F7C\u0F51\u0F0B\u0F61\u0F72\u0F42",
            U"\u0F56\u0F40\u0FB2\u0F0B\u0F64\u0F72\u0F66",
            U"\u0F40\u0F73 \u0F40\u0F75",
            U"\u0F66\u0F90\u0FB1\u0F7A\u0F66",
        },
        { "frac", "numr", "dnom", "curs" });
    // The shaper orders a cluster's marks by their Tibetan classes, so U+0F40 U+0F74 U+0FB2 is
    // shaped as U+0F40 U+0FB2 U+0F74: one stacked glyph of ka, subjoined ra and u. HarfBuzz keeps
    // the input order (U+0FB2 has combining class 0) and gets ka with u, then ra.
    InstalledFont font("/usr/share/fonts/truetype/noto/NotoSerifTibetan-Regular.ttf");
    std::vector<ShapedGlyph> reordered = ours(font.face, U"\u0F40\u0F74\u0FB2");
    EXPECT_EQ(reordered, ours(font.face, U"\u0F40\u0FB2\u0F74"));
    // The size is asserted because the lines below index the first glyph.
    ASSERT_EQ(reordered.size(), 1u);
    // Without this check, a missing glyph on both sides would satisfy the comparison that follows.
    EXPECT_NE(reordered[0].glyph, 0u);
    // HarfBuzz is given the marks already in sorted order, where both shapers should choose the
    // same stacked glyph.
    EXPECT_EQ(
        harfBuzz(font.hbFont, U"\u0F40\u0FB2\u0F74", { "frac", "numr", "dnom", "curs" })[0].glyph, reordered[0].glyph);
}

} // namespace
} // namespace tapestry::fonts
