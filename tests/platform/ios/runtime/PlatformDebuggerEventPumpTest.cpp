/*
 * Checks that a pump created with true runs its requests on a thread of its own, by letting the
 * host note which thread its callback ran on. It then destroys one pump of each kind, created with
 * true and with false.
 */
#include "platform/ios/runtime/PlatformDebuggerEventPump.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <pthread.h>

namespace tapestry {
namespace {

struct ThreadRecordingHost final : DebuggerPumpHost {
    void setStopped(bool) override { }
    bool isStopped() override { return false; }
    bool isDebuggerConnected() override { return false; }
    void serviceDebuggerMessage() override { }
    void reportDebuggerContinue() override { }
    // Atomic because the pump's thread writes it and the test's thread reads it.
    void discardActionLists() override { ranOn = uint64_t(pthread_self()); }
    bool isHaltRequested() override { return false; }
    void resetStepState() override { }
    std::atomic<uint64_t> ranOn { 0 };
};

} // namespace

TEST(PlatformDebuggerEventPump, StartsItsThreadAndRunsRequestsThere)
{
    tbgc::test::ScopedHeap heap;
    ThreadRecordingHost host;
    std::unique_ptr<DebuggerEventPump> pump = createDebuggerEventPump(&host, true);
    pump->runOnPumpThread(0);
    // Zero is the initial value, so anything else shows the callback had already run when
    // runOnPumpThread returned.
    EXPECT_NE(host.ranOn.load(), 0u);
    EXPECT_NE(host.ranOn.load(), uint64_t(pthread_self()));
    EXPECT_FALSE(pump->isRunningOnOwnThread());
    EXPECT_EQ(pump->currentThread(), uint64_t(pthread_self()));
    pump.reset();

    // Not started: destroyed without a quit.
    std::unique_ptr<DebuggerEventPump> idle = createDebuggerEventPump(&host, false);
    idle.reset();
}

} // namespace tapestry
