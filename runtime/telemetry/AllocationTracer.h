#pragma once

#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/foundation/memory/PointerHashtable.h"
#include "runtime/telemetry/TelemetrySampler.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tapestry {

// What the allocation tracer asks of its VM besides the sampler's questions.
class AllocationTracerVm : public TelemetrySamplerVm {
public:
    // "[object Name]" for a vtable type word, "[class String]" or "[class Namespace]" (the class
    // names of the toplevel in the word's other bits) for tags 1 and 2; empty for anything else.
    virtual std::string describeType(uintptr_t typeWord) = 0;
    // A live object's own report of the bytes it uses (its type word as the tracer was told it).
    virtual size_t objectSize(const void* object, uintptr_t typeWord) = 0;
    // The size of the memory block that holds the address.
    virtual size_t blockSize(const void* address) = 0;
    // Asks the object to report its dynamic property table (associateNativeBlock(object, table)).
    virtual void visitDynamicTable(const void* object, uintptr_t typeWord) = 0;
    // The running code's toplevel, as the upper bits of a tagged type word (0 when none).
    virtual uintptr_t currentToplevel() = 0;

protected:
    ~AllocationTracerVm() = default;
};

// The telemetry sampler with allocation traces: while "alloctraces" runs, every new script object,
// every named allocation and, with "allalloctraces", every internal allocation of at least the
// threshold is recorded with the id of the script stack that made it; the records go at the flush as
// ".memory.newObject" (type names and sizes resolved then), ".memory.updateObject" at once for a
// reported object that grew, and ".memory.deleteObject" at the free. Stacks are sent once each,
// numbered from 1, in ".memory.stackIdMap" (count, then the method ids). It is the collector's
// allocation observer (kind 2) of the thread that makes it, and it watches that thread's collector:
// before a collection, before a reap and at each reaped object it flushes its events, so that pending
// creations are sent, their types and sizes resolved while the objects still exist.
class AllocationTracer final : public TelemetrySampler, public tbgc::GCAllocationObserver {
public:
    static constexpr uint32_t kMaxEvents = 1000;
    static constexpr int32_t kDefaultThreshold = 1024;
    // Stacks are stored in blocks of this many 32-bit words (1,200,000 bytes); each block begins with
    // a scratch record of kStackScratchWords.
    static constexpr size_t kStackBlockWords = 300000;
    static constexpr size_t kStackScratchWords = kMaxFrames + 1;

    // The collector watched is the given one, else the one entered on the calling thread (none
    // without either).
    explicit AllocationTracer(AllocationTracerVm& vm, tbgc::GC* collector = nullptr);
    ~AllocationTracer() override;

    void sample() override;
    void flush() override;
    void stop() override;
    size_t memoryUsed() const override;

    void startTraces(Telemetry* telemetry);
    void startInternalTraces(Telemetry* telemetry, int32_t threshold);
    void stopTraces();
    bool tracesActive() const { return m_tracesActive; }
    void flushEvents();
    // What an operation allocates is added to the counter while counting runs.
    void beginCounting(uint32_t* counter);
    void endCounting();

    // ---- the allocation hooks ----
    int32_t observerKind() override { return kTelemetrySampler; }
    void recordAllocation(const void* item, size_t size) override;
    void recordDeallocation(const void* item, size_t size) override;
    void recordAllocationType(const void* object, uintptr_t typeWord) override;
    void objectSizeChanged(const void* object) override;
    void associateNativeBlock(const void* owner, const void* block) override;
    void recordLabelledAllocation(const void* object, const char* label, size_t size) override;

    uint32_t pendingEvents() const { return m_events ? m_eventCount : 0; }
    size_t stackBlockCount() const { return m_stackBlocks.size(); }

private:
    class CollectorHooks;
    enum Kind : uint32_t { NewObject = 0, Resize = 1, Internal = 2, Named = 3 };
    struct alignas(8) Event {
        uint32_t kind;
        uint32_t size; // 0: not known yet
        uintptr_t typeWord;
        char name[32];
        const void* address;
        uint32_t stackId;
        bool freed; // its object went before the flush: the size is the one given at the free
        uint64_t time;
    };

    // False when the event was not recorded.
    bool recordEvent(Kind kind, const void* address, size_t size, uintptr_t typeWord, const char* name);
    // The event's stack id (0 without a script stack); false when it cannot be stored.
    bool stackIdFor(uint32_t& id);
    void sendStackIdMap();
    uint32_t sizeOf(const Event& event);
    void deleteRecord(const void* address);
    bool addStackBlock();

    // A stored stack record (count, then the ids) as a key: hashed and compared by its contents.
    struct StackRecordHash {
        size_t operator()(const uint32_t* record) const;
    };
    struct StackRecordEqual {
        bool operator()(const uint32_t* a, const uint32_t* b) const;
    };

    AllocationTracerVm& m_tracerVm;
    std::unique_ptr<Event[]> m_events;
    uint32_t m_eventCount = 0;
    bool m_recording = false;
    bool m_flushingEvents = false;
    bool m_samplerFlushing = false;
    bool m_sampling = false;
    tbgc::PointerHashtable m_live { 1024 };
    tbgc::PointerHashtable m_owners { 1024 };
    tbgc::PointerHashtable m_internals { 1024 };
    bool m_tracesActive = false;
    bool m_internalTracesActive = false;
    int32_t m_threshold = kDefaultThreshold;
    // The stack blocks, the current one last: its scratch record, then the stored stacks one after
    // another (count, then the ids); the next free word and the first word not yet sent.
    std::vector<std::unique_ptr<uint32_t[]>> m_stackBlocks;
    uint32_t* m_stackBlock = nullptr;
    size_t m_stackEnd = 0;
    size_t m_stackSentEnd = 0;
    std::unordered_map<const uint32_t*, uint32_t, StackRecordHash, StackRecordEqual> m_stackIds;
    uint32_t m_nextStackId = 1;
    uint32_t* m_countTarget = nullptr;
    tbgc::PointerHashtable m_counted { 1024 };
    std::unique_ptr<CollectorHooks> m_collectorHooks;
};

} // namespace tapestry
