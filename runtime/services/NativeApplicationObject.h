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

// The application menu holder the platform's menu factory makes. This platform's never holds a menu
// and takes no key equivalents.
class ApplicationMenuHolder {
public:
    virtual ~ApplicationMenuHolder() = default;
    virtual bool hasMenu() const { return false; }
    // Offers a key equivalent to the menu; true when the menu took it.
    virtual bool performKeyEquivalent() { return false; }
};

// Who hears about the root content: "complete" once it has loaded, "error" with an error id when it
// failed.
class RootContentEvents {
public:
    virtual ~RootContentEvents() = default;
    virtual void onComplete() = 0;
    virtual void onError(int32_t errorId) = 0;
};

// The native side of the script API's application object (NativeApplication): the application's
// identity, version and folder, the runtime's version, auto-exit, and the "exiting" and "invoke"
// events it sends to its listeners.
class NativeApplicationObject {
public:
    static constexpr const char* kRuntimeVersion = tapestry::kRuntimeVersion;
    static constexpr int32_t kRuntimePatchLevel = tapestry::kRuntimePatchLevel;

    using Listener = std::function<void(ApplicationEvent&)>;

    // What the application's host wires it to when it makes it, each none by default: the report of
    // a missing application id, the maker of the menu holder (the platform's own without one), who
    // hears that the root content completed, the end of a background task, the host's idle timer
    // (disabled or not) and the start of the network-change monitor.
    struct Hooks {
        std::function<void()> missingIdReport;
        std::function<std::unique_ptr<ApplicationMenuHolder>()> menuFactory;
        std::function<void()> rootContentCompleted;
        std::function<void()> endBackgroundTask;
        std::function<void(bool disabled)> idleTimer;
        std::function<void()> startNetworkMonitor;
    };

    NativeApplicationObject(std::string applicationId, std::string publisherId);
    NativeApplicationObject(std::string applicationId, std::string publisherId, Hooks hooks);

    const char* runtimeVersion() const { return kRuntimeVersion; }
    int32_t runtimePatchLevel() const { return kRuntimePatchLevel; }

    // The application id. Reading a missing or empty one first calls the missing-id report.
    const std::string& applicationId();
    const std::string& publisherId() const { return m_publisherId; }
    const std::string& applicationVersion() const { return m_version; }
    // The application descriptor's XML text, as the bundle holds it.
    const std::string& descriptorText() const { return m_descriptorText; }
    void setDescriptorText(std::string text) { m_descriptorText = std::move(text); }
    void setApplicationVersion(std::string version) { m_version = std::move(version); }
    FileObject* applicationDirectory() const { return m_applicationDirectory.get(); }
    void setApplicationDirectory(std::unique_ptr<FileObject> directory)
    {
        m_applicationDirectory = std::move(directory);
    }
    // The phone does not let the application switch auto-exit off: always true, a set is ignored.
    bool autoExit() const { return true; }
    void setAutoExit(bool) { }
    // The phone does not let the application end itself: no effect.
    void exit(int32_t) { }
    bool startAtLogin() const { return false; }
    void setStartAtLogin(bool) { }
    bool hasIcon() const { return false; }
    // -1: no record of user input is kept (the menu holder is made as a side effect).
    int32_t timeSinceLastUserInput()
    {
        menuHolder();
        return -1;
    }
    // The menu holder, made through the hooks' menu factory on first use (the platform's own by
    // default).
    ApplicationMenuHolder& menuHolder();
    bool hasMenuHolder() const { return m_menuHolder != nullptr; }
    // The key equivalent offered to the application menu: true when it took it.
    bool performKeyEquivalent() { return menuHolder().performKeyEquivalent(); }

    // Who hears about the root content (nothing on this platform sets one); null for nobody.
    void setRootContentEvents(RootContentEvents* events) { m_rootContentEvents = events; }
    // Movie loading: the root content completed. The target is kept, "complete" goes to the events'
    // listener when there is one, then the player is told.
    void rootContentCompleted(const void* target);
    const void* lastCompletedContent() const { return m_lastCompletedContent; }
    // Movie loading: the root content failed with the error id. Reported (when reporting is asked and
    // the root movie was not yet marked) to the events' listener.
    void rootContentError(int32_t errorId, bool report, bool rootMovieMarked);
    bool supportsMenu() const { return false; }
    bool supportsDefaultApplication() const { return false; }

    // Background execution: clearing the flag ends a running background task through the hooks.
    bool executeInBackground() const { return m_executeInBackground; }
    void setExecuteInBackground(bool value);

    // The system idle mode: "normal" or "keepAwake", only for code of the application sandbox
    // (SecurityError 3205); a set from another player than the root one is ignored; null is
    // ArgumentError 2007 "idleMode", another word 2008 "systemIdleMode". The host's idle timer is
    // re-enabled, then disabled again for keep-awake.
    FileResult<const char*> systemIdleMode(int32_t sandbox) const;
    FileStatus setSystemIdleMode(const char* mode, int32_t sandbox, bool rootPlayer);
    bool keepAwake() const { return m_keepAwake; }

    // Application Support/<id>[.<publisher id>]/Local Store, cached after the first success; null
    // when the directory lookup fails.
    std::optional<std::string> applicationStoragePath(PlatformFileSystem& files);
    // "#appid/", with the application id after it when the first caller's compatibility flags hold
    // 0x0004; the first caller decides.
    const std::string& applicationDomainString(uint32_t compatibilityFlags);
    static constexpr uint32_t kDomainWithIdFlag = 0x0004;

    // An opened URL: below API 25 the URL alone and no reason, else the URL, the source application
    // and the annotation (null when missing) with reason "openUrl".
    bool dispatchOpenedUrl(
        const std::string& url, const char* sourceApplication, const char* annotation, int32_t apiLevel);
    // The network-change monitor starts (once, through the hooks) when a "networkChange" listener is
    // added, here or on the script object (which reports its interest).
    void noteNetworkChangeInterest();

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
    std::string m_descriptorText;
    std::unique_ptr<FileObject> m_applicationDirectory;
    bool m_executeInBackground = false;
    bool m_keepAwake = false;
    bool m_networkMonitorStarted = false;
    std::optional<std::string> m_storagePath;
    std::optional<std::string> m_domainString;
    const Hooks m_hooks;
    std::vector<std::pair<std::string, Listener>> m_listeners;
    std::unique_ptr<ApplicationMenuHolder> m_menuHolder;
    RootContentEvents* m_rootContentEvents = nullptr;
    const void* m_lastCompletedContent = nullptr;
};

} // namespace tapestry
