/*
 * Finds the scope object that holds a name by walking outward from the innermost scope and
 * stopping at the first hit. findProperty covers the running method's stack and then the captured
 * chain, asking types for ordinary scopes and also live objects for with-scopes. The outermost
 * entry is kept back for findGlobalProperty, which prefers a defining script's global to the
 * scope's own object. Failure to find a name is judged after all these steps, and raises an error
 * if the caller is strict.
 */
#include "runtime/vm/support/AotScopeLookup.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/support/AotDefinitions.h"

#include <algorithm>

namespace mvmplus {

namespace {

bool boundIn(Toplevel* toplevel, Traits* traits, const Multiname* name)
{
    // Null traits stand for a null or undefined scope value (see traitsOfValue) and bind nothing,
    // so the search moves on past such an entry.
    return traits && toplevel->getBinding(traits, name) != kBindNone;
}

Traits* traitsOfValue(Toplevel* toplevel, Atom value)
{
    if (atomIsObject(value))
        return atomObject(value)->traits();
    return atomIsNullOrUndefined(value) ? nullptr : toplevel->traitsOfAtom(value);
}

// A with-scope holds the name when its type binds it, or it or one of its delegates (for a
// primitive: its class's prototype and on) binds it or has it as a property.
bool foundInWithScope(Toplevel* toplevel, Atom value, const Multiname* name)
{
    if (atomIsNullOrUndefined(value))
        return false;
    // A primitive's own type is tested here because the loop below starts at its class's
    // prototype. For an object, the loop's first pass covers its type.
    if (!atomIsObject(value) && boundIn(toplevel, toplevel->traitsOfAtom(value), name))
        return true;
    BaseObject* first = atomIsObject(value) ? atomObject(value) : toplevel->prototypeOfAtom(value);
    for (BaseObject* object = first; object; object = object->delegate()) {
        if (boundIn(toplevel, object->traits(), name) || object->hasMultinameProperty(name))
            return true;
    }
    return false;
}

} // namespace

Atom findGlobalProperty(MethodEnv* env, Atom global, const Multiname* name)
{
    Toplevel* toplevel = env->toplevel();
    // A wildcard name or namespace does not identify one definition, so the script search is
    // skipped and the global object alone is asked.
    if (!name->isAnyName() && !name->isAnyNamespace()) {
        MethodEnv* scriptEnv
            = env->core()->domainMgr()->findScriptEnvForPool(env->method()->pool(), env->domainEnv(), *name);
        // The marker must be ruled out before the pointer is used as an environment. The error is
        // raised for non-strict searches too.
        if (scriptEnv == DomainMgr::ambiguousScriptEnv())
            toplevel->throwReferenceError(kErrorAmbiguousBinding, *name);
        if (scriptEnv && scriptEnv->isScriptEnv())
            return static_cast<ScriptEnv*>(scriptEnv)->ensureGlobal()->toAtom();
    }
    if (atomIsNullOrUndefined(global))
        return nullObjectAtom;
    BaseObject* first = atomIsObject(global) ? atomObject(global) : toplevel->prototypeOfAtom(global);
    for (BaseObject* object = first; object; object = object->delegate()) {
        // The result is the global scope itself even when a delegate holds the property, so the
        // caller's access starts from the scope object.
        if (object->hasMultinameProperty(name))
            return global;
    }
    return nullObjectAtom;
}

Atom findProperty(MethodEnv* env, const ScopeChain* outer, const Atom* scopes, int32_t depth, const Multiname* name,
    bool strict, int32_t withBase)
{
    Toplevel* toplevel = env->toplevel();
    int32_t top = depth - 1;
    if (withBase >= 0) {
        for (int32_t i = top; i >= withBase; --i) {
            if (foundInWithScope(toplevel, scopes[i], name))
                return scopes[i];
        }
        // With depth 4 and withBase 2, entries 3 and 2 were searched as with-scopes and top
        // becomes min(3, 1) = 1, so the next loop takes entry 1. The min keeps top inside the
        // stack when withBase lies above it.
        top = std::min(top, withBase - 1);
    }
    // Entry 0 is left out: without captured scopes it is the global scope and is handled last.
    for (int32_t i = top; i >= 1; --i) {
        if (boundIn(toplevel, traitsOfValue(toplevel, scopes[i]), name))
            return scopes[i];
    }

    int32_t captured = outer ? outer->size() : 0;
    const ScopeTypeChain* types = outer ? outer->typeChain() : nullptr;
    // With captured scopes, the stack's bottom entry is an ordinary scope. Its type comes from the
    // type chain if that has an entry past the captured ones: with 2 captured and 3 entries,
    // entryTraits(2). Otherwise the value's own type is used.
    if (captured > 0 && depth > 0) {
        Traits* bottomType = types && types->entryCount() > captured ? types->entryTraits(captured)
                                                                     : traitsOfValue(toplevel, scopes[0]);
        if (boundIn(toplevel, bottomType, name))
            return scopes[0];
    }
    // Captured entry 0 is the global scope, so the loop ends at 1 and leaves it to the step below.
    for (int32_t i = captured - 1; i >= 1; --i) {
        Atom value = outer->value(i);
        bool found = types->isWithEntry(i) ? foundInWithScope(toplevel, value, name)
                                           : boundIn(toplevel, types->entryTraits(i), name);
        if (found)
            return value;
    }

    // Attribute names are not looked up in the global scope. For other names that scope is the
    // outermost captured one, else the bottom of the stack, else undefined when both are empty.
    if (!name->isAttribute()) {
        Atom global = captured > 0 ? outer->value(0) : depth > 0 ? scopes[0] : undefinedAtom;
        Atom found = findGlobalProperty(env, global, name);
        if (!atomIsNull(found))
            return found;
        if (strict)
            toplevel->throwReferenceError(kErrorVariableNotDefined, *name);
        return global;
    }
    if (strict)
        toplevel->throwReferenceError(kErrorVariableNotDefined, *name);
    return undefinedAtom;
}

Atom aotFindPropStrict(
    MethodFrame*, const Multiname* name, MethodEnv* env, int32_t withBase, int32_t depth, const Atom* scopes)
{
    return findProperty(env, env->scope(), scopes, depth, name, true, withBase);
}

} // namespace mvmplus
