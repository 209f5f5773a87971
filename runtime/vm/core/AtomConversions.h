#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class BaseObject;
class MvmCore;
class String;
class Traits;
enum class BuiltinType : uint8_t;

// The language's conversions and operators on atoms. Conversions of objects go through their
// defaultValue (number hint) or defaultValueString (string hint), which may run script code and
// throw. Every atom below 4 is a null.

// ToString.
String* atomToString(MvmCore* core, Atom atom);
// Null for null and undefined, else ToString.
String* coerceToStringOrNull(MvmCore* core, Atom atom);
// ToNumber.
double atomToNumber(Atom atom);
// ToInt32; ToUint32 is the same 32 bits read unsigned.
int32_t atomToInt32(Atom atom);
inline uint32_t atomToUint32(Atom atom) { return static_cast<uint32_t>(atomToInt32(atom)); }
// ToInt32 of a double: NaN, the infinities and zeros give 0; else the floored magnitude modulo 2^32
// with the sign applied modulo 2^32.
int32_t doubleToInt32(double value);
// The truncation when it lies strictly inside the signed 32-bit range, else doubleToInt32.
int32_t doubleToInt32Fast(double value);
bool atomToBoolean(Atom atom);
inline Atom atomToBooleanAtom(Atom atom) { return booleanAtom(atomToBoolean(atom)); }
// Objects: their defaultValue; other atoms unchanged.
Atom toPrimitive(Atom atom);

// Abstract equality (==): the true or false atom.
Atom atomsEqual(MvmCore* core, Atom a, Atom b);
// Strict equality (===): the true or false atom.
Atom strictEquals(Atom a, Atom b);
// a < b: the true or false atom, or undefined when either side is NaN.
Atom lessThan(Atom a, Atom b);

// The type test behind "is": the atom is of the type (null traits: any type).
bool isType(Atom atom, const Traits* traits);
// A non-null object whose traits has the builtin type number.
bool isBuiltinType(Atom atom, BuiltinType type);
// A non-null object whose traits' builtin type number is a bit of the mask (bit 0: no traits).
bool isBuiltinTypeIn(Atom atom, uint32_t mask);
// A non-null object whose traits keeps its dynamic table indirectly.
bool usesIndirectTable(Atom atom);
BaseObject* asXML(Atom atom);
BaseObject* asXMLList(Atom atom);
BaseObject* asQName(Atom atom);
// The E4X node of an XML object, else null.
void* xmlNodeOf(Atom atom);

// Element escaping of a string (with trim: leading and trailing tab, line feed, carriage return
// and space removed): NUL, "&", "<" and ">" become character references; a new string.
String* escapeElementText(String* string, bool trim);

} // namespace mvmplus
