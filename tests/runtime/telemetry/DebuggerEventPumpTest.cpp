#include "runtime/telemetry/DebuggerEventPump.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <pthread.h>

namespace tapestry {
namespace {

struct PumpHost final : DebuggerPumpHost {
    void setStopped(bool value) override
    {
        stopped = value;
        if (!value)
            ++unstops;
    }
    bool isStopped() override { return stopped; }
    bool isDebuggerConnected() override { return connected; }
    void serviceDebuggerMessage() override
    {
        if (++serviced == 3)
            stopped = false;
    }
    void reportDebuggerContinue() override { ++continues; }
    void discardActionLists() override
    {
        ++actionRuns;
        if (actions)
            actions();
    }
    bool isHaltRequested() override { return haltRequested; }
    void resetStepState() override { ++stepResets; }

    std::atomic<bool> stopped { false };
    bool connected = true;
    bool haltRequested = false;
    std::atomic<int> unstops { 0 }, serviced { 0 }, continues { 0 }, actionRuns { 0 }, stepResets { 0 };
    std::function<void()> actions;
};

// The platform's part, as the shell's object gives it.
class TestPump final : public DebuggerEventPump {
public:
    using DebuggerEventPump::DebuggerEventPump;
    bool startThread() override { return thread().start(debuggerEventPumpEntry, this, 0, nullptr, nullptr); }
    uint64_t currentThread() override { return uint64_t(pthread_self()); }
};

class DebuggerEventPumpTest : public ::testing::Test {
protected:
    tbgc::test::ScopedHeap m_heap;
    PumpHost m_host;
    std::unique_ptr<TestPump> m_pump = std::make_unique<TestPump>(&m_host);
};

} // namespace

TEST_F(DebuggerEventPumpTest, RequestsRunOnThePumpThreadAndResumesNobodyWaitsForAreAnswered)
{
    ASSERT_TRUE(m_pump->startThread());
    EXPECT_TRUE(m_pump->isEnabled());
    m_pump->resume(0, 1);
    EXPECT_EQ(m_pump->queuedCommands(), 0u) << "the pump thread took the resume and answered it";

    std::atomic<bool> onPumpThread { false };
    m_host.actions = [&] { onPumpThread = m_pump->isRunningOnOwnThread() && m_pump->isBusy(); };
    EXPECT_FALSE(m_pump->isRunningOnOwnThread());
    m_pump->runOnPumpThread(0);
    EXPECT_TRUE(onPumpThread);
    EXPECT_EQ(m_host.stepResets, 1);
    EXPECT_EQ(m_host.unstops, 1) << "the request leaves the debugger state";
    EXPECT_FALSE(m_pump->isBusy());

    m_host.haltRequested = true;
    m_pump->runOnPumpThread(0);
    EXPECT_EQ(m_host.actionRuns, 2);
    EXPECT_EQ(m_host.stepResets, 1) << "a pending halt keeps the step state";
}

TEST_F(DebuggerEventPumpTest, AStopInsideTheActionsWaitsForTheAnswerOfItsOwnToken)
{
    ASSERT_TRUE(m_pump->startThread());
    std::atomic<int> result { -1 };
    m_host.actions = [&] { result = m_pump->waitWhileStopped(5) ? 1 : 0; };
    // The stopped pump thread lets the player's thread go on.
    m_pump->runOnPumpThread(0);
    EXPECT_TRUE(m_host.stopped);
    m_pump->resume(4, 1);
    EXPECT_EQ(result, -1) << "an answer for another token is dropped";
    m_pump->resume(5, 0);
    EXPECT_EQ(result, 0) << "the answer: do not continue";
    EXPECT_EQ(m_host.continues, 0) << "only a debugger stop (token 0) reports the continue";
}

TEST_F(DebuggerEventPumpTest, ADebuggerStopReportsTheContinueAndDestroyingThePumpEndsAStopWithFalse)
{
    ASSERT_TRUE(m_pump->startThread());
    std::atomic<int> result { -1 };
    m_host.actions = [&] { result = m_pump->waitWhileSuspended(0) ? 1 : 0; };
    m_pump->runOnPumpThread(0);
    m_pump->resumeAll();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(m_host.continues, 1);

    result = -1;
    m_pump->runOnPumpThread(0);
    EXPECT_EQ(result, -1);
    m_pump.reset();
    EXPECT_EQ(result, 0) << "the quit ends the stop";
    EXPECT_EQ(m_host.continues, 1);
}

TEST_F(DebuggerEventPumpTest, ADisabledPumpWaitsByPollingTheAgentOnTheCallersThread)
{
    m_pump->setEnabled(false);
    m_host.stopped = true;
    m_pump->resume(0, 1);
    EXPECT_FALSE(m_host.stopped) << "resume only leaves the stopped state";
    EXPECT_EQ(m_pump->queuedCommands(), 0u);

    EXPECT_TRUE(m_pump->waitWhileStopped(0));
    EXPECT_EQ(m_host.serviced, 3) << "the agent's messages are served until the stop ends";
    EXPECT_EQ(m_host.continues, 1);

    m_host.connected = false;
    EXPECT_TRUE(m_pump->waitWhileStopped(7));
    EXPECT_EQ(m_host.serviced, 3) << "without a debugger the wait ends at once";
    EXPECT_EQ(m_host.continues, 1);
}

TEST(DebuggerEventPump, APumpThatNeverStartedIsDestroyedWithoutAQuit)
{
    tbgc::test::ScopedHeap heap;
    PumpHost host;
    auto pump = std::make_unique<TestPump>(&host);
    pump->post(DoActionsManager::kRunActions, 0, 0);
    pump->post(DoActionsManager::kResume, 1, 0);
    EXPECT_EQ(pump->queuedCommands(), 2u);
    pump.reset();
    EXPECT_EQ(host.actionRuns, 0);
}

} // namespace tapestry
