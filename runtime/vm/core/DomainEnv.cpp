#include "runtime/vm/core/DomainEnv.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/BuiltinServices.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/HeapHashtable.h"
#include "runtime/vm/core/MvmCore.h"

#include <new>

namespace mvmplus {

namespace {

// Script initialisers and their environments are collected objects that are not counted: the
// table holds them as words with the double-box tag, which the atom barrier marks but never counts.
Atom tableWord(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer) | kAtomDouble; }

} // namespace

DomainEnv::DomainEnv(MvmCore* core, Domain* domain, uint32_t chainLength)
    : m_core(core)
    , m_domain(domain)
    , m_chainLength(chainLength)
{
}

// Exactly traced: a new field is seen here.
static_assert(
    sizeof(DomainEnv) == 96, "a field added to DomainEnv must be marked by its gcTrace (the size here then follows)");

bool DomainEnv::gcTrace(tbgc::GC* gc, size_t)
{
    gc->markObject(m_scriptEnvs.get());
    gc->markObject(m_domain.get());
    gc->markObject(m_domainMemory.get());
    for (uint32_t i = 1; i < m_chainLength; ++i)
        gc->markObject(m_chain[i]);
    return false;
}

DomainEnv* DomainEnv::newDomainEnv(MvmCore* core, Domain* domain, DomainEnv* parent)
{
    uint32_t length = parent ? parent->m_chainLength + 1 : 1;
    tbgc::GC* gc = core->gc();
    size_t bytes = sizeof(DomainEnv) + sizeof(DomainEnv*) * (length - 1);
    void* memory = GCVirtualObject::operator new(bytes, gc, tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced);
    auto* env = ::new (memory) DomainEnv(core, domain, length);
    env->m_scriptEnvs = DynamicTableHolder::create(gc, 2);
    tbgc::gcStorePointer(gc, env, &env->m_chain[0], env);
    for (uint32_t i = 1; i < length; ++i)
        tbgc::gcStorePointer(gc, env, &env->m_chain[i], parent->m_chain[i - 1]);
    env->m_ownMemory = static_cast<uint8_t*>(tbgc::runtimeCalloc(kInitialDomainMemorySize, 1));
    env->setMemoryView(env->m_ownMemory, kInitialDomainMemorySize);
    core->addDomainEnv(env);
    return env;
}

DomainEnv::~DomainEnv()
{
    tbgc::runtimeFree(m_ownMemory);
    m_ownMemory = m_memoryBase = m_memoryCurrent = nullptr;
    m_memorySize = 0;
    m_domainMemory = nullptr;
    m_toplevel = nullptr;
    // The table's holder dies with this environment (nothing else refers to it) and empties the
    // table in its own destructor; it may already be finalized in this sweep, so it is not touched.
    m_scriptEnvs = nullptr;
}

Toplevel* DomainEnv::toplevel() const
{
    for (uint32_t i = 0; i < m_chainLength; ++i) {
        if (Toplevel* own = m_chain[i]->m_toplevel)
            return own;
    }
    return nullptr;
}

MethodEnv* DomainEnv::scriptEnv(MethodInfo* script) const
{
    Atom value = m_scriptEnvs->table().get(tableWord(script));
    return atomIsDouble(value) ? static_cast<MethodEnv*>(atomPointer(value)) : nullptr;
}

bool DomainEnv::hasScriptEnvEntry(MethodInfo* script) const
{
    return m_scriptEnvs->table().contains(tableWord(script));
}

void DomainEnv::setScriptEnv(MethodInfo* script, MethodEnv* env)
{
    m_scriptEnvs->table().put(tableWord(script), env ? tableWord(env) : undefinedAtom, m_toplevel);
}

bool DomainEnv::setDomainMemory(BaseObject* byteArray)
{
    BaseObject* previous = m_domainMemory.get();
    BuiltinServices& services = m_core->builtinServices();
    if (byteArray) {
        if (!services.addDomainMemorySubscriber(byteArray, this))
            return false;
        if (previous && previous != byteArray)
            services.removeDomainMemorySubscriber(previous, this);
        m_domainMemory = byteArray;
        return true;
    }
    if (previous)
        services.removeDomainMemorySubscriber(previous, this);
    m_domainMemory = nullptr;
    setMemoryView(m_ownMemory, kInitialDomainMemorySize);
    return true;
}

void DomainEnv::setMemoryView(uint8_t* base, uint32_t size)
{
    if (size < kInitialDomainMemorySize || !base) {
        base = m_ownMemory;
        size = kInitialDomainMemorySize;
    }
    m_memoryBase = m_memoryCurrent = base;
    m_memorySize = size > 0x7FFFFFFFu ? 0x7FFFFFFFu : size;
    tapestry::TelemetrySink* telemetry = m_core->telemetry();
    if (telemetry && telemetry->enabled)
        telemetry->reportMetric(".mem.bytearray.crucible", m_memorySize / 1024);
}

} // namespace mvmplus
