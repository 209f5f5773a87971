#pragma once

#include "runtime/foundation/containers/GCList.h"
#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/memory/PointerHashtable.h"
#include "runtime/foundation/memory/SamplerHooks.h"
#include "runtime/vm/core/AllocationIdTable.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace mvmplus {

class MvmCore;
class String;
struct SamplerThread;

// The VM sampler of a core (MvmCore::createSampler): the allocation observer of the core's
// collector (kind 1) and the collector's sampler hooks, with the bookkeeping of sampled objects:
// the id of every live object whose allocation was recorded, the place of each new-object sample's
// object pointer, and the labels of pseudo frames. A root of the core's collector: the whole object
// is scanned, so allocate it with new. Used by the threads that work in the core's collector; the
// tick thread only sets takeSample.
//
// Its samples live in one buffer (256 MB, or the largest power-of-two share of it down to 1 MB
// that can be had), each 8-aligned: a 64-bit time in microseconds of the monotonic clock, a type
// word (kTimeSample, kNewObjectSample, kDeletedObjectSample, kAllocationSample), and for all but a
// deleted-object sample the depth and the frames of the core's call stack, innermost first (a
// SampleFrame each: natural 64-bit words, read back only by readSample); then the object part: uid,
// address (0 once the object is freed), type word (3 until known) and size for new-object and
// allocation samples, uid and size for a deleted-object sample. A full buffer stops sampling. The
// vtables that type words of the buffer name stay alive until the samples are cleared or stopped, so
// that a sample's type can be read after its object died.
class Sampler final : public tbgc::GCRoot, public tbgc::GCAllocationObserver, public tbgc::Sampler {
public:
    static constexpr uint32_t kTimeSample = 0x55555555;
    static constexpr uint32_t kNewObjectSample = 0xAAAAAAAA;
    static constexpr uint32_t kDeletedObjectSample = 0xDDDDDDDD;
    static constexpr uint32_t kAllocationSample = 0xEEEEEEEE;
    static constexpr size_t kLargestBuffer = size_t(256) << 20;
    static constexpr size_t kSmallestBuffer = size_t(1) << 20;

    // A frame of a sample: a script frame's method info, its environment and file and its line; a
    // pseudo frame's method is 1 and its env the interned name.
    struct SampleFrame {
        uintptr_t method;
        uintptr_t env;
        uintptr_t file;
        int64_t line;
    };
    // One sample as readSample decodes it.
    struct SampleRecord {
        uint64_t time = 0;
        uint32_t type = 0;
        uint32_t depth = 0;
        const SampleFrame* frames = nullptr;
        uint64_t uid = 0;
        const void* object = nullptr;
        uintptr_t typeWord = 0;
        uint64_t size = 0;
    };

    // Turns the heap's profiling hooks on (for good) and installs the sampler as the observer of the
    // constructing thread's current collector unless one is installed there already.
    explicit Sampler(MvmCore* core);
    // Stops sampling and uninstalls the observer only when it is still this sampler.
    ~Sampler() override;
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    // ---- the allocation observer ----
    int32_t observerKind() override { return kVmSampler; }
    // Recorded only while samplingAllowed.
    void recordAllocation(const void* item, size_t size) override;
    void recordDeallocation(const void* item, size_t size) override;
    // Recorded only while samplingAllowed.
    void recordAllocationType(const void* object, uintptr_t typeWord) override;

    // ---- the collector's sampler hooks ----
    uintptr_t entryState() override { return 0; }
    void pause() override { }
    void resume(uintptr_t) override { }
    // 0: no sample buffer to label.
    uint32_t label(const char* text) override;
    void endLabel(uint32_t) override { }
    void sampleIfDue() override { sampleElapsedTime(); }

    // ---- switches and samples ----
    // The player's settings "MW3Sampling" and "MW3AutoStartSampling".
    void configure(bool samplingAllowed, bool autoStart);
    bool samplingAllowed() const { return m_samplingAllowed; }
    bool autoStart() const { return m_autoStart; }
    bool isSampling() const { return m_sampling; }
    // The buffer start (null when none) and, through count, the number of samples.
    const uint8_t* getSamples(uint32_t& count) const;
    uint64_t sampleGeneration() const { return m_sampleGeneration; }
    // Starts (or, after a pause, resumes) sampling: the buffer when there is none (no buffer to be
    // had disables sampling for good), the clock's grid from now, the tick thread once.
    void startSampling();
    // Keeps the buffer and the tick thread; no new samples until the next start.
    void pauseSampling();
    // Discards the samples (the buffer is freed, the tick thread stopped); nothing unless allowed.
    void stopSampling();
    // Empties the buffer and the new-object slots; the allocation ids stay.
    void clearSamples();
    void setSampleInternalAllocs(bool on) { m_sampleInternalAllocs = on; }
    bool sampleInternalAllocs() const { return m_sampleInternalAllocs; }
    // The sample at position (a pointer into the buffer from getSamples or the last call), and the
    // position after it; false at the end of the buffer's contents. A new-object sample's object is
    // null unless the collector still holds it (its destructor has not run).
    bool readSample(const uint8_t*& position, SampleRecord& sample) const;
    // The tick thread's record while one runs.
    const SamplerThread* tickThread() const { return m_tickThread; }
    // Set by the tick thread when a timed sample is due; taken by sampleElapsedTime.
    void requestSample() { m_takeSample.store(1, std::memory_order_relaxed); }
    bool samplePending() const { return m_takeSample.load(std::memory_order_relaxed) != 0; }
    // The checkpoint: with a tick pending and a call stack, one time sample per elapsed millisecond
    // since the last (at least one), on the millisecond grid of the first.
    void sampleElapsedTime();

    // ---- pseudo frames ----
    // Interns the label and keeps it (once) while samplingAllowed.
    void addPseudoFrameName(const char* label);
    // The kept string of a label already interned, else null.
    String* pseudoFrameName(const char* label);

    // ---- the bookkeeping of sampled objects ----
    // The allocation is recorded (when sampling): a new id for the item; 0 when nothing was recorded.
    uint64_t recordAllocationSample(const void* item, size_t size, bool callbackAllowed, bool force);
    // The release of a recorded item: its id and its new-object slot go.
    void recordDeallocationSample(const void* item, size_t size);
    AllocationIdTable& allocationIds() { return m_allocationIds; }
    tbgc::PointerHashtable& sampleObjectSlots() { return m_sampleObjectSlots; }
    uint64_t nextAllocationId() const { return m_nextAllocationId; }

    // ---- collections ----
    // End of the core's pre-sweep work: a mark stack that overflowed in this collection discards the
    // samples.
    void presweep();
    void postsweep() { }

    // The number of distinct vtables kept for the type words of the buffer.
    uint32_t keptTypeCount() const { return m_sampleTypes.count(); }

private:
    // The vtables named by the type words of new-object samples, each once, in memory the collector
    // scans as a root: a sample's type word stays readable after its object died.
    class SampleTypes final : public tbgc::GCRoot {
    public:
        explicit SampleTypes(tbgc::GC* gc);
        void add(uintptr_t vtable);
        void clear();
        uint32_t count() const { return m_count; }

    private:
        tbgc::PointerHashtable m_known;
        std::vector<uintptr_t> m_words;
        uint32_t m_count = 0;
    };

    bool ensureSpace(bool callbackAllowed);
    void writeSampleHeader(uint32_t type, uint64_t time);
    void writeWord64(uint64_t value);
    static uint64_t nowMicros();

    MvmCore* m_core;
    RCList<String> m_pseudoFrameNames;
    uint64_t m_nextAllocationId = 1;
    uint64_t m_sampleGeneration = 0;
    uint8_t* m_samples = nullptr;
    uint8_t* m_currentSample = nullptr;
    uint8_t* m_lastAllocSample = nullptr;
    uint64_t m_lastSampleTime = 0;
    SamplerThread* m_tickThread = nullptr;
    AllocationIdTable m_allocationIds;
    tbgc::PointerHashtable m_sampleObjectSlots;
    SampleTypes m_sampleTypes;
    std::atomic<uint32_t> m_takeSample { 0 };
    uint32_t m_numSamples = 0;
    uint32_t m_samplesSize = 0;
    bool m_sampling = false;
    bool m_sampleInternalAllocs = false;
    [[maybe_unused]] bool m_inCallback = false;
    bool m_autoStart = false;
    bool m_samplingAllowed = true;
};

} // namespace mvmplus
