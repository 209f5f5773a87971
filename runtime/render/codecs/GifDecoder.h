#pragma once

#include "runtime/render/bitmaps/GifColourTable.h"
#include "runtime/render/codecs/DecodeLimits.h"

#include <cstdint>

namespace tapestry {

class PixelStore;

// The LZW work area of a GIF decode: code tables, the output stack and the current sub-block.
struct GifLzwState {
    uint16_t prefix[4096];
    uint8_t suffix[4096];
    uint8_t stack[4097];
    uint8_t block[256];
    uint16_t bitPosition;
    uint16_t bitsLeft;
};

// Turns the first image of a GIF 87a or 89a file in memory into an 8-bit palette store (format 3) of
// the logical screen's size: the image is drawn at its own position over the background colour
// index; a graphic control extension before it may make one palette entry transparent. Animation is
// not decoded: a GIF shows its first frame. Two steps: readHeader (signature, logical screen, global
// colour table) and decodeFirstImage. Screen sizes the limits do not allow are refused by readHeader.
class GifDecoder {
public:
    GifDecoder(const uint8_t* data, uint32_t length, PixelStore* target, const DecodeLimits& limits = {});
    virtual ~GifDecoder();
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;

    bool readHeader();
    // True when the first image decoded; false without an image or for damaged data.
    bool decodeFirstImage();

    uint16_t screenWidth() const { return m_screenWidth; }
    uint16_t screenHeight() const { return m_screenHeight; }
    uint8_t backgroundIndex() const { return m_backgroundIndex; }
    int16_t transparentIndex() const { return m_transparentIndex; }
    const GifColourTable& globalColourTable() const { return m_globalTable; }

private:
    // The length of the next sub-block, copied to out; 0 for the terminator, -1 when the data ends.
    int32_t readSubBlock(uint8_t* out);
    bool readColourTable(int32_t count, GifColourTable* table);
    // The next code of the given width; -1 at the block terminator, -2 for a damaged sub-block.
    int32_t readCode(int32_t bits);
    bool decodeImage(
        uint16_t left, uint16_t top, uint16_t width, uint16_t height, GifColourTable* table, bool interlaced);
    bool readByte(uint8_t& out);

    uint32_t m_position = 0;
    uint32_t m_length;
    const uint8_t* m_data;
    PixelStore* m_target;
    DecodeLimits m_limits;
    GifLzwState* m_lzw;
    uint16_t m_screenWidth = 0;
    uint16_t m_screenHeight = 0;
    uint8_t m_backgroundIndex = 0;
    uint16_t m_globalTableSize = 0;
    int16_t m_transparentIndex = -1;
    GifColourTable m_globalTable;
};

} // namespace tapestry
