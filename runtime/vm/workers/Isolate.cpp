/*
 * Runs an isolate's body on its thread, holds its code and shared properties, and lets other
 * threads interrupt its current wait. State changes go through the aggregate, while two locks of
 * its own guard the rest: one for the shared properties, one for the current wait and the
 * terminating flag.
 */
#include "runtime/vm/workers/Isolate.h"

#include "runtime/vm/core/BuiltinServices.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/workers/Aggregate.h"
#include "runtime/vm/workers/SafepointManager.h"
#include "runtime/vm/workers/VMThread.h"
#include "runtime/vm/workers/WaitQueue.h"

#include <cstring>

namespace tapestry {

Isolate::Isolate(int32_t id, int32_t parentId, Aggregate* aggregate)
    : m_id(id)
    , m_parentId(parentId)
    , m_aggregate(aggregate)
{
}

Isolate::~Isolate()
{
    tbgc::sysFreeIfSet(m_code);
    if (Aggregate* aggregate = m_aggregate.get()) {
        // takeThread gives null when the last reference is dropped on the isolate's own thread,
        // which therefore never tries to join itself.
        if (VMThread* thread = aggregate->takeThread(m_id)) {
            thread->join();
            delete thread;
        }
    }
}

Isolate* Isolate::of(mvmplus::MvmCore* core) { return core ? static_cast<Isolate*>(core->isolate()) : nullptr; }

bool Isolate::isPrimordial() const
{
    Aggregate* aggregate = m_aggregate.get();
    return aggregate && aggregate->primordialId() == m_id;
}

void Isolate::run()
{
    // The thread's own reference for the run; the one startIsolate added for it goes.
    FixedHeapRef<Isolate> self(this);
    // Must follow the line above: with self already counted, this release cannot bring the count
    // to zero and delete the isolate while it runs.
    release();
    Aggregate* aggregate = m_aggregate.get();
    // Termination may be asked between the start of the thread and this point; doRun is then
    // skipped and the state goes straight to 6.
    if (m_terminating.load()) {
        aggregate->setIsolateState(this, kTerminated);
        return;
    }
    aggregate->setIsolateState(this, kStarting);
    doRun();
}

void Isolate::setCode(const uint8_t* bytes, uint32_t length)
{
    tbgc::sysFreeIfSet(m_code);
    // Cleared before the check, so null or empty input leaves the isolate with no code instead of
    // a freed pointer.
    m_code = nullptr;
    m_codeLength = 0;
    if (!bytes || !length)
        return;
    m_code = static_cast<uint8_t*>(tbgc::sysAlloc(length));
    std::memcpy(m_code, bytes, length);
    m_codeLength = length;
}

ChannelItem* Isolate::makeItem(mvmplus::Toplevel* toplevel, mvmplus::Atom value)
{
    return makeBuiltinItem(toplevel, value);
}

ChannelItem* Isolate::makeBuiltinItem(mvmplus::Toplevel* toplevel, mvmplus::Atom value)
{
    return toplevel->core()->builtinServices().makeChannelItem(toplevel, value);
}

void Isolate::setSharedProperty(const std::string& key, std::unique_ptr<ChannelItem> item)
{
    // Declared before the locker and so destroyed after it: the old item is deleted with the lock
    // already released, as deleting it may release an isolate or other shared state.
    std::unique_ptr<ChannelItem> replaced;
    SafepointAwareLocker locker(&m_sharedLock);
    auto it = m_sharedProperties.find(key);
    if (it != m_sharedProperties.end()) {
        replaced = std::move(it->second);
        m_sharedProperties.erase(it);
    }
    // A null item is never stored, which is why the reader can use a found entry without checking
    // it.
    if (item)
        m_sharedProperties.emplace(key, std::move(item));
}

mvmplus::Atom Isolate::getSharedProperty(const std::string& key, mvmplus::Toplevel* toplevel)
{
    SafepointAwareLocker locker(&m_sharedLock);
    auto it = m_sharedProperties.find(key);
    return it == m_sharedProperties.end() ? mvmplus::undefinedAtom : it->second->toAtom(toplevel);
}

size_t Isolate::sharedPropertyCount()
{
    SafepointAwareLocker locker(&m_sharedLock);
    return m_sharedProperties.size();
}

void Isolate::clearSharedAndWake()
{
    // Items may hold isolates (this one too): they are deleted after the lock is released.
    std::unordered_map<std::string, std::unique_ptr<ChannelItem>> cleared;
    {
        SafepointAwareLocker locker(&m_sharedLock);
        cleared.swap(m_sharedProperties);
    }
    cleared.clear();
    // wakeWaiters takes this lock again, which works because it is recursive.
    SafepointAwareLocker locker(&m_waitLock);
    wakeWaiters();
}

void Isolate::wakeWaiters()
{
    SafepointAwareLocker locker(&m_waitLock);
    if (m_currentWait)
        m_currentWait->interruptAll();
}

void Isolate::markTerminating()
{
    SafepointAwareLocker locker(&m_waitLock);
    if (WaitQueue* queue = m_currentWait) {
        // The flag is set with the queue's lock held too, so it cannot change while the waiting
        // side holds that lock. The order is waitLock first, then the queue's lock.
        SafepointAwareLocker queueLocker(queue->monitor()->lock());
        m_terminating.store(true);
        return;
    }
    m_terminating.store(true);
}

} // namespace tapestry
