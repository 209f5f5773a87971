#pragma once

#include "runtime/classic/ScriptAtom.h"

#include <cstdint>

namespace tapestry {

class ClassicPlayer;
class ScriptObject;
class StringRep16;

// The older model's conversions. Two version flags govern them: case-sensitive content (the current
// movie's version is 7 or later) and old code (the running code's version is below 5).

// ToBoolean: numbers unless 0 or NaN; clips and objects true; strings by their text for
// case-sensitive content, else by their number; undefined and null false.
bool scriptAtomToBoolean(ClassicPlayer& player, ScriptAtom value);
// An object atom's object, a clip reference's script object, else the value's wrapper (Number,
// String, Boolean); null for undefined and null.
ScriptObject* scriptAtomToObject(ClassicPlayer& player, ScriptAtom value);
// ToString as a new UTF-8 text from sysAlloc (never null; the caller frees it with sysFree).
char* scriptAtomToCString(ClassicPlayer& player, ScriptAtom value);
// ToString as a legacy string, reusing a wrapper's, an index name's or the value's own string when
// it was made for the player's content version.
StringRep16* scriptAtomToStringObject(ClassicPlayer& player, ScriptAtom value);

// ToNumber (mode 0 ordinary, 1 strict: failures always NaN).
double scriptAtomToNumberMode(ClassicPlayer& player, ScriptAtom value, int32_t mode);
double scriptAtomToNumber(ClassicPlayer& player, ScriptAtom value, int32_t mode = 0);
// ToInt32 (truncated, wrapped modulo 2^32).
int32_t toInt32(ClassicPlayer& player, ScriptAtom value);
// An integer as an array index: negative values give 0.
int32_t toArrayIndex(int32_t value);

// The parameter conversions of native methods: an object where a number or string is wanted writes
// a fixed console line and gives 0 or the empty string; a primitive where an object is wanted
// writes one and gives null.
double numberParameter(ClassicPlayer& player, ScriptAtom value, int32_t mode = 0);
StringRep16* stringParameter(ClassicPlayer& player, ScriptAtom value);
ScriptObject* requireObjectArgument(ClassicPlayer& player, ScriptAtom value);

// hint 1 "valueOf", 2 "toString", 0 "toString" for dates else "valueOf". True when out is not an
// object.
bool toPrimitive(ClassicPlayer& player, ScriptAtom value, ScriptAtom* out, int32_t hint);
// The model's == operator.
bool abstractEquals(ClassicPlayer& player, ScriptAtom a, ScriptAtom b);
// The wrapper object of a number, string or boolean, made by the global constructor of its name.
bool wrapPrimitive(ClassicPlayer& player, ScriptAtom value, ScriptAtom* out);

// Geometry readers (members "x", "y", "width", "height"; truncated toward zero).
struct ScriptRect {
    int32_t xmin = 0;
    int32_t xmax = 0;
    int32_t ymin = 0;
    int32_t ymax = 0;
};
bool objectToRect(ClassicPlayer& player, ScriptAtom value, ScriptRect* out);
bool SafeToRect(ClassicPlayer& player, ScriptAtom value, ScriptRect* out);
bool objectToPoint(ClassicPlayer& player, ScriptAtom value, int32_t* x, int32_t* y);

// Copies that natives keep of their geometry arguments: the value (through its wrapper object for a
// primitive) is replaced by a new array-class object holding, for each of the first count names
// that the source has as own members, a number member of that name; undefined and null are left
// alone; a source that dies during the copy leaves undefined.
void copyNamedNumbers(ClassicPlayer& player, ScriptAtom* value, const char* const* names, int32_t count);
void copyRectObject(ClassicPlayer& player, ScriptAtom* value);
void copyPointObject(ClassicPlayer& player, ScriptAtom* value);
void copyMatrixObject(ClassicPlayer& player, ScriptAtom* value);
// A new array of the source's first count elements (-1: its "length"), object elements replaced by
// their numbers; the count, or -1 (value unchanged for undefined and null, undefined when the source
// died). copyNumberArrayOfLength takes 0 for the length and gives nothing back.
int32_t copyNumberArray(ClassicPlayer& player, ScriptAtom* value, int32_t count);
void copyNumberArrayOfLength(ClassicPlayer& player, ScriptAtom* value, int32_t count);

// The string atom of a UTF-8 text, made for the player's content version.
ScriptAtom stringAtom(ClassicPlayer& player, const char* utf8);

} // namespace tapestry
