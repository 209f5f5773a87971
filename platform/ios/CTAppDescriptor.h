#pragma once

#include "platform/host/app/DeviceProfile.h"
#include "platform/host/app/InfoDictionary.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

// The shell's read-only view of the application's configuration: each setting comes from a key of the
// bundle's Info.plist, read on first use and then kept; a missing key takes the fallback
// descriptor's value. It also carries the launch values the application delegate stores on it.
// Used on the main thread only.
class CTAppDescriptor {
public:
    // The bundle: its folder (the application root), the executable's file name, its information
    // dictionary, and the device the run pretends to be.
    CTAppDescriptor(std::string bundlePath, std::string executableName, InfoDictionary info, DeviceProfile device);
    ~CTAppDescriptor();
    CTAppDescriptor(CTAppDescriptor&&) noexcept;

    // The process-wide descriptor every part of the shell reads; null until one is installed.
    static CTAppDescriptor* activeDescriptor();
    static void setActiveDescriptor(std::unique_ptr<CTAppDescriptor> descriptor);

    // The namespace of the descriptor version 2.7, the fallback's namespace.
    static const char* defaultNamespaceURI();
    static const char* defaultAppID();

    const std::string& initialWindowContent();
    const std::string& initialWindowTitle();
    const std::string& version();
    const std::string& namespaceURI();
    const std::string& appID();
    const std::string& renderMode();
    const std::optional<std::string>& forceRenderModeCPUDevices();
    const std::string& softKeyboardBehavior();
    const std::optional<std::string>& debugHost();
    const std::string& displayMode();
    const std::optional<std::string>& displayModeExcludedDevices();
    const std::optional<std::vector<std::string>>& extensions();

    bool wantsFullScreen();
    bool autoOrients();
    int32_t incomingDebugPort();
    bool wantsTextureUploadTracking();
    bool exitsOnSuspend();
    bool debugMode();
    // CTHideOxuSymbols: extension entry points are linked under "<id>_" + their name (false when the
    // key is absent).
    bool hidesExtensionSymbols();
    bool enablePingback();
    bool pushNotificationEnabled();
    bool resolveURLAgainstRootSWF();
    int32_t maxSWFMajorVersion();
    bool wantsLandscape();
    bool wantsPortrait();
    bool hasDefaultOrientation();
    int32_t initialWindowVisible() const { return m_initialWindowVisible; }

    bool isPadDevice();
    std::string deviceModelSuffix() const;

    // Whether a space-separated device list names the machine: a token with "," must equal the
    // machine identifier, a token without one need only be its prefix; empty tokens are ignored.
    static bool deviceListMatches(const std::string& list, const std::string& machine);

    // Launch values.
    const std::vector<std::string>& args() const { return m_args; }
    void setArgs(std::vector<std::string> args) { m_args = std::move(args); }
    const std::string& urlToOpen() const { return m_urlToOpen; }
    void setUrlToOpen(std::string url) { m_urlToOpen = std::move(url); }
    const std::string& sourceApp() const { return m_sourceApp; }
    void setSourceApp(std::string app) { m_sourceApp = std::move(app); }
    const std::string& annotation() const { return m_annotation; }
    void setAnnotation(std::string annotation) { m_annotation = std::move(annotation); }

    const std::string& bundlePath() const { return m_bundlePath; }
    // A key of the Info.plist as it was read (null when absent), for settings without a fallback.
    const InfoValue* infoValue(const std::string& key) const { return m_info.find(key); }
    const DeviceProfile& device() const { return m_device; }

private:
    struct Fallback;
    const Fallback& fallback() const;
    const std::string& stringSetting(std::optional<std::string>& field, const char* key, const std::string& fallback);
    const std::optional<std::string>& optionalString(std::optional<std::string>& field, const char* key);
    int32_t intSetting(int32_t& field, const char* key, int32_t fallback, bool boolean);

    std::string m_bundlePath;
    std::string m_executableName;
    InfoDictionary m_info;
    DeviceProfile m_device;
    std::unique_ptr<Fallback> m_fallback;

    std::optional<std::string> m_initialWindowContent;
    std::optional<std::string> m_initialWindowTitle;
    std::optional<std::string> m_version;
    std::optional<std::string> m_namespaceURI;
    std::optional<std::string> m_appID;
    std::optional<std::string> m_renderMode;
    std::optional<std::string> m_forceRenderModeCPUDevices;
    std::optional<std::string> m_softKeyboardBehavior;
    std::optional<std::string> m_debugHost;
    std::optional<std::string> m_displayMode;
    std::optional<std::string> m_displayModeExcludedDevices;
    int32_t m_incomingDebugPort = -1;
    int32_t m_initialWindowVisible = 0;
    int32_t m_autoOrients = -1;
    int32_t m_wantsLandscape = -1;
    int32_t m_wantsPortrait = -1;
    int32_t m_hasDefaultOrientation = -1;
    int32_t m_wantsFullScreen = -1;
    int32_t m_resolveURLAgainstRootSWF = -1;
    int32_t m_maxSWFMajorVersion = -1;
    int32_t m_wantsTextureUploadTracking = -1;
    std::vector<std::string> m_args;
    std::string m_urlToOpen;
    int32_t m_isPadDevice = -1;
    int32_t m_debugMode = -1;
    int32_t m_hidesExtensionSymbols = -1;
    int32_t m_enablePingback = -1;
    int32_t m_pushNotificationEnabled = -1;
    std::optional<std::vector<std::string>> m_extensions;
    bool m_extensionsRead = false;
    int32_t m_exitsOnSuspend = -1;
    std::string m_annotation;
    std::string m_sourceApp;
};

} // namespace tapestry
