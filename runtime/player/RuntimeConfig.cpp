#include "runtime/player/RuntimeConfig.h"

#include "runtime/classic/ParseIntRadix.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/foundation/platform/FileRoutines.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/LogMessage.h"
#include "runtime/player/TraceLog.h"
#include "runtime/player/VirtualGlobals.h"
#include "runtime/vm/base/VerboseSwitches.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace tapestry {

namespace {

// The two domains of the settings site that SettingsHost may name.
constexpr const char* kSettingsDomainShort = ".tpsty.io"; // 9 characters
constexpr const char* kSettingsDomainLong = ".tapestry.test"; // 14 characters
constexpr size_t kSettingsDomainLongMinimumHost = 14;

struct ConfigValue {
    const char* position; // the byte after the key
    const char* text;
    size_t length;

    bool atEnd(const char* p) const { return static_cast<size_t>(p - text) >= length || *p == 0; }
    bool boolean() const { return parseConfigBool(position, text, length); }
    int32_t integer() const { return parseConfigInt(position, text, length); }
    std::string string() const { return parseConfigString(position, text, length); }
};

using KeyFunction = void (*)(CTGlobals& globals, const ConfigValue& value);

struct ConfigKey {
    const char* name;
    KeyFunction apply;
};

// The key of the table that the line starts with; where one key is a prefix of another, the longer one
// ("PolicyFileLogAppend" over "PolicyFileLog"). Sets the position after the key.
template <size_t N>
const ConfigKey* matchKey(const ConfigKey (&table)[N], const char* key, const char* text, size_t length,
    const char** after)
{
    const ConfigKey* best = nullptr;
    size_t bestLength = 0;
    size_t available = length - static_cast<size_t>(key - text);
    for (const ConfigKey& entry : table) {
        size_t keyLength = std::strlen(entry.name);
        if (keyLength <= bestLength || keyLength > available)
            continue;
        if (compareNoCaseN(key, entry.name, static_cast<int32_t>(keyLength)) == 0) {
            best = &entry;
            bestLength = keyLength;
        }
    }
    *after = key + bestLength;
    return best;
}

const char* skipSeparators(const char* value, const char* text, size_t length)
{
    while (static_cast<size_t>(value - text) < length && (*value == ' ' || *value == '='))
        ++value;
    return value;
}

bool startsWith(const char* value, const char* text, size_t length, const char* word)
{
    size_t available = length - static_cast<size_t>(value - text);
    size_t wordLength = std::strlen(word);
    return wordLength <= available && std::strncmp(value, word, wordLength) == 0;
}

bool isTraceFileNameValid(const std::string& name)
{
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_';
    });
}

bool endsWith(const std::string& text, const char* suffix)
{
    size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

bool isSettingsHostValid(const std::string& host)
{
    if (host.empty())
        return false;
    bool charactersValid = std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
    if (!charactersValid)
        return false;
    return endsWith(host, kSettingsDomainShort)
        || (host.size() >= kSettingsDomainLongMinimumHost && endsWith(host, kSettingsDomainLong));
}

void pushFront(SettingList& list, std::string value) { list.insert(list.begin(), std::move(value)); }

int32_t multiplySaturated(int32_t value, int32_t factor)
{
    int64_t product = int64_t(value) * factor;
    return static_cast<int32_t>(std::clamp<int64_t>(product, INT32_MIN, INT32_MAX));
}

void setHeapLimit(CTGlobals& globals, const ConfigValue& value, bool soft)
{
    uint32_t pages = heapLimitPagesForMegabytes(value.integer());
    // 0 keeps the heap's current limit.
    if (!pages)
        return;
    RuntimeSettings& settings = globals.settings();
    (soft ? settings.heapSoftLimitPages : settings.heapHardLimitPages) = pages;
    if (tbgc::GCHeap* heap = tbgc::GCHeap::instance())
        (soft ? heap->config().softLimitPages : heap->config().hardLimitPages) = pages;
}

void setGCStatistics(bool on)
{
    if (tbgc::GCHeap* heap = tbgc::GCHeap::instance())
        heap->config().memStats = on;
}

void applyGCOption(const std::string& option)
{
    tbgc::GCHeap* heap = tbgc::GCHeap::instance();
    if (!heap || option.empty())
        return;
    // "-option value" or "-option".
    size_t blank = option.find(' ');
    std::string name = option.substr(0, blank);
    std::string argument = blank == std::string::npos ? std::string() : option.substr(blank + 1);
    bool error = false;
    tbgc::GCHeap::parseOption(heap->config(), name.c_str(), error, argument.empty() ? nullptr : argument.c_str());
}

// SSL 3 is broken; a configuration that asks for it is not followed.
void ignoreSsl3(CTGlobals& globals, const ConfigValue& value)
{
    static std::atomic<bool> s_logged { false };
    if (!value.boolean() || s_logged.exchange(true))
        return;
    traceOutputPrintf(globals, "%s", "enableSSLv3 is ignored: SSL 3 is never allowed\n");
}

// Developer keys (tb.cfg).
const ConfigKey kDeveloperKeys[] = {
    { "PolicyFileLog", [](CTGlobals& g, const ConfigValue& v) { g.settings().policyFileLog = v.boolean(); } },
    { "PolicyFileLogAppend",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().policyFileLogAppend = v.boolean(); } },
    { "ErrorReportingEnable",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().errorReportingEnable = v.boolean(); } },
    { "SecurityDialogReportingEnable",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().securityDialogReportingEnable = v.boolean(); } },
    { "TraceOutputFileEnable",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().traceOutputFileEnable = v.boolean(); } },
    { "TraceOutputFileName",
        [](CTGlobals& g, const ConfigValue& v) {
            std::string name = v.string();
            if (isTraceFileNameValid(name))
                g.settings().traceOutputFileName = name;
        } },
    { "TraceOutputBuffered",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().traceOutputBuffered = v.boolean(); } },
    { "MaxWarnings", [](CTGlobals& g, const ConfigValue& v) { g.settings().maxWarnings = v.integer(); } },
    { "MW3Trace", [](CTGlobals& g, const ConfigValue& v) { g.settings().mvm.traceLevel = v.integer(); } },
    { "GCStats", [](CTGlobals&, const ConfigValue& v) { setGCStatistics(v.boolean()); } },
    { "MW3Sampling", [](CTGlobals& g, const ConfigValue& v) { g.settings().sampling = v.boolean(); } },
    { "MW3AutoStartSampling",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().autoStartSampling = v.boolean(); } },
    { "MW3AllocationTracking",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().mvm.allocationTracking = v.boolean(); } },
    { "EnableIncrementalValidation",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().gc.incrementalValidation = v.boolean(); } },
    { "DisableIncrementalGC",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().gc.incremental = !v.boolean(); } },
    { "DisableDRC",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().gc.deferredReferenceCounting = !v.boolean(); } },
    { "EnableLeakFile", [](CTGlobals& g, const ConfigValue& v) { g.settings().enableLeakFile = v.boolean(); } },
    { "UseBrokerProcess", [](CTGlobals& g, const ConfigValue& v) { g.settings().useBrokerProcess = v.integer(); } },
    { "DisableMulticoreRenderer",
        [](CTGlobals& g, const ConfigValue& v) {
            if (v.boolean())
                g.backgroundThreads().disable();
        } },
    { "PreloadSwf", [](CTGlobals& g, const ConfigValue& v) { pushFront(g.settings().preloadList, v.string()); } },
    { "SuppressDebuggerExceptionDialogs",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().suppressDebuggerExceptionDialogs = v.boolean(); } },
    { "LTEShowFontFallbackEnable",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().lteShowFontFallbackEnable = v.boolean(); } },
    { "LTEShowFontFallbackColor",
        [](CTGlobals& g, const ConfigValue& v) {
            g.settings().lteShowFontFallbackColor = parseConfigHex(v.position, v.text, v.length);
        } },
};

// Administrator keys (tbs.cfg).
const ConfigKey kAdminKeys[] = {
    { "SettingsHost",
        [](CTGlobals& g, const ConfigValue& v) {
            std::string host = v.string();
            if (!isSettingsHostValid(host))
                return;
            g.settings().settingsPlayerUrl = "https://" + host + "/lumenplayer/";
            g.settings().settingsUrl = "https://" + host;
        } },
    { "AVHardwareDisable", [](CTGlobals& g, const ConfigValue& v) { g.settings().avHardwareDisable = v.boolean(); } },
    { "LocalFileReadDisable",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().localFileReadDisable = v.boolean(); } },
    { "AVHardwareEnabledDomain",
        [](CTGlobals& g, const ConfigValue& v) { pushFront(g.settings().avHardwareEnabledDomains, v.string()); } },
    { "RTMFPP2PDisable", [](CTGlobals& g, const ConfigValue& v) { g.settings().rtmfpP2PDisable = v.boolean(); } },
    { "RTMFPTURNProxy", [](CTGlobals& g, const ConfigValue& v) { g.settings().rtmfpTurnProxy = v.string(); } },
    { "RTMFPGroupsDisable",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().rtmfpGroupsDisable = v.boolean(); } },
    { "HLSSecurityRestrictionDisable",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().hlsSecurityRestrictionDisable = v.boolean(); } },
    { "MuteAccelerometer",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().muteAccelerometer = v.boolean() ? 1 : 0; } },
    { "DisableSockets", [](CTGlobals& g, const ConfigValue& v) { g.settings().disableSockets = v.boolean(); } },
    { "EnableSocketsTo",
        [](CTGlobals& g, const ConfigValue& v) { pushFront(g.settings().enableSocketsTo, v.string()); } },
    { "FileUploadDisable", [](CTGlobals& g, const ConfigValue& v) { g.settings().fileUploadDisable = v.boolean(); } },
    { "FileDownloadDisable",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().fileDownloadDisable = v.boolean(); } },
    { "FileUploadEnabledDomain",
        [](CTGlobals& g, const ConfigValue& v) { pushFront(g.settings().fileUploadEnabledDomains, v.string()); } },
    { "FileDownloadEnabledDomain",
        [](CTGlobals& g, const ConfigValue& v) { pushFront(g.settings().fileDownloadEnabledDomains, v.string()); } },
    { "AutoUpdateDisable", [](CTGlobals& g, const ConfigValue& v) { g.settings().autoUpdateDisable = v.boolean(); } },
    { "AutoUpdateEnableForPreRelease",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().autoUpdateEnableForPreRelease = v.boolean(); } },
    { "AutoUpdateEnableForInternalSAU",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().autoUpdateEnableForInternalSAU = v.boolean(); } },
    { "SilentAutoUpdateServerDomain",
        [](CTGlobals& g, const ConfigValue&) { g.settings().silentAutoUpdateServerDomain = true; } },
    { "AutoUpdateInterval",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().autoUpdateInterval = v.integer(); } },
    { "AutoUpdateVersionUrl",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().autoUpdateVersionUrl = v.string(); } },
    { "ProductDisabled",
        [](CTGlobals& g, const ConfigValue& v) {
            std::string name = v.string();
            for (char& c : name)
                c = static_cast<char>(foldLower(static_cast<uint8_t>(c)));
            std::string& joined = g.settings().productDisabled;
            if (!joined.empty())
                joined += ',';
            joined += name;
        } },
    { "ProductDownloadBaseUrl",
        [](CTGlobals& g, const ConfigValue& v) {
            std::string url = v.string();
            if (url.find('[') == std::string::npos)
                url = "[default]" + url;
            g.settings().productDownloadBaseUrl += url;
        } },
    { "LocalStorageLimit",
        [](CTGlobals& g, const ConfigValue& v) {
            int32_t level = v.integer();
            if (level >= 0 && level <= 5)
                g.settings().localStorageLimit = level;
        } },
    { "LegacyDomainMatching",
        [](CTGlobals& g, const ConfigValue& v) {
            int32_t mode = v.integer();
            if (mode == 0 || mode == 1)
                g.settings().legacyDomainMatching = mode ? 3 : 2;
        } },
    { "FullScreenDisable", [](CTGlobals& g, const ConfigValue& v) { g.settings().fullScreenDisable = v.boolean(); } },
    { "FullScreenInteractiveDisable",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().fullScreenInteractiveDisable = v.boolean(); } },
    { "OverrideUserInvokedActions",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().overrideUserInvokedActions = v.boolean(); } },
    { "LocalFileLegacyAction",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().localFileLegacyAction = v.boolean() ? 3 : 2; } },
    { "AllowUserLocalTrust",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().allowUserLocalTrust = v.boolean(); } },
    { "Convert8kAnd16kAudio",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().convert8kAnd16kAudio = v.boolean(); } },
    { "FullFramerateWhenInvisible",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().fullFramerateWhenInvisible = v.boolean(); } },
    { "CacheSizeBindings",
        [](CTGlobals& g, const ConfigValue& v) {
            g.settings().mvm.cacheSizes.bindings = static_cast<uint16_t>(v.integer());
        } },
    { "CacheSizeMethods",
        [](CTGlobals& g, const ConfigValue& v) {
            g.settings().mvm.cacheSizes.methods = static_cast<uint16_t>(v.integer());
        } },
    { "CacheSizeMetadata",
        [](CTGlobals& g, const ConfigValue& v) {
            g.settings().mvm.cacheSizes.metadata = static_cast<uint16_t>(v.integer());
        } },
    { "EnableIncrementalValidation",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().gc.incrementalValidation = v.boolean(); } },
    { "DisableIncrementalGC",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().gc.incremental = !v.boolean(); } },
    { "DisableDRC",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().gc.deferredReferenceCounting = !v.boolean(); } },
    { "ThirdPartyStorage",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().thirdPartyStorage = v.boolean() ? 1 : 2; } },
    { "ScriptStuckTimeout",
        [](CTGlobals& g, const ConfigValue& v) {
            g.settings().scriptStuckTimeoutMs = multiplySaturated(v.integer(), 1000);
        } },
    { "DisableDeviceFontEnumeration",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().disableDeviceFontEnumeration = v.boolean(); } },
    { "MW3JIT",
        [](CTGlobals& g, const ConfigValue& v) {
            int32_t value = v.integer();
            g.settings().mvm.runMode = value == 0 ? 2 : value == 2 ? 1 : 0;
        } },
    { "GCOption", [](CTGlobals&, const ConfigValue& v) { applyGCOption(v.string()); } },
    { "MW3Verbose",
        [](CTGlobals& g, const ConfigValue& v) {
            g.settings().mvm.verboseFlags = parseConfigNumber(v.position, v.text, v.length);
        } },
    { "DisableMVM1Loading",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().disableMvm1Loading = v.boolean() ? 1 : 2; } },
    { "AssetCacheSize",
        [](CTGlobals& g, const ConfigValue& v) {
            g.settings().assetCacheSize = v.integer();
            g.settings().assetCacheSizeSet = true;
        } },
    { "OverrideGPUValidation",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().overrideGpuValidation = v.boolean(); } },
    { "DisableHardwareAcceleration",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().disableHardwareAcceleration = v.boolean(); } },
    { "EnableFileLogging",
        [](CTGlobals& g, const ConfigValue& v) {
            g.settings().enabledLogCategories = static_cast<uint32_t>(v.integer()) & ~(1u << kLogInstaback);
        } },
    { "LimitFramerate", [](CTGlobals& g, const ConfigValue& v) { g.settings().limitFramerate = v.boolean(); } },
    { "PreloadRobotSwf",
        [](CTGlobals& g, const ConfigValue& v) { pushFront(g.settings().preloadList, v.string()); } },
    { "NetworkRequestTimeout",
        [](CTGlobals& g, const ConfigValue& v) {
            int32_t seconds = v.integer();
            g.settings().networkRequestTimeoutMs = seconds < 1 ? 1000 : seconds > 30 ? 30000 : seconds * 1000;
        } },
    { "DisableHWVideoPlanes",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().disableHwVideoPlanes = v.boolean(); } },
    { "enableSSLv3", ignoreSsl3 },
    { "enablePCRE2", [](CTGlobals& g, const ConfigValue& v) { g.settings().enablePcre2 = v.boolean(); } },
};

// Device maker keys (oem.cfg).
const ConfigKey kOemKeys[] = {
    { "ScreenDPI", [](CTGlobals& g, const ConfigValue& v) { g.settings().screenDpi = v.integer(); } },
    { "HeapSoftLimit", [](CTGlobals& g, const ConfigValue& v) { setHeapLimit(g, v, true); } },
    { "HeapHardLimit", [](CTGlobals& g, const ConfigValue& v) { setHeapLimit(g, v, false); } },
    { "AssetCacheSize",
        [](CTGlobals& g, const ConfigValue& v) {
            RuntimeSettings& settings = g.settings();
            int32_t size = v.integer();
            // The device maker can only lower the administrator's size.
            settings.assetCacheSize = settings.assetCacheSizeSet ? std::min(settings.assetCacheSize, size) : size;
            settings.assetCacheSizeSet = true;
        } },
    { "AdaptRateEnable", [](CTGlobals& g, const ConfigValue& v) { g.settings().adaptRateEnable = v.boolean(); } },
    { "AdaptRateMinRender",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().adaptRateMinRenderMs = v.integer(); } },
    { "AdaptRateTrigger", [](CTGlobals& g, const ConfigValue& v) { g.settings().adaptRateTriggerMs = v.integer(); } },
    { "AdaptRateMax", [](CTGlobals& g, const ConfigValue& v) { g.settings().adaptRateMaxMs = v.integer(); } },
    { "GPUMinSizePixels",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().gpuMinSizePixels = std::max(0, v.integer()); } },
    { "FullScreenExitMessage",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().fullScreenExitMessage = v.string(); } },
};

template <size_t N>
bool applyKey(const ConfigKey (&table)[N], CTGlobals& globals, const char* key, const char* text, size_t length)
{
    const char* after = nullptr;
    const ConfigKey* entry = matchKey(table, key, text, length, &after);
    if (!entry)
        return false;
    entry->apply(globals, ConfigValue { after, text, length });
    return true;
}

std::string filePath(const std::string& directory, const char* name)
{
    LumenFileString path(directory);
    path.appendPath(name);
    return path.text();
}

} // namespace

bool parseConfigBool(const char* value, const char* text, size_t length)
{
    value = skipSeparators(value, text, length);
    if (static_cast<size_t>(value - text) >= length)
        return false;
    return *value == '1' || startsWith(value, text, length, "true") || startsWith(value, text, length, "yes");
}

int32_t parseConfigInt(const char* value, const char* text, size_t length)
{
    value = skipSeparators(value, text, length);
    int32_t result = 0;
    // The text ends in a zero byte, which stops the reader at the end at the latest.
    parseIntRadix(value, &result, 10, false);
    return result;
}

uint32_t parseConfigHex(const char* value, const char* text, size_t length)
{
    value = skipSeparators(value, text, length);
    int32_t result = 0;
    parseIntRadix(value, &result, 16, false);
    return static_cast<uint32_t>(result);
}

std::string parseConfigString(const char* value, const char* text, size_t length)
{
    value = skipSeparators(value, text, length);
    const char* end = value;
    while (static_cast<size_t>(end - text) < length && *end && *end != '\n' && *end != '\r')
        ++end;
    while (end > value && end[-1] == ' ')
        --end;
    return std::string(value, static_cast<size_t>(end - value));
}

uint32_t parseConfigNumber(const char* value, const char* text, size_t length)
{
    if (parseConfigBool(value, text, length))
        return UINT32_MAX;
    std::string words = parseConfigString(value, text, length);
    mvmplus::VerboseSwitches switches = mvmplus::parseVerboseSwitches(words);
    if (switches.memStats)
        setGCStatistics(true);
    return switches.flags;
}

uint32_t heapLimitPagesForMegabytes(int32_t megabytes)
{
    if (megabytes <= 0)
        return 0;
    uint64_t pages = uint64_t(megabytes) * 256;
    return pages > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(pages);
}

void scanConfigText(const char* text, size_t length, ConfigKeyHandler handler, CTGlobals& globals)
{
    bool seeking = true;
    for (size_t i = 0; i < length && text[i]; ++i) {
        char c = text[i];
        if (!seeking) {
            if (c == '\r' || c == '\n')
                seeking = true;
            continue;
        }
        if (c == '#') {
            seeking = false;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            handler(globals, text + i, text, length);
            // One key a line: the rest of the line is the value, or ignored.
            seeking = false;
        }
    }
}

void applyDeveloperConfigKey(CTGlobals& globals, const char* key, const char* text, size_t length)
{
    applyKey(kDeveloperKeys, globals, key, text, length);
}

void applyAdminConfigKey(CTGlobals& globals, const char* key, const char* text, size_t length)
{
    applyKey(kAdminKeys, globals, key, text, length);
}

void applyOemConfigKey(CTGlobals& globals, const char* key, const char* text, size_t length)
{
    if (applyKey(kOemKeys, globals, key, text, length))
        return;
    if (VirtualGlobals* hook = globals.virtualGlobals())
        hook->handleOemConfigKey(key, text, length);
}

bool readConfigFile(PlatformFileSystem& fs, const std::string& path, ConfigKeyHandler handler, CTGlobals& globals)
{
    uint32_t length = 0;
    char* text = readTextFile(fs, LumenFileString(path), &length);
    if (!text)
        return false;
    scanConfigText(text, length, handler, globals);
    tbgc::sysFree(text);
    return true;
}

void readDeveloperConfig(CTGlobals& globals, PlatformFileSystem& fs, const std::string& directory)
{
    if (!globals.debugCapable)
        return;
    readConfigFile(fs, filePath(directory, "tb.cfg"), applyDeveloperConfigKey, globals);
    openTraceLog(globals, fs);
}

void readAdminConfig(CTGlobals& globals, PlatformFileSystem& fs, const std::string& directory)
{
    readConfigFile(fs, filePath(directory, "tbs.cfg"), applyAdminConfigKey, globals);
}

void readOemConfig(CTGlobals& globals, PlatformFileSystem& fs, const std::string& directory)
{
    readConfigFile(fs, filePath(directory, "oem.cfg"), applyOemConfigKey, globals);
}

void readRuntimeConfiguration(CTGlobals& globals, PlatformFileSystem& fs, const std::string& bundleDirectory)
{
    if (bundleDirectory.empty())
        return;
    readDeveloperConfig(globals, fs, bundleDirectory);
    readAdminConfig(globals, fs, bundleDirectory);
    readOemConfig(globals, fs, bundleDirectory);
    globals.setBundlePath(bundleDirectory);
}

} // namespace tapestry
