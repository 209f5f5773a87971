#pragma once

#include <SDL2/SDL.h>

namespace tapestry {

// SDL keeps data of its own (the error text) for each thread that calls it, and frees it only for
// threads it made: a start of a capture device on a thread of ours lets it go when the start ends.
class SdlThreadDataScope {
public:
    SdlThreadDataScope() = default;
    ~SdlThreadDataScope() { SDL_TLSCleanup(); }
    SdlThreadDataScope(const SdlThreadDataScope&) = delete;
    SdlThreadDataScope& operator=(const SdlThreadDataScope&) = delete;
};

} // namespace tapestry
