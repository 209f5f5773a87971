/*
 * Reports creations, resizes and frees of memory to the telemetry stream. recordEvent puts each
 * creation or resize in a fixed buffer with its time and stack id; flushEvents later works out
 * object types and sizes and writes the records, while frees are written at once. m_live maps an
 * address to its pending event and, once that is sent, to a marked type word; recordDeallocation
 * and objectSizeChanged act on which of the two they find. Distinct call stacks are stored once
 * and sent as a map of ids. Flags such as m_recording and m_sampling keep the tracer's own work
 * from being recorded.
 */
#include "runtime/telemetry/AllocationTracer.h"

#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/telemetry/Telemetry.h"
#include "runtime/telemetry/TelemetryRecords.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tapestry {

namespace {

// The live table holds a pending event, or, once the creation was sent, the object's type word with
// bit 2 set (events are 8-aligned; type words are vtables or carry tag 1 or 2).
constexpr uintptr_t kSentBit = 4;
// A type word of 0 still gives the entry 4, so a sent object without a type is not taken for an
// absent one.
void* sentEntry(uintptr_t typeWord) { return reinterpret_cast<void*>(typeWord | kSentBit); }
bool isSent(const void* entry) { return (reinterpret_cast<uintptr_t>(entry) & kSentBit) != 0; }
uintptr_t sentType(const void* entry) { return reinterpret_cast<uintptr_t>(entry) & ~kSentBit; }
constexpr const char* kInternalObject = "[Internal Object]";

TelemetryRecordClass& allocationRecordClass()
{
    static TelemetryRecordClass c(".memory.objectAllocation", { "time", "id", "size", "stackid", "type" });
    return c;
}

TelemetryRecordClass& reallocationRecordClass()
{
    static TelemetryRecordClass c(".memory.reallocation", { "time", "id", "size", "stackid" });
    return c;
}

TelemetryRecordClass& deallocationRecordClass()
{
    static TelemetryRecordClass c(".memory.deallocation", { "time", "id" });
    return c;
}

// The peer knows an object by the low 32 bits of its address.
uint32_t objectId(const void* address) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)); }

// ".memory.objectAllocation", ".memory.reallocation" (no type) and ".memory.deallocation" (time and
// id only).
class AllocationRecord final : public TelemetryRecord {
public:
    AllocationRecord(TelemetryRecordClass& cls, uint64_t time, const void* address, uint32_t size, uint32_t stackId,
        const char* type)
        : m_class(cls)
        , m_time(time)
        , m_id(objectId(address))
        , m_size(size)
        , m_stackId(stackId)
        , m_type(type)
    {
    }
    AmfClass* amfClass() override { return &m_class; }
    void writeSealedMembers(Amf3Writer& writer) override
    {
        // The values must follow the order of the names given to the record class: two for a free,
        // four for a resize, five for a creation.
        writer.writeUnsigned64(m_time);
        writer.writeUInt(m_id);
        if (&m_class == &deallocationRecordClass())
            return;
        writer.writeUInt(m_size);
        writer.writeUInt(m_stackId);
        if (&m_class == &allocationRecordClass())
            writer.writeString(m_type);
    }

private:
    TelemetryRecordClass& m_class;
    uint64_t m_time;
    uint32_t m_id;
    uint32_t m_size;
    uint32_t m_stackId;
    const char* m_type;
};

// Caps instead of wrapping: 4 GiB plus 16 bytes gives 4294967295, where a plain cast would give
// 16.
uint32_t clampSize(size_t size) { return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size); }

} // namespace

// Of the collector's five phase hooks, the start of a collection, the start of a reap and each
// reaped object flush the pending events (the end of each phase has nothing left to resolve).
class AllocationTracer::CollectorHooks final : public tbgc::GCObserver {
public:
    CollectorHooks(tbgc::GC* gc, AllocationTracer& tracer)
        : tbgc::GCObserver(gc)
        , m_tracer(tracer)
    {
    }
    void beforeSweep() override { m_tracer.flushEvents(); }
    void beforeReap() override { m_tracer.flushEvents(); }
    void objectReaped(void*) override { m_tracer.flushEvents(); }

private:
    AllocationTracer& m_tracer;
};

AllocationTracer::AllocationTracer(AllocationTracerVm& vm, tbgc::GC* collector)
    : TelemetrySampler(vm)
    , m_tracerVm(vm)
{
    tbgc::setAllocationObserver(this);
    // Without a collector argument the one of the current GC frame is used; with neither there are
    // no hooks, and events wait for another flush.
    if (!collector) {
        tbgc::GCEnterFrame* frame = tbgc::GCEnterFrame::current();
        collector = frame ? frame->gc() : nullptr;
    }
    if (collector)
        m_collectorHooks = std::make_unique<CollectorHooks>(collector, *this);
}

AllocationTracer::~AllocationTracer()
{
    // The hooks go first, so no collector phase can flush into a tracer being torn down.
    m_collectorHooks.reset();
    stop();
    if (tbgc::getAllocationObserver() == this)
        tbgc::setAllocationObserver(nullptr);
}

void AllocationTracer::sample()
{
    m_sampling = true;
    TelemetrySampler::sample();
    m_sampling = false;
}

void AllocationTracer::flush()
{
    if (m_samplerFlushing)
        return;
    // While this is set, recordEvent refuses events and flushEvents leaves out the method name and
    // stack id maps.
    m_samplerFlushing = true;
    TelemetrySampler::flush();
    m_samplerFlushing = false;
}

void AllocationTracer::stop()
{
    TelemetrySampler::stop();
    stopTraces();
    if (m_internalTracesActive) {
        m_internalTracesActive = false;
        m_internals.clear();
    }
}

void AllocationTracer::startTraces(Telemetry* telemetry)
{
    if (!this->telemetry())
        setTelemetry(telemetry);
    if (m_tracesActive)
        return;
    m_tracesActive = true;
    // Each failure undoes the steps before it, so tracing is left on only with both a stack block
    // and an event buffer.
    if (!addStackBlock()) {
        m_tracesActive = false;
        return;
    }
    m_events.reset(new (std::nothrow) Event[kMaxEvents]);
    if (!m_events) {
        m_stackBlocks.clear();
        m_stackBlock = nullptr;
        m_tracesActive = false;
        return;
    }
    m_eventCount = 0;
    if (!m_internalTracesActive)
        tbgc::GCHeap::instance()->setProfilerHooks(true);
    m_countTarget = nullptr;
}

void AllocationTracer::startInternalTraces(Telemetry* telemetry, int32_t threshold)
{
    if (!this->telemetry())
        setTelemetry(telemetry);
    if (!m_internalTracesActive) {
        m_internalTracesActive = true;
        if (!m_tracesActive)
            tbgc::GCHeap::instance()->setProfilerHooks(true);
    }
    // Set on each call, so a repeated start only changes the threshold.
    m_threshold = threshold;
}

void AllocationTracer::stopTraces()
{
    if (!m_tracesActive)
        return;
    m_tracesActive = false;
    m_live.clear();
    m_owners.clear();
    m_counted.clear();
    m_events.reset();
    m_eventCount = 0;
    // m_nextStackId is left alone, so a later start does not reuse ids the peer may know.
    m_stackIds.clear();
    m_stackBlocks.clear();
    m_stackBlocks.shrink_to_fit();
    m_stackBlock = nullptr;
    m_stackEnd = m_stackSentEnd = 0;
    m_countTarget = nullptr;
}

bool AllocationTracer::addStackBlock()
{
    std::unique_ptr<uint32_t[]> block(new (std::nothrow) uint32_t[kStackBlockWords]);
    if (!block)
        return false;
    m_stackBlocks.push_back(std::move(block));
    m_stackBlock = m_stackBlocks.back().get();
    // The words below kStackScratchWords are working space for stackIdFor. Both marks start above
    // them, so a new block has nothing to send.
    m_stackEnd = m_stackSentEnd = kStackScratchWords;
    return true;
}

// Frames 5 and 7 sum to 12, and 2 ^ 768 is 770; shifted right by 3 that is 96, with the count in
// the top bits. The sum ignores frame order, so 7 and 5 hash alike and StackRecordEqual tells them
// apart.
size_t AllocationTracer::StackRecordHash::operator()(const uint32_t* record) const
{
    uint32_t count = record[0];
    uint32_t sum = 0;
    for (uint32_t i = 1; i <= count; ++i)
        sum += record[i];
    return ((count ^ (sum << 6)) >> 3) | (count << 29);
}

bool AllocationTracer::StackRecordEqual::operator()(const uint32_t* a, const uint32_t* b) const
{
    return a[0] == b[0] && std::equal(a + 1, a + 1 + a[0], b + 1);
}

bool AllocationTracer::stackIdFor(uint32_t& id)
{
    int32_t ids[kMaxFrames];
    uint32_t depth = methodIdsOfStack(ids);
    if (depth == 0) {
        id = 0;
        return true;
    }
    if (!m_stackBlock)
        return false;
    uint32_t count = std::min(depth, kMaxFrames);
    // The stack is built in scratch words, count first, so the lookup allocates nothing and a
    // known stack uses no record space.
    uint32_t* scratch = m_stackBlock;
    scratch[0] = count;
    for (uint32_t i = 0; i < count; ++i)
        scratch[i + 1] = static_cast<uint32_t>(ids[i]);
    auto found = m_stackIds.find(scratch);
    if (found != m_stackIds.end()) {
        id = found->second;
        return true;
    }
    if (m_stackEnd + count + 1 > kStackBlockWords) {
        // The block is full: what it holds goes to the peer before the next block starts.
        sendMethodNameMap();
        sendStackIdMap();
        if (!addStackBlock()) {
            stopTraces();
            return false;
        }
        // scratch still points into the previous block, which m_stackBlocks keeps alive, so the
        // stack can be carried over.
        std::copy(scratch, scratch + count + 1, m_stackBlock);
    }
    uint32_t* record = m_stackBlock + m_stackEnd;
    std::copy(m_stackBlock, m_stackBlock + count + 1, record);
    m_stackEnd += count + 1;
    id = m_nextStackId++;
    // The key points into the block, so blocks must stay until m_stackIds is cleared. Frames 5 and
    // 7 take three words: 2, 5, 7.
    m_stackIds.emplace(record, id);
    return true;
}

void AllocationTracer::sendStackIdMap()
{
    if (!m_stackBlock)
        return;
    Telemetry* stream = telemetry();
    if (m_stackEnd > m_stackSentEnd && stream && stream->isStreaming())
        stream->writeValue(".memory.stackIdMap", m_stackBlock + m_stackSentEnd, m_stackEnd - m_stackSentEnd);
    m_stackSentEnd = m_stackEnd;
}

bool AllocationTracer::recordEvent(Kind kind, const void* address, size_t size, uintptr_t typeWord, const char* name)
{
    if (!m_tracesActive || m_recording || m_samplerFlushing || m_sampling || !telemetry())
        return false;
    // Set while the event is built, so an allocation made on the way cannot take the same slot.
    m_recording = true;
    if (m_eventCount >= kMaxEvents)
        flushEvents();
    if (!m_events || m_eventCount >= kMaxEvents) {
        m_recording = false;
        return false;
    }
    uint64_t time = telemetry()->elapsedMicros();
    uint32_t stackId = 0;
    // stackIdFor can end in stopTraces, which frees the buffer, so nothing may be written after it
    // fails.
    if (!stackIdFor(stackId) || !m_events) {
        m_recording = false;
        return false;
    }
    Event& event = m_events[m_eventCount];
    // A word tagged 1 or 2 keeps its tag but takes the current toplevel as its pointer: tag 2 with
    // toplevel 0x5000 gives 0x5002. A vtable word has tag 0 and stays as it is.
    if (kind == NewObject && (typeWord & 7) && (typeWord & 7) <= 2)
        typeWord = m_tracerVm.currentToplevel() | (typeWord & 7);
    if (kind == NewObject || kind == Named) {
        void* pending = m_live.get(address);
        if (pending && !isSent(pending) && kind == NewObject) {
            // The address was taken again before the flush: the older object's size is known now.
            auto* older = static_cast<Event*>(pending);
            older->size = sizeOf(*older);
            older->freed = true;
        }
        m_live.put(address, &event);
    }
    event.kind = kind;
    event.time = time;
    event.typeWord = name ? 0 : typeWord;
    // The zero fill and the bound of one less than the array keep the name terminated; a longer
    // label is cut.
    std::memset(event.name, 0, sizeof(event.name));
    if (name)
        std::strncpy(event.name, name, sizeof(event.name) - 1);
    event.address = address;
    event.size = clampSize(size);
    event.stackId = stackId;
    event.freed = false;
    ++m_eventCount;
    m_recording = false;
    return true;
}

// A size of 0 means not yet known unless freed is set. An event the live table points to is
// measured as an object by its type, any other by the block at its address.
uint32_t AllocationTracer::sizeOf(const Event& event)
{
    if (event.size || event.freed)
        return event.size;
    void* pending = m_live.get(event.address);
    if (pending == &event)
        return clampSize(m_tracerVm.objectSize(event.address, event.typeWord));
    return clampSize(m_tracerVm.blockSize(event.address));
}

void AllocationTracer::flushEvents()
{
    if (!m_events || m_flushingEvents || !telemetry())
        return;
    if (m_eventCount == 0) {
        if (!m_samplerFlushing) {
            sendMethodNameMap();
            sendStackIdMap();
        }
        return;
    }
    m_flushingEvents = true;
    // recordEvent flushes with m_recording already set, so the old value is put back at the end.
    bool recording = m_recording;
    m_recording = true;
    Telemetry* stream = telemetry();
    bool streaming = stream->isStreaming();
    for (uint32_t i = 0; i < m_eventCount; ++i) {
        Event& event = m_events[i];
        switch (event.kind) {
        case NewObject: {
            // Read before sizeOf: true for an object freed or replaced before this flush. Its
            // creation is still reported, but the table and its memory are left alone.
            bool sized = event.size || event.freed;
            uint32_t size = sizeOf(event);
            std::string type = m_tracerVm.describeType(event.typeWord);
            if (streaming) {
                AllocationRecord record(allocationRecordClass(), event.time, event.address, size, event.stackId,
                    type.empty() ? "[Unknown]" : type.c_str());
                stream->writeValueObject(".memory.newObject", &record);
            }
            if (!sized) {
                if (m_live.get(event.address) == &event)
                    m_live.put(event.address, sentEntry(event.typeWord));
                // The sent mark is stored before this visit, since associateNativeBlock ignores an
                // owner without it.
                m_tracerVm.visitDynamicTable(event.address, event.typeWord);
            }
            break;
        }
        case Resize:
            if (streaming) {
                AllocationRecord record(
                    reallocationRecordClass(), event.time, event.address, event.size, event.stackId, nullptr);
                stream->writeValueObject(".memory.updateObject", &record);
            }
            break;
        case Internal:
            if (streaming) {
                AllocationRecord record(
                    allocationRecordClass(), event.time, event.address, event.size, event.stackId, kInternalObject);
                stream->writeValueObject(".memory.newObject", &record);
            }
            // An address freed meanwhile is gone from the table and is not put back.
            if (m_internals.get(event.address))
                m_internals.put(event.address, sentEntry(0));
            break;
        case Named:
            if (streaming) {
                AllocationRecord record(
                    allocationRecordClass(), event.time, event.address, event.size, event.stackId, event.name);
                stream->writeValueObject(".memory.newObject", &record);
            }
            if (m_live.get(event.address) == &event)
                m_live.put(event.address, sentEntry(0));
            break;
        }
    }
    m_eventCount = 0;
    if (!m_samplerFlushing) {
        sendMethodNameMap();
        sendStackIdMap();
    }
    m_recording = recording;
    m_flushingEvents = false;
}

// Until endCounting, recordAllocation adds to the caller's counter instead of recording events, so
// the counter must stay valid that long.
void AllocationTracer::beginCounting(uint32_t* counter)
{
    if (!m_tracesActive)
        return;
    m_counted.clear();
    m_countTarget = counter;
}

void AllocationTracer::endCounting()
{
    if (!m_tracesActive)
        return;
    m_counted.clear();
    m_countTarget = nullptr;
}

void AllocationTracer::recordAllocation(const void* item, size_t size)
{
    if ((!m_internalTracesActive && !m_countTarget) || m_recording || m_samplerFlushing || m_sampling)
        return;
    if (m_countTarget) {
        *m_countTarget += clampSize(size);
        // The size is kept by address for the later free to subtract; 0 is stored as 1 because
        // null would read as no entry.
        m_counted.put(item, reinterpret_cast<void*>(size ? size : 1));
        return;
    }
    // A negative threshold acts as 0. With 256, a block of 255 bytes is skipped and one of 256 is
    // recorded.
    if (size < static_cast<size_t>(std::max(m_threshold, 0)))
        return;
    // Only a recorded event enters the table, so a refused one sends no delete record later.
    if (recordEvent(Internal, item, size, 0, kInternalObject))
        m_internals.put(item, const_cast<void*>(item));
}

void AllocationTracer::deleteRecord(const void* address)
{
    Telemetry* stream = telemetry();
    if (!stream || !stream->isStreaming())
        return;
    // Written at once, so a free can reach the peer before its buffered creation; the time field
    // gives the real order.
    AllocationRecord record(deallocationRecordClass(), stream->elapsedMicros(), address, 0, 0, nullptr);
    stream->writeValueObject(".memory.deleteObject", &record);
}

void AllocationTracer::recordDeallocation(const void* item, size_t size)
{
    void* live = m_live.get(item);
    void* internal = m_internals.get(item);
    if (!live && !internal) {
        if (m_countTarget) {
            // The subtraction stops at 0: a count of 100 less 150 gives 0 rather than wrapping.
            auto counted = reinterpret_cast<uintptr_t>(m_counted.remove(item, false));
            *m_countTarget -= std::min<uint32_t>(*m_countTarget, clampSize(counted));
        }
        m_owners.remove(item, true);
        return;
    }
    bool recording = m_recording;
    m_recording = true;
    if (live) {
        m_live.remove(item, true);
        if (!isSent(live)) {
            auto* pending = static_cast<Event*>(live);
            // The creation is still unsent, so the final size is stored now; after the free
            // flushEvents could not measure it.
            pending->size = clampSize(size);
            pending->freed = true;
        }
    }
    if (internal)
        m_internals.remove(item, true);
    deleteRecord(item);
    m_recording = recording;
}

void AllocationTracer::recordAllocationType(const void* object, uintptr_t typeWord)
{
    recordEvent(NewObject, object, 0, typeWord, nullptr);
}

void AllocationTracer::recordLabelledAllocation(const void* object, const char* label, size_t size)
{
    recordEvent(Named, object, size, 0, label ? label : "");
}

void AllocationTracer::objectSizeChanged(const void* object)
{
    if (!m_tracesActive || m_recording || m_samplerFlushing || m_sampling || m_flushingEvents)
        return;
    const void* ownerEntry = m_owners.get(object);
    const void* owner = ownerEntry ? ownerEntry : object;
    void* entry = m_live.get(owner);
    // A pending creation needs no resize event, as its size is measured at the flush.
    if (entry && isSent(entry)) {
        recordEvent(Resize, owner, m_tracerVm.objectSize(owner, sentType(entry)), 0, nullptr);
        flushEvents();
    } else if (ownerEntry) {
        m_owners.remove(object, true);
    }
}

void AllocationTracer::associateNativeBlock(const void* owner, const void* block)
{
    void* entry = m_live.get(owner);
    if (entry && isSent(entry))
        m_owners.put(block, const_cast<void*>(owner));
}

size_t AllocationTracer::memoryUsed() const
{
    size_t bytes = TelemetrySampler::memoryUsed() + sizeof(*this) - sizeof(TelemetrySampler);
    // Blocks and the event buffer count in full, however little of them is used.
    bytes += m_stackBlocks.size() * kStackBlockWords * sizeof(uint32_t);
    bytes += m_stackBlocks.capacity() * sizeof(m_stackBlocks[0]);
    if (m_events)
        bytes += kMaxEvents * sizeof(Event) + sizeof(uint32_t);
    for (const tbgc::PointerHashtable* table : { &m_live, &m_owners, &m_internals, &m_counted })
        bytes += size_t(table->capacity()) * 8;
    return bytes + m_stackIds.bucket_count() * 8 + m_stackIds.size() * 16;
}

} // namespace tapestry
