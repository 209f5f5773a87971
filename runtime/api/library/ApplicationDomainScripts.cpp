// The scripted constructor of lumen.system::ApplicationDomain: the native ctor makes the domain.

#include "generated/api/ApiLibrary/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "runtime/api/natives/ApplicationDomainObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/VTable.h"

namespace mvmplus::api::compiled {

// Runs the domain's scripted construction by calling the ctor method found through the object's
// own vtable. The receiver fills argv[0] and is not counted, so the count is 1, and an absent
// parent travels as the null atom.
void ApplicationDomain_constructor(
    tapestry::ApplicationDomainObject* self, tapestry::ApplicationDomainObject* parentDomain, MethodEnv*)
{
    Atom argv[2] = { self->toAtom(), parentDomain ? parentDomain->toAtom() : nullObjectAtom };
    self->vtable()->requireMethodEnv(Dispatch::ApplicationDomain_ctor)->coerceEnter(1, argv);
}

} // namespace mvmplus::api::compiled
