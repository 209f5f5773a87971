/*
 * Combines colour transforms and applies them to span pixels or to a packed pixel. The kind word,
 * not the eight values, decides which shortcut is taken: a transform marked as identity is
 * skipped, and applyToColors ignores the multipliers when their bit is clear. Code that edits the
 * values must therefore call classify before the transform is combined or applied, as concat does
 * for its result.
 */
#include "runtime/render/raster/ColorTransform.h"

#include "runtime/render/raster/RGBI.h"

namespace tapestry {

void ColorTransform::classify()
{
    uint32_t kind = kIdentity;
    if (alphaMultiplier != 256 || redMultiplier != 256 || greenMultiplier != 256 || blueMultiplier != 256)
        kind |= kHasMultipliers;
    if (alphaOffset || redOffset || greenOffset || blueOffset)
        kind |= kHasOffsets;
    flags = kind;
}

void ColorTransform::concat(const ColorTransform& inner, const ColorTransform& outer, ColorTransform& out)
{
    if (outer.isIdentity()) {
        out = inner;
        return;
    }
    if (inner.isIdentity()) {
        out = outer;
        return;
    }
    // The products are formed in 32 bits and only the shifted result is cut to 16, so a large
    // result wraps instead of saturating.
    auto multiplier = [](int16_t p, int16_t q) { return static_cast<int16_t>((int32_t(p) * q) >> 8); };
    auto offset = [](int16_t innerOffset, int16_t innerMultiplier, int16_t outerOffset) {
        return static_cast<int16_t>(innerOffset + ((int32_t(innerMultiplier) * outerOffset) >> 8));
    };
    // Built in a local because out may be one of the inputs, which are still being read. Inner
    // (multiplier 128, offset 10) after outer (512, 20) gives multiplier 256 and offset 10 + (128
    // * 20 >> 8) = 20: a channel of 40 becomes 60 either way.
    ColorTransform result;
    result.alphaMultiplier = multiplier(inner.alphaMultiplier, outer.alphaMultiplier);
    result.alphaOffset = offset(inner.alphaOffset, inner.alphaMultiplier, outer.alphaOffset);
    result.redMultiplier = multiplier(inner.redMultiplier, outer.redMultiplier);
    result.redOffset = offset(inner.redOffset, inner.redMultiplier, outer.redOffset);
    result.greenMultiplier = multiplier(inner.greenMultiplier, outer.greenMultiplier);
    result.greenOffset = offset(inner.greenOffset, inner.greenMultiplier, outer.greenOffset);
    result.blueMultiplier = multiplier(inner.blueMultiplier, outer.blueMultiplier);
    result.blueOffset = offset(inner.blueOffset, inner.blueMultiplier, outer.blueOffset);
    // Two transforms can cancel out, such as multipliers 128 and 512 without offsets, and are then
    // marked as identity.
    result.classify();
    out = result;
}

void ColorTransform::applyToColors(RGBI* pixels, int32_t count) const
{
    if (isIdentity())
        return;
    // Results are 16-bit lanes: one beyond the signed 16-bit range wraps before it is clamped.
    auto clamp = [](int32_t v) -> uint32_t {
        // Lane 255 with multiplier and offset both 32767 sums to 65406, which reads as -130 and
        // ends as 0.
        int16_t lane = static_cast<int16_t>(v);
        return lane < 0 ? 0 : lane > 255 ? 255 : static_cast<uint32_t>(lane);
    };
    // Alpha and colours are mapped alike on the lanes as they stand, with no unpremultiplying.
    if (flags & kHasMultipliers) {
        auto map = [&clamp](uint32_t lane, int16_t multiplier, int16_t offset) {
            return clamp(offset + ((multiplier * static_cast<int32_t>(lane)) >> 8));
        };
        for (int32_t i = 0; i < count; ++i) {
            RGBI& p = pixels[i];
            p = RGBI::fromLanes(map(p.blue(), blueMultiplier, blueOffset), map(p.green(), greenMultiplier, greenOffset),
                map(p.red(), redMultiplier, redOffset), map(p.alpha(), alphaMultiplier, alphaOffset));
        }
        return;
    }
    // Offsets only: a classified transform has all multipliers at 256 here, so leaving out the
    // multiplication changes no result.
    for (int32_t i = 0; i < count; ++i) {
        RGBI& p = pixels[i];
        p = RGBI::fromLanes(clamp(static_cast<int32_t>(p.blue()) + blueOffset),
            clamp(static_cast<int32_t>(p.green()) + greenOffset), clamp(static_cast<int32_t>(p.red()) + redOffset),
            clamp(static_cast<int32_t>(p.alpha()) + alphaOffset));
    }
}

uint32_t ColorTransform::applyToPixel(uint32_t argb) const
{
    if (flags == kIdentity)
        return argb;
    // Each result comes back already shifted into its place, ready to be combined with OR. Channel
    // 200 with multiplier 300 and offset 30 gives 234 + 30 = 264, whose high byte is set, so it
    // becomes 255.
    auto channel = [argb](int shift, int16_t multiplier, int16_t offset) -> uint32_t {
        int32_t value = static_cast<int32_t>(argb >> shift & 0xff);
        auto lane = static_cast<int16_t>(((value * multiplier) >> 8) + offset);
        // A result outside one byte is 0 when negative, 255 when positive.
        if (lane & 0xff00)
            return (lane < 0 ? 0u : 255u) << shift;
        return static_cast<uint32_t>(lane) << shift;
    };
    uint32_t a = channel(24, alphaMultiplier, alphaOffset);
    uint32_t r = channel(16, redMultiplier, redOffset);
    uint32_t g = channel(8, greenMultiplier, greenOffset);
    uint32_t b = channel(0, blueMultiplier, blueOffset);
    return a | r | g | b;
}

} // namespace tapestry
