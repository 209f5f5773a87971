#include "runtime/rtmfp/SendScheduler.h"
#include "FlowHeap.h"
#include "runtime/rtmfp/RtmfpPlatform.h"

#include <deque>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using SendSchedulerTest = test::FlowHeapTest;

class RecordingPlatform : public RtmfpPlatform {
public:
    int32_t now() override { return clock; }
    void timersChanged() override { ++timerReports; }
    void sendPending(int32_t interface) override { pending.push_back(interface); }

    int32_t clock = 0;
    int timerReports = 0;
    std::vector<int32_t> pending;
};

// Answers from a script (then a fixed answer) and writes its name to a shared log.
class ScriptedSession : public SendingSession {
public:
    ScriptedSession(std::string name, std::vector<std::string>* log, int answer, std::deque<int> script = {})
        : m_name(std::move(name))
        , m_log(log)
        , m_answer(answer)
        , m_script(std::move(script))
    {
    }
    int onSendOpportunity(int32_t socketId, int32_t interface, int32_t priority) override
    {
        m_log->push_back(m_name + std::to_string(priority));
        lastSocket = socketId;
        lastInterface = interface;
        if (m_script.empty())
            return m_answer;
        int answer = m_script.front();
        m_script.pop_front();
        return answer;
    }
    int32_t lastSocket = -1;
    int32_t lastInterface = -1;

private:
    std::string m_name;
    std::vector<std::string>* m_log;
    int m_answer;
    std::deque<int> m_script;
};

TEST_F(SendSchedulerTest, RoundRobinWithinAPriorityAndHighestFirst)
{
    RecordingPlatform platform;
    auto* scheduler = new SocketSendScheduler(&platform, 2);
    std::vector<std::string> log;
    auto* a = new ScriptedSession("a", &log, SendingSession::kSentMore);
    auto* b = new ScriptedSession("b", &log, SendingSession::kSentMore);
    ASSERT_TRUE(scheduler->enqueue(a, 3));
    ASSERT_TRUE(scheduler->enqueue(b, 3));
    ASSERT_TRUE(scheduler->enqueue(a, 3)); // one entry, but the host is asked again
    EXPECT_EQ(scheduler->queued(3), 2);
    EXPECT_EQ(platform.pending, std::vector<int32_t>({ 2, 2, 2 }));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(scheduler->serve(9), SocketSendScheduler::kMoreToSend);
    EXPECT_EQ(log, std::vector<std::string>({ "a3", "b3", "a3", "b3" }));
    EXPECT_EQ(a->lastSocket, 9);
    EXPECT_EQ(a->lastInterface, 2);

    // A session at 7 answering "more" is served before 6 on every call.
    log.clear();
    auto* high = new ScriptedSession("h", &log, SendingSession::kSentMore);
    auto* six = new ScriptedSession("s", &log, SendingSession::kSentMore);
    ASSERT_TRUE(scheduler->enqueue(six, 6));
    ASSERT_TRUE(scheduler->enqueue(high, 7));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(scheduler->serve(9), SocketSendScheduler::kMoreToSend);
    EXPECT_EQ(log, std::vector<std::string>({ "h7", "h7", "h7" }));

    EXPECT_FALSE(scheduler->enqueue(nullptr, 1));
    EXPECT_FALSE(scheduler->enqueue(a, 8));
    EXPECT_FALSE(scheduler->enqueue(a, -1));
    for (SendingSession* session : { a, b, high, six })
        releaseObject(session);
    // The scheduler's references keep the queued sessions alive.
    EXPECT_EQ(scheduler->serve(9), SocketSendScheduler::kMoreToSend);
    releaseObject(scheduler);
}

TEST_F(SendSchedulerTest, AStopLeavesLowerPrioritiesUntouched)
{
    RecordingPlatform platform;
    SocketSendScheduler scheduler(&platform, 1);
    std::vector<std::string> log;
    ScriptedSession stop("x", &log, SendingSession::kStop);
    ScriptedSession low("l", &log, SendingSession::kNothingMore);
    ScriptedSession done("d", &log, SendingSession::kNothingMore);
    ASSERT_TRUE(scheduler.enqueue(&done, 5));
    ASSERT_TRUE(scheduler.enqueue(&stop, 5));
    ASSERT_TRUE(scheduler.enqueue(&low, 4));
    ASSERT_TRUE(scheduler.enqueue(&low, 0));
    EXPECT_EQ(scheduler.serve(1), SocketSendScheduler::kMoreToSend); // 4 and 0 still queued
    EXPECT_EQ(log, std::vector<std::string>({ "d5", "x5" }));
    EXPECT_FALSE(scheduler.isQueued(&stop, 5));
    EXPECT_TRUE(scheduler.isQueued(&low, 4));
    EXPECT_EQ(scheduler.serve(1), SocketSendScheduler::kIdle);
    EXPECT_EQ(log, std::vector<std::string>({ "d5", "x5", "l4", "l0" }));
    // A stop with nothing else queued answers blocked; an empty scheduler idle.
    ASSERT_TRUE(scheduler.enqueue(&stop, 2));
    EXPECT_EQ(scheduler.serve(1), SocketSendScheduler::kBlocked);
    EXPECT_EQ(scheduler.serve(1), SocketSendScheduler::kIdle);
    // A session at several priorities at once, sending once at each before it is done.
    ScriptedSession twice("t", &log, SendingSession::kNothingMore, { SendingSession::kSentMore });
    ASSERT_TRUE(scheduler.enqueue(&twice, 6));
    ASSERT_TRUE(scheduler.enqueue(&twice, 1));
    log.clear();
    EXPECT_EQ(scheduler.serve(1), SocketSendScheduler::kMoreToSend);
    EXPECT_EQ(scheduler.serve(1), SocketSendScheduler::kIdle);
    EXPECT_EQ(log, std::vector<std::string>({ "t6", "t6", "t1" }));
}

TEST_F(SendSchedulerTest, TimerListReportsOnlyAnEarlierDeadline)
{
    RecordingPlatform platform;
    platform.clock = 1000;
    auto* timers = new InstanceTimerList(&platform);
    auto* early = new Timer();
    auto* late = new Timer();
    // Nothing pending: 5000 ms, reported as now + 5000.
    EXPECT_EQ(timers->timeUntilNextTimer(true), 5000);
    EXPECT_EQ(timers->lastReportedDue(), 6000);
    ASSERT_TRUE(timers->schedule(late, 6000)); // due 7000, after the reported 6000
    EXPECT_EQ(platform.timerReports, 0);
    ASSERT_TRUE(timers->schedule(early, 2000)); // due 3000
    EXPECT_EQ(platform.timerReports, 1);
    EXPECT_EQ(timers->lastReportedDue(), 3000);
    EXPECT_EQ(timers->timeUntilNextTimer(true), 2000);
    // Reports off (the host's own loop recomputes its wait): no report.
    EXPECT_EQ(timers->timeUntilNextTimer(false), 2000);
    auto* soon = new Timer();
    ASSERT_TRUE(timers->schedule(soon, 10));
    EXPECT_EQ(platform.timerReports, 1);
    // Across the clock's wrap, an earlier due time is still earlier.
    platform.clock = 0x7FFFFFF0;
    auto* wrapped = new InstanceTimerList(&platform);
    EXPECT_EQ(wrapped->timeUntilNextTimer(true), 5000);
    auto* next = new Timer();
    ASSERT_TRUE(wrapped->schedule(next, 100)); // due past 2^31
    EXPECT_EQ(platform.timerReports, 2);
    // Running the timers turns reports off.
    EXPECT_EQ(wrapped->runTimers(), 0);
    EXPECT_FALSE(wrapped->reportsChanges());
    for (Timer* timer : { early, late, soon, next })
        releaseObject(timer);
    releaseObject(wrapped);
    releaseObject(timers);
}

} // namespace
} // namespace tapestry
