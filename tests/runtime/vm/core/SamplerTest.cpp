#include "runtime/vm/core/Sampler.h"
#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/foundation/memory/GCBlockHeader.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "tests/runtime/vm/core/CoreTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace mvmplus::test {
namespace {

// An observer that records what it is told.
class RecordingObserver final : public tbgc::GCAllocationObserver {
public:
    int32_t observerKind() override { return kTelemetrySampler; }
    void recordAllocation(const void* item, size_t size) override { allocations.push_back({ item, size }); }
    void recordDeallocation(const void* item, size_t size) override { frees.push_back({ item, size }); }
    struct Report {
        const void* item;
        size_t size;
        bool operator==(const Report&) const = default;
    };
    std::vector<Report> allocations;
    std::vector<Report> frees;
};

class SamplerTest : public CoreTest {
protected:
    ~SamplerTest() override { tbgc::setAllocationObserver(nullptr); }
    static const void* key(uintptr_t hash) { return reinterpret_cast<const void*>(hash * 8); }
};

TEST_F(SamplerTest, TheFirstObserverInstalledStaysUntilTheSlotIsCleared)
{
    RecordingObserver first;
    RecordingObserver second;
    EXPECT_EQ(tbgc::getAllocationObserver(), nullptr);
    tbgc::setAllocationObserver(&first);
    tbgc::setAllocationObserver(&second);
    EXPECT_EQ(tbgc::getAllocationObserver(), &first);
    EXPECT_EQ(f.gc->allocationObserver(), &first);
    int item = 0;
    tbgc::observeAllocation(&item, 16);
    tbgc::observeDeallocation(&item, 0);
    EXPECT_EQ(first.allocations, (std::vector<RecordingObserver::Report> { { &item, 16 } }));
    EXPECT_EQ(first.frees, (std::vector<RecordingObserver::Report> { { &item, 0 } }));
    EXPECT_TRUE(second.allocations.empty());

    // A thread without an enter frame reaches no collector: every hook does nothing there.
    std::thread([&] {
        tbgc::setAllocationObserver(nullptr);
        EXPECT_EQ(tbgc::getAllocationObserver(), nullptr);
        tbgc::observeAllocation(&item, 8);
    }).join();
    EXPECT_EQ(tbgc::getAllocationObserver(), &first);
    EXPECT_EQ(first.allocations.size(), 1u);

    tbgc::setAllocationObserver(nullptr);
    EXPECT_EQ(tbgc::getAllocationObserver(), nullptr);
    tbgc::setAllocationObserver(&second);
    EXPECT_EQ(tbgc::getAllocationObserver(), &second);
}

TEST_F(SamplerTest, TheCoresSamplerObservesItsCollectorAndTurnsTheProfilingHooksOn)
{
    tbgc::GCHeap::instance()->setProfilerHooks(false);
    Sampler* sampler = core->createSampler();
    EXPECT_EQ(core->createSampler(), sampler);
    EXPECT_EQ(core->vmSampler(), sampler);
    EXPECT_EQ(core->sampler(), sampler);
    EXPECT_TRUE(tbgc::GCHeap::instance()->profilerHooks());
    EXPECT_EQ(tbgc::getAllocationObserver(), sampler);
    EXPECT_EQ(tbgc::getAllocationObserver()->observerKind(), 1);
    EXPECT_TRUE(sampler->samplingAllowed());
    EXPECT_EQ(sampler->nextAllocationId(), 1u);
    EXPECT_EQ(sampler->allocationIds().capacity(), 1024u);

    // Collections and allocations run through the observer and the sweep hooks.
    for (int i = 0; i < 100; ++i)
        latin1("sampled");
    f.gc->collect();
    uint32_t count = 7;
    EXPECT_EQ(sampler->getSamples(count), nullptr);
    EXPECT_EQ(count, 0u);
    // The pre-sweep walk of an empty buffer without an overflow discards nothing.
    EXPECT_EQ(sampler->sampleGeneration(), 0u);

    // The core's destructor clears the slot and deletes the sampler.
    delete core;
    core = nullptr;
    EXPECT_EQ(f.gc->allocationObserver(), nullptr);
    EXPECT_EQ(f.gc->sampler(), nullptr);
    core = new TestMvmCore(f.gc);
}

TEST_F(SamplerTest, ASamplerDoesNotReplaceAnotherObserverNorRemoveItWhenDestroyed)
{
    RecordingObserver other;
    tbgc::setAllocationObserver(&other);
    auto* sampler = new Sampler(core);
    EXPECT_EQ(tbgc::getAllocationObserver(), &other);
    delete sampler;
    EXPECT_EQ(tbgc::getAllocationObserver(), &other);

    // A sampler that lost its slot to a later observer leaves that one installed.
    tbgc::setAllocationObserver(nullptr);
    sampler = new Sampler(core);
    EXPECT_EQ(tbgc::getAllocationObserver(), sampler);
    tbgc::setAllocationObserver(nullptr);
    tbgc::setAllocationObserver(&other);
    delete sampler;
    EXPECT_EQ(tbgc::getAllocationObserver(), &other);
}

TEST_F(SamplerTest, AReportedReleaseDropsTheAllocationId)
{
    Sampler* sampler = core->createSampler();
    int a = 0;
    int b = 0;
    sampler->allocationIds().put(&a, 5);
    tbgc::observeDeallocation(&b, 0);
    EXPECT_EQ(sampler->allocationIds().find(&a), 5u);
    tbgc::observeDeallocation(&a, 4);
    EXPECT_EQ(sampler->allocationIds().find(&a), 0u);
    // Removed with shrinking allowed: the emptied table is rebuilt at half its size.
    EXPECT_EQ(sampler->allocationIds().count(), 0u);
    EXPECT_EQ(sampler->allocationIds().capacity(), 512u);
}

TEST_F(SamplerTest, StoppingDiscardsTheSamplesOnlyWhileSamplingIsAllowed)
{
    Sampler* sampler = core->createSampler();
    sampler->stopSampling();
    EXPECT_EQ(sampler->sampleGeneration(), 1u);
    sampler->clearSamples();
    EXPECT_EQ(sampler->sampleGeneration(), 2u);
    sampler->configure(false, true);
    EXPECT_FALSE(sampler->samplingAllowed());
    EXPECT_TRUE(sampler->autoStart());
    sampler->stopSampling();
    EXPECT_EQ(sampler->sampleGeneration(), 2u);

    sampler->requestSample();
    EXPECT_TRUE(sampler->samplePending());
    sampler->sampleIfDue();
    EXPECT_FALSE(sampler->samplePending());
}

TEST_F(SamplerTest, PseudoFrameNamesAreKeptWhileSamplingIsAllowed)
{
    Sampler* sampler = core->createSampler();
    sampler->addPseudoFrameName("[render]");
    sampler->addPseudoFrameName("[render]");
    String* render = sampler->pseudoFrameName("[render]");
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render, core->internConstantString("[render]"));
    EXPECT_EQ(sampler->pseudoFrameName("[io]"), nullptr);
    sampler->configure(false, false);
    sampler->addPseudoFrameName("[io]");
    EXPECT_EQ(sampler->pseudoFrameName("[io]"), nullptr);
}

class SamplingTest : public SamplerTest {
protected:
    SamplingTest() { sampler = core->createSampler(); }
    ~SamplingTest() override { sampler->stopSampling(); }
    std::vector<Sampler::SampleRecord> samples()
    {
        uint32_t count = 0;
        const uint8_t* position = sampler->getSamples(count);
        std::vector<Sampler::SampleRecord> out;
        Sampler::SampleRecord sample;
        while (sampler->readSample(position, sample))
            out.push_back(sample);
        EXPECT_EQ(out.size(), count);
        return out;
    }
    // A tick of the timer thread, taken at the next checkpoint.
    void checkpointAt(uint64_t micros)
    {
        clock.setMonotonicMicros(micros);
        sampler->requestSample();
        sampler->sampleIfDue();
    }

    tapestry::VirtualClock clock { 1000000, 0 };
    Sampler* sampler = nullptr;
};

// 5.4 ms without a checkpoint: the method entry then takes 5 time samples 1 ms apart ending at that
// moment, and the next sample stays on the same millisecond grid. Each carries the call stack.
TEST_F(SamplingTest, ElapsedMillisecondsGiveTimeSamplesOnOneGrid)
{
    sampler->startSampling();
    ASSERT_TRUE(sampler->isSampling());
    ASSERT_NE(sampler->tickThread(), nullptr);
    checkpointAt(1000500);
    EXPECT_TRUE(samples().empty()) << "no call stack, no sample";
    String* name = core->internConstantString("[test]");
    CallStackNode frame(core, name);
    clock.setMonotonicMicros(1000000);
    sampler->clearSamples();
    sampler->startSampling();
    checkpointAt(1005400);
    EXPECT_EQ(samples().size(), 1u) << "the first sample after a clear is one";
    checkpointAt(1010800);
    std::vector<Sampler::SampleRecord> taken = samples();
    ASSERT_EQ(taken.size(), 6u);
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_EQ(taken[i].type, Sampler::kTimeSample);
        EXPECT_EQ(taken[i].time, 1006800 + (i - 1) * 1000) << i;
        ASSERT_EQ(taken[i].depth, 1u);
        EXPECT_EQ(taken[i].frames[0].method, 1u) << "a pseudo frame";
        EXPECT_EQ(taken[i].frames[0].env, reinterpret_cast<uintptr_t>(name));
    }
    // The grid point after a clear is the clock's whole millisecond, 1005000; after the five it is
    // 1010000, so 2.1 ms later two samples are due.
    checkpointAt(1012100);
    taken = samples();
    ASSERT_EQ(taken.size(), 8u);
    EXPECT_EQ(taken[6].time, 1011100u);
    EXPECT_EQ(taken[7].time, 1012100u);
    checkpointAt(1013050);
    EXPECT_EQ(samples().size(), 9u) << "a millisecond after the grid point 1012000";
    sampler->requestSample();
    EXPECT_EQ(samples().size(), 9u) << "a pending tick waits for the checkpoint";
}

// With internal allocations off a script object still gives one new-object sample and an internal
// allocation none; its free gives a deleted-object sample and clears the new-object sample's object.
TEST_F(SamplingTest, NewAndDeletedObjectSamples)
{
    // A collected object made before sampling starts stands for the sampled one.
    String* object = core->newStringLatin1("object", 6);
    sampler->startSampling();
    int internal = 0;
    sampler->recordAllocation(&internal, 64);
    EXPECT_TRUE(samples().empty());
    sampler->recordAllocationType(object, 0x1230);
    std::vector<Sampler::SampleRecord> taken = samples();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].type, Sampler::kNewObjectSample);
    EXPECT_EQ(taken[0].object, object);
    EXPECT_EQ(taken[0].typeWord, 0x1230u);
    uint64_t uid = taken[0].uid;
    EXPECT_NE(uid, 0u);
    EXPECT_EQ(sampler->allocationIds().find(object), uid);

    // Once its destructor has run, before its memory is freed, the sample no longer gives it.
    uint8_t& mark = tbgc::GCBlockHeader::of(object)->markByte(object);
    mark &= ~tbgc::kFinalizePending;
    EXPECT_EQ(samples()[0].object, nullptr);
    mark |= tbgc::kFinalizePending;

    sampler->recordDeallocation(object, 24);
    taken = samples();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].object, nullptr) << "the new-object sample no longer refers to it";
    EXPECT_EQ(taken[1].type, Sampler::kDeletedObjectSample);
    EXPECT_EQ(taken[1].uid, uid);
    EXPECT_EQ(taken[1].size, 24u);
    sampler->recordDeallocation(&internal, 64);
    EXPECT_EQ(samples().size(), 2u) << "an object without a uid is not recorded";

    // With internal allocations on, the hook's allocation sample becomes the new-object sample.
    sampler->setSampleInternalAllocs(true);
    sampler->recordAllocation(&internal, 64);
    sampler->recordAllocation(object, 32);
    sampler->recordAllocationType(object, 0x4560);
    taken = samples();
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[2].type, Sampler::kAllocationSample);
    EXPECT_EQ(taken[2].typeWord, 3u) << "not known yet";
    EXPECT_EQ(taken[3].type, Sampler::kNewObjectSample);
    EXPECT_EQ(taken[3].size, 32u);
    EXPECT_EQ(taken[3].typeWord, 0x4560u);
}

// Strings and namespaces have no vtable: their new-object samples carry tag 1 and 2 in the type word.
TEST_F(SamplingTest, StringsAndNamespacesAreSampledByTheirTags)
{
    ASSERT_EQ(tbgc::getAllocationObserver(), sampler);
    sampler->startSampling();
    String* text = core->newStringLatin1("sampled", 7);
    Namespace* space = core->newNamespace(text, 0);
    bool sawText = false, sawSpace = false;
    for (const Sampler::SampleRecord& sample : samples()) {
        ASSERT_EQ(sample.type, Sampler::kNewObjectSample);
        if (sample.object == text)
            sawText = (sample.typeWord & 7) == tbgc::GCAllocationObserver::kStringType;
        if (sample.object == space)
            sawSpace = (sample.typeWord & 7) == tbgc::GCAllocationObserver::kNamespaceType;
    }
    EXPECT_TRUE(sawText);
    EXPECT_TRUE(sawSpace);
}

TEST_F(SamplingTest, ClearKeepsSamplingStopFreesAndPauseKeepsTheBuffer)
{
    String* object = core->newStringLatin1("object", 6);
    sampler->startSampling();
    sampler->recordAllocationType(object, 8);
    sampler->recordAllocationType(object, 8);
    sampler->recordAllocationType(object, 16);
    EXPECT_EQ(sampler->keptTypeCount(), 2u) << "each vtable named is kept once";
    sampler->clearSamples();
    EXPECT_EQ(sampler->keptTypeCount(), 0u) << "a clear lets the vtables go";
    EXPECT_TRUE(sampler->isSampling());
    EXPECT_TRUE(samples().empty());
    sampler->recordAllocationType(object, 8);
    EXPECT_EQ(samples().size(), 1u);

    sampler->pauseSampling();
    EXPECT_FALSE(sampler->isSampling());
    sampler->recordAllocationType(object, 8);
    EXPECT_EQ(samples().size(), 1u) << "nothing while paused";
    sampler->startSampling();
    sampler->recordAllocationType(object, 8);
    EXPECT_EQ(samples().size(), 2u) << "appended to the same buffer";

    sampler->stopSampling();
    uint32_t count = 0;
    EXPECT_EQ(sampler->getSamples(count), nullptr);
    EXPECT_EQ(sampler->tickThread(), nullptr);
    sampler->startSampling();
    EXPECT_TRUE(samples().empty()) << "a start after a stop begins an empty buffer";
}

TEST_F(SamplerTest, AllocationIdsAreReplacedAndRemovedOnce)
{
    AllocationIdTable table(1024);
    table.put(key(1), 7);
    table.put(key(1), 9);
    EXPECT_EQ(table.find(key(1)), 9u);
    EXPECT_EQ(table.count(), 1u);
    EXPECT_EQ(table.deleted(), 0u);
    EXPECT_EQ(table.remove(key(2), true), 0u);
    EXPECT_EQ(table.count(), 1u);
    EXPECT_EQ(table.remove(key(1), false), 9u);
    EXPECT_EQ(table.remove(key(1), false), 0u);
    EXPECT_EQ(table.find(key(1)), 0u);
    // Reinserted, the key takes the tombstone on its probe path.
    table.put(key(1), 3);
    EXPECT_EQ(table.deleted(), 0u);
    EXPECT_EQ(table.count(), 1u);
    EXPECT_EQ(table.findSlot(key(1)), 1u);
}

TEST_F(SamplerTest, AllocationIdTablesGrowAtThreeQuartersCountingTombstones)
{
    AllocationIdTable table(1024);
    // Keys 8 * i hash to slot i.
    for (uintptr_t i = 1; i <= 768; ++i)
        table.put(key(i), i);
    EXPECT_EQ(table.capacity(), 1024u);
    table.put(key(769), 769);
    EXPECT_EQ(table.capacity(), 2048u);
    EXPECT_EQ(table.count(), 769u);
    for (uintptr_t i = 1; i <= 769; ++i)
        ASSERT_EQ(table.find(key(i)), i);

    // 768 slots used, 700 of them tombstones: a key whose path meets a tombstone takes it ...
    AllocationIdTable crowded(1024);
    for (uintptr_t i = 1; i <= 768; ++i)
        crowded.put(key(i), i);
    for (uintptr_t i = 1; i <= 700; ++i)
        crowded.remove(key(i), false);
    crowded.put(key(1024 + 5), 1);
    EXPECT_EQ(crowded.capacity(), 1024u);
    EXPECT_EQ(crowded.deleted(), 699u);
    EXPECT_EQ(crowded.findSlot(key(1024 + 5)), 5u);
    // ... one whose path meets none rebuilds the table at half its size (69 live keys).
    crowded.put(key(900), 2);
    EXPECT_EQ(crowded.capacity(), 512u);
    EXPECT_EQ(crowded.deleted(), 0u);
    EXPECT_EQ(crowded.count(), 70u);
    EXPECT_EQ(crowded.find(key(1024 + 5)), 1u);
    EXPECT_EQ(crowded.find(key(768)), 768u);
}

TEST_F(SamplerTest, AllocationIdTablesShrinkToHalfButNeverBelowSixteenSlots)
{
    AllocationIdTable small(16);
    for (uintptr_t i = 1; i <= 5; ++i)
        small.put(key(i), i);
    small.remove(key(1), true);
    EXPECT_EQ(small.deleted(), 1u);
    // 3 live keys: rebuilt at 16, every tombstone dropped.
    small.remove(key(2), true);
    EXPECT_EQ(small.capacity(), 16u);
    EXPECT_EQ(small.deleted(), 0u);
    EXPECT_EQ(small.count(), 3u);

    AllocationIdTable table(32);
    for (uintptr_t i = 1; i <= 8; ++i)
        table.put(key(i), i);
    table.remove(key(1), true);
    EXPECT_EQ(table.capacity(), 32u);
    // 6 live keys: 30 < 32.
    table.remove(key(2), true);
    EXPECT_EQ(table.capacity(), 16u);
    EXPECT_EQ(table.count(), 6u);
    for (uintptr_t i = 3; i <= 8; ++i)
        EXPECT_EQ(table.find(key(i)), i);
}

} // namespace
} // namespace mvmplus::test
