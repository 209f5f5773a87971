#include "runtime/classic/Capabilities.h"
#include "runtime/classic/Conversions.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace tapestry {
namespace {

using test::ClassicFixture;
using test::NativeCallHarness;

std::string textOf(test::ClassicTestPlayer& player, ScriptAtom atom)
{
    char* text = scriptAtomToCString(player, atom);
    std::string out = text ? text : "";
    tbgc::sysFree(text);
    return out;
}

ScriptObject* capabilitiesOf(test::ClassicTestPlayer& player)
{
    ScriptObject* system = objectOf(player.member(getGlobalObject(player, true), "System"));
    return system ? objectOf(player.member(system, "capabilities")) : nullptr;
}

TEST(Capabilities, SystemCapabilitiesFilledAtSetUpFromTheRecordAndThePlayer)
{
    struct Case {
        bool debugger;
        bool localRestricted;
        uint32_t dpi;
        int32_t expectedDpi;
    };
    for (const Case& c : { Case { false, false, 0, 72 }, Case { true, true, 163, 163 } }) {
        ClassicFixture f;
        f.player.debugRuntime = c.debugger;
        f.player.localRestricted = c.localRestricted;
        f.player.screenDpi = c.dpi;
        f.player.queryString = "A=t&DP=" + std::to_string(c.expectedDpi);
        ScriptObject* capabilities = capabilitiesOf(f.player);
        ASSERT_NE(capabilities, nullptr);
        EXPECT_EQ(textOf(f.player, f.player.member(capabilities, "playerType")), "Desktop");
        EXPECT_EQ(textOf(f.player, f.player.member(capabilities, "maxLevelIDC")), "5.1");
        EXPECT_EQ(textOf(f.player, f.player.member(capabilities, "version")), "IOS 23,0,0,162");
        EXPECT_EQ(textOf(f.player, f.player.member(capabilities, "serverString")), f.player.queryString);
        EXPECT_EQ(f.player.classic().capabilitiesString, f.player.queryString);
        EXPECT_EQ(f.player.member(capabilities, "hasPrinting"), ScriptAtom::fromBits(ScriptAtom::kFalse));
        EXPECT_EQ(f.player.member(capabilities, "hasTLS"), ScriptAtom::fromBits(ScriptAtom::kTrue))
            << "the query replaces the set-up's placeholder";
        EXPECT_EQ(f.player.member(capabilities, "isDebugger") == ScriptAtom::fromBits(ScriptAtom::kTrue), c.debugger);
        EXPECT_EQ(f.player.member(capabilities, "localFileReadDisable") == ScriptAtom::fromBits(ScriptAtom::kTrue),
            c.localRestricted);
        EXPECT_EQ(f.player.member(capabilities, "screenDPI"), f.player.integer(c.expectedDpi));
        EXPECT_EQ(f.player.member(capabilities, "screenResolutionX"), f.player.integer(800));
        EXPECT_EQ(f.player.classic().stack.count(), 0);
    }
}

TEST(Capabilities, ClassElevenThroughNativeFunctions)
{
    ClassicFixture f;
    NativeCallHarness calls(f.player);
    ScriptObject* target = f.player.object();
    EXPECT_TRUE(calls.call(11, 0, target).isUndefined());
    std::vector<std::string> names = f.player.memberNames(target);
    ASSERT_EQ(names.size(), 22u);
    EXPECT_EQ(names.front(), "serverString");
    EXPECT_EQ(names[1], "version");
    EXPECT_EQ(names[13], "isDebugger");
    EXPECT_EQ(names[14], "playerType");
    EXPECT_EQ(names[19], "maxLevelIDC");
    EXPECT_EQ(names.back(), "screenDPI");

    EXPECT_EQ(calls.call(11, 1, nullptr), f.player.integer(3));
    EXPECT_TRUE(calls.call(11, 0, nullptr).isUndefined()) << "no this object: nothing to fill";
    ScriptObject* untouched = f.player.object();
    EXPECT_TRUE(calls.call(11, 2, untouched).isUndefined());
    EXPECT_TRUE(f.player.memberNames(untouched).empty());
}

TEST(Capabilities, TraceReachesTheLogOnlyWhenConfiguredAndTheDebuggerAlways)
{
    ClassicFixture f;
    traceOutput(f.player, "hello");
    EXPECT_TRUE(f.player.logLines.empty());
    EXPECT_TRUE(f.player.metrics.empty());
    EXPECT_EQ(f.player.debuggerLines, std::vector<std::string> { "hello" });

    f.player.logTraces = true;
    f.player.telemetry = true;
    traceOutput(f.player, "again");
    EXPECT_EQ(f.player.logLines, std::vector<std::string> { "again\n" });
    EXPECT_EQ(f.player.metrics, std::vector<std::string> { "again" });
    EXPECT_EQ(f.player.debuggerLines.size(), 2u);
}

TEST(Capabilities, ValueStackTruncationReleasesWhatItDrops)
{
    ClassicFixture f;
    MarloweStack& stack = f.player.classic().stack;
    ScriptObject* held = f.player.object();
    uint32_t before = held->referenceCount();
    stack.push(f.player.integer(1));
    stack.push(objectAtom(held));
    stack.push(f.player.integer(3));
    EXPECT_GT(held->referenceCount(), before);
    truncateValueStack(stack, 5);
    EXPECT_EQ(stack.count(), 3);
    truncateValueStack(stack, 1);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(held->referenceCount(), before);
    EXPECT_EQ(stack.pop(), f.player.integer(1));
    stack.push(f.player.integer(2));
    truncateValueStack(stack, -4);
    EXPECT_EQ(stack.count(), 0);
}

} // namespace
} // namespace tapestry
