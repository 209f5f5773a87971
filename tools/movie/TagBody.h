#pragma once

#include "runtime/movie/MovieWriter.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tapestry {
struct ColorTransform;
struct MATRIX;
struct SoundEnvelopePoint;
struct SoundInfo;
struct SRECT;
} // namespace tapestry

namespace tapestry::moviefile {

// The body of one tag (or any run of movie-file bytes): integers, strings, colours and the shared
// records, written through the runtime's MovieWriter in the encodings the TagReader reads. Records
// take the same types the reader fills (SRECT, MATRIX, ColorTransform, SoundInfo).
class TagBody {
public:
    TagBody& u8(uint8_t value);
    TagBody& u16(uint16_t value);
    TagBody& u32(uint32_t value);
    TagBody& s16(int16_t value) { return u16(static_cast<uint16_t>(value)); }
    // 7 bits a byte, least significant group first.
    TagBody& encodedU32(uint32_t value);
    // An unsigned 8.8 value (the frame rate); refuses values outside 0 to 255.99.
    TagBody& fixed8(double value);
    TagBody& bytes(std::span<const uint8_t> data);
    TagBody& bytes(std::string_view data);
    // The text and a NUL.
    TagBody& string(std::string_view text);
    // 0xRRGGBB as three bytes, 0xAARRGGBB as four (RGBA).
    TagBody& rgb(uint32_t rgb);
    TagBody& rgba(uint32_t argb);

    // Bit fields, most significant first; a new sequence starts after any byte write, and flush()
    // ends it on a byte boundary (records do this themselves).
    TagBody& bits(uint32_t value, int32_t n);
    // Refuses a value that does not fit n signed bits.
    TagBody& signedBits(int32_t value, int32_t n);
    TagBody& flush();
    // A 5-bit field width (0 when both are 0) and two signed fields of that width, as MATRIX parts
    // and shape moves are written.
    TagBody& signedPair(int32_t first, int32_t second);

    // RECT with the fewest bits that hold its fields (at least 1 when any is non-zero).
    TagBody& rect(const SRECT& rect);
    // RECT with a chosen field width (0 to 31), as some producers write them.
    TagBody& rect(const SRECT& rect, int32_t nbits);
    // MATRIX from the fixed form: the scale and rotate parts only when they differ from 1 and 0.
    TagBody& matrix(const MATRIX& matrix);
    // CXFORM (or CXFORMWITHALPHA) with the flags of the transform.
    TagBody& colorTransform(const ColorTransform& transform, bool withAlpha);
    // SOUNDINFO as flagged. The envelope is the given points when any are given (up to 255, more
    // than the 8 a record stores), else the record's own envelopeCount points (at most 8).
    TagBody& soundInfo(const SoundInfo& info, std::span<const SoundEnvelopePoint> envelope = {});

    int32_t size() const { return m_writer.position(); }
    std::vector<uint8_t> take();
    const uint8_t* data() const { return m_writer.output(); }

private:
    void endBits();

    MovieWriter m_writer;
    bool m_inBits = false;
};

// The signed field width that holds every value (1 for all zeros).
int32_t signedBitsFor(std::span<const int32_t> values);

} // namespace tapestry::moviefile
