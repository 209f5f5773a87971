#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tapestry {

class GLPlatformSurface;
class GLSurfaceOwner;

// The GL displays the shell offers the player's view: the maker of their platform surfaces (none: no
// GL display) and the render engine type the displays are chosen by (3 the GPU engine, 4 the CPU
// engine, any other the screen context).
struct GLDisplayOffer {
    using SurfaceMaker = std::function<std::unique_ptr<GLPlatformSurface>(GLSurfaceOwner*)>;
    SurfaceMaker makeSurface;
    int32_t engineType = 0;
};

} // namespace tapestry
