#include "runtime/player/PrivilegeHook.h"

#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"

#include <cstring>

namespace tapestry {

bool PrivilegeHook::allows(const char* privilege, const SecurityContext* context) const
{
    if (!context || !privilege)
        return false;
    const int32_t sandbox = context->getSandboxType();
    if (sandbox == kSandboxRuntime)
        return true;
    if (sandbox == kSandboxApplication) {
        for (const char* held : { "file", "fileRead", "fileWrite", "fileAppstore", "filePathAccess", "fileTemp",
                 "httpAll", "html", "window", "screen" }) {
            if (std::strcmp(privilege, held) == 0)
                return true;
        }
    }
    return m_workerDomainFlag && context == m_applicationContext;
}

} // namespace tapestry
