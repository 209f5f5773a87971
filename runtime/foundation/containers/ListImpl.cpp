#include "runtime/foundation/containers/ListImpl.h"

#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/platform/VmPlatform.h"

namespace mvmplus {

void crashHard() { fatalStop("guarded value does not match its check word"); }

void crashOnCorruptDataList() { fatalStop("guarded length of a data list does not match its check word"); }

namespace listdetail {

size_t storageBytes(uint64_t items, size_t itemSize, size_t headerSize)
{
    uint64_t bytes = items * itemSize + headerSize;
    if (items > UINT32_MAX || bytes > UINT32_MAX)
        tbgc::abortTooLarge();
    return static_cast<size_t>(bytes);
}

uint32_t grownCapacity(uint32_t length, uint32_t extra, size_t itemSize, size_t headerSize)
{
    uint64_t needed = uint64_t(length) + extra;
    if (needed > UINT32_MAX)
        needed = UINT32_MAX;
    uint64_t grown = needed + needed / 4;
    storageBytes(grown, itemSize, headerSize);
    return static_cast<uint32_t>(grown);
}

uint32_t initialCapacity(uint32_t requested, size_t itemSize)
{
    if (uint64_t(requested) * itemSize > (uint64_t(1) << 32))
        tbgc::abortTooLarge();
    return requested < kMinCapacity ? kMinCapacity : requested;
}

void checkLength(uint64_t length)
{
    if (length > kMaxLength)
        tbgc::abortTooLarge();
}

void reportToProfiler(tbgc::GC* gc, const void* header, size_t bytes)
{
    tbgc::GCAllocationObserver* observer = gc ? gc->allocationObserver() : nullptr;
    if (!observer)
        return;
    if (bytes)
        observer->recordAllocation(header, bytes);
    else
        observer->recordDeallocation(header, 0);
}

} // namespace listdetail

uint32_t TracedListData::capacity() const
{
    size_t bytes = tbgc::GCBlockHeader::of(this)->size;
    return static_cast<uint32_t>((bytes - sizeof(TracedListData)) / sizeof(uintptr_t));
}

} // namespace mvmplus
