#pragma once

#include "runtime/movie/DebugInfoLoader.h"
#include "runtime/movie/MovieDebugger.h"
#include "runtime/telemetry/DebuggerMovie.h"

#include <cstdint>
#include <map>
#include <memory>

namespace tapestry {

class PlayerDebugger;
class ScriptPlayer;

// The debugger agent's side that knows the player's movies: it reads a movie's debug-information
// file into the movie's debug tables (modules numbered by the agent, line offsets, breakpoints,
// register names, the file's debug id), lists the movie for the debugger (messages 20, 14, 19, 15,
// and 23 once while some movie's debug information is not in step with its file), takes the
// debugger's breakpoints into the movie's tables, and reports a removed movie's modules and
// breakpoints (21, 22). A registered movie has it as its debugger until movieRemoved (which a movie
// goes through before it is destroyed) or until this object goes.
class MovieDebuggerAgent final : public MovieDebugger, public DebugInfoReceiver {
public:
    explicit MovieDebuggerAgent(PlayerDebugger& agent);
    ~MovieDebuggerAgent() override;
    MovieDebuggerAgent(const MovieDebuggerAgent&) = delete;
    MovieDebuggerAgent& operator=(const MovieDebuggerAgent&) = delete;

    // Registers the movie and, with data, reads its debug-information file: false (nothing
    // changed) for a file whose header is not "FWD" with a version of 6 or more.
    bool loadDebugInfo(const uint8_t* data, int32_t length, ScriptPlayer& movie);
    // The movie goes away: its modules and breakpoints are reported removed while connected.
    void movieRemoved(ScriptPlayer& movie);
    // The movie's record in the agent's list (null when not registered).
    DebuggerMovie* recordOf(const ScriptPlayer& movie) const;
    int32_t movieIndexOf(const ScriptPlayer& movie) const;

    // ---- MovieDebugger ----
    int32_t nextModuleNumber() override;
    // Bytecode content's breakpoints belong to the VM's debugger, whose modules are its source files.
    bool setVmBreakpoint(ScriptPlayer&, int32_t) override { return false; }
    void clearVmBreakpoint(ScriptPlayer&, int32_t) override { }
    void stepModeChanged(bool) override { }
    void debugFileIdSet(ScriptPlayer& movie) override;

    // ---- DebugInfoReceiver ----
    void debugInfoArrived(ScriptPlayerHandle*) override { }
    void takeDebugInfo(const uint8_t* data, int32_t length, ScriptPlayerHandle* movie) override;

private:
    class MovieRecord;
    // Message 23 once while some movie is out of step (again after the next load).
    void checkStep();

    PlayerDebugger& m_agent;
    std::map<const ScriptPlayer*, std::shared_ptr<MovieRecord>> m_movies;
    bool m_notInStepSent = false;
    bool m_loading = false;
};

} // namespace tapestry
