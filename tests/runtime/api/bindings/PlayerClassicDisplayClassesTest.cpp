// The older model's display classes in a running player: a player with the platform API's core
// serves the MovieClip, BitmapData and filter routines through its class table; the small classes
// reach the player's pointer settings and its load check.

#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/classic/NativeCallHarness.h"

namespace tapestry {
namespace {

// These numbers pick a class in the player's class table; the harness takes one as its first
// argument and a method number as its second. Method numbers are per class, so method 1 of one
// class is unrelated to method 1 of another.
constexpr uint32_t kMovieClipClass = 900;
constexpr uint32_t kBitmapDataClass = 1100;
constexpr uint32_t kDropShadowClass = 1101;
constexpr uint32_t kBlurClass = 1102;
constexpr uint32_t kColorTransformClass = 1105;
// Depths set by script are stored on the node with this amount added.
constexpr int32_t kScriptDepth = 16384;

// The events broadcast from an object, each "event url".
std::vector<std::string> s_broadcasts;
void recordBroadcast(NativeCallInfo* info)
{
    std::string line;
    for (int32_t i = 0; i < info->argc; ++i)
        line += (i ? " " : "") + test::atomText(*info->player, info->args[i]);
    s_broadcasts.push_back(line);
}

// The fixture runs the older model's native routines against a real player. Tests build script
// objects, call routines by class and method number through the harness, and check the answers or
// the state left in the player. A test that needs a movie node stores it in clip, and the
// destructor then cleans it up.
class PlayerClassicDisplayClasses : public test::PlayerCoreTest {
protected:
    PlayerClassicDisplayClasses() { makeRemoteContext(); }
    ~PlayerClassicDisplayClasses() override
    {
        if (clip) {
            // The peer is released while the node still exists, since the call takes the node;
            // destroying the node first would hand it a dead pointer. Tests that made no clip skip
            // both steps.
            releaseClipPeer(*classic, clip);
            clip->destroy();
        }
    }
    ScriptAtom num(double value)
    {
        ScriptAtom atom;
        atom.setNumber(*classic, value);
        return atom;
    }
    double numberOf(ScriptAtom value) { return scriptAtomToNumber(*classic, value); }

    // Members are initialized in declaration order, and harness is built from classic, so classic
    // must stay above it.
    ClassicPlayer* classic = player.classicPlayer();
    test::NativeCallHarness harness { *classic };
    SObject* clip = nullptr;
};

TEST_F(PlayerClassicDisplayClasses, FilterObjectsMadeThroughThePlayersClassTableAnswerTheirProperties)
{
    ASSERT_NE(classic, nullptr);
    ScriptObject* shadow = ScriptObject::newScriptObject(*classic, 0);
    // The angle is wrapped into one turn: 450 - 360 = 90. It is compared with a small tolerance,
    // while the distance must come back exactly.
    harness.construct(kDropShadowClass, 0, { num(10), num(450) }, shadow);
    EXPECT_EQ(numberOf(harness.call(kDropShadowClass, 1, shadow)), 10) << "distance";
    EXPECT_NEAR(numberOf(harness.call(kDropShadowClass, 3, shadow)), 90, 1e-9) << "angle";
    ScriptObject* blur = ScriptObject::newScriptObject(*classic, 0);
    harness.construct(kBlurClass, 0, { num(12) }, blur);
    EXPECT_EQ(numberOf(harness.call(kBlurClass, 1, blur)), 12) << "blurX";
    // A shadow getter on a blur leaves the result undefined.
    EXPECT_TRUE(harness.call(kDropShadowClass, 1, blur).isUndefined());
    ScriptObject* colour = ScriptObject::newScriptObject(*classic, 0);
    harness.construct(kColorTransformClass, 0, {}, colour);
    // One call sets all the colour offsets: the top byte of 0x336699 is 0x33, the red offset read
    // below. It also sets the red multiplier to 0, so none of the old red remains.
    harness.call(kColorTransformClass, 118, colour, { num(0x336699) });
    EXPECT_EQ(numberOf(harness.call(kColorTransformClass, 111, colour)), 0x33) << "redOffset";
    EXPECT_EQ(numberOf(harness.call(kColorTransformClass, 103, colour)), 0) << "redMultiplier";
    // Every display-layer class has its routine in the player, the Stage, drawing and BitmapData
    // classes included.
    for (uint32_t number :
        { 13u, 105u, 666u, 667u, 700u, 900u, 901u, 1021u, 1067u, 1100u, 1101u, 1110u, 1112u, 1105u, 1106u, 1999u })
        EXPECT_NE(classic->displayClassRoutine(number), nullptr) << number;
}

TEST_F(PlayerClassicDisplayClasses, MovieClipRoutinesActOnTheNodesOfThePlayer)
{
    ASSERT_NE(classic, nullptr);
    // The node goes into the fixture's member and not a local, so it is still destroyed when a
    // failed ASSERT leaves the test early.
    clip = SObject::create(&player);
    // The node's depth is 16384 + 7 = 16391, and the routine takes the offset off again and
    // answers 7.
    clip->setDepth(kScriptDepth + 7);
    ScriptObject* self = clipPeerOf(*classic, clip, true);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(numberOf(harness.call(kMovieClipClass, 10, self)), 7) << "script depth";
    // The fraction is cut off, not rounded: 3.7 becomes 3, where rounding would give 4. The node
    // and the getter must agree on it.
    harness.call(kMovieClipClass, 201, self, { num(3.7) });
    EXPECT_EQ(clip->tabIndex(), 3);
    EXPECT_EQ(numberOf(harness.call(kMovieClipClass, 200, self)), 3);
}

TEST_F(PlayerClassicDisplayClasses, BitmapDataMadeThroughThePlayersClassTableHoldsASurfaceOfThePlayer)
{
    ASSERT_NE(classic, nullptr);
    clip = SObject::create(&player);
    ScriptObject* caller = clipPeerOf(*classic, clip, true);
    // Calls go through CallFunction directly so that the clip's peer can be passed as the caller.
    auto call = [&](int32_t method, ScriptObject* self, std::vector<ScriptAtom> args, bool construct) {
        ClassicState& state = classic->classic();
        ScriptObject* function = harness.function(kBitmapDataClass, method);
        // Arguments are pushed last to first, which leaves the first on top of the stack. For {
        // bitmap, 0 } the 0 goes on first, then the bitmap.
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            state.stack.push(*it);
        CallFunction(*classic, self, caller, nullptr, static_cast<int32_t>(args.size()), construct, function);
        // The call leaves its result on the stack; popping it keeps the stack level for the next
        // call.
        return state.stack.pop();
    };
    ScriptObject* bitmap = ScriptObject::newScriptObject(*classic, 0);
    // A member of the global object keeps the bitmap reachable while the calls below run.
    SetMemberByName(getGlobalObject(*classic, true), "kept", objectAtom(bitmap), 0);
    ASSERT_EQ(objectOf(call(0, bitmap, { num(10), num(10) }, true)), bitmap);
    EXPECT_EQ(bitmap->kind(), 27);
    // The answer is the unsigned value 4294967295, not -1, so a signed 32-bit conversion would
    // fail here. The -1 answers below are a different number.
    EXPECT_EQ(numberOf(call(10, bitmap, { num(9), num(9) }, false)), 0xffffffff);
    EXPECT_EQ(numberOf(call(3, bitmap, { objectAtom(bitmap), num(0) }, false)), -1) << "no rectangle";
    EXPECT_EQ(numberOf(call(22, bitmap, {}, false)), -1);
    EXPECT_EQ(numberOf(call(100, bitmap, {}, false)), -1);
}

TEST_F(PlayerClassicDisplayClasses, BitmapDataMadeWithoutACallingMovieIsOfThePlayer)
{
    ASSERT_NE(classic, nullptr);
    // No clip is made in this test, so the bitmap can get its player only from the classic player
    // itself.
    EXPECT_EQ(classic->displayPlayer(), &player);
    ScriptObject* bitmap = ScriptObject::newScriptObject(*classic, 0);
    SetMemberByName(getGlobalObject(*classic, true), "kept", objectAtom(bitmap), 0);
    ASSERT_EQ(objectOf(harness.construct(kBitmapDataClass, 0, { num(4), num(3) }, bitmap)), bitmap);
    EXPECT_EQ(bitmap->kind(), 27);
    // Width and height differ on purpose: 3 can only be the second constructor argument, so
    // swapped sizes would be noticed.
    EXPECT_EQ(numberOf(harness.call(kBitmapDataClass, 102, bitmap)), 3);
    EXPECT_EQ(numberOf(harness.call(kBitmapDataClass, 22, bitmap)), -1);
}

TEST_F(PlayerClassicDisplayClasses, SmallClassesReachThePointerAndTheLoadCheckOfThePlayer)
{
    ASSERT_NE(classic, nullptr);
    // Each call answers with the state it has just set: 1 with the pointer hidden, then 0 with it
    // shown.
    EXPECT_EQ(numberOf(harness.call(5, 1, nullptr)), 1);
    EXPECT_TRUE(player.pointerSettings().mouseHidden);
    EXPECT_EQ(numberOf(harness.call(5, 0, nullptr)), 0);
    EXPECT_FALSE(player.pointerSettings().mouseHidden);
    harness.call(9, 0, nullptr);
    EXPECT_TRUE(player.pointerSettings().updateAfterEvent);
    // No stage view: no key yet.
    EXPECT_EQ(numberOf(harness.call(800, 0, nullptr)), 0);

    // The list is file-level and outlives a single test, so it is emptied before use.
    s_broadcasts.clear();
    ScriptObject* asking = ScriptObject::newScriptObject(*classic, 0);
    // Remote content: its own site is allowed at once, a scheme that is no network one refused.
    SecurityOrigin site;
    site.kind = kSandboxRemote;
    site.url.set("http://a.example/");
    SecurityContext context { &player.securityContexts(), nullptr, "http://a.example/a.swf", 10, false, false, &site,
        &site };
    // The load check judges a URL against the asking object's own context, so this is set before
    // the calls.
    asking->setOwnSecurityContext(&context);
    // The check reports back by calling this member on the asking object; the recorder takes its
    // place to catch the event name and URL.
    addNativeFunction(*classic, asking, "broadcastMessage", &recordBroadcast, 0);
    harness.call(15, 0, asking, { tapestry::stringAtom(*classic, "http://a.example/b.txt") });
    harness.call(15, 0, asking, { tapestry::stringAtom(*classic, "mailto:someone@a.example") });
    const std::vector<std::string> expected
        = { "onResolveSuccess http://a.example/b.txt", "onResolveFailure mailto:someone@a.example" };
    // Comparing the whole list checks the order as well, and that each request was answered once,
    // before its call returned.
    EXPECT_EQ(s_broadcasts, expected);
}

} // namespace
} // namespace tapestry
