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
const ConfigKey* matchKey(
    const ConfigKey (&table)[N], const char* key, const char* text, size_t length, const char** after)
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

template <auto Member> void setBool(CTGlobals& globals, const ConfigValue& value)
{
    globals.settings().*Member = value.boolean();
}

template <auto Member> void setInteger(CTGlobals& globals, const ConfigValue& value)
{
    globals.settings().*Member = value.integer();
}

template <auto Member> void setString(CTGlobals& globals, const ConfigValue& value)
{
    globals.settings().*Member = value.string();
}

template <auto Member> void pushToList(CTGlobals& globals, const ConfigValue& value)
{
    pushFront(globals.settings().*Member, value.string());
}

// Keys of both tb.cfg and tbs.cfg.
void setIncrementalValidation(CTGlobals& globals, const ConfigValue& value)
{
    globals.settings().gc.incrementalValidation = value.boolean();
}

void setIncrementalGCDisabled(CTGlobals& globals, const ConfigValue& value)
{
    globals.settings().gc.incremental = !value.boolean();
}

void setDrcDisabled(CTGlobals& globals, const ConfigValue& value)
{
    globals.settings().gc.deferredReferenceCounting = !value.boolean();
}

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
    { "PolicyFileLog", setBool<&RuntimeSettings::policyFileLog> },
    { "PolicyFileLogAppend", setBool<&RuntimeSettings::policyFileLogAppend> },
    { "ErrorReportingEnable", setBool<&RuntimeSettings::errorReportingEnable> },
    { "SecurityDialogReportingEnable", setBool<&RuntimeSettings::securityDialogReportingEnable> },
    { "TraceOutputFileEnable", setBool<&RuntimeSettings::traceOutputFileEnable> },
    { "TraceOutputFileName",
        [](CTGlobals& g, const ConfigValue& v) {
            std::string name = v.string();
            if (isTraceFileNameValid(name))
                g.settings().traceOutputFileName = name;
        } },
    { "TraceOutputBuffered", setBool<&RuntimeSettings::traceOutputBuffered> },
    { "MaxWarnings", setInteger<&RuntimeSettings::maxWarnings> },
    { "MW3Trace", [](CTGlobals& g, const ConfigValue& v) { g.settings().mvm.traceLevel = v.integer(); } },
    { "GCStats", [](CTGlobals&, const ConfigValue& v) { setGCStatistics(v.boolean()); } },
    { "MW3Sampling", setBool<&RuntimeSettings::sampling> },
    { "MW3AutoStartSampling", setBool<&RuntimeSettings::autoStartSampling> },
    { "MW3AllocationTracking",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().mvm.allocationTracking = v.boolean(); } },
    { "EnableIncrementalValidation", setIncrementalValidation },
    { "DisableIncrementalGC", setIncrementalGCDisabled },
    { "DisableDRC", setDrcDisabled },
    { "EnableLeakFile", setBool<&RuntimeSettings::enableLeakFile> },
    { "UseBrokerProcess", setInteger<&RuntimeSettings::useBrokerProcess> },
    { "DisableMulticoreRenderer",
        [](CTGlobals& g, const ConfigValue& v) {
            if (v.boolean())
                g.backgroundThreads().disable();
        } },
    { "PreloadSwf", pushToList<&RuntimeSettings::preloadList> },
    { "SuppressDebuggerExceptionDialogs", setBool<&RuntimeSettings::suppressDebuggerExceptionDialogs> },
    { "LTEShowFontFallbackEnable", setBool<&RuntimeSettings::lteShowFontFallbackEnable> },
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
    { "AVHardwareDisable", setBool<&RuntimeSettings::avHardwareDisable> },
    { "LocalFileReadDisable", setBool<&RuntimeSettings::localFileReadDisable> },
    { "AVHardwareEnabledDomain", pushToList<&RuntimeSettings::avHardwareEnabledDomains> },
    { "RTMFPP2PDisable", setBool<&RuntimeSettings::rtmfpP2PDisable> },
    { "RTMFPTURNProxy", setString<&RuntimeSettings::rtmfpTurnProxy> },
    { "RTMFPGroupsDisable", setBool<&RuntimeSettings::rtmfpGroupsDisable> },
    { "HLSSecurityRestrictionDisable", setBool<&RuntimeSettings::hlsSecurityRestrictionDisable> },
    { "MuteAccelerometer",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().muteAccelerometer = v.boolean() ? 1 : 0; } },
    { "DisableSockets", setBool<&RuntimeSettings::disableSockets> },
    { "EnableSocketsTo", pushToList<&RuntimeSettings::enableSocketsTo> },
    { "FileUploadDisable", setBool<&RuntimeSettings::fileUploadDisable> },
    { "FileDownloadDisable", setBool<&RuntimeSettings::fileDownloadDisable> },
    { "FileUploadEnabledDomain", pushToList<&RuntimeSettings::fileUploadEnabledDomains> },
    { "FileDownloadEnabledDomain", pushToList<&RuntimeSettings::fileDownloadEnabledDomains> },
    { "AutoUpdateDisable", setBool<&RuntimeSettings::autoUpdateDisable> },
    { "AutoUpdateEnableForPreRelease", setBool<&RuntimeSettings::autoUpdateEnableForPreRelease> },
    { "AutoUpdateEnableForInternalSAU", setBool<&RuntimeSettings::autoUpdateEnableForInternalSAU> },
    { "SilentAutoUpdateServerDomain",
        [](CTGlobals& g, const ConfigValue&) { g.settings().silentAutoUpdateServerDomain = true; } },
    { "AutoUpdateInterval", setInteger<&RuntimeSettings::autoUpdateInterval> },
    { "AutoUpdateVersionUrl", setString<&RuntimeSettings::autoUpdateVersionUrl> },
    { "PingbackUrl", setString<&RuntimeSettings::pingbackUrl> },
    { "TrustedDiagnosticsDomain", setString<&RuntimeSettings::trustedDiagnosticsDomain> },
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
    { "FullScreenDisable", setBool<&RuntimeSettings::fullScreenDisable> },
    { "FullScreenInteractiveDisable", setBool<&RuntimeSettings::fullScreenInteractiveDisable> },
    { "OverrideUserInvokedActions", setBool<&RuntimeSettings::overrideUserInvokedActions> },
    { "LocalFileLegacyAction",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().localFileLegacyAction = v.boolean() ? 3 : 2; } },
    { "AllowUserLocalTrust", setBool<&RuntimeSettings::allowUserLocalTrust> },
    { "Convert8kAnd16kAudio", setBool<&RuntimeSettings::convert8kAnd16kAudio> },
    { "FullFramerateWhenInvisible", setBool<&RuntimeSettings::fullFramerateWhenInvisible> },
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
    { "EnableIncrementalValidation", setIncrementalValidation },
    { "DisableIncrementalGC", setIncrementalGCDisabled },
    { "DisableDRC", setDrcDisabled },
    { "ThirdPartyStorage",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().thirdPartyStorage = v.boolean() ? 1 : 2; } },
    { "ScriptStuckTimeout",
        [](CTGlobals& g, const ConfigValue& v) {
            g.settings().scriptStuckTimeoutMs = multiplySaturated(v.integer(), 1000);
        } },
    { "DisableDeviceFontEnumeration", setBool<&RuntimeSettings::disableDeviceFontEnumeration> },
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
    { "OverrideGPUValidation", setBool<&RuntimeSettings::overrideGpuValidation> },
    { "DisableHardwareAcceleration", setBool<&RuntimeSettings::disableHardwareAcceleration> },
    { "EnableFileLogging",
        [](CTGlobals& g, const ConfigValue& v) {
            g.settings().enabledLogCategories = static_cast<uint32_t>(v.integer()) & ~(1u << kLogInstaback);
        } },
    { "LimitFramerate", setBool<&RuntimeSettings::limitFramerate> },
    { "PreloadRobotSwf", pushToList<&RuntimeSettings::preloadList> },
    { "NetworkRequestTimeout",
        [](CTGlobals& g, const ConfigValue& v) {
            int32_t seconds = v.integer();
            g.settings().networkRequestTimeoutMs = seconds < 1 ? 1000 : seconds > 30 ? 30000 : seconds * 1000;
        } },
    { "DisableHWVideoPlanes", setBool<&RuntimeSettings::disableHwVideoPlanes> },
    { "enableSSLv3", ignoreSsl3 },
    { "enablePCRE2", setBool<&RuntimeSettings::enablePcre2> },
};

// Device maker keys (oem.cfg).
const ConfigKey kOemKeys[] = {
    { "ScreenDPI", setInteger<&RuntimeSettings::screenDpi> },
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
    { "AdaptRateEnable", setBool<&RuntimeSettings::adaptRateEnable> },
    { "AdaptRateMinRender", setInteger<&RuntimeSettings::adaptRateMinRenderMs> },
    { "AdaptRateTrigger", setInteger<&RuntimeSettings::adaptRateTriggerMs> },
    { "AdaptRateMax", setInteger<&RuntimeSettings::adaptRateMaxMs> },
    { "GPUMinSizePixels",
        [](CTGlobals& g, const ConfigValue& v) { g.settings().gpuMinSizePixels = std::max(0, v.integer()); } },
    { "FullScreenExitMessage", setString<&RuntimeSettings::fullScreenExitMessage> },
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
    scanConfigEntries(text, length, [&](const char* key) { handler(globals, key, text, length); });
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
    return readConfigEntries(fs, LumenFileString(path),
        [&](const char* key, const char* text, size_t length) { handler(globals, key, text, length); });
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
