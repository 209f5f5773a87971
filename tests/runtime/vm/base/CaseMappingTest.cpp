/*
 * Checks the conversion of single UTF-16 units to upper and lower case, and the generated pair
 * tables behind it. Sample rows cover letters that change as well as units that must come back
 * unchanged. The last test runs the whole tables through the functions, which shows where a rule
 * answers before the table does.
 */
#include "runtime/vm/base/CaseMapping.h"

#include <gtest/gtest.h>

namespace mvmplus {
namespace {

TEST(CaseMapping, GeneratedTablesAreSortedPairs)
{
    // Strictly less, so a duplicate source unit fails as well as a wrong order.
    for (int32_t i = 1; i < kUpperCasePairCount; ++i)
        EXPECT_LT(kUpperCasePairs[i - 1].from, kUpperCasePairs[i].from);
    for (int32_t i = 1; i < kLowerCasePairCount; ++i)
        EXPECT_LT(kLowerCasePairs[i - 1].from, kLowerCasePairs[i].from);
    EXPECT_EQ(kUpperCasePairs[kUpperCasePairCount - 1].from, 0x1FF3);
    EXPECT_EQ(kLowerCasePairs[0].from, 0x0130);
    EXPECT_EQ(kLowerCasePairs[kLowerCasePairCount - 1].from, 0x212B);
}

TEST(CaseMapping, UpperCase)
{
    // Each row is input, then expected result. The division sign U+00F7 sits among the Latin
    // letters but stays, and so does U+00DF, which has no single-unit capital here. U+03C2 gets
    // the Greek offset like its neighbours: 0x03C2 - 0x20 = 0x03A2.
    const char16_t cases[][2] = {
        { u'a', u'A' },
        { u'z', u'Z' },
        { 0x00E0, 0x00C0 },
        { 0x00F7, 0x00F7 },
        { 0x00B5, 0x00B5 },
        { 0x00DF, 0x00DF },
        { 0x00FF, 0x0178 },
        { 0x0101, 0x0100 },
        { 0x0131, 0x0049 },
        { 0x017F, 0x0053 },
        { 0x01C5, 0x01C4 },
        { 0x0221, 0x0221 },
        { 0x0233, 0x0232 },
        { 0x0345, 0x0399 },
        { 0x03B1, 0x0391 },
        { 0x03C2, 0x03A2 },
        { 0x0450, 0x0400 },
        { 0x0483, 0x0483 },
        { 0x0561, 0x0531 },
        { 0x1E01, 0x1E00 },
        { 0x1F00, 0x1F08 },
        { 0x1FE5, 0x1FEC },
        { 0x1FF3, 0x1FFC },
        { 0x2170, 0x2160 },
        { 0x24D0, 0x24B6 },
        { 0xFF41, 0xFF21 },
        { 0x2C30, 0x2C30 },
        { u'A', u'A' },
    };
    for (const auto& c : cases)
        EXPECT_EQ(toUpperChar(c[0]), c[1]) << std::hex << int(c[0]);
}

TEST(CaseMapping, LowerCase)
{
    // Several rows leave their own block: U+0130 and the Kelvin sign U+212A go to the ASCII
    // letters i and k, U+0178 goes back to U+00FF.
    const char16_t cases[][2] = {
        { u'A', u'a' },
        { 0x00C0, 0x00E0 },
        { 0x00D7, 0x00D7 },
        { 0x00DE, 0x00FE },
        { 0x0100, 0x0101 },
        { 0x0130, 0x0069 },
        { 0x0139, 0x013A },
        { 0x0178, 0x00FF },
        { 0x0181, 0x0253 },
        { 0x0220, 0x0220 },
        { 0x0391, 0x03B1 },
        { 0x0400, 0x0450 },
        { 0x0531, 0x0561 },
        { 0x10A0, 0x10D0 },
        { 0x1F08, 0x1F00 },
        { 0x2126, 0x03C9 },
        { 0x212A, 0x006B },
        { 0x212B, 0x00E5 },
        { 0x2160, 0x2170 },
        { 0xFF21, 0xFF41 },
        { u'a', u'a' },
    };
    for (const auto& c : cases)
        EXPECT_EQ(toLowerChar(c[0]), c[1]) << std::hex << int(c[0]);
}

TEST(CaseMapping, EveryPairOfTheTablesIsReachable)
{
    // The rules answer two units themselves (U+00B5 stays, U+03C2 follows the Greek range).
    int32_t reachable = 0;
    for (const CasePair& pair : kUpperCasePairs)
        reachable += toUpperChar(pair.from) == pair.to;
    // An exact count, so it fails when a further pair is overridden by a rule and also when one of
    // the two exceptions starts to agree with the table.
    EXPECT_EQ(reachable, kUpperCasePairCount - 2);
    for (const CasePair& pair : kLowerCasePairs)
        EXPECT_EQ(toLowerChar(pair.from), pair.to) << std::hex << pair.from;
}

} // namespace
} // namespace mvmplus
