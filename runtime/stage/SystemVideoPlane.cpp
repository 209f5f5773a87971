/*
 * Points at the newest video picture and blends it under the stage's pixels in software.
 * setFrameSize feeds the common placement, which yields the source and destination rectangles;
 * composeUnder reads them with the picture last set.
 */
#include "runtime/stage/SystemVideoPlane.h"

#include "runtime/render/bitmaps/PixelBuffer.h"

#include <algorithm>

namespace tapestry {

SystemVideoPlane::SystemVideoPlane(View* view)
    : VideoPlane(view)
{
}

SystemVideoPlane::~SystemVideoPlane() = default;

int32_t SystemVideoPlane::setFrameSize(int32_t width, int32_t height)
{
    if (width == m_frameWidth && height == m_frameHeight)
        return 1;
    m_frameWidth = width;
    m_frameHeight = height;
    // Not forced, so the placed handler runs only if the new size changes the placement.
    updatePlacement(false, 1);
    return 1;
}

void SystemVideoPlane::setPicture(const uint32_t* pixels, int32_t width, int32_t height)
{
    // Only the pointer is kept: the pixels must stay valid until the next call.
    m_pixels = pixels;
    m_pictureWidth = pixels ? width : 0;
    m_pictureHeight = pixels ? height : 0;
    m_hasFrame = pixels != nullptr;
    ++m_pictureSerial;
}

void SystemVideoPlane::composeUnder(PixelBuffer& pixels) const
{
    const SRECT& d = destRect();
    const SRECT& s = sourceRect();
    // The rectangle tests also keep the divisors dw and dh above zero.
    if (!m_shown || !m_visible || !m_pixels || pixels.pixelFormat() != PixelBuffer::kARGB32 || d.xmax <= d.xmin
        || d.ymax <= d.ymin || s.xmax <= s.xmin || s.ymax <= s.ymin)
        return;
    if (!pixels.lockPixels(nullptr, 0))
        return;
    const int32_t x0 = std::max(d.xmin, 0), x1 = std::min(d.xmax, pixels.width());
    const int32_t y0 = std::max(d.ymin, 0), y1 = std::min(d.ymax, pixels.height());
    const int64_t dw = d.xmax - d.xmin, dh = d.ymax - d.ymin, sw = s.xmax - s.xmin, sh = s.ymax - s.ymin;
    for (int32_t y = y0; y < y1; ++y) {
        // Point sampling: the source pixel under the destination pixel's centre.
        const int64_t sy = std::clamp<int64_t>(s.ymin + ((y - d.ymin) * 2 + 1) * sh / (dh * 2), 0, m_pictureHeight - 1);
        // Picture rows are packed, one picture width apart. With 100 source rows on 50 destination
        // rows, y = 10 reads row 21 * 100 / 100 = 21.
        const uint32_t* source = m_pixels + sy * m_pictureWidth;
        uint32_t* row = reinterpret_cast<uint32_t*>(pixels.row(y));
        for (int32_t x = x0; x < x1; ++x) {
            const uint32_t stage = row[x];
            const uint32_t alpha = stage >> 24;
            if (alpha == 255)
                continue;
            const int64_t sx
                = std::clamp<int64_t>(s.xmin + ((x - d.xmin) * 2 + 1) * sw / (dw * 2), 0, m_pictureWidth - 1);
            const uint32_t video = source[sx];
            // The stage's premultiplied pixel over the opaque picture.
            uint32_t out = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                // Stage channel 64 at alpha 128 over video 200 gives 64 + (200 * 127 + 127) / 255
                // = 164. The cap below catches a stage channel larger than its alpha.
                const uint32_t over = (stage >> shift & 0xFF) + ((video >> shift & 0xFF) * (255 - alpha) + 127) / 255;
                out |= std::min<uint32_t>(over, 255) << shift;
            }
            row[x] = out;
        }
    }
    pixels.unlockPixels(0);
}

} // namespace tapestry
