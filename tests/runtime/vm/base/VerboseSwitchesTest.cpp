#include "runtime/vm/base/VerboseSwitches.h"

#include <gtest/gtest.h>

#include <string>

namespace mvmplus::test {

namespace {

TEST(VerboseSwitches, ItemsSetFlagsAndTheFirstOtherItemStartsTheRuleText)
{
    struct Case {
        std::string text;
        uint32_t flags;
        const char* ruleText; // null: none
    };
    const Case cases[] = {
        { "parse,verify,traits", 0x64000000, nullptr },
        { "interp,foo", 0x10000000, "foo" },
        { "builtins,execpolicy", 0x82000000, nullptr },
        // An item counts as the first word it begins with.
        { "parsex", kVerboseParse, nullptr },
        { "pars", 0, "pars" },
        // The rule text runs to the end of the text; a later rule item replaces it.
        { "foo,interp", kVerboseInterp, "foo,interp" },
        { "foo,verify,bar", kVerboseVerify, "bar" },
        // An item that ends at a control character is the last one read.
        { "interp\nverify", kVerboseInterp, nullptr },
        { "verify,Sprite.*\n", kVerboseVerify, "Sprite.*\n" },
        { std::string("traits\0parse", 12), kVerboseTraits, nullptr },
        // Empty items name nothing.
        { "", 0, nullptr },
        { ",,interp,", kVerboseInterp, nullptr },
    };
    for (const Case& c : cases) {
        VerboseSwitches switches = parseVerboseSwitches(c.text);
        EXPECT_EQ(switches.flags, c.flags) << c.text;
        if (c.ruleText)
            EXPECT_EQ(switches.ruleText, std::string_view(c.ruleText)) << c.text;
        else
            EXPECT_FALSE(switches.ruleText.has_value()) << c.text;
    }
}

TEST(VerboseSwitches, CollectorStatisticsWordsSetNoFlag)
{
    VerboseSwitches switches = parseVerboseSwitches("memstats,sweep");
    EXPECT_EQ(switches.flags, 0u);
    EXPECT_TRUE(switches.memStats);
    EXPECT_TRUE(switches.sweepStats);
    EXPECT_FALSE(switches.occupancyStats);
    EXPECT_FALSE(switches.ruleText.has_value());
    EXPECT_TRUE(parseVerboseSwitches("occupancy").occupancyStats);
}

} // namespace

} // namespace mvmplus::test
