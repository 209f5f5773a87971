/*
 * Stores types and scripts by name and namespace, and finds them again through a chain of domains.
 * A domain holds its own definitions beside a cache of hits, and a pool has the same pair for what
 * is private to it. Lookups try the pool's cache, then the domain chain, then the pool's private
 * table. Registration searches first and leaves a name alone if it can already be found, so the
 * earlier definition stays. Multiname lookups repeat this for each namespace and return a marker
 * when the results differ.
 */
#include "runtime/vm/types/Domain.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/abc/PoolObject.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/types/Multiname.h"
#include "runtime/vm/types/Namespace.h"

#include <new>

namespace mvmplus {

Domain::Domain(MvmCore* core, uint32_t chainLength)
    : m_core(core)
    , m_chainLength(chainLength)
{
}

Domain* Domain::newDomain(MvmCore* core, Domain* parent)
{
    // The length counts the domain itself: 1 for a root, 2 for its child, 3 for a grandchild.
    uint32_t length = parent ? parent->m_chainLength + 1 : 1;
    tbgc::GC* gc = core->gc();
    // The chain lies in line at the end of the object, which already has room for one entry, hence
    // length - 1. A grandchild adds two pointers.
    void* memory = gc->alloc(sizeof(Domain) + sizeof(Domain*) * (length - 1), tbgc::kGCContainsPointers);
    Domain* domain = ::new (memory) Domain(core, length);
    domain->m_namedTraits = TraitsTable::create(gc, 8);
    domain->m_traitsCache = TraitsTable::create(gc, 8);
    domain->m_namedScripts = ScriptTable::create(gc, 8);
    domain->m_scriptsCache = ScriptTable::create(gc, 8);
    // Entry 0 is the domain itself and the parent's chain follows, shifted by one: C under B under
    // A holds C, B, A. The root is therefore at length - 1, on which the search order below
    // relies.
    tbgc::gcStorePointer(gc, domain, &domain->m_chain[0], domain);
    for (uint32_t i = 1; i < length; ++i)
        tbgc::gcStorePointer(gc, domain, &domain->m_chain[i], parent->m_chain[i - 1]);
    return domain;
}

namespace {

// The domain chain search: caches first, then the definitions from the root down (an ancestor's
// definition hides a descendant's). Hits are remembered when asked.
template <class Table, class Value>
Value searchChain(Domain* domain, String* name, Namespace* ns, Table* (Domain::*named)() const,
    Table* (Domain::*cache)() const, bool remember)
{
    uint32_t length = domain->chainLength();
    for (uint32_t j = 0; j < length; ++j) {
        if (Value hit = (domain->chainAt(j)->*cache)()->get(name, ns)) {
            // A hit from an ancestor's cache is copied to the starting domain, so that the next
            // search ends at j = 0. At j = 0 it is already there.
            if (remember && j)
                (domain->*cache)()->put(name, ns, hit);
            return hit;
        }
    }
    // Counts an unsigned index down to 0: length 3 visits 2, 1, 0, root first.
    for (uint32_t k = length; k-- > 0;) {
        Domain* definer = domain->chainAt(k);
        if (Value hit = (definer->*named)()->get(name, ns)) {
            if (remember) {
                // The hit goes into the definer's cache and the starting domain's. At k = 0 these
                // are the same table, so one put is enough. Domains in between are not filled.
                if (k)
                    (definer->*cache)()->put(name, ns, hit);
                (domain->*cache)()->put(name, ns, hit);
            }
            return hit;
        }
    }
    // A miss is not remembered, so a definition registered later can still be found.
    return nullptr;
}

Traits* findDomainTraits(Domain* domain, String* name, Namespace* ns, bool remember)
{
    return searchChain<Domain::TraitsTable, Traits*>(
        domain, name, ns, &Domain::namedTraits, &Domain::traitsCache, remember);
}

MethodInfo* findDomainScript(Domain* domain, String* name, Namespace* ns, bool remember)
{
    return searchChain<Domain::ScriptTable, MethodInfo*>(
        domain, name, ns, &Domain::namedScripts, &Domain::scriptsCache, remember);
}

} // namespace

void DomainMgr::registerNamedTraits(PoolObject* pool, String* name, Namespace* ns, Traits* traits)
{
    Domain* domain = pool->domain();
    // Without a domain nothing is registered here. The search covers the ancestors as well, and
    // passes false so that a mere check fills no cache.
    if (!domain || findDomainTraits(domain, name, ns, false))
        return;
    domain->namedTraits()->put(name, ns, traits);
}

void DomainMgr::registerPoolTraits(PoolObject* pool, String* name, Namespace* ns, Traits* traits)
{
    // findTraits also looks in the domain, so a type visible there keeps the pool from adding one
    // of the same name.
    if (findTraits(pool, name, ns))
        return;
    pool->privateNamedTraits()->put(name, ns, traits);
}

void DomainMgr::registerNamedScript(PoolObject* pool, String* name, Namespace* ns, MethodInfo* script)
{
    Domain* domain = pool->domain();
    // Scripts in a private namespace, or of a pool without a domain, stay in the pool's own table.
    // Others go to the domain, where other pools can see them, and do not get a private entry.
    if (ns->kind() != Namespace::kPrivate && domain) {
        if (!findDomainScript(domain, name, ns, false))
            domain->namedScripts()->put(name, ns, script);
        return;
    }
    // findScript takes a multiname. With a single namespace its answer cannot be the ambiguity
    // marker, so a plain null test is enough.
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
    // Hits are cached whichever table they came from; a miss is searched afresh next time.
    if (found)
        pool->traitsCache()->put(name, ns, found);
    return found;
}

Traits* DomainMgr::findTraitsByMultiname(PoolObject* pool, const Multiname& multiname)
{
    // A name still waiting for a run-time part, an attribute name or a wildcard name cannot
    // identify a type.
    if (multiname.isRuntimeName() || multiname.isRuntimeNamespace() || multiname.isAttribute() || !multiname.name())
        return nullptr;
    Traits* result = nullptr;
    for (uint32_t i = 0, count = multiname.namespaceCount(); i < count; ++i) {
        Namespace* ns = multiname.getNamespace(i);
        if (!ns)
            continue;
        Traits* found = findTraits(pool, multiname.name(), ns);
        if (!found)
            continue;
        // The same type reached through two namespaces is no conflict. If one namespace gives T
        // and another U, the marker is returned, and callers must compare against it before using
        // the result as a type.
        if (result && result != found)
            return ambiguousTraits();
        result = found;
    }
    return result;
}

Traits* DomainMgr::findTraitsByName(PoolObject* pool, String* name)
{
    Traits* value = nullptr;
    Namespace* ns = nullptr;
    // Takes the first entry with this name whatever its namespace, from the pool's private table
    // alone; domain definitions are not consulted.
    return pool->privateNamedTraits()->getFirst(name, value, ns) ? value : nullptr;
}

MethodInfo* DomainMgr::findScript(PoolObject* pool, const Multiname& multiname)
{
    if (multiname.isRuntimeName() || multiname.isRuntimeNamespace() || !multiname.name())
        return nullptr;
    MethodInfo* result = nullptr;
    for (uint32_t i = 0, count = multiname.namespaceCount(); i < count; ++i) {
        Namespace* ns = multiname.getNamespace(i);
        if (!ns)
            continue;
        MethodInfo* found = pool->scriptsCache()->get(multiname.name(), ns);
        if (!found && pool->domain())
            found = findDomainScript(pool->domain(), multiname.name(), ns, true);
        if (!found)
            found = pool->privateNamedScripts()->get(multiname.name(), ns);
        if (!found)
            continue;
        // Cached before the ambiguity test because the hit is right for this one namespace; the
        // conflict belongs to the set and is worked out again on each call.
        pool->scriptsCache()->put(multiname.name(), ns, found);
        if (result && result != found)
            return ambiguousScript();
        result = found;
    }
    return result;
}

} // namespace mvmplus
