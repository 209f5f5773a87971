/*
 * Blends integers, rectangles, matrices and colours between two end states by a 16.16 ratio, where
 * 0 gives the first and 65536 the second. Everything goes through interpolateValue except the
 * float matrix entries, which are used when the host asks for version 8 rules.
 */
#include "runtime/render/bitmaps/MorphInterpolation.h"

#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RasterHost.h"
#include "runtime/render/raster/SRECT.h"

namespace tapestry {

int32_t interpolateValue(int32_t from, int32_t to, int32_t ratio)
{
    // 64 bits hold the largest difference times the largest ratio. Adding bit 15 rounds halves
    // upwards: from 0 to 3 at 32768 gives 2, and from 0 to -3 gives -1. The unsigned sum wraps
    // instead of overflowing.
    int64_t product = int64_t { ratio } * (int64_t { to } - from);
    int64_t rounded = (product >> 16) + ((product >> 15) & 1);
    return static_cast<int32_t>(static_cast<uint32_t>(from) + static_cast<uint32_t>(rounded));
}

void interpolateRect(const SRECT& from, const SRECT& to, int32_t ratio, SRECT& out)
{
    out = { interpolateValue(from.xmin, to.xmin, ratio), interpolateValue(from.xmax, to.xmax, ratio),
        interpolateValue(from.ymin, to.ymin, ratio), interpolateValue(from.ymax, to.ymax, ratio) };
}

void interpolateMatrix(MATRIX& from, MATRIX& to, int32_t ratio, MATRIX& out, const RasterHost* host)
{
    // Both inputs must share one form before blending, and the conversion changes the caller's own
    // matrices. Without a host the fixed form is used.
    if (host && host->usesVersion8Rules()) {
        if (!from.isFloatForm())
            from.toFloat();
        if (!to.isFloatForm())
            to.toFloat();
        auto entry = [ratio](float a, float b) { return a + (static_cast<float>(ratio) * (b - a)) * 0x1p-16f; };
        out._fp = { entry(from._fp.a, to._fp.a), entry(from._fp.b, to._fp.b), entry(from._fp.c, to._fp.c),
            entry(from._fp.d, to._fp.d) };
        out.isFloat = 1;
    } else {
        if (from.isFloatForm())
            from.toFixed();
        if (to.isFloatForm())
            to.toFixed();
        out._fixed = { interpolateValue(from._fixed.a, to._fixed.a, ratio),
            interpolateValue(from._fixed.b, to._fixed.b, ratio), interpolateValue(from._fixed.c, to._fixed.c, ratio),
            interpolateValue(from._fixed.d, to._fixed.d, ratio) };
        out.isFloat = 0;
    }
    // The translation is blended as integers in either form.
    out.tx = interpolateValue(from.tx, to.tx, ratio);
    out.ty = interpolateValue(from.ty, to.ty, ratio);
}

void interpolateColor16(const Color16& from, const Color16& to, int32_t ratio, Color16& out)
{
    // The narrowing cast keeps the low 16 bits, so a ratio outside 0 to 65536 can wrap a channel.
    auto channel = [ratio](uint16_t a, uint16_t b) { return static_cast<uint16_t>(interpolateValue(a, b, ratio)); };
    out = { channel(from.red, to.red), channel(from.green, to.green), channel(from.blue, to.blue),
        channel(from.alpha, to.alpha) };
}

uint32_t interpolateRGBA(uint32_t from, uint32_t to, int32_t ratio)
{
    // Clamping the ratio keeps each channel between its end values, so masking to 8 bits loses
    // nothing. At 32768 a channel going from 0 to 255 becomes 128.
    if (ratio <= 0)
        return from;
    if (ratio >= 65536)
        return to;
    uint32_t result = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
        auto value = interpolateValue((from >> shift) & 0xff, (to >> shift) & 0xff, ratio);
        result |= (static_cast<uint32_t>(value) & 0xff) << shift;
    }
    return result;
}

} // namespace tapestry
