// The raster's blend layers: the fills of layered display objects are grouped by the layers they
// share, composed group by group and blended into what lies below with each layer's mode.
#include "runtime/render/raster/BlendModes.h"
#include "runtime/render/raster/ColorLookupTable.h"
#include "runtime/render/raster/LayerRecord.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"

#include <algorithm>

namespace tapestry {

namespace {

constexpr int32_t kMaxSpan = 256;

// What composing a fill inside its layers needs to know at one step.
struct LayerStep {
    LayerRecord* layers;
    // The layer the fill is blended into the group with: the first depth past the call's that is
    // not normal, or the record's depth when there is none (mode normal).
    int32_t depth;
    uint8_t mode;
};

// Whether the next fill from the bottom belongs to the group of layer number `id` at `at`.
bool inGroup(const RColor* fill, int32_t at, uint16_t id)
{
    return fill->layers && fill->layers->depth() > at && fill->layers->layerValue(at) == id;
}

LayerStep stepOf(RColor* fill, int32_t depth)
{
    LayerRecord* layers = fill->layers;
    const int32_t count = layers->depth();
    int32_t i = depth + 1;
    while (i < count && layers->blendMode(i) <= kBlendNormal)
        ++i;
    return { layers, i, i < count ? layers->blendMode(i) : static_cast<uint8_t>(kBlendNormal) };
}

// The fill above shares the layer at the step's depth: the two start a nested group.
bool startsNestedGroup(const LayerStep& step, const RColor* above)
{
    return above && step.depth < step.layers->depth()
        && inGroup(above, step.depth, step.layers->layerValue(step.depth));
}

// Alpha and erase layers cut holes into what lies below; at the outermost level that is only done on a
// target that was cleared for the paint.
bool erasesBelow(const LayerRecord& layers)
{
    for (int32_t i = 0; i < layers.depth(); ++i) {
        if (layers.blendMode(i) == kBlendAlpha || layers.blendMode(i) == kBlendErase)
            return true;
    }
    return false;
}

// Where a layer group is composed: one pixel (of a partly covered pixel's sub-row) or a span.
struct PixelTarget {
    struct Buffer {
        RGBI pixel { 0, 0 };
    };
    int32_t x;
    uint32_t key;
    RGBI* pixel;

    PixelTarget into(Buffer& buffer) const { return { x, key, &buffer.pixel }; }
    // A nested group's pixel through the table of its layer, blended into this one.
    void blendNested(RRaster& raster, const PixelTarget& nested, const LayerStep& step, ShaderInstance* shader) const
    {
        if (ColorLookupTable* table = LayerRecord::transformTable(step.layers, &raster, nullptr))
            applyColorLookup(*table, nested.pixel, 1);
        blendPixel(*nested.pixel, *pixel, step.mode, shader);
    }
    // A lone fill's pixel through the tables from its layer's depth on.
    void blendLone(RRaster& raster, RColor* fill, const LayerStep& step, ShaderInstance* shader) const
    {
        if (fill->type != RColor::kSolid && fill->pixelKey != key) {
            fill->buildPixel(fill, x);
            fill->pixelKey = key;
        }
        RGBI colour = fill->current;
        int32_t iterator = 0;
        while (ColorLookupTable* table = LayerRecord::transformTable(step.layers, &raster, &iterator))
            applyColorLookup(*table, &colour, 1);
        blendPixel(colour, *pixel, step.mode, shader);
    }
};

struct SpanTarget {
    struct Buffer {
        RGBI pixels[kMaxSpan];
    };
    int32_t x0;
    int32_t n;
    RGBI* span;

    SpanTarget into(Buffer& buffer) const
    {
        std::fill_n(buffer.pixels, n, RGBI { 0, 0 });
        return { x0, n, buffer.pixels };
    }
    void blendNested(RRaster& raster, const SpanTarget& nested, const LayerStep& step, ShaderInstance* shader) const
    {
        if (ColorLookupTable* table = LayerRecord::transformTable(step.layers, &raster, nullptr))
            applyColorLookup(*table, nested.span, n);
        blendSpan(nested.span, span, n, step.mode, false, shader);
    }
    // The fill's layer-aware painter applies the tables from the step's depth on and blends with the
    // layer's mode, set on the fill for the call.
    void blendLone(RRaster&, RColor* fill, const LayerStep& step, ShaderInstance* shader) const
    {
        const uint8_t savedMode = fill->blendMode;
        void* savedShader = fill->shader;
        fill->blendMode = step.mode;
        fill->shader = shader;
        fill->compositeSpan(fill, x0, x0 + n, span);
        fill->blendMode = savedMode;
        fill->shader = savedShader;
    }
};

// The fills from stack[remaining - 1] up that share the layer at depth (0 for the outermost call,
// depth -1), group by group into the target; answers how many fills remain.
template <typename Target>
int32_t composeGroup(RRaster& raster, RColor* const* stack, int32_t remaining, int32_t depth, const Target& target)
{
    const int32_t at = std::max(depth, 0);
    if (remaining <= 0 || !stack[remaining - 1]->layers || stack[remaining - 1]->layers->depth() <= at)
        return remaining;
    const uint16_t group = stack[remaining - 1]->layers->layerValue(at);
    while (remaining > 0 && inGroup(stack[remaining - 1], at, group)) {
        RColor* fill = stack[remaining - 1];
        LayerStep step = stepOf(fill, depth);
        if (depth < 0 && !raster.targetCleared && erasesBelow(*step.layers)) {
            --remaining;
            continue;
        }
        ShaderInstance* shader = step.mode == kBlendShader ? step.layers->shaderInstance(step.depth, raster) : nullptr;
        if (startsNestedGroup(step, remaining > 1 ? stack[remaining - 2] : nullptr)) {
            typename Target::Buffer buffer;
            Target nested = target.into(buffer);
            remaining = composeGroup(raster, stack, remaining, step.depth, nested);
            step.layers->setCurrent(static_cast<uint8_t>(step.depth));
            target.blendNested(raster, nested, step, shader);
            continue;
        }
        step.layers->setCurrent(static_cast<uint8_t>(step.depth | LayerRecord::kIterating));
        target.blendLone(raster, fill, step, shader);
        --remaining;
    }
    return remaining;
}

} // namespace

int32_t RRaster::composeLayersAtPixel(
    RColor* const* stack, int32_t remaining, int32_t x, uint32_t key, RGBI& pixel, int32_t depth)
{
    return composeGroup(*this, stack, remaining, depth, PixelTarget { x, key, &pixel });
}

int32_t RRaster::composeLayersOverSpan(
    RColor* const* stack, int32_t remaining, int32_t x0, int32_t x1, RGBI* span, int32_t depth)
{
    int32_t n = std::min(x1 - x0, kMaxSpan);
    if (n <= 0)
        return remaining;
    return composeGroup(*this, stack, remaining, depth, SpanTarget { x0, n, span });
}

} // namespace tapestry
