/*
 * Keeps a display context's pixels in memory. The constructor only notes size and format;
 * initialise makes the buffer and resize replaces it, each building a local buffer first and
 * storing it once it is valid, so a failed call changes no member.
 */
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
    // A repeated call keeps the existing buffer and its pixels.
    if (m_pixels)
        return true;
    auto pixels = std::make_unique<PixelBuffer>(m_width, m_height, m_pixelFormat);
    if (!pixels->isValid())
        return false;
    m_pixels = std::move(pixels);
    return true;
}

bool MemoryDisplayContext::surfaceValid() { return m_pixels && m_pixels->isValid(); }

int32_t MemoryDisplayContext::surfaceWidth() { return m_pixels ? m_pixels->width() : 0; }

int32_t MemoryDisplayContext::surfaceHeight() { return m_pixels ? m_pixels->height() : 0; }

bool MemoryDisplayContext::needsResize(int32_t width, int32_t height, int32_t, int32_t)
{
    return isLost() || width != m_width || height != m_height;
}

bool MemoryDisplayContext::resize(int32_t width, int32_t height, int32_t, int32_t)
{
    auto pixels = std::make_unique<PixelBuffer>(width, height, m_pixelFormat);
    if (!pixels->isValid())
        return false;
    m_pixels = std::move(pixels);
    // Updated after the new buffer is stored, so after a failure needsResize still compares with
    // the old size.
    m_width = width;
    m_height = height;
    return true;
}

} // namespace tapestry
