#pragma once

#include "runtime/foundation/memory/GCMember.h"

#include <cstdint>

namespace mvmplus {

class DomainEnv;

// The context of the code that runs: the domain environment it was loaded for (its definitions and
// domain memory) and its version-compatibility flags. The PoolEnv of a block holds the context its
// code runs under; native entry points name one in their method frame. Hosts may derive their own.
class CodeContext : public tbgc::GCVirtualObject {
public:
    CodeContext(DomainEnv* domainEnv, uint32_t compatibilityFlags)
        : m_domainEnv(domainEnv)
        , m_compatibilityFlags(compatibilityFlags)
    {
    }

    DomainEnv* domainEnv() const { return m_domainEnv; }
    // The bits that select older behaviours of the language and the builtin classes.
    uint32_t compatibilityFlags() const { return m_compatibilityFlags; }
    void setCompatibilityFlags(uint32_t flags) { m_compatibilityFlags = flags; }
    // The API version of the code behind the context, or -1 when the context names none (the
    // core's current API version then looks further out). Hosts whose contexts know their code
    // answer it.
    virtual int32_t apiVersion() const { return -1; }

private:
    tbgc::GCPointer<DomainEnv> m_domainEnv;
    uint32_t m_compatibilityFlags;
};

// Makes the code context of a domain environment for the toplevel bootstrap (MvmCore::initToplevel).
class CodeContextFactory {
public:
    virtual CodeContext* createCodeContext(DomainEnv* domainEnv, uint32_t compatibilityFlags) = 0;

protected:
    ~CodeContextFactory() = default;
};

} // namespace mvmplus
