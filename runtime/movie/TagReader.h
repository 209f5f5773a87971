#pragma once

#include <cstdint>

namespace tapestry {

class MovieDataBuffer;
struct ColorTransform;
struct MATRIX;
struct RGBI;
struct SoundInfo;
struct SRECT;

// The one reader of movie data: a position over a shared MovieDataBuffer, with a bit reader for the
// bit-field records. It never fails loudly: a read past the loaded data sets the sticky overrun
// flag and yields zero, and callers test the flag after a record or a tag. Numbers are
// little-endian; bit fields are read most significant bit first.
//
// Byte and bit reads are bounded by the loaded data only; readBytes also stops at the end (the
// limit of the current tag or stream), and the checked record readers compare the position with it.
class TagReader {
public:
    static constexpr int32_t kUnboundedEnd = 0x20000000;

    TagReader() = default;
    // A copy shares the buffer (counted) and copies the position and bit state.
    TagReader(const TagReader& other);
    TagReader& operator=(const TagReader& other);
    ~TagReader();

    // A new buffer over the bytes (unbounded when length is negative); position = start, end =
    // length (kUnboundedEnd when negative).
    void attach(const uint8_t* data, int32_t start, int32_t length);
    // Takes a counted reference to the buffer (the previous one is released); position = start,
    // end = limit or kUnboundedEnd when negative, lowered to a bounded buffer's length.
    void attachBuffer(MovieDataBuffer* buffer, int32_t start, int32_t limit);
    // attachBuffer over the other reader's buffer.
    void share(const TagReader& other, int32_t start, int32_t limit);
    // Releases the buffer and clears every field.
    void detach();

    MovieDataBuffer* buffer() const { return m_buffer; }
    const uint8_t* data() const;
    // The loaded length (MovieDataBuffer::kUnboundedLength when not bounded, 0 without a buffer).
    int32_t dataLength() const;

    int32_t position() const { return m_position; }
    void setPosition(int32_t position) { m_position = position; }
    int32_t end() const { return m_end; }
    void setEnd(int32_t end) { m_end = end; }
    int32_t tagStart() const { return m_tagStart; }
    // The code of the last tag header; after an incomplete header whose 16-bit word was read, that
    // raw word.
    uint16_t tagCode() const { return m_tagCode; }
    // Where the body of the last complete tag header ends.
    int32_t tagEnd() const { return m_tagEnd; }
    bool overrun() const { return m_overrun; }
    void setOverrun() { m_overrun = true; }
    // Reads are not bounded by the tag: a position past the last tag's end means its body was cut
    // short, and sets the overrun flag. False in overrun.
    bool checkInsideTag()
    {
        if (m_position > m_tagEnd)
            m_overrun = true;
        return !m_overrun;
    }
    void clearOverrun() { m_overrun = false; }

    // The next tag header, given the count of bytes loaded so far: the tag code with the position at
    // its body (its length through outLength), -1 when the header or the body is not loaded yet
    // (the position back at the tag start), -2 when the data cannot hold a tag here (in overrun, a
    // position outside the data, a long length with its top bit set).
    int32_t nextTag(int32_t available, int32_t* outLength = nullptr);

    // Copies min(count, end - position) bytes when they are all loaded, and advances; otherwise
    // sets overrun and copies nothing.
    int32_t readBytes(void* destination, int32_t count);
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    // An unsigned 8.8 value (the frame rate).
    double readFixed8();
    // EncodedU32: 7 bits a byte, least significant group first, a set top bit for more, at most 5
    // bytes.
    uint32_t readEncodedU32();

    void resetBits()
    {
        m_bitBuffer = 0;
        m_bitCount = 0;
    }
    uint32_t readBit() { return getBits(1); }
    // n bits (at most 32), most significant first; 0 for n <= 0.
    uint32_t getBits(int32_t n);
    // n bits sign-extended from bit n - 1; 0 for n <= 0.
    int32_t getSignedBits(int32_t n);
    // Gives the whole unread bytes of the bit buffer back to the byte position.
    void returnUnusedBits();

    // RECT: UB[5] bit count, then xmin, xmax, ymin, ymax.
    void readRect(SRECT& rect);
    // MATRIX into the fixed form. The checked form needs a readable position and no overrun first,
    // and sets overrun when the record passed the end or the loaded data.
    void readMatrix(MATRIX& matrix);
    void readMatrixChecked(MATRIX& matrix);
    // CXFORM, or CXFORMWITHALPHA with the flag; the same checked form.
    void readColorTransform(ColorTransform& transform, bool withAlpha);
    void readColorTransformChecked(ColorTransform& transform, bool withAlpha);
    // RGB (alpha 255) or RGBA as the 32-bit value 0xAARRGGBB, or as the 16-bit lanes of a fill
    // colour.
    uint32_t readRgb(bool withAlpha);
    RGBI readRgbLanes(bool withAlpha);

    // A NUL-terminated string in place in the data, the position after the NUL; null with overrun
    // when the loaded data ends first.
    const char* readString();
    // The same as a new copy (duplicateCString), or only skipped.
    char* readStringCopy();
    void skipString() { readString(); }

    // SOUNDINFO into the record, or skipped when info is null.
    void readSoundInfo(SoundInfo* info);

    // The glyph offset table at the position (count entries of 4 bytes when flags & 8, else 2):
    // 1 when the table and every offset from its start lie before the tag end and inside the loaded
    // data; 0 with overrun otherwise. The position does not move.
    int32_t checkOffsetTable(int32_t count, uint32_t flags);

private:
    bool isReadable(int64_t position) const;
    void refillBits();
    // True when the record reader may start: no overrun and a readable position.
    bool canStartCheckedRecord();
    void finishCheckedRecord();

    MovieDataBuffer* m_buffer = nullptr;
    int32_t m_position = 0;
    int32_t m_tagStart = 0;
    int32_t m_end = 0;
    int32_t m_tagEnd = 0;
    uint16_t m_tagCode = 0;
    bool m_overrun = false;
    uint32_t m_bitBuffer = 0;
    int32_t m_bitCount = 0;
};

} // namespace tapestry
