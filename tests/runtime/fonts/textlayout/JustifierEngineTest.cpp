/*
 * Checks the justifier engines made by createSpaceJustifier and createEastAsianJustifier, both as
 * rule tables queried directly and through classifyBreaks. That call writes a justification class
 * on each glyph and a break class on the boundaries around them, and needs text that analyseText
 * has already processed. The classes are then the keys for the spacing, pair and hanging rules.
 * Engines come from an allocator and are given back with releaseJustifier.
 */
#include "runtime/fonts/textlayout/JustifierEngine.h"
#include "runtime/fonts/sfnt/FontError.h"
#include "runtime/fonts/textlayout/TextAnalysis.h"
#include "tests/runtime/fonts/textlayout/TextLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tapestry::fonts {
namespace {

using testing::CountingAllocator;
using testing::stringOf;

const LocaleRecord* locale(const char* language)
{
    return lookupLocale(language, static_cast<int32_t>(std::strlen(language)), nullptr, 0);
}

// Results copied out of a string so that they outlive it. The breaks hold one value more than the
// glyphs, and entry i lies before glyph i.
struct Classified {
    std::vector<int32_t> justification;
    std::vector<int32_t> breaks; // boundary entries 0..count
};

Classified classify(const std::u32string& text, const JustifierEngine& engine)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, text);
    analyseText(*string, 0, string->count);
    // Needs the analysis done just before; the engine is only read, so one engine can serve many
    // texts.
    classifyBreaks(*string, 0, string->count, engine);
    Classified result;
    for (int32_t i = 0; i < string->count; ++i)
        result.justification.push_back(string->justificationClass(i));
    for (int32_t i = 0; i <= string->count; ++i)
        result.breaks.push_back(string->breakClass(i));
    GlyphString::destroy(string);
    return result;
}

TEST(JustifierEngineTest, FrenchSpacesBeforePunctuation)
{
    int32_t error = 0;
    JustifierEngine* french = createSpaceJustifier(heapFontAllocator(), error, locale("fr"));
    JustifierEngine* english = createSpaceJustifier(heapFontAllocator(), error, locale("en"));
    ASSERT_NE(french, nullptr);
    EXPECT_TRUE(french->frenchRules);
    EXPECT_FALSE(english->frenchRules);

    Classified colon = classify(U"a : b", *french);
    // French gives the space before the colon class 6 and the one after it the ordinary class 5;
    // the English engine below gives both 5.
    EXPECT_EQ(colon.justification, (std::vector<int32_t> { 0, 6, 0, 5, 0 }));
    EXPECT_EQ(colon.breaks[2], kBreakNone); // never between the space and the colon
    EXPECT_EQ(colon.breaks[4], kBreakAllowedHere);
    // The entry after the last glyph is a mandatory break even though the text has no line end.
    EXPECT_EQ(colon.breaks[5], kBreakMandatoryHere);

    Classified quotes = classify(U"\u00AB a \u00BB", *french);
    EXPECT_EQ(quotes.justification, (std::vector<int32_t> { 0, 6, 0, 6, 0 }));
    EXPECT_EQ(classify(U"a ! b", *french).justification, (std::vector<int32_t> { 0, 7, 0, 5, 0 }));
    EXPECT_EQ(classify(U"a : b", *english).justification, (std::vector<int32_t> { 0, 5, 0, 5, 0 }));
    // Tab, em space and line end each get a class of their own beside the ordinary space: 1, 6 and
    // 2.
    EXPECT_EQ(classify(U"a\tb\u2003c\n", *english).justification, (std::vector<int32_t> { 0, 1, 0, 6, 0, 2 }));
    releaseJustifier(french);
    releaseJustifier(english);
}

TEST(JustifierEngineTest, ClassifyBreaksMarksEveryBoundary)
{
    int32_t error = 0;
    JustifierEngine* engine = createSpaceJustifier(heapFontAllocator(), error, nullptr);
    Classified words = classify(U"ab cd\nef", *engine);
    // Entry 3, after the space, allows a break; entry 6, after the newline, and entry 8, the end
    // of the text, force one. The others forbid it, including entry 5, which keeps the newline on
    // the line it ends.
    EXPECT_EQ(words.breaks, (std::vector<int32_t> { 1, 1, 1, 2, 1, 1, 3, 1, 3 }));
    releaseJustifier(engine);
}

TEST(JustifierEngineTest, SpaceKindRules)
{
    int32_t error = 0;
    JustifierEngine* thai = createSpaceJustifier(heapFontAllocator(), error, locale("th"));
    JustifierEngine* plain = createSpaceJustifier(heapFontAllocator(), error, locale("en"));
    // The Thai engine has a stretching rule between letters from the start, while the plain one
    // needs setLetterSpacing first.
    EXPECT_EQ(thai->pairRule(0, 0, 0)->maximum, 2048);
    EXPECT_FALSE(thai->letterSpacingOff());
    EXPECT_TRUE(plain->letterSpacingOff());
    plain->setLetterSpacing(true);
    EXPECT_FALSE(plain->letterSpacingOff());
    // Even with letter spacing on, a pair gets no rule once a tab or space class is on either
    // side.
    EXPECT_EQ(plain->pairRule(0, 1, 0), nullptr);
    EXPECT_EQ(plain->pairRule(6, 0, 0), nullptr);
    // The factors are scaled by 2048: 0.5 gives 1024 and 1.25 gives 2560. Class 6 has the full
    // optimum of 2048 and class 7 half of it.
    plain->setSpaceSpacing(0.5, 1.0, 1.25);
    EXPECT_EQ(plain->classRule(5)->minimum, 1024);
    EXPECT_EQ(plain->classRule(5)->maximum, 2560);
    EXPECT_EQ(plain->classRule(6)->optimum, 2048);
    EXPECT_EQ(plain->classRule(7)->optimum, 1024);
    EXPECT_EQ(plain->classRule(0), nullptr);
    EXPECT_TRUE(plain->hangs(5));
    EXPECT_TRUE(plain->hangs(6));
    EXPECT_FALSE(plain->hangs(0));
    EXPECT_FALSE(plain->trackingAllowed(6, 0));
    EXPECT_TRUE(plain->trackingAllowed(0, 0));
    EXPECT_TRUE(plain->onlyLetterSpacing(-1));
    EXPECT_FALSE(plain->onlyLetterSpacing(1));
    // The space engine has no East Asian punctuation classes, so an ideographic comma gives -1.
    EXPECT_EQ(plain->punctuationClass(0x3001, false), -1);
    releaseJustifier(thai);
    releaseJustifier(plain);
}

TEST(JustifierEngineTest, EastAsianKind)
{
    CountingAllocator memory;
    int32_t error = 0;
    JustifierEngine* engine = createEastAsianJustifier(memory, error);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->eastAsianRules);
    struct Punctuation {
        int32_t codePoint;
        int32_t horizontal;
        int32_t vertical;
    };
    const Punctuation cases[] = { { 0x300C, 0, 0 }, { 0x300D, 2, 2 }, { 0x3002, 2, 2 }, { 0x30FB, 1, 1 },
        { 0xFF1A, 1, 3 }, { 0xFE35, 3, 0 }, { 0xFE36, 3, 2 }, { 0x4E00, 3, 3 } };
    // The class depends on orientation: the fullwidth colon is 1 horizontally but 3 vertically,
    // and the vertical bracket form U+FE35 is the reverse kind of case, 3 and 0. An ideograph
    // gives 3 in both.
    for (const Punctuation& p : cases) {
        EXPECT_EQ(engine->punctuationClass(p.codePoint, false), p.horizontal) << std::hex << p.codePoint;
        EXPECT_EQ(engine->punctuationClass(p.codePoint, true), p.vertical) << std::hex << p.codePoint;
    }
    // Ideographic space and western space get different classes, 24 and 38, and the en dash shares
    // class 37 with the letter.
    Classified text = classify(U"\u4E00\u3000a1 \u2013", *engine);
    EXPECT_EQ(text.justification, (std::vector<int32_t> { 30, 24, 37, 36, 38, 37 }));
    // Brackets, quotes, stops, small kana, iteration marks, abbreviations; tabs and line ends keep the
    // classes that tab stops and hanging rely on.
    Classified japanese = classify(U"\u300C\u3042\u3041\u3005\u3001\u3002\u300D\uFF01\u30FC\u30A2\u30FB"
                                   U"\u2014\uFFE5\uFF05\u2018\u2019\t\n",
        *engine);
    EXPECT_EQ(japanese.justification,
        (std::vector<int32_t> { 5, 28, 16, 17, 11, 12, 8, 13, 16, 29, 15, 21, 22, 23, 7, 10, 1, 2 }));
    // Western letters and digits are set horizontally only; East Asian punctuation in both orientations.
    GlyphString* vertical = stringOf(memory, U"a1\u300C\u3002\u2013\u4E00");
    analyseText(*vertical, 0, vertical->count);
    // Rotation has to be set before classifyBreaks, whose classes depend on it: a, 1 and the en
    // dash come out as 30, like an ideograph, while the bracket and the stop keep 5 and 12.
    for (int32_t i = 0; i < vertical->count; ++i)
        vertical->setRotation(i, 1);
    classifyBreaks(*vertical, 0, vertical->count, *engine);
    std::vector<int32_t> verticalClasses;
    for (int32_t i = 0; i < vertical->count; ++i)
        verticalClasses.push_back(vertical->justificationClass(i));
    EXPECT_EQ(verticalClasses, (std::vector<int32_t> { 30, 30, 5, 12, 30, 30 }));
    GlyphString::destroy(vertical);
    EXPECT_TRUE(engine->hangs(24));
    // The flag governs the ideographic space, class 24, alone here; the western space, class 38,
    // still hangs with it off.
    engine->trailingSpacesHang = false;
    EXPECT_FALSE(engine->hangs(24));
    EXPECT_TRUE(engine->hangs(38));
    // An opening quote (rule class 3) after an ideograph (rule class 2): rule 7 on its before side.
    const SpacingRule* rule = engine->pairRule(7, 30, 1);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->shrinkBucket, 3);
    EXPECT_EQ(rule->optimum, 1024);
    // Between two ideographs: rule 1 (stretch up to an em) on the left one's after side only.
    ASSERT_NE(engine->pairRule(30, 30, 0), nullptr);
    EXPECT_EQ(engine->pairRule(30, 30, 0)->maximum, 2048);
    EXPECT_EQ(engine->pairRule(30, 30, 1), nullptr);
    EXPECT_TRUE(engine->onlyLetterSpacing(1));
    releaseJustifier(engine);
    EXPECT_EQ(memory.live, 0);

    // Makes the very next allocation fail, so creation must return null and report the error
    // through its argument.
    memory.failFrom = memory.allocations;
    EXPECT_EQ(createEastAsianJustifier(memory, error), nullptr);
    EXPECT_EQ(fontErrorClass(error), kErrorAllocation);
    EXPECT_EQ(fontErrorModule(error), 56);
}

} // namespace
} // namespace tapestry::fonts
