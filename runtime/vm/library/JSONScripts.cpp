// Compiled bodies of JSON and of its internal Walker: argument checks, the gap and the property
// list of stringify, and the reviver pass of parse. The natives parseCore and
// stringifySpecializedToString do the text work.

#include "generated/builtin/BuiltinLibrary/Ids/SyntaxError.h"
#include "generated/builtin/BuiltinLibrary/Ids/TypeError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Walker.h"
#include "generated/builtin/BuiltinLibrary/JSON.h"
#include "generated/builtin/BuiltinLibrary/Walker.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/JSONClass.h"
#include "runtime/vm/builtins/WalkerClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotPropertyAccess.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::builtin::compiled {

namespace {

// Limits both forms of the gap. The literal of spaces in gapOf must be at least this long.
constexpr int32_t kMaxGap = 10;

// The public name of a text known at run time (interned), in the method's pool.
Multiname publicNameOf(MethodEnv* env, String* text)
{
    return Multiname(env->method()->pool()->publicNamespace(), env->core()->internString(text));
}

// The gap of stringify's space argument: a string cut to 10 characters, or as many spaces as the
// number's integer part says (at most 10; none for 0, negative numbers and NaN).
String* gapOf(MvmCore* core, Atom space)
{
    // A string of 14 characters keeps its first 10; one of 10 or fewer is returned as it is.
    if (atomIsString(space)) {
        String* text = atomString(space);
        return text->length() <= kMaxGap ? text : text->substring(0, kMaxGap);
    }
    if (atomIsNumber(space)) {
        // Compared before converting: NaN fails every comparison and gives no indentation.
        double count = std::floor(atomNumberValue(space));
        // The upper limit is tested before the cast, so infinity or a huge number never reaches
        // the conversion to int32_t. For example 3.7 gives 3 spaces, 25 gives 10, and 0.5 and -2
        // give none.
        int32_t length = count >= kMaxGap ? kMaxGap : count > 0 ? static_cast<int32_t>(count) : 0;
        return core->internConstantString("          ")->substring(0, length);
    }
    // Any other kind of value, null and undefined included, means no indentation.
    return core->emptyString();
}

// Raises the error through Error.throwError, as the script does.
[[noreturn]] void raise(MethodEnv* env, uint32_t errorClass, int32_t id)
{
    // The two throws at the end keep the promise not to return, should the call through throwError
    // come back. SyntaxError is told apart; every other class ends as a TypeError.
    MethodFrame frame(env->core(), env);
    raiseThroughThrowError(&frame, errorClass, static_cast<uint32_t>(id), {});
    if (errorClass == ClassNumber::SyntaxError)
        env->toplevel()->throwSyntaxError(id);
    env->toplevel()->throwTypeError(id);
}

} // namespace

void JSON_constructor(BaseObject*, MethodEnv*) { }

// as3ns has its declared value, the builtin namespace, before the body runs.
void JSON_classInit(JSONClass*, MethodEnv*) { }

// Without a reviver the parsed value is returned directly. With one, a Walker is built around the
// reviver and the whole result is walked from the root.
Atom JSON_static_parse(JSONClass* self, String* text, FunctionObject* reviver, MethodEnv* env)
{
    if (!text)
        raise(env, ClassNumber::SyntaxError, kErrorJsonInvalidInput);
    Atom result = native::JSON_static_parseCore(self, text);
    if (!reviver)
        return result;
    MethodFrame frame(env->core(), env);
    Toplevel* toplevel = env->toplevel();
    ClassClosure* walkerClass = toplevel->builtinClass(ClassNumber::Walker);
    // Entry 0 is the class being constructed, and the count of 2 passed below includes it.
    Atom argv[2] = { walkerClass->toAtom(), functionValue(reviver)->toAtom() };
    Atom walker = aotConstruct(&frame, argv[0], 2, argv);
    // The walk reads a value from a holder by name, so the root needs a holder too. This temporary
    // object stores it under the empty name, which is also the key the reviver receives for the
    // root.
    BaseObject* holder = atomObject(toplevel->objectClass()->newInstance());
    String* empty = env->core()->emptyString();
    holder->setAtomProperty(stringAtom(empty), result);
    // The reviver's answer for the root is returned as it is, even undefined, as there is no
    // member to delete at this level.
    return Walker_walk(static_cast<WalkerObject*>(atomObject(walker)), holder->toAtom(), empty, env);
}

// The replacer picks at most one of `list` and `function`: an array becomes a property list, a
// function is passed on, and null or undefined leaves both null. Anything else raises a TypeError
// before any text is made.
String* JSON_static_stringify(JSONClass* self, Atom value, Atom replacer, Atom space, MethodEnv* env)
{
    Toplevel* toplevel = env->toplevel();
    ArrayObject* list = nullptr;
    FunctionObject* function = nullptr;
    if (!atomIsNullOrUndefined(replacer)) {
        // Stays null for primitive replacers, so the function test below is not made on them and
        // they end in the error.
        BaseObject* object = atomIsObject(replacer) ? atomObject(replacer) : nullptr;
        if (ArrayObject* array = ArrayObject::asArray(replacer))
            list = JSON_static_computePropertyList(self, array, env);
        else if (object && toplevel->isFunctionObject(object))
            function = reinterpret_cast<FunctionObject*>(object);
        else
            raise(env, ClassNumber::TypeError, kErrorJsonInvalidReplacer);
    }
    return native::JSON_static_stringifySpecializedToString(self, value, list, function, gapOf(env->core(), space));
}

// Collects the property names from an array replacer, keeping the first occurrence of each in
// order. Elements that are neither strings nor numbers are ignored: ["a", 1, "1", true, "a"] gives
// ["a", "1"].
ArrayObject* JSON_static_computePropertyList(JSONClass*, ArrayObject* r, MethodEnv* env)
{
    MvmCore* core = env->core();
    Toplevel* toplevel = env->toplevel();
    ArrayObject* result = ArrayClass::of(toplevel)->newArrayWithCapacity(0);
    // Used as a set: each name already taken is a property with the value true.
    BaseObject* seen = atomObject(toplevel->objectClass()->newInstance());
    uint32_t length = r->getLength();
    for (uint32_t i = 0; i < length; ++i) {
        // Holes are skipped.
        if (!r->hasUintProperty(i))
            continue;
        Atom element = r->getUintProperty(i);
        String* name = nullptr;
        if (atomIsString(element))
            name = atomString(element);
        else if (atomIsNumber(element))
            name = atomToString(core, element);
        else
            continue;
        // Interned so that equal texts held by different String objects meet under the same key.
        Atom key = stringAtom(core->internString(name));
        // Compared with the true atom itself, so any other value found under the key does not
        // count as seen.
        if (seen->getAtomProperty(key) == trueAtom)
            continue;
        seen->setAtomProperty(key, trueAtom);
        result->setUintProperty(result->getLength(), stringAtom(name));
    }
    return result;
}

void Walker_constructor(WalkerObject* self, FunctionObject* reviver, MethodEnv*) { self->setReviver(reviver); }

void Walker_classInit(WalkerClass*, MethodEnv*) { }

// Visits members before the value that holds them, then asks the reviver about the value itself.
// For {"a":[1,2]} the reviver is called with the keys "0", "1", "a" and finally the root's empty
// name.
Atom Walker_walk(WalkerObject* self, Atom holder, String* name, MethodEnv* env)
{
    // The recursion is as deep as the parsed data is nested, so the stack is checked at each
    // level.
    MvmCore::checkStack();
    MvmCore* core = env->core();
    Toplevel* toplevel = env->toplevel();
    MethodFrame frame(core, env);
    // A null name reads the property "null", although the reviver below is still handed the name
    // as it was passed.
    Multiname property = publicNameOf(env, name ? name : core->builtinString(kStrNull));
    Atom value = aotGetProperty(&frame, &property, holder);
    // Stores the reviver's answer for a member, or deletes the member when it is undefined.
    auto revise = [&](Atom object, String* key) {
        // The recursive call reads the member from `object` and returns the reviver's answer
        // without storing it; storing or deleting is done here, by the parent.
        Atom revised = Walker_walk(self, object, key, env);
        Multiname member = publicNameOf(env, key);
        if (atomIsUndefined(revised))
            toplevel->deleteProperty(object, &member, toplevel->toVTable(object));
        else
            aotSetProperty(&frame, &member, object, revised);
    };
    if (ArrayObject* array = ArrayObject::asArray(value)) {
        // Read once, before any reviver call, so elements appended during the walk are not
        // visited.
        uint32_t length = array->getLength();
        for (uint32_t i = 0; i < length; ++i)
            revise(value, core->internUint(i));
    } else if (atomIsObject(value)) {
        BaseObject* object = atomObject(value);
        Multiname hasOwnProperty = publicName(env, "hasOwnProperty");
        for (int32_t index = object->nextNameIndex(0); index > 0; index = object->nextNameIndex(index)) {
            String* key = stringOf(env, object->nextName(index));
            Atom argv[2] = { value, stringAtom(key) };
            // The first key the value does not report as its own ends the loop over members; it is
            // not merely skipped.
            if (!aotToBoolean(&frame, aotCallProperty(&frame, &hasOwnProperty, 2, argv)))
                break;
            revise(value, key);
        }
    }
    // Checked only after the members, so a walker without a reviver raises at the first value
    // whose members are done.
    BaseObject* reviver = functionValue(self->m_slots.reviver);
    if (!reviver)
        aotThrowNullOrUndefined(env, nullObjectAtom);
    // Entry 0 is the receiver, so the reviver sees the holder as `this`. The count of 2 leaves it
    // out, unlike in the aotCallProperty call above. Members were revised in place, so `value`
    // already shows the changes.
    Atom argv[3] = { holder, stringAtom(name), value };
    return reviver->call(2, argv);
}

} // namespace mvmplus::builtin::compiled
