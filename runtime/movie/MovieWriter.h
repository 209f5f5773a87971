#pragma once

#include <cstdint>

namespace tapestry {

struct SRECT;

// Writes movie-file bytes into a growing buffer: little-endian integers, tag headers whose lengths
// are patched when the tag ends, bit fields and the shared bit-field records. A write that cannot
// grow the buffer (32-bit overflow or no memory) drops its bytes; the truncated movie is then
// refused by the reader. The player writes its generated wrapper movies with it, and the movie-file
// writer of the tests builds on it.
class MovieWriter {
public:
    MovieWriter() = default;
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // True when n more bytes fit, growing first: capacity doubles up to 65536 and then grows by
    // 65536, at least to 256, and to the needed size plus 1024 when that is still short.
    bool reserve(int32_t n);

    void writeU8(uint8_t value);
    void writeU16(uint16_t value);
    void writeU32(uint32_t value);
    void writeBytes(const void* bytes, int32_t count);

    // Opens a tag at the position: a short (2-byte) or long (6-byte) header of zeros that endTag
    // fills in. The short form is only for bodies under 63 bytes (not checked).
    void beginTag(int32_t code, bool longHeader);
    // Patches the open tag's header with its code and body length and closes it.
    void endTag();

    // Starts a bit sequence: an empty pending byte of 8 free bits.
    void beginBits()
    {
        m_bitsLeft = 8;
        m_bitBuffer = 0;
    }
    // The low n bits of value, most significant first; n <= 0 writes nothing.
    void writeBits(uint32_t value, int32_t n);
    void writeSignedBits(int32_t value, int32_t n) { writeBits(static_cast<uint32_t>(value), n); }
    // Appends the pending partial byte when it holds bits.
    void flushBits();

    // A RECT record with fields of at least 15 bits.
    void writeRect(const SRECT& rect);
    // Straight edge records along one axis; deltas beyond 32767 are split into edges of 32767.
    // delta must not be 0.
    void writeStraightEdge(int32_t delta, bool vertical);
    // The MATRIX record of a 20-times scale (pixels to twips): D9 40 00 05 00 00 00.
    void writeTwentyScaleMatrix();

    const uint8_t* output() const { return m_output; }
    int32_t position() const { return m_position; }
    int32_t capacity() const { return m_capacity; }
    int32_t openTagCode() const { return m_tagCode; }
    // Hands the bytes (sysAlloc) to the caller, who frees them with sysFree; the writer is empty.
    uint8_t* takeOutput();
    // Overwrites bytes already written (a patch inside [0, position)).
    void patchBytes(int32_t at, const void* bytes, int32_t count);

private:
    int32_t m_bitsLeft = 0;
    uint32_t m_bitBuffer = 0;
    uint8_t* m_output = nullptr;
    int32_t m_position = 0;
    int32_t m_capacity = 0;
    int32_t m_tagCode = 0;
    int32_t m_tagStart = 0;
    bool m_longHeader = false;
};

// The number of significant bits of a non-negative value (0 for 0).
int32_t significantBits(uint32_t value);

} // namespace tapestry
