/*
 * Checks the AMF0 script payloads built from an MP4 file: its metadata, timed text samples and XMP
 * packet. The tests assemble a file in memory, or have ffmpeg make one, run the parser or the
 * scanner over it, and walk the resulting payload with a small AMF0 reader. That reader has a
 * single cursor, so values must be consumed in stream order, nested ones included. Properties are
 * kept as a list of pairs rather than a map, so a test can check their order as well as their
 * values.
 */
#include "Mp4Fixtures.h"

#include "runtime/media/Mp4ScriptData.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using mp4test::box;
using mp4test::Bytes;
using mp4test::concat;
using mp4test::ftyp;
using mp4test::fullBox;
using mp4test::mp4aEntry;
using mp4test::mvhd;
using mp4test::put;
using mp4test::track;
using mp4test::VectorSource;

// The top-level properties of an AMF0 payload, values as text where they are numbers or strings.
struct Amf0Reader {
    // Held by reference, so the payload must outlive the reader.
    const Bytes& bytes;
    // Cursor shared by all the methods. A test may start it in mid payload to read one value,
    // provided it lands on a type marker.
    size_t at = 0;

    // Reads n bytes as a big-endian number, n being at most 4: the bytes 01 02 give 0x0102 = 258.
    uint32_t u(int32_t n)
    {
        uint32_t v = 0;
        for (int32_t i = 0; i < n; ++i)
            v = (v << 8) | bytes.at(at++);
        return v;
    }
    std::string raw(size_t n)
    {
        std::string s(bytes.begin() + long(at), bytes.begin() + long(at + n));
        at += n;
        return s;
    }
    std::string value()
    {
        uint8_t marker = bytes.at(at++);
        switch (marker) {
        case 0x00: {
            uint64_t bits = (uint64_t(u(4)) << 32) | u(4);
            double d;
            std::memcpy(&d, &bits, 8);
            char text[64];
            // This format drops trailing zeros, so 64.0 reads as "64" and tests can compare
            // numbers as short text.
            std::snprintf(text, sizeof text, "%.15g", d);
            return text;
        }
        case 0x02:
            return raw(u(2));
        case 0x0C:
            return raw(u(4));
        case 0x03:
            // Nested properties are read only to move the cursor past them. Their contents are
            // dropped and "{}" stands in for the object.
            properties();
            return "{}";
        case 0x08:
            // The array's entry count is skipped, because the list ends at its end marker just as
            // a plain object's does.
            u(4);
            properties();
            return "{}";
        case 0x0A: {
            uint32_t n = u(4);
            std::string out = "[";
            for (uint32_t i = 0; i < n; ++i)
                out += value() + ",";
            return out + "]";
        }
        default:
            ADD_FAILURE() << "marker " << int(marker);
            // The length of an unknown value is unknown too, so the cursor goes to the end rather
            // than reading on out of step.
            at = bytes.size();
            return "?";
        }
    }
    std::vector<std::pair<std::string, std::string>> properties()
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (;;) {
            // Keys carry a 16-bit length and no type marker. An empty key followed by byte 0x09
            // closes the list.
            std::string key = raw(u(2));
            if (key.empty()) {
                EXPECT_EQ(bytes.at(at++), 0x09);
                return out;
            }
            std::string v = value();
            out.emplace_back(key, v);
        }
    }
    // The handler name and the properties of its associative array.
    std::vector<std::pair<std::string, std::string>> payload(std::string& handler)
    {
        handler = value();
        EXPECT_EQ(bytes.at(at++), 0x08);
        u(4);
        return properties();
    }
};

std::vector<std::string> keys(const std::vector<std::pair<std::string, std::string>>& properties)
{
    std::vector<std::string> out;
    for (const auto& p : properties)
        out.push_back(p.first);
    return out;
}

// The first match wins. The text for an absent key makes a failed comparison show that the
// property was missing, not empty.
std::string valueOf(const std::vector<std::pair<std::string, std::string>>& properties, const std::string& key)
{
    for (const auto& p : properties)
        if (p.first == key)
            return p.second;
    return "<missing>";
}

TEST(Mp4ScriptData, OnMetaDataOfAnAvcAndAacFileListsItsPropertiesInOrder)
{
    const std::string path = mp4test::makeMedia("meta.mp4",
        "-f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=22050 -t 2 -c:v libx264 "
        "-preset ultrafast -g 5 -c:a aac");
    if (path.empty())
        GTEST_SKIP() << "ffmpeg is missing";
    Bytes bytes = mp4test::readFile(path);
    VectorSource source(bytes);
    Mp4Parser parser;
    ASSERT_TRUE(parser.parse(source, nullptr, int64_t(bytes.size())));
    for (bool amf3 : { false, true }) {
        Bytes payload = buildOnMetaData(parser, amf3);
        Amf0Reader reader { payload };
        if (amf3) {
            // The AMF3 variant differs by one leading zero byte. Stepping over it lets the same
            // AMF0 reader handle the rest.
            EXPECT_EQ(payload[reader.at++], 0);
        }
        std::string handler;
        auto properties = reader.payload(handler);
        EXPECT_EQ(handler, "onMetaData");
        // The cursor must end exactly at the payload's size, which rules out trailing bytes after
        // the end marker.
        EXPECT_EQ(reader.at, payload.size());
        std::vector<std::string> expected { "duration", "moovposition", "width", "height", "videocodecid",
            "audiocodecid", "avcprofile", "avclevel", "aacaot", "videoframerate", "seekpoints", "audiosamplerate",
            "audiochannels", "tags", "trackinfo" };
        EXPECT_EQ(keys(properties), expected);
        EXPECT_EQ(valueOf(properties, "videocodecid"), "avc1");
        EXPECT_EQ(valueOf(properties, "audiocodecid"), "mp4a");
        EXPECT_EQ(valueOf(properties, "width"), "64");
        EXPECT_EQ(valueOf(properties, "videoframerate"), "10");
        EXPECT_EQ(valueOf(properties, "aacaot"), "2");
        EXPECT_EQ(valueOf(properties, "audiosamplerate"), "22050");
        EXPECT_EQ(valueOf(properties, "moovposition"), std::to_string(parser.moovPosition));
    }
}

// A minimal AVC sample entry. The fields before the avcC box must add up to 78 bytes, since that
// is where child boxes start in a video sample entry; changing a padding size would hide avcC from
// a parser.
Bytes avc1Entry()
{
    Bytes entry(6, 0);
    put(entry, 1, 2);
    entry.resize(entry.size() + 16, 0);
    put(entry, 32, 2);
    put(entry, 24, 2);
    put(entry, 0x00480000, 4);
    put(entry, 0x00480000, 4);
    put(entry, 0, 4);
    put(entry, 1, 2);
    entry.resize(entry.size() + 32, 0);
    put(entry, 0x18, 2);
    put(entry, 0xFFFF, 2);
    put(entry, box("avcC", Bytes { 1, 66, 0, 30, 0xFF, 0xE0, 0 }));
    return box("avc1", entry);
}

TEST(Mp4ScriptData, SeekPointsTagsAndTextValues)
{
    // The sync sample table: a count of 2, then sample numbers 1 and 2. Numbering starts at 1, so
    // these are the first two of the track's three samples.
    Bytes stss;
    put(stss, 2, 4);
    put(stss, 1, 4);
    put(stss, 2, 4);
    Bytes video = track(avc1Entry(), { 10, 10, 10 }, 3, 64, 1001, 3000, fullBox("stss", 0, stss));
    Bytes english;
    // The language packs three letters of 5 bits, each less 0x60: e=5, n=14, g=7 gives 5<<10 |
    // 14<<5 | 7 = 0x15C7. The 0x55C4 below is "und" in the same way.
    put(english, 0x15C7, 2);
    put(english, "Someone");
    Bytes utf16;
    put(utf16, 0x55C4, 2);
    // The byte order mark FE FF announces big-endian UTF-16; the two units after it are "A" and
    // "B".
    put(utf16, Bytes { 0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42 });
    Bytes udta = box("udta", concat({ fullBox("cprt", 0, english), fullBox("titl", 0, utf16) }));
    Bytes file = concat({ ftyp(), box("moov", concat({ mvhd(3000), video, udta })) });
    VectorSource source(file);
    Mp4Parser parser;
    ASSERT_TRUE(parser.parse(source, nullptr, int64_t(file.size())));
    Bytes payload = buildOnMetaData(parser, false);
    Amf0Reader reader { payload };
    std::string handler;
    auto properties = reader.payload(handler);
    // Two sync samples make two objects, each shown as "{}" by the reader.
    EXPECT_EQ(valueOf(properties, "seekpoints"), "[{},{},]");
    // Read the seek points again, field by field.
    const std::string text(payload.begin(), payload.end());
    size_t time = text.find("time");
    ASSERT_NE(time, std::string::npos);
    // Skipping the four letters of the key puts the cursor on the value's marker.
    Amf0Reader at { payload, time + 4 };
    EXPECT_EQ(at.value(), "0");
    time = text.find("time", time + 4);
    Amf0Reader second { payload, time + 4 };
    // The second sample starts after 1001 ticks of a 3000 per second clock: 1001 / 3000 = 0.33367,
    // rounded to milliseconds.
    EXPECT_EQ(second.value(), "0.334");
    EXPECT_NE(text.find("cprt-eng"), std::string::npos);
    size_t titl = text.find("titl-");
    ASSERT_NE(titl, std::string::npos);
    // The key is "titl-" plus a three-letter language, 8 characters, so the value's marker follows
    // at offset 8.
    Amf0Reader title { payload, titl + 8 };
    EXPECT_EQ(title.value(), "AB");
}

TEST(Mp4ScriptData, TimedTextSamplesBecomeOnTextData)
{
    Bytes file = concat({ ftyp(), box("moov", concat({ mvhd(1000), track(mp4aEntry(2, 4, 2), { 5 }, 1, 40, 1024) })) });
    VectorSource source(file);
    Mp4Parser parser;
    ASSERT_TRUE(parser.parse(source, nullptr, int64_t(file.size())));
    // A text sample is a 16-bit length, the text itself, then optional modifier boxes.
    Bytes sample;
    put(sample, 5, 2);
    put(sample, "hello");
    Bytes styl;
    put(styl, 1, 2);
    put(styl, 0, 2);
    put(styl, 5, 2);
    put(styl, 1, 2);
    put(styl, 1, 1);
    put(styl, 18, 1);
    put(styl, 0xFF0000FF, 4);
    put(sample, box("styl", styl));
    Bytes drpo;
    // 0xFFFE is -2 as a signed 16-bit offset; the check on dropshadowoffsetx fails if it is read
    // as 65534.
    put(drpo, 0xFFFE, 2);
    put(drpo, 3, 2);
    put(sample, box("drpo", drpo));
    // A box that claims more than the sample holds ends the list after its fields.
    put(sample, Bytes { 0x7F, 0xFF, 0xFF, 0xFF, 't', 'w', 'r', 'p', 1 });
    Bytes payload = buildOnTextData(parser, false, 0, sample.data(), uint32_t(sample.size()));
    Amf0Reader reader { payload };
    std::string handler;
    auto properties = reader.payload(handler);
    EXPECT_EQ(handler, "onTextData");
    std::vector<std::string> expected { "trackid", "text", "style", "dropshadowoffsetx", "dropshadowoffsety",
        "wrapflag" };
    EXPECT_EQ(keys(properties), expected);
    EXPECT_EQ(valueOf(properties, "text"), "hello");
    EXPECT_EQ(valueOf(properties, "dropshadowoffsetx"), "-2");
    // The file has one track, so index 1 names none and the payload comes back empty.
    EXPECT_TRUE(buildOnTextData(parser, false, 1, sample.data(), uint32_t(sample.size())).empty());
}

TEST(Mp4ScriptData, TheXmpPacketIsFoundBeforeTheMediaDataOnly)
{
    const Bytes xmpType { 0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8, 0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF,
        0xAC };
    // A uuid box begins with its 16-byte type; the packet text is what follows it.
    Bytes uuid = box("uuid", concat({ xmpType, Bytes { '<', 'x', '/', '>' } }));
    Bytes moov = box("moov", mvhd(1000));
    Bytes mdat = box("mdat", Bytes(32, 0));
    struct Case {
        Bytes file;
        bool found;
    };
    const Case cases[] = {
        { concat({ ftyp(), moov, uuid, mdat }), true },
        { concat({ ftyp(), uuid, moov, mdat }), true },
        { concat({ ftyp(), moov, mdat, uuid }), false },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        VectorSource source(cases[i].file);
        XmpScanner scanner;
        EXPECT_EQ(scanner.scan(source, nullptr, int64_t(cases[i].file.size())), cases[i].found) << i;
        if (!cases[i].found) {
            // Reaching the media data settles the search, so done is set although no packet was
            // found.
            EXPECT_TRUE(scanner.done) << i;
            continue;
        }
        Bytes payload = buildOnXmpData(scanner, false);
        Amf0Reader reader { payload };
        std::string handler;
        auto properties = reader.payload(handler);
        EXPECT_EQ(handler, "onXMPData");
        EXPECT_EQ(valueOf(properties, "data"), "<x/>") << i;
    }
    // A packet box not yet complete in a download waits.
    Bytes file = concat({ ftyp(), moov, uuid, mdat });
    // The uuid box takes 8 + 16 + 4 = 28 bytes, and only 20 of them are available here. The scan
    // must leave done unset so that it can be tried again with more data.
    VectorSource partial(file, int64_t(ftyp().size() + moov.size() + 20));
    XmpScanner scanner;
    EXPECT_FALSE(scanner.scan(partial, nullptr, int64_t(file.size())));
    EXPECT_FALSE(scanner.done);
}

} // namespace
} // namespace tapestry
