// Compiled bodies of Array: the constructor, the class initialiser with the functions it puts on
// Array.prototype, the methods in the builtin namespace, set_length and _join. Almost all of them
// forward to the static natives, which take the receiver as their first argument.

#include "generated/builtin/BuiltinLibrary/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotFunctions.h"
#include "runtime/vm/support/AotPropertyAccess.h"

#include <cmath>

namespace mvmplus::builtin::compiled {

namespace {

// Packs a rest list into one new Array for the natives that take their arguments that way. A count
// of 0 is a normal input: concat, sort and unshift reach here without testing for an empty list,
// while both splice entry points return before it.
ArrayObject* argumentArray(MethodEnv* env, Atom* rest, uint32_t restCount)
{
    return ArrayClass::of(env->toplevel())->newArrayFromAtoms(restCount, rest);
}

// A number that is an integer from 0 to 4,294,967,295.
bool isUintValue(Atom value)
{
    // For an integer atom the sign decides alone: 0 passes, -1 does not.
    if (atomIsInteger(value))
        return atomIntegerValue(value) >= 0;
    if (!atomIsDouble(value))
        return false;
    // NaN fails the first comparison and infinity the second; 1.5 fails because trunc gives 1.
    // 4294967295.0 is the last value accepted, so whatever passes can be cast to uint32_t without
    // leaving its range.
    double number = atomDoubleValue(value);
    return number >= 0 && number <= 4294967295.0 && number == std::trunc(number);
}

// The prototype functions that need an Array receiver: TypeError 1034 for any other.
ArrayObject* arrayReceiver(MethodEnv* env, Atom self)
{
    // The throw must not return, since the pointer would then go out as null. Some callers want
    // only the check and drop the result.
    ArrayObject* array = ArrayObject::asArray(self);
    if (!array)
        env->toplevel()->throwTypeError(kErrorTypeCoercionFailed, atomText(self), "Array");
    return array;
}

// Goes through the ordinary property lookup instead of an ArrayObject member, so the generic
// functions below work on any object that has a public length. Whatever the property holds is
// coerced to uint32_t.
uint32_t lengthOf(MethodFrame* frame, Atom object)
{
    Multiname length = publicName(frame->env(), "length");
    return atomToUint32(aotGetProperty(frame, &length, object));
}

// Counterpart of lengthOf, again through the property operations. The generic push and unshift
// call it last, once their elements are in place.
void setLengthOf(MethodFrame* frame, Atom object, uint32_t value)
{
    Multiname length = publicName(frame->env(), "length");
    aotSetProperty(frame, &length, object, aotUintToAtom(frame->env()->core(), value));
}

// A null pointer becomes the null object atom instead of being dereferenced by toAtom. Serves the
// two splice functions, which return an Atom while their native gives an array pointer.
Atom arrayAtom(ArrayObject* array) { return array ? array->toAtom() : nullObjectAtom; }

} // namespace

// ---- constructor and class initialiser ----

// Object's initialiser, which runs first, does nothing.
void Array_constructor(ArrayObject* self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    // A single number is a length, not an element: 5 gives an array of length 5 with nothing
    // stored. A single text "5" fails atomIsNumber and becomes element 0, and two numbers 3, 4
    // become two elements.
    if (restCount == 1 && atomIsNumber(rest[0])) {
        double length = atomNumberValue(rest[0]);
        // Has to come before the cast below: converting a negative, NaN or too large double to
        // uint32_t is undefined in C++. So -1 and 1.5 raise the RangeError and leave the length
        // untouched.
        if (!isUintValue(rest[0]))
            env->toplevel()->throwRangeError(kErrorArrayIndexNotPositiveInteger, atomText(rest[0]));
        self->setArrayLength(static_cast<uint32_t>(length));
        return;
    }
    // With no arguments this sets length 0 and the loop does not run.
    self->setArrayLength(restCount);
    for (uint32_t i = 0; i < restCount; ++i)
        self->setUintProperty(i, rest[i]);
}

// Runs in three steps that depend on their order: fill the class constants, put one function per
// table row on the prototype, then hand the finished prototype to _dontEnumPrototype.
void Array_classInit(ArrayClass* self, MethodEnv* env)
{
    // The sort options are separate bits, so they can be combined with a bitwise or: DESCENDING |
    // NUMERIC is 2 | 16 = 18.
    self->m_slots.CASEINSENSITIVE = 1;
    self->m_slots.DESCENDING = 2;
    self->m_slots.UNIQUESORT = 4;
    self->m_slots.RETURNINDEXEDARRAY = 8;
    self->m_slots.NUMERIC = 16;
    self->m_slots.length = 1;

    MethodFrame frame(env->core(), env);
    Atom prototype = self->prototypeAtom();
    if (atomIsNullOrUndefined(prototype))
        aotThrowNullOrUndefined(env, prototype);
    // The functions close over the class initialiser's scope: the class object.
    Traits* scopeTypes[1] = { self->traits() };
    // Parallel to scopeTypes: entry 0 of one describes entry 0 of the other. A further scope entry
    // would need both arrays and the count passed to aotNewFunction to grow together.
    const Atom values[1] = { self->toAtom() };
    // Pairs each function's method id with the public name it gets on the prototype. A function
    // without a row here is not installed by the loop below.
    const struct {
        uint32_t methodId;
        const char* name;
    } functions[] = {
        { MethodId::Array_classInit_prototype_join, "join" },
        { MethodId::Array_classInit_prototype_pop, "pop" },
        { MethodId::Array_classInit_prototype_toString, "toString" },
        { MethodId::Array_classInit_prototype_toLocaleString, "toLocaleString" },
        { MethodId::Array_classInit_prototype_push, "push" },
        { MethodId::Array_classInit_prototype_reverse, "reverse" },
        { MethodId::Array_classInit_prototype_concat, "concat" },
        { MethodId::Array_classInit_prototype_shift, "shift" },
        { MethodId::Array_classInit_prototype_slice, "slice" },
        { MethodId::Array_classInit_prototype_unshift, "unshift" },
        { MethodId::Array_classInit_prototype_splice, "splice" },
        { MethodId::Array_classInit_prototype_sort, "sort" },
        { MethodId::Array_classInit_prototype_sortOn, "sortOn" },
        { MethodId::Array_classInit_prototype_indexOf, "indexOf" },
        { MethodId::Array_classInit_prototype_lastIndexOf, "lastIndexOf" },
        { MethodId::Array_classInit_prototype_every, "every" },
        { MethodId::Array_classInit_prototype_filter, "filter" },
        { MethodId::Array_classInit_prototype_forEach, "forEach" },
        { MethodId::Array_classInit_prototype_map, "map" },
        { MethodId::Array_classInit_prototype_some, "some" },
    };
    // Each row gets its own function object, stored by an ordinary property set.
    for (const auto& function : functions) {
        Atom value = aotNewFunction(env, function.methodId, scopeTypes, 0, 1, values)->toAtom();
        Multiname name = publicName(env, function.name);
        aotSetProperty(&frame, &name, prototype, value);
    }

    ClassClosure* objectClass = env->toplevel()->objectClass();
    // Looked up as a name declared on the Object class's traits, not as a public name like those
    // above.
    Multiname dontEnum = declaredName(env->core(), objectClass->traits(), "_dontEnumPrototype");
    // Slot 0 is the receiver and the arguments follow, so the count of 2 in the call stands for
    // one real argument. The call comes after the loop so that the prototype already holds its
    // functions.
    Atom argv[2] = { objectClass->toAtom(), prototype };
    aotCallProperty(&frame, &dontEnum, 2, argv);
}

// ---- instance methods ----

String* Array_join(ArrayObject* self, Atom sep, MethodEnv* env)
{
    // An undefined separator is passed on as it is; the shared body picks the default.
    return Array_static__join(ArrayClass::of(env->toplevel()), self->toAtom(), sep, env);
}

ArrayObject* Array_reverse(ArrayObject* self, MethodEnv* env)
{
    // The native returns an Atom but this method is typed to return an Array, so the result is
    // narrowed: null and undefined become a null pointer, an Array passes, and anything else
    // raises TypeError 1034.
    Atom result = native::Array_static__reverse(env->toplevel(), self->toAtom());
    if (atomIsNullOrUndefined(result))
        return nullptr;
    return arrayReceiver(env, result);
}

ArrayObject* Array_concat(ArrayObject* self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    return native::Array_static__concat(env->toplevel(), self->toAtom(), argumentArray(env, rest, restCount));
}

Atom Array_shift(ArrayObject* self, MethodEnv* env)
{
    return native::Array_static__shift(env->toplevel(), self->toAtom());
}

ArrayObject* Array_slice(ArrayObject* self, Atom A, Atom B, MethodEnv* env)
{
    // Both bounds are converted to Number here, whereas the start index of indexOf and lastIndexOf
    // is cut to an int.
    return native::Array_static__slice(env->toplevel(), self->toAtom(), atomToNumber(A), atomToNumber(B));
}

Atom Array_splice(ArrayObject* self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    // A call without arguments gives undefined, not an empty array; a single argument is enough to
    // reach the native.
    if (restCount == 0)
        return undefinedAtom;
    return arrayAtom(
        native::Array_static__splice(env->toplevel(), self->toAtom(), argumentArray(env, rest, restCount)));
}

Atom Array_sort(ArrayObject* self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    // The arguments are not interpreted here. An empty list still arrives as an array of length 0,
    // not as null.
    return native::Array_static__sort(env->toplevel(), self->toAtom(), argumentArray(env, rest, restCount));
}

// Arguments after the options are ignored.
Atom Array_sortOn(ArrayObject* self, Atom names, Atom options, Atom*, uint32_t, MethodEnv* env)
{
    return native::Array_static__sortOn(env->toplevel(), self->toAtom(), names, options);
}

int32_t Array_indexOf(ArrayObject* self, Atom searchElement, Atom fromIndex, MethodEnv*)
{
    // The start is an int by the time the native sees it, so 2.7 arrives as 2.
    return native::Array_static__indexOf(self->toAtom(), searchElement, atomToInt32(fromIndex));
}

int32_t Array_lastIndexOf(ArrayObject* self, Atom searchElement, Atom fromIndex, MethodEnv*)
{
    return native::Array_static__lastIndexOf(self->toAtom(), searchElement, atomToInt32(fromIndex));
}

// This and the other callback methods pass the callback on as received, null included; no check is
// made at this level.
bool Array_every(ArrayObject* self, FunctionObject* callback, Atom thisObject, MethodEnv* env)
{
    return native::Array_static__every(env->toplevel(), self->toAtom(), callback, thisObject);
}

ArrayObject* Array_filter(ArrayObject* self, FunctionObject* callback, Atom thisObject, MethodEnv* env)
{
    return native::Array_static__filter(env->toplevel(), self->toAtom(), callback, thisObject);
}

void Array_forEach(ArrayObject* self, FunctionObject* callback, Atom thisObject, MethodEnv* env)
{
    native::Array_static__forEach(env->toplevel(), self->toAtom(), callback, thisObject);
}

ArrayObject* Array_map(ArrayObject* self, FunctionObject* callback, Atom thisObject, MethodEnv* env)
{
    return native::Array_static__map(env->toplevel(), self->toAtom(), callback, thisObject);
}

bool Array_some(ArrayObject* self, FunctionObject* callback, Atom thisObject, MethodEnv* env)
{
    return native::Array_static__some(env->toplevel(), self->toAtom(), callback, thisObject);
}

// Gets the assigned value twice: raw in `value` and already converted in `newLength`. The raw one
// decides whether the assignment is a proper length and, if so, supplies it.
void Array_set_length(ArrayObject* self, Atom value, uint32_t newLength, MethodEnv* env)
{
    if (isUintValue(value)) {
        self->setArrayLength(static_cast<uint32_t>(atomNumberValue(value)));
        return;
    }
    if (env->core()->currentCompatibilityFlags() & kCompatibilityStrictArrayLength)
        env->toplevel()->throwRangeError(tapestry::kErrorSceneNotFound, atomText(value));
    // Reached without the strict flag when the raw value is not a whole number in range. A text
    // such as "3" also comes this way, because isUintValue accepts number atoms only.
    self->setArrayLength(newLength);
}

// Holes, null and undefined elements give empty texts between the separators; the elements are
// added with the + operator, so an object's valueOf comes before its toString.
String* Array_static__join(ArrayClass*, Atom o, Atom sep, MethodEnv* env)
{
    MvmCore* core = env->core();
    MethodFrame frame(core, env);
    // Only undefined selects the comma; null is converted to text like any other value. The
    // conversion can run script code, and it happens before the receiver is tested or its length
    // read.
    String* separator = atomIsUndefined(sep) ? core->internConstantString(",") : aotToString(&frame, sep);
    if (atomIsNullOrUndefined(o))
        aotThrowNullOrUndefined(env, o);
    // Read once, so elements that a conversion appends during the loop are not visited.
    uint32_t length = lengthOf(&frame, o);
    String* result = core->emptyString();
    // For 1, null, 3 and a comma the result grows as "1", "1,", "1,,", "1,,3". A length of 0
    // returns the empty string.
    for (uint32_t i = 0; i < length; ++i) {
        Atom element = aotGetPropertyUint(&frame, o, i);
        // The left operand is a string, so + concatenates even when the element is a number.
        if (!atomIsNullOrUndefined(element))
            result = aotToString(&frame, addAtoms(core, stringAtom(result), element));
        // Keeps the separator off the end. i is below length, so i + 1 cannot wrap.
        if (i + 1 < length)
            result = concatStrings(result, separator);
    }
    return result;
}

// ---- the functions of Array.prototype (any receiver) ----

String* Array_classInit_prototype_join(Atom self, Atom sep, MethodEnv* env)
{
    return Array_static__join(ArrayClass::of(env->toplevel()), self, sep, env);
}

Atom Array_classInit_prototype_pop(Atom self, MethodEnv* env)
{
    return native::Array_static__pop(env->toplevel(), self);
}

String* Array_classInit_prototype_toString(Atom self, MethodEnv* env)
{
    // Called only for its TypeError. The shared join body would accept any object with a length,
    // so the check must come first.
    arrayReceiver(env, self);
    return Array_static__join(
        ArrayClass::of(env->toplevel()), self, stringAtom(env->core()->internConstantString(",")), env);
}

String* Array_classInit_prototype_toLocaleString(Atom self, MethodEnv* env)
{
    arrayReceiver(env, self);
    MvmCore* core = env->core();
    MethodFrame frame(core, env);
    Multiname toLocaleString = publicName(env, "toLocaleString");
    String* comma = core->internConstantString(",");
    uint32_t length = lengthOf(&frame, self);
    String* result = core->emptyString();
    for (uint32_t i = 0; i < length; ++i) {
        Atom element = aotGetPropertyUint(&frame, self, i);
        // Besides leaving the text empty, this test keeps toLocaleString from being called on null
        // or undefined.
        if (!atomIsNullOrUndefined(element)) {
            Atom argv[1] = { element };
            // The count of 1 is the receiver alone. The method may return any type, so its result
            // goes through + and aotToString before it becomes the running text.
            Atom text = aotCallProperty(&frame, &toLocaleString, 1, argv);
            result = aotToString(&frame, addAtoms(core, stringAtom(result), text));
        }
        if (i + 1 < length)
            result = concatStrings(result, comma);
    }
    return result;
}

uint32_t Array_classInit_prototype_push(Atom self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    uint32_t length = lengthOf(&frame, self);
    // With length 3 and two arguments the indexes are 3 and 4, and the length becomes 5. The index
    // is computed as a double, so past 4,294,967,295 it keeps growing instead of wrapping to 0.
    for (uint32_t i = 0; i < restCount; ++i)
        aotSetPropertyDouble(&frame, double(length) + i, self, rest[i]);
    uint32_t newLength = static_cast<uint32_t>(length + restCount);
    // Needed for receivers that are not Arrays, whose length does not follow their elements. It is
    // written even when there are no arguments.
    setLengthOf(&frame, self, newLength);
    return newLength;
}

Atom Array_classInit_prototype_reverse(Atom self, MethodEnv* env)
{
    // The native's atom is returned unnarrowed, unlike in Array_reverse.
    return native::Array_static__reverse(env->toplevel(), self);
}

ArrayObject* Array_classInit_prototype_concat(Atom self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    return native::Array_static__concat(env->toplevel(), self, argumentArray(env, rest, restCount));
}

Atom Array_classInit_prototype_shift(Atom self, MethodEnv* env)
{
    return native::Array_static__shift(env->toplevel(), self);
}

ArrayObject* Array_classInit_prototype_slice(Atom self, Atom A, Atom B, MethodEnv* env)
{
    return native::Array_static__slice(env->toplevel(), self, atomToNumber(A), atomToNumber(B));
}

// On an object that is not an Array the elements move up through the ordinary property operations.
uint32_t Array_classInit_prototype_unshift(Atom self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    // Real Arrays leave here; everything below serves other receivers.
    if (ArrayObject::asArray(self))
        return native::Array_static__unshift(env->toplevel(), self, argumentArray(env, rest, restCount));
    MethodFrame frame(env->core(), env);
    uint32_t length = lengthOf(&frame, self);
    // Works from the top down so that no element is overwritten before it has moved. With length 3
    // and two arguments: 2 to 4, 1 to 3, 0 to 2, which frees 0 and 1 for the new values.
    for (uint32_t k = length; k > 0; --k) {
        double from = double(k) - 1;
        // Computed as a double because the sum can exceed uint32_t: k = 4294967295 with two
        // arguments gives 4294967296.
        double to = double(k) + restCount - 1;
        Atom fromName = aotDoubleToAtom(env->core(), from);
        // Tells a missing element from one that holds undefined; only an existing one is copied.
        if (aotIn(&frame, fromName, self)) {
            aotSetPropertyDouble(&frame, to, self, aotGetPropertyDouble(&frame, self, from));
        } else if (atomIsObject(self)) {
            // A hole must move as a hole: if index 1 is missing and two arguments come in, index 3
            // is deleted, or its old value would show through there.
            BaseObject* object = atomObject(self);
            // Keeps the cast within uint32_t.
            if (to <= 4294967295.0)
                object->delUintProperty(static_cast<uint32_t>(to));
        }
    }
    // Runs after the moves, since it overwrites the indexes from 0 up to restCount.
    for (uint32_t i = 0; i < restCount; ++i)
        aotSetPropertyUint(&frame, i, self, rest[i]);
    uint32_t newLength = static_cast<uint32_t>(length + restCount);
    setLengthOf(&frame, self, newLength);
    return newLength;
}

Atom Array_classInit_prototype_splice(Atom self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    // Same rule as Array_splice: no arguments, no work, and undefined as the result.
    if (restCount == 0)
        return undefinedAtom;
    return arrayAtom(native::Array_static__splice(env->toplevel(), self, argumentArray(env, rest, restCount)));
}

Atom Array_classInit_prototype_sort(Atom self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    return native::Array_static__sort(env->toplevel(), self, argumentArray(env, rest, restCount));
}

Atom Array_classInit_prototype_sortOn(Atom self, Atom names, Atom options, MethodEnv* env)
{
    return native::Array_static__sortOn(env->toplevel(), self, names, options);
}

int32_t Array_classInit_prototype_indexOf(Atom self, Atom searchElement, Atom fromIndex, MethodEnv*)
{
    // The receiver goes in as an atom without arrayReceiver's check, so what happens for an object
    // that is not an Array is up to the native.
    return native::Array_static__indexOf(self, searchElement, atomToInt32(fromIndex));
}

int32_t Array_classInit_prototype_lastIndexOf(Atom self, Atom searchElement, Atom fromIndex, MethodEnv*)
{
    return native::Array_static__lastIndexOf(self, searchElement, atomToInt32(fromIndex));
}

bool Array_classInit_prototype_every(Atom self, FunctionObject* callback, Atom thisObject, MethodEnv* env)
{
    // As in the four functions after it, the result comes from the same native as the instance
    // method's; the two differ only in where the receiver atom comes from.
    return native::Array_static__every(env->toplevel(), self, callback, thisObject);
}

ArrayObject* Array_classInit_prototype_filter(Atom self, FunctionObject* callback, Atom thisObject, MethodEnv* env)
{
    return native::Array_static__filter(env->toplevel(), self, callback, thisObject);
}

void Array_classInit_prototype_forEach(Atom self, FunctionObject* callback, Atom thisObject, MethodEnv* env)
{
    native::Array_static__forEach(env->toplevel(), self, callback, thisObject);
}

ArrayObject* Array_classInit_prototype_map(Atom self, FunctionObject* callback, Atom thisObject, MethodEnv* env)
{
    return native::Array_static__map(env->toplevel(), self, callback, thisObject);
}

bool Array_classInit_prototype_some(Atom self, FunctionObject* callback, Atom thisObject, MethodEnv* env)
{
    return native::Array_static__some(env->toplevel(), self, callback, thisObject);
}

} // namespace mvmplus::builtin::compiled
