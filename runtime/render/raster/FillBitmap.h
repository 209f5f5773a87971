#pragma once

#include "runtime/render/raster/RGBI.h"

#include <cstdint>

namespace tapestry {

class VideoFrameSource;
struct BitmapSampler;

// A bitmap store as a bitmap fill sees it: its guarded size and whether its pixels carry alpha, and
// what the bitmap painters read. The stores implement it.
//
// Formats: 0-2 palette indices of 1, 2 and 4 bits (no samplers), 3 8-bit palette indices, 4 16-bit
// x555, 5 32-bit premultiplied 0xAARRGGBB, 6 frames of a video source (no pixels of its own).
class FillBitmap {
public:
    virtual ~FillBitmap() = default;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    virtual bool hasAlpha() const = 0;

    virtual int32_t format() const { return -1; }
    virtual int32_t rowBytes() const { return 0; }
    // Pixels exist, or the store can make them (decoded from data or built from a larger level).
    virtual bool hasBits() const { return false; }
    virtual bool canMakeBits() const { return false; }
    // The nesting lock that lends the pixels out (mode 0 reading); getPixels answers the locked
    // pixels, made first when the store can, or null.
    virtual void lockBits(int32_t) { }
    virtual void unlockBits() { }
    virtual uint8_t* getPixels() { return nullptr; }
    // The 256 palette entries (premultiplied 0xAARRGGBB, 0 beyond the palette's count) of formats
    // 0-3; null without a palette.
    virtual const uint32_t* paletteEntries() const { return nullptr; }
    // The texel at (x, y) clamped into the store; opaque black for a store without pixels.
    virtual RGBI fetchTexel(int32_t, int32_t) { return RGBI::fromLanes(0, 0, 0, 255); }
    // The smoothed sample at the 16.16 texel position (u, v) for a fill stepping as the sampler
    // says: bilinear, or the average of the footprint when the fill is minified; clamped into the
    // store.
    virtual RGBI sampleSmooth(int32_t u, int32_t v, const BitmapSampler&) { return fetchTexel(u >> 16, v >> 16); }
    // The half-size level below the store (made on first use), or null when there can be none.
    virtual FillBitmap* reducedLevel() { return nullptr; }
    // The store's pixels were used this frame (its cache entry stays).
    virtual void touchCache() { }
    // A fill prepared over the store holds it while it paints.
    virtual void addFillUser() { }
    virtual void releaseFillUser() { }
    // The frame source of a format 6 store.
    virtual VideoFrameSource* frameSource() const { return nullptr; }
};

} // namespace tapestry
