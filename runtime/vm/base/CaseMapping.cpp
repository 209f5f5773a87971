/*
 * Maps single UTF-16 units between cases in up to four stages: a Latin-1 rule, ranges with a
 * constant offset, alternating pairs and a sorted table. Both public functions answer Latin-1
 * units themselves and hand the others to mapUnit with the tables of their direction. The first
 * stage that matches decides, and a unit that matches nowhere is returned unchanged.
 */
#include "runtime/vm/base/CaseMapping.h"

#include <algorithm>
#include <iterator>

namespace mvmplus {

namespace {

struct OffsetRange {
    char16_t first;
    char16_t last;
    int32_t offset;
};

// Units of either parity in [first, last] map to their neighbour, except the listed ones.
struct PairRange {
    char16_t first;
    char16_t last;
    char16_t excluded[4];
};

// The ranges do not overlap, so their order does not affect the result. For example, 0x0451 - 80
// gives 0x0401.
constexpr OffsetRange kUpperOffsets[] = { { 0x0450, 0x045F, -80 }, { 0x0561, 0x0586, -48 }, { 0xFF41, 0xFF5A, -32 },
    { 0x03B1, 0x03CB, -32 }, { 0x0430, 0x044F, -32 }, { 0x24D0, 0x24E9, -26 }, { 0x2170, 0x217F, -16 },
    { 0x1F00, 0x1F07, 8 }, { 0x1F10, 0x1F15, 8 }, { 0x1F20, 0x1F27, 8 }, { 0x1F30, 0x1F37, 8 } };
// Not an exact mirror of kUpperOffsets: the row from 0x10A0 has no counterpart there.
constexpr OffsetRange kLowerOffsets[]
    = { { 0x0400, 0x040F, 80 }, { 0x0531, 0x0556, 48 }, { 0x10A0, 0x10C5, 48 }, { 0xFF21, 0xFF3A, 32 },
          { 0x0391, 0x03AB, 32 }, { 0x0410, 0x042F, 32 }, { 0x24B6, 0x24CF, 26 }, { 0x2160, 0x216F, 16 },
          { 0x1F08, 0x1F0F, -8 }, { 0x1F18, 0x1F1D, -8 }, { 0x1F28, 0x1F2F, -8 }, { 0x1F38, 0x1F3F, -8 } };
// The lower-case unit of each pair is the one that maps up by -1; `first` has its parity.
constexpr PairRange kUpperPairs[] = { { 0x0101, 0x012F, {} }, { 0x013A, 0x0148, {} }, { 0x014B, 0x0177, {} },
    { 0x0201, 0x0233, { 0x0221 } }, { 0x03D9, 0x03EF, {} }, { 0x0461, 0x04BF, { 0x0483, 0x0485, 0x0487, 0x0489 } },
    { 0x04D1, 0x04F9, {} }, { 0x1E01, 0x1E95, {} }, { 0x1EA1, 0x1EF9, {} } };
constexpr PairRange kLowerPairs[] = { { 0x0100, 0x012E, {} }, { 0x0139, 0x0147, {} }, { 0x014A, 0x0176, {} },
    { 0x0200, 0x0232, { 0x0220 } }, { 0x03D8, 0x03EE, {} }, { 0x0460, 0x04BE, { 0x0482, 0x0484, 0x0486, 0x0488 } },
    { 0x04D0, 0x04F8, {} }, { 0x1E00, 0x1E94, {} }, { 0x1EA0, 0x1EF8, {} } };

template <size_t Offsets, size_t Pairs, size_t Count>
char16_t mapUnit(char16_t unit, const OffsetRange (&offsets)[Offsets], const PairRange (&pairs)[Pairs], int32_t step,
    const CasePair (&table)[Count])
{
    for (const OffsetRange& range : offsets) {
        if (unit >= range.first && unit <= range.last)
            return static_cast<char16_t>(unit + range.offset);
    }
    for (const PairRange& range : pairs) {
        // Parity is taken relative to `first`, since rows differ: 0x0100 maps to 0x0101, but
        // 0x0139 to 0x013A. A unit of the wrong parity is already in the wanted case.
        if (unit < range.first || unit > range.last || ((unit ^ range.first) & 1))
            continue;
        // An excluded unit still gets its chance in the table below. Unused entries are 0, a unit
        // that no range contains.
        if (std::find(std::begin(range.excluded), std::end(range.excluded), unit) != std::end(range.excluded))
            break;
        return static_cast<char16_t>(unit + step);
    }
    const CasePair* found = std::lower_bound(
        std::begin(table), std::end(table), unit, [](const CasePair& pair, char16_t key) { return pair.from < key; });
    return found != std::end(table) && found->from == unit ? found->to : unit;
}

} // namespace

char16_t toUpperChar(char16_t unit)
{
    // 0xFF is left to mapUnit because its capital lies outside Latin-1 and cannot be reached by
    // flipping 0x20.
    if (unit <= 0xFE) {
        // 0xF7 is the division sign and 0xDF lies below the range, so both stay as they are, while
        // 0xE9 becomes 0xC9.
        bool lower = (unit >= 'a' && unit <= 'z') || (unit >= 0xE0 && unit != 0xF7);
        return lower ? static_cast<char16_t>(unit ^ 0x20) : unit;
    }
    return mapUnit(unit, kUpperOffsets, kUpperPairs, -1, kUpperCasePairs);
}

char16_t toLowerChar(char16_t unit)
{
    if (unit <= 0xFE) {
        // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
        bool upper = (unit >= 'A' && unit <= 'Z') || (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7);
        return upper ? static_cast<char16_t>(unit ^ 0x20) : unit;
    }
    return mapUnit(unit, kLowerOffsets, kLowerPairs, 1, kLowerCasePairs);
}

} // namespace mvmplus
