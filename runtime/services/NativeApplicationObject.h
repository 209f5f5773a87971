#pragma once

#include "runtime/platform/RuntimeVersion.h"
#include "runtime/services/FileObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

// An event sent on the application object; preventDefault has an effect only on a cancelable one.
struct ApplicationEvent {
    std::string type;
    bool cancelable = false;
    bool defaultPrevented = false;
    // The invoke event's arguments (a missing one is null), current directory and reason.
    std::vector<std::optional<std::string>> arguments;
    std::unique_ptr<FileObject> currentDirectory;
    std::optional<std::string> reason;

    void preventDefault()
    {
        if (cancelable)
            defaultPrevented = true;
    }
};

// The native side of the script API's application object (NativeApplication): the application's
// identity, version and folder, the runtime's version, auto-exit, and the "exiting" and "invoke"
// events it sends to its listeners.
class NativeApplicationObject {
public:
    static constexpr const char* kRuntimeVersion = tapestry::kRuntimeVersion;
    static constexpr int32_t kRuntimePatchLevel = tapestry::kRuntimePatchLevel;

    using Listener = std::function<void(ApplicationEvent&)>;

    NativeApplicationObject(std::string applicationId, std::string publisherId)
        : m_applicationId(std::move(applicationId))
        , m_publisherId(std::move(publisherId))
    {
    }

    const char* runtimeVersion() const { return kRuntimeVersion; }
    int32_t runtimePatchLevel() const { return kRuntimePatchLevel; }

    // The application id. Reading a missing or empty one first calls the missing-id report.
    const std::string& applicationId();
    void setMissingIdReport(std::function<void()> report) { m_missingIdReport = std::move(report); }
    const std::string& publisherId() const { return m_publisherId; }
    const std::string& applicationVersion() const { return m_version; }
    void setApplicationVersion(std::string version) { m_version = std::move(version); }
    FileObject* applicationDirectory() const { return m_applicationDirectory.get(); }
    void setApplicationDirectory(std::unique_ptr<FileObject> directory)
    {
        m_applicationDirectory = std::move(directory);
    }
    bool autoExit() const { return m_autoExit; }
    void setAutoExit(bool autoExit) { m_autoExit = autoExit; }

    void addListener(const std::string& type, Listener listener);
    // The cancelable "exiting" event; true when a listener prevented its default.
    bool dispatchExiting();
    // An event of the type that neither bubbles nor can be cancelled ("suspend", the "exiting" of a
    // system-initiated termination).
    void dispatchSimpleEvent(const char* type);
    // The "invoke" event (neither bubbling nor cancelable) with the arguments (a null entry stays null),
    // the folder "/" as the current directory and the reason when there is one; true when a listener
    // prevented its default.
    bool dispatchInvokeEvent(int32_t count, const char* const* arguments, const char* reason);

private:
    bool dispatch(ApplicationEvent& event);

    std::string m_applicationId;
    std::string m_publisherId;
    std::string m_version;
    std::unique_ptr<FileObject> m_applicationDirectory;
    bool m_autoExit = true;
    std::function<void()> m_missingIdReport;
    std::vector<std::pair<std::string, Listener>> m_listeners;
};

} // namespace tapestry
