#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/MultinameTable.h"

#include <cstdint>

namespace mvmplus {

class BaseObject;
class ClassClosure;
class DomainEnv;
class HeapHashtable;
class MethodEnv;
class MethodInfo;
class Multiname;
class MvmCore;
class Namespace;
class PoolEnv;
class PoolObject;
class String;
class Traits;

// An application domain: the types and scripts defined in it, caches of what was found in its
// ancestors, and its chain of domains (itself first, then its parent's chain).
class Domain : public tbgc::GCObject {
public:
    using TraitsTable = MultinameTable<CollectedValuePolicy<Traits>>;
    using ScriptTable = MultinameTable<CollectedValuePolicy<MethodInfo>>;

    static Domain* newDomain(MvmCore* core, Domain* parent);

    MvmCore* core() const { return m_core; }
    Domain* parent() const { return m_chainLength > 1 ? m_chain[1] : nullptr; }
    uint32_t chainLength() const { return m_chainLength; }
    Domain* chainAt(uint32_t i) const { return m_chain[i]; }
    TraitsTable* namedTraits() const { return m_namedTraits; }
    TraitsTable* traitsCache() const { return m_traitsCache; }
    ScriptTable* namedScripts() const { return m_namedScripts; }
    ScriptTable* scriptsCache() const { return m_scriptsCache; }

    // The specialised Vector class made for an element class, while it lives; null otherwise.
    ClassClosure* getParameterizedType(ClassClosure* elementClass) const;
    void putParameterizedType(ClassClosure* elementClass, ClassClosure* specialised);

private:
    Domain(MvmCore* core, uint32_t chainLength);

    MvmCore* m_core;
    tbgc::GCPointer<HeapHashtable> m_parameterizedTypes;
    tbgc::GCMember<TraitsTable> m_namedTraits;
    tbgc::GCMember<TraitsTable> m_traitsCache;
    tbgc::GCMember<ScriptTable> m_namedScripts;
    tbgc::GCMember<ScriptTable> m_scriptsCache;
    uint32_t m_chainLength;
    Domain* m_chain[1];
};

// The definition registry: where the parser enters the types and scripts of a pool and where
// type names and scripts are found. A definition in an ancestor domain hides one of the same name
// in a descendant; private definitions are seen only by their pool; hits are cached.
class DomainMgr : public tbgc::GCObject {
public:
    explicit DomainMgr(MvmCore* core)
        : m_core(core)
    {
    }

    // Into the pool's domain, unless the name is already visible from it.
    void registerNamedTraits(PoolObject* pool, String* name, Namespace* ns, Traits* traits);
    // Into the pool's private table, unless already visible to the pool.
    void registerPoolTraits(PoolObject* pool, String* name, Namespace* ns, Traits* traits);
    // A private namespace goes to the pool, any other to the domain (unless already visible).
    void registerNamedScript(PoolObject* pool, String* name, Namespace* ns, MethodInfo* script);

    // Pool cache, then the domain chain, then the pool's private definitions.
    Traits* findTraits(PoolObject* pool, String* name, Namespace* ns);
    // Null for runtime parts, attributes or no name; ambiguous() for two different answers.
    Traits* findTraitsByMultiname(PoolObject* pool, const Multiname& multiname);
    // A type of the pool's private definitions by name alone.
    Traits* findTraitsByName(PoolObject* pool, String* name);
    MethodInfo* findScript(PoolObject* pool, const Multiname& multiname);
    // As findScript, by the name in any namespace; a hit is cached under the namespace found.
    MethodInfo* findScriptByName(PoolObject* pool, String* name);
    // Enters into the pool environment's domain environment every script environment whose
    // initialiser defines a name of the pool or of its domain.
    void exportScripts(PoolEnv* poolEnv, MethodEnv* const* scriptEnvs, uint32_t count);

    // ---- script environments ----
    // The running environment of a script under a domain environment: its own entry, else the one
    // of the ancestor environment whose domain loaded the script (then cached here). Null when
    // there is none; ambiguous scripts give ambiguousScriptEnv().
    MethodEnv* findScriptEnv(DomainEnv* env, MethodInfo* script);
    // The script search of the environment's domain chain, then findScriptEnv.
    MethodEnv* findScriptEnvByMultiname(DomainEnv* env, const Multiname& multiname);
    // The pool-relative script search (findScript), then findScriptEnv.
    MethodEnv* findScriptEnvForPool(PoolObject* pool, DomainEnv* env, const Multiname& multiname);
    // findScriptByName, then findScriptEnv.
    MethodEnv* findScriptEnvByName(PoolObject* pool, DomainEnv* env, String* name);

    MvmCore* core() const { return m_core; }
    static Traits* ambiguousTraits() { return Domain::TraitsTable::ambiguous(); }
    static MethodInfo* ambiguousScript() { return Domain::ScriptTable::ambiguous(); }
    static MethodEnv* ambiguousScriptEnv() { return reinterpret_cast<MethodEnv*>(uintptr_t(1)); }

private:
    MvmCore* m_core;
};

// The global object of the script that defines the name for the method's pool and domain
// environment. ReferenceError 1008 when several scripts define it, 1065 when none does. A script
// that has not run yet gets its global object and runs its initialiser first; when the initialiser
// throws, the global object is dropped again (the next lookup runs the script again) and the
// exception goes on.
BaseObject* findDefinition(MethodEnv* env, const Multiname* name);

} // namespace mvmplus
