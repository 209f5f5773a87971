/*
 * Checks the functions that read ID3 tags directly from a buffer, first on MP3 files made by
 * ffmpeg and then on tags assembled by hand. The made files show that real tags are understood;
 * the assembled ones reach cases such as a damaged size. Hand-made tags pass from latin1 or raw
 * bytes into tag, then through readId3v2Frames, and byId turns the result into a map where order
 * does not matter.
 */
#include "runtime/media/Id3Tags.h"

#include "tests/runtime/media/Mp3Fixtures.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// Seven bits go into each byte: 200 is 1 * 128 + 72 and becomes {0, 0, 1, 72}. Values must fit in
// 28 bits.
std::vector<uint8_t> synchsafeBytes(uint32_t v)
{
    return { uint8_t((v >> 21) & 0x7F), uint8_t((v >> 14) & 0x7F), uint8_t((v >> 7) & 0x7F), uint8_t(v & 0x7F) };
}

// A tag of the given version holding the frames (id, body), sizes written as that version writes
// them.
std::vector<uint8_t> tag(int major, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& frames)
{
    std::vector<uint8_t> body;
    for (const auto& [id, content] : frames) {
        body.insert(body.end(), id.begin(), id.end());
        const uint32_t n = uint32_t(content.size());
        const std::vector<uint8_t> size = major == 4
            ? synchsafeBytes(n)
            : std::vector<uint8_t> { uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n) };
        body.insert(body.end(), size.begin(), size.end());
        // Both flag bytes are zero, so these frames are never compressed, encrypted or otherwise
        // marked.
        body.insert(body.end(), { 0, 0 });
        body.insert(body.end(), content.begin(), content.end());
    }
    std::vector<uint8_t> out = { 'I', 'D', '3', uint8_t(major), 0, 0 };
    // The header can only be finished once every frame is in the body, since its size field covers
    // them all but not the header itself.
    const std::vector<uint8_t> size = synchsafeBytes(uint32_t(body.size()));
    out.insert(out.end(), size.begin(), size.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The leading 0 is the encoding byte for ISO-8859-1, so a text of four characters gives a body of
// five.
std::vector<uint8_t> latin1(const std::string& text)
{
    std::vector<uint8_t> out = { 0 };
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// A repeated id keeps only its last text. A missing one makes at() throw, which fails the test.
std::map<std::string, std::string> byId(const std::vector<Id3Frame>& frames)
{
    std::map<std::string, std::string> out;
    for (const Id3Frame& f : frames)
        out[f.id] = f.text;
    return out;
}

TEST(Id3Tags, ReadsTheTagsFfmpegWrites)
{
    for (int version : { 3, 4 }) {
        // An empty result means that no file could be made. The skip leaves the whole test, so the
        // ID3v1 checks further down do not run either.
        const std::vector<uint8_t> file = mp3test::makeMp3({ 44100, 2, 0.2, 128, version });
        if (file.empty())
            GTEST_SKIP() << "ffmpeg with an MP3 encoder is needed";
        Id3v2Header header;
        ASSERT_EQ(readId3v2Header(file.data(), int32_t(file.size()), header), Id3Header::kComplete);
        EXPECT_EQ(header.major, version);
        // The first frame follows the tag.
        EXPECT_EQ(file[size_t(header.tagSize)], 0xFF);
        // tagSize includes the ten header bytes, so one byte less than that is the longest input
        // that is still incomplete.
        EXPECT_EQ(readId3v2Header(file.data(), header.tagSize - 1, header), Id3Header::kIncomplete);
        const auto frames = byId(readId3v2Frames(file.data(), int32_t(file.size())));
        EXPECT_EQ(frames.at("TIT2"), "Tone") << version;
        EXPECT_EQ(frames.at("TPE1"), "Tester");
        EXPECT_EQ(frames.at("TALB"), "Fixtures");
        // The year has a different frame id in each version.
        EXPECT_EQ(frames.at(version == 3 ? "TYER" : "TDRC"), "2024");
    }
    const std::vector<uint8_t> tail = mp3test::makeMp3({ 44100, 1, 0.5, 96, 0, true });
    Id3v1Tag v1;
    // The ID3v1 tag takes up the last 128 bytes of the file, so the length passed decides where it
    // is looked for. Track and genre come back as decimal text. The 127 bytes tried at the end
    // cannot hold such a tag.
    ASSERT_TRUE(readId3v1(tail.data(), int32_t(tail.size()), v1));
    EXPECT_EQ(v1.songName, "Tone");
    EXPECT_EQ(v1.artist, "Tester");
    EXPECT_EQ(v1.album, "Fixtures");
    EXPECT_EQ(v1.year, "2024");
    EXPECT_EQ(v1.comment, "Comment");
    EXPECT_EQ(v1.track, "7");
    EXPECT_EQ(v1.genre, "12");
    EXPECT_FALSE(readId3v1(tail.data(), 127, v1));
}

TEST(Id3Tags, ChecksEveryFrameSizeAgainstTheTag)
{
    // A v2.4 text of 200 bytes: its synchsafe size read as plain would be 328.
    const std::string longText(199, 'x');
    // The tag is built twice, once for its data and once for its length, and both builds are
    // identical. Each temporary lives until the end of the full expression, so the pointer stays
    // valid during the call.
    const auto v4 = byId(readId3v2Frames(tag(4, { { "TIT2", latin1(longText) }, { "TPE1", latin1("A") } }).data(),
        int32_t(tag(4, { { "TIT2", latin1(longText) }, { "TPE1", latin1("A") } }).size())));
    EXPECT_EQ(v4.at("TIT2"), longText);
    EXPECT_EQ(v4.at("TPE1"), "A");

    // A frame whose size runs past the tag ends the reading there.
    std::vector<uint8_t> bad = tag(3, { { "TIT2", latin1("Song") }, { "TALB", latin1("Album") } });
    // Skips the tag header (10), the first frame's header (10) and body (5), then 7 bytes to the
    // last size byte of TALB. Its size goes from 6 to 127, far more than the 6 bytes left.
    bad[10 + 10 + 5 + 7] = 0x7F;
    const auto cut = readId3v2Frames(bad.data(), int32_t(bad.size()));
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].text, "Song");

    // Comments, URLs and UTF-16 texts; a version 2 tag gives nothing.
    std::vector<uint8_t> comment = { 1, 'e', 'n', 'g', 0xFF, 0xFE, 0, 0, 0xFF, 0xFE, 'h', 0, 0xE9, 0, 0, 0 };
    // The comment has an empty UTF-16 description, just a mark and two zeros, before its marked
    // text. WOAR has no encoding byte, so its text starts at the first byte. TRCK is UTF-16
    // without a mark or a terminator, and ends with its frame.
    const auto mixed = readId3v2Frames(
        tag(3, { { "COMM", comment }, { "WOAR", { 'h', 't', 't', 'p' } }, { "TRCK", { 2, 0, '3' } } }).data(),
        int32_t(tag(3, { { "COMM", comment }, { "WOAR", { 'h', 't', 't', 'p' } }, { "TRCK", { 2, 0, '3' } } }).size()));
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_EQ(mixed[0].text, "h\xC3\xA9");
    EXPECT_EQ(mixed[1].text, "http");
    EXPECT_EQ(mixed[2].text, "3");
    EXPECT_TRUE(readId3v2Frames(tag(2, { { "TIT2", latin1("Old") } }).data(), 30).empty());
}

} // namespace
} // namespace tapestry
