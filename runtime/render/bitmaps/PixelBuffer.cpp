#include "runtime/render/bitmaps/PixelBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace tapestry {

namespace {

constexpr int32_t kMaxSide = 0x7fff;

} // namespace

PixelBuffer::PixelBuffer(int32_t width, int32_t height, uint32_t format, bool bottomUp)
    : m_bottomUp(bottomUp)
{
    bool valid = width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && format <= kARGB32;
    if (!valid) {
        width = 0;
        height = 0;
    }
    m_format = valid ? format : static_cast<uint32_t>(kARGB32);
    m_width = static_cast<uint32_t>(width);
    m_height = static_cast<uint32_t>(height);
    int32_t stride = (width * (m_format.get() == k555 ? 2 : 4) + 3) & ~3;
    m_rowBytes = static_cast<uint32_t>(stride);
    if (valid)
        m_pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(stride) * static_cast<size_t>(height), 1));
    if (!m_pixels) {
        m_width = 0;
        m_height = 0;
    }
}

PixelBuffer::~PixelBuffer() { std::free(m_pixels); }

uint8_t* PixelBuffer::row(int32_t y) const
{
    int32_t stored = m_bottomUp ? height() - 1 - y : y;
    return m_pixels + static_cast<ptrdiff_t>(stored) * rowBytes();
}

uint32_t PixelBuffer::pixelAt(int32_t x, int32_t y) const
{
    if (!m_pixels || x < 0 || y < 0 || x >= width() || y >= height())
        return 0;
    if (pixelFormat() == k555)
        return reinterpret_cast<const uint16_t*>(row(y))[x];
    return reinterpret_cast<const uint32_t*>(row(y))[x];
}

void PixelBuffer::fillRect(const SRECT& rect, uint32_t colour)
{
    if (!m_pixels || rect.isEmpty())
        return;
    int32_t x0 = std::max(rect.xmin, 0);
    int32_t x1 = std::min(rect.xmax, width());
    int32_t y0 = std::max(rect.ymin, 0);
    int32_t y1 = std::min(rect.ymax, height());
    if (x0 >= x1 || y0 >= y1)
        return;
    if (pixelFormat() == k555) {
        auto value = static_cast<uint16_t>(
            ((colour >> 19) & 0x1f) << 10 | ((colour >> 11) & 0x1f) << 5 | ((colour >> 3) & 0x1f));
        for (int32_t y = y0; y < y1; ++y)
            std::fill_n(reinterpret_cast<uint16_t*>(row(y)) + x0, x1 - x0, value);
        return;
    }
    for (int32_t y = y0; y < y1; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(row(y)) + x0, x1 - x0, colour);
}

} // namespace tapestry
