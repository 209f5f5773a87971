#pragma once

#include <cstdint>

namespace mvmplus {

// Simple case mapping of one UTF-16 code unit: fixed rules for Latin-1, the ranges with a constant
// offset and the alternating pairs, then a binary search in the pairs that remain (generated from
// the Unicode character database at build time). A unit without a mapping maps to itself.
char16_t toUpperChar(char16_t unit);
char16_t toLowerChar(char16_t unit);

struct CasePair {
    uint16_t from;
    uint16_t to;
};
constexpr int32_t kUpperCasePairCount = 166;
constexpr int32_t kLowerCasePairCount = 157;
// Sorted by `from`.
extern const CasePair kUpperCasePairs[kUpperCasePairCount];
extern const CasePair kLowerCasePairs[kLowerCasePairCount];

} // namespace mvmplus
