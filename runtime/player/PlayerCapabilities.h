#pragma once

#include "runtime/player/PlayerServices.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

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

// The capabilities members the player reports while the older model's own capabilities object is
// not there: filled once, by the player core from its fixed record and then by the platform, and
// read by the script Capabilities class. When the older model's globals come they take their
// members from the same writes.
class CapabilityMembers final : public LegacyObjectWriter {
public:
    using Value = std::variant<bool, double, std::string, std::vector<std::string>>;

    void setString(const char* name, const std::string& value) override { m_members[name] = value; }
    void setBoolean(const char* name, bool value) override { m_members[name] = value; }
    void setNumber(const char* name, double value) override { m_members[name] = value; }
    void setStrings(const char* name, const std::vector<std::string>& values) override { m_members[name] = values; }

    // The member of the name; null when it was never set.
    const Value* find(const char* name) const
    {
        auto found = m_members.find(name);
        return found == m_members.end() ? nullptr : &found->second;
    }

private:
    std::map<std::string, Value> m_members;
};

// The fixed record of this runtime's capabilities (version "IOS 23,0,0,162", "Desktop", the media
// flags), with the debugger flag given.
LegacyCapabilities defaultCapabilities(bool isDebugger);

// The text with every ',' written as "%2C" (when commas is set) and every blank as "%20".
std::string escapeServerStringField(const std::string& text, bool commas);

} // namespace tapestry
