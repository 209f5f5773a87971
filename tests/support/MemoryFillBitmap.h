/*
 * Texels sit in one byte vector, row after padded row, which the setters fill and readers take
 * through the pixel pointer and row size or through a clamped fetch. The format given at
 * construction fixes the row size and how a fetch decodes bytes, so texels must be written with
 * the setter of the same size. Lock and user calls just move counters, which lets a test check
 * that they balance.
 */
#pragma once

// A bitmap in memory as the bitmap fills read it, for the rasterizer's tests and benchmarks: 32-bit
// premultiplied 0xAARRGGBB texels (format 5), x555 texels (format 4) or 8-bit palette indices
// (format 3), with clamped fetches and counters of the locks and users the fills take.

#include "runtime/render/raster/BitmapSampler.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/MATRIX.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tapestry::testing {

// A fixed-form matrix (16.16 entries; translations as given), such as a fill's device-to-texel one.
inline MATRIX fixedMatrix(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx, int32_t ty)
{
    // In 16.16, 0x10000 is 1.0 and 0x8000 is 0.5. The identity is set first because the entries
    // then overwrite its values.
    MATRIX m {};
    m.setFixedIdentity();
    m._fixed = { a, b, c, d };
    m.tx = tx;
    m.ty = ty;
    return m;
}

class MemoryFillBitmap final : public FillBitmap {
public:
    // Rows are padded to 4 bytes: a width of 5 gives 20 bytes in format 5, 12 in format 4 and 8
    // otherwise. Texels start as zero.
    MemoryFillBitmap(int32_t width, int32_t height, int32_t format = 5)
        : m_width(width)
        , m_height(height)
        , m_format(format)
        , m_rowBytes(format == 5 ? 4 * width
                  : format == 4  ? (2 * width + 3) & ~3
                                 : (width + 3) & ~3)
        , m_pixels(static_cast<size_t>(m_rowBytes) * static_cast<size_t>(std::max(height, 0)))
    {
    }

    // The setters do not clamp, so x and y must lie inside the bitmap.
    void set32(int32_t x, int32_t y, uint32_t word) { std::memcpy(at(x, y, 4), &word, 4); }
    void set16(int32_t x, int32_t y, uint16_t pixel) { std::memcpy(at(x, y, 2), &pixel, 2); }
    void setIndex(int32_t x, int32_t y, uint8_t index) { *at(x, y, 1) = index; }
    // Takes at most 256 entries; a shorter list leaves the later ones as they were.
    void setPalette(const std::vector<uint32_t>& entries) { std::copy(entries.begin(), entries.end(), m_palette); }
    void setHasAlpha(bool value) { m_hasAlpha = value; }
    void setSmaller(FillBitmap* level) { m_smaller = level; }

    int32_t width() const override { return m_width; }
    int32_t height() const override { return m_height; }
    bool hasAlpha() const override { return m_hasAlpha; }
    int32_t format() const override { return m_format; }
    int32_t rowBytes() const override { return m_rowBytes; }
    bool hasBits() const override { return !m_pixels.empty(); }
    void lockBits(int32_t) override { ++locks; }
    void unlockBits() override { --locks; }
    uint8_t* getPixels() override { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    const uint32_t* paletteEntries() const override { return m_format == 3 ? m_palette : nullptr; }
    // With a width of 4, x = -2 reads column 0 and x = 9 reads column 3. Both dimensions must be
    // at least 1.
    RGBI fetchTexel(int32_t x, int32_t y) override
    {
        x = std::clamp(x, 0, m_width - 1);
        y = std::clamp(y, 0, m_height - 1);
        if (m_format == 5) {
            uint32_t word;
            std::memcpy(&word, at(x, y, 4), 4);
            return rgbiFromWord(word);
        }
        if (m_format == 4) {
            uint16_t pixel;
            std::memcpy(&pixel, at(x, y, 2), 2);
            return rgbiFrom555(pixel);
        }
        return rgbiFromWord(m_palette[*at(x, y, 1)]);
    }
    FillBitmap* reducedLevel() override { return m_smaller; }
    void addFillUser() override { ++users; }
    void releaseFillUser() override { --users; }

    int locks = 0;
    int users = 0;

private:
    // The last argument is the texel size: in a 12-byte row of 2-byte texels, (3, 2) is at 24 + 6
    // = 30.
    uint8_t* at(int32_t x, int32_t y, int32_t bytes)
    {
        return m_pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(m_rowBytes)
            + static_cast<size_t>(x) * static_cast<size_t>(bytes);
    }

    int32_t m_width;
    int32_t m_height;
    int32_t m_format;
    int32_t m_rowBytes;
    // Must stay declared after m_rowBytes, which sizes it during construction.
    std::vector<uint8_t> m_pixels;
    uint32_t m_palette[256] = {};
    bool m_hasAlpha = false;
    // Not owned; it must stay alive while it can be asked for.
    FillBitmap* m_smaller = nullptr;
};

} // namespace tapestry::testing
