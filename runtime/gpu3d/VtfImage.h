#pragma once

#include "runtime/gpu3d/VtfReader.h"
#include "runtime/render/codecs/DecodeLimits.h"

#include <cstdint>

namespace tapestry {

class PixelStore;

// A VTF container shown as an image: one 32-bit bitmap that lays out every mip level and cube face,
// for the block-set formats 2-5 the DXT, PVRTC and ETC1 encodings side by side (columns at x = 0,
// W and 2W, W the width, 4 x the width for a cube), each decoded in software; levels from 1 on
// run along below level 0, and a cube level's faces sit in a cross. The image dispatch makes one
// to learn the size (readSize), and one to draw (decode). The container is parsed once at
// construction; the bitmap's size is checked against the caller's limits, and the reader's texture
// is held to what a bitmap within them can show.
class VtfImage {
public:
    VtfImage(
        const uint8_t* data, uint32_t length, PixelStore* bits, const VtfReaderHost& host, const DecodeLimits& limits);
    ~VtfImage();
    VtfImage(const VtfImage&) = delete;
    VtfImage& operator=(const VtfImage&) = delete;

    // False when the container did not parse or its bitmap exceeds the limits; else the size and
    // transparency are known, and the image may be decoded later (deferrable).
    bool readSize(bool& deferrable);
    // Draws the bitmap into the store (a 32-bit bitmap of readSize's size): the background (0x00
    // bytes when transparent, else 0xFF), then every non-empty level of every face. Formats 6-13
    // are not drawn into. False when a parse of a variant fails or a copy would leave the store.
    bool decode();

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    bool transparent() const { return m_transparent; }

private:
    // Copies the levels and faces of the reader's last parse into the column at x.
    bool drawColumn(uint8_t* pixels, int32_t rowBytes, int64_t storeBytes, int32_t column);

    PixelStore* m_bits;
    DecodeLimits m_limits;
    VtfReader m_reader;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_format = 0;
    bool m_transparent = false;
    bool m_valid = false;
};

} // namespace tapestry
