#pragma once

#include <cstdint>

namespace tapestry {

// Process-wide facts about the screen and the device the shell reads. Main thread only.
class CTUtilities {
public:
    // The screen's pixels per point (1, 2 or 3): the active descriptor's device, else 1.
    static float scale();
    // The device's physical orientation: 0 unknown, 1 portrait, 2 upside down, 3 landscape left,
    // 4 landscape right, 5 face up, 6 face down. Portrait until the host reports another.
    static int32_t deviceOrientation();
    static void setDeviceOrientation(int32_t orientation);
    // Whether the system version (the active descriptor's device, else the default device) compares
    // numerically not below the version: "10.0" is above "9.3", and a missing part counts as 0.
    static bool systemVersionAtLeast(const char* version);
    static int32_t compareVersions(const char* a, const char* b);
};

} // namespace tapestry
