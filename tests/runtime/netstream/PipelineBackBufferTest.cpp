/*
 * Checks how the back buffer limits its size, drops what has been played and hands the rest out
 * for a replay. Samples enter through add, trim moves the start up to the playhead, and replayInto
 * gives the remaining ones back in feeding order. The byte total, the key frame indexes and the
 * configuration kept aside have to stay in step with the lists through these calls.
 */
#include "runtime/netstream/PipelineBackBuffer.h"
#include "runtime/netstream/MediaSample.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace {

// Only the length is set and no payload is allocated, so a sample of several megabytes costs next
// to nothing. The caller holds the one reference.
MediaSample* sample(int32_t kind, uint32_t time, int32_t priority, uint32_t length)
{
    auto* s = new MediaSample();
    s->kind = kind;
    s->timeMs = time;
    s->priority = priority;
    s->length = length;
    return s;
}

// Adds a new sample and drops the caller's reference.
void add(PipelineBackBuffer& buffer, MediaSample* s, bool force = false)
{
    // The buffer takes its own reference to a sample it keeps; one it turns down ends with the
    // release below.
    buffer.add(s, force);
    s->release();
}

std::vector<uint32_t> times(const std::vector<MediaSample*>& list)
{
    std::vector<uint32_t> out;
    for (MediaSample* s : list)
        out.push_back(s->timeMs);
    return out;
}

constexpr int32_t kVideo = MediaSample::kVideoData;
constexpr int32_t kAudio = MediaSample::kAudioData;
constexpr int32_t kKey = MediaSample::kKeyFrame;
constexpr int32_t kInter = MediaSample::kInterFrame;
constexpr uint32_t kMb = 1048576;

TEST(PipelineBackBuffer, PastThreeMegabytesOnlyANewKeyFrameStartsAgain)
{
    PipelineBackBuffer buffer;
    // At 3.5 MB this passes the limit by itself, yet it is kept because the buffer was still
    // empty.
    add(buffer, sample(kVideo, 0, kKey, 3 * kMb + kMb / 2));
    add(buffer, sample(kVideo, 40, kInter, 1000));
    EXPECT_EQ(times(buffer.videoSamples), (std::vector<uint32_t> { 0 })) << "an inter frame is not kept";
    EXPECT_EQ(buffer.totalBytes(), 3 * kMb + kMb / 2);
    // Audio is kept up to the hard limit.
    add(buffer, sample(kAudio, 40, 0, 100));
    EXPECT_EQ(buffer.audioSamples.size(), 1u);
    add(buffer, sample(kVideo, 80, kKey, 2000));
    // The new key frame replaces the old video, since decoding can start from it. The audio stays,
    // so the total is 2000 + 100 = 2100.
    EXPECT_EQ(times(buffer.videoSamples), (std::vector<uint32_t> { 80 }));
    EXPECT_EQ(buffer.keyFrameIndexes, (std::vector<int32_t> { 0 }));
    EXPECT_EQ(buffer.totalBytes(), 2100u);
    // Forced samples ignore the limits.
    PipelineBackBuffer forced;
    add(forced, sample(kVideo, 0, kKey, 4 * kMb + 1));
    // Without force this inter frame would be refused, as in the first buffer.
    add(forced, sample(kVideo, 40, kInter, 10), true);
    EXPECT_EQ(forced.videoSamples.size(), 2u);
}

// Audio is cut sample by sample, but video only back to a key frame, because later frames need the
// earlier ones to be decoded.
TEST(PipelineBackBuffer, TrimKeepsTheAudioAtThePlayheadAndDropsPlayedSpans)
{
    PipelineBackBuffer buffer;
    for (uint32_t t : { 0u, 23u, 46u, 69u })
        add(buffer, sample(kAudio, t, 0, 10));
    add(buffer, sample(kVideo, 0, MediaSample::kConfiguration, 30));
    add(buffer, sample(kVideo, 0, kKey, 100));
    add(buffer, sample(kVideo, 20, MediaSample::kDisposableFrame, 5));
    add(buffer, sample(kVideo, 40, kInter, 20));
    add(buffer, sample(kVideo, 60, MediaSample::kConfiguration, 31));
    add(buffer, sample(kVideo, 60, kKey, 100));
    add(buffer, sample(kVideo, 80, MediaSample::kDisposableFrame, 5));
    buffer.trim(30);
    // The playhead at 30 lies between 23 and 46, so the sample at 23 is still sounding.
    EXPECT_EQ(times(buffer.audioSamples), (std::vector<uint32_t> { 23, 46, 69 })) << "the earlier of the two stays";
    // Of the video only the disposable frame at 20 goes, as no other frame depends on it. The key
    // frame at 0 must stay for the frame at 40.
    EXPECT_EQ(times(buffer.videoSamples), (std::vector<uint32_t> { 0, 0, 40, 60, 60, 80 }));
    // The audio sets the first time here, although the video list still begins at 0.
    EXPECT_EQ(buffer.firstTimeMs(), 23);
    buffer.trim(60);
    // The configuration before the second key frame is kept aside, not in the list.
    EXPECT_EQ(times(buffer.videoSamples), (std::vector<uint32_t> { 60, 80 }));
    EXPECT_EQ(buffer.keyFrameIndexes, (std::vector<int32_t> { 0 }));
    ASSERT_NE(buffer.keptConfig, nullptr);
    EXPECT_EQ(buffer.keptConfig->length, 31u);
    EXPECT_EQ(times(buffer.audioSamples), (std::vector<uint32_t> { 46, 69 }));
    // Two audio samples of 10, the key frame and the disposable frame make 125. The 31 bytes of
    // the kept configuration are not counted.
    EXPECT_EQ(buffer.totalBytes(), 20u + 100 + 5);
    // The replay starts with the configuration that preceded the span, then video, then audio.
    std::vector<MediaSample*> replayed;
    buffer.replayInto(replayed);
    std::vector<uint32_t> lengths;
    for (MediaSample* s : replayed) {
        lengths.push_back(s->length);
        // The replay list carries references of its own, which its receiver has to release.
        s->release();
    }
    EXPECT_EQ(lengths, (std::vector<uint32_t> { 31, 100, 5, 10, 10 }));
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.totalBytes(), 0u);
    // An empty buffer answers -1, because 0 is a valid time.
    EXPECT_EQ(buffer.firstTimeMs(), -1);
}

} // namespace
} // namespace tapestry
