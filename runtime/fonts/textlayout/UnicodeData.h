#pragma once

#include <cstdint>

// Character properties of the Unicode character database 5.1.0 (later characters are unassigned),
// in the text layout core's numbering, and the iterators built on them: UTF-16 decoding, line-break
// opportunities, word boundaries, and the locale table with its OpenType language tags.
namespace tapestry::fonts {

// General category codes: 8 * group + member.
enum GeneralCategory : int32_t {
    kCategoryCc = 9,
    kCategoryCf = 10,
    kCategoryCn = 11,
    kCategoryCo = 12,
    kCategoryCs = 13,
    kCategoryLl = 17,
    kCategoryLm = 18,
    kCategoryLo = 19,
    kCategoryLt = 20,
    kCategoryLu = 21,
    kCategoryMc = 25,
    kCategoryMe = 26,
    kCategoryMn = 27,
    kCategoryNd = 33,
    kCategoryNl = 34,
    kCategoryNo = 35,
    kCategoryPc = 41,
    kCategoryPd = 42,
    kCategoryPe = 43,
    kCategoryPf = 44,
    kCategoryPi = 45,
    kCategoryPo = 46,
    kCategoryPs = 47,
    kCategorySc = 49,
    kCategorySk = 50,
    kCategorySm = 51,
    kCategorySo = 52,
    kCategoryZl = 57,
    kCategoryZp = 58,
    kCategoryZs = 59,
};

// Grapheme cluster break classes, with the engine's classes 12 to 14 for conjunct-forming scripts.
enum GraphemeClass : int32_t {
    kGraphemeOther,
    kGraphemeCR,
    kGraphemeLF,
    kGraphemeControl,
    kGraphemeExtend,
    kGraphemeL,
    kGraphemeV,
    kGraphemeT,
    kGraphemeLV,
    kGraphemeLVT,
    kGraphemePrepend,
    kGraphemeSpacingMark,
    kGraphemeSpacingVirama,
    kGraphemeVirama,
    kGraphemeConjunctConsonant,
};

enum LineBreakClass : int32_t {
    kLineOP,
    kLineCL,
    kLineQU,
    kLineGL,
    kLineNS,
    kLineEX,
    kLineSY,
    kLineIS,
    kLinePR,
    kLinePO,
    kLineNU,
    kLineAL,
    kLineID,
    kLineIN,
    kLineHY,
    kLineBA,
    kLineBB,
    kLineB2,
    kLineZW,
    kLineCM,
    kLineWJ,
    kLineH2,
    kLineH3,
    kLineJL,
    kLineJV,
    kLineJT,
    kLineCB,
    kLineBK,
    kLineCR,
    kLineLF,
    kLineNL,
    kLineSP,
    kLineAI,
    kLineSA,
    kLineSG,
    kLineXX,
};

enum WordBreakClass : int32_t {
    kWordExtendNumLet,
    kWordFormat,
    kWordKatakana,
    kWordALetter,
    kWordMidLetter,
    kWordMidNum,
    kWordNumeric,
    kWordOther,
    kWordCR,
    kWordLF,
    kWordExtend,
    kWordMidNumLet,
    kWordNewline,
};

enum BidiClass : int32_t {
    kBidiAL,
    kBidiAN,
    kBidiB,
    kBidiBN,
    kBidiCS,
    kBidiEN,
    kBidiES,
    kBidiET,
    kBidiL,
    kBidiLRE,
    kBidiLRO,
    kBidiNSM,
    kBidiON,
    kBidiPDF,
    kBidiR,
    kBidiRLE,
    kBidiRLO,
    kBidiS,
    kBidiWS,
};

enum EastAsianWidth : int32_t { kWidthA, kWidthF, kWidthH, kWidthNa, kWidthN, kWidthW };

enum JoiningType : int32_t { kJoiningU, kJoiningC, kJoiningT, kJoiningD, kJoiningL, kJoiningR };

// Script codes used by name in the engine (the full list is the table's).
enum ScriptCode : int32_t {
    kScriptArabic = 1,
    kScriptDevanagari = 14,
    kScriptGreek = 20,
    kScriptHangul = 23,
    kScriptHan = 24,
    kScriptHebrew = 26,
    kScriptHiragana = 27,
    kScriptKatakana = 30,
    kScriptLatin = 35,
    kScriptCommon = 126,
    kScriptNone = 127,
};

// Condition flags of the full case mappings.
enum CaseCondition : uint32_t {
    kCaseTurkic = 1, // dotted and dotless i of Turkish and Azeri
    kCaseCapitalSharpS = 2, // sharp s upper-cases to U+1E9E instead of SS
    kCaseKeepIotaSubscript = 4, // Greek letters with iota subscript keep it (single capital form)
};

int32_t generalCategory(int32_t codePoint);
bool isNonspacingMark(int32_t codePoint);
int32_t graphemeClusterBreak(int32_t codePoint);
int32_t scriptCode(int32_t codePoint);
int32_t lineBreakClass(int32_t codePoint);
int32_t wordBreakClass(int32_t codePoint);
int32_t bidiClass(int32_t codePoint);
int32_t eastAsianWidth(int32_t codePoint);
int32_t joiningType(int32_t codePoint);
int32_t isWhiteSpace(int32_t codePoint);
int32_t isDefaultIgnorable(int32_t codePoint);
int32_t isVariationSelector(int32_t codePoint);
int32_t bidiMirror(int32_t codePoint);

// Full case mappings: writes 0 to 3 code points to out and returns how many.
int32_t toUpperFull(int32_t codePoint, uint32_t conditions, int32_t out[3]);
int32_t toLowerFull(int32_t codePoint, uint32_t conditions, int32_t out[3]);

// The precomposed character whose full canonical decomposition is the sequence (composition
// exclusions included; Hangul syllables by arithmetic), or -1.
int32_t composeSequence(const int32_t* codes, int32_t count);
int32_t composeHangul(const int32_t* codes, int32_t count);

// Decodes the UTF-16 code point at index and advances it: -1 at the end, -2 for an unpaired
// surrogate (skipped with the low surrogates after it).
int32_t nextCodePoint(const uint16_t* units, int32_t& index, int32_t count);

// The class source of the break iterators: its first member answers the class at a text index.
struct BreakClassSource {
    int32_t (*classAt)(const BreakClassSource* source, int32_t index);
};

enum LineBreakKind : int32_t { kBreakMandatory = 1, kBreakAllowed = 2 };

// The next line-break opportunity after start (before end), with its kind.
int32_t nextLineBreak(int32_t start, int32_t end, const BreakClassSource& source, int32_t& kind);
// The next word boundary after start.
int32_t nextWordBoundary(int32_t start, int32_t end, const BreakClassSource& source);

// A font tag: four characters, the first in the most significant byte.
constexpr uint32_t openTypeTag(const char (&t)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24
        | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16
        | static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8 | static_cast<uint8_t>(t[3]);
}

struct LocaleRecord {
    char language[4];
    char region[3];
    uint8_t flags; // bit 0 right-to-left language, bit 1 Turkic casing
    uint32_t openTypeTag;
};

const LocaleRecord* findLocale(const uint16_t* characters, int32_t length);
const LocaleRecord* lookupLocale(
    const char* language, int32_t languageLength, const char* region, int32_t regionLength);
const LocaleRecord* fallbackLocale(const LocaleRecord* record);
const LocaleRecord* localeRecordOf(const LocaleRecord* record);
uint32_t openTypeLanguageOf(const LocaleRecord* record);
int32_t usesTurkicCasing(const LocaleRecord* record);
// The locale table: the root record, then the languages in alphabetical order.
const LocaleRecord* localeTable(int32_t& count);

// Range searches over a caller's packed table (bits 0 to 20 the range start).
uint32_t findPackedRange(const uint32_t* table, uint32_t split1, uint32_t split2, uint32_t count, int32_t codePoint);
uint32_t findMaskedEntry(const uint32_t* table, uint32_t count, uint32_t mask, uint32_t key, uint32_t fallback);

} // namespace tapestry::fonts
