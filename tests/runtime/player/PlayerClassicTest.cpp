// The older model as the player runs it: made on first use in the player's collector and gone with
// the player's close; its System.capabilities takes the player's query string and its platform's
// members, and the capability flags read back from it; its timers are the player's.
#include "runtime/player/PlayerClassic.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SettingsManager.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// A platform that adds two members of its own to the capabilities.
class CapabilityPlayer final : public test::TestPlayer {
public:
    CapabilityPlayer(ASyncManager* registry, tbgc::GC* gc)
        : TestPlayer(registry, gc)
    {
    }
    // Called on the player to fill in the capabilities. The list of strings becomes an object with
    // the members "0" and "1", which is how the test reads it back.
    void completeCapabilities(LegacyObjectWriter& capabilities, int32_t) override
    {
        capabilities.setBoolean("hasIME", true);
        capabilities.setStrings("languages", { "en", "fr" });
    }
};

// Passes a null object through as null, so lookups can be nested and a missing step shows up as
// one null at the end.
ScriptObject* member(ScriptObject* object, const char* name)
{
    MemberSlot* slot = object ? object->findMemberByName(name) : nullptr;
    return slot ? objectOf(slot->value) : nullptr;
}

std::string text(ClassicPlayer& player, ScriptObject* object, const char* name)
{
    MemberSlot* slot = object ? object->findMemberByName(name) : nullptr;
    if (!slot)
        return "<none>";
    // The characters belong to the caller and come from the runtime's allocator, so they are
    // copied first and then released with sysFree, not with free or delete.
    char* chars = scriptAtomToCString(player, slot->value);
    std::string result(chars);
    tbgc::sysFree(chars);
    return result;
}

class PlayerClassicTest : public ::testing::Test {
protected:
    PlayerClassicTest() { player.securityContexts().setCurrent(&context); }
    // Closing here, before the members are destroyed, drops the older model while the context is
    // still there. The context is declared after the player, whose table it is given, and so is
    // destroyed ahead of it.
    ~PlayerClassicTest() override { player.close(); }

    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    CapabilityPlayer player { &registry, fixture.gc };
    SecurityContext context { &player.securityContexts(), nullptr, "http://a.example/m.swf", 8, false, false, nullptr,
        nullptr };
};

TEST_F(PlayerClassicTest, ThePlayerMakesItsOlderModelOnceAndDropsItWhenItCloses)
{
    ClassicPlayer* classic = player.classicPlayer();
    ASSERT_NE(classic, nullptr);
    EXPECT_EQ(player.classicPlayer(), classic);
    EXPECT_EQ(classic->collector(), fixture.gc);
    EXPECT_EQ(classic->currentSecurityContext(), &context);
    ASyncManager otherRegistry;
    test::TestPlayer withoutCollector { &otherRegistry };
    EXPECT_EQ(withoutCollector.classicPlayer(), nullptr);
    // The fixture's destructor closes the player again, so close() must bear a second call. Asking
    // for the model afterwards must not make a new one.
    player.close();
    EXPECT_EQ(player.classicPlayer(), nullptr);
}

TEST_F(PlayerClassicTest, SystemCapabilitiesCarryThePlayersQueryAndItsPlatformsMembers)
{
    ClassicPlayer& classic = *player.classicPlayer();
    ScriptObject* capabilities = member(member(getGlobalObject(classic, true), "System"), "capabilities");
    ASSERT_NE(capabilities, nullptr);
    // The record is read back from the model itself, so the comparison below covers the whole way:
    // the flags found in the object must rebuild the very string stored beside them.
    LegacyCapabilities record = currentCapabilities(classic);
    EXPECT_EQ(text(classic, capabilities, "serverString"), player.buildServerString(record));
    // rfind with position 0 can match nowhere but at the start, which makes this a test for the
    // prefix.
    EXPECT_EQ(text(classic, capabilities, "serverString").rfind("A=t&SA=t", 0), 0u);
    ScriptObject* languages = member(capabilities, "languages");
    EXPECT_EQ(text(classic, languages, "0"), "en");
    EXPECT_EQ(text(classic, languages, "1"), "fr");
    EXPECT_TRUE(legacyCapabilityFlag(classic, "hasIME"));
    EXPECT_FALSE(legacyCapabilityFlag(classic, "hasPrinting"));
    // Writing the member as a script would shows that the flag is looked up in the object at each
    // call, not taken from a copy made with the model.
    SetMemberByName(capabilities, "hasPrinting", ScriptAtom::fromBits(ScriptAtom::kTrue), 0);
    EXPECT_TRUE(legacyCapabilityFlag(classic, "hasPrinting"));
    // Without a current security context there is no global object to read.
    player.securityContexts().setCurrent(nullptr);
    EXPECT_FALSE(legacyCapabilityFlag(classic, "hasPrinting"));
}

TEST_F(PlayerClassicTest, ItsSetIntervalIsAPlayerTimer)
{
    ClassicPlayer& classic = *player.classicPlayer();
    ScriptAtom setInterval;
    makeNativeFunction(classic, 250, 0, false, &setInterval);
    ScriptObject* callback = ScriptObject::newScriptObject(classic, 0);
    callback->setNativeFunction([](NativeCallInfo*) {});
    ClassicState& state = classic.classic();
    ScriptAtom interval;
    interval.setInt(100, classic);
    // Arguments go on the stack last first: the interval is pushed before the callback, so the
    // call reads as setInterval(callback, 100). The 2 passed to CallFunction must match the number
    // pushed.
    state.stack.push(interval);
    state.stack.push(objectAtom(callback));
    CallFunction(classic, nullptr, nullptr, nullptr, 2, false, objectOf(setInterval));
    // The call leaves its result on the stack. It is the timer's id, and the same 1 then finds the
    // timer in the player's own IntervalMgr, with the context that was current during the call.
    EXPECT_EQ(state.stack.pop().integerValue(), 1);
    ASSERT_NE(player.intervals()->find(1), nullptr);
    EXPECT_EQ(player.intervals()->find(1)->securityContext(), &context);
}

TEST_F(PlayerClassicTest, CallsAskThePlayersSettingsManagerWhetherItsDialogIsShowing)
{
    ClassicPlayer& classic = *player.classicPlayer();
    EXPECT_TRUE(classic.hasSettingsManager());
    EXPECT_FALSE(classic.settingsDialogShowing());
    // The platform's hooks answer their fixed results.
    SettingsManager& settings = player.settingsManager();
    // Serves as an address and nothing more: both hooks are expected to hand back the very pointer
    // they were given.
    int marker = 0;
    EXPECT_EQ(settings.notifyRequestSettings(&marker), &marker);
    EXPECT_EQ(settings.notifyStageResize(&marker), &marker);
    EXPECT_EQ(settings.reservedStageChildren(), 0);
    EXPECT_FALSE(settings.isCaptureDeviceMuted());
    EXPECT_EQ(settings.sharedObjectLimit("a.example"), -2);
    EXPECT_EQ(settings.domainPermission("a.example"), 0);
    EXPECT_EQ(settings.domainSetting("a.example"), 0);
    EXPECT_FALSE(settings.isPeerAccessAllowed());
}

TEST_F(PlayerClassicTest, VariableLoadingDecodesIntoMembersAndChecksMultipartBodies)
{
    ClassicPlayer* classic = player.classicPlayer();
    ASSERT_NE(classic, nullptr);
    ScriptObject* vars = ScriptObject::newScriptObject(*classic, 0);
    ScriptAtom function;
    makeNativeFunction(*classic, 301, 3, false, &function);
    ClassicState& state = classic->classic();
    // One string carries all the pairs. The escape %20 becomes a space, and of two values for one
    // name the later wins, so "a" ends as 2.
    state.stack.push(stringAtom(*classic, "a=1&b=x%20y&a=2"));
    CallFunction(*classic, vars, nullptr, nullptr, 1, false, objectOf(function));
    // The result is not needed, but it has to come off so that the stack is left as it was.
    state.stack.pop();
    EXPECT_EQ(text(*classic, vars, "a"), "2");
    EXPECT_EQ(text(*classic, vars, "b"), "x y");

    // The file name in the part's header makes this body need the check. The form-urlencoded body
    // below passes on its type and content.
    const std::string file
        = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n\r\nx\r\n--B--\r\n";
    EXPECT_TRUE(classic->postBodyNeedsCheck("multipart/form-data; boundary=B", file));
    EXPECT_FALSE(classic->postBodyNeedsCheck("application/x-www-form-urlencoded", "a=1"));
}

// The broadcast's event name and Boolean argument, answering true.
std::vector<std::string> g_broadcasts;
void answerBroadcast(NativeCallInfo* info)
{
    // Both arguments are needed below; a shorter call is not recorded and its result is left
    // untouched.
    if (info->argc < 2)
        return;
    char* event = scriptAtomToCString(*info->player, info->args[0]);
    g_broadcasts.push_back(std::string(event) + (scriptAtomToBoolean(*info->player, info->args[1]) ? ":on" : ":off"));
    tbgc::sysFree(event);
    info->result.setBoolean(true);
}

// A listener object under the global, by a plain name or a dotted path; none before the model
// exists, and none for a path that names nothing.
TEST_F(PlayerClassicTest, BroadcastsToGlobalsFollowTheirPathUnderEachGlobal)
{
    const bool on = true;
    // Asked before classicPlayer() has been called, when there is no model to receive the
    // broadcast.
    EXPECT_FALSE(player.broadcastToGlobal("Stage", "onFullScreen", &on));
    // existingClassicPlayer() only looks, whereas classicPlayer() would make the model and so
    // defeat the check.
    EXPECT_EQ(player.existingClassicPlayer(), nullptr) << "a broadcast makes no older model";
    ClassicPlayer& classic = *player.classicPlayer();
    ScriptObject* global = getGlobalObject(classic, true);
    ASSERT_NE(global, nullptr);
    ScriptObject* outer = ScriptObject::newScriptObject(classic, 0);
    ScriptObject* inner = ScriptObject::newScriptObject(classic, 0);
    // This one object carries the listener and is reachable both as "Stage" and as "Outer.Inner",
    // so a plain name and a dotted path must lead to the same routine.
    addNativeFunction(classic, inner, "broadcastMessage", &answerBroadcast, 0);
    SetMemberByName(outer, "Inner", objectAtom(inner), 0);
    SetMemberByName(global, "Outer", objectAtom(outer), 0);
    SetMemberByName(global, "Stage", objectAtom(inner), 0);
    g_broadcasts.clear();
    EXPECT_TRUE(player.broadcastToGlobal("Stage", "onFullScreen", &on));
    EXPECT_TRUE(player.broadcastToGlobal("Outer.Inner", "onResize", &on));
    // The path breaks at its second name here. In the next call it resolves to an object, but one
    // without the method to call; both give false.
    EXPECT_FALSE(player.broadcastToGlobal("Outer.None", "onResize", &on));
    EXPECT_FALSE(player.broadcastToGlobal("Outer", "onResize", &on)) << "no broadcastMessage";
    // The list also proves that the two failed broadcasts never reached the routine.
    EXPECT_EQ(g_broadcasts, (std::vector<std::string> { "onFullScreen:on", "onResize:on" }));
}

} // namespace
} // namespace tapestry
