#pragma once

#include "runtime/services/ExtensionApi.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

struct ExtensionEntryPoint;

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

// A registered extension: its names, its directory (the folder's file URL for an app-deployed
// extension, else its path) and, once initialised, what its initializer gave: the extension data and
// the two context functions. Its entry points are found by name in the application's symbol table
// (under "<id>_<name>" when the application hides extension symbols).
class NativeExtension {
public:
    // Entry points come from the table given, or from the application's symbol table when it is null.
    explicit NativeExtension(const ExtensionRegistration& registration, const ExtensionEntryPoint* table = nullptr);

    const std::string& extensionId() const { return m_registration.extensionId; }
    const std::string& directory() const { return m_directory; }
    const ExtensionRegistration& registration() const { return m_registration; }
    bool initialised() const { return m_state == 1; }
    void* extensionData() const { return m_extensionData; }
    ExtContextInitializer contextInitializer() const { return m_contextInitializer; }
    ExtContextFinalizer contextFinalizer() const { return m_contextFinalizer; }

    // Runs the initializer when the extension is not initialised yet; a missing initializer still
    // counts as initialised (its contexts then get no functions).
    void ensureInitialized();
    // Calls the finalizer (when found) with the extension data.
    void finalize();
    ExtInitializer findInitializer() const;
    ExtFinalizer findFinalizer() const;

private:
    void* findEntryPoint(const std::string& name) const;

    ExtensionRegistration m_registration;
    const ExtensionEntryPoint* m_table;
    std::string m_directory;
    int32_t m_state = 0;
    void* m_extensionData = nullptr;
    ExtContextInitializer m_contextInitializer = nullptr;
    ExtContextFinalizer m_contextFinalizer = nullptr;
};

// A player's extension table: the registered extensions by id, the first of an id only, and the
// registrations in order.
class ExtensionManager {
public:
    ExtensionManager() = default;
    ~ExtensionManager();
    ExtensionManager(const ExtensionManager&) = delete;
    ExtensionManager& operator=(const ExtensionManager&) = delete;

    // Records the registration and answers its record; null (nothing recorded) when an extension of
    // that id is registered already.
    const ExtensionRegistration* registerExtension(
        ExtensionRegistration registration, const ExtensionEntryPoint* table = nullptr);
    // Forgets the extension of that id (its record is deleted; its finalizer does not run).
    void removeExtension(const std::string& extensionId);
    const std::vector<ExtensionRegistration>& registrations() const { return m_registrations; }
    // The extension registered under the id, or null.
    NativeExtension* findExtension(const std::string& extensionId) const;

    // The table of a player (kept here, keyed by the player, since the player core may not include
    // this folder); null when none is attached.
    static void attach(const void* player, ExtensionManager* table);
    static void detach(const void* player);
    static ExtensionManager* of(const void* player);

    // Extensions linked in without a package, for players that no shell loaded extensions for (a
    // player without a table): each with its own entry point table ("ExtInitializer", "ExtFinalizer";
    // a null table removes the id).
    static void registerLinked(const std::string& extensionId, const ExtensionEntryPoint* table);
    static NativeExtension* findLinked(const std::string& extensionId);

private:
    std::vector<ExtensionRegistration> m_registrations;
    std::map<std::string, std::unique_ptr<NativeExtension>> m_extensions;
};

} // namespace tapestry
