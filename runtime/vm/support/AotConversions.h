#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class MethodEnv;
class MethodFrame;
class MvmCore;
class Namespace;
class String;
class Traits;

// Coercions, conversions, typeof, equality and comparison, in, instanceof, is, as and the throws
// that compiled bodies call. The frame is the calling body's own MethodFrame; its MethodEnv gives
// the core and the toplevel that raises errors.

// ---- coercions ----
// Null and undefined pass; an object whose type derives from the given type passes; anything else
// is TypeError 1034.
void aotCoerceObject(MethodEnv* env, Atom value, Traits* type);
// Null and undefined give null, namespaces themselves; anything else is TypeError 1034.
Namespace* aotCoerceNamespace(MethodFrame* frame, Atom value);
// Null and undefined give null, anything else its ToString.
String* aotCoerceString(MethodFrame* frame, Atom value);
Atom aotUndefinedToNull(MethodFrame* frame, Atom value);

// ---- conversions of atoms ----
// ToString ("null" and "undefined" for those).
String* aotToString(MethodFrame* frame, Atom value);
double aotToNumber(MethodFrame* frame, Atom value);
Atom aotToPrimitive(MethodFrame* frame, Atom value);
int32_t aotToBoolean(MethodFrame* frame, Atom value);
int32_t aotAtomToInt32(MethodFrame* frame, Atom value);
uint32_t aotAtomToUint32(MethodFrame* frame, Atom value);
// Conversions of an atom known to hold a number (an integer atom or a boxed double; the atoms below
// 4, nulls, read as 0 rather than through a null pointer). Doubles are truncated toward zero and saturate at the bounds
// of the result type; NaN gives 0.
int32_t aotNumberAtomToInt(MethodFrame* frame, Atom value);
uint32_t aotNumberAtomToUint(MethodFrame* frame, Atom value);
double aotNumberAtomToDouble(MethodFrame* frame, Atom value);
void* aotAtomToPointer(MethodFrame* frame, Atom value);
// The true atom itself.
bool aotIsTrue(MethodFrame* frame, Atom value);

// ---- conversions of doubles and words ----
// ToInt32.
int32_t aotDoubleToInt32(MethodFrame* frame, double value);
// Truncation toward zero that saturates: negative values and NaN give 0, values of 2^32 and more
// give 4294967295 (not ToUint32).
uint32_t aotDoubleToUint32(MethodFrame* frame, double value);
// False for 0, -0 and NaN.
bool aotDoubleToBoolean(MethodFrame* frame, double value);
Atom aotDoubleToAtom(MvmCore* core, double value);
Atom aotUintToAtom(MvmCore* core, uint32_t value);

// ---- operators ----
String* aotTypeof(MethodFrame* frame, Atom value);
bool aotEquals(MethodFrame* frame, Atom a, Atom b);
bool aotStrictEquals(MethodFrame* frame, Atom a, Atom b);
// a <= b holds when b < a is false (not undefined), a >= b when a < b is false: both are false
// when either side is NaN.
bool aotLessEquals(MethodFrame* frame, Atom a, Atom b);
bool aotGreaterEquals(MethodFrame* frame, Atom a, Atom b);
bool aotStringsEqual(MethodFrame* frame, String* a, String* b);
// A null string counts as "null".
String* aotConcatStrings(MethodFrame* frame, String* a, String* b);
// The + operator: the sum of two numbers (an integer atom while it fits), else the concatenation
// of the texts when either side is a string or a Date, else the sum or concatenation of their
// primitive values.
Atom addAtoms(MvmCore* core, Atom a, Atom b);
// The floating-point remainder (C fmod).
double aotModulo(double x, double y);
bool aotIn(MethodFrame* frame, Atom name, Atom object);
bool aotInstanceOf(MethodFrame* frame, Atom value, Atom type);
// The right side must be a class (TypeError 1009/1010 for null and undefined, 1041 otherwise).
bool aotIsType(MethodFrame* frame, Atom value, Atom classAtom);
// The value when it is of the class, else null.
Atom aotAsType(MethodFrame* frame, Atom value, Atom classAtom);
String* aotEscapeXmlElement(MethodFrame* frame, Atom value);
String* aotEscapeXmlAttribute(MethodFrame* frame, Atom value);

// ---- throws ----
[[noreturn]] void aotThrow(MethodFrame* frame, Atom value);
// TypeError 1009.
[[noreturn]] void aotThrowNullReference(MethodEnv* env);
// TypeError 1009 for null, 1010 for undefined; VerifyError 1107 while the error classes do not
// exist yet.
[[noreturn]] void aotThrowNullOrUndefined(MethodEnv* env, Atom value);

} // namespace mvmplus
