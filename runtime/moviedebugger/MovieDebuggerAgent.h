#pragma once

#include "runtime/movie/DebugInfoLoader.h"
#include "runtime/movie/MovieDebugger.h"
#include "runtime/player/ClassicDebuggerInspector.h"
#include "runtime/player/MovieLoadObserver.h"
#include "runtime/telemetry/DebuggerMovie.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace tapestry {

class PlayerDebugger;
class ScriptPlayer;
class SecurityContext;

// The debugger agent's side that knows the player's movies: it reads a movie's debug-information
// file into the movie's debug tables (modules numbered by the agent, line offsets, breakpoints,
// register names, the file's debug id), lists the movie for the debugger (messages 20, 14, 19, 15,
// and 23 once while some movie's debug information is not in step with its file), takes the
// debugger's breakpoints into the movie's tables, and reports a removed movie's modules and
// breakpoints (21, 22). A registered movie has it as its debugger until movieRemoved (which a movie
// goes through before it is destroyed) or until this object goes. It also gives the older model's
// inspector the frames of the movie stopped in: its action contexts, innermost first, with the
// registers its debug information names at their offsets.
class MovieDebuggerAgent final : public MovieDebugger,
                                 public DebugInfoReceiver,
                                 public MovieLoadObserver,
                                 public ClassicDebuggerMovies {
public:
    explicit MovieDebuggerAgent(PlayerDebugger& agent);
    ~MovieDebuggerAgent() override;
    MovieDebuggerAgent(const MovieDebuggerAgent&) = delete;
    MovieDebuggerAgent& operator=(const MovieDebuggerAgent&) = delete;

    // Registers the movie and, with data, reads its debug-information file: false (nothing
    // changed) for a file whose header is not "FWD" with a version of 6 or more.
    bool loadDebugInfo(const uint8_t* data, int32_t length, ScriptPlayer& movie);
    // A movie of the older model starts loading: its debug-information file (named beside the
    // movie's URL) is requested through the movie's player under the context, and the movie waits
    // for it until the request ends. False when no request started (the movie waits for nothing).
    bool requestDebugInfo(ScriptPlayer& movie, SecurityContext* context);
    bool isWaitingForDebugInfo(const ScriptPlayer& movie) const override { return m_waiting.count(&movie) > 0; }
    // The movie finished loading: it is listed when it is not yet (with its information record when
    // swf_load_messages is on); with no debugger attached and no movie waiting for its debug
    // information, a set password connects (no prompt), else the player is resumed.
    void movieAdded(ScriptPlayer& movie);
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
    void movieGoing(ScriptPlayer& movie) override { movieRemoved(movie); }
    // A player without a bytecode VM core reports its older-model clips to a connected debugger as
    // they are placed (message 13 with the '/' target path, then the members) and removed (message 4).
    void clipPlaced(SObject* node) override;
    void clipRemoved(SObject* node) override;
    // The older model's inspector whose object table the placed clips enter (none: no reports).
    void setInspector(ClassicDebuggerInspector* inspector) { m_inspector = inspector; }

    // ---- MovieLoadObserver: the player's older-model movies ask for their files as they load ----
    void olderModelMovieLoading(ScriptPlayer& movie) override { requestDebugInfo(movie, nullptr); }

    // ---- ClassicDebuggerMovies: the movie stopped in ----
    bool frameAt(int32_t depth, Frame& out) override;
    void* variableTimeline() override;
    SecurityContext* variableContext() override;
    bool breakPosition(DebuggerHost::BreakPosition& out) override;
    // Every registered movie's display tree: its clips and movie roots placed with their '/' target
    // paths, then each node's script members.
    void reportDisplayTrees(PlayerDebugger& agent, ClassicDebuggerInspector& inspector) override;

    // ---- DebugInfoReceiver ----
    void debugInfoArrived(ScriptPlayerHandle* movie) override;
    void takeDebugInfo(const uint8_t* data, int32_t length, ScriptPlayerHandle* movie) override;

private:
    class MovieRecord;
    class DebugInfoStream;
    // Message 23 once while some movie is out of step (again after the next load).
    void checkStep();
    // No connection tried or active, no movie waiting for its debug information and a password set:
    // the connection is made (no prompt). False when it was not tried.
    bool connectWhenAllLoaded();
    std::shared_ptr<MovieRecord>& recordFor(ScriptPlayer& movie);
    // The registered movie the agent stopped in (null when none).
    ScriptPlayer* movieStoppedIn() const;

    PlayerDebugger& m_agent;
    std::map<const ScriptPlayer*, std::shared_ptr<MovieRecord>> m_movies;
    // The movies whose debug-information file is being loaded.
    std::set<const ScriptPlayer*> m_waiting;
    // What the running requests reach: cleared when this object goes before them.
    std::shared_ptr<MovieDebuggerAgent*> m_self;
    ClassicDebuggerInspector* m_inspector = nullptr;
    bool m_notInStepSent = false;
    bool m_loading = false;
};

} // namespace tapestry
