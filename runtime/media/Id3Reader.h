#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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

// The ID3 bytes an older-model sound keeps while its data arrives: a copy of the 128-byte version 1
// trailer, and the version 2 tag gathered chunk by chunk until all of it is there. The buffer grows
// with the bytes that arrive, never to a size only the header claims.
struct Id3Collection {
    // Chunks: 0 none (the stored bytes are evaluated again), 2 a chunk of a streaming sound, 3 the
    // whole data of a sound file, 4 the last 128 bytes of a streaming sound.
    static constexpr int32_t kStageStored = 0;
    static constexpr int32_t kStageStreamChunk = 2;
    static constexpr int32_t kStageComplete = 3;
    static constexpr int32_t kStageStreamTail = 4;

    struct Version2 {
        int32_t received = 0;
        int32_t expected = 0;
        bool done = false;
        std::vector<uint8_t> bytes;
        bool full() const { return received == expected; }
    };
    // What the collection held before a call (a notification is due only for what is new).
    struct Before {
        bool version2Done = false;
        bool hadVersion1 = false;
    };

    std::unique_ptr<uint8_t[]> version1;
    std::unique_ptr<Version2> version2;

    // Takes a chunk of the stage: the version 2 tag's bytes while it is not complete, then a "TAG"
    // trailer at the end of the data. False while the version 2 tag is still arriving: nothing is
    // to be evaluated yet.
    bool collect(const uint8_t* data, int32_t length, int32_t stage, Before& before);
    // Whether the sound's script hears of its tags now: a version 1 tag that is new (in the sound's
    // character data, MP3 of more than 127 bytes, or the copy), or a version 2 tag of major version 3
    // or 4 read completely for the first time (from the character data, then the gathered buffer,
    // which is then marked done). characterData is null when the sound has no such character.
    bool notifyDue(const Before& before, const uint8_t* characterData, int32_t characterLength);
    void clear()
    {
        version1.reset();
        version2.reset();
    }
};

// Whether the data ends in a version 1 tag (its last 128 bytes begin with "TAG").
bool endsWithId3v1(const uint8_t* data, int32_t length);

// The length of the text once its trailing tabs, line feeds, carriage returns and spaces are gone.
size_t trimmedId3Length(const char* text, size_t length);
// Removes those characters from the end of the NUL-terminated text, in place.
void trimId3Text(char* text);

} // namespace tapestry
