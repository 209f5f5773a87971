#pragma once

#include "runtime/foundation/containers/GuardedInt.h"
#include "runtime/render/bitmaps/PixelStore.h"

#include <cstdint>

namespace tapestry {

// The store of a bitmap's pixels: guarded format, size, row bytes and pixel pointers, a palette for
// the palette formats, and a nesting lock that lends the pixels out (the locked pointer is published
// while the lock count is above 0). Formats: 0-3 palette indices of 1, 2, 4, 8 bits; 4 16-bit x555;
// 5 32-bit premultiplied 0xAARRGGBB; 6 external pixels (none of its own).
class BitmapBits final : public PixelStore {
public:
    BitmapBits() = default;
    ~BitmapBits() override;
    BitmapBits(const BitmapBits&) = delete;
    BitmapBits& operator=(const BitmapBits&) = delete;

    // Row bytes of a format at a width (rounded up to 4 bytes); 0 for an unknown format.
    static int32_t rowBytesFor(int32_t format, int32_t width);
    // 1, 2, 4, 8, 16, 32, 32 for formats 0-6; 0 beyond.
    static int32_t bitsPerPixel(int32_t format);

    bool allocate(int32_t format, int32_t width, int32_t height, const GifColourTable* palette, bool align32,
        bool noLevels) override;
    bool hasBits() const override;
    void lockBits(int32_t mode) override;
    void unlockBits() override;
    uint8_t* getPixels() override;
    void freeBits(int32_t mode) override;

    int32_t format() const override { return static_cast<int32_t>(m_format.get()); }
    int32_t getWidth() const override { return static_cast<int32_t>(m_width.get()); }
    int32_t getHeight() const override { return static_cast<int32_t>(m_height.get()); }
    int32_t rowBytes() const override { return static_cast<int32_t>(m_rowBytes.get()); }
    bool hasAlpha() const override { return m_hasAlpha; }
    void setHasAlpha(bool value) override { m_hasAlpha = value; }
    void setFormat(int32_t format) override { m_format = static_cast<uint32_t>(format); }
    void setSize(int32_t width, int32_t height, int32_t rowBytes) override;
    void describeMemory(int32_t format, uint8_t* pixels, int32_t rowBytes) override;

    int32_t lockCount() const { return m_lockCount; }
    bool noReducedLevels() const { return m_noReducedLevels; }
    // The palette of formats 0-3: a count and up to 256 entries 0xAARRGGBB; null without one.
    const GifColourTable* palette() const { return m_palette; }
    // Height times row bytes.
    int64_t byteSize() const { return int64_t { getHeight() } * rowBytes(); }

private:
    // Publishes the pixels as the locked pointer while the store is locked.
    void ensureBits();

    mvmplus::GuardedPointer<mvmplus::GuardCookie::Bitmap, uint8_t> m_pixels;
    mvmplus::GuardedPointer<mvmplus::GuardCookie::Bitmap, uint8_t> m_lockedPixels;
    GifColourTable* m_palette = nullptr;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_format;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_width;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_height;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_rowBytes;
    int32_t m_lockCount = 0;
    bool m_hasAlpha = false;
    bool m_externalPixels = false;
    bool m_noReducedLevels = false;
};

} // namespace tapestry
