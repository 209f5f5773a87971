/*
 * Checks when the collector starts, advances and finishes its work, and what it reports while
 * doing so. Most tests build a GCFixture, allocate or set the policy's budgets directly, and then
 * read the sweep and increment counters. The budget tests rest on byte arithmetic from a starting
 * budget of 256 pages of 4096 bytes. The hook tests attach a telemetry sink and a sampler, and
 * detach them before those local objects go away.
 */
#include "GCTestSupport.h"
#include "runtime/foundation/memory/GCInternals.h"
#include "runtime/foundation/memory/SamplerHooks.h"
#include "runtime/platform/TelemetrySink.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tbgc {
namespace {

using test::GCFixture;

// Counts the spans reported to it by label.
class CountingSink : public tapestry::TelemetrySink {
public:
    CountingSink() { enabled = 1; }
    // A counter instead of a real clock: each reading is one higher than the last, so spans do not
    // depend on timing.
    uint64_t currentTime() override { return ++m_clock; }
    void reportSpan(const char* label, uint64_t, bool, int) override { ++counts[label]; }
    std::map<std::string, int> counts;

private:
    uint64_t m_clock = 0;
};

// Records the sampler hooks the collector calls.
class RecordingSampler : public Sampler {
public:
    // An arbitrary recognisable value. The collector has to hand it back to resume(), which the
    // hooks test checks.
    uintptr_t entryState() override { return 1234; }
    void pause() override { ++pauses; }
    void resume(uintptr_t state) override { resumedWith.push_back(state); }
    uint32_t label(const char* text) override
    {
        labels.emplace_back(text);
        // Taken after the append, so tokens start at 1 and 0 is not handed out.
        return uint32_t(labels.size());
    }
    void endLabel(uint32_t) override { ++labelsEnded; }
    void sampleIfDue() override { ++samples; }

    int pauses = 0;
    std::vector<uintptr_t> resumedWith;
    std::vector<std::string> labels;
    int labelsEnded = 0;
    int samples = 0;
};

TEST(CollectionPolicy, InitialBudgetsFollowTheLoadFactor)
{
    GCFixture f;
    const CollectionPolicy& policy = f.gc->policy();
    EXPECT_DOUBLE_EQ(policy.startFraction(), 0.6);
    EXPECT_DOUBLE_EQ(policy.allocationBudget, 256.0 * 4096);
    // 256 * 4096 is 1048576 bytes. The minor part is 0.6 of that cut to 629145, and the major part
    // is the remaining 419431.
    EXPECT_EQ(policy.minorBudgetStart, int32_t(256 * 4096 * 0.6));
    EXPECT_DOUBLE_EQ(policy.majorBudget, 256.0 * 4096 - policy.minorBudgetStart);
}

// Allocates 64 bytes at a time and notes the totals at which marking first starts and the first
// sweep is counted. The 8 MB cap ends the loop if no sweep comes, and finishedAt then stays 0 and
// fails the checks.
TEST(CollectionPolicy, MarkingStartsAndFinishesWithinTheBudgets)
{
    GCFixture f;
    const CollectionPolicy& policy = f.gc->policy();
    const double cycleBudget = 256.0 * 4096;
    const size_t startBudget = size_t(policy.minorBudgetStart);
    size_t allocated = 0;
    size_t markingStartedAt = 0;
    size_t finishedAt = 0;
    int32_t lastIncrementBudget = 0;
    // Garbage of 64-byte objects: nothing survives, so the sweep is the only thing that ends it.
    while (!finishedAt && allocated < 8 * 1024 * 1024) {
        // Read before the allocation, because the allocation itself may start marking; comparing
        // both states finds the exact request that did.
        bool wasMarking = f.gc->isMarking();
        if (wasMarking)
            lastIncrementBudget = policy.minorBudgetStart;
        f.gc->alloc(64, kGCContainsPointers);
        allocated += 64;
        if (!wasMarking && f.gc->isMarking() && !markingStartedAt)
            markingStartedAt = allocated;
        if (f.gc->sweepCount() == 1)
            finishedAt = allocated;
    }
    // The first marking starts when 0.6 of the 1 MB budget is used...
    EXPECT_GT(markingStartedAt, startBudget);
    // With a start budget of 629145, the only multiple of 64 within these bounds is 629184, the
    // first total above the budget.
    EXPECT_LE(markingStartedAt, startBudget + 64);
    // ...and the collection finishes once the whole budget is used, within one increment's budget.
    EXPECT_GE(double(finishedAt), cycleBudget);
    EXPECT_LE(double(finishedAt), cycleBudget + lastIncrementBudget + 64);
    EXPECT_GT(f.gc->markIncrementCount(), 0u);
}

TEST(CollectionPolicy, GreedyModeWorksOnEveryAllocation)
{
    GCConfig config;
    config.mode = 2;
    GCFixture f(config);
    CountingSink sink;
    f.gc->setTelemetry(&sink);
    // Sweeps made while the fixture was set up must not count, so the later check is relative to
    // this number.
    uint32_t sweeps = f.gc->sweepCount();
    for (int i = 0; i < 10; ++i)
        f.gc->alloc(32, 0);
    // The sink is declared after the fixture and so is destroyed first; the collector must not
    // keep a pointer to it.
    f.gc->setTelemetry(nullptr);
    EXPECT_EQ(sink.counts[".gc.CollectionWork"], 10);
    EXPECT_EQ(sink.counts[".gc.Collect"], 10);
    EXPECT_EQ(f.gc->sweepCount(), sweeps + 10);
    EXPECT_EQ(sink.spanDepth, 0);
}

TEST(CollectionPolicy, NoCollectionModeNeverCollects)
{
    GCConfig config;
    config.mode = 1;
    GCFixture f(config);
    // 50000 * 64 is 3.2 million bytes, about three times the starting budget of the default mode.
    // Neither this nor the explicit collect() below may cause a sweep.
    for (int i = 0; i < 50000; ++i)
        f.gc->alloc(64, 0);
    f.gc->collect();
    EXPECT_EQ(f.gc->sweepCount(), 0u);
    EXPECT_FALSE(f.gc->drcEnabled());
}

TEST(CollectionPolicy, StopTheWorldCollectsWithoutIncrements)
{
    GCConfig config;
    config.mode = 4;
    GCFixture f(config);
    // About 2.5 million bytes, enough to use up a 1 MB budget more than once.
    for (int i = 0; i < 40000; ++i)
        f.gc->alloc(64, 0);
    EXPECT_GE(f.gc->sweepCount(), 1u);
    EXPECT_EQ(f.gc->markIncrementCount(), 0u);
}

TEST(CollectionPolicy, CollectIfBudgetUsedHonoursAQuarterAtLeast)
{
    GCFixture f;
    CollectionPolicy& policy = f.gc->policy();
    struct Case {
        double usedFraction;
        double asked;
        bool collects;
    };
    // A request below a quarter is raised to a quarter: asking for 0.1 does nothing at 0.2 used
    // but collects at 0.3. Larger requests are taken as given, so 0.6 refuses at 0.5 and collects
    // at 0.7.
    for (const Case& c :
        { Case { 0.2, 0.1, false }, Case { 0.3, 0.1, true }, Case { 0.5, 0.6, false }, Case { 0.7, 0.6, true } }) {
        uint32_t sweeps = f.gc->sweepCount();
        // Set again for each case, since a collection in an earlier one may have moved the
        // budgets. With the minor budget at 0, the major budget alone holds what is left: 800000
        // of 1000000 means 0.2 used.
        policy.allocationBudget = 1000000;
        policy.majorBudget = 1000000 * (1 - c.usedFraction);
        policy.minorBudget = 0;
        f.gc->collectIfBudgetUsed(c.asked);
        EXPECT_EQ(f.gc->sweepCount() > sweeps, c.collects) << c.usedFraction << " " << c.asked;
    }
}

TEST(CollectionPolicy, DependentMemoryAndExplicitFreesMoveTheBudget)
{
    GCFixture f;
    CollectionPolicy& policy = f.gc->policy();
    int32_t before = policy.minorBudget;
    f.gc->addAllocatedBytes(1000, 0);
    EXPECT_EQ(policy.minorBudget, before - 1000);
    EXPECT_EQ(f.gc->dependentBytes(0), 1000u);
    f.gc->subtractAllocatedBytes(1000, 0);
    EXPECT_EQ(policy.minorBudget, before);
    EXPECT_EQ(f.gc->dependentBytes(0), 0u);
    // More dependent memory than the budget runs collection work.
    f.gc->addAllocatedBytes(size_t(before) + 1, 1);
    EXPECT_TRUE(f.gc->isMarking());
}

TEST(CollectionPolicy, LoadFactorReturnsHalfwayToTheBandAfterACheapCollection)
{
    GCFixture f;
    CollectionPolicy& policy = f.gc->policy();
    policy.loadFactor = 2.0;
    f.gc->startIncrementalMarking();
    // A long pause between the start and the end makes the collection cheap relative to the
    // elapsed time.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    f.gc->finishMarking(false, true);
    // Halfway from the 2.0 set above to 2.5, which is 2.25.
    EXPECT_DOUBLE_EQ(policy.loadFactor, (2.5 + 2.0) / 2);
}

TEST(CollectorHooks, SpansAndSamplerHooksOfACollection)
{
    GCFixture f;
    CountingSink sink;
    RecordingSampler sampler;
    // Leaves the fixture's scope first, so that the scope opened below is a fresh entry and the
    // sampler sees both its start and its end.
    f.scope.unlockWithoutEdgeWork();
    f.gc->setTelemetry(&sink);
    f.gc->setSampler(&sampler);
    {
        GCEnterScope scope(f.gc);
        EXPECT_EQ(sampler.pauses, 1);
        test::Counted* counted = new (f.gc) test::Counted();
        (void)counted;
        EXPECT_EQ(sampler.samples, 1) << "objects made with new are sampled";
        f.gc->alloc(16, 0);
        EXPECT_GE(sampler.samples, 2);
        f.gc->collect(true, true);
        // Reaps explicitly so that a reap span and label are reported before the checks.
        f.gc->zeroCountTable().reap(false);
        scope.unlockWithoutEdgeWork();
    }
    // Exactly one resume is expected, although the scope is unlocked by hand and then also reaches
    // the end of its block.
    EXPECT_EQ(sampler.resumedWith, std::vector<uintptr_t> { 1234 });
    EXPECT_EQ(sink.counts[".gc.Collect"], 1);
    EXPECT_GE(sink.counts[".gc.Mark"], 2);
    EXPECT_GE(sink.counts[".gc.Sweep"], 1);
    EXPECT_GE(sink.counts[".gc.Reap"], 1);
    EXPECT_EQ(sink.spanDepth, 0);
    for (const char* label : { "[mark]", "[sweep]", "[reap]" })
        EXPECT_NE(std::find(sampler.labels.begin(), sampler.labels.end(), label), sampler.labels.end()) << label;
    // Each label that was begun must also have been ended.
    EXPECT_EQ(sampler.labelsEnded, int(sampler.labels.size()));
    f.gc->setSampler(nullptr);
    f.gc->setTelemetry(nullptr);
    // Restores the scope the fixture held when the test began.
    f.scope.create(f.gc);
}

TEST(CollectorHooks, MemStatsLogLines)
{
    // Declared before the fixture, so it also captures what the collector prints during setup and
    // outlives it.
    test::OutputCapture output;
    GCHeapConfig config = test::testConfig();
    config.memStats = true;
    GCFixture f(GCConfig(), config);
    // A chain deeper than the mark recursion credit leaves work for the first increment.
    test::Node* chain = nullptr;
    // Each new node points to the one before it, so the last node reaches all 40 and rooting it
    // alone keeps the chain alive.
    for (int i = 0; i < 40; ++i) {
        auto* node = new (f.gc) test::Node();
        node->left = chain;
        chain = node;
    }
    f.rooted[0] = chain;
    // Nothing refers to this object, so it is the one counted in the "reaped 1 objects" line.
    new (f.gc) test::Counted();
    f.gc->collect(false, true);
    EXPECT_TRUE(output.contains("[mem] sweep-start\n"));
    EXPECT_TRUE(output.contains("[mem] sweep(1) reclaimed "));
    EXPECT_TRUE(output.contains("[mem] mark(1) "));
    EXPECT_TRUE(output.contains("[mem] DRC reaped 1 objects ("));
    EXPECT_TRUE(output.contains("[mem] ------- gross stats -----\n"));
}

} // namespace
} // namespace tbgc
