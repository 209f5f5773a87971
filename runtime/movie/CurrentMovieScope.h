#pragma once

namespace tapestry {

struct ActionRecord;
class CorePlayer;
class ScriptPlayer;
struct ScriptPlayerHandle;

// Makes a movie the player's current movie while native code acts on its behalf (the older model's
// case rule and variable reads follow its version), and restores the previous current and secondary
// movies when it ends: a previous movie that went away meanwhile gives back the root movie (as the
// current one) or none (as the secondary one). A scope made without a movie stays inactive until it
// is entered. Main thread only.
class CurrentMovieScope {
public:
    CurrentMovieScope() = default;
    // The movie becomes both the current and the secondary movie.
    CurrentMovieScope(CorePlayer* player, ScriptPlayer* movie);
    ~CurrentMovieScope();
    CurrentMovieScope(const CurrentMovieScope&) = delete;
    CurrentMovieScope& operator=(const CurrentMovieScope&) = delete;

    // Activates a scope that is not active yet: the movie becomes current and the secondary movie
    // is the one whose code holds the action (findMovieOfCode, none for no action).
    void enter(CorePlayer* player, ScriptPlayer* movie, const ActionRecord* action);
    bool active() const { return m_active; }

private:
    void saveAndMakeCurrent(CorePlayer* player, ScriptPlayer* movie);

    CorePlayer* m_player = nullptr;
    ScriptPlayerHandle* m_previousCurrent = nullptr;
    ScriptPlayerHandle* m_previousSecondary = nullptr;
    bool m_active = false;
};

} // namespace tapestry
