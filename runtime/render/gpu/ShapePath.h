#pragma once

#include "runtime/render/gpu/ShapeCache.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tapestry {

class FillBitmap;
class GPURenderer;
struct RenderContext;
struct GPUScale9;

// How the GPU renderer paints a fill or a stroke of a built shape.
struct ShapePaint {
    enum Kind : uint8_t { kColor = 0, kGradient = 1, kBitmap = 2 };
    enum GradientType : uint8_t { kLinear = 0, kRadial = 1, kFocal = 2 };
    enum Spread : uint8_t { kPad = 0, kRepeat = 1, kReflect = 2 };

    Kind kind = kColor;
    // kColor: 0xAARRGGBB (not premultiplied).
    uint32_t argb = 0;
    // kGradient: the stops (ARGB colours, ratios 0..255), the spread, the focal ratio (-1..1) and the
    // interpolation in linear RGB; the matrix maps the gradient square into twips (a, b, c, d, tx, ty).
    GradientType gradientType = kLinear;
    int32_t stopCount = 0;
    uint32_t colors[16] = {};
    uint8_t ratios[16] = {};
    Spread spread = kPad;
    float focalRatio = 0;
    bool linearRgb = false;
    // kBitmap: the bitmap (may be null), repeat and smoothing; the matrix maps bitmap pixels into
    // twips.
    FillBitmap* bitmap = nullptr;
    bool repeat = false;
    bool smooth = false;
    float matrix[6] = { 1, 0, 0, 1, 0, 0 };
};

// A stroke of a built shape: width in twips, miter limit, joint (0 round, 1 bevel, 2 miter), caps (0
// round, 1 none, 2 square), the scale mode bits of the drawing's line flags, and its paint.
struct ShapeStroke {
    int32_t width = 0;
    float miterLimit = 1;
    uint8_t join = 0;
    uint8_t startCap = 0;
    uint8_t endCap = 0;
    uint8_t scaleMode = 0;
    ShapePaint paint;
};

// One shape the GPU renderer's path builder finished: its paths refer to fills and strokes by ids
// from 1, which the shape is then given.
class ShapePath {
public:
    virtual ~ShapePath() = default;
    virtual bool isEmpty() const = 0;
    virtual void setFillStyle(int32_t id, const ShapePaint& paint) = 0;
    virtual void setLineStyle(int32_t id, const ShapeStroke& stroke) = 0;
    virtual void render(GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9) = 0;
    // The bytes the shape holds, charged to the shape cache.
    virtual size_t memorySize() const { return 0; }
    // Draws with the colour (0xAARRGGBB) in place of the shape's fills, as glyph shapes take their
    // text's colour; strokes are left out.
    virtual void renderFilled(GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9, uint32_t)
    {
        render(renderer, context, scale9);
    }
};

// The shapes built from one drawing, kept in the renderer's shape cache as one entry and drawn in
// order. The group owns its shapes.
class ShapeGroup final : public ShapeCacheEntry {
public:
    ShapeGroup()
        : ShapeCacheEntry(0)
    {
    }
    ~ShapeGroup() override;
    // Takes the shape and charges its size to the group.
    void add(ShapePath* shape)
    {
        m_shapes.push_back(shape);
        addSize(shape->memorySize());
    }
    const std::vector<ShapePath*>& shapes() const { return m_shapes; }
    void render(GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9, float ratio) override;
    void renderFilled(
        GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9, uint32_t argb) override;

private:
    std::vector<ShapePath*> m_shapes;
};

} // namespace tapestry
