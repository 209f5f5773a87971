#include "runtime/classic/GCArray.h"
#include "runtime/classic/ScriptObject.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"

#include <gtest/gtest.h>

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
    array->setFinalizer([](GCArray<CountedEntry>*) { ++finalized; });
    delete array;
    EXPECT_EQ(finalized, 1);
    EXPECT_EQ(CountedEntry::clears, 1);
}

TEST(GCArray, MemberSlotsReleaseTheirFirstValue)
{
    tbgc::test::GCFixture fixture;
    auto* object = ScriptObject::create(fixture.gc, ScriptObject::kPlainObject);
    auto* slots = GCArray<MemberSlot>::create(fixture.gc, 2, object);
    (*slots)[0].value.storeWithBarrier(fixture.gc, slots, ScriptAtom::fromPointer(object, ScriptAtom::kObject));
    EXPECT_EQ(object->referenceCount(), 1u);
    delete slots;
    EXPECT_EQ(object->referenceCount(), 0u);
}

TEST(GCArray, RecordsOfWords)
{
    tbgc::test::GCFixture fixture;
    void* one = allocGcRecordWithWords(16, fixture.gc, 0);
    void* many = allocGcRecordWithWords(16, fixture.gc, 9);
    EXPECT_GE(tbgc::GC::blockSize(one), 16u);
    EXPECT_GE(tbgc::GC::blockSize(many), 48u);
}

} // namespace
} // namespace tapestry
