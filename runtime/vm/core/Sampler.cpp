#include "runtime/vm/core/Sampler.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/platform/SamplerThread.h"
#include "runtime/vm/core/MvmCore.h"

#include <cstring>

namespace mvmplus {

namespace {

constexpr uint32_t kInitialTableCapacity = 1024;

} // namespace

Sampler::Sampler(MvmCore* core)
    : tbgc::GCRoot(core->gc())
    , m_core(core)
    , m_pseudoFrameNames(core->gc(), 128)
    , m_allocationIds(kInitialTableCapacity)
    , m_sampleObjectSlots(kInitialTableCapacity)
{
    tbgc::GCHeap::instance()->setProfilerHooks(true);
    tbgc::setAllocationObserver(this);
}

Sampler::~Sampler()
{
    stopSampling();
    if (tbgc::getAllocationObserver() == this)
        tbgc::setAllocationObserver(nullptr);
    m_sampleObjectSlots.clear();
    m_allocationIds.clear();
    m_pseudoFrameNames.destroy();
}

void Sampler::recordAllocation(const void* item, size_t size)
{
    if (m_samplingAllowed)
        recordAllocationSample(item, size, true, false);
}

void Sampler::recordDeallocation(const void* item, size_t size) { recordDeallocationSample(item, size); }

void Sampler::recordAllocationType(const void* object, uintptr_t typeWord)
{
    (void)object;
    (void)typeWord;
    // Turning the latest allocation sample into a new-object sample needs the sample records, which
    // are written only once sampling runs.
}

uint32_t Sampler::label(const char* text)
{
    (void)text;
    return 0;
}

void Sampler::configure(bool samplingAllowed, bool autoStart)
{
    m_samplingAllowed = samplingAllowed;
    m_autoStart = autoStart;
}

const uint8_t* Sampler::getSamples(uint32_t& count) const
{
    count = m_numSamples;
    return m_samples;
}

void Sampler::stopSampling()
{
    if (!m_samplingAllowed)
        return;
    if (m_samples)
        tbgc::sysFree(m_samples);
    m_samples = nullptr;
    if (m_tickThread)
        stopTelemetrySamplerThread(m_tickThread);
    m_tickThread = nullptr;
    m_sampling = false;
    m_numSamples = 0;
    m_samplesSize = 0;
    m_currentSample = nullptr;
    m_lastAllocSample = nullptr;
    m_lastSampleTime = 0;
    ++m_sampleGeneration;
}

void Sampler::clearSamples()
{
    m_currentSample = m_samples;
    m_numSamples = 0;
    m_lastSampleTime = 0;
    m_sampleObjectSlots.~PointerHashtable();
    new (&m_sampleObjectSlots) tbgc::PointerHashtable(kInitialTableCapacity);
    ++m_sampleGeneration;
}

void Sampler::sampleElapsedTime()
{
    // Timed samples are written only while sampling runs; the pending request is taken either way.
    m_takeSample.store(0, std::memory_order_relaxed);
}

void Sampler::addPseudoFrameName(const char* label)
{
    if (!m_samplingAllowed)
        return;
    String* name = m_core->internConstantString(label);
    if (m_pseudoFrameNames.indexOf(name) < 0)
        m_pseudoFrameNames.add(name);
}

String* Sampler::pseudoFrameName(const char* label)
{
    sampleIfDue();
    String* name = m_core->findInternedUTF8(label, static_cast<int32_t>(std::strlen(label)));
    return name && m_pseudoFrameNames.indexOf(name) >= 0 ? name : nullptr;
}

uint64_t Sampler::recordAllocationSample(const void* item, size_t size, bool callbackAllowed, bool force)
{
    (void)item;
    (void)size;
    (void)callbackAllowed;
    if (!m_sampling || (!force && !m_sampleInternalAllocs) || !m_samples)
        return 0;
    // Writing the allocation sample (and entering the item's id) needs the sample records.
    return 0;
}

void Sampler::recordDeallocationSample(const void* item, size_t size)
{
    (void)size;
    uint64_t id = m_allocationIds.find(item);
    if (m_samples)
        m_sampleObjectSlots.remove(item, true);
    if (id)
        m_allocationIds.remove(item, true);
}

void Sampler::presweep()
{
    // The new-object samples of the buffer name the types to keep; with no sample records written,
    // there is nothing to walk.
    if (m_core->gc()->markStackOverflowed())
        stopSampling();
}

} // namespace mvmplus
