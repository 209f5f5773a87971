// Cycles driven by the allocation trigger (GC::collectionWork): when the final phase runs, and what
// the sweep of such a cycle leaves to the allocators.
#include "GCTestSupport.h"
#include "runtime/foundation/memory/GCInternals.h"

#include <gtest/gtest.h>

namespace tbgc {
namespace {

using test::clearStackBelow;
using test::GCFixture;
using test::Node;

// A rooted list of nodes, far more than one 1 ms increment marks.
Node* makeList(GC* gc, size_t count)
{
    Node* head = nullptr;
    for (size_t i = 0; i < count; ++i) {
        auto* node = new (gc) Node();
        node->left = head;
        node->value = i;
        head = node;
    }
    return head;
}

size_t listLength(Node* head, size_t& sumOfValues)
{
    size_t length = 0;
    sumOfValues = 0;
    for (; head; head = head->left.get()) {
        ++length;
        sumOfValues += head->value;
    }
    return length;
}

GCConfig oneMillisecondIncrements()
{
    GCConfig config;
    config.fixedMarkIncrement = true;
    return config;
}

constexpr size_t kListLength = 400000;

TEST(GCIncrementalCycle, FinalPhaseWaitsUntilTheIncrementsHaveEmptiedTheMarkStack)
{
    GCFixture f(oneMillisecondIncrements());
    CollectionPolicy& policy = f.gc->policy();
    policy.minorBudget = INT32_MAX; // no trigger while the list is built
    f.rooted[0] = makeList(f.gc, kListLength);
    f.gc->startIncrementalMarking();
    uint32_t sweeps = f.gc->sweepCount();
    uint32_t increments = f.gc->markIncrementCount();

    // The cycle's budget is used up, but marking work is left: the trigger runs increments.
    policy.majorBudget = 0;
    f.gc->collectionWork();
    EXPECT_TRUE(f.gc->isMarking());
    EXPECT_EQ(f.gc->sweepCount(), sweeps);
    for (int i = 0; i < 100000 && f.gc->sweepCount() == sweeps; ++i) {
        policy.majorBudget = 0;
        f.gc->collectionWork();
    }
    EXPECT_EQ(f.gc->sweepCount(), sweeps + 1);
    // At least the increment that emptied the stack and the one that found no work left; how many
    // more the list takes depends on how fast the machine marks it in 1 ms increments.
    EXPECT_GE(f.gc->markIncrementCount() - increments, 2u);
    EXPECT_FALSE(f.gc->isMarking());
    size_t sum = 0;
    EXPECT_EQ(listLength(static_cast<Node*>(f.rooted[0]), sum), kListLength);
    EXPECT_EQ(sum, kListLength * (kListLength - 1) / 2);
}

TEST(GCIncrementalCycle, FinalPhaseRunsOnceAFurtherCycleBudgetWasAllocated)
{
    GCFixture f(oneMillisecondIncrements());
    CollectionPolicy& policy = f.gc->policy();
    policy.minorBudget = INT32_MAX;
    f.rooted[0] = makeList(f.gc, kListLength);
    f.gc->startIncrementalMarking();
    uint32_t sweeps = f.gc->sweepCount();
    policy.majorBudget = -policy.allocationBudget;
    f.gc->collectionWork();
    EXPECT_EQ(f.gc->sweepCount(), sweeps + 1) << "the final phase finishes the marking at once";
    size_t sum = 0;
    EXPECT_EQ(listLength(static_cast<Node*>(f.rooted[0]), sum), kListLength);
    EXPECT_EQ(sum, kListLength * (kListLength - 1) / 2);
}

// A program that stores into a marked holder between any two triggers (the structure it builds
// hangs from it) leaves the holder on the barrier stack at every trigger. The final phase still
// comes once the increment after a stack scan has emptied both stacks, after a short window of
// allocation instead of a further cycle budget, and keeps what the holder holds.
TEST(GCIncrementalCycle, FinalPhaseComesOnceTheWorkRunsOutThoughTheProgramStoresIntoAMarkedHolder)
{
    GCFixture f(oneMillisecondIncrements());
    CollectionPolicy& policy = f.gc->policy();
    policy.minorBudget = INT32_MAX;
    auto* holder = new (f.gc) Node();
    f.rooted[0] = holder;
    holder->right = makeList(f.gc, 1000);
    f.gc->startIncrementalMarking();
    uint32_t sweeps = f.gc->sweepCount();
    policy.allocationBudget = 1e15; // never a final phase for a further cycle budget allocated
    policy.majorBudget = 0;
    size_t triggers = 0;
    int32_t minorBeforeFinal = 0;
    for (; triggers < 1000 && f.gc->sweepCount() == sweeps; ++triggers) {
        auto* node = new (f.gc) Node();
        node->value = triggers;
        node->left = holder->left;
        holder->left = node;
        minorBeforeFinal = policy.minorBudget;
        f.gc->collectionWork();
    }
    ASSERT_EQ(f.gc->sweepCount(), sweeps + 1);
    EXPECT_LE(triggers, 3u) << "a stack scan, the increment that empties the stacks, the final phase";
    EXPECT_LE(minorBeforeFinal, kFinalWindowBytes) << "the final phase came after a short window";
    size_t sum = 0;
    EXPECT_EQ(listLength(holder->left.get(), sum), triggers);
    EXPECT_EQ(sum, triggers * (triggers - 1) / 2);
    EXPECT_EQ(listLength(holder->right.get(), sum), 1000u);
}

// Objects made during marking and referred to only from the stack (a structure being built) are
// marked by the increments that scan the stack before the final phase, and survive.
__attribute__((noinline)) void buildDuringMarking(GC* gc, uint32_t sweeps)
{
    CollectionPolicy& policy = gc->policy();
    Node* local = nullptr;
    for (size_t i = 0; i < 200000 && gc->sweepCount() == sweeps; ++i) {
        auto* node = new (gc) Node();
        node->left = local;
        node->value = 7;
        local = node;
        if (i % 1000 == 999) {
            policy.majorBudget = 0;
            gc->collectionWork();
        }
    }
    EXPECT_EQ(gc->sweepCount(), sweeps + 1);
    size_t length = 0;
    for (Node* node = local; node; node = node->left.get()) {
        ASSERT_EQ(node->value, 7u);
        ++length;
    }
    EXPECT_GT(length, 1000u);
}

TEST(GCIncrementalCycle, ObjectsHeldOnlyByTheStackDuringMarkingSurvive)
{
    GCFixture f(oneMillisecondIncrements());
    f.gc->policy().minorBudget = INT32_MAX;
    f.rooted[0] = makeList(f.gc, 100000);
    f.gc->startIncrementalMarking();
    buildDuringMarking(f.gc, f.gc->sweepCount());
}

__attribute__((noinline)) void makeGarbage(GC* gc, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        auto* node = new (gc) Node();
        node->value = ~uintptr_t(0);
    }
}

// Runs a cycle through the trigger to its final phase.
void collectThroughTheTrigger(GC* gc)
{
    uint32_t sweeps = gc->sweepCount();
    gc->startIncrementalMarking();
    for (int i = 0; i < 100000 && gc->sweepCount() == sweeps; ++i) {
        gc->policy().majorBudget = 0;
        gc->collectionWork();
    }
    ASSERT_EQ(gc->sweepCount(), sweeps + 1);
}

// A conservatively scanned holder of a weak reference.
struct WeakHolder : GCObject {
    GCWeakRef* ref = nullptr;
};

// Gives the holder the weak reference of a new node that nothing else holds, with the cycle's
// budget used and marking work left on the mark stack: making the reference runs an increment
// that does that work, then the barrier's queue (the holder among it, if the barrier already ran).
__attribute__((noinline)) void storeWeakRefOfNewNode(GC* gc, WeakHolder* holder, Node* work)
{
    CollectionPolicy& policy = gc->policy();
    policy.minorBudget = INT32_MAX;
    auto* node = new (gc) Node();
    ASSERT_TRUE(gc->pushMarkStack(work));
    policy.majorBudget = 0;
    policy.minorBudget = 0;
    uint32_t increments = gc->markIncrementCount();
    gcStoreWeakRef(gc, holder, &holder->ref, node);
    EXPECT_EQ(gc->markIncrementCount(), increments + 1);
    EXPECT_TRUE(gc->isMarking());
}

// A holder already marked in this cycle that is given a new weak reference keeps it, also when
// making the reference runs an increment that marks the holder again.
TEST(GCIncrementalCycle, AWeakReferenceStoredIntoAMarkedHolderDuringMarkingSurvives)
{
    GCFixture f(oneMillisecondIncrements());
    f.gc->policy().minorBudget = INT32_MAX;
    auto* holder = new (f.gc) WeakHolder();
    f.rooted[0] = holder;
    auto* work = new (f.gc) Node();
    f.rooted[1] = work;
    f.gc->startIncrementalMarking();
    ASSERT_TRUE(f.gc->isMarking());
    ASSERT_EQ(GC::colourOf(holder), kMarked);
    storeWeakRefOfNewNode(f.gc, holder, work);
    clearStackBelow();
    f.collectWithoutStack();
    ASSERT_NE(holder->ref, nullptr);
    EXPECT_NE(GC::colourOf(holder->ref), kFreeItem) << "the holder's weak reference was swept";
    EXPECT_EQ(holder->ref->get(), nullptr) << "the node died";
}

TEST(GCIncrementalCycle, BlocksFoundEmptyAreReusedClearedAndReleasedByACollection)
{
    GCFixture f;
    f.gc->policy().minorBudget = INT32_MAX;
    f.rooted[0] = new (f.gc) Node(); // the size class's first block stays in use
    makeGarbage(f.gc, 20000);
    clearStackBelow();
    size_t pagesWithGarbage = f.gc->pagesHeld();
    size_t inUseWithGarbage = f.gc->bytesInUse();
    collectThroughTheTrigger(f.gc);
    // The final phase classifies no block: the sweep debt and the allocators do, block by block.
    EXPECT_EQ(f.gc->bytesInUse(), inUseWithGarbage);
    for (int i = 0; i < 1000; ++i)
        f.gc->payLazySweepDebt();
    EXPECT_EQ(f.gc->pagesHeld(), pagesWithGarbage) << "the empty blocks wait for reuse";
    EXPECT_LT(f.gc->bytesInUse(), size_t(20000) * sizeof(Node)) << "but their items are no longer in use";

    // New objects of the class take the empty blocks, cleared.
    f.gc->policy().minorBudget = INT32_MAX;
    for (size_t i = 0; i < 20000; ++i) {
        auto* words = static_cast<uintptr_t*>(f.gc->alloc(sizeof(Node), kGCContainsPointers));
        for (size_t w = 0; w < sizeof(Node) / sizeof(uintptr_t); ++w)
            ASSERT_EQ(words[w], 0u) << "item " << i << " word " << w;
        words[2] = ~uintptr_t(0);
    }
    EXPECT_LE(f.gc->pagesHeld(), pagesWithGarbage + 1);

    // An explicit collection releases what it finds empty at once.
    clearStackBelow();
    f.collectWithoutStack();
    EXPECT_LT(f.gc->pagesHeld() + 100, pagesWithGarbage);
}

// The final phase of a triggered cycle classifies no small block; the allocation slow paths do,
// paced so that all are classified before the trigger starts the next marking, and what lived
// keeps its contents.
TEST(GCIncrementalCycle, BlocksAreClassifiedAfterTheFinalPhaseAndBeforeTheNextMarking)
{
    GCFixture f;
    f.gc->policy().minorBudget = INT32_MAX;
    f.rooted[0] = makeList(f.gc, 50000);
    makeGarbage(f.gc, 50000);
    clearStackBelow();
    collectThroughTheTrigger(f.gc);
    ASSERT_FALSE(f.gc->isMarking());
    EXPECT_GT(f.gc->unsweptBlocks(), 200u) << "every block awaits classification";

    size_t unsweptBeforeStart = SIZE_MAX;
    for (int i = 0; i < 10000000 && !f.gc->isMarking(); ++i) {
        unsweptBeforeStart = f.gc->unsweptBlocks();
        makeGarbage(f.gc, 1);
    }
    ASSERT_TRUE(f.gc->isMarking());
    EXPECT_EQ(unsweptBeforeStart, 0u) << "the slow paths classified every block before marking started";
    EXPECT_EQ(f.gc->unsweptBlocks(), 0u);
    size_t sum = 0;
    EXPECT_EQ(listLength(static_cast<Node*>(f.rooted[0]), sum), 50000u);
    EXPECT_EQ(sum, size_t(50000) * 49999 / 2);
}

// Pages a sweep's decommit kept mapped and left unused for a few sweeps are given back to the
// system by later allocation slow paths, a bounded piece each, never by a final phase.
TEST(GCIncrementalCycle, PagesDueForReleaseGoBackOnAllocationSlowPaths)
{
    GCHeapConfig heapConfig = test::testConfig();
    heapConfig.initialPages = 32;
    heapConfig.releaseWholeRegions = false;
    GCFixture f(GCConfig(), heapConfig);
    GCHeap& heap = *GCHeap::instance();
    f.gc->policy().minorBudget = INT32_MAX;
    makeGarbage(f.gc, 100000);
    clearStackBelow();
    f.collectWithoutStack();
    size_t mapped = heap.mappedDecommittedPages();
    ASSERT_GT(mapped, 2 * kReleasePagesPerSlowPath) << "the sweep kept the empty blocks' pages mapped";
    for (uint32_t i = 0; i <= HeapPartition::kKeepMappedSweeps; ++i)
        collectThroughTheTrigger(f.gc);
    ASSERT_TRUE(heap.hasPagesDueForRelease());
    EXPECT_GE(heap.mappedDecommittedPages(), mapped) << "the final phases released nothing";

    f.gc->policy().minorBudget = INT32_MAX;
    size_t due = heap.partition().duePages();
    size_t mappedBefore = heap.mappedDecommittedPages();
    f.gc->alloc(sizeof(Node), kGCContainsPointers);
    EXPECT_GE(heap.partition().duePages() + kReleasePagesPerSlowPath, due) << "a slow path releases a bounded piece";
    for (int i = 0; i < 200000 && heap.hasPagesDueForRelease(); ++i)
        f.gc->alloc(sizeof(Node), kGCContainsPointers);
    EXPECT_FALSE(heap.hasPagesDueForRelease());
    // New blocks may also have taken back pages that were not due yet.
    EXPECT_LE(heap.mappedDecommittedPages(), mappedBefore - due) << "what was due is gone";

    // An explicit collection releases at once what is due.
    f.gc->policy().minorBudget = INT32_MAX;
    makeGarbage(f.gc, 100000);
    clearStackBelow();
    f.collectWithoutStack();
    for (uint32_t i = 0; i <= HeapPartition::kKeepMappedSweeps; ++i)
        collectThroughTheTrigger(f.gc);
    ASSERT_TRUE(heap.hasPagesDueForRelease());
    f.collectWithoutStack();
    EXPECT_FALSE(heap.hasPagesDueForRelease());
}

} // namespace
} // namespace tbgc
