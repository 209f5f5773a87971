#pragma once

#include "runtime/render/gpu/DisplayContext.h"

#include <cstdint>
#include <memory>

namespace tapestry {

// A display context over pixel memory of its own: the software screen surface, and the GPU kinds and
// offscreen areas, which paint on the CPU into memory as well. The buffer is made by initialise, which
// fails for a size below 1 or above 0x7fff pixels or an unknown pixel format.
class MemoryDisplayContext final : public DisplayContext {
public:
    MemoryDisplayContext(Kind kind, int32_t width, int32_t height, uint32_t pixelFormat);
    ~MemoryDisplayContext() override;

    bool initialise() override;
    PixelBuffer* getScreenBuffer() override { return m_pixels.get(); }

    bool hasSurface() override { return m_pixels != nullptr; }
    bool surfaceValid() override;
    int32_t surfaceWidth() override;
    int32_t surfaceHeight() override;
    // A window of another size needs new pixels; resize makes them (the old ones are kept when that
    // fails).
    bool needsResize(int32_t width, int32_t height, int32_t fullWidth, int32_t fullHeight) override;
    bool resize(int32_t width, int32_t height, int32_t fullWidth, int32_t fullHeight) override;
    bool bracketsFrames() override { return true; }

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    uint32_t pixelFormat() const { return m_pixelFormat; }

private:
    int32_t m_width;
    int32_t m_height;
    uint32_t m_pixelFormat;
    std::unique_ptr<PixelBuffer> m_pixels;
};

} // namespace tapestry
