#pragma once

#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/platform/TSafeThread.h"

#include <cstdint>
#include <memory>
#include <pthread.h>

namespace tapestry {

class BackgroundWorkManager;
class PlatformFileSystem;

// What a running item gets from the worker thread: its manager and, on request, a file-system object
// that lives until the thread ends.
class BackgroundWorkContext {
public:
    explicit BackgroundWorkContext(BackgroundWorkManager* manager);
    ~BackgroundWorkContext();
    BackgroundWorkContext(const BackgroundWorkContext&) = delete;
    BackgroundWorkContext& operator=(const BackgroundWorkContext&) = delete;

    BackgroundWorkManager* manager() const { return m_manager; }
    // Made on the first request.
    PlatformFileSystem* fileSystem();

private:
    BackgroundWorkManager* m_manager;
    std::unique_ptr<PlatformFileSystem> m_fileSystem;
};

// One queued piece of work. The queue owns it from enqueue until its result message is disposed.
class BackgroundWorkItem {
public:
    virtual ~BackgroundWorkItem() = default;
    // Frees the item.
    virtual void destroy() { delete this; }
    // The work, on the worker thread. It must not touch script objects.
    virtual void run(BackgroundWorkContext& context) = 0;
    // Reports the result on the player's thread.
    virtual void deliver(ASyncPlayer* player) = 0;
    // On the player's thread: drops what deliver would report to, so that deliver does nothing.
    virtual void cancel() = 0;

    BackgroundWorkItem* next = nullptr; // under the manager's lock
};

// A worker thread with a queue of items, run one at a time in queue order; each item's result is
// handed back to the player's thread in the same order. After 10 s without work the thread asks the
// player's thread whether it may end (only when no result is outstanding) and ends when nothing
// arrived meanwhile. The manager is a message target of its player: once its thread has ended and
// it is cancelled, the registry deletes it.
class BackgroundWorkManager : public NetworkASync {
public:
    static constexpr uint32_t kWaitTimeoutMs = 10000;
    static constexpr int32_t kWaitRoundMs = 500000;
    static constexpr uint32_t kNoTimeLimit = 0xFFFFFFFFu;

    explicit BackgroundWorkManager(ASyncPlayer* owner, ASyncManager* registry = nullptr);
    // Stops the thread (waiting at most 2000 ms) and destroys every item still queued.
    ~BackgroundWorkManager() override;

    // The player's shared manager, made and started on first request (and after an idle end).
    static BackgroundWorkManager* sharedBackgroundWorkManager(ASyncPlayer* player, ASyncManager* registry = nullptr);
    // Queues the item on the player's shared manager; false (the item destroyed) when it cannot run.
    static bool queueOnSharedBackgroundWorkManager(
        ASyncPlayer* player, BackgroundWorkItem* item, ASyncManager* registry = nullptr);

    // Starts the thread; false when it cannot start.
    bool start();
    // Appends the item. A manager that was stopped takes nothing: the item is cancelled and
    // destroyed, and the answer is false.
    bool enqueue(BackgroundWorkItem* item);
    bool isQueueEmpty();
    void wake();
    // On the player's thread: cancels the running item (it completes, its deliver does nothing),
    // cancels and destroys the queued ones and makes the thread leave its loop.
    virtual void stop();
    // Asks the thread to stop and waits until it has ended.
    void waitForThreadEnd();

    // Queues a task as an item, starting the thread when it is not running; false (the task
    // cancelled) when it cannot run.
    bool submit(class BackgroundTask* task);

    bool isThreadRunning() { return m_thread.isRunning(); }

    // The player's shutdown stops a busy manager.
    void abort() override;
    void onCancel() override;

protected:
    // Under the lock, each time the thread is about to wait.
    virtual void beforeWait() { }
    // The idle end: cancels the target and stops.
    virtual void idleShutdown();
    // On the worker thread when its loop ends.
    virtual void threadExit() { }

    uint32_t m_waitTimeout = kWaitTimeoutMs;

private:
    friend class BackgroundIdleMessage;
    friend class BackgroundResultMessage;

    static int threadMain(void* manager);
    void loop();
    void forgetShared();
    void onIdleMessage();
    void onResult(BackgroundWorkItem* item);

    TMutex m_lock;
    pthread_cond_t m_wakeup;
    uint64_t m_wakeups = 0; // signals given, under m_lock
    BackgroundWorkItem* m_head = nullptr;
    BackgroundWorkItem* m_tail = nullptr;
    BackgroundWorkItem* m_current = nullptr;
    bool m_stopRequested = false;
    bool m_idle = false;
    int32_t m_outstandingResults = 0;
    TSafeThread m_thread;
};

// A task that is its own message target (the older form of background work, used by the image
// decoders): run on the manager's thread, completed on the player's thread unless it was cancelled.
// The manager keeps the task busy while it is queued or running and cancels it afterwards, so that
// the registry reaps it.
class BackgroundTask : public NetworkASync {
public:
    BackgroundTask(ASyncPlayer* player, ASyncManager* registry)
        : NetworkASync(player, registry)
    {
    }

    // On the manager's thread.
    virtual void run() = 0;
    // On the main thread, after run; not called for a task cancelled meanwhile.
    virtual void complete() = 0;
};

} // namespace tapestry
