/*
 * Checks how a garbage-collected array traces its entries in runs, what it clears when deleted,
 * and how large word records come out. The entry types supply static trace and clear functions
 * that the array calls, and they note those calls in static members. That state is shared between
 * arrays, so the tests reset it before each measurement.
 */
#include "runtime/classic/GCArray.h"
#include "runtime/classic/ScriptObject.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tapestry {
namespace {

struct CountedEntry {
    static inline int visits = 0;
    static inline int clears = 0;
    uintptr_t payload;
    static void trace(tbgc::GC*, CountedEntry&) { ++visits; }
    static void clear(CountedEntry&) { ++clears; }
};

TEST(GCArray, TracesFiveHundredEntriesACall)
{
    tbgc::test::GCFixture fixture;
    auto* array = GCArray<CountedEntry>::create(fixture.gc, 1200);
    EXPECT_EQ(array->count(), 1200u);
    EXPECT_EQ(array->owner(), nullptr);
    CountedEntry::visits = 0;
    // 1,200 entries need cursors 0, 1 and 2 for 500, 500 and 200 entries. The result is true while
    // entries remain, so the third call returns false, and cursor 3 visits nothing more.
    EXPECT_TRUE(array->gcTrace(fixture.gc, 0));
    EXPECT_TRUE(array->gcTrace(fixture.gc, 1));
    EXPECT_FALSE(array->gcTrace(fixture.gc, 2));
    EXPECT_EQ(CountedEntry::visits, 1200);
    EXPECT_FALSE(array->gcTrace(fixture.gc, 3));
    EXPECT_EQ(CountedEntry::visits, 1200);

    auto* empty = GCArray<CountedEntry>::create(fixture.gc, 0, array);
    EXPECT_EQ(empty->owner(), array);
    EXPECT_FALSE(empty->gcTrace(fixture.gc, 0));
    CountedEntry::clears = 0;
    delete empty;
    EXPECT_EQ(CountedEntry::clears, 0);
    static int finalized = 0;
    // The counter is static so that the lambda can reach it without a capture.
    array->setFinalizer([](GCArray<CountedEntry>*) { ++finalized; });
    delete array;
    EXPECT_EQ(finalized, 1);
    // Deleting an array of 1,200 entries clears one entry, not all of them, while the empty array
    // above cleared none.
    EXPECT_EQ(CountedEntry::clears, 1);
}

// An entry that records which entries each call traces, by the index its payload holds.
struct IndexedEntry {
    static inline std::vector<uintptr_t> traced;
    uintptr_t index;
    static void trace(tbgc::GC*, IndexedEntry& entry) { traced.push_back(entry.index); }
    static void clear(IndexedEntry&) { }
};

// Each call traces the cursor's run of 500 entries, in order, and tells whether entries remain
// after it: 1,200 entries take three calls, exactly 500 one.
TEST(GCArray, EachCallTracesTheCursorsRunOfEntries)
{
    tbgc::test::GCFixture fixture;
    const struct {
        uint32_t count;
        std::vector<std::pair<uintptr_t, uintptr_t>> runs; // first and last entry per call
    } cases[] = {
        { 1200, { { 0, 499 }, { 500, 999 }, { 1000, 1199 } } },
        { 500, { { 0, 499 } } },
        { 501, { { 0, 499 }, { 500, 500 } } },
    };
    for (const auto& c : cases) {
        auto* array = GCArray<IndexedEntry>::create(fixture.gc, c.count);
        for (uint32_t i = 0; i < c.count; ++i)
            (*array)[i].index = i;
        for (size_t cursor = 0; cursor < c.runs.size(); ++cursor) {
            IndexedEntry::traced.clear();
            bool more = array->gcTrace(fixture.gc, cursor);
            EXPECT_EQ(more, cursor + 1 < c.runs.size()) << c.count << " entries, cursor " << cursor;
            auto [first, last] = c.runs[cursor];
            // This has to stop the test on a mismatch, because front and back below are undefined
            // on an empty vector.
            ASSERT_EQ(IndexedEntry::traced.size(), last - first + 1) << c.count << " entries, cursor " << cursor;
            EXPECT_EQ(IndexedEntry::traced.front(), first);
            EXPECT_EQ(IndexedEntry::traced.back(), last);
        }
        IndexedEntry::traced.clear();
        EXPECT_FALSE(array->gcTrace(fixture.gc, c.runs.size())) << "a cursor beyond the entries";
        EXPECT_TRUE(IndexedEntry::traced.empty());
        delete array;
    }
}

TEST(GCArray, MemberSlotsReleaseTheirFirstValue)
{
    tbgc::test::GCFixture fixture;
    auto* object = ScriptObject::create(fixture.gc, ScriptObject::kPlainObject);
    auto* slots = GCArray<MemberSlot>::create(fixture.gc, 2, object);
    (*slots)[0].value.storeWithBarrier(fixture.gc, slots, ScriptAtom::fromPointer(object, ScriptAtom::kObject));
    EXPECT_EQ(object->referenceCount(), 1u);
    // Deleting the array drops the reference that the store above took, bringing the object's
    // count from 1 back to 0. The object is also the array's owner, yet the count of 1 shows that
    // owning adds no reference.
    delete slots;
    EXPECT_EQ(object->referenceCount(), 0u);
}

TEST(GCArray, RecordsOfWords)
{
    tbgc::test::GCFixture fixture;
    void* one = allocGcRecordWithWords(16, fixture.gc, 0);
    void* many = allocGcRecordWithWords(16, fixture.gc, 9);
    // Both checks are lower bounds, so a block larger than the requested size passes too.
    EXPECT_GE(tbgc::GC::blockSize(one), 16u);
    EXPECT_GE(tbgc::GC::blockSize(many), 48u);
}

} // namespace
} // namespace tapestry
