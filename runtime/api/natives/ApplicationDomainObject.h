#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/vm/core/BaseObject.h"

namespace mvmplus {
class ClassClosure;
class DomainEnv;
} // namespace mvmplus

namespace tapestry {

class PlayerToplevel;
class SecurityContext;
struct SecurityOrigin;

// The class object of lumen.system::ApplicationDomain: no static slots; traced exactly.
class ApplicationDomainClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.system::ApplicationDomain: a VM domain environment with the toplevel that owns it and the
// security context of the code it belongs to. A domain made by script has no security context
// until a load binds it; until then it answers null, false or nothing instead of raising.
class ApplicationDomainObject final : public mvmplus::BaseObject {
public:
    ApplicationDomainObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // A new domain object of the class for a context (whose security domain becomes the key) and a
    // domain environment.
    static ApplicationDomainObject* make(
        mvmplus::ClassClosure* cls, SecurityContext* securityContext, mvmplus::DomainEnv* domainEnv);

    // The caller's current security context may read this domain (no error is raised here).
    bool callerMayAccess() const;
    // SecurityError 2047 naming the operation, the caller's URL and the domain's URL.
    [[noreturn]] void throwAccessError(const char* operation) const;

    mvmplus::DomainEnv* domainEnv = nullptr;
    PlayerToplevel* owner = nullptr;
    SecurityContext* securityContext = nullptr;
    // The security domain of the code the domain was made for (its governing origin); null for a
    // parent domain handed out by parentDomain.
    SecurityOrigin* securityDomainKey = nullptr;
};

// The running code's security context, or null.
SecurityContext* runningContextOf(const mvmplus::BaseObject* object);

} // namespace tapestry
