/*
 * Keeps the registry of types and scripts by name and namespace, and finds their definitions and
 * running environments. A lookup goes from the pool's cache to the caches and definitions of the
 * domain chain, then to the pool's private tables, and hits are cached on the way back.
 * Registration runs the same search first, so an already visible definition is kept and the new
 * one is dropped. Script lookups give an initialiser method, which findScriptEnv() then maps to
 * the environment running it. An ambiguous result is a marker pointer, which must be compared for
 * and never dereferenced.
 */
#include "runtime/vm/core/Domain.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/HeapHashtable.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"

#include <new>
#include <unordered_set>

namespace mvmplus {

Domain::Domain(MvmCore* core, uint32_t chainLength)
    : m_core(core)
    , m_chainLength(chainLength)
{
}

Domain* Domain::newDomain(MvmCore* core, Domain* parent)
{
    uint32_t length = parent ? parent->m_chainLength + 1 : 1;
    tbgc::GC* gc = core->gc();
    // The class already holds one chain entry, so only length - 1 more are added behind it. They
    // must stay at the end of the object.
    void* memory = gc->alloc(sizeof(Domain) + sizeof(Domain*) * (length - 1), tbgc::kGCContainsPointers);
    Domain* domain = ::new (memory) Domain(core, length);
    domain->m_namedTraits = TraitsTable::create(gc, 8);
    domain->m_traitsCache = TraitsTable::create(gc, 8);
    domain->m_namedScripts = ScriptTable::create(gc, 8);
    domain->m_scriptsCache = ScriptTable::create(gc, 8);
    tbgc::gcStorePointer(gc, domain, &domain->m_chain[0], domain);
    // Copies the parent's whole chain one place along, so searches index an array instead of
    // following parents. Under a parent with a chain of 2, the new domain has 3 entries: itself,
    // the parent and the grandparent.
    for (uint32_t i = 1; i < length; ++i)
        tbgc::gcStorePointer(gc, domain, &domain->m_chain[i], parent->m_chain[i - 1]);
    return domain;
}

namespace {

// The domain chain search: caches first, then the definitions from the root down (an ancestor's
// definition hides a descendant's). Hits are remembered when asked, under the namespace they were
// found with. `lookup` (table, found namespace) reads one table.
template <class Table, class Value, class Lookup>
Value searchChain(Domain* domain, String* name, Lookup&& lookup, Table* (Domain::*named)() const,
    Table* (Domain::*cache)() const, bool remember)
{
    uint32_t length = domain->chainLength();
    // Caches are asked from the domain itself outwards. An ancestor's cache can be used because
    // its chain is the tail of this one. As caches come before definitions, a cached answer stands
    // even if a definition is entered elsewhere in the chain later.
    for (uint32_t j = 0; j < length; ++j) {
        Namespace* ns = nullptr;
        if (Value hit = lookup((domain->chainAt(j)->*cache)(), ns)) {
            // A hit in the domain's own cache (j is 0) needs no copy. The ambiguous marker is no
            // definition and is not stored.
            if (remember && j && hit != Table::ambiguous())
                (domain->*cache)()->put(name, ns, hit);
            return hit;
        }
    }
    // The decrement in the condition lets an unsigned index reach 0: a chain of 3 is read as 2, 1,
    // 0, from the root to the domain itself.
    for (uint32_t k = length; k-- > 0;) {
        Domain* definer = domain->chainAt(k);
        Namespace* ns = nullptr;
        if (Value hit = lookup((definer->*named)(), ns)) {
            if (remember && hit != Table::ambiguous()) {
                // When k is 0 the definer is the searching domain, whose cache is filled by the
                // next statement anyway.
                if (k)
                    (definer->*cache)()->put(name, ns, hit);
                (domain->*cache)()->put(name, ns, hit);
            }
            return hit;
        }
    }
    return nullptr;
}

// Registration passes false for remember, so that its visibility check leaves the domain caches
// untouched.
Traits* findDomainTraits(Domain* domain, String* name, Namespace* ns, bool remember)
{
    return searchChain<Domain::TraitsTable, Traits*>(
        domain, name,
        [&](Domain::TraitsTable* table, Namespace*& found) {
            found = ns;
            return table->get(name, ns);
        },
        &Domain::namedTraits, &Domain::traitsCache, remember);
}

MethodInfo* findDomainScript(Domain* domain, String* name, Namespace* ns, bool remember)
{
    return searchChain<Domain::ScriptTable, MethodInfo*>(
        domain, name,
        [&](Domain::ScriptTable* table, Namespace*& found) {
            found = ns;
            return table->get(name, ns);
        },
        &Domain::namedScripts, &Domain::scriptsCache, remember);
}

// A multiname's answer from a lookup by each of its namespaces: null for runtime parts or no name,
// `ambiguous` when two namespaces give different answers.
template <class Value, class Lookup>
Value findByEachNamespace(const Multiname& multiname, Value ambiguous, Lookup&& lookup)
{
    // Such names are completed only at run time, so no fixed set of namespaces can answer for
    // them.
    if (multiname.isRuntimeName() || multiname.isRuntimeNamespace() || !multiname.name())
        return nullptr;
    Value result = nullptr;
    for (uint32_t i = 0, count = multiname.namespaceCount(); i < count; ++i) {
        Namespace* ns = multiname.getNamespace(i);
        Value found = ns ? lookup(ns) : nullptr;
        if (!found)
            continue;
        // The same definition reached through two namespaces is no conflict. If A gives T and B
        // gives T, the result is T; if B gives U, the result is ambiguous and the remaining
        // namespaces are not asked.
        if (result && result != found)
            return ambiguous;
        result = found;
    }
    return result;
}

MethodInfo* findDomainScriptByName(Domain* domain, String* name, Namespace*& foundNs)
{
    return searchChain<Domain::ScriptTable, MethodInfo*>(
        domain, name,
        [&](Domain::ScriptTable* table, Namespace*& found) {
            MethodInfo* hit = table->getByName(name, &found);
            // Passes the namespace on to the caller, who caches the hit under it. It means
            // something only when the search succeeds.
            foundNs = found;
            return hit;
        },
        &Domain::namedScripts, &Domain::scriptsCache, true);
}

} // namespace

void DomainMgr::registerNamedTraits(PoolObject* pool, String* name, Namespace* ns, Traits* traits)
{
    Domain* domain = pool->domain();
    // Without a domain nothing is registered here; registerPoolTraits() is the way into the pool's
    // own table.
    if (!domain || findDomainTraits(domain, name, ns, false))
        return;
    domain->namedTraits()->put(name, ns, traits);
}

void DomainMgr::registerPoolTraits(PoolObject* pool, String* name, Namespace* ns, Traits* traits)
{
    if (findTraits(pool, name, ns))
        return;
    pool->privateNamedTraits()->put(name, ns, traits);
}

void DomainMgr::registerNamedScript(PoolObject* pool, String* name, Namespace* ns, MethodInfo* script)
{
    Domain* domain = pool->domain();
    // A pool without a domain keeps its scripts of every namespace kind in the private table. The
    // namespace must not be null, as its kind is read first.
    if (ns->kind() != Namespace::kPrivate && domain) {
        if (!findDomainScript(domain, name, ns, false))
            domain->namedScripts()->put(name, ns, script);
        return;
    }
    // findScript() takes a multiname, so the single name and namespace are wrapped to run the full
    // pool search.
    Multiname multiname(ns, name);
    if (!findScript(pool, multiname))
        pool->privateNamedScripts()->put(name, ns, script);
}

Traits* DomainMgr::findTraits(PoolObject* pool, String* name, Namespace* ns)
{
    if (Traits* hit = pool->traitsCache()->get(name, ns))
        return hit;
    Traits* found = pool->domain() ? findDomainTraits(pool->domain(), name, ns, true) : nullptr;
    if (!found)
        found = pool->privateNamedTraits()->get(name, ns);
    // Only hits are cached. A miss is searched afresh next time, so a type registered in between
    // is found.
    if (found)
        pool->traitsCache()->put(name, ns, found);
    return found;
}

Traits* DomainMgr::findTraitsByMultiname(PoolObject* pool, const Multiname& multiname)
{
    // Types are not looked up by attribute names, so these give null before any table is read.
    if (multiname.isAttribute())
        return nullptr;
    return findByEachNamespace(
        multiname, ambiguousTraits(), [&](Namespace* ns) { return findTraits(pool, multiname.name(), ns); });
}

Traits* DomainMgr::findTraitsByName(PoolObject* pool, String* name)
{
    Traits* value = nullptr;
    Namespace* ns = nullptr;
    // Reads just the private table, without the caches or the domain chain; if several namespaces
    // hold the name, the first entry met is the answer.
    return pool->privateNamedTraits()->getFirst(name, value, ns) ? value : nullptr;
}

MethodInfo* DomainMgr::findScript(PoolObject* pool, const Multiname& multiname)
{
    return findByEachNamespace(multiname, ambiguousScript(), [&](Namespace* ns) {
        String* name = multiname.name();
        // Follows the order of findTraits() for each namespace: pool cache, domain chain, then
        // private scripts. A domain script thus wins over a private one of the same name and
        // namespace.
        MethodInfo* found = pool->scriptsCache()->get(name, ns);
        if (!found && pool->domain())
            found = findDomainScript(pool->domain(), name, ns, true);
        if (!found)
            found = pool->privateNamedScripts()->get(name, ns);
        if (found)
            pool->scriptsCache()->put(name, ns, found);
        return found;
    });
}

// ---- specialised Vector classes ----

ClassClosure* Domain::getParameterizedType(ClassClosure* elementClass) const
{
    if (!m_parameterizedTypes)
        return nullptr;
    // A missing entry comes back as an atom that is not an object and is turned into null.
    Atom found = m_parameterizedTypes->get(elementClass->toAtom());
    return atomIsObject(found) ? static_cast<ClassClosure*>(atomObject(found)) : nullptr;
}

void Domain::putParameterizedType(ClassClosure* elementClass, ClassClosure* specialised)
{
    // The table is made on first use, so a domain without specialised classes carries none.
    if (!m_parameterizedTypes)
        m_parameterizedTypes = WeakValueHeapHashtable::create(m_core->gc(), 2);
    m_parameterizedTypes->put(elementClass->toAtom(), specialised->toAtom());
}

// ---- scripts by name and their environments ----

MethodInfo* DomainMgr::findScriptByName(PoolObject* pool, String* name)
{
    Namespace* ns = nullptr;
    MethodInfo* found = pool->scriptsCache()->getByName(name, &ns);
    if (found)
        return found;
    if (pool->domain())
        found = findDomainScriptByName(pool->domain(), name, ns);
    if (!found)
        found = pool->privateNamedScripts()->getByName(name, &ns);
    // By now ns is the namespace reported by the search that hit, so a later lookup with that
    // exact namespace also finds the entry. An ambiguous answer has no single namespace and is not
    // cached.
    if (found && found != ambiguousScript())
        pool->scriptsCache()->put(name, ns, found);
    return found;
}

void DomainMgr::exportScripts(PoolEnv* poolEnv, MethodEnv* const* scriptEnvs, uint32_t count)
{
    PoolObject* pool = poolEnv->pool();
    DomainEnv* domainEnv = poolEnv->domainEnv();
    std::unordered_set<MethodInfo*> defining;
    auto collect = [&](Domain::ScriptTable* table) {
        // Index 0 both starts the walk and signals its end, so occupied entries are numbered from
        // 1.
        for (uint32_t i = table->nextOccupiedIndex(0); i; i = table->nextOccupiedIndex(i))
            defining.insert(table->valueAt(i));
    };
    collect(pool->privateNamedScripts());
    if (pool->domain())
        collect(pool->domain()->namedScripts());
    for (uint32_t i = 0; i < count; ++i) {
        MethodEnv* env = scriptEnvs[i];
        // The domain's table can also hold scripts of other pools; they do no harm, since only the
        // environments passed in are entered. A script whose names were all visible already was
        // never put in a table and is left out here.
        if (env && defining.count(env->method()))
            domainEnv->setScriptEnv(env->method(), env);
    }
}

MethodEnv* DomainMgr::findScriptEnv(DomainEnv* env, MethodInfo* script)
{
    if (!script)
        return nullptr;
    // Must precede the read of script->pool() below, because the marker is not a real method.
    if (script == ambiguousScript())
        return ambiguousScriptEnv();
    if (MethodEnv* own = env->scriptEnv(script))
        return own;
    Domain* defining = script->pool()->domain();
    // Starts at 1 because the environment's own entry was just asked. Only the ancestor
    // environment for the script's own domain is consulted, and its answer is final.
    for (uint32_t i = 1; i < env->chainLength(); ++i) {
        DomainEnv* ancestor = env->chainAt(i);
        if (ancestor->domain() != defining)
            continue;
        // An empty answer is kept too; it reads as absent, so a later request asks again.
        MethodEnv* found = ancestor->scriptEnv(script);
        env->setScriptEnv(script, found);
        return found;
    }
    return nullptr;
}

MethodEnv* DomainMgr::findScriptEnvByMultiname(DomainEnv* env, const Multiname& multiname)
{
    // Searches from the environment's domain and not from a pool, so private scripts are not found
    // this way.
    MethodInfo* script = findByEachNamespace(multiname, ambiguousScript(),
        [&](Namespace* ns) { return findDomainScript(env->domain(), multiname.name(), ns, true); });
    return findScriptEnv(env, script);
}

MethodEnv* DomainMgr::findScriptEnvForPool(PoolObject* pool, DomainEnv* env, const Multiname& multiname)
{
    return findScriptEnv(env, findScript(pool, multiname));
}

MethodEnv* DomainMgr::findScriptEnvByName(PoolObject* pool, DomainEnv* env, String* name)
{
    return findScriptEnv(env, findScriptByName(pool, name));
}

BaseObject* findDefinition(MethodEnv* env, const Multiname* name)
{
    PoolObject* pool = env->method()->pool();
    MethodEnv* scriptEnv = env->core()->domainMgr()->findScriptEnvForPool(pool, env->domainEnv(), *name);
    Toplevel* toplevel = env->toplevel();
    // The marker is tested before the null check and the calls below, since it is non-null and
    // would pass as an environment. Both throws are relied on not to return.
    if (scriptEnv == DomainMgr::ambiguousScriptEnv())
        toplevel->throwReferenceError(kErrorAmbiguousBinding, *name);
    if (!scriptEnv)
        toplevel->throwReferenceError(kErrorVariableNotDefined, *name);
    // Guards the static_cast below, which does no check of its own.
    if (!scriptEnv->isScriptEnv())
        fatalStop("a script lookup gave an environment that is not a script's");
    return static_cast<ScriptEnv*>(scriptEnv)->ensureGlobal();
}

} // namespace mvmplus
