#pragma once

#include "runtime/foundation/memory/PointerHashtable.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/platform/SamplerThread.h"
#include "runtime/telemetry/Amf3.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tapestry {

class Telemetry;

// What the telemetry sampler asks of its script VM (the player's VM core gives it).
class TelemetrySamplerVm {
public:
    // Up to max identities of the current script frames, innermost first; answers the true depth, or
    // max + 1 when there are more. 0 while no script frame runs.
    virtual uint32_t captureFrames(const void** frames, uint32_t max) = 0;
    // The descriptive name of the method a frame identity stands for.
    virtual std::string methodName(const void* frame) = 0;
    // The VM's sample request: set by the timer thread, cleared by the sampler; the VM calls sample
    // at its next safe point while it is set.
    virtual void setSampleRequested(bool requested) = 0;
    // On a worker's VM the sampler serves the peer's connection (no frame loop does there).
    virtual bool onWorker() = 0;
    virtual void servicePeer() = 0;

protected:
    ~TelemetrySamplerVm() = default;
};

// The telemetry stream's statistical profiler: a timer thread ticks every millisecond and asks the
// VM for a sample; at its next safe point the VM calls sample, which records the script stack as
// numeric method ids (at most 128, the last -1 when deeper) with the ticks and tick times it stands
// for. flush sends ".sampler.sample" records, the names of new methods once in
// ".sampler.methodNameMap" (zero-terminated UTF-8, numbered from 1 across the stream) and the timer's
// interval statistics (".sampler.medianInterval" on change, ".sampler.averageInterval",
// ".sampler.maxInterval"). Samples flush by themselves at 1000 or a second after the last flush.
class TelemetrySampler : private mvmplus::SamplerTickTarget {
public:
    static constexpr uint32_t kMaxFrames = 128;
    static constexpr uint32_t kMaxGroups = 1000;
    static constexpr uint32_t kMaxTimes = 10000;
    static constexpr uint32_t kHistogramBuckets = 5000;

    explicit TelemetrySampler(TelemetrySamplerVm& vm);
    virtual ~TelemetrySampler();
    TelemetrySampler(const TelemetrySampler&) = delete;
    TelemetrySampler& operator=(const TelemetrySampler&) = delete;

    // The VM's safe-point call after a sample was requested (script thread).
    virtual void sample();
    virtual void flush();
    virtual void stop();
    virtual size_t memoryUsed() const;

    // Starts sampling into the stream (once); the timer thread ticks every 1000 microseconds.
    // Without a thread (startThread false) the ticks come from tick().
    void start(Telemetry* telemetry, bool startThread = true);
    bool started() const { return m_started; }
    // The current script stack depth, counted up to 129.
    uint32_t callDepth();
    void sendMethodNameMap();
    // The timer thread's tick (tests call it directly).
    void tick() override;

    uint64_t tickCount() const { return m_tickCount.load(std::memory_order_relaxed); }
    uint32_t pendingSamples() const;

protected:
    Telemetry* telemetry() const { return m_telemetry; }
    void setTelemetry(Telemetry* telemetry) { m_telemetry = telemetry; }
    TelemetrySamplerVm& vm() { return m_vm; }
    void servicePeerFromWorker();
    // The method ids of the current script stack, innermost first, into ids (room for kMaxFrames),
    // giving new methods the next ids and queueing their names; answers the true depth (kMaxFrames + 1
    // when deeper; 0 without a script frame).
    uint32_t methodIdsOfStack(int32_t* ids);

private:
    struct Group {
        int32_t ids[kMaxFrames];
        uint32_t depth;
        uint32_t ticks;
        uint64_t time;
    };
    struct Store {
        Group groups[kMaxGroups];
        uint32_t groupCount = 0;
        uint64_t times[kMaxTimes];
        uint32_t timeCount = 0;
    };

    void captureStack(Group& group);
    uint32_t takeTicks(uint32_t& count);
    uint64_t medianInterval() const;

    TelemetrySamplerVm& m_vm;
    Telemetry* m_telemetry = nullptr;
    std::unique_ptr<AmfByteStream> m_nameBuffer;
    tbgc::PointerHashtable m_methodIds { 16 };
    int32_t m_nextMethodId = 1;
    const void* m_frames[kMaxFrames + 1] = {};
    std::unique_ptr<Store> m_store;
    bool m_started = false;
    mutable TMutex m_lock;
    uint32_t m_pendingTicks = 0;
    uint64_t m_lastMedian = 0;
    uint64_t m_lastFlushTime = 0;
    uint64_t m_ticksAtLastFlush = 0;
    // The tick recorder's state: written under the lock by the timer thread, read by flush.
    std::atomic<uint64_t> m_tickCount { 0 };
    std::atomic<uint64_t> m_minInterval { UINT64_MAX };
    std::atomic<uint64_t> m_maxInterval { 0 };
    std::unique_ptr<std::atomic<uint64_t>[]> m_histogram;
    std::unique_ptr<uint64_t[]> m_ring;
    uint32_t m_ringPosition = 0;
    mvmplus::SamplerThread* m_tickThread = nullptr;
};

} // namespace tapestry
