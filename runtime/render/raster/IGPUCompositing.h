#pragma once

#include <cstdint>

namespace tapestry {

class SObject;
struct ColorTransform;
struct RenderContext;

// The drawing interface of a target bitmap that lives in a GPU texture: the render pass hands it
// solid rectangles and, before a frame, the display nodes it composites itself. A target without one
// (a bitmap in memory) is drawn only by the rasterizer.
class IGPUCompositing {
public:
    virtual ~IGPUCompositing() = default;

    // Fills the pixel rectangle [left, right) x [top, bottom) with the premultiplied colour
    // 0xAARRGGBB under the context; false when it was not drawn.
    virtual bool fillRect(
        int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour, const RenderContext& context)
        = 0;
    // Takes a display node (not its children) with its blend mode and colour transform; false refuses it.
    virtual bool compositeNode(SObject* node, int32_t blendMode, const ColorTransform& colorTransform) = 0;
};

} // namespace tapestry
