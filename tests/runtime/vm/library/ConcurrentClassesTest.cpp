// Mutex and Condition (lumen.concurrent) and the memory intrinsics as scripts reach them: the
// constructors, the natives and their errors, the termination of a waiting worker.

#include "generated/builtin/BuiltinLibrary/Condition.h"
#include "generated/builtin/BuiltinLibrary/Ids/Condition.h"
#include "generated/builtin/BuiltinLibrary/Ids/Mutex.h"
#include "generated/builtin/BuiltinLibrary/Mutex.h"
#include "generated/builtin/BuiltinLibraryScripts.h"
#include "runtime/vm/builtins/ConditionClass.h"
#include "runtime/vm/builtins/MutexClass.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/workers/Aggregate.h"
#include "runtime/vm/workers/ConditionState.h"
#include "runtime/vm/workers/MutexState.h"
#include "runtime/vm/workers/SafepointThreadScope.h"
#include "tests/runtime/vm/library/WorkerLibraryTest.h"
#include "tests/runtime/vm/workers/WorkerTestSupport.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace mvmplus::builtin {
namespace {

using tapestry::test::eventually;
using tapestry::test::TestIsolate;

class ConcurrentClassesTest : public test::WorkerLibraryTest {
protected:
    MutexObject* newMutex() { return static_cast<MutexObject*>(atomObject(construct(ClassNumber::Mutex, {}))); }
    ConditionObject* newCondition(MutexObject* mutex)
    {
        // A null pointer becomes the null value, so the Condition constructor itself gets to
        // refuse it.
        Atom argument = mutex ? mutex->toAtom() : nullObjectAtom;
        return static_cast<ConditionObject*>(atomObject(construct(ClassNumber::Condition, { argument })));
    }
};

TEST_F(ConcurrentClassesTest, MutexOwnerRelocksAndOneUnlockTooManyRaises1514)
{
    MutexObject* mutex = newMutex();
    ASSERT_NE(mutex->state(), nullptr);
    EXPECT_EQ(toplevel->lookupSharedObject(mutex->state()), mutex);
    native::Mutex_lock(mutex);
    native::Mutex_lock(mutex);
    // tryLock by the owner succeeds and adds a level like lock does, so three unlocks are needed
    // to free the mutex.
    EXPECT_TRUE(native::Mutex_tryLock(mutex));
    EXPECT_EQ(mutex->state()->lockCount(), 3);
    for (int i = 0; i < 3; ++i)
        native::Mutex_unlock(mutex);
    // Owner 0 stands for a free mutex. The next unlock is the fourth against three locks, so it
    // raises.
    EXPECT_EQ(mutex->state()->owner(), 0u);
    EXPECT_EQ(raisedError([&] { native::Mutex_unlock(mutex); }),
        (std::pair<int32_t, std::string> { 1514, "IllegalOperationError" }));
}

TEST_F(ConcurrentClassesTest, WithoutConcurrencySupportNeitherClassCanBeMade)
{
    ClassClosure* mutexClass = lookUpClass(ClassNumber::Mutex);
    ClassClosure* conditionClass = lookUpClass(ClassNumber::Condition);
    EXPECT_TRUE(native::Mutex_static_isSupported_get(static_cast<MutexClass*>(mutexClass)));
    // Made while support is still on: the last check needs a valid mutex, so that its error comes
    // from the missing support and not from the argument.
    MutexObject* mutex = newMutex();
    // The class objects stay the same and yet their answers change, so support is asked of the
    // host at the time of the call.
    host()->supported = false;
    EXPECT_FALSE(native::Mutex_static_isSupported_get(static_cast<MutexClass*>(mutexClass)));
    EXPECT_FALSE(native::Condition_static_isSupported_get(static_cast<ConditionClass*>(conditionClass)));
    EXPECT_EQ(raisedError([&] { newMutex(); }).first, 1520);
    EXPECT_EQ(raisedError([&] { newCondition(mutex); }).first, 1519);
}

TEST_F(ConcurrentClassesTest, ConditionChecksItsArgumentsAndTheMutexOwner)
{
    EXPECT_EQ(raisedError([&] { newCondition(nullptr); }), (std::pair<int32_t, std::string> { 2007, "ArgumentError" }));
    MutexObject* mutex = newMutex();
    ConditionObject* condition = newCondition(mutex);
    EXPECT_EQ(native::Condition_mutex_get(condition), mutex);
    // The mutex is not locked in these cases. The timeout of -1 passes the argument check and
    // fails on ownership with 1518, while -2 gives 1515, so the timeout is checked before the
    // owner.
    const struct {
        const char* what;
        std::function<void()> call;
        int32_t id;
    } cases[] = {
        { "wait", [&] { native::Condition_wait(condition, -1); }, 1518 },
        { "notify", [&] { native::Condition_notify(condition); }, 1516 },
        { "notifyAll", [&] { native::Condition_notifyAll(condition); }, 1517 },
        { "negative timeout", [&] { native::Condition_wait(condition, -2); }, 1515 },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(raisedError(testCase.call).first, testCase.id) << testCase.what;
    // With the mutex held, both notifications go through even though nobody is waiting.
    native::Mutex_lock(mutex);
    native::Condition_notify(condition);
    native::Condition_notifyAll(condition);
    native::Mutex_unlock(mutex);
}

TEST_F(ConcurrentClassesTest, WaitOfZeroTimesOutAndReacquiresTheMutex)
{
    MutexObject* mutex = newMutex();
    ConditionObject* condition = newCondition(mutex);
    native::Mutex_lock(mutex);
    // Locked twice so that the wait has to restore the whole count of 2, not just a single lock.
    native::Mutex_lock(mutex);
    EXPECT_TRUE(native::Condition_wait(condition, 0));
    EXPECT_TRUE(mutex->state()->isOwnedByCaller());
    EXPECT_EQ(mutex->state()->lockCount(), 2);
    // Fractions of a millisecond round up: still no waiting partner, so the wait times out.
    EXPECT_TRUE(native::Condition_wait(condition, 0.25));
    native::Mutex_unlock(mutex);
    native::Mutex_unlock(mutex);
}

// A Condition that arrived from another worker holds no Mutex object: its getter answers this
// toplevel's object for the mutex state, made once.
TEST_F(ConcurrentClassesTest, ConditionFromAnotherWorkerAnswersThisToplevelsMutex)
{
    tapestry::FixedHeapRef<tapestry::MutexState> mutexState(new tapestry::MutexState());
    tapestry::FixedHeapRef<tapestry::ConditionState> conditionState(new tapestry::ConditionState(mutexState.get()));
    // Made without the constructor, so the object has the condition state set below but no Mutex
    // object.
    auto* condition = ClassClosure::newNativeInstanceWith<ConditionObject>(lookUpClass(ClassNumber::Condition));
    condition->setState(conditionState.get());
    MutexObject* mutex = native::Condition_mutex_get(condition);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(mutex->state(), mutexState.get());
    // The first call made the object and tied it to the state, so the getter and forState both
    // find the same one.
    EXPECT_EQ(native::Condition_mutex_get(condition), mutex);
    EXPECT_EQ(MutexObject::forState(toplevel, mutexState.get()), mutex);
}

// A worker blocked in lock() whose isolate is terminated throws Error 1513, which no script handler
// may catch, and does not own the mutex.
TEST_F(ConcurrentClassesTest, WaiterWhoseIsolateIsTerminatedThrows1513)
{
    MutexObject* mutex = newMutex();
    tapestry::MutexState* state = mutex->state();
    TestIsolate* other = workers.newIsolate(isolate);
    workers->setIsolateState(other, tapestry::Isolate::kRunning);
    std::atomic<bool> held { false };
    std::atomic<bool> release { false };
    std::thread holder([&] {
        // Lock and unlock stay on one thread, because unlocking is for the owner alone.
        state->lock(other);
        held.store(true);
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state->unlock();
    });
    // Without this wait the lock below could win the free mutex and never block.
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    std::thread terminator([&] {
        // Termination waits until the test's thread stands in the mutex's queue, so that it meets
        // a blocked waiter.
        if (eventually([&] { return state->lockQueue()->waiterCount() == 1; }))
            workers->terminateIsolate(isolate->id(), nullptr);
    });
    Exception* exception = mvmplus::test::catchScriptException(core, [&] { native::Mutex_lock(mutex); });
    terminator.join();
    // The holder lets go only after the lock has thrown. An earlier release could hand the mutex
    // to the waiter.
    release.store(true);
    holder.join();
    // This comes after the joins because a failed ASSERT leaves the test, and destroying a
    // joinable std::thread ends the process.
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(atomToInt32(get(exception->atom(), "errorID")), 1513);
    EXPECT_TRUE(exception->hasFlag(Exception::kUncatchable));
    EXPECT_TRUE(exception->hasFlag(Exception::kNotForTelemetry));
    EXPECT_FALSE(state->isOwnedByCaller());
    // The termination stays pending after the throw, unlike the script time-out in the next test,
    // which is cleared.
    EXPECT_EQ(core->interruptReason(), kWorkerTermination);
}

// With the script time-out pending, a lock that would wait hands the interrupt to the host, which
// raises its time-out error.
TEST_F(ConcurrentClassesTest, WaitWithTheScriptTimeoutPendingRaisesTheHostsError)
{
    MutexObject* mutex = newMutex();
    TestIsolate* other = workers.newIsolate(isolate);
    workers->setIsolateState(other, tapestry::Isolate::kRunning);
    std::atomic<bool> held { false };
    std::atomic<bool> release { false };
    std::thread holder([&] {
        mutex->state()->lock(other);
        held.store(true);
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        mutex->state()->unlock();
    });
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    // Raised before the lock, so the lock finds it pending when it would start to wait. The mutex
    // is held elsewhere, so it cannot succeed at once.
    core->raiseInterrupt(kScriptTimeout);
    try {
        native::Mutex_lock(mutex);
        ADD_FAILURE() << "the lock did not raise";
    } catch (const mvmplus::test::InterruptThrown& thrown) {
        EXPECT_EQ(thrown.reason, kScriptTimeout);
    }
    release.store(true);
    holder.join();
    EXPECT_EQ(core->interruptReason(), kNoInterrupt);
    EXPECT_FALSE(mutex->state()->isOwnedByCaller());
}

// The thread of a core registered for the length of a scope is stopped by a safepoint request at
// its next interrupt check, and goes on once the task has run.
TEST_F(ConcurrentClassesTest, SafepointRequestParksTheCoresThreadAtItsInterruptCheck)
{
    struct ObservingTask final : tapestry::SafepointTask {
        void run() override { recordState = record->state.load(); }
        tapestry::SafepointRecord* record = nullptr;
        int32_t recordState = -1;
    } task;
    tapestry::SafepointThreadScope scope(core);
    ASSERT_TRUE(scope.isActive());
    // A safepoint request reaches the thread through the core's own interrupt word, which is why
    // the loop below notices it.
    EXPECT_EQ(scope.record()->pollWord, &core->interruptWord());
    EXPECT_EQ(scope.record()->isolateId, isolate->id());
    task.record = scope.record();
    std::atomic<bool> done { false };
    // The request has its own thread, because it waits for this one to park and this one has to
    // keep polling.
    std::thread requester([&] {
        workers->runSafepointTask(&task);
        done.store(true);
    });
    // The script's interrupt checks.
    while (!done.load()) {
        // handleInterrupt holds this thread while the task runs. Without these checks the request
        // would go on waiting.
        if (core->interruptReason() != kNoInterrupt)
            core->handleInterrupt(toplevel, true);
    }
    requester.join();
    EXPECT_EQ(task.recordState, tapestry::SafepointRecord::kSafe);
    EXPECT_EQ(core->interruptReason(), kNoInterrupt);
    scope.leave();
    // The scope object still exists here, but leaving has already taken the thread's record away.
    EXPECT_EQ(tapestry::SafepointManager::currentRecord(), nullptr);
    // A core outside every isolate registers nothing.
    workers->detachCore(isolate);
    tapestry::SafepointThreadScope inactive(core);
    EXPECT_FALSE(inactive.isActive());
    EXPECT_EQ(tapestry::SafepointManager::currentRecord(), nullptr);
}

TEST_F(ConcurrentClassesTest, CompareAndSwapReachesTheLastWordOfDomainMemoryOnly)
{
    DomainEnv* domainEnv = toplevel->domainEnv();
    // The offset of the last whole word: with a size of 1024 it is 1020, which covers bytes 1020
    // to 1023.
    uint32_t last = domainEnv->domainMemorySize() - 4;
    // The swap answers the old value. The word is 0 as expected, so 7 is stored and 0 comes back.
    EXPECT_EQ(native::mvm2_intrinsics_memory_casi32(undefinedAtom, static_cast<int32_t>(last), 0, 7), 0);
    int32_t word = 0;
    std::memcpy(&word, domainEnv->domainMemoryCurrent() + last, 4);
    EXPECT_EQ(word, 7);
    // A failed swap answers the value found and changes nothing.
    EXPECT_EQ(native::mvm2_intrinsics_memory_casi32(undefinedAtom, static_cast<int32_t>(last), 0, 9), 7);
    std::memcpy(&word, domainEnv->domainMemoryCurrent() + last, 4);
    EXPECT_EQ(word, 7);
    native::mvm2_intrinsics_memory_mfence(undefinedAtom);
    // The first address starts right at the end of the memory, 2 is not a multiple of four, and -4
    // lies before the start. All three raise the same error.
    for (int32_t address : { static_cast<int32_t>(last + 4), 2, -4 }) {
        EXPECT_EQ(raisedError([&] { native::mvm2_intrinsics_memory_casi32(undefinedAtom, address, 0, 1); }),
            (std::pair<int32_t, std::string> { 1506, "RangeError" }))
            << address;
    }
}

} // namespace
} // namespace mvmplus::builtin
