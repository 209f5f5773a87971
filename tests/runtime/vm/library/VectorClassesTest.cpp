// The class objects of the typed vectors as start-up makes them: registration, class initialisers
// and their prototype functions, type application Vector.<T>, construction and the conversion call.

#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Number.h"
#include "generated/builtin/BuiltinLibrary/Ids/String.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_double.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_int.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_object.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_uint.h"
#include "generated/builtin/BuiltinLibrary/Ids/int_.h"
#include "generated/builtin/BuiltinLibrary/Ids/uint.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/support/AotTypeApplication.h"
#include "tests/runtime/vm/library/VectorTestSupport.h"

namespace mvmplus::builtin::test {
namespace {

using VectorClassesTest = VectorTest;

const char* const kPrototypeFunctions[]
    = { "push", "toString", "toLocaleString", "join", "concat", "every", "filter", "forEach", "indexOf", "lastIndexOf",
          "map", "pop", "reverse", "shift", "slice", "some", "sort", "splice", "unshift" };

// Start-up makes the four typed classes, which register under their numbers, and runs their class
// initialisers: each prototype gets its 19 functions, not enumerable.
TEST_F(VectorClassesTest, StartUpRegistersTheTypedClassesAndFillsTheirPrototypes)
{
    ASSERT_NE(vectorClass(), nullptr);
    const struct {
        uint32_t number;
        Traits* elementType;
        const char* name;
    } cases[] = {
        { ClassNumber::Vector_object, core->builtinTraits().objectTraits, "Vector.<*>" },
        { ClassNumber::Vector_int, core->builtinTraits().intTraits, "Vector.<int>" },
        { ClassNumber::Vector_uint, core->builtinTraits().uintTraits, "Vector.<uint>" },
        { ClassNumber::Vector_double, core->builtinTraits().numberTraits, "Vector.<Number>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TypedVectorClass* cls = typedClass(c.number);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->elementType(), c.elementType);
        EXPECT_EQ(cls->ivtable()->traits()->printName(), c.name);
        BaseObject* prototype = cls->prototype();
        ASSERT_NE(prototype, nullptr);
        EXPECT_EQ(prototype->delegate(), toplevel->objectClass()->prototype());
        for (const char* name : kPrototypeFunctions) {
            Atom function = toplevel->getPublicProperty(prototype->toAtom(), name);
            EXPECT_TRUE(atomIsObject(function) && toplevel->isFunctionObject(atomObject(function))) << name;
            EXPECT_FALSE(prototype->getAtomPropertyIsEnumerable(text(name))) << name;
        }
        // A new vector delegates to the prototype, where the functions are found.
        TypedVectorObject* vector = cls->newVector();
        EXPECT_EQ(vector->delegate(), prototype);
        EXPECT_EQ(vector->vectorClass(), cls);
    }
    // The generic Vector is defined too, and neither calls nor constructs.
    Atom argv[2] = { nullObjectAtom, integerAtom(1) };
    EXPECT_EQ(raised([&] { vectorClass()->construct(1, argv); }), 1007);
    EXPECT_EQ(raised([&] { vectorClass()->call(1, argv); }), 1007);
}

// Vector.<T>: the builtin classes for *, int, uint and Number; one specialised class per other
// element class, kept while it lives; the wrong count or a value that is not a class refused.
TEST_F(VectorClassesTest, TypeApplicationSelectsOrMakesTheClassOfTheElementType)
{
    VectorClass* vectors = vectorClass();
    auto apply = [&](Atom argument) {
        Atom argv[1] = { argument };
        return vectors->applyTypeArgs(1, argv);
    };
    EXPECT_EQ(apply(nullObjectAtom), builtin(ClassNumber::Vector_object)->toAtom());
    EXPECT_EQ(apply(undefinedAtom), builtin(ClassNumber::Vector_object)->toAtom());
    EXPECT_EQ(apply(toplevel->builtinClass(ClassNumber::int_)->toAtom()), builtin(ClassNumber::Vector_int)->toAtom());
    EXPECT_EQ(apply(toplevel->builtinClass(ClassNumber::uint)->toAtom()), builtin(ClassNumber::Vector_uint)->toAtom());
    EXPECT_EQ(
        apply(toplevel->builtinClass(ClassNumber::Number)->toAtom()), builtin(ClassNumber::Vector_double)->toAtom());

    ClassClosure* arrayClass = toplevel->builtinClass(ClassNumber::Array);
    Atom arrays = apply(arrayClass->toAtom());
    auto* specialised = dynamic_cast<ObjectVectorClass*>(atomObject(arrays));
    ASSERT_NE(specialised, nullptr);
    EXPECT_EQ(specialised->ivtable()->traits()->printName(), "Vector.<Array>");
    EXPECT_EQ(specialised->elementType(), core->builtinTraits().arrayTraits);
    EXPECT_EQ(specialised->prototype(), builtin(ClassNumber::Vector_object)->prototype());
    EXPECT_EQ(specialised->delegate(), toplevel->classClass()->prototype());
    EXPECT_EQ(apply(arrayClass->toAtom()), arrays) << "made once";
    EXPECT_EQ(builtin(ClassNumber::Vector_object)->ivtable()->traits()->printName(), "Vector.<*>")
        << "the builtin class keeps its place";
    Atom strings = apply(toplevel->builtinClass(ClassNumber::String)->toAtom());
    EXPECT_NE(strings, arrays);
    EXPECT_EQ(atomObject(strings)->asClassClosure()->ivtable()->traits()->printName(), "Vector.<String>");

    // Its vectors are object vectors that take only elements of the element type (or null).
    TypedVectorObject* vector = specialised->newVector();
    EXPECT_NE(dynamic_cast<ObjectVectorObject*>(vector), nullptr);
    vector->setAt(0, ArrayClass::of(toplevel)->newArrayWithCapacity(0)->toAtom());
    vector->setAt(1, undefinedAtom);
    EXPECT_EQ(vector->getAt(1), nullObjectAtom);
    EXPECT_EQ(raised([&] { vector->setAt(2, toplevel->objectClass()->newInstance()); }), 1034);
    EXPECT_EQ(vector->length(), 2u);

    // Compiled code's type application reaches the same classes.
    Atom applied[2] = { vectors->toAtom(), toplevel->builtinClass(ClassNumber::int_)->toAtom() };
    EXPECT_EQ(aotApplyType(&*frame, 2, applied), builtin(ClassNumber::Vector_int)->toAtom());

    Atom two[2] = { nullObjectAtom, nullObjectAtom };
    EXPECT_EQ(raised([&] { vectors->applyTypeArgs(2, two); }), 1128);
    EXPECT_EQ(lastMessage,
        "Error #1128: Incorrect number of type parameters for " + vectors->traits()->printName()
            + ". Expected 1, got 2.");
    EXPECT_EQ(raised([&] { apply(integerAtom(3)); }), 1107);
    EXPECT_EQ(raised([&] { apply(toplevel->objectClass()->newInstance()); }), 1107);
}

TEST_F(VectorClassesTest, NewVectorOfLengthMakesTheVectorOfTheElementClass)
{
    TypedVectorObject* numbers = newVectorOfLength(toplevel, toplevel->builtinClass(ClassNumber::Number), 3);
    ASSERT_NE(dynamic_cast<DoubleVectorObject*>(numbers), nullptr);
    EXPECT_EQ(numbers->length(), 3u);
    EXPECT_EQ(numbers->getAt(2), integerAtom(0));
    TypedVectorObject* any = newVectorOfLength(toplevel, nullptr, 2);
    EXPECT_EQ(any->vectorClass(), builtin(ClassNumber::Vector_object));
    EXPECT_EQ(any->getAt(1), nullObjectAtom);
}

// new Vector.<T>(length, fixed) and Vector.<T>(value).
TEST_F(VectorClassesTest, ConstructionAndTheConversionCall)
{
    TypedVectorClass* ints = typedClass(ClassNumber::Vector_int);
    Atom argv[4] = { nullObjectAtom, integerAtom(3), trueAtom, integerAtom(0) };
    auto* made = dynamic_cast<IntVectorObject*>(atomObject(ints->construct(2, argv)));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(itemsOf(made), (std::vector<int32_t> { 0, 0, 0 }));
    EXPECT_TRUE(made->isFixed());
    EXPECT_EQ(raised([&] { ints->construct(3, argv); }), 1063);
    auto* empty = dynamic_cast<IntVectorObject*>(atomObject(ints->construct(0, argv)));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length(), 0u);
    EXPECT_FALSE(empty->isFixed());
    // A length beyond what a vector can hold is a script error, not a process stop.
    Atom huge[2] = { nullObjectAtom, integerAtom(-1) };
    EXPECT_EQ(raised([&] { ints->construct(1, huge); }), 1125);

    // The call converts: a vector of the class passes unchanged, an array is copied with its
    // elements converted, anything that is not an object is refused.
    Atom same[2] = { nullObjectAtom, made->toAtom() };
    EXPECT_EQ(ints->call(1, same), made->toAtom());
    Atom elements[3] = { number(3.7), text("12"), trueAtom };
    ArrayObject* array = ArrayClass::of(toplevel)->newArrayFromAtoms(3, elements);
    Atom fromArray[2] = { nullObjectAtom, array->toAtom() };
    auto* copied = dynamic_cast<IntVectorObject*>(atomObject(ints->call(1, fromArray)));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(itemsOf(copied), (std::vector<int32_t> { 3, 12, 1 }));
    for (Atom value : { nullObjectAtom, undefinedAtom, integerAtom(1) }) {
        Atom one[2] = { nullObjectAtom, value };
        EXPECT_EQ(raised([&] { ints->call(1, one); }), 1034);
    }
    EXPECT_EQ(raised([&] { ints->call(2, argv); }), 1112);
    EXPECT_EQ(lastMessage, "Error #1112: Argument count mismatch on class coercion.  Expected 1, got 2.");
}

} // namespace
} // namespace mvmplus::builtin::test
