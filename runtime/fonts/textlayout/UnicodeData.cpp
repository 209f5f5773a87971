/*
 * Answers character-property questions by bisecting sorted tables of packed 32-bit words, and
 * builds case mapping, composition, UTF-16 decoding, break iteration and locale lookup beside
 * them. A property query goes through a per-table cache to a word holding the range start in its
 * low bits and the property above, which the accessor shifts out. The break iterators read classes
 * through the caller's callback instead, and walk them through a pair table or a state machine.
 * Locale functions hand out pointers into one static table, whose order and addresses both carry
 * meaning. The property caches, filled on first use, are the one piece of state kept between
 * calls.
 */
#include "UnicodeData.h"

#include "UnicodeTables.h"

#include <array>

namespace tapestry::fonts {

namespace {

using tables::RangeTable;

// Bits 0 to 20 of an entry, enough for the highest code point 0x10FFFF. The payload sits in bits
// 21 to 31, so it has to be masked off before starts are compared.
constexpr uint32_t kStartMask = 0x1FFFFF;

// The entry whose range holds the code point: bisection within the window of its size class.
uint32_t findEntry(const uint32_t* table, uint32_t split1, uint32_t split2, uint32_t count, int32_t codePoint)
{
    // Negative input, such as the -1 and -2 of nextCodePoint, yields the word 0. Accessors then
    // report value 0, which for line breaking is kLineOP and for the general category is none of
    // the named codes.
    if (codePoint < 0 || count == 0)
        return 0;
    uint32_t lo;
    uint32_t hi;
    if (codePoint < 128) {
        lo = 0;
        hi = split1;
    } else if (codePoint < 256) {
        // The window opens one entry before the split because the range covering 128 may start
        // below it; the same holds at 256. A split of 0 would wrap lo to the largest value, which
        // the lo >= hi test below turns into the result 0.
        lo = split1 - 1;
        hi = split2;
    } else {
        lo = split2 - 1;
        hi = count;
    }
    auto cp = static_cast<uint32_t>(codePoint);
    if (lo >= hi || (table[lo] & kStartMask) > cp)
        return 0;
    // The last entry in [lo, hi) that starts at or below the code point.
    while (hi - lo > 1) {
        // The entry at lo starts at or below the code point and the one at hi, if inside the
        // window, starts above it. As hi - lo is at least 2 here, mid lies strictly between them
        // and the window shrinks on each turn.
        uint32_t mid = lo + (hi - lo) / 2;
        if ((table[mid] & kStartMask) <= cp)
            lo = mid;
        else
            hi = mid;
    }
    // Entries store no end: a range runs up to the start of the next entry, so a gap without a
    // property needs an entry of its own.
    return table[lo];
}

// The entries of code points below this bound are read from a direct array per table, filled
// through findEntry on first use (the scripts most text is written in sit below it).
constexpr int32_t kDirectCodePoints = 0x1000;

// The table is a template argument so that each one gets its own static array; as a plain
// parameter, all tables would share a single cache.
template <const RangeTable& table> uint32_t lookup(int32_t codePoint)
{
    // Initialisation of a function-local static runs once even when several threads arrive
    // together, so no lock is needed. Each table used costs 4096 words, or 16 KB.
    static const auto direct = [] {
        std::array<uint32_t, kDirectCodePoints> entries {};
        for (int32_t c = 0; c < kDirectCodePoints; ++c)
            entries[c] = findEntry(table.entries, table.split1, table.split2, table.count, c);
        return entries;
    }();
    // The unsigned comparison also rejects negative values, which would otherwise index before the
    // array.
    if (static_cast<uint32_t>(codePoint) < static_cast<uint32_t>(kDirectCodePoints))
        return direct[codePoint];
    return findEntry(table.entries, table.split1, table.split2, table.count, codePoint);
}

// Each leading consonant and vowel pair owns 28 consecutive syllables, the first without a
// trailing consonant: 0xAC00 is LV, 0xAC01 to 0xAC1B are LVT, and 0xAC1C is LV again. The answer
// has meaning only for Hangul syllables, so callers establish that first.
bool isHangulLV(int32_t codePoint) { return (codePoint - 0xAC00) % 28 == 0; }

// Writes the UTF-16 units of a special-casing expansion (BMP only) as code points.
int32_t copyUnits(uint32_t start, uint32_t length, int32_t codePoint, int32_t out[3])
{
    // A length of 0 means that this direction has no expansion; the character maps to itself and
    // still counts as one.
    if (length == 0) {
        out[0] = codePoint;
        return 1;
    }
    for (uint32_t i = 0; i < length; ++i)
        out[i] = tables::kSpecialCasingUnits[start + i];
    // The lengths come from two-bit fields, so at most three values are written and out cannot
    // overflow.
    return static_cast<int32_t>(length);
}

// Each index owns two consecutive words, the default mapping and an alternative. The top four bits
// of the default word name the conditions that select the alternative: index 5 reads word 10, and
// word 11 if one of those conditions is set.
uint32_t specialWord(uint32_t index, uint32_t conditions)
{
    uint32_t word = tables::kSpecialCasing[2 * index];
    if (((word >> 28) & conditions) != 0)
        word = tables::kSpecialCasing[2 * index + 1];
    return word;
}

// The case entry holds a kind in bits 29 to 31 and an eight-bit index in bits 21 to 28. The kind
// decides whether the result comes from parity, from a delta table or from an expansion; kind 0
// leaves the character as it is.
int32_t mapCase(int32_t codePoint, uint32_t conditions, int32_t out[3], bool upper)
{
    uint32_t entry = lookup<tables::kCaseTable>(codePoint);
    uint32_t kind = entry >> 29;
    uint32_t index = (entry >> 21) & 0xFF;
    int32_t result = codePoint;
    bool odd = (codePoint & 1) != 0;
    switch (kind) {
    // Alternating letters with the capital on the even code: 0x101 upper-cases to 0x100 and 0x100
    // lower-cases to 0x101. A character already in the wanted case fails the parity test and
    // stays.
    case 1:
        if (upper ? odd : !odd)
            result = upper ? codePoint - 1 : codePoint + 1;
        break;
    // The same alternation with the capital on the odd code: 0x13A upper-cases to 0x139, and 0x139
    // lower-cases to 0x13A.
    case 2:
        if (upper ? !odd : odd)
            result = upper ? codePoint - 1 : codePoint + 1;
        break;
    // Three consecutive codes run from capital through title case to small, and index is the
    // position among them. For 0x1C5 with index 1, upper gives 0x1C4 and lower gives 0x1C6.
    case 3:
        result = upper ? codePoint - static_cast<int32_t>(index) : codePoint + 2 - static_cast<int32_t>(index);
        break;
    // A small letter at a tabled distance from its capital. Lower-casing leaves it alone; kind 5
    // is the counterpart for capitals.
    case 4:
        if (upper)
            result = codePoint - tables::kCaseDeltaUpper[index];
        break;
    case 5:
        if (!upper)
            result = codePoint + tables::kCaseDeltaLower[index];
        break;
    case 6: {
        uint32_t word = specialWord(index, conditions);
        // The word packs the start in bits 0 to 15 and three lengths above it. The expansions lie
        // back to back as upper, title, lower, so with start 40 and lengths 2, 2 and 1 the upper
        // form is units 40 and 41 and the lower form is unit 44.
        uint32_t start = word & 0xFFFF;
        uint32_t upperLength = (word >> 26) & 3;
        uint32_t titleLength = (word >> 24) & 3;
        uint32_t lowerLength = (word >> 22) & 3;
        if (upper)
            return copyUnits(start, upperLength, codePoint, out);
        return copyUnits(start + upperLength + titleLength, lowerLength, codePoint, out);
    }
    // The character maps to nothing: out is left unwritten, so callers must go by the returned
    // count and not read out[0].
    case 7:
        return 0;
    default:
        break;
    }
    out[0] = result;
    return 1;
}

} // namespace

uint32_t findPackedRange(const uint32_t* table, uint32_t split1, uint32_t split2, uint32_t count, int32_t codePoint)
{
    return findEntry(table, split1, split2, count, codePoint);
}

// Exact-match bisection, unlike the range search above. The table must be sorted by its masked
// value and the key must have no bits outside the mask. The whole word is returned, so the caller
// can read the bits beyond the mask; an empty table gives the fallback.
uint32_t findMaskedEntry(const uint32_t* table, uint32_t count, uint32_t mask, uint32_t key, uint32_t fallback)
{
    uint32_t lo = 0;
    uint32_t hi = count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t value = table[mid] & mask;
        if (value == key)
            return table[mid];
        if (value < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return fallback;
}

int32_t generalCategory(int32_t codePoint)
{
    // Values 1 and 2 are not categories but runs of alternating capital and small letters, which
    // would otherwise need an entry per character. With 1 the even codes are capitals, with 2 the
    // odd ones: under value 1, 0x100 is Lu and 0x101 is Ll.
    uint32_t value = lookup<tables::kCategoryTable>(codePoint) >> 26;
    if (value == 1 || value == 2) {
        bool even = (codePoint & 1) == 0;
        return (even == (value == 1)) ? kCategoryLu : kCategoryLl;
    }
    return static_cast<int32_t>(value);
}

bool isNonspacingMark(int32_t codePoint) { return generalCategory(codePoint) == kCategoryMn; }

int32_t graphemeClusterBreak(int32_t codePoint)
{
    // One table serves two properties: the cluster class in bits 28 to 31 and the script in bits
    // 21 to 27. The table marks syllables as LV alone, and arithmetic separates LVT, which spares
    // an entry for every 28 codes.
    auto value = static_cast<int32_t>(lookup<tables::kGraphemeScriptTable>(codePoint) >> 28);
    if (value == kGraphemeLV)
        return isHangulLV(codePoint) ? kGraphemeLV : kGraphemeLVT;
    return value;
}

int32_t scriptCode(int32_t codePoint)
{
    return static_cast<int32_t>((lookup<tables::kGraphemeScriptTable>(codePoint) >> 21) & 0x7F);
}

int32_t lineBreakClass(int32_t codePoint)
{
    // The line class takes bits 25 to 31 and the word class bits 21 to 24 of the same entry.
    // Hangul syllables are stored as H2 and split into H2 and H3 by arithmetic.
    auto value = static_cast<int32_t>(lookup<tables::kLineWordTable>(codePoint) >> 25);
    if (value == kLineH2)
        return isHangulLV(codePoint) ? kLineH2 : kLineH3;
    return value;
}

int32_t wordBreakClass(int32_t codePoint)
{
    return static_cast<int32_t>((lookup<tables::kLineWordTable>(codePoint) >> 21) & 0xF);
}

int32_t bidiClass(int32_t codePoint)
{
    return static_cast<int32_t>((lookup<tables::kBidiTable>(codePoint) >> 21) & 0x7F);
}

int32_t eastAsianWidth(int32_t codePoint)
{
    return static_cast<int32_t>((lookup<tables::kWidthTable>(codePoint) >> 21) & 0xFF);
}

int32_t joiningType(int32_t codePoint)
{
    return static_cast<int32_t>((lookup<tables::kJoiningTable>(codePoint) >> 21) & 0x7F);
}

int32_t isWhiteSpace(int32_t codePoint)
{
    return static_cast<int32_t>((lookup<tables::kWhiteSpaceTable>(codePoint) >> 21) & 1);
}

int32_t isDefaultIgnorable(int32_t codePoint)
{
    return static_cast<int32_t>((lookup<tables::kIgnorableTable>(codePoint) >> 21) & 1);
}

int32_t isVariationSelector(int32_t codePoint)
{
    // Bit 22 of the entry whose bit 21 answers isDefaultIgnorable, so both questions share one
    // table and one cache.
    return static_cast<int32_t>((lookup<tables::kIgnorableTable>(codePoint) >> 22) & 1);
}

// Looks first among adjacent pairs, of which only the lower code is stored, then among characters
// whose mirror lies elsewhere. Both tables hold 16-bit codes, so anything outside that range
// mirrors to itself.
int32_t bidiMirror(int32_t codePoint)
{
    if (codePoint < 0 || codePoint > 0xFFFF)
        return codePoint;
    const uint16_t* pairs = tables::kMirrorPairs;
    uint32_t lo = 0;
    uint32_t hi = tables::kMirrorPairCount;
    // The last pair start at or below the code point: c mirrors c + 1 and c + 1 mirrors c.
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (pairs[mid] <= codePoint)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Here lo counts the pairs starting at or below the code point, so lo - 1 is the nearest
    // candidate. With a pair stored at 0x28, 0x28 gives 0x29 and 0x29 gives 0x28.
    if (lo > 0) {
        int32_t start = pairs[lo - 1];
        if (start == codePoint)
            return codePoint + 1;
        if (start + 1 == codePoint)
            return codePoint - 1;
    }
    // The low half of an entry is the character and the high half its mirror. The fallback 0
    // stands for no entry, and the character is then returned unchanged.
    uint32_t entry = findMaskedEntry(
        tables::kMirrorOthers, tables::kMirrorOtherCount, 0xFFFF, static_cast<uint32_t>(codePoint), 0);
    return entry != 0 ? static_cast<int32_t>(entry >> 16) : codePoint;
}

int32_t toUpperFull(int32_t codePoint, uint32_t conditions, int32_t out[3])
{
    return mapCase(codePoint, conditions, out, true);
}

int32_t toLowerFull(int32_t codePoint, uint32_t conditions, int32_t out[3])
{
    return mapCase(codePoint, conditions, out, false);
}

int32_t composeHangul(const int32_t* codes, int32_t count)
{
    auto inRange = [](int32_t c, int32_t first, int32_t last) { return c >= first && c <= last; };
    if (count == 2) {
        // There are 19 leading consonants, 21 vowels and 28 trailing slots. The codes 0x1112,
        // 0x1161, 0x11AB give 0xAC00 + (18 * 21 + 0) * 28 + 4 = 0xD55C.
        if (inRange(codes[0], 0x1100, 0x1112) && inRange(codes[1], 0x1161, 0x1175))
            return 0xAC00 + ((codes[0] - 0x1100) * 21 + (codes[1] - 0x1161)) * 28;
        // A syllable can take a trailing consonant only if it has none yet. The offset is counted
        // from 0x11A7, one below the first trailing consonant, because slot 0 means no trailing
        // consonant: 0xAC00 with 0x11A8 gives 0xAC01.
        if (inRange(codes[0], 0xAC00, 0xD7A3) && isHangulLV(codes[0]) && inRange(codes[1], 0x11A8, 0x11C2))
            return codes[0] + (codes[1] - 0x11A7);
        return -1;
    }
    if (count == 3 && inRange(codes[0], 0x1100, 0x1112) && inRange(codes[1], 0x1161, 0x1175)
        && inRange(codes[2], 0x11A8, 0x11C2))
        return 0xAC00 + ((codes[0] - 0x1100) * 21 + (codes[1] - 0x1161)) * 28 + (codes[2] - 0x11A7);
    return -1;
}

// Walks a trie of 16-bit units, one code per level. A node is a child count, its own composed
// character or 0xFFFF, then pairs of code and link. Wherever the walk finds no result, Hangul
// arithmetic gets the whole sequence.
int32_t composeSequence(const int32_t* codes, int32_t count)
{
    const uint16_t* trie = tables::kCompositionTrie;
    uint32_t node = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t children = trie[node];
        uint32_t link = 0;
        bool found = false;
        for (uint32_t c = 0; c < children; ++c) {
            // Trie codes are 16-bit, so a code above 0xFFFF or below 0 matches no child and ends
            // the walk.
            if (trie[node + 2 + 2 * c] == codes[i]) {
                link = trie[node + 3 + 2 * c];
                found = true;
                break;
            }
        }
        if (!found)
            return composeHangul(codes, count);
        // A link without the top bit is the composed character itself, valid only when the
        // sequence ends here. With the top bit set, the other 15 bits are the offset of the next
        // node.
        if ((link & 0x8000) == 0) {
            if (i == count - 1)
                return static_cast<int32_t>(link);
            return composeHangul(codes, count);
        }
        node = link & 0x7FFF;
    }
    // A node holding 0xFFFF is just a prefix of longer sequences. The count test keeps an empty
    // sequence from taking the root's value; it ends as -1.
    if (count > 0 && trie[node + 1] != 0xFFFF)
        return trie[node + 1];
    return composeHangul(codes, count);
}

int32_t nextCodePoint(const uint16_t* units, int32_t& index, int32_t count)
{
    if (index >= count)
        return -1;
    int32_t unit = units[index++];
    if (unit < 0xD800 || unit > 0xDFFF)
        return unit;
    // A high surrogate directly followed by a low one forms a pair: 0xD83D 0xDE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (unit <= 0xDBFF && index < count && units[index] >= 0xDC00 && units[index] <= 0xDFFF) {
        int32_t low = units[index++];
        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    // Low surrogates after the stray unit are swallowed with it, so such a run is reported as one
    // -2 rather than one per unit. The index has moved by at least one, so a decoding loop keeps
    // advancing.
    while (index < count && units[index] >= 0xDC00 && units[index] <= 0xDFFF)
        ++index;
    return -2;
}

namespace {

// Pair table of line breaking: 0 no break, 1 break, 2 break only after spaces, 3 break only
// without spaces. Rows: the class before, columns: the class after (OP to CB).
constexpr int kLinePairClasses = 27;
// Indexed directly by LineBreakClass, so the order of that enumeration up to kLineCB is fixed by
// this table. Row AL, column AL holds 2, which keeps a word whole but allows a break between two
// words; row AL, column ID holds 1, a break even without a space.
constexpr uint8_t kLinePairs[kLinePairClasses][kLinePairClasses] = {
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    { 1, 0, 2, 2, 0, 0, 0, 0, 2, 2, 1, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1 },
    { 0, 0, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 0, 2, 2, 2, 2, 2, 2 },
    { 2, 0, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 0, 2, 2, 2, 2, 2, 2 },
    { 1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1 },
    { 1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1 },
    { 1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1 },
    { 1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1 },
    { 2, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 2, 1, 2, 2, 1, 1, 0, 2, 0, 2, 2, 2, 2, 2, 1 },
    { 2, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1 },
    { 1, 0, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1 },
    { 1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1 },
    { 1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1 },
    { 1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1 },
    { 1, 0, 2, 1, 2, 0, 0, 0, 1, 1, 2, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1 },
    { 1, 0, 2, 1, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1 },
    { 2, 0, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 0, 2, 2, 2, 2, 2, 1 },
    { 1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 1, 0, 0, 2, 0, 1, 1, 1, 1, 1, 1 },
    { 1, 3, 1, 1, 1, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 3, 1, 1, 1, 1, 1, 1 },
    { 1, 0, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1 },
    { 2, 0, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 0, 2, 2, 2, 2, 2, 2 },
    { 1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 2, 2, 1 },
    { 1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 2, 1 },
    { 1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 2, 2, 2, 2, 1, 1 },
    { 1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 2, 2, 1 },
    { 1, 0, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 0, 2, 0, 1, 1, 1, 1, 2, 1 },
    { 1, 0, 2, 2, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 2, 0, 1, 1, 1, 1, 1, 1 },
};

int32_t lineClassAt(const BreakClassSource& source, int32_t index)
{
    // Ambiguous, South East Asian, surrogate and unknown classes are treated as ordinary letters,
    // as are negative answers. The iterator therefore sees only classes from kLineOP to kLineSP.
    int32_t c = source.classAt(&source, index);
    if (c >= kLineAI || c < 0)
        return kLineAL;
    return c;
}

// CR is left out because it must wait for the next character: CR LF counts as a single break.
bool isHardBreak(int32_t c) { return c == kLineBK || c == kLineLF || c == kLineNL; }

// Word-boundary states: 18 a boundary before the character, 19 a boundary at the remembered
// position; 0x80 marks a move that remembers the position first. States 14 to 17 are pending.
constexpr uint8_t kBoundary = 18;
constexpr uint8_t kBoundaryRemembered = 19;
constexpr uint8_t kRemember = 0x80;
constexpr uint8_t kWordStart = 13;
// Columns follow WordBreakClass. States 0 to 12 stand for the class being continued, and 13 is the
// start, whose row enters the state of the first class. A letter followed by a mid-letter goes to
// 14; another letter returns to 3 and joins the word, while extending and format characters wait
// in 14.
constexpr uint8_t kWordStates[18][13] = {
    { 0, 0, 2, 3, 18, 18, 6, 18, 18, 18, 0, 18, 18 },
    { 18, 1, 18, 18, 18, 18, 18, 18, 18, 18, 1, 18, 18 },
    { 0, 2, 2, 18, 18, 18, 18, 18, 18, 18, 2, 18, 18 },
    { 0, 3, 18, 3, 14 | kRemember, 18, 6, 18, 18, 18, 3, 15 | kRemember, 18 },
    { 18, 4, 18, 18, 18, 18, 18, 18, 18, 18, 4, 18, 18 },
    { 18, 5, 18, 18, 18, 18, 18, 18, 18, 18, 5, 18, 18 },
    { 0, 6, 18, 3, 18, 16 | kRemember, 6, 18, 18, 18, 6, 17 | kRemember, 18 },
    { 18, 7, 18, 18, 18, 18, 18, 18, 18, 18, 7, 18, 18 },
    { 18, 18, 18, 18, 18, 18, 18, 18, 18, 9, 18, 18, 18 },
    { 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18 },
    { 18, 1, 18, 18, 18, 18, 18, 18, 18, 18, 10, 18, 18 },
    { 18, 11, 18, 18, 18, 18, 18, 18, 18, 18, 11, 18, 18 },
    { 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18 },
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 },
    { 19, 14, 19, 3, 19, 19, 19, 19, 19, 19, 14, 19, 19 },
    { 19, 15, 19, 3, 19, 19, 19, 19, 19, 19, 15, 19, 19 },
    { 19, 16, 19, 19, 19, 19, 6, 19, 19, 19, 16, 19, 19 },
    { 19, 17, 19, 19, 19, 19, 6, 19, 19, 19, 17, 19, 19 },
};

} // namespace

int32_t nextLineBreak(int32_t start, int32_t end, const BreakClassSource& source, int32_t& kind)
{
    // Mandatory is the default, covering hard breaks, the end of the range and an empty range.
    // Only a break found in the pair table changes it.
    kind = kBreakMandatory;
    if (start >= end)
        return end;
    int32_t prev = lineClassAt(source, start);
    bool spaces = false;
    // Leading spaces have no character before them, so a word joiner stands in. Its row holds
    // mostly 2, so a break is allowed before an ordinary letter after the spaces, but not before a
    // closing bracket, where it holds 0.
    if (prev == kLineSP) {
        prev = kLineWJ;
        spaces = true;
    } else if (isHardBreak(prev)) {
        return start + 1;
    }
    for (int32_t i = start + 1; i < end; ++i) {
        int32_t c = lineClassAt(source, i);
        // Must come before the other tests: a CR ends the line whatever follows, even a space or
        // another CR. A following LF is taken into the same line, hence i + 1.
        if (prev == kLineCR)
            return (c == kLineLF) ? i + 1 : i;
        if (c == kLineCR) {
            prev = kLineCR;
            continue;
        }
        // Spaces are only noted and prev is kept, since the pair table judges the characters on
        // either side of them.
        if (c == kLineSP) {
            spaces = true;
            continue;
        }
        if (isHardBreak(c))
            return i + 1;
        if (prev < kLinePairClasses && c < kLinePairClasses) {
            uint8_t v = kLinePairs[prev][c];
            // The result is the index of the character that begins the next line, so spaces stay
            // on the line before it. For two letters, a space and two letters from index 0, the
            // result is 3.
            if (v == 1 || (v == 2 && spaces) || (v == 3 && !spaces)) {
                kind = kBreakAllowed;
                return i;
            }
        }
        // A combining mark directly after its base keeps the base's class, so the next pair is
        // judged as if the mark were absent. After spaces there is no base to join, and the mark
        // itself becomes prev.
        if (c == kLineCM && !spaces)
            continue;
        prev = c;
        spaces = false;
    }
    return end;
}

int32_t nextWordBoundary(int32_t start, int32_t end, const BreakClassSource& source)
{
    uint8_t state = kWordStart;
    int32_t remembered = end;
    for (int32_t i = start; i < end; ++i) {
        int32_t c = source.classAt(&source, i);
        if (c < 0 || c > kWordNewline)
            c = kWordOther;
        // For letter, mid-letter, letter, the middle character remembers index 1 and the second
        // letter cancels the wait, making one word. For letter, mid-letter, other, the third
        // character returns the remembered 1, so the word ends before the mid-letter.
        uint8_t entry = kWordStates[state][c];
        if (entry == kBoundary)
            return i;
        if (entry == kBoundaryRemembered)
            return remembered;
        if ((entry & kRemember) != 0)
            remembered = i;
        state = entry & 0x7F;
    }
    // States above the start are the pending ones: the text ended before the mid character found
    // its continuation, so the boundary falls before that character. The start row holds no
    // boundary, so a non-empty range yields a result beyond start.
    return state > kWordStart ? remembered : end;
}

namespace {

constexpr uint32_t tag(const char (&text)[5]) { return openTypeTag(text); }

constexpr uint8_t kRightToLeft = 1;
constexpr uint8_t kTurkic = 2;

// The root record, then the languages in alphabetical order, each language-only record before the
// regional ones of its language.
constexpr LocaleRecord kLocales[] = {
    { "", "", 0, tag("dflt") },
    { "af", "", 0, tag("AFK ") },
    { "am", "", 0, tag("AMH ") },
    { "ar", "", kRightToLeft, tag("ARA ") },
    { "arn", "", 0, tag("MAP ") },
    { "as", "", 0, tag("ASM ") },
    { "az", "", kTurkic, tag("AZE ") },
    { "ba", "", 0, tag("BSH ") },
    { "be", "", 0, tag("BEL ") },
    { "bg", "", 0, tag("BGR ") },
    { "bin", "", 0, tag("EDO ") },
    { "bn", "", 0, tag("BEN ") },
    { "bo", "", 0, tag("TIB ") },
    { "br", "", 0, tag("BRE ") },
    { "bs", "", 0, tag("BOS ") },
    { "ca", "", 0, tag("CAT ") },
    { "chr", "", 0, tag("CHR ") },
    { "co", "", 0, tag("COS ") },
    { "cs", "", 0, tag("CSY ") },
    { "cy", "", 0, tag("WEL ") },
    { "da", "", 0, tag("DAN ") },
    { "de", "", 0, tag("DEU ") },
    { "dsb", "", 0, tag("SOR ") },
    { "dv", "", kRightToLeft, tag("DHV ") },
    { "dz", "", 0, tag("DZN ") },
    { "el", "", 0, tag("ELL ") },
    { "en", "", 0, tag("ENG ") },
    { "es", "", 0, tag("ESP ") },
    { "et", "", 0, tag("ETI ") },
    { "eu", "", 0, tag("EUQ ") },
    { "fa", "", 0, tag("FAR ") },
    { "fi", "", 0, tag("FIN ") },
    { "fil", "", 0, tag("PIL ") },
    { "fo", "", 0, tag("FOS ") },
    { "fr", "", 0, tag("FRA ") },
    { "fy", "", 0, tag("FRI ") },
    { "ga", "", 0, tag("GAE ") },
    { "gd", "", 0, tag("GAE ") },
    { "gl", "", 0, tag("GAL ") },
    { "gn", "", 0, tag("GUA ") },
    { "gu", "", 0, tag("GUJ ") },
    { "ha", "", 0, tag("HAU ") },
    { "haw", "", 0, tag("HAW ") },
    { "he", "", kRightToLeft, tag("IWR ") },
    { "hi", "", 0, tag("HIN ") },
    { "hr", "", 0, tag("HRV ") },
    { "hsb", "", 0, tag("SOR ") },
    { "hu", "", 0, tag("HUN ") },
    { "hy", "", 0, tag("HYE ") },
    { "id", "", 0, tag("IND ") },
    { "ig", "", 0, tag("IBO ") },
    { "ii", "", 0, tag("MYI ") },
    { "is", "", 0, tag("ISL ") },
    { "it", "", 0, tag("ITA ") },
    { "iu", "", 0, tag("INU ") },
    { "iw", "", kRightToLeft, tag("IWR ") },
    { "ja", "", 0, tag("JAN ") },
    { "ji", "", 0, tag("JII ") },
    { "ka", "", 0, tag("KAT ") },
    { "kk", "", 0, tag("KAZ ") },
    { "kl", "", 0, tag("GRN ") },
    { "km", "", 0, tag("KHM ") },
    { "kn", "", 0, tag("KAN ") },
    { "ko", "", 0, tag("KOR ") },
    { "kok", "", 0, tag("KOK ") },
    { "kr", "", 0, tag("KNR ") },
    { "ks", "", 0, tag("KSH ") },
    { "ky", "", 0, tag("KIR ") },
    { "la", "", 0, tag("LAT ") },
    { "lb", "", 0, tag("LTZ ") },
    { "lo", "", 0, tag("LAO ") },
    { "lt", "", 0, tag("LTH ") },
    { "lv", "", 0, tag("LVI ") },
    { "mg", "", 0, tag("MLG ") },
    { "mi", "", 0, tag("MRI ") },
    { "mk", "", 0, tag("MKD ") },
    { "ml", "", 0, tag("MAL ") },
    { "mn", "", 0, tag("MNG ") },
    { "mni", "", 0, tag("MNI ") },
    { "mo", "", 0, tag("MOL ") },
    { "mr", "", 0, tag("MAR ") },
    { "ms", "", 0, tag("MLY ") },
    { "mt", "", 0, tag("MTS ") },
    { "my", "", 0, tag("BRM ") },
    { "ne", "", 0, tag("NEP ") },
    { "nl", "", 0, tag("NLD ") },
    { "no", "", 0, tag("NOR ") },
    { "nso", "", 0, tag("SOT ") },
    { "oc", "", 0, tag("OCI ") },
    { "om", "", 0, tag("ORO ") },
    { "or", "", 0, tag("ORI ") },
    { "pa", "", 0, tag("PAN ") },
    { "pap", "", 0, tag("PAP ") },
    { "pl", "", 0, tag("PLK ") },
    { "ps", "", 0, tag("PAS ") },
    { "pt", "", 0, tag("PTG ") },
    { "qu", "", 0, tag("QUB ") },
    { "rm", "", 0, tag("RMS ") },
    { "ro", "", 0, tag("ROM ") },
    { "ru", "", 0, tag("RUS ") },
    { "rw", "", 0, tag("KIN ") },
    { "sa", "", 0, tag("SAN ") },
    { "sah", "", 0, tag("YAK ") },
    { "sd", "", 0, tag("SND ") },
    { "se", "", 0, tag("NSM ") },
    { "si", "", 0, tag("SNH ") },
    { "sk", "", 0, tag("SKY ") },
    { "sl", "", 0, tag("SLV ") },
    { "sma", "", 0, tag("SSM ") },
    { "smj", "", 0, tag("LSM ") },
    { "smn", "", 0, tag("ISM ") },
    { "sms", "", 0, tag("SKS ") },
    { "so", "", 0, tag("SML ") },
    { "sq", "", 0, tag("SQI ") },
    { "sr", "", 0, tag("SRB ") },
    { "st", "", 0, tag("SXT ") },
    { "sv", "", 0, tag("SVE ") },
    { "sw", "", 0, tag("SWK ") },
    { "syr", "", kRightToLeft, tag("SYR ") },
    { "ta", "", 0, tag("TAM ") },
    { "te", "", 0, tag("TEL ") },
    { "tg", "", 0, tag("TAJ ") },
    { "th", "", 0, tag("THA ") },
    { "ti", "", 0, tag("TGY ") },
    { "tk", "", 0, tag("TKM ") },
    { "tn", "", 0, tag("TNA ") },
    { "tr", "", kTurkic, tag("TRK ") },
    { "ts", "", 0, tag("TSG ") },
    { "tt", "", 0, tag("TAT ") },
    { "ug", "", 0, tag("UYG ") },
    { "uk", "", 0, tag("UKR ") },
    { "ur", "", kRightToLeft, tag("URD ") },
    { "uz", "", 0, tag("UZB ") },
    { "ve", "", 0, tag("VEN ") },
    { "vi", "", 0, tag("VIT ") },
    { "wo", "", 0, tag("WLF ") },
    { "xh", "", 0, tag("XHS ") },
    { "yo", "", 0, tag("YBA ") },
    { "zh", "", 0, tag("ZHS ") },
    { "zh", "CN", 0, tag("ZHS ") },
    { "zh", "HK", 0, tag("ZHS ") },
    { "zh", "MO", 0, tag("ZHS ") },
    { "zh", "TW", 0, tag("ZHT ") },
    { "zu", "", 0, tag("ZUL ") },
};

constexpr int32_t kLocaleCount = sizeof(kLocales) / sizeof(kLocales[0]);

// Compares a zero-terminated field with text that needs no terminator. Requiring length below
// capacity keeps the final terminator test inside the field, and that test rejects a mere prefix,
// such as "ar" against "arn". Case matters.
bool sameText(const char* stored, int32_t capacity, const char* text, int32_t length)
{
    if (length < 0 || length >= capacity)
        return false;
    for (int32_t i = 0; i < length; ++i) {
        if (stored[i] != text[i])
            return false;
    }
    return stored[length] == '\0';
}

} // namespace

// The records are static and belong to this table, so callers must not free them. The count
// includes the root record at index 0.
const LocaleRecord* localeTable(int32_t& count)
{
    count = kLocaleCount;
    return kLocales;
}

const LocaleRecord* lookupLocale(const char* language, int32_t languageLength, const char* region, int32_t regionLength)
{
    // Runs backwards so that regional records are met before the language-only record preceding
    // them. "zh" with "TW" finds its own record, while "zh" with an unlisted region passes the
    // regional ones and ends at plain "zh". The root is left out of the loop and serves as the
    // answer for unknown languages, so the result is not null.
    for (int32_t i = kLocaleCount - 1; i > 0; --i) {
        const LocaleRecord& record = kLocales[i];
        if (!sameText(record.language, sizeof(record.language), language, languageLength))
            continue;
        if (record.region[0] == '\0'
            || (region != nullptr && sameText(record.region, sizeof(record.region), region, regionLength)))
            return &record;
    }
    return &kLocales[0];
}

const LocaleRecord* findLocale(const uint16_t* characters, int32_t length)
{
    // A zero unit also ends a subtag, so a terminator inside the given length stops the parse.
    auto isSeparator = [](uint16_t c) { return c == '-' || c == '_' || c == 0; };
    auto subtagEnd = [&](int32_t from) {
        while (from < length && !isSeparator(characters[from]))
            ++from;
        return from;
    };
    char language[8] = {};
    char region[4] = {};
    int32_t languageEnd = subtagEnd(0);
    int32_t languageLength = languageEnd;
    if (languageLength >= static_cast<int32_t>(sizeof(language)))
        return &kLocales[0];
    // Units beyond ASCII become '?', which no record contains. Plain narrowing could turn a
    // foreign letter into a valid one: 0x0161 would become 0x61, the letter a.
    for (int32_t i = 0; i < languageLength; ++i)
        language[i] = characters[i] < 128 ? static_cast<char>(characters[i]) : '?';
    int32_t regionLength = 0;
    // After the language: a four-letter script subtag is passed over, then a two- or three-letter
    // subtag is the region.
    if (languageEnd < length && characters[languageEnd] != 0) {
        int32_t next = languageEnd + 1;
        int32_t nextEnd = subtagEnd(next);
        // For "zh-Hant-TW" the four letters are skipped and TW is read as the region, which
        // selects the ZHT record.
        if (nextEnd - next == 4 && nextEnd < length && characters[nextEnd] != 0) {
            next = nextEnd + 1;
            nextEnd = subtagEnd(next);
        } else if (nextEnd - next == 4) {
            // The script was the last subtag, so the region is made empty; "zh-Hant" resolves by
            // language alone.
            next = nextEnd;
        }
        if (nextEnd - next == 2 || nextEnd - next == 3) {
            regionLength = nextEnd - next;
            for (int32_t i = 0; i < regionLength; ++i)
                region[i] = characters[next + i] < 128 ? static_cast<char>(characters[next + i]) : '?';
        }
    }
    return lookupLocale(language, languageLength, regionLength > 0 ? region : nullptr, regionLength);
}

// Steps from a regional record to its language, then to the root, then to null, so a loop over it
// terminates: zh TW, zh, root, null. The root is recognised by address, so the record must come
// from this table and not be a copy.
const LocaleRecord* fallbackLocale(const LocaleRecord* record)
{
    if (record == nullptr || record == &kLocales[0])
        return nullptr;
    if (record->region[0] != '\0') {
        int32_t length = 0;
        while (length < static_cast<int32_t>(sizeof(record->language)) && record->language[length] != '\0')
            ++length;
        // Passing no region makes the lookup skip the regional records, which is what moves the
        // chain up one level.
        return lookupLocale(record->language, length, nullptr, 0);
    }
    return &kLocales[0];
}

const LocaleRecord* localeRecordOf(const LocaleRecord* record) { return record; }

uint32_t openTypeLanguageOf(const LocaleRecord* record)
{
    // A null record gets the same tag as the root record, so callers need no separate default.
    return record != nullptr ? record->openTypeTag : tag("dflt");
}

int32_t usesTurkicCasing(const LocaleRecord* record)
{
    return record != nullptr && (record->flags & kTurkic) != 0 ? 1 : 0;
}

} // namespace tapestry::fonts
