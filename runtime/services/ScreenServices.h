#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tapestry {

// One screen as the Screen API reports it, in stage pixels.
struct ScreenDescription {
    struct Box {
        int32_t xmin = 0;
        int32_t xmax = 0;
        int32_t ymin = 0;
        int32_t ymax = 0;
        bool operator==(const Box&) const = default;
    };
    Box bounds;
    Box visibleBounds;
    int32_t colorDepth = 32;
};

// The platform's screen provider as the Screen class asks it. The shell installs its provider once
// at start-up; without one there are no screens.
class ScreenServices {
public:
    virtual ~ScreenServices() = default;
    virtual std::vector<ScreenDescription> screens() = 0;
    virtual std::optional<ScreenDescription> mainScreen() = 0;
    // The screens that show the stage rectangle.
    virtual std::vector<ScreenDescription> screensInRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) = 0;
};

} // namespace tapestry
