#pragma once

#include "runtime/foundation/containers/GuardedInt.h"
#include "runtime/render/raster/RasterTarget.h"

#include <cstdint>

namespace tapestry {

// A plain memory bitmap that a raster paints into: 16-bit 5-5-5 pixels (format 0) or 32-bit pixels
// (formats 1 xRGB and 2 premultiplied ARGB, little-endian words alpha << 24 | red << 16 | green << 8 |
// blue). Width, height, format and row bytes are guarded values: a corrupted pair stops the process.
// The buffer owns its pixels, which stay available: lock, prepare and upload need no work.
class PixelBuffer final : public RasterTarget {
public:
    enum Format : uint32_t {
        k555 = 0,
        kXRGB32 = 1,
        kARGB32 = 2,
    };

    // Rows are padded to a multiple of 4 bytes and start cleared. A size below 1 or above 0x7fff
    // pixels, an unknown format or a failed allocation gives a buffer without pixels (0 x 0).
    PixelBuffer(int32_t width, int32_t height, uint32_t format, bool bottomUp = false);
    ~PixelBuffer() override;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int32_t width() const override { return static_cast<int32_t>(m_width.get()); }
    int32_t height() const override { return static_cast<int32_t>(m_height.get()); }
    uint32_t pixelFormat() const override { return m_format.get(); }
    int32_t rowBytes() const override { return static_cast<int32_t>(m_rowBytes.get()); }
    int32_t bytesPerPixel() const { return pixelFormat() == k555 ? 2 : 4; }
    uint8_t* baseAddress() const override { return m_pixels; }
    bool isBottomUp() const override { return m_bottomUp; }
    int32_t xOffset() const override { return 0; }

    // Fills the rectangle (pixels, half-open, clipped to the buffer) with a 32-bit colour; format 0
    // takes the top five bits of red, green and blue.
    void fillRect(const SRECT& rect, uint32_t colour) override;
    // Sets the rectangle to transparent black.
    void clearRect(const SRECT& rect) { fillRect(rect, 0); }

    // The address of a pixel row, counted from the top whatever the storage order.
    uint8_t* row(int32_t y) const;
    // The pixel at (x, y) as a 32-bit word (format 0: the 16-bit value); 0 outside the buffer.
    uint32_t pixelAt(int32_t x, int32_t y) const;

private:
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_width;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_height;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_format;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_rowBytes;
    bool m_bottomUp;
    uint8_t* m_pixels = nullptr;
};

} // namespace tapestry
