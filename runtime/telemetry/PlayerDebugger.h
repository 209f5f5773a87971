#pragma once

#include "runtime/telemetry/DebuggerMovie.h"
#include "runtime/telemetry/DebuggerSocket.h"
#include "runtime/telemetry/DebuggerWire.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tbgc {
class GC;
}

namespace tapestry {

struct DebugLineRecord;
class FrameReport;
class PlayerDebugger;
class PlayerDebuggerAgent;

// What the debugger agent asks of its player (the player core implements it).
class DebuggerHost {
public:
    // The player's connection settings ("debuggerLocalhost", "debuggerMachine", "debuggerDontShow",
    // "debuggerListenForConnection", "debuggerPort"); outgoing connections go to outgoingPort.
    struct ConnectionSettings {
        bool localhost = true;
        std::string machine;
        bool dontShow = false;
        bool listenForConnection = false;
        int32_t port = 0;
        int32_t outgoingPort = 7935;
    };

    virtual ~DebuggerHost() = default;
    virtual bool isPrimordialPlayer() = 0;
    virtual ConnectionSettings debuggerConnectionSettings() = 0;
    // The content version the hello reports and the root movie's URL.
    virtual int32_t debuggerContentVersion() = 0;
    virtual std::string debuggerRootMovieUrl() = 0;
    // Whether the runtime's debugger support is on (arming a connection connects only then).
    virtual bool debuggerSupportEnabled() { return true; }
    // The platform's prompts: a host to connect to (none: give up), an accepted connection from a
    // debugger to the listening port (-1: none), and the hook after a failed prompted attempt.
    virtual std::optional<std::string> promptForDebuggerHost() { return std::nullopt; }
    virtual int acceptDebuggerConnection(const std::string& /*host*/, int32_t /*port*/) { return -1; }
    virtual void onDebuggerPromptRetry() { }
    // Turns the bytecode VM's debugger hooks on (a movie armed the debugger).
    virtual void enableVmDebugging() { }
    // Resumes the player when the debugger suspended it.
    virtual void resumeFromDebugger() { }
    // Whether the player is inside the debugger now, and the pending halt that makes the first script
    // executed after a connect stop.
    virtual bool isInsideDebugger() { return false; }
    virtual void setDebuggerHaltPending() { }
    // The debugger's terminate: false when the player has no application runtime to exit.
    virtual bool exitApplication(int32_t /*code*/) { return false; }
    virtual bool hasApplicationRuntime() { return false; }

    // Playback commands 0-9: zoom in, out, to 100%, show all, the quality by name (the argument),
    // toggle playing, toggle looping, rewind, the next and the previous frame.
    virtual void runPlaybackCommand(uint32_t /*command*/, const std::string& /*argument*/) { }
    // The XML form's high-quality toggle: the quality mode between 2 and 0, the stage refreshed.
    virtual void toggleHighQuality() { }
    // The player's message text of an id for traceFormatted (empty when it has none).
    virtual std::string debuggerMessageText(int32_t /*id*/) { return std::string(); }
    // What the menu state is made of; false while the root movie is not loaded.
    struct MenuInputs {
        bool zoomRectangle = false;
        int32_t frameCount = 0;
        bool movieFlagBit4 = false;
        int32_t currentFrame = 0;
        int32_t zoomScaleMode = 0;
        int32_t qualityMode = 0;
        bool playing = false;
        bool looping = false;
    };
    virtual bool debuggerMenuInputs(MenuInputs& /*inputs*/) { return false; }
    // A step command's mode (0 into, 1 out, 2 over, 4 back to the previous depth) for the movie stopped
    // in, or 3 (continue) for every known movie with no movie stopped in; then the player resumes.
    virtual void debuggerStep(int32_t /*mode*/) { resumeFromDebugger(); }
    // Where the player stopped: the movie index (0xFFFF: none), the current action offset and the line
    // starts around it (-1 where unknown).
    struct BreakPosition {
        uint16_t movieIndex = 0xFFFF;
        int32_t offset = -1;
        int32_t lineBefore = -1;
        int32_t lineAfter = -1;
    };
    virtual BreakPosition debuggerBreakPosition() { return {}; }
    // Command 12 (and the XML form's SETPROPERTY): the display property of the index of the focus
    // object (an older-model clip) set from the typed value text.
    virtual void setFocusDisplayProperty(
        uint32_t /*focusObject*/, uint16_t /*index*/, const std::string& /*typeName*/, const std::string& /*valueText*/)
    {
    }
    // The text of the display property of the index of the focus object as the focus reports carry
    // it; false when the object is not a known clip with a timeline or has no such property.
    virtual bool focusPropertyText(uint32_t /*focusObject*/, int32_t /*index*/, std::string& /*text*/) { return false; }
    // A fault with break_on_fault: the running script stops where it is (when its engine can).
    virtual void suspendForFault() { }
    // The script time limit and the script-stuck flags the options read and set.
    virtual int32_t scriptTimeLimitMs() { return 15000; }
    virtual void setScriptTimeLimitMs(int32_t /*ms*/) { }
    virtual bool scriptStuckDisabled() { return false; }
    virtual bool scriptStuckDialogDisabled() { return false; }
    virtual void setScriptStuckDialogDisabled(bool /*disabled*/) { }
};

// The port a listening player waits on: the configured one, or 7936 for 0.
int32_t debuggerListenPort(int32_t configured);

// The player's debugger agent as the player core reports to it: whether it is enabled and connected,
// the security-violation report (a notice of kind 2 followed by the violation's code and the two
// URLs), the stops of the older model, and the connection to the debugger that the player's family
// shares (attach, arm with a movie's password, connect, send, detach).
class PlayerDebugger {
public:
    static constexpr int32_t kSecurityViolationNotice = 2;
    static constexpr int32_t kOutgoingAttempts = 4;
    static constexpr int32_t kAttemptPauseMs = 10;

    PlayerDebugger();
    virtual ~PlayerDebugger();
    PlayerDebugger(const PlayerDebugger&) = delete;
    PlayerDebugger& operator=(const PlayerDebugger&) = delete;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // The connection's socket is connected.
    virtual bool isConnected() const;

    virtual void sendNotice(int32_t kind) = 0;
    virtual void sendSecurityViolation(int32_t code, const char* firstUrl, const char* secondUrl) = 0;
    // A movie's EnableDebugger2 tag: the debugger is enabled and armed with the movie's password
    // digest.
    virtual void enableWithPassword(const char* passwordDigest)
    {
        setEnabled(true);
        setPassword(passwordDigest);
    }
    // A movie's debug id changed (the debugger may announce itself to its peer once all are ready).
    virtual void movieDebugIdChanged() { }

    // Stops of the older model's actions: whether they are on (a connected, enabled debugger), the
    // request to suspend at the next action, the step mode (0 step into; 3 stops at the line of any
    // offset) and the reason of the last stop (1 breakpoint, 5 step).
    static constexpr int32_t kStepInto = 0;
    static constexpr int32_t kStepToLine = 3;
    static constexpr int32_t kStopBreakpoint = 1;
    static constexpr int32_t kStopStep = 5;
    bool stopsEnabled() const { return isEnabled() && isConnected(); }
    bool suspendRequested() const { return m_suspendRequested; }
    void setSuspendRequested(bool requested) { m_suspendRequested = requested; }
    int32_t stepMode() const { return m_stepMode; }
    void setStepMode(int32_t mode) { m_stepMode = mode; }
    int32_t stopReason() const { return m_stopReason; }
    void setStopReason(int32_t reason) { m_stopReason = reason; }
    // A stop: the movie, the line it stopped at (null when the movie has no line there), the debugger
    // id of the innermost frame's this object, the call-stack text and the frame list (count
    // reports, totalSize bytes in the message; the list stays the caller's). Sends the stop (16) and
    // the stop with its frames (27) while connected; the movie becomes the one stopped in.
    virtual void sendStopReport(const void* movie, const DebugLineRecord* line, int32_t thisId,
        const std::string& callStack, const FrameReport* frames, int32_t count, int32_t totalSize);
    // A stop with agent-wide locations (the bytecode VM's): message 16 with the location, the id of
    // the innermost frame's this and the call-stack text, then message 27 with the frames.
    struct BreakFrame {
        DebuggerLocation at;
        uint32_t thisId = 0;
        std::string text;
    };
    void reportBreak(const void* movie, DebuggerLocation at, uint32_t thisId, const std::string& stackText,
        const std::vector<BreakFrame>& frames);
    // The movie of the last stop (null when none or after a continue).
    const void* movieStoppedIn() const { return m_movieStoppedIn; }

    // ---- the connection ----
    // Joins the family's agent (the primordial player makes it) under a new isolate id.
    void attach(DebuggerHost* host, std::shared_ptr<PlayerDebuggerAgent> agent);
    DebuggerHost* host() const { return m_host; }
    PlayerDebuggerAgent* agent() const { return m_agent.get(); }
    uint32_t isolateId() const { return m_isolateId; }
    bool isPrimordial() const;
    void setLocalConnectAllowed(bool allowed) { m_outgoingAllowed = allowed; }
    // Arms the connection with the movie's password: only while no connection was tried; connects
    // when the runtime's debugger support is on.
    void setPassword(const char* text);
    const std::optional<std::string>& password() const { return m_password; }
    // Connects as the settings say (outgoing, listening, or through the host's prompt when allowed).
    bool connect(bool allowPrompt);
    void connectTo(const std::string& host, int32_t port);
    void connectAccepted(const std::string& host, int32_t port);
    // Sends the composed message (when this isolate may talk to the debugger) and clears the recorder.
    void flushMessage();
    // A whole message: the frame of the id and the body, then flushed.
    void sendMessage(DebuggerMessage id, const DataRecorder* body = nullptr);
    // Detaches from the debugger (the player closes); the primordial player's final close ends the
    // connection.
    void close(bool final);
    // The connection is active (a socket exists for this player's session).
    bool hasSession() const { return m_connectionActive; }
    // Ends the debugging connection; terminate asks the application to exit.
    void endSession(bool terminate);
    // Handles the queued socket events (commands, the disconnect, the connect result).
    void processEvents();
    // The player's per-tick turn: events, the prompt-retry hook; true while an acknowledgement is
    // outstanding.
    bool poll();
    // Asks the debugger to acknowledge what was sent since the last request.
    void requestAcknowledge();
    bool isAcknowledgementOutstanding() const { return m_acknowledgementOutstanding; }
    void sendHello();
    // The number of outgoing connection attempts so far.
    int32_t connectionAttempts() const { return m_connectionAttempts; }
    DebuggerSocketEventQueue& eventQueue() { return m_queue; }
    // The player's collector: the connection's locks and waits are taken without stalling it.
    void setCollector(tbgc::GC* collector);
    DataRecorder& recorder() { return m_out; }

    // ---- options ----
    // The option's value text as the debugger reads it ("undefined" for an unknown one).
    virtual std::string optionValue(const std::string& name);
    // Sets the option on this agent (unknown and read-only options are ignored).
    virtual void applyOption(const std::string& name, const std::string& value);
    bool wideLines() const { return m_wideLineDebugger; }

    // ---- reports and the break model ----
    // Break reasons.
    static constexpr int32_t kReasonNone = 0;
    static constexpr int32_t kReasonWatch = 2;
    static constexpr int32_t kReasonFault = 3;
    static constexpr int32_t kReasonHalt = 4;
    static constexpr int32_t kReasonPendingHalt = 7;
    // Warning kinds of reportScriptWarning.
    enum WarningKind : int32_t {
        TargetNotFound = 0,
        CallDepthLimit = 1,
        WarningTwo = 2,
        PrototypeChainLimit = 3,
        UrlNotOpened = 4,
        ScriptException = 5,
        WarningSix = 6,
        WarningSeven = 7,
        WarningEight = 8,
        ConsoleError = 9,
    };
    // Sends the warning while the connection is active; with break_on_fault (outside the agent's own
    // calls) the player then halts for a fault. Kind 0's text is the target and basePath the clip's
    // target path (none: "?"); kind 5's extra bytes follow its text.
    void reportScriptWarning(int32_t kind, const std::string& text, const std::string* basePath = nullptr,
        const std::vector<uint8_t>* extra = nullptr);
    void trace(const std::string& text);
    // The player's message text of the id with "%1" .. "%9" replaced by the arguments, as a trace.
    void traceFormatted(int32_t messageId, const std::vector<std::string>& arguments);
    // A command in the XML form (one element: EXIT, ZOOMIN, ZOOM100, ZOOMOUT, HOME, FORWARD, BACK,
    // REWIND, PRINT, TOGGLE, SETQUALITY, SETPROPERTY, SETVARIABLE, SETFOCUS); markup the tokenizer
    // refuses does nothing.
    virtual void handleXmlCommand(const std::string& text);
    uint32_t focusObject() const { return m_focusObject; }
    // The focus object's display properties (0-21) whose value differs from the one last sent, each
    // as message 1, while connected.
    static constexpr int32_t kFocusPropertyCount = 22;
    void sendFocusProperties();
    // Object and member reports are squelched (the default).
    bool isSquelched() const { return m_squelch; }
    bool isHaltRequested() const { return suspendRequested(); }
    void setHaltRequested(bool requested) { setSuspendRequested(requested); }
    int32_t breakReason() const { return stopReason(); }
    void setBreakReason(int32_t reason) { setStopReason(reason); }
    bool isInDebuggerCall() const { return m_inDebuggerCall; }
    void setInDebuggerCall(bool inCall) { m_inDebuggerCall = inCall; }
    // Sends message 0 when the menu state changed (the cache follows while no debugger is attached).
    void sendMenuState();
    // The wait of a stop with the event pump disabled: a 1 ms sleep, then the queued events.
    void pollIdle();
    bool hasPassword() const { return m_password.has_value(); }
    // A connection was tried (or made) since the agent was armed.
    bool connectionTried() const { return m_connectionTried; }

    // ---- movies, modules and breakpoints ----
    // The next agent-wide module id (from 1).
    uint32_t nextModuleId() { return m_nextModuleId++; }
    // Lists the movie (its list index is the protocol's movie index, never reused) and returns the
    // index; a movie listed already keeps its index.
    int32_t addMovie(std::shared_ptr<DebuggerMovie> movie);
    int32_t movieCount() const { return static_cast<int32_t>(m_movies.size()); }
    // Every known movie back to continue (step mode 3), no movie stopped in, no break reason.
    void resetStepState();
    // The movie leaves the list; its index stays taken (its slot reports no movie).
    void removeMovie(int32_t index);
    DebuggerMovie* movieAt(int32_t index) const;
    int32_t movieIndexOf(const DebuggerMovie* movie) const;
    // Message 20 with the movie's module count, then message 14 for each of its modules from the
    // first given.
    void sendScripts(int32_t index, size_t firstModule = 0);
    // Message 19 with the movie's breakpoints.
    void sendBreakpoints(int32_t index);
    // Message 42: the movie's information record, or (0xFFFF) every movie's.
    void sendMovieInfo(int32_t index);
    bool swfLoadMessages() const { return m_swfLoadMessages; }
    // The agent-wide location of a module's line (narrow or wide by the debugger's option).
    void putModuleLocation(DataRecorder& out, uint32_t module, uint32_t line) const
    {
        putLocation(out, { module, line }, m_wideLineDebugger);
    }
    // The bytecode VM's debugger, which answers the inspection commands when set.
    // The script engine that answers the inspection commands (the bytecode VM's debugger when the
    // player has one, else the older model's inspector; none: they go unanswered).
    void setInspector(DebuggerInspector* inspector) { m_inspector = inspector; }
    DebuggerInspector* inspector() const { return m_inspector; }
    bool breakOnFault() const { return m_breakOnFault; }
    bool invokeSetters() const { return m_invokeSetters; }

    // ---- object and member reports of the older model (while connected) ----
    // A value as a member report carries it: numbers, booleans, null, undefined, objects and clips
    // (by id, 0 when none) go typed (message 28), strings and anything else as text (message 10).
    struct MemberValue {
        DebuggerValueType type = DebuggerValueType::Undefined;
        double number = 0;
        bool boolean = false;
        uint32_t objectId = 0;
        std::string text;
    };
    // The member's value changed (with squelch on only "$version" is reported; members with
    // attribute bit 0 only with enumerate_override).
    void reportMemberValue(uint32_t parentId, const std::string& name, const MemberValue& value, uint32_t attributes);
    // Messages 11, 3 and 4 (none with squelch on) and 13.
    void reportMemberDeleted(uint32_t parentId, const std::string& name);
    void reportNewObject(uint32_t id);
    void reportRemovedObject(uint32_t id);
    void reportPlacedClip(uint32_t id, const std::string& targetPath);

protected:
    // One command from the debugger (its id word and body). The connection's own commands (the
    // options, the isolates, the acknowledgement, the session's end) are handled here.
    virtual void handleCommand(const unsigned char* record, size_t size);
    // The movies' commands (breakpoints, movie bytes, function names) and the inspection commands
    // (members, frames, watches, calls, operators: the inspector's).
    void handleMovieCommand(const DebuggerCommandArgs& args);
    void putMovieInfo(DataRecorder& out, int32_t index) const;
    void handleInspectionCommand(const DebuggerCommandArgs& args);
    // What the hello sequence tells of the player's movies after the version, the isolate and the
    // movie attributes, before the breakpoints-wanted message.
    virtual void sendHelloMovies() { }
    // Connection established: the player's movies the debugger does not know are announced.
    virtual void announceNewMovies() { }

private:
    bool m_enabled = false;
    bool m_suspendRequested = false;
    int32_t m_stepMode = kStepInto;
    int32_t m_stopReason = 0;

    DebuggerHost* m_host = nullptr;
    std::shared_ptr<PlayerDebuggerAgent> m_agent;
    DataRecorder m_out;
    DebuggerSocketEventQueue m_queue;
    uint32_t m_isolateId = 0;
    std::optional<std::string> m_password;
    bool m_promptRetry = false;
    bool m_outgoingAllowed = false;
    bool m_connectionActive = false;
    bool m_connectionTried = false;
    bool m_connectResultSeen = false;
    bool m_acknowledgementOutstanding = false;
    bool m_sentSinceRequest = false;
    uint32_t m_focusObject = 0;
    // The focus properties' texts last sent (none: never sent).
    std::array<std::optional<std::string>, kFocusPropertyCount> m_focusSent;
    // A new focus object: every property is sent again.
    void setFocus(uint32_t object);
    uint32_t m_lastMenuState = 0;
    uint32_t m_lastMenuItems = 0;
    int32_t m_connectionAttempts = 0;
    // Options the debugger sets on the agent.
    bool m_breakOnFault = false;
    bool m_notifyOnFailure = false;
    bool m_enumerateOverride = false;
    bool m_swfLoadMessages = false;
    bool m_invokeSetters = false;
    bool m_consoleErrors = false;
    bool m_wideLineDebugger = false;
    bool m_squelch = true;
    const void* m_movieStoppedIn = nullptr;
    bool m_inDebuggerCall = false;
    uint32_t m_nextModuleId = 1;
    std::vector<std::shared_ptr<DebuggerMovie>> m_movies;
    DebuggerInspector* m_inspector = nullptr;
};

} // namespace tapestry
