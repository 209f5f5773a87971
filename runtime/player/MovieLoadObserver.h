#pragma once

namespace tapestry {

class ScriptPlayer;

// What hears of the player's movies as they load (the debugger agent's side that knows the movies):
// a movie of the older model whose header was read and accepted.
class MovieLoadObserver {
public:
    virtual ~MovieLoadObserver() = default;
    virtual void olderModelMovieLoading(ScriptPlayer& movie) = 0;
};

} // namespace tapestry
