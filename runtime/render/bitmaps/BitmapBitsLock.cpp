/*
 * Describes a pixel buffer or a bitmap store as one kind of blit source, so that callers can copy
 * from either through a single copyPixels. The factories fill exactly one of the two pointers, and
 * copyPixels uses that pointer to choose the overload that does the work.
 */
#include "runtime/render/bitmaps/BitmapBitsLock.h"

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/bitmaps/SurfacePixels.h"

namespace tapestry {

BitmapBitsLock BitmapBitsLock::fromPixelBuffer(PixelBuffer& buffer)
{
    return { buffer.width(), buffer.height(), static_cast<int32_t>(buffer.pixelFormat()), &buffer, nullptr };
}

BitmapBitsLock BitmapBitsLock::fromBits(PixelStore& bits, int32_t mode)
{
    // The lock outlives this function and copyPixels does not release it, so the caller has to
    // unlock the store after the last copy.
    bits.lockBits(mode);
    int32_t format = PixelBuffer::kARGB32;
    if (bits.format() == 4)
        format = PixelBuffer::k555;
    else if (bits.format() == 5)
        format = bits.hasAlpha() ? PixelBuffer::kARGB32 : PixelBuffer::kXRGB32;
    return { bits.getWidth(), bits.getHeight(), format, nullptr, &bits };
}

bool copyPixels(const BitmapBitsLock& source, PixelBuffer& destination, const SRECT& sourceRect,
    const SPOINT& destinationPoint, PixelBuffer* alpha, const SPOINT* alphaPoint, bool mergeOff, SRECT* changed,
    BackgroundThreadManager* pool)
{
    // The pixel buffer takes precedence if both pointers are set; a default-constructed source has
    // neither and yields false.
    if (source.pixelBuffer) {
        return copyPixels(
            *source.pixelBuffer, destination, sourceRect, destinationPoint, alpha, alphaPoint, mergeOff, changed, pool);
    }
    if (source.bits) {
        return copyPixels(
            *source.bits, destination, sourceRect, destinationPoint, alpha, alphaPoint, mergeOff, changed, pool);
    }
    return false;
}

} // namespace tapestry
