/*
 * Turns ID3 tags held whole in memory into owned strings, with no state kept between calls.
 * readId3v2Frames first asks readId3v2Header whether the tag is complete, copies its body, undoes
 * version 3 unsynchronisation, steps over an extended header and walks the frames, handing those
 * not hidden by their flags to frameText, which takes the string out with readString. readId3v1
 * stands apart and looks at the last 128 bytes. A bad frame header ends the walk, and the frames
 * found before it are still returned.
 */
#include "runtime/media/Id3Tags.h"

#include "runtime/foundation/containers/CodePages.h"
#include "runtime/media/Id3Reader.h"

#include <cstring>

namespace tapestry {

namespace {

constexpr int32_t kHeaderBytes = 10;

// Seven bits of each byte count, so 00 00 02 01 gives 257 and the result stays below 2^28, which
// keeps the tag size within int32_t.
uint32_t synchsafe(const uint8_t* p)
{
    return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}

uint32_t plain(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// One string of the given ID3 encoding from [p, end), up to its terminator; `p` moves past it.
std::string readString(const uint8_t*& p, const uint8_t* end, int encoding)
{
    std::string out;
    if (encoding == 1 || encoding == 2) {
        // Without a byte order mark encoding 1 is read as little endian, and no bytes are consumed
        // for the mark.
        bool bigEndian = encoding == 2;
        if (encoding == 1 && end - p >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
            bigEndian = p[0] == 0xFE;
            p += 2;
        }
        while (end - p >= 2) {
            uint32_t unit = bigEndian ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
            p += 2;
            if (unit == 0)
                return out;
            if (unit >= 0xD800 && unit < 0xDC00 && end - p >= 2) {
                const uint32_t low = bigEndian ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
                // D83D followed by DE00 joins to 0x1F600. A second unit that is not a low half is
                // not consumed, and the next turn reads it by itself.
                if (low >= 0xDC00 && low < 0xE000) {
                    p += 2;
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
            }
            appendUtf8(out, unit);
        }
        // No terminator was found; an odd last byte is dropped so that a following call sees an
        // empty string.
        p = end;
        return out;
    }
    while (p < end) {
        const uint8_t c = *p++;
        if (c == 0)
            return out;
        if (encoding == 3)
            out += char(c);
        else
            appendUtf8(out, c);
    }
    return out;
}

// The text of a frame body, or false for frames that are not read.
bool frameText(const std::string& id, const uint8_t* body, const uint8_t* end, std::string& text)
{
    if (id == "COMM") {
        if (end - body < 4)
            return false;
        const int encoding = body[0];
        const uint8_t* p = body + 4;
        // The description is read just to move p to the value; the 4 bytes before it are the
        // encoding and the language.
        readString(p, end, encoding);
        text = readString(p, end, encoding);
        return true;
    }
    if (id[0] == 'T') {
        if (end - body < 1)
            return false;
        const int encoding = body[0];
        const uint8_t* p = body + 1;
        if (id == "TXXX")
            readString(p, end, encoding);
        text = readString(p, end, encoding);
        return true;
    }
    if (id[0] == 'W') {
        // URL frames have no encoding byte except WXXX, where it covers the description alone, so
        // the URL itself is read with encoding 0.
        const uint8_t* p = body;
        if (id == "WXXX") {
            if (end - body < 1)
                return false;
            const int encoding = body[0];
            p = body + 1;
            readString(p, end, encoding);
        }
        text = readString(p, end, 0);
        return true;
    }
    return false;
}

// Zero padding after the last frame fails this test, which is how the frame walk stops there.
bool validId(const uint8_t* p)
{
    for (int i = 0; i < 4; ++i)
        if (!((p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= '0' && p[i] <= '9')))
            return false;
    return true;
}

// The v2 text of a field of the ID3v1 tag: cut at its first zero byte, trailing blanks removed,
// the bytes taken as UTF-8.
std::string v1Field(const uint8_t* p, int length)
{
    int n = 0;
    while (n < length && p[n] != 0)
        ++n;
    const char* text = reinterpret_cast<const char*>(p);
    return std::string(text, trimmedId3Length(text, size_t(n)));
}

} // namespace

Id3Header readId3v2Header(const uint8_t* data, int32_t length, Id3v2Header& header)
{
    header = Id3v2Header {};
    if (!data || length < kHeaderBytes || std::memcmp(data, "ID3", 3) != 0 || data[3] == 0xFF || data[4] == 0xFF
        || ((data[6] | data[7] | data[8] | data[9]) & 0x80))
        return Id3Header::kNone;
    header.major = data[3];
    header.revision = data[4];
    header.flags = data[5];
    // A version 4 footer adds ten bytes that the stored size leaves out: a size of 257 makes a tag
    // of 267 bytes, or 277 with a footer.
    const int64_t footer = (header.major >= 4 && (header.flags & 0x10)) ? kHeaderBytes : 0;
    header.tagSize = int32_t(int64_t(kHeaderBytes) + synchsafe(data + 6) + footer);
    return header.tagSize <= length ? Id3Header::kComplete : Id3Header::kIncomplete;
}

std::vector<Id3Frame> readId3v2Frames(const uint8_t* data, int32_t length)
{
    std::vector<Id3Frame> frames;
    Id3v2Header header;
    if (readId3v2Header(data, length, header) != Id3Header::kComplete || (header.major != 3 && header.major != 4))
        return frames;
    std::vector<uint8_t> body(
        data + kHeaderBytes, data + header.tagSize - ((header.major >= 4 && (header.flags & 0x10)) ? kHeaderBytes : 0));
    // A version 3 tag's unsynchronisation: every 0xFF 0x00 stands for 0xFF.
    if (header.major == 3 && (header.flags & 0x80)) {
        std::vector<uint8_t> plainBody;
        for (size_t i = 0; i < body.size(); ++i) {
            plainBody.push_back(body[i]);
            if (body[i] == 0xFF && i + 1 < body.size() && body[i + 1] == 0)
                ++i;
        }
        body.swap(plainBody);
    }
    const uint8_t* p = body.data();
    const uint8_t* end = p + body.size();
    if (header.flags & 0x40) {
        if (end - p < 4)
            return frames;
        // The version 3 size leaves out its own four bytes and the version 4 size counts them;
        // after this both give the distance to the first frame.
        const int64_t extended = header.major == 3 ? int64_t(plain(p)) + 4 : int64_t(synchsafe(p));
        if (extended < 4 || extended > end - p)
            return frames;
        p += extended;
    }
    while (end - p >= kHeaderBytes && validId(p)) {
        const uint32_t size = header.major == 3 ? plain(p + 4) : synchsafe(p + 4);
        const uint8_t* frameBody = p + kHeaderBytes;
        // A size that runs past the body ends the walk but keeps the earlier frames.
        if (size > uint32_t(end - frameBody))
            break;
        const std::string id(reinterpret_cast<const char*>(p), 4);
        const int flags = p[9];
        // Compressed or encrypted frames are passed over.
        const bool hidden = header.major == 3 ? (flags & 0xC0) != 0 : (flags & 0x0C) != 0;
        std::string text;
        if (!hidden && frameText(id, frameBody, frameBody + size, text))
            frames.push_back({ id, text });
        p = frameBody + size;
    }
    return frames;
}

bool readId3v1(const uint8_t* data, int32_t length, Id3v1Tag& tag)
{
    // The tag is emptied first, so a false return leaves no fields from an earlier read.
    tag = Id3v1Tag {};
    if (!data || length < 128)
        return false;
    const uint8_t* t = data + length - 128;
    if (std::memcmp(t, "TAG", 3) != 0)
        return false;
    tag.songName = v1Field(t + 3, 30);
    tag.artist = v1Field(t + 33, 30);
    tag.album = v1Field(t + 63, 30);
    tag.year = v1Field(t + 93, 4);
    // A zero at offset 125 means the comment has 28 bytes instead of 30, with the track number at
    // offset 126.
    if (t[125] != 0) {
        tag.comment = v1Field(t + 97, 30);
    } else {
        tag.comment = v1Field(t + 97, 28);
        tag.track = std::to_string(t[126]);
    }
    tag.genre = std::to_string(t[127]);
    return true;
}

} // namespace tapestry
