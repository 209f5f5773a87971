#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class SObject;
struct ColorTransform;
struct RenderContext;

// The drawing interface of a target bitmap that lives in a GPU texture: the render pass hands it
// solid rectangles and, before a frame, the display nodes it composites itself. A target without one
// (a bitmap in memory) is drawn only by the rasterizer. Its own part carries a flag word (1 when
// made: a GPU texture uses it as "the texture holds drawing the CPU pixels lack"), two floats and an
// integer word for the implementation, and the unavailable word: while it is non-zero the owning
// pixel buffer offers no interface.
class IGPUCompositing {
public:
    IGPUCompositing() = default;
    virtual ~IGPUCompositing() = default;
    IGPUCompositing(const IGPUCompositing&) = delete;
    IGPUCompositing& operator=(const IGPUCompositing&) = delete;

    virtual void openHook() = 0;
    // Copies the rectangle (pixels) of what the target holds into the display's scratch texture.
    virtual bool copyToScratch(const SRECT& rect) = 0;
    // Whether the interface is of the kind (only kind 1 by default).
    virtual bool isKind(int32_t kind) const { return kind == 1; }
    virtual void kindHook() { }
    // Fills the rectangle (pixels, y from the top) with the colour 0xAARRGGBB, or the whole target
    // when rect is null; false when it was not drawn.
    virtual bool fill(const SRECT* rect, uint32_t argb) = 0;
    // Queries nothing here asks; each implementation keeps its answer.
    virtual bool query7() const = 0;
    virtual bool query8() const = 0;
    virtual bool query9() const = 0;
    virtual bool query10() const = 0;
    virtual bool query11() const = 0;
    virtual bool query12() const = 0;
    virtual bool query13() const = 0;
    virtual void drawHook() = 0;
    // Forgets that the target holds newer drawing than the CPU pixels.
    virtual void clearGpuNewer() = 0;
    // Stores the mode and makes the target the render target of the area (all of it when null).
    virtual bool setRenderArea(int32_t mode, const SRECT* rect) = 0;
    // Reads w x h pixels at (x, y) into the destination, top row first, blue first.
    virtual bool readPixels(uint8_t* destination, int32_t rowStep, int32_t x, int32_t y, int32_t w, int32_t h) = 0;
    // Draws the region of the target shifted by (x, y) over itself (the destination spans x to
    // x + extentX and y to y + extentY).
    virtual bool drawShifted(int32_t x, int32_t y, int32_t extentY, int32_t extentX) = 0;
    // Takes a display node (not its children) with its blend mode and colour transform; false refuses it.
    virtual bool compositeNode(SObject* node, int32_t blendMode, const ColorTransform& colorTransform) = 0;
    virtual int32_t countQuery() const = 0;

    // The render pass's form of fill: the pixel rectangle [left, right) x [top, bottom) with the
    // premultiplied colour 0xAARRGGBB under the context; false when it was not drawn.
    virtual bool fillRect(
        int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour, const RenderContext& context)
        = 0;

    // The unavailable word: a non-zero value withdraws the interface from its pixel buffer.
    bool unavailable() const { return m_unavailable != 0; }
    void setUnavailable(int32_t value) { m_unavailable = value; }
    // The use count: a software pass that draws the target's pixels on the CPU holds the texture
    // meanwhile.
    void addUse() { ++m_useCount; }
    void removeUse()
    {
        if (m_useCount > 0)
            --m_useCount;
    }
    int32_t useCount() const { return m_useCount; }

protected:
    int32_t m_flagWord = 1;
    float m_scale[2] = { 0.0f, 0.0f };
    int32_t m_intWord = 0;

private:
    int32_t m_unavailable = 0;
    int32_t m_useCount = 0;
};

} // namespace tapestry
