#pragma once

#include "runtime/render/raster/RGBI.h"

#include <cstdint>

namespace tapestry {

class ShaderInstance;

// Blend modes of display objects (the movie format's numbers).
enum BlendMode : uint8_t {
    kBlendNormal = 1,
    kBlendLayer = 2,
    kBlendMultiply = 3,
    kBlendScreen = 4,
    kBlendLighten = 5,
    kBlendDarken = 6,
    kBlendDifference = 7,
    kBlendAdd = 8,
    kBlendSubtract = 9,
    kBlendInvert = 10,
    kBlendAlpha = 11,
    kBlendErase = 12,
    kBlendOverlay = 13,
    kBlendHardlight = 14,
    kBlendShader = 15,
};

// Blends n premultiplied span pixels of a layer (source) into the backdrop (destination, in place)
// with a blend mode. With singleSource the source is one colour used for every pixel. Modes 0 to 2
// and above 15 compose over; mode 15 runs the shader over groups of four pixels (over without one).
void blendSpan(
    const RGBI* source, RGBI* destination, int32_t n, uint8_t mode, bool singleSource, ShaderInstance* shader);
// The same for one pixel; mode 15 without a shader gives blue 255, green 255, red 0, alpha 0.
void blendPixel(const RGBI& source, RGBI& destination, uint8_t mode, ShaderInstance* shader);

} // namespace tapestry
