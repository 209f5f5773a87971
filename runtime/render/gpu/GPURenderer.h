#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class FillBitmap;
class PathBuilder;
class ShapeCache;
struct RenderContext;

// A bitmap fill for the GPU renderer: the bitmap and the forward matrix from bitmap pixels to the
// node's twips (a, b, c, d, tx, ty).
struct BitmapPaint {
    FillBitmap* bitmap;
    float matrix[6];
};

// A solid colour fill for the GPU renderer (0xAARRGGBB).
struct PaintColor {
    uint32_t argb;
};

// What the character renderer asks of the GPU renderer of a display list: the fill programs and
// rectangles it draws with, and the cache of decoded shapes.
class GPURenderer {
public:
    virtual ~GPURenderer() = default;
    // Whether the renderer is drawing a mask (decoded shapes are then kept in the mask slot).
    virtual bool isBuildingMask() const = 0;
    // Selects the program for the paint under the context; false skips the primitive.
    virtual bool setFillProgram(const BitmapPaint& paint, const RenderContext& context) = 0;
    virtual bool setFillProgram(const PaintColor& paint, const RenderContext& context) = 0;
    // Draws the rectangle (node twips) with the selected program.
    virtual void drawRect(float xmin, float ymin, float xmax, float ymax) = 0;
    // The renderer's cache of decoded shapes.
    virtual ShapeCache* shapeCache() = 0;
    // Masks: what is drawn between beginMask and endMask (within the scissor rectangle, pixels)
    // becomes a mask that clips what follows until popMask; maskDepth counts the masks in force.
    virtual int32_t maskDepth() const { return 0; }
    virtual void beginMask(const SRECT&) { }
    virtual void endMask() { }
    virtual void popMask() { }
    // The shape builder the character renderer's shapes are drawn through (null when none).
    virtual PathBuilder* pathBuilder() { return nullptr; }
};

} // namespace tapestry
