/*
 * Checks how an array keeps its elements and what callers see of them through the index, name,
 * length and list operations. Elements sit either in a dense list, one run of slots that begins at
 * denseStart() and may contain holes, or in the dynamic properties, where denseStart() is kSparse
 * and denseLength() is 0. The length is stored apart from both, so it can exceed what is held. The
 * tests build arrays through the fixture's helpers, push them from one state to another, and check
 * that values, holes and length agree afterwards.
 */
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"

#include <string>
#include <vector>

namespace mvmplus::test {
namespace {

class ArrayObjectTest : public BuiltinBlockTest {
protected:
    // The test framework constructs a new fixture for each test, so every test starts from a
    // freshly booted library and changes to one array cannot reach another test.
    ArrayObjectTest() { boot(); }

    ArrayObject* newArray(std::vector<Atom> atoms = {})
    {
        // With no atoms the count is 0 and data() may be null.
        ArrayObject* array
            = ArrayClass::of(toplevel)->newArrayFromAtoms(static_cast<uint32_t>(atoms.size()), atoms.data());
        // One slot is shared by all calls, so it holds only the newest array. A test that collects
        // garbage while it still needs an earlier array has to root that one elsewhere.
        f.rooted[63] = array;
        return array;
    }
    // Interning gives equal text the same atom, which lets the tests compare strings with a plain
    // EXPECT_EQ on atoms.
    Atom name(const char* text) { return stringAtom(core->internConstantString(text)); }
    std::vector<Atom> elementsOf(ArrayObject* array)
    {
        // Entry 0 is the element at denseStart(), not at index 0: a list holding indexes 7 to 9
        // gives three entries. A sparse array gives an empty vector, so check those through
        // getUintProperty instead.
        return std::vector<Atom>(array->atoms(), array->atoms() + array->denseLength());
    }
};

TEST_F(ArrayObjectTest, TheLibrarysArrayClassMakesArrayObjects)
{
    ArrayClass* arrays = ArrayClass::of(toplevel);
    EXPECT_EQ(arrays, classNamed("Array"));
    EXPECT_EQ(arrays, toplevel->builtinClass(kClassArray));

    BaseObject* made = arrays->ivtable()->createInstanceProc()(arrays);
    auto* array = dynamic_cast<ArrayObject*>(made);
    ASSERT_NE(array, nullptr) << "the class's instances are arrays";
    EXPECT_EQ(array->delegate(), arrays->prototype());
    EXPECT_EQ(array->length(), 0u);
    EXPECT_NE(array->atoms(), nullptr) << "an empty array still has element storage";

    ArrayObject* sized = arrays->newArrayWithCapacity(10);
    // Capacity only reserves room; asking for 10 slots must not show up as a length.
    EXPECT_EQ(sized->length(), 0u);
    EXPECT_EQ(sized->vtable(), arrays->ivtable());
}

TEST_F(ArrayObjectTest, ElementsAreReadAndWrittenThroughTheIndexOperations)
{
    Atom a = name("a");
    Atom b = name("b");
    ArrayObject* array = newArray({ a, b });
    EXPECT_EQ(array->getLength(), 2u);
    EXPECT_EQ(array->getUintProperty(1), b);
    EXPECT_EQ(array->getUintProperty(2), undefinedAtom) << "past the end reads undefined";
    EXPECT_FALSE(array->hasUintProperty(2));
    array->setUintProperty(0, nullObjectAtom);
    EXPECT_EQ(elementsOf(array), (std::vector<Atom> { nullObjectAtom, b }));

    // A store past a gap raises the length; the gap holds no elements.
    array->setUintProperty(4, integerAtom(4));
    EXPECT_EQ(array->getLength(), 5u);
    EXPECT_EQ(array->getUintProperty(4), integerAtom(4));
    EXPECT_EQ(array->getUintProperty(3), undefinedAtom);
    EXPECT_FALSE(array->hasUintProperty(3));
    array->push(a);
    EXPECT_EQ(array->getUintProperty(5), a) << "push appends at the length";

    // Deleting a dense element empties it and keeps the length.
    EXPECT_TRUE(array->delUintProperty(1));
    EXPECT_EQ(array->getUintProperty(1), undefinedAtom);
    EXPECT_EQ(array->getLength(), 6u);

    // Lowering the length removes every element at or above it; raising it adds none.
    array->setLength(1);
    // Indexes 4 and 5 held values before the cut to 1, so any slot not cleared then would reappear
    // now that the length covers it again.
    array->setLength(6);
    EXPECT_EQ(array->getLength(), 6u);
    for (uint32_t i = 1; i < 6; ++i) {
        EXPECT_FALSE(array->hasUintProperty(i)) << i;
        EXPECT_EQ(array->getUintProperty(i), undefinedAtom) << i;
    }
    EXPECT_EQ(array->getUintProperty(0), nullObjectAtom);
}

TEST_F(ArrayObjectTest, LargeIndexesAreElementsWithoutStorageBelowThem)
{
    ArrayObject* array = newArray();
    // 0xFFFFFFFE is the highest element index: its length, 0xFFFFFFFF, is the largest a uint32_t
    // can hold.
    const uint32_t cases[] = { 3000, 1u << 28, 0xFFFFFFFEu };
    for (uint32_t index : cases) {
        array->setUintProperty(index, integerAtom(7));
        EXPECT_EQ(array->getLength(), index + 1);
        EXPECT_EQ(array->getUintProperty(index), integerAtom(7));
        EXPECT_TRUE(array->hasUintProperty(index));
        // Both forms pass: a list anchored at the index holds one slot, and a sparse array holds
        // none.
        EXPECT_LE(array->denseLength(), 1u) << "no storage for the indexes below it";
        // The length now equals the index, which is just low enough to remove that element. The
        // next round therefore starts with no elements but a length left over from this one.
        array->setLength(index);
        EXPECT_FALSE(array->hasUintProperty(index)) << "cut by the length: " << index;
    }

    // Index 2^32 - 1 is no element: a property that leaves the length alone.
    array->setLength(2);
    array->setUintProperty(0xFFFFFFFFu, integerAtom(1));
    EXPECT_EQ(array->getUintProperty(0xFFFFFFFFu), integerAtom(1));
    EXPECT_EQ(array->getLength(), 2u);
    array->setLength(0);
    // A length of 0 removes elements at every index, so surviving it shows that this value is not
    // treated as one.
    EXPECT_TRUE(array->hasUintProperty(0xFFFFFFFFu));
}

// Only the array refers to its elements: they live as long as it does.
TEST_F(ArrayObjectTest, ElementsAreTracedByTheArray)
{
    std::vector<Atom> texts;
    for (int i = 0; i < 3; ++i)
        texts.push_back(stringAtom(core->newStringLatin1(("element " + std::to_string(i)).c_str())));
    ArrayObject* array = newArray(texts);
    // Drops the test's own copies, leaving the array's storage as the holder of the strings during
    // the collections.
    texts.clear();
    f.gc->collect();
    f.gc->collect();
    ASSERT_EQ(array->length(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(textOf(atomToString(core, array->getUintProperty(i))), "element " + std::to_string(i));
}

// Writing below or past the list grows it with holes while the density rule holds; the first write
// that breaks the rule moves every element into the dynamic properties, keeping them and the length.
TEST_F(ArrayObjectTest, DenseListReanchorsAndConvertsToSparseByTheDensityRule)
{
    ArrayObject* array = newArray();
    array->setUintProperty(5, integerAtom(1));
    EXPECT_EQ(array->denseStart(), 5);
    EXPECT_EQ(array->denseLength(), 1u);
    EXPECT_EQ(array->getLength(), 6u);
    // The list grows down from 5 to 0: six slots, of which 1 to 4 are holes.
    array->setUintProperty(0, integerAtom(0));
    EXPECT_EQ(array->denseStart(), 0) << "prepending fills the spare room with holes at once";
    EXPECT_EQ(array->getUintProperty(0), integerAtom(0));
    EXPECT_EQ(array->getUintProperty(5), integerAtom(1));
    EXPECT_FALSE(array->hasUintProperty(3));

    ArrayObject* anchored = newArray();
    anchored->setUintProperty(40, integerAtom(1));
    EXPECT_EQ(anchored->denseStart(), 40) << "an empty list re-anchors at the index";

    ArrayObject* three = newArray({ integerAtom(0), integerAtom(1), integerAtom(2) });
    // The list already starts at 0, so it cannot re-anchor as the empty one above did; reaching 40
    // would leave 37 of the 41 slots empty.
    three->setUintProperty(40, integerAtom(40));
    EXPECT_EQ(three->denseStart(), ArrayObject::kSparse) << "41 slots for 4 elements";
    EXPECT_EQ(three->getLength(), 41u);
    for (int32_t i : { 0, 1, 2, 40 })
        EXPECT_EQ(three->getUintProperty(uint32_t(i)), integerAtom(i)) << i;
    EXPECT_FALSE(three->hasUintProperty(3));

    // Setting the length of an empty array only stores it; the push after it must materialise 40
    // holes and converts instead.
    ArrayObject* lengthened = newArray();
    lengthened->setLength(40);
    EXPECT_TRUE(lengthened->isDense());
    EXPECT_EQ(lengthened->denseLength(), 0u);
    lengthened->push(integerAtom(7));
    // Index 40 written by setUintProperty into an empty array of length 0 stayed dense above; here
    // push counts the slots from 0, and the rule fails.
    EXPECT_EQ(lengthened->denseStart(), ArrayObject::kSparse);
    EXPECT_EQ(lengthened->getLength(), 41u);
    EXPECT_EQ(lengthened->getUintProperty(40), integerAtom(7));

    // The two sides of the limit for a single element: 32 slots with 31 holes stay dense, one more
    // converts. Unlike the empty array above, a list with an element is filled with holes up to
    // the new length, hence the dense length of 32.
    const struct {
        uint32_t length;
        bool dense;
    } lengths[] = { { 32, true }, { 33, false } };
    for (const auto& c : lengths) {
        ArrayObject* one = newArray({ integerAtom(1) });
        one->setLength(c.length);
        EXPECT_EQ(one->isDense(), c.dense) << c.length;
        EXPECT_EQ(one->denseLength(), c.dense ? c.length : 0u) << c.length;
        EXPECT_EQ(one->getUintProperty(0), integerAtom(1));
        EXPECT_EQ(one->getLength(), c.length);
    }
}

// A deleted element is a hole: absent for "in", the index operations and enumeration alike.
TEST_F(ArrayObjectTest, DeletedElementsAreHolesThatNoTestFinds)
{
    ArrayObject* array = newArray({ integerAtom(1), integerAtom(2), integerAtom(3) });
    EXPECT_TRUE(array->deleteAtomProperty(name("1")));
    EXPECT_FALSE(array->hasAtomProperty(name("1")));
    EXPECT_FALSE(array->hasAtomProperty(integerAtom(1)));
    EXPECT_FALSE(array->hasUintProperty(1));
    EXPECT_FALSE(array->getAtomPropertyIsEnumerable(integerAtom(1)));
    EXPECT_FALSE(toplevel->in(integerAtom(1), array->toAtom())) << "the in operator";
    EXPECT_FALSE(toplevel->in(name("1"), array->toAtom()));
    EXPECT_TRUE(toplevel->in(name("2"), array->toAtom()));
    EXPECT_EQ(array->getUintProperty(1), undefinedAtom);
    EXPECT_EQ(array->getLength(), 3u);
    std::vector<Atom> names;
    // Enumeration starts by passing 0 and ends when 0 comes back, so positions are greater than 0
    // and differ from the element indexes. The names of elements come back as integer atoms, not
    // strings.
    for (int32_t i = array->nextNameIndex(0); i > 0; i = array->nextNameIndex(i))
        names.push_back(array->nextName(i));
    EXPECT_EQ(names, (std::vector<Atom> { integerAtom(0), integerAtom(2) }));

    // Emptied by deletes: the list goes, the length stays; a write at 1 starts a list there.
    array->delUintProperty(0);
    array->delUintProperty(2);
    EXPECT_EQ(array->denseLength(), 0u);
    EXPECT_EQ(array->denseStart(), 0);
    EXPECT_EQ(array->getLength(), 3u);
    array->setUintProperty(1, integerAtom(9));
    EXPECT_EQ(array->denseStart(), 1);
    // pop goes by the length, not by the end of the list: with length 3 and a list ending at 1 it
    // takes index 2 and must leave the 9 in place.
    EXPECT_EQ(array->pop(), undefinedAtom) << "index 2 is an unstored hole";
    EXPECT_EQ(array->getLength(), 2u);
    EXPECT_EQ(array->getUintProperty(1), integerAtom(9));
}

TEST_F(ArrayObjectTest, ReversingMovesTheDenseListToTheMirroredIndexes)
{
    ArrayObject* array = newArray();
    for (int32_t i : { 7, 8, 9 })
        array->setUintProperty(uint32_t(i), integerAtom(i));
    // With length 10, index i moves to 9 - i, so the run 7 to 9 lands on 2 to 0 and the new start
    // is 10 - 7 - 3 = 0. The second reversal gives 10 - 0 - 3 = 7 and restores the order.
    ASSERT_TRUE(array->tryReverse());
    EXPECT_EQ(array->denseStart(), 0);
    EXPECT_EQ(elementsOf(array), (std::vector<Atom> { integerAtom(9), integerAtom(8), integerAtom(7) }));
    EXPECT_EQ(array->getLength(), 10u);
    EXPECT_FALSE(array->hasUintProperty(3));
    ASSERT_TRUE(array->tryReverse());
    EXPECT_EQ(array->denseStart(), 7);
    EXPECT_EQ(array->getUintProperty(9), integerAtom(9));
}

// The name "length" answers and sets the stored length; index names reach the elements.
TEST_F(ArrayObjectTest, NamesReachTheElementsAndTheLength)
{
    ArrayObject* array = newArray({ name("a") });
    EXPECT_EQ(array->getAtomProperty(name("length")), integerAtom(1));
    array->setAtomProperty(name("3"), name("d"));
    EXPECT_EQ(array->getUintProperty(3), name("d"));
    EXPECT_EQ(array->getAtomProperty(integerAtom(3)), name("d"));
    // Only the canonical spelling of a number names an element. "03" becomes an ordinary property,
    // so the length stays at the 4 that index 3 gave it.
    array->setAtomProperty(name("03"), name("x"));
    EXPECT_EQ(array->getLength(), 4u) << "03 is no index";
    array->setAtomProperty(name("length"), integerAtom(1));
    EXPECT_FALSE(array->hasUintProperty(3));
    array->setUintProperty(0xFFFFFFFEu, integerAtom(1));
    EXPECT_EQ(array->getLength(), 0xFFFFFFFFu);
    Atom length = array->getAtomProperty(name("length"));
    // This length does not fit an int32_t, so it is answered as a double atom, while the length 1
    // above came back as an integer atom.
    ASSERT_TRUE(atomIsDouble(length));
    EXPECT_EQ(atomDoubleValue(length), 4294967295.0);
}

TEST_F(ArrayObjectTest, InsertAndRemoveShiftTheFollowingElements)
{
    ArrayObject* array = newArray({ integerAtom(1), integerAtom(3) });
    array->insertAt(1, integerAtom(2));
    // Negative positions count from the end and are clamped to 0, and positions past the end are
    // clamped to the length: -100 inserts at the front, 100 appends.
    array->insertAt(-100, integerAtom(0));
    array->insertAt(100, integerAtom(4));
    EXPECT_EQ(elementsOf(array),
        (std::vector<Atom> { integerAtom(0), integerAtom(1), integerAtom(2), integerAtom(3), integerAtom(4) }));
    EXPECT_EQ(array->removeAt(-1), integerAtom(4));
    EXPECT_EQ(array->removeAt(0), integerAtom(0));
    EXPECT_EQ(array->getLength(), 3u);
    EXPECT_EQ(array->getUintProperty(0), integerAtom(1));

    // Sparse: the same through the element operations.
    array->convertToSparse();
    array->insertAt(0, integerAtom(0));
    EXPECT_EQ(array->getUintProperty(3), integerAtom(3));
    EXPECT_EQ(array->removeAt(1), integerAtom(1));
    EXPECT_EQ(array->getLength(), 3u);
    EXPECT_EQ(array->getUintProperty(1), integerAtom(2));
    // Removing from 0, 1, 2, 3 shifts 2 and 3 down by one; the old last index must be deleted too,
    // or 3 would appear twice.
    EXPECT_FALSE(array->hasUintProperty(3));
}

TEST_F(ArrayObjectTest, UnshiftAndPushKeepTheOrderInBothForms)
{
    for (bool sparse : { false, true }) {
        ArrayObject* array = newArray({ integerAtom(3) });
        if (sparse)
            array->convertToSparse();
        Atom front[2] = { integerAtom(1), integerAtom(2) };
        // The block goes in as a unit, giving 1, 2, 3; inserting its atoms one by one at the front
        // would give 2, 1, 3. The result is the new length, as with push.
        EXPECT_EQ(array->unshift(front, 2), 3u);
        Atom back[1] = { integerAtom(4) };
        EXPECT_EQ(array->push(back, 1), 4u);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(array->getUintProperty(uint32_t(i)), integerAtom(i + 1)) << sparse << i;
        EXPECT_EQ(array->pop(), integerAtom(4));
        EXPECT_EQ(array->getLength(), 3u);
    }
}

} // namespace
} // namespace mvmplus::test
