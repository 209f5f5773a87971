// Members reached by name, by method-table entry and by declared name, and function calls.

#include "courseplayer/kit/Members.h"

#include "courseplayer/kit/Typed.h"

#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotObjects.h"

#include <algorithm>

namespace tapestry::kit {

using namespace mvmplus;

// ---- what the data names ----

Atom dynamicProperty(MethodEnv* env, Atom object, String* name) { return getPublicMember(env, object, name); }

// A literal name goes through the toplevel's public-property call, while the `String*` overload
// above builds its own multiname. Both look the name up as public.
Atom dynamicProperty(MethodEnv* env, Atom object, const char* name) { return getProperty(env, object, name); }

void setDynamicProperty(MethodEnv* env, Atom object, String* name, Atom value)
{
    setPublicMember(env, object, name, value);
}

void setDynamicProperty(MethodEnv* env, Atom object, const char* name, Atom value)
{
    setProperty(env, object, name, value);
}

bool hasDynamicProperty(MethodEnv* env, Atom object, String* name) { return hasPublicMember(env, object, name); }

bool hasDynamicProperty(MethodEnv* env, Atom object, const char* name)
{
    // The literal is interned as Latin-1, one character per byte, so names outside that range need
    // the `String*` overload.
    return hasPublicMember(env, object, env->core()->internStringLatin1(name));
}

// Unlike `dynamicProperty`, this answers undefined when the object is not an object at all or
// lacks the member.
Atom dynamicPropertyIfAny(MethodEnv* env, Atom object, const char* name) { return optionalMember(env, object, name); }

Atom callNamed(MethodEnv* env, Atom receiver, String* name, std::initializer_list<Atom> arguments)
{
    MvmCore* core = env->core();
    // The receiver takes slot 0 and the arguments follow, but the count given to `callProperty`
    // covers the arguments only: three arguments need four slots and are announced as 3.
    StackAtoms argv(core->gc(), arguments.size() + 1);
    argv[0] = receiver;
    std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
    // A name that comes from data may be any string, so it is interned before it goes into the
    // multiname.
    Multiname method(core->findPublicNamespace(), core->internString(name));
    Toplevel* top = env->toplevel();
    return top->callProperty(
        receiver, &method, static_cast<int32_t>(arguments.size()), argv.data(), top->toVTable(receiver));
}

Atom callNamed(MethodEnv* env, Atom receiver, const char* name, std::initializer_list<Atom> arguments)
{
    // `callMethod` interns the literal and comes back to the `String*` overload above, so both
    // forms end in the same call and this does not recurse.
    return callMethod(env, receiver, name, arguments);
}

// ---- members of a room above ----

Atom getAbove(MethodEnv* env, Atom object, const char* name) { return getProperty(env, object, name); }

void setAbove(MethodEnv* env, Atom object, const char* name, Atom value) { setProperty(env, object, name, value); }

bool hasAbove(MethodEnv* env, Atom object, const char* name)
{
    return hasPublicMember(env, object, env->core()->internStringLatin1(name));
}

Atom callAbove(MethodEnv* env, Atom receiver, const char* name, std::initializer_list<Atom> arguments)
{
    return callMethod(env, receiver, name, arguments);
}

// ---- by public name ----

Atom getProperty(MethodEnv* env, Atom object, const char* name)
{
    // The toplevel takes the plain C string, so no key is built here. `field`, `flag`, `textField`
    // and `getAbove` all read through this one line.
    return env->toplevel()->getPublicProperty(object, name);
}

void setProperty(MethodEnv* env, Atom object, const char* name, Atom value)
{
    env->toplevel()->setPublicProperty(object, name, value);
}

Atom callMethod(MethodEnv* env, Atom receiver, const char* name, std::initializer_list<Atom> arguments)
{
    return callNamed(env, receiver, env->core()->internStringLatin1(name), arguments);
}

Atom optionalMember(MethodEnv* env, Atom object, const char* name)
{
    // Optional data is often null or undefined, and this test answers undefined for it before any
    // look-up.
    if (!atomIsObject(object))
        return undefinedAtom;
    String* key = env->core()->internStringLatin1(name);
    // Presence is tested before the read, so a sealed object without the member gives undefined
    // where a plain read would raise an error. A member that holds undefined looks the same as a
    // missing one.
    return hasPublicMember(env, object, key) ? getPublicMember(env, object, key) : undefinedAtom;
}

bool hasPublicMember(MethodEnv* env, Atom object, String* name)
{
    MvmCore* core = env->core();
    Multiname key(core->findPublicNamespace(), core->internString(name));
    Toplevel* top = env->toplevel();
    // The vtable is derived from the atom, so the value is not unwrapped here. The read and the
    // write below work the same way, and the three must build the same key or a member could be
    // stored under one name and sought under another.
    return top->hasProperty(object, &key, top->toVTable(object));
}

Atom getPublicMember(MethodEnv* env, Atom object, String* name)
{
    MvmCore* core = env->core();
    Multiname key(core->findPublicNamespace(), core->internString(name));
    Toplevel* top = env->toplevel();
    return top->lookupGetProperty(object, &key, top->toVTable(object));
}

void setPublicMember(MethodEnv* env, Atom object, String* name, Atom value)
{
    MvmCore* core = env->core();
    Multiname key(core->findPublicNamespace(), core->internString(name));
    Toplevel* top = env->toplevel();
    top->lookupSetProperty(object, &key, value, top->toVTable(object));
}

std::vector<Atom> keysOf(MethodEnv* env, Atom object)
{
    std::vector<Atom> names;
    if (!atomIsObject(object))
        return names;
    // Enumeration starts from index 0, and a result of 0 means there is nothing left, so real
    // positions are above 0. If `nextIndex` gives 1, then 4, then 0, two names are collected;
    // positions need not be consecutive.
    for (int32_t index = nextIndex(env, object, 0); index > 0; index = nextIndex(env, object, index))
        names.push_back(nextName(env, object, index));
    // The names are gathered in full before returning, so a caller may add or delete members of
    // the object while walking them.
    return names;
}

Atom field(MethodEnv* env, const BaseObject* self, const char* name) { return getProperty(env, self->toAtom(), name); }

void setField(MethodEnv* env, const BaseObject* self, const char* name, Atom value)
{
    setProperty(env, self->toAtom(), name, value);
}

// The value is converted by the script rules for booleans: undefined, null, 0, NaN and the empty
// string count as false. A missing member of a dynamic object thus reads as an unset flag.
bool flag(MethodEnv* env, Atom object, const char* name) { return atomToBoolean(getProperty(env, object, name)); }

std::u16string textField(MethodEnv* env, Atom object, const char* name)
{
    Atom value = getProperty(env, object, name);
    // A value that counts as nothing becomes empty text without being passed to `textOf`, so the
    // caller cannot tell it from a member holding an empty string.
    return isNothing(value) ? std::u16string() : textOf(env, value);
}

// ---- by entry and declared name ----

Atom callVirtual(MethodEnv* env, Atom receiver, uint32_t dispatchId, std::initializer_list<Atom> arguments)
{
    MethodFrame frame(env->core(), env);
    StackAtoms argv(env->core()->gc(), arguments.size() + 1);
    argv[0] = receiver;
    std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
    // The entry is taken from the receiver's own vtable, so an override runs. The id must come
    // from the receiver's class or one of its bases; in an unrelated class it would select some
    // other method.
    return env->toplevel()
        ->toVTable(receiver)
        ->requireMethodEnv(dispatchId)
        ->coerceEnter(static_cast<int32_t>(arguments.size()), argv.data());
}

Atom callBase(MethodEnv* env, BaseObject* self, uint32_t dispatchId, std::initializer_list<Atom> arguments)
{
    StackAtoms argv(env->core()->gc(), arguments.size() + 1);
    // Slot 0 is left unwritten here, since `self` is handed to `callBaseEntry` separately from the
    // argument array.
    std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
    return detail::callBaseEntry(env, self, dispatchId, static_cast<int32_t>(arguments.size()), argv.data());
}

Atom declaredMember(MethodEnv* env, BaseObject* self, uint32_t classNumber, const char* name)
{
    MethodFrame frame(env->core(), env);
    Traits* traits = env->method()->pool()->getClassTraits(classNumber)->instanceTraits();
    // The name carries the namespace the given class declared it under, which lets protected and
    // private members be read. The class number belongs to the running method's library, and
    // `self` should be an instance of that class.
    Multiname member = builtin::declaredName(env->core(), traits, name);
    return env->toplevel()->lookupGetProperty(self->toAtom(), &member, self->vtable());
}

// ---- functions ----

Atom callFunction(MethodEnv* env, Atom function)
{
    // Calling `call` by name on a value that is not an object is done for the error it raises, as
    // there is no function object to unwrap below.
    if (!atomIsObject(function))
        callMethod(env, function, "call");
    // Slot 0 is the `this` value. It is null because a bound method keeps the receiver it was
    // bound to, and a plain function called this way is given no object of its own.
    Atom argv[1] = { nullObjectAtom };
    return atomObject(function)->call(0, argv);
}

Atom callFunction(MethodEnv* env, Atom function, std::initializer_list<Atom> arguments)
{
    if (!atomIsObject(function))
        callMethod(env, function, "call");
    // The layout is the same as for a method call, with null standing where the receiver would be:
    // one argument takes two slots and is counted as 1.
    StackAtoms argv(env->core()->gc(), arguments.size() + 1);
    argv[0] = nullObjectAtom;
    std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
    return atomObject(function)->call(static_cast<int32_t>(arguments.size()), argv.data());
}

} // namespace tapestry::kit
