#include "runtime/movie/BitmapBits.h"

#include "runtime/render/bitmaps/GifColourTable.h"

#include <cstdlib>

namespace tapestry {

BitmapBits::~BitmapBits() { freeBits(1); }

int32_t BitmapBits::rowBytesFor(int32_t format, int32_t width)
{
    int64_t w = width;
    int64_t bytes;
    switch (format) {
    case 0:
        bytes = ((w + 31) >> 3) & ~int64_t { 3 };
        break;
    case 1:
        bytes = ((w + 15) >> 2) & ~int64_t { 3 };
        break;
    case 2:
        bytes = ((w + 7) >> 1) & ~int64_t { 3 };
        break;
    case 3:
        bytes = (w + 3) & ~int64_t { 3 };
        break;
    case 4:
        bytes = (2 * w + 3) & ~int64_t { 3 };
        break;
    case 5:
    case 6:
        bytes = 4 * w;
        break;
    default:
        return 0;
    }
    return bytes > 0x7fffffff ? 0 : static_cast<int32_t>(bytes);
}

int32_t BitmapBits::bitsPerPixel(int32_t format)
{
    static constexpr int32_t kBits[] = { 1, 2, 4, 8, 16, 32, 32 };
    return format >= 0 && format <= 6 ? kBits[format] : 0;
}

bool BitmapBits::allocate(
    int32_t format, int32_t width, int32_t height, const GifColourTable* palette, bool align32, bool noLevels)
{
    m_pixels = nullptr;
    m_lockedPixels = nullptr;
    std::free(m_palette);
    m_palette = nullptr;
    m_lockCount = 0;
    m_hasAlpha = false;
    if (palette) {
        for (uint32_t i = 0; i < palette->count && i < 256; ++i)
            m_hasAlpha = m_hasAlpha || (palette->entries[i] >> 24) != 0xff;
    }
    m_externalPixels = false;
    m_noReducedLevels = noLevels;
    m_format = static_cast<uint32_t>(format);
    m_width = static_cast<uint32_t>(width);
    m_height = static_cast<uint32_t>(height);
    int64_t stride = rowBytesFor(format, width);
    if (align32)
        stride = (stride + 31) & ~int64_t { 31 };
    m_rowBytes = static_cast<uint32_t>(stride);
    if (format == 6)
        return true;
    if (palette && format >= 0 && format <= 3) {
        m_palette = static_cast<GifColourTable*>(std::calloc(1, sizeof(GifColourTable)));
        if (!m_palette)
            return false;
        m_palette->count = palette->count > 256 ? 256 : palette->count;
        for (uint32_t i = 0; i < m_palette->count; ++i)
            m_palette->entries[i] = palette->entries[i];
    }
    // Computed in 64 bits: a size that does not fit a signed 32-bit count is refused before anything
    // is allocated.
    int64_t size = stride * (height < 0 ? -1 : int64_t { height });
    if (width < 0 || size < 1 || size > 0x7fffffff)
        return false;
    m_pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    return m_pixels.get() != nullptr;
}

bool BitmapBits::hasBits() const { return m_externalPixels || m_pixels.get() != nullptr; }

void BitmapBits::lockBits(int32_t)
{
    if (m_externalPixels || format() == 6)
        return;
    if (m_lockCount++ > 0 && m_lockedPixels.get())
        return;
    ensureBits();
}

void BitmapBits::unlockBits()
{
    if (m_externalPixels || format() == 6)
        return;
    if (m_lockCount > 0 && --m_lockCount == 0)
        m_lockedPixels = nullptr;
}

void BitmapBits::ensureBits()
{
    if (!m_externalPixels && m_lockCount > 0)
        m_lockedPixels = m_pixels.get();
}

uint8_t* BitmapBits::getPixels()
{
    if (format() != 6 && !m_lockedPixels.get())
        ensureBits();
    return m_lockedPixels.get();
}

void BitmapBits::freeBits(int32_t)
{
    std::free(m_palette);
    m_palette = nullptr;
    if (m_externalPixels)
        return;
    if (uint8_t* pixels = m_pixels.get()) {
        m_lockedPixels = nullptr;
        m_rowBytes = 0;
        std::free(pixels);
        m_pixels = nullptr;
    }
}

void BitmapBits::setSize(int32_t width, int32_t height, int32_t rowBytes)
{
    m_width = static_cast<uint32_t>(width);
    m_height = static_cast<uint32_t>(height);
    m_rowBytes = static_cast<uint32_t>(rowBytes);
}

void BitmapBits::describeMemory(int32_t format, uint8_t* pixels, int32_t rowBytes)
{
    m_format = static_cast<uint32_t>(format);
    m_lockedPixels = pixels;
    m_rowBytes = static_cast<uint32_t>(rowBytes);
    m_externalPixels = true;
}

} // namespace tapestry
