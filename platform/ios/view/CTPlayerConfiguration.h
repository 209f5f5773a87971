#pragma once

#include <cstdint>

namespace tapestry {

// The shell's fixed rendering settings and its two user-default switches.
class CTPlayerConfiguration {
public:
    // Rendering engine types.
    enum EngineType : int32_t { EngineCpu = 1, EngineGpu = 3, EngineDirect = 4 };

    static int32_t displayQuality() { return 1; }
    static int32_t pixelFormat() { return 2; }
    // The user defaults "LPIsAccelerometerMuted" and "LPIsCoreSurfaceEnabled".
    static bool isAccelerometerMuted();
    static bool isCoreSurfaceEnabled();
    // 4 for the active descriptor's render mode "direct", 3 for "gpu", else (or without a
    // descriptor) 1.
    static int32_t renderingEngineType();
    // 1 when the active descriptor asks for texture upload tracking.
    static int32_t textureUploadTracking();
};

} // namespace tapestry
