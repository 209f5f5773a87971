/*
 * Registers collected objects under the addresses of plain records and checks that an entry lasts
 * just as long as its object. A collected Owner traces the table during collections, and the
 * fixture's rooted slots decide which objects stay alive.
 */
#include "runtime/vm/core/SharedObjectTable.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"

#include <gtest/gtest.h>

namespace mvmplus {
namespace {

using tbgc::test::GCFixture;
using tbgc::test::Node;

// A collected owner that traces its table, as the toplevel does.
struct Owner : tbgc::GCVirtualObject {
    explicit Owner(tbgc::GC* gc)
        : table(gc)
    {
    }
    bool gcTrace(tbgc::GC* gc, size_t) override
    {
        table.gcTrace(gc);
        return false;
    }
    SharedObjectTable table;
};

TEST(SharedObjectTable, FindsLiveObjectsByTheirRecord)
{
    GCFixture f;
    auto* owner = new (f.gc, tbgc::kGCExactlyTraced | tbgc::kGCContainsPointers) Owner(f.gc);
    f.rooted[0] = owner;
    uint64_t records[3] = {};
    auto* kept = new (f.gc) Node();
    f.rooted[1] = kept;
    Atom keptAtom = reinterpret_cast<Atom>(kept) | kAtomObject;

    EXPECT_EQ(owner->table.find(&records[0]), nullptr);
    // The key is the record's address with 6 set in its low bits. The records are 8 bytes wide, so
    // neighbouring ones still get different keys.
    EXPECT_EQ(SharedObjectTable::keyOf(&records[0]), reinterpret_cast<uintptr_t>(&records[0]) | 6);
    owner->table.registerObject(&records[0], keptAtom);
    EXPECT_EQ(owner->table.lookup(&records[0]), keptAtom);
    EXPECT_EQ(owner->table.find(&records[0]), kept);
    // An entry that exists is not replaced.
    owner->table.registerObject(&records[0], reinterpret_cast<Atom>(new (f.gc) Node()) | kAtomObject);
    EXPECT_EQ(owner->table.find(&records[0]), kept);

    // No rooted slot refers to this second object. The table's own entry must not keep it alive,
    // so the collection below brings the size from 2 to 1.
    owner->table.registerObject(&records[1], reinterpret_cast<Atom>(new (f.gc) Node()) | kAtomObject);
    EXPECT_EQ(owner->table.size(), 2u);
    tbgc::test::clearStackBelow();
    f.collectWithoutStack();
    EXPECT_EQ(owner->table.find(&records[1]), nullptr); // collected: the entry goes
    EXPECT_EQ(owner->table.size(), 1u);
    EXPECT_EQ(owner->table.find(&records[0]), kept);
    f.rooted[0] = nullptr;
}

} // namespace
} // namespace mvmplus
