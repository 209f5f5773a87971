/*
 * Gives a read-back a plain block of zeroed 32-bit pixels to write into, which the test then
 * inspects directly. The size is fixed at construction: allocating, resizing, locking and freeing
 * leave the pixels as they are.
 */
#pragma once

#include "runtime/render/bitmaps/PixelStore.h"

#include <cstdint>
#include <vector>

namespace tapestry::testing {

// A 32-bit bitmap store in memory, the target of a context's drawToBitmapData.
class PixelsStore final : public PixelStore {
public:
    PixelsStore(int32_t width, int32_t height)
        : pixels(static_cast<size_t>(width) * height, 0)
        , m_width(width)
        , m_height(height)
    {
    }
    bool allocate(int32_t, int32_t, int32_t, const GifColourTable*, bool, bool) override { return true; }
    bool hasBits() const override { return true; }
    void lockBits(int32_t) override { }
    void unlockBits() override { }
    // The same memory as pixels seen as bytes, so what is written here shows up there.
    uint8_t* getPixels() override { return reinterpret_cast<uint8_t*>(pixels.data()); }
    void freeBits(int32_t) override { }
    int32_t format() const override { return 5; }
    int32_t getWidth() const override { return m_width; }
    int32_t getHeight() const override { return m_height; }
    int32_t rowBytes() const override { return m_width * 4; }
    bool hasAlpha() const override { return true; }
    void setHasAlpha(bool) override { }
    void setFormat(int32_t) override { }
    void setSize(int32_t, int32_t, int32_t) override { }
    void describeMemory(int32_t, uint8_t*, int32_t) override { }
    // Rows follow each other without padding: pixel x of row y is at y * width + x.
    std::vector<uint32_t> pixels;

private:
    int32_t m_width;
    int32_t m_height;
};

} // namespace tapestry::testing
