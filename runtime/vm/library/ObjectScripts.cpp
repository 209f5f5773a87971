// Compiled bodies of Object and Class: their constructors and class initialisers, Object's builtin
// methods and the functions Object._init puts on Object.prototype.

#include "generated/builtin/BuiltinLibrary/Class.h"
#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "generated/builtin/BuiltinLibrary/Object.h"
#include "runtime/vm/builtins/ClassClass.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/ObjectClass.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotFunctions.h"
#include "runtime/vm/support/AotObjects.h"
#include "runtime/vm/support/AotPropertyAccess.h"

#include <initializer_list>

namespace mvmplus::builtin::compiled {

namespace {

// Object's class object as its natives take it.
ObjectClass* objectClassOf(MethodEnv* env) { return static_cast<ObjectClass*>(env->toplevel()->objectClass()); }

// Calls the receiver's own builtin method `dispatchId` with one argument, through the method table
// that serves the receiver, so that a class overriding it answers for itself.
bool callOwnMethod(MethodEnv* env, uint32_t dispatchId, Atom self, Atom argument)
{
    MethodFrame frame(env->core(), env);
    MethodEnv* method = aotMethodOfAtom(&frame, dispatchId, self);
    Atom argv[2] = { self, argument };
    return method->coerceEnter(1, argv) == trueAtom;
}

} // namespace

// Object has no base constructor to call.
void Object_constructor(Atom, MethodEnv*) { }

void Object_classInit(ObjectClass* self, MethodEnv* env)
{
    self->m_slots.length = 1;
    MethodFrame frame(env->core(), env);
    initClassLength(&frame, self, 1);
}

void Object_static_init(ObjectClass*, MethodEnv*) { }

bool Object_isPrototypeOf(Atom self, Atom V, MethodEnv* env)
{
    return native::Object_static__isPrototypeOf(objectClassOf(env), self, V);
}

// The name is String(V) with null and undefined kept as the null string, which the native reads
// as the name "null".
bool Object_hasOwnProperty(Atom self, Atom V, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return native::Object_static__hasOwnProperty(objectClassOf(env), self, aotCoerceString(&frame, V));
}

bool Object_propertyIsEnumerable(Atom self, Atom V, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return native::Object_static__propertyIsEnumerable(objectClassOf(env), self, aotCoerceString(&frame, V));
}

// Makes every enumerable property of the prototype itself (not of its delegates) not enumerable.
void Object_static__dontEnumPrototype(ObjectClass* self, Atom proto, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    for (int32_t index = nextIndex(env, proto, 0); index > 0; index = nextIndex(env, proto, index)) {
        String* name = aotToString(&frame, aotNextName(&frame, proto, index));
        native::Object_static__setPropertyIsEnumerable(self, proto, name, false);
    }
}

// Gives Object.prototype its functions, each closing over the Object class and this method's
// activation, then makes them not enumerable.
void Object_static__init(ObjectClass* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    BaseObject* objectClass = self;
    BaseObject* activation = aotNewActivation(env);
    Multiname prototypeName = publicName(env, "prototype");
    Atom prototype = aotGetProperty(&frame, &prototypeName, objectClass->toAtom());
    if (atomIsNullOrUndefined(prototype))
        aotThrowNullOrUndefined(env, prototype);

    Traits* scopeTypes[2] = { objectClass->traits(), activation->traits() };
    const Atom values[2] = { objectClass->toAtom(), activation->toAtom() };
    auto store = [&](uint32_t methodId, std::initializer_list<const char*> names) {
        Atom function = aotNewFunction(env, methodId, scopeTypes, 0, 2, values)->toAtom();
        for (const char* text : names) {
            Multiname name = publicName(env, text);
            aotSetProperty(&frame, &name, prototype, function);
        }
    };
    store(MethodId::Object_static__init_prototype_hasOwnProperty, { "hasOwnProperty" });
    store(MethodId::Object_static__init_prototype_propertyIsEnumerable, { "propertyIsEnumerable" });
    store(MethodId::Object_static__init_prototype_setPropertyIsEnumerable, { "setPropertyIsEnumerable" });
    store(MethodId::Object_static__init_prototype_isPrototypeOf, { "isPrototypeOf" });
    store(MethodId::Object_static__init_prototype_toString, { "toLocaleString", "toString" });
    store(MethodId::Object_static__init_prototype_valueOf, { "valueOf" });

    Multiname dontEnum = declaredName(env->core(), objectClass->traits(), "_dontEnumPrototype");
    Atom argv[2] = { objectClass->toAtom(), prototype };
    aotCallProperty(&frame, &dontEnum, 2, argv);
}

bool Object_static__init_prototype_hasOwnProperty(Atom self, Atom V, MethodEnv* env)
{
    return callOwnMethod(env, Dispatch::Object_hasOwnProperty, self, V);
}

bool Object_static__init_prototype_propertyIsEnumerable(Atom self, Atom V, MethodEnv* env)
{
    return callOwnMethod(env, Dispatch::Object_propertyIsEnumerable, self, V);
}

void Object_static__init_prototype_setPropertyIsEnumerable(Atom self, String* name, bool enumerable, MethodEnv* env)
{
    native::Object_static__setPropertyIsEnumerable(objectClassOf(env), self, name, enumerable);
}

bool Object_static__init_prototype_isPrototypeOf(Atom self, Atom V, MethodEnv* env)
{
    return callOwnMethod(env, Dispatch::Object_isPrototypeOf, self, V);
}

// Serves as both toString and toLocaleString.
String* Object_static__init_prototype_toString(Atom self, MethodEnv* env)
{
    return native::Object_static__toString(objectClassOf(env), self);
}

Atom Object_static__init_prototype_valueOf(Atom self, MethodEnv*) { return self; }

// Object's constructor, which Class's would call, does nothing.
void Class_constructor(ClassClosure*, MethodEnv*) { }

void Class_classInit(ClassClass* self, MethodEnv* env)
{
    self->m_slots.length = 1;
    MethodFrame frame(env->core(), env);
    initClassLength(&frame, self, 1);
}

} // namespace mvmplus::builtin::compiled
