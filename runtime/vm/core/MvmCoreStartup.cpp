// Bringing a core to life: the bootstrap of its toplevel and the set-up of the scripts of an ABC
// block (the blocks themselves are loaded by runtime/vm/abc/BlockLoading.h).

#include "runtime/foundation/memory/GC.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/ExecMgr.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <new>
#include <vector>

namespace mvmplus {

void MvmCore::setBuiltinLibrary(const uint8_t* bytes, uint32_t length, LibraryBinding* binding)
{
    m_builtinLibraryBytes = bytes;
    m_builtinLibraryLength = length;
    m_builtinLibraryBinding = binding;
}

namespace {

// A VTable's scope chain with the bootstrap's outer objects as its values: the global object,
// then Object's class object, then Class's, as deep as the chain goes.
ScopeChain* bootstrapScope(MvmCore* core, VTable* vtable, PoolEnv* poolEnv, const ScopeTypeChain* shape)
{
    return ScopeChain::newChain(core->gc(), vtable, poolEnv, shape, nullptr, core->defaultXmlNamespace());
}

void fillBootstrapScope(ScopeChain* scope, const Atom (&outer)[3])
{
    for (int32_t i = 0; i < scope->size() && i < 3; ++i)
        scope->storeValue(i, outer[i]);
}

// The Object and Class class objects: made by the class's own native factory when its library
// has one, else plain class objects that install their instances' creation procedure first.
ClassClosure* newBootstrapClass(MvmCore* core, VTable* classVTable, CreateInstanceProc creator)
{
    ClassFactory factory = classVTable->createClassClosureProc();
    if (factory && factory != ClassClosure::newClassClosure)
        return factory(classVTable);
    classVTable->ivtable()->setCreateInstanceProc(creator);
    void* memory = BaseObject::allocate(core->gc(), classVTable->traits()->totalSize());
    return ::new (memory) ClassClosure(classVTable);
}

// The environment of a script's initialiser, registered with the pool environment and made the
// initialiser of the script's VTable.
ScriptEnv* newScriptEnv(PoolEnv* poolEnv, VTable* vtable, ScopeChain* scope)
{
    MethodInfo* init = vtable->traits()->init();
    ScriptEnv* env = ScriptEnv::create(init, scope);
    poolEnv->registerMethodEnv(static_cast<uint32_t>(init->methodId()), env);
    vtable->setInit(env);
    return env;
}

void runClassInitializer(ClassClosure* cls)
{
    if (MethodEnv* init = cls->vtable()->init()) {
        Atom argv[1] = { cls->toAtom() };
        init->coerceEnter(0, argv);
    }
}

void runScriptInitializer(ScriptEnv* env)
{
    Atom argv[1] = { env->global()->toAtom() };
    env->coerceEnter(0, argv);
}

} // namespace

Toplevel* MvmCore::initToplevel(CodeContextFactory* factory)
{
    tbgc::GC* collector = gc();
    PoolObject* pool = m_builtinPool;
    DomainEnv* domainEnv = DomainEnv::newDomainEnv(this, m_builtinDomain, nullptr);
    CodeContext* codeContext = factory->createCodeContext(domainEnv, m_builtinCompatibility);
    PoolEnv* poolEnv = PoolEnv::create(pool, codeContext);
    Toplevel* toplevel = newToplevel(poolEnv);
    domainEnv->setToplevel(toplevel);

    CallStackNode newClassFrame(this, pseudoFrameName(this, "[newclass]"));

    // The VTables of Object and Class (instances and class objects) and of the global object.
    BuiltinTraits& builtins = m_builtinTraits;
    Traits* globalTraits = pool->getScriptTraits(pool->scriptCount() - 1);
    VTable* objectInstances = newVTable(builtins.objectTraits, nullptr, toplevel);
    VTable* classInstances = newVTable(builtins.classTraits, objectInstances, toplevel);
    VTable* objectClassVTable = newVTable(builtins.objectClassTraits, classInstances, toplevel);
    objectClassVTable->setIvtable(objectInstances);
    VTable* classClassVTable = newVTable(builtins.classClassTraits, classInstances, toplevel);
    classClassVTable->setIvtable(classInstances);
    VTable* globalVTable = newVTable(globalTraits, objectInstances, toplevel);

    // Scope shapes as class creation nests them: a class scope holds the global object and the
    // class objects of the bases; an instance scope adds its own class object.
    const ScopeTypeChain* globalShape
        = ScopeTypeChain::build(collector, globalTraits, nullptr, nullptr, 0, nullptr, globalTraits);
    const ScopeTypeChain* objectClassShape = ScopeTypeChain::build(
        collector, builtins.objectClassTraits, nullptr, nullptr, 0, globalTraits, builtins.objectClassTraits);
    const ScopeTypeChain* objectShape = ScopeTypeChain::build(collector, builtins.objectTraits, objectClassShape,
        nullptr, 0, builtins.objectClassTraits, builtins.objectTraits);
    const ScopeTypeChain* classClassShape = ScopeTypeChain::build(collector, builtins.classClassTraits,
        objectClassShape, nullptr, 0, builtins.objectClassTraits, builtins.classClassTraits);
    const ScopeTypeChain* classShape = ScopeTypeChain::build(
        collector, builtins.classTraits, classClassShape, nullptr, 0, builtins.classClassTraits, builtins.classTraits);

    ScopeChain* globalScope = bootstrapScope(this, globalVTable, poolEnv, globalShape);
    ScopeChain* scopes[4] = {
        bootstrapScope(this, objectInstances, poolEnv, objectShape),
        bootstrapScope(this, classInstances, poolEnv, classShape),
        bootstrapScope(this, objectClassVTable, poolEnv, objectClassShape),
        bootstrapScope(this, classClassVTable, poolEnv, classClassShape),
    };
    VTable* vtables[4] = { objectInstances, classInstances, objectClassVTable, classClassVTable };
    for (int32_t i = 0; i < 4; ++i) {
        vtables[i]->link(scopes[i]);
        vtables[i]->traits()->resolveSignatures(toplevel);
    }
    // The script environment comes first so that linking takes it as the VTable's initialiser.
    ScriptEnv* builtinScript = newScriptEnv(poolEnv, globalVTable, globalScope);
    globalVTable->link(globalScope);
    globalTraits->resolveSignatures(toplevel);

    // The class objects, their prototypes and the delegates between them.
    ClassClosure* objectClass = newBootstrapClass(this, objectClassVTable, ClassClosure::createPlainInstance);
    toplevel->setObjectClass(objectClass);
    ClassClosure* classClass = newBootstrapClass(this, classClassVTable, ClassClosure::cannotCreateInstance);
    toplevel->setClassClass(classClass);
    BaseObject* objectPrototype = objectClass->prototype();
    if (!objectPrototype) {
        objectPrototype = BaseObject::create(objectInstances, nullptr);
        objectClass->setPrototype(objectPrototype);
    }
    if (!classClass->prototype())
        classClass->setPrototype(BaseObject::create(objectInstances, objectPrototype));
    classClass->prototype()->setDelegate(objectPrototype);
    objectClass->setDelegate(classClass->prototype());
    classClass->setDelegate(classClass->prototype());
    objectClass->linkPrototype();
    classClass->linkPrototype();

    // The global object, outermost in every bootstrap scope.
    BaseObject* global = BaseObject::create(globalVTable, objectPrototype);
    const Atom outer[3] = { global->toAtom(), objectClass->toAtom(), classClass->toAtom() };
    for (ScopeChain* scope : scopes)
        fillBootstrapScope(scope, outer);

    bool verifyOnly = m_config.verifyOnly || m_config.verifyAll;
    if (!verifyOnly) {
        runClassInitializer(objectClass);
        runClassInitializer(classClass);
    }

    // The script environments and the class manifest.
    builtinScript->setGlobal(global);
    prepareScriptInit(builtinScript, toplevel, globalTraits->init());
    std::vector<MethodEnv*> scriptEnvs { builtinScript };
    for (uint32_t i = 0; i + 1 < pool->scriptCount(); ++i)
        scriptEnvs.push_back(initScript(toplevel, poolEnv, pool->getScriptTraits(i)));
    m_domainMgr->exportScripts(poolEnv, scriptEnvs.data(), static_cast<uint32_t>(scriptEnvs.size()));
    ClassManifest* manifest = ClassManifest::create(collector, kBuiltinClassCount, builtinScript);
    manifest->setIfEmpty(kClassObject, objectClass);
    manifest->setIfEmpty(kClassClass, classClass);
    toplevel->setBuiltinClasses(manifest);

    if (!verifyOnly || m_config.verifyAll) {
        // With verify-all the block is verified first (by the execution manager); then, as
        // without it, the initialisers run.
        if (m_config.verifyAll) {
            runClassInitializer(objectClass);
            runClassInitializer(classClass);
        }
        runScriptInitializer(builtinScript);
        toplevel->builtinClass(kClassError);
        toplevel->setErrorClassesReady(true);
    }
    return toplevel;
}

ScriptEnv* MvmCore::initAllScripts(Toplevel* toplevel, PoolEnv* poolEnv)
{
    PoolObject* pool = poolEnv->pool();
    uint32_t count = pool->scriptCount();
    std::vector<MethodEnv*> envs;
    ScriptEnv* entry = initScript(toplevel, poolEnv, pool->getScriptTraits(count - 1));
    envs.push_back(entry);
    for (uint32_t i = 0; i + 1 < count; ++i)
        envs.push_back(initScript(toplevel, poolEnv, pool->getScriptTraits(i)));
    m_domainMgr->exportScripts(poolEnv, envs.data(), count);
    execMgr()->notifyAbcPrepared(toplevel, poolEnv);
    return entry;
}

ScriptEnv* MvmCore::initScript(Toplevel* toplevel, PoolEnv* poolEnv, Traits* scriptTraits)
{
    VTable* vtable = newVTable(scriptTraits, toplevel->objectClass()->ivtable(), toplevel);
    const ScopeTypeChain* shape = ScopeTypeChain::build(gc(), scriptTraits, nullptr, nullptr, 0, nullptr, scriptTraits);
    ScopeChain* scope = ScopeChain::newChain(gc(), vtable, poolEnv, shape, nullptr, defaultXmlNamespace());
    ScriptEnv* env = newScriptEnv(poolEnv, vtable, scope);
    vtable->link(scope);
    prepareScriptInit(env, toplevel, scriptTraits->init());
    scriptTraits->resolveSignatures(toplevel);
    return env;
}

void MvmCore::prepareScriptInit(ScriptEnv* env, Toplevel* toplevel, MethodInfo* init)
{
    init->resolveSignature(toplevel);
    if (init->hasFlag(MethodInfo::kNeedActivation))
        env->activationVTable();
}

} // namespace mvmplus
