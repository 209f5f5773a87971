#include "runtime/render/gpu/MemoryDisplayContext.h"

#include "runtime/render/bitmaps/PixelBuffer.h"

namespace tapestry {

MemoryDisplayContext::MemoryDisplayContext(Kind kind, int32_t width, int32_t height, uint32_t pixelFormat)
    : DisplayContext(kind)
    , m_width(width)
    , m_height(height)
    , m_pixelFormat(pixelFormat)
{
}

MemoryDisplayContext::~MemoryDisplayContext() = default;

bool MemoryDisplayContext::initialise()
{
    if (m_pixels)
        return true;
    auto pixels = std::make_unique<PixelBuffer>(m_width, m_height, m_pixelFormat);
    if (!pixels->isValid())
        return false;
    m_pixels = std::move(pixels);
    return true;
}

} // namespace tapestry
