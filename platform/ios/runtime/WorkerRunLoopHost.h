#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tapestry {

class CTPlayer;
class RunLoop;

// The run loop of a background worker's thread: while it runs, the worker's player is ticked every
// quarter second (first at once), until another thread stops the loop. A stop that comes before the
// loop runs is kept: the loop then stops at its entry.
class WorkerRunLoopHost {
public:
    static constexpr int32_t kTickIntervalMs = 250;

    WorkerRunLoopHost();
    // Stops the loop first.
    virtual ~WorkerRunLoopHost();
    WorkerRunLoopHost(const WorkerRunLoopHost&) = delete;
    WorkerRunLoopHost& operator=(const WorkerRunLoopHost&) = delete;

    // On the worker's thread: runs the loop until it is stopped; false when no loop could be made.
    virtual bool run();
    // Any thread.
    virtual void stop();
    virtual int32_t query() { return 0; }
    virtual void setPlayer(CTPlayer* player);

    bool stopRequested();
    bool isRunning();
    // The ticks of the running loop (0 before the first run).
    int32_t ticks() const { return m_ticks.load(); }

private:
    void onEntry();
    void onTimer();

    RunLoop* m_runLoop = nullptr; // under the mutex, while running
    bool m_stop = false; // under the mutex
    CTPlayer* m_player = nullptr;
    std::atomic<int32_t> m_ticks { 0 };
    TMutex m_mutex;
};

} // namespace tapestry
