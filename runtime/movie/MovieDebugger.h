#pragma once

#include <cstdint>

namespace tapestry {

class SObject;
class ScriptPlayer;

// What a movie's debug tables ask of the debugger agent: its running module numbers, the VM-side
// breakpoints of bytecode content and the notices of stepping and file identifiers.
class MovieDebugger {
public:
    virtual ~MovieDebugger() = default;
    // The next number of the agent's counter (unique across movies).
    virtual int32_t nextModuleNumber() = 0;
    // Breakpoints of bytecode content live in the VM-side debugger.
    virtual bool setVmBreakpoint(ScriptPlayer& movie, int32_t lineKey) = 0;
    virtual void clearVmBreakpoint(ScriptPlayer& movie, int32_t lineKey) = 0;
    // The step mode changed: the suspended state is cleared, stepping set when asked.
    virtual void stepModeChanged(bool stepping) = 0;
    // The movie's debug-information file identifier was set.
    virtual void debugFileIdSet(ScriptPlayer& movie) = 0;
    // A clip of the older model was placed on the display list, or leaves it (before it goes).
    virtual void clipPlaced(SObject* node) { (void)node; }
    virtual void clipRemoved(SObject* node) { (void)node; }
    // The movie is being destroyed: the debugger holds it no longer.
    virtual void movieGoing(ScriptPlayer& movie) { (void)movie; }
    // The movie's debug-information file is being loaded: a movie that starts at once waits for it.
    virtual bool isWaitingForDebugInfo(const ScriptPlayer& movie) const
    {
        (void)movie;
        return false;
    }
};

} // namespace tapestry
