// The transport stream reader over packets built here: the program table and map, routing, the
// bounds of tables and adaptation fields, PES time stamps, the start-code scanner across packets
// and the ADTS reader (split headers, frame lengths, times, bad sampling indexes).

#include "generated/courseplayer/media/Ids/qxHLSVideoParser.h"
#include "tests/courseplayer/media/HlsTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using namespace test::ts;

// Builds 188-byte transport packets with the helpers of test::ts, hands them to a qxHLSVideoParser
// through ParseData, and checks what comes out at each stage. Routed packets are listed in
// VideoPackets, units and frames are cut by VideoManager and AudioManager, and finished tags land
// in the FLVData list. Elementary packets are dropped until a program table and map have set the
// PIDs, so the tests parse programPackets first. State carries over from one ParseData call to the
// next; a test that needs a clean reader replaces `parser`, which the helpers read on each call.
class HlsDemuxer : public test::SoundTest {
protected:
    HlsDemuxer() { parser = makeCourse(N::qxHLSVideoParser); }
    void parse(const Bytes& segment) { call(parser, "ParseData", { bytesAtom(segment) }); }
    Atom bytesAtom(const Bytes& values)
    {
        mvmplus::ByteArrayObject* made = byteArray();
        made->buffer().setLength(uint32_t(values.size()));
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!values.empty())
            std::memcpy(made->buffer().writableData(), values.data(), values.size());
        return hold(made->toAtom());
    }
    Bytes contents(Atom value)
    {
        auto* b = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(value));
        return Bytes(b->buffer().data(), b->buffer().data() + b->buffer().length());
    }
    Bytes written(Atom tag)
    {
        Atom out = hold(byteArray()->toAtom());
        call(tag, "write", { out });
        return contents(out);
    }
    // A PID reads -1 until a table has set it.
    int pid(const char* name) { return int(number(parser, name)); }
    Atom tagList() { return get(parser, "FLVData"); }
    Atom flvTag(uint32_t i) { return item(get(tagList(), "m_arrFLVTags"), i); }
    uint32_t flvCount() { return length(get(tagList(), "m_arrFLVTags")); }
    // The list holds tables and audio packets as well as video, in order of arrival, so it shows
    // which packets found a route.
    std::vector<std::string> packetKinds()
    {
        std::vector<std::string> kinds;
        Atom packets = get(parser, "VideoPackets");
        for (uint32_t i = 0; i < length(packets); ++i)
            kinds.push_back(text(get(item(packets, i), "Type")));
        return kinds;
    }
    Atom parser = mvmplus::nullObjectAtom;
};

TEST_F(HlsDemuxer, TheProgramTablesSetThePidsAndRouteTheStreamsPackets)
{
    Bytes segment = programPackets(kVideoPid, kAudioPid);
    // Two packets of 188 bytes: the program table, then the program map.
    ASSERT_EQ(segment.size(), 376u);
    parse(segment);
    EXPECT_EQ(pid("m_nMapPID"), int(kMapPid));
    EXPECT_EQ(pid("m_nVideoPID"), int(kVideoPid));
    EXPECT_EQ(pid("m_nAudioPID"), int(kAudioPid));

    Bytes more = programPackets(kVideoPid, kAudioPid);
    append(more, packet(kVideoPid, false, Bytes(20, 0x11)));
    // The list is not cleared between calls, so the tables of the first segment are still in front
    // of these.
    parse(more);
    EXPECT_EQ(packetKinds(), (std::vector<std::string> { "pat", "pmt", "pat", "pmt", "video" }));

    // A map listing MPEG audio and H.264: the video is routed, the audio has no route (PID 0 is
    // the program table's).
    Atom other = makeCourse(N::qxHLSVideoParser);
    Bytes mapped = packet(0, true, patSection(kMapPid));
    append(mapped, packet(kMapPid, true, pmtSection({ { 0x03, 0x120 }, { 0x1B, 0x121 } })));
    call(other, "ParseData", { bytesAtom(mapped) });
    EXPECT_EQ(number(other, "m_nVideoPID"), 0x121);
    EXPECT_EQ(number(other, "m_nAudioPID"), 0);
}

// Each case gives the kinds of packet that must still be listed; a dropped packet leaves no entry
// and does not stop the packets before it from counting.
TEST_F(HlsDemuxer, PacketsWithoutARouteOrPayloadOrWithBrokenTablesAreDropped)
{
    struct Case {
        const char* what;
        Bytes packets;
        std::vector<std::string> kinds;
    };
    Bytes bigPat = patSection(kMapPid);
    // The section's bytes start at offset 4 of the payload, after the pointer, the table id and
    // the length, so it would end at 4 + 183 = 187, beyond the 184 bytes a packet can carry.
    bigPat[3] = 0xB7; // section length 183: runs past the packet
    Bytes tinyPat = patSection(kMapPid);
    tinyPat[3] = 0x03; // below the table's fixed part
    Bytes bigPmt = pmtSection({ { 0x1B, kVideoPid } });
    // One byte too many is enough: 4 + 181 = 185 against at most 184.
    bigPmt[3] = 0xB5; // section length 181: runs past the packet
    Bytes badAdaptation = packet(kVideoPid, false, Bytes(10, 0));
    // 0x30 announces an adaptation field followed by payload, so the length byte after it is used
    // to find the payload.
    badAdaptation[3] = 0x30;
    // Only 183 bytes remain after the length byte.
    badAdaptation[4] = 190; // past the end of the packet
    Bytes onlyAdaptation = packet(kVideoPid, false, Bytes(10, 0));
    // Replaces the two adaptation control bits with "field only" and keeps the continuity counter.
    onlyAdaptation[3] = (onlyAdaptation[3] & 0xCF) | 0x20;
    Bytes noSync = packet(kVideoPid, false, Bytes(10, 0));
    noSync[0] = 0x46;
    // The last case uses 0x47 throughout, so each trailing byte looks like a sync byte and only
    // the missing 188th byte rules the packet out.
    const Case cases[] = {
        { "video before any map", packet(kVideoPid, true, Bytes(10, 0)), {} },
        { "a program table too long for its packet", packet(0, true, bigPat), {} },
        { "a program table shorter than its fixed part", packet(0, true, tinyPat), {} },
        { "a table continued from an earlier packet", packet(0, false, patSection(kMapPid)), {} },
        { "a program map too long for its packet",
            cat(packet(0, true, patSection(kMapPid)), packet(kMapPid, true, bigPmt)), { "pat" } },
        { "an adaptation field past the packet's end", cat(programPackets(kVideoPid, kAudioPid), badAdaptation),
            { "pat", "pmt" } },
        { "an adaptation field without payload", cat(programPackets(kVideoPid, kAudioPid), onlyAdaptation),
            { "pat", "pmt" } },
        { "no sync byte", cat(programPackets(kVideoPid, kAudioPid), noSync), { "pat", "pmt" } },
        { "an unknown PID", cat(programPackets(kVideoPid, kAudioPid), packet(0x777, true, Bytes(4, 0))),
            { "pat", "pmt" } },
        { "trailing bytes short of a packet", cat(programPackets(kVideoPid, kAudioPid), Bytes(187, 0x47)),
            { "pat", "pmt" } },
    };
    for (const Case& c : cases) {
        // A new reader for each case, or PIDs learnt in one case would route the packets of the
        // next.
        parser = makeCourse(N::qxHLSVideoParser);
        parse(c.packets);
        EXPECT_EQ(packetKinds(), c.kinds) << c.what;
    }
    // A broken table leaves the PIDs learnt before.
    parser = makeCourse(N::qxHLSVideoParser);
    parse(cat(programPackets(kVideoPid, kAudioPid), packet(0, true, bigPat)));
    EXPECT_EQ(pid("m_nMapPID"), int(kMapPid));
}

// PES stamps count a 90 kHz clock, so the expected milliseconds are the stamp divided by 90:
// 900000 gives 10000. A stamp that is absent reads as -1.
TEST_F(HlsDemuxer, PesHeadersGiveTimeStampsInMilliseconds)
{
    parse(programPackets(kVideoPid, kAudioPid));
    struct Case {
        const char* what;
        uint16_t pid;
        Bytes pes;
        double pts, dts;
    };
    // The stamps are 33 bits wide. Arithmetic in 32 bits would lose the top bit and leave 90,
    // which is 1 ms.
    const uint64_t big = (uint64_t(1) << 32) + 90;
    const Case cases[] = {
        { "a PTS of 900000", kVideoPid, pesHeader(0xE0, 900000, 900000), 10000, 10000 },
        { "a video PTS alone stands for the DTS", kVideoPid, pesHeader(0xE0, 9000), 100, 100 },
        { "an audio PTS alone leaves the DTS", kAudioPid, pesHeader(0xC0, 9000), 100, -1 },
        { "bit 32 set", kVideoPid, pesHeader(0xE0, big), double(big) / 90, double(big) / 90 },
        { "a continuation", kVideoPid, Bytes { 0, 0, 1, 0xE0 }, -1, -1 },
    };
    for (const Case& c : cases) {
        // A continuation has no unit start flag, so its bytes must be taken as data even though
        // they look like the beginning of a PES header.
        bool start = std::string(c.what) != "a continuation";
        Bytes body = c.pes;
        append(body, Bytes(8, 0x55));
        parse(packet(c.pid, start, body));
        Atom packets = get(parser, "VideoPackets");
        // The packet just parsed is the last in the list, whether it is audio or video.
        Atom tag = item(packets, length(packets) - 1);
        EXPECT_EQ(number(tag, "PTS"), c.pts) << c.what;
        EXPECT_EQ(number(tag, "DTS"), c.dts) << c.what;
        EXPECT_GE(number(tag, "PTS"), c.pts < 0 ? -1 : 0) << c.what;
    }
    // Takes the lines traced so far, so that the two counted below belong to the two bad packets.
    traces();
    parse(packet(kVideoPid, true, pesHeader(0xC0, 9000)));
    Bytes optional = pesHeader(0xE0, 9000);
    // The optional header must begin with the bits 10; 0x40 begins with 01.
    optional[6] = 0x40;
    parse(packet(kVideoPid, true, optional));
    std::vector<std::string> lines = traces();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    // An audio stream id on the video PID: the start code 00 00 01 and C0 read as one number are
    // 0x1C0, or 448.
    EXPECT_EQ(lines[0], "ERROR: Not a valid format: video : 0 : 1c0 : 448");
    EXPECT_EQ(lines[1], "ERROR: Optional PES Header is required");
}

// Units of the video stream: delimiter, SPS, PPS, IDR, delimiter, with start codes cut across
// packets and a four-byte start code.
TEST_F(HlsDemuxer, StartCodesAreFoundAcrossPacketsAndUnitsBecomeFlvTags)
{
    parse(programPackets(kVideoPid, kAudioPid));
    const Bytes sps = { 0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9 };
    const Bytes pps = { 0x68, 0xEE, 0x3C, 0x80 };
    const Bytes idr = { 0x65, 0x88, 0x84, 0x21, 0x07 };
    Bytes stream;
    for (const Bytes* unit : { &kDelimiter, &sps, &pps, &idr }) {
        append(stream, unit == &idr ? Bytes { 0, 0, 0, 1 } : Bytes { 0, 0, 1 });
        append(stream, *unit);
    }
    append(stream, Bytes { 0, 0 }); // the next delimiter's start code, cut after two zeros
    Bytes first = pesHeader(0xE0, 90000, 90000);
    append(first, stream);
    parse(packet(kVideoPid, true, first));
    // The leading 01 completes the start code whose zeros ended the first packet. A second
    // delimiter follows, so the one before it is closed too.
    Bytes second = { 0x01, 0x09, 0xF0, 0, 0, 1, 0x09, 0xF0 };
    parse(packet(kVideoPid, false, second));

    // Delimiter, SPS, PPS, IDR and two delimiters; the last counts although no start code has
    // followed it.
    EXPECT_EQ(number(get(parser, "VideoManager"), "SegmentCount"), 6);
    ASSERT_EQ(flvCount(), 2u);
    Bytes header = written(flvTag(0));
    EXPECT_EQ(header[11], 0x17);
    EXPECT_EQ(header[12], 0x00);
    EXPECT_EQ(number(flvTag(0), "timestamp"), 1000);
    EXPECT_EQ(Bytes(header.begin() + 16, header.begin() + 22), (Bytes { 0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1 }));
    Bytes pictures = written(flvTag(1));
    EXPECT_EQ(pictures[11], 0x17);
    EXPECT_EQ(pictures[12], 0x01);
    // The PPS before the four-byte start code keeps that code's extra zero; the IDR unit ends
    // without the three bytes of the cut start code.
    Bytes record = contents(get(flvTag(0), "data"));
    EXPECT_EQ(Bytes(record.end() - 5, record.end()), (Bytes { 0x68, 0xEE, 0x3C, 0x80, 0x00 }));
    // A length of 5 proves that the two zeros at the end of the first packet were not left on the
    // IDR.
    Bytes expected = { 0, 0, 0, 5 };
    append(expected, idr);
    EXPECT_EQ(Bytes(pictures.begin() + 16, pictures.end() - 4), expected);
}

TEST_F(HlsDemuxer, AdtsFramesAreCutAtTheirHeadersAndTimedBySamples)
{
    parse(programPackets(kVideoPid, kAudioPid));
    Atom audio = get(parser, "AudioManager");
    // A 371-byte frame expects 364 payload bytes.
    Bytes one = pesHeader(0xC0, 90000);
    // The length in an ADTS header includes its own 7 bytes, and rate index 3 is 48000 Hz.
    append(one, adtsHeader(3, 371));
    append(one, Bytes(20, 0xA1));
    parse(packet(kAudioPid, true, one));
    // The manager's BlockSize counts down the bytes still to come, while the frame's own
    // BlockSize, checked below, keeps the full payload length.
    EXPECT_EQ(number(audio, "BlockSize"), 364 - 20);
    EXPECT_EQ(number(audio, "Mode"), 1);
    Atom frame = call(audio, "GetSegmentAtIndex", { num(0) });
    EXPECT_EQ(number(frame, "BlockSize"), 364);

    // Two frames of one PES at 48000 Hz, the first ending exactly at the packet's end.
    parser = makeCourse(N::qxHLSVideoParser);
    parse(programPackets(kVideoPid, kAudioPid));
    audio = get(parser, "AudioManager");
    Bytes pes = pesHeader(0xC0, 90000);
    uint32_t room = 184 - uint32_t(pes.size());
    append(pes, adtsHeader(3, 7 + 20));
    append(pes, Bytes(20, 0xB1));
    // The two frame lengths, 27 and room - 27, add up to exactly the space left after the PES
    // header.
    append(pes, adtsHeader(3, room - 27));
    append(pes, Bytes(room - 27 - 7, 0xB2));
    parse(packet(kAudioPid, true, pes));
    EXPECT_EQ(number(audio, "BlockSize"), 0) << "the second frame ends at the packet's end";
    EXPECT_EQ(number(audio, "Mode"), 1);
    // The next packet starts with a header cut after 5 bytes; the next one completes it.
    Bytes third = adtsHeader(3, 7 + 2);
    Bytes filled = pesHeader(0xC0, 180000);
    // Reserves the last 5 bytes of the packet for the cut header; the frame before it takes all
    // the rest.
    uint32_t fill = 184 - uint32_t(filled.size()) - 5;
    append(filled, adtsHeader(3, 7 + fill - 7));
    append(filled, Bytes(fill - 7, 0xB3));
    append(filled, Bytes(third.begin(), third.begin() + 5));
    parse(packet(kAudioPid, true, filled));
    // The two missing header bytes, followed by the whole 2-byte payload.
    Bytes rest(third.begin() + 5, third.end());
    append(rest, Bytes { 0xC1, 0xC2 });
    parse(packet(kAudioPid, false, rest));
    ASSERT_EQ(number(audio, "SegmentCount"), 4);
    double times[4];
    for (int i = 0; i < 4; ++i)
        times[i] = number(call(audio, "GetSegmentAtIndex", { num(i) }), "TimeCode");
    EXPECT_EQ(times[0], 1000);
    // A frame holds 1024 samples, so at 48000 Hz each one moves the time on by 21.33 ms.
    EXPECT_NEAR(times[1], 1000 + 1024000.0 / 48000, 1e-9);
    // 180000 / 90 = 2000 replaces the time reached by counting samples, which would have been
    // about 1042.7.
    EXPECT_EQ(times[2], 2000) << "a PES time stamp times the next frame";
    EXPECT_NEAR(times[3], 2000 + 1024000.0 / 48000, 1e-9);
    Atom joined = call(audio, "GetSegmentAtIndex", { num(3) });
    // Only the first four header bytes are kept, enough to hold the object type, rate and
    // channels. They must be right even though the header came in two packets.
    EXPECT_EQ(contents(get(joined, "ByteHeader")), Bytes(third.begin(), third.begin() + 4));
    EXPECT_EQ(contents(get(joined, "ByteData")), (Bytes { 0xC1, 0xC2 }));
    // Three frames handed over (the last one waits for the next header).
    ASSERT_EQ(flvCount(), 3u);
    // The frame's time of 1021.33 is cut to whole milliseconds in the tag.
    EXPECT_EQ(number(flvTag(1), "timestamp"), 1021);
    EXPECT_EQ(written(flvTag(0))[11], 0xAF);
}

// Four frames go in and two tags come out: the second frame has no usable rate, and the fourth is
// still waiting for a header to follow it.
TEST_F(HlsDemuxer, FramesAfterAHeaderWithoutARateOrLengthAreDroppedUntilAValidHeader)
{
    parse(programPackets(kVideoPid, kAudioPid));
    Atom audio = get(parser, "AudioManager");
    Bytes pes = pesHeader(0xC0, 90000);
    append(pes, adtsHeader(3, 7 + 4));
    append(pes, Bytes(4, 0xA1));
    append(pes, adtsHeader(13, 7 + 6)); // no rate for index 13
    append(pes, Bytes(6, 0xA2));
    append(pes, adtsHeader(3, 7 + 3));
    append(pes, Bytes(3, 0xA3));
    // This frame is here to push out the one before it, since a frame is handed over when the next
    // header is read.
    append(pes, adtsHeader(3, 7 + 3));
    append(pes, Bytes(3, 0xA4));
    parse(packet(kAudioPid, true, pes));
    ASSERT_EQ(flvCount(), 2u);
    EXPECT_EQ(contents(get(flvTag(0), "data")), Bytes(4, 0xA1));
    EXPECT_EQ(contents(get(flvTag(1), "data")), Bytes(3, 0xA3)) << "the frame without a rate is skipped";
    // Only the first frame has moved the time, 1000 + 21.33; the skipped one adds nothing.
    EXPECT_NEAR(number(flvTag(1), "timestamp"), 1021, 0.5);
    // Without a rate there is no frame duration, and a NaN here would spoil the time of each later
    // frame until the next PES stamp.
    EXPECT_FALSE(std::isnan(number(audio, "m_nTimeCode")));

    // A frame length shorter than the header is no header: the rest of the packet is not used.
    traces();
    Bytes shortFrame = pesHeader(0xC0, 90000);
    // A length of 5 is less than the 7 bytes of the header itself, so the payload length would be
    // negative.
    append(shortFrame, adtsHeader(3, 5));
    append(shortFrame, Bytes(10, 0xA5));
    parser = makeCourse(N::qxHLSVideoParser);
    parse(programPackets(kVideoPid, kAudioPid));
    parse(packet(kAudioPid, true, shortFrame));
    // The reader is still looking for a header; Mode is 1 once a valid one has been read, as in
    // the test above.
    EXPECT_EQ(number(get(parser, "AudioManager"), "Mode"), 0);
    EXPECT_EQ(traces(), std::vector<std::string> { "ERROR: Unexpected audio format" });
}

TEST_F(HlsDemuxer, ResetStartsOverAndDestroyLeavesTheReaderInert)
{
    parse(programPackets(kVideoPid, kAudioPid));
    Atom before = tagList();
    call(parser, "Reset");
    EXPECT_EQ(pid("m_nVideoPID"), -1);
    // Reset makes a new tag list instead of emptying the old one, so a reference taken earlier
    // does not see later tags.
    EXPECT_NE(tagList(), before);
    EXPECT_EQ(length(get(parser, "VideoPackets")), 0u);
    call(parser, "Destroy");
    // The PIDs are already -1 after Reset, so these tables would set them again if the destroyed
    // reader still parsed.
    parse(programPackets(kVideoPid, kAudioPid));
    EXPECT_EQ(pid("m_nMapPID"), -1);
    EXPECT_EQ(get(parser, "FLVData"), mvmplus::nullObjectAtom);
}

} // namespace
} // namespace tapestry
