/*
 * Turns timer ticks into script stack samples and writes them to the telemetry stream in batches.
 * On the timer thread, tick counts itself under m_lock, puts its time in a ring and raises the
 * VM's sample request. On the script thread, sample joins the ticks pending since the last take
 * with the current stack as one group in the store; flush writes the groups out and empties the
 * store. start has to come before the first tick, because tick reads the ring entry before the
 * current position.
 */
#include "runtime/telemetry/TelemetrySampler.h"

#include "runtime/telemetry/Telemetry.h"
#include "runtime/telemetry/TelemetryRecords.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

TelemetryRecordClass& sampleRecordClass()
{
    // The names stand in the order in which writeSealedMembers writes the values, so the two have
    // to change together.
    static TelemetryRecordClass c("Sampler_sample", { "time", "numticks", "ticktimes", "callstack" });
    return c;
}

// "Sampler_sample": one stored sample with its tick times (or null) and its call stack (or null).
class SampleRecord final : public TelemetryRecord {
public:
    SampleRecord(uint64_t time, uint32_t ticks, AmfVector* tickTimes, AmfVector* callStack)
        : m_time(time)
        , m_ticks(ticks)
        , m_tickTimes(tickTimes)
        , m_callStack(callStack)
    {
    }
    AmfClass* amfClass() override { return &sampleRecordClass(); }
    void writeSealedMembers(Amf3Writer& writer) override
    {
        writer.writeUnsigned64(m_time);
        writer.writeUInt(m_ticks);
        if (m_tickTimes)
            writer.writeDoubleVector(m_tickTimes);
        else
            writer.writeNull();
        if (m_callStack)
            writer.writeUIntVector(m_callStack);
        else
            writer.writeNull();
    }

private:
    uint64_t m_time;
    uint32_t m_ticks;
    // The record takes no reference on either vector; whoever makes it keeps them alive until it
    // is written.
    AmfVector* m_tickTimes;
    AmfVector* m_callStack;
};

// A vector made for one record.
struct HeldVector {
    explicit HeldVector(uint8_t kind)
        : vector(new AmfVector(kind, true))
    {
        // The holder has its own reference for its scope, which keeps the vector alive for the
        // record that points to it.
        vector->addRef();
    }
    ~HeldVector() { vector->release(); }
    HeldVector(const HeldVector&) = delete;
    HeldVector& operator=(const HeldVector&) = delete;
    AmfVector* vector;
};

} // namespace

TelemetrySampler::TelemetrySampler(TelemetrySamplerVm& vm)
    : m_vm(vm)
    , m_histogram(new std::atomic<uint64_t>[kHistogramBuckets])
    , m_ring(new uint64_t[kMaxTimes])
{
    for (uint32_t i = 0; i < kHistogramBuckets; ++i)
        m_histogram[i].store(0, std::memory_order_relaxed);
}

// A virtual call in a destructor runs this class's stop, even for a derived object, so the timer
// thread is told to stop before the ring and histogram go.
TelemetrySampler::~TelemetrySampler() { stop(); }

void TelemetrySampler::start(Telemetry* telemetry, bool startThread)
{
    // The stream pointer is replaced even while sampling runs; the rest of the setup is skipped
    // until stop has cleared m_started.
    m_telemetry = telemetry;
    if (!telemetry || m_started)
        return;
    m_store = std::make_unique<Store>();
    m_lastMedian = 0;
    m_vm.setSampleRequested(false);
    {
        CriticalSectionGuard guard(&m_lock);
        m_pendingTicks = 0;
        m_tickCount.store(0, std::memory_order_relaxed);
        // The start time stands in for the tick before the first one, so the first interval has
        // something to be measured from.
        m_ring[0] = telemetry->elapsedMicros();
        m_ringPosition = 1;
        m_minInterval.store(UINT64_MAX, std::memory_order_relaxed);
        m_maxInterval.store(0, std::memory_order_relaxed);
        for (uint32_t i = 0; i < kHistogramBuckets; ++i)
            m_histogram[i].store(0, std::memory_order_relaxed);
    }
    m_lastFlushTime = telemetry->elapsedMicros();
    m_ticksAtLastFlush = 0;
    // The thread comes after the reset of the ring and counters, since its first tick may arrive
    // at once.
    if (startThread)
        m_tickThread = mvmplus::startTelemetrySamplerThread(1000, this);
    m_started = true;
}

void TelemetrySampler::tick()
{
    // takeTicks clears the request and the pending count under the same lock, so a tick is either
    // taken whole or leaves both set for the next sample.
    CriticalSectionGuard guard(&m_lock);
    m_vm.setSampleRequested(true);
    ++m_pendingTicks;
    m_tickCount.fetch_add(1, std::memory_order_relaxed);
    uint64_t now = m_telemetry ? m_telemetry->elapsedMicros() : 0;
    // After start the position stays between 1 and kMaxTimes, so the previous tick is at position
    // - 1 even at the wrap: at 10000, entry 9999 is read first, then the new time goes to index 0
    // and the position becomes 1.
    uint64_t interval = now - m_ring[m_ringPosition - 1];
    if (m_ringPosition == kMaxTimes)
        m_ringPosition = 0;
    m_ring[m_ringPosition++] = now;
    if (interval < m_minInterval.load(std::memory_order_relaxed))
        m_minInterval.store(interval, std::memory_order_relaxed);
    if (interval > m_maxInterval.load(std::memory_order_relaxed))
        m_maxInterval.store(interval, std::memory_order_relaxed);
    // There is one bucket per microsecond, and the last one also takes all intervals of 4999 and
    // longer.
    m_histogram[std::min<uint64_t>(interval, kHistogramBuckets - 1)].fetch_add(1, std::memory_order_relaxed);
}

// The caller holds m_lock. The count adds up over repeated calls, while the result is capped at
// what the ring can hold: 12000 pending ticks give a count of 12000 but 10000 times.
uint32_t TelemetrySampler::takeTicks(uint32_t& count)
{
    count += m_pendingTicks;
    m_vm.setSampleRequested(false);
    m_pendingTicks = 0;
    return std::min(count, kMaxTimes);
}

void TelemetrySampler::sample()
{
    if (!m_store || !m_telemetry)
        return;
    // Asking for no frames still tells zero from more, which is enough to see whether script runs.
    if (m_vm.captureFrames(m_frames, 0) == 0) {
        // No script runs: the ticks counted meanwhile are dropped.
        CriticalSectionGuard guard(&m_lock);
        m_vm.setSampleRequested(false);
        m_pendingTicks = 0;
        return;
    }
    uint32_t ticks = 0;
    m_lock.lock();
    uint32_t m = takeTicks(ticks);
    // These times do not fit, so the store is emptied first. The lock is released meanwhile so
    // that stream output does not hold up the timer thread. Ticks that arrive in that time are
    // added by the second take, and m stays within kMaxTimes, which an empty store can hold.
    if (m_store->timeCount + m > kMaxTimes) {
        m_lock.unlock();
        flush();
        servicePeerFromWorker();
        m_lock.lock();
        m = takeTicks(ticks);
    }
    // The last m tick times of the ring, oldest first.
    uint32_t from = (m_ringPosition + kMaxTimes - m) % kMaxTimes;
    // With the position at 3 and m at 5, from is 9998 and the entries read are 9998, 9999, 0, 1
    // and 2.
    for (uint32_t i = 0; i < m; ++i)
        m_store->times[m_store->timeCount++] = m_ring[(from + i) % kMaxTimes];
    m_lock.unlock();
    // There is a free group here, because a sample that fills the last one flushes before it
    // returns.
    Group& group = m_store->groups[m_store->groupCount++];
    captureStack(group);
    group.ticks = ticks;
    group.time = m_telemetry->elapsedMicros();
    if (m_store->groupCount >= kMaxGroups) {
        flush();
        servicePeerFromWorker();
    }
    if (group.time - m_lastFlushTime > 1000000) {
        flush();
        servicePeerFromWorker();
    }
}

uint32_t TelemetrySampler::methodIdsOfStack(int32_t* ids)
{
    uint32_t depth = m_vm.captureFrames(m_frames, kMaxFrames);
    uint32_t count = std::min(depth, kMaxFrames);
    for (uint32_t i = 0; i < count; ++i) {
        auto id = static_cast<int32_t>(reinterpret_cast<intptr_t>(m_methodIds.get(m_frames[i])));
        // An id of 0 means the frame has no entry yet, which is why numbering starts at 1.
        if (!id) {
            id = m_nextMethodId++;
            m_methodIds.put(m_frames[i], reinterpret_cast<void*>(static_cast<intptr_t>(id)));
            if (!m_nameBuffer)
                m_nameBuffer = std::make_unique<AmfByteStream>(std::make_shared<AmfContext>());
            std::string name = m_vm.methodName(m_frames[i]);
            // The extra byte is the terminating zero that separates the names. They are queued in
            // the order their ids are given, so a reader can number them by counting.
            m_nameBuffer->write(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1);
        }
        ids[i] = id;
    }
    // At a depth of 129 the loop fills 128 ids and the last is then overwritten, leaving 127 real
    // ones and the mark.
    if (depth > kMaxFrames)
        ids[kMaxFrames - 1] = -1;
    return depth;
}

void TelemetrySampler::captureStack(Group& group)
{
    uint32_t depth = methodIdsOfStack(group.ids);
    group.depth = std::min(depth, kMaxFrames);
}

uint32_t TelemetrySampler::callDepth() { return m_vm.captureFrames(m_frames, kMaxFrames); }

uint32_t TelemetrySampler::pendingSamples() const { return m_store ? m_store->groupCount : 0; }

uint64_t TelemetrySampler::medianInterval() const
{
    uint64_t ticks = m_tickCount.load(std::memory_order_relaxed);
    if (ticks < 101)
        return 1000;
    uint64_t half = ticks / 2;
    uint64_t sum = 0;
    uint64_t bucket = std::min<uint64_t>(m_minInterval.load(std::memory_order_relaxed), kHistogramBuckets - 1);
    // No bucket below the shortest interval is filled, so the walk starts there and ends where
    // half the ticks are reached. With 200 ticks, 40 of them in bucket 999 and 70 in bucket 1000,
    // the sum passes 100 at 1000, which is the answer.
    for (; bucket < kHistogramBuckets - 1; ++bucket) {
        sum += m_histogram[bucket].load(std::memory_order_relaxed);
        if (sum >= half)
            break;
    }
    return bucket;
}

void TelemetrySampler::flush()
{
    if (!m_store || !m_telemetry)
        return;
    uint64_t now = m_telemetry->elapsedMicros();
    uint64_t elapsed = now - m_lastFlushTime;
    m_lastFlushTime = now;
    if (m_store->groupCount == 0)
        return;
    // The store keeps the groups' tick times back to back, so offset has to advance by the same
    // capped count that sample stored, even for a group that is not written.
    uint32_t offset = 0;
    for (uint32_t g = 0; g < m_store->groupCount; ++g) {
        const Group& group = m_store->groups[g];
        uint32_t m = std::min(group.ticks, kMaxTimes);
        if (m_telemetry->isStreaming()) {
            HeldVector times(kAmfDoubleVector);
            for (uint32_t i = 0; i < m; ++i)
                times.vector->doubles.push_back(static_cast<double>(m_store->times[offset + i]));
            HeldVector stack(kAmfUIntVector);
            for (uint32_t i = 0; i < group.depth; ++i)
                stack.vector->uints.push_back(static_cast<uint32_t>(group.ids[i]));
            SampleRecord record(group.time, group.ticks, m ? times.vector : nullptr, stack.vector);
            m_telemetry->writeValueObject(".sampler.sample", &record);
        }
        offset += m;
    }
    m_store->groupCount = 0;
    m_store->timeCount = 0;
    // The names follow the samples, so a record can carry an id whose name comes just after it.
    sendMethodNameMap();
    uint64_t median = medianInterval();
    if (median && median != m_lastMedian) {
        m_telemetry->writeValue(".sampler.medianInterval", median);
        m_lastMedian = median;
    }
    uint64_t ticks = m_tickCount.load(std::memory_order_relaxed);
    // With 1000000 microseconds elapsed and 980 new ticks the average is 1020; without new ticks
    // it is 0, which also avoids a division by zero.
    uint64_t average = ticks != m_ticksAtLastFlush ? elapsed / (ticks - m_ticksAtLastFlush) : 0;
    m_ticksAtLastFlush = ticks;
    m_telemetry->writeValue(".sampler.averageInterval", average);
    m_telemetry->writeValue(".sampler.maxInterval", m_maxInterval.exchange(0, std::memory_order_relaxed));
}

void TelemetrySampler::sendMethodNameMap()
{
    if (!m_nameBuffer || !m_nameBuffer->length())
        return;
    if (m_telemetry && m_telemetry->isStreaming())
        m_telemetry->writeValue(".sampler.methodNameMap", m_nameBuffer->bytes(), m_nameBuffer->length());
    m_nameBuffer->reset();
}

void TelemetrySampler::servicePeerFromWorker()
{
    if (!m_vm.onWorker() || !m_telemetry)
        return;
    m_telemetry->writeTime(".player.workerpoll");
    m_vm.servicePeer();
}

void TelemetrySampler::stop()
{
    if (m_started) {
        if (m_tickThread)
            mvmplus::stopTelemetrySamplerThread(m_tickThread);
        m_tickThread = nullptr;
        m_started = false;
        // Groups not yet flushed are dropped here. Without a store, later calls of sample and
        // flush return at once.
        m_store.reset();
    }
    // This comes after the timer thread is stopped, since a tick would raise the request again.
    m_vm.setSampleRequested(false);
}

size_t TelemetrySampler::memoryUsed() const
{
    // The histogram and the ring are allocated outside the object, so they are added to its own
    // size.
    size_t bytes = sizeof(*this) + kHistogramBuckets * sizeof(uint64_t) + kMaxTimes * sizeof(uint64_t);
    if (m_nameBuffer)
        bytes += sizeof(AmfByteStream) + m_nameBuffer->capacity();
    if (m_store)
        bytes += sizeof(Store);
    return bytes + size_t(m_methodIds.capacity()) * 8;
}

} // namespace tapestry
