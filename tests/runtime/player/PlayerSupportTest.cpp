/*
 * Exercises small player helpers one at a time: a pointer list that grows in steps, a map kept
 * sorted by id, and functions that turn text or codes into booleans and messages. The tests share
 * no state, so their order is free.
 */
#include "runtime/player/PlayerSupport.h"
#include "runtime/player/CorePlayer.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(GrowablePointerList, GrowsToMultiplesOfTwiceTheCapacity)
{
    GrowablePointerList<int> list;
    list.reserve(8);
    EXPECT_EQ(list.capacity(), 8);
    int value = 5;
    list.set(7, &value);
    // 20 does not fit in 8 slots, so it is rounded up to a multiple of 16, twice the capacity: 32.
    // Later 100 is rounded up to a multiple of 64: 128.
    list.reserve(20);
    EXPECT_EQ(list.capacity(), 32);
    EXPECT_EQ(list.count(), 20);
    EXPECT_EQ(list.at(7), &value);
    EXPECT_EQ(list.at(19), nullptr);
    EXPECT_EQ(list.at(20), nullptr);
    list.reserve(12);
    EXPECT_EQ(list.capacity(), 32);
    EXPECT_EQ(list.count(), 12);
    list.reserve(100);
    EXPECT_EQ(list.capacity(), 128);
}

TEST(TouchPointMap, KeepsIdsSortedAndAnswersTheReplacedState)
{
    TouchPointMap<int> map;
    // A miss answers the complement of the place where the id would go. With 1, 5 and 9 stored, 7
    // belongs at index 2, hence ~2, which is negative and so distinct from a hit.
    EXPECT_EQ(map.indexOf(5), ~0);
    EXPECT_EQ(map.put(5, 50), 0);
    EXPECT_EQ(map.put(1, 10), 0);
    EXPECT_EQ(map.put(9, 90), 0);
    EXPECT_EQ(map.put(5, 55), 50);
    EXPECT_EQ(map.size(), 3);
    EXPECT_EQ(map.idAt(0), 1);
    EXPECT_EQ(map.idAt(2), 9);
    EXPECT_EQ(map.indexOf(9), 2);
    EXPECT_EQ(map.indexOf(7), ~2);
    EXPECT_EQ(map.indexOf(0), ~0);
}

TEST(PlayerSupport, BooleanTextsNumbersAndNames)
{
    struct Case {
        const char* text;
        bool value;
    };
    for (Case c : { Case { "1", true }, Case { "0", false }, Case { "0.0", false }, Case { "-2.5", true },
             Case { "TRUE", true }, Case { "Yes", true }, Case { "no", false }, Case { "false", false },
             Case { "", false }, Case { "nan", false }, Case { "0x10", false }, Case { nullptr, false } }) {
        EXPECT_EQ(parseBooleanText(c.text), c.value) << (c.text ? c.text : "null");
    }
}

TEST(PlayerSupport, RemotingFailuresAndNetworkingModes)
{
    EXPECT_EQ(remotingFailureDescription(500), "HTTP: Status 500");
    EXPECT_EQ(remotingFailureDescription(0), "HTTP: Failed");
    EXPECT_STREQ(networkingModeString(0), "all");
    EXPECT_STREQ(networkingModeString(1), "internal");
    EXPECT_STREQ(networkingModeString(2), "none");
    EXPECT_STREQ(networkingModeString(3), "");
}

} // namespace
} // namespace tapestry
