#pragma once

#include <cstdint>

// The generated character property tables (generateUnicodeTables.mjs); read through UnicodeData.h.
namespace tapestry::fonts::tables {

// A sorted range table with the two indices that split its windows at 128 and 256.
struct RangeTable {
    const uint32_t* entries;
    uint32_t split1;
    uint32_t split2;
    uint32_t count;
};

extern const RangeTable kCategoryTable;
extern const RangeTable kGraphemeScriptTable;
extern const RangeTable kLineWordTable;
extern const RangeTable kBidiTable;
extern const RangeTable kWidthTable;
extern const RangeTable kJoiningTable;
extern const RangeTable kWhiteSpaceTable;
extern const RangeTable kIgnorableTable;
extern const RangeTable kCaseTable;
extern const int32_t kCaseDeltaUpper[];
extern const int32_t kCaseDeltaLower[];
extern const uint32_t kSpecialCasing[];
extern const uint16_t kSpecialCasingUnits[];
extern const uint16_t kCompositionTrie[];
extern const uint16_t kMirrorPairs[];
extern const uint32_t kMirrorOthers[];
extern const uint32_t kMirrorPairCount;
extern const uint32_t kMirrorOtherCount;

} // namespace tapestry::fonts::tables
