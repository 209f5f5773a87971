#include "runtime/services/BackgroundWorkManager.h"

#include <chrono>

namespace tapestry {

namespace {

// Completes a task on its player's thread, then lets the registry reap it.
class TaskCompletion final : public NetworkASyncMessageImpl {
public:
    void run(NetworkASync* target) override
    {
        auto* task = static_cast<BackgroundTask*>(target);
        task->complete();
        task->cancel();
    }
};

} // namespace

BackgroundWorkManager::BackgroundWorkManager()
    : m_thread(kThreadRoleGeneric)
{
}

BackgroundWorkManager::~BackgroundWorkManager()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_quit = true;
        for (BackgroundTask* task : m_queue) {
            task->setIdle(true);
            task->cancel();
        }
        m_queue.clear();
    }
    m_wake.notify_all();
    m_thread.stop(TSafeThread::kDestroyStopTimeoutMs);
}

bool BackgroundWorkManager::submit(BackgroundTask* task)
{
    task->setIdle(false);
    std::unique_lock<std::mutex> guard(m_lock);
    if (!m_started) {
        m_started = m_thread.start(threadMain, this, 0, "BackgroundWorkManager", nullptr);
        if (!m_started) {
            guard.unlock();
            task->setIdle(true);
            task->cancel();
            return false;
        }
    }
    m_queue.push_back(task);
    guard.unlock();
    m_wake.notify_one();
    return true;
}

int BackgroundWorkManager::threadMain(void* manager)
{
    static_cast<BackgroundWorkManager*>(manager)->work();
    return 0;
}

void BackgroundWorkManager::work()
{
    for (;;) {
        BackgroundTask* task = nullptr;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // Wakes now and then to see a stop request of the thread.
            m_wake.wait_for(guard, std::chrono::milliseconds(50), [this] { return m_quit || !m_queue.empty(); });
            if (m_quit || m_thread.isStopRequested())
                return;
            if (m_queue.empty())
                continue;
            task = m_queue.front();
            m_queue.pop_front();
        }
        task->run();
        // Posted while the task is busy, so that the registry cannot reap it in between.
        task->postMessage(new TaskCompletion());
        task->setIdle(true);
    }
}

} // namespace tapestry
