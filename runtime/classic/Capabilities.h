#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/foundation/memory/GCRoot.h"

#include <cstdint>
#include <string>
#include <utility>

namespace tapestry {

class ClassicPlayer;
class MarloweStack;
class ScriptObject;
struct NativeCallInfo;

// The capabilities record of this runtime, filled before it is copied into System.capabilities and
// formatted into the player's capabilities query string. The policy fields and the screen DPI come
// from the runtime globals and the platform when the record is reported.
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

// The fixed record of this runtime's capabilities (version "IOS 23,0,0,162", "Desktop", the media
// flags), with the debugger flag given.
LegacyCapabilities defaultCapabilities(bool isDebugger);

// Writes the capabilities members in their fixed order: "serverString", then the record's fields.
// The writer has setString(name, std::string), setBoolean(name, bool) and setNumber(name, double).
template <typename Writer>
void writeCapabilityMembers(const LegacyCapabilities& record, const std::string& serverString, Writer& writer)
{
    writer.setString("serverString", serverString);
    writer.setString("version", record.version);
    const std::pair<const char*, bool> flags[]
        = { { "hasAudio", record.hasAudio }, { "hasStreamingAudio", record.hasStreamingAudio },
              { "hasStreamingVideo", record.hasStreamingVideo }, { "hasEmbeddedVideo", record.hasEmbeddedVideo },
              { "hasMP3", record.hasMP3 }, { "hasAudioEncoder", record.hasAudioEncoder },
              { "hasVideoEncoder", record.hasVideoEncoder }, { "hasAccessibility", record.hasAccessibility },
              { "hasPrinting", record.hasPrinting }, { "hasScreenPlayback", record.hasScreenPlayback },
              { "hasScreenBroadcast", record.hasScreenBroadcast }, { "isDebugger", record.isDebugger } };
    for (const auto& [name, value] : flags)
        writer.setBoolean(name, value);
    writer.setString("playerType", record.playerType);
    writer.setBoolean("avHardwareDisable", record.avHardwareDisable);
    writer.setBoolean("localFileReadDisable", record.localFileReadDisable);
    writer.setBoolean("windowlessDisable", record.windowlessDisable);
    writer.setBoolean("hasTLS", record.hasTLS);
    writer.setString("maxLevelIDC", record.maxLevelIDC);
    writer.setBoolean("isEmbeddedInReader", record.isEmbeddedInReader);
    writer.setNumber("screenDPI", record.screenDPI);
}

// The start record with the player's debugger flag and policies, and screen DPI 72 unless the
// platform reports its own.
LegacyCapabilities currentCapabilities(ClassicPlayer& player);

// The routine of class 11: method 0 fills the capabilities object it is called on (the query
// string first, then the record's members in their fixed order, then the platform's own members);
// method 1 answers the runtime globals' number. Other calls do nothing.
void capabilitiesQuery(NativeCallInfo* info);

// Rebuilds the player's capabilities query string from the start record (kept in ClassicState).
void buildCapabilitiesString(ClassicPlayer& player);

// Trace output of both script models: to the player's log when the developer configuration asks
// for it (the text and a line feed), as a telemetry metric when telemetry is active, and always to
// the debugger agent.
void traceOutput(ClassicPlayer& player, const char* text);

// Drops the entries above the depth (each released and overwritten with undefined).
void truncateValueStack(MarloweStack& stack, int32_t depth);

// The settings store's hold on the plain object its calls into script use: a root of the player's
// collector with one counted reference to a new object. Gone, it releases the reference before it
// leaves the collector's roots.
class SettingsScriptHolder final : public tbgc::GCRoot {
public:
    explicit SettingsScriptHolder(ClassicPlayer& player);
    ~SettingsScriptHolder() override;
    SettingsScriptHolder(const SettingsScriptHolder&) = delete;
    SettingsScriptHolder& operator=(const SettingsScriptHolder&) = delete;

    bool gcTrace(tbgc::GC* gc) override;
    ScriptObject* object() const;

private:
    ScriptAtom m_object;
};

} // namespace tapestry
