#pragma once

#include "runtime/foundation/memory/HeapThreadContext.h"
#include "runtime/foundation/memory/SpinLock.h"
#include "runtime/platform/IntrusiveList.h"

namespace tbgc {

class GC;
class GCEnterFrame;
class GCHeap;

// Thrown by the out-of-memory abort after the thread's AbortUnwindObjects have been unwound;
// caught only at the thread's registered GCEnterFrame (enterRuntime). Deliberately not a
// std::exception, so that handlers for ordinary errors let it pass.
struct OutOfMemoryAbort { };

// Base of objects that must let go of what they hold when an out-of-memory abort unwinds the
// thread (tracked locks, the collector's enter scope). Linked into the thread's registered frame
// while they hold something; the destructor unlinks an object that is still linked.
class AbortUnwindObject {
public:
    AbortUnwindObject() = default;
    virtual ~AbortUnwindObject();
    AbortUnwindObject(const AbortUnwindObject&) = delete;
    AbortUnwindObject& operator=(const AbortUnwindObject&) = delete;

    // Releases what the object holds. Called newest first by the abort.
    virtual void unwind() = 0;

    bool isLinked() const { return m_frame != nullptr; }

private:
    friend class GCEnterFrame;
    tapestry::IntrusiveListNode<AbortUnwindObject> m_node;
    GCEnterFrame* m_frame = nullptr;
};

// The heap's record of a thread inside the runtime. Only a thread's outermost frame registers
// with the heap; nested frames leave the outer one in charge.
class GCEnterFrame {
public:
    GCEnterFrame();
    ~GCEnterFrame();
    GCEnterFrame(const GCEnterFrame&) = delete;
    GCEnterFrame& operator=(const GCEnterFrame&) = delete;

    // The calling thread's registered frame, or null.
    static GCEnterFrame* current();

    bool isRegistered() const { return m_heap != nullptr; }
    GCHeap* heap() const { return m_heap; }
    GCEnterFrame* previous() const { return m_previous; }

    // The thread's current collector, set by the collector's enter scope.
    GC* gc() const { return m_gc; }
    void setGC(GC* gc) { m_gc = gc; }

    void addAbortUnwind(AbortUnwindObject* object);
    void removeAbortUnwind(AbortUnwindObject* object);
    AbortUnwindObject* abortUnwindHead() const { return m_abortUnwindList.first(); }
    // Unwinds every linked object, newest first, leaving the list empty.
    void unwindAll();

private:
    friend class GCHeap;
    GCHeap* m_heap = nullptr;
    GC* m_gc = nullptr;
    // Newest first.
    tapestry::IntrusiveList<AbortUnwindObject, &AbortUnwindObject::m_node> m_abortUnwindList;
    GCEnterFrame* m_previous = nullptr;
};

// A thread's entry into a collector: takes the collector's lock for the thread (waiting, or
// failing when tryOnly and another thread holds it), makes it the thread's current collector and
// links itself to the thread's frame so that an out-of-memory abort releases it. Entering the
// collector that is already current does nothing. destroy() leaves and does the edge work (a
// requested full collection, else a reap of the zero-count table); the destructor of a scope
// still entered leaves without it.
class GCEnterScope : public AbortUnwindObject {
public:
    GCEnterScope() = default;
    explicit GCEnterScope(GC* gc, bool tryOnly = false) { create(gc, tryOnly); }
    ~GCEnterScope() override;

    // False when tryOnly and another thread holds the collector.
    bool create(GC* gc, bool tryOnly = false);
    void destroy();
    void unlockWithoutEdgeWork();
    void unwind() override;

    GC* gc() const { return m_gc; }
    GC* previous() const { return m_previous; }

private:
    friend class GC;
    GC* m_gc = nullptr;
    GC* m_previous = nullptr;
    uint32_t m_generation = 0;
};

// The process-wide lock that serialises heap creation and destruction with frame registration.
SpinLock& globalInitLock();

// True when no heap exists, or when the heap is aborting and the calling thread has no
// registered frame: platform callbacks then return without running.
bool heapUnavailable();

// Keeps the thread's deferred-free context retained for a scope.
class HeapThreadContextScope {
public:
    HeapThreadContextScope() { retainHeapThreadContext(0); }
    ~HeapThreadContextScope() { releaseHeapThreadContext(); }
    HeapThreadContextScope(const HeapThreadContextScope&) = delete;
    HeapThreadContextScope& operator=(const HeapThreadContextScope&) = delete;
};

// The entry bracket of every platform callback: checks that the heap is available, opens the
// thread's enter frame and deferred-free context, enters the collector (when given) and runs the
// body; then leaves in reverse order. An out-of-memory abort ends the body; it is caught here
// when this is the thread's registered frame and passed on by nested brackets. Returns true when
// the body ran to completion.
template <class Body> bool enterRuntime(GC* gc, Body&& body)
{
    globalInitLock().lock();
    if (heapUnavailable()) {
        globalInitLock().unlock();
        return false;
    }
    GCEnterFrame frame;
    globalInitLock().unlock();
    bool completed = false;
    {
        HeapThreadContextScope context;
        try {
            GCEnterScope scope;
            if (gc)
                scope.create(gc);
            body();
            scope.destroy();
            completed = true;
        } catch (const OutOfMemoryAbort&) {
            if (!frame.isRegistered())
                throw;
        }
    }
    return completed;
}

template <class Body> bool enterRuntime(Body&& body) { return enterRuntime(static_cast<GC*>(nullptr), body); }

} // namespace tbgc
