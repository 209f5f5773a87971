#include "runtime/vm/core/Sampler.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/platform/PlatformClock.h"
#include "runtime/platform/SamplerThread.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <cstring>

namespace mvmplus {

namespace {

constexpr uint32_t kInitialTableCapacity = 1024;
// The type word of an allocation sample whose object's type is not known yet.
constexpr uintptr_t kUnknownType = 3;

uint32_t stackDepth(MvmCore* core)
{
    CallStackNode* node = core->callStack();
    return node ? static_cast<uint32_t>(node->depth()) : 0;
}

uint8_t* align8(uint8_t* position)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(position) + 7) & ~uintptr_t(7));
}

template <class T> T readAt(const uint8_t*& position)
{
    T value;
    std::memcpy(&value, position, sizeof(T));
    position += sizeof(T);
    return value;
}

} // namespace

Sampler::Sampler(MvmCore* core)
    : tbgc::GCRoot(core->gc())
    , m_core(core)
    , m_pseudoFrameNames(core->gc(), 128)
    , m_allocationIds(kInitialTableCapacity)
    , m_sampleObjectSlots(kInitialTableCapacity)
    , m_sampleTypes(core->gc())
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
    m_sampleTypes.clear();
    m_pseudoFrameNames.destroy();
}

// ---- the vtables of the samples ----

Sampler::SampleTypes::SampleTypes(tbgc::GC* gc)
    : tbgc::GCRoot(gc, nullptr, 0)
{
}

void Sampler::SampleTypes::add(uintptr_t vtable)
{
    if (!vtable || m_known.get(reinterpret_cast<const void*>(vtable)))
        return;
    if (m_count == m_words.size()) {
        // The words beyond the count stay 0; the root covers them all.
        m_words.resize(std::max<size_t>(64, m_words.size() * 2), 0);
        set(m_words.data(), m_words.size() * sizeof(uintptr_t));
    }
    m_words[m_count++] = vtable;
    m_known.put(reinterpret_cast<const void*>(vtable), reinterpret_cast<void*>(uintptr_t(1)));
}

void Sampler::SampleTypes::clear()
{
    set(nullptr, 0);
    std::vector<uintptr_t>().swap(m_words);
    m_known.clear();
    m_count = 0;
}

void Sampler::recordAllocation(const void* item, size_t size)
{
    if (m_samplingAllowed)
        recordAllocationSample(item, size, true, false);
}

void Sampler::recordDeallocation(const void* item, size_t size) { recordDeallocationSample(item, size); }

void Sampler::recordAllocationType(const void* object, uintptr_t typeWord)
{
    if (!m_sampling || !m_samplingAllowed)
        return;
    // A string's or namespace's tag goes with the running toplevel in the other bits.
    uintptr_t tag = typeWord & 7;
    if (tag == tbgc::GCAllocationObserver::kStringType || tag == tbgc::GCAllocationObserver::kNamespaceType)
        typeWord = (reinterpret_cast<uintptr_t>(MvmCore::currentToplevel()) & ~uintptr_t(7)) | tag;
    // Without internal allocations the object's allocation sample is written now.
    if (!m_sampleInternalAllocs && !recordAllocationSample(object, 0, true, true))
        return;
    // The object's allocation sample must be the buffer's last: it becomes its new-object sample,
    // with the same stack, uid and size.
    if (!m_lastAllocSample || !m_samples)
        return;
    const uint8_t* position = m_lastAllocSample;
    SampleRecord sample;
    if (!readSample(position, sample) || position != m_currentSample || sample.type != kAllocationSample
        || sample.object != object)
        return;
    uint8_t* end = m_currentSample;
    m_currentSample = m_lastAllocSample;
    writeSampleHeader(kNewObjectSample, sample.time);
    writeWord64(sample.uid);
    m_sampleObjectSlots.put(object, m_currentSample);
    writeWord64(reinterpret_cast<uintptr_t>(object));
    writeWord64(typeWord);
    writeWord64(sample.size);
    if ((typeWord & 7) == 0)
        m_sampleTypes.add(typeWord);
    if (m_currentSample < end)
        m_currentSample = end;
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

uint64_t Sampler::nowMicros() { return monotonicNanos() / 1000; }

void Sampler::startSampling()
{
    if (!m_samplingAllowed || m_sampling)
        return;
    if (!m_samples) {
        for (size_t size = kLargestBuffer; size >= kSmallestBuffer && !m_samples; size /= 2) {
            m_samples = static_cast<uint8_t*>(tbgc::sysAlloc(size, tbgc::kSysAllocCanFail));
            if (m_samples)
                m_samplesSize = static_cast<uint32_t>(size);
        }
        if (!m_samples) {
            // Without a buffer sampling never starts again.
            m_samplingAllowed = false;
            m_autoStart = false;
            return;
        }
        m_currentSample = m_samples;
        m_lastAllocSample = nullptr;
    }
    m_sampling = true;
    m_core->samplingChanged(true);
    m_lastSampleTime = nowMicros();
    if (!m_tickThread)
        m_tickThread = startSamplerTickThread(1, &m_takeSample);
}

void Sampler::pauseSampling()
{
    if (m_samplingAllowed && m_sampling) {
        m_sampling = false;
        m_core->samplingChanged(false);
    }
}

void Sampler::stopSampling()
{
    if (!m_samplingAllowed)
        return;
    if (m_tickThread)
        stopSamplerTickThread(m_tickThread);
    m_tickThread = nullptr;
    if (m_samples)
        tbgc::sysFree(m_samples);
    m_samples = nullptr;
    if (m_sampling)
        m_core->samplingChanged(false);
    m_sampling = false;
    m_numSamples = 0;
    m_samplesSize = 0;
    m_currentSample = nullptr;
    m_lastAllocSample = nullptr;
    m_lastSampleTime = 0;
    // The new-object slots pointed into the freed buffer.
    m_sampleObjectSlots.clear();
    m_sampleTypes.clear();
    ++m_sampleGeneration;
}

void Sampler::clearSamples()
{
    m_currentSample = m_samples;
    m_lastAllocSample = nullptr;
    m_numSamples = 0;
    m_lastSampleTime = 0;
    m_sampleObjectSlots.~PointerHashtable();
    new (&m_sampleObjectSlots) tbgc::PointerHashtable(kInitialTableCapacity);
    m_sampleTypes.clear();
    ++m_sampleGeneration;
}

bool Sampler::ensureSpace(bool)
{
    if (!m_samples)
        return false;
    // No callback can be set in this runtime: a full buffer stops sampling.
    size_t need = 64 + sizeof(SampleFrame) * stackDepth(m_core);
    if (m_samples + m_samplesSize >= m_currentSample + need)
        return true;
    stopSampling();
    return false;
}

void Sampler::writeWord64(uint64_t value)
{
    std::memcpy(m_currentSample, &value, sizeof(value));
    m_currentSample += sizeof(value);
}

void Sampler::writeSampleHeader(uint32_t type, uint64_t time)
{
    writeWord64(time ? time : nowMicros());
    std::memcpy(m_currentSample, &type, sizeof(type));
    m_currentSample += sizeof(type);
    if (type != kDeletedObjectSample) {
        uint32_t depth = stackDepth(m_core);
        std::memcpy(m_currentSample, &depth, sizeof(depth));
        m_currentSample += sizeof(depth);
        for (CallStackNode* node = m_core->callStack(); node && depth; node = node->next(), --depth) {
            SampleFrame frame {};
            if (node->name()) {
                frame.method = 1;
                frame.env = reinterpret_cast<uintptr_t>(node->name());
            } else {
                frame.method = reinterpret_cast<uintptr_t>(node->info());
                frame.env = reinterpret_cast<uintptr_t>(node->env());
                frame.file = reinterpret_cast<uintptr_t>(node->file());
            }
            frame.line = node->line();
            std::memcpy(m_currentSample, &frame, sizeof(frame));
            m_currentSample += sizeof(frame);
        }
    }
    m_currentSample = align8(m_currentSample);
}

bool Sampler::readSample(const uint8_t*& position, SampleRecord& sample) const
{
    if (!m_samples || !position || position < m_samples || position >= m_currentSample)
        return false;
    const uint8_t* at = position;
    sample = SampleRecord {};
    sample.time = readAt<uint64_t>(at);
    sample.type = readAt<uint32_t>(at);
    if (sample.type != kDeletedObjectSample) {
        sample.depth = readAt<uint32_t>(at);
        sample.frames = reinterpret_cast<const SampleFrame*>(at);
        at += sizeof(SampleFrame) * sample.depth;
    }
    at = align8(const_cast<uint8_t*>(at));
    if (sample.type == kNewObjectSample || sample.type == kAllocationSample) {
        sample.uid = readAt<uint64_t>(at);
        sample.object = reinterpret_cast<const void*>(readAt<uint64_t>(at));
        sample.typeWord = static_cast<uintptr_t>(readAt<uint64_t>(at));
        sample.size = readAt<uint64_t>(at);
        // An object the sweep has finalized but not yet freed is gone already.
        if (sample.type == kNewObjectSample && !tbgc::observedObjectLives(sample.object))
            sample.object = nullptr;
    } else if (sample.type == kDeletedObjectSample) {
        sample.uid = readAt<uint64_t>(at);
        sample.size = readAt<uint64_t>(at);
    }
    position = at;
    return true;
}

void Sampler::sampleElapsedTime()
{
    if (!m_takeSample.load(std::memory_order_relaxed))
        return;
    if (m_sampling) {
        uint64_t now = nowMicros();
        if (m_core->callStack()) {
            uint64_t count = m_lastSampleTime ? std::max<uint64_t>(1, (now - m_lastSampleTime) / 1000) : 1;
            for (uint64_t i = count; i-- > 0;) {
                if (!m_sampling || !ensureSpace(true))
                    break;
                writeSampleHeader(kTimeSample, now - i * 1000);
                ++m_numSamples;
            }
        }
        // The next sample stays on the millisecond grid of the last (after a clear, of the clock's).
        m_lastSampleTime = now - (now - m_lastSampleTime) % 1000;
    }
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
    String* name = m_core->findInternedUTF8(label, static_cast<int32_t>(std::strlen(label)));
    if (!name || m_pseudoFrameNames.indexOf(name) < 0)
        return nullptr;
    // The pending samples belong to the frames below the pseudo frame.
    sampleIfDue();
    return name;
}

uint64_t Sampler::recordAllocationSample(const void* item, size_t size, bool callbackAllowed, bool force)
{
    if (!m_samplingAllowed || !m_sampling || (!force && !m_sampleInternalAllocs))
        return 0;
    if (!ensureSpace(callbackAllowed))
        return 0;
    m_lastAllocSample = m_currentSample;
    writeSampleHeader(kAllocationSample, 0);
    uint64_t uid = m_nextAllocationId++;
    m_allocationIds.put(item, uid);
    writeWord64(uid);
    writeWord64(reinterpret_cast<uintptr_t>(item));
    writeWord64(kUnknownType);
    writeWord64(size);
    ++m_numSamples;
    return uid;
}

void Sampler::recordDeallocationSample(const void* item, size_t size)
{
    uint64_t id = m_allocationIds.find(item);
    if (id && ensureSpace(false)) {
        writeSampleHeader(kDeletedObjectSample, 0);
        writeWord64(id);
        writeWord64(size);
        ++m_numSamples;
    }
    if (m_samples) {
        // The new-object sample no longer refers to the object.
        if (void* place = m_sampleObjectSlots.get(item)) {
            std::memset(place, 0, sizeof(uint64_t));
            m_sampleObjectSlots.remove(item, true);
        }
    }
    if (id)
        m_allocationIds.remove(item, true);
}

void Sampler::presweep()
{
    if (m_core->gc()->markStackOverflowed())
        stopSampling();
}

} // namespace mvmplus
