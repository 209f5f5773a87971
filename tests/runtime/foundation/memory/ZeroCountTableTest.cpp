#include "GCTestSupport.h"
#include "runtime/foundation/memory/GCInternals.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace tbgc {
namespace {

using test::clearStackBelow;
using test::Counted;
using test::GCFixture;

// A collected holder of counted references.
struct Holder : GCObject {
    GCMember<Counted> slots[4];
};

__attribute__((noinline)) Counted* makeUnreferenced(GC* gc)
{
    Counted* counted = new (gc) Counted();
    counted->value = 1;
    return counted;
}

TEST(ZeroCountTable, NewObjectsEnterTheTableAndCountingMovesThemOut)
{
    GCFixture f;
    auto* holder = new (f.gc) Holder();
    f.rooted[0] = holder;
    Counted* counted = new (f.gc) Counted();
    EXPECT_TRUE(counted->isInZeroCountTable());
    EXPECT_EQ(counted->referenceCount(), 0u);
    holder->slots[0] = counted;
    EXPECT_EQ(counted->referenceCount(), 1u);
    EXPECT_FALSE(counted->isInZeroCountTable());
    holder->slots[1] = counted;
    holder->slots[0] = nullptr;
    holder->slots[1] = nullptr;
    EXPECT_EQ(counted->referenceCount(), 0u);
    EXPECT_TRUE(counted->isInZeroCountTable());
}

TEST(ZeroCountTable, ObjectHeldOnlyByALocalSurvivesACollectionAndAReap)
{
    GCFixture f;
    Counted::destroyed = 0;
    auto* holder = new (f.gc) Holder();
    f.rooted[0] = holder;
    Counted* local = new (f.gc) Counted();
    local->value = 99;
    holder->slots[0] = local;
    holder->slots[0] = nullptr; // the last counted reference is gone; the local remains
    f.gc->collect(true, true);
    f.gc->zeroCountTable().reap(true);
    EXPECT_EQ(Counted::destroyed, 0);
    EXPECT_EQ(local->value, 99u);
    EXPECT_TRUE(local->isInZeroCountTable());
    EXPECT_FALSE(local->isPinned());

    // Once no stack refers to it, the next reap destroys it.
    local = nullptr;
    clearStackBelow();
    f.gc->zeroCountTable().reap(false);
    EXPECT_EQ(Counted::destroyed, 1);
}

// A reap may run while an object's memory is allocated but its constructor has not run yet (an
// allocation made inside the constructor chain): the stack words that point there are pinned without
// reading the memory as a constructed object.
TEST(ZeroCountTable, AReapWhileAnObjectIsNotYetConstructedLeavesItsMemoryAlone)
{
    GCFixture f;
    Counted::destroyed = 0;
    void* volatile memory = RCObject::operator new(sizeof(Counted), f.gc);
    std::memset(memory, 0x1a, sizeof(Counted));
    void* word = memory;
    f.gc->pinRange(&word, sizeof(word));
    f.gc->zeroCountTable().reap(true);
    auto* counted = ::new (memory) Counted();
    counted->value = 7;
    EXPECT_EQ(counted->value, 7u);
    EXPECT_EQ(Counted::destroyed, 0);
}

TEST(ZeroCountTable, ANewReferenceBeforeTheReapSavesTheObject)
{
    GCFixture f;
    Counted::destroyed = 0;
    auto* holder = new (f.gc) Holder();
    f.rooted[0] = holder;
    holder->slots[0] = makeUnreferenced(f.gc);
    clearStackBelow();
    f.gc->zeroCountTable().reap(false);
    EXPECT_EQ(Counted::destroyed, 0);
    EXPECT_EQ(holder->slots[0]->value, 1u);
}

TEST(ZeroCountTable, ReapsCascadeThroughReleasedReferences)
{
    GCFixture f;
    Counted::destroyed = 0;
    struct Reaped : GCObserver {
        using GCObserver::GCObserver;
        int reaped = 0;
        int before = 0;
        int after = 0;
        void beforeReap() override { ++before; }
        void afterReap() override { ++after; }
        void objectReaped(void*) override { ++reaped; }
    } observer(f.gc);
    // A chain of 100 counted objects held only by its head, which nothing counts.
    Counted* head = makeUnreferenced(f.gc);
    Counted* node = head;
    for (int i = 0; i < 99; ++i) {
        node->next = makeUnreferenced(f.gc);
        node = node->next;
    }
    head = node = nullptr;
    clearStackBelow();
    f.gc->zeroCountTable().reap(false);
    EXPECT_EQ(Counted::destroyed, 100);
    EXPECT_EQ(observer.reaped, 100);
    EXPECT_EQ(observer.before, 1);
    EXPECT_EQ(observer.after, 1);
    EXPECT_EQ(f.gc->zeroCountTable().entryCount(), 0u);
}

TEST(ZeroCountTable, TwoHundredFiftyFourReferencesMakeTheCountSticky)
{
    GCFixture f;
    Counted::destroyed = 0;
    std::vector<Holder*> holders;
    Counted* counted = new (f.gc) Counted();
    auto** rootArray = static_cast<Holder**>(f.gc->alloc(64 * sizeof(void*), kGCContainsPointers));
    f.rooted[0] = rootArray;
    for (int i = 0; i < 64; ++i)
        gcStorePointer(f.gc, rootArray, &rootArray[i], new (f.gc) Holder());
    int stored = 0;
    for (int i = 0; i < 64 && stored < 254; ++i) {
        for (auto& slot : rootArray[i]->slots) {
            if (stored == 253) {
                EXPECT_FALSE(counted->isSticky());
            }
            if (stored++ < 254)
                slot = counted;
        }
    }
    EXPECT_TRUE(counted->isSticky());
    // Releases no longer count: the object never returns to the table.
    for (int i = 0; i < 64; ++i) {
        for (auto& slot : rootArray[i]->slots)
            slot = nullptr;
    }
    EXPECT_FALSE(counted->isInZeroCountTable());
    counted = nullptr;
    clearStackBelow();
    f.gc->zeroCountTable().reap(false);
    EXPECT_EQ(Counted::destroyed, 0);
    // Mark and sweep still collects it.
    f.collectWithoutStack();
    EXPECT_EQ(Counted::destroyed, 1);
}

TEST(ZeroCountTable, ZeroCountDuringTheSweepOfADyingObjectIsNotAdded)
{
    struct Releasing : GCVirtualObject {
        GCMember<Counted> held;
    };
    GCFixture f;
    Counted::destroyed = 0;
    auto* releasing = new (f.gc) Releasing();
    releasing->held = makeUnreferenced(f.gc);
    uint32_t entries = f.gc->zeroCountTable().entryCount();
    releasing = nullptr;
    clearStackBelow();
    f.collectWithoutStack();
    // Both died in the sweep: the released object was not entered in the table again.
    EXPECT_EQ(Counted::destroyed, 1);
    EXPECT_LE(f.gc->zeroCountTable().entryCount(), entries);
}

TEST(ZeroCountTable, WithDeferredCountingOffNothingEntersTheTable)
{
    GCConfig config;
    config.drc = false;
    GCFixture f(config);
    Counted* counted = new (f.gc) Counted();
    EXPECT_FALSE(counted->isInZeroCountTable());
    EXPECT_EQ(f.gc->zeroCountTable().entryCount(), 0u);
}

TEST(ZeroCountTable, GrowingTheTableReapsFirst)
{
    GCFixture f;
    Counted::destroyed = 0;
    // More garbage than one table block holds: the table reaps before it grows.
    for (uint32_t i = 0; i < 3 * ZeroCountTable::kEntriesPerBlock; ++i)
        makeUnreferenced(f.gc);
    EXPECT_GT(Counted::destroyed, 0);
    EXPECT_LE(f.gc->zeroCountTable().blockCount(), 3u);
}

TEST(ZeroCountTable, LeavingTheCollectorReaps)
{
    GCFixture f;
    Counted::destroyed = 0;
    makeUnreferenced(f.gc);
    clearStackBelow();
    f.scope.destroy();
    EXPECT_EQ(Counted::destroyed, 1);
    f.scope.create(f.gc);
}

} // namespace
} // namespace tbgc
