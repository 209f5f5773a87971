/*
 * Checks when calls and queued actions go to the action manager instead of running in place, and
 * what becomes of them while its run is under way. FakeManager serves a request inside the call
 * itself, so the tests stay on one thread with a fixed order. ManagedFixture hooks it into the
 * ClassicState, whose actionManagerBusy flag and deferredCalls list decide whether CallFunction
 * runs a function or keeps it until runManagedActions ends. The tests set the flags by hand, then
 * read the fake's requests, the log and the player's counters.
 */
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/GCArray.h"
#include "runtime/classic/Invocation.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tapestry {
namespace {

using test::ClassicFixture;
using test::ClassicTestPlayer;

// An action manager whose "thread" serves each request at once: a run request runs the manager's
// run as if on its own thread.
class FakeManager final : public ActionManager {
public:
    explicit FakeManager(ClassicTestPlayer& player)
        : m_player(player)
    {
    }
    bool hasStartedThread() const override { return started; }
    bool isRunningOnOwnThread() const override { return onOwnThread; }
    void request(int32_t code, intptr_t argument) override
    {
        requests.emplace_back(code, argument);
        // Only a run request is acted on; other codes are just recorded. The own-thread mark is
        // held for the length of the run, because calls made while the manager is busy are
        // deferred unless they come from its own thread.
        if (code == kRunActions) {
            onOwnThread = true;
            runManagedActions(m_player, argument != 0);
            onOwnThread = false;
        }
    }
    void waitForBreakEnd() override { ++breakWaits; }

    bool started = true;
    bool onOwnThread = false;
    int32_t breakWaits = 0;
    std::vector<std::pair<int32_t, intptr_t>> requests;

private:
    ClassicTestPlayer& m_player;
};

// The native function is a plain function pointer without context, so its log is static and
// outlives a test; ManagedFixture empties it at the start. The first argument, or -1 when there is
// none, stands for the call. It is also the result, so a caller can tell a call that ran from a
// deferred one, which gives undefined.
struct Log {
    static inline std::vector<int32_t> calls;
    static void routine(NativeCallInfo* info)
    {
        int32_t first = info->argc ? info->args[0].integerValue() : -1;
        calls.push_back(first);
        info->result = info->argc ? info->args[0] : ScriptAtom();
    }
};

struct ManagedFixture : ClassicFixture {
    // The player belongs to the base class and is complete before the manager, which keeps a
    // reference to it.
    ManagedFixture()
        : manager(player)
    {
        // Without this setting calls run at once even while the manager is busy, and nothing would
        // be deferred.
        player.settingsManager = true;
        player.classic().actionManager = &manager;
        function = player.object();
        function->setNativeFunction(&Log::routine);
        Log::calls.clear();
    }
    // Unhooks the manager while it still exists: the member is destroyed before the base class
    // with the player, whose state would otherwise hold a dangling pointer.
    ~ManagedFixture() { player.classic().actionManager = nullptr; }
    // Calls the function with the arguments given; returns what was pushed.
    ScriptAtom call(std::vector<int32_t> args)
    {
        ClassicState& state = player.classic();
        // Pushes the last argument first, so the first one ends on top of the stack. The index is
        // unsigned, so the test and the decrement are one step that ends at 0 without wrapping.
        for (size_t i = args.size(); i-- > 0;)
            state.stack.push(player.integer(args[i]));
        CallFunction(player, nullptr, nullptr, nullptr, static_cast<int32_t>(args.size()), false, function);
        // The call must take its arguments and leave exactly one value, whether it ran or was
        // deferred.
        EXPECT_EQ(state.stack.count(), 1);
        return state.stack.pop();
    }
    FakeManager manager;
    ScriptObject* function = nullptr;
};

TEST(ActionManager, CallsFromOtherThreadsWaitForTheEndOfTheRun)
{
    ManagedFixture f;
    ClassicState& state = f.player.classic();
    // Set by hand to stand for a run under way; no run has been started.
    state.actionManagerBusy = true;
    EXPECT_TRUE(f.call({ 4, 5 }).isUndefined());
    EXPECT_TRUE(Log::calls.empty()) << "deferred, not run";
    ASSERT_EQ(state.deferredCalls.size(), 1u);
    EXPECT_EQ(state.deferredCalls[0]->argc, 2);

    // The dialog showing, a suspended debugger or a call on the manager's own thread run at once.
    struct Case {
        bool dialog;
        bool suspended;
        bool ownThread;
        bool settingsManager;
    } cases[] = { { true, false, false, true }, { false, true, false, true }, { false, false, true, true },
        { false, false, false, false } };
    // The manager stays busy through the loop. Each row departs in one respect from the state that
    // defers a call, which is settingsManager on and the other three off. The last row shows that
    // a call without the settings manager runs at once too.
    for (const Case& c : cases) {
        f.player.dialogShowing = c.dialog;
        f.player.suspended = c.suspended;
        f.manager.onOwnThread = c.ownThread;
        f.player.settingsManager = c.settingsManager;
        EXPECT_EQ(f.call({ 9 }), f.player.integer(9));
    }
    EXPECT_EQ(Log::calls.size(), 4u);
    f.player.dialogShowing = f.player.suspended = f.manager.onOwnThread = false;
    f.player.settingsManager = true;

    // The end of the manager's run replays the deferred call, arguments in order, under a session.
    Log::calls.clear();
    f.player.session = true;
    // runManagedActions is called directly here, so the test sets the mark that
    // FakeManager::request would set.
    f.manager.onOwnThread = true;
    runManagedActions(f.player, true);
    f.manager.onOwnThread = false;
    // The call was made with 4 and 5, and the log takes the first argument; a replay that reversed
    // them would log 5.
    EXPECT_EQ(Log::calls, (std::vector<int32_t> { 4 }));
    EXPECT_TRUE(state.deferredCalls.empty());
    EXPECT_FALSE(state.actionManagerBusy);
    EXPECT_EQ(f.player.breaksTaken, 1);
    EXPECT_EQ(state.stack.count(), 0) << "the replay drops its result";
}

TEST(ActionManager, AFullDeferredListDropsTheCall)
{
    ManagedFixture f;
    ClassicState& state = f.player.classic();
    state.actionManagerBusy = true;
    for (size_t i = 0; i < ClassicState::kMaxDeferredCalls; ++i)
        f.call({});
    EXPECT_EQ(state.deferredCalls.size(), ClassicState::kMaxDeferredCalls);
    // The list is full, so this call is lost, but the caller still gets undefined and a balanced
    // stack, as for a deferred call.
    EXPECT_TRUE(f.call({ 1, 2, 3 }).isUndefined());
    EXPECT_EQ(state.stack.count(), 0) << "its arguments are popped";
    EXPECT_EQ(state.deferredCalls.size(), ClassicState::kMaxDeferredCalls);
    f.manager.onOwnThread = true;
    // The fixture has set no session, so the end of the run empties the list without replaying it.
    runManagedActions(f.player, true);
    EXPECT_TRUE(state.deferredCalls.empty()) << "discarded without a session";
    EXPECT_TRUE(Log::calls.empty());
}

// A session or the debugger's request is enough to hand the run over, but with both of them and
// the VM core the run stays here. A missing thread or the building of globals also keeps it here.
// In these cases the lists are still emptied, in place; only a run already under way leaves them
// as they are.
TEST(ActionManager, DoActionsHandsTheRunToTheManagerOnlyWhenItMayTakeIt)
{
    // One entry in each list is enough to show whether a run took them all.
    auto queue = [](ClassicTestPlayer& player) {
        for (auto& list : player.classic().actionLists)
            list.assign(1, 7);
    };
    auto emptied = [](ClassicTestPlayer& player) {
        for (auto& list : player.classic().actionLists) {
            if (!list.empty())
                return false;
        }
        return true;
    };
    struct Case {
        const char* what;
        bool session;
        bool onManager;
        bool vmCore;
        bool started;
        bool building;
        bool busy;
        size_t requests; // run requests posted
        bool cleared;
    } cases[] = {
        { "no debugger", false, false, false, true, false, false, 0, true },
        { "a session", true, false, false, true, false, false, 1, true },
        { "the debugger's request", false, true, true, true, false, false, 1, true },
        { "session, request and VM core", true, true, true, true, false, false, 0, true },
        { "no thread", true, false, false, false, false, false, 0, true },
        { "building globals", true, false, false, true, true, false, 0, true },
        { "a run under way", true, false, false, true, false, true, 0, false },
    };
    for (const Case& c : cases) {
        ManagedFixture f;
        ClassicState& state = f.player.classic();
        f.player.session = c.session;
        f.player.vmCore = c.vmCore;
        state.runActionsOnManager = c.onManager;
        f.manager.started = c.started;
        state.buildingGlobals = c.building;
        state.actionManagerBusy = c.busy;
        queue(f.player);
        doActions(f.player, true);
        EXPECT_EQ(f.manager.requests.size(), c.requests) << c.what;
        if (c.requests) {
            // The argument 1 is the true given to doActions, passed on through the request.
            EXPECT_EQ(f.manager.requests[0], std::make_pair(ActionManager::kRunActions, intptr_t(1))) << c.what;
            // The fake finishes the run inside the request, so the mark must be gone by the time
            // doActions returns.
            EXPECT_FALSE(state.actionManagerBusy) << c.what;
        }
        EXPECT_EQ(emptied(f.player), c.cleared) << c.what;
    }
}

TEST(ActionManager, TheBusyMarkPausesTheTimeoutClockAndTheDebuggerReleasesIt)
{
    ManagedFixture f;
    ClassicState& state = f.player.classic();
    setActionManagerBusy(f.player, true);
    EXPECT_EQ(f.player.timeoutPauses, 0) << "no VM core, no clock";
    setActionManagerBusy(f.player, false);
    f.player.vmCore = true;
    setActionManagerBusy(f.player, true);
    setActionManagerBusy(f.player, true);
    // Only a change of the mark touches the clock: setting it twice pauses once, and clearing it
    // twice below resumes once. Unmatched pauses would otherwise build up.
    EXPECT_EQ(f.player.timeoutPauses, 1);
    setActionManagerBusy(f.player, false);
    setActionManagerBusy(f.player, false);
    EXPECT_EQ(f.player.timeoutResumes, 1);

    requestManagedDoActions(f.player);
    EXPECT_TRUE(state.runActionsOnManager);
    state.actionManagerBusy = true;
    // Continuing takes back the request for a managed run in any case, but posts kContinue only
    // because the manager is busy.
    continueFromDebugger(f.player, true);
    EXPECT_FALSE(state.runActionsOnManager);
    ASSERT_EQ(f.manager.requests.size(), 1u);
    EXPECT_EQ(f.manager.requests[0], std::make_pair(ActionManager::kContinue, intptr_t(0)));
    state.actionManagerBusy = false;
    continueFromDebugger(f.player, false);
    EXPECT_EQ(f.manager.requests.size(), 1u) << "nothing to continue";

    // The manager is no longer busy here, yet a started thread is still sent a request, the second
    // in the list.
    releaseActionManager(f.player);
    EXPECT_EQ(f.manager.requests.size(), 2u) << "the thread is asked to go on";
    f.manager.started = false;
    state.actionManagerBusy = true;
    releaseActionManager(f.player);
    EXPECT_FALSE(state.actionManagerBusy) << "without a thread the mark is cleared here";

    // The thread is still marked as not started, so there is nobody to wait for and the call
    // returns at once.
    enterManagerBreak(f.player);
    EXPECT_EQ(f.manager.breakWaits, 0);
    f.manager.started = true;
    enterManagerBreak(f.player);
    EXPECT_EQ(f.player.updatesPresented, 1);
    EXPECT_EQ(f.manager.breakWaits, 1);
}

// New entries must be readable before anything is stored in them. The count is asserted first
// because the loop indexes up to it.
TEST(ActionManager, AtomArraysStartUndefined)
{
    ClassicFixture f;
    GCArray<AtomEntry>* array = allocAtomArray(f.player, 3);
    ASSERT_EQ(array->count(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE((*array)[i].value.isUndefined());
}

} // namespace
} // namespace tapestry
