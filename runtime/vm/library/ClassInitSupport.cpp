// The steps the class initialisers of the builtin library share: class constants, prototype
// functions, and errors raised through Error.throwError.

#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotDefinitions.h"
#include "runtime/vm/support/AotFunctions.h"
#include "runtime/vm/support/AotPropertyAccess.h"

namespace mvmplus::builtin {

// The namespace comes from the pool of the running method, so the name is public as seen by the
// library that env belongs to.
Multiname publicName(MethodEnv* env, const char* text)
{
    return Multiname(env->method()->pool()->publicNamespace(), env->core()->internConstantString(text));
}

// Opens a frame of its own for callers that have only a MethodEnv, as the conversion can run
// script code such as an object's toString.
String* stringOf(MethodEnv* env, Atom value)
{
    MethodFrame frame(env->core(), env);
    return aotToString(&frame, value);
}

// Uses the initialising store, since a class's length is a constant. The number is boxed here, so
// callers pass it plain.
void initClassLength(MethodFrame* frame, BaseObject* cls, int32_t length)
{
    Multiname name = publicName(frame->env(), "length");
    aotInitProperty(frame, &name, cls->toAtom(), integerAtom(length));
}

Atom readPrototype(MethodFrame* frame, BaseObject* cls)
{
    Multiname name = publicName(frame->env(), "prototype");
    Atom prototype = aotGetProperty(frame, &name, cls->toAtom());
    // Raising here lets the callers use the returned prototype without a check of their own.
    if (atomIsNullOrUndefined(prototype))
        aotThrowNullOrUndefined(frame->env(), prototype);
    return prototype;
}

// Makes one function object and stores it under every name in the list, so several names in one
// call are aliases of the same function. Separate calls give separate functions.
void setPrototypeFunction(
    MethodFrame* frame, BaseObject* cls, Atom prototype, uint32_t methodId, std::initializer_list<const char*> names)
{
    // The function's captured scope has a single entry, the class. The two arrays run in parallel:
    // the traits at index 0 describe the value at index 0.
    Traits* scopeTypes[1] = { cls->traits() };
    const Atom values[1] = { cls->toAtom() };
    Atom function = aotNewFunction(frame->env(), methodId, scopeTypes, 0, 1, values)->toAtom();
    for (const char* text : names) {
        Multiname name = publicName(frame->env(), text);
        aotSetProperty(frame, &name, prototype, function);
    }
}

// Hands the work to a method declared on the Object class. It covers the properties present at the
// time of the call, so class initialisers make it their last step.
void dontEnumPrototype(MethodFrame* frame, Atom prototype)
{
    ClassClosure* objectClass = frame->env()->toplevel()->objectClass();
    Multiname name = declaredName(frame->env()->core(), objectClass->traits(), "_dontEnumPrototype");
    // The first atom is the receiver and is included in the count of 2, unlike with coerceEnter,
    // whose count leaves the receiver out.
    Atom argv[2] = { objectClass->toAtom(), prototype };
    aotCallProperty(frame, &name, 2, argv);
}

void setPublicProperty(MethodFrame* frame, Atom receiver, const char* name, Atom value)
{
    Multiname property = publicName(frame->env(), name);
    aotSetProperty(frame, &property, receiver, value);
}

namespace {

// A class of the library read through its definition, as compiled code names a class: the script
// that defines it runs first when it has not yet.
Atom definedClass(MethodFrame* frame, uint32_t classNumber)
{
    // The class number leads to the instance traits, which carry the namespace and name under
    // which the class is defined.
    Traits* instanceTraits = frame->env()->method()->pool()->getClassTraits(classNumber)->instanceTraits();
    Multiname name(instanceTraits->ns(), instanceTraits->name());
    // The lookup gives the global object that holds the definition; the class itself is then read
    // from it as a property.
    BaseObject* global = findDefinition(frame->env(), &name);
    return aotGetProperty(frame, &name, global->toAtom());
}

} // namespace

// Calls Error.throwError with the error class, the id and the texts. For
// Boolean.prototype.toString on a wrong receiver, argv has 3 + 1 = 4 atoms: Error as receiver,
// TypeError, the id and the method name.
void raiseThroughThrowError(
    MethodFrame* frame, uint32_t errorClass, uint32_t id, std::initializer_list<const char*> texts)
{
    MvmCore* core = frame->env()->core();
    Atom error = definedClass(frame, ClassNumber::Error);
    // The atom is unpacked as an object further down to reach its traits, so anything that is not
    // an object has to stop here.
    if (!atomIsObject(error))
        aotThrowNullOrUndefined(frame->env(), error);
    StackAtoms argv(core->gc(), 3 + texts.size());
    argv[0] = error;
    argv[1] = definedClass(frame, errorClass);
    argv[2] = uintAtom(core, id);
    // Indexes 0 to 2 are taken by the receiver, the error class and the id; the texts follow in
    // the order given.
    size_t next = 3;
    for (const char* text : texts)
        argv[next++] = stringAtom(core->internConstantString(text));
    Multiname name = declaredName(core, atomObject(error)->traits(), "throwError");
    aotCallProperty(frame, &name, static_cast<int32_t>(argv.size()), argv.data());
}

} // namespace mvmplus::builtin
