#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tapestry {

// A rectangle of the platform's (points, y down from the window's top).
struct PlatformRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// One screen for the Screen API, in stage pixels: bounds, visible bounds and colour depth (32).
struct ScreenRecord {
    struct Box {
        int32_t xmin, xmax, ymin, ymax;
        bool operator==(const Box&) const = default;
    };
    Box bounds;
    Box visibleBounds;
    int32_t colorDepth = 32;
};

// The screen provider: the device has one screen, the main screen, described by its bounds and its
// application frame (points) at the screen scale; stage rectangles are taken against the key window.
class IosScreenProvider {
public:
    struct Screen {
        PlatformRect bounds;
        PlatformRect applicationFrame;
    };
    // keyWindow answers the key window's bounds (none without a key window); scale is the screen
    // scale (CTUtilities::scale).
    IosScreenProvider(Screen mainScreen, std::function<std::optional<PlatformRect>()> keyWindow, float scale);
    virtual ~IosScreenProvider() = default;

    // Every screen (the main one only).
    virtual std::vector<ScreenRecord> getScreens();
    virtual ScreenRecord getMainScreen();
    // The screens that show a stage rectangle: the main screen when the rectangle meets the key
    // window's bounds, else none.
    virtual std::vector<ScreenRecord> getScreensInRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax);
    // A platform rectangle (already scaled) as stage pixels: y flipped against the key window's
    // bottom times the scale (0 without a key window), each value truncated.
    ScreenRecord::Box toStageRect(float x, float y, float width, float height) const;

private:
    Screen m_main;
    std::function<std::optional<PlatformRect>()> m_keyWindow;
    float m_scale;
};

} // namespace tapestry
