/*
 * Sorts the records of a glyph string into justification and punctuation classes, marks where
 * lines may break, and looks up the spacing rules that go with those classes. One engine type
 * serves two kinds, a space justifier and an East Asian one, and its methods branch on kind.
 * classifyBreaks() is the entry for a run: punctuation classes come first, then justification
 * classes, then breaks, and the break step keeps decisions made earlier. The rule lookups take the
 * class numbers stored by that pass, whose meaning differs between the two kinds, so classes and
 * rules must come from the same engine.
 */
#include "runtime/fonts/textlayout/JustifierEngine.h"

#include "runtime/fonts/sfnt/FontError.h"

#include <cmath>

namespace tapestry::fonts {

namespace {

constexpr int32_t kModuleSpaceJustifier = 55;
constexpr int32_t kModuleEastAsianJustifier = 56;

// ---- East Asian classes ----------------------------------------------------------------------------

constexpr int32_t kEaDefault = 30;
constexpr int32_t kEaIdeographicSpace = 24;
constexpr int32_t kEaDash = 37;
constexpr int32_t kEaSpace = 38;

// A class together with the text directions in which it holds; in a direction whose flag is false
// eaClassify falls back to kEaDefault.
struct EaClass {
    int32_t value;
    bool horizontal;
    bool vertical;
};

// East Asian classes by range: start in bits 0-20, applies horizontally (bit 21), vertically (bit
// 22), class in bits 23-30. Western letters, digits and signs apply in horizontal text only.
constexpr uint32_t kH = 1;
// Bit values that ea() shifts to bits 21 and 22, so kHV sets both flags.
constexpr uint32_t kV = 2;
constexpr uint32_t kHV = 3;
constexpr uint32_t ea(uint32_t start, uint32_t value, uint32_t orientations)
{
    return start | orientations << 21 | value << 23;
}
// Sorted by start, and an entry reaches up to the start of the next one: U+0025 falls under the
// entry at 0x0021 and gets class 37 in horizontal text. A new range must keep the order.
constexpr uint32_t kEaClasses[] = {
    ea(0x0000, 32, kHV),
    ea(0x0009, 1, kHV),
    ea(0x000A, 2, kHV),
    ea(0x000B, 32, kHV),
    ea(0x000D, 2, kHV),
    ea(0x000E, 32, kHV),
    ea(0x0020, 38, kHV),
    ea(0x0021, 37, kH),
    ea(0x0030, 36, kH),
    ea(0x003A, 37, kH),
    ea(0x007F, 32, kHV),
    ea(0x0085, 2, kHV),
    ea(0x0086, 32, kHV),
    ea(0x00A0, 38, kHV),
    ea(0x00A1, 37, kH),
    ea(0x00A2, 23, kHV),
    ea(0x00A3, 22, kHV),
    ea(0x00A4, 37, kH),
    ea(0x00A5, 22, kHV),
    ea(0x00A6, 37, kH),
    ea(0x00AD, 32, kHV),
    ea(0x00AE, 37, kH),
    ea(0x00B0, 23, kHV),
    ea(0x00B1, 37, kH),
    ea(0x0300, 32, kHV),
    ea(0x0370, 37, kH),
    ea(0x1100, 30, kHV),
    ea(0x1200, 37, kH),
    ea(0x2000, 38, kHV),
    ea(0x200B, 32, kHV),
    ea(0x2010, 15, kHV),
    ea(0x2011, 37, kH),
    ea(0x2014, 21, kHV),
    ea(0x2016, 30, kHV),
    ea(0x2017, 37, kH),
    ea(0x2018, 7, kHV),
    ea(0x2019, 10, kHV),
    ea(0x201A, 7, kHV),
    ea(0x201D, 10, kHV),
    ea(0x201E, 7, kHV),
    ea(0x2020, 30, kHV),
    ea(0x2024, 21, kHV),
    ea(0x2027, 15, kHV),
    ea(0x2028, 2, kHV),
    ea(0x202A, 32, kHV),
    ea(0x202F, 38, kHV),
    ea(0x2030, 23, kHV),
    ea(0x2035, 30, kHV),
    ea(0x2039, 7, kH),
    ea(0x203A, 10, kH),
    ea(0x203B, 30, kHV),
    ea(0x203C, 13, kHV),
    ea(0x203D, 30, kHV),
    ea(0x2047, 13, kHV),
    ea(0x204A, 30, kHV),
    ea(0x205F, 38, kHV),
    ea(0x2060, 32, kHV),
    ea(0x2070, 30, kHV),
    ea(0x2103, 23, kHV),
    ea(0x2104, 30, kHV),
    ea(0x2109, 23, kHV),
    ea(0x210A, 30, kHV),
    ea(0x2116, 22, kHV),
    ea(0x2117, 30, kHV),
    ea(0x3000, 24, kHV),
    ea(0x3001, 11, kHV),
    ea(0x3002, 12, kHV),
    ea(0x3003, 30, kHV),
    ea(0x3005, 17, kHV),
    ea(0x3006, 30, kHV),
    ea(0x3008, 5, kHV),
    ea(0x3009, 8, kHV),
    ea(0x300A, 5, kHV),
    ea(0x300B, 8, kHV),
    ea(0x300C, 5, kHV),
    ea(0x300D, 8, kHV),
    ea(0x300E, 5, kHV),
    ea(0x300F, 8, kHV),
    ea(0x3010, 5, kHV),
    ea(0x3011, 8, kHV),
    ea(0x3012, 30, kHV),
    ea(0x3014, 5, kHV),
    ea(0x3015, 8, kHV),
    ea(0x3016, 5, kHV),
    ea(0x3017, 8, kHV),
    ea(0x3018, 5, kHV),
    ea(0x3019, 8, kHV),
    ea(0x301A, 5, kHV),
    ea(0x301B, 8, kHV),
    ea(0x301C, 16, kHV),
    ea(0x301D, 7, kHV),
    ea(0x301E, 10, kHV),
    ea(0x3020, 30, kHV),
    ea(0x302A, 32, kHV),
    ea(0x3030, 30, kHV),
    ea(0x303B, 17, kHV),
    ea(0x303C, 30, kHV),
    ea(0x3041, 16, kHV),
    ea(0x3042, 28, kHV),
    ea(0x3043, 16, kHV),
    ea(0x3044, 28, kHV),
    ea(0x3045, 16, kHV),
    ea(0x3046, 28, kHV),
    ea(0x3047, 16, kHV),
    ea(0x3048, 28, kHV),
    ea(0x3049, 16, kHV),
    ea(0x304A, 28, kHV),
    ea(0x3063, 16, kHV),
    ea(0x3064, 28, kHV),
    ea(0x3083, 16, kHV),
    ea(0x3084, 28, kHV),
    ea(0x3085, 16, kHV),
    ea(0x3086, 28, kHV),
    ea(0x3087, 16, kHV),
    ea(0x3088, 28, kHV),
    ea(0x308E, 16, kHV),
    ea(0x308F, 28, kHV),
    ea(0x3095, 16, kHV),
    ea(0x3097, 28, kHV),
    ea(0x3099, 32, kHV),
    ea(0x309B, 28, kHV),
    ea(0x309D, 17, kHV),
    ea(0x309F, 28, kHV),
    ea(0x30A0, 16, kHV),
    ea(0x30A2, 29, kHV),
    ea(0x30A3, 16, kHV),
    ea(0x30A4, 29, kHV),
    ea(0x30A5, 16, kHV),
    ea(0x30A6, 29, kHV),
    ea(0x30A7, 16, kHV),
    ea(0x30A8, 29, kHV),
    ea(0x30A9, 16, kHV),
    ea(0x30AA, 29, kHV),
    ea(0x30C3, 16, kHV),
    ea(0x30C4, 29, kHV),
    ea(0x30E3, 16, kHV),
    ea(0x30E4, 29, kHV),
    ea(0x30E5, 16, kHV),
    ea(0x30E6, 29, kHV),
    ea(0x30E7, 16, kHV),
    ea(0x30E8, 29, kHV),
    ea(0x30EE, 16, kHV),
    ea(0x30EF, 29, kHV),
    ea(0x30F5, 16, kHV),
    ea(0x30F7, 29, kHV),
    ea(0x30FB, 15, kHV),
    ea(0x30FC, 16, kHV),
    ea(0x30FD, 17, kHV),
    ea(0x30FF, 29, kHV),
    ea(0x3100, 30, kHV),
    ea(0x31F0, 16, kHV),
    ea(0x3200, 30, kHV),
    ea(0xFE00, 32, kHV),
    ea(0xFE10, 11, kHV),
    ea(0xFE12, 12, kHV),
    ea(0xFE13, 15, kHV),
    ea(0xFE15, 13, kHV),
    ea(0xFE17, 5, kHV),
    ea(0xFE18, 8, kHV),
    ea(0xFE19, 21, kHV),
    ea(0xFE1A, 30, kHV),
    ea(0xFE20, 32, kHV),
    ea(0xFE30, 21, kHV),
    ea(0xFE33, 30, kHV),
    ea(0xFE35, 5, kHV),
    ea(0xFE36, 8, kHV),
    ea(0xFE37, 5, kHV),
    ea(0xFE38, 8, kHV),
    ea(0xFE39, 5, kHV),
    ea(0xFE3A, 8, kHV),
    ea(0xFE3B, 5, kHV),
    ea(0xFE3C, 8, kHV),
    ea(0xFE3D, 5, kHV),
    ea(0xFE3E, 8, kHV),
    ea(0xFE3F, 5, kHV),
    ea(0xFE40, 8, kHV),
    ea(0xFE41, 5, kHV),
    ea(0xFE42, 8, kHV),
    ea(0xFE43, 5, kHV),
    ea(0xFE44, 8, kHV),
    ea(0xFE45, 30, kHV),
    ea(0xFE47, 5, kHV),
    ea(0xFE48, 8, kHV),
    ea(0xFE49, 30, kHV),
    ea(0xFE50, 11, kHV),
    ea(0xFE52, 12, kHV),
    ea(0xFE53, 30, kHV),
    ea(0xFE54, 15, kHV),
    ea(0xFE56, 13, kHV),
    ea(0xFE58, 21, kHV),
    ea(0xFE59, 5, kHV),
    ea(0xFE5A, 8, kHV),
    ea(0xFE5B, 5, kHV),
    ea(0xFE5C, 8, kHV),
    ea(0xFE5D, 5, kHV),
    ea(0xFE5E, 8, kHV),
    ea(0xFE5F, 30, kHV),
    ea(0xFE69, 22, kHV),
    ea(0xFE6A, 23, kHV),
    ea(0xFE6B, 30, kHV),
    ea(0xFEFF, 32, kHV),
    ea(0xFF00, 30, kHV),
    ea(0xFF01, 13, kHV),
    ea(0xFF02, 30, kHV),
    ea(0xFF04, 22, kHV),
    ea(0xFF05, 23, kHV),
    ea(0xFF06, 30, kHV),
    ea(0xFF08, 5, kHV),
    ea(0xFF09, 8, kHV),
    ea(0xFF0A, 30, kHV),
    ea(0xFF0C, 11, kHV),
    ea(0xFF0D, 30, kHV),
    ea(0xFF0E, 12, kHV),
    ea(0xFF0F, 30, kHV),
    ea(0xFF1A, 15, kHV),
    ea(0xFF1C, 30, kHV),
    ea(0xFF1F, 13, kHV),
    ea(0xFF20, 30, kHV),
    ea(0xFF3B, 5, kHV),
    ea(0xFF3C, 30, kHV),
    ea(0xFF3D, 8, kHV),
    ea(0xFF3E, 30, kHV),
    ea(0xFF5B, 5, kHV),
    ea(0xFF5C, 30, kHV),
    ea(0xFF5D, 8, kHV),
    ea(0xFF5E, 30, kHV),
    ea(0xFF5F, 5, kHV),
    ea(0xFF60, 8, kHV),
    ea(0xFF61, 12, kHV),
    ea(0xFF62, 5, kHV),
    ea(0xFF63, 8, kHV),
    ea(0xFF64, 11, kHV),
    ea(0xFF65, 15, kHV),
    ea(0xFF66, 29, kHV),
    ea(0xFF67, 16, kHV),
    ea(0xFF71, 29, kHV),
    ea(0xFF9E, 16, kHV),
    ea(0xFFA0, 30, kHV),
    ea(0xFFE0, 23, kHV),
    ea(0xFFE1, 22, kHV),
    ea(0xFFE2, 30, kHV),
    ea(0xFFE5, 22, kHV),
    ea(0xFFE7, 30, kHV),
    ea(0xFFF9, 32, kHV),
    ea(0xFFFC, 30, kHV),
    ea(0xE0000, 32, kHV),
    ea(0xE01F0, 30, kHV),
};
constexpr uint32_t kEaClassCount = sizeof(kEaClasses) / sizeof(kEaClasses[0]);
// Catches a range added or lost by accident; an intended change must update this count, and also
// the two counts below if the range starts under U+0100.
static_assert(kEaClassCount == 247);
// Both counts are handed to findPackedRange along with the full table size. The second includes
// the first: 11 entries start below U+0080 and 13 more below U+0100.
constexpr uint32_t kEaBelow80 = 11; // ranges that start below U+0080
constexpr uint32_t kEaBelow100 = 24; // and below U+0100

// The East Asian justification class of a character, with the orientations it applies in.
EaClass eaClassOf(int32_t c)
{
    uint32_t entry = findPackedRange(kEaClasses, kEaBelow80, kEaBelow100, kEaClassCount, c);
    // An entry of zero stands for no match, and the character then gets the default class in both
    // directions.
    if (entry == 0 && c != 0)
        return { kEaDefault, true, true };
    // Undoes ea(): for the entry at 0x0030 the shifts give class 36, horizontal true and vertical
    // false.
    return { static_cast<int32_t>(entry >> 23 & 0xFF), (entry >> 21 & 1) != 0, (entry >> 22 & 1) != 0 };
}

// Punctuation width classes: code point in bits 0-20, horizontal class in bits 21-22, vertical in 25-26.
constexpr uint32_t punct(uint32_t c, uint32_t h, uint32_t v) { return c | h << 21 | v << 25; }
// A class of 3 means no punctuation class in that direction. U+FF1A, for example, has class 1 in
// horizontal text and 3 in vertical, while U+FE35 has 3 in horizontal and 0 in vertical.
constexpr uint32_t kPunctuationTable[] = {
    punct(0x2010, 1, 1),
    punct(0x2018, 0, 0),
    punct(0x2019, 2, 2),
    punct(0x201C, 0, 0),
    punct(0x201D, 2, 2),
    punct(0x3001, 2, 2),
    punct(0x3002, 2, 2),
    punct(0x3008, 0, 0),
    punct(0x3009, 2, 2),
    punct(0x300A, 0, 0),
    punct(0x300B, 2, 2),
    punct(0x300C, 0, 0),
    punct(0x300D, 2, 2),
    punct(0x300E, 0, 0),
    punct(0x300F, 2, 2),
    punct(0x3010, 0, 0),
    punct(0x3011, 2, 2),
    punct(0x3014, 0, 0),
    punct(0x3015, 2, 2),
    punct(0x3016, 0, 0),
    punct(0x3017, 2, 2),
    punct(0x3018, 0, 0),
    punct(0x3019, 2, 2),
    punct(0x301A, 0, 0),
    punct(0x301B, 2, 2),
    punct(0x301D, 0, 0),
    punct(0x301E, 2, 2),
    punct(0x301F, 2, 2),
    punct(0x30FB, 1, 1),
    punct(0xFE17, 3, 0),
    punct(0xFE18, 3, 2),
    punct(0xFE35, 3, 0),
    punct(0xFE36, 3, 2),
    punct(0xFE37, 3, 0),
    punct(0xFE38, 3, 2),
    punct(0xFE39, 3, 0),
    punct(0xFE3A, 3, 2),
    punct(0xFE3B, 3, 0),
    punct(0xFE3C, 3, 2),
    punct(0xFE3D, 3, 0),
    punct(0xFE3E, 3, 2),
    punct(0xFE3F, 3, 0),
    punct(0xFE40, 3, 2),
    punct(0xFE41, 3, 0),
    punct(0xFE42, 3, 2),
    punct(0xFE43, 3, 0),
    punct(0xFE44, 3, 2),
    punct(0xFE47, 3, 0),
    punct(0xFE48, 3, 2),
    punct(0xFF08, 0, 0),
    punct(0xFF09, 2, 2),
    punct(0xFF0C, 2, 2),
    punct(0xFF0E, 2, 2),
    punct(0xFF1A, 1, 3),
    punct(0xFF1B, 1, 3),
    punct(0xFF3B, 0, 0),
    punct(0xFF3D, 2, 2),
    punct(0xFF5B, 0, 0),
    punct(0xFF5D, 2, 2),
    punct(0xFF5F, 0, 0),
    punct(0xFF60, 2, 2),
};
static_assert(sizeof(kPunctuationTable) / sizeof(kPunctuationTable[0]) == 61);

// Justification class -> rule class of the pair matrix.
constexpr uint8_t kRuleClassOf[39] = { 0, 0, 0, 0, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 12, 13, 8, 7, 9, 10, 11, 12, 13,
    14, 14, 14, 2, 2, 2, 15, 0, 0, 0, 0, 1, 1, 16 };

// High nibble: the rule of the left record's after side; low nibble: the right record's before side.
constexpr uint8_t kPairRules[17][17] = {
    { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 },
    { 0x00, 0x00, 0x03, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x30, 0x00, 0x30, 0x10, 0x00, 0x03, 0x03, 0x00 },
    { 0x00, 0x30, 0x10, 0x07, 0x10, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00 },
    { 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x10, 0x00 },
    { 0x00, 0x70, 0x70, 0x70, 0x00, 0x00, 0x00, 0x04, 0x04, 0x70, 0x70, 0x70, 0x70, 0x00, 0x70, 0x70, 0x00 },
    { 0x00, 0x60, 0x60, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0x60, 0x60, 0x60, 0x00, 0x60, 0x60, 0x00 },
    { 0x00, 0x50, 0x50, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x00 },
    { 0x00, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x04, 0x04, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00 },
    { 0x00, 0x40, 0x40, 0x40, 0x40, 0x00, 0x00, 0x04, 0x04, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00 },
    { 0x00, 0x30, 0x10, 0x40, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x10, 0x00 },
    { 0x00, 0x00, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x00, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00 },
    { 0x00, 0x00, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00 },
    { 0x00, 0x30, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00 },
    { 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x10, 0x00 },
    { 0x00, 0x30, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00 },
    { 0x00, 0x20, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00 },
    { 0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20 },
};

// Amounts are in units of 1/2048, the same scale setSpaceSpacing() uses. Index 0 is not handed
// out, because pairRule() returns null for it.
constexpr SpacingRule kEastAsianRules[9] = {
    { 0, 0, 0, 0, 0, 0 },
    { 0, 0, 0, 2048, 0, 0 },
    { 0, 0, 0, 1024, 0, 0 },
    { 0, 256, 512, 1024, 0, 0 },
    { 1, 0, 512, 512, 1, 1 },
    { 0, 0, 1024, 1024, 0, 0 },
    { 2, 0, 1024, 1024, 2, 2 },
    { 3, 0, 1024, 1024, 3, 3 },
    { 9, 0, 0, 0, 9, 9 },
};

bool isLineEnd(uint32_t c) { return c == 0x0A || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029; }

uint32_t codeAt(const GlyphString& s, int32_t i)
{
    // Positions outside the string and records that are not text give a value no character has, so
    // callers can compare the result without a range check.
    return i >= 0 && i < s.count && s.isText(i) ? s.glyphs[i].code : 0xFFFFFFFF;
}

// Classes given here are 1 for a tab, 2 for a line end, 5 for a word space, 6 for a fixed space, 7
// for a thin space and 0 for everything else. A cluster of more than one record stays 0, so a
// space that carries a mark is not treated as a space.
void spaceClassify(const JustifierEngine& engine, GlyphString& s, int32_t first, int32_t end)
{
    for (int32_t c = first; c < end;) {
        int32_t next = s.nextCluster(c, end);
        int32_t value = 0;
        if (next - c == 1) {
            uint32_t code = s.glyphs[c].code;
            if (code == 0x09) {
                value = 1;
            } else if (isLineEnd(code)) {
                value = 2;
            } else if (code == 0x20) {
                value = 5;
                if (engine.frenchRules) {
                    // The neighbours are read from the whole string, so punctuation just outside
                    // the run still counts.
                    uint32_t before = codeAt(s, c - 1);
                    uint32_t after = codeAt(s, c + 1);
                    bool beforePunctuation
                        = after == ':' || after == 0xBB || after == '!' || after == ';' || after == '?';
                    // This test comes first, so a space between an opening guillemet and an
                    // exclamation mark gets 6 and not 7. A space before a colon gets 6, one before
                    // a question mark gets 7.
                    if (before == 0xAB || after == ':' || after == 0xBB)
                        value = 6;
                    else if (after == '!' || after == ';' || after == '?')
                        value = 7;
                    // No line break between the space and the punctuation it keeps away.
                    if (beforePunctuation && s.breakClass(c + 1) == kBreakUndecided)
                        s.setBreakClass(c + 1, kBreakNone);
                }
            } else if (isWhiteSpace(static_cast<int32_t>(code))) {
                value = 6;
            }
        }
        // The records of a cluster share one class, so no record inside it is seen as a neighbour
        // of another kind.
        for (int32_t r = c; r < next; ++r)
            s.setJustificationClass(r, value);
        c = next;
    }
}

// The first record of a cluster decides its class, and an odd quarter rotation of that record
// selects the vertical flag.
void eaClassify(GlyphString& s, int32_t first, int32_t end)
{
    for (int32_t c = first; c < end;) {
        int32_t next = s.nextCluster(c, end);
        auto code = static_cast<int32_t>(s.glyphs[c].code);
        bool vertical = (s.rotation(c) & 1) != 0;
        int32_t value;
        if (code == 0x2013) {
            value = vertical ? kEaDefault : kEaDash;
        } else {
            EaClass info = eaClassOf(code);
            value = (vertical ? info.vertical : info.horizontal) ? info.value : kEaDefault;
        }
        // A space with marks on it takes class 37, which hangs() does not accept, so it is kept
        // inside the line as visible content.
        if (value == kEaSpace && next - c > 1)
            value = kEaDash;
        for (int32_t r = c; r < next; ++r)
            s.setJustificationClass(r, value);
        c = next;
    }
}

// Rotations are counted in quarter turns, and the mask wraps the sum: 3 + 2 gives 1. An odd result
// means vertical.
int32_t combineQuarterRotations(int32_t a, int32_t b) { return (a + b) & 3; }

// Descends into groups and adds up the rotations on the way, so a character turned by 3 inside a
// group turned by 1 ends at 0 and is looked up as horizontal.
void setPunctuationClasses(GlyphString& s, int32_t first, int32_t end, const JustifierEngine& engine, int32_t rotation)
{
    for (int32_t i = first; i < end; ++i) {
        uint32_t k = s.kind(i);
        if (k == kGlyphGroup && s.glyphs[i].nested != nullptr) {
            GlyphString& nested = *s.glyphs[i].nested;
            setPunctuationClasses(nested, 0, nested.count, engine, combineQuarterRotations(rotation, s.rotation(i)));
        } else if (k == kGlyphCharacter) {
            bool vertical = (combineQuarterRotations(rotation, s.rotation(i)) & 1) != 0;
            int32_t value = engine.punctuationClass(static_cast<int32_t>(s.glyphs[i].code), vertical);
            // The space justifier answers -1, which is stored as 3, the same value that stands for
            // no punctuation class.
            s.setPunctuationClass(i, value < 0 ? 3 : value);
        }
    }
}

// Characters are gathered into the longest run before classify() is called, since classification
// walks whole clusters. Groups get class 4 and are entered recursively, graphics get 3 and other
// kinds 0.
void setJustificationClasses(GlyphString& s, int32_t first, int32_t end, const JustifierEngine& engine)
{
    for (int32_t i = first; i < end;) {
        if (s.kind(i) == kGlyphCharacter) {
            int32_t run = i;
            while (run < end && s.kind(run) == kGlyphCharacter)
                ++run;
            engine.classify(s, i, run);
            i = run;
            continue;
        }
        uint32_t k = s.kind(i);
        if (k == kGlyphGroup) {
            s.setJustificationClass(i, 4);
            if (GlyphString* nested = s.glyphs[i].nested)
                setJustificationClasses(*nested, 0, nested->count, engine);
        } else {
            s.setJustificationClass(i, k == kGlyphGraphic ? 3 : 0);
        }
        ++i;
    }
}

// Adds the string to the callback interface of the line breaker, so that breakClassOf can reach
// the records by index. It borrows the pointer, so the string must outlive the search.
struct BreakSource : BreakClassSource {
    const GlyphString* string;
};

int32_t breakClassOf(const BreakClassSource* source, int32_t index)
{
    // The cast holds because classifyBreaks installs this function just on a BreakSource.
    const GlyphString& s = *static_cast<const BreakSource*>(source)->string;
    uint32_t k = s.kind(index);
    // A group acts as an ideograph in the line breaking rules, while another record that is not
    // text acts as a contingent break.
    if (k == kGlyphGroup)
        return kLineID;
    if (!s.isText(index))
        return kLineCB;
    return lineBreakClass(static_cast<int32_t>(s.glyphs[index].code));
}

} // namespace

// Returns -1 if the engine has no punctuation classes at all, and otherwise 0 to 3.
int32_t JustifierEngine::punctuationClass(int32_t codePoint, bool vertical) const
{
    if (kind != kEastAsianJustifier)
        return -1;
    // The mask compares just the 21 code point bits, and the last argument is the fallback, so an
    // unlisted character gives 3 in both directions.
    uint32_t entry = findMaskedEntry(kPunctuationTable, sizeof(kPunctuationTable) / sizeof(kPunctuationTable[0]),
        0x1FFFFF, static_cast<uint32_t>(codePoint), punct(0, 3, 3));
    return static_cast<int32_t>(vertical ? (entry >> 25) & 3 : (entry >> 21) & 3);
}

void JustifierEngine::classify(GlyphString& string, int32_t first, int32_t end) const
{
    if (kind == kSpaceJustifier)
        spaceClassify(*this, string, first, end);
    else
        eaClassify(string, first, end);
}

// Takes a justification class, not a character. Line ends and ordinary spaces hang in both kinds;
// fixed spaces and the ideographic space depend on the engine's options.
bool JustifierEngine::hangs(int32_t c) const
{
    if (kind == kSpaceJustifier)
        return c == 2 || c == 5 || (fixedSpacesHang && (c == 6 || c == 7));
    return c == 2 || c == kEaSpace || (trailingSpacesHang && c == kEaIdeographicSpace);
}

// The pointer leads to a member of the engine, so it is valid as long as the engine is and shows
// later changes to the rule. The East Asian kind has no rules for a class alone; its spacing comes
// from pairs.
const SpacingRule* JustifierEngine::classRule(int32_t c) const
{
    if (kind != kSpaceJustifier)
        return nullptr;
    if (c == 5)
        return &wordSpaceRule;
    if (c == 6)
        return &fixedSpaceRule;
    if (c == 7)
        return &thinSpaceRule;
    return nullptr;
}

// Finds the rule for one side of the record own: side 1 is the side before it, where the neighbour
// stands on the left, and another value is the side after it. A null result means that side has no
// spacing rule.
const SpacingRule* JustifierEngine::pairRule(int32_t own, int32_t neighbour, int32_t side) const
{
    if (kind == kSpaceJustifier) {
        // Tabs and line ends get no letter spacing beside them, and neither a tab nor a fixed
        // space takes any itself.
        if (neighbour == 1 || neighbour == 2 || own == 1 || own == 6)
            return nullptr;
        return &letterSpacingRule;
    }
    if (own < 0 || own > 38 || neighbour < 0 || neighbour > 38)
        return nullptr;
    // Putting the pair into left and right order lets both records read the same matrix entry,
    // each using its own nibble.
    uint8_t left = kRuleClassOf[side == 1 ? neighbour : own];
    uint8_t right = kRuleClassOf[side == 1 ? own : neighbour];
    uint8_t entry = kPairRules[left][right];
    // Example: class 30 followed by class 5 gives rule classes 2 and 3 and the entry 0x07. Asked
    // for class 5 with side 1 the result is rule 7; asked for class 30 on its after side it is 0,
    // hence null.
    int32_t rule = side == 1 ? (entry & 0xF) : (entry >> 4);
    return rule == 0 || rule > 8 ? nullptr : &kEastAsianRules[rule];
}

bool JustifierEngine::letterSpacingOff() const { return kind == kSpaceJustifier && letterSpacingRule.maximum == 0; }

// A negative priority means that no better candidate was found, and one at or above the limit
// ranks no better than letter spacing. The East Asian kind has no such distinction and answers
// true.
bool JustifierEngine::onlyLetterSpacing(int32_t bestPriority) const
{
    if (kind != kSpaceJustifier)
        return true;
    return bestPriority < 0 || bestPriority >= letterSpacingPriorityLimit;
}

const SpacingRule& JustifierEngine::spaceRule() const
{
    return kind == kSpaceJustifier ? wordSpaceRule : fixedSpaceRule;
}

bool JustifierEngine::trackingAllowed(int32_t own, int32_t neighbour) const
{
    // Applies the neighbour and tab tests of pairRule() to both kinds; class 6 is a fixed space
    // just in the space justifier, so the last test is bound to that kind.
    if (neighbour == 1 || neighbour == 2 || own == 1)
        return false;
    return kind != kSpaceJustifier || own != 6;
}

void JustifierEngine::setSpaceSpacing(double minimum, double optimum, double maximum)
{
    // The factors become integers in units of 1/2048, rounded to the nearest: 0.25 is stored as
    // 512 and 1.0 as 2048.
    wordSpaceRule.minimum = static_cast<int32_t>(std::lround(minimum * 2048));
    wordSpaceRule.optimum = static_cast<int32_t>(std::lround(optimum * 2048));
    wordSpaceRule.maximum = static_cast<int32_t>(std::lround(maximum * 2048));
}

void JustifierEngine::setLetterSpacing(bool on)
{
    // A nonzero maximum makes letterSpacingOff() answer false; 2048 is the whole unit on the scale
    // of the rules.
    if (on)
        letterSpacingRule.maximum = 2048;
}

// Returns null with the error word set if allocation fails. The caller owns the engine and gives
// it back through releaseJustifier(). A null locale is allowed and matches no language.
JustifierEngine* createSpaceJustifier(FontAllocator& allocator, int32_t& errorWord, const LocaleRecord* locale)
{
    auto* engine = fontNew<JustifierEngine>(allocator);
    if (engine == nullptr) {
        setFontError(errorWord, fontErrorCode(1, kModuleSpaceJustifier, kErrorAllocation));
        return nullptr;
    }
    engine->allocator = &allocator;
    engine->kind = kSpaceJustifier;
    auto language = [&](const char* name) {
        // The terminator is tested as well, so a longer code that starts with the same two letters
        // does not match.
        return locale != nullptr && locale->language[0] == name[0] && locale->language[1] == name[1]
            && locale->language[2] == '\0';
    };
    engine->frenchRules = language("fr");
    // Thai and Lao are written without spaces between words, so a line may have no word space to
    // stretch; letter spacing is therefore open from the start.
    if (language("th") || language("lo"))
        engine->letterSpacingRule.maximum = 2048;
    return engine;
}

JustifierEngine* createEastAsianJustifier(FontAllocator& allocator, int32_t& errorWord)
{
    auto* engine = fontNew<JustifierEngine>(allocator);
    if (engine == nullptr) {
        setFontError(errorWord, fontErrorCode(1, kModuleEastAsianJustifier, kErrorAllocation));
        return nullptr;
    }
    engine->allocator = &allocator;
    engine->kind = kEastAsianJustifier;
    // Read once at creation, so a later change of the allocator's option does not reach an
    // existing engine.
    engine->eastAsianRules = allocator.queryOption(1) == 1;
    return engine;
}

void releaseJustifier(JustifierEngine* engine)
{
    // The engine carries the allocator it was created with, so it goes back to the same one; null
    // is accepted and does nothing.
    if (engine != nullptr)
        fontDelete(*engine->allocator, engine);
}

// Decides the boundaries from first to end of the outer string. Strings nested in groups get
// punctuation and justification classes here, but the search for line breaks does not enter them.
void classifyBreaks(GlyphString& string, int32_t first, int32_t end, const JustifierEngine& engine)
{
    if (first >= end || string.error != 0)
        return;
    setPunctuationClasses(string, first, end, engine, 0);
    // Must run before the search below, because the French rules set kBreakNone before some
    // punctuation and the search respects that.
    setJustificationClasses(string, first, end, engine);
    BreakSource source;
    source.classAt = breakClassOf;
    source.string = &string;
    for (int32_t at = first; at < end;) {
        int32_t kind = 0;
        int32_t next = nextLineBreak(at, end, source, kind);
        // Stops if the search makes no progress, which would otherwise repeat forever.
        if (next <= at)
            break;
        // Just undecided boundaries are filled, so a break set or forbidden earlier wins over the
        // general rules.
        if (string.breakClass(next) == kBreakUndecided)
            string.setBreakClass(next, kind == kBreakMandatory ? kBreakMandatoryHere : kBreakAllowedHere);
        at = next;
    }
    // What the search passed over is no break opportunity. This has to follow the loop, which
    // recognises open boundaries by kBreakUndecided.
    for (int32_t i = first; i < end; ++i) {
        if (string.breakClass(i) == kBreakUndecided)
            string.setBreakClass(i, kBreakNone);
    }
    // The end of the run closes a line whatever was stored there before, including a result of the
    // search.
    string.setBreakClass(end, kBreakMandatoryHere);
}

} // namespace tapestry::fonts
