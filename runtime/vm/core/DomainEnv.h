#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>

namespace mvmplus {

class BaseObject;
class Domain;
class DynamicTableHolder;
class MethodEnv;
class MethodInfo;
class MvmCore;
class Toplevel;

// The environment of a domain under one Toplevel: the running environment of each script exported
// into it (by the script's initialiser), its Toplevel (or its parent's), and the domain memory that
// the memory intrinsics address. Carries its chain: itself first, then its parent's chain.
class DomainEnv final : public tbgc::GCVirtualObject {
public:
    static constexpr uint32_t kInitialDomainMemorySize = 1024;

    // A new environment of the domain, entered in the core's list of live domain environments.
    static DomainEnv* newDomainEnv(MvmCore* core, Domain* domain, DomainEnv* parent);
    // Frees the domain-memory block, drops the byte array, the toplevel and the script table.
    ~DomainEnv() override;
    // Exact tracing: the script table, the domain, the domain-memory byte array and the
    // environments of the chain.
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    MvmCore* core() const { return m_core; }
    Domain* domain() const { return m_domain; }
    uint32_t chainLength() const { return m_chainLength; }
    DomainEnv* chainAt(uint32_t i) const { return m_chain[i]; }
    DomainEnv* parent() const { return m_chainLength > 1 ? chainAt(1) : nullptr; }

    // Its own Toplevel, else the first one along the chain; null when none has one.
    Toplevel* toplevel() const;
    void setToplevel(Toplevel* toplevel) { m_toplevel = toplevel; }

    // The script environments, keyed by the script initialiser. An entry may be present but empty
    // (a lookup through the chain that found nothing): it reads as absent.
    MethodEnv* scriptEnv(MethodInfo* script) const;
    void setScriptEnv(MethodInfo* script, MethodEnv* env);
    bool hasScriptEnvEntry(MethodInfo* script) const;

    // Domain memory: a zeroed block of kInitialDomainMemorySize bytes owned by the environment until
    // script code selects a byte array, whose block then takes its place. The view (base and size)
    // follows the array's block: the array tells its subscribed environments of every move.
    uint8_t* domainMemoryBase() const { return m_memoryBase; }
    uint8_t* domainMemoryCurrent() const { return m_memoryCurrent; }
    uint32_t domainMemorySize() const { return m_memorySize; }
    // The byte array selected as domain memory (a counted reference), or null.
    BaseObject* domainMemory() const { return m_domainMemory.get(); }
    // Selects a byte array (or null: the environment's own block again). False, with nothing
    // changed, when the array is shorter than kInitialDomainMemorySize bytes.
    bool setDomainMemory(BaseObject* byteArray);
    // Points the view at size bytes at base; a size below kInitialDomainMemorySize selects the
    // environment's own block. Sizes are capped at 0x7FFFFFFF.
    void setMemoryView(uint8_t* base, uint32_t size);

private:
    DomainEnv(MvmCore* core, Domain* domain, uint32_t chainLength);

    MvmCore* m_core;
    tbgc::GCPointer<DynamicTableHolder> m_scriptEnvs;
    tbgc::GCPointer<Domain> m_domain;
    Toplevel* m_toplevel = nullptr;
    uint8_t* m_memoryBase = nullptr;
    uint8_t* m_memoryCurrent = nullptr;
    uint8_t* m_ownMemory = nullptr;
    uint32_t m_memorySize = 0;
    tbgc::GCMember<BaseObject> m_domainMemory;
    uint32_t m_chainLength;
    DomainEnv* m_chain[1];
};

} // namespace mvmplus
