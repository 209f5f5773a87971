/*
 * Builds small ID3v2 tags byte by byte and checks what the reader, the collection and the trimming
 * function make of them. A tag grows from the inside out: a body is wrapped by frame, then by tag,
 * and each wrapper takes its size field from the bytes it is handed. The result mostly goes
 * through frames or only, which call beginTag first and then nextFrame until it gives zero. The
 * collection tests instead pass pieces of one buffer through feed, with state building up in the
 * collection from call to call.
 */
#include "runtime/media/Id3Reader.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace tapestry {
namespace {

using Bytes = std::vector<uint8_t>;

// Spreads the low 28 bits over four bytes, seven bits each, so the top bit of every byte stays
// clear. 1990 is 15 * 128 + 70 and becomes {0, 0, 15, 70}. Bits above the 28th are dropped.
Bytes synchsafe(uint32_t v)
{
    return { uint8_t((v >> 21) & 0x7F), uint8_t((v >> 14) & 0x7F), uint8_t((v >> 7) & 0x7F), uint8_t(v & 0x7F) };
}
// Uses all eight bits of each byte, so 1990 becomes {0, 0, 7, 0xC6}. Sizes below 128 come out the
// same as from synchsafe.
Bytes bigEndian(uint32_t v) { return { uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v) }; }

// The left side is taken by value and extended, which lets a chain of pieces be written in file
// order without changing any named operand.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A frame of the version: id, size as the version writes it, the two flag bytes, the body (with
// extra header bytes already in it when the flags ask for them).
Bytes frame(int major, const std::string& id, const Bytes& body, uint8_t status = 0, uint8_t format = 0)
{
    // The size counts the body alone, not the ten header bytes, and includes any extra header
    // bytes placed in front of the text.
    const uint32_t n = uint32_t(body.size());
    return text(id) + (major == 4 ? synchsafe(n) : bigEndian(n)) + Bytes { status, format } + body;
}

// The size written is that of the frames without the tag's own ten-byte header. Padding or an
// extended header has to be part of the frames argument to be counted.
Bytes tag(int major, const Bytes& frames, uint8_t flags = 0)
{
    return Bytes { 'I', 'D', '3', uint8_t(major), 0, flags } + synchsafe(uint32_t(frames.size())) + frames;
}

// Every frame of the tag as (id, text).
std::vector<std::pair<std::string, std::string>> frames(const Bytes& data)
{
    std::vector<std::pair<std::string, std::string>> out;
    Id3Reader reader;
    // Incomplete (0) and unsupported (-1) tags both give an empty list here; tests that must tell
    // them apart call beginTag themselves.
    if (reader.beginTag(data.data(), int32_t(data.size())) <= 0)
        return out;
    const char* id = nullptr;
    // Starts as an empty string rather than null because nextFrame can report a frame without
    // setting the value, and the pair below is built from it.
    const char* value = "";
    while (reader.nextFrame(&id, &value))
        out.emplace_back(id, value);
    return out;
}

// Gives the text of the single frame. With any other count it gives a text such as "<2 frames>",
// so a failed comparison shows how many were read.
std::string only(const Bytes& data)
{
    auto all = frames(data);
    return all.size() == 1 ? all[0].second : "<" + std::to_string(all.size()) + " frames>";
}

TEST(Id3Reader, HeadersGiveTheTagSizeZeroWhileIncompleteAndMinusOneWhenUnsupported)
{
    const Bytes body(1990, 0);
    const Bytes whole = tag(3, body);
    Id3Reader reader;
    EXPECT_EQ(reader.beginTag(whole.data(), int32_t(whole.size())), 2000);
    EXPECT_EQ(reader.beginTag(whole.data(), 1000), 0) << "the tag is longer than the bytes given";
    // The end comes from the header alone, 10 + 1990, although only 1000 bytes were given in the
    // last call.
    EXPECT_EQ(reader.end(), 2000);

    struct Row {
        Bytes data;
        int32_t result;
        int32_t end;
    };
    // A refused tag can still have an end: with a full header, an unsupported version or flag
    // gives -1 while end() is 10, the header plus a body of 0. Three bytes of header, or other
    // letters at the start, give -1 for both. In version 3 the flag 0x01 is refused and 0xD0
    // passes.
    const Row rows[] = {
        { text("ID3"), -1, -1 },
        { text("XYZ") + Bytes(10, 0), -1, -1 },
        { Bytes { 'I', 'D', '3', 5, 0, 0, 0, 0, 0, 0 }, -1, 10 },
        { Bytes { 'I', 'D', '3', 3, 0, 0x01, 0, 0, 0, 0 }, -1, 10 },
        { Bytes { 'I', 'D', '3', 3, 0, 0xD0, 0, 0, 0, 0 }, 10, 10 },
    };
    // One reader serves all the rows, so each beginTag has to replace what the call before it left
    // behind.
    for (const Row& row : rows) {
        EXPECT_EQ(reader.beginTag(row.data.data(), int32_t(row.data.size())), row.result);
        EXPECT_EQ(reader.end(), row.end);
    }

    // Version 2 passes the header, but its three-character frames are not read.
    const Bytes v2 = tag(2, text("TT2") + Bytes { 0, 0, 5, 0 } + text("Song"));
    EXPECT_GT(reader.beginTag(v2.data(), int32_t(v2.size())), 0);
    const char* id = nullptr;
    const char* value = nullptr;
    EXPECT_EQ(reader.nextFrame(&id, &value), 0);
}

TEST(Id3Reader, DecodesTheFourEncodingsIntoUtf8)
{
    struct Row {
        const char* name;
        Bytes body;
        std::string expected;
    };
    // The first body byte picks the encoding, 0 to 3. The pair D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, four bytes in UTF-8. In the unmarked UTF-16 and the UTF-8 rows the
    // text stops at its zero terminator, so the 'x' after it must not appear.
    const Row rows[] = {
        { "UTF-16 little-endian mark", Bytes { 1, 0xFF, 0xFE, 'S', 0, 'o', 0, 'n', 0, 'g', 0 }, "Song" },
        { "UTF-16 big-endian mark", Bytes { 1, 0xFE, 0xFF, 0, 'S', 0, 'o', 0, 'n', 0, 'g' }, "Song" },
        { "UTF-16 without mark", Bytes { 2, 0, 'S', 0, 'o', 0, 'n', 0, 'g', 0, 0, 0, 'x' }, "Song" },
        { "ISO-8859-1", Bytes { 0, 'c', 0xE9 }, "c\xC3\xA9" },
        { "UTF-8 copied", Bytes { 3, 0xE2, 0x82, 0xAC, 0, 'x' }, "\xE2\x82\xAC" },
        { "a surrogate pair", Bytes { 2, 0xD8, 0x3D, 0xDE, 0x00 }, "\xF0\x9F\x98\x80" },
        { "a high surrogate before a plain unit drops both", Bytes { 2, 0xD8, 0x3D, 0, 'a', 0, 'b' }, "b" },
        { "a lone low surrogate is a code point", Bytes { 2, 0xDC, 0x00 }, "\xED\xB0\x80" },
    };
    // These bodies are shorter than 128 bytes, so their size fields are equal in both versions and
    // only the version byte in the tag differs.
    for (const Row& row : rows)
        for (int major : { 3, 4 })
            EXPECT_EQ(only(tag(major, frame(major, "TIT2", row.body))), row.expected) << row.name << " v" << major;
}

TEST(Id3Reader, TwoStringFramesGiveTheirValue)
{
    // The body is the encoding byte, three language characters, a zero-terminated description and
    // then the value. TXXX below has the same layout without the language.
    EXPECT_EQ(
        only(tag(3, frame(3, "COMM", Bytes { 0 } + text("eng") + text("d") + Bytes { 0 } + text("hello")))), "hello");
    EXPECT_EQ(only(tag(4, frame(4, "TXXX", Bytes { 0 } + text("desc") + Bytes { 0 } + text("value")))), "value");
    // A user-defined URL is ISO-8859-1 whatever its encoding byte says.
    const Bytes wxxx = Bytes { 1, 0xFF, 0xFE, 'd', 0, 0, 0 } + text("http://a/\xE9");
    // The encoding byte still governs the description: it is UTF-16 and ends with two zero bytes,
    // after which 0xE9 is read as one ISO-8859-1 character.
    EXPECT_EQ(only(tag(3, frame(3, "WXXX", wxxx))), "http://a/\xC3\xA9");
    // A comment too short for its language code gives the id with the text left as it was.
    const Bytes shortComment = tag(3, frame(3, "COMM", Bytes { 0, 'e', 'n' }));
    // Driven by hand because frames starts with an empty value, which could not show whether the
    // reader left the pointer alone or set it to an empty text.
    Id3Reader reader;
    ASSERT_GT(reader.beginTag(shortComment.data(), int32_t(shortComment.size())), 0);
    const char* id = nullptr;
    const char* value = "kept";
    ASSERT_EQ(reader.nextFrame(&id, &value), 1);
    EXPECT_STREQ(id, "COMM");
    EXPECT_STREQ(value, "kept");
}

TEST(Id3Reader, SkipsFramesItDoesNotDecodeAndStopsAtPaddingOrOverlongSizes)
{
    const Bytes keep = frame(3, "TALB", Bytes { 0 } + text("Album"));
    struct Row {
        const char* name;
        Bytes tagBytes;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // Where the doubtful frame comes first, finding TALB proves that the reader stepped over it by
    // its size and went on. Where keep comes first, the row proves that reading stopped: the
    // padding row holds TALB twice and must give it once, and the size of 500 reaches past the
    // tag's end.
    const Row rows[] = {
        { "not a text frame", tag(3, frame(3, "APIC", Bytes(8, 1)) + keep), { { "TALB", "Album" } } },
        { "an unknown encoding", tag(3, frame(3, "TIT2", Bytes { 7, 'x' }) + keep), { { "TALB", "Album" } } },
        { "encrypted (v3)", tag(3, frame(3, "TIT2", Bytes { 9, 0, 'x' }, 0, 0x40) + keep), { { "TALB", "Album" } } },
        { "unknown flags (v3)", tag(3, frame(3, "TIT2", Bytes { 0, 'x' }, 0, 0x01) + keep), { { "TALB", "Album" } } },
        { "encrypted (v4)", tag(4, frame(4, "TIT2", Bytes { 9, 0, 'x' }, 0, 0x04) + frame(4, "TALB", Bytes { 0, 'A' })),
            { { "TALB", "A" } } },
        { "padding ends the list", tag(3, keep + Bytes(20, 0) + keep), { { "TALB", "Album" } } },
        { "a size past the end ends the list", tag(3, keep + text("TIT2") + bigEndian(500) + Bytes { 0, 0, 0, 'x' }),
            { { "TALB", "Album" } } },
        { "an empty frame is passed over", tag(3, frame(3, "TIT2", {}) + keep), { { "TALB", "Album" } } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(frames(row.tagBytes), row.expected) << row.name;
}

TEST(Id3Reader, UnsynchronisationDropsTheZeroAfterFF)
{
    // The tag's flag (v3 and v4) and a v4 frame's own flag.
    const Bytes body = Bytes { 3, 'a', 0xFF, 0x00, 0xE0, 'b' };
    // Encoding 3 copies bytes as they are, so FF 00 E0 arrives as FF E0. The frame size of 6
    // counts the stored bytes with the zero still among them. The literal is split because a 'b'
    // directly after \xE0 would be taken as another hex digit.
    EXPECT_EQ(only(tag(3, frame(3, "TIT2", body), 0x80)),
        "a\xFF\xE0"
        "b");
    EXPECT_EQ(only(tag(4, frame(4, "TIT2", body), 0x80)),
        "a\xFF\xE0"
        "b");
    EXPECT_EQ(only(tag(4, frame(4, "TIT2", body, 0, 0x02))),
        "a\xFF\xE0"
        "b");
    EXPECT_EQ(only(tag(4, frame(4, "TIT2", body))), std::string("a\xFF", 2)) << "without it, the zero ends the text";
}

TEST(Id3Reader, ExtendedHeadersAreSkipped)
{
    const Bytes keep = frame(3, "TIT2", Bytes { 0 } + text("T"));
    // v3: the size does not count itself; v4: a synchsafe size that does.
    EXPECT_EQ(only(tag(3, bigEndian(6) + Bytes(6, 0xAA) + keep, 0x40)), "T");
    // The size of 6 covers its own four bytes and the two after it, so 6 bytes are skipped,
    // against 4 + 6 = 10 in the version 3 case. Mixing up the rules would start the frame list at
    // the wrong byte.
    EXPECT_EQ(only(tag(4, synchsafe(6) + Bytes { 1, 0 } + frame(4, "TIT2", Bytes { 0 } + text("T")), 0x40)), "T");
}

Bytes deflated(const Bytes& plain)
{
    // compressBound gives room for the worst case, and compress then sets length to the bytes
    // really written. The resize matters because frame takes its size from the vector.
    uLongf length = compressBound(uLong(plain.size()));
    Bytes out(length);
    compress(out.data(), &length, plain.data(), uLong(plain.size()));
    out.resize(length);
    return out;
}

TEST(Id3Reader, CompressedFramesAreInflatedToTheirStatedSize)
{
    const Bytes plain = Bytes { 0 } + text("Compressed title");
    const Bytes packed = deflated(plain);
    const uint32_t n = uint32_t(plain.size());
    // The inflated size, 17 with the encoding byte, precedes the packed data. Version 3 writes it
    // in plain big-endian form under flag 0x80; version 4 writes it synchsafe, with 0x08 for
    // compression and 0x01 for the stated length.
    EXPECT_EQ(only(tag(3, frame(3, "TIT2", bigEndian(n) + packed, 0, 0x80))), "Compressed title");
    EXPECT_EQ(only(tag(4, frame(4, "TIT2", synchsafe(n) + packed, 0, 0x09))), "Compressed title");

    // A stated size other than what inflates, a size the bytes cannot reach and damaged data end the
    // list (nothing of the claimed size is made for the second).
    EXPECT_TRUE(frames(tag(3, frame(3, "TIT2", bigEndian(n + 1) + packed, 0, 0x80))).empty());
    EXPECT_TRUE(frames(tag(3, frame(3, "TIT2", bigEndian(0x7FFFFFF0) + packed, 0, 0x80))).empty());
    // A zlib stream needs 8 in the low four bits of its first byte, so 0x55 fails at once.
    EXPECT_TRUE(frames(tag(3, frame(3, "TIT2", bigEndian(n) + Bytes(packed.size(), 0x55), 0, 0x80))).empty());
}

// A sound's collection as its loading services feed it: the notifications it asks for, one call each.
std::vector<bool> feed(
    Id3Collection& collection, const Bytes& data, const std::vector<std::pair<int32_t, int32_t>>& calls)
{
    std::vector<bool> notified;
    for (auto [offset, stage] : calls) {
        Id3Collection::Before before;
        // A completion call gets the whole buffer and ignores the offset. A stream chunk starts at
        // its offset and is cut to 1000 bytes below.
        const uint8_t* chunk = stage == Id3Collection::kStageComplete ? data.data() : data.data() + offset;
        const int32_t length
            = stage == Id3Collection::kStageComplete ? int32_t(data.size()) : int32_t(data.size()) - offset;
        const int32_t piece = stage == Id3Collection::kStageStreamChunk ? std::min(length, 1000) : length;
        // Each call has its own Before, handed to collect and then to notifyDue. The second is
        // asked only when collect returned true, otherwise false is recorded.
        notified.push_back(collection.collect(chunk, piece, stage, before) && collection.notifyDue(before, nullptr, 0));
    }
    return notified;
}

TEST(Id3Collection, GathersAStreamedTagUntilItIsCompleteAndNotifiesOnce)
{
    // The header claims 2,000 bytes: the tag is 2,010 with its header, followed by audio.
    const Bytes data
        = tag(3, frame(3, "TIT2", Bytes { 0 } + text("Streamed")) + Bytes(2000 - 19, 0)) + Bytes(3000, 0x11);
    ASSERT_EQ(data.size(), 5010u);
    Id3Collection collection;
    const auto chunk = Id3Collection::kStageStreamChunk;
    // Two chunks bring 2000 bytes, ten short of the tag, so the third completes it. Only those ten
    // are counted, hence 2010 received and not 3000, and the fourth chunk is plain audio that must
    // not notify again.
    EXPECT_EQ(feed(collection, data, { { 0, chunk }, { 1000, chunk }, { 2000, chunk }, { 3000, chunk } }),
        (std::vector<bool> { false, false, true, false }));
    ASSERT_TRUE(collection.version2);
    EXPECT_EQ(collection.version2->received, 2010);
    EXPECT_TRUE(collection.version2->done);
    EXPECT_FALSE(collection.version1);
}

TEST(Id3Collection, AVersion1TrailerNotifiesOnceAtCompletion)
{
    Bytes file = Bytes(500, 0x22) + text("TAG") + Bytes(125, 0);
    Id3Collection collection;
    // The trailer is the last 128 bytes, "TAG" and 125 more. The second completion sees the same
    // file but must stay silent, as the first already kept a copy.
    EXPECT_EQ(feed(collection, file, { { 0, Id3Collection::kStageComplete }, { 0, Id3Collection::kStageComplete } }),
        (std::vector<bool> { true, false }));
    ASSERT_TRUE(collection.version1);
    EXPECT_EQ(collection.version1[0], 'T');
    // The sound's own character data counts as well, until a copy was kept.
    Id3Collection library;
    Id3Collection::Before before;
    EXPECT_TRUE(library.collect(nullptr, 0, Id3Collection::kStageStored, before));
    EXPECT_TRUE(library.notifyDue(before, file.data(), int32_t(file.size())));
    EXPECT_FALSE(library.notifyDue(before, nullptr, 0));
}

TEST(Id3Reader, TrimRemovesTrailingBlanksOnly)
{
    // Writable arrays are needed because the text is shortened in place. The leading blank stays,
    // and a text of blanks alone becomes empty.
    char padded[] = " Song \t\r\n  ";
    trimId3Text(padded);
    EXPECT_STREQ(padded, " Song");
    char empty[] = " \n";
    trimId3Text(empty);
    EXPECT_STREQ(empty, "");
}

} // namespace
} // namespace tapestry
