#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <queue>
#include <vector>

namespace tapestry {

// The main thread's run loop: a heap of timers, a queue of tasks that any thread may post, an eventfd
// through which other threads wake the loop, and descriptors it watches for input. Time is read from the runtime's
// clocks, so under a virtual clock an idle loop moves time on to its next timer instead of sleeping.
class RunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = uint64_t;
    using WatchId = uint64_t;

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Any thread: queues the task for the loop's thread and wakes the loop.
    void post(Task task);
    // Any thread: a timer that fires after delayMs and then every intervalMs (0: once). A display link
    // is a timer at the refresh interval.
    TimerId addTimer(int32_t delayMs, int32_t intervalMs, Task task);
    // Any thread; a timer cancelled from its own callback does not fire again.
    void cancelTimer(TimerId id);
    // Any thread: wakes the loop from its wait.
    void wake();
    // Any thread: the loop also waits for the descriptor to have something to read (the connection
    // of a window system), and then runs the task on its thread. A descriptor that hung up or failed
    // runs its task once more and is no longer watched.
    WatchId watchDescriptor(int descriptor, Task task);
    // Any thread; a watch ended from its own task does not run again.
    void unwatchDescriptor(WatchId id);

    // Runs the timers that are due, the tasks queued so far and the watches whose descriptors are
    // readable. When none was ready, first waits up to maxWaitMs (-1: until woken, until a watched
    // descriptor is readable or until the next timer) for one. Returns the number of callbacks run.
    int32_t runOnce(int32_t maxWaitMs);
    // Runs until stop is called.
    void run();
    // Any thread.
    void stop();

    // False when the system gave no eventfd (the loop then only wakes for its timers and time-outs).
    bool isValid() const { return m_eventFd >= 0; }

private:
    struct Timer {
        int64_t intervalNanos;
        Task task;
    };
    struct Due {
        uint64_t atNanos;
        TimerId id;
        bool operator>(const Due& other) const
        {
            return atNanos != other.atNanos ? atNanos > other.atNanos : id > other.id;
        }
    };

    struct Watch {
        int descriptor;
        Task task;
    };

    bool workReady(uint64_t now);
    // Milliseconds to the next timer, -1 when there is none.
    int32_t msToNextTimer(uint64_t now);
    void waitForWork(int32_t maxWaitMs);
    // Empties the wake-up counter; only after a wait that found it set (m_wakeSeen), since a read of
    // an empty counter is a system call that finds nothing.
    void clearWake();
    int32_t runDueTimers();
    int32_t runTasks();
    // Runs the tasks of the watches whose descriptors the last wait found readable.
    int32_t runReadyWatches();

    int m_eventFd;
    std::mutex m_mutex; // guards the queue and the timers
    std::deque<Task> m_tasks;
    std::map<TimerId, Timer> m_timers;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> m_due;
    TimerId m_lastTimerId = 0;
    std::map<WatchId, Watch> m_watches;
    WatchId m_lastWatchId = 0;
    // The loop's thread: the watches found readable by the last wait, and those that hung up.
    std::vector<std::pair<WatchId, bool>> m_readyWatches;
    bool m_wakeSeen = false;
    std::atomic<bool> m_stopRequested { false };
};

} // namespace tapestry
