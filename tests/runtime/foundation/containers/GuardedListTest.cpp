/*
 * Exercises guarded integers and the lists that go with them: collected, counted, weak, unmanaged
 * and plain data lists. A guarded value is stored beside a check word, the value XORed with the
 * heap's cookie. Lists guard their length too, so a length changed by other means stops the
 * process. Tests therefore set up the heap before they create values or lists. Where a list's
 * storage must survive a collection that ignores the stack, the list is registered as a GCRoot.
 */
#include "runtime/foundation/containers/DataList.h"
#include "runtime/foundation/containers/GCList.h"
#include "runtime/foundation/containers/GuardedInt.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace mvmplus {
namespace {

using tbgc::GCRoot;
using tbgc::OutOfMemoryAbort;
using tbgc::test::Counted;
using tbgc::test::GCFixture;
using tbgc::test::Node;

Node* newNode(tbgc::GC* gc, uintptr_t value)
{
    Node* node = new (gc) Node();
    node->value = value;
    return node;
}

// Guarded integers and lists keep their check words with this cookie.
tbgc::GCHeapConfig cookieConfig()
{
    // The fixed cookie lets a test work out the check word itself, as 12 ^ cookie below.
    tbgc::GCHeapConfig config = tbgc::test::testConfig();
    config.guardCookie = 0x5a17c0de;
    return config;
}

TEST(GuardedInt, KeepsItsCheckWordWithTheCookie)
{
    tbgc::test::ScopedHeap heap(cookieConfig());
    GuardedInt<> value(7);
    EXPECT_EQ(value.get(), 7u);
    value = 12;
    EXPECT_EQ(static_cast<uint32_t>(value), 12u);
    uint32_t words[2];
    std::memcpy(words, static_cast<const void*>(&value), sizeof(words));
    EXPECT_EQ(words[1], 12u ^ 0x5a17c0deu);
}

TEST(GuardedIntDeathTest, ValueChangedWithoutItsCheckWordStops)
{
    // The threadsafe style runs the death statement in a fresh run of the test program, which
    // starts this test again from its first line.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tbgc::test::ScopedHeap heap(cookieConfig());
    GuardedInt<GuardCookie::Bitmap> value(100);
    uint32_t forged = 5000;
    // Overwrites the first word only: the second still belongs to 100, so the next read finds a
    // value and a check word that disagree.
    std::memcpy(static_cast<void*>(&value), &forged, sizeof(forged));
    EXPECT_DEATH(value.get(), "guarded value does not match its check word");
}

TEST(GuardedList, NewListsHaveRoomForFourItems)
{
    GCFixture f(tbgc::GCConfig(), cookieConfig());
    for (uint32_t asked : { 0u, 1u, 2u, 3u }) {
        GCList<Node> list(f.gc, asked);
        EXPECT_EQ(list.capacity(), 4u) << asked;
        EXPECT_EQ(list.length(), 0u);
        DataList<int32_t> data(f.gc, asked);
        EXPECT_GE(data.capacity(), 4u) << asked;
    }
}

TEST(GuardedList, FullListOfEightGrowsByAQuarter)
{
    GCFixture f(tbgc::GCConfig(), cookieConfig());
    GCList<Node> list(f.gc, 8);
    ASSERT_EQ(list.capacity(), 8u); // 8 words and the header fill an 80-byte size class exactly
    for (uintptr_t i = 0; i < 8; ++i)
        list.add(newNode(f.gc, i));
    EXPECT_EQ(list.capacity(), 8u);
    list.add(newNode(f.gc, 8));
    // 9 needed, 9 + 9 / 4 = 11 asked for: 11 words and the header fill the 104-byte class.
    EXPECT_EQ(list.capacity(), 11u);
    ASSERT_EQ(list.length(), 9u);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(list.get(i)->value, i);

    DataList<double> doubles(f.gc, 0);
    // The starting capacity is read, not assumed, and the loop adds one item more than it. From a
    // capacity of 4, 5 are needed and at least 5 + 5 / 4 = 6 must fit.
    uint32_t capacity = doubles.capacity();
    for (uint32_t i = 0; i <= capacity; ++i)
        doubles.add(i + 0.5);
    uint32_t needed = capacity + 1;
    EXPECT_GE(doubles.capacity(), needed + needed / 4);
    EXPECT_EQ(doubles.get(capacity), capacity + 0.5);
}

TEST(GuardedList, SetPastTheEndGrowsWithNullsBetween)
{
    GCFixture f(tbgc::GCConfig(), cookieConfig());
    GCList<Node> list(f.gc);
    Node* node = newNode(f.gc, 1);
    list.set(10, node);
    ASSERT_EQ(list.length(), 11u);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(list.get(i), nullptr) << i;
    EXPECT_EQ(list.last(), node);

    DataList<uint32_t> data(nullptr, 0);
    data.set(6, 9);
    EXPECT_EQ(data.length(), 7u);
    EXPECT_EQ(data.get(3), 0u);
}

TEST(GuardedList, InsertSearchAndRemove)
{
    GCFixture f(tbgc::GCConfig(), cookieConfig());
    Node* a = newNode(f.gc, 1);
    Node* b = newNode(f.gc, 2);
    Node* c = newNode(f.gc, 3);
    GCList<Node> list(f.gc);
    list.add(a);
    list.add(b);
    list.insert(99, c); // past the end: appends
    // The list is a b c at this point; two copies of c go in before b.
    list.insert(1, c, 2);
    // a c c b c
    ASSERT_EQ(list.length(), 5u);
    EXPECT_EQ(list.get(0), a);
    EXPECT_EQ(list.get(3), b);
    EXPECT_EQ(list.indexOf(c), 1);
    EXPECT_EQ(list.lastIndexOf(c), 4);
    EXPECT_EQ(list.lastIndexOf(a), 0);
    EXPECT_EQ(list.indexOf(newNode(f.gc, 4)), -1);
    EXPECT_EQ(list.removeAt(1), c);
    EXPECT_EQ(list.removeLast(), c);
    // a c b, and the vacated slot reads zero
    ASSERT_EQ(list.length(), 3u);
    EXPECT_EQ(list.get(2), b);
    EXPECT_EQ(list.get(3), nullptr);
}

TEST(GuardedList, ClearReturnsLargeStorageOnly)
{
    GCFixture f(tbgc::GCConfig(), cookieConfig());
    GCList<Node> small(f.gc, 4);
    small.add(newNode(f.gc, 1));
    small.clear();
    EXPECT_EQ(small.length(), 0u);
    EXPECT_EQ(small.capacity(), 4u);

    GCList<Node> large(f.gc, 40);
    for (uintptr_t i = 0; i < 30; ++i)
        large.add(newNode(f.gc, i));
    // Clearing gives up the storage for 40 items and goes back to the minimum of four; the add
    // after it shows that the list can be used again.
    large.clear();
    EXPECT_EQ(large.length(), 0u);
    EXPECT_EQ(large.capacity(), 4u);
    large.add(newNode(f.gc, 7));
    EXPECT_EQ(large.get(0)->value, 7u);

    UnmanagedPointerList<int> raw(f.gc, 20);
    int x = 0;
    raw.add(&x);
    raw.clear();
    EXPECT_LT(raw.capacity(), 20u);
}

TEST(GuardedList, CountedListsHoldOneReferencePerItem)
{
    GCFixture f(tbgc::GCConfig(), cookieConfig());
    Counted* objects[3];
    for (Counted*& object : objects)
        object = new (f.gc) Counted();
    RCList<Counted> list(f.gc);
    for (Counted* object : objects)
        list.add(object);
    EXPECT_EQ(objects[1]->referenceCount(), 1u);
    // The list is now objects[1], objects[1], objects[2]. An object whose count drops to zero is
    // not destroyed at once here, which lets objects[0] be inserted again below.
    list.set(0, objects[1]); // releases objects[0], retains objects[1]
    EXPECT_EQ(objects[0]->referenceCount(), 0u);
    EXPECT_EQ(objects[1]->referenceCount(), 2u);

    EXPECT_EQ(list.removeAt(1), objects[1]);
    EXPECT_EQ(objects[1]->referenceCount(), 1u);
    ASSERT_EQ(list.length(), 2u);
    EXPECT_EQ(list.get(1), objects[2]);
    EXPECT_EQ(list.get(2), nullptr); // the former last slot

    list.insert(1, objects[0], 2);
    EXPECT_EQ(objects[0]->referenceCount(), 2u);
    list.destroy();
    EXPECT_TRUE(list.hasNoStorage());
    for (Counted* object : objects)
        EXPECT_EQ(object->referenceCount(), 0u);
}

TEST(GuardedList, RemoveListenerShrinksTheListWhenItEmpties)
{
    tbgc::test::GCFixture f;
    mvmplus::UnmanagedPointerList<int> listeners(f.gc);
    int a = 1, b = 2;
    int many[100];
    for (int& item : many)
        listeners.add(&item);
    for (int& item : many)
        EXPECT_TRUE(removeListener(listeners, &item));
    EXPECT_LT(listeners.capacity(), 100u);
    listeners.add(&a);
    listeners.add(&b);
    listeners.add(&a);
    // The first matching entry goes and the rest keep their order: a b a becomes b a.
    EXPECT_TRUE(removeListener(listeners, &a));
    EXPECT_EQ(listeners.length(), 2u);
    EXPECT_EQ(listeners.get(0), &b);
    int c = 3;
    EXPECT_FALSE(removeListener(listeners, &c));
    EXPECT_TRUE(removeListener(listeners, &b));
    EXPECT_TRUE(removeListener(listeners, &a));
    EXPECT_EQ(listeners.length(), 0u);
    listeners.add(&c); // the list stays usable
    EXPECT_EQ(listeners.length(), 1u);
    listeners.destroy();
}

TEST(GuardedList, DataListSpliceReplacesARange)
{
    GCFixture f(tbgc::GCConfig(), cookieConfig());
    const int32_t items[] = { 10, 11, 12, 13, 14, 15 };
    DataList<int32_t> list(f.gc, 6, items);
    const int32_t values[] = { 20, 21 };
    // The arguments are position, number to insert, number to delete and the values: 11, 12 and 13
    // go, 20 and 21 come in.
    list.splice(1, 2, 3, values);
    std::vector<int32_t> got;
    for (uint32_t i = 0; i < list.length(); ++i)
        got.push_back(list.get(i));
    EXPECT_EQ(got, (std::vector<int32_t> { 10, 20, 21, 14, 15 }));

    // Deletes 20 and inserts three items at index 1, so the length goes from 5 to 7.
    list.splice(1, 3, 1, nullptr); // zero words in place of missing values
    got.clear();
    for (uint32_t i = 0; i < list.length(); ++i)
        got.push_back(list.get(i));
    EXPECT_EQ(got, (std::vector<int32_t> { 10, 0, 0, 0, 21, 14, 15 }));

    DataList<int32_t> other(f.gc, 6, items);
    // The last argument is the start in the other list: five items go, and other[4] and other[5],
    // 14 and 15, come in at the front.
    list.splice(0, 2, 5, other, 4);
    got.clear();
    for (uint32_t i = 0; i < list.length(); ++i)
        got.push_back(list.get(i));
    EXPECT_EQ(got, (std::vector<int32_t> { 14, 15, 14, 15 }));
    EXPECT_EQ(list.last(), 15);
}

TEST(GuardedList, DataListLengthCapacityAndReverse)
{
    GCFixture f(tbgc::GCConfig(), cookieConfig());
    DataList<double> list(f.gc);
    list.add(1.5);
    list.add(2.5);
    list.setLength(5);
    EXPECT_EQ(list.get(4), 0.0);
    list.set(4, 9.0);
    list.reverse();
    EXPECT_EQ(list.get(0), 9.0);
    EXPECT_EQ(list.get(3), 2.5);
    EXPECT_EQ(list.get(4), 1.5);
    list.setLength(2);
    EXPECT_EQ(list.length(), 2u);
    list.setLength(3);
    EXPECT_EQ(list.get(2), 0.0); // dropped values do not come back
    list.setCapacity(100);
    EXPECT_EQ(list.capacity(), 100u);
    EXPECT_EQ(list.get(0), 9.0);
}

TEST(GuardedList, WeakListCompactsGoneObjects)
{
    GCFixture f(tbgc::GCConfig(), cookieConfig());
    WeakRefList<Node> list(f.gc);
    // The list object is on the stack, which the collection below leaves out, so the root keeps
    // its storage alive. The entries are weak and do not keep their nodes.
    GCRoot listRoot(f.gc, &list, sizeof(list));
    f.rooted[0] = newNode(f.gc, 1);
    f.rooted[1] = newNode(f.gc, 3);
    list.add(static_cast<Node*>(f.rooted[0]));
    list.add(newNode(f.gc, 2));
    list.add(static_cast<Node*>(f.rooted[1]));
    list.add(nullptr);
    tbgc::test::clearStackBelow();
    f.collectWithoutStack();
    EXPECT_EQ(list.get(1), nullptr);

    WeakRefList<Node> copy(f.gc);
    // addAll keeps the positions: the gone object is copied as a null, not left out.
    copy.addAll(list);
    EXPECT_EQ(copy.length(), 4u);
    EXPECT_EQ(copy.get(1), nullptr);

    // Both the gone object and the null added on purpose are dropped, and the two live nodes keep
    // their order.
    EXPECT_EQ(list.compact(), 2u);
    ASSERT_EQ(list.length(), 2u);
    EXPECT_EQ(list.get(0), f.rooted[0]);
    EXPECT_EQ(list.get(1), f.rooted[1]);
    EXPECT_EQ(list.indexOf(static_cast<Node*>(f.rooted[1])), 1);
    EXPECT_EQ(list.last(), f.rooted[1]);
    listRoot.unregister();
}

// Counts the items that the storage's tracer marks.
struct CountingHelper : GCListHelper<Node> {
    static inline size_t marked = 0;
    static void mark(tbgc::GC* gc, Item item)
    {
        ++marked;
        GCListHelper<Node>::mark(gc, item);
    }
};

TEST(GuardedList, StorageIsTracedInSlicesOf500)
{
    GCFixture f(tbgc::GCConfig(), cookieConfig());
    ListImpl<Node*, CountingHelper> list(f.gc, 0);
    GCRoot listRoot(f.gc, &list, sizeof(list));
    for (uintptr_t i = 0; i < 1200; ++i)
        list.add(newNode(f.gc, i));
    auto* data = reinterpret_cast<TracedListHeader*>(&list)->data;
    const bool expected[] = { true, true, false };
    const size_t marks[] = { 500, 500, 200 };
    for (size_t cursor = 0; cursor < 3; ++cursor) {
        CountingHelper::marked = 0;
        // The cursor numbers the slices: 1200 items give 500, 500 and 200. True means that another
        // slice follows.
        EXPECT_EQ(data->gcTrace(f.gc, cursor), expected[cursor]) << cursor;
        EXPECT_EQ(CountingHelper::marked, marks[cursor]) << cursor;
    }
    EXPECT_FALSE(data->gcTrace(f.gc, 3));
    f.collectWithoutStack(); // clears the marks made above
    listRoot.unregister();
}

TEST(GuardedList, ReachableListKeepsEveryItemThroughCollections)
{
    GCFixture f(tbgc::GCConfig(), cookieConfig());
    auto* list = new GCList<Node>(f.gc);
    // The collections below leave out the stack, so this root is what keeps the list's storage and
    // nodes reachable.
    GCRoot listRoot(f.gc, list, sizeof(*list));
    for (uintptr_t i = 0; i < 1200; ++i)
        list->add(newNode(f.gc, i));
    tbgc::test::clearStackBelow();
    f.collectWithoutStack();
    f.collectWithoutStack();
    for (uint32_t i = 0; i < 1200; ++i)
        ASSERT_EQ(list->get(i)->value, i);
    // The root covers the list's own memory, so it is unregistered before that memory is freed.
    listRoot.unregister();
    delete list;
}

TEST(GuardedList, TooLargeCapacityAborts)
{
    tbgc::test::OutputCapture output;
    GCFixture f(tbgc::GCConfig(), cookieConfig());
    // 1073741825 pointers of 8 bytes come to just over 8 GiB. The constructor itself must fail, so
    // the report is checked after the throw.
    EXPECT_THROW(GCList<Node>(f.gc, 0x40000001), OutOfMemoryAbort);
    EXPECT_TRUE(output.contains("Implementation limit exceeded: attempting to allocate too-large object\n"));
}

TEST(GuardedListDeathTest, HandEditedLengthStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GCFixture f(tbgc::GCConfig(), cookieConfig());
    GCList<Node> list(f.gc);
    list.add(newNode(f.gc, 1));
    reinterpret_cast<TracedListHeader*>(&list)->length = 5;
    EXPECT_DEATH(list.add(nullptr), "guarded value does not match its check word");
    // The check word still belongs to a length of 1, so writing 1 back makes the list consistent
    // again before it is destroyed.
    reinterpret_cast<TracedListHeader*>(&list)->length = 1;

    DataList<int32_t> data(f.gc);
    data.add(3);
    reinterpret_cast<ListHeader*>(&data)->length = 2;
    // Even a read checks the header, although index 0 is valid for both lengths.
    EXPECT_DEATH(data.get(0), "data list does not match");
    reinterpret_cast<ListHeader*>(&data)->length = 1;
}

} // namespace
} // namespace mvmplus
