// Compiled bodies of Number, int, uint and Math: the class initialisers with their constants, the
// builtin (MW3) methods and the functions the class initialisers put on the prototypes. int and uint
// format their values as Numbers: every formatting method converts and runs Number's.

#include "generated/builtin/BuiltinLibrary/Ids/Number.h"
#include "generated/builtin/BuiltinLibrary/Ids/TypeError.h"
#include "generated/builtin/BuiltinLibrary/Ids/int_.h"
#include "generated/builtin/BuiltinLibrary/Ids/uint.h"
#include "generated/builtin/BuiltinLibrary/Math.h"
#include "generated/builtin/BuiltinLibrary/Number.h"
#include "generated/builtin/BuiltinLibrary/Slots/Number.h"
#include "generated/builtin/BuiltinLibrary/int_.h"
#include "generated/builtin/BuiltinLibrary/uint.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/builtins/IntClass.h"
#include "runtime/vm/builtins/MathClass.h"
#include "runtime/vm/builtins/NumberClass.h"
#include "runtime/vm/builtins/UIntClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotObjects.h"
#include "runtime/vm/support/AotPropertyAccess.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>

namespace mvmplus::builtin::compiled {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The format modes as plain int32_t, because the same number goes into Number's slots, into
// integer atoms for the DTOSTR constants and into the mode parameter of the native conversion.
constexpr int32_t kFixed = static_cast<int32_t>(NumberFormatMode::Fixed);
constexpr int32_t kPrecision = static_cast<int32_t>(NumberFormatMode::Precision);
constexpr int32_t kExponential = static_cast<int32_t>(NumberFormatMode::Exponential);

// The mathematical constants Number (from API 680) and Math share, in declaration order.
struct MathConstant {
    // Must be the name under which both Number and Math declare the constant, since initConstant
    // looks it up in the traits of either class.
    const char* name;
    double value;
};
// Number_classInit and Math_classInit pair this table with arrays of slot pointers by index alone:
// PI is entry 5 here and must be pointer 5 there. Their loops run to the size of this table, so an
// entry added here without a pointer in both arrays would read past their ends.
constexpr MathConstant kMathConstants[] = {
    { "E", 2.718281828459045 },
    { "LN10", 2.302585092994046 },
    { "LN2", 0.6931471805599453 },
    { "LOG10E", 0.4342944819032518 },
    { "LOG2E", 1.4426950408889634 },
    { "PI", 3.141592653589793 },
    { "SQRT1_2", 0.7071067811865476 },
    { "SQRT2", 1.4142135623730951 },
};

// Initialises a constant of the class through the initialise-property operation, which only the
// class initialiser may use on a constant.
void initConstant(MethodFrame* frame, BaseObject* cls, const char* text, Atom value)
{
    Multiname name = declaredName(frame->env()->core(), cls->traits(), text);
    aotInitProperty(frame, &name, cls->toAtom(), value);
}

Atom numberValue(MethodFrame* frame, double value) { return aotDoubleToAtom(frame->env()->core(), value); }

// The prototype functions of a numeric class, made in the class initialiser's scope (the class
// itself on top of its captured scope) and stored in this order; then none of them is enumerable.
struct PrototypeFunctions {
    // Ids of function bodies (MethodId), not the Dispatch ids that callNumberMethod takes. All are
    // uint32_t and the initialisers are positional, so two swapped ids would compile and store the
    // wrong function under a name.
    uint32_t toString;
    uint32_t valueOf;
    uint32_t toExponential;
    uint32_t toPrecision;
    uint32_t toFixed;
};

void fillPrototype(MethodFrame* frame, BaseObject* cls, const PrototypeFunctions& functions)
{
    Atom prototype = readPrototype(frame, cls);
    // One function object is stored under both names, so toLocaleString and toString start out
    // identical.
    setPrototypeFunction(frame, cls, prototype, functions.toString, { "toLocaleString", "toString" });
    setPrototypeFunction(frame, cls, prototype, functions.valueOf, { "valueOf" });
    setPrototypeFunction(frame, cls, prototype, functions.toExponential, { "toExponential" });
    setPrototypeFunction(frame, cls, prototype, functions.toPrecision, { "toPrecision" });
    setPrototypeFunction(frame, cls, prototype, functions.toFixed, { "toFixed" });
    // Stays last: it receives only the prototype and no names, so it can act only on functions
    // that are already stored.
    dontEnumPrototype(frame, prototype);
}

// TypeError 1004 naming a prototype function called on a receiver of another type.
[[noreturn]] void throwIncompatibleReceiver(MethodFrame* frame, const char* functionName)
{
    raiseThroughThrowError(frame, ClassNumber::TypeError, kErrorIncompatibleReceiver, { functionName });
    // The function is declared noreturn, and the switches that call it have no break after it.
    // Should the script-level throw ever come back, stopping here keeps control from running on
    // into the next case.
    fatalStop("Error.throwError returned");
}

// The class object comes from the toplevel of the running method's environment, and it is the
// receiver the static natives expect.
NumberClass* numberClassOf(MethodEnv* env) { return static_cast<NumberClass*>(env->toplevel()->numberClass()); }

String* convert(MethodFrame* frame, double value, Atom digits, int32_t mode)
{
    // The digits become an int32 only here, after the caller has already computed the value. For
    // the prototype functions this means the receiver is converted before the argument, an order
    // scripts can observe when both conversions run their code.
    return native::Number_static__convert(numberClassOf(frame->env()), value, aotAtomToInt32(frame, digits), mode);
}

String* numberToString(MethodFrame* frame, double value, Atom radix)
{
    return native::Number_static__numberToString(numberClassOf(frame->env()), value, aotAtomToInt32(frame, radix));
}

// receiver.toString() or receiver.toString(radix), looked up late-bound.
String* callToString(MethodFrame* frame, Atom receiver, std::optional<Atom> radix = std::nullopt)
{
    Multiname name = publicName(frame->env(), "toString");
    // The receiver occupies argv[0] and is included in the count given to aotCallProperty: 1
    // without a radix, 2 with one. A missing optional therefore passes no argument at all, while
    // an undefined radix is still passed as an argument.
    Atom argv[2] = { receiver, radix.value_or(undefinedAtom) };
    return aotCoerceString(frame, aotCallProperty(frame, &name, radix ? 2 : 1, argv));
}

// toPrecision of a number: with no digits (undefined or null) the text of toString, else the
// precision mode.
String* toPrecision(MethodFrame* frame, double value, Atom receiver, Atom digits)
{
    // Loose equality, so null matches as well as undefined. A digits value of 0 does not match and
    // goes on to the precision mode.
    if (aotEquals(frame, digits, undefinedAtom))
        return callToString(frame, receiver);
    // The value is used only on this path; the path above uses only the receiver atom, so callers
    // must pass the same number in both forms.
    return convert(frame, value, digits, kPrecision);
}

// Runs Number's builtin method on the number's value with the argument unchanged.
String* callNumberMethod(MethodFrame* frame, uint32_t dispatchId, double value, Atom argument)
{
    // Finds the method by its dispatch id, not by name, so what scripts store on a prototype plays
    // no part in the choice.
    MethodEnv* method = aotNumberMethod(frame, dispatchId);
    // For the int 5 with toFixed(2), argv is { 5, 2 }: Number_toFixed runs with self 5, calls
    // convert with the digits 2 in fixed mode, and the text is "5.00".
    Atom argv[2] = { numberValue(frame, value), argument };
    // The count given to coerceEnter leaves out the receiver in argv[0], unlike the count for
    // aotCallProperty in callToString.
    return aotCoerceString(frame, method->coerceEnter(1, argv));
}

// The receiver checks of the toString and valueOf prototype functions: the prototype itself answers
// the neutral value, a value of another type is refused.
enum class Receiver { Prototype, OfTheClass, Other };
Receiver classifyReceiver(MethodFrame* frame, Atom self, ClassClosure* cls, Traits* type)
{
    // The identity test comes before the type test, so the prototype object gets its neutral
    // answer whatever isType would say of it.
    if (aotStrictEquals(frame, self, cls->prototypeAtom()))
        return Receiver::Prototype;
    return isType(self, type) ? Receiver::OfTheClass : Receiver::Other;
}

// toString of int and uint on the prototype: the Number's toString, looked up late-bound.
String* integerPrototypeToString(
    MethodEnv* env, Atom self, Atom radix, ClassClosure* cls, Traits* type, const char* functionName)
{
    // Every helper that converts or calls needs a MethodFrame, and the prototype functions that
    // call this one open none of their own.
    MethodFrame frame(env->core(), env);
    switch (classifyReceiver(&frame, self, cls, type)) {
    case Receiver::Prototype:
        // The radix is ignored for the prototype itself, as zero reads the same in any base.
        return env->core()->internConstantString("0");
    case Receiver::Other:
        throwIncompatibleReceiver(&frame, functionName);
    case Receiver::OfTheClass:
        break;
    }
    // The radix is handed on even when undefined, so the call always has two entries in argv. For
    // 255 with radix 16 the result is "ff".
    return callToString(&frame, numberValue(&frame, aotToNumber(&frame, self)), radix);
}

// Shared by Number, int and uint; the class object, its traits and the name for the error text are
// all that differ between them.
Atom prototypeValueOf(MethodEnv* env, Atom self, ClassClosure* cls, Traits* type, const char* functionName)
{
    MethodFrame frame(env->core(), env);
    switch (classifyReceiver(&frame, self, cls, type)) {
    case Receiver::Prototype:
        return integerAtom(0);
    case Receiver::Other:
        throwIncompatibleReceiver(&frame, functionName);
    case Receiver::OfTheClass:
        break;
    }
    // The atom goes back as it came, with no conversion, since classifyReceiver has just
    // established that it is a value of the class.
    return self;
}

// toExponential, toPrecision and toFixed of int and uint on the prototype: any receiver, converted.
String* integerPrototypeFormat(MethodEnv* env, Atom self, Atom digits, uint32_t dispatchId)
{
    MethodFrame frame(env->core(), env);
    // The receiver is not classified, so any type gets through: the string "7" with toFixed(1)
    // becomes the number 7 and gives "7.0". The receiver is converted here, before the called
    // method converts the digits.
    return callNumberMethod(&frame, dispatchId, aotToNumber(&frame, self), digits);
}

// The builtin methods of int and uint other than valueOf.
String* integerFormat(MethodEnv* env, double value, Atom argument, uint32_t dispatchId)
{
    // The callers' int32_t and uint32_t values widen to double without loss, since a double holds
    // every 32-bit integer exactly; 4294967295 arrives unchanged.
    MethodFrame frame(env->core(), env);
    return callNumberMethod(&frame, dispatchId, value, argument);
}

} // namespace

// ---- Number ----

// Numbers are made by the class object; the initialiser only runs Object's, which does nothing.
void Number_constructor(double, Atom, MethodEnv*) { }

// Works in three stages: the class object's C++ slots are written directly, then the declared
// constants are initialised as properties by name, and finally the prototype gets its functions.
void Number_classInit(NumberClass* self, MethodEnv* env)
{
    NumberClassSlots& slots = self->m_slots;
    slots.length = 1;
    slots.DTOSTR_FIXED = kFixed;
    slots.DTOSTR_PRECISION = kPrecision;
    slots.DTOSTR_EXPONENTIAL = kExponential;
    slots.NaN = kNaN;
    slots.NEGATIVE_INFINITY = -kInfinity;
    slots.POSITIVE_INFINITY = kInfinity;
    slots.MIN_VALUE = kNaN;
    slots.MAX_VALUE = std::numeric_limits<double>::max();
    // Same order as kMathConstants, because the loop below matches the two by index.
    double* mathSlots[]
        = { &slots.E, &slots.LN10, &slots.LN2, &slots.LOG10E, &slots.LOG2E, &slots.PI, &slots.SQRT1_2, &slots.SQRT2 };
    for (size_t i = 0; i < std::size(kMathConstants); ++i)
        *mathSlots[i] = kMathConstants[i].value;

    MethodFrame frame(env->core(), env);
    initConstant(&frame, self, "length", integerAtom(1));
    initConstant(&frame, self, "NaN", numberValue(&frame, kNaN));
    initConstant(&frame, self, "NEGATIVE_INFINITY", numberValue(&frame, -kInfinity));
    initConstant(&frame, self, "POSITIVE_INFINITY", numberValue(&frame, kInfinity));
    // This value is asked of the native with the class object as receiver, while the other
    // constants here are fixed in this code.
    initConstant(&frame, self, "MIN_VALUE", numberValue(&frame, native::Number_static__minValue(self)));
    initConstant(&frame, self, "MAX_VALUE", numberValue(&frame, std::numeric_limits<double>::max()));
    for (const MathConstant& constant : kMathConstants)
        initConstant(&frame, self, constant.name, numberValue(&frame, constant.value));
    // Stored as integers, whereas the floating-point constants above go through numberValue.
    initConstant(&frame, self, "DTOSTR_FIXED", integerAtom(kFixed));
    initConstant(&frame, self, "DTOSTR_PRECISION", integerAtom(kPrecision));
    initConstant(&frame, self, "DTOSTR_EXPONENTIAL", integerAtom(kExponential));

    // The ids follow the field order of PrototypeFunctions: toString, valueOf, toExponential,
    // toPrecision, toFixed.
    fillPrototype(&frame, self,
        { MethodId::Number_classInit_prototype_toString, MethodId::Number_classInit_prototype_valueOf,
            MethodId::Number_classInit_prototype_toExponential, MethodId::Number_classInit_prototype_toPrecision,
            MethodId::Number_classInit_prototype_toFixed });
}

String* Number_toString(double self, Atom radix, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    // Goes straight to the native without a lookup by name. The toString of int and uint reaches
    // this body through callNumberMethod.
    return numberToString(&frame, self, radix);
}

double Number_valueOf(double self, MethodEnv*) { return self; }

String* Number_toExponential(double self, Atom p, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return convert(&frame, self, p, kExponential);
}

String* Number_toPrecision(double self, Atom p, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    // The number is passed twice: as a double for the precision mode, and as an atom to serve as
    // the receiver of toString when the digits are undefined or null.
    return toPrecision(&frame, self, numberValue(&frame, self), p);
}

String* Number_toFixed(double self, Atom p, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return convert(&frame, self, p, kFixed);
}

// Serves as toString and toLocaleString.
String* Number_classInit_prototype_toString(Atom self, Atom radix, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    switch (classifyReceiver(&frame, self, numberClassOf(env), env->core()->builtinTraits().numberTraits)) {
    case Receiver::Prototype:
        return env->core()->internConstantString("0");
    case Receiver::Other:
        throwIncompatibleReceiver(&frame, "Number.prototype.toString");
    case Receiver::OfTheClass:
        break;
    }
    // Calls the native directly. A late-bound toString, as integerPrototypeToString uses, could
    // find this very function again and recurse.
    return numberToString(&frame, aotToNumber(&frame, self), radix);
}

Atom Number_classInit_prototype_valueOf(Atom self, MethodEnv* env)
{
    return prototypeValueOf(
        env, self, numberClassOf(env), env->core()->builtinTraits().numberTraits, "Number.prototype.valueOf");
}

// toExponential, toPrecision and toFixed take any receiver and convert it.
String* Number_classInit_prototype_toExponential(Atom self, Atom p, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    // The receiver is converted while the arguments are evaluated, so before convert turns the
    // digits into an integer.
    return convert(&frame, aotToNumber(&frame, self), p, kExponential);
}

String* Number_classInit_prototype_toPrecision(Atom self, Atom p, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    // Tested before the receiver is converted, so toString is called on the original value: the
    // string "abc" with no digits yields "abc", not "NaN". The toPrecision helper is not used
    // because it needs the number up front.
    if (aotEquals(&frame, p, undefinedAtom))
        return callToString(&frame, self);
    return convert(&frame, aotToNumber(&frame, self), p, kPrecision);
}

String* Number_classInit_prototype_toFixed(Atom self, Atom p, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return convert(&frame, aotToNumber(&frame, self), p, kFixed);
}

// ---- int and uint ----

namespace {

// Writes MIN_VALUE, MAX_VALUE and length into the class slots and initialises them, then fills the
// prototype.
template <class ClassObject, class Value>
void initIntegerClass(
    ClassObject* self, MethodEnv* env, Value minimum, Value maximum, const PrototypeFunctions& functions)
{
    // The slots take the limits in the class's own integer type; initConstant below gets the same
    // limits as Number values, which hold both -2147483648 and 4294967295 exactly.
    self->m_slots.MIN_VALUE = minimum;
    self->m_slots.MAX_VALUE = maximum;
    self->m_slots.length = 1;
    MethodFrame frame(env->core(), env);
    initConstant(&frame, self, "MIN_VALUE", numberValue(&frame, minimum));
    initConstant(&frame, self, "MAX_VALUE", numberValue(&frame, maximum));
    initConstant(&frame, self, "length", integerAtom(1));
    fillPrototype(&frame, self, functions);
}

} // namespace

// Nothing to set up: the value is passed by value and there is no object whose fields could be
// filled, as for Number.
void int__constructor(int32_t, Atom, MethodEnv*) { }

void int__classInit(IntClass* self, MethodEnv* env)
{
    // Both limits have the type int32_t, from which the template deduces a single Value type.
    initIntegerClass(self, env, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
        { MethodId::int__classInit_prototype_toString, MethodId::int__classInit_prototype_valueOf,
            MethodId::int__classInit_prototype_toExponential, MethodId::int__classInit_prototype_toPrecision,
            MethodId::int__classInit_prototype_toFixed });
}

String* int__toString(int32_t self, Atom radix, MethodEnv* env)
{
    // The int is widened to a double and Number's method does the formatting, with the radix left
    // unconverted for it.
    return integerFormat(env, self, radix, Dispatch::Number_toString);
}

int32_t int__valueOf(int32_t self, MethodEnv*) { return self; }

String* int__toExponential(int32_t self, Atom p, MethodEnv* env)
{
    return integerFormat(env, self, p, Dispatch::Number_toExponential);
}

String* int__toPrecision(int32_t self, Atom p, MethodEnv* env)
{
    // The digits must stay an untouched atom up to Number_toPrecision, which tells undefined or
    // null from a digit count. Converted to an integer on the way, they could no longer select the
    // toString text.
    return integerFormat(env, self, p, Dispatch::Number_toPrecision);
}

String* int__toFixed(int32_t self, Atom p, MethodEnv* env)
{
    return integerFormat(env, self, p, Dispatch::Number_toFixed);
}

String* int__classInit_prototype_toString(Atom self, Atom radix, MethodEnv* env)
{
    // Class object and traits must belong to the same class: the first supplies the prototype to
    // compare with, the second the type that other receivers must have.
    return integerPrototypeToString(env, self, radix, env->toplevel()->intClass(),
        env->core()->builtinTraits().intTraits, "int.prototype.toString");
}

Atom int__classInit_prototype_valueOf(Atom self, MethodEnv* env)
{
    // Answers 0 for int.prototype, the atom itself for an int, and raises the TypeError for
    // anything else.
    return prototypeValueOf(
        env, self, env->toplevel()->intClass(), env->core()->builtinTraits().intTraits, "int.prototype.valueOf");
}

String* int__classInit_prototype_toExponential(Atom self, Atom p, MethodEnv* env)
{
    // A Dispatch id is needed here, since the call goes to Number's builtin method and not to the
    // function on its prototype.
    return integerPrototypeFormat(env, self, p, Dispatch::Number_toExponential);
}

String* int__classInit_prototype_toPrecision(Atom self, Atom p, MethodEnv* env)
{
    // Unlike the Number version, the receiver is converted before the digits are looked at: the
    // string "abc" with no digits becomes NaN, and Number_toPrecision then gives the text "NaN".
    return integerPrototypeFormat(env, self, p, Dispatch::Number_toPrecision);
}

String* int__classInit_prototype_toFixed(Atom self, Atom p, MethodEnv* env)
{
    return integerPrototypeFormat(env, self, p, Dispatch::Number_toFixed);
}

void uint_constructor(uint32_t, Atom, MethodEnv*) { }

void uint_classInit(UIntClass* self, MethodEnv* env)
{
    // The zero is written as uint32_t because both limits share one template parameter; a plain 0
    // would deduce int and conflict with the maximum.
    initIntegerClass(self, env, uint32_t(0), std::numeric_limits<uint32_t>::max(),
        { MethodId::uint_classInit_prototype_toString, MethodId::uint_classInit_prototype_valueOf,
            MethodId::uint_classInit_prototype_toExponential, MethodId::uint_classInit_prototype_toPrecision,
            MethodId::uint_classInit_prototype_toFixed });
}

String* uint_toString(uint32_t self, Atom radix, MethodEnv* env)
{
    // Widening from uint32_t keeps large values positive: 4294967295 is formatted as such and not
    // as -1.
    return integerFormat(env, self, radix, Dispatch::Number_toString);
}

uint32_t uint_valueOf(uint32_t self, MethodEnv*) { return self; }

String* uint_toExponential(uint32_t self, Atom p, MethodEnv* env)
{
    return integerFormat(env, self, p, Dispatch::Number_toExponential);
}

String* uint_toPrecision(uint32_t self, Atom p, MethodEnv* env)
{
    return integerFormat(env, self, p, Dispatch::Number_toPrecision);
}

String* uint_toFixed(uint32_t self, Atom p, MethodEnv* env)
{
    return integerFormat(env, self, p, Dispatch::Number_toFixed);
}

String* uint_classInit_prototype_toString(Atom self, Atom radix, MethodEnv* env)
{
    // Differs from the int function only in the uint class object and traits and in the name shown
    // by the error.
    return integerPrototypeToString(env, self, radix, env->toplevel()->uintClass(),
        env->core()->builtinTraits().uintTraits, "uint.prototype.toString");
}

Atom uint_classInit_prototype_valueOf(Atom self, MethodEnv* env)
{
    return prototypeValueOf(
        env, self, env->toplevel()->uintClass(), env->core()->builtinTraits().uintTraits, "uint.prototype.valueOf");
}

String* uint_classInit_prototype_toExponential(Atom self, Atom p, MethodEnv* env)
{
    return integerPrototypeFormat(env, self, p, Dispatch::Number_toExponential);
}

String* uint_classInit_prototype_toPrecision(Atom self, Atom p, MethodEnv* env)
{
    // Undefined digits behave as for int: the receiver is made a number first, and its toString
    // text is the answer.
    return integerPrototypeFormat(env, self, p, Dispatch::Number_toPrecision);
}

String* uint_classInit_prototype_toFixed(Atom self, Atom p, MethodEnv* env)
{
    return integerPrototypeFormat(env, self, p, Dispatch::Number_toFixed);
}

// ---- Math ----

// Math has no instances; its initialiser would only run Object's.
void Math_constructor(BaseObject*, MethodEnv*) { }

void Math_classInit(MathClass* self, MethodEnv* env)
{
    // Must keep the order of kMathConstants, just like the pointer array in Number_classInit.
    double* slots[] = { &self->m_slots.E, &self->m_slots.LN10, &self->m_slots.LN2, &self->m_slots.LOG10E,
        &self->m_slots.LOG2E, &self->m_slots.PI, &self->m_slots.SQRT1_2, &self->m_slots.SQRT2 };
    for (size_t i = 0; i < std::size(kMathConstants); ++i)
        *slots[i] = kMathConstants[i].value;
    // Kept out of the shared table because Number declares its negative infinity under another
    // name, NEGATIVE_INFINITY.
    self->m_slots.NegInfinity = -kInfinity;

    MethodFrame frame(env->core(), env);
    // As in the numeric classes, the properties are initialised by name after the slots are
    // written; here no length is set and no prototype is filled.
    for (const MathConstant& constant : kMathConstants)
        initConstant(&frame, self, constant.name, numberValue(&frame, constant.value));
    initConstant(&frame, self, "NegInfinity", numberValue(&frame, -kInfinity));
}

} // namespace mvmplus::builtin::compiled
