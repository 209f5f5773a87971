/*
 * Checks that equal texts share one PlayerString, so that comparing pointers is enough to compare
 * strings. The content version given to a table decides whether case matters and how undefined
 * converts. Strings live in probed slots found by hash; a presweep drops the strings its predicate
 * rejects and leaves deleted slots, which later inserts reuse or rehashes clear. Small integers
 * also have a cache of converted strings, which must forget whatever a presweep drops.
 */
#include "runtime/player/PlayerStringTable.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace tapestry {
namespace {

// Widens one char to one unit, which is right for ASCII only; a byte above 0x7F would not give the
// intended character.
std::u16string u16Of(const char* ascii)
{
    std::u16string out;
    for (; *ascii; ++ascii)
        out.push_back(static_cast<char16_t>(*ascii));
    return out;
}

// Goes by the stored length and not by a terminator, and is meant for ASCII text, as higher units
// would be cut to a byte.
std::string asciiOf(const PlayerString* string)
{
    std::string out;
    for (int32_t i = 0; i < string->length; ++i)
        out.push_back(static_cast<char>(string->text[i]));
    return out;
}

TEST(PlayerStringTable, CaseMattersFromVersionSix)
{
    PlayerStringTable v5(5);
    PlayerString* upper = v5.intern("ABC");
    EXPECT_EQ(v5.intern("abc"), upper);
    // The first spelling wins: in version 5 a lookup of "abc" returns the existing string, whose
    // text stays "ABC".
    EXPECT_EQ(asciiOf(v5.intern("abc")), "ABC");
    PlayerStringTable v6(6);
    EXPECT_NE(v6.intern("ABC"), v6.intern("abc"));
    EXPECT_EQ(v6.intern("abc"), v6.intern("abc"));
    EXPECT_EQ(v6.count(), 2);
}

TEST(PlayerStringTable, TheHashShiftsInEachUnit)
{
    PlayerStringTable table(6);
    std::u16string ab = u16Of("ab");
    // With 'a' = 0x61 and 'b' = 0x62 this is 0x610 ^ 0x62 = 0x672.
    EXPECT_EQ(table.hash(ab.data(), 2), ('a' << 4) ^ 'b');
    // The high bits come back in through the arithmetic shift.
    std::u16string eight = u16Of("zzzzzzzz");
    int32_t h = 0;
    // The left shift is done unsigned because it overflows. After seven units h is 0x7DDDDDDA; the
    // eighth shifts its top digit 7 out, h >> 28 brings it back into the low bits, and the result
    // is 0xDDDDDDDD.
    for (char16_t c : eight)
        h = static_cast<int32_t>(c ^ (static_cast<uint32_t>(h) << 4) ^ static_cast<uint32_t>(h >> 28));
    EXPECT_EQ(table.hash(eight.data(), 8), h);
}

TEST(PlayerStringTable, ACollectedStringLeavesADeletedSlotThatTheNextInsertReuses)
{
    PlayerStringTable table(6);
    PlayerString* kept = table.intern("kept");
    PlayerString* abc = table.intern("abc");
    std::u16string abcText = u16Of("abc");
    int32_t abcSlot = table.findSlot(abcText.data(), 3, table.hash(abcText.data(), 3));
    EXPECT_EQ(table.stringAt(abcSlot), abc);

    // The predicate answers true for strings to keep, so "abc" goes and its old pointer must not
    // be used afterwards.
    table.presweep([&](const PlayerString* string) { return string == kept; });
    EXPECT_EQ(table.count(), 1);
    EXPECT_EQ(table.deleted(), 1);
    // The slot reads as null but is counted as deleted, not as empty, so that probes for other
    // strings can pass over it.
    EXPECT_EQ(table.stringAt(abcSlot), nullptr);
    EXPECT_EQ(table.intern("kept"), kept);

    // Interning again makes a new string in the first deleted slot on its probe path.
    PlayerString* again = table.intern("abc");
    EXPECT_EQ(table.stringAt(abcSlot), again);
    EXPECT_EQ(table.deleted(), 0);
    EXPECT_EQ(table.count(), 2);
}

TEST(PlayerStringTable, GrowsPastFourFifthsAndKeepsEveryString)
{
    PlayerStringTable table(7, 8);
    std::set<PlayerString*> strings;
    for (int32_t i = 0; i < 500; ++i)
        strings.insert(table.intern(("s" + std::to_string(i)).c_str()));
    EXPECT_EQ(strings.size(), 500u);
    EXPECT_EQ(table.count(), 500);
    // At most four fifths of the slots may be used: 500 strings need a capacity of at least 625.
    EXPECT_GE(4 * table.capacity(), 5 * table.count());
    // Growing moves strings to other slots but never replaces them, so the pointers handed out
    // earlier still match.
    for (int32_t i = 0; i < 500; ++i)
        EXPECT_TRUE(strings.count(table.intern(("s" + std::to_string(i)).c_str())));
    // A collection of every odd string, then as many new ones: deleted slots are cleared by rehashes.
    table.presweep([](const PlayerString* string) { return (string->text[string->length - 1] - u'0') % 2 == 0; });
    EXPECT_EQ(table.count(), 250);
    for (int32_t i = 0; i < 1000; ++i)
        table.intern(("t" + std::to_string(i)).c_str());
    EXPECT_EQ(table.count(), 1250);
    // Deleted slots count towards the limit as well, since they lengthen probes just like used
    // ones. With 1250 strings the capacity is at least 1563.
    EXPECT_GE(4 * table.capacity(), 5 * (table.count() + table.deleted()));
}

TEST(PlayerStringTable, DecimalStringsKeepTheirIntegerValue)
{
    PlayerStringTable table(6);
    struct Case {
        const char* text;
        bool isInteger;
        int32_t value;
    };
    // Only the form an integer would itself be printed in counts: leading zeros, "-0", exponents
    // and the empty string do not, nor does a value outside 32 bits.
    for (Case c : { Case { "0", true, 0 }, Case { "42", true, 42 }, Case { "-7", true, -7 }, Case { "007", false, 0 },
             Case { "-0", false, 0 }, Case { "2147483647", true, 2147483647 }, Case { "2147483648", false, 0 },
             Case { "-2147483648", true, INT32_MIN }, Case { "1e3", false, 0 }, Case { "", false, 0 } }) {
        PlayerString* string = table.intern(c.text);
        EXPECT_EQ(string->isInteger, c.isInteger) << c.text;
        if (c.isInteger) {
            EXPECT_EQ(string->integer, c.value) << c.text;
        }
    }
}

TEST(PlayerStringTable, TheIntegerCacheGrowsByAQuarterAndStopsBeforeAMillion)
{
    PlayerStringTable table(6, 64, 800000);
    EXPECT_EQ(table.intToString(999999), table.intToString(999999));
    EXPECT_TRUE(table.isIntegerCached(999999));
    // 800000 plus a quarter is exactly 1000000, so 999999 is the last index that fits. One more is
    // still converted correctly but not kept, and negative numbers have no slot.
    EXPECT_EQ(table.integerCacheCapacity(), 1000000);
    EXPECT_EQ(asciiOf(table.intToString(1000000)), "1000000");
    EXPECT_FALSE(table.isIntegerCached(1000000));
    EXPECT_EQ(asciiOf(table.intToString(-1)), "-1");
    EXPECT_FALSE(table.isIntegerCached(-1));

    PlayerStringTable small(6, 64, 100);
    small.intToString(124);
    EXPECT_TRUE(small.isIntegerCached(124));
    // 100 plus a quarter is 125, whose last index is 124. The next step would reach about 156, too
    // small for 157.
    EXPECT_EQ(small.integerCacheCapacity(), 125);
    // Past a quarter more: converted, not cached, and the cache keeps its size.
    small.intToString(157);
    EXPECT_FALSE(small.isIntegerCached(157));
    EXPECT_EQ(small.integerCacheCapacity(), 125);
    // A collection clears the cache slots of the strings it deletes.
    small.presweep([](const PlayerString*) { return false; });
    EXPECT_FALSE(small.isIntegerCached(124));
    EXPECT_EQ(asciiOf(small.intToString(124)), "124");
}

TEST(PlayerStringTable, UndefinedConvertsByContentVersion)
{
    struct Case {
        int32_t version;
        uintptr_t bits;
        const char* expected;
    };
    // Integers sit above the three low tag bits, hence the shift by 3. Only undefined depends on
    // the version: it is empty in 6 and spelled out in 7.
    for (Case c : { Case { 7, ScriptAtom::kUndefined, "undefined" }, Case { 6, ScriptAtom::kUndefined, "" },
             Case { 6, ScriptAtom::kNull, "null" }, Case { 6, ScriptAtom::kTrue, "true" },
             Case { 6, ScriptAtom::kFalse, "false" }, Case { 6, uintptr_t(12345) << 3, "12345" },
             Case { 6, uintptr_t(-3) << 3, "-3" } }) {
        PlayerStringTable table(c.version);
        PlayerString* string = table.toStringOf(ScriptAtom::fromBits(c.bits));
        ASSERT_NE(string, nullptr);
        EXPECT_EQ(asciiOf(string), c.expected) << c.version << " " << c.bits;
    }
    PlayerStringTable table(7);
    double half = 0.5;
    // The atom holds the address of the double, so the variable has to live until the conversion
    // is done.
    EXPECT_EQ(asciiOf(table.toStringOf(ScriptAtom::fromPointer(&half, ScriptAtom::kNumber))), "0.5");
}

TEST(PlayerStringTable, PropertyIndexesFollowTheNameTable)
{
    std::u16string alpha = u16Of("_alpha");
    std::u16string upper = u16Of("_ALPHA");
    std::u16string ymouse = u16Of("_ymouse");
    std::u16string other = u16Of("_alphabet");
    EXPECT_EQ(propertyIndexOfName(alpha.c_str(), 7), 6);
    EXPECT_EQ(propertyIndexOfName(ymouse.c_str(), 7), 21);
    // The whole name must match: "_alphabet" is not taken for "_alpha". Case is ignored in version
    // 5 but not in 7, and a null name gives -1 like an unknown one.
    EXPECT_EQ(propertyIndexOfName(other.c_str(), 7), -1);
    EXPECT_EQ(propertyIndexOfName(upper.c_str(), 7), -1);
    EXPECT_EQ(propertyIndexOfName(upper.c_str(), 5), 6);
    EXPECT_EQ(propertyIndexOfName(nullptr, 7), -1);
}

} // namespace
} // namespace tapestry
