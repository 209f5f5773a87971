/*
 * Creates class objects at run time. aotNewClass looks up the class traits, records their scope
 * shapes if they have none yet, and hands over to newClass. That function checks the base, builds
 * a VTable and a scope chain each for the instances and the class, makes the class object and runs
 * the initialiser last. The two scopes are nested: the instance scope extends the class scope,
 * which extends the outer one.
 */
#include "runtime/vm/support/AotClassCreation.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <optional>

namespace mvmplus {

namespace {

// Accepts a missing base only when the instance traits expect none. Traits are compared by
// identity, so even a subclass of the expected base is refused. The last test reads base without a
// null check, relying on the TypeError throw above it not to return. Which VerifyError is raised
// depends on whether the error classes are ready.
void checkBase(Toplevel* toplevel, Traits* instanceTraits, ClassClosure* base)
{
    Traits* expected = instanceTraits->base();
    if (expected && !base)
        toplevel->throwTypeError(kErrorNullObjectAccess);
    if (!expected && !base)
        return;
    if (!expected || base->ivtable()->traits() != expected)
        toplevel->throwVerifyError(toplevel->errorClassesReady() ? kErrorNewClassWrongBase : kErrorCorruptAbcData);
}

} // namespace

ClassClosure* newClass(
    MethodEnv* env, Traits* classTraits, ClassClosure* base, const ScopeChain* outer, const Atom* values)
{
    MvmCore* core = env->core();
    Toplevel* toplevel = env->toplevel();
    // Held in an optional so that the frame exists only with a sampler, yet lasts until the
    // function returns, initialiser included.
    std::optional<CallStackNode> samplerFrame;
    if (core->sampler())
        samplerFrame.emplace(core, pseudoFrameName(core, "[newclass]"));

    Traits* instanceTraits = classTraits->instanceTraits();
    // Object and Class already exist in the toplevel, so they are returned before the base check.
    if (instanceTraits == core->builtinTraits().objectTraits)
        return toplevel->objectClass();
    if (instanceTraits == core->builtinTraits().classTraits)
        return toplevel->classClass();
    checkBase(toplevel, instanceTraits, base);

    tbgc::GC* gc = core->gc();
    VTable* ivtable = core->newVTable(instanceTraits, base ? base->ivtable() : nullptr, toplevel);
    // The base's VTable may still carry its lazy-prototype procedure (no instance of the base made
    // yet): the subclass takes the base's real creator, so the instances of a native class's
    // subclass are that native class's objects, and a subclass of a class that refuses instances
    // refuses them too. A base whose class object makes its values itself passes nothing on.
    if (CreateInstanceProc inherited = base ? base->instanceCreator() : nullptr;
        inherited && inherited != ClassClosure::cannotCreateInstance)
        ivtable->setCreateInstanceProc(inherited);
    // The class object is itself an instance of Class, hence Class's instance VTable as the base.
    VTable* cvtable = core->newVTable(classTraits, toplevel->classClass()->ivtable(), toplevel);
    Namespace* defaultNamespace = core->defaultXmlNamespace();
    PoolEnv* poolEnv = outer->abcEnv();
    ScopeChain* classScope
        = ScopeChain::newChain(gc, cvtable, poolEnv, classTraits->init()->declaringScope(), outer, defaultNamespace);
    // The outer values come with the chain; only the added slots are filled. With an outer size of
    // 2 and a class scope of 5, values[0] to values[2] go to slots 2 to 4, so `values` must hold
    // that many.
    for (int32_t i = outer->size(); i < classScope->size(); ++i)
        classScope->storeValue(i, values[i - outer->size()]);
    ScopeChain* instanceScope = ScopeChain::newChain(
        gc, ivtable, poolEnv, instanceTraits->init()->declaringScope(), classScope, defaultNamespace);
    ivtable->link(instanceScope);
    cvtable->setIvtable(ivtable);
    cvtable->link(classScope);

    ClassFactory factory = cvtable->createClassClosureProc();
    ClassClosure* cls = factory ? factory(cvtable) : ClassClosure::newClassClosure(cvtable);
    // A class object may have no prototype, in which case there is nothing to link.
    if (BaseObject* prototype = cls->prototype()) {
        if (base)
            prototype->setDelegate(base->prototype());
        cls->linkPrototype();
    }
    // This slot could not be filled earlier, as the class object needs the linked VTables first.
    // It must be filled before the initialiser, whose code may make instances that look the class
    // up through their scope.
    instanceScope->storeValue(classScope->size(), cls->toAtom());
    cls->setDelegate(toplevel->classClass()->prototype());

    if (MethodEnv* init = cvtable->init()) {
        // The class object is the receiver, which the argument count of 0 leaves out.
        Atom argv[1] = { cls->toAtom() };
        init->coerceEnter(0, argv);
    }
    return cls;
}

ClassClosure* aotNewClass(MethodEnv* env, uint32_t classIndex, Traits* const* scopeTypes, ClassClosure* base,
    int32_t withCount, int32_t count, const Atom* values)
{
    PoolObject* pool = env->method()->pool();
    Traits* classTraits = pool->getClassTraits(classIndex);
    Traits* instanceTraits = classTraits->instanceTraits();
    // The declaring scope doubles as the mark that the shapes are recorded, so later creations of
    // the same class skip this block.
    if (!classTraits->declaringScope()) {
        tbgc::GC* gc = env->core()->gc();
        Toplevel* toplevel = env->toplevel();
        const ScopeTypeChain* classShape
            = ScopeTypeChain::buildFromTypes(gc, classTraits, env->method()->declaringScope(), scopeTypes,
                static_cast<uint32_t>(count), static_cast<uint32_t>(withCount), nullptr, classTraits);
        const ScopeTypeChain* instanceShape
            = ScopeTypeChain::build(gc, instanceTraits, classShape, nullptr, 0, classTraits, instanceTraits);
        classTraits->resolveSignatures(toplevel);
        instanceTraits->resolveSignatures(toplevel);
        // Both marks are set only after both signatures are resolved, so the class does not count
        // as prepared before then.
        classTraits->setDeclaringScope(classShape);
        instanceTraits->setDeclaringScope(instanceShape);
    }
    return newClass(env, classTraits, base, env->scope(), values);
}

} // namespace mvmplus
