#pragma once

#include "runtime/telemetry/DebugInfoFile.h"
#include "runtime/telemetry/DebuggerWire.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

// A script of a movie as the debugger knows it: the record of its debug information with the
// module id the agent gave it (unique across the player's movies).
using DebuggerModule = DebugInfoFile::Script;

// A movie the debugger agent knows: its modules and the breakpoints set on them. The engine whose
// code the movie holds keeps the breakpoints its lines test (a subclass sets and clears them there).
class DebuggerMovie {
public:
    virtual ~DebuggerMovie() = default;

    const std::vector<DebuggerModule>& modules() const { return m_modules; }
    void addModule(DebuggerModule module) { m_modules.push_back(std::move(module)); }
    bool ownsModule(uint32_t id) const;
    const std::vector<DebuggerLocation>& breakpoints() const { return m_breakpoints; }
    // Sets a breakpoint at a line of a module of this movie: false when the module is not the
    // movie's or the engine refuses the line.
    bool setBreakpoint(DebuggerLocation at);
    // Whether the breakpoint was set.
    bool removeBreakpoint(DebuggerLocation at);
    void removeAllBreakpoints();
    // The movie's code runs in the bytecode VM.
    virtual bool isVmContent() const { return false; }
    // What the movie information record (message 42) tells of the movie beyond its modules and
    // bytes: the movie record's flag and three counters, and its URL's port, path, text and host.
    struct Information {
        uint8_t flag = 0;
        uint32_t counters[3] = { 0, 0, 0 };
        uint32_t port = 0;
        std::string path;
        std::string url;
        std::string host;
    };
    virtual Information information() const { return {}; }
    // Message 42 went for the movie since it was listed.
    bool informationSent = false;
    // Whether a stop report's movie handle names this movie.
    virtual bool isMovie(const void* handle) const { return handle == this; }
    // The agent-wide module of a module number the movie's own tables use (its stops report lines
    // under the file's module ids); a number the movie does not map stays as it is.
    virtual uint32_t agentModuleOf(uint32_t local) const { return local; }
    // The step mode of the movie's own stops (0 into, 1 out, 2 over, 3 continue, 4 back to the
    // previous depth); the bytecode VM steps in its own debugger.
    virtual void setStepMode(int32_t mode) { (void)mode; }
    // The bytes the debugger may fetch (commands 32 and 33): the movie file's (none held by
    // default) and the debug-information file's.
    virtual const std::vector<uint8_t>* movieFileBytes() const { return nullptr; }
    const std::vector<uint8_t>& debugInfoBytes() const { return m_debugInfoBytes; }
    void setDebugInfoBytes(std::vector<uint8_t> bytes) { m_debugInfoBytes = std::move(bytes); }
    // The functions of a module (message 45 after the module id): the count and, per function, its
    // three numbers and name; only those whose first number is the line when a line is given.
    virtual void putFunctionNames(DataRecorder& out, uint32_t module, uint32_t line) const
    {
        (void)module, (void)line;
        out.putInt(0);
    }

protected:
    virtual bool engineSetBreakpoint(DebuggerLocation at)
    {
        (void)at;
        return true;
    }
    virtual void engineClearBreakpoint(DebuggerLocation at) { (void)at; }

private:
    std::vector<uint8_t> m_debugInfoBytes;
    std::vector<DebuggerModule> m_modules;
    std::vector<DebuggerLocation> m_breakpoints;
};

// What the script engine of the player answers for the agent: frames, members, member changes and
// watches; the bytecode VM's debugger (when the player has a VM core) also calls, operators, the
// exception switch, steps and its options.
class DebuggerInspector {
public:
    virtual ~DebuggerInspector() = default;
    // The bytecode VM's side (commands 48, 51, 52, the steps and the VM's options are its alone).
    virtual bool isVm() const = 0;
    // Message 31's body for the frame at the depth.
    virtual void getFrame(DataRecorder& out, int32_t depth) = 0;
    // Message 30's body: the member of the object (0: the innermost frame's variables) and, with
    // request bit 1, the value's members.
    virtual void getMember(DataRecorder& out, uint32_t objectId, const std::string& name, uint32_t flags) = 0;
    virtual void setMember(
        uint32_t objectId, const std::string& name, const std::string& typeName, const std::string& valueText)
        = 0;
    struct WatchResult {
        bool success = false;
        uint16_t oldFlags = 0;
        uint16_t oldTag = 0;
    };
    virtual WatchResult setWatch(uint32_t objectId, const std::string& name, uint32_t flags, uint16_t tag) = 0;
    // Message 54's record.
    virtual void callFunction(DataRecorder& out, const DebuggerCommandArgs& call) { (void)out, (void)call; }
    // Message 57's record (after the request id).
    virtual void binaryOperator(DataRecorder& out, const DebuggerCommandArgs& operation) { (void)out, (void)operation; }
    virtual void setBreakOnAllExceptions(bool on) { (void)on; }
    virtual bool breaksOnAllExceptions() const { return false; }
    // A step command (20 over, 21 into, 22 out, 31 back to the previous depth) while stopped.
    virtual void step(uint32_t command) { (void)command; }
    // The VM's options ("verbose", "trace", "getter_timeout", "setter_timeout"): its value text, or
    // empty when it is not the VM's; true when setting it was the VM's ("astrace" too).
    virtual std::string optionValue(const std::string& name)
    {
        (void)name;
        return std::string();
    }
    virtual bool applyOption(const std::string& name, const std::string& value)
    {
        (void)name, (void)value;
        return false;
    }
};

} // namespace tapestry
