#pragma once

#include "platform/host/app/AlertHost.h"
#include "runtime/services/ExtensionInterface.h"

#include <cstdint>
#include <functional>
#include <string>

// The native side of the application's own extension "com.brightlane.ne.ZORUtils": four functions
// ("ErrorMsg", "SetFolderDoNotBackUp", "IsDocumentsFolderSafe", "GetNetworkStatus") over the
// runtime's extension C interface, found through the linked-in entry points "ExtInitializer" and
// "ExtFinalizer".
namespace tapestry::zorutils {

// What the functions use of the host: the alert host, the device's system version, the reachability
// flags of the default route, and where the log lines go (standard error without one).
struct Host {
    AlertHost* alerts = nullptr;
    std::string systemVersion = "9.3";
    std::function<uint32_t()> reachabilityFlags;
    std::function<void(const std::string& line)> log;
};
void setHost(Host host);

// The application's table of linked-in extension entry points: "ExtInitializer" and "ExtFinalizer".
const ExtensionEntryPoint* linkedEntryPoints();

// The name of the backup-exclusion mark: a user extended attribute.
constexpr const char* kBackupAttribute = "user.com.apple.MobileBackup";

// 0 not reachable, 1 reachable without the cellular network, 2 over the cellular network.
int32_t networkStatusForFlags(uint32_t flags);
// Whether a system version is `minimum` or later, compared number by number.
bool versionAtLeast(const std::string& version, const std::string& minimum);

} // namespace tapestry::zorutils
