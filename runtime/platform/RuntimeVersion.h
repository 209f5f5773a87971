#pragma once

#include <cstdint>

namespace tapestry {

// The runtime's version as the application API reports it and as the pingback reports it once per
// application; the patch level is its last field.
inline constexpr const char* kRuntimeVersion = "23.0.0.257";
inline constexpr int32_t kRuntimePatchLevel = 257;

} // namespace tapestry
