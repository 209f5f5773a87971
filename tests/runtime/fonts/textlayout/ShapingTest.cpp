#include "runtime/fonts/textlayout/Shaping.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "runtime/fonts/textlayout/TextAnalysis.h"
#include "tests/runtime/fonts/TestFonts.h"
#include "tests/runtime/fonts/textlayout/LayoutTableBuilder.h"
#include "tests/runtime/fonts/textlayout/TextLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace tapestry::fonts {
namespace {

using testing::CountingAllocator;
using testing::stringOf;

// A face over a built test font; glyph g advances 500 + 10 g units, one em is 540 units (glyph 4).
class TestFace {
public:
    explicit TestFace(std::vector<std::vector<uint32_t>> groups,
        std::vector<std::pair<std::string, std::vector<uint8_t>>> tables = {})
    {
        testing::TestFontRecipe recipe;
        recipe.extraTables = std::move(tables);
        recipe.unitsPerEm = 540;
        recipe.hhea = std::vector<int32_t> { 800, -200, 0 };
        recipe.maps.push_back({ 3, 10, testing::cmapFormat12(groups) });
        m_image = testing::buildTestFont(recipe);
        int32_t error = 0;
        m_source = createMemoryFontSource(
            heapFontAllocator(), error, m_image.data(), static_cast<uint32_t>(m_image.size()), FontSource::kMemory);
        face = FontFace::open(heapFontAllocator(), error, m_source, 0);
    }
    ~TestFace()
    {
        FontFace::close(face);
        m_source->release();
    }
    FontFace* face = nullptr;

private:
    std::vector<uint8_t> m_image;
    MemoryFontSource* m_source = nullptr;
};

// space 1, e 2, e with acute 3, ideographic comma 4 (one em wide).
TestFace& latinFace()
{
    static TestFace face({ { 0x20, 0x20, 1 }, { 0x65, 0x65, 2 }, { 0xE9, 0xE9, 3 }, { 0x3001, 0x3001, 4 } });
    return face;
}

constexpr int32_t kSize = 12 * 2048;

GlyphString* shaped(FontAllocator& memory, const std::u32string& text, FontFace* face,
    const FontFallbackTable* fallback = nullptr, int32_t punctuationClass = 3)
{
    GlyphString* string = stringOf(memory, text);
    for (int32_t i = 0; i < string->count; ++i) {
        string->glyphs[i].font = face;
        string->glyphs[i].fontSize = kSize;
        string->setPunctuationClass(i, punctuationClass);
    }
    analyseText(*string, 0, string->count);
    shapeText(*string, 0, string->count, fallback, 0);
    return string;
}

TEST(ShapingTest, SpacesTheFontLacks)
{
    CountingAllocator memory;
    FontFace* face = latinFace().face;
    ASSERT_NE(face, nullptr);
    GlyphString* string = shaped(memory, U"e\u2003e\u2009", face);
    ASSERT_EQ(string->count, 4);
    EXPECT_EQ(string->kind(1), kGlyphFixedSpace);
    EXPECT_EQ(string->glyphs[1].code, 1u);
    EXPECT_EQ(string->glyphs[1].advance, kSize); // one em, not rescaled
    EXPECT_EQ(string->glyphs[3].advance, kSize / 8);
    EXPECT_EQ(string->glyphs[0].advance, (520 * kSize + 270) / 540);
    GlyphString::destroy(string);

    string = shaped(memory, U"e\u200Be", face);
    EXPECT_EQ(string->glyphs[1].advance, 0);
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

TEST(ShapingTest, CanonicalCompositionWhenTheMarkIsMissing)
{
    CountingAllocator memory;
    GlyphString* string = shaped(memory, U"e\u0301e", latinFace().face);
    ASSERT_EQ(string->count, 2);
    EXPECT_EQ(string->glyphs[0].code, 3u);
    EXPECT_EQ(string->kind(0), kGlyphGlyph);
    EXPECT_EQ(GlyphString::textIndexOf(string->boundaries[1].word), 2);
    GlyphString::destroy(string);
}

TEST(ShapingTest, FullWidthPunctuationKeepsItsMiddleHalf)
{
    CountingAllocator memory;
    GlyphString* string = shaped(memory, U"\u3001", latinFace().face, nullptr, 1);
    EXPECT_EQ(string->glyphs[0].advance, kSize / 2);
    EXPECT_EQ(string->extra(0).xPlacement, -kSize / 4);
    EXPECT_EQ(string->glyphs[0].trailingExtent, kSize - kSize / 4);
    GlyphString::destroy(string);

    string = shaped(memory, U"\u3001", latinFace().face, nullptr, 3);
    EXPECT_EQ(string->glyphs[0].advance, kSize);
    GlyphString::destroy(string);
}

struct Owner : FontFallbackOwner {
    std::vector<std::string> asked;
    std::string resolvable;
    FontFace* face = nullptr;
};

FontFace* resolveName(FontFallbackOwner* owner, FontAllocator&, int32_t&, const char* name, const void*)
{
    auto* o = static_cast<Owner*>(owner);
    o->asked.push_back(name);
    return o->resolvable == name ? o->face : nullptr;
}

TEST(ShapingTest, FallbackFontsAlongTheLocaleChain)
{
    CountingAllocator memory;
    static TestFace han({ { 0x4E00, 0x4E00, 7 } });
    Owner owner;
    owner.resolve = resolveName;
    owner.face = han.face;
    int32_t error = 0;
    FontFallbackTable* table = FontFallbackTable::create(memory, error, &owner);
    const LocaleRecord* japanese = lookupLocale("ja", 2, nullptr, 0);
    const LocaleRecord* root = lookupLocale("", 0, nullptr, 0);
    table->addForScript(error, kScriptHan, japanese, "Hiragino Kaku Gothic ProN");
    table->addForScript(error, kScriptHan, japanese, "Heiti J");
    table->addForScript(error, kScriptHan, root, "Noto Sans CJK JP");
    table->addForScript(error, kScriptLatin, root, "Latin Only");
    table->addForBlock(error, fallbackBlockClass(0x4E00), root, "Block Font");
    EXPECT_EQ(fallbackBlockClass(0x4E00), 61);
    EXPECT_EQ(fallbackBlockClass(0x41), 0);
    EXPECT_EQ(fallbackBlockClass(0x3042), 56);
    EXPECT_EQ(fallbackBlockClass(0x20001), 96);
    // The blocks of one writing system share a class; scripts of their own blocks get their own.
    const std::pair<int32_t, int32_t> blocks[] = { { 0x036F, 0 }, { 0x1E00, 0 }, { 0x2C60, 0 }, { 0xA720, 0 },
        { 0xFB00, 0 }, { 0x0600, 6 }, { 0x0750, 6 }, { 0xFB50, 6 }, { 0xFE0F, 6 }, { 0xFE70, 6 }, { 0x1100, 24 },
        { 0x3130, 24 }, { 0xAC00, 24 }, { 0xFFA0, 24 }, { 0x3000, 55 }, { 0xFE30, 55 }, { 0xFF00, 55 }, { 0xFFE0, 55 },
        { 0x30A0, 56 }, { 0x31F0, 56 }, { 0x3400, 61 }, { 0xF900, 61 }, { 0x10A0, 25 }, { 0x2D00, 25 }, { 0x1380, 26 },
        { 0x2D80, 26 }, { 0x19E0, 29 }, { 0x1780, 29 } };
    for (const auto& [codePoint, blockClass] : blocks)
        EXPECT_EQ(fallbackBlockClass(codePoint), blockClass) << std::hex << codePoint;
    const int32_t ownClasses[] = { 0x1680, 0x16A0, 0x1700, 0x1900, 0x1950, 0x1980, 0x1A00, 0x1B00, 0x1B80, 0x1C00,
        0x1C50, 0x2800, 0x2C00, 0x2C80, 0x2D30, 0xA500, 0xA800, 0xA840, 0xA880, 0xA900, 0xA930, 0xAA00, 0x10000,
        0x10280, 0x102A0, 0x10300, 0x10330, 0x10380, 0x103A0, 0x10400, 0x10450, 0x10480, 0x10800, 0x10900, 0x10920,
        0x10A00, 0x12000 };
    std::set<int32_t> seen;
    for (int32_t codePoint : ownClasses) {
        int32_t blockClass = fallbackBlockClass(codePoint);
        EXPECT_TRUE(blockClass != 95 && blockClass != 0 && seen.insert(blockClass).second) << std::hex << codePoint;
    }

    std::vector<std::string> names;
    FallbackIterator iterator(*table, kScriptHan, 0x4E00, japanese, nullptr, error);
    while (const char* name = iterator.nextName())
        names.push_back(name);
    EXPECT_EQ(
        names, (std::vector<std::string> { "Hiragino Kaku Gothic ProN", "Heiti J", "Noto Sans CJK JP", "Block Font" }));

    // Shaping: the record's face lacks U+4E00; the third name resolves to a face that has it.
    owner.resolvable = "Noto Sans CJK JP";
    GlyphString* string = stringOf(memory, U"e\u4E00");
    for (int32_t i = 0; i < string->count; ++i) {
        string->glyphs[i].font = latinFace().face;
        string->glyphs[i].fontSize = kSize;
        string->glyphs[i].locale = japanese;
    }
    analyseText(*string, 0, string->count);
    shapeText(*string, 0, string->count, table, 0);
    EXPECT_EQ(owner.asked, (std::vector<std::string> { "Hiragino Kaku Gothic ProN", "Heiti J", "Noto Sans CJK JP" }));
    EXPECT_EQ(string->glyphs[1].code, 7u);
    EXPECT_EQ(string->glyphs[1].font, han.face);
    EXPECT_NE(string->glyphs[1].flags & glyphflags::kFallback, 0u);
    EXPECT_EQ(string->glyphs[0].flags & glyphflags::kFallback, 0u);
    GlyphString::destroy(string);

    // No font shows it: the record keeps glyph 0 of its own font.
    owner.resolvable.clear();
    string = stringOf(memory, U"\u4E00");
    string->glyphs[0].font = latinFace().face;
    string->glyphs[0].fontSize = kSize;
    analyseText(*string, 0, string->count);
    shapeText(*string, 0, string->count, table, 0);
    EXPECT_EQ(string->glyphs[0].code, 0u);
    EXPECT_EQ(string->glyphs[0].font, latinFace().face);
    EXPECT_EQ(string->kind(0), kGlyphGlyph);
    GlyphString::destroy(string);
    FontFallbackTable::destroy(table);
    EXPECT_EQ(memory.live, 0);
}

TEST(ShapingTest, ScriptTags)
{
    EXPECT_EQ(scriptTagFor(65), openTypeTag("yi  "));
    EXPECT_EQ(scriptTagFor(66), openTypeTag("DFLT"));
    EXPECT_EQ(scriptTagFor(34), openTypeTag("lao "));
    EXPECT_EQ(scriptTagFor(35), openTypeTag("latn"));
    EXPECT_EQ(scriptTagFor(28), openTypeTag("kana"));
}

// The string analysed, then one script shaper's prepare step over all of it.
GlyphString* prepared(
    FontAllocator& memory, const std::u32string& text, int32_t (*prepare)(GlyphString&, int32_t, int32_t))
{
    GlyphString* string = stringOf(memory, text);
    analyseText(*string, 0, string->count);
    prepare(*string, 0, string->count);
    return string;
}

std::vector<int32_t> shapingClassesOf(const GlyphString& string)
{
    std::vector<int32_t> classes;
    for (int32_t i = 0; i < string.count; ++i)
        classes.push_back(string.shapingClass(i));
    return classes;
}

TEST(ScriptShaperTest, ArabicJoiningForms)
{
    // Forms: 0 isolated, 1 initial, 2 medial, 3 final, 4 transparent.
    struct Case {
        std::u32string text;
        std::vector<int32_t> forms;
    } cases[] = {
        { U" \u0644\u0627 ", { 0, 1, 3, 0 } }, // lam alef between spaces
        { U"\u0628", { 0 } }, // a lone dual-joining beh
        { U"\u0628\u064E\u0628", { 1, 4, 3 } }, // fatha between two behs
        { U"\u0628\u0628\u0628", { 1, 2, 3 } }, { U"\u0627\u0628", { 0, 0 } }, // alef joins nothing that follows
    };
    for (const Case& c : cases) {
        CountingAllocator memory;
        GlyphString* string = prepared(memory, c.text, prepareArabic);
        EXPECT_EQ(shapingClassesOf(*string), c.forms);
        GlyphString::destroy(string);
    }
}

TEST(ScriptShaperTest, ThaiAndLaoSaraAmSplitsBeforeTheToneMarks)
{
    struct Case {
        std::u32string text;
        std::vector<uint32_t> codes;
    } cases[] = {
        { U"\u0E01\u0E48\u0E33", { 0x0E01, 0x0E4D, 0x0E48, 0x0E32 } },
        { U"\u0E01\u0E33", { 0x0E01, 0x0E4D, 0x0E32 } },
        { U"\u0E81\u0EC8\u0EB3", { 0x0E81, 0x0ECD, 0x0EC8, 0x0EB2 } },
    };
    for (const Case& c : cases) {
        CountingAllocator memory;
        GlyphString* string = prepared(memory, c.text, prepareThai);
        EXPECT_EQ(testing::codesOf(*string), c.codes);
        EXPECT_EQ(string->error, 0);
        GlyphString::destroy(string);
    }
}

TEST(ScriptShaperTest, ThaiPresentationFormsWithoutOpenTypeLayout)
{
    // U+0E1B 1, U+0E34 2, U+0E48 3, U+F701 4, U+F713 5, U+0E01 6, U+F70A 7.
    static TestFace face({ { 0x0E01, 0x0E01, 6 }, { 0x0E1B, 0x0E1B, 1 }, { 0x0E34, 0x0E34, 2 }, { 0x0E48, 0x0E48, 3 },
        { 0xF701, 0xF701, 4 }, { 0xF70A, 0xF70A, 7 }, { 0xF713, 0xF713, 5 } });
    struct Case {
        std::u32string text;
        std::vector<uint32_t> glyphs;
    } cases[] = {
        { U"\u0E1B\u0E34\u0E48", { 1, 4, 5 } }, // tall consonant: both marks shift left
        { U"\u0E01\u0E48", { 6, 7 } }, // no upper vowel: the tone mark sits low
        { U"\u0E01\u0E34\u0E48", { 6, 2, 3 } }, // plain consonant with an upper vowel: unchanged
    };
    for (const Case& c : cases) {
        CountingAllocator memory;
        GlyphString* string = shaped(memory, c.text, face.face);
        EXPECT_EQ(testing::codesOf(*string), c.glyphs);
        EXPECT_EQ(string->error, 0);
        GlyphString::destroy(string);
    }
}

TEST(ScriptShaperTest, TibetanDecomposesAndOrdersMarks)
{
    struct Case {
        std::u32string text;
        std::vector<uint32_t> codes;
    } cases[] = {
        { U"\u0F40\u0F74\u0FB2", { 0x0F40, 0x0FB2, 0x0F74 } },
        { U"\u0F40\u0F73", { 0x0F40, 0x0F71, 0x0F72 } },
        { U"\u0F40\u0F72\u0F71\u0F90", { 0x0F40, 0x0F90, 0x0F71, 0x0F72 } },
        { U"\u0F40\u0F77", { 0x0F40, 0x0FB2, 0x0F71, 0x0F80 } },
    };
    for (const Case& c : cases) {
        CountingAllocator memory;
        GlyphString* string = prepared(memory, c.text, prepareTibetan);
        EXPECT_EQ(testing::codesOf(*string), c.codes);
        EXPECT_EQ(string->error, 0);
        GlyphString::destroy(string);
    }
}

// Prepared as Indic (or Khmer) text, then every syllable reordered as after the first GSUB stage of
// a font without those features.
GlyphString* reordered(FontAllocator& memory, const std::u32string& text, bool khmer = false)
{
    GlyphString* string = prepared(memory, text, khmer ? prepareKhmer : prepareIndic);
    for (int32_t c = 0; c < string->count;) {
        int32_t next = string->nextCluster(c, string->count);
        reorderIndicSyllable(*string, c, next);
        c = next;
    }
    return string;
}

TEST(IndicShaperTest, ClassBytes)
{
    const std::pair<uint32_t, int32_t> rows[] = { { 0x0915, 0x01 }, { 0x0930, 0x71 }, { 0x094D, 0x02 },
        { 0x093F, 0x04 }, { 0x093E, 0x14 }, { 0x0947, 0x24 }, { 0x0941, 0x34 }, { 0x093C, 0x35 }, { 0x0902, 0x26 },
        { 0x0903, 0x16 }, { 0x0905, 0x03 }, { 0x09B0, 0x51 }, { 0x09CB, 0x0C }, { 0x0D30, 0xC1 }, { 0x0C15, 0x41 },
        { 0x0C41, 0x54 }, { 0x0CBF, 0x64 }, { 0x179A, 0xC1 }, { 0x17D2, 0x02 }, { 0x17C9, 0x65 }, { 0x0020, 0x01 },
        { 0x25CC, 0x01 }, { 0x0041, 0x00 }, { 0x0966, 0x00 } };
    for (const auto& [code, cls] : rows)
        EXPECT_EQ(indicClassOf(code), cls) << std::hex << code;
}

// What the class table gives where the installed fonts form otherwise: the Khmer subscripts of
// these consonants are below-base forms here while Noto Sans and Serif Khmer make them in "pstf",
// and Bengali ba has no form here while the Noto Bengali faces make ba-phala in "blwf".
TEST(IndicShaperTest, ClassBytesWhereFontsFormOtherwise)
{
    for (uint32_t code : { 0x1783u, 0x1788u, 0x178Du, 0x1794u, 0x1799u, 0x179Fu })
        EXPECT_EQ(indicClassOf(code), 0x41) << std::hex << code;
    EXPECT_EQ(indicClassOf(0x09AC), 0x01);
}

// A line-end syllable keeps one space's advance and a leading default-ignorable character stays
// hidden after the analysis; the joiners are not hidden, they become ligature masks.
TEST(IndicShaperTest, LineEndsAndLeadingIgnorablesStayHidden)
{
    struct Case {
        std::u32string text;
        std::vector<uint32_t> codes;
        std::vector<bool> zeroAdvance;
        std::vector<bool> control;
    } cases[] = {
        { U"\u0915\r\n\u0916", { 0x0915, 0x20, 0x20, 0x0916 }, { false, false, true, false },
            { false, false, false, false } },
        { U"\u00AD\u0915", { 0x20, 0x0915 }, { true, false }, { true, false } },
        { U"\u2060\u0915", { 0x20, 0x0915 }, { true, false }, { true, false } },
    };
    for (const Case& c : cases) {
        CountingAllocator memory;
        GlyphString* string = prepared(memory, c.text, prepareIndic);
        EXPECT_EQ(testing::codesOf(*string), c.codes);
        std::vector<bool> zeroAdvance, control;
        for (int32_t i = 0; i < string->count; ++i) {
            zeroAdvance.push_back(string->zeroAdvance(i));
            control.push_back(string->isControl(i));
        }
        EXPECT_EQ(zeroAdvance, c.zeroAdvance);
        EXPECT_EQ(control, c.control);
        GlyphString::destroy(string);
    }
    CountingAllocator memory;
    GlyphString* string = prepared(memory, U"\u200D\u0915", prepareIndic);
    EXPECT_FALSE(string->isControl(0));
    GlyphString::destroy(string);
}

TEST(IndicShaperTest, SyllablesReorder)
{
    struct Case {
        std::u32string text;
        std::vector<uint32_t> codes;
        bool khmer;
    } cases[] = {
        { U"\u0915\u093F", { 0x093F, 0x0915 }, false }, // the i-matra goes before ka
        { U"\u0930\u094D\u0915", { 0x0915, 0x0930, 0x094D }, false }, // the reph ends after ka
        { U"\u0995\u09CB", { 0x09C7, 0x0995, 0x09BE }, false }, // the split o-sign's first part goes first
        // No font joined ka, virama and ssa: the i-matra stands after the visible virama.
        { U"\u0915\u094D\u0937\u093F", { 0x0915, 0x094D, 0x093F, 0x0937 }, false },
        { U"\u1780\u17BE", { 0x17C1, 0x1780, 0x17BE }, true }, // Khmer oe gets its pre-base e
    };
    for (const Case& c : cases) {
        CountingAllocator memory;
        GlyphString* string = reordered(memory, c.text, c.khmer);
        EXPECT_EQ(testing::codesOf(*string), c.codes);
        EXPECT_EQ(string->error, 0);
        GlyphString::destroy(string);
    }
}

TEST(IndicShaperTest, JoinersBecomeLigatureMasks)
{
    // Masks: 3 plain, 1 after ZWJ, 0 after ZWNJ; boundary b lies before record b.
    struct Case {
        std::u32string text;
        std::vector<uint32_t> codes;
        std::vector<int32_t> masks; // of boundaries 1 .. count - 1
    } cases[] = {
        { U"\u0915\u094D\u200C\u0937", { 0x0915, 0x094D, 0x0937 }, { 0, 0 } }, // no half form, no conjunct
        { U"\u0915\u094D\u200D", { 0x0915, 0x094D }, { 1 } }, // a half form
        { U"\u0915\u094D\u0937", { 0x0915, 0x094D, 0x0937 }, { 3, 3 } },
    };
    for (const Case& c : cases) {
        CountingAllocator memory;
        GlyphString* string = prepared(memory, c.text, prepareIndic);
        EXPECT_EQ(testing::codesOf(*string), c.codes);
        std::vector<int32_t> masks;
        for (int32_t b = 1; b < string->count; ++b)
            masks.push_back(string->boundaries[b].flags & boundary::kLigatureMask);
        EXPECT_EQ(masks, c.masks);
        GlyphString::destroy(string);
    }
    // The boundary after a trailing ZWJ half form stays 0.
    CountingAllocator memory;
    GlyphString* string = prepared(memory, U"\u0915\u094D\u200D", prepareIndic);
    EXPECT_EQ(string->boundaries[2].flags & boundary::kLigatureMask, 0);
    GlyphString::destroy(string);
}

TEST(IndicShaperTest, OlderModelFontsGetTheOldTagAndOrder)
{
    // ka 1, virama 2, ra 3; "blwf" ligates ra then virama (the older model's order) into glyph 7.
    // A face listing only "deva" gets ka, ra, virama and the below form; under "dev2" the virama
    // stays before ra and nothing matches.
    const std::vector<std::vector<uint32_t>> cmap
        = { { 0x0915, 0x0915, 1 }, { 0x0930, 0x0930, 3 }, { 0x094D, 0x094D, 2 } };
    struct Case {
        const char* script;
        std::vector<uint32_t> glyphs;
    } cases[] = { { "deva", { 1, 7 } }, { "dev2", { 1, 2, 3 } } };
    for (const Case& c : cases) {
        testing::Bytes gsub = testing::layoutTable({ { "blwf", { 0 } } },
            { { 4, 0, { testing::ligatureSubst(3, { 2 }, 7) } } }, { { c.script, { { "", { 0 } } } } });
        TestFace face(cmap, { { "GSUB", gsub } });
        CountingAllocator memory;
        GlyphString* string = shaped(memory, U"\u0915\u094D\u0930", face.face);
        EXPECT_EQ(testing::codesOf(*string), c.glyphs) << c.script;
        EXPECT_EQ(string->error, 0);
        GlyphString::destroy(string);
    }
}

} // namespace
} // namespace tapestry::fonts
