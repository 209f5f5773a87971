#pragma once

#include "runtime/render/codecs/DecodeLimits.h"

#include <cstdint>

namespace tapestry {

class JpegSource;
class PixelStore;
struct JpegDecodeState;

// The JPEG decode driver: a libjpeg decompressor reading through a JpegSource, decoding into a
// bitmap store as opaque 32-bit words 0xFFRRGGBB (format 5), optionally scaled down by 2, 4 or 8,
// and optionally smoothed by the deblocking post-filter, whose strength comes from the caller and
// from a deblocking segment in the data (APP14 "Lumen", version 0, 8.8 strength). One driver can
// hold a movie's shared tables (a tables-only stream) and decode the abbreviated images that use
// them one after the other. Library errors come back as negative codes (minus the libjpeg message
// code); no error unwinds through the caller.
//
// Calling orders: shared tables: open over the tables, then per image setSource and decode; close
// when the movie goes. A self-contained image: open, then readInfo or decode, then close.
class JpegDecoder {
public:
    JpegDecoder() = default;
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Forgets everything (closing an open decompressor first).
    void clear();
    // Creates the decompressor over the reader and reads the header; a tables-only stream is
    // accepted. On failure *badHuffmanTable (when given) tells whether the library found a bogus
    // Huffman table. Output sizes the limits do not allow fail decode before anything is allocated.
    bool open(JpegSource* reader, bool* badHuffmanTable = nullptr, const DecodeLimits& limits = {});
    // The reader of the next image (an abbreviated image that uses the tables already read).
    void setSource(JpegSource* reader);
    // The limits of the next decode (a decoder of shared tables decodes images of later callers).
    void setLimits(const DecodeLimits& limits) { m_limits = limits; }
    // Reads the image header when it has not been read and describes the target without decoding:
    // format 5, the image size and row bytes 4 x width.
    void readInfo(PixelStore* target);
    uint32_t imageWidth() const;
    uint32_t imageHeight() const;
    // Decodes into the target (allocated when it has no pixels; a target of another size is refused)
    // at 1/scale (1, 2, 4 or 8) with the caller's 8.8 deblocking strength (0 for none). The flag is
    // only cleared. The decompressor returns to its start state and keeps its tables either way.
    bool decode(PixelStore* target, bool* flag, uint16_t deblocking, int32_t scale);
    void close();

    // The negative library code of the latest failure; 0 after success.
    int32_t lastError() const { return m_lastError; }

    // The post-filter's strength from the caller's value and the data's deblocking segment.
    static uint32_t deblockingStrength(uint16_t deblocking, bool segmentSeen, uint16_t segmentStrength);
    // Smooths the block boundaries of a plane (stride bytes per row, blocksAcross x blocksDown blocks
    // of 8 x 8) in two transposing passes through the scratch plane of the same size.
    static void deblockPlane(
        int32_t stride, int32_t blocksAcross, int32_t blocksDown, uint8_t* plane, uint8_t* scratch, int32_t threshold);

private:
    // Reads the image header when it has not been read yet; false when it cannot be.
    bool ensureImageHeader();
    // Finishes the decompression, or aborts it when finishing fails, so that the decompressor is
    // back at its start state with its tables.
    void finish();
    bool decodeRows(PixelStore* target, uint16_t deblocking, int32_t scale);

    JpegDecodeState* m_state = nullptr;
    DecodeLimits m_limits;
    int32_t m_lastError = 0;
};

} // namespace tapestry
