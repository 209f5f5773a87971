/*
 * Checks how the classic runtime fills System.capabilities, routes trace output, truncates the
 * value stack, keeps the settings script holder's object alive, and binds placed display objects
 * to script classes. Each test builds its own fixture, sets fields on the fake player, calls the
 * runtime, then reads back script members or the lists in which the player recorded its callbacks.
 * The clip tests also share one file-level list of constructed receivers, which their fixture
 * empties on construction.
 */
#include "runtime/classic/Capabilities.h"
#include "runtime/classic/Conversions.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tapestry {
namespace {

using test::ClassicFixture;
using test::NativeCallHarness;

std::string textOf(test::ClassicTestPlayer& player, ScriptAtom atom)
{
    // The conversion hands over a buffer that must be released with sysFree, so the text is copied
    // out first. A null result reads as an empty string.
    char* text = scriptAtomToCString(player, atom);
    std::string out = text ? text : "";
    tbgc::sysFree(text);
    return out;
}

ScriptObject* capabilitiesOf(test::ClassicTestPlayer& player)
{
    // A missing System member reads as undefined, so the null test here lets callers assert on the
    // result instead of crashing in the second lookup. Player settings that feed the capabilities
    // have to be in place before the first call, as the first test does.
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
    // A platform density of 0 means none is known and falls back to 72, while 163 passes through
    // unchanged. The two rows also flip both flags, so neither can pass by being constant.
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
        // Filling the object has to leave the shared value stack balanced.
        EXPECT_EQ(f.player.classic().stack.count(), 0);
    }
}

TEST(Capabilities, ClassElevenThroughNativeFunctions)
{
    ClassicFixture f;
    NativeCallHarness calls(f.player);
    ScriptObject* target = f.player.object();
    // Function 0 of class 11 fills the receiver it is called on and returns nothing; the receiver
    // is the harness's third argument.
    EXPECT_TRUE(calls.call(11, 0, target).isUndefined());
    std::vector<std::string> names = f.player.memberNames(target);
    // Names come in slot order, hidden members included, so the positions below pin the order in
    // which members are added. The size is asserted first because the indexing that follows would
    // run past a shorter list.
    ASSERT_EQ(names.size(), 22u);
    EXPECT_EQ(names.front(), "serverString");
    EXPECT_EQ(names[1], "version");
    EXPECT_EQ(names[13], "isDebugger");
    EXPECT_EQ(names[14], "playerType");
    EXPECT_EQ(names[19], "maxLevelIDC");
    EXPECT_EQ(names.back(), "screenDPI");

    // Function 1 needs no receiver: the 3 is what the test player's capabilitiesNumber() returns.
    EXPECT_EQ(calls.call(11, 1, nullptr), f.player.integer(3));
    EXPECT_TRUE(calls.call(11, 0, nullptr).isUndefined()) << "no this object: nothing to fill";
    ScriptObject* untouched = f.player.object();
    // Function number 2 must leave its receiver without members.
    EXPECT_TRUE(calls.call(11, 2, untouched).isUndefined());
    EXPECT_TRUE(f.player.memberNames(untouched).empty());
}

TEST(Capabilities, TraceReachesTheLogOnlyWhenConfiguredAndTheDebuggerAlways)
{
    ClassicFixture f;
    // Logging and telemetry are both off by default in the test player, so just the debugger
    // receives this line.
    traceOutput(f.player, "hello");
    EXPECT_TRUE(f.player.logLines.empty());
    EXPECT_TRUE(f.player.metrics.empty());
    EXPECT_EQ(f.player.debuggerLines, std::vector<std::string> { "hello" });

    f.player.logTraces = true;
    f.player.telemetry = true;
    traceOutput(f.player, "again");
    // The log text gains a line end; the metric text does not.
    EXPECT_EQ(f.player.logLines, std::vector<std::string> { "again\n" });
    EXPECT_EQ(f.player.metrics, std::vector<std::string> { "again" });
    EXPECT_EQ(f.player.debuggerLines.size(), 2u);
}

TEST(Capabilities, ValueStackTruncationReleasesWhatItDrops)
{
    ClassicFixture f;
    MarloweStack& stack = f.player.classic().stack;
    ScriptObject* held = f.player.object();
    // The count is taken as a baseline, so the test does not depend on what a new object starts
    // with.
    uint32_t before = held->referenceCount();
    stack.push(f.player.integer(1));
    stack.push(objectAtom(held));
    stack.push(f.player.integer(3));
    EXPECT_GT(held->referenceCount(), before);
    // A target above the current depth changes nothing: 3 values stay 3, they are not padded to 5.
    truncateValueStack(stack, 5);
    EXPECT_EQ(stack.count(), 3);
    // Drops the 3 and the held object, leaving the integer 1 at the bottom; the object's count
    // must fall back to the baseline.
    truncateValueStack(stack, 1);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(held->referenceCount(), before);
    EXPECT_EQ(stack.pop(), f.player.integer(1));
    stack.push(f.player.integer(2));
    // A negative target empties the stack, just as 0 would.
    truncateValueStack(stack, -4);
    EXPECT_EQ(stack.count(), 0);
}

TEST(Capabilities, TheSettingsScriptHolderKeepsOneCountedObjectUntilItGoes)
{
    ClassicFixture f;
    // Held by pointer so that the holder can be destroyed mid-test while the player it was built
    // on still lives.
    auto holder = std::make_unique<SettingsScriptHolder>(f.player);
    ScriptObject* object = holder->object();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->referenceCount(), 1u);
    // Held by the root alone, the object outlives a collection.
    f.fixture.collectWithoutStack();
    EXPECT_EQ(holder->object(), object);
    EXPECT_EQ(object->referenceCount(), 1u);
    // This extra reference keeps the object readable after the holder goes: the count runs 1, 2,
    // then 1 once the holder has released its own.
    object->incrementRef();
    holder.reset();
    EXPECT_EQ(object->referenceCount(), 1u);
    object->decrementRef();
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// Receivers in the order their constructor ran. It outlives each fixture, so without the clearing
// in BindFixture one test would see another's entries.
std::vector<ScriptObject*> s_constructed;

// A class constructor that records its receiver and gives it an onLoad handler.
void recordingConstructor(NativeCallInfo* info)
{
    if (ScriptObject* self = objectOf(info->thisAtom)) {
        s_constructed.push_back(self);
        self->setEventMask(self->eventMask() | 1);
    }
}

// The int members stand in for display objects. Their addresses serve as keys in the player's maps
// and their values are never read, so each needs a distinct address that lasts as long as the
// fixture.
struct BindFixture : test::ClassicFixture {
    BindFixture()
    {
        s_constructed.clear();
        makeNativeClass(&constructor, player, &recordingConstructor, 0, nullptr, nullptr);
    }
    ScriptObject* peer(void* displayObject) { return clipPeerOf(player, displayObject, false); }
    ScriptAtom constructor;
    int clip = 0, other = 0, field = 0, button = 0, bare = 0;
};

TEST(ClipClasses, AClipTakesItsRegisteredClassAndQueuesItsLoadWhileNotLoaded)
{
    BindFixture f;
    // Types 6 and 97 both take the clip route, where the class is found by linkage name. Both
    // share the name "Ball", so one registration serves the two.
    f.player.characterTypes = { { &f.clip, 6 }, { &f.other, 97 } };
    f.player.linkageNames = { { &f.clip, "Ball" }, { &f.other, "Ball" } };
    f.player.loadedClips = { &f.other };
    ASSERT_TRUE(registerClass(f.player, "Ball", objectOf(f.constructor)));

    bindClipClass(f.player, &f.clip);
    bindClipClass(f.player, &f.other);
    ASSERT_EQ(s_constructed.size(), 2u);
    EXPECT_EQ(s_constructed[0], f.peer(&f.clip));
    EXPECT_EQ(s_constructed[1], f.peer(&f.other));
    EXPECT_EQ(f.player.member(f.peer(&f.clip), "__constructor__"), f.constructor);
    EXPECT_EQ(f.player.loadActions, std::vector<const void*> { &f.clip }) << "the loaded clip queues no load";
    EXPECT_EQ(f.player.constructEvents, (std::vector<const void*> { &f.clip, &f.other }))
        << "a clip construction runs the construct event";
    EXPECT_EQ(f.player.classic().stack.count(), 0);
}

TEST(ClipClasses, NamedButtonsTextFieldsAndVideosTakeTheGlobalClassFunction)
{
    BindFixture f;
    SetMemberByName(getGlobalObject(f.player, true), "TextField", f.constructor, 0);
    SetMemberByName(getGlobalObject(f.player, true), "Button", f.constructor, 0);
    // Type 9 looks up "TextField" and type 2 looks up "Button" on the global object. The second
    // type 9 object is left out of namedObjects to show that the class needs an instance name.
    f.player.characterTypes = { { &f.field, 9 }, { &f.other, 9 }, { &f.button, 2 } };
    f.player.namedObjects = { &f.field, &f.button };

    bindClipClass(f.player, &f.other);
    EXPECT_TRUE(s_constructed.empty()) << "a text field without an instance name";
    // The construct event still runs when no class applies.
    EXPECT_EQ(f.player.constructEvents, std::vector<const void*> { &f.other });
    bindClipClass(f.player, &f.field);
    bindClipClass(f.player, &f.button);
    EXPECT_EQ(s_constructed, (std::vector<ScriptObject*> { f.peer(&f.field), f.peer(&f.button) }));
    EXPECT_TRUE(f.player.loadActions.empty()) << "only clips queue a load";
}

TEST(ClipClasses, WithoutAConstructorTheConstructEventRunsAndTheInitObjectApplies)
{
    BindFixture f;
    f.player.characterTypes = { { &f.clip, 6 } };
    ScriptObject* init = f.player.object();
    SetMemberByName(init, "speed", f.player.integer(4), 0);
    // The clip has a type but no linkage name, and bare has not even a type, so its type reads as
    // -1. Its null entry reads the same as having no init object.
    f.player.initObjects = { { &f.clip, init }, { &f.bare, nullptr } };

    bindClipClass(f.player, &f.clip);
    bindClipClass(f.player, &f.bare);
    EXPECT_TRUE(s_constructed.empty());
    EXPECT_EQ(f.player.constructEvents, (std::vector<const void*> { &f.clip, &f.bare }));
    // The init object's members end up on the clip's peer, after which the player is told to drop
    // its entry.
    EXPECT_EQ(f.player.member(f.peer(&f.clip), "speed"), f.player.integer(4));
    EXPECT_FALSE(f.player.initObjects.count(&f.clip)) << "the init object is let go";
}

} // namespace
} // namespace tapestry
