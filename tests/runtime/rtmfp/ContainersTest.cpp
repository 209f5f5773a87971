/*
 * Checks the reference-counted containers by the order in which they hand out elements and by the
 * reference counts they leave behind. Lists and sets built with retainCallback and releaseCallback
 * take one reference per stored element and drop it on removal. Heap items therefore need their
 * creation reference released by the test, while items on the stack must be out of the containers
 * before their scope ends. Sets and maps get two functions, one for the order and one for
 * equality, and much of the set testing concerns elements that agree in one but not in the other.
 */
#include "FlowHeap.h"
#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/SortedMap.h"
#include "runtime/rtmfp/SortedSet.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using ContainersTest = test::FlowHeapTest;

// An object with a name, a key for ordering and a count of its destructions.
class Item : public RefCountedObject {
public:
    Item(std::string name, int key = 0, int* destroyed = nullptr)
        : name(std::move(name))
        , key(key)
        , m_destroyed(destroyed)
    {
    }
    // The counter is optional, and it has to outlive the item because the destructor writes to it.
    ~Item() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    std::string name;
    int key;

private:
    int* m_destroyed;
};

// Unchecked cast: the containers under test must hold nothing but Items when this is used.
Item* item(RefCountedObject* object) { return static_cast<Item*>(object); }

std::string order(const IndexedList& list)
{
    std::string names;
    // Handle 0 stands for the ends of the list: next(0) is the first element, and the walk is back
    // at 0 after the last. An invalid handle gives -1, which ends the loop as well.
    for (int32_t h = list.next(0); h > 0; h = list.next(h))
        names += item(list.objectAt(h))->name;
    return names;
}

// The cast from void* expects the address of the Item itself, so RefCountedObject has to remain
// its first and only base.
bool keyLess(const void* a, const void* b)
{
    return static_cast<const Item*>(a)->key < static_cast<const Item*>(b)->key;
}
// Ignores the key, so two items can share a place in the order without being equal.
bool nameEquals(const void* a, const void* b)
{
    return static_cast<const Item*>(a)->name == static_cast<const Item*>(b)->name;
}

std::string order(const SortedSet& set)
{
    std::string names;
    // The callback has no captures, because it has to convert to a plain function pointer; the
    // result goes through user. Returning 1 continues the walk.
    set.forEach(
        [](RefCountedObject* e, void* user) {
            *static_cast<std::string*>(user) += item(e)->name;
            return 1;
        },
        &names);
    return names;
}

TEST_F(ContainersTest, ListHandlesAreStableAndReusedAsLateAsPossible)
{
    IndexedList list(retainCallback, releaseCallback);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.next(0), 0);
    auto* a = new Item("a");
    auto* b = new Item("b");
    // Handles 0 and 1 do not name elements, so the first element gets 2. The count of 2 is the
    // creation reference plus the list's own.
    EXPECT_EQ(list.append(a), 2);
    EXPECT_EQ(a->refCount(), 2);
    EXPECT_EQ(list.remove(2), 1);
    EXPECT_EQ(a->refCount(), 1);
    // The freed handle 2 is not reused at once: b gets the unused 3, and 2 comes back only when
    // nothing else is left. A stale handle thus stays invalid for as long as possible.
    EXPECT_EQ(list.append(b), 3);
    EXPECT_EQ(list.append(a), 2);
    EXPECT_EQ(list.capacity(), 4);
    EXPECT_EQ(list.removeAt(0), 0);
    EXPECT_EQ(list.removeAt(1), 0);
    EXPECT_EQ(list.removeAt(4), 0);
    EXPECT_EQ(list.next(1), -1);
    EXPECT_EQ(list.insertAt(a, 1, true), -1);
    EXPECT_EQ(list.insertAt(a, 9, true), -1);
    auto* c = new Item("c");
    // With two cells reserved, a capacity of 4 is full at two elements, so the third makes the
    // list grow. Existing handles survive the growth.
    EXPECT_EQ(list.append(c), 4);
    EXPECT_EQ(list.capacity(), 16);
    // The order follows the links and not the handle numbers: the handles here are 3, 2, 4.
    EXPECT_EQ(order(list), "bac");
    EXPECT_EQ(list.find(c), 4);
    EXPECT_EQ(list.find(nullptr), -1);
    EXPECT_EQ(item(list.first())->name, "b");
    EXPECT_EQ(item(list.last())->name, "c");
    EXPECT_EQ(list.previous(list.next(0)), 0);

    // Growth runs 16, 26, 41, 63, 96 cells.
    std::vector<int32_t> capacities;
    // The appends bring the list to 63 elements, which need 65 cells with the two reserved ones,
    // just past the step at 63. The same object may be stored many times, and each place holds its
    // own reference.
    for (int i = 0; i < 60; ++i) {
        list.append(a);
        if (capacities.empty() || capacities.back() != list.capacity())
            capacities.push_back(list.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t> { 16, 26, 41, 63, 96 }));
    list.clear();
    EXPECT_EQ(list.count(), 0);
    // clear() gives back one reference per place, which leaves the creation reference alone.
    EXPECT_EQ(a->refCount(), 1);
    releaseObject(a);
    releaseObject(b);
    releaseObject(c);
}

TEST_F(ContainersTest, ListsRelinkRotateAndAppendInOrder)
{
    IndexedList list(retainCallback, releaseCallback);
    for (const char* name : { "a", "b", "c" })
        releaseObject(static_cast<RefCountedObject*>(list.objectAt(list.append(new Item(name)))));
    int32_t a = list.next(0), b = list.next(a), c = list.next(b);
    // The element after b becomes the first and b the last, so abc turns into cab.
    ASSERT_TRUE(list.rotateAfter(b));
    EXPECT_EQ(order(list), "cab");
    ASSERT_TRUE(list.moveToFront(b));
    EXPECT_EQ(order(list), "bca");
    ASSERT_TRUE(list.moveToBack(b));
    EXPECT_EQ(order(list), "cab");
    // Moving handle 0 succeeds without changing anything, while an unused or out-of-range handle
    // is refused.
    EXPECT_TRUE(list.moveToFront(0));
    EXPECT_FALSE(list.moveToBack(1));
    EXPECT_FALSE(list.rotateAfter(40));
    EXPECT_EQ(list.insertAfter(new Item("d"), c), 5);
    releaseObject(list.objectAt(5));
    EXPECT_EQ(list.insertBefore(new Item("e"), c), 6);
    releaseObject(list.objectAt(6));
    // The list now holds a twice, under two handles. Removing the first and the last element takes
    // away this new place and b, so the original a stays.
    EXPECT_EQ(list.prepend(list.objectAt(a)), 7);
    EXPECT_EQ(order(list), "aecdab");
    EXPECT_EQ(list.removeFirst(), 1);
    EXPECT_EQ(list.removeLast(), 1);
    EXPECT_EQ(order(list), "ecda");

    IndexedList copy(retainCallback, releaseCallback);
    EXPECT_FALSE(copy.appendAll(nullptr));
    ASSERT_TRUE(copy.appendAll(&list));
    // The source grows while it is being read, so the copy has to stop at the four elements
    // present at the start.
    ASSERT_TRUE(copy.appendAll(&copy));
    EXPECT_EQ(order(copy), "ecdaecda");
    // Without callbacks the list does no reference counting.
    IndexedList empty(nullptr, nullptr);
    EXPECT_EQ(empty.removeFirst(), 0);
}

TEST_F(ContainersTest, PoolsReleaseOnceAndWeightedListsKeepTheirTotal)
{
    // Declared before the list and outside the pool's scope, so it outlives the items whose
    // destructors write to it.
    int destroyed = 0;
    {
        ReleasePool pool;
        // adopt() takes over the creation reference and does not add one, which is why the count
        // stays 1 and the end of the pool destroys the item. A null object is passed through and
        // not counted.
        auto* a = pool.adopt(new Item("a", 0, &destroyed));
        pool.adopt(new Item("b", 0, &destroyed));
        pool.adopt(new Item("c", 0, &destroyed));
        EXPECT_EQ(pool.adopt<Item>(nullptr), nullptr);
        EXPECT_EQ(a->refCount(), 1);
        EXPECT_EQ(pool.count(), 3);
    }
    EXPECT_EQ(destroyed, 3);

    WeightedList list(retainCallback, releaseCallback, [](RefCountedObject* o) { return item(o)->key; });
    int32_t h = list.append(new Item("x", 100, &destroyed));
    // Leaves the list's reference as the last one, so that remove() below destroys the item.
    releaseObject(list.objectAt(h));
    list.append(new Item("y", 20, &destroyed));
    releaseObject(list.last());
    EXPECT_EQ(list.totalWeight(), 120);
    // The removal releases the last reference: the weight was read before.
    EXPECT_EQ(list.remove(h), 1);
    // Three from the pool plus x. y is still in the list.
    EXPECT_EQ(destroyed, 4);
    EXPECT_EQ(list.totalWeight(), 20);
    // The handle is stale now, so nothing is removed and no weight is subtracted a second time.
    EXPECT_EQ(list.remove(h), 0);
    EXPECT_EQ(list.totalWeight(), 20);
}

TEST_F(ContainersTest, SetsPlaceEqualAndOrderEqualElements)
{
    SortedSet set(keyLess, nameEquals, retainCallback, releaseCallback);
    UniqueSortedSet unique(keyLess, nameEquals, retainCallback, releaseCallback);
    // first and second are equal and share a key. other shares the key but not the name, so it is
    // order-equal without being equal.
    Item first("a", 5), second("a", 5), other("b", 5), low("z", 1);
    for (SortedSet* s : { static_cast<SortedSet*>(&set), static_cast<SortedSet*>(&unique) }) {
        ASSERT_EQ(s->insert(&first), 1);
        ASSERT_EQ(s->insert(&second), 1);
        ASSERT_EQ(s->insert(&other), 1);
        ASSERT_EQ(s->insert(&low), 1);
    }
    EXPECT_EQ(set.count(), 4);
    EXPECT_EQ(set.first(), &low);
    std::vector<RefCountedObject*> seen;
    set.forEach(
        [](RefCountedObject* e, void* user) {
            static_cast<std::vector<RefCountedObject*>*>(user)->push_back(e);
            return 1;
        },
        &seen);
    // second was inserted after first and stands in front of it, because an equal element goes
    // before its equals. other is merely order-equal and goes behind them.
    EXPECT_EQ(seen, (std::vector<RefCountedObject*> { &low, &second, &first, &other }));
    EXPECT_EQ(unique.count(), 3);
    // In the unique set second replaced first instead of joining it, and the reference to first
    // was dropped.
    EXPECT_EQ(unique.find(&first), &second);
    EXPECT_EQ(first.refCount(), 2); // held by the plain set only
    EXPECT_EQ(set.find(&other), &other);
    // Its key matches three elements but its name none, so the search has to compare through the
    // whole run of key 5 before it gives up.
    Item missing("q", 5);
    EXPECT_EQ(set.contains(&missing), 0);

    // removeExact() goes by identity and takes the rear one of the two equal elements; remove()
    // goes by equality.
    EXPECT_EQ(set.removeExact(&first), 1);
    EXPECT_EQ(set.find(&second), &second);
    EXPECT_EQ(set.remove(&second), 1);
    EXPECT_EQ(set.remove(&second), 0);
    EXPECT_EQ(order(set), "zb");
    EXPECT_EQ(set.removeFirst(), 1);
    set.clear();
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(set.removeFirst(), 0);
    EXPECT_EQ(first.refCount(), 1);
    EXPECT_EQ(low.refCount(), 2);
    // Both sets are declared before the items and so outlive them. They have to be emptied while
    // the items still exist.
    unique.clear();
    EXPECT_EQ(second.refCount(), 1);
}

TEST_F(ContainersTest, SetsUnlinkAnElementBehindEqualOnesOnEveryLevel)
{
    // Equal elements go before one another, so later ones stand in front of earlier ones on levels
    // of their own; removing the earlier ones exactly must unlink them from every level.
    for (int round = 0; round < 50; ++round) {
        SortedSet set(keyLess, nameEquals, retainCallback, releaseCallback);
        std::vector<Item*> equal;
        for (int i = 0; i < 40; ++i) {
            equal.push_back(new Item("e", 5));
            ASSERT_EQ(set.insert(equal.back()), 1);
        }
        Item low("l", 1), high("h", 9);
        set.insert(&low);
        set.insert(&high);
        // Insertion order is the reverse of the order in the set, so each step removes the
        // rearmost of the equal elements, with all the remaining ones in front of it.
        for (Item* e : equal) {
            ASSERT_EQ(set.removeExact(e), 1);
            // Destroys the item. A link left behind on some level would point to freed memory, and
            // the searches below could run into it.
            releaseObject(e);
        }
        EXPECT_EQ(order(set), "lh");
        EXPECT_EQ(set.find(&high), &high);
        Item probe("e", 5);
        EXPECT_EQ(set.find(&probe), nullptr);
        ASSERT_EQ(set.insert(&probe), 1);
        EXPECT_EQ(order(set), "leh");
        // low, high and probe are destroyed before the set, so it must let go of them first.
        set.clear();
    }
}

TEST_F(ContainersTest, SetsFindBuffersWhoseHashesCollideByContent)
{
    // A three-byte buffer with the same hash as 01 00, found by search.
    DataBuffer a("\x01\x00", 2, 0);
    uint32_t target = a.hash();
    DataBuffer* twin = nullptr;
    // Tries up to 2^24 byte triples and stops at the first hit. Hashing the plain array avoids
    // building a buffer for each attempt.
    for (uint32_t x = 0; x < 65536 && !twin; ++x) {
        uint8_t bytes[3] = { static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x), 0 };
        for (int z = 0; z < 256 && !twin; ++z) {
            bytes[2] = static_cast<uint8_t>(z);
            if (hashBytes(bytes, 3) == target)
                twin = new DataBuffer(bytes, 3, 0);
        }
    }
    ASSERT_NE(twin, nullptr);
    DataBuffer b("\x7F", 1, 0);
    // The order looks at the hash alone, so a and twin fall into the same place and only the
    // comparison of content tells them apart.
    SortedSet set(bufferHashLess, bufferEquals, retainCallback, releaseCallback);
    set.insert(&a);
    set.insert(twin);
    set.insert(&b);
    DataBuffer probeA("\x01\x00", 2, 0);
    DataBuffer probeTwin(twin->data(), twin->length(), 0);
    EXPECT_EQ(set.find(&probeA), &a);
    EXPECT_EQ(set.find(&probeTwin), twin);
    EXPECT_EQ(set.remove(&probeTwin), 1);
    EXPECT_EQ(set.find(&probeA), &a);
    // The set has already given up its reference, so this one is the last.
    releaseObject(twin);
}

TEST_F(ContainersTest, SetsMatchASortedModelAndWalksStopWhenAsked)
{
    SortedSet set(keyLess, identityEquals, retainCallback, releaseCallback);
    std::vector<Item*> items;
    // 401 is prime and does not divide 7919, so the 400 keys are all different. The sorted model
    // therefore has a single possible order.
    for (int i = 0; i < 400; ++i)
        items.push_back(new Item(std::to_string(i), static_cast<int>(i * 7919 % 401)));
    // A fixed seed makes the sequence the same on every run.
    std::mt19937 random(3);
    std::vector<Item*> model;
    for (int round = 0; round < 4000; ++round) {
        Item* it = items[random() % items.size()];
        bool present = std::find(model.begin(), model.end(), it) != model.end();
        if (random() % 2) {
            // A plain set would accept the same object a second time, which the model does not
            // allow for.
            if (!present) {
                ASSERT_EQ(set.insert(it), 1);
                model.push_back(it);
            }
        } else {
            ASSERT_EQ(set.removeExact(it), present ? 1 : 0);
            if (present)
                model.erase(std::find(model.begin(), model.end(), it));
        }
    }
    std::sort(model.begin(), model.end(), [](Item* a, Item* b) { return a->key < b->key; });
    IndexedList list(retainCallback, releaseCallback);
    ASSERT_TRUE(set.copyToList(&list));
    ASSERT_EQ(list.count(), static_cast<int32_t>(model.size()));
    int32_t h = list.next(0);
    for (Item* expected : model) {
        ASSERT_EQ(list.objectAt(h), expected);
        h = list.next(h);
    }

    int visits = 0;
    set.forEach(
        [](RefCountedObject*, void* user) {
            ++*static_cast<int*>(user);
            // Returns 0 on the third visit, and that visit still counts.
            return *static_cast<int*>(user) < 3 ? 1 : 0;
        },
        &visits);
    EXPECT_EQ(visits, 3);
    // The safe walk survives removals and stops at the first result other than 1.
    struct Walk {
        SortedSet* set;
        int visits;
    } walk { &set, 0 };
    set.forEachSafe(
        [](RefCountedObject* e, void* user) {
            auto* w = static_cast<Walk*>(user);
            // Removes the very element being visited. The object itself stays alive through the
            // reference held in items.
            w->set->removeExact(e);
            return ++w->visits < 5 ? 1 : 2;
        },
        &walk);
    EXPECT_EQ(walk.visits, 5);
    EXPECT_EQ(set.count(), static_cast<int32_t>(model.size()) - 5);

    SortedSet copy(keyLess, identityEquals, retainCallback, releaseCallback);
    EXPECT_FALSE(copy.insertAllFrom(nullptr));
    EXPECT_TRUE(copy.insertAllFrom(&set));
    // Inserting a set into itself succeeds and leaves the count unchanged, although a plain set
    // does accept equal elements.
    EXPECT_TRUE(copy.insertAllFrom(&copy));
    EXPECT_EQ(copy.count(), set.count());
    EXPECT_EQ(copy.insertAll(&list), 1);
    list.clear();
    set.clear();
    copy.clear();
    for (Item* it : items) {
        // One reference left means that every container gave back exactly what it took, including
        // for items that were inserted into copy from both the set and the list.
        EXPECT_EQ(it->refCount(), 1);
        releaseObject(it);
    }
}

TEST_F(ContainersTest, MapsReplaceEqualKeysAndOrderIds)
{
    SortedMap map(keyLess, nameEquals);
    Item k1("k", 1), k2("k", 1), v1("v1"), v2("v2");
    ASSERT_EQ(map.put(&k1, &v1), 1);
    // Replaces the key along with the value: v1 is released, and the stored key object is now k2
    // and no longer k1.
    ASSERT_EQ(map.put(&k2, &v2), 1);
    EXPECT_EQ(map.count(), 1);
    EXPECT_EQ(map.find(&k1), &v2);
    EXPECT_EQ(v1.refCount(), 1);
    EXPECT_EQ(v2.refCount(), 2);
    std::vector<RefCountedObject*> keys;
    map.forEach(
        [](RefCountedObject* key, RefCountedObject*, void* user) {
            static_cast<std::vector<RefCountedObject*>*>(user)->push_back(key);
            return 1;
        },
        &keys);
    EXPECT_EQ(keys, std::vector<RefCountedObject*> { &k2 });
    // k1 is not the stored object but equals it, which is enough to remove the entry.
    EXPECT_EQ(map.remove(&k1), 1);
    EXPECT_EQ(v2.refCount(), 1);
    EXPECT_EQ(k2.refCount(), 1);

    IdMap ids;
    Item a("a"), b("b"), c("c");
    // The ids need a full unsigned 64-bit comparison. Cut to 32 bits, 1 << 32 would become 0 and
    // sort before 5; taken as signed, 1 << 63 would be negative and come first.
    ids.put(uint64_t { 1 } << 32, &a);
    ids.put(0xFFFFFFFFu, &b);
    ids.put(uint64_t { 1 } << 63, &c);
    // c is now stored under two ids and holds a reference for each.
    ids.put(5, &c);
    std::vector<uint64_t> order;
    ids.forEach(
        [](uint64_t id, RefCountedObject*, void* user) {
            static_cast<std::vector<uint64_t>*>(user)->push_back(id);
            return 1;
        },
        &order);
    EXPECT_EQ(order, (std::vector<uint64_t> { 5, 0xFFFFFFFFu, uint64_t { 1 } << 32, uint64_t { 1 } << 63 }));
    EXPECT_EQ(ids.find(0xFFFFFFFFu), &b);
    EXPECT_EQ(ids.find(6), nullptr);
    EXPECT_EQ(ids.remove(5), 1);
    EXPECT_EQ(ids.remove(5), 0);
    int visits = 0;
    ids.forEachSafe(
        [](uint64_t, RefCountedObject*, void* user) { return ++*static_cast<int*>(user) == 1 ? 1 : 0; }, &visits);
    EXPECT_EQ(visits, 2);
    // The map is declared before the items and has to release them before they are destroyed.
    ids.clear();
    EXPECT_EQ(c.refCount(), 1);
}

} // namespace
} // namespace tapestry
