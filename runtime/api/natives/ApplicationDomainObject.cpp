/*
 * Backs the script-side ApplicationDomain with objects that pair a domain environment with the
 * toplevel that does its lookups and the security context that guards it. Such an object comes
 * either from `make`, which fills it from values already at hand, or from the constructor native,
 * which creates a fresh child domain and leaves the security context null. The definition and
 * domain-memory natives first test `bound`, then whether the running code may access the object's
 * context, and only then touch the environment. `parentDomain` follows its own rules and works
 * without a security context.
 */
#include "runtime/api/natives/ApplicationDomainObject.h"

#include "generated/api/ApiLibrary/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/MvmCore.h"

namespace tapestry {

namespace {

} // namespace

// The context of the code running now, not the object's own; the object only leads to the core.
// The cast is unchecked, so the core must be a PlayerMvmCore. Callers allow for a null result.
SecurityContext* runningContextOf(const mvmplus::BaseObject* object)
{
    return static_cast<PlayerMvmCore*>(object->core())->player()->securityContexts().current();
}

ApplicationDomainObject::ApplicationDomainObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

bool ApplicationDomainObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The environment is marked by hand here, apart from whatever the base class traces; without
    // this line, this object would not report it to the collector.
    gc->markObject(domainEnv);
    return BaseObject::gcTrace(gc, cursor);
}

ApplicationDomainObject* ApplicationDomainObject::make(
    mvmplus::ClassClosure* cls, SecurityContext* securityContext, mvmplus::DomainEnv* domainEnv)
{
    // The class's native instance, without running the script constructor (which would make a domain).
    auto* domain = static_cast<ApplicationDomainObject*>(cls->instanceCreator()(cls));
    // The creator's result is cast unchecked, so `cls` must be a class whose instances are
    // ApplicationDomainObjects. Since no constructor runs, the fields have to be filled here.
    domain->domainEnv = domainEnv;
    domain->owner = static_cast<PlayerToplevel*>(cls->toplevel());
    domain->securityContext = securityContext;
    domain->securityDomainKey = securityContext ? securityContext->governingOrigin() : nullptr;
    return domain;
}

// The check runs one way, from the running code's context to the object's. A missing context on
// either side counts as no access.
bool ApplicationDomainObject::callerMayAccess() const
{
    SecurityContext* caller = runningContextOf(this);
    return caller && securityContext && caller->canAccess(securityContext, false);
}

// Needs `owner` set, so callers test `bound` first. A missing context on either side goes into the
// message as an empty URL.
void ApplicationDomainObject::throwAccessError(const char* operation) const
{
    SecurityContext* caller = runningContextOf(this);
    owner->throwPlayerError(mvmplus::kClassSecurityError, kErrorSandboxAccess,
        { operation, caller ? caller->getFinalUrl() : "", securityContext ? securityContext->getFinalUrl() : "" });
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::ApplicationDomainObject;
using tapestry::PlayerToplevel;

namespace {

// Bound: a toplevel, running code with a security context, and a security context of its own.
bool bound(const ApplicationDomainObject* self)
{
    return self->owner && self->securityContext && tapestry::runningContextOf(self);
}

} // namespace

ApplicationDomainObject* ApplicationDomain_static_currentDomain_get(tapestry::ApplicationDomainClass* self)
{
    PlayerToplevel* toplevel = tapestry::PlayerToplevel::of(self);
    tapestry::SecurityContext* context = toplevel->currentSecurityContext();
    CodeContext* code = self->core()->currentCodeContext();
    if (!code)
        toplevel->throwPlayerError(kClassSecurityError, tapestry::kErrorNoSecurityContext, {});
    // Each read makes a new object, so two reads in the same code give two objects over one domain
    // environment.
    return ApplicationDomainObject::make(self, context, code->domainEnv());
}

uint32_t ApplicationDomain_static_MIN_DOMAIN_MEMORY_LENGTH_get(tapestry::ApplicationDomainClass*)
{
    return DomainEnv::kInitialDomainMemorySize;
}

// A new domain whose parent is the parent domain's, or, without one, the caller's library domain
// (a toplevel of its own per domain would stay with the VM core for its whole life). It has no
// security context until a load binds it; its key is the security domain of the code that made it.
void ApplicationDomain_ctor(ApplicationDomainObject* self, ApplicationDomainObject* parentDomain)
{
    DomainEnv* base;
    if (parentDomain) {
        base = parentDomain->domainEnv;
        self->owner = parentDomain->owner;
    } else {
        self->owner = tapestry::PlayerToplevel::of(self);
        base = self->owner->apiDomainEnv();
    }
    tapestry::SecurityContext* maker = tapestry::runningContextOf(self);
    self->securityDomainKey = maker ? maker->governingOrigin() : nullptr;
    MvmCore* core = self->core();
    // The domain and its environment are chained to the same base, so the two parent chains stay
    // in step.
    self->domainEnv = DomainEnv::newDomainEnv(core, Domain::newDomain(core, base->domain()), base);
    // While this is null `bound` fails: `getDefinition` answers null, `hasDefinition` false, and
    // setting the domain memory does nothing, all without an error.
    self->securityContext = nullptr;
}

// The root domain is never returned, nor the running code's own domain's parent.
ApplicationDomainObject* ApplicationDomain_parentDomain_get(ApplicationDomainObject* self)
{
    if (!self->owner || !self->domainEnv)
        return nullptr;
    CodeContext* code = self->core()->currentCodeContext();
    if (code && code->domainEnv() == self->domainEnv)
        return nullptr;
    DomainEnv* base = self->domainEnv->parent();
    // A base with no parent is the root. With root, A under it and B under A, code running in
    // neither gets A from B, but null from A.
    if (!base || !base->parent())
        return nullptr;
    ClassClosure* cls = self->owner->apiClass(ClassNumber::ApplicationDomain);
    ApplicationDomainObject* parent = ApplicationDomainObject::make(cls, self->securityContext, base);
    // `make` took the owner from the class's toplevel and the key from the context; both are
    // replaced here, so these lines must follow it.
    parent->owner = self->owner;
    parent->securityDomainKey = nullptr;
    return parent;
}

Atom ApplicationDomain_getDefinition(ApplicationDomainObject* self, String* name)
{
    if (!bound(self))
        return nullObjectAtom;
    // Access is judged before the name, so a caller without access gets the security error even
    // when the name is null.
    if (!self->callerMayAccess())
        self->throwAccessError("getDefinition");
    if (!name)
        self->toplevel()->throwNullArgument("definitionName");
    return self->owner->findDomainDefinition(self->domainEnv, name);
}

bool ApplicationDomain_hasDefinition(ApplicationDomainObject* self, String* name)
{
    // Unlike `getDefinition`, a refused caller or a null name gives false here, not an error.
    if (!bound(self) || !self->callerMayAccess() || !name)
        return false;
    return self->owner->hasDefinition(self->domainEnv, name);
}

BaseObject* ApplicationDomain_getQualifiedDefinitionNames(ApplicationDomainObject* self)
{
    if (!bound(self))
        return nullptr;
    if (!self->callerMayAccess())
        self->throwAccessError("getQualifidDefinitionNames");
    // The API library's own domain is answered with an empty String vector instead of its names.
    if (self->domainEnv == self->owner->apiDomainEnv())
        return newVectorOfLength(self->toplevel(), self->toplevel()->builtinClass(kClassString), 0);
    return atomObject(self->owner->definitionNames(self->domainEnv->domain()));
}

ByteArrayObject* ApplicationDomain_domainMemory_get(ApplicationDomainObject* self)
{
    if (!bound(self))
        return nullptr;
    if (!self->callerMayAccess())
        self->throwAccessError("globalMemory");
    return static_cast<ByteArrayObject*>(self->domainEnv->domainMemory());
}

// Null returns the domain to its own 1024-byte block; a shorter array is refused with Error 1504.
void ApplicationDomain_domainMemory_set(ApplicationDomainObject* self, ByteArrayObject* mem)
{
    if (!bound(self))
        return;
    if (!self->callerMayAccess())
        self->throwAccessError("globalMemory");
    // The environment reports a refused array by returning false; it becomes a script error only
    // here.
    if (!self->domainEnv->setDomainMemory(mem))
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassError, kErrorEndOfFile, {});
}

} // namespace mvmplus::api::native
