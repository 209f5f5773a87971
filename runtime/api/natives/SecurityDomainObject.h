#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/foundation/containers/GCList.h"
#include "runtime/vm/core/BaseObject.h"

namespace tapestry {

struct SecurityOrigin;

// A lumen.system::SecurityDomain: the script face of one security origin. An origin has at most one
// live SecurityDomain in a toplevel; script code cannot make one with new.
class SecurityDomainObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    // The origin it stands for; null for one made by code that runs without a security context.
    const SecurityOrigin* origin() const { return m_origin; }

private:
    friend class SecurityDomainClass;
    const SecurityOrigin* m_origin = nullptr;
};

// The class object of lumen.system::SecurityDomain: the live domains it made (weakly held, so a
// collected domain is made again on the next request) and the origin whose domain it is
// constructing now, the one construction script code cannot start.
class SecurityDomainClass final : public ApiClassObject {
public:
    explicit SecurityDomainClass(mvmplus::VTable* classVTable);
    ~SecurityDomainClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The origin's live domain, else a new one constructed through the class.
    SecurityDomainObject* domainOf(const SecurityOrigin* origin);
    // The constructor's check: the object is linked to the origin being constructed; code with a
    // security context that constructs no such domain gets ArgumentError 2012.
    void link(SecurityDomainObject* domain, const SecurityOrigin* running);

private:
    mvmplus::WeakRefList<mvmplus::BaseObject> m_domains;
    const SecurityOrigin* m_constructing = nullptr;
};

} // namespace tapestry
