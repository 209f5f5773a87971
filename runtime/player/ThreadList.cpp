#include "runtime/player/ThreadList.h"

namespace tapestry {

struct ThreadList::Storage {
    TMutex lock;
    TSafeThread* threads[kCapacity] {};
    uint32_t count = 0;
    bool closed = false;

    void remove(TSafeThread* thread)
    {
        CriticalSectionGuard guard(&lock);
        for (uint32_t i = 0; i < count; ++i) {
            if (threads[i] != thread)
                continue;
            for (uint32_t k = i + 1; k < count; ++k)
                threads[k - 1] = threads[k];
            threads[--count] = nullptr;
            return;
        }
    }
};

// One thread's place: its end takes it off the storage, which it keeps alive until then.
class ThreadList::Registration final : public ThreadRegistration {
public:
    Registration(std::shared_ptr<Storage> storage, TSafeThread* thread)
        : m_storage(std::move(storage))
        , m_thread(thread)
    {
    }
    ~Registration() override { m_storage->remove(m_thread); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    std::shared_ptr<Storage> m_storage;
    TSafeThread* m_thread;
};

ThreadList::ThreadList()
    : m_storage(std::make_shared<Storage>())
{
}

ThreadList::~ThreadList()
{
    // The threads still listed go on without the player: a suspended one is woken, and their ends
    // find the storage they still share.
    CriticalSectionGuard guard(&m_storage->lock);
    m_storage->closed = true;
    for (uint32_t i = 0; i < m_storage->count; ++i)
        m_storage->threads[i]->resume();
}

std::unique_ptr<ThreadRegistration> ThreadList::join(TSafeThread* thread)
{
    CriticalSectionGuard guard(&m_storage->lock);
    if (m_storage->closed || m_storage->count >= uint32_t(kMaxRegistered))
        return nullptr;
    m_storage->threads[m_storage->count++] = thread;
    return std::make_unique<Registration>(m_storage, thread);
}

void ThreadList::suspendAll()
{
    CriticalSectionGuard guard(&m_storage->lock);
    for (uint32_t i = 0; i < m_storage->count; ++i)
        m_storage->threads[i]->markForSuspend();
}

void ThreadList::resumeAll()
{
    CriticalSectionGuard guard(&m_storage->lock);
    for (uint32_t i = 0; i < m_storage->count; ++i)
        m_storage->threads[i]->resume();
}

uint32_t ThreadList::count()
{
    CriticalSectionGuard guard(&m_storage->lock);
    return m_storage->count;
}

bool ThreadList::contains(TSafeThread* thread)
{
    CriticalSectionGuard guard(&m_storage->lock);
    for (uint32_t i = 0; i < m_storage->count; ++i) {
        if (m_storage->threads[i] == thread)
            return true;
    }
    return false;
}

} // namespace tapestry
