/*
 * Turns configuration text into telemetry settings. The path for a file is readFile, readText,
 * applyLine for each entry, then setKey, which parses the value into its field. Keys the text
 * leaves out keep the values the object already held. The companion's settings sit in one
 * process-wide record; readFile copies it whole when the directory gives no usable file, so the
 * two sources are not merged.
 */
#include "runtime/telemetry/TelemetryConfig.h"

#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/foundation/platform/FileRoutines.h"

#include <cctype>
#include <cstring>
#include <memory>

namespace tapestry {

namespace {

// The keys a file may hold, in the order they are tried. The threshold is not among them: only
// the companion can set it.
constexpr const char* kFileKeys[] = { "TelemetryAddress", "TelemetryPassword", "SamplerEnabled", "Stage3DCapture",
    "DisplayObjectCapture", "CPUCapture", "ScriptObjectAllocationTraces", "AllGCAllocationTraces" };

// Matches a prefix only: what follows the key is left to the caller. The text is bounded by end
// rather than a terminator, so a key cut off by the end of the text does not match.
bool startsWithNoCase(const char* text, const char* end, const char* key)
{
    for (; *key; ++key, ++text) {
        // The casts matter because tolower is undefined for negative char values other than EOF.
        if (text >= end
            || std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*key)))
            return false;
    }
    return true;
}

// An optional '-', then digits to the first non-digit; 0 without digits. Saturates at the 32-bit range.
int64_t parseDecimal(const char* text)
{
    bool negative = *text == '-';
    if (negative)
        ++text;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Capping after each digit keeps the next multiplication far inside 64 bits, however long
        // the number is. "99999999999" stops at 4294967296, still above INT32_MAX, so clampToInt32
        // turns it into 2147483647.
        if (value > 0x100000000LL)
            value = 0x100000000LL;
    }
    return negative ? -value : value;
}

int32_t clampToInt32(int64_t value)
{
    return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
}

std::unique_ptr<TelemetryConfig> s_companion;

} // namespace

// The constructor relies on this for the flags and numbers, which have no initializers of their
// own; a new field of that sort must be set here too.
void TelemetryConfig::init()
{
    stage3DCapture = false;
    displayObjectCapture = false;
    samplerEnabled = false;
    cpuCapture = false;
    scriptObjectAllocationTraces = false;
    allGCAllocationTraces = false;
    gcAllocationTracesThreshold = kDefaultAllocationTracesThreshold;
    address.clear();
    port = kDefaultPort;
    password.clear();
}

bool parseTelemetryBool(const char* text)
{
    if (!text)
        return false;
    return !std::strcmp(text, "1") || !std::strcmp(text, "true") || !std::strcmp(text, "yes")
        || !std::strcmp(text, "on");
}

bool parseCaptureSwitch(const char* text)
{
    return (text && !std::strcmp(text, "standby")) || parseTelemetryBool(text);
}

bool TelemetryConfig::parseAddress(const char* value, std::string& outAddress, int32_t& outPort)
{
    if (!value || !*value)
        return false;
    const char* colon = std::strchr(value, ':');
    if (!colon) {
        // Without a colon outPort keeps its earlier value, which is kDefaultPort after init.
        outAddress = value;
        return true;
    }
    // The second-colon test also turns away IPv6 literals such as "::1".
    if (std::strchr(colon + 1, ':') || colon == value)
        return false;
    // "host:" parses as 0 and is refused, while "host:80x" gives 80 because parsing stops at the
    // first non-digit.
    int64_t number = parseDecimal(colon + 1);
    if (number < 1 || number > 65535)
        return false;
    // Both outputs are written only after every check has passed, so a refused value leaves the
    // old pair intact.
    outAddress.assign(value, static_cast<size_t>(colon - value));
    outPort = static_cast<int32_t>(number);
    return true;
}

// Key names are compared exactly here, letter case included; applyLine can accept any case because
// it passes on the spelling from kFileKeys. An unknown key changes nothing.
void TelemetryConfig::setKey(const char* key, const char* value)
{
    if (!key || !value)
        return;
    if (!std::strcmp(key, "TelemetryAddress"))
        parseAddress(value, address, port);
    else if (!std::strcmp(key, "TelemetryPassword"))
        password = value;
    else if (!std::strcmp(key, "SamplerEnabled"))
        samplerEnabled = parseCaptureSwitch(value);
    else if (!std::strcmp(key, "Stage3DCapture"))
        stage3DCapture = parseCaptureSwitch(value);
    else if (!std::strcmp(key, "DisplayObjectCapture"))
        displayObjectCapture = parseTelemetryBool(value);
    else if (!std::strcmp(key, "CPUCapture"))
        cpuCapture = parseTelemetryBool(value);
    else if (!std::strcmp(key, "ScriptObjectAllocationTraces"))
        scriptObjectAllocationTraces = parseTelemetryBool(value);
    else if (!std::strcmp(key, "AllGCAllocationTraces"))
        allGCAllocationTraces = parseTelemetryBool(value);
    else if (!std::strcmp(key, "GCAllocationTracesThreshold"))
        gcAllocationTracesThreshold = clampToInt32(parseDecimal(value));
}

void TelemetryConfig::applyLine(const char* line, const char* text, size_t length)
{
    const char* end = text + length;
    // No key in the table is a prefix of another, so at most one can match. A new key that extends
    // an existing one would have to come before it.
    for (const char* key : kFileKeys) {
        if (!startsWithNoCase(line, end, key))
            continue;
        const char* value = line + std::strlen(key);
        while (value < end && (*value == ' ' || *value == '='))
            ++value;
        const char* stop = value;
        while (stop < end && *stop && *stop != '\r' && *stop != '\n')
            ++stop;
        // Trims spaces only, so "CPUCapture = on  " yields "on", but a tab before the line end
        // stays in the value and makes a switch read as false.
        while (stop > value && stop[-1] == ' ')
            --stop;
        // The temporary string supplies the terminator setKey needs and lives until the call
        // returns; setKey keeps no pointer into it.
        setKey(key, std::string(value, static_cast<size_t>(stop - value)).c_str());
        return;
    }
}

void TelemetryConfig::readText(const char* text, size_t length)
{
    scanConfigEntries(text, length, [&](const char* line) { applyLine(line, text, length); });
}

bool TelemetryConfig::readFile(PlatformFileSystem& fs, const std::string& directory)
{
    if (!directory.empty()) {
        std::string base = directory.back() == '/' ? directory : directory + "/";
        // A file that cannot be read, or holds no text, is passed over.
        for (const char* name : { ".telemetry.cfg", "telemetry.cfg" }) {
            uint32_t length = 0;
            char* text = readTextFile(fs, LumenFileString(base + name), &length);
            if (text && length)
                readText(text, length);
            if (text)
                tbgc::sysFree(text);
            // A file with text ends the search even if none of its lines held a known key.
            if (length)
                return true;
        }
    }
    if (s_companion)
        *this = *s_companion;
    return false;
}

TelemetryConfig& companionTelemetryConfig()
{
    if (!s_companion)
        s_companion = std::make_unique<TelemetryConfig>();
    return *s_companion;
}

// Tests without creating, unlike companionTelemetryConfig, whose first call would make readFile
// start copying a record of defaults.
bool hasCompanionTelemetryConfig() { return s_companion != nullptr; }

void releaseCompanionTelemetryConfig() { s_companion.reset(); }

} // namespace tapestry
