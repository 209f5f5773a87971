/*
 * Checks the pieces that carry media from received samples to decoded pictures: the growable
 * array, the frame queue and its recycled nodes, the software codec's picture hand-off, the null
 * pipeline and the AVC time offset. Samples are reference counted, and a new one starts with a
 * single reference. A push that is accepted passes that reference on, and a pop passes it back to
 * the caller, who must release it. Samples and hosts that record their own release make visible
 * what was dropped, kept or returned.
 */
#include "runtime/netstream/FrameQueue.h"
#include "runtime/foundation/containers/GrowableArray.h"
#include "runtime/netstream/MediaCodec.h"
#include "runtime/netstream/MediaSample.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tapestry::nstest {
namespace {

// A sample that records its release.
class TracedSample final : public MediaSample {
public:
    TracedSample(int32_t kindValue, uint32_t time, int32_t priorityValue, std::vector<uint32_t>* released)
        : m_released(released)
    {
        kind = kindValue;
        timeMs = time;
        priority = priorityValue;
        // A fixed length makes the queue's byte total ten times its count, so the totals below can
        // be read as sample counts.
        length = 10;
    }
    // Runs when the last reference goes, so the list shows the order in which samples were really
    // freed.
    ~TracedSample() override
    {
        if (m_released)
            m_released->push_back(timeMs);
    }

private:
    std::vector<uint32_t>* m_released;
};

TEST(GrowableArray, GrowthAndShifts)
{
    // Starting capacity, requested length and resulting capacity. A capacity that is too small
    // doubles until it is larger than the length: 8 goes to 16 and then 32 for 17, and 3 goes to 6
    // and then 12 for 6, as 6 is not larger than 6. Zero cannot be doubled and takes the length
    // itself, and a length that just fits changes nothing.
    struct Case {
        uint32_t capacity;
        uint32_t length;
        uint32_t grown;
    } cases[] = { { 4, 5, 8 }, { 8, 17, 32 }, { 0, 3, 3 }, { 8, 8, 8 }, { 3, 6, 12 } };
    for (const Case& c : cases) {
        Array<int32_t> array(c.capacity);
        array.setLength(c.length);
        EXPECT_EQ(array.capacity(), c.grown) << c.capacity << " " << c.length;
        EXPECT_EQ(array.count(), c.length);
    }
    Array<int32_t> array;
    array.append(1);
    array.append(2);
    // Inserting beyond the end stretches the array: two elements and index 7 give a count of 8,
    // with the gap filled with zeros.
    array.insertAt(7, 9);
    EXPECT_EQ(array.count(), 8u);
    EXPECT_EQ(array[7], 9);
    EXPECT_EQ(array[2], 0);
    array.insertAt(1, 5);
    EXPECT_EQ((std::vector<int32_t>(array.items(), array.items() + 4)), (std::vector<int32_t> { 1, 5, 2, 0 }));
    // Takes three elements starting at index 1, so the count goes from 9 to 6 and the 9 that was
    // at index 8 moves to index 5.
    array.removeRange(1, 3);
    EXPECT_EQ(array.count(), 6u);
    EXPECT_EQ(array[0], 1);
    EXPECT_EQ(array[5], 9);
    array.removeAt(0);
    EXPECT_EQ(array[4], 9);
    // Element-wise moves keep the values of types moved one by one.
    Array<std::pair<int32_t, int32_t>> pairs(1, false);
    for (int32_t i = 0; i < 20; ++i)
        pairs.append({ i, -i });
    EXPECT_EQ(pairs[19].second, -19);
    EXPECT_EQ(pairs[0].first, 0);
}

TEST(FrameQueue, PopUntilBacksUpToAKeyFrame)
{
    std::vector<uint32_t> released;
    FrameQueue queue;
    // Pairs of time and priority, where priority 1 marks a key frame.
    const std::pair<uint32_t, int32_t> frames[]
        = { { 0, 1 }, { 1000, 2 }, { 2000, 2 }, { 4000, 1 }, { 4500, 2 }, { 5500, 2 } };
    for (const auto& [time, priority] : frames)
        queue.push(new TracedSample(MediaSample::kVideoData, time, priority, &released));
    EXPECT_EQ(queue.totalBytes(), 60u);
    // The span is the distance between the oldest and the newest time, 5500 - 0.
    EXPECT_EQ(queue.span(), 5500u);
    // A value that cannot be right, so the check shows that popUntil wrote the count.
    uint32_t dropped = 99;
    // Frames up to 4500 are due, and the newest key frame among them is 4000. The three before it
    // are dropped, because decoding can start afresh at a key frame. 4500 stays, since it builds
    // on 4000, and so does 5500: two samples, 20 bytes.
    MediaSample* sample = queue.popUntil(5000, &dropped);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->timeMs, 4000u);
    EXPECT_EQ(dropped, 3u);
    EXPECT_EQ(released, (std::vector<uint32_t> { 0, 1000, 2000 }));
    EXPECT_EQ(queue.totalBytes(), 20u);
    sample->release();
    // A configuration record stops the walk and is handed out itself.
    queue.push(new TracedSample(MediaSample::kVideoData, 6000, MediaSample::kConfiguration, &released));
    queue.push(new TracedSample(MediaSample::kVideoData, 6100, 2, &released));
    // The queue holds 4500, 5500, the configuration at 6000 and 6100, all of them due. The two
    // frames ahead of the record are dropped, but 6100 stays behind it, so the decoder gets the
    // new configuration first.
    sample = queue.popUntil(9000, &dropped);
    EXPECT_EQ(sample->timeMs, 6000u);
    EXPECT_EQ(dropped, 2u);
    sample->release();
    // 6100 is no key frame, yet with nothing newer due it is handed out and not held back.
    sample = queue.popUntil(9000, &dropped);
    EXPECT_EQ(sample->timeMs, 6100u);
    sample->release();
    EXPECT_EQ(queue.popUntil(9000, &dropped), nullptr);
    EXPECT_EQ(queue.popFront(), nullptr);
}

TEST(FrameQueue, ClearKeepsTheNewestFormatChangeAndNodesAreRecycled)
{
    std::vector<uint32_t> released;
    FrameQueue queue;
    // Kind 12 is the format change. It stands at times 1 and 3, and the later one replaces the
    // earlier, so only 3 has to survive the clear.
    const int32_t kinds[] = { 9, 12, 9, 12, 9 };
    for (uint32_t i = 0; i < 5; ++i)
        queue.push(new TracedSample(kinds[i], i, 2, &released));
    queue.clear(true);
    EXPECT_EQ(queue.count(), 1u);
    MediaSample* kept = queue.popFront();
    EXPECT_EQ(kept->kind, 12);
    EXPECT_EQ(kept->timeMs, 3u);
    kept->release();
    // The five nodes went back to the free list; a steady stream takes them again.
    EXPECT_EQ(queue.freeNodeCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        queue.push(new TracedSample(9, i, 2, &released));
    EXPECT_EQ(queue.freeNodeCount(), 0u);
    // Without the flag nothing is kept, and the byte total has to fall to zero together with the
    // count.
    queue.clear(false);
    EXPECT_EQ(queue.count(), 0u);
    EXPECT_EQ(queue.totalBytes(), 0u);
}

TEST(FrameQueue, ProducerAndDecodeThread)
{
    FrameQueue queue;
    constexpr uint32_t kCount = 20000;
    std::atomic<uint32_t> releasedCount { 0 };
    struct CountedSample final : MediaSample {
        explicit CountedSample(std::atomic<uint32_t>* counter)
            : counter(counter)
        {
            length = 1;
        }
        ~CountedSample() override { ++*counter; }
        std::atomic<uint32_t>* counter;
    };
    std::thread producer([&] {
        for (uint32_t i = 0; i < kCount; ++i) {
            auto* sample = new CountedSample(&releasedCount);
            sample->timeMs = i;
            // Every tenth sample is a key frame, so popUntil has places to jump to and really
            // drops samples during the run.
            sample->priority = i % 10 == 0 ? 1 : 2;
            queue.push(sample);
        }
    });
    uint32_t taken = 0;
    uint32_t dropped = 0;
    uint32_t last = 0;
    // Polls until the last sample, 19999, has been taken. The times have no gaps, so a limit of
    // last + 25 always covers the next sample and the loop cannot stall behind a frame that is not
    // yet due.
    while (last + 1 < kCount) {
        uint32_t d = 0;
        if (MediaSample* sample = queue.popUntil(last + 25, &d)) {
            // Times must not go backwards, whatever the producer adds in the meantime.
            EXPECT_GE(sample->timeMs + (taken ? 0 : 1), last);
            last = sample->timeMs;
            dropped += d;
            ++taken;
            sample->release();
        }
    }
    producer.join();
    // Samples can still be queued or uncounted, so this is an upper limit; the exact check is the
    // release count below.
    EXPECT_LE(taken + dropped, kCount);
    queue.clear(false);
    // Taken, dropped and cleared samples together must be freed exactly once each, or the counter
    // misses 20000.
    EXPECT_EQ(releasedCount.load(), kCount);
}

// A software codec whose core "decodes" every sample into a picture of its time.
class StubCodec final : public SoftwareVideoCodec {
public:
    StubCodec()
        : SoftwareVideoCodec(nullptr)
    {
    }
    int32_t decodeFrame(MediaSample* sample, DecodedPicture* picture) override
    {
        ++decoded;
        // A sample before the seek target is decoded, because later frames may depend on it, but
        // the picture is left empty. The return is still 1, since the decoding itself succeeded.
        if (sample->timeMs >= decodeFromTime()) {
            picture->timestamp = sample->timeMs;
            picture->surface = &marker;
        }
        return 1;
    }
    int32_t createCore() override { return coreMade; }
    int32_t decoded = 0;
    int32_t coreMade = 1;
    MarkerSurface marker;
};

struct RecordingHost final : VideoOutputHost {
    void releaseFrameRecord(DecodedPicture& picture) override
    {
        // Empty records are not counted, so the number stands for real pictures handed back.
        if (!picture.empty())
            ++returned;
    }
    int32_t returned = 0;
};

MediaSample* videoSample(uint32_t time, int32_t kind = MediaSample::kVideoData)
{
    auto* sample = new MediaSample();
    sample->kind = kind;
    sample->timeMs = time;
    return sample;
}

TEST(SoftwareVideoCodec, OpenAndPictureHandOff)
{
    RecordingHost host;
    StreamFormat format;
    format.videoCodecId = 2;
    format.videoOutputHost = &host;
    {
        // The software path without audio, and a core.
        struct OpenCase {
            int32_t renderPath;
            uint32_t audio;
            int32_t core;
            int32_t opened;
        } cases[] = { { 2, 2048, 1, 1 }, { 1, 2048, 1, 0 }, { 2, 0x20, 1, 0 }, { 2, 2048, 0, 0 } };
        // The first row opens. Each of the others changes a single condition, the render path, the
        // audio codec or the core, and that alone is enough to refuse.
        for (const OpenCase& c : cases) {
            auto* codec = new StubCodec();
            codec->coreMade = c.core;
            StreamFormat config = format;
            config.renderPath = c.renderPath;
            config.audioCodecByte = c.audio;
            EXPECT_EQ(codec->open(&config, nullptr), c.opened);
            codec->release();
        }
    }
    auto* codec = new StubCodec();
    format.renderPath = 2;
    ASSERT_EQ(codec->open(&format, nullptr), 1);
    CodecCapabilities caps;
    EXPECT_EQ(codec->getCapabilities(nullptr, &caps), 1);
    EXPECT_EQ(caps.words[0], 2);
    EXPECT_EQ(caps.words[1], 2);
    EXPECT_EQ(caps.videoCount, 0u);

    // A second push before the picture is taken is refused and stays the caller's.
    MediaSample* first = videoSample(100);
    MediaSample* second = videoSample(200);
    EXPECT_EQ(codec->pushMessage(first, false), 1);
    // There is room for one waiting picture. The refused sample keeps its reference with the test,
    // which is why the same one can be pushed again further down.
    EXPECT_EQ(codec->pushMessage(second, false), 0);
    // A format change is always taken.
    EXPECT_EQ(codec->pushMessage(videoSample(0, MediaSample::kVideoFormat), false), 1);
    DecodedPicture picture;
    // The picture of the 100 ms sample is given although the time asked for is 0: this codec hands
    // over what it has and leaves the timing to the caller.
    EXPECT_EQ(codec->getVideoFrame(0, &picture, false), 1);
    EXPECT_EQ(picture.timestamp, 100u);
    EXPECT_EQ(codec->getVideoFrame(0, &picture, false), 0);
    EXPECT_EQ(codec->pushMessage(second, false), 1);
    codec->releaseVideoFrame(&picture);
    EXPECT_EQ(host.returned, 1);

    // After seek(5000) a sample at 4960 ms is decoded but gives no picture; 5000 ms does.
    codec->seek(5000);
    // The picture of the 200 ms sample was still waiting, and the seek gives it back to the host,
    // so no picture from before the seek can be shown after it.
    EXPECT_EQ(host.returned, 2);
    int32_t decodedBefore = codec->decoded;
    EXPECT_EQ(codec->pushMessage(videoSample(4960), false), 1);
    EXPECT_EQ(codec->decoded, decodedBefore + 1);
    EXPECT_EQ(codec->getVideoFrame(0, &picture, false), 0);
    EXPECT_EQ(codec->pushMessage(videoSample(5000), false), 1);
    EXPECT_EQ(codec->getVideoFrame(0, &picture, false), 1);
    EXPECT_EQ(picture.timestamp, 5000u);
    EXPECT_EQ(codec->setDeblocking(3), 1);
    EXPECT_EQ(codec->config().videoObjectFlags, 3);
    // A pending picture goes back to the host with the codec.
    EXPECT_EQ(codec->pushMessage(videoSample(6000), false), 1);
    // The first release only undoes this extra reference; the second one destroys the codec.
    codec->addRef();
    codec->release();
    codec->release();
    // The three returns are 100 by releaseVideoFrame, 200 by the seek and 6000 by the codec's end.
    EXPECT_EQ(host.returned, 3);
}

TEST(SoftwareVideoCodec, TheNullPipelineTakesNothing)
{
    auto* pipeline = new NullDecodePipeline();
    CodecCapabilities caps;
    EXPECT_EQ(pipeline->getCapabilities(nullptr, &caps), 1);
    EXPECT_EQ(caps.videoCount + caps.audioCount, 0u);
    StreamFormat format;
    EXPECT_EQ(pipeline->open(&format, nullptr), 0);
    MediaSample* sample = videoSample(0);
    EXPECT_EQ(pipeline->pushMessage(sample, false), 0);
    // A push that returns 0 leaves the sample with the caller, so it has to be released here.
    sample->release();
    DecodedPicture picture;
    EXPECT_EQ(pipeline->getVideoFrame(0, &picture, false), 0);
    EXPECT_EQ(pipeline->resume(), 1);
    EXPECT_EQ(pipeline->stop(0), 0);
    EXPECT_EQ(pipeline->positionMs(), 0);
    char text[16];
    EXPECT_EQ(pipeline->getInfo(text, sizeof(text)), 0);
    pipeline->release();
}

TEST(MediaSample, PresentationTimeOfAvcAddsTheCompositionOffset)
{
    // For AVC (low four bits 7), bytes 2 to 4 hold a signed 24-bit offset, high byte first. 0, 0,
    // 40 gives 1000 + 40 = 1040, and FF FF D8 is -40, which gives 960 and shows that the sign is
    // extended. The last payload has codec 2, so its time stays 1000.
    struct Case {
        std::vector<uint8_t> payload;
        uint32_t expected;
    } cases[] = {
        { { 0x17, 1, 0, 0, 40 }, 1040 },
        { { 0x27, 1, 0xFF, 0xFF, 0xD8 }, 960 },
        { { 0x12, 0 }, 1000 },
    };
    for (const Case& c : cases) {
        MediaMessage* message = makeMessage(9, 1000, c.payload);
        MediaSample* sample = MediaSample::fromMessage(message, MediaSample::kVideoData);
        message->release();
        EXPECT_EQ(sample->presentationTime(), c.expected);
        sample->release();
    }
}

} // namespace
} // namespace tapestry::nstest
