#include "runtime/rtmfp/SendScheduler.h"
#include "TestPlatform.h"

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using SendSchedulerTest = test::InstanceTestBase<test::StaticKeyAdapter>;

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
    auto* scheduler = new SocketSendScheduler(instance, 2);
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
    SocketSendScheduler scheduler(instance, 1);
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
    // The instance's seconds timer is due 1000 ms after its construction at 0.
    EXPECT_EQ(instance->timeUntilNextTimer(true), 1000);
    EXPECT_EQ(instance->lastReportedDue(), 1000);
    CallbackTimer::Callback none = [](CallbackTimer*, int32_t, void*) {};
    CallbackTimer* late = instance->addTimer(2000, 0, none, nullptr, false); // after the reported 1000
    EXPECT_EQ(platform.timerReports, 0);
    platform.clock = 1000;
    EXPECT_EQ(instance->runTimers(), 1);
    EXPECT_FALSE(instance->reportsTimers());
    EXPECT_EQ(instance->seconds(), 1u);
    EXPECT_EQ(instance->timeUntilNextTimer(true), 1000);
    EXPECT_EQ(instance->lastReportedDue(), 2000);
    CallbackTimer* early = instance->addTimer(10, 0, none, nullptr, false);
    EXPECT_EQ(platform.timerReports, 1);
    EXPECT_EQ(instance->lastReportedDue(), 1010);
    // Reports off (the host's own loop recomputes its wait): no report.
    EXPECT_EQ(instance->timeUntilNextTimer(false), 10);
    CallbackTimer* soon = instance->addTimer(5, 0, none, nullptr, false);
    EXPECT_EQ(platform.timerReports, 1);
    EXPECT_EQ(instance->addTimer(5, 0, nullptr, nullptr, false), nullptr);

    // Across the clock's wrap, an earlier due time is still earlier.
    platform.clock = 0x7FFFFFF0;
    auto* wrapped = new RtmfpInstance(&platform, &listener, crypto, &codec);
    EXPECT_EQ(wrapped->timeUntilNextTimer(true), 1000);
    CallbackTimer* next = wrapped->addTimer(100, 0, none, nullptr, false); // due past 2^31
    EXPECT_EQ(platform.timerReports, 2);
    EXPECT_EQ(wrapped->lastReportedDue(), static_cast<int32_t>(0x7FFFFFF0u + 100u));
    for (CallbackTimer* timer : { early, late, soon, next })
        releaseObject(timer);
    releaseObject(wrapped);
}

} // namespace
} // namespace tapestry
