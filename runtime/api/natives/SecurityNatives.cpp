// The natives of Security written so far: the sandbox kind of the running code.

#include "generated/api/ApiLibrary/Security.h"
#include "runtime/api/natives/SecurityClass.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus::api::native {

// The name of the calling code's sandbox kind ("application" for application content); SecurityError
// 2000 when no code runs.
String* Security_static_sandboxType_get(tapestry::SecurityClass* self)
{
    auto* toplevel = static_cast<tapestry::PlayerToplevel*>(self->toplevel());
    const char* name = toplevel->currentSecurityContext()->getSandboxTypeName();
    return name ? self->core()->internConstantString(name) : nullptr;
}

} // namespace mvmplus::api::native
