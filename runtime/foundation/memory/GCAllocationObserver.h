#pragma once

#include <cstddef>

namespace tbgc {

// What a collector's allocation observer (a sampler) is told about memory held by objects. Every
// report has an empty default, so an observer overrides only what it records.
class GCAllocationObserver {
public:
    virtual ~GCAllocationObserver() = default;
    // 1 for the VM sampler, 2 for the telemetry sampler.
    virtual int observerKind() { return 0; }
    virtual void recordAllocation(const void* item, size_t size) { (void)item, (void)size; }
    // A block freed, or a byte-array buffer destroyed (size 0).
    virtual void recordDeallocation(const void* item, size_t size) { (void)item, (void)size; }
    virtual void recordAllocationType(const void* object, size_t typeWord) { (void)object, (void)typeWord; }
    // The memory an object owns changed (a byte array's storage, for one).
    virtual void objectSizeChanged(const void* object) { (void)object; }
    // A native block belongs to an owner.
    virtual void associateNativeBlock(const void* owner, const void* block) { (void)owner, (void)block; }
    virtual void recordLabelledAllocation(const void* object, const char* label, size_t size)
    {
        (void)object, (void)label, (void)size;
    }
};

} // namespace tbgc
