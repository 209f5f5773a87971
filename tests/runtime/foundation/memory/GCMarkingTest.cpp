#include "GCTestSupport.h"
#include "runtime/foundation/memory/GCInternals.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace tbgc {
namespace {

using test::clearStackBelow;
using test::Finalized;
using test::GCFixture;
using test::Node;

struct Collecting : GCVirtualObject {
    static inline int runs = 0;
    ~Collecting() override
    {
        ++runs;
        GC* gc = GCObject::gcOf(this);
        uint32_t sweeps = gc->sweepCount();
        gc->collect(true, true);
        EXPECT_EQ(gc->sweepCount(), sweeps);
        EXPECT_TRUE(gc->inFinalPhase());
    }
};

struct Late : GCVirtualObject {
    static inline GCWeakRef* got = nullptr;
    void* other = nullptr;
    ~Late() override { got = gcGetWeakRef(other); }
};

// Marks in increments until the object is marked (or marking runs out of work).
void markUntilMarked(GC* gc, const void* object)
{
    for (int i = 0; i < 1000 && GC::colourOf(object) != kMarked; ++i)
        gc->markIncrement();
}

TEST(GCMarking, RootedGraphSurvivesAndGarbageIsCollected)
{
    GCFixture f;
    Node* head = new (f.gc) Node();
    Node* node = head;
    for (int i = 0; i < 1000; ++i) {
        node->left = new (f.gc) Node();
        node->right = new (f.gc) Node(); // garbage once replaced below
        node->right = nullptr;
        node = node->left;
        node->value = uintptr_t(i);
    }
    f.rooted[0] = head;
    GCWeakRef* tailRef = gcGetWeakRef(node);
    f.rooted[1] = tailRef;
    size_t before = f.gc->bytesInUse();
    f.collectWithoutStack();
    EXPECT_EQ(tailRef->get(), node);
    EXPECT_EQ(node->value, 999u);
    EXPECT_LT(f.gc->bytesInUse(), before);

    f.rooted[0] = nullptr;
    f.collectWithoutStack();
    EXPECT_EQ(tailRef->get(), nullptr);
}

// A store of a new object into the marked, rooted container queues the container again, and the
// value survives the end of the cycle and the next collection.
void expectStoreRequeuesAndValueSurvives(GCFixture& f, Node* container)
{
    Node* fresh = new (f.gc) Node();
    fresh->value = 42;
    container->left = fresh; // the barrier
    EXPECT_EQ(GC::colourOf(container), kQueued);
    GCWeakRef* weak = gcGetWeakRef(fresh);
    f.rooted[1] = weak;
    fresh = nullptr;
    clearStackBelow();
    f.gc->finishMarking(false, true);
    f.gc->collect(false, true);
    ASSERT_NE(weak->get(), nullptr);
    EXPECT_EQ(container->left->value, 42u);
}

TEST(GCMarking, StoreIntoMarkedObjectRequeuesItAndTheValueSurvives)
{
    GCFixture f;
    Node* container = new (f.gc) Node();
    f.rooted[0] = container;
    f.gc->startIncrementalMarking();
    ASSERT_TRUE(f.gc->isMarking());
    markUntilMarked(f.gc, container);
    ASSERT_EQ(GC::colourOf(container), kMarked);

    expectStoreRequeuesAndValueSurvives(f, container);
}

// Other ways an object of a new, reused or reclassified block gets marked let the store barrier
// find it marked as well.
TEST(GCMarking, StoreBarrierSeesContainersMarkedAnyWay)
{
    enum class Route { FoundInScannedObject, MarkObject, SecondCycle, ReusedBlock };
    for (Route route : { Route::FoundInScannedObject, Route::MarkObject, Route::SecondCycle, Route::ReusedBlock }) {
        SCOPED_TRACE(int(route));
        GCFixture f;
        if (route == Route::ReusedBlock) {
            for (int i = 0; i < 2000; ++i)
                new (f.gc) Node();
            clearStackBelow();
            f.collectWithoutStack(); // the blocks are found empty and kept for reuse
        }
        Node* container = new (f.gc) Node();
        if (route == Route::FoundInScannedObject) {
            auto* holder = new (f.gc) Node();
            holder->right = container;
            f.rooted[0] = holder;
        } else if (route != Route::MarkObject) {
            f.rooted[0] = container;
        }
        if (route == Route::SecondCycle)
            f.collectWithoutStack(); // marked, then its block's colours are reset
        f.gc->startIncrementalMarking();
        ASSERT_TRUE(f.gc->isMarking());
        if (route == Route::MarkObject) {
            f.gc->markObject(container); // queued by a tracer before the roots are seen
            f.rooted[0] = container;
        }
        markUntilMarked(f.gc, container);
        ASSERT_EQ(GC::colourOf(container), kMarked);

        expectStoreRequeuesAndValueSurvives(f, container);
    }
}

TEST(GCMarking, ObjectFreedWhileQueuedIsReclaimedOnlyBySweeping)
{
    GCFixture f;
    Finalized::destroyed = 0;
    f.rooted[0] = new (f.gc) Finalized(); // keeps the block
    auto* queued = new (f.gc) Finalized();
    queued->payload[0] = 7;
    f.gc->startIncrementalMarking();
    f.gc->markObject(queued);
    ASSERT_EQ(GC::colourOf(queued), kQueued);
    delete queued; // abandoned: cleared, but not freed
    EXPECT_EQ(Finalized::destroyed, 1);
    EXPECT_EQ(GC::colourOf(queued), kQueued);
    EXPECT_EQ(queued->payload[0], 0u);
    for (int i = 0; i < 500; ++i)
        ASSERT_NE(new (f.gc) Finalized(), queued);
    f.gc->finishMarking(false, true);
    // Scanned and marked by this cycle; the next one reclaims it without running its destructor.
    f.collectWithoutStack();
    EXPECT_EQ(GC::colourOf(queued), kFreeItem);
    EXPECT_EQ(Finalized::destroyed, 1 + 500);
}

Node* completeTree(GC* gc, int depth)
{
    Node* node = new (gc) Node();
    if (depth > 0) {
        node->left = completeTree(gc, depth - 1);
        node->right = completeTree(gc, depth - 1);
    }
    return node;
}

int countNodes(Node* node, uint8_t colour)
{
    if (!node)
        return 0;
    return (GC::colourOf(node) == colour) + countNodes(node->left.get(), colour)
        + countNodes(node->right.get(), colour);
}

// An exact root that records how much of the tree it holds was scanned by its own marking.
struct WatchingRoot : GCRoot {
    explicit WatchingRoot(GC* gc)
        : GCRoot(gc, Exact())
    {
    }
    bool gcTrace(GC* gc) override
    {
        gc->markIfPointer(reinterpret_cast<uintptr_t>(tree), false);
        if (scannedAtOnce < 0)
            scannedAtOnce = countNodes(tree, kMarked);
        return false;
    }
    Node* tree = nullptr;
    int scannedAtOnce = -1;
};

// A tree shallower than the recursion credit but wide: finding it from a root scans a bounded
// number of its nodes at once and queues the rest, so the root scan of a step stays short.
TEST(GCMarking, ScanningAtOnceIsBoundedOnWideStructures)
{
    GCFixture f;
    constexpr int kDepth = 12; // 8191 nodes
    auto* root = new WatchingRoot(f.gc);
    root->tree = completeTree(f.gc, kDepth);
    Node* leaf = root->tree;
    while (leaf->right)
        leaf = leaf->right.get();
    f.rooted[0] = gcGetWeakRef(leaf);
    leaf = nullptr;
    clearStackBelow();
    f.gc->startIncrementalMarking();
    EXPECT_GE(root->scannedAtOnce, 1);
    EXPECT_LE(root->scannedAtOnce, GC::kMarkRecursionCredit + 1);
    f.gc->finishMarking(false, true);
    f.collectWithoutStack();
    EXPECT_EQ(countNodes(root->tree, kFreeItem), 0);
    EXPECT_EQ(countNodes(root->tree, kUnmarked), (2 << kDepth) - 1);
    EXPECT_NE(static_cast<GCWeakRef*>(f.rooted[0])->get(), nullptr);
    delete root;
}

// A chain of small objects longer than the scanning credit, whose nodes lead to each kind of
// object a scan can meet (pointer-free and exactly traced small objects, a large object with
// pointers and what it holds); beside it garbage of the same kinds. Whichever way the scan reaches
// them (at once or through the mark stack), everything reachable survives and the rest dies.
TEST(GCMarking, EveryKindReachedFromALongChainSurvivesAndTheRestDies)
{
    struct Traced : GCVirtualObject {
        void* held = nullptr;
        bool gcTrace(GC* gc, size_t) override
        {
            gc->markObject(held);
            return false;
        }
    };
    GCFixture f;
    auto makeTarget = [&](int kind) -> void* {
        switch (kind) {
        case 0:
            return f.gc->alloc(24, 0);
        case 1: {
            auto* traced = new (f.gc, kGCContainsPointers | kGCExactlyTraced) Traced();
            traced->held = f.gc->alloc(40, 0);
            return traced;
        }
        default: {
            auto** large = static_cast<void**>(f.gc->alloc(6000, kGCContainsPointers));
            large[700] = new (f.gc) Node();
            return large;
        }
        }
    };
    // What each target holds in turn: survives or dies with it.
    auto heldBy = [](void* target, int kind) -> void* {
        if (kind == 1)
            return static_cast<Traced*>(target)->held;
        if (kind == 2)
            return static_cast<void**>(target)[700];
        return target;
    };
    constexpr int kChain = 3 * GC::kMarkRecursionCredit;
    constexpr int kTargets = 15;
    Node* head = new (f.gc) Node();
    Node* node = head;
    size_t slot = 0;
    for (int i = 0; i < kChain; ++i) {
        node->left = new (f.gc) Node();
        node = node->left.get();
        if (i % 4 != 0 || slot >= 2 * kTargets)
            continue;
        int kind = int(slot / 2) % 3;
        void* live = makeTarget(kind);
        void* dead = makeTarget(kind);
        node->right = static_cast<Node*>(live);
        f.rooted[1 + slot++] = gcGetWeakRef(heldBy(live, kind));
        f.rooted[1 + slot++] = gcGetWeakRef(heldBy(dead, kind));
    }
    ASSERT_EQ(slot, size_t(2 * kTargets));
    f.rooted[0] = head;
    node = head = nullptr;
    clearStackBelow();
    f.collectWithoutStack();
    for (size_t i = 0; i < slot; i += 2) {
        SCOPED_TRACE(i);
        EXPECT_NE(static_cast<GCWeakRef*>(f.rooted[1 + i])->get(), nullptr);
        EXPECT_EQ(static_cast<GCWeakRef*>(f.rooted[2 + i])->get(), nullptr);
    }
}

TEST(GCMarking, OverflowRecoveryCompletesWithoutMarkStackPages)
{
    GCHeapConfig config = test::testConfig();
    config.hardLimitPages = 2048;
    GCFixture f(GCConfig(), config);
    Finalized::destroyed = 0;
    // 3000 chains of 25 nodes: the recursion credit of 20 pushes each chain's 21st node, far more
    // than one mark-stack segment holds.
    constexpr int kChains = 3000;
    auto* heads = static_cast<Finalized**>(f.gc->alloc(kChains * sizeof(void*), kGCContainsPointers));
    f.rooted[0] = heads;
    for (int c = 0; c < kChains; ++c) {
        Finalized* chain = nullptr;
        for (int i = 0; i < 25; ++i) {
            auto* node = new (f.gc) Finalized();
            node->next = chain;
            node->payload[0] = uintptr_t(c);
            chain = node;
        }
        gcStorePointer(f.gc, heads, &heads[c], chain);
        new (f.gc) Finalized(); // garbage
    }
    GCHeap& heap = *GCHeap::instance();
    std::vector<void*> filler;
    while (void* page = heap.allocPages(1, kPagesExpand | kPagesCanFail))
        filler.push_back(page);
    ASSERT_EQ(heap.allocPages(1, kPagesExpand | kPagesCanFail), nullptr);

    f.collectWithoutStack();
    EXPECT_EQ(Finalized::destroyed, kChains);
    for (int c = 0; c < kChains; ++c) {
        int length = 0;
        for (Finalized* node = heads[c]; node; node = node->next) {
            ASSERT_EQ(node->payload[0], uintptr_t(c));
            ++length;
        }
        ASSERT_EQ(length, 25);
    }
    for (void* page : filler)
        heap.freePages(page);
}

// Makes two objects; the stack keeps only an interior pointer to the first, the root only an
// interior pointer to the second.
__attribute__((noinline)) void makeInteriorReferences(GCFixture& f, volatile uintptr_t* stackSlot)
{
    auto* fromStack = static_cast<char*>(f.gc->alloc(64, kGCContainsPointers));
    auto* fromRoot = static_cast<char*>(f.gc->alloc(64, kGCContainsPointers));
    f.rooted[0] = gcGetWeakRef(fromStack);
    f.rooted[1] = gcGetWeakRef(fromRoot);
    f.rooted[2] = fromRoot + 24;
    *stackSlot = reinterpret_cast<uintptr_t>(fromStack) + 24;
}

TEST(GCMarking, InteriorPointersKeepObjectsAliveOnlyFromTheStack)
{
    GCFixture f;
    volatile uintptr_t interior = 0;
    makeInteriorReferences(f, &interior);
    clearStackBelow();
    f.gc->collect(true, true);
    EXPECT_NE(static_cast<GCWeakRef*>(f.rooted[0])->get(), nullptr);
    EXPECT_NE(interior, 0u);
    // The root's interior pointer alone is not enough. (With the stack scanned, the collector's own
    // frames may hold a copy of it, so this is checked without.)
    f.collectWithoutStack();
    EXPECT_EQ(static_cast<GCWeakRef*>(f.rooted[1])->get(), nullptr);
    EXPECT_NE(f.rooted[2], nullptr);
}

TEST(GCMarking, LargeRootIsScannedInPiecesAndNeutralisedWhenChanged)
{
    GCFixture f;
    constexpr size_t kSlots = 10000 / sizeof(void*);
    std::vector<void*> area(kSlots, nullptr);
    auto* root = new GCRoot(f.gc, area.data(), kSlots * sizeof(void*));
    for (size_t i = 0; i < kSlots; i += 50)
        area[i] = new (f.gc) Node();
    GCWeakRef* last = gcGetWeakRef(area[kSlots - 50]);
    f.rooted[0] = last;

    // Start marking: the root's first piece is scanned, the rest waits on the mark stack.
    f.gc->startIncrementalMarking();
    std::vector<void*> replacement(kSlots, nullptr);
    replacement[kSlots - 1] = new (f.gc) Node();
    GCWeakRef* moved = gcGetWeakRef(replacement[kSlots - 1]);
    f.rooted[1] = moved;
    root->set(replacement.data(), kSlots * sizeof(void*));
    area.assign(kSlots, nullptr); // the old range no longer refers to anything
    clearStackBelow();
    f.gc->finishMarking(false, true);
    f.gc->collect(false, true);
    EXPECT_NE(moved->get(), nullptr);
    EXPECT_EQ(last->get(), nullptr);
    delete root;
}

TEST(GCMarking, ExactlyTracedLargeObjectIsTracedInPieces)
{
    struct Traced : GCVirtualObject {
        size_t count = 0;
        void* slots[2000] = {};
        size_t calls = 0;
        bool gcTrace(GC* gc, size_t cursor) override
        {
            ++calls;
            for (size_t i = cursor * 500; i < count && i < (cursor + 1) * 500; ++i)
                gc->markObject(slots[i]);
            return (cursor + 1) * 500 < count;
        }
    };
    GCFixture f;
    auto* traced = new (f.gc, kGCContainsPointers | kGCExactlyTraced) Traced();
    traced->count = 2000;
    for (void*& slot : traced->slots)
        slot = f.gc->alloc(16, 0);
    f.rooted[0] = traced;
    GCWeakRef* lastRef = gcGetWeakRef(traced->slots[1999]);
    f.rooted[1] = lastRef;
    f.collectWithoutStack();
    EXPECT_EQ(lastRef->get(), traced->slots[1999]);
    EXPECT_EQ(traced->calls, 4u);
    EXPECT_EQ(GCLargeBlock::of(traced)->pieceFlags & kLargeInPieces, 0);
}

// A large exactly traced object deleted while its tracing is continued in pieces: the pieces left
// on the mark stack must not call into the destroyed object (a virtual call on a dead object: the
// undefined-behaviour sanitizer stops on it).
TEST(GCMarking, ExactlyTracedLargeObjectDeletedBetweenPiecesIsNotTracedAgain)
{
    struct Endless : GCVirtualObject {
        size_t pieces = 0;
        char padding[8192] = {};
        bool gcTrace(GC*, size_t cursor) override { return cursor < pieces; }
    };
    GCFixture f;
    auto* traced = new (f.gc, kGCContainsPointers | kGCExactlyTraced) Endless();
    traced->pieces = size_t(1) << 40; // more pieces than any increment gets through
    f.rooted[0] = traced;
    f.gc->startIncrementalMarking();
    ASSERT_TRUE(f.gc->isMarking());
    markUntilMarked(f.gc, traced);
    f.gc->markIncrement();
    ASSERT_NE(GCLargeBlock::of(traced)->pieceFlags & kLargeInPieces, 0);
    f.rooted[0] = nullptr;
    delete traced;
    f.gc->finishMarking(false, true);
    f.gc->collect(false, true);
    EXPECT_FALSE(f.gc->isMarking());
}

// A large object freed while marking stays until the sweep, and the marker may still reach it (here
// from a root left pointing at it): one with pointers has its words cleared, so that what it
// pointed to dies in this cycle. One without pointers is never scanned and keeps its words. The
// next collection releases either.
TEST(GCMarking, LargeObjectFreedWhileMarkingIsClearedWhereTheMarkerReadsItAndReleasedLater)
{
    constexpr size_t kBytes = 5 * kPageSize;
    constexpr size_t kLast = kBytes / sizeof(void*) - 1;
    for (uint32_t flags : { uint32_t(kGCContainsPointers), 0u }) {
        SCOPED_TRACE(flags);
        GCFixture f;
        auto* held = new (f.gc) Node();
        GCWeakRef* heldRef = gcGetWeakRef(held);
        f.rooted[0] = heldRef;
        auto* large = static_cast<void**>(f.gc->alloc(kBytes, flags));
        large[kLast] = held;
        held = nullptr;
        f.gc->startIncrementalMarking();
        f.rooted[1] = large;
        GC::free(large);
        EXPECT_EQ(large[kLast] == nullptr, flags != 0);
        clearStackBelow();
        f.gc->finishMarking(false, true);
        EXPECT_EQ(GC::colourOf(large), kUnmarked);
        EXPECT_EQ(heldRef->get(), nullptr);
        f.rooted[1] = nullptr;
        size_t pages = f.gc->pagesHeld();
        f.collectWithoutStack();
        EXPECT_EQ(f.gc->pagesHeld(), pages - largeObjectPages(kBytes));
    }
}

TEST(GCFinalizers, DestructorRunsOnceAndNeverForExplicitlyFreedObjects)
{
    GCFixture f;
    Finalized::destroyed = 0;
    new (f.gc) Finalized();
    auto* freed = new (f.gc) Finalized();
    delete freed;
    EXPECT_EQ(Finalized::destroyed, 1);
    auto* large = new (f.gc) Finalized();
    (void)large;
    clearStackBelow();
    f.collectWithoutStack();
    EXPECT_EQ(Finalized::destroyed, 3);
    f.collectWithoutStack();
    EXPECT_EQ(Finalized::destroyed, 3);
}

TEST(GCFinalizers, CollectFromAFinalizerReturnsAtOnce)
{
    GCFixture f;
    new (f.gc) Collecting();
    clearStackBelow();
    f.collectWithoutStack();
    EXPECT_EQ(Collecting::runs, 1);
}

TEST(GCWeakRefs, ReadsNullAfterTheReferentDiesAndObserverReadsKeepItOneCycle)
{
    struct Reader : GCObserver {
        using GCObserver::GCObserver;
        GCWeakRef* ref = nullptr;
        void* seen = nullptr;
        void beforeSweep() override
        {
            if (ref)
                seen = ref->get();
        }
    };
    GCFixture f;
    void* object = f.gc->alloc(32, kGCContainsPointers);
    GCWeakRef* weak = gcGetWeakRef(object);
    EXPECT_EQ(gcGetWeakRef(object), weak); // one per object
    f.rooted[0] = weak;
    Reader reader(f.gc);
    reader.ref = weak;
    object = nullptr;
    clearStackBelow();
    f.collectWithoutStack();
    EXPECT_NE(reader.seen, nullptr);
    EXPECT_NE(weak->get(), nullptr); // read before the sweep: kept for this cycle
    reader.ref = nullptr;
    f.collectWithoutStack();
    EXPECT_EQ(weak->get(), nullptr);
}

TEST(GCWeakRefs, RequestDuringTheSweepForADyingObjectGetsTheEmptyReference)
{
    GCFixture f;
    auto* late = new (f.gc, 0) Late();
    late->other = f.gc->alloc(16, 0);
    late = nullptr;
    clearStackBelow();
    f.collectWithoutStack();
    EXPECT_EQ(Late::got, f.gc->emptyWeakRef());
    EXPECT_EQ(Late::got->get(), nullptr);
}

TEST(GCWeakRefs, AreToldApartFromOtherEightByteObjects)
{
    GCFixture f;
    void* plain = f.gc->alloc(8, 0); // the size of a boxed double
    GCWeakRef* weak = gcGetWeakRef(plain);
    f.rooted[0] = plain;
    f.rooted[1] = weak;
    EXPECT_TRUE(GC::isWeakRef(weak));
    EXPECT_TRUE(GC::isWeakRef(f.gc->emptyWeakRef()));
    EXPECT_FALSE(GC::isWeakRef(plain));
    EXPECT_FALSE(GC::isWeakRef(f.gc->alloc(8, kGCContainsPointers)));
    f.collectWithoutStack(); // weak references in their own blocks survive and clear as before
    EXPECT_EQ(weak->get(), plain);
    f.rooted[0] = nullptr;
    clearStackBelow();
    f.collectWithoutStack();
    EXPECT_EQ(weak->get(), nullptr);
}

TEST(GCMarking, CollectionDropsMarkStateAfterAnAbortDuringMarking)
{
    GCFixture f;
    Node* kept = new (f.gc) Node();
    f.rooted[0] = kept;
    f.gc->startIncrementalMarking();
    f.gc->markObject(kept);
    f.scope.unwind(); // what an out-of-memory abort does to the scope
    EXPECT_FALSE(f.gc->isMarking());
    EXPECT_EQ(GC::colourOf(kept), kUnmarked);
    f.scope.create(f.gc);
    f.collectWithoutStack();
    EXPECT_EQ(GC::colourOf(kept), kUnmarked);
    EXPECT_EQ(f.gc->sweepCount(), 1u);
}

TEST(GCThreads, RunUnlockedLetsAnotherThreadCollectWhileTheStackStaysARoot)
{
    GCFixture f;
    struct Shared {
        GC* gc;
        GCWeakRef* weak;
        std::atomic<bool> collected { false };
    } shared { f.gc, nullptr };
    Node* onStack = new (f.gc) Node();
    onStack->value = 5;
    shared.weak = gcGetWeakRef(onStack);
    f.rooted[0] = shared.weak;
    f.gc->runUnlocked(
        [](void* data) {
            auto* s = static_cast<Shared*>(data);
            std::thread other([s] {
                GCEnterFrame frame;
                GCEnterScope scope(s->gc);
                s->gc->collect(false, true);
                scope.destroy();
                s->collected = true;
            });
            other.join();
        },
        &shared);
    EXPECT_TRUE(shared.collected);
    EXPECT_TRUE(f.gc->heldByCurrentThread());
    EXPECT_EQ(shared.weak->get(), onStack);
    EXPECT_EQ(onStack->value, 5u);
}

TEST(GCThreads, FreeMemoryRequestCollects)
{
    GCFixture f;
    Finalized::destroyed = 0;
    new (f.gc) Finalized();
    clearStackBelow();
    uint32_t sweeps = f.gc->sweepCount();
    // From another thread the collector is held: the request is refused there.
    std::thread([&] { GCHeap::instance()->requestExternalFreeMemory(); }).join();
    EXPECT_EQ(f.gc->sweepCount(), sweeps);
    GCHeap::instance()->requestExternalFreeMemory();
    EXPECT_EQ(f.gc->sweepCount(), sweeps + 1);
}

TEST(GCHiddenPointers, DisguisedPointersKeepNothingAlive)
{
    GCFixture f;
    struct Holder : GCObject {
        GCHiddenPointer<Node> hidden;
    };
    auto* holder = new (f.gc) Holder();
    f.rooted[0] = holder;
    Node* node = new (f.gc) Node();
    holder->hidden = node;
    EXPECT_EQ(holder->hidden.get(), node);
    EXPECT_FALSE(f.gc->pageMap().inRange(holder->hidden.disguised()));
    f.rooted[1] = gcGetWeakRef(node);
    node = nullptr;
    clearStackBelow();
    f.collectWithoutStack();
    EXPECT_EQ(static_cast<GCWeakRef*>(f.rooted[1])->get(), nullptr);
    EXPECT_EQ(GCHiddenPointer<Node>().get(), nullptr);
}

} // namespace
} // namespace tbgc

namespace tbgc {
namespace {

// A native object whose fields the collector scans: it is a root over its FixedMalloc block.
struct NativeHolder : GCRoot {
    explicit NativeHolder(GC* gc)
        : GCRoot(gc)
    {
    }
    void* first = nullptr;
    char padding[300] = {};
    void* last = nullptr;
};

struct ExactRoot : GCRoot {
    explicit ExactRoot(GC* gc)
        : GCRoot(gc, Exact())
    {
    }
    bool gcTrace(GC* gc) override
    {
        gc->markObject(held);
        return false;
    }
    void* held = nullptr;
};

TEST(GCRoots, NativeObjectsAndExactRootsKeepWhatTheyHold)
{
    GCFixture f;
    auto* native = new NativeHolder(f.gc);
    native->last = f.gc->alloc(32, 0);
    auto* exact = new ExactRoot(f.gc);
    exact->held = f.gc->alloc(32, 0);
    f.rooted[0] = gcGetWeakRef(native->last);
    f.rooted[1] = gcGetWeakRef(exact->held);
    clearStackBelow();
    f.collectWithoutStack();
    EXPECT_NE(static_cast<GCWeakRef*>(f.rooted[0])->get(), nullptr);
    EXPECT_NE(static_cast<GCWeakRef*>(f.rooted[1])->get(), nullptr);
    delete native;
    delete exact;
    f.collectWithoutStack();
    EXPECT_EQ(static_cast<GCWeakRef*>(f.rooted[0])->get(), nullptr);
    EXPECT_EQ(static_cast<GCWeakRef*>(f.rooted[1])->get(), nullptr);
}

// A root that marks a small record in place and then only the record's first word: what its
// second word points at is not kept, until a store into the record queues it for a word scan.
struct RecordRoot : GCRoot {
    explicit RecordRoot(GC* gc)
        : GCRoot(gc, Exact())
    {
    }
    bool gcTrace(GC* gc) override
    {
        if (!gc->markInPlace(record))
            return false;
        ++freshMarks;
        gc->markObject(record[0]);
        markedAgain = markedAgain || gc->markInPlace(record);
        return false;
    }
    void** record = nullptr;
    int freshMarks = 0;
    bool markedAgain = false;
};

TEST(GCMarking, ARecordMarkedInPlaceIsNotScannedUntilAStoreQueuesIt)
{
    GCFixture f;
    auto* root = new RecordRoot(f.gc);
    root->record = static_cast<void**>(f.gc->alloc(16, kGCContainsPointers));
    root->record[0] = f.gc->alloc(32, 0);
    root->record[1] = f.gc->alloc(32, 0);
    f.rooted[0] = gcGetWeakRef(root->record[0]);
    f.rooted[1] = gcGetWeakRef(root->record[1]);
    f.rooted[2] = gcGetWeakRef(root->record);
    clearStackBelow();
    f.collectWithoutStack();
    // Once a collection, however often the root is traced.
    EXPECT_EQ(root->freshMarks, 1);
    EXPECT_FALSE(root->markedAgain);
    EXPECT_NE(static_cast<GCWeakRef*>(f.rooted[2])->get(), nullptr);
    EXPECT_NE(static_cast<GCWeakRef*>(f.rooted[0])->get(), nullptr);
    EXPECT_EQ(static_cast<GCWeakRef*>(f.rooted[1])->get(), nullptr);

    // Marked in place during incremental marking, then stored into: the barrier queues the record
    // and its word scan keeps the new value.
    f.gc->startIncrementalMarking();
    markUntilMarked(f.gc, root->record);
    ASSERT_EQ(GC::colourOf(root->record), kMarked);
    void* stored = f.gc->alloc(32, 0);
    gcStorePointer(f.gc, root->record, &root->record[1], stored);
    f.rooted[3] = gcGetWeakRef(stored);
    stored = nullptr;
    clearStackBelow();
    f.gc->finishMarking(false, true);
    EXPECT_NE(static_cast<GCWeakRef*>(f.rooted[3])->get(), nullptr);
    EXPECT_FALSE(f.gc->markInPlace(nullptr));
    delete root;
}

TEST(GCEnterScopes, EnterRuntimeEntersTheCollectorAndReapsOnTheWayOut)
{
    test::ScopedHeap heap;
    GC* gc = new GC(GCHeap::instance());
    test::Counted::destroyed = 0;
    bool held = false;
    EXPECT_TRUE(enterRuntime(gc, [&] {
        held = gc->heldByCurrentThread() && GCEnterFrame::current()->gc() == gc;
        new (gc) test::Counted();
        clearStackBelow();
    }));
    EXPECT_TRUE(held);
    EXPECT_FALSE(gc->heldByCurrentThread());
    EXPECT_EQ(test::Counted::destroyed, 1);

    // Another thread cannot enter while this one holds the collector; a try fails at once.
    GCEnterFrame frame;
    GCEnterScope scope(gc);
    bool entered = true;
    std::thread([&] {
        GCEnterFrame otherFrame;
        GCEnterScope other;
        entered = other.create(gc, true);
    }).join();
    EXPECT_FALSE(entered);
    scope.destroy();
    delete gc;
}

} // namespace
} // namespace tbgc

namespace tbgc {
namespace {

// Allocates, from its destructor, an object of a size class that the sweep reaches later.
struct AllocatingFinalizer : GCVirtualObject {
    static inline void* made = nullptr;
    static inline uint8_t colourAtBirth = 0;
    ~AllocatingFinalizer() override
    {
        made = GCObject::gcOf(this)->alloc(1968, kGCContainsPointers);
        colourAtBirth = GC::colourOf(made);
    }
};

TEST(GCSweep, AllocationFromABlockNotYetSweptSurvivesThatSweep)
{
    GCFixture f;
    f.rooted[0] = f.gc->alloc(1968, kGCContainsPointers); // a block of that class exists
    new (f.gc) AllocatingFinalizer();
    clearStackBelow();
    f.collectWithoutStack();
    ASSERT_NE(AllocatingFinalizer::made, nullptr);
    EXPECT_EQ(AllocatingFinalizer::colourAtBirth, kMarked);
    EXPECT_EQ(GC::colourOf(AllocatingFinalizer::made), kUnmarked); // alive after the sweep
    f.rooted[1] = gcGetWeakRef(AllocatingFinalizer::made);
    AllocatingFinalizer::made = nullptr;
    f.collectWithoutStack();
    EXPECT_EQ(static_cast<GCWeakRef*>(f.rooted[1])->get(), nullptr);
}

// Every size class, with and without pointers: a block whose items all live, one where every
// third lives and one where none does. An abort during marking leaves every colour reset; a
// collection then keeps exactly the held items, with their contents, and counts only them in use.
TEST(GCSweep, EverySizeClassKeepsExactlyItsHeldItemsAfterAnAbortedMarking)
{
    for (uint32_t flags : { uint32_t(kGCContainsPointers), 0u }) {
        for (uint16_t size : kGCSizeClasses) {
            SCOPED_TRACE(testing::Message() << "size " << size << " flags " << flags);
            GCFixture f;
            size_t perBlock = kBlockItemArea / size;
            size_t count = 3 * perBlock;
            auto** held = static_cast<uintptr_t**>(f.gc->alloc(count * sizeof(void*), kGCContainsPointers));
            f.rooted[0] = held;
            f.collectWithoutStack();
            size_t inUseBefore = f.gc->bytesInUse();
            size_t kept = 0;
            for (size_t i = 0; i < count; ++i) {
                auto* item = static_cast<uintptr_t*>(f.gc->alloc(size, flags));
                item[size / sizeof(uintptr_t) - 1] = 2 * i + 1;
                if (i < perBlock || (i < 2 * perBlock && i % 3 == 0)) {
                    held[i] = item;
                    ++kept;
                }
            }
            clearStackBelow();
            f.gc->startIncrementalMarking();
            while (f.gc->isMarking() && GC::colourOf(held[perBlock - 1]) == kUnmarked)
                f.gc->markIncrement();
            ASSERT_NE(GC::colourOf(held[perBlock - 1]), kUnmarked);
            f.scope.unwind();
            for (size_t i = 0; i < count; ++i) {
                if (held[i]) {
                    ASSERT_EQ(GC::colourOf(held[i]), kUnmarked) << "item " << i;
                }
            }
            f.scope.create(f.gc);
            f.collectWithoutStack();
            EXPECT_EQ(f.gc->bytesInUse() - inUseBefore, kept * size);
            for (size_t i = 0; i < count; ++i) {
                if (!held[i])
                    continue;
                ASSERT_EQ(GC::colourOf(held[i]), kUnmarked) << "item " << i;
                ASSERT_EQ(held[i][size / sizeof(uintptr_t) - 1], 2 * i + 1) << "item " << i;
            }
        }
    }
}

// Destructors may look at peers that die in the same collection: every dead object is finalized
// before any colour is reset or any memory is reused or released, small and large alike.
struct Peer : GCVirtualObject {
    static constexpr uintptr_t kIntact = 0x5eed5eed;
    uintptr_t word = kIntact;
};
struct LivePeer : Peer {
    uintptr_t padding[5] = {}; // a size class of its own, so its block holds only live objects
};
struct LargePeer : Peer {
    uintptr_t padding[600] = {};
};
struct Witness : GCVirtualObject {
    static inline int checked = 0;
    Peer* dying[2] = {};
    Peer* living[2] = {};
    ~Witness() override
    {
        GC* gc = GCObject::gcOf(this);
        for (Peer* peer : dying) {
            EXPECT_TRUE(gc->isDying(peer));
            EXPECT_EQ(peer->word, Peer::kIntact) << "a dying peer's memory is intact until every destructor ran";
        }
        for (Peer* peer : living)
            EXPECT_FALSE(gc->isDying(peer)) << "a live peer keeps its mark until every destructor ran";
        ++checked;
    }
};
struct LargeWitness : Witness {
    uintptr_t padding[600] = {};
};

TEST(GCSweep, DestructorsRunBeforeAnyMarkIsResetOrMemoryReleased)
{
    GCFixture f;
    Witness::checked = 0;
    auto* live = new (f.gc) LivePeer();
    auto* liveLarge = new (f.gc) LargePeer();
    f.rooted[0] = live;
    f.rooted[1] = liveLarge;
    // One witness of each kind: whichever allocator the sweep visits first, one of them runs after
    // the peers' allocators were visited.
    Witness* witnesses[2] = { new (f.gc) Witness(), new (f.gc) LargeWitness() };
    for (Witness* witness : witnesses) {
        witness->dying[0] = new (f.gc) Peer();
        witness->dying[1] = new (f.gc) LargePeer();
        witness->living[0] = live;
        witness->living[1] = liveLarge;
    }
    witnesses[0] = witnesses[1] = nullptr;
    EXPECT_FALSE(f.gc->isDying(live)) << "no object is dying outside a sweep";
    clearStackBelow();
    f.collectWithoutStack();
    EXPECT_EQ(Witness::checked, 2);
    EXPECT_FALSE(f.gc->isDying(live));
    EXPECT_EQ(live->word, Peer::kIntact);
    EXPECT_EQ(liveLarge->word, Peer::kIntact);
}

} // namespace
} // namespace tbgc
