/*
 * Builds method tables in two steps: create allocates a table sized for its type, then link fills
 * it from the type's bindings. While linking, an entry whose MethodInfo equals the base's reuses
 * the base's MethodEnv; the others come from makeMethodEnv, which also offers them to the pool's
 * environment. newParameterizedVTables runs both steps for a class and instance pair, borrowing
 * bases, scopes and the instance initialiser from an existing pair.
 */
#include "runtime/vm/core/VTable.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Traits.h"

#include <algorithm>
#include <new>
#include <string>

namespace mvmplus {

// The creation procedure is copied from the base here, so changing the base's later does not reach
// tables already made from it.
VTable::VTable(Traits* traits, VTable* base, Toplevel* toplevel, uint32_t methodCount)
    : m_toplevel(toplevel)
    , m_base(base)
    , m_traits(traits)
    , m_createInstance(base ? base->m_createInstance : ClassClosure::cannotInstantiateInstance)
    , m_createClassClosure(traits ? reinterpret_cast<ClassFactory>(traits->creationProcedure()) : nullptr)
    , m_methodCount(methodCount)
{
}

VTable* VTable::create(Traits* traits, VTable* base, Toplevel* toplevel, uint32_t minimumMethods)
{
    uint32_t methods = traits ? traits->getTraitsBindings()->methodCount() : 0;
    methods = std::max(methods, minimumMethods);
    tbgc::GC* gc = traits ? traits->core()->gc() : base ? tbgc::GCObject::gcOf(base) : MvmCore::currentCore()->gc();
    // The class already holds one method entry, so only the rest is added: 5 methods need 4 extra
    // pointers, while 0 and 1 need none.
    size_t bytes = sizeof(VTable) + sizeof(MethodEnv*) * (methods ? methods - 1 : 0);
    void* memory = GCVirtualObject::operator new(bytes, gc, tbgc::kGCContainsPointers);
    return ::new (memory) VTable(traits, base, toplevel, methods);
}

void VTable::missingMethod(uint32_t dispatchId) const
{
    std::string reason = "no method at dispatch id " + std::to_string(dispatchId) + " of "
        + (m_traits ? m_traits->printName() : std::string("?")) + " (" + std::to_string(m_methodCount)
        + " entries): the builtin library does not match the VM's method tables";
    fatalStop(reason.c_str());
}

void VTable::setMethodEnv(uint32_t dispatchId, MethodEnv* env)
{
    tbgc::gcStorePointer(tbgc::GCObject::gcOf(this), this, &m_methods[dispatchId], env);
}

uint32_t VTable::interfaceBucketOf(const MethodInfo* method, bool abortOnVerifyFailure)
{
    // An address of 4096 gives bucket 1, as 4096 is 7 * 585 + 1; the result is always below
    // kInterfaceBucketCount.
    return abortOnVerifyFailure ? 0
                                : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(method) % kInterfaceBucketCount);
}

void VTable::setInterfaceBucket(uint32_t i, void* entry)
{
    tbgc::gcStorePointer(tbgc::GCObject::gcOf(this), this, &m_interfaceBuckets[i], entry);
}

// ---- linking ----

MethodEnv* VTable::makeMethodEnv(MethodInfo* method, ScopeChain* scope)
{
    MethodEnv* env = MethodEnv::create(method, scope);
    // A negative id has no pool-wide slot, and the casts below would turn it into a huge index.
    if (method->methodId() < 0)
        return env;
    PoolEnv* poolEnv = scope->abcEnv();
    // Registration fails when the slot is taken. The new environment is returned all the same, and
    // the warning needs both a different occupant and verbose traits.
    if (poolEnv && !poolEnv->registerMethodEnv(static_cast<uint32_t>(method->methodId()), env)
        && poolEnv->methodEnv(static_cast<uint32_t>(method->methodId())) != env
        && method->pool()->core()->isVerbose(kVerboseTraits)) {
        std::string line = "WARNING: tried to re-register global MethodEnv for ";
        appendStringText(line, method->getMethodName());
        platformPrint((line + "\n").c_str());
    }
    return env;
}

void VTable::link(ScopeChain* scope)
{
    if (m_linked)
        return;
    Traits* traits = m_traits;
    MvmCore* core = traits->core();
    // The verifier may have resolved the type already (to read a member's type), before any scope
    // was known for it.
    traits->resolveSignatures(m_toplevel);
    if (!traits->declaringScope())
        traits->setDeclaringScope(scope->typeChain());
    // An initialiser put in place with setInit before linking is kept.
    if (traits->init() && !m_init)
        m_init = makeMethodEnv(traits->init(), scope);

    TraitsBindings* bindings = traits->getTraitsBindings();
    VTable* base = m_base;
    TraitsBindings* baseBindings = base && base->traits() ? base->traits()->getTraitsBindings() : nullptr;
    uint32_t inherited = baseBindings ? std::min(baseBindings->methodCount(), base->m_methodCount) : 0;
    for (uint32_t i = 0; i < bindings->methodCount(); ++i) {
        MethodInfo* method = bindings->method(i);
        // The same MethodInfo at the same id means the method is not overridden. The base's entry
        // is copied as it stands now, so the base has to be linked first.
        if (i < inherited && baseBindings->method(i) == method) {
            setMethodEnv(i, base->m_methods[i]);
        } else if (method) {
            setMethodEnv(i, makeMethodEnv(method, scope));
        } else if (core->isVerbose(kVerboseTraits)) {
            std::string line = "WARNING: empty disp_id " + std::to_string(i) + " on " + traits->printName() + "\n";
            platformPrint(line.c_str());
        }
    }
    if (base && base->traits() && base->traits()->usesIndirectTable())
        traits->setFlag(Traits::kIndirectDynamicTable);
    m_linked = true;
}

uint64_t VTable::bytesUsed() const
{
    uint64_t bytes = sizeof(VTable) + sizeof(MethodEnv*) * (m_methodCount ? m_methodCount - 1 : 0);
    if (m_ivtable)
        bytes += m_ivtable->bytesUsed();
    VTable* base = m_base;
    for (uint32_t i = 0; i < m_methodCount; ++i) {
        MethodEnv* env = m_methods[i];
        if (!env)
            continue;
        // An environment shared with the base is counted there: a type that inherits 3 methods,
        // overrides 1 of them and adds 1 contributes 2 methods here.
        bool inheritedAsIs = base && i < base->m_methodCount && base->m_methods[i] == env;
        if (!inheritedAsIs)
            bytes += env->method()->bytesUsed();
    }
    return bytes;
}

// ---- specialised Vector types ----

void VTable::newParameterizedVTables(VTable* vectorClass, VTable* objectVectorClass, Traits* elementTraits,
    String* typeName, VTable*& classVTable, VTable*& instanceVTable)
{
    Traits* generic = vectorClass->traits();
    MvmCore* core = generic->core();
    // The element type's pool, whose domain also resolves the type names of that pool's slots and
    // signatures: a vector made here is then of the very type that a slot declared as
    // Vector.<element> holds.
    PoolObject* pool = elementTraits->pool() ? elementTraits->pool() : generic->pool();
    String* className = core->internString(concatStrings(typeName, core->newStringLatin1("$")));
    Namespace* ns = generic->ns();

    Traits* objectVectorTraits = objectVectorClass->traits();
    VTable* objectVectorInstances = objectVectorClass->ivtable();
    Toplevel* toplevel = objectVectorClass->toplevel();
    Traits* classTraits = core->domainMgr()->findTraits(pool, className, ns);
    // The ambiguous marker is not a usable Traits, so it is treated as not found before
    // instanceTraits() is called on it.
    if (classTraits == DomainMgr::ambiguousTraits())
        classTraits = nullptr;
    Traits* instanceTraits;
    if (classTraits) {
        instanceTraits = classTraits->instanceTraits();
    } else {
        classTraits
            = objectVectorTraits->newParameterizedTraits(elementTraits, className, ns, objectVectorTraits->base());
        classTraits->resolveBindings(toplevel);
        instanceTraits = pool->resolveVectorInstanceTraits(elementTraits, toplevel);
        classTraits->setInstanceTraits(instanceTraits);
        classTraits->resolveSignatures(toplevel);
        // Registered last, so that a later lookup finds the class traits with its instance traits
        // already set.
        core->domainMgr()->registerNamedTraits(pool, className, ns, classTraits);
    }

    // The new class VTable is a sibling of Vector$object's, taking the same base, whereas the
    // instance VTable extends Vector$object's instance VTable and so inherits its creation
    // procedure.
    classVTable = create(classTraits, objectVectorClass->base(), toplevel);
    instanceVTable = create(instanceTraits, objectVectorInstances, toplevel);

    tbgc::GC* gc = core->gc();
    // Both source VTables need their initialiser by now, since its scope is the starting point for
    // the new chains.
    ScopeChain* classScope = objectVectorClass->init()->scope();
    ScopeChain* instanceScope = objectVectorInstances->init()->scope();
    PoolEnv* poolEnv = classScope->abcEnv();
    classScope = classScope->retarget(gc, classVTable, poolEnv, nullptr);
    instanceScope = instanceScope->retarget(gc, instanceVTable, poolEnv, nullptr);

    classVTable->setIvtable(instanceVTable);
    // Set before linking, so that link keeps this initialiser instead of making one from the
    // instance traits.
    instanceVTable->setInit(objectVectorInstances->init());
    classVTable->link(classScope);
    instanceVTable->link(instanceScope);
}

} // namespace mvmplus
