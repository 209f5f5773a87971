/*
 * Checks AtomList's editing operations together with the reference counts of the strings it holds.
 * Storing a string atom adds one to its count per stored copy, and overwriting, removing, splicing
 * out or truncating takes it away again, so the counts show leaks and double releases that the
 * list contents would not. The last test covers the garbage collector's view of a list reachable
 * from a root.
 */
#include "StringTestSupport.h"

#include "runtime/vm/base/AtomList.h"

#include <vector>

namespace mvmplus::test {
namespace {

using AtomListTest = StringTest;

std::vector<Atom> itemsOf(const AtomList& list)
{
    std::vector<Atom> items;
    for (uint32_t i = 0; i < list.length(); ++i)
        items.push_back(list.get(i));
    return items;
}

TEST_F(AtomListTest, StoresCountStringAtoms)
{
    String* a = latin1("first");
    String* b = latin1("second");
    AtomList list(f.gc);
    list.add(a->toAtom());
    list.add(integerAtom(5));
    EXPECT_EQ(a->referenceCount(), 1u);
    list.set(0, b->toAtom());
    EXPECT_EQ(a->referenceCount(), 0u);
    EXPECT_EQ(b->referenceCount(), 1u);
    // The last argument is a repeat count: the list becomes b, a, a, 5, and a is counted once per
    // copy.
    list.insert(1, a->toAtom(), 2);
    EXPECT_EQ(a->referenceCount(), 2u);
    // The atom is returned although the list has given up its count for that position.
    EXPECT_EQ(list.removeAt(1), a->toAtom());
    EXPECT_EQ(a->referenceCount(), 1u);
    list.clear();
    EXPECT_EQ(a->referenceCount(), 0u);
    EXPECT_EQ(b->referenceCount(), 0u);
}

TEST_F(AtomListTest, SetLengthFillsWithNullAndReleasesWhatItDrops)
{
    AtomList list(f.gc);
    list.add(integerAtom(1));
    list.add(integerAtom(2));
    list.setLength(5);
    EXPECT_EQ(itemsOf(list),
        (std::vector<Atom> { integerAtom(1), integerAtom(2), nullObjectAtom, nullObjectAtom, nullObjectAtom }));
    String* strings[3] = { latin1("x1"), latin1("x2"), latin1("x3") };
    for (uint32_t i = 0; i < 3; ++i)
        list.set(2 + i, strings[i]->toAtom());
    // Cuts off exactly the three strings at indices 2 to 4.
    list.setLength(2);
    for (String* string : strings)
        EXPECT_EQ(string->referenceCount(), 0u);
    EXPECT_EQ(list.length(), 2u);
}

TEST_F(AtomListTest, SpliceReplacesARange)
{
    const Atom items[]
        = { integerAtom(0), integerAtom(1), integerAtom(2), integerAtom(3), integerAtom(4), integerAtom(5) };
    AtomList list(f.gc, 6, items);
    String* dropped = latin1("dropped");
    list.set(2, dropped->toAtom());
    const Atom values[] = { trueAtom, falseAtom };
    // At index 1, inserts 2 values and deletes 3: 1, dropped and 3 make way for true and false,
    // leaving five items.
    list.splice(1, 2, 3, values);
    EXPECT_EQ(
        itemsOf(list), (std::vector<Atom> { integerAtom(0), trueAtom, falseAtom, integerAtom(4), integerAtom(5) }));
    EXPECT_EQ(dropped->referenceCount(), 0u);

    AtomList other(f.gc, 6, items);
    other.set(1, dropped->toAtom());
    // Takes three items of other from its index 1 (dropped, 2, 3) in place of the single item 5 at
    // index 4.
    list.splice(4, 3, 1, other, 1); // grows: the tail moves up, the dropped item is released
    EXPECT_EQ(itemsOf(list),
        (std::vector<Atom> {
            integerAtom(0), trueAtom, falseAtom, integerAtom(4), dropped->toAtom(), integerAtom(2), integerAtom(3) }));
    EXPECT_EQ(dropped->referenceCount(), 2u);
    list.reverse();
    EXPECT_EQ(list.get(0), integerAtom(3));
    const Atom inserted[] = { undefinedAtom };
    list.insertValues(0, inserted, 1);
    // With a null source the two new items are raw zero atoms, which moves undefinedAtom to index
    // 2.
    list.insertValues(0, nullptr, 2);
    EXPECT_EQ(list.get(0), 0u);
    EXPECT_EQ(list.get(2), undefinedAtom);
    AtomList copy(f.gc);
    copy.addAll(list);
    EXPECT_EQ(itemsOf(copy), itemsOf(list));
    EXPECT_EQ(dropped->referenceCount(), 3u); // list, other and copy
}

TEST_F(AtomListTest, AtomsHeldByAReachableListSurviveCollections)
{
    auto* list = new AtomList(f.gc);
    tbgc::GCRoot listRoot(f.gc, list, sizeof(*list));
    for (int i = 0; i < 20; ++i)
        list->add(newStringLatin1(f.gc, "an atom string")->toAtom());
    // Clears stale pointers left on the stack, so the strings can survive only through the rooted
    // list.
    tbgc::test::clearStackBelow();
    f.collectWithoutStack();
    f.collectWithoutStack();
    for (uint32_t i = 0; i < list->length(); ++i)
        EXPECT_TRUE(static_cast<String*>(atomPointer(list->get(i)))->equalsLatin1("an atom string"));
    // The root covers the list's own memory and has to go before that memory is freed.
    listRoot.unregister();
    delete list;
}

} // namespace
} // namespace mvmplus::test
