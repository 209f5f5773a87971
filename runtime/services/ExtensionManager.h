#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

// One native extension handed to the manager: its id, folder (path and URL), chosen platform, whether
// it is deployed with the application, its library and entry point names.
struct ExtensionRegistration {
    std::string extensionId;
    std::string folderPath;
    std::string folderUrl;
    std::string platformName;
    bool appDeployed = false;
    std::string libraryName;
    std::string initializerName;
    std::optional<std::string> finalizerName;
};

// The runtime's native-extension manager. It records each registration in order; loading an
// extension's library and native code is not built yet, so nothing is loaded.
class ExtensionManager {
public:
    // Records the registration and answers its record.
    const ExtensionRegistration& registerExtension(ExtensionRegistration registration);
    const std::vector<ExtensionRegistration>& registrations() const { return m_registrations; }

private:
    std::vector<ExtensionRegistration> m_registrations;
};

} // namespace tapestry
