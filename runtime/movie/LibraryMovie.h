#pragma once

#include "runtime/player/PlayerStage.h"

#include <cstdint>
#include <memory>

namespace tapestry {

// The libraries that imports load: each is a movie of its own, loaded only for its definitions into
// a layer of the player, with a security context of its own URL (so an import binds only once the
// importing movie may read it). Its timeline neither steps nor places anything; once all its bytes
// are in, it runs to its last frame and its exports can be imported. A library whose load fails
// or is dropped is complete without content: its importers resolve as failed. Main thread only.
class LibraryMovies final : public LibraryMovieMaker {
public:
    static LibraryMovies& shared();

    std::unique_ptr<PlayerMovie> makeLibraryMovie(CorePlayer& player, int32_t layer, const char* url,
        SecurityContext* importer, std::unique_ptr<PlayerLoadReceiver>& receiver) override;
};

} // namespace tapestry
