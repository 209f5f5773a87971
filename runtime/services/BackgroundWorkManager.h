#pragma once

#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/TSafeThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace tapestry {

// A piece of work for the background queue: run on the queue's thread, then complete on the player's
// main thread (through the player's message queue). A task is a message target of its player: once
// completed, or cancelled, the registry reaps it.
class BackgroundTask : public NetworkASync {
public:
    BackgroundTask(ASyncPlayer* player, ASyncManager* registry)
        : NetworkASync(player, registry)
    {
    }

    // On the queue's thread.
    virtual void run() = 0;
    // On the main thread, after run; not called for a task cancelled meanwhile.
    virtual void complete() = 0;
};

// The player's background work queue: one thread that runs the submitted tasks in order.
class BackgroundWorkManager {
public:
    BackgroundWorkManager();
    // Stops the thread after the task it is running; tasks still queued are cancelled.
    ~BackgroundWorkManager();
    BackgroundWorkManager(const BackgroundWorkManager&) = delete;
    BackgroundWorkManager& operator=(const BackgroundWorkManager&) = delete;

    // Queues the task (starting the thread on first use); false when the thread cannot start (the
    // task is then cancelled).
    bool submit(BackgroundTask* task);

private:
    static int threadMain(void* manager);
    void work();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<BackgroundTask*> m_queue; // under m_lock
    bool m_quit = false; // under m_lock
    bool m_started = false; // under m_lock
    TSafeThread m_thread;
};

} // namespace tapestry
