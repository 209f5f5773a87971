#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tapestry {

class PlatformFileSystem;

// Whether a player streams telemetry, to which peer, and which capture categories it offers: read
// from ".telemetry.cfg" or else "telemetry.cfg" in the bundle's directory, or, when neither exists,
// taken whole from the settings a profiling companion left at launch. Only the file or the launch
// settings name the peer; nothing a movie holds does.
class TelemetryConfig {
public:
    static constexpr int32_t kDefaultPort = 7934;
    static constexpr int32_t kDefaultAllocationTracesThreshold = 1024;

    TelemetryConfig() { init(); }

    void init();
    // The file of the directory (".telemetry.cfg" first; one file at most), else the companion
    // record when there is one, else the defaults. False when no file was read.
    bool readFile(PlatformFileSystem& fs, const std::string& directory);
    // Scans a configuration text, one entry per line.
    void readText(const char* text, size_t length);
    // One key of the file or of the companion; a null key or value is ignored.
    void setKey(const char* key, const char* value);
    // The entry that starts at line, within text[0, length): keys without regard to letter case,
    // then spaces and '=', then the value to the end of the line without trailing spaces.
    void applyLine(const char* line, const char* text, size_t length);
    // Host, and port when ":port" follows; false (nothing changed) for an empty value, an empty host,
    // a second ':' or a port outside 1 to 65535.
    static bool parseAddress(const char* value, std::string& address, int32_t& port);

    bool isEnabled() const { return !address.empty(); }

    bool stage3DCapture;
    bool displayObjectCapture;
    bool samplerEnabled;
    bool cpuCapture;
    bool scriptObjectAllocationTraces;
    bool allGCAllocationTraces;
    int32_t gcAllocationTracesThreshold;
    std::string address;
    int32_t port;
    std::string password;
};

// "1", "true", "yes" and "on" exactly; anything else is false.
bool parseTelemetryBool(const char* text);
// "standby", or parseTelemetryBool.
bool parseCaptureSwitch(const char* text);

// The process's record of the companion's launch settings, made with the defaults on first use.
TelemetryConfig& companionTelemetryConfig();
// Whether the launch code made one.
bool hasCompanionTelemetryConfig();
void releaseCompanionTelemetryConfig();

} // namespace tapestry
