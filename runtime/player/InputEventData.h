#pragma once

#include <cstdint>

namespace tapestry {

// One touch sample handed from the shell's stage view to the player's view (View::onTouch), in the
// player's coordinates.
struct TouchEventData {
    // The phase bits of stage.
    enum Stage : uint8_t {
        Move = 0x01,
        Begin = 0x02,
        End = 0x04,
        ProximityMove = 0x08,
        ProximityBegin = 0x10,
        ProximityEnd = 0x20,
    };

    // Wall-clock milliseconds.
    uint64_t timestamp = 0;
    int32_t id = 0;
    // The touch that also drives the mouse.
    bool primaryPoint = false;
    // Extra samples between this one and the last (not owned; none from the stage view).
    const float* samples = nullptr;
    uint32_t samplesLength = 0;
    float x = 0;
    float y = 0;
    float contactX = 0;
    float contactY = 0;
    float pressure = 0;
    uint8_t stage = 0;
    uint8_t buttonsDown = 0;
    uint8_t auxFlags = 0;
};

// One recognised gesture handed from the stage view to the player's view (View::onGesture).
struct GestureEventData {
    // The phase bits.
    enum Phase : uint8_t { Update = 1, Begin = 2, End = 4, All = 8 };

    // The event's name: one of "gestureZoom", "gesturePan", "gestureRotate", "gestureTwoFingerTap",
    // "gesturePressAndTap", "gestureSwipe" (a static string; null before one is set).
    const char* type = nullptr;
    uint8_t phase = 0;
    // Player coordinates.
    int32_t x = 0;
    int32_t y = 0;
    // A transform gesture (zoom, pan, rotate, swipe): the event carries scale, rotation and offset.
    bool isTransform = false;
    // The change of scale since the previous report, plus 1.
    float scaleX = 1;
    float scaleY = 1;
    // The pan's movement since the previous report, or the swipe's direction.
    float offsetX = 0;
    float offsetY = 0;
    // Degrees since the previous report.
    float rotation = 0;
    // An update or end of a gesture that began earlier: it goes to the target its begin found.
    bool continuesGesture = false;
};

} // namespace tapestry
