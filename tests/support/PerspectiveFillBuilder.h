#pragma once

// Builds perspective bitmap fills the way the triangle drawing code does: a type 6 fill from a bitmap
// fill (its style byte, bitmap and colour transform), the raster's factor, and the projection record
// from a projective mapping of device pixels to normalised texture coordinates (s = u / w and
// t = v / w, 0..1 across the bitmap), scaled for the fill's repeat or clamp; then prepared.

#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"

namespace tapestry::testing {

struct ProjectiveMapping {
    float u[3]; // coefficients of x, of y, and the constant
    float v[3];
    float w[3];
};

inline void buildPerspectiveFill(
    RColor& fill, const RColor& bitmapFill, const ProjectiveMapping& mapping, RRaster& raster)
{
    const BitmapFillData* source = bitmapFill.bitmapData();
    fill.setType(RColor::kPerspective);
    auto* record = static_cast<PerspectiveFillData*>(fill.typeData);
    if (!record || !source)
        return;
    fill.blendMode = bitmapFill.blendMode;
    record->style = source->style;
    record->bits = source->bits;
    record->hasColorTransform = source->hasColorTransform;
    record->colorTransform = source->colorTransform;
    record->factor = raster.factor;
    const int32_t width = source->bits ? source->bits->width() : 0;
    const int32_t height = source->bits ? source->bits->height() : 0;
    const bool clipped = source->style & 1;
    float scaleU = 65536.0f;
    float scaleV = 65536.0f;
    if (clipped) {
        // 16.16 texel coordinates: 1.0 is the last texel.
        record->width = (width - 1) * 65536 - 1;
        record->height = (height - 1) * 65536 - 1;
        scaleU *= static_cast<float>(width - 1);
        scaleV *= static_cast<float>(height - 1);
    } else {
        record->width = width >= 2 && width <= 8191 ? width - 1 : 0;
        record->height = height >= 2 && height <= 8191 ? height - 1 : 0;
    }
    for (int i = 0; i < 3; ++i) {
        record->u[i] = mapping.u[i] * scaleU;
        record->v[i] = mapping.v[i] * scaleV;
        record->w[i] = mapping.w[i];
    }
    record->offsets[0] = record->offsets[1] = 0;
    fill.buildCache(&raster);
}

} // namespace tapestry::testing
