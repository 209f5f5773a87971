#pragma once

#include "generated/builtin/BuiltinLibrary/Function.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Function.h"
#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "generated/builtin/BuiltinLibrary/Object.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/support/AotClassCreation.h"
#include "runtime/vm/support/AotFunctions.h"

#include <vector>

namespace mvmplus::test {

// Array's class in the booted builtin library (for tests and benchmarks, no test framework). The
// bodies of Function that start-up needs and Object's _dontEnumPrototype get small stand-ins, so
// that what is measured or tested is Array's own code; Array is then made on Object in the entry
// script's scope.
struct BootedArrayClass {
    // Before initToplevel.
    static void installStandIns(PoolObject* pool)
    {
        pool->getMethodInfo(builtin::MethodId::Function_static_createEmptyFunction)->setInvoker(emptyFunction);
        pool->getClassTraits(builtin::ClassNumber::Function)->init()->setInvoker(doNothing);
        pool->getMethodInfo(builtin::MethodId::Object_static__dontEnumPrototype)->setInvoker(hidePrototype);
    }
    // Makes Array (its class initialiser runs) and defines it in the entry script's global object.
    static ArrayClass* define(Toplevel* toplevel)
    {
        MethodEnv* scriptEnv = toplevel->builtinClasses()->scriptEnv();
        BaseObject* global = static_cast<ScriptEnv*>(scriptEnv)->global();
        ClassClosure* objectClass = toplevel->objectClass();
        Traits* scopeTypes[2] = { global->traits(), objectClass->traits() };
        Atom values[2] = { global->toAtom(), objectClass->toAtom() };
        ClassClosure* made = aotNewClass(scriptEnv, builtin::ClassNumber::Array, scopeTypes, objectClass, 0, 2, values);
        Traits* instanceTraits = made->ivtable()->traits();
        Multiname name(instanceTraits->ns(), instanceTraits->name());
        toplevel->initProperty(scriptEnv, global->toAtom(), &name, made->toAtom(), global->vtable());
        return dynamic_cast<ArrayClass*>(made);
    }

    static Atom emptyFunction(MethodEnv* env, int32_t, Atom*)
    {
        return aotNewFunction(
            env, builtin::MethodId::Function_static_createEmptyFunction_emptyFunction, nullptr, 0, 0, nullptr)
            ->toAtom();
    }
    static Atom doNothing(MethodEnv*, int32_t, Atom*) { return undefinedAtom; }
    // _dontEnumPrototype(prototype): the prototype's own properties become not enumerable.
    static Atom hidePrototype(MethodEnv*, int32_t, Atom* argv)
    {
        BaseObject* prototype = atomObject(argv[1]);
        std::vector<Atom> names;
        for (int32_t i = prototype->nextNameIndex(0); i > 0; i = prototype->nextNameIndex(i))
            names.push_back(prototype->nextName(i));
        for (Atom name : names)
            prototype->setAtomPropertyIsEnumerable(name, false);
        return undefinedAtom;
    }
};

} // namespace mvmplus::test
