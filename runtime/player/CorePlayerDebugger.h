#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/telemetry/PlayerDebugger.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tapestry {

class ClassicDebuggerInspector;
class CorePlayer;
class PlayerMvmDebugger;

// The debugger's playback commands and menu state as a room that sees the root movie answers them.
class DebuggerPlayback {
public:
    virtual ~DebuggerPlayback() = default;
    virtual void runPlaybackCommand(uint32_t command, const std::string& argument) = 0;
    virtual void toggleHighQuality() = 0;
    virtual bool debuggerMenuInputs(DebuggerHost::MenuInputs& inputs) = 0;
    // A display property of an older-model clip (its display object) set inside the root movie's
    // security context.
    virtual void setDisplayProperty(void* displayObject, int32_t index, ScriptAtom value) = 0;
};

// The debugger agent every player holds: the agent of the telemetry room with the player as its host
// (its connection settings, the root movie, the script time limit, the platform's prompts). The
// runtime's debugger support (a debug-capable launch) must be on before a movie's password arms a
// connection.
class CorePlayerDebugger final : public PlayerDebugger, public DebuggerHost {
public:
    explicit CorePlayerDebugger(CorePlayer& player);
    ~CorePlayerDebugger() override;

    // The security reports go to a connected debugger as traces, each the text of its id in the
    // player's message table (debuggerMessageText) with the URLs in its places.
    void sendNotice(int32_t kind) override { traceFormatted(kind, {}); }
    void sendSecurityViolation(int32_t code, const char* firstUrl, const char* secondUrl) override
    {
        traceFormatted(code, { firstUrl ? firstUrl : "", secondUrl ? secondUrl : "" });
    }
    // The player's texts of its security reports; other ids a general refusal naming %1 and %2.
    std::string debuggerMessageText(int32_t id) override;

    bool isPrimordialPlayer() override;
    ConnectionSettings debuggerConnectionSettings() override;
    int32_t debuggerContentVersion() override;
    std::string debuggerRootMovieUrl() override;
    bool debuggerSupportEnabled() override;
    std::optional<std::string> promptForDebuggerHost() override;
    int acceptDebuggerConnection(const std::string& host, int32_t port) override;
    void onDebuggerPromptRetry() override;
    int32_t scriptTimeLimitMs() override;
    void setScriptTimeLimitMs(int32_t ms) override;

    // The stopped state: a stop waits in suspendInDebugger until a resume (a continue or step
    // command, the session's end) or until the debugger goes.
    void enableVmDebugging() override;
    void resumeFromDebugger() override { m_inDebugger = false; }
    bool isInsideDebugger() override { return m_inDebugger; }
    // Stopped in either debugger: the older model's stop or the bytecode VM's.
    bool stoppedInDebugger() const;
    void setDebuggerHaltPending() override { m_haltPending = true; }
    bool isHaltPending() const { return m_haltPending; }
    void clearHaltPending() { m_haltPending = false; }
    void suspendForFault() override;
    // The wait of a stop on the player thread (the event pump's disabled form): the agent's events
    // are served every millisecond while the player is stopped and the debugger is connected; then
    // message 17.
    void suspendInDebugger();
    // The bytecode VM's debugger of the player's VM core (null when none).
    void setVmDebugger(PlayerMvmDebugger* debugger);
    PlayerMvmDebugger* vmDebugger() const { return m_vmDebugger; }
    // Who answers the playback commands and the menu state (none: they do nothing and no menu state
    // is sent).
    void setPlayback(DebuggerPlayback* playback) { m_playback = playback; }
    void runPlaybackCommand(uint32_t command, const std::string& argument) override
    {
        if (m_playback)
            m_playback->runPlaybackCommand(command, argument);
    }
    void toggleHighQuality() override
    {
        if (m_playback)
            m_playback->toggleHighQuality();
    }
    bool debuggerMenuInputs(MenuInputs& inputs) override
    {
        return m_playback && m_playback->debuggerMenuInputs(inputs);
    }
    // The focus object of the older model's object table, when it is a clip.
    void setFocusDisplayProperty(
        uint32_t focusObject, uint16_t index, const std::string& typeName, const std::string& valueText) override;
    // Where the older model's code stopped, as the room that sees the movies knows it.
    BreakPosition debuggerBreakPosition() override;
    // The display property of a clip with a timeline in the older model's object table.
    bool focusPropertyText(uint32_t focusObject, int32_t index, std::string& text) override;
    // The older model's inspector (the inspection commands' answers without a VM debugger).
    ClassicDebuggerInspector& classicInspector() { return *m_classicInspector; }
    // In the network phase, after the commands: without a VM core, the older model reports the
    // member stores and deletions while a debugger is connected, the objects it makes while object
    // reports are on, and the objects of the inspector's table that were collected since as removed.
    void serviceObjectReports();

protected:
    // Without a VM core the hello tells of the older model's objects, then of "_global" (id -2).
    void sendHelloMovies() override;

private:
    CorePlayer& m_player;
    std::unique_ptr<ClassicDebuggerInspector> m_classicInspector;
    PlayerMvmDebugger* m_vmDebugger = nullptr;
    DebuggerPlayback* m_playback = nullptr;
    bool m_inDebugger = false;
    bool m_haltPending = false;
};

} // namespace tapestry
