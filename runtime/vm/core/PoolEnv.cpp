/*
 * Builds the per-environment state that a pool's code runs with: a cache of global objects by
 * multiname index and a table of method environments by method id. PoolEnv::create makes both in
 * one go and has the pool decode its multinames, which is repeated work only for the first
 * environment of a pool.
 */
#include "runtime/vm/core/PoolEnv.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"

#include <algorithm>
#include <new>

namespace mvmplus {

// ---- PoolLookupCache ----

PoolLookupCache* PoolLookupCache::create(tbgc::GC* gc, uint32_t count)
{
    size_t bytes = sizeof(PoolLookupCache) + sizeof(BaseObject*) * (count ? count - 1 : 0);
    void* memory = GCVirtualObject::operator new(bytes, gc, tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced);
    return ::new (memory) PoolLookupCache(count);
}

PoolLookupCache::~PoolLookupCache()
{
    for (uint32_t i = 0; i < m_count; ++i)
        tbgc::gcReleaseSlot(&m_entries[i]);
}

void PoolLookupCache::set(uint32_t index, BaseObject* object)
{
    tbgc::gcStoreCountedRef(tbgc::GCObject::gcOf(this), this, &m_entries[index], reinterpret_cast<uintptr_t>(object));
}

bool PoolLookupCache::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // With 1200 entries, cursors 0 and 1 mark 500 each and cursor 2 marks the last 200, then
    // returns false to end the tracing.
    size_t begin = cursor * kTraceSlice;
    if (begin >= m_count)
        return false;
    size_t end = std::min<size_t>(begin + kTraceSlice, m_count);
    for (size_t i = begin; i < end; ++i)
        gc->markObject(m_entries[i]);
    return end < m_count;
}

// ---- PoolEnv ----

PoolEnv::PoolEnv(PoolObject* pool, CodeContext* codeContext, uint32_t methodCount)
    : m_pool(pool)
    , m_domainEnv(codeContext ? codeContext->domainEnv() : nullptr)
    , m_codeContext(codeContext)
    , m_core(pool->core())
    , m_methodCount(methodCount)
{
}

PoolEnv* PoolEnv::create(PoolObject* pool, CodeContext* codeContext)
{
    MvmCore* core = pool->core();
    tbgc::GC* gc = core->gc();
    uint32_t methods = pool->methodCount();
    // One slot is part of the class; the test for zero keeps the unsigned subtraction from
    // wrapping.
    size_t bytes = sizeof(PoolEnv) + sizeof(MethodEnv*) * (methods ? methods - 1 : 0);
    void* memory = GCVirtualObject::operator new(bytes, gc, tbgc::kGCContainsPointers);
    auto* env = ::new (memory) PoolEnv(pool, codeContext, methods);
    env->m_lookupCache = PoolLookupCache::create(gc, pool->multinameCount());
    // The counters start at zero and live outside collected memory, so the destructor has to free
    // them.
    if (core->debugger())
        env->m_invocationCounts = static_cast<uint64_t*>(tbgc::runtimeCalloc(methods ? methods : 1, sizeof(uint64_t)));
    pool->precomputeMultinames();
    return env;
}

PoolEnv::~PoolEnv()
{
    tbgc::runtimeFree(m_invocationCounts);
    m_invocationCounts = nullptr;
}

bool PoolEnv::registerMethodEnv(uint32_t methodId, MethodEnv* env)
{
    // The first environment registered for a method stays; an id out of range is refused the same
    // way as a taken slot.
    if (methodId >= m_methodCount || m_methods[methodId])
        return false;
    tbgc::gcStorePointer(tbgc::GCObject::gcOf(this), this, &m_methods[methodId], env);
    return true;
}

} // namespace mvmplus
