/*
 * Tests the analysis that fills in a glyph string's per-character data: cluster and word
 * boundaries, bidi levels, scripts, kerning, case and rotation. A test builds a string from UTF-32
 * text with stringOf, runs analyseText or a single step such as markClusters over a range, then
 * reads the results back by index. The strings live in a CountingAllocator, which has to outlive
 * them, and they are destroyed by hand. Where a test ends by expecting no live blocks, it shows
 * that destroy returned them all. The same allocator reveals whether a pass allocated and can
 * refuse memory on demand.
 */
#include "runtime/fonts/textlayout/TextAnalysis.h"
#include "runtime/fonts/sfnt/FontError.h"
#include "tests/runtime/fonts/textlayout/TextLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace tapestry::fonts {
namespace {

using testing::codesOf;
using testing::CountingAllocator;
using testing::stringOf;

// Runs one index past the last character, so the end of the text is reported as a boundary too: CR
// LF as a single cluster gives { 0, 2 }, not { 0 }.
std::vector<int32_t> clusterStarts(const GlyphString& string)
{
    std::vector<int32_t> starts;
    for (int32_t i = 0; i <= string.count; ++i) {
        if (string.isClusterBoundary(i))
            starts.push_back(i);
    }
    return starts;
}

TEST(TextAnalysisTest, GraphemeClusters)
{
    struct Case {
        const char* what;
        std::u32string text;
        std::vector<int32_t> boundaries;
    };
    // The virama rows show when two letters share a cluster: ka, virama, ka stays whole, but with
    // a Latin or Bengali letter in third place the cluster ends after the virama, at 2. A tab does
    // not take the mark after it, so that mark starts a cluster of its own.
    const Case cases[] = {
        { "CR LF", U"\r\n", { 0, 2 } },
        { "LF CR", U"\n\r", { 0, 1, 2 } },
        { "Hangul L V T", U"\u1100\u1161\u11A8", { 0, 3 } },
        { "Hangul LV T then LVT", U"\uAC00\u11A8\uAC01", { 0, 2, 3 } },
        { "a letter with two marks", U"a\u0301\u0323b", { 0, 3, 4 } },
        { "ka virama ka", U"\u0915\u094D\u0915", { 0, 3 } },
        { "ka virama, then a Latin letter", U"\u0915\u094Da", { 0, 2, 3 } },
        { "ka virama, then a Bengali consonant", U"\u0915\u094D\u0995", { 0, 2, 3 } },
        { "ka virama spacing mark", U"\u0915\u094D\u093E", { 0, 3 } },
        { "a control before a mark", U"\t\u0301", { 0, 1, 2 } },
    };
    CountingAllocator memory;
    for (const Case& c : cases) {
        GlyphString* string = stringOf(memory, c.text);
        markClusters(*string, 0, string->count);
        EXPECT_EQ(clusterStarts(*string), c.boundaries) << c.what;
        // The caret bit stays on cluster starts only.
        for (int32_t i = 0; i < string->count; ++i)
            EXPECT_EQ((string->boundaries[i].word & boundary::kCaret) != 0, string->isClusterBoundary(i)) << c.what;
        GlyphString::destroy(string);
    }
    EXPECT_EQ(memory.live, 0);
}

TEST(TextAnalysisTest, PlainLatinNeedsNoBidiPass)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, U"Plain text, 123.");
    // Taken after the string has made its own allocations, so an equal count after analyseText
    // means the analysis asked for no memory. That is how the test sees that the bidi arrays were
    // not built.
    int before = memory.allocations;
    analyseText(*string, 0, string->count);
    EXPECT_EQ(memory.allocations, before);
    for (int32_t i = 0; i < string->count; ++i)
        EXPECT_EQ(string->resolvedLevel(i), 0);
    EXPECT_TRUE(isPlainLeftToRight(*string, 0, string->count));
    GlyphString::destroy(string);

    string = stringOf(memory, U"ab \u05D0");
    // Asked before analyseText has run on this string, so the answer cannot depend on the levels
    // that the analysis resolves.
    EXPECT_FALSE(isPlainLeftToRight(*string, 0, string->count));
    analyseText(*string, 0, string->count);
    EXPECT_EQ(string->resolvedLevel(3), 1);
    EXPECT_EQ(string->resolvedLevel(0), 0);
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

TEST(TextAnalysisTest, RightToLeftParagraphWithLatinText)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, U"ab cd", 1);
    analyseText(*string, 0, string->count);
    // Latin text in a level 1 paragraph rises to the next even level, 2. The space at index 2 lies
    // between two Latin runs and rises with them, while the paragraph level itself stays 1.
    for (int32_t i = 0; i < string->count; ++i) {
        EXPECT_EQ(string->resolvedLevel(i), 2) << i;
        EXPECT_EQ(string->paragraphLevelOf(i), 1) << i;
    }
    GlyphString::destroy(string);

    // Paragraph level -1: the first strong character decides.
    string = stringOf(memory, U"1 \u05D0b", -1);
    // The digit is not a strong character, so the search passes over it and the alef makes the
    // paragraph level 1. In that paragraph the digit and the b both rise to 2, and the alef stays
    // at 1.
    analyseText(*string, 0, string->count);
    EXPECT_EQ(string->paragraphLevelOf(0), 1);
    EXPECT_EQ(string->resolvedLevel(0), 2);
    EXPECT_EQ(string->resolvedLevel(2), 1);
    EXPECT_EQ(string->resolvedLevel(3), 2);
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

TEST(TextAnalysisTest, NestedEmbeddingsOverflowPastLevel61)
{
    CountingAllocator memory;
    std::u32string text;
    for (int i = 0; i < 62; ++i)
        text += U"\u202Bx";
    for (int i = 0; i < 62; ++i)
        text += U"\u202Cy";
    // The text holds 248 characters: 62 pairs of RLE and x, then 62 pairs of PDF and y. The k-th x
    // is therefore at 2k + 1 and the k-th y at 124 + 2k + 1.
    GlyphString* string = stringOf(memory, text);
    analyseText(*string, 0, string->count);
    // The x after the k-th RLE: levels 1, 3, ..., 61 for the first 31, then 61 (x is L: one more, 62).
    for (int k = 0; k < 62; ++k) {
        int32_t embedding = k < 31 ? 2 * k + 1 : 61;
        EXPECT_EQ(string->resolvedLevel(2 * k + 1), embedding + 1) << "x " << k;
    }
    // The first 31 PDFs only count the overflow down; the next ones pop 61, 59, ... 1.
    for (int k = 0; k < 62; ++k) {
        // For k = 31 the first real pop leaves level 59, for k = 60 level 1 is left, and for k =
        // 61 the formula gives -1, which stands for the paragraph level 0.
        int32_t embedding = k < 31 ? 61 : 61 - 2 * (k - 30);
        if (embedding < 0)
            embedding = 0;
        // A left-to-right letter rises by one on an odd level and stays on an even one, so a y at
        // embedding 59 resolves to 60 and the last y to 0.
        int32_t expected = (embedding & 1) != 0 ? embedding + 1 : embedding;
        EXPECT_EQ(string->resolvedLevel(125 + 2 * k), expected) << "y " << k;
    }
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

TEST(TextAnalysisTest, BidiArraysThatCannotBeAllocatedLeaveLevelsAlone)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, U"a\u05D0", 1);
    // Refuses from the next allocation on. It must be set after stringOf, because the string needs
    // memory of its own before the analysis starts.
    memory.failFrom = memory.allocations;
    analyseText(*string, 0, string->count);
    EXPECT_EQ(fontErrorClass(string->error), kErrorAllocation);
    // With the bidi arrays the alef would resolve to 1. The untouched 0 shows that the failure is
    // recorded in the string's error and no partial levels are written.
    EXPECT_EQ(string->resolvedLevel(1), 0);
    memory.failFrom = -1;
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

TEST(TextAnalysisTest, ScriptsOfNeutralClusters)
{
    struct Case {
        std::u32string text;
        std::vector<int32_t> scripts;
    };
    // Characters without a script of their own take a neighbour's. In the first row the digits and
    // the space get 20 from the alpha after them, and in the third the space and the digit get 13
    // from the letter before them. With no letter at all the result is 35, the value that Latin
    // letters get.
    const Case cases[] = {
        { U"12 \u03B1b", { 20, 20, 20, 20, 35 } },
        { U"12 ,", { 35, 35, 35, 35 } },
        { U"\u0430 1", { 13, 13, 13 } },
        { U"a\u0301\u0416", { 35, 35, 13 } },
    };
    CountingAllocator memory;
    for (const Case& c : cases) {
        GlyphString* string = stringOf(memory, c.text);
        analyseText(*string, 0, string->count);
        std::vector<int32_t> scripts;
        for (int32_t i = 0; i < string->count; ++i)
            scripts.push_back(string->script(i));
        EXPECT_EQ(scripts, c.scripts);
        GlyphString::destroy(string);
    }
}

TEST(TextAnalysisTest, AutomaticKerningOffNextToHan)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, U"ab\u4E00c");
    analyseText(*string, 0, string->count);
    EXPECT_EQ(string->kerning(0), 0); // no record before the first
    // The value at an index concerns the pair formed with the character before it: a and b keep
    // kerning on, while both pairs that include the Han character, at 2 and 3, have it off.
    EXPECT_EQ(string->kerning(1), 1);
    EXPECT_EQ(string->kerning(2), 0);
    EXPECT_EQ(string->kerning(3), 0);
    GlyphString::destroy(string);
}

TEST(TextAnalysisTest, WordBoundariesFallOnClusters)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, U"can't e\u0301t\u00E9.");
    analyseText(*string, 0, string->count);
    std::vector<int32_t> words;
    for (int32_t i = 0; i <= string->count; ++i) {
        if (string->isWordBoundary(i))
            words.push_back(i);
    }
    // The apostrophe stays inside the first word, which ends at 5, and the space takes 5 to 6. The
    // combining accent at 7 adds no boundary, so the second word runs from 6 to 10.
    EXPECT_EQ(words, (std::vector<int32_t> { 0, 5, 6, 10, 11 }));
    EXPECT_EQ(string->nextBoundary(0, true), 5);
    EXPECT_EQ(string->previousBoundary(10, true), 6);
    // With false the step goes by cluster instead of by word: the e at 6 and its accent at 7 are
    // passed together.
    EXPECT_EQ(string->nextBoundary(6, false), 8);
    GlyphString::destroy(string);
}

TEST(TextAnalysisTest, CaseConversion)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, U"stra\u00DFe");
    // The sharp s becomes two letters, so the string grows from six characters to seven. A caller
    // has to go on with the returned end, since the old one would now cut off the last letter.
    int32_t end = convertCase(*string, 0, string->count, kCaseUpper);
    EXPECT_EQ(end, 7);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 'S', 'T', 'R', 'A', 'S', 'S', 'E' }));
    for (int32_t i = 0; i < string->count; ++i)
        EXPECT_EQ(string->typographicCase(i), 2);
    GlyphString::destroy(string);

    string = stringOf(memory, U"iI");
    const uint16_t tr[] = { 't', 'r' };
    // The locale is held by the character records, so it is set on both of them before converting.
    // The array has no terminator, which is why its length is passed.
    for (int32_t i = 0; i < string->count; ++i)
        string->glyphs[i].locale = findLocale(tr, 2);
    convertCase(*string, 0, 1, kCaseUpper);
    convertCase(*string, 1, 2, kCaseLower);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 0x130, 0x131 }));
    GlyphString::destroy(string);

    string = stringOf(memory, U"a1");
    convertCase(*string, 0, string->count, kCaseCapsAndSmallCaps);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 'A', '1' }));
    // The letter made from a lowercase one is marked 3, unlike the 2 of plain uppercase. The digit
    // has no case to convert and keeps 0.
    EXPECT_EQ(string->typographicCase(0), 3);
    EXPECT_EQ(string->typographicCase(1), 0);
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

TEST(TextAnalysisTest, AutomaticRotationByWidth)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, U"a\u4E00\uFF01b");
    for (int32_t i = 0; i < string->count; ++i)
        string->setRotation(i, 4);
    // Replaces the 4 on the last character with a fixed rotation. The b is as narrow as the a and
    // would otherwise resolve to 0, so finding 2 later proves that explicit values are left alone.
    string->setRotation(3, 2);
    analyseText(*string, 0, string->count);
    // Characters still at 4 get the first value, 1, if they are wide or fullwidth, and the second,
    // 0, if not.
    resolveAutoRotation(*string, 0, string->count, 1, 0);
    EXPECT_EQ(string->rotation(0), 0);
    EXPECT_EQ(string->rotation(1), 1);
    EXPECT_EQ(string->rotation(2), 1);
    EXPECT_EQ(string->rotation(3), 2);
    GlyphString::destroy(string);
}

} // namespace
} // namespace tapestry::fonts
