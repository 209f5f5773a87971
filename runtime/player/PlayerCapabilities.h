#pragma once

#include <cstdint>
#include <string>

namespace tapestry {

// The older model's capabilities record (its owner fills it; the player reads it for the
// capabilities object of "System" and for the server string). The policy fields and the screen DPI
// are refreshed from the globals whenever the player reports the record.
struct LegacyCapabilities {
    std::string version;
    bool hasAudio = false;
    bool hasStreamingAudio = false;
    bool hasStreamingVideo = false;
    bool hasEmbeddedVideo = false;
    bool hasMP3 = false;
    bool hasAudioEncoder = false;
    bool hasVideoEncoder = false;
    bool hasAccessibility = false;
    bool hasPrinting = false;
    bool hasScreenPlayback = false;
    bool hasScreenBroadcast = false;
    bool isDebugger = false;
    std::string playerType;
    bool avHardwareDisable = false;
    bool localFileReadDisable = false;
    bool windowlessDisable = false;
    bool hasTLS = false;
    bool isEmbeddedInReader = false;
    std::string maxLevelIDC;
    uint32_t screenDPI = 0;
};

// The text with every ',' written as "%2C" (when commas is set) and every blank as "%20".
std::string escapeServerStringField(const std::string& text, bool commas);

} // namespace tapestry
