#pragma once

#include "runtime/classic/ScriptAtom.h"

#include <cstdint>
#include <string>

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
// The same text as a string.
std::string scriptAtomToText(ClassicPlayer& player, ScriptAtom value);
// ToString as a legacy string, reusing a wrapper's, an index name's or the value's own string when
// it was made for the player's content version.
StringRep16* scriptAtomToStringObject(ClassicPlayer& player, ScriptAtom value);

// The in-place coercions natives apply to their arguments: an object becomes its string or number
// (its reference going with it); any other value stays as it is.
void coerceScriptAtomToString(ClassicPlayer& player, ScriptAtom& value);
void coerceScriptAtomToNumber(ClassicPlayer& player, ScriptAtom& value);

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
// The strict text of a name argument as a new UTF-8 text from sysAlloc (freed with sysFree): an
// object other than a String wrapper writes a fixed console line and gives the empty text.
char* variableNameText(ClassicPlayer& player, ScriptAtom value);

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

// The eight doubles of a ColorTransform object (kind 37); false for any other value.
bool colorTransformObjectValues(ClassicPlayer& player, ScriptAtom value, double* out);
// The geometry readers that fill the raster's records (objectToMatrix, makeColorTransform) are in
// runtime/api/natives/ClassicGeometry.h.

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

// A copy of a file-type list: a new plain object receiving the source's elements (up to its
// "length") in order, each object element as a new object holding its "description" and
// "extension" (only when both are there) and its "macType" as strings. A non-object value is left
// alone.
void copyFileTypeList(ClassicPlayer& player, ClassicPlayer& target, ScriptAtom* value);

// The kinds of a value (a holder's value for a holder): an object or a clip reference, a number, a
// string (a string or a name), a Boolean, undefined or null.
bool isObjectValue(ScriptAtom value);
bool isNumberValue(ScriptAtom value);
bool isStringValue(ScriptAtom value);
bool isBooleanValue(ScriptAtom value);
bool isUndefinedOrNull(ScriptAtom value);

// The entries that take C-string names: the name is interned, then the member read or the call.
bool GetMemberByName(ClassicPlayer& player, ScriptObject* object, const char* name, ScriptAtom* out, uint32_t flags = 0,
    ScriptObject** owner = nullptr);
bool callFunctionByName(ClassicPlayer& player, ScriptObject* self, ScriptObject* timeline, const char* name,
    int32_t argc, bool isConstruct, ScriptObject* function, uint32_t memberFlags = 0, bool clipConstruct = false);
// The display-property index (0-21) of a name that starts with '_' (case ignored), else -1.
int32_t propertyIndexOfName(ClassicPlayer& player, StringRep16* name);
// The display-property name at an index, null outside 0..21.
const char* propertyNameAt(int32_t index);

// The string atom of a text, made for the player's content version (undefined for a null text).
ScriptAtom stringAtom(ClassicPlayer& player, const char* utf8);

} // namespace tapestry
