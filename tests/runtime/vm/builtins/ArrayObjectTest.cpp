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
        return std::vector<Atom>(array->atoms(), array->atoms() + array->length());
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

    // A store past the end extends the array with undefined in between.
    array->setUintProperty(4, integerAtom(4));
    EXPECT_EQ(elementsOf(array), (std::vector<Atom> { a, b, undefinedAtom, undefinedAtom, integerAtom(4) }));
    array->setUintProperty(0, nullObjectAtom);
    EXPECT_EQ(array->getUintProperty(0), nullObjectAtom);

    // Deleting empties an element and keeps the length.
    EXPECT_TRUE(array->delUintProperty(1));
    EXPECT_EQ(array->getUintProperty(1), undefinedAtom);
    EXPECT_EQ(array->length(), 5u);

    // The length cuts or extends.
    array->setLength(1);
    EXPECT_EQ(elementsOf(array), (std::vector<Atom> { nullObjectAtom }));
    array->setLength(3);
    EXPECT_EQ(elementsOf(array), (std::vector<Atom> { nullObjectAtom, undefinedAtom, undefinedAtom }));

    // Index 2^32 - 1 is no element: it is a dynamic property and leaves the length alone.
    array->setUintProperty(0xFFFFFFFFu, a);
    EXPECT_EQ(array->getUintProperty(0xFFFFFFFFu), a);
    EXPECT_TRUE(array->hasUintProperty(0xFFFFFFFFu));
    EXPECT_EQ(array->length(), 3u);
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
