#include "runtime/classic/Capabilities.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"

#include <utility>

namespace tapestry {

LegacyCapabilities defaultCapabilities(bool isDebugger)
{
    LegacyCapabilities record;
    record.version = "IOS 23,0,0,162";
    record.hasAudio = record.hasStreamingAudio = record.hasStreamingVideo = record.hasEmbeddedVideo = true;
    record.hasMP3 = record.hasAudioEncoder = record.hasVideoEncoder = true;
    record.isDebugger = isDebugger;
    record.playerType = "Desktop";
    record.windowlessDisable = true;
    record.hasTLS = true;
    record.maxLevelIDC = "5.1";
    return record;
}

LegacyCapabilities currentCapabilities(ClassicPlayer& player)
{
    LegacyCapabilities record = defaultCapabilities(player.runtimeDebugFlag());
    record.avHardwareDisable = player.avHardwareDisabled();
    record.localFileReadDisable = player.localContentRestricted();
    record.screenDPI = 72;
    if (uint32_t dpi = player.platformScreenDpi())
        record.screenDPI = dpi;
    return record;
}

void buildCapabilitiesString(ClassicPlayer& player)
{
    LegacyCapabilities record = currentCapabilities(player);
    player.classic().capabilitiesString = player.formatCapabilitiesString(record);
}

void capabilitiesQuery(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    if (info->methodIndex == 1) {
        info->result.setNumber(player, player.capabilitiesNumber());
        return;
    }
    ScriptObject* self = objectOf(info->thisAtom);
    if (info->methodIndex != 0 || !self)
        return;
    LegacyCapabilities record = currentCapabilities(player);
    auto text = [&](const char* name, const std::string& value) {
        SetMemberByName(self, name, stringAtom(player, value.c_str()), 0);
    };
    auto flag = [&](const char* name, bool value) {
        SetMemberByName(self, name, ScriptAtom::fromBits(value ? ScriptAtom::kTrue : ScriptAtom::kFalse), 0);
    };
    text("serverString", player.classic().capabilitiesString);
    text("version", record.version);
    const std::pair<const char*, bool> flags[]
        = { { "hasAudio", record.hasAudio }, { "hasStreamingAudio", record.hasStreamingAudio },
              { "hasStreamingVideo", record.hasStreamingVideo }, { "hasEmbeddedVideo", record.hasEmbeddedVideo },
              { "hasMP3", record.hasMP3 }, { "hasAudioEncoder", record.hasAudioEncoder },
              { "hasVideoEncoder", record.hasVideoEncoder }, { "hasAccessibility", record.hasAccessibility },
              { "hasPrinting", record.hasPrinting }, { "hasScreenPlayback", record.hasScreenPlayback },
              { "hasScreenBroadcast", record.hasScreenBroadcast }, { "isDebugger", record.isDebugger } };
    for (const auto& [name, value] : flags)
        flag(name, value);
    text("playerType", record.playerType);
    flag("avHardwareDisable", record.avHardwareDisable);
    flag("localFileReadDisable", record.localFileReadDisable);
    flag("windowlessDisable", record.windowlessDisable);
    flag("hasTLS", record.hasTLS);
    text("maxLevelIDC", record.maxLevelIDC);
    flag("isEmbeddedInReader", record.isEmbeddedInReader);
    ScriptAtom dpi;
    dpi.setNumber(player, record.screenDPI);
    SetMemberByName(self, "screenDPI", dpi, 0);
    player.addPlatformCapabilities(self);
}

void traceOutput(ClassicPlayer& player, const char* text)
{
    if (!text)
        text = "";
    if (player.traceToLog())
        player.writeLog((std::string(text) + "\n").c_str());
    if (player.telemetryActive())
        player.sendTraceMetric(text);
    player.debuggerTrace(text);
}

void truncateValueStack(MarloweStack& stack, int32_t depth) { stack.truncate(depth); }

} // namespace tapestry
