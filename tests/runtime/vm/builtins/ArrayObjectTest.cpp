#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "tests/runtime/vm/types/BuiltinBlockSupport.h"

#include <string>
#include <vector>

namespace mvmplus::test {
namespace {

class ArrayObjectTest : public BuiltinBlockTest {
protected:
    ArrayObjectTest() { boot(); }

    ArrayObject* newArray(std::vector<Atom> atoms = {})
    {
        ArrayObject* array
            = toplevel->arrayClass()->newArrayFromAtoms(static_cast<uint32_t>(atoms.size()), atoms.data());
        f.rooted[63] = array;
        return array;
    }
    Atom name(const char* text) { return stringAtom(core->internConstantString(text)); }
    std::vector<Atom> elementsOf(ArrayObject* array)
    {
        return std::vector<Atom>(array->atoms(), array->atoms() + array->denseLength());
    }
};

TEST_F(ArrayObjectTest, TheLibrarysArrayClassMakesArrayObjects)
{
    ArrayClass* arrays = toplevel->arrayClass();
    EXPECT_EQ(arrays, classNamed("Array"));
    EXPECT_EQ(arrays, toplevel->builtinClass(kClassArray));

    BaseObject* made = arrays->ivtable()->createInstanceProc()(arrays);
    auto* array = dynamic_cast<ArrayObject*>(made);
    ASSERT_NE(array, nullptr) << "the class's instances are arrays";
    EXPECT_EQ(array->delegate(), arrays->prototype());
    EXPECT_EQ(array->length(), 0u);
    EXPECT_NE(array->atoms(), nullptr) << "an empty array still has element storage";

    ArrayObject* sized = arrays->newArrayWithCapacity(10);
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
    const uint32_t cases[] = { 3000, 1u << 28, 0xFFFFFFFEu };
    for (uint32_t index : cases) {
        array->setUintProperty(index, integerAtom(7));
        EXPECT_EQ(array->getLength(), index + 1);
        EXPECT_EQ(array->getUintProperty(index), integerAtom(7));
        EXPECT_TRUE(array->hasUintProperty(index));
        EXPECT_LE(array->denseLength(), 1u) << "no storage for the indexes below it";
        array->setLength(index);
        EXPECT_FALSE(array->hasUintProperty(index)) << "cut by the length: " << index;
    }

    // Index 2^32 - 1 is no element: a property that leaves the length alone.
    array->setLength(2);
    array->setUintProperty(0xFFFFFFFFu, integerAtom(1));
    EXPECT_EQ(array->getUintProperty(0xFFFFFFFFu), integerAtom(1));
    EXPECT_EQ(array->getLength(), 2u);
    array->setLength(0);
    EXPECT_TRUE(array->hasUintProperty(0xFFFFFFFFu));
}

// Only the array refers to its elements: they live as long as it does.
TEST_F(ArrayObjectTest, ElementsAreTracedByTheArray)
{
    std::vector<Atom> texts;
    for (int i = 0; i < 3; ++i)
        texts.push_back(stringAtom(core->newStringLatin1(("element " + std::to_string(i)).c_str())));
    ArrayObject* array = newArray(texts);
    texts.clear();
    f.gc->collect();
    f.gc->collect();
    ASSERT_EQ(array->length(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(textOf(atomToString(core, array->getUintProperty(i))), "element " + std::to_string(i));
}

} // namespace
} // namespace mvmplus::test
