/*
 * Checks Mp4Parser from two sides. Movies encoded by ffmpeg are parsed, and their samples are
 * compared with ffprobe's packets or with the expected message order; these tests are skipped when
 * no file can be made. Hand-built movies carry sizes, counts and offsets that an encoder would not
 * write, to pin down limits and the invalid mark. The usual path is to wrap the bytes in a
 * VectorSource, parse with a stated file size, then drain the messages, which include
 * configuration and end markers besides the samples.
 */
#include "Mp4Fixtures.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using mp4test::box;
using mp4test::Bytes;
using mp4test::concat;
using mp4test::drain;
using mp4test::ftyp;
using mp4test::fullBox;
using mp4test::largeBox;
using mp4test::makeMedia;
using mp4test::mp4aEntry;
using mp4test::mvhd;
using mp4test::Packet;
using mp4test::put;
using mp4test::track;
using mp4test::trackOfTables;
using mp4test::VectorSource;

// Holds only the file name; the ffmpeg arguments sit at the same index of a separate array.
struct Mp4MediaCase {
    const char* name;
};

// The trailing spaces matter, since these strings are joined directly with further arguments. Ten
// frames a second make 30 frames in 3 seconds and 10 in one.
const char* const kMp4TestVideo = "-f lavfi -i testsrc=size=64x48:rate=10 ";
const char* const kMp4TestAudio = "-f lavfi -i sine=frequency=440:sample_rate=22050 ";

// Descriptors of the media kinds, per track, against ffprobe's packets of the same stream.
TEST(Mp4Parser, SamplesAndSeekPointsMatchTheProbedPackets)
{
    // A key frame at least every 7 frames gives the 30-frame video several seek points to compare.
    const std::string avcAac
        = std::string(kMp4TestVideo) + kMp4TestAudio + "-t 3 -c:v libx264 -preset ultrafast -g 7 -c:a aac";
    const Mp4MediaCase cases[] = {
        { "plain.mp4" },
        { "faststart.mp4" },
        { "bframes.mp4" },
        { "audio.m4a" },
        { "phone.3gp" },
        { "text.mp4" },
    };
    // The cue file is written in its own block so that the stream is closed, and its text on disk,
    // before ffmpeg reads it.
    const std::string subtitles = mp4test::fixtureDirectory() + "/cues.srt";
    {
        std::ofstream out(subtitles);
        out << "1\n00:00:00,200 --> 00:00:01,000\nfirst\n\n2\n00:00:01,500 --> 00:00:02,500\nsecond\n";
    }
    // Must keep the order and length of the cases above, because the loop pairs them by index.
    const std::string arguments[] = {
        avcAac + " -bf 0",
        avcAac + " -bf 0 -movflags +faststart",
        avcAac + " -bf 2",
        std::string(kMp4TestAudio) + "-t 3 -c:a aac",
        std::string(kMp4TestVideo) + kMp4TestAudio + "-t 3 -c:v libx264 -preset ultrafast -bf 0 -c:a aac -ar 16000",
        std::string(kMp4TestVideo) + kMp4TestAudio + "-i " + subtitles
            + " -t 3 -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -bf 0 -c:a aac -c:s mov_text"
              " -metadata title=Example -metadata artist=Someone",
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string path = makeMedia(cases[i].name, arguments[i]);
        if (path.empty())
            GTEST_SKIP() << "ffmpeg is missing";
        Bytes bytes = mp4test::readFile(path);
        std::vector<Packet> packets = mp4test::probePackets(path);
        ASSERT_FALSE(packets.empty());
        VectorSource source(bytes);
        Mp4Parser parser;
        ASSERT_TRUE(parser.parse(source, nullptr, int64_t(bytes.size())));
        std::vector<Mp4SampleInfo> samples = drain(parser);
        // drain stops one past the total, so this equality catches both missing and surplus
        // messages.
        EXPECT_EQ(samples.size(), parser.totalMessages);
        std::map<int32_t, std::vector<Mp4SampleInfo>> byTrack;
        for (size_t s = 0; s < samples.size(); ++s) {
            const Mp4SampleInfo& info = samples[s];
            // The end of sequence comes last, at the video's end.
            if (s > 0 && info.kind != kMp4AvcEnd) {
                // Times may step back by one millisecond between neighbouring messages, but no
                // further.
                EXPECT_GE(info.time + 1, samples[s - 1].time) << s;
            }
            // Configuration and end messages have no packet in ffprobe's list, so only real
            // samples are kept for the comparison.
            if (info.kind == kMp4Avc || info.kind == kMp4Aac || info.kind == kMp4Text)
                byTrack[info.track].push_back(info);
        }
        std::map<int32_t, std::vector<Packet>> probed;
        for (const Packet& p : packets)
            probed[p.stream].push_back(p);
        for (auto& [track, list] : byTrack) {
            SCOPED_TRACE(track);
            // The parser's track index doubles as ffprobe's stream index. A stream that was not
            // probed yields an empty list here and fails the size check below.
            const std::vector<Packet>& expected = probed[track];
            // Has to stop the test on a mismatch, since the loop below indexes both lists with the
            // same counter.
            ASSERT_EQ(list.size(), expected.size());
            const bool video = parser.tracks[size_t(track)].isVideo;
            for (size_t s = 0; s < list.size(); ++s) {
                EXPECT_EQ(list[s].offset, expected[s].pos) << s;
                EXPECT_EQ(list[s].size, expected[s].size) << s;
                // Both sides are whole milliseconds reached by separate conversions, so a
                // difference of one is accepted.
                EXPECT_NEAR(list[s].time, expected[s].timeMs, 1) << s;
                if (video) {
                    EXPECT_EQ(list[s].syncClass == 1, expected[s].key) << s;
                }
            }
            // The seek points are the key frames, with their offsets.
            if (video) {
                // Both lists keep file order, so comparing the vectors also checks the order of
                // the seek points.
                std::vector<int64_t> keys;
                for (const Packet& p : expected)
                    if (p.key)
                        keys.push_back(p.pos);
                std::vector<int64_t> points;
                for (const Mp4SeekPoint& point : parser.tracks[size_t(track)].seekPoints)
                    points.push_back(point.offset);
                EXPECT_EQ(points, keys);
            }
        }
        if (std::string(cases[i].name) == "text.mp4") {
            EXPECT_TRUE(parser.hasTextTrack);
            // Video, audio and text must each have delivered samples.
            EXPECT_EQ(byTrack.size(), 3u);
            bool titled = false;
            for (const Mp4Tag& tag : parser.tags)
                titled = titled || (tag.type == mp4Type("\xA9nam") && tag.text == "Example");
            EXPECT_TRUE(titled);
        }
    }
}

// Pins the start and the end of the message sequence for a file with one video and one audio
// track.
TEST(Mp4Parser, ConfigurationAndEndOfSequenceSurroundTheSamplesInTimeOrder)
{
    const std::string path = makeMedia("order.mp4",
        std::string(kMp4TestVideo) + kMp4TestAudio + "-t 1 -c:v libx264 -preset ultrafast -g 5 -bf 0 -c:a aac");
    if (path.empty())
        GTEST_SKIP() << "ffmpeg is missing";
    Bytes bytes = mp4test::readFile(path);
    VectorSource source(bytes);
    Mp4Parser parser;
    ASSERT_TRUE(parser.parse(source, nullptr, int64_t(bytes.size())));
    std::vector<Mp4SampleInfo> samples = drain(parser);
    // The checks below read the first three messages and the last one, so a shorter list must stop
    // here.
    ASSERT_GE(samples.size(), 4u);
    // Both tracks start at 0: the lower track first, its configuration before its first frame.
    EXPECT_EQ(samples[0].kind, kMp4AvcConfig);
    EXPECT_EQ(samples[0].syncClass, 1);
    EXPECT_EQ(samples[1].kind, kMp4Avc);
    EXPECT_EQ(samples[1].syncClass, 1);
    EXPECT_EQ(samples[2].kind, kMp4AacConfig);
    // Sync class 1 marks the video configuration and key frames, while the audio configuration
    // carries 2.
    EXPECT_EQ(samples[2].syncClass, 2);
    EXPECT_EQ(samples.back().kind, kMp4AvcEnd);
    // The end marker has no data behind it.
    EXPECT_EQ(samples.back().size, 0u);
    // The configuration message points at the AVC decoder configuration record, whose first byte
    // is its version and whose second is the profile; hence the + 1.
    EXPECT_EQ(parser.tracks[0].avcProfile, bytes[size_t(samples[0].offset) + 1]);
    // Object type 2 is AAC LC, which ffmpeg's encoder produces by default.
    EXPECT_EQ(parser.tracks[1].aacObjectType, 2);
    EXPECT_EQ(parser.tracks[1].descriptions[0].sampleRate, 22050);
}

// Without faststart, ffmpeg writes the moov after the media data, so a partly arrived file lacks
// it. The stated total lets the parser tell "not here yet" from "broken".
TEST(Mp4Parser, AMoovAfterMissingMediaDataFailsWithoutTheInvalidMarkUntilItArrives)
{
    const std::string path = makeMedia(
        "late.mp4", std::string(kMp4TestVideo) + kMp4TestAudio + "-t 2 -c:v libx264 -preset ultrafast -bf 0 -c:a aac");
    if (path.empty())
        GTEST_SKIP() << "ffmpeg is missing";
    Bytes bytes = mp4test::readFile(path);
    const int64_t total = int64_t(bytes.size());
    // One parser serves all the attempts, so a failed parse must leave it fit to try again with
    // more data.
    Mp4Parser parser;
    // The cuts run from almost nothing, through the media data, to a moov that lacks only its last
    // byte.
    for (int64_t available : { int64_t(100), total / 2, total - 200, total - 1 }) {
        VectorSource source(bytes, available);
        EXPECT_FALSE(parser.parse(source, nullptr, total)) << available;
        EXPECT_FALSE(parser.invalid) << available;
    }
    VectorSource whole(bytes);
    EXPECT_TRUE(parser.parse(whole, nullptr, total));

    // Known to end before the moov does: the file is broken for good.
    Bytes cut(bytes.begin(), bytes.end() - 200);
    // Here the stated size equals the bytes at hand, so nothing more can arrive.
    VectorSource shortSource(cut);
    Mp4Parser broken;
    EXPECT_FALSE(broken.parse(shortSource, nullptr, int64_t(cut.size())));
    EXPECT_TRUE(broken.invalid);
    // The invalid mark is permanent: even the complete file is refused by this parser afterwards.
    EXPECT_FALSE(broken.parse(whole, nullptr, total));
}

TEST(Mp4Parser, SixtyFourBitBoxSizesEndTheBoxAtItsStartPlusTheSize)
{
    std::vector<uint32_t> sizes { 10, 20, 30 };
    // Three samples in a single chunk at offset 64, so the third starts at 64 + 10 + 20 = 94.
    Bytes trak = track(mp4aEntry(2, 4, 2), sizes, 3, 64, 1024, 44100);
    Bytes moov = largeBox("moov", concat({ mvhd(1000), largeBox("udta", {}), trak }));
    // A 64-bit free box before the movie, and one holding a box the walk must not enter.
    Bytes file = concat({ ftyp(), largeBox("free", Bytes(40, 0xEE)), moov });
    // If the end of the free box were computed wrongly, the walk would land among its 0xEE bytes
    // or off the start of the moov, and the parse could not find the track.
    VectorSource source(file);
    Mp4Parser parser;
    ASSERT_TRUE(parser.parse(source, nullptr, int64_t(file.size())));
    std::vector<Mp4SampleInfo> samples = drain(parser);
    // One configuration message and three samples; an audio-only movie gets no end marker.
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[0].kind, kMp4AacConfig);
    EXPECT_EQ(samples[3].offset, 64 + 10 + 20);
    EXPECT_EQ(parser.tracks[0].descriptions[0].sampleRate, 44100);

    // A size below the header marks the file invalid.
    Bytes bad = concat({ ftyp(), Bytes { 0, 0, 0, 4, 'f', 'r', 'e', 'e' }, moov });
    // A complete moov follows the bad box, so the failure comes from the box size and not from a
    // missing movie.
    VectorSource badSource(bad);
    Mp4Parser badParser;
    EXPECT_FALSE(badParser.parse(badSource, nullptr, int64_t(bad.size())));
    EXPECT_TRUE(badParser.invalid);
}

TEST(Mp4Parser, SizesAreLimitedByTheFileSizeWhileOffsetsFollowTheFullSize)
{
    // The first sample claims 20 MiB, above the 16 MiB that applies when the file size is unknown.
    // No such data exists in the source; only the tables describe it.
    std::vector<uint32_t> sizes { 20971520, 100 };
    Bytes file
        = concat({ ftyp(), box("moov", concat({ mvhd(1000), track(mp4aEntry(2, 4, 2), sizes, 2, 48, 1024, 44100) })) });
    struct Case {
        int64_t fileSize;
        uint32_t reported;
    };
    // A file size of -1 means unknown and limits the report to 16777216, while 4 GiB leaves the
    // full 20971520. The cast comes before the shift because 1 << 32 does not fit an int.
    for (Case c : { Case { -1, 16777216 }, Case { int64_t(1) << 32, 20971520 } }) {
        VectorSource source(file);
        Mp4Parser parser;
        ASSERT_TRUE(parser.parse(source, nullptr, c.fileSize)) << c.fileSize;
        std::vector<Mp4SampleInfo> samples = drain(parser);
        ASSERT_EQ(samples.size(), 3u);
        EXPECT_EQ(samples[1].size, c.reported) << c.fileSize;
        // The second sample starts after the full first size, 48 + 20971520 = 20971568, even when
        // a smaller size was reported. Using the reported size here would misplace every later
        // sample of the chunk.
        EXPECT_EQ(samples[2].offset, 48 + 20971520) << c.fileSize;
    }
    // A file size of 0 is treated like an unknown one, and a known size of 1000 becomes the limit
    // itself.
    EXPECT_EQ(Mp4Parser::reportedSize(20971520, 0), 16777216u);
    EXPECT_EQ(Mp4Parser::reportedSize(20971520, 1000), 1000u);
}

TEST(Mp4Parser, AacFrequencyIndexesAndUnselectedTracks)
{
    struct Case {
        uint32_t objectType;
        uint32_t index;
        double rate;
        bool selected;
    };
    // Indexes 3 and 11 map to 48000 and 8000. Indexes 12 and 14 yield rate 0, yet the track stays
    // selected.
    const Case cases[] = {
        { 2, 3, 48000, true }, { 2, 11, 8000, true }, { 2, 12, 0, true }, { 5, 14, 0, true },
        { 29, 4, 44100, false }, // another object type keeps the entry's rate and is not played
    };
    for (const Case& c : cases) {
        Bytes file = concat({ ftyp(),
            box("moov", concat({ mvhd(1000), track(mp4aEntry(c.objectType, c.index, 1), { 5 }, 1, 40, 1024) })) });
        VectorSource source(file);
        Mp4Parser parser;
        ASSERT_TRUE(parser.parse(source, nullptr, int64_t(file.size())));
        // The sample entry says 44100 in every row, so 48000, 8000 and 0 can only come from the
        // config.
        EXPECT_EQ(parser.tracks[0].descriptions[0].sampleRate, c.rate) << c.index;
        EXPECT_EQ(parser.tracks[0].selected, c.selected) << c.index;
        // The codec stays 0 when the movie's only audio track is not selected.
        EXPECT_EQ(parser.audioCodec, c.selected ? 10 : 0) << c.index;
    }
}

TEST(Mp4Parser, TableCountsBeyondTheirLimitsOrTheirBoxMarkTheFileInvalid)
{
    // Places one table alone in an otherwise bare track, without the other sample tables.
    auto movieWith = [](const Bytes& table) {
        Bytes stbl = box("stbl", table);
        return concat({ ftyp(), box("moov", concat({ mvhd(1000), box("trak", box("mdia", box("minf", stbl))) })) });
    };
    // Only the count is present, with no entries behind it; the time table and the sample
    // descriptions both use it.
    Bytes huge;
    put(huge, 1398102, 4);
    Bytes claims;
    put(claims, 1000, 4); // far more entries than the box holds
    put(claims, 1, 4);
    Bytes zero;
    put(zero, 0, 4);
    Bytes sizes;
    put(sizes, 16777216, 4); // one size for all, above the largest sample
    put(sizes, 1, 4);
    Bytes common;
    put(common, 100, 4); // one size for all, with more entries than any track may have
    put(common, 4194305, 4);
    // The entries are really there, about 16 MB of zeros, so the table fits its box and the count
    // itself is what gets refused.
    common.resize(common.size() + 4194305 * 4);
    const std::pair<const char*, Bytes> cases[] = {
        { "stts", fullBox("stts", 0, huge) },
        { "stco", fullBox("stco", 0, claims) },
        { "stsc", fullBox("stsc", 0, zero) },
        { "stsz", fullBox("stsz", 0, sizes) },
        { "stsz common", fullBox("stsz", 0, common) },
        { "stsd", fullBox("stsd", 0, huge) },
    };
    for (const auto& [name, table] : cases) {
        Bytes file = movieWith(table);
        VectorSource source(file);
        // Each case needs a new parser, because the invalid mark of the previous one would make
        // the next parse fail regardless of its table.
        Mp4Parser parser;
        EXPECT_FALSE(parser.parse(source, nullptr, int64_t(file.size()))) << name;
        EXPECT_TRUE(parser.invalid) << name;
    }
    // A track-level table before any track.
    Bytes early = concat({ ftyp(), box("moov", concat({ mvhd(1000), fullBox("stco", 0, zero) })) });
    VectorSource source(early);
    Mp4Parser parser;
    EXPECT_FALSE(parser.parse(source, nullptr, int64_t(early.size())));
    EXPECT_TRUE(parser.invalid);
}

// A chunk table that claims millions of samples per chunk hands out only the samples the size table
// declares (with one common size, no more than the file can hold): three of 16 KB here, not 12.8
// million.
TEST(Mp4Parser, TheChunkTableHandsOutNoMoreSamplesThanTheSizeTableHolds)
{
    // With a non-zero common size the list of sizes stays empty and only the declared count speaks
    // for the samples. The chunks start 16 bytes apart from offset 64.
    auto movie = [](uint32_t commonSize, std::vector<uint32_t> sizes, uint32_t declared, uint32_t chunks) {
        Bytes stsd;
        put(stsd, 1, 4);
        put(stsd, mp4aEntry(2, 4, 2));
        Bytes stts;
        put(stts, 1, 4);
        // One run covers 4294967295 samples, so the time table never limits the count.
        put(stts, 0xFFFFFFFFu, 4);
        put(stts, 1024, 4);
        Bytes stsc;
        put(stsc, 1, 4);
        put(stsc, 1, 4);
        // Three chunks of this many samples claim 12779523 in total.
        put(stsc, 4259841, 4);
        put(stsc, 1, 4);
        Bytes stsz;
        put(stsz, commonSize, 4);
        put(stsz, declared, 4);
        for (uint32_t size : sizes)
            put(stsz, size, 4);
        Bytes stco;
        put(stco, chunks, 4);
        for (uint32_t c = 0; c < chunks; ++c)
            put(stco, 64 + c * 16, 4);
        Bytes stbl = concat({ fullBox("stsd", 0, stsd), fullBox("stts", 0, stts), fullBox("stsc", 0, stsc),
            fullBox("stsz", 0, stsz), fullBox("stco", 0, stco) });
        return concat({ ftyp(), box("moov", concat({ mvhd(1000), trackOfTables(stbl, 3072, 44100) })) });
    };
    struct Case {
        const char* what;
        Bytes file;
        int64_t fileSize;
        size_t samples;
    };
    // In the second case 5 * 16384 bytes can hold five samples of 16384, so a million declared
    // ones shrink to five. With the size unknown that limit is absent and the declared three
    // stand.
    const Case cases[] = {
        { "one common size, three samples", movie(16384, {}, 3, 3), 1 << 20, 3 },
        { "one common size, more samples than the file holds", movie(16384, {}, 1000000, 3), 5 * 16384, 5 },
        { "one common size, the file's size unknown", movie(16384, {}, 3, 3), -1, 3 },
        { "a size table of two", movie(0, { 100, 200 }, 2, 3), 1 << 20, 2 },
    };
    for (const Case& c : cases) {
        VectorSource source(c.file);
        Mp4Parser parser;
        ASSERT_TRUE(parser.parse(source, nullptr, c.fileSize)) << c.what;
        Mp4SampleInfo info;
        size_t samples = 0;
        // Counts only audio samples, not the configuration message. The bound of 100 ends the loop
        // soon if the parser hands out far too many.
        while (samples < 100 && parser.nextSample(info))
            samples += info.kind == kMp4Aac ? 1 : 0;
        EXPECT_EQ(samples, c.samples) << c.what;
        // Also fails if the loop ended at its bound, since a message would still be waiting.
        EXPECT_FALSE(parser.nextSample(info)) << c.what;
        // The extra one is the configuration message.
        EXPECT_LE(parser.totalMessages, c.samples + 1) << c.what;
    }
}

TEST(Mp4Parser, ATrackWithoutSyncTableHasOnlyItsFirstAvcSampleAsKeyFrame)
{
    // All-intra video: the muxer leaves out the sync sample table.
    const std::string path
        = makeMedia("intra.mp4", std::string(kMp4TestVideo) + "-t 1 -c:v libx264 -preset ultrafast -g 1");
    if (path.empty())
        GTEST_SKIP() << "ffmpeg is missing";
    Bytes bytes = mp4test::readFile(path);
    VectorSource source(bytes);
    Mp4Parser parser;
    ASSERT_TRUE(parser.parse(source, nullptr, int64_t(bytes.size())));
    // Confirms the premise: without a sync table the parser has no seek points, although -g 1 made
    // every frame a key frame.
    ASSERT_TRUE(parser.tracks[0].seekPoints.empty());
    int32_t keys = 0;
    int32_t frames = 0;
    for (const Mp4SampleInfo& info : drain(parser)) {
        if (info.kind != kMp4Avc)
            continue;
        if (info.syncClass == 1) {
            // frames still holds the number of video samples before this one, so 0 means that the
            // key frame is the first.
            EXPECT_EQ(frames, 0);
        }
        keys += info.syncClass == 1;
        ++frames;
    }
    // One second at ten frames a second; the count shows that the loop really saw the video.
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(keys, 1);
}

} // namespace
} // namespace tapestry
