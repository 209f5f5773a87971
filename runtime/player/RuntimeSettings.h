#pragma once

#include "runtime/vm/core/MvmCoreInitialSettings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tbgc {
struct GCConfig;
}

namespace tapestry {

// The settings of each new collector.
struct GCInitialSettings {
    uint32_t initialSize = 256;
    bool incremental = true;
    bool incrementalValidation = false;
    bool reserved = false;
    bool deferredReferenceCounting = true;

    // The collector configuration they give: stop-the-world (mode 4) when incremental collection is off.
    tbgc::GCConfig gcConfig() const;

    bool operator==(const GCInitialSettings&) const = default;
};

// A list setting: every new value goes in front, so the list holds its values in the reverse order of
// the lines that gave them.
using SettingList = std::vector<std::string>;

// Every setting of the runtime configuration files (tb.cfg, tbs.cfg, oem.cfg), with its default. The
// runtime globals hold one; RuntimeConfig.h reads the files into it. "Not configured" values of the
// three-valued settings are 0.
struct RuntimeSettings {
    // Developer settings (tb.cfg).
    bool policyFileLog = false;
    bool policyFileLogAppend = false;
    bool errorReportingEnable = false;
    bool securityDialogReportingEnable = false;
    bool traceOutputFileEnable = false;
    std::string traceOutputFileName; // empty: "lumenlog.txt"
    bool traceOutputBuffered = false;
    int32_t maxWarnings = 100;
    bool sampling = true;
    bool autoStartSampling = false;
    bool enableLeakFile = false;
    int32_t useBrokerProcess = 0;
    SettingList preloadList; // PreloadSwf and PreloadRobotSwf
    bool suppressDebuggerExceptionDialogs = false;
    bool lteShowFontFallbackEnable = false;
    uint32_t lteShowFontFallbackColor = 0xff0000;

    // Administrator settings (tbs.cfg).
    std::string settingsUrl; // the settings site, and the site with the player's path
    std::string settingsPlayerUrl;
    bool avHardwareDisable = false;
    bool localFileReadDisable = false;
    SettingList avHardwareEnabledDomains;
    bool rtmfpP2PDisable = false;
    std::string rtmfpTurnProxy;
    bool rtmfpGroupsDisable = false;
    bool hlsSecurityRestrictionDisable = false;
    uint8_t muteAccelerometer = 255; // 255 unset, 0 false, 1 true
    bool disableSockets = false;
    SettingList enableSocketsTo;
    bool fileUploadDisable = false;
    bool fileDownloadDisable = false;
    SettingList fileUploadEnabledDomains;
    SettingList fileDownloadEnabledDomains;
    bool autoUpdateDisable = false;
    bool autoUpdateEnableForPreRelease = false;
    bool autoUpdateEnableForInternalSAU = false;
    bool silentAutoUpdateServerDomain = false;
    int32_t autoUpdateInterval = -1;
    std::string autoUpdateVersionUrl;
    // Where the runtime reports its version once per application (PingbackUrl); none by default, and
    // then nothing is reported.
    std::string pingbackUrl;
    // The host (and its subdomains) whose root movies may read the decoders' descriptions and the
    // process's CPU time (TrustedDiagnosticsDomain); none by default. File URLs never match.
    std::string trustedDiagnosticsDomain;
    std::string productDisabled; // lower case, joined with ','
    std::string productDownloadBaseUrl; // each value led by "[name]", joined without separator
    int32_t localStorageLimit = 0; // 0 to 5
    int32_t legacyDomainMatching = 0; // 3 on, 2 off
    bool fullScreenDisable = false;
    bool fullScreenInteractiveDisable = false;
    bool overrideUserInvokedActions = false;
    int32_t localFileLegacyAction = 0; // 3 on, 2 off
    bool allowUserLocalTrust = true;
    bool convert8kAnd16kAudio = false;
    bool fullFramerateWhenInvisible = false;
    int32_t thirdPartyStorage = 0; // 1 on, 2 off
    int32_t scriptStuckTimeoutMs = 0;
    bool disableDeviceFontEnumeration = false;
    int32_t disableMvm1Loading = 0; // 1 on, 2 off
    bool assetCacheSizeSet = false;
    int32_t assetCacheSize = 0;
    bool overrideGpuValidation = false;
    bool disableHardwareAcceleration = false;
    uint32_t enabledLogCategories = 0; // EnableFileLogging, bit 8 always clear
    bool limitFramerate = true;
    int32_t networkRequestTimeoutMs = 0; // 0: not configured
    bool disableHwVideoPlanes = false;
    bool enablePcre2 = true;

    // Device maker settings (oem.cfg).
    int32_t screenDpi = 72;
    uint32_t heapSoftLimitPages = 0; // 0: the heap's own
    uint32_t heapHardLimitPages = 0;
    bool adaptRateEnable = false;
    int32_t adaptRateMinRenderMs = 500;
    int32_t adaptRateTriggerMs = 200;
    int32_t adaptRateMaxMs = 100;
    int32_t gpuMinSizePixels = 0;
    std::string fullScreenExitMessage;

    // Settings of the collector and of the virtual machine, for each new player.
    GCInitialSettings gc;
    mvmplus::MvmCoreInitialSettings mvm { 0, 0, false, {}, 2 };

    // The trace file's name: TraceOutputFileName when set, else "lumenlog.txt".
    const char* traceFileName() const;

    bool operator==(const RuntimeSettings&) const = default;
};

} // namespace tapestry
