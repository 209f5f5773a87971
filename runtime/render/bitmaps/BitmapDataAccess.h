#pragma once

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

// A pixel buffer locked for a bitmap kernel, unlocked when the object goes. Only 32-bit buffers
// (formats 1 and 2) that are valid and lock are usable.
class KernelLock {
public:
    explicit KernelLock(PixelBuffer* buffer)
        : m_buffer(buffer)
    {
        if (!buffer || !buffer->isValid())
            return;
        uint32_t format = buffer->pixelFormat();
        if (format != PixelBuffer::kXRGB32 && format != PixelBuffer::kARGB32)
            return;
        m_locked = buffer->lockPixels(nullptr, 0);
    }
    ~KernelLock()
    {
        if (m_locked)
            m_buffer->unlockPixels(0);
    }
    KernelLock(const KernelLock&) = delete;
    KernelLock& operator=(const KernelLock&) = delete;

    bool locked() const { return m_locked; }
    bool transparent() const { return m_buffer->pixelFormat() == PixelBuffer::kARGB32; }
    // The rows of rect (inside the buffer) as 32-bit words: row(i) is row ymin + i, from xmin.
    bool address(const SRECT& rect)
    {
        int32_t stride = 0;
        uint8_t* first = m_locked ? m_buffer->pixelAddress(rect, stride) : nullptr;
        m_first = reinterpret_cast<uint32_t*>(first);
        m_stride = stride / 4;
        return first != nullptr;
    }
    uint32_t* row(int32_t i) const { return m_first + static_cast<intptr_t>(i) * m_stride; }
    // Words from one row to the next (negative for a bottom-up buffer).
    int32_t stride() const { return m_stride; }

private:
    PixelBuffer* m_buffer;
    bool m_locked = false;
    uint32_t* m_first = nullptr;
    int32_t m_stride = 0;
};

// The stored word of a result with unpremultiplied channels: opaque destinations take alpha 0xff,
// transparent ones the premultiplied colour.
uint32_t storeUnpremultiplied(uint32_t argb, bool transparent);

} // namespace tapestry
