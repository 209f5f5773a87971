/*
 * Builds a record of capabilities from fixed defaults and the player's current settings, formats
 * it as a string and writes it to a script object on request. The string is cached in the classic
 * state: buildCapabilitiesString has to run before a query, which reads the cached text but
 * collects the record afresh. The rest sends trace text to its outputs, shortens the value stack
 * and keeps a script object alive for the collector.
 */
#include "runtime/classic/Capabilities.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"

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
    // 72 stands unless the platform reports a resolution other than 0.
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
    // Method 1 needs no this object, so it is answered before the check; method 0 fills the object
    // it is called on.
    if (info->methodIndex == 1) {
        info->result.setNumber(player, player.capabilitiesNumber());
        return;
    }
    ScriptObject* self = objectOf(info->thisAtom);
    if (info->methodIndex != 0 || !self)
        return;
    // Sets the members on the capabilities object (attributes 0).
    struct ObjectWriter {
        ClassicPlayer& player;
        ScriptObject* object;
        void setString(const char* name, const std::string& value)
        {
            SetMemberByName(object, name, stringAtom(player, value.c_str()), 0);
        }
        void setBoolean(const char* name, bool value)
        {
            SetMemberByName(object, name, ScriptAtom::fromBits(value ? ScriptAtom::kTrue : ScriptAtom::kFalse), 0);
        }
        void setNumber(const char* name, double value)
        {
            ScriptAtom number;
            number.setNumber(player, value);
            SetMemberByName(object, name, number, 0);
        }
    } writer { player, self };
    writeCapabilityMembers(currentCapabilities(player), player.classic().capabilitiesString, writer);
    // Runs last, so the platform's members are added to an object that already has the common
    // ones.
    player.addPlatformCapabilities(self);
}

// Null text is treated as an empty line. The log gets a newline added; the metric and the debugger
// receive the text as it is, and the debugger is called whatever the other two settings are.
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

// Registered as an exact root, so the collector learns of the object through gcTrace.
SettingsScriptHolder::SettingsScriptHolder(ClassicPlayer& player)
    : tbgc::GCRoot(player.collector(), tbgc::GCRoot::Exact {})
{
    m_object.setNewObjectFromPlayer(player);
}

SettingsScriptHolder::~SettingsScriptHolder() { m_object.reset(); }

bool SettingsScriptHolder::gcTrace(tbgc::GC* gc)
{
    // An atom without an object is skipped, and the trace still counts as complete.
    if (ScriptObject* object = objectOf(m_object))
        gc->markObject(object);
    return true;
}

ScriptObject* SettingsScriptHolder::object() const { return objectOf(m_object); }

} // namespace tapestry
