#pragma once

#include <cstdint>

namespace tapestry {

struct RGBI;

// A colour transform: a kind word (0 identity; bit 0 multipliers present; bit 1 offsets present) and
// four (multiplier, offset) pairs of signed 16-bit values in the order alpha, red, green, blue.
// Multipliers are 8.8 fixed point (256 = 1.0); offsets are in channel units.
struct ColorTransform {
    enum Kind : uint32_t {
        kIdentity = 0,
        kHasMultipliers = 1,
        kHasOffsets = 2,
    };

    uint32_t flags;
    int16_t alphaMultiplier;
    int16_t alphaOffset;
    int16_t redMultiplier;
    int16_t redOffset;
    int16_t greenMultiplier;
    int16_t greenOffset;
    int16_t blueMultiplier;
    int16_t blueOffset;

    static constexpr ColorTransform identity() { return { kIdentity, 256, 0, 256, 0, 256, 0, 256, 0 }; }
    bool isIdentity() const { return flags == kIdentity; }
    void setIdentity() { *this = identity(); }

    // Red, green and blue multipliers 256 with offsets 0, alpha offset 0 and alpha multiplier 0..256.
    bool isAlphaScaleOnly() const
    {
        return redMultiplier == 256 && greenMultiplier == 256 && blueMultiplier == 256 && redOffset == 0
            && greenOffset == 0 && blueOffset == 0 && alphaOffset == 0 && alphaMultiplier >= 0
            && alphaMultiplier <= 256;
    }
    // Recomputes the kind word from the values.
    void classify();
    // out = inner applied after outer, channel by channel in 16-bit results:
    // multiplier = (inner multiplier * outer multiplier) >> 8,
    // offset = inner offset + (inner multiplier * outer offset) >> 8; then classified. An identity
    // outer gives inner and an identity inner gives outer, kind included. out may alias either.
    static void concat(const ColorTransform& inner, const ColorTransform& outer, ColorTransform& out);
    // This transform becomes itself applied after outer (concat in place).
    void concatInPlace(const ColorTransform& outer) { concat(*this, outer, *this); }
    // Applies the transform to span pixels: with multipliers lane = offset + (multiplier * lane) >> 8,
    // with offsets only lane = lane + offset; each result is taken as a signed 16-bit value and
    // clamped to 0..255. The identity changes nothing.
    void applyToColors(RGBI* pixels, int32_t count) const;
    // One 0xAARRGGBB pixel (kind word 0: unchanged): each channel becomes
    // ((channel * multiplier) >> 8) + offset, taken as a signed 16-bit value and clamped to 0..255.
    uint32_t applyToPixel(uint32_t argb) const;
};

} // namespace tapestry
