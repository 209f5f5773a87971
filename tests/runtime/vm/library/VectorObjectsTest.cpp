// The typed vector objects: element conversion per kind, element reads and writes with their
// range errors, the name rules of property access, the fixed length, the list natives, the splice
// primitive, map and filter, enumeration and the collector's view of the elements.

#include "generated/builtin/BuiltinLibrary/Ids/Function.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_double.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_int.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_object.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_uint.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "tests/runtime/vm/library/VectorTestSupport.h"

#include <cmath>

namespace mvmplus::builtin::test {
namespace {

class VectorObjectsTest : public VectorTest {
protected:
    // A function object whose body is `s_callback` (receiver, arguments).
    BaseObject* callback(Atom (*body)(Atom self, Atom element, Atom index, Atom vector))
    {
        s_callback = body;
        core->builtinPool()
            ->getMethodInfo(MethodId::Function_static_createEmptyFunction_emptyFunction)
            ->setInvoker([](MethodEnv*, int32_t argc, Atom* argv) {
                return s_callback(argv[0], argc > 0 ? argv[1] : undefinedAtom, argc > 1 ? argv[2] : undefinedAtom,
                    argc > 2 ? argv[3] : undefinedAtom);
            });
        // new Function() makes an empty function, which runs that body.
        Atom argv[1] = { nullObjectAtom };
        return atomObject(toplevel->functionClass()->construct(0, argv));
    }
    ArrayObject* array(std::vector<Atom> values)
    {
        return ArrayClass::of(toplevel)->newArrayFromAtoms(static_cast<uint32_t>(values.size()), values.data());
    }

    static inline Atom (*s_callback)(Atom, Atom, Atom, Atom) = nullptr;
};

// Every stored value is converted to the element type first; elements read back as atoms.
TEST_F(VectorObjectsTest, StoredValuesAreConvertedToTheElementType)
{
    const struct {
        uint32_t kind;
        Atom stored;
        Atom read;
    } cases[] = {
        { ClassNumber::Vector_int, number(3.7), integerAtom(3) },
        { ClassNumber::Vector_int, text("12"), integerAtom(12) },
        { ClassNumber::Vector_int, trueAtom, integerAtom(1) },
        { ClassNumber::Vector_int, number(4294967295.0), integerAtom(-1) },
        { ClassNumber::Vector_int, number(2147483647.0), number(2147483647.0) },
        { ClassNumber::Vector_uint, integerAtom(-1), number(4294967295.0) },
        { ClassNumber::Vector_uint, number(-0.5), integerAtom(0) },
        { ClassNumber::Vector_double, text("2.5"), number(2.5) },
        { ClassNumber::Vector_object, undefinedAtom, nullObjectAtom },
        { ClassNumber::Vector_object, text("x"), text("x") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TypedVectorObject* vector = typedClass(c.kind)->newVector();
        vector->setAt(0, c.stored);
        Atom read = vector->getAt(0);
        EXPECT_EQ(strictEquals(read, c.read), trueAtom);
        EXPECT_EQ(atomKind(read), atomKind(c.read));
    }
    TypedVectorObject* numbers = typedClass(ClassNumber::Vector_double)->newVector();
    numbers->setAt(0, text("abc"));
    EXPECT_TRUE(std::isnan(atomToNumber(numbers->getAt(0))));

    // New vectors hold default elements: 0 for numbers, null for objects.
    for (uint32_t kind : { ClassNumber::Vector_int, ClassNumber::Vector_uint, ClassNumber::Vector_double }) {
        TypedVectorObject* vector = typedClass(kind)->newVector(3);
        EXPECT_EQ(vector->getAt(2), integerAtom(0)) << kind;
    }
    EXPECT_EQ(typedClass(ClassNumber::Vector_object)->newVector(2)->getAt(1), nullObjectAtom);
}

// A write at the length appends; beyond it, or at the length of a fixed vector, RangeError 1125.
// Length changes of a fixed vector are RangeError 1126.
TEST_F(VectorObjectsTest, WritesAppendAtTheLengthOnlyAndFixedVectorsKeepTheirLength)
{
    IntVectorObject* vector = ints({ 1, 2 });
    vector->setAt(2, integerAtom(5));
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 1, 2, 5 }));
    EXPECT_EQ(raised([&] { vector->setAt(4, integerAtom(5)); }), 1125);
    EXPECT_EQ(lastMessage, "Error #1125: The index 4 is out of range 3.");
    EXPECT_EQ(raised([&] { vector->getAt(3); }), 1125);
    EXPECT_EQ(raised([&] { vector->getAtIntIndex(-1); }), 1125);
    EXPECT_EQ(lastMessage, "Error #1125: The index -1 is out of range 3.");

    vector->setFixed(true);
    EXPECT_EQ(raised([&] { vector->setAt(3, integerAtom(9)); }), 1125) << "an append, refused as out of range";
    vector->setAt(0, integerAtom(7));
    Atom one = integerAtom(1);
    for (const auto& change : std::vector<std::function<void()>> {
             [&] { vector->push(nullptr, 0); },
             [&] { vector->unshift(&one, 1); },
             [&] { vector->pop(); },
             [&] { vector->shift(); },
             [&] { vector->insertAt(0, one); },
             [&] { vector->removeAt(0); },
             [&] { vector->setLength(1); },
         })
        EXPECT_EQ(raised(change), 1126);
    EXPECT_EQ(lastMessage, "Error #1126: Cannot change the length of a fixed Vector.");
    vector->reverse();
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 5, 2, 7 })) << "reversing keeps the length";
    vector->setFixed(false);
    EXPECT_EQ(vector->push(&one, 1), 4u);

    // The length setter clears what it gives up and fills what it adds with defaults.
    vector->setLength(1);
    vector->setLength(3);
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 5, 0, 0 }));
}

// Property names that are indexes reach the elements; numbers that can never be indexes raise
// ReferenceError (reads: through the prototype chain when negative) or, with compatibility bit 2,
// RangeError 1125; other names are ordinary properties, which a vector never gets.
TEST_F(VectorObjectsTest, PropertyNamesFollowTheIndexRules)
{
    IntVectorObject* vector = ints({ 10, 20 });
    for (Atom name : { integerAtom(1), text("1"), text("1.0"), text("1e0"), number(1.0) })
        EXPECT_EQ(vector->getAtomProperty(name), integerAtom(20));
    EXPECT_EQ(vector->getAtomProperty(text("-0")), integerAtom(10));

    const struct {
        Atom name;
        int32_t read; // error of a read without / with bit 2
        int32_t readStrict; //
        int32_t write;
        int32_t writeStrict;
    } cases[] = {
        { text("-1"), 1069, 1125, 1056, 1125 },
        { integerAtom(-1), 1069, 1125, 1056, 1125 },
        { text("1.5"), 1069, 1125, 1056, 1125 },
        { text("4294967295"), 1069, 1125, 1056, 1125 },
        { text("abc"), 1069, 1069, 1056, 1056 },
        { text("2"), 1125, 1125, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(textOf(atomToString(core, c.name)));
        core->setBuiltinCompatibility(0);
        EXPECT_EQ(raised([&] { vector->getAtomProperty(c.name); }), c.read);
        EXPECT_FALSE(vector->hasAtomProperty(c.name));
        core->setBuiltinCompatibility(kCompatibilityVectorIndexRangeErrors);
        EXPECT_EQ(raised([&] { vector->getAtomProperty(c.name); }), c.readStrict);
        EXPECT_FALSE(vector->hasAtomProperty(c.name));
        vector->setLength(2);
        core->setBuiltinCompatibility(0);
        EXPECT_EQ(raised([&] { vector->setAtomProperty(c.name, integerAtom(1)); }), c.write);
        vector->setLength(2);
        core->setBuiltinCompatibility(kCompatibilityVectorIndexRangeErrors);
        EXPECT_EQ(raised([&] { vector->setAtomProperty(c.name, integerAtom(1)); }), c.writeStrict);
    }
    core->setBuiltinCompatibility(0);
    vector->setLength(2);
    EXPECT_EQ(raised([&] { vector->getAtomProperty(text("-1")); }), 1069);
    EXPECT_EQ(lastMessage, "Error #1069: Property -1 not found on Vector.<int> and there is no default value.");
    EXPECT_EQ(raised([&] { vector->setAtomProperty(text("abc"), integerAtom(1)); }), 1056);
    EXPECT_EQ(lastMessage, "Error #1056: Cannot create property abc on Vector.<int>.");
    core->setBuiltinCompatibility(kCompatibilityVectorIndexRangeErrors);
    EXPECT_EQ(raised([&] { vector->getAtomProperty(text("1.5")); }), 1125);
    EXPECT_EQ(lastMessage, "Error #1125: The index 1.5 is out of range 2.");
    core->setBuiltinCompatibility(0);

    // Non-index names read through the prototype chain, where the prototype functions are.
    EXPECT_EQ(vector->getAtomProperty(text("join")), toplevel->getPublicProperty(vector->delegate()->toAtom(), "join"));
    EXPECT_TRUE(vector->hasAtomProperty(integerAtom(1)));
    EXPECT_FALSE(vector->delUintProperty(0));
    EXPECT_EQ(vector->length(), 2u) << "deleting an element changes nothing";
}

// The accessors compiled code uses: int indexes compared unsigned, Number indexes that are not
// element indexes taken as property names.
TEST_F(VectorObjectsTest, CompiledCodeAccessorsCheckTheirIndexes)
{
    IntVectorObject* vector = ints({ 1, 2 });
    vector->setAtIntIndex(2, 3);
    vector->setAtUintIndex(0, 9);
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 9, 2, 3 }));
    EXPECT_EQ(raised([&] { vector->setAtIntIndex(-1, 0); }), 1125);
    EXPECT_EQ(lastMessage, "Error #1125: The index -1 is out of range 3.");
    EXPECT_EQ(raised([&] { vector->setAtUintIndex(5, 0); }), 1125);
    EXPECT_EQ(vector->getAtUintIndex(1), integerAtom(2));

    core->setBuiltinCompatibility(0);
    auto* numbers = make<DoubleVectorObject>(ClassNumber::Vector_double, { number(0.5) });
    numbers->setAtNumberIndex(1, number(1.5));
    EXPECT_EQ(atomToNumber(numbers->getAtNumberIndex(1.0)), 1.5);
    EXPECT_EQ(raised([&] { numbers->getAtNumberIndex(1.5); }), 1069);
    EXPECT_EQ(raised([&] { numbers->setAtNumberIndex(-1, number(0)); }), 1056);
    EXPECT_EQ(raised([&] { numbers->getAtNumberIndex(2); }), 1125);
    core->setBuiltinCompatibility(kCompatibilityVectorIndexRangeErrors);
    EXPECT_EQ(raised([&] { numbers->getAtNumberIndex(1.5); }), 1125);
    core->setBuiltinCompatibility(0);
}

TEST_F(VectorObjectsTest, ListOperations)
{
    Atom values[2] = { integerAtom(8), integerAtom(9) };
    IntVectorObject* vector = ints({ 1, 2, 3 });
    EXPECT_EQ(vector->push(values, 2), 5u);
    EXPECT_EQ(vector->unshift(values, 2), 7u);
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 8, 9, 1, 2, 3, 8, 9 }));
    EXPECT_EQ(vector->pop(), integerAtom(9));
    EXPECT_EQ(vector->shift(), integerAtom(8));
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 9, 1, 2, 3, 8 }));

    // Negative positions count from the end; insertion past the end appends.
    const struct {
        std::vector<int32_t> before;
        int32_t index;
        std::vector<int32_t> after;
    } inserts[] = {
        { { 1, 2 }, -1, { 1, 7, 2 } },
        { { 1, 2 }, 100, { 1, 2, 7 } },
        { { 1, 2 }, -100, { 7, 1, 2 } },
        { {}, -1, { 7 } },
    };
    for (const auto& c : inserts) {
        IntVectorObject* target = ints(c.before);
        target->insertAt(c.index, integerAtom(7));
        EXPECT_EQ(itemsOf(target), c.after) << c.index;
    }
    IntVectorObject* two = ints({ 1, 2 });
    EXPECT_EQ(two->removeAt(-1), integerAtom(2));
    EXPECT_EQ(raised([&] { two->removeAt(5); }), 1125);
    EXPECT_EQ(lastMessage, "Error #1125: The index 5 is out of range 1.");

    // An empty vector pops 0, or undefined for objects.
    EXPECT_EQ(typedClass(ClassNumber::Vector_uint)->newVector()->pop(), integerAtom(0));
    EXPECT_EQ(typedClass(ClassNumber::Vector_object)->newVector()->shift(), undefinedAtom);

    // A failing conversion stops push where it failed; what came before stays.
    TypedVectorObject* arrays
        = static_cast<TypedVectorClass*>(vectorClass()->classFor(ArrayClass::of(toplevel)))->newVector();
    Atom mixed[3] = { array({})->toAtom(), integerAtom(1), array({})->toAtom() };
    EXPECT_EQ(raised([&] { arrays->push(mixed, 3); }), 1034);
    EXPECT_EQ(arrays->length(), 3u);
    EXPECT_TRUE(atomIsObject(arrays->getAt(0)));
    EXPECT_EQ(arrays->getAt(2), nullObjectAtom);
}

// The splice primitive copies from a vector of the same type directly, converts from any other
// object read by index, and only deletes for a value that is not an object.
TEST_F(VectorObjectsTest, SpliceHelperTakesElementsFromAnyIndexableSource)
{
    IntVectorObject* vector = ints({ 1, 2, 3, 4 });
    vector->spliceHelper(1, 2, 1, ints({ 7, 8, 9 })->toAtom(), 1);
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 1, 8, 9, 3, 4 }));
    vector->spliceHelper(0, 2, 2, array({ text("5"), number(6.9) })->toAtom(), 0);
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 5, 6, 9, 3, 4 }));
    vector->spliceHelper(1, 5, 3, nullObjectAtom, 0);
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 5, 4 }));
    vector->spliceHelper(1, 2, 0, vector->toAtom(), 0);
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 5, 5, 4, 4 })) << "a vector spliced into itself";

    // Ranges beyond either vector are clamped, never reached.
    IntVectorObject* source = ints({ 6, 7 });
    vector->spliceHelper(3, 5, 9, source->toAtom(), 1);
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 5, 5, 4, 7 }));
    vector->spliceHelper(9, 1, 0, source->toAtom(), 7);
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 5, 5, 4, 7 }));

    // From a vector of another kind: converted element by element.
    TypedVectorObject* numbers = make<DoubleVectorObject>(ClassNumber::Vector_double, { number(1.5), number(-2.5) });
    vector->spliceHelper(0, 2, 4, numbers->toAtom(), 0);
    EXPECT_EQ(itemsOf(vector), (std::vector<int32_t> { 1, -2 }));
}

TEST_F(VectorObjectsTest, MapAndFilterMakeVectorsOfTheReceiversClass)
{
    IntVectorObject* vector = ints({ 1, 2, 3 });
    BaseObject* twice
        = callback([](Atom, Atom element, Atom, Atom) { return integerAtom(atomIntegerValue(element) * 2); });
    auto* mapped = dynamic_cast<IntVectorObject*>(vector->map(twice, nullObjectAtom));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(itemsOf(mapped), (std::vector<int32_t> { 2, 4, 6 }));

    // filter keeps an element only for exactly true: 1 is not enough.
    BaseObject* odd = callback(
        [](Atom, Atom element, Atom, Atom) { return atomIntegerValue(element) % 2 ? trueAtom : integerAtom(1); });
    auto* filtered = dynamic_cast<IntVectorObject*>(vector->filter(odd, nullObjectAtom));
    ASSERT_NE(filtered, nullptr);
    EXPECT_EQ(itemsOf(filtered), (std::vector<int32_t> { 1, 3 }));

    // The callback gets (element, index, vector); a null callback maps to defaults.
    static Atom s_seen[3];
    BaseObject* record = callback([](Atom, Atom element, Atom index, Atom target) {
        s_seen[0] = element;
        s_seen[1] = index;
        s_seen[2] = target;
        return undefinedAtom;
    });
    vector->map(record, nullObjectAtom);
    EXPECT_EQ(s_seen[0], integerAtom(3));
    EXPECT_EQ(s_seen[1], integerAtom(2));
    EXPECT_EQ(s_seen[2], vector->toAtom());
    EXPECT_EQ(itemsOf(static_cast<IntVectorObject*>(vector->map(nullptr, nullObjectAtom))),
        (std::vector<int32_t> { 0, 0, 0 }));

    // A callback that empties the receiver ends the loop at the next element with RangeError 1125.
    static IntVectorObject* s_target;
    s_target = vector;
    BaseObject* empty = callback([](Atom, Atom, Atom, Atom) {
        s_target->setLength(0);
        return integerAtom(0);
    });
    EXPECT_EQ(raised([&] { vector->map(empty, nullObjectAtom); }), 1125);
}

TEST_F(VectorObjectsTest, EnumerationYieldsTheIndexesAndElements)
{
    IntVectorObject* vector = ints({ 4, 5 });
    std::vector<Atom> names;
    std::vector<Atom> elements;
    for (int32_t index = vector->nextNameIndex(0); index > 0; index = vector->nextNameIndex(index)) {
        names.push_back(vector->nextName(index));
        elements.push_back(vector->nextValue(index));
    }
    EXPECT_EQ(names, (std::vector<Atom> { integerAtom(0), integerAtom(1) }));
    EXPECT_EQ(elements, (std::vector<Atom> { integerAtom(4), integerAtom(5) }));
    EXPECT_EQ(vector->nextValue(3), undefinedAtom);
}

// An object vector keeps its elements alive; its memory figure counts its storage.
TEST_F(VectorObjectsTest, ObjectElementsSurviveCollections)
{
    auto* vector = make<ObjectVectorObject>(ClassNumber::Vector_object);
    vector->setAt(0, stringAtom(latin1("kept by the vector")));
    uint64_t small = vector->bytesUsed();
    vector->setLength(100);
    EXPECT_GT(vector->bytesUsed(), small);
    f.gc->collect();
    EXPECT_EQ(textOf(vector->getAt(0)), "kept by the vector");
}

} // namespace
} // namespace mvmplus::builtin::test
