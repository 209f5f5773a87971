#pragma once

#include "runtime/foundation/memory/GCMember.h"

#include <cstdint>

namespace mvmplus {

class BaseObject;
class CodeContext;
class DomainEnv;
class MethodEnv;
class MvmCore;
class PoolObject;

// The global-definition cache of a block's code: one slot per multiname index of the pool, holding
// the global object found for that name (a counted reference), filled by compiled code's cached
// lookups. Traced in pieces of 500 slots.
class PoolLookupCache final : public tbgc::GCVirtualObject {
public:
    static constexpr uint32_t kTraceSlice = 500;

    static PoolLookupCache* create(tbgc::GC* gc, uint32_t count);
    ~PoolLookupCache() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    uint32_t count() const { return m_count; }
    BaseObject* get(uint32_t index) const { return m_entries[index]; }
    void set(uint32_t index, BaseObject* object);
    // The address of slot `index` (compiled code tests the slot itself).
    BaseObject** slot(uint32_t index) { return &m_entries[index]; }

private:
    explicit PoolLookupCache(uint32_t count)
        : m_count(count)
    {
    }

    uint32_t m_count;
    BaseObject* m_entries[1];
};

// A block's environment under one domain environment: the pool, the domain environment and code
// context its code runs under, the lookup cache of global definitions and one pool-wide MethodEnv
// slot per method id (the first environment made for a method, which compiled code calls by id).
// With a debugger attached it also counts invocations per method.
class PoolEnv final : public tbgc::GCVirtualObject {
public:
    // Also decodes the pool's multinames once for all (PoolObject::precomputeMultinames).
    static PoolEnv* create(PoolObject* pool, CodeContext* codeContext);
    ~PoolEnv() override;

    PoolObject* pool() const { return m_pool; }
    DomainEnv* domainEnv() const { return m_domainEnv; }
    CodeContext* codeContext() const { return m_codeContext; }
    MvmCore* core() const { return m_core; }
    PoolLookupCache* lookupCache() const { return m_lookupCache; }

    uint32_t methodCount() const { return m_methodCount; }
    MethodEnv* methodEnv(uint32_t methodId) const { return methodId < m_methodCount ? m_methods[methodId] : nullptr; }
    // Records the environment when the slot is free; false (nothing changed) when it is taken.
    bool registerMethodEnv(uint32_t methodId, MethodEnv* env);
    // The invocation counters (one per method id), or null without a debugger.
    uint64_t* invocationCounts() const { return m_invocationCounts; }
    // The calls of the method counted so far (under a debugger; 0 when not counted).
    uint64_t invocationCount(int32_t methodId) const
    {
        return methodId >= 0 && m_invocationCounts && static_cast<uint32_t>(methodId) < methodCount()
            ? m_invocationCounts[methodId]
            : 0;
    }

private:
    PoolEnv(PoolObject* pool, CodeContext* codeContext, uint32_t methodCount);

    tbgc::GCPointer<PoolObject> m_pool;
    tbgc::GCPointer<DomainEnv> m_domainEnv;
    tbgc::GCPointer<CodeContext> m_codeContext;
    uint64_t* m_invocationCounts = nullptr;
    MvmCore* m_core;
    tbgc::GCPointer<PoolLookupCache> m_lookupCache;
    uint32_t m_methodCount;
    MethodEnv* m_methods[1];
};

} // namespace mvmplus
