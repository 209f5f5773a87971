/*
 * Reads ID3 version 2 tags from memory and collects the tags of a sound whose data comes in
 * pieces. beginTag checks the header and leaves the position at the first frame; nextFrame walks
 * on from there, with its reads going through readByte, which holds the bounds check. A text frame
 * is copied to a block, inflated if compressed, and decoded into one buffer that later frames
 * reuse. Id3Collection gathers tag bytes in collect, whose snapshot of the earlier state must be
 * handed to the notifyDue call that follows.
 */
#include "runtime/media/Id3Reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <zlib.h>

namespace tapestry {

namespace {

constexpr int32_t kId3HeaderBytes = 10;
// The most a deflate stream can expand: about 1032 output bytes per input byte.
constexpr int64_t kMaxInflateRatio = 1032;

bool isId3TextFrame(const char* id) { return id[0] == 'T' || id[0] == 'W' || std::memcmp(id, "COMM", 4) == 0; }

// A description, then the value: comments and the user-defined text and URL frames.
bool hasTwoId3Strings(const char* id) { return std::memcmp(id, "COMM", 4) == 0 || std::memcmp(id + 1, "XXX", 3) == 0; }

} // namespace

Id3Reader::~Id3Reader() { std::free(m_textBuffer); }

bool Id3Reader::readByte(bool unsync, uint8_t& byte)
{
    // Both bounds matter: m_end lies past the bytes given when beginTag returned 0, and the data
    // may run on past the tag.
    const int32_t limit = std::min(m_end, m_length);
    if (m_position >= limit)
        return false;
    byte = m_data[m_position++];
    if (!unsync) {
        m_previousByte = 0;
        return true;
    }
    // With unsynchronisation a zero after 0xFF is filler: FF 00 41 is delivered as FF, 41. If that
    // zero is the last byte before the limit, nothing is left to deliver and the read fails.
    if (m_previousByte == 0xFF && byte == 0x00) {
        if (m_position >= limit) {
            m_previousByte = 0;
            return false;
        }
        byte = m_data[m_position++];
    }
    m_previousByte = byte;
    return true;
}

uint32_t Id3Reader::readBigEndian(int32_t count, bool unsync)
{
    // A byte that cannot be read counts as zero, so a number cut off by the limit still yields a
    // value and no error. The bytes 00 00 01 02 give 258.
    uint32_t value = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t byte = 0;
        readByte(unsync, byte);
        value = value * 256 + byte;
    }
    return value;
}

uint32_t Id3Reader::readSynchsafe(int32_t count)
{
    // Size bytes carry seven bits, so each weighs 128 times the next: 00 00 02 01 gives 2 * 128 +
    // 1 = 257.
    uint32_t value = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t byte = 0;
        readByte(false, byte);
        value = value * 128 + byte;
    }
    return value;
}

void Id3Reader::skip(int32_t count, bool unsync)
{
    uint8_t byte;
    for (int32_t i = 0; i < count && readByte(unsync, byte); ++i) { }
}

int32_t Id3Reader::beginTag(const uint8_t* data, int32_t length)
{
    m_data = data;
    m_length = length;
    m_position = 0;
    m_end = -1;
    m_majorVersion = 4;
    m_unsynchronised = 0;
    m_previousByte = 0;
    if (!data || length < kId3HeaderBytes || std::memcmp(data, "ID3", 3) != 0)
        return -1;
    m_position = 3;
    // The end covers the header first, because readByte would refuse its bytes while m_end is -1.
    m_end = kId3HeaderBytes;
    uint8_t byte = 0;
    readByte(false, byte);
    m_majorVersion = byte;
    if (byte < 2 || byte > 4)
        return -1;
    readByte(false, byte);
    uint8_t flags = 0;
    readByte(false, flags);
    if (flags & ~0xD0)
        return -1;
    const uint32_t size = readSynchsafe(4);
    // The end is stored before the length check, so a caller that gets 0 can still learn the whole
    // tag's size from end(); collect depends on this.
    m_end = int32_t(size) + kId3HeaderBytes;
    if (m_end > length)
        return 0;
    m_unsynchronised = (flags & 0x80) ? 1 : 0;
    if (flags & 0x40) {
        int64_t skipped = 0;
        // The version 4 size of the extended header includes its own four bytes, already read
        // here, and the version 3 size leaves them out: a stored 6 skips 2 more bytes or 6. A
        // version 3 value with its top bit set turns negative and skips nothing.
        if (m_majorVersion == 4)
            skipped = int64_t(readSynchsafe(4)) - 4;
        else if (m_majorVersion == 3)
            skipped = int32_t(readBigEndian(4, false));
        if (skipped > 0)
            m_position = int32_t(std::min<int64_t>(m_end, m_position + skipped));
    }
    return m_end;
}

bool Id3Reader::ensureTextCapacity(int64_t bytes)
{
    if (bytes <= m_textCapacity)
        return true;
    // The old text is not carried over, so this must run before decoding begins. When malloc
    // fails, the old buffer and its capacity stay as they were.
    char* grown = static_cast<char*>(std::malloc(size_t(bytes)));
    if (!grown)
        return false;
    std::free(m_textBuffer);
    m_textBuffer = grown;
    m_textCapacity = bytes;
    return true;
}

void Id3Reader::writeCodePoint(uint32_t c, char*& out, const char* outEnd)
{
    // The lead byte holds the top bits and the loop fills the rest, six bits at a time: 0xE9 gives
    // 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    uint8_t bytes[6];
    int n;
    if (c < 0x80) {
        bytes[0] = uint8_t(c);
        n = 1;
    } else if (c < 0x800) {
        bytes[0] = uint8_t(0xC0 | (c >> 6));
        n = 2;
    } else if (c < 0x10000) {
        bytes[0] = uint8_t(0xE0 | (c >> 12));
        n = 3;
    } else if (c < 0x200000) {
        bytes[0] = uint8_t(0xF0 | (c >> 18));
        n = 4;
    } else if (c < 0x4000000) {
        bytes[0] = uint8_t(0xF8 | (c >> 24));
        n = 5;
    } else {
        bytes[0] = uint8_t(0xFC | ((c >> 30) & 0x01));
        n = 6;
    }
    for (int i = 1; i < n; ++i)
        bytes[i] = uint8_t(0x80 | ((c >> (6 * (n - 1 - i))) & 0x3F));
    // A sequence that does not fit is dropped whole, so no half character is written.
    if (outEnd - out < n)
        return;
    std::memcpy(out, bytes, size_t(n));
    out += n;
}

void Id3Reader::decodeText(const uint8_t** source, const uint8_t* sourceEnd, int32_t encoding)
{
    const uint8_t* p = *source;
    char* out = m_textBuffer;
    // One byte is kept for the terminator.
    const char* outEnd = m_textBuffer + m_textCapacity - 1;
    bool terminated = false;
    // Encoding 3 is already UTF-8 and is copied byte by byte; in encoding 0 the byte is the code
    // point itself and may grow to two bytes.
    if (encoding == 0 || encoding == 3) {
        while (p < sourceEnd && !terminated) {
            const uint8_t c = *p++;
            if (c == 0)
                terminated = true;
            else if (encoding == 3 && out < outEnd)
                *out++ = char(c);
            else if (encoding == 0)
                writeCodePoint(c, out, outEnd);
        }
    } else {
        bool bigEndian = true;
        if (encoding == 1) {
            // Encoding 1 spends two bytes on the byte order mark, and FF FE alone selects little
            // endian. With fewer than two bytes left the string is empty. Encoding 2 has no mark
            // and stays big endian.
            if (sourceEnd - p >= 2) {
                bigEndian = !(p[0] == 0xFF && p[1] == 0xFE);
                p += 2;
            } else {
                p = sourceEnd;
            }
        }
        while (sourceEnd - p >= 2 && !terminated) {
            const uint32_t unit = bigEndian ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
            p += 2;
            // The high half of a surrogate pair waits in the member for the next unit: D83D then
            // DE00 gives 0x10000 + 0x3D * 1024 + 0x200 = 0x1F600.
            if (m_pendingHighSurrogate) {
                const uint32_t high = m_pendingHighSurrogate;
                m_pendingHighSurrogate = 0;
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    writeCodePoint(0x10000 + (high - 0xD800) * 1024 + (unit - 0xDC00), out, outEnd);
                continue;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF)
                m_pendingHighSurrogate = uint16_t(unit);
            else if (unit == 0)
                terminated = true;
            else
                writeCodePoint(unit, out, outEnd);
        }
    }
    *out = 0;
    *source = p;
}

int32_t Id3Reader::nextFrame(const char** frameId, const char** text)
{
    if (m_end < 0 || m_majorVersion == 2 || !m_data)
        return 0;
    const bool v4 = m_majorVersion == 4;
    const int32_t limit = std::min(m_end, m_length);
    while (m_position < limit) {
        const uint32_t id = readBigEndian(4, false);
        if (id == 0)
            return 0;
        const int32_t size = int32_t(v4 ? readSynchsafe(4) : readBigEndian(4, m_unsynchronised));
        if (size < 0 || size > limit - m_position)
            return 0;
        const uint32_t status = readBigEndian(1, false);
        const uint32_t format = readBigEndian(1, false);
        const uint32_t flags = status * 256 + format;
        // The extra fields that the flags announce lie inside the frame's size, so each one read
        // is taken off: a version 3 compressed frame of 50 bytes has 46 left after its inflated
        // size.
        int32_t remaining = size;
        bool decoded = false;
        bool unsync = m_unsynchronised;
        bool compressed = false;
        int64_t decodedSize = 0;
        if (v4) {
            if (format & 0x40) {
                skip(1, false);
                --remaining;
            }
            if (format & 0x04) {
                skip(1, false);
                --remaining;
            } else {
                decoded = (flags & ~0x704Fu) == 0;
            }
            unsync = m_unsynchronised || (format & 0x02);
            // A compressed version 4 frame without this field keeps a decoded size of 0, which
            // ends the reading below.
            if (format & 0x01) {
                decodedSize = readSynchsafe(4);
                remaining -= 4;
            }
            compressed = format & 0x08;
        } else {
            if (format & 0x80) {
                decodedSize = readBigEndian(4, m_unsynchronised);
                remaining -= 4;
                compressed = true;
            }
            if (format & 0x40) {
                skip(1, false);
                --remaining;
            } else {
                decoded = (flags & ~0xE0E0u) == 0;
            }
            if (format & 0x20) {
                skip(1, false);
                --remaining;
            }
        }
        char idText[5] = { char(id >> 24), char(id >> 16), char(id >> 8), char(id), 0 };
        if (!decoded || !isId3TextFrame(idText) || remaining <= 0 || remaining > kMaxFrameSize) {
            if (remaining > 0)
                skip(remaining, unsync);
            continue;
        }
        std::memcpy(m_frameId, idText, sizeof m_frameId);
        // The frame's size was checked against the tag, so the block never outgrows it.
        std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(remaining)]);
        int32_t blockLength = 0;
        // The loop may stop short at the limit, so later steps use blockLength, the count of bytes
        // really read.
        for (uint8_t byte; blockLength < remaining && readByte(unsync, byte);)
            block[size_t(blockLength++)] = byte;
        if (compressed) {
            // A claimed size the compressed bytes cannot reach is refused before anything is made.
            if (decodedSize <= 0 || decodedSize > kMaxFrameSize
                || decodedSize > int64_t(blockLength) * kMaxInflateRatio)
                return 0;
            std::unique_ptr<uint8_t[]> inflated(new uint8_t[size_t(decodedSize)]);
            uLongf inflatedLength = uLongf(decodedSize);
            if (uncompress(inflated.get(), &inflatedLength, block.get(), uLong(blockLength)) != Z_OK
                || int64_t(inflatedLength) != decodedSize)
                return 0;
            block = std::move(inflated);
            blockLength = int32_t(decodedSize);
        }
        *frameId = m_frameId;
        const bool comment = std::memcmp(m_frameId, "COMM", 4) == 0;
        // A comment needs an encoding byte and three language bytes; a shorter frame is reported
        // by its id alone.
        if (blockLength == 0 || (comment && blockLength < 4))
            return 1;
        const int32_t encoding = block[0];
        const uint8_t* start = block.get() + (comment ? 4 : 1);
        const uint8_t* bodyEnd = block.get() + blockLength;
        if (encoding > 3)
            continue;
        // A body of 5 bytes asks for 5 * 6 + 2 = 32, and an empty one still gets room for the
        // terminator.
        if (!ensureTextCapacity(int64_t(bodyEnd - start) * 6 + 2))
            return 0;
        decodeText(&start, bodyEnd, encoding);
        // The first string is the description, decoded just to move start past it; the second call
        // writes from the buffer's beginning again and replaces it. The URL of a WXXX frame is in
        // encoding 0 whatever its description uses.
        if (hasTwoId3Strings(m_frameId))
            decodeText(&start, bodyEnd, m_frameId[0] == 'W' ? 0 : encoding);
        *text = m_textBuffer;
        return 1;
    }
    return 0;
}

bool endsWithId3v1(const uint8_t* data, int32_t length)
{
    return data && length >= 128 && std::memcmp(data + length - 128, "TAG", 3) == 0;
}

bool Id3Collection::collect(const uint8_t* data, int32_t length, int32_t stage, Before& before)
{
    // The state is noted before the chunk changes it, so that notifyDue can tell new tags from
    // known ones.
    before.version2Done = version2 && version2->done;
    before.hadVersion1 = version1 != nullptr;
    if ((stage == kStageStreamChunk || stage == kStageComplete) && !before.version2Done) {
        if (!version2 && data && length > 9) {
            Id3Reader reader;
            // The result is ignored, since 0 is normal for a first chunk shorter than the tag;
            // end() already gives the size to wait for.
            reader.beginTag(data, length);
            if (reader.end() >= 0 && reader.majorVersion() >= 3) {
                version2 = std::make_unique<Version2>();
                version2->expected = reader.end();
            }
        }
        if (version2 && !version2->full()) {
            // Bytes after the tag are not kept: with 1000 expected, two chunks of 600 add 600 and
            // then 400.
            const int32_t taken = std::min(std::max(length, 0), version2->expected - version2->received);
            if (taken > 0) {
                version2->bytes.insert(version2->bytes.end(), data, data + taken);
                version2->received += taken;
            }
            if (!version2->full())
                return false;
        }
    }
    if ((stage == kStageComplete || stage == kStageStreamTail) && length > 127 && endsWithId3v1(data, length)) {
        if (!version1)
            version1.reset(new uint8_t[128]);
        std::memcpy(version1.get(), data + length - 128, 128);
    }
    return true;
}

bool Id3Collection::notifyDue(const Before& before, const uint8_t* characterData, int32_t characterLength)
{
    int32_t parsed = -1;
    int32_t major = 0;
    bool characterVersion1 = false;
    if (characterData && characterLength > 127) {
        Id3Reader reader;
        parsed = reader.beginTag(characterData, characterLength);
        major = reader.majorVersion();
        characterVersion1 = endsWithId3v1(characterData, characterLength);
    }
    // The gathered tag takes the place of what the character data gave. It is marked done before
    // the returns below, so a call that is due for the version 1 tag settles this one too.
    if (version2 && version2->full()) {
        Id3Reader reader;
        parsed = reader.beginTag(version2->bytes.data(), version2->received);
        major = reader.majorVersion();
        if (parsed > 0)
            version2->done = true;
    }
    if ((characterVersion1 || version1) && !before.hadVersion1)
        return true;
    // The snapshot is tested because done may have been set just above; the current flag would
    // suppress the first notice.
    return !before.version2Done && parsed > 0 && major > 2;
}

size_t trimmedId3Length(const char* text, size_t length)
{
    // The text "ab" followed by two spaces goes from length 4 to 2, and text of blanks alone gives
    // 0.
    while (length > 0) {
        const char c = text[length - 1];
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ')
            break;
        --length;
    }
    return length;
}

void trimId3Text(char* text)
{
    if (text)
        text[trimmedId3Length(text, std::strlen(text))] = 0;
}

} // namespace tapestry
