#pragma once

#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry::test {

// A new movie of the player over the bytes of a whole movie file, its tags run to the end of the
// data (definitions made, frames passed). The bytes must outlive the movie.
inline std::unique_ptr<ScriptPlayer> loadMovieBytes(CorePlayer* player, const std::vector<uint8_t>& bytes)
{
    auto movie = std::make_unique<ScriptPlayer>(player);
    movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
    while (movie->parseTags() == ScriptThread::kTagHandled) { }
    return movie;
}

} // namespace tapestry::test
