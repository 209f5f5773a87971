// The blend formulas on premultiplied lanes (0..255): s and d are a colour lane of the layer and of
// the backdrop, sa and da their alphas.
#include "runtime/render/raster/BlendModes.h"

#include "runtime/render/raster/SpanPainters.h"
#include "runtime/render/shaders/ShaderInstance.h"

#include <algorithm>

namespace tapestry {

namespace {

int32_t div255(int32_t x) { return (x + (x >> 8) + 1) >> 8; }
// For arguments that can be negative.
int32_t div255r(int32_t x) { return (x + ((x + 255) >> 8) + 256) >> 8; }

// Overlay and hard light share their branches; overlay picks by the backdrop, hard light by the layer.
int32_t overlayLane(int32_t s, int32_t d, int32_t sa, int32_t da, bool upper)
{
    int32_t v
        = upper ? s + d - div255r(da * (sa - s) + d * (2 * s - sa)) : div255(d * (255 - sa) + s * (2 * d - da + 255));
    // Lanes stay 8-bit even for colours above their alpha.
    return std::clamp(v, 0, 255);
}

int32_t blendLane(uint8_t mode, int32_t s, int32_t d, int32_t sa, int32_t da)
{
    switch (mode) {
    case kBlendMultiply:
        return div255(s * d + s * (255 - da) + d * (255 - sa));
    case kBlendScreen:
        return div255(255 * (s + d) - s * d);
    case kBlendLighten:
        return std::max(s + div255(d * (255 - sa)), d + div255(s * (255 - da)));
    case kBlendDarken:
        return std::min(s + div255(d * (255 - sa)), d + div255(s * (255 - da)));
    case kBlendDifference:
        return div255(255 * (s + d) - 2 * std::min(s * da, d * sa));
    case kBlendAdd:
        return std::min(s + d, 255);
    case kBlendSubtract:
        return std::max(d - s, 0);
    case kBlendInvert:
        return div255(255 * (sa + d) - 2 * sa * d);
    case kBlendAlpha:
        return div255(d * sa);
    case kBlendErase:
        return div255(d * (255 - sa));
    case kBlendOverlay:
        return overlayLane(s, d, sa, da, d > (da >> 1));
    default: // hard light
        return overlayLane(s, d, sa, da, s > (sa >> 1));
    }
}

int32_t blendAlpha(uint8_t mode, int32_t sa, int32_t da)
{
    switch (mode) {
    case kBlendAdd:
    case kBlendSubtract:
        return std::min(sa + da, 255);
    case kBlendAlpha:
        return div255(da * sa);
    case kBlendErase:
        return div255(da * (255 - sa));
    default:
        return da == 255 ? 255 : sa + div255(da * (255 - sa));
    }
}

bool composesOver(uint8_t mode) { return mode <= kBlendLayer || mode > kBlendShader; }

// Modes 3 to 14.
RGBI blendFormula(const RGBI& source, const RGBI& destination, uint8_t mode)
{
    auto sa = static_cast<int32_t>(source.alpha());
    auto da = static_cast<int32_t>(destination.alpha());
    auto lane = [&](uint32_t s, uint32_t d) {
        return static_cast<uint32_t>(blendLane(mode, static_cast<int32_t>(s), static_cast<int32_t>(d), sa, da));
    };
    uint32_t red = lane(source.red(), destination.red());
    uint32_t green = lane(source.green(), destination.green());
    uint32_t blue = lane(source.blue(), destination.blue());
    return RGBI::fromLanes(blue, green, red, static_cast<uint32_t>(blendAlpha(mode, sa, da)));
}

void runShader(ShaderInstance& shader, const RGBI* source, RGBI* destination, int32_t n, bool singleSource)
{
    shader.setSingleSource(singleSource);
    shader.destination = destination;
    shader.output = destination;
    shader.source = source;
    int32_t grouped = n & ~3;
    if (grouped)
        shader.run(grouped, 1, 4);
    if (int32_t rest = n & 3) {
        shader.destination = destination + grouped;
        shader.output = destination + grouped;
        if (!singleSource)
            shader.source = source + grouped;
        shader.run(rest, 1, rest);
    }
}

} // namespace

void blendSpan(
    const RGBI* source, RGBI* destination, int32_t n, uint8_t mode, bool singleSource, ShaderInstance* shader)
{
    if (n <= 0)
        return;
    if (mode == kBlendShader && shader) {
        runShader(*shader, source, destination, n, singleSource);
        return;
    }
    if (composesOver(mode) || mode == kBlendShader) {
        if (singleSource)
            compositeColorOver(*source, destination, n);
        else
            composeOverSpan(source, destination, n);
        return;
    }
    const int32_t step = singleSource ? 0 : 1;
    for (int32_t i = 0; i < n; ++i, source += step)
        destination[i] = blendFormula(*source, destination[i], mode);
}

void blendPixel(const RGBI& source, RGBI& destination, uint8_t mode, ShaderInstance* shader)
{
    if (mode == kBlendShader) {
        if (shader)
            runShader(*shader, &source, &destination, 1, true);
        else
            destination = RGBI::fromLanes(255, 255, 0, 0);
        return;
    }
    if (composesOver(mode))
        destination = composeOver(source, destination);
    else
        destination = blendFormula(source, destination, mode);
}

} // namespace tapestry
