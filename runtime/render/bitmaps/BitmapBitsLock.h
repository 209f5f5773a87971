#pragma once

#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class BackgroundThreadManager;
class PixelBuffer;
class PixelStore;

// A blit source: a pixel buffer (no lock held) or a bitmap store (locked by fromBits; whoever built
// it unlocks the store when done). format is the pixel-buffer format the pixels read as: 0 for a
// 16-bit store, 1 or 2 for a 32-bit one by its transparency, 2 for any other.
struct BitmapBitsLock {
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
    PixelBuffer* pixelBuffer = nullptr;
    PixelStore* bits = nullptr;

    static BitmapBitsLock fromPixelBuffer(PixelBuffer& buffer);
    static BitmapBitsLock fromBits(PixelStore& bits, int32_t mode);
};

// copyPixels from either kind of source (see SurfacePixels.h).
bool copyPixels(const BitmapBitsLock& source, PixelBuffer& destination, const SRECT& sourceRect,
    const SPOINT& destinationPoint, PixelBuffer* alpha, const SPOINT* alphaPoint, bool mergeOff, SRECT* changed,
    BackgroundThreadManager* pool);

} // namespace tapestry
