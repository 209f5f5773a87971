/*
 * Routes allocation and free reports to the observer of the collector entered on the calling
 * thread, looked up afresh on each call.
 */
#include "runtime/foundation/memory/GCAllocationObserver.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCBlockHeader.h"
#include "runtime/foundation/memory/GCEnterFrame.h"

namespace tbgc {

namespace {

GC* currentCollector()
{
    GCEnterFrame* frame = GCEnterFrame::current();
    return frame ? frame->gc() : nullptr;
}

} // namespace

void setAllocationObserver(GCAllocationObserver* observer)
{
    GC* gc = currentCollector();
    if (!gc)
        return;
    // A null observer skips this test, so replacing an installed observer takes two calls: null
    // first, then the new one.
    if (observer && gc->allocationObserver())
        return;
    gc->setAllocationObserverSlot(observer);
}

GCAllocationObserver* getAllocationObserver()
{
    GC* gc = currentCollector();
    return gc ? gc->allocationObserver() : nullptr;
}

void observeAllocation(const void* item, size_t size)
{
    if (GCAllocationObserver* observer = getAllocationObserver())
        observer->recordAllocation(item, size);
}

void observeDeallocation(const void* item, size_t size)
{
    if (GCAllocationObserver* observer = getAllocationObserver())
        observer->recordDeallocation(item, size);
}

bool observedObjectLives(const void* object)
{
    // Null is ruled out before the block header is read. A clear bit gives false even while the
    // memory is still allocated.
    return object && (GCBlockHeader::of(object)->markByte(object) & kFinalizePending);
}

} // namespace tbgc
