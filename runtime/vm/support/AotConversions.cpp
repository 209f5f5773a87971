/*
 * Carries out the value rules of compiled bodies: coercion to a declared type, conversion between
 * atoms, doubles and machine words, the operators and the throws. Many of the functions forward to
 * the core, the toplevel or the shared atom conversions and adapt the answer, for instance a true
 * or false atom to a bool. The frame or environment is just the route to the core and the
 * toplevel, and nothing is kept between calls. Number conversions that saturate share one
 * truncation helper, and the + operator picks between sum and concatenation here.
 */
#include "runtime/vm/support/AotConversions.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <cmath>

namespace mvmplus {

namespace {

// Truncation toward zero clamped to [low, high]; NaN gives 0.
double saturatingTruncation(double value, double low, double high)
{
    // NaN has to be caught first: both comparisons below are false for it, so it would pass
    // through unclamped and the callers' casts to an integer would be undefined.
    if (std::isnan(value))
        return 0;
    double truncated = std::trunc(value);
    return truncated < low ? low : truncated > high ? high : truncated;
}

} // namespace

// ---- coercions ----

void aotCoerceObject(MethodEnv* env, Atom value, Traits* type)
{
    if (atomIsNullOrUndefined(value))
        return;
    // Called for its check alone: whatever coerce returns is dropped, and the caller goes on with
    // the atom it already has.
    env->toplevel()->coerce(value, type);
}

Namespace* aotCoerceNamespace(MethodFrame* frame, Atom value)
{
    if (atomIsNullOrUndefined(value))
        return nullptr;
    // The coercion is made here for its error, so that atomNamespace below is not applied to an
    // atom of another kind.
    if (!atomIsNamespace(value))
        frame->env()->toplevel()->coerce(value, frame->env()->core()->builtinTraits().namespaceTraits);
    return atomNamespace(value);
}

String* aotCoerceString(MethodFrame* frame, Atom value) { return coerceToStringOrNull(frame->env()->core(), value); }

Atom aotUndefinedToNull(MethodFrame*, Atom value) { return value == undefinedAtom ? nullObjectAtom : value; }

// ---- conversions of atoms ----

String* aotToString(MethodFrame* frame, Atom value) { return atomToString(frame->env()->core(), value); }

double aotToNumber(MethodFrame*, Atom value) { return atomToNumber(value); }

Atom aotToPrimitive(MethodFrame*, Atom value) { return toPrimitive(value); }

int32_t aotToBoolean(MethodFrame*, Atom value) { return atomToBoolean(value) ? 1 : 0; }

int32_t aotAtomToInt32(MethodFrame*, Atom value) { return atomToInt32(value); }

uint32_t aotAtomToUint32(MethodFrame*, Atom value) { return atomToUint32(value); }

int32_t aotNumberAtomToInt(MethodFrame*, Atom value)
{
    if (value < 4)
        return 0;
    if (atomIsInteger(value))
        return atomIntegerValue(value);
    // Clamping has to precede the cast, because converting an out-of-range double to int32_t is
    // undefined in C++. 3e9 gives 2147483647, -3e9 gives -2147483648 and -2.9 gives -2.
    return static_cast<int32_t>(saturatingTruncation(atomDoubleValue(value), INT32_MIN, INT32_MAX));
}

uint32_t aotNumberAtomToUint(MethodFrame*, Atom value)
{
    if (value < 4)
        return 0;
    if (atomIsInteger(value)) {
        int32_t integer = atomIntegerValue(value);
        // A negative integer saturates just as a negative double does: -1 gives 0, where a plain
        // cast would give 4294967295.
        return integer < 0 ? 0 : static_cast<uint32_t>(integer);
    }
    return static_cast<uint32_t>(saturatingTruncation(atomDoubleValue(value), 0, UINT32_MAX));
}

double aotNumberAtomToDouble(MethodFrame*, Atom value)
{
    if (value < 4)
        return 0;
    return atomIsInteger(value) ? atomIntegerValue(value) : atomDoubleValue(value);
}

void* aotAtomToPointer(MethodFrame*, Atom value) { return atomPointer(value); }

// No truthiness is applied, unlike aotToBoolean: the integer 1 or a non-empty string gives false
// here.
bool aotIsTrue(MethodFrame*, Atom value) { return value == trueAtom; }

// ---- conversions of doubles and words ----

int32_t aotDoubleToInt32(MethodFrame*, double value) { return doubleToInt32(value); }

uint32_t aotDoubleToUint32(MethodFrame*, double value)
{
    // Unlike ToUint32 this does not wrap: 4294967297 gives 4294967295, not 1, and -1 gives 0.
    return static_cast<uint32_t>(saturatingTruncation(value, 0, UINT32_MAX));
}

bool aotDoubleToBoolean(MethodFrame*, double value) { return !(value == 0 || std::isnan(value)); }

Atom aotDoubleToAtom(MvmCore* core, double value) { return numberAtom(core, value); }

Atom aotUintToAtom(MvmCore* core, uint32_t value) { return uintAtom(core, value); }

// ---- operators ----

String* aotTypeof(MethodFrame* frame, Atom value) { return frame->env()->core()->typeOf(value); }

bool aotEquals(MethodFrame* frame, Atom a, Atom b) { return atomsEqual(frame->env()->core(), a, b) == trueAtom; }

bool aotStrictEquals(MethodFrame*, Atom a, Atom b) { return strictEquals(a, b) == trueAtom; }

// The operands are swapped and the answer compared with the false atom, because lessThan has a
// third answer for NaN that a plain negation would turn into true. 2 <= 2 asks 2 < 2, which is
// false, so the result is true.
bool aotLessEquals(MethodFrame*, Atom a, Atom b) { return lessThan(b, a) == falseAtom; }

bool aotGreaterEquals(MethodFrame*, Atom a, Atom b) { return lessThan(a, b) == falseAtom; }

bool aotStringsEqual(MethodFrame*, String* a, String* b)
{
    // Settles two nulls as well as one shared string; after this a null on one side alone means
    // unequal.
    if (a == b)
        return true;
    return a && b && a->equals(b);
}

String* aotConcatStrings(MethodFrame* frame, String* a, String* b)
{
    return frame->env()->core()->concatStringsOrNull(a, b);
}

Atom addAtoms(MvmCore* core, Atom a, Atom b)
{
    // The sum is made in 64 bits because two 32-bit values can overflow: 2147483647 + 1 becomes
    // 2147483648, which a double holds exactly.
    if (atomIsInteger(a) && atomIsInteger(b))
        return numberAtom(core, static_cast<double>(int64_t(atomIntegerValue(a)) + atomIntegerValue(b)));
    if (atomIsNumber(a) && atomIsNumber(b))
        return numberAtom(core, atomToNumber(a) + atomToNumber(b));
    auto concatenation = [core](Atom x, Atom y) {
        return stringAtom(core->concatStringsOrNull(atomToString(core, x), atomToString(core, y)));
    };
    // A Date is joined as text before the primitive step, so a Date plus 1 is a concatenation, not
    // a sum of milliseconds.
    if (atomIsString(a) || atomIsString(b) || isBuiltinType(a, BuiltinType::Date)
        || isBuiltinType(b, BuiltinType::Date))
        return concatenation(a, b);
    // Each operand is converted once, a before b, and the results are reused below, since
    // converting an object can run script code with side effects.
    Atom primitiveA = toPrimitive(a);
    Atom primitiveB = toPrimitive(b);
    if (atomIsString(primitiveA) || atomIsString(primitiveB))
        return concatenation(primitiveA, primitiveB);
    // No string is left at this point, so values such as booleans count as numbers: true + 1 gives
    // 2.
    return numberAtom(core, atomToNumber(primitiveA) + atomToNumber(primitiveB));
}

// The result has the sign of x: -5 modulo 3 gives -2. A zero divisor gives NaN.
double aotModulo(double x, double y) { return std::fmod(x, y); }

bool aotIn(MethodFrame* frame, Atom name, Atom object) { return frame->env()->toplevel()->in(name, object); }

bool aotInstanceOf(MethodFrame* frame, Atom value, Atom type)
{
    return frame->env()->toplevel()->instanceOf(value, type) == trueAtom;
}

bool aotIsType(MethodFrame* frame, Atom value, Atom classAtom)
{
    // The class operand is resolved before the value is tested, so a bad right side throws even
    // when the value is null.
    return isType(value, frame->env()->toplevel()->classOperandTraits(classAtom));
}

Atom aotAsType(MethodFrame* frame, Atom value, Atom classAtom)
{
    return aotIsType(frame, value, classAtom) ? value : nullObjectAtom;
}

String* aotEscapeXmlElement(MethodFrame* frame, Atom value) { return frame->env()->core()->escapeElementValue(value); }

String* aotEscapeXmlAttribute(MethodFrame* frame, Atom value)
{
    return frame->env()->core()->escapeAttributeValue(value);
}

// ---- throws ----

void aotThrow(MethodFrame* frame, Atom value) { frame->env()->core()->throwAtom(value); }

void aotThrowNullReference(MethodEnv* env) { env->toplevel()->throwTypeError(kErrorNullObjectAccess); }

void aotThrowNullOrUndefined(MethodEnv* env, Atom value)
{
    Toplevel* toplevel = env->toplevel();
    // Must come before the TypeError, which needs its error class to exist.
    if (!toplevel->errorClassesReady())
        toplevel->throwVerifyError(kErrorCorruptAbcData);
    // Whatever is not undefined is reported as null, so callers should come here with just those
    // two atoms.
    toplevel->throwTypeError(value == undefinedAtom ? kErrorUndefinedTermAccess : kErrorNullObjectAccess);
}

} // namespace mvmplus
