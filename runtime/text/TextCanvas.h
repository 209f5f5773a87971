#pragma once

namespace tapestry {

class RasterTarget;

// A drawing object over a target bitmap onto which device-font text is drawn directly, made for the
// dirty area of a render pass and destroyed after it.
class TextCanvas {
public:
    virtual ~TextCanvas() = default;
    // The bitmap drawn into, or null.
    virtual RasterTarget* targetBitmap() = 0;
    // Whether a canvas can draw on the target (false for a GPU texture).
    virtual bool isMemoryBitmap() { return true; }
    // Whether the target offers a drawing interface of its own (a pixel buffer in a GPU texture).
    virtual bool hasDrawingInterface() { return false; }
};

} // namespace tapestry
