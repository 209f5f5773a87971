#pragma once

#include "runtime/foundation/memory/SysAlloc.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tapestry {

// The base of native objects shared between threads that run script (isolates, the aggregate,
// mutex and condition states, shared byte buffers): never collected by one isolate's heap, kept
// alive by an atomic count instead. The count starts at 0; the release that brings it back to 0
// calls destroy, on whichever thread that happens. Allocated with sysAlloc.
class AtomicRefCounted {
public:
    AtomicRefCounted(const AtomicRefCounted&) = delete;
    AtomicRefCounted& operator=(const AtomicRefCounted&) = delete;

    // Both with a full barrier. release answers the new count.
    void addRef() { m_count.fetch_add(1); }
    int32_t release()
    {
        int32_t count = m_count.fetch_sub(1) - 1;
        if (count == 0)
            destroy();
        return count;
    }
    int32_t refCount() const { return m_count.load(); }

    static void* operator new(size_t size) { return tbgc::sysAlloc(size); }
    static void operator delete(void* block) { tbgc::sysFree(block); }

protected:
    AtomicRefCounted() = default;
    virtual ~AtomicRefCounted() = default;
    // Called when the count drops to 0: deletes the object (subclasses may release what they hold
    // first).
    virtual void destroy() { delete this; }

private:
    std::atomic<int32_t> m_count { 0 };
};

// Holds one counted reference. Assigning adds a reference to the new target before the old one is
// released, so assigning the held target again is safe.
template <class T> class FixedHeapRef {
public:
    FixedHeapRef() = default;
    explicit FixedHeapRef(T* target) { set(target); }
    ~FixedHeapRef() { set(nullptr); }
    FixedHeapRef(const FixedHeapRef&) = delete;
    FixedHeapRef& operator=(const FixedHeapRef&) = delete;
    FixedHeapRef& operator=(T* target)
    {
        set(target);
        return *this;
    }

    void set(T* target)
    {
        if (target)
            target->addRef();
        T* old = m_target.exchange(target);
        if (old)
            old->release();
    }
    T* get() const { return m_target.load(); }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    std::atomic<T*> m_target { nullptr };
};

// Stores a counted reference in a plain slot: nothing when the slot already holds the object;
// otherwise the old object loses one reference (the last one destroys it), the slot takes the new
// object and the new object gains one.
template <class T> void setRefCountedPointer(T*& slot, T* object)
{
    if (slot == object)
        return;
    if (slot)
        slot->release();
    slot = object;
    if (object)
        object->addRef();
}

} // namespace tapestry
