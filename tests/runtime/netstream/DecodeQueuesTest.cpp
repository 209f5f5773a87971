/*
 * Tests the two queues between decoders and output directly, on one thread and without a pipeline.
 * DecodedFrameQueue takes pictures by insert, gives them out by take according to the time asked
 * for, and hands those it discards back to its codec, here a ReturnRecorder. PcmChunkQueue is
 * filled through reserve and commit, writeGap and writeFormat; read then yields bytes with their
 * time, turns gaps into silence and reports formats to the status block, here a FormatSink.
 */
#include "runtime/netstream/DecodeQueues.h"
#include "runtime/netstream/PipelineStatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tapestry {
namespace {

// A pipeline that records the pictures handed back to it.
class ReturnRecorder final : public MediaCodec {
public:
    // Keeps the times in the order of return, so tests can check the order as well as the set.
    void releaseVideoFrame(DecodedPicture* picture) override { returned.push_back(picture->timestamp); }
    std::vector<uint32_t> returned;
};

DecodedPicture picture(uint32_t time)
{
    // Static, so that plane stays non-null and valid after the function returns.
    static int pixels;
    DecodedPicture p;
    p.timestamp = time;
    p.plane = &pixels;
    return p;
}

TEST(DecodedFrameQueue, TakeDropsLateFramesAndReturnsThem)
{
    ReturnRecorder pipeline;
    DecodedFrameQueue queue(&pipeline, 3);
    for (uint32_t t : { 0u, 40u, 80u })
        ASSERT_TRUE(queue.insert(picture(t), 0));
    EXPECT_FALSE(queue.insert(picture(120), 0)) << "no free record left";

    DecodedPicture out;
    // At 85 all three are due: 0 and 40 go back to the pipeline as late and 80 is handed out. The
    // picture is copied out, so its record is free at once although the caller still holds the
    // picture.
    ASSERT_TRUE(queue.take(85, &out, false));
    EXPECT_EQ(out.timestamp, 80u);
    EXPECT_EQ(queue.dropped(), 2u);
    EXPECT_EQ(pipeline.returned, (std::vector<uint32_t> { 0, 40 }));
    EXPECT_EQ(queue.freeCount(), 3u) << "records are recycled";
    EXPECT_FALSE(queue.take(200, &out, true));
}

TEST(DecodedFrameQueue, FirstFrameWaitsForTheMidpointUnlessForced)
{
    struct Case {
        uint32_t now;
        bool force;
        bool taken;
    };
    const Case cases[] = {
        { 50, false, false }, // midpoint of 40 and 80 is 60
        { 59, false, false },
        { 60, false, true },
        { 50, true, true },
        { DecodedFrameQueue::kFirstFrame, false, true },
    };
    for (const Case& c : cases) {
        ReturnRecorder pipeline;
        DecodedFrameQueue queue(&pipeline, 2);
        DecodedPicture out;
        ASSERT_TRUE(queue.insert(picture(40), 0));
        // Taking 40 first gives the queue a previous time, from which the midpoint (40 + 80) / 2 =
        // 60 follows. Each row needs a new queue because take changes this state.
        ASSERT_TRUE(queue.take(40, &out, false));
        ASSERT_TRUE(queue.insert(picture(80), 40));
        EXPECT_EQ(queue.take(c.now, &out, c.force), c.taken) << c.now << " force " << c.force;
        if (c.taken) {
            EXPECT_EQ(out.timestamp, 80u);
        }
        EXPECT_EQ(queue.dropped(), 0u);
    }
}

TEST(DecodedFrameQueue, InsertReplacesFramesNotBeforeItAndFlushReturnsAll)
{
    ReturnRecorder pipeline;
    DecodedFrameQueue queue(&pipeline, 3);
    ASSERT_TRUE(queue.insert(picture(0), 0));
    ASSERT_TRUE(queue.insert(picture(80), 0));
    ASSERT_TRUE(queue.insert(picture(120), 0));
    // A frame at 80 after a seek back replaces the queued 80 and 120.
    ASSERT_TRUE(queue.insert(picture(80), 0));
    // Frames are removed from the newest back, 120 and then 80, leaving 0 and the new 80. The
    // flush below returns those two newest first as well, added to the same list.
    EXPECT_EQ(pipeline.returned, (std::vector<uint32_t> { 120, 80 }));
    EXPECT_EQ(queue.readyCount(), 2u);
    queue.flush();
    EXPECT_EQ(pipeline.returned, (std::vector<uint32_t> { 120, 80, 80, 0 }));
    EXPECT_EQ(queue.readyCount(), 0u);
    EXPECT_EQ(queue.freeCount(), 3u);
}

// A status block that records the formats the PCM queue reports.
class FormatSink final : public PipelineStatus {
public:
    void noteAudioFormat(int32_t value, const uint8_t* format) override
    {
        PcmFormat f;
        // Copied rather than cast, since a byte pointer need not be aligned for PcmFormat.
        std::memcpy(&f, format, sizeof(f));
        formats.push_back({ value, f.sampleRate, f.channels, f.bytesPerSample });
    }
    struct Seen {
        int32_t time;
        int32_t rate;
        uint8_t channels;
        uint8_t bytes;
    };
    std::vector<Seen> formats;
};

// Fills one chunk: reserve gives its memory and room, commit makes the bytes readable. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void writePcm(PcmChunkQueue& queue, int32_t time, uint32_t bytes, uint8_t fill)
{
    uint8_t* data = nullptr;
    ASSERT_GE(queue.reserve(&data), bytes);
    std::memset(data, fill, bytes);
    queue.commit(time, bytes);
}

TEST(PcmChunkQueue, GapBeforePcmIsSilenceUpToThePcmTime)
{
    FormatSink sink;
    PcmChunkQueue queue(&sink, 4096, 10);
    PcmFormat stereo { 44100, 2, 2, 0 };
    ASSERT_TRUE(queue.writeFormat(0, stereo));
    ASSERT_TRUE(queue.writeGap(1000));
    writePcm(queue, 1500, 400, 0x55);

    std::vector<uint8_t> out(100000, 0xEE);
    int32_t time = -1;
    EXPECT_EQ(queue.read(out.data(), 100000, &time), 0u) << "a format chunk ends the read";
    ASSERT_EQ(sink.formats.size(), 1u);
    EXPECT_EQ(sink.formats[0].rate, 44100);
    EXPECT_EQ(queue.byteRate(), 176400u);

    // The gap runs from 1000 to the PCM at 1500: 500 ms at 176400 bytes a second is 88200 bytes of
    // silence, followed by the 400 real bytes in the same read. Both count as consumed.
    const uint32_t got = queue.read(out.data(), 100000, &time);
    ASSERT_EQ(got, 88200u + 400u);
    for (uint32_t i = 0; i < 88200; ++i)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[88200], 0x55);
    EXPECT_EQ(out[88599], 0x55);
    EXPECT_EQ(time, 1500);
    EXPECT_EQ(queue.consumedBytes(), 88600u);
    EXPECT_EQ(queue.queuedBytes(), 0u);
}

TEST(PcmChunkQueue, ReadsAcrossChunksWithTheTimeOfTheBytes)
{
    PcmChunkQueue queue(nullptr, 4096, 4);
    writePcm(queue, 1000, 1764, 1);
    writePcm(queue, 1010, 1764, 2);
    uint8_t out[2000];
    int32_t time = 0;
    ASSERT_EQ(queue.read(out, 882, &time), 882u);
    EXPECT_EQ(time, 1000);
    // At 176400 bytes a second 1764 bytes last 10 ms. This read takes the 882 left in the first
    // chunk and 1118 of the second, leaving 646. The last read starts 1118 bytes in, 6 ms after
    // rounding down, so its time is 1016.
    ASSERT_EQ(queue.read(out, 2000, &time), 2000u);
    EXPECT_EQ(time, 1010) << "the last bytes came from the second chunk";
    EXPECT_EQ(out[881], 1);
    EXPECT_EQ(out[882], 2);
    ASSERT_EQ(queue.read(out, 2000, &time), 646u);
    EXPECT_EQ(time, 1010 + 1118 * 1000 / 176400);
}

TEST(PcmChunkQueue, OneChunkStaysFreeAndAGapWithoutSuccessorIsEndless)
{
    PcmChunkQueue queue(nullptr, 64, 3);
    writePcm(queue, 0, 64, 7);
    writePcm(queue, 0, 64, 7);
    uint8_t* data = nullptr;
    // Two of the three chunks are filled and the third is held back, so PCM and gaps are both
    // refused.
    EXPECT_EQ(queue.reserve(&data), 0u);
    EXPECT_FALSE(queue.hasFreeChunk());
    EXPECT_FALSE(queue.writeGap(5));

    PcmChunkQueue silent(nullptr, 64, 3);
    ASSERT_TRUE(silent.writeGap(2000));
    std::vector<uint8_t> out(500000, 9);
    int32_t time = 0;
    ASSERT_EQ(silent.read(out.data(), 500000, &time), 500000u);
    EXPECT_EQ(out[499999], 0);
    // Within a gap the time is that of the end of the silence read: 500000 bytes are 2834 ms,
    // giving 4834.
    EXPECT_EQ(time, 2000 + static_cast<int32_t>(500000ull * 1000 / 176400));
}

// A gap whose successor lies more than the 32-bit range later is silence for as long as asked.
TEST(PcmChunkQueue, AGapAcrossTheWholeTimeRangeIsSilence)
{
    PcmChunkQueue queue(nullptr, 64, 4);
    // The distance to the PCM is 3204448194 ms, more than a signed 32-bit value holds. If it
    // wrapped to a negative number, the PCM would seem due already and sound at once.
    ASSERT_TRUE(queue.writeGap(-2113929092));
    writePcm(queue, 1090519102, 64, 7);
    std::vector<uint8_t> out(100000, 9);
    int32_t time = 0;
    ASSERT_EQ(queue.read(out.data(), 100000, &time), 100000u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[99999], 0);
}

TEST(PcmChunkQueue, FlushKeepsTheNewestFormatChunk)
{
    FormatSink sink;
    PcmChunkQueue queue(&sink, 256, 6);
    ASSERT_TRUE(queue.writeFormat(0, PcmFormat { 11025, 1, 2, 0 }));
    writePcm(queue, 0, 100, 1);
    ASSERT_TRUE(queue.writeFormat(500, PcmFormat { 22050, 2, 2, 0 }));
    writePcm(queue, 500, 100, 2);
    uint8_t* data = nullptr;
    // Reserved but never committed, so the flush meets a chunk that is still being written.
    queue.reserve(&data);
    queue.flush();
    EXPECT_EQ(queue.queuedBytes(), 0u);
    EXPECT_TRUE(queue.hasFreeChunk());

    uint8_t out[256];
    int32_t time = 0;
    // The format written at 500 is the one kept, the older one is never reported, and the new rate
    // is 22050 * 2 * 2 = 88200. Reading it frees its chunk, so five of the six can be written
    // again below.
    EXPECT_EQ(queue.read(out, 256, &time), 0u);
    ASSERT_EQ(sink.formats.size(), 1u);
    EXPECT_EQ(sink.formats[0].rate, 22050);
    EXPECT_EQ(sink.formats[0].time, 500);
    EXPECT_EQ(queue.byteRate(), 88200u);
    EXPECT_EQ(queue.read(out, 256, &time), 0u) << "nothing else survived";
    // Every chunk is free again but one.
    for (int i = 0; i < 5; ++i)
        writePcm(queue, i, 10, 1);
    EXPECT_FALSE(queue.hasFreeChunk());
}

} // namespace
} // namespace tapestry
