// The compiled methods of the typed vectors and the prototype functions their class initialisers
// install, called as compiled code calls them.

#include "generated/builtin/BuiltinLibrary/Ids/Vector_double.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_int.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_object.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_uint.h"
#include "generated/builtin/BuiltinLibrary/Vector_double.h"
#include "generated/builtin/BuiltinLibrary/Vector_int.h"
#include "generated/builtin/BuiltinLibrary/Vector_object.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/MvmCore.h"
#include "tests/runtime/vm/library/VectorTestSupport.h"

#include <cmath>
#include <limits>

namespace mvmplus::builtin::test {
namespace {

using namespace compiled;

// Calls the compiled vector functions directly with the fixture's env and checks what they return,
// what they leave in the vector, or which error id they raise. The functions come in two forms.
// The typed ones take a vector object and native arguments, while the prototype ones take the
// receiver and arguments as atoms, so they must also check and convert them. Vectors are built
// from C++ values through the fixture's helpers, and results that come back as atoms are unwrapped
// before their elements are compared. Tests that depend on a compatibility flag set it on the
// shared core just before the call.
class VectorScriptsTest : public VectorTest {
protected:
    // Boxes each value as a number atom and lets make append it, so NaN and -0 reach the vector by
    // the same element writes as other values.
    DoubleVectorObject* doubles(std::vector<double> values)
    {
        std::vector<Atom> atoms;
        for (double value : values)
            atoms.push_back(number(value));
        // make casts the new vector statically to its template type, so that type and the class
        // number must name the same kind of vector.
        return make<DoubleVectorObject>(ClassNumber::Vector_double, atoms);
    }
    // Unwraps a result that a function returns as an atom. The dynamic cast proves that the result
    // is an int vector; a non-object or another kind of vector records a test failure and gives
    // null.
    IntVectorObject* intsOf(Atom value)
    {
        auto* vector = atomIsObject(value) ? dynamic_cast<IntVectorObject*>(atomObject(value)) : nullptr;
        EXPECT_NE(vector, nullptr);
        return vector;
    }
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // The largest int32 value, far beyond the length of the vectors here, so as an end position it
    // means up to the last element.
    static constexpr double kEnd = 2147483647;
};

TEST_F(VectorScriptsTest, JoinAndToStringTurnElementsIntoText)
{
    EXPECT_EQ(textOf(Vector_int_toString(ints({}), env())), "");
    EXPECT_EQ(textOf(Vector_int_toString(ints({ 1, 2, 3 }), env())), "1,2,3");
    // The typed join does not replace a null separator: its text "null" goes between the elements.
    // Only the prototype join turns null into a comma.
    EXPECT_EQ(textOf(Vector_int_join(ints({ 1, 2 }), nullptr, env())), "1null2");
    // Negative zero is written as "0", without its sign.
    EXPECT_EQ(textOf(Vector_double_join(doubles({ 1.5, -0.0, kNaN }), latin1(" "), env())), "1.5 0 NaN");
    auto* objects = make<ObjectVectorObject>(ClassNumber::Vector_object, { nullObjectAtom, integerAtom(1) });
    EXPECT_EQ(textOf(Vector_object_toString(objects, env())), "null,1");

    // toLocaleString leaves null and undefined empty and asks every other element for its own
    // toLocaleString (here, an empty vector's, found on its prototype).
    auto* nested = make<ObjectVectorObject>(ClassNumber::Vector_object, { nullObjectAtom, ints({})->toAtom() });
    // The vector is not fixed and has length 2, so writing index 2 appends. Three elements that
    // each give empty text leave just the two commas.
    nested->setAt(2, undefinedAtom);
    EXPECT_EQ(textOf(Vector_object_toLocaleString(nested, env())), ",,");

    // The prototype join: an undefined or null separator is a comma, anything else its text.
    Atom vector = ints({ 1, 2 })->toAtom();
    EXPECT_EQ(textOf(Vector_int_classInit_prototype_join(vector, undefinedAtom, env())), "1,2");
    EXPECT_EQ(textOf(Vector_int_classInit_prototype_join(vector, nullObjectAtom, env())), "1,2");
    // Zero is neither null nor undefined, so its text "0" is the separator: 1, 0, 2 gives "102".
    EXPECT_EQ(textOf(Vector_int_classInit_prototype_join(vector, integerAtom(0), env())), "102");

    // The same through the function the class initialiser put on the prototype.
    Atom join = toplevel->getPublicProperty(atomObject(vector)->delegate()->toAtom(), "join");
    // An assertion that ends the test, because the calls below unwrap this atom as an object.
    ASSERT_TRUE(atomIsObject(join));
    Atom separator[1] = { text("+") };
    EXPECT_EQ(textOf(FunctionObject::callWith(atomObject(join), vector, 1, separator)), "1+2");
    // The function taken from the prototype checks its receiver at each call, so a string in place
    // of the vector raises 1034.
    EXPECT_EQ(raised([&] { FunctionObject::callWith(atomObject(join), text("x"), 1, separator); }), 1034);
}

// indexOf and lastIndexOf with the positions clamped into the vector.
TEST_F(VectorScriptsTest, IndexOfAndLastIndexOfSearchFromClampedPositions)
{
    IntVectorObject* vector = ints({ 7, 7, 7 });
    // All three elements match, so each result shows where the search began. With length 3, -1
    // becomes 2 and -10 stops at 0 in both directions. 10 is past the end: the forward search has
    // nothing left and gives -1, while the backward one starts at the last element, 2. 1.9 is cut
    // to 1, and NaN counts as 0.
    const struct {
        double from;
        double first;
        double last;
    } cases[] = {
        { 0, 0, 0 },
        { -1, 2, 2 },
        { 10, -1, 2 },
        { -10, 0, 0 },
        { 1.9, 1, 1 },
        { kNaN, 0, 0 },
        { kEnd, -1, 2 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Vector_int_indexOf(vector, 7, c.from, env()), c.first) << c.from;
        EXPECT_EQ(Vector_int_lastIndexOf(vector, 7, c.from, env()), c.last) << c.from;
    }
    EXPECT_EQ(Vector_int_indexOf(vector, 8, 0, env()), -1);

    // Numbers compare numerically: NaN is never found, -0 finds +0.
    DoubleVectorObject* numbers = doubles({ kNaN, 0.0, 2 });
    EXPECT_EQ(Vector_double_indexOf(numbers, kNaN, 0, env()), -1);
    EXPECT_EQ(Vector_double_indexOf(numbers, -0.0, 0, env()), 1);
    // The prototype functions convert the search value and the position.
    EXPECT_EQ(Vector_double_classInit_prototype_indexOf(numbers->toAtom(), text("2"), undefinedAtom, env()), 2);
    // An undefined position means the last element here. Were it converted to NaN like an ordinary
    // number, the search would start at 0 and give 0, as in the table above.
    EXPECT_EQ(Vector_int_classInit_prototype_lastIndexOf(vector->toAtom(), text("7"), undefinedAtom, env()), 2);
    EXPECT_EQ(Vector_int_classInit_prototype_lastIndexOf(vector->toAtom(), integerAtom(7), integerAtom(0), env()), 0);
    // Object vectors compare strictly; undefined searches for null.
    auto* objects = make<ObjectVectorObject>(ClassNumber::Vector_object, { text("1"), nullObjectAtom });
    // The string "1" and the integer 1 differ in type, so strict comparison finds no match.
    EXPECT_EQ(Vector_object_classInit_prototype_indexOf(objects->toAtom(), integerAtom(1), undefinedAtom, env()), -1);
    EXPECT_EQ(Vector_object_classInit_prototype_indexOf(objects->toAtom(), undefinedAtom, undefinedAtom, env()), 1);
}

TEST_F(VectorScriptsTest, SliceSpliceAndConcatMakeVectorsOfTheSameType)
{
    IntVectorObject* vector = ints({ 1, 2, 3 });
    // -2 counts from the end, 3 - 2 = 1, and the end is cut to 3, so elements 1 and 2 are copied.
    EXPECT_EQ(itemsOf(Vector_int_slice(vector, -2, kEnd, env())), (std::vector<int32_t> { 2, 3 }));
    // A start after the end gives an empty vector, not an error.
    EXPECT_EQ(itemsOf(Vector_int_slice(vector, 2, 1, env())), (std::vector<int32_t> {}));
    // The source is fixed to show that a slice does not inherit this: the copy can still grow.
    vector->setFixed(true);
    IntVectorObject* copy
        = intsOf(Vector_int_classInit_prototype_slice(vector->toAtom(), undefinedAtom, undefinedAtom, env()));
    EXPECT_EQ(itemsOf(copy), (std::vector<int32_t> { 1, 2, 3 }));
    EXPECT_FALSE(copy->isFixed());

    // splice works on a fixed vector too.
    Atom items[2] = { integerAtom(9), integerAtom(8) };
    // Removes one element at index 1 and inserts 9 and 8 there. The length goes from 3 to 4
    // although the vector is fixed, and the removed element comes back in a vector of its own.
    IntVectorObject* removed = Vector_int_splice(vector, 1, 1, items, 2, env());
    EXPECT_EQ(itemsOf(removed), (std::vector<int32_t> { 2 }));
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 1, 9, 8, 3 }));
    // With length 4, -1 is index 3. Only one element is left from there, so a delete count of 5
    // removes just that one.
    EXPECT_EQ(itemsOf(Vector_int_splice(vector, -1, 5, nullptr, 0, env())), (std::vector<int32_t> { 3 }));
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 1, 9, 8 }));
    // The prototype splice with one argument removes nothing.
    Atom none
        = Vector_int_classInit_prototype_splice(vector->toAtom(), integerAtom(1), undefinedAtom, nullptr, 0, env());
    EXPECT_EQ(itemsOf(intsOf(none)), (std::vector<int32_t> {}));
    EXPECT_EQ(vector->length(), 3u);

    // concat inserts its items at the receiver's length unless the running code asks for order.
    Atom parts[2] = { ints({ 2 })->toAtom(), ints({ 3 })->toAtom() };
    IntVectorObject* one = ints({ 1 });
    // Without the flag each part goes in at index 1, the receiver's length. 2 is inserted first
    // and then 3 in front of it, giving 1, 3, 2. The receiver itself stays unchanged, which lets
    // the next call reuse it.
    core->setBuiltinCompatibility(0);
    EXPECT_EQ(itemsOf(Vector_int_concat(one, parts, 2, env())), (std::vector<int32_t> { 1, 3, 2 }));
    core->setBuiltinCompatibility(kCompatibilityVectorConcatInOrder);
    EXPECT_EQ(itemsOf(Vector_int_concat(one, parts, 2, env())), (std::vector<int32_t> { 1, 2, 3 }));
    core->setBuiltinCompatibility(0);
    Atom array[1] = { ArrayClass::of(toplevel)->newArrayWithCapacity(0)->toAtom() };
    EXPECT_EQ(raised([&] { Vector_int_concat(one, array, 1, env()); }), 1034);
    Atom null[1] = { nullObjectAtom };
    EXPECT_EQ(raised([&] { Vector_int_concat(one, null, 1, env()); }), 1009);
    // The element 4 would fit an int, but the vector's type decides: a uint vector is refused as a
    // part of an int vector.
    Atom uints[1] = { make<UIntVectorObject>(ClassNumber::Vector_uint, { integerAtom(4) })->toAtom() };
    EXPECT_EQ(raised([&] { Vector_int_classInit_prototype_concat(one->toAtom(), uints, 1, env()); }), 1034);
}

// The typed map returns its vector only with its compatibility flag; the prototype map always.
TEST_F(VectorScriptsTest, MapReturnsTheMappedVectorByCompatibility)
{
    IntVectorObject* vector = ints({ 1, 2 });
    core->setBuiltinCompatibility(0);
    EXPECT_EQ(Vector_int_map(vector, nullptr, nullObjectAtom, env()), undefinedAtom);
    core->setBuiltinCompatibility(kCompatibilityVectorMapReturnsResult);
    // With a null callback the result keeps the length, but its elements are the default 0 and not
    // copies of 1 and 2.
    EXPECT_EQ(itemsOf(intsOf(Vector_int_map(vector, nullptr, nullObjectAtom, env()))), (std::vector<int32_t> { 0, 0 }));
    core->setBuiltinCompatibility(0);
    Atom mapped = Vector_int_classInit_prototype_map(vector->toAtom(), nullObjectAtom, undefinedAtom, env());
    EXPECT_EQ(itemsOf(intsOf(mapped)), (std::vector<int32_t> { 0, 0 }));
    // A callback that is not a function is refused before anything runs.
    EXPECT_EQ(raised([&] { Vector_int_some(vector, integerAtom(1), nullObjectAtom, env()); }), 1034);
    EXPECT_EQ(raised([&] { Vector_int_classInit_prototype_filter(vector->toAtom(), text("f"), undefinedAtom, env()); }),
        1034);
}

TEST_F(VectorScriptsTest, PrototypeFunctionsCheckTheirReceiverAndConvert)
{
    // Converting to int cuts 2.9 to 2 and reads the string "7" as 7.
    Atom values[2] = { number(2.9), text("7") };
    IntVectorObject* vector = ints({ 1 });
    EXPECT_EQ(Vector_int_classInit_prototype_push(vector->toAtom(), values, 2, env()), 3u);
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 1, 2, 7 }));
    // Pushing nothing is allowed and returns the unchanged length.
    EXPECT_EQ(Vector_int_classInit_prototype_push(vector->toAtom(), nullptr, 0, env()), 3u);
    EXPECT_EQ(Vector_int_classInit_prototype_pop(vector->toAtom(), env()), integerAtom(7));
    // The pop left 1, 2; putting 2.9 in front as 2 gives 2, 1, 2. The shift below takes that first
    // 2 off again.
    EXPECT_EQ(Vector_int_classInit_prototype_unshift(vector->toAtom(), values, 1, env()), 3u);
    EXPECT_EQ(Vector_int_classInit_prototype_shift(vector->toAtom(), env()), integerAtom(2));
    // Reversing works in place and returns the receiver itself, not a copy.
    EXPECT_EQ(Vector_int_classInit_prototype_reverse(vector->toAtom(), env()), vector->toAtom());
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 2, 1 }));
    // Unlike splice, push respects the fixed length and raises 1126.
    vector->setFixed(true);
    EXPECT_EQ(raised([&] { Vector_int_classInit_prototype_push(vector->toAtom(), values, 1, env()); }), 1126);

    // Only vectors of the class itself are receivers; null is no receiver at all.
    Atom uints = make<UIntVectorObject>(ClassNumber::Vector_uint)->toAtom();
    EXPECT_EQ(raised([&] { Vector_int_classInit_prototype_toString(uints, env()); }), 1034);
    // raised stores the message only when the error arrives as a VmError, and a later one
    // overwrites it, so the text is read before the next call.
    EXPECT_EQ(lastMessage.find("Error #1034: Type Coercion failed: cannot convert "), 0u) << lastMessage;
    EXPECT_NE(lastMessage.find(" to Vector.<int>."), std::string::npos) << lastMessage;
    EXPECT_EQ(raised([&] { Vector_int_classInit_prototype_toString(text("x"), env()); }), 1034);
    EXPECT_EQ(raised([&] { Vector_int_classInit_prototype_toString(nullObjectAtom, env()); }), 1009);

    // castToThisType: null passes; every Vector.<T> is a Vector.<*>.
    auto* ints = static_cast<IntVectorClass*>(typedClass(ClassNumber::Vector_int));
    // In the rest of this test, ints names the class and hides the helper function of the same
    // name.
    EXPECT_EQ(Vector_int_static_castToThisType(ints, nullObjectAtom, env()), nullptr);
    EXPECT_EQ(raised([&] { Vector_int_static_castToThisType(ints, uints, env()); }), 1034);
    // A vector class made for Array elements, with a type other than that of the object vector
    // class it is cast to below.
    auto* arrays = static_cast<TypedVectorClass*>(vectorClass()->classFor(ArrayClass::of(toplevel)));
    TypedVectorObject* ofArrays = arrays->newVector();
    auto* objects = static_cast<ObjectVectorClass*>(typedClass(ClassNumber::Vector_object));
    // The cast returns the same object, without copying or converting it.
    EXPECT_EQ(Vector_object_static_castToThisType(objects, ofArrays->toAtom(), env()), ofArrays);
}

TEST_F(VectorScriptsTest, ClampTurnsAPositionArgumentIntoAnIndex)
{
    // A negative value has the length added before the fraction is cut: -0.5 + 3 = 2.5 gives 2,
    // where cutting first would give 0. -4 + 3 is still negative and becomes 0. The upper bound is
    // the length itself, so 5 gives 3 and not the last index 2.
    const struct {
        double value;
        uint32_t length;
        uint32_t clamped;
    } cases[] = {
        { -1, 3, 2 },
        { -4, 3, 0 },
        { -0.5, 3, 2 },
        { 5, 3, 3 },
        { 1.7, 3, 1 },
        { kNaN, 3, 0 },
        { -std::numeric_limits<double>::infinity(), 3, 0 },
        { std::numeric_limits<double>::infinity(), 3, 3 },
    };
    // The vector is empty, yet results reach 3: the bound comes from the length argument, not from
    // the receiver.
    IntVectorObject* vector = ints({});
    for (const auto& c : cases)
        EXPECT_EQ(Vector_int_clamp(vector, c.value, c.length, env()), c.clamped) << c.value;
}

} // namespace
} // namespace mvmplus::builtin::test
