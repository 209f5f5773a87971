#pragma once

#include <cstdint>

namespace tapestry {

class RRaster;
struct ColorTransform;
struct RGBI;

// A colour transform turned into per-channel look-up tables for span pixels.
struct ColorLookupTable {
    enum Mode : uint8_t {
        kDirect = 0, // the tables map premultiplied lanes (alpha stays opaque)
        kUnpremultiplied = 1, // colours are unpremultiplied, mapped and premultiplied by the new alpha
        kAlphaOnly = 3, // every lane scaled by the alpha multiplier; the tables are not built
    };
    enum Channel { kBlue = 0, kGreen = 1, kRed = 2, kAlpha = 3 };

    uint8_t red[256];
    uint8_t green[256];
    uint8_t blue[256];
    uint8_t alpha[256];
    uint8_t mode;
    // Blue, green, red, alpha.
    int16_t multipliers[4];
    int16_t offsets[4];
};

// entry i = clamp((offset * 256 + multiplier * i) >> 8, 0, 255).
void buildChannelLookup(int32_t multiplier, int32_t offset, uint8_t* table);
// Fills out from a transform for the raster's content version; false when no table is needed (no
// transform, or from version 7 an alpha-scale-only transform with multiplier 256). translucent
// chooses the unpremultiplied mode when the transform keeps alpha.
bool makeColorLookupTable(
    const RRaster& raster, const ColorTransform* transform, ColorLookupTable& out, bool translucent);
// Transforms n span pixels in place.
void applyColorLookup(const ColorLookupTable& table, RGBI* span, int32_t n);

} // namespace tapestry
