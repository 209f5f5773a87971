/*
 * Walks two stateless lookups through tables of inputs, one giving the suffix for a button
 * transition and one telling whether an event code is known.
 */
#include "runtime/movie/ClipEvents.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(ClipEvents, ButtonSuffixesAndEventCodes)
{
    struct Case {
        int32_t transition;
        bool up;
        const char* suffix;
    };
    // Code 16 is tried with both flag values, and the flag alone turns _over into _up.
    for (const Case& c :
        { Case { 10, false, "_down" }, Case { 15, true, "_down" }, Case { 11, true, "_over" },
            Case { 13, false, "_over" }, Case { 12, false, "_up" }, Case { 14, false, "_up" }, Case { 16, true, "_up" },
            Case { 16, false, "_over" }, Case { 9, false, nullptr }, Case { 17, true, nullptr } }) {
        const char* suffix = buttonStateSuffix(c.transition, c.up);
        if (c.suffix)
            EXPECT_STREQ(suffix, c.suffix) << c.transition;
        else
            EXPECT_EQ(suffix, nullptr) << c.transition;
    }
    // 18 is accepted although 17 below it is not.
    for (int32_t code = -1; code <= 20; ++code)
        EXPECT_EQ(isKnownEventCode(code), (code >= 0 && code <= 16) || code == 18) << code;
}

} // namespace
} // namespace tapestry
