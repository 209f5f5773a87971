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

// The runtime's native-extension manager. It records each registration in order, the first of an id
// only; loading an extension's library and native code is not built here, so nothing is loaded.
class ExtensionManager {
public:
    // Records the registration and answers its record; null (nothing recorded) when an extension of
    // that id is registered already.
    const ExtensionRegistration* registerExtension(ExtensionRegistration registration);
    const std::vector<ExtensionRegistration>& registrations() const { return m_registrations; }

private:
    std::vector<ExtensionRegistration> m_registrations;
};

} // namespace tapestry
