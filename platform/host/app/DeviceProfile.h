#pragma once

#include <string>

namespace tapestry {

// The device a run pretends to be: the phone's or the pad's idiom, screen size in points and pixel
// scale, DPI, model, machine identifier and system names. Settings with defaults; the course
// player's frame branches on them.
struct DeviceProfile {
    enum class Idiom { Phone, Pad };
    Idiom idiom = Idiom::Pad;
    double widthPoints = 768;
    double heightPoints = 1024;
    double scale = 2;
    int dpi = 264;
    std::string model = "iPad";
    std::string machine = "iPad3,4";
    std::string systemName = "iOS";
    std::string systemVersion = "9.3";

    static DeviceProfile phone();
    static DeviceProfile pad();
};

} // namespace tapestry
