#pragma once

#include "runtime/vm/workers/Runnable.h"
#include "runtime/vm/workers/WaitNotifyMonitor.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace tapestry {

// A thread that runs script: the thread of a worker isolate. Named "Thread-1", "Thread-2" ... by a
// process-wide count of the VMThreads constructed, with a 2 MB stack. It can be started once and
// joined by any number of threads; its native thread detaches itself when the target returns.
class VMThread : public Runnable {
public:
    enum State : int32_t { kNotStarted = 0, kStarted = 1, kFinished = 2 };
    static constexpr size_t kStackSize = 2097152;
    static constexpr size_t kNameCapacity = 64;

    // The target is not owned.
    explicit VMThread(Runnable* target);
    // Blocks until a started thread has finished and every joiner has left; never called on the
    // thread itself.
    ~VMThread() override;
    VMThread(const VMThread&) = delete;
    VMThread& operator=(const VMThread&) = delete;

    // Its own work is none: the target's run is what the thread does.
    void run() override { }
    // False when the thread was started before or cannot be created.
    bool start();
    // Waits (safepoint-aware) until the target has returned; at once for a thread never started.
    void join();

    const char* name() const { return m_name; }
    int32_t state() const { return m_state.load(); }
    Runnable* target() const { return m_target; }
    // Threads blocked in join.
    int32_t joinerCount();

    // The VMThread running on the calling thread, or null.
    static VMThread* current();

private:
    static void* entry(void* argument);

    Runnable* m_target;
    char m_name[kNameCapacity] {};
    pthread_t m_handle {};
    std::atomic<int32_t> m_state { kNotStarted };
    WaitNotifyMonitor m_monitor;
    int32_t m_joiners = 0; // under the monitor's lock
};

} // namespace tapestry
