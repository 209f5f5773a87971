#pragma once

#include <cstddef>

namespace tapestry::animation {

// How many tween animations and motion paths keep native state now (each until its Destroy, or
// until the collector takes it).
size_t liveNativeAnimationStates();

} // namespace tapestry::animation
