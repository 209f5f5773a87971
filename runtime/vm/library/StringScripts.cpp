// Compiled bodies of String: its constructor and class initialiser, the builtin methods without a
// native of their own, and the functions the class initialiser puts on String and its prototype.

#include "generated/builtin/BuiltinLibrary/Ids/String.h"
#include "generated/builtin/BuiltinLibrary/Ids/TypeError.h"
#include "generated/builtin/BuiltinLibrary/String.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/StringClass.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotFunctions.h"

#include <initializer_list>

namespace mvmplus::builtin::compiled {

namespace {

// The largest uint32_t, 4294967295. A limit of -1 converts to the same number, so scripts that
// pass -1 get the same result as those that pass no limit.
constexpr uint32_t kNoLimit = 0xffffffffu;

// The class object is fetched through the toplevel of the running method on each call and not kept
// in a static, so every toplevel works with its own String class and prototype.
StringClass* stringClassOf(MethodEnv* env)
{
    return static_cast<StringClass*>(env->toplevel()->builtinClass(kClassString));
}

// Coercion to a String parameter: null and undefined give the null string.
String* coerced(MethodEnv* env, Atom value)
{
    // Unlike stringOf, which turns null into the text "null", this keeps the difference between a
    // missing string and a real one. The receivers below go through stringOf and the search
    // strings through here.
    MethodFrame frame(env->core(), env);
    return aotCoerceString(&frame, value);
}

// The ToNumber conversion: "12" gives 12, null gives 0 and undefined gives NaN. The result stays a
// double, so fractions, negative values and NaN reach the native, which does its own clamping.
double numberOf(MethodEnv* env, Atom value)
{
    MethodFrame frame(env->core(), env);
    return aotToNumber(&frame, value);
}

// A split limit of null or undefined means no limit; anything else is ToUint32 of it.
uint32_t splitLimit(MethodEnv* env, Atom limit)
{
    // This test must come before the conversion, since ToUint32 of null or undefined is 0, which
    // would read as a limit of no parts at all.
    if (atomIsNullOrUndefined(limit))
        return kNoLimit;
    MethodFrame frame(env->core(), env);
    // ToUint32 drops the fraction and wraps modulo 2^32: 2.9 becomes 2 and 4294967297 becomes 1.
    return aotAtomToUint32(&frame, limit);
}

// Appends the arguments from left to right, converting each one just before it is joined. "a" with
// the arguments 1 and true gives "a1true", and without arguments the result is self itself. If a
// conversion throws, the arguments after it are not converted.
String* concatenated(MethodEnv* env, String* self, const Atom* rest, uint32_t restCount)
{
    MethodFrame frame(env->core(), env);
    String* result = self;
    for (uint32_t index = 0; index < restCount; ++index)
        result = aotConcatStrings(&frame, result, aotToString(&frame, rest[index]));
    return result;
}

// The receiver of toString and valueOf on the prototype: the prototype itself reads as the empty
// string; anything but a string is TypeError 1004 naming the function.
String* ownStringValue(MethodEnv* env, Atom self, const char* functionName)
{
    // The prototype is recognised by identity and must be tested first, because it is an object
    // and not a string atom and would otherwise be refused below.
    if (atomIsObject(self) && atomObject(self) == stringClassOf(env)->prototype())
        return env->core()->emptyString();
    if (!atomIsString(self)) {
        MethodFrame frame(env->core(), env);
        raiseThroughThrowError(&frame, ClassNumber::TypeError, kErrorIncompatibleReceiver, { functionName });
        // throwError always throws; should it return, the error is raised here all the same.
        raisingToplevel(env->toplevel()).throwTypeError(kErrorIncompatibleReceiver, functionName);
    }
    // Only a real string gets this far, and it is returned without conversion.
    return atomString(self);
}

} // namespace

// The class object converts the argument itself; Object's initialiser does nothing.
void String_constructor(String*, Atom, MethodEnv*) { }

void String_classInit(StringClass* self, MethodEnv* env)
{
    // The native field and the declared constant are set to the same value, 1. A change to one
    // must be made to the other.
    self->m_slots.length = 1;
    MethodFrame frame(env->core(), env);
    initClassLength(&frame, self, 1);
    // The scope of fromCharCode is one entry deep and holds the class object. The traits and the
    // value sit at the same index of their arrays, and the count of 1 must match both.
    Traits* scopeTypes[1] = { self->traits() };
    const Atom values[1] = { self->toAtom() };
    Atom fromCharCode
        = aotNewFunction(env, MethodId::String_classInit_String_fromCharCode, scopeTypes, 0, 1, values)->toAtom();
    // This is a property of the class object itself, so scripts call it as String.fromCharCode.
    // The functions stored below go on the prototype instead.
    setPublicProperty(&frame, self->toAtom(), "fromCharCode", fromCharCode);

    Atom prototype = readPrototype(&frame, self);
    // Fixes the frame, the class and the prototype, which are the same for all the calls below, so
    // that each line shows only the method and its names.
    auto store = [&](uint32_t methodId, std::initializer_list<const char*> names) {
        setPrototypeFunction(&frame, self, prototype, methodId, names);
    };
    store(MethodId::String_classInit_prototype_indexOf, { "indexOf" });
    store(MethodId::String_classInit_prototype_lastIndexOf, { "lastIndexOf" });
    store(MethodId::String_classInit_prototype_charAt, { "charAt" });
    store(MethodId::String_classInit_prototype_charCodeAt, { "charCodeAt" });
    store(MethodId::String_classInit_prototype_concat, { "concat" });
    store(MethodId::String_classInit_prototype_localeCompare, { "localeCompare" });
    store(MethodId::String_classInit_prototype_match, { "match" });
    store(MethodId::String_classInit_prototype_replace, { "replace" });
    store(MethodId::String_classInit_prototype_search, { "search" });
    store(MethodId::String_classInit_prototype_slice, { "slice" });
    store(MethodId::String_classInit_prototype_split, { "split" });
    store(MethodId::String_classInit_prototype_substring, { "substring" });
    store(MethodId::String_classInit_prototype_substr, { "substr" });
    // One function object is stored under both names, so on the prototype toLowerCase and
    // toLocaleLowerCase compare as equal. The upper-case pair works the same way.
    store(MethodId::String_classInit_prototype_toLowerCase, { "toLowerCase", "toLocaleLowerCase" });
    store(MethodId::String_classInit_prototype_toUpperCase, { "toUpperCase", "toLocaleUpperCase" });
    store(MethodId::String_classInit_prototype_toString, { "toString" });
    store(MethodId::String_classInit_prototype_valueOf, { "valueOf" });
    // This has to follow the last store, so that all the functions are already on the prototype
    // when it is handled.
    dontEnumPrototype(&frame, prototype);
}

// ---- builtin methods ----

String* String_concat(String* self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    return concatenated(env, self, rest, restCount);
}

// The work is done by a static native, which takes the class object first and the string as an
// ordinary argument. replace, search and split follow the same pattern.
ArrayObject* String_match(String* self, Atom pattern, MethodEnv* env)
{
    return native::String_static__match(stringClassOf(env), self, pattern);
}

String* String_replace(String* self, Atom pattern, Atom replacement, MethodEnv* env)
{
    return native::String_static__replace(stringClassOf(env), self, pattern, replacement);
}

int32_t String_search(String* self, Atom pattern, MethodEnv* env)
{
    return native::String_static__search(stringClassOf(env), self, pattern);
}

ArrayObject* String_split(String* self, Atom delimiter, Atom limit, MethodEnv* env)
{
    // The delimiter is handed on as an atom, so the native can tell a regular expression from a
    // string. Only the limit is converted here.
    return native::String_static__split(stringClassOf(env), self, delimiter, splitLimit(env, limit));
}

// The locale has no influence: the result is that of toLowerCase, and the upper-case variant below
// behaves alike.
String* String_toLocaleLowerCase(String* self, MethodEnv*) { return native::String_toLowerCase(self); }

String* String_toLocaleUpperCase(String* self, MethodEnv*) { return native::String_toUpperCase(self); }

String* String_toString(String* self, MethodEnv*) { return self; }

String* String_valueOf(String* self, MethodEnv*) { return self; }

// ---- the functions on String and its prototype ----

String* String_classInit_String_fromCharCode(Atom, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    // The receiver is ignored and the class comes from the environment, so the function also works
    // when it is called detached from String.
    return native::String_static_fromCharCode(stringClassOf(env), rest, restCount);
}

// The prototype functions accept any receiver and convert it with stringOf, so a number 105 is
// searched as "105". The search string is coerced instead, and a null one reaches the native as a
// null string.
int32_t String_classInit_prototype_indexOf(Atom self, Atom s, Atom i, MethodEnv* env)
{
    return native::String_indexOf(stringOf(env, self), coerced(env, s), numberOf(env, i));
}

int32_t String_classInit_prototype_lastIndexOf(Atom self, Atom s, Atom i, MethodEnv* env)
{
    return native::String_lastIndexOf(stringOf(env, self), coerced(env, s), numberOf(env, i));
}

String* String_classInit_prototype_charAt(Atom self, Atom i, MethodEnv* env)
{
    return native::String_charAt(stringOf(env, self), numberOf(env, i));
}

// The result is a double and not an integer, so that NaN can stand for an index outside the
// string.
double String_classInit_prototype_charCodeAt(Atom self, Atom i, MethodEnv* env)
{
    return native::String_charCodeAt(stringOf(env, self), numberOf(env, i));
}

String* String_classInit_prototype_concat(Atom self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    return concatenated(env, stringOf(env, self), rest, restCount);
}

int32_t String_classInit_prototype_localeCompare(Atom self, Atom other, MethodEnv* env)
{
    // The other operand is passed as an atom without conversion, so how it is turned into a string
    // is up to the native.
    return native::String_localeCompare(stringOf(env, self), other);
}

ArrayObject* String_classInit_prototype_match(Atom self, Atom pattern, MethodEnv* env)
{
    // Only the receiver is converted here. The rest is left to the builtin method, so both ways of
    // calling match share one implementation; replace, search and split do likewise.
    return String_match(stringOf(env, self), pattern, env);
}

String* String_classInit_prototype_replace(Atom self, Atom pattern, Atom replacement, MethodEnv* env)
{
    return String_replace(stringOf(env, self), pattern, replacement, env);
}

int32_t String_classInit_prototype_search(Atom self, Atom pattern, MethodEnv* env)
{
    return String_search(stringOf(env, self), pattern, env);
}

String* String_classInit_prototype_slice(Atom self, Atom start, Atom end, MethodEnv* env)
{
    return native::String_slice(stringOf(env, self), numberOf(env, start), numberOf(env, end));
}

ArrayObject* String_classInit_prototype_split(Atom self, Atom delimiter, Atom limit, MethodEnv* env)
{
    return String_split(stringOf(env, self), delimiter, limit, env);
}

String* String_classInit_prototype_substring(Atom self, Atom start, Atom end, MethodEnv* env)
{
    return native::String_substring(stringOf(env, self), numberOf(env, start), numberOf(env, end));
}

// The last argument is a count of characters, whereas slice and substring take an end position
// there. For "abcdef" with 2 and 3, substr gives "cde" and substring gives "c".
String* String_classInit_prototype_substr(Atom self, Atom start, Atom length, MethodEnv* env)
{
    return native::String_substr(stringOf(env, self), numberOf(env, start), numberOf(env, length));
}

String* String_classInit_prototype_toLowerCase(Atom self, MethodEnv* env)
{
    return native::String_toLowerCase(stringOf(env, self));
}

String* String_classInit_prototype_toUpperCase(Atom self, MethodEnv* env)
{
    return native::String_toUpperCase(stringOf(env, self));
}

// Unlike the functions above, this one and valueOf do not convert their receiver: toLowerCase
// called on the number 5 gives "5", but toString raises TypeError 1004. The name passed on becomes
// part of the message, so it must match the function.
String* String_classInit_prototype_toString(Atom self, MethodEnv* env)
{
    return ownStringValue(env, self, "String.prototype.toString");
}

String* String_classInit_prototype_valueOf(Atom self, MethodEnv* env)
{
    return ownStringValue(env, self, "String.prototype.valueOf");
}

} // namespace mvmplus::builtin::compiled
