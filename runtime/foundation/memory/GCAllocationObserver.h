#pragma once

#include <cstddef>
#include <cstdint>

namespace tbgc {

class GC;

// What a collector's allocation observer is told (one observer per collector, none by default):
// allocations and frees while the heap's profiling hooks are on, the types of new counted objects,
// and the memory reports of the builtin classes. The VM sampler (kind 1) and the telemetry sampler
// (kind 2) implement it.
class GCAllocationObserver {
public:
    static constexpr int32_t kVmSampler = 1;
    static constexpr int32_t kTelemetrySampler = 2;
    // The type words of objects without a vtable (the tag in the low 3 bits).
    static constexpr uintptr_t kStringType = 1;
    static constexpr uintptr_t kNamespaceType = 2;

    // 1 for the VM sampler, 2 for the telemetry sampler: objects that size themselves add what
    // only the VM sampler counts.
    virtual int32_t observerKind() = 0;
    // A block was allocated (the profiling hooks are on).
    virtual void recordAllocation(const void* item, size_t size) = 0;
    // A block was freed (size may be 0).
    virtual void recordDeallocation(const void* item, size_t size) = 0;
    // A counted object was constructed: the type word is its VTable for script objects, 1 for
    // strings, 2 for namespaces.
    virtual void recordAllocationType(const void* object, uintptr_t typeWord)
    {
        (void)object;
        (void)typeWord;
    }
    // The memory an object owns changed.
    virtual void objectSizeChanged(const void* object) { (void)object; }
    // A native block (a property table, list storage) belongs to the owner.
    virtual void associateNativeBlock(const void* owner, const void* block)
    {
        (void)owner;
        (void)block;
    }
    // An allocation that carries a memory label (".mem.xml.element", ".mem.bitmap.image" ...).
    virtual void recordLabelledAllocation(const void* object, const char* label, size_t size)
    {
        (void)object;
        (void)label;
        (void)size;
    }
    virtual ~GCAllocationObserver() = default;
};

// The hooks below reach the observer of the collector current on the calling thread (through the
// heap's enter frame of the thread); they do nothing when the heap, the frame, its collector or the
// observer is missing. The slot is a plain word, read and written without a lock.

// Installs the observer of the current collector unless one is installed already (the first
// installer wins); null clears the slot whoever installed it.
void setAllocationObserver(GCAllocationObserver* observer);
GCAllocationObserver* getAllocationObserver();
// Report to the current observer (the heap's allocation and free hooks).
void observeAllocation(const void* item, size_t size);
void observeDeallocation(const void* item, size_t size);
// An observed finalizable object still lives: its destructor has not run (a sweep may finalize an
// object some time before its memory is freed and reported).
bool observedObjectLives(const void* object);

} // namespace tbgc
