#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tapestry {

// An image of the shell: premultiplied 32-bit pixels (alpha << 24 | red << 16 | green << 8 | blue),
// rows top first without padding, and the pixels per point it was made at. Its size in points is the
// pixel size divided by the scale.
class CTImage {
public:
    // The largest width or height in pixels.
    static constexpr int32_t kMaxSide = 0x7fff;

    // A transparent image; a side below 0 or above kMaxSide, or a scale that is not positive, gives
    // an empty image (0 x 0, scale 1).
    CTImage(int32_t widthPixels, int32_t heightPixels, double scale = 1);

    int32_t widthPixels() const { return m_width; }
    int32_t heightPixels() const { return m_height; }
    double scale() const { return m_scale; }
    double widthPoints() const { return m_width / m_scale; }
    double heightPoints() const { return m_height / m_scale; }
    bool isEmpty() const { return m_width == 0 || m_height == 0; }

    uint32_t pixel(int32_t x, int32_t y) const { return m_pixels[static_cast<size_t>(y) * m_width + x]; }
    void setPixel(int32_t x, int32_t y, uint32_t value) { m_pixels[static_cast<size_t>(y) * m_width + x] = value; }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    double m_scale = 1;
    std::vector<uint32_t> m_pixels;
};

} // namespace tapestry
