/*
 * Checks the Unicode property, case, mirroring, composition, segmentation and locale lookups. The
 * large tests walk whole code point ranges and compare the packed tables with reference arrays
 * defined elsewhere, capping or stopping their failure output. The smaller ones pin single
 * characters, strings and edge cases. Line and word breaking read their input through a callback,
 * so the helpers first turn a text into a list of classes and then step from one break to the next
 * until they reach the end.
 */
#include "runtime/fonts/textlayout/UnicodeData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry::fonts::reference {
// The property runs straight from the 5.1.0 data, written beside the packed tables.
extern const uint32_t kCategory[], kCategoryCount, kGrapheme[], kGraphemeCount, kScript[], kScriptCount;
extern const uint32_t kLine[], kLineCount, kWord[], kWordCount, kBidi[], kBidiCount, kWidth[], kWidthCount;
extern const uint32_t kJoining[], kJoiningCount, kWhiteSpace[], kWhiteSpaceCount, kIgnorable[], kIgnorableCount;
// A case row takes nine words: the code point, the uppercase length, three uppercase slots, the
// lowercase length and three lowercase slots. Mirrors are pairs of a code point and its mirror.
extern const uint32_t kCaseMappings[], kCaseMappingCount, kMirrors[], kMirrorCount;
} // namespace tapestry::fonts::reference

namespace tapestry::fonts {
namespace {

namespace ref = reference;

// Ties a lookup function to its reference runs. The functions must share one signature, int32_t in
// and out, to fit in the same table.
struct PropertyCase {
    const char* name;
    // Pairs of words, the first code point of a run and its value. A run has no stored end: it
    // lasts until the next one starts.
    const uint32_t* runs;
    // Counts runs, not words, so the array holds twice as many elements.
    uint32_t count;
    int32_t (*lookup)(int32_t);
};

// Packs two yes or no answers into one value so that they can share a single reference array: bit
// 0 for ignorable, bit 1 for variation selector. The shift binds tighter than the or, so a code
// point with both properties gives 3.
int32_t ignorableBits(int32_t cp) { return isDefaultIgnorable(cp) | isVariationSelector(cp) << 1; }

TEST(UnicodeDataTest, EveryCodePointMatchesThe51Data)
{
    const PropertyCase cases[] = {
        { "category", ref::kCategory, ref::kCategoryCount, generalCategory },
        { "grapheme", ref::kGrapheme, ref::kGraphemeCount, graphemeClusterBreak },
        { "script", ref::kScript, ref::kScriptCount, scriptCode },
        { "line", ref::kLine, ref::kLineCount, lineBreakClass },
        { "word", ref::kWord, ref::kWordCount, wordBreakClass },
        { "bidi", ref::kBidi, ref::kBidiCount, bidiClass },
        { "width", ref::kWidth, ref::kWidthCount, eastAsianWidth },
        { "joining", ref::kJoining, ref::kJoiningCount, joiningType },
        { "white space", ref::kWhiteSpace, ref::kWhiteSpaceCount, isWhiteSpace },
        { "ignorable", ref::kIgnorable, ref::kIgnorableCount, ignorableBits },
    };
    for (const PropertyCase& c : cases) {
        int mismatches = 0;
        for (uint32_t run = 0; run < c.count; ++run) {
            uint32_t first = c.runs[2 * run];
            // The last run has no successor to read its end from, so it extends to 0x110000, one
            // past the last code point.
            uint32_t end = run + 1 < c.count ? c.runs[2 * run + 2] : 0x110000;
            auto expected = static_cast<int32_t>(c.runs[2 * run + 1]);
            for (uint32_t cp = first; cp < end; ++cp) {
                int32_t got = c.lookup(static_cast<int32_t>(cp));
                // The increment happens for each mismatch, but only the first five are printed.
                // The full count still reaches the check after the loop.
                if (got != expected && ++mismatches <= 5)
                    ADD_FAILURE() << c.name << " of U+" << std::hex << cp << ": " << std::dec << got << ", expected "
                                  << expected;
            }
        }
        EXPECT_EQ(mismatches, 0) << c.name;
        // Both ends outside the Unicode range have to answer 0 instead of indexing past the
        // tables.
        EXPECT_EQ(c.lookup(0x110000), 0) << c.name << " outside the tables";
        EXPECT_EQ(c.lookup(-1), 0) << c.name << " of a negative code point";
    }
}

TEST(UnicodeDataTest, FullCaseMappingsOfEveryCodePoint)
{
    // Holds the reference row number for a code point, or -1 where the reference lists no mapping.
    // Zero cannot mark absence, since it is a valid row.
    std::vector<int32_t> mapped(0x110000, -1);
    for (uint32_t i = 0; i < ref::kCaseMappingCount; ++i)
        mapped[ref::kCaseMappings[9 * i]] = static_cast<int32_t>(i);
    int mismatches = 0;
    for (int32_t cp = 0; cp < 0x110000; ++cp) {
        int32_t upper[3] = {};
        int32_t lower[3] = {};
        // Three slots are enough for the longest full mapping. Conditions of 0 ask for the
        // mappings that do not depend on language.
        int32_t upperCount = toUpperFull(cp, 0, upper);
        int32_t lowerCount = toLowerFull(cp, 0, lower);
        // A code point without a row is expected to map to itself with length 1, so the lookups
        // must write the input back and not return 0.
        std::vector<int32_t> expectedUpper { cp };
        std::vector<int32_t> expectedLower { cp };
        if (mapped[cp] >= 0) {
            const uint32_t* row = &ref::kCaseMappings[9 * mapped[cp]];
            expectedUpper.assign(row + 2, row + 2 + row[1]);
            expectedLower.assign(row + 6, row + 6 + row[5]);
        }
        if (std::vector<int32_t>(upper, upper + upperCount) != expectedUpper
            || std::vector<int32_t>(lower, lower + lowerCount) != expectedLower) {
            if (++mismatches <= 5)
                ADD_FAILURE() << "case mappings of U+" << std::hex << cp;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(UnicodeDataTest, MirrorsOfEveryBmpCodePoint)
{
    // Starts as the identity and is then overwritten from the reference pairs, so characters
    // without a mirror are checked as well. The vector covers the BMP only, so the reference code
    // points must stay below 0x10000.
    std::vector<int32_t> mirror(0x10000);
    for (int32_t cp = 0; cp < 0x10000; ++cp)
        mirror[cp] = cp;
    for (uint32_t i = 0; i < ref::kMirrorCount; ++i)
        mirror[ref::kMirrors[2 * i]] = static_cast<int32_t>(ref::kMirrors[2 * i + 1]);
    // ASSERT stops at the first wrong mirror, which keeps a damaged table from printing thousands
    // of failures.
    for (int32_t cp = 0; cp < 0x10000; ++cp)
        ASSERT_EQ(bidiMirror(cp), mirror[cp]) << std::hex << cp;
    EXPECT_EQ(bidiMirror(0x10400), 0x10400);
}

TEST(UnicodeDataTest, PropertyValuesOfNamedCharacters)
{
    struct Case {
        const char* what;
        int32_t (*lookup)(int32_t);
        int32_t codePoint;
        int32_t expected;
    };
    const Case cases[] = {
        { "U+0100 from an alternating range", generalCategory, 0x100, kCategoryLu },
        { "U+0101 from an alternating range", generalCategory, 0x101, kCategoryLl },
        { "U+0041", generalCategory, 0x41, kCategoryLu },
        { "U+0300", generalCategory, 0x300, kCategoryMn },
        { "U+0378 unassigned", generalCategory, 0x378, kCategoryCn },
        { "U+AC00", lineBreakClass, 0xAC00, kLineH2 },
        { "U+AC01", lineBreakClass, 0xAC01, kLineH3 },
        { "U+AC00", graphemeClusterBreak, 0xAC00, kGraphemeLV },
        { "U+AC01", graphemeClusterBreak, 0xAC01, kGraphemeLVT },
        { "U+0300", scriptCode, 0x300, kScriptCommon },
        { "U+0041", scriptCode, 0x41, kScriptLatin },
        { "U+0915 ka", graphemeClusterBreak, 0x915, kGraphemeConjunctConsonant },
        { "U+094D virama", graphemeClusterBreak, 0x94D, kGraphemeVirama },
        { "U+17D2 coeng", graphemeClusterBreak, 0x17D2, kGraphemeVirama },
        { "U+1B44 adeg adeg", graphemeClusterBreak, 0x1B44, kGraphemeSpacingVirama },
        { "U+0041", graphemeClusterBreak, 0x41, kGraphemeOther },
        { "U+0301", graphemeClusterBreak, 0x301, kGraphemeExtend },
        { "U+05D0", bidiClass, 0x5D0, kBidiR },
        { "U+0627", bidiClass, 0x627, kBidiAL },
        { "U+202B", bidiClass, 0x202B, kBidiRLE },
        { "U+4E00", eastAsianWidth, 0x4E00, kWidthW },
        { "U+FF01", eastAsianWidth, 0xFF01, kWidthF },
        { "U+0628", joiningType, 0x628, kJoiningD },
        { "U+0627", joiningType, 0x627, kJoiningR },
        { "U+064E", joiningType, 0x64E, kJoiningT },
        { "U+0020", isWhiteSpace, 0x20, 1 },
        { "U+00AD", isDefaultIgnorable, 0xAD, 1 },
        { "U+FE0F", isVariationSelector, 0xFE0F, 1 },
        { "U+180B", isVariationSelector, 0x180B, 1 },
        { "U+E0100", isVariationSelector, 0xE0100, 1 },
        { "U+0028", bidiMirror, 0x28, 0x29 },
        { "U+0029", bidiMirror, 0x29, 0x28 },
        { "U+00AB", bidiMirror, 0xAB, 0xBB },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lookup(c.codePoint), c.expected) << c.what;
    // Characters added after 5.1.0 are unassigned: U+A960 takes the script of the range before it.
    EXPECT_EQ(generalCategory(0xA960), kCategoryCn);
    EXPECT_EQ(scriptCode(0xA960), scriptCode(0xA95F));
    EXPECT_TRUE(isNonspacingMark(0x301));
    EXPECT_FALSE(isNonspacingMark(0x41));
}

// Returns just the codes written, so that a test can compare length and content in one step.
std::vector<int32_t> upperOf(int32_t cp, uint32_t conditions)
{
    int32_t out[3] = {};
    int32_t n = toUpperFull(cp, conditions, out);
    // Two pointers cannot form a list of int32_t, so the braces select the range constructor. It
    // copies the codes before the local buffer goes away.
    return { out, out + n };
}

std::vector<int32_t> lowerOf(int32_t cp, uint32_t conditions)
{
    int32_t out[3] = {};
    int32_t n = toLowerFull(cp, conditions, out);
    return { out, out + n };
}

TEST(UnicodeDataTest, ConditionalCaseMappings)
{
    using V = std::vector<int32_t>;
    // The flags select between valid mappings of the same character: sharp s gives two letters by
    // default and the single U+1E9E when asked for.
    EXPECT_EQ(upperOf(0xDF, 0), (V { 'S', 'S' }));
    EXPECT_EQ(upperOf(0xDF, kCaseCapitalSharpS), (V { 0x1E9E }));
    EXPECT_EQ(upperOf('i', 0), (V { 'I' }));
    EXPECT_EQ(upperOf('i', kCaseTurkic), (V { 0x130 }));
    EXPECT_EQ(lowerOf('I', 0), (V { 'i' }));
    EXPECT_EQ(lowerOf('I', kCaseTurkic), (V { 0x131 }));
    // Without the Turkic flag the dot of U+0130 is kept as a combining U+0307, so one code becomes
    // two. With the flag a plain i is enough.
    EXPECT_EQ(lowerOf(0x130, 0), (V { 'i', 0x307 }));
    EXPECT_EQ(lowerOf(0x130, kCaseTurkic), (V { 'i' }));
    // Iota subscript: expanded to capital plus IOTA, or kept as the single capital form.
    EXPECT_EQ(upperOf(0x1F80, 0), (V { 0x1F08, 0x399 }));
    EXPECT_EQ(upperOf(0x1F80, kCaseKeepIotaSubscript), (V { 0x1F88 }));
    EXPECT_EQ(upperOf(0x345, 0), (V { 0x399 }));
    EXPECT_EQ(upperOf(0x345, kCaseKeepIotaSubscript), (V { 0x345 }));
    // Flags that concern other characters change nothing.
    EXPECT_EQ(upperOf(0xDF, kCaseTurkic | kCaseKeepIotaSubscript), (V { 'S', 'S' }));
    // Fills all three output slots.
    EXPECT_EQ(upperOf(0x390, 0), (V { 0x399, 0x308, 0x301 }));
    // U+01C5 is a titlecase letter, so it differs from both its uppercase and its lowercase form.
    EXPECT_EQ(upperOf(0x1C5, 0), (V { 0x1C4 }));
    EXPECT_EQ(lowerOf(0x1C5, 0), (V { 0x1C6 }));
    EXPECT_EQ(upperOf(0x10428, 0), (V { 0x10400 }));
}

TEST(UnicodeDataTest, Composition)
{
    struct Case {
        std::vector<int32_t> codes;
        int32_t expected;
    };
    // The sequence has to compose as a whole, and -1 says that it does not. For e with two
    // circumflexes the first two codes would compose, yet the leftover third makes the result -1,
    // not a partial match.
    const Case cases[] = {
        { { 0x915, 0x93C }, 0x958 }, // a composition exclusion, still composed
        { { 'e', 0x301 }, 0xE9 }, { { 'A', 0x302, 0x300 }, 0x1EA6 }, // three codes
        { { 'A', 0x302 }, 0xC2 }, // an inner node's own result
        { { 0x1100, 0x1161 }, 0xAC00 }, // Hangul L V
        { { 0x1100, 0x1161, 0x11A8 }, 0xAC01 }, { { 0xAC00, 0x11A8 }, 0xAC01 }, // LV + T
        { { 0xAC01, 0x11A8 }, -1 }, // LVT + T
        { { 'e', 0x302, 0x302 }, -1 }, { { 'q', 0x301 }, -1 },
        { { 0x3A9 }, -1 }, // a singleton decomposition's target stays itself
        { { 'A', 0x30A }, 0xC5 }, // not the Angstrom sign
    };
    for (const Case& c : cases)
        EXPECT_EQ(composeSequence(c.codes.data(), static_cast<int32_t>(c.codes.size())), c.expected)
            << std::hex << c.codes[0] << " " << c.codes.size();
}

TEST(UnicodeDataTest, Utf16Decoding)
{
    // The lone 0xD800 gives -2 without swallowing the 0x41 behind it, and the pair 0xD83D 0xDE00
    // gives U+1F600. The two low surrogates in a row give a single -2, and so does the high
    // surrogate that ends the text.
    const uint16_t units[] = { 0xD800, 0x41, 0xD83D, 0xDE00, 0xDC00, 0xDC01, 0x42, 0xDBFF };
    int32_t index = 0;
    std::vector<int32_t> decoded;
    // The call advances index itself. -1 means the end of the input and -2 an ill-formed piece, so
    // the loop must stop on -1 alone and carry on after -2.
    for (int32_t cp; (cp = nextCodePoint(units, index, 8)) != -1;)
        decoded.push_back(cp);
    EXPECT_EQ(decoded, (std::vector<int32_t> { -2, 0x41, 0x1F600, -2, 0x42, -2 }));
    EXPECT_EQ(index, 8);
}

// Adds storage to the callback interface, so the break functions can read classes from a vector
// without knowing its type.
struct ClassString : BreakClassSource {
    std::vector<int32_t> classes;
};

ClassString classesOf(const std::u32string& text, int32_t (*classOf)(int32_t))
{
    ClassString source;
    // The callback receives the base pointer and casts it back, which is valid only because it is
    // installed on a ClassString. It captures nothing and finds the vector through s, so the
    // source can be returned by value without leaving a stale address.
    source.classAt = [](const BreakClassSource* s, int32_t i) {
        return static_cast<const ClassString*>(s)->classes[static_cast<size_t>(i)];
    };
    for (char32_t c : text)
        source.classes.push_back(classOf(static_cast<int32_t>(c)));
    return source;
}

// All break opportunities of a text as (index, kind) pairs.
std::vector<std::pair<int32_t, int32_t>> lineBreaks(const std::u32string& text)
{
    ClassString source = classesOf(text, lineBreakClass);
    std::vector<std::pair<int32_t, int32_t>> breaks;
    auto end = static_cast<int32_t>(text.size());
    // The position returned by one call is the start of the next. The loop ends only if each call
    // moves forward, and an empty text gives no pairs.
    for (int32_t at = 0; at < end;) {
        int32_t kind = 0;
        at = nextLineBreak(at, end, source, kind);
        breaks.emplace_back(at, kind);
    }
    return breaks;
}

TEST(UnicodeDataTest, LineBreakOpportunities)
{
    using B = std::vector<std::pair<int32_t, int32_t>>;
    // Kind 2 marks a place where the line may break, and kind 1 appears after a line terminator
    // and at the end of the text. Here the opportunity falls after the space, at 2, and the end is
    // at 3.
    EXPECT_EQ(lineBreaks(U"a b"), (B { { 2, 2 }, { 3, 1 } }));
    // CR LF counts as one terminator, so the break comes at 3 and none is reported between the
    // two, at 2.
    EXPECT_EQ(lineBreaks(U"a\r\nb"), (B { { 3, 1 }, { 4, 1 } }));
    EXPECT_EQ(lineBreaks(U"a\rb"), (B { { 2, 1 }, { 3, 1 } }));
    EXPECT_EQ(lineBreaks(U"a\nb"), (B { { 2, 1 }, { 3, 1 } }));
    // A combining mark takes its base's class: a, U+0301, ( breaks like a, (.
    EXPECT_EQ(lineBreaks(U"a\u0301("), (B { { 2, 2 }, { 3, 1 } }));
    EXPECT_EQ(lineBreaks(U"a("), (B { { 1, 2 }, { 2, 1 } }));
    EXPECT_EQ(lineBreaks(U"(a) b"), (B { { 4, 2 }, { 5, 1 } }));
    EXPECT_EQ(lineBreaks(U"\u4E00\u4E01"), (B { { 1, 2 }, { 2, 1 } }));
    // Trailing spaces stay with the word before them, so the end is the only break.
    EXPECT_EQ(lineBreaks(U"ab  "), (B { { 4, 1 } }));
    EXPECT_EQ(lineBreaks(U"1.5 x"), (B { { 4, 2 }, { 5, 1 } }));
    EXPECT_EQ(lineBreaks(U"well-known"), (B { { 5, 2 }, { 10, 1 } }));
}

// The starting index 0 is not listed, since only the positions returned by nextWordBoundary are
// collected.
std::vector<int32_t> wordBoundaries(const std::u32string& text)
{
    ClassString source = classesOf(text, wordBreakClass);
    std::vector<int32_t> boundaries;
    auto end = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < end;) {
        at = nextWordBoundary(at, end, source);
        boundaries.push_back(at);
    }
    return boundaries;
}

TEST(UnicodeDataTest, WordBoundaries)
{
    using W = std::vector<int32_t>;
    EXPECT_EQ(wordBoundaries(U"can't stop"), (W { 5, 6, 10 }));
    // The full stop between digits joins them into one word ending at 4. The comma is followed by
    // a space, not a digit, so it stands alone from 4 to 5.
    EXPECT_EQ(wordBoundaries(U"3.14, x"), (W { 4, 5, 6, 7 }));
    EXPECT_EQ(wordBoundaries(U"ab."), (W { 2, 3 })); // a pending MidNumLet at the end
    EXPECT_EQ(wordBoundaries(U"a\r\nb"), (W { 1, 3, 4 }));
    EXPECT_EQ(wordBoundaries(U"e\u0301t\u00E9"), (W { 4 }));
    // The two Katakana letters stay together, but no word spans the change to Latin, which puts a
    // boundary at 2.
    EXPECT_EQ(wordBoundaries(U"\u30A2\u30A4x"), (W { 2, 3 }));
}

// Widens one char to one UTF-16 unit, which suits the ASCII tags used here but would not decode
// UTF-8.
const LocaleRecord* localeOf(const std::string& text)
{
    std::u16string units(text.begin(), text.end());
    return findLocale(reinterpret_cast<const uint16_t*>(units.data()), static_cast<int32_t>(units.size()));
}

// Keeps a missing record apart from the default one: null gives "null", while a record with no
// language and region gives "/".
std::string languageOf(const LocaleRecord* record)
{
    return record == nullptr ? "null" : std::string(record->language) + "/" + std::string(record->region);
}

TEST(UnicodeDataTest, Locales)
{
    int32_t count = 0;
    const LocaleRecord* table = localeTable(count);
    EXPECT_EQ(count, 144);
    EXPECT_EQ(table[0].openTypeTag, openTypeTag("dflt"));
    // Starts by comparing entries 1 and 2, because entry 0 is the default record and stands
    // outside the sorted order. The strict comparison also rules out duplicates.
    for (int32_t i = 2; i < count; ++i)
        EXPECT_LT(languageOf(&table[i - 1]), languageOf(&table[i])) << i;

    struct Case {
        const char* text;
        const char* found;
        // A reference to an array of five chars accepts only four-letter tags with their
        // terminator. The trailing space in "ZHT " is therefore needed, and leaving it out would
        // not compile.
        const char (&tag)[5];
    };
    // A hyphen and an underscore both separate subtags. The script subtag in zh-Hant-TW is passed
    // over to reach the region, and pt_BR falls back to the record for the language alone. Unknown
    // and empty input give the default record, not null.
    const Case cases[] = {
        { "zh-Hant-TW", "zh/TW", "ZHT " },
        { "zh-Hant", "zh/", "ZHS " },
        { "pt_BR", "pt/", "PTG " },
        { "fr", "fr/", "FRA " },
        { "en-US", "en/", "ENG " },
        { "xx", "/", "dflt" },
        { "", "/", "dflt" },
        { "tr-TR", "tr/", "TRK " },
        { "zh_HK", "zh/HK", "ZHS " },
    };
    for (const Case& c : cases) {
        const LocaleRecord* record = localeOf(c.text);
        EXPECT_EQ(languageOf(record), c.found) << c.text;
        EXPECT_EQ(openTypeLanguageOf(record), openTypeTag(c.tag)) << c.text;
        EXPECT_EQ(localeRecordOf(record), record);
    }
    EXPECT_EQ(openTypeLanguageOf(nullptr), openTypeTag("dflt"));
    EXPECT_EQ(usesTurkicCasing(localeOf("az")), 1);
    EXPECT_EQ(usesTurkicCasing(localeOf("en")), 0);
    EXPECT_EQ(usesTurkicCasing(nullptr), 0);
    EXPECT_EQ(localeOf("he")->flags & 1, 1);

    std::vector<std::string> chain;
    // Each step drops to a more general record, from region to language to default. The default
    // has no fallback, and the null returned for it ends the loop.
    for (const LocaleRecord* r = localeOf("zh-TW"); r != nullptr; r = fallbackLocale(r))
        chain.push_back(languageOf(r));
    EXPECT_EQ(chain, (std::vector<std::string> { "zh/TW", "zh/", "/" }));
    EXPECT_EQ(fallbackLocale(nullptr), nullptr);
}

TEST(UnicodeDataTest, CallerTableSearches)
{
    // An entry holds its value above bit 21 and the first code point of its range below, with a
    // closing entry at 0x110000. A lookup takes the last entry that starts at or before the code
    // point: 64 is under 65 and gives 0, 130 gives 5, and 299, just short of 300, still gives 7.
    const uint32_t table[] = { 0, 5u << 21 | 65, 7u << 21 | 200, 9u << 21 | 300, 0x110000 };
    EXPECT_EQ(findPackedRange(table, 2, 3, 5, 64) >> 21, 0u);
    EXPECT_EQ(findPackedRange(table, 2, 3, 5, 100) >> 21, 5u);
    EXPECT_EQ(findPackedRange(table, 2, 3, 5, 130) >> 21, 5u);
    EXPECT_EQ(findPackedRange(table, 2, 3, 5, 250) >> 21, 7u);
    EXPECT_EQ(findPackedRange(table, 2, 3, 5, 299) >> 21, 7u);
    EXPECT_EQ(findPackedRange(table, 2, 3, 5, 0x10FFFF) >> 21, 9u);
    // Only the bits under the mask are compared, but the whole entry is returned: searching for 5
    // finds 0x00BB0005. No entry has 6 in its low half, so the last argument, 42, comes back.
    const uint32_t masked[] = { 0x00AA0001, 0x00BB0005, 0x00CC0009 };
    EXPECT_EQ(findMaskedEntry(masked, 3, 0xFFFF, 5, 0), 0x00BB0005u);
    EXPECT_EQ(findMaskedEntry(masked, 3, 0xFFFF, 6, 42), 42u);
}

} // namespace
} // namespace tapestry::fonts
