#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

// Interface orientations 3 and 4 (landscape left and right).
inline bool isLandscapeOrientation(int32_t orientation) { return orientation == 3 || orientation == 4; }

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

    // High resolution: YES when the display mode is "high"; on a screen of scale above 1 the first
    // entry of the blank-separated excluded list that matches the machine (an entry with "," equal to
    // it, one without a prefix of it) inverts the answer.
    static bool isHighResSupported(const std::string& displayMode, const std::optional<std::string>& excludedDevices,
        double screenScale, const std::string& machine);
    // The same for the active descriptor and its device (NO without a descriptor).
    static bool isHighResSupported();
    // The names of device orientations 0 to 6 ("UIDeviceOrientation<?>" otherwise), of interface
    // orientations 1 to 4 ("UIInterfaceOrientation<?>" otherwise), and the console message identifier
    // of message numbers 1 to 101 ("IDS_<?>" otherwise), which stands in for its localised text.
    static const char* stringForDeviceOrientation(int32_t orientation);
    static const char* stringForInterfaceOrientation(int32_t orientation);
    static const char* stringForLocalizedId(int32_t id);
    // The battery's current and full charge, read from the first battery of the kernel's power-supply
    // class under the folder ("charge_now" and "charge_full", else "energy_now" and "energy_full"); 0
    // when there is none.
    static float currentCapacity(const std::string& powerSupplies = "/sys/class/power_supply");
    static float maxCapacity(const std::string& powerSupplies = "/sys/class/power_supply");
    // The addresses, each as eight lower-case hexadecimal digits (its low 32 bits) and a blank, at any
    // count.
    static std::string hexString(const std::vector<const void*>& elements);
    // The lines of the text split at line feeds, empty lines dropped.
    static std::vector<std::string> linesInString(const std::string& text);
    // The order of new touches: 1 when the first is later, -1 when earlier, 0 when at the same time.
    static int32_t compareTouchTimestamps(double first, double second);
};

} // namespace tapestry
