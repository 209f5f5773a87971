/*
 * Runs queued items one by one on a worker thread and hands a finished one back as a message to
 * the player's thread. An item travels from enqueue through the locked list to loop, then into a
 * result message that delivers and destroys it. The list, the wake-up counter, the stop flag and
 * the count of outstanding results are shared under m_lock, while the table of shared managers has
 * its own lock. A worker that times out does not end by itself: it posts an idle message, and the
 * player's thread decides whether to stop it.
 */
#include "runtime/services/BackgroundWorkManager.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"

#include <map>
#include <mutex>

namespace tapestry {

// ---- the run context ----

BackgroundWorkContext::BackgroundWorkContext(BackgroundWorkManager* manager)
    : m_manager(manager)
{
}

BackgroundWorkContext::~BackgroundWorkContext() = default;

PlatformFileSystem* BackgroundWorkContext::fileSystem()
{
    if (!m_fileSystem)
        m_fileSystem = std::make_unique<PlatformFileSystem>();
    return m_fileSystem.get();
}

// ---- messages to the player's thread ----

class BackgroundIdleMessage final : public NetworkASyncMessageImpl {
public:
    void run(NetworkASync* target) override { static_cast<BackgroundWorkManager*>(target)->onIdleMessage(); }
};

class BackgroundResultMessage final : public NetworkASyncMessageImpl {
public:
    explicit BackgroundResultMessage(BackgroundWorkItem* item)
        : m_item(item)
    {
    }
    void run(NetworkASync* target) override { static_cast<BackgroundWorkManager*>(target)->onResult(m_item); }
    // Whether it ran or was dropped, the item's life ends with its message.
    void dispose() override
    {
        m_item->destroy();
        delete this;
    }

private:
    BackgroundWorkItem* m_item;
};

// ---- the players' shared managers ----

namespace {

std::mutex& sharedLock()
{
    static std::mutex lock;
    return lock;
}

std::map<ASyncPlayer*, BackgroundWorkManager*>& sharedManagers()
{
    static std::map<ASyncPlayer*, BackgroundWorkManager*> managers;
    return managers;
}

} // namespace

BackgroundWorkManager* BackgroundWorkManager::sharedBackgroundWorkManager(ASyncPlayer* player, ASyncManager* registry)
{
    // The lock spans lookup, insertion and start, so two threads asking for the same player get
    // one manager. It is not recursive: nothing that start calls on this thread may reach
    // forgetShared.
    std::lock_guard<std::mutex> guard(sharedLock());
    auto found = sharedManagers().find(player);
    if (found != sharedManagers().end())
        return found->second;
    auto* manager = new BackgroundWorkManager(player, registry);
    sharedManagers()[player] = manager;
    manager->start();
    return manager;
}

bool BackgroundWorkManager::queueOnSharedBackgroundWorkManager(
    ASyncPlayer* player, BackgroundWorkItem* item, ASyncManager* registry)
{
    return sharedBackgroundWorkManager(player, registry)->enqueue(item);
}

void BackgroundWorkManager::forgetShared()
{
    std::lock_guard<std::mutex> guard(sharedLock());
    for (auto it = sharedManagers().begin(); it != sharedManagers().end(); ++it) {
        if (it->second == this) {
            sharedManagers().erase(it);
            return;
        }
    }
}

// ---- the manager ----

BackgroundWorkManager::BackgroundWorkManager(ASyncPlayer* owner, ASyncManager* registry)
    : NetworkASync(owner, registry)
    , m_thread(kThreadRoleBackgroundWorker)
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Deadlines for this condition must be on the monotonic clock too, so that setting the wall
    // clock neither shortens nor stretches a wait.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_wakeup, &attributes);
    pthread_condattr_destroy(&attributes);
}

BackgroundWorkManager::~BackgroundWorkManager()
{
    forgetShared();
    {
        CriticalSectionGuard guard(&m_lock);
        m_stopRequested = true;
        ++m_wakeups;
        pthread_cond_broadcast(&m_wakeup);
    }
    m_thread.stop(TSafeThread::kDestroyStopTimeoutMs);
    // A thread that outlived the stop still uses the lock and condition: wait for it.
    while (m_thread.isRunning())
        sleepMs(20);
    BackgroundWorkItem* item = m_head;
    m_head = m_tail = nullptr;
    while (item) {
        BackgroundWorkItem* next = item->next;
        item->cancel();
        item->destroy();
        item = next;
    }
    pthread_cond_destroy(&m_wakeup);
}

bool BackgroundWorkManager::start()
{
    // Cleared before the thread exists, because threadMain sets idle when it ends; the other way
    // round, a thread that ends at once would stay marked busy.
    setIdle(false);
    if (m_thread.start(threadMain, this, 0, nullptr, nullptr))
        return true;
    setIdle(true);
    return false;
}

bool BackgroundWorkManager::enqueue(BackgroundWorkItem* item)
{
    CriticalSectionGuard guard(&m_lock);
    if (m_stopRequested) {
        item->cancel();
        item->destroy();
        return false;
    }
    item->next = nullptr;
    bool wasEmpty = !m_head;
    if (m_tail)
        m_tail->next = item;
    else
        m_head = item;
    m_tail = item;
    // A signal is needed only for the first item: the worker does not wait while the list has
    // entries.
    if (wasEmpty) {
        ++m_wakeups;
        pthread_cond_broadcast(&m_wakeup);
    }
    return true;
}

bool BackgroundWorkManager::isQueueEmpty()
{
    CriticalSectionGuard guard(&m_lock);
    return !m_head;
}

void BackgroundWorkManager::wake()
{
    CriticalSectionGuard guard(&m_lock);
    ++m_wakeups;
    pthread_cond_broadcast(&m_wakeup);
}

void BackgroundWorkManager::stop()
{
    forgetShared();
    CriticalSectionGuard guard(&m_lock);
    if (m_current)
        m_current->cancel();
    BackgroundWorkItem* item = m_head;
    m_head = m_tail = nullptr;
    while (item) {
        BackgroundWorkItem* next = item->next;
        item->cancel();
        item->destroy();
        item = next;
    }
    m_stopRequested = true;
    ++m_wakeups;
    pthread_cond_broadcast(&m_wakeup);
}

void BackgroundWorkManager::waitForThreadEnd()
{
    while (m_thread.isRunning())
        m_thread.stop(kWaitRoundMs);
}

void BackgroundWorkManager::abort() { stop(); }

void BackgroundWorkManager::onCancel() { forgetShared(); }

void BackgroundWorkManager::idleShutdown()
{
    cancel();
    stop();
}

void BackgroundWorkManager::onIdleMessage()
{
    bool idleAndEmpty;
    {
        CriticalSectionGuard guard(&m_lock);
        // Asked again here because an item may have arrived while the message was on its way.
        idleAndEmpty = m_idle && !m_head;
    }
    if (idleAndEmpty)
        idleShutdown();
}

void BackgroundWorkManager::onResult(BackgroundWorkItem* item)
{
    {
        CriticalSectionGuard guard(&m_lock);
        --m_outstandingResults;
    }
    item->deliver(player());
}

int BackgroundWorkManager::threadMain(void* manager)
{
    // Last touch of the manager, also when an abort unwinds the loop: once finished and cancelled,
    // the registry may delete it.
    struct Finished {
        BackgroundWorkManager* self;
        ~Finished() { self->setIdle(true); }
    } finished { static_cast<BackgroundWorkManager*>(manager) };
    finished.self->loop();
    return 0;
}

void BackgroundWorkManager::loop()
{
    BackgroundWorkContext context(this);
    m_lock.lock();
    for (;;) {
        if (!m_head) {
            // Looked at only with an empty list, so queued items are still run first; stop empties
            // the list itself to end sooner.
            if (m_stopRequested || m_thread.isStopRequested())
                break;
            // The deadline is fixed before beforeWait so that a clock moved from then on counts.
            uint64_t deadline
                = m_waitTimeout == kNoTimeLimit ? 0 : deadlineAfterMs(static_cast<int32_t>(m_waitTimeout));
            // Waiting on the counter lets wake and stop end the wait without an item, and sends
            // spurious wake-ups back to sleep: with seen at 4, an enqueue on the empty list makes
            // the counter 5.
            uint64_t seen = m_wakeups;
            beforeWait();
            bool timedOut = false;
            while (m_wakeups == seen) {
                // A time-out of all ones (-1) waits without limit.
                if (m_waitTimeout == kNoTimeLimit) {
                    pthread_cond_wait(&m_wakeup, m_lock.nativeMutex());
                    continue;
                }
                if (!waitConditionUntil(&m_wakeup, m_lock.nativeMutex(), deadline)) {
                    timedOut = true;
                    break;
                }
            }
            // Stays true through the next wait, which is when onIdleMessage can find it set; a
            // signal seen in time or an item taken clears it.
            m_idle = timedOut;
            if (!timedOut)
                continue;
            // A signal can land between the time-out and getting the lock back, so the list is
            // checked before the worker is called idle.
            if (m_head)
                ; // an item arrived: take it below
            else if (m_stopRequested || m_outstandingResults != 0)
                continue;
            else {
                postMessage(new BackgroundIdleMessage());
                continue;
            }
        }
        m_idle = false;
        BackgroundWorkItem* item = m_head;
        m_head = item->next;
        if (!m_head)
            m_tail = nullptr;
        item->next = nullptr;
        // Set in the same locked stretch as the removal, so stop finds the item either in the list
        // or here.
        m_current = item;
        m_lock.unlock();

        item->run(context);

        m_lock.lock();
        m_current = nullptr;
        // Counted before the post, since the player's thread may run onResult at once and would
        // otherwise take the count from 0 to -1.
        ++m_outstandingResults;
        m_lock.unlock();
        // From here the item belongs to the message and may already be destroyed, so the worker
        // does not touch it again.
        postMessage(new BackgroundResultMessage(item));
        m_lock.lock();
    }
    m_idle = false;
    m_lock.unlock();
    threadExit();
}

// ---- tasks that are their own targets ----

namespace {

// Ties the task's busy state to the item's life: delivery, refusal by enqueue and a cleared queue
// end in the destructor, which frees the task for the registry.
class TaskItem final : public BackgroundWorkItem {
public:
    explicit TaskItem(BackgroundTask* task)
        : m_task(task)
    {
    }
    // The task's life as a busy target ends with its item.
    ~TaskItem() override
    {
        m_task->setIdle(true);
        m_task->cancel();
    }
    void run(BackgroundWorkContext&) override { m_task->run(); }
    void deliver(ASyncPlayer*) override
    {
        if (!m_cancelled && !m_task->isCancelled())
            m_task->complete();
    }
    void cancel() override { m_cancelled = true; }

private:
    BackgroundTask* m_task;
    bool m_cancelled = false;
};

} // namespace

bool BackgroundWorkManager::submit(BackgroundTask* task)
{
    task->setIdle(false);
    bool running = m_thread.isRunning();
    // A stopped manager can be used again, but the flag is cleared only with no thread running;
    // while a stop is still in progress it stays set and enqueue refuses the task.
    if (!running) {
        CriticalSectionGuard guard(&m_lock);
        m_stopRequested = false;
    }
    if (!running && !start()) {
        // No TaskItem exists yet, so what its destructor would do is done by hand.
        task->setIdle(true);
        task->cancel();
        return false;
    }
    return enqueue(new TaskItem(task));
}

} // namespace tapestry
