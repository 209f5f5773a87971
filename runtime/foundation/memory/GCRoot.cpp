/*
 * Ties native memory ranges to a collector: constructors choose the range and flags, then register
 * the root, and unregister undoes that once. The range's size and two flags share m_sizeWord, so
 * sizes lose their two low bits.
 */
#include "runtime/foundation/memory/GCRoot.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/platform/RegisterSpill.h"
#include "runtime/platform/VmPlatform.h"

namespace tbgc {

void* GCRoot::operator new(size_t size)
{
    FixedMalloc& fixed = GCHeap::instance()->fixedMalloc();
    void* memory = fixed.alloc(size, kFixedZero);
    // The whole block's size is handed over, which may exceed the requested size, because a root
    // made with just the collector covers the block.
    fixed.cacheRootBlock(memory, fixed.size(memory));
    return memory;
}

void GCRoot::operator delete(void* root)
{
    FixedMalloc& fixed = GCHeap::instance()->fixedMalloc();
    fixed.clearRootBlockCache(root);
    fixed.free(root);
}

GCRoot::GCRoot(GC* gc)
{
    uintptr_t start = 0;
    size_t size = 0;
    // The lookup starts from this, which may lie inside the block, so fields before and after the
    // root object are covered too.
    if (GCHeap::instance()->fixedMalloc().findContainingBlock(this, start, size)) {
        m_object = reinterpret_cast<void*>(start);
        m_sizeWord = size & ~kFlagMask;
    } else {
        // A root on the thread's own stack is covered by the stack scan; anywhere else its
        // fields would be invisible to the collector.
        auto here = reinterpret_cast<uintptr_t>(this);
        if (here < mvmplus::currentThreadStackLimit() || here >= mvmplus::currentThreadStackBase())
            mvmplus::fatalStop("a GCRoot must live in FixedMalloc memory (allocate it with new)");
    }
    registerWith(gc);
}

GCRoot::GCRoot(GC* gc, Exact)
    : m_sizeWord(kExactFlag)
{
    registerWith(gc);
}

GCRoot::GCRoot(GC* gc, const void* object, size_t size)
    : m_object(const_cast<void*>(object))
    , m_sizeWord(size & ~kFlagMask)
{
    registerWith(gc);
}

GCRoot::GCRoot(GC* gc, const void* object, size_t size, bool exact)
    : m_object(const_cast<void*>(object))
    , m_sizeWord((size & ~kFlagMask) | kFinalPhaseFlag | (exact ? kExactFlag : 0))
{
    registerWith(gc);
}

void GCRoot::registerWith(GC* gc)
{
    m_gc = gc;
    gc->addRoot(this);
}

bool GCRoot::gcTrace(GC*) { return false; }

GCRoot::~GCRoot() { unregister(); }

void GCRoot::set(const void* object, size_t size)
{
    if (m_gc) {
        SpinLockHolder<SpinLock> guard(m_gc->m_rootLock);
        // Pending pieces of a scan still refer to the old range, so they are neutralised before
        // the range changes.
        m_gc->neutraliseRootPieces(this);
    }
    m_object = const_cast<void*>(object);
    // The flags survive a change of range.
    m_sizeWord = (size & ~kFlagMask) | (m_sizeWord & kFlagMask);
}

void GCRoot::unregister()
{
    // A null m_gc makes a second call, such as the destructor's after an explicit unregister, do
    // nothing.
    GC* gc = m_gc;
    if (!gc)
        return;
    set(nullptr, 0);
    // Both registrations need the collector, so m_gc is cleared last.
    if (m_stackRootNode.isLinked())
        gc->removeStackRoot(this);
    gc->removeRoot(this);
    m_gc = nullptr;
}

GCObserver::GCObserver(GC* gc)
    : m_gc(gc)
{
    gc->addObserver(this);
}

GCObserver::~GCObserver()
{
    if (m_gc)
        m_gc->removeObserver(this);
}

} // namespace tbgc
