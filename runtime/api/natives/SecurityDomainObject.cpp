// lumen.system::SecurityDomain: one object per live security origin of a toplevel, made only by the
// runtime (currentDomain); the domain id is never known on this platform.

#include "runtime/api/natives/SecurityDomainObject.h"

#include "generated/api/ApiLibrary/Ids/SecurityDomain.h"
#include "generated/api/ApiLibrary/SecurityDomain.h"
#include "runtime/api/natives/ApplicationDomainObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/MvmCore.h"

namespace tapestry {

SecurityDomainClass::SecurityDomainClass(mvmplus::VTable* classVTable)
    : ApiClassObject(classVTable)
    , m_domains(tbgc::GCObject::gcOf(this), 1)
{
}

SecurityDomainClass::~SecurityDomainClass()
{
    // The list's storage may already be finalized when the class dies in the same sweep.
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    if (gc->isDestroyingAllObjects() || gc->isDying(this))
        m_domains.abandon();
}

bool SecurityDomainClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        m_domains.gcTrace(gc);
    return ApiClassObject::gcTrace(gc, cursor);
}

SecurityDomainObject* SecurityDomainClass::domainOf(const SecurityOrigin* origin)
{
    for (uint32_t i = 0; i < m_domains.length(); ++i) {
        auto* domain = static_cast<SecurityDomainObject*>(m_domains.get(i));
        if (domain && domain->m_origin == origin)
            return domain;
    }
    // Forget the collected ones before adding.
    for (uint32_t i = m_domains.length(); i-- > 0;) {
        if (!m_domains.get(i))
            m_domains.removeAt(i);
    }
    const SecurityOrigin* before = m_constructing;
    m_constructing = origin;
    mvmplus::Atom argv[1] = { toAtom() };
    mvmplus::Atom made;
    try {
        made = construct(0, argv);
    } catch (...) {
        m_constructing = before;
        throw;
    }
    m_constructing = before;
    auto* domain = static_cast<SecurityDomainObject*>(mvmplus::atomObject(made));
    m_domains.add(domain);
    return domain;
}

void SecurityDomainClass::link(SecurityDomainObject* domain, const SecurityOrigin* running)
{
    if (!running)
        return;
    if (m_constructing != running)
        throwCannotInstantiate();
    m_constructing = nullptr;
    domain->m_origin = running;
}

namespace {

const SecurityOrigin* runningOrigin(const mvmplus::BaseObject* object)
{
    SecurityContext* context = runningContextOf(object);
    return context ? context->governingOrigin() : nullptr;
}

} // namespace

} // namespace tapestry

namespace mvmplus::api::native {

// The running code's origin's domain: SecurityError 2000 when no code runs at all, null when the
// running code has no security context.
tapestry::SecurityDomainObject* SecurityDomain_static_currentDomain_get(tapestry::SecurityDomainClass* self)
{
    tapestry::SecurityContext* context = tapestry::runningContextOf(self);
    if (!context && self->core()->currentCodeContext())
        return nullptr;
    context = tapestry::PlayerToplevel::of(self)->currentSecurityContext();
    return self->domainOf(context->governingOrigin());
}

void SecurityDomain_ctor_impl(tapestry::SecurityDomainObject* self)
{
    auto* cls = static_cast<tapestry::SecurityDomainClass*>(
        tapestry::PlayerToplevel::of(self)->apiClass(mvmplus::api::ClassNumber::SecurityDomain));
    cls->link(self, tapestry::runningOrigin(self));
}

String* SecurityDomain_domainID_get(tapestry::SecurityDomainObject*) { return nullptr; }

} // namespace mvmplus::api::native
