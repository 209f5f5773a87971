// The older model's setInterval, clearInterval and setTimeout on the player's timers, reached as
// the model's callers reach them (native function objects and the value stack): the function and
// method forms, their arguments, the access rules of starting and clearing, and a firing that waits
// for the debugger's suspension to end on the deferred-call list.
#include "runtime/player/LegacyIntervalTimer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Invocation.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

constexpr uint32_t kTimerClass = 250;
constexpr int32_t kSetInterval = 0;
constexpr int32_t kClear = 1;
constexpr int32_t kSetTimeout = 2;

// Every call of the callback: its this object and its arguments as integers.
struct Calls {
    struct Call {
        ScriptObject* self;
        std::vector<int32_t> args;
    };
    static inline std::vector<Call> seen;
    static void routine(NativeCallInfo* info)
    {
        Call call { objectOf(info->thisAtom), {} };
        for (int32_t i = 0; i < info->argc; ++i)
            call.args.push_back(info->args[i].toInt(*info->player));
        seen.push_back(call);
        info->result.setInt(7, *info->player);
    }
};

class LegacyIntervalTimerTest : public ::testing::Test {
protected:
    LegacyIntervalTimerTest()
    {
        Calls::seen.clear();
        player.attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(24, 13));
        player.setReadyToPlay(true);
        player.startPlaying();
        classic.timers = [this](NativeCallInfo* info) { legacyTimerRoutine(player, info); };
    }
    ~LegacyIntervalTimerTest() override { player.intervals()->clearAll(); }

    ScriptObject* callback()
    {
        ScriptObject* function = classic.object();
        function->setNativeFunction(&Calls::routine);
        return function;
    }
    ScriptAtom call(int32_t method, const std::vector<ScriptAtom>& args)
    {
        return calls.call(kTimerClass, method, nullptr, args);
    }
    void run(int32_t ms)
    {
        for (int32_t i = 0; i < ms; ++i) {
            clock.advanceMs(1);
            CorePlayer::DoPlay(&player, true);
        }
    }
    ScriptAtom number(int32_t value) { return classic.integer(value); }
    // clearInterval as the code of a context calls it: a routine runs in its function's context.
    void clearFrom(SecurityContext* context, ScriptAtom id)
    {
        ScriptObject* clear = calls.function(kTimerClass, kClear);
        clear->setOwnSecurityContext(context);
        calls.invoke(clear, nullptr, { id }, false);
    }

    tbgc::test::GCFixture fixture;
    VirtualClock clock;
    ASyncManager registry;
    test::TestPlayer player { &registry, fixture.gc };
    test::ClassicTestPlayer classic { fixture.gc, 10 };
    test::NativeCallHarness calls { classic };
};

TEST_F(LegacyIntervalTimerTest, AFunctionIntervalRepeatsWithItsExtraArgumentsUntilCleared)
{
    ScriptObject* function = callback();
    ScriptAtom id = call(kSetInterval, { objectAtom(function), number(50), number(3), number(4) });
    ASSERT_EQ(id.integerValue(), 1);
    ASSERT_NE(player.intervals()->find(1), nullptr);
    run(260);
    ASSERT_GE(Calls::seen.size(), 4u);
    EXPECT_LE(Calls::seen.size(), 6u);
    for (const Calls::Call& seen : Calls::seen)
        EXPECT_EQ(seen.args, (std::vector<int32_t> { 3, 4 }));
    // Each result was popped: the value stack is as it was.
    EXPECT_EQ(classic.classic().stack.count(), 0);

    call(kClear, { id });
    size_t before = Calls::seen.size();
    run(200);
    EXPECT_EQ(Calls::seen.size(), before);
    EXPECT_EQ(player.intervals()->find(1), nullptr);
}

TEST_F(LegacyIntervalTimerTest, AMethodTimeoutCallsTheNamedMethodOnceOnItsObject)
{
    ScriptObject* target = classic.object();
    SetMemberByName(target, "tick", objectAtom(callback()), 0);
    ScriptAtom id = call(kSetTimeout, { objectAtom(target), classic.nameAtom("tick"), number(30), number(9) });
    ASSERT_EQ(id.integerValue(), 1);
    run(200);
    ASSERT_EQ(Calls::seen.size(), 1u);
    EXPECT_EQ(Calls::seen[0].self, target);
    EXPECT_EQ(Calls::seen[0].args, std::vector<int32_t> { 9 });
    EXPECT_EQ(player.intervals()->find(1), nullptr);
    // A method that does not exist calls nothing, and the next id is 2.
    EXPECT_EQ(call(kSetTimeout, { objectAtom(target), classic.nameAtom("none"), number(30) }).integerValue(), 2);
    run(100);
    EXPECT_EQ(Calls::seen.size(), 1u);
    EXPECT_EQ(classic.classic().stack.count(), 0);
}

TEST_F(LegacyIntervalTimerTest, IllFormedCallsStartNothing)
{
    ScriptObject* function = callback();
    ScriptObject* target = classic.object();
    const std::vector<std::vector<ScriptAtom>> cases {
        {},
        { objectAtom(function) },
        { objectAtom(function), ScriptAtom() },
        { number(5), number(10) },
        { classic.nameAtom("tick"), number(10) },
        // The method form needs its interval.
        { objectAtom(target), classic.nameAtom("tick") },
        { objectAtom(target), classic.nameAtom("tick"), ScriptAtom() },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(call(kSetInterval, cases[i]).isUndefined()) << i;
        EXPECT_TRUE(call(kSetTimeout, cases[i]).isUndefined()) << i;
    }
    EXPECT_EQ(player.intervals()->size(), 0u);
    // Clearing an id that is not there, or with no id, does nothing.
    EXPECT_TRUE(call(kClear, { number(12) }).isUndefined());
    EXPECT_TRUE(call(kClear, {}).isUndefined());
}

TEST_F(LegacyIntervalTimerTest, CodeThatMayNotReachTheTargetOrTheCreatorStartsAndClearsNothing)
{
    SecurityContext mine(nullptr, nullptr, "http://a.example/m.swf", 8, false, false, nullptr, nullptr);
    SecurityContext theirs(nullptr, nullptr, "http://b.example/m.swf", 8, false, false, nullptr, nullptr);
    // Neither reaches the other.
    theirs.setAccessOverride(2);
    mine.setAccessOverride(2);
    ScriptObject* foreign = callback();
    foreign->setOwnSecurityContext(&theirs);
    classic.context = &mine;
    EXPECT_TRUE(call(kSetInterval, { objectAtom(foreign), number(20) }).isUndefined());
    EXPECT_EQ(player.intervals()->size(), 0u);

    // Version 8 code keeps its context with the timer: a clear from theirs is refused.
    ScriptAtom id = call(kSetInterval, { objectAtom(callback()), number(20) });
    ASSERT_EQ(id.integerValue(), 1);
    EXPECT_EQ(player.intervals()->find(1)->securityContext(), &mine);
    clearFrom(&theirs, id);
    run(100);
    EXPECT_GE(Calls::seen.size(), 3u);
    clearFrom(&mine, id);
    run(50);
    EXPECT_EQ(player.intervals()->find(1), nullptr);

    // The timers of a movie go when it is unloaded.
    int movieToken = 0;
    mine.setScriptPlayer(reinterpret_cast<ScriptPlayer*>(&movieToken));
    classic.context = &mine;
    id = call(kSetInterval, { objectAtom(callback()), number(20) });
    ASSERT_NE(player.intervals()->find(id.integerValue()), nullptr);
    player.intervals()->cancelTimersOfMovie(&movieToken);
    EXPECT_EQ(player.intervals()->find(id.integerValue()), nullptr);
    mine.setScriptPlayer(nullptr);

    // Older code's timers keep no context: anyone clears them.
    classic.codeVersion = 7;
    id = call(kSetInterval, { objectAtom(callback()), number(20) });
    EXPECT_EQ(player.intervals()->find(3)->securityContext(), nullptr);
    clearFrom(&theirs, id);
    run(50);
    EXPECT_EQ(player.intervals()->find(3), nullptr);
    classic.context = nullptr;
}

TEST_F(LegacyIntervalTimerTest, WhileTheDebuggerSuspendsThePlayerTheResultWaitsOnTheDeferredList)
{
    ScriptAtom id = call(kSetInterval, { objectAtom(callback()), number(20) });
    classic.suspended = true;
    auto runUntil = [&](auto done) {
        for (int32_t ms = 0; ms < 200 && !done(); ++ms)
            run(1);
        return done();
    };
    ClassicState& state = classic.classic();
    ASSERT_TRUE(runUntil([&] { return !state.deferredCalls.empty(); }));
    EXPECT_EQ(Calls::seen.size(), 1u);
    // The result stays on the stack until the deferred list is replayed.
    EXPECT_EQ(state.stack.count(), 1);
    runDeferredCalls(classic, true);
    EXPECT_EQ(state.stack.count(), 0);
    EXPECT_TRUE(state.deferredCalls.empty());

    // A firing whose timer is cleared and swept before the replay is not completed.
    ASSERT_TRUE(runUntil([&] { return !state.deferredCalls.empty(); }));
    EXPECT_EQ(Calls::seen.size(), 2u);
    call(kClear, { id });
    ASSERT_TRUE(runUntil([&] { return player.intervals()->size() == 0; }));
    ASSERT_EQ(state.deferredCalls.size(), 1u);
    EXPECT_TRUE(state.deferredCalls[0]->done);
    runDeferredCalls(classic, true);
    EXPECT_TRUE(state.deferredCalls.empty());
    EXPECT_EQ(Calls::seen.size(), 2u);
    state.stack.truncate(0);
    classic.suspended = false;
}

} // namespace
} // namespace tapestry
