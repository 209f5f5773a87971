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

// A registered extension's record, in three layers: this base holds its names, its directory (the
// folder's file URL for an app-deployed extension, else its path) and its state, and declares the
// operations on its contexts and on itself.
class NativeExtensionBase {
public:
    NativeExtensionBase(const NativeExtensionBase&) = delete;
    NativeExtensionBase& operator=(const NativeExtensionBase&) = delete;
    virtual ~NativeExtensionBase() = default;

    // Calls the context initializer with the extension data, the context type, the native context and
    // the two slots of the function table; nothing when there is no context initializer.
    virtual void createContext(
        const std::string& contextType, ExtContext context, uint32_t* functionCount, const ExtNamedFunction** functions)
        = 0;
    // Calls the context finalizer with the native context, when there is one.
    virtual void disposeContext(ExtContext context) = 0;
    // Runs the initializer entry point (when found) with the record's data and context-function slots.
    virtual void initialize() = 0;
    // Calls the finalizer entry point (when found) with the extension data.
    virtual void finalize() = 0;
    // Deletes the record.
    virtual void deleteSelf() = 0;

    const std::string& extensionId() const { return m_registration.extensionId; }
    const std::string& directory() const { return m_directory; }
    const ExtensionRegistration& registration() const { return m_registration; }
    bool initialised() const { return m_state == 1; }
    // Initialises the extension when it is not yet; initialising always succeeds (a missing
    // initializer still counts as initialised: its contexts then get no functions).
    void ensureInitialized();

protected:
    explicit NativeExtensionBase(const ExtensionRegistration& registration);

private:
    ExtensionRegistration m_registration;
    std::string m_directory;
    int32_t m_state = 0;
};

// The record with what the initializer gives: the extension data and the two context functions.
class NativeExtensionWithContexts : public NativeExtensionBase {
public:
    void createContext(const std::string& contextType, ExtContext context, uint32_t* functionCount,
        const ExtNamedFunction** functions) override;
    void disposeContext(ExtContext context) override;
    void initialize() override;
    void finalize() override;
    // The entry points named by the record, or null (no name, or none found).
    virtual ExtInitializer findInitializer() const = 0;
    virtual ExtFinalizer findFinalizer() const = 0;

    void* extensionData() const { return m_extensionData; }
    ExtContextInitializer contextInitializer() const { return m_contextInitializer; }
    ExtContextFinalizer contextFinalizer() const { return m_contextFinalizer; }

protected:
    using NativeExtensionBase::NativeExtensionBase;

private:
    void* m_extensionData = nullptr;
    ExtContextInitializer m_contextInitializer = nullptr;
    ExtContextFinalizer m_contextFinalizer = nullptr;
};

// The record as the table keeps it: its entry points are found by name in the application's symbol
// table (under "<id>_<name>" when the application hides extension symbols).
class NativeExtension final : public NativeExtensionWithContexts {
public:
    // Entry points come from the table given, or from the application's symbol table when it is null.
    explicit NativeExtension(const ExtensionRegistration& registration, const ExtensionEntryPoint* table = nullptr);

    void deleteSelf() override;
    ExtInitializer findInitializer() const override;
    ExtFinalizer findFinalizer() const override;

private:
    void* findEntryPoint(const std::string& name) const;

    const ExtensionEntryPoint* m_table;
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
    // A removed record goes through its own delete operation.
    struct RecordDeleter {
        void operator()(NativeExtension* record) const { record->deleteSelf(); }
    };
    using Record = std::unique_ptr<NativeExtension, RecordDeleter>;

    std::vector<ExtensionRegistration> m_registrations;
    std::map<std::string, Record> m_extensions;
};

} // namespace tapestry
