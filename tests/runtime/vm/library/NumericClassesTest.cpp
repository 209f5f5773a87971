// Number, int, uint and Math in a toplevel booted without its entry script: the class objects made
// and initialised as the entry script makes them, their constants, conversions, builtin methods,
// prototype functions and natives, and the global number functions.

#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Ids/Function.h"
#include "generated/builtin/BuiltinLibrary/Ids/Math.h"
#include "generated/builtin/BuiltinLibrary/Ids/Number.h"
#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "generated/builtin/BuiltinLibrary/Ids/TypeError.h"
#include "generated/builtin/BuiltinLibrary/Ids/int_.h"
#include "generated/builtin/BuiltinLibrary/Ids/uint.h"
#include "generated/builtin/BuiltinLibrary/Math.h"
#include "generated/builtin/BuiltinLibrary/Number.h"
#include "generated/builtin/BuiltinLibraryScripts.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/IntClass.h"
#include "runtime/vm/builtins/MathClass.h"
#include "runtime/vm/builtins/NumberClass.h"
#include "runtime/vm/builtins/UIntClass.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VmError.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"
#include "runtime/vm/support/AotClassCreation.h"
#include "runtime/vm/support/AotDefinitions.h"
#include "runtime/vm/support/AotObjects.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"
#include "tests/runtime/vm/library/UnstartedLibraryTest.h"

#include <cmath>
#include <limits>
#include <optional>
#include <variant>

namespace mvmplus::builtin {
namespace {

// Outside the finite range, so it is compared with plain equality throughout the tests, including
// the sign: -inf and inf are different expected values.
constexpr double inf = std::numeric_limits<double>::infinity();
// NaN is unequal to itself, so an expected value of nan can't go through EXPECT_EQ. The loops
// below test std::isnan on the expected value first and then on the result.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// What a call gives: a text, or the id of the error it raises.
using Outcome = std::variant<std::string, int32_t>;

// Builds just enough of the library by hand to run the numeric classes: Object, a stubbed
// Function, then Number, int and uint. Math is left to its own script. The helpers wrap three ways
// into the code: a prototype function looked up by name, an instance method by dispatch id, and
// construction. Their argument lists share one layout, with the receiver at index 0 and a count
// that leaves the receiver out.
class NumericClassesTest : public mvmplus::test::UnstartedLibraryTest {
protected:
    // The order matters. Making a class runs its initialiser, which calls into Object and Function
    // methods, so the replacement invokers must be in place before the first defineEntryClass.
    // Number, int and uint are then made in that order, which the test of the recorded prototypes
    // relies on.
    NumericClassesTest()
    {
        // Object's natives behind _dontEnumPrototype may not be written yet: record its calls.
        pool()
            ->getMethodInfo(MethodId::Object_static__dontEnumPrototype)
            ->setInvoker([](MethodEnv*, int32_t argc, Atom* argv) {
                // argv[0] is the receiver and argc doesn't count it, so the single argument sits
                // at argv[1]. A call with another count is recorded as undefined, which makes the
                // later comparison with the prototypes fail instead of reading past the arguments.
                s_dontEnumPrototypes.push_back(argc == 1 ? argv[1] : undefinedAtom);
                return undefinedAtom;
            });
        // The list is static and outlives each fixture, so entries left by an earlier test must go
        // before this one's classes are made.
        s_dontEnumPrototypes.clear();
        Multiname objectName = nameOf(ClassNumber::Object);
        aotInitProperty(&*frame, &objectName, entryGlobal()->toAtom(), toplevel->objectClass()->toAtom());
        // The prototype functions are functions: Function comes first, here with a plain object as
        // its prototype and an initialiser that does nothing.
        pool()
            ->getMethodInfo(MethodId::Function_static_createEmptyFunction)
            ->setInvoker([](MethodEnv* env, int32_t, Atom*) { return env->toplevel()->objectClass()->newInstance(); });
        // With this stub Function's initialiser makes no calls of its own, so Function adds no
        // entry to s_dontEnumPrototypes.
        pool()->getClassTraits(ClassNumber::Function)->init()->setInvoker([](MethodEnv*, int32_t, Atom*) {
            return undefinedAtom;
        });
        defineEntryClass(ClassNumber::Function);
        // The casts are unchecked: each class number has to be paired with the native class type
        // that the library binds to it.
        number = static_cast<NumberClass*>(defineEntryClass(ClassNumber::Number));
        intClass = static_cast<IntClass*>(defineEntryClass(ClassNumber::int_));
        uintClass = static_cast<UIntClass*>(defineEntryClass(ClassNumber::uint));
    }

    PoolObject* pool() { return core->builtinPool(); }

    // Creates a class of the entry script on Object, as the entry script does, and defines it.
    ClassClosure* defineEntryClass(uint32_t classNumber)
    {
        BaseObject* global = entryGlobal();
        ClassClosure* objectClass = toplevel->objectClass();
        // scopeTypes and values describe the same scope chain, outermost first: the entry global,
        // then the Object class. Entry i of one must be the traits of entry i of the other, and
        // the 2 passed to aotNewClass is their shared length.
        Traits* scopeTypes[2] = { global->traits(), objectClass->traits() };
        Atom values[2] = { global->toAtom(), objectClass->toAtom() };
        ClassClosure* cls = aotNewClass(frame->env(), classNumber, scopeTypes, objectClass, 0, 2, values);
        Multiname name = nameOf(classNumber);
        // The class becomes visible under its name only here, after aotNewClass has returned, so
        // its own initialiser runs before the global holds it.
        aotInitProperty(&*frame, &name, global->toAtom(), cls->toAtom());
        return cls;
    }
    // Math, made by its own script on first lookup.
    MathClass* math()
    {
        Multiname name = nameOf(ClassNumber::Math);
        // The global that comes back is the one holding the definition, and the value must be read
        // from that object, not from entryGlobal(). The lookup comes first because it is what runs
        // the script that fills the property.
        BaseObject* global = findDefinition(frame->env(), &name);
        return static_cast<MathClass*>(atomObject(aotGetProperty(&*frame, &name, global->toAtom())));
    }

    Atom num(double value) { return numberAtom(core, value); }
    Atom text(const char* value) { return stringAtom(core->newStringLatin1(value)); }
    Atom get(Atom object, const char* name) { return toplevel->getPublicProperty(object, name); }

    // What the call gives: its text (ToString of the result), or the id of the error it raises
    // (errors are VmErrors here: the error classes are not made).
    Outcome outcome(const std::function<Atom()>& call)
    {
        // The conversion to text is inside the try as well, so an error raised while turning the
        // result into a string also counts as the outcome. Only VmError is caught; another kind of
        // exception leaves the helper and fails the test.
        try {
            return textOf(atomToString(core, call()));
        } catch (const VmError& error) {
            return error.id();
        }
    }
    // A prototype function of the class called with a receiver and arguments.
    Atom callPrototype(ClassClosure* cls, const char* name, Atom receiver, std::vector<Atom> arguments)
    {
        // The vector is taken by value, so inserting the receiver changes a copy and the rows of
        // the test tables stay as written.
        arguments.insert(arguments.begin(), receiver);
        // The function is fetched from the class's prototype and not from the receiver, so a
        // receiver of a foreign type, such as a string or null, still reaches this class's
        // function. The count is one less than the vector's size because the receiver isn't an
        // argument.
        return toplevel->callObjectAtom(
            get(cls->prototypeAtom(), name), int32_t(arguments.size() - 1), arguments.data());
    }
    // A builtin method of the class's instances, called on a value.
    Atom callBuiltin(ClassClosure* cls, uint32_t dispatchId, Atom receiver, std::vector<Atom> arguments)
    {
        arguments.insert(arguments.begin(), receiver);
        // The method is taken from the vtable of the instances, not of the class object, and
        // entered through coerceEnter, so arguments are given as untyped atoms: the text "x" can
        // be passed where toFixed expects a number of digits.
        return cls->ivtable()
            ->requireMethodEnv(dispatchId)
            ->coerceEnter(int32_t(arguments.size() - 1), arguments.data());
    }
    Atom construct(ClassClosure* cls, std::vector<Atom> arguments)
    {
        // Null only fills the receiver's place: construct makes the value itself, and for these
        // classes the result is a primitive number, not an object.
        arguments.insert(arguments.begin(), nullObjectAtom);
        return cls->construct(int32_t(arguments.size() - 1), arguments.data());
    }

    // Static because the recording invoker is a lambda without captures and can't reach the
    // fixture instance.
    static inline std::vector<Atom> s_dontEnumPrototypes;
    NumberClass* number = nullptr;
    IntClass* intClass = nullptr;
    UIntClass* uintClass = nullptr;
};

// The class objects register themselves in the toplevel and convert their first argument when
// constructed or called; further arguments are ignored, and the values are primitives.
TEST_F(NumericClassesTest, ClassObjectsConvertTheirFirstArgument)
{
    EXPECT_EQ(toplevel->numberClass(), number);
    EXPECT_EQ(toplevel->intClass(), intClass);
    EXPECT_EQ(toplevel->uintClass(), uintClass);
    // int and uint truncate toward zero and then wrap modulo 2^32. 4294967297 is 2^32 + 1 and
    // gives 1; 2147483648 is 2^31 and wraps to -2^31 as an int; -3.5 becomes -3 and then 2^32 - 3
    // = 4294967293 as a uint. Text that isn't wholly a number, such as "12abc", gives 0 for int.
    // No argument gives 0 for all three classes, while an explicit undefined gives NaN for Number.
    const struct {
        ClassClosure* cls;
        std::vector<Atom> arguments;
        double expected;
    } cases[] = {
        { intClass, {}, 0 },
        { intClass, { text("12abc") }, 0 },
        { intClass, { num(3.9) }, 3 },
        { intClass, { num(-3.9) }, -3 },
        { intClass, { num(4294967297.0) }, 1 },
        { intClass, { num(2147483648.0) }, -2147483648.0 },
        { intClass, { integerAtom(1), integerAtom(2) }, 1 },
        { uintClass, {}, 0 },
        { uintClass, { integerAtom(-1) }, 4294967295.0 },
        { uintClass, { num(-3.5) }, 4294967293.0 },
        { number, {}, 0 },
        { number, { text("0x10") }, 16 },
        { number, { text(" 2.5 ") }, 2.5 },
        { number, { undefinedAtom }, nan },
        { number, { trueAtom, text("x") }, 1 },
    };
    for (const auto& c : cases) {
        Atom constructed = construct(c.cls, c.arguments);
        // Either representation of a number is accepted, since the rows fix the value and not the
        // kind of atom. The ASSERT stops the test before atomNumberValue is applied to something
        // that isn't a number.
        ASSERT_TRUE(atomIsInteger(constructed) || atomIsDouble(constructed));
        double value = atomNumberValue(constructed);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(value));
        else
            EXPECT_EQ(value, c.expected) << textOf(
                atomToString(core, c.arguments.empty() ? undefinedAtom : c.arguments[0]));
        std::vector<Atom> argv = c.arguments;
        // A plain call has the same layout as the other entry points, with undefined in the
        // receiver's place. The count passed on comes from c.arguments, which the insertion into
        // the copy leaves unchanged.
        argv.insert(argv.begin(), undefinedAtom);
        Atom called = c.cls->call(int32_t(c.arguments.size()), argv.data());
        double calledValue = atomNumberValue(called);
        // Two NaN results count as agreement here, which == alone would reject.
        EXPECT_TRUE(std::isnan(value) ? std::isnan(calledValue) : calledValue == value)
            << "a call converts as construct does";
    }
    // The argument is made from a double, so this shows that conversion to int picks the compact
    // form for a small value, which the value comparison above can't tell.
    EXPECT_TRUE(atomIsInteger(construct(intClass, { num(5) }))) << "an int fitting 29 bits is an integer atom";
}

// The constants are read in two ways, as public properties of the class object and directly from
// the native slots, because compiled and native code may reach them by either path and both must
// see the same values.
TEST_F(NumericClassesTest, ClassInitialisersSetTheConstantsAndTheirSlots)
{
    const struct {
        ClassClosure* cls;
        const char* name;
        double value;
    } cases[] = {
        { number, "MIN_VALUE", 5e-324 },
        { number, "MAX_VALUE", 1.7976931348623157e+308 },
        { number, "NEGATIVE_INFINITY", -inf },
        { number, "POSITIVE_INFINITY", inf },
        { number, "length", 1 },
        { intClass, "MIN_VALUE", -2147483648.0 },
        { intClass, "MAX_VALUE", 2147483647 },
        { intClass, "length", 1 },
        { uintClass, "MIN_VALUE", 0 },
        { uintClass, "MAX_VALUE", 4294967295.0 },
        { uintClass, "length", 1 },
    };
    // The comparison is exact, without a tolerance. 5e-324 is the smallest positive double, so a
    // rounding error of one step would turn it into 0 or twice the value.
    for (const auto& c : cases)
        EXPECT_EQ(atomNumberValue(get(c.cls->toAtom(), c.name)), c.value) << c.name;
    EXPECT_TRUE(std::isnan(atomNumberValue(get(number->toAtom(), "NaN"))));

    EXPECT_EQ(number->m_slots.MIN_VALUE, 5e-324);
    EXPECT_EQ(number->m_slots.PI, 3.141592653589793);
    EXPECT_EQ(number->m_slots.DTOSTR_PRECISION, 2);
    EXPECT_EQ(intClass->m_slots.MIN_VALUE, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(uintClass->m_slots.MAX_VALUE, 4294967295u);

    // Each initialiser ended by making its own prototype's functions not enumerable.
    std::vector<Atom> prototypes = { number->prototypeAtom(), intClass->prototypeAtom(), uintClass->prototypeAtom() };
    // The vectors compare element by element, so this checks the order, the count and the argument
    // of each recorded call at once: one call per class, in the order in which the constructor
    // made them.
    EXPECT_EQ(s_dontEnumPrototypes, prototypes);
    for (ClassClosure* cls : { static_cast<ClassClosure*>(number), static_cast<ClassClosure*>(intClass) }) {
        Atom toString = get(cls->prototypeAtom(), "toString");
        EXPECT_TRUE(atomIsObject(toString));
        // Equal object atoms mean the same object, so this is stricter than two functions that
        // behave alike.
        EXPECT_EQ(get(cls->prototypeAtom(), "toLocaleString"), toString) << "one function under both names";
    }
}

// Number's prototype functions, and int's and uint's, which convert and run Number's.
TEST_F(NumericClassesTest, PrototypeFunctionsFormatNumbers)
{
    // A text in the last column expects a result, a number the id of an error: 1003 for a radix
    // outside 2 to 36, 1002 for a digit count out of range. A radix other than 10 formats the
    // truncated value, so -255.9 in base 16 is "-ff" and -0.5 in base 2 is "0" without a sign. NaN
    // and Infinity are returned before the radix is checked, so 99 raises nothing. toPrecision
    // treats null like a missing argument, although a precision of 0 is an error.
    const struct {
        const char* function;
        Atom receiver;
        std::vector<Atom> arguments;
        Outcome expected;
    } cases[] = {
        { "toString", integerAtom(255), { integerAtom(16) }, "ff" },
        { "toString", num(-255.9), { integerAtom(16) }, "-ff" },
        { "toString", num(0.5), { integerAtom(2) }, "0" },
        { "toString", num(-0.5), { integerAtom(2) }, "0" },
        { "toString", integerAtom(10), { num(10.9) }, "10" },
        { "toString", num(nan), { integerAtom(99) }, "NaN" },
        { "toString", num(inf), { integerAtom(1) }, "Infinity" },
        { "toString", integerAtom(5), { integerAtom(1) }, 1003 },
        { "toString", integerAtom(5), { integerAtom(37) }, 1003 },
        { "toString", num(1e21), {}, "1e+21" },
        { "toLocaleString", num(12.5), {}, "12.5" },
        { "toFixed", num(1.5), { integerAtom(-1) }, 1002 },
        { "toFixed", num(1.5), { integerAtom(21) }, 1002 },
        { "toFixed", num(1.5), { integerAtom(20) }, "1.50000000000000000000" },
        { "toFixed", text("5"), { integerAtom(1) }, "5.0" },
        { "toFixed", num(2.345), { text("2") }, "2.35" },
        { "toPrecision", num(1.5), { integerAtom(0) }, 1002 },
        { "toPrecision", num(1.5), { integerAtom(21) }, "1.50000000000000000000" },
        { "toPrecision", num(12.5), {}, "12.5" },
        { "toPrecision", num(12.5), { nullObjectAtom }, "12.5" },
        { "toPrecision", num(12.5), { undefinedAtom }, "12.5" },
        { "toPrecision", num(123.456), { integerAtom(4) }, "123.5" },
        { "toExponential", num(123.456), { integerAtom(2) }, "1.23e+2" },
        { "toExponential", num(1), { integerAtom(21) }, 1002 },
        { "valueOf", num(2.5), {}, "2.5" },
        { "valueOf", number->prototypeAtom(), {}, "0" },
        { "toString", number->prototypeAtom(), {}, "0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.function << " on " << textOf(atomToString(core, c.receiver)));
        // Outcomes are equal only when they hold the same alternative, so a function that returned
        // the text "1003" would not pass for one that raised error 1003.
        EXPECT_EQ(outcome([&] { return callPrototype(number, c.function, c.receiver, c.arguments); }), c.expected);
    }

    // Unlike toString and valueOf, the formatting functions convert their receiver first, so the
    // text "12" works with int's toPrecision. The largest uint shows that the value isn't squeezed
    // through a signed int: it gives "ffffffff" and not "-1". 1234 to two digits has more integer
    // digits than the precision allows, so it switches to "1.2e+3".
    const struct {
        ClassClosure* cls;
        const char* function;
        Atom receiver;
        std::vector<Atom> arguments;
        Outcome expected;
    } integerCases[] = {
        { intClass, "toString", integerAtom(-255), { integerAtom(16) }, "-ff" },
        { intClass, "toString", integerAtom(7), { integerAtom(1) }, 1003 },
        { intClass, "toString", intClass->prototypeAtom(), {}, "0" },
        { intClass, "valueOf", intClass->prototypeAtom(), {}, "0" },
        { intClass, "valueOf", integerAtom(-4), {}, "-4" },
        { intClass, "toFixed", integerAtom(3), { integerAtom(2) }, "3.00" },
        { intClass, "toFixed", integerAtom(3), { integerAtom(21) }, 1002 },
        { intClass, "toPrecision", text("12"), {}, "12" },
        { intClass, "toExponential", num(25), { integerAtom(1) }, "2.5e+1" },
        { uintClass, "toString", num(4294967295.0), { integerAtom(16) }, "ffffffff" },
        { uintClass, "valueOf", num(4294967295.0), {}, "4294967295" },
        { uintClass, "toPrecision", integerAtom(1234), { integerAtom(2) }, "1.2e+3" },
        { uintClass, "toFixed", integerAtom(1), { integerAtom(-1) }, 1002 },
    };
    for (const auto& c : integerCases) {
        SCOPED_TRACE(testing::Message() << c.function << " on " << textOf(atomToString(core, c.receiver)));
        EXPECT_EQ(outcome([&] { return callPrototype(c.cls, c.function, c.receiver, c.arguments); }), c.expected);
    }
}

// The builtin methods that typed code calls on numbers: int and uint run Number's on their value.
TEST_F(NumericClassesTest, BuiltinMethodsFormatTheirValue)
{
    // These rows take the dispatch id path instead of a lookup by name. A radix of 0 is an error
    // and isn't read as a missing one. toFixed with the text "x" has no usable number and formats
    // with 0 digits, so 2.5 becomes "3". Negative ints keep a sign before their magnitude in other
    // bases: -8 in base 2 is "-1000", not a two's complement pattern.
    const struct {
        ClassClosure* cls;
        uint32_t dispatchId;
        Atom receiver;
        std::vector<Atom> arguments;
        Outcome expected;
    } cases[] = {
        { number, Dispatch::Number_toString, integerAtom(255), { integerAtom(16) }, "ff" },
        { number, Dispatch::Number_toString, num(0.1), {}, "0.1" },
        { number, Dispatch::Number_toString, integerAtom(3), { integerAtom(0) }, 1003 },
        { number, Dispatch::Number_valueOf, num(-0.25), {}, "-0.25" },
        { number, Dispatch::Number_toExponential, integerAtom(50), {}, "5e+1" },
        { number, Dispatch::Number_toPrecision, num(12.5), { undefinedAtom }, "12.5" },
        { number, Dispatch::Number_toPrecision, num(12.5), { integerAtom(22) }, 1002 },
        { number, Dispatch::Number_toFixed, num(2.5), { text("x") }, "3" },
        { intClass, Dispatch::int__toString, integerAtom(-8), { integerAtom(2) }, "-1000" },
        { intClass, Dispatch::int__valueOf, integerAtom(-8), {}, "-8" },
        { intClass, Dispatch::int__toFixed, integerAtom(7), { integerAtom(1) }, "7.0" },
        { intClass, Dispatch::int__toPrecision, integerAtom(7), { integerAtom(0) }, 1002 },
        { uintClass, Dispatch::uint_toString, num(4294967295.0), { integerAtom(36) }, "1z141z3" },
        { uintClass, Dispatch::uint_toExponential, integerAtom(1000), { integerAtom(0) }, "1e+3" },
        { uintClass, Dispatch::uint_valueOf, num(4294967295.0), {}, "4294967295" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            testing::Message() << "method " << c.dispatchId << " on " << textOf(atomToString(core, c.receiver)));
        EXPECT_EQ(outcome([&] { return callBuiltin(c.cls, c.dispatchId, c.receiver, c.arguments); }), c.expected);
    }
}

// toString and valueOf of the prototypes need a receiver of their class: other values raise
// TypeError 1004 naming the function, through Error.throwError.
TEST_F(NumericClassesTest, ToStringAndValueOfRefuseReceiversOfOtherTypes)
{
    // Has to be replaced before the first refused receiver, because reaching Error.throwError
    // makes the Error class and with it runs this initialiser.
    core->builtinPool()->getClassTraits(ClassNumber::Error)->init()->setInvoker([](MethodEnv*, int32_t, Atom*) {
        return undefinedAtom;
    });
    struct ThrowErrorCall {
        Atom type;
        Atom id;
        std::string name;
    };
    // Static for the invoker's sake, which has no captures; hence the explicit clear before use.
    static std::vector<ThrowErrorCall> s_calls;
    s_calls.clear();
    pool()->getMethodInfo(MethodId::Error_static_throwError)->setInvoker([](MethodEnv* env, int32_t argc, Atom* argv) {
        // The call is recorded before the error is raised, since throwTypeError leaves by
        // exception and nothing after it runs. argv[1] is the error class, argv[2] the id and
        // argv[3] the name that goes into the message; argv[3] is read only when argc says that it
        // is there.
        s_calls.push_back({ argv[1], argv[2], argc == 3 ? textOf(atomToString(env->core(), argv[3])) : "" });
        env->toplevel()->throwTypeError(kErrorIncompatibleReceiver, s_calls.back().name);
        return undefinedAtom;
    });
    // The refused values sit just outside each type: 2147483648 is one above the largest int, -1
    // one below the smallest uint, and 2.5 and 0.5 are not whole. toLocaleString reports the name
    // of toString because both names hold the same function.
    const struct {
        ClassClosure* cls;
        const char* function;
        Atom receiver;
        const char* name;
    } cases[] = {
        { number, "toString", text("5"), "Number.prototype.toString" },
        { number, "toLocaleString", trueAtom, "Number.prototype.toString" },
        { number, "valueOf", nullObjectAtom, "Number.prototype.valueOf" },
        { intClass, "valueOf", num(2.5), "int.prototype.valueOf" },
        { intClass, "toString", num(2147483648.0), "int.prototype.toString" },
        { uintClass, "valueOf", integerAtom(-1), "uint.prototype.valueOf" },
        { uintClass, "toString", num(0.5), "uint.prototype.toString" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so that the size check below counts this row's calls alone and
        // s_calls[0] belongs to it.
        s_calls.clear();
        EXPECT_EQ(outcome([&] { return callPrototype(c.cls, c.function, c.receiver, {}); }), Outcome(1004));
        ASSERT_EQ(s_calls.size(), 1u);
        // The error class is passed as an object, so this checks its identity and not merely its
        // name.
        EXPECT_EQ(s_calls[0].type, toplevel->builtinClass(ClassNumber::TypeError)->toAtom());
        EXPECT_EQ(s_calls[0].id, integerAtom(1004));
        EXPECT_EQ(s_calls[0].name, c.name);
    }
}

TEST_F(NumericClassesTest, NumberNativesCheckRadixAndPrecision)
{
    // Calls the native directly, without the script function in front of it, so the checks seen
    // here are the native's own.
    auto numberToString = [&](double value, int32_t radix) -> Outcome {
        return outcome([&] { return stringAtom(native::Number_static__numberToString(number, value, radix)); });
    };
    EXPECT_EQ(numberToString(255, 16), Outcome("ff"));
    EXPECT_EQ(numberToString(-0.0, 10), Outcome("0"));
    // A radix of 0 would be refused for a finite value; infinities return their text before that
    // check.
    EXPECT_EQ(numberToString(-inf, 0), Outcome("-Infinity"));
    EXPECT_EQ(numberToString(35, 36), Outcome("z"));
    EXPECT_EQ(numberToString(1, 1), Outcome(1003));
    // Written out instead of using outcome(), which keeps only the id; here the error's kind and
    // its message with the offending radix matter too. ADD_FAILURE is reached only when the call
    // returns normally.
    try {
        native::Number_static__numberToString(number, 1, -5);
        ADD_FAILURE() << "no error";
    } catch (const VmError& error) {
        EXPECT_EQ(error.errorKind(), ErrorKind::RangeError);
        EXPECT_EQ(error.message(), "Error #1003: The radix argument must be between 2 and 36; got -5.");
    }

    // The rows show the meaning of each mode: 1 counts digits after the point and takes 0 to 20, 2
    // counts significant digits and takes 1 to 21, 3 counts digits after the point in exponent
    // form and takes 0 to 20. The values next to each limit are tested on both sides. The smallest
    // int32_t covers the far end, where subtracting from the precision would overflow.
    const struct {
        double value;
        int32_t precision;
        int32_t mode;
        Outcome expected;
    } conversions[] = {
        { 1.5, 0, 1, "2" },
        { 1.5, 20, 1, "1.50000000000000000000" },
        { 1.5, 21, 1, 1002 },
        { 1.5, -1, 1, 1002 },
        { 1.5, std::numeric_limits<int32_t>::min(), 3, 1002 },
        { 150, 0, 3, "1e+2" },
        { 150, 20, 3, "1.50000000000000000000e+2" },
        { 150, 21, 3, 1002 },
        { 1.5, 0, 2, 1002 },
        { 1.5, 1, 2, "2" },
        { 1.5, 21, 2, "1.50000000000000000000" },
        { 1.5, 22, 2, 1002 },
        { nan, 2, 1, "NaN" },
        { -inf, 0, 3, "-Infinity" },
    };
    for (const auto& c : conversions) {
        EXPECT_EQ(
            outcome([&] { return stringAtom(native::Number_static__convert(number, c.value, c.precision, c.mode)); }),
            c.expected)
            << c.value << " precision " << c.precision << " mode " << c.mode;
    }
    EXPECT_EQ(native::Number_static__minValue(number), 5e-324);
}

// Math: its constants, a class object that refuses use, and one generator for Math.random and
// Number.random.
TEST_F(NumericClassesTest, MathKeepsConstantsAndTheSharedGenerator)
{
    // Must stay ahead of math(): once Math has been looked up, its class exists and this call
    // would no longer show that the native can make it on demand.
    double first = native::Number_static_random(number);
    EXPECT_TRUE(first >= 0 && first < 1) << "Number.random makes Math when nothing has named it yet";
    MathClass* mathClass = math();
    ASSERT_NE(mathClass, nullptr);
    EXPECT_EQ(atomNumberValue(get(mathClass->toAtom(), "PI")), 3.141592653589793);
    EXPECT_EQ(atomNumberValue(get(mathClass->toAtom(), "SQRT1_2")), 0.7071067811865476);
    EXPECT_EQ(mathClass->m_slots.NegInfinity, -inf);
    EXPECT_EQ(mathClass->m_slots.LN2, 0.6931471805599453);

    // Constructing Math gives 1076 and calling it gives 1075. The first pair spells out its type
    // because the element type of the list is deduced from it; the second is bare braces and
    // converts to it.
    for (const auto& [id, call] :
        { std::pair<int32_t, std::function<Atom()>> { 1076, [&] { return construct(mathClass, {}); } },
            { 1075, [&] {
                 // One slot for the receiver and none for arguments, matching the count of 0.
                 Atom argv[1] = { undefinedAtom };
                 return mathClass->call(0, argv);
             } } }) {
        try {
            call();
            ADD_FAILURE() << "no error " << id;
        } catch (const VmError& error) {
            EXPECT_EQ(error.errorKind(), ErrorKind::TypeError);
            EXPECT_EQ(error.id(), id);
        }
    }

    // A fixed state makes the next draws predictable. The two draws below depend on it and on
    // their order, so no other draw may come between them.
    mathClass->randomGenerator().setState(1);
    // The generator yields a 31-bit integer, scaled by 2^-31 into the range from 0 up to but not
    // including 1: 0x680635b7 becomes about 0.813.
    EXPECT_EQ(native::Math_static_random(mathClass), 0x680635b7 * 0x1p-31);
    // Number.random returns the second value of the sequence, about 0.355. With a generator of its
    // own it would not continue where Math.random stopped.
    EXPECT_EQ(native::Number_static_random(number), 0x2d7a16fb * 0x1p-31) << "the same generator";
    // Halves round toward positive infinity, as floor(x + 0.5) does: -2.5 + 0.5 is -2, where
    // std::round would give -3.
    EXPECT_EQ(native::Math_static_round(mathClass, -2.5), -2);
    // A NaN in either position must win, which a bare comparison wouldn't ensure. The trailing
    // nullptr and 0 stand for an empty list of further arguments.
    EXPECT_TRUE(std::isnan(native::Math_static_max(mathClass, 1, nan, nullptr, 0)));
    // The sign bit is tested because 0 == -0.0 holds, so EXPECT_EQ couldn't tell which zero came
    // back.
    EXPECT_TRUE(std::signbit(native::Number_static_min(number, 0, -0.0, nullptr, 0)));
    EXPECT_EQ(native::Math_static_max(mathClass, -inf, -inf, nullptr, 0), -inf) << "Math.max() with its defaults";
}

TEST_F(NumericClassesTest, GlobalNumberFunctions)
{
    // Radix 0 lets the text decide, so "-0x1F" is read as hexadecimal, while parseFloat stops at
    // the x and keeps -0. A radix outside 2 to 36 gives NaN and no error, unlike toString.
    // Trailing characters are ignored, so "3.75e2xyz" gives 3 and 375. The null string is read as
    // text: in base 36 the digits of "null" are 23, 30, 21 and 21, so 23 * 46656 + 30 * 1296 + 21
    // * 36 + 21 = 1112745.
    const struct {
        const char* text; // null: the null string
        int32_t radix;
        double parseInt;
        double parseFloat;
    } cases[] = {
        { "  42px", 0, 42, 42 }, { "-0x1F", 0, -31, -0.0 }, { "0x1F", 16, 31, 0 }, { "1F", 16, 31, 1 },
        { "z", 36, 35, nan }, { "12", 1, nan, 12 }, { "12", 37, nan, 12 }, { "3.75e2xyz", 10, 3, 375 },
        { ".5", 0, nan, 0.5 }, { "-Infinity", 0, nan, -inf }, { "", 0, nan, nan },
        { nullptr, 36, 1112745, nan }, // read as "null"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // Null and "" are kept apart: the empty string has no digits and gives NaN, while null can
        // still parse to a number.
        String* s = c.text ? core->newStringLatin1(c.text) : nullptr;
        double integer = native::global_parseInt(undefinedAtom, s, c.radix);
        double decimal = native::global_parseFloat(undefinedAtom, s);
        if (std::isnan(c.parseInt))
            EXPECT_TRUE(std::isnan(integer)) << integer;
        else
            EXPECT_EQ(integer, c.parseInt);
        if (std::isnan(c.parseFloat))
            EXPECT_TRUE(std::isnan(decimal)) << decimal;
        else
            EXPECT_EQ(decimal, c.parseFloat);
    }
    EXPECT_TRUE(native::global_isNaN(undefinedAtom, nan));
    EXPECT_FALSE(native::global_isNaN(undefinedAtom, inf));
    // A large magnitude that is still below the largest double, about 1.8e308, so it must count as
    // finite.
    EXPECT_TRUE(native::global_isFinite(undefinedAtom, -1e308));
    EXPECT_FALSE(native::global_isFinite(undefinedAtom, -inf));
    EXPECT_FALSE(native::global_isFinite(undefinedAtom, nan));
}

} // namespace
} // namespace mvmplus::builtin
