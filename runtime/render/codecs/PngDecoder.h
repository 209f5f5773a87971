#pragma once

#include "runtime/render/codecs/DecodeLimits.h"

#include <cstdint>

namespace tapestry {

class PixelStore;

// Turns a PNG file in memory into the 32-bit premultiplied pixels (format 5) of a bitmap store, in
// two steps: readHeader checks the signature and IHDR and learns size and transparency without
// decoding; decode inflates and unfilters the image data and writes every pixel. Every chunk's CRC
// is checked: a bad one ends the chunk walk as IEND would. Sizes the limits do not allow are refused
// by readHeader.
class PngDecoder {
public:
    PngDecoder(const uint8_t* data, uint32_t length, PixelStore* target, const DecodeLimits& limits);
    virtual ~PngDecoder() = default;
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // True for a PNG this decoder accepts; then width, height, colour type, depth, interlace and
    // has-alpha are known.
    bool readHeader();
    // Decodes into the target after a true readHeader. False for a damaged file (pixels written
    // before the failure stay).
    bool decode();

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t colourType() const { return m_colourType; }
    int32_t bitDepth() const { return m_bitDepth; }
    bool interlaced() const { return m_pass != 0; }
    bool hasAlpha() const { return m_hasAlpha; }

private:
    // With the position at a chunk's length field: reads length and type (position += 8) and checks
    // the CRC. The chunk length, or -1 at IEND, for a CRC mismatch or a chunk that does not fit.
    int32_t nextChunk(uint32_t& type);
    // Sizes the current pass: the bytes of its filtered rows, 0 for an empty pass.
    int64_t beginPass();
    void decodePass(uint8_t* rows);
    void putPixel(uint32_t argb, int32_t x, int32_t y);
    // The premultiplied word of a decoded pixel: the colour key, the gamma table and alpha applied.
    uint32_t storedWord(uint32_t argb) const;
    uint32_t greyOf(uint32_t sample) const;

    PixelStore* m_target;
    DecodeLimits m_limits;
    uint32_t m_position = 0;
    uint32_t m_length;
    const uint8_t* m_data;
    uint32_t m_colourKey = 0;
    bool m_hasAlpha = false;
    int32_t m_pass = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_colourType = 0;
    int32_t m_bitDepth = 0;
    int32_t m_passWidth = 0;
    int32_t m_filteredRowLength = 0;
    int32_t m_passRows = 0;
    int32_t m_bytesPerPixel = 1;
    uint32_t m_palette[256] = {};
    uint8_t m_gamma[256] = {};
    // The target's pixels while decode writes them.
    uint8_t* m_pixels = nullptr;
    int32_t m_rowBytes = 0;
    int32_t m_targetWidth = 0;
    int32_t m_targetHeight = 0;
};

} // namespace tapestry
