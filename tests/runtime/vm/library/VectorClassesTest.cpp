// The class objects of the typed vectors as start-up makes them: registration, class initialisers
// and their prototype functions, type application Vector.<T>, construction and the conversion call.

#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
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
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "runtime/vm/support/AotTypeApplication.h"
#include "tests/runtime/vm/library/VectorMemberCalls.h"
#include "tests/runtime/vm/library/VectorTestSupport.h"

namespace mvmplus::builtin::test {
namespace {

using VectorClassesTest = VectorTest;

// Public names that the start-up test looks up on each typed prototype. insertAt and removeAt are
// left out because they can't be reached by a public name. A function added to the prototypes is
// only checked once its name is added here.
const char* const kPrototypeFunctions[]
    = { "push", "toString", "toLocaleString", "join", "concat", "every", "filter", "forEach", "indexOf", "lastIndexOf",
          "map", "pop", "reverse", "shift", "slice", "some", "sort", "splice", "unshift" };

// Start-up makes the four typed classes, which register under their numbers, and runs their class
// initialisers: each prototype gets its 19 functions, not enumerable.
TEST_F(VectorClassesTest, StartUpRegistersTheTypedClassesAndFillsTheirPrototypes)
{
    ASSERT_NE(vectorClass(), nullptr);
    // Each row pairs a class number with the element type and the printed name its class must
    // report. The number is also the key typedClass uses to find the class, so a class registered
    // under another row's number fails both comparisons.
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
        // The chain runs vector, typed prototype, Object's prototype, so a name missing on the
        // typed prototype is still looked up on Object's.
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
    // Slot 0 of argv is the receiver and the count covers only the arguments after it, so a count
    // of 1 goes with two atoms. The argument 1 would be a valid length for a typed vector, which
    // leaves the generic class itself as the reason for the refusal.
    EXPECT_EQ(raised([&] { vectorClass()->construct(1, argv); }), 1007);
    EXPECT_EQ(raised([&] { vectorClass()->call(1, argv); }), 1007);
}

// Vector.<T>: the builtin classes for *, int, uint and Number; one specialised class per other
// element class, kept while it lives; the wrong count or a value that is not a class refused.
TEST_F(VectorClassesTest, TypeApplicationSelectsOrMakesTheClassOfTheElementType)
{
    VectorClass* vectors = vectorClass();
    // Unlike construct and call, applyTypeArgs has no receiver slot: the type argument itself is
    // argv[0] and the count is 1.
    auto apply = [&](Atom argument) {
        Atom argv[1] = { argument };
        return vectors->applyTypeArgs(1, argv);
    };
    // Null and undefined both stand for the type *. Comparing atoms checks identity: the result
    // must be the class object made at start-up, not another class with the same element type.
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
    // A specialised class shares the prototype of Vector.<*>, so the functions put there at
    // start-up serve its vectors too. The class object itself delegates to Class's prototype, as
    // the next check shows.
    EXPECT_EQ(specialised->prototype(), builtin(ClassNumber::Vector_object)->prototype());
    EXPECT_EQ(specialised->delegate(), toplevel->classClass()->prototype());
    // A second application must return the same class object. Otherwise two vectors of Array would
    // have different classes, and checks that compare vectorClass() would treat them as unrelated.
    EXPECT_EQ(apply(arrayClass->toAtom()), arrays) << "made once";
    EXPECT_EQ(builtin(ClassNumber::Vector_object)->ivtable()->traits()->printName(), "Vector.<*>")
        << "the builtin class keeps its place";
    Atom strings = apply(toplevel->builtinClass(ClassNumber::String)->toAtom());
    EXPECT_NE(strings, arrays);
    EXPECT_EQ(atomObject(strings)->asClassClosure()->ivtable()->traits()->printName(), "Vector.<String>");

    // Its vectors are object vectors that take only elements of the element type (or null).
    TypedVectorObject* vector = specialised->newVector();
    EXPECT_NE(dynamic_cast<ObjectVectorObject*>(vector), nullptr);
    // The vector starts empty, so writing at 0 and then at 1 appends each time, as the index
    // equals the length. The undefined stored at 1 is converted to null.
    vector->setAt(0, ArrayClass::of(toplevel)->newArrayWithCapacity(0)->toAtom());
    vector->setAt(1, undefinedAtom);
    EXPECT_EQ(vector->getAt(1), nullObjectAtom);
    // Index 2 equals the length and would be a valid append, so the error comes from the element
    // type. The length stays 2 afterwards because setAt converts the value before it grows the
    // vector; push, by contrast, grows first.
    EXPECT_EQ(raised([&] { vector->setAt(2, toplevel->objectClass()->newInstance()); }), 1034);
    EXPECT_EQ(vector->length(), 2u);

    // Compiled code's type application reaches the same classes.
    Atom applied[2] = { vectors->toAtom(), toplevel->builtinClass(ClassNumber::int_)->toAtom() };
    // Here the generic class is slot 0 and is included in the count, so one type argument makes a
    // count of 2.
    EXPECT_EQ(aotApplyType(&*frame, 2, applied), builtin(ClassNumber::Vector_int)->toAtom());

    Atom two[2] = { nullObjectAtom, nullObjectAtom };
    // Each null alone would be a valid type argument, so only their number can be at fault. The
    // message check must directly follow, since lastMessage holds the text of the latest error
    // raised.
    EXPECT_EQ(raised([&] { vectors->applyTypeArgs(2, two); }), 1128);
    EXPECT_EQ(lastMessage,
        "Error #1128: Incorrect number of type parameters for " + vectors->traits()->printName()
            + ". Expected 1, got 2.");
    // Two ways of not being a class: a value that is no object at all, and an object that is an
    // ordinary instance.
    EXPECT_EQ(raised([&] { apply(integerAtom(3)); }), 1107);
    EXPECT_EQ(raised([&] { apply(toplevel->objectClass()->newInstance()); }), 1107);
}

// Every Vector.<T> answers its members by public name as Vector.<*> does: length and fixed through
// their accessors, elements by index name, the prototype functions by their names.
TEST_F(VectorClassesTest, EverySpecialisationAnswersItsPublicNamesAsVectorOfAny)
{
    // Puts the receiver in front of the arguments, so the count given to aotCallProperty includes
    // it. The name is qualified with the public namespace alone, which means the call has to find
    // the prototype function and not a method of the builtin namespace.
    auto callPublic = [&](Atom receiver, const char* method, std::vector<Atom> arguments) {
        Multiname name(core->findPublicNamespace(), core->internStringLatin1(method));
        arguments.insert(arguments.begin(), receiver);
        return aotCallProperty(&*frame, &name, static_cast<int32_t>(arguments.size()), arguments.data());
    };
    Atom object = toplevel->objectClass()->newInstance();
    // Even without arguments, construct is given a receiver slot; the plain object just fills it.
    Atom error = toplevel->builtinClass(ClassNumber::Error)->construct(0, &object);
    Atom one = integerAtom(1);
    Atom array = ArrayClass::of(toplevel)->newArrayFromAtoms(1, &one)->toAtom();
    const struct {
        const char* label;
        ClassClosure* elementClass; // null: Vector.<*>
        Atom element;
    } rows[] = {
        { "*", nullptr, text("x") },
        { "int", toplevel->builtinClass(ClassNumber::int_), integerAtom(7) },
        { "uint", toplevel->builtinClass(ClassNumber::uint), integerAtom(7) },
        { "Number", toplevel->builtinClass(ClassNumber::Number), number(2.5) },
        { "Object", toplevel->objectClass(), object },
        { "String", toplevel->builtinClass(ClassNumber::String), text("x") },
        { "Array", toplevel->builtinClass(ClassNumber::Array), array },
        { "Error", toplevel->builtinClass(ClassNumber::Error), error },
    };
    // Lives across all rows because the first row's results become the baseline for the later
    // ones. The row for * must therefore stay first.
    VectorCallResults results;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        Atom vector = newVectorOfLength(toplevel, row.elementClass, 2)->toAtom();
        // An expected 0 means that nothing was raised. The inner check compares the value, the
        // outer one catches an error from the accessor.
        EXPECT_EQ(raised([&] { EXPECT_EQ(toplevel->getPublicProperty(vector, "length"), integerAtom(2)); }), 0);
        EXPECT_EQ(raised([&] { toplevel->setPublicProperty(vector, "length", integerAtom(0)); }), 0);
        auto* typed = static_cast<TypedVectorObject*>(atomObject(vector));
        EXPECT_EQ(typed->length(), 0u);
        // The length was just set to 0, so these writes append at 0 and then at 1. That gives the
        // e, e contents which the call table assumes.
        typed->setUintProperty(0, row.element);
        typed->setUintProperty(1, row.element);
        // Uses strictEquals because a Number element such as 2.5 may read back as a different atom
        // with the same value.
        EXPECT_EQ(strictEquals(toplevel->getPublicProperty(vector, "1"), row.element), trueAtom);

        // The steps share one vector and some change it, so they must run in table order. The
        // index i is the position in the table, skipped entries included, because
        // VectorCallResults uses it to find the expected text and the first row's result.
        for (size_t i = 0; i < vectorMemberCalls().size(); ++i) {
            const VectorMemberCall& step = vectorMemberCalls()[i];
            if (!step.onPrototype)
                continue;
            std::vector<Atom> arguments;
            for (const char* argument : step.arguments)
                arguments.push_back(vectorCallArgument(core, argument, row.element));
            Atom result = undefinedAtom;
            EXPECT_EQ(raised([&] { result = callPublic(vector, step.method, arguments); }), 0)
                << step.method << ": " << lastMessage;
            results.expect(i, vectorResultSummary(core, result, row.element, vector));
        }
        // From length 2, push and pop go to 3 and back, unshift and shift do the same, and
        // splice(0, 1) removes one element, which leaves 1.
        EXPECT_EQ(typed->length(), 1u) << "insertAt and removeAt have no public name";

        EXPECT_EQ(toplevel->getPublicProperty(vector, "fixed"), falseAtom);
        toplevel->setPublicProperty(vector, "fixed", trueAtom);
        EXPECT_TRUE(typed->isFixed());
        // The one remaining element matters here: setting the length to 0 and popping would both
        // really shorten the vector, so the fixed flag has to stop them.
        EXPECT_EQ(raised([&] { toplevel->setPublicProperty(vector, "length", integerAtom(0)); }), 1126);
        EXPECT_EQ(raised([&] { callPublic(vector, "pop", {}); }), 1126);
    }
}

// A null element class selects Vector.<*>. The new elements hold the default of their kind: 0 for
// Number, read back as an integer atom, and null for *.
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
    // One argument array serves several calls, and the count decides how much of it is read: 0
    // takes no arguments, 2 takes length 3 and fixed true, and 3 adds a surplus argument, which is
    // refused.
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
    // The same object comes back, still fixed, and not a copy.
    EXPECT_EQ(ints->call(1, same), made->toAtom());
    Atom elements[3] = { number(3.7), text("12"), trueAtom };
    ArrayObject* array = ArrayClass::of(toplevel)->newArrayFromAtoms(3, elements);
    Atom fromArray[2] = { nullObjectAtom, array->toAtom() };
    auto* copied = dynamic_cast<IntVectorObject*>(atomObject(ints->call(1, fromArray)));
    ASSERT_NE(copied, nullptr);
    // 3.7 is truncated to 3, the string "12" is parsed to 12 and true becomes 1.
    EXPECT_EQ(itemsOf(copied), (std::vector<int32_t> { 3, 12, 1 }));
    // The integer 1 is refused here, although the constructor would take it as a length: the call
    // only converts.
    for (Atom value : { nullObjectAtom, undefinedAtom, integerAtom(1) }) {
        Atom one[2] = { nullObjectAtom, value };
        EXPECT_EQ(raised([&] { ints->call(1, one); }), 1034);
    }
    // The first argument is the integer 3, which alone would raise 1034. Getting 1112 shows that
    // the count is checked before the value.
    EXPECT_EQ(raised([&] { ints->call(2, argv); }), 1112);
    EXPECT_EQ(lastMessage, "Error #1112: Argument count mismatch on class coercion.  Expected 1, got 2.");
}

} // namespace
} // namespace mvmplus::builtin::test
