/*
 * Converts script values between booleans, numbers, strings and objects, and compares, wraps and
 * copies them. A conversion usually strips the value's box with unboxed() and then branches on its
 * kind. Objects become primitives by a call to their toString or valueOf through the player's
 * value stack, so a conversion can run script that changes or frees what the caller is using. Many
 * results also depend on the version of the running code or of the content. The parameter
 * functions avoid script by refusing objects other than the matching wrapper, with a console line.
 */
#include "runtime/classic/Conversions.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/NumberToString.h"
#include "runtime/classic/ParseIntRadix.h"
#include "runtime/classic/ScriptAtomHolder.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cmath>
#include <cstring>
#include <string>

namespace tapestry {

namespace {

// Strings come under two tags, and both point to a StringRep16. Other values give null, so callers
// must test the result unless they have already checked the kind.
StringRep16* stringOf(ScriptAtom value)
{
    ScriptAtom plain = value.unboxed();
    if (plain.tag() == ScriptAtom::kString || plain.tag() == ScriptAtom::kKind5)
        return static_cast<StringRep16*>(plain.getPointer());
    return nullptr;
}

bool isOldCode(ClassicPlayer& player) { return player.runningCodeVersion() < 5; }

bool isNumberKind(int32_t kind) { return kind == ScriptAtom::kInteger || kind == ScriptAtom::kNumber; }
bool isStringKind(int32_t kind) { return kind == ScriptAtom::kString || kind == ScriptAtom::kKind5; }

// Calls a method of the object by name with no arguments and pops its result.
ScriptAtom callMethod(ClassicPlayer& player, ScriptObject* object, StringRep16* name)
{
    callFunctionAndRunActions(player, object, nullptr, name, 0, false, nullptr);
    // The pop takes the one result the call pushes, which keeps the stack level for the caller.
    return player.classic().stack.pop();
}

// The target path of a clip reference with "." separators: its display object's path while the clip
// lives, else the one its handle kept; empty when there is none.
std::string clipPath(ClassicPlayer& player, ScriptAtom clip)
{
    auto* handle = static_cast<ScriptObjectHandle*>(clip.getPointer());
    if (!handle)
        return {};
    ScriptObject* object = handle->resolve(true);
    if (void* displayObject = object ? object->getDisplayObject() : nullptr)
        return player.clipTargetPath(displayObject, '.');
    return handle->path ? handle->path : "";
}

const char kObjectForNumber[] = "Parameters of type Object are no longer coerced into the required primitive type - "
                                "number.\n";
const char kObjectForString[] = "Parameters of type Object are no longer coerced into the required primitive type - "
                                "string.\n";
const char kObjectForName[] = "Parameters of type Object are no longer coerced into the required type - String.\n";
const char kPrimitiveForObject[] = "Parameters of primitive types are no longer coerced into the required type - "
                                   "Object.\n";

} // namespace

ScriptAtom stringAtom(ClassicPlayer& player, const char* utf8)
{
    ScriptAtom atom;
    // The string is made for the content's version, not for that of the running code;
    // scriptAtomToStringObject compares against the same version.
    atom.setStringFromChars(player, utf8, player.contentVersion());
    return atom;
}

bool scriptAtomToBoolean(ClassicPlayer& player, ScriptAtom value)
{
    ScriptAtom plain = value.unboxed();
    switch (plain.kind()) {
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber: {
        double number = plain.toNumber();
        return number != 0 && !std::isnan(number);
    }
    case ScriptAtom::kMovieClip:
    case ScriptAtom::kObject:
        return true;
    case ScriptAtom::kString:
    case ScriptAtom::kKind5: {
        // With case-sensitive names a string is true when it is not empty, so "0" is true.
        // Otherwise its number decides: "1" is true, while "0" and "abc" are false.
        if (player.namesAreCaseSensitive())
            return stringOf(plain)->length() != 0;
        double number = scriptAtomToNumberMode(player, plain, 0);
        return number != 0 && !std::isnan(number);
    }
    // Kind 18 stands for the booleans and kind 10 for null throughout these functions.
    case 18:
        return plain.bits() == ScriptAtom::kTrue;
    default:
        return false;
    }
}

ScriptObject* scriptAtomToObject(ClassicPlayer& player, ScriptAtom value)
{
    ScriptAtom plain = value.unboxed();
    if (plain.kind() == ScriptAtom::kObject)
        return objectOf(plain);
    if (plain.kind() == ScriptAtom::kMovieClip) {
        auto* handle = static_cast<ScriptObjectHandle*>(plain.getPointer());
        return handle ? handle->resolve(false) : nullptr;
    }
    // A primitive gets a new wrapper object on each call, so two results for the same number are
    // different objects. Undefined and null give a null pointer.
    ScriptAtom wrapper;
    if (!wrapPrimitive(player, plain, &wrapper))
        return nullptr;
    return objectOf(wrapper);
}

// The caller owns the returned buffer and frees it with sysFree, as scriptAtomToText does.
char* scriptAtomToCString(ClassicPlayer& player, ScriptAtom value)
{
    ScriptAtom plain = value.unboxed();
    switch (plain.kind()) {
    case ScriptAtom::kInteger:
        return intToStringRadix(plain.integerValue(), 10);
    case ScriptAtom::kNumber:
        return numberToString(plain.numberValue());
    case ScriptAtom::kUndefined:
        return duplicateCString(player.namesAreCaseSensitive() ? "undefined" : "");
    case ScriptAtom::kMovieClip:
        return duplicateCString(clipPath(player, plain).c_str());
    case ScriptAtom::kString:
    case ScriptAtom::kKind5:
        return duplicateCString(stringOf(plain)->utf8());
    case ScriptAtom::kObject: {
        ScriptObject* object = objectOf(plain);
        // A String object's own text is read directly, so a toString that script has put on it is
        // not called here.
        if (object->kind() == ScriptObject::kString && object->auxData().nativeData)
            return duplicateCString(static_cast<StringRep16*>(object->auxData().nativeData)->utf8());
        // Read before toString is called, because that script may free the object; nothing below
        // touches it again.
        bool function = object->isFunction();
        ScriptAtom result = callMethod(player, object, player.classic().name.toString);
        if (StringRep16* text = stringOf(result))
            return duplicateCString(text->utf8());
        // Reached when toString returns something other than a string, for example a number; the
        // result is not converted a second time.
        return duplicateCString(function ? "[type Function]" : "[type Object]");
    }
    case 10:
        return duplicateCString("null");
    case 18:
        if (isOldCode(player))
            return duplicateCString(plain.bits() == ScriptAtom::kTrue ? "1" : "0");
        return duplicateCString(plain.bits() == ScriptAtom::kTrue ? "true" : "false");
    default:
        return duplicateCString("");
    }
}

std::string scriptAtomToText(ClassicPlayer& player, ScriptAtom value)
{
    char* text = scriptAtomToCString(player, value);
    std::string result = text ? text : "";
    tbgc::sysFree(text);
    return result;
}

StringRep16* scriptAtomToStringObject(ClassicPlayer& player, ScriptAtom value)
{
    ScriptAtom plain = value.unboxed();
    StringRep16* candidate = nullptr;
    if (ScriptObject* object = objectOf(plain); object && object->kind() == ScriptObject::kString)
        candidate = static_cast<StringRep16*>(object->auxData().nativeData);
    else if (plain.tag() == ScriptAtom::kInteger && plain.integerValue() >= 0 && plain.integerValue() < 100)
        candidate = player.classic().indexName(plain.integerValue());
    else
        candidate = stringOf(plain);
    bool old = player.contentVersion() <= 5;
    // An existing string is reused only if it is not empty and was made for the same side of the
    // version 5 boundary as the content. Otherwise the text is built again through a C string.
    if (candidate && candidate->length() && candidate->isOldContent() == old)
        return candidate;
    char* text = scriptAtomToCString(player, plain);
    ScriptAtom made = stringAtom(player, text);
    tbgc::sysFree(text);
    return stringOf(made);
}

double scriptAtomToNumberMode(ClassicPlayer& player, ScriptAtom value, int32_t mode)
{
    const bool fourFlag = player.runningCodeVersion() <= 4;
    // What a failed conversion gives: code of version 4 or below gets 0 unless mode is 1, and
    // later code gets NaN. So "abc" in version 4 code is 0 in mode 0 and NaN in mode 1.
    const double failure = fourFlag && mode != 1 ? 0 : NAN;
    ScriptAtom plain = value.unboxed();
    switch (plain.kind()) {
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber:
        return plain.toNumber();
    case 18:
        return plain.bits() == ScriptAtom::kTrue ? 1 : 0;
    case ScriptAtom::kUndefined:
    case 10:
        // In mode 0, undefined and null count as 0 as long as names are not case sensitive; in the
        // other cases they give the failure value.
        return mode != 0 || player.namesAreCaseSensitive() ? failure : 0;
    case ScriptAtom::kString:
    case ScriptAtom::kKind5: {
        const char* text = stringOf(plain)->utf8();
        // NaN compares unequal to 0, so parsing is strict exactly when failure is NaN.
        const bool strict = failure != 0;
        double number = 0;
        // Code below version 6 has no hexadecimal or octal strings, so the text goes straight to
        // the decimal parser.
        if (player.runningCodeVersion() < 6)
            return parseDouble(text, &number, strict) ? number : failure;
        const char* digits = text;
        if (*digits == '+' || *digits == '-')
            ++digits;
        if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            int32_t integer = 0;
            return parseIntRadix(text + 2, &integer, 16, true) ? integer : NAN;
        }
        // A leading zero means octal only if all the following characters are octal digits: "017"
        // is 15, but "018" and "0.5" go on to the decimal parser. A lone "0" has no second
        // character and is decimal too.
        if (digits[0] == '0' && digits[1]) {
            bool octal = true;
            for (const char* c = digits + 1; *c; ++c)
                octal &= *c >= '0' && *c <= '7';
            if (octal) {
                int32_t integer = 0;
                return parseIntRadix(text, &integer, 8, true) ? integer : NAN;
            }
        }
        return parseDouble(text, &number, strict) ? number : failure;
    }
    case ScriptAtom::kObject: {
        ScriptAtom primitive;
        // The primitive is converted in mode 0 whatever mode the caller gave. If valueOf returns
        // an object again, the failure value is used.
        if (toPrimitive(player, plain, &primitive, 1))
            return scriptAtomToNumberMode(player, primitive, 0);
        return failure;
    }
    default:
        return failure;
    }
}

// Changes the value in place, but only if it holds an object; primitives stay as they are, numbers
// included.
void coerceScriptAtomToString(ClassicPlayer& player, ScriptAtom& value)
{
    if (!objectOf(value))
        return;
    StringRep16* text = scriptAtomToStringObject(player, value);
    value.release();
    value.setStringRep(text ? text : player.classic().name.empty);
}

void coerceScriptAtomToNumber(ClassicPlayer& player, ScriptAtom& value)
{
    if (!objectOf(value))
        return;
    value.assignNumber(player, scriptAtomToNumber(player, value));
}

double scriptAtomToNumber(ClassicPlayer& player, ScriptAtom value, int32_t mode)
{
    ScriptAtom plain = value.unboxed();
    if (plain.tag() == ScriptAtom::kInteger || plain.tag() == ScriptAtom::kNumber)
        return plain.toNumber();
    return scriptAtomToNumberMode(player, plain, mode);
}

int32_t toInt32(ClassicPlayer& player, ScriptAtom value)
{
    ScriptAtom plain = value.unboxed();
    if (plain.tag() == ScriptAtom::kInteger)
        return plain.integerValue();
    // Casting an out-of-range double directly to int32_t is undefined in C++, so the number goes
    // through toUint32 first. An unsigned result of 4294967295 becomes -1.
    return static_cast<int32_t>(toUint32(scriptAtomToNumber(player, plain)));
}

int32_t toArrayIndex(int32_t value) { return value < 0 ? 0 : value; }

double numberParameter(ClassicPlayer& player, ScriptAtom value, int32_t mode)
{
    if (ScriptObject* object = objectOf(value)) {
        // A Number object is read from its native data without calling valueOf. An object of
        // another kind, or a Number object without that data, gives the console line and 0,
        // whatever the mode.
        if (object->kind() == ScriptObject::kNumber) {
            if (auto* number = static_cast<double*>(object->auxData().nativeData))
                return *number;
        }
        player.classic().writeConsole(kObjectForNumber);
        return 0;
    }
    return scriptAtomToNumberMode(player, value, mode);
}

StringRep16* stringParameter(ClassicPlayer& player, ScriptAtom value)
{
    // String objects pass this test and are converted below; other objects give the interned empty
    // string.
    if (ScriptObject* object = objectOf(value); object && object->kind() != ScriptObject::kString) {
        player.classic().writeConsole(kObjectForString);
        return player.classic().name.empty;
    }
    return scriptAtomToStringObject(player, value);
}

char* variableNameText(ClassicPlayer& player, ScriptAtom value)
{
    if (ScriptObject* object = objectOf(value); object && object->kind() != ScriptObject::kString) {
        player.classic().writeConsole(kObjectForName);
        // A one-byte zeroed buffer rather than a literal, so the caller can free this result in
        // the same way as that of scriptAtomToCString.
        char* empty = static_cast<char*>(tbgc::sysAlloc(1, tbgc::kSysAllocZero));
        return empty;
    }
    return scriptAtomToCString(player, value);
}

ScriptObject* requireObjectArgument(ClassicPlayer& player, ScriptAtom value)
{
    int32_t kind = value.kind();
    // Only numbers, strings and booleans are reported. Undefined and null also end in a null
    // pointer, but through scriptAtomToObject and without a console line.
    if (isNumberKind(kind) || isStringKind(kind) || kind == 18) {
        player.classic().writeConsole(kPrimitiveForObject);
        return nullptr;
    }
    return scriptAtomToObject(player, value);
}

bool toPrimitive(ClassicPlayer& player, ScriptAtom value, ScriptAtom* out, int32_t hint)
{
    ScriptObject* object = objectOf(value);
    if (!object) {
        *out = value.unboxed();
        return true;
    }
    ClassicState& state = player.classic();
    // Hint 2 asks for toString and hint 1 for valueOf; hint 0 means valueOf except for dates,
    // which use toString.
    bool useToString = hint == 2 || (hint == 0 && object->kind() == ScriptObject::kDate);
    *out = callMethod(player, object, useToString ? state.name.toString : state.name.valueOf);
    // The other method is not tried when the first returns an object. In that case out holds that
    // object, so callers must look at the return value before using it.
    return out->kind() != ScriptAtom::kObject;
}

bool abstractEquals(ClassicPlayer& player, ScriptAtom a, ScriptAtom b)
{
    a = a.unboxed();
    b = b.unboxed();
    if (a == b)
        return true;
    int32_t ka = a.kind();
    int32_t kb = b.kind();
    // Integers and numbers count as one kind here, and so do the two string tags, so these pairs
    // are compared by value.
    bool sameKind = ka == kb || (isNumberKind(ka) && isNumberKind(kb)) || (isStringKind(ka) && isStringKind(kb));
    if (sameKind) {
        if (isNumberKind(ka))
            return a.toNumber() == b.toNumber();
        if (ka == ScriptAtom::kUndefined || ka == 10)
            return true;
        if (isStringKind(ka))
            return stringOf(a)->equals(stringOf(b));
        if (ka == 18)
            return (a.bits() == ScriptAtom::kTrue) == (b.bits() == ScriptAtom::kTrue);
        if (ka == ScriptAtom::kMovieClip) {
            auto* ha = static_cast<ScriptObjectHandle*>(a.getPointer());
            auto* hb = static_cast<ScriptObjectHandle*>(b.getPointer());
            // Two clip references are equal if they resolve to the same object or if their target
            // paths match and are not empty. A reference to a removed clip uses the path kept in
            // its handle, so it can equal a clip that has that path now.
            ScriptObject* oa = ha->resolve(true);
            if (oa && oa == hb->resolve(true))
                return true;
            std::string pa = clipPath(player, a);
            return !pa.empty() && pa == clipPath(player, b);
        }
        return false;
    }
    if ((ka == ScriptAtom::kUndefined && kb == 10) || (ka == 10 && kb == ScriptAtom::kUndefined))
        return true;
    if ((isNumberKind(ka) && isStringKind(kb)) || (isStringKind(ka) && isNumberKind(kb))) {
        return scriptAtomToNumber(player, a) == scriptAtomToNumber(player, b);
    }
    // Booleans are turned into 1 or 0 and compared again: true == "1" becomes 1 == "1", which the
    // number and string case above then finds equal.
    if (ka == 18 || kb == 18) {
        ScriptAtom na = a;
        ScriptAtom nb = b;
        if (ka == 18)
            na.setNumber(player, a.bits() == ScriptAtom::kTrue ? 1 : 0);
        if (kb == 18)
            nb.setNumber(player, b.bits() == ScriptAtom::kTrue ? 1 : 0);
        return abstractEquals(player, na, nb);
    }
    if (ka != ScriptAtom::kObject && kb != ScriptAtom::kObject)
        return false;
    ScriptAtom pa;
    ScriptAtom pb;
    // toPrimitive passes a primitive through unchanged, so only the object side runs script. After
    // success neither side has the object kind, so the comparison repeats at most on primitives
    // and comes to an end.
    if (toPrimitive(player, a, &pa, 1) && toPrimitive(player, b, &pb, 1))
        return abstractEquals(player, pa, pb);
    return false;
}

// Returns false for values that have no object form. True does not promise an object, since the
// global object may be missing or the constructor may yield something else, so callers still check
// out with objectOf.
bool wrapPrimitive(ClassicPlayer& player, ScriptAtom value, ScriptAtom* out)
{
    ScriptAtom plain = value.unboxed();
    int32_t kind = plain.kind();
    const char* constructor = isNumberKind(kind) ? "Number"
        : isStringKind(kind)                     ? "String"
        : kind == 18                             ? "Boolean"
                                                 : nullptr;
    if (kind == ScriptAtom::kUndefined || kind == 10) {
        *out = plain;
        return false;
    }
    if (kind == ScriptAtom::kMovieClip || kind == ScriptAtom::kObject) {
        *out = plain;
        return true;
    }
    if (!constructor)
        return false;
    ClassicState& state = player.classic();
    ScriptObject* global = getGlobalObject(player, true);
    if (!global) {
        *out = ScriptAtom();
        return true;
    }
    // The constructor takes its one argument from the stack, so the value has to be pushed before
    // the call.
    state.stack.push(plain);
    callFunctionAndRunActions(player, global, nullptr, state.intern(constructor), 1, true, nullptr);
    *out = state.stack.pop();
    // A value bound to a text-field variable keeps the binding on its wrapper.
    ScriptAtom binding = value.getAttachment();
    if (ScriptObject* wrapper = objectOf(*out); wrapper && binding.tag() == ScriptAtom::kKind5) {
        wrapper->setTextFieldName(binding);
        auto* holder = new (player.collector(), tbgc::kGCContainsPointers) ScriptAtomHolder();
        // The wrapper must be stored in the holder before out is overwritten with the holder's own
        // atom, or it would be lost. The caller then gets a boxed value and reaches the object
        // through unboxed().
        ScriptAtom::storeHeld(holder, *out);
        holder->attachment = binding;
        out->copyRaw(ScriptAtom::fromPointer(holder, ScriptAtom::kHolder));
    }
    return true;
}

namespace {

// Stops at the first missing member, so on false the out array may be partly filled and must not
// be used.
bool readNumbers(
    ClassicPlayer& player, ScriptAtom value, const char* const* names, int32_t count, double* out, bool refuseObjects)
{
    ScriptObject* object = objectOf(value);
    if (!object)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        MemberSlot* slot = object->findMemberByName(names[i]);
        if (!slot)
            return false;
        // Refusing object members here means that no valueOf runs while the numbers are read.
        if (refuseObjects && slot->value.kind() == ScriptAtom::kObject) {
            char line[160];
            std::snprintf(line, sizeof(line),
                "SafeToRect(): '%s' must be numeric. Object.valueOf() is not supported.\n", names[i]);
            player.classic().writeConsole(line);
            return false;
        }
        // Copied out of the slot first, since the conversion may call a valueOf that changes the
        // object's members.
        ScriptAtom member = slot->value;
        out[i] = scriptAtomToNumber(player, member);
    }
    return true;
}

int32_t truncated(double value) { return numberToInt32(value); }

bool toRect(ClassicPlayer& player, ScriptAtom value, ScriptRect* out, bool safe)
{
    static const char* const kNames[] = { "x", "y", "width", "height" };
    double v[4];
    if (!readNumbers(player, value, kNames, 4, v, safe))
        return false;
    out->xmin = truncated(v[0]);
    out->ymin = truncated(v[1]);
    // The far edges are added to the near edges already truncated: x 10.7 and width 5.6 give xmin
    // 10 and xmax 15, where adding before truncating would give 16. The rectangle is written only
    // after all four members were read.
    out->xmax = truncated(out->xmin + v[2]);
    out->ymax = truncated(out->ymin + v[3]);
    return true;
}

} // namespace

bool objectToRect(ClassicPlayer& player, ScriptAtom value, ScriptRect* out)
{
    return toRect(player, value, out, false);
}

bool SafeToRect(ClassicPlayer& player, ScriptAtom value, ScriptRect* out) { return toRect(player, value, out, true); }

bool objectToPoint(ClassicPlayer& player, ScriptAtom value, int32_t* x, int32_t* y)
{
    static const char* const kNames[] = { "x", "y" };
    double v[2];
    if (!readNumbers(player, value, kNames, 2, v, false))
        return false;
    *x = truncated(v[0]);
    *y = truncated(v[1]);
    return true;
}

// Replaces the value with a new object that has just the named members, each as a number.
// Undefined and null are left alone, and names the source lacks are skipped, not set to 0.
void copyNamedNumbers(ClassicPlayer& player, ScriptAtom* value, const char* const* names, int32_t count)
{
    ScriptAtom plain = value->unboxed();
    if (plain.kind() == ScriptAtom::kUndefined || plain.kind() == 10)
        return;
    ScriptObject* source = scriptAtomToObject(player, plain);
    if (!source)
        return;
    // Converting a member can run script that frees the source. The weak reference is checked
    // after each conversion, before the source is searched again; if it is gone, the value becomes
    // undefined.
    tbgc::GCWeakRef* alive = tbgc::gcGetWeakRef(source);
    ScriptObject* copy = ScriptObject::newScriptArray(player, 0);
    ScriptAtom copyAtom = objectAtom(copy);
    for (int32_t i = 0; i < count; ++i) {
        MemberSlot* slot = source->findMemberByName(names[i]);
        if (!slot)
            continue;
        ScriptAtom member = slot->value;
        ScriptAtom number;
        number.setNumber(player, scriptAtomToNumber(player, member));
        if (!alive->get()) {
            *value = ScriptAtom();
            return;
        }
        SetMemberByName(copy, names[i], number, 0);
    }
    *value = copyAtom;
}

void copyRectObject(ClassicPlayer& player, ScriptAtom* value)
{
    static const char* const kNames[] = { "x", "y", "width", "height" };
    copyNamedNumbers(player, value, kNames, 4);
}

void copyPointObject(ClassicPlayer& player, ScriptAtom* value)
{
    static const char* const kNames[] = { "x", "y" };
    copyNamedNumbers(player, value, kNames, 2);
}

void copyMatrixObject(ClassicPlayer& player, ScriptAtom* value)
{
    static const char* const kNames[] = { "a", "b", "c", "d", "tx", "ty" };
    copyNamedNumbers(player, value, kNames, 6);
}

// Replaces the value with a new array and returns its number of elements, or -1 when there was no
// source or script freed it during the copy. A count of -1 takes the source's length.
int32_t copyNumberArray(ClassicPlayer& player, ScriptAtom* value, int32_t count)
{
    ScriptAtom plain = value->unboxed();
    if (plain.kind() == ScriptAtom::kUndefined || plain.kind() == 10)
        return -1;
    ScriptObject* source = scriptAtomToObject(player, plain);
    if (!source)
        return -1;
    tbgc::GCWeakRef* alive = tbgc::gcGetWeakRef(source);
    if (count == -1)
        count = source->getLength();
    ScriptObject* copy = ScriptObject::newScriptArray(player, 0);
    ScriptAtom copyAtom = objectAtom(copy);
    for (int32_t i = 0; i < count; ++i) {
        ScriptAtom element;
        // An element that is not found stays undefined and is still stored, so asking for 4
        // elements of a two-element array gives two values and two undefined.
        if (MemberSlot* slot = source->findMember(source->indexName(i)))
            element = slot->value;
        // Only objects are converted to numbers; strings, booleans and other primitives are copied
        // as they are.
        if (element.kind() == ScriptAtom::kObject)
            element.setNumber(player, scriptAtomToNumber(player, element));
        if (!alive->get()) {
            *value = ScriptAtom();
            return -1;
        }
        SetMember(copy, copy->indexName(i), element, 0);
    }
    *value = copyAtom;
    return count;
}

void copyNumberArrayOfLength(ClassicPlayer& player, ScriptAtom* value, int32_t count)
{
    // Here a count of 0 means the whole array, which copyNumberArray expresses as -1.
    copyNumberArray(player, value, count == 0 ? -1 : count);
}

// The out array needs room for eight doubles; it is written only if the value is a ColorTransform
// object with native data. No member is looked up, so no script runs.
bool colorTransformObjectValues(ClassicPlayer&, ScriptAtom value, double* out)
{
    ScriptObject* object = objectOf(value);
    if (!object || object->kind() != ScriptObject::kColorTransform)
        return false;
    const auto* values = static_cast<const double*>(object->auxData().nativeData);
    if (!values)
        return false;
    std::memcpy(out, values, 8 * sizeof(double));
    return true;
}

// The new objects are created in the target player, while member conversions run in the source
// player. The caller's value is replaced only at the end, and a value that is not an object is
// left unchanged.
void copyFileTypeList(ClassicPlayer& player, ClassicPlayer& target, ScriptAtom* value)
{
    ScriptObject* source = objectOf(*value);
    if (!source)
        return;
    ScriptObject* copy = ScriptObject::newScriptObject(target, 0);
    ScriptAtom copyAtom = objectAtom(copy);
    int32_t length = source->getLength();
    for (int32_t i = 0; i < length; ++i) {
        ScriptAtom element;
        if (MemberSlot* slot = source->findMember(source->indexName(i)))
            element = slot->value;
        if (ScriptObject* entry = objectOf(element)) {
            ScriptObject* type = ScriptObject::newScriptObject(target, 0);
            ScriptAtom typeAtom = objectAtom(type);
            MemberSlot* description = entry->findMemberByName("description");
            MemberSlot* extension = entry->findMemberByName("extension");
            auto copyText = [&](const char* name, MemberSlot* slot) {
                ScriptAtom member = slot->value;
                StringRep16* text = scriptAtomToStringObject(player, member);
                SetMemberByName(type, name, ScriptAtom::fromPointer(text, ScriptAtom::kString), 0);
            };
            // These two are copied together or not at all: an entry with only a description yields
            // an object without either.
            if (description && extension) {
                copyText("description", description);
                copyText("extension", extension);
            }
            if (MemberSlot* macType = entry->findMemberByName("macType"))
                copyText("macType", macType);
            // Objects are replaced by their copies; an entry that is not an object is appended as
            // it was, so positions in the list stay the same.
            element = typeAtom;
        }
        copy->appendElement(element, 0);
    }
    *value = copyAtom;
}

bool GetMemberByName(ClassicPlayer& player, ScriptObject* object, const char* name, ScriptAtom* out, uint32_t flags,
    ScriptObject** owner)
{
    if (!object)
        return false;
    return GetMember(player, object, player.classic().intern(name), out, flags, owner);
}

bool callFunctionByName(ClassicPlayer& player, ScriptObject* self, ScriptObject* timeline, const char* name,
    int32_t argc, bool isConstruct, ScriptObject* function, uint32_t memberFlags, bool clipConstruct)
{
    // A null name is passed on as null, for callers that give the function itself.
    return CallFunction(player, self, timeline, name ? player.classic().intern(name) : nullptr, argc, isConstruct,
        function, memberFlags, clipConstruct);
}

namespace {

// The position is the property's number, so _x is 0 and _alpha is 6. Both lookups below depend on
// this order, and kDisplayPropertyCount must match the number of entries.
const char* const kDisplayPropertyNames[] = { "_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes",
    "_alpha", "_visible", "_width", "_height", "_rotation", "_target", "_framesloaded", "_name", "_droptarget", "_url",
    "_highquality", "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse" };
constexpr int32_t kDisplayPropertyCount = 22;

} // namespace

const char* propertyNameAt(int32_t index)
{
    return index >= 0 && index < kDisplayPropertyCount ? kDisplayPropertyNames[index] : nullptr;
}

int32_t propertyIndexOfName(ClassicPlayer& player, StringRep16* name)
{
    // All the property names start with an underscore, so other names are turned away without
    // searching the table.
    if (!name || !name->length() || name->chars()[0] != u'_')
        return -1;
    ClassicState& state = player.classic();
    for (int32_t i = 0; i < kDisplayPropertyCount; ++i) {
        // Case is ignored whatever the player's version, so "_X" also gives 0.
        if (name->equalsIgnoringCase(state.intern(kDisplayPropertyNames[i])))
            return i;
    }
    return -1;
}

// Counts movie clip references as objects, which a test for the object kind alone would miss.
bool isObjectValue(ScriptAtom value)
{
    int32_t kind = value.unboxed().kind();
    return kind == ScriptAtom::kObject || kind == ScriptAtom::kMovieClip;
}

bool isNumberValue(ScriptAtom value) { return isNumberKind(value.unboxed().kind()); }

bool isStringValue(ScriptAtom value) { return isStringKind(value.unboxed().kind()); }

bool isBooleanValue(ScriptAtom value)
{
    // True and false are fixed bit patterns, so comparing the bits is enough; a Boolean object
    // does not match.
    uintptr_t bits = value.unboxed().bits();
    return bits == ScriptAtom::kTrue || bits == ScriptAtom::kFalse;
}

bool isUndefinedOrNull(ScriptAtom value)
{
    uintptr_t bits = value.unboxed().bits();
    return bits == ScriptAtom::kUndefined || bits == ScriptAtom::kNull;
}

} // namespace tapestry
