#pragma once

#include <cstdint>

namespace tapestry {

struct GifColourTable;

// The bitmap pixel store (the movie layer's BitmapBits) as pixel buffers and the image codecs reach
// it. Store formats: 0, 1, 2, 3 palette indices of 1, 2, 4, 8 bits; 4 16-bit x555; 5 32-bit
// premultiplied 0xAARRGGBB; 6 external pixels. Sizes, format, row bytes and the pixel pointers are
// guarded values in the store: a corrupted one stops the process.
class PixelStore {
public:
    virtual ~PixelStore() = default;

    // Sets format and size, copies the palette of formats 0-3 (has-alpha from it) and allocates
    // zero-filled pixels with row bytes rounded up to 4 (or 32 with align32); the byte size is
    // computed in 64 bits and must lie in [1, 2^31 - 1]. Format 6 allocates nothing and succeeds.
    virtual bool allocate(
        int32_t format, int32_t width, int32_t height, const GifColourTable* palette, bool align32, bool noLevels)
        = 0;
    // Allocates zero-filled pixels of storageWidth x storageHeight (a decoder's whole blocks, so that
    // it writes them without clipping) and records width x height as the store's size; the rows keep
    // the storage's row bytes. False for a storage smaller than the size or one allocate refuses.
    bool allocateWithStorage(int32_t format, int32_t width, int32_t height, int32_t storageWidth, int32_t storageHeight)
    {
        if (width < 1 || height < 1 || storageWidth < width || storageHeight < height
            || !allocate(format, storageWidth, storageHeight, nullptr, false, false))
            return false;
        setSize(width, height, rowBytes());
        return true;
    }
    // Pixels (or external pixels) exist.
    virtual bool hasBits() const = 0;
    // Nested access lock (mode 1 for writing): publishes the pixels as the locked pointer.
    virtual void lockBits(int32_t mode) = 0;
    virtual void unlockBits() = 0;
    // The locked pixel pointer, producing the pixels first when the store can; may be null.
    virtual uint8_t* getPixels() = 0;
    // Frees the pixels and the palette (mode 1 also the reduced levels).
    virtual void freeBits(int32_t mode) = 0;

    virtual int32_t format() const = 0;
    virtual int32_t getWidth() const = 0;
    virtual int32_t getHeight() const = 0;
    virtual int32_t rowBytes() const = 0;
    virtual bool hasAlpha() const = 0;
    virtual void setHasAlpha(bool value) = 0;
    virtual void setFormat(int32_t format) = 0;
    // Describes the size of pixels not yet made (a header read): width, height and row bytes.
    virtual void setSize(int32_t width, int32_t height, int32_t rowBytes) = 0;
    // Points the store at memory it does not own (a pixel buffer's): format, locked pixels and row
    // bytes (negative for rows walked bottom-up from the last row).
    virtual void describeMemory(int32_t format, uint8_t* pixels, int32_t rowBytes) = 0;
};

} // namespace tapestry
