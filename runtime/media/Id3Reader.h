#pragma once

#include <cstddef>
#include <cstdint>

namespace tapestry {

// The ID3 version 2 reader of the older scripting model's sounds: one reading of one tag, frame by
// frame, in place on the caller's bytes (not owned). It reads the header (major versions 2 to 4,
// unsynchronisation, the extended header), then the text frames (ids beginning with 'T' or 'W', and
// "COMM"), with a frame's own unsynchronisation, compressed frames inflated through zlib and the
// four text encodings turned into UTF-8. Reads never pass the tag's end or the bytes given.
class Id3Reader {
public:
    // A frame's size may not exceed a third of the largest signed 32-bit value, so that six output
    // bytes per input byte cannot overflow.
    static constexpr int32_t kMaxFrameSize = 715827882;

    Id3Reader() = default;
    virtual ~Id3Reader();
    Id3Reader(const Id3Reader&) = delete;
    Id3Reader& operator=(const Id3Reader&) = delete;

    // -1 when the data does not start a supported tag; 0 when the tag is longer than the data given;
    // otherwise the tag's total size (its 10 header bytes and its body). The reader is then at the
    // first frame.
    int32_t beginTag(const uint8_t* data, int32_t length);
    // 1 with the next text frame: its id (four characters and a NUL, in the reader) and, when the
    // frame holds text, that text as NUL-terminated UTF-8 in the reader's buffer, valid until the
    // next call (a frame with an empty body leaves *text as it was). 0 when no further frame can be
    // read; version 2 tags (three-character ids) give no frames.
    int32_t nextFrame(const char** frameId, const char** text);

    // The index just past the tag (10 + its size), -1 before a header was read.
    int32_t end() const { return m_end; }
    int32_t majorVersion() const { return m_majorVersion; }
    bool unsynchronised() const { return m_unsynchronised != 0; }

private:
    // One byte with the unsynchronisation rule or without; false at or beyond the end.
    bool readByte(bool unsync, uint8_t& byte);
    uint32_t readBigEndian(int32_t count, bool unsync);
    uint32_t readSynchsafe(int32_t count);
    void skip(int32_t count, bool unsync);
    // Decodes one string of the encoding from [*source, sourceEnd) into the text buffer; *source ends
    // after its terminator.
    void decodeText(const uint8_t** source, const uint8_t* sourceEnd, int32_t encoding);
    void writeCodePoint(uint32_t codePoint, char*& out, const char* outEnd);
    bool ensureTextCapacity(int64_t bytes);

    const uint8_t* m_data = nullptr;
    char m_frameId[5] = {};
    int32_t m_position = 0;
    int32_t m_length = 0;
    int32_t m_end = 0;
    uint8_t m_unsynchronised = 0;
    uint8_t m_majorVersion = 0;
    char* m_textBuffer = nullptr;
    int64_t m_textCapacity = 0;
    uint16_t m_pendingHighSurrogate = 0;
    uint8_t m_previousByte = 0;
};

// The length of the text once its trailing tabs, line feeds, carriage returns and spaces are gone.
size_t trimmedId3Length(const char* text, size_t length);
// Removes those characters from the end of the NUL-terminated text, in place.
void trimId3Text(char* text);

} // namespace tapestry
