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

// The canvas of a render pass over the raster's target bitmap.
class TargetTextCanvas final : public TextCanvas {
public:
    // memoryBitmap: the target's pixels are in memory (a canvas can draw on them).
    TargetTextCanvas(RasterTarget* target, bool memoryBitmap)
        : m_target(target)
        , m_memoryBitmap(memoryBitmap)
    {
    }
    RasterTarget* targetBitmap() override { return m_target; }
    bool isMemoryBitmap() override { return m_memoryBitmap; }

private:
    RasterTarget* m_target;
    bool m_memoryBitmap;
};

} // namespace tapestry
