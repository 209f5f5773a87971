/*
 * Ties a thread inside the runtime to the heap through its outermost frame, which also holds the
 * list of objects that an out-of-memory abort must unwind. The constructor registers the frame and
 * the destructor leaves the heap, and after an abort that departure can tear the heap down.
 */
#include "runtime/foundation/memory/GCEnterFrame.h"

#include "runtime/foundation/memory/GCHeap.h"

namespace tbgc {

AbortUnwindObject::~AbortUnwindObject()
{
    if (m_frame)
        m_frame->removeAbortUnwind(this);
}

GCEnterFrame::GCEnterFrame()
{
    GCHeap* heap = GCHeap::instance();
    if (!heap)
        return;
    // A thread registers only its outermost frame.
    m_previous = heap->enterFrame();
    if (m_previous)
        return;
    heap->registerFrame(this);
}

GCEnterFrame::~GCEnterFrame()
{
    // Objects still linked forget the frame rather than unlink from it later.
    while (AbortUnwindObject* object = m_abortUnwindList.first())
        removeAbortUnwind(object);
    if (!m_heap)
        return;
    GCHeap* heap = m_heap;
    m_heap = nullptr;
    heap->leave(this);
}

GCEnterFrame* GCEnterFrame::current()
{
    GCHeap* heap = GCHeap::instance();
    return heap ? heap->enterFrame() : nullptr;
}

void GCEnterFrame::addAbortUnwind(AbortUnwindObject* object)
{
    // An object has a single list node, so it must come off its present frame's list before it
    // goes onto this one.
    if (object->m_frame)
        object->m_frame->removeAbortUnwind(object);
    m_abortUnwindList.pushFront(object);
    object->m_frame = this;
}

void GCEnterFrame::removeAbortUnwind(AbortUnwindObject* object)
{
    if (object->m_frame != this)
        return;
    m_abortUnwindList.remove(object);
    object->m_frame = nullptr;
}

void GCEnterFrame::unwindAll()
{
    while (AbortUnwindObject* head = m_abortUnwindList.first()) {
        head->unwind();
        // An object that did not unlink itself is not unwound twice.
        if (m_abortUnwindList.first() == head)
            removeAbortUnwind(head);
    }
}

SpinLock& globalInitLock()
{
    static constinit SpinLock s_lock;
    return s_lock;
}

bool heapUnavailable()
{
    GCHeap* heap = GCHeap::instance();
    if (!heap)
        return true;
    // During an abort, a thread that already has a frame still passes this test; a thread without
    // one is turned away.
    return heap->status() == HeapStatus::Aborting && !heap->enterFrame();
}

} // namespace tbgc
