#include "runtime/netstream/NetStreamCore.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry::nstest {
namespace {

std::vector<uint32_t> backTimes(BufferManager& manager, int32_t index)
{
    std::vector<uint32_t> times;
    for (MediaMessage* m = manager.backHead(index); m; m = m->next)
        times.push_back(m->timestamp());
    return times;
}

// Records a message as the feeder does after pushing it, and drops the caller's reference.
void play(NetStreamCore& stream, uint8_t type, uint32_t time, std::vector<uint8_t> payload)
{
    MediaMessage* message = makeMessage(type, time, std::move(payload));
    stream.bufferManager.recordPlayed(message);
    message->release();
}

struct BackFixture : StreamFixture {
    BackFixture()
        : StreamFixture(false)
    {
        stream.backBufferTime = 3000;
        stream.timeResync = false;
        stream.time = 6.0;
    }
};

TEST(PlayedBackBuffer, VideoIsKeptFromAKeyFrameForTheBackBufferTime)
{
    BackFixture f;
    play(f.stream, 9, 0, { 0x17, 0, 0, 0, 0, 1, 0x64 }); // the AVC header
    for (uint32_t t = 0; t <= 6000; t += 100)
        play(f.stream, 9, t, { uint8_t(t % 2000 == 0 ? 0x17 : 0x27), 1, 0, 0, 0 });
    play(f.stream, 8, 6000, { 0xAF, 1, 1 });
    const std::vector<uint32_t> video = backTimes(f.stream.bufferManager, 1);
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(video.front(), 2000u);
    EXPECT_EQ(f.stream.bufferManager.backHead(1)->data()[0], 0x17) << "it starts at a key frame";
    const uint32_t span = video.back() - video.front();
    EXPECT_GE(span, 3000u);
    EXPECT_LE(span, 5000u);
    ASSERT_NE(f.stream.bufferManager.savedAvcHeader, nullptr) << "the trimmed header is kept aside";
    EXPECT_EQ(f.stream.bufferManager.savedAvcHeader->timestamp(), 0u);
    EXPECT_DOUBLE_EQ(f.stream.bufferManager.backBufferSpan(), 4000);
    // An exact copy of the tail and an older message are not recorded again.
    play(f.stream, 9, 6000, { 0x17, 1, 0, 0, 0 });
    play(f.stream, 9, 5000, { 0x27, 1, 0, 0, 0 });
    EXPECT_EQ(backTimes(f.stream.bufferManager, 1), video);
}

TEST(PlayedBackBuffer, AudioOnlyIsTrimmedByTimeAndKeepsTheNewestAacHeader)
{
    BackFixture f;
    play(f.stream, 8, 0, { 0xAF, 0, 0x12, 0x10 });
    play(f.stream, 8, 1000, { 0xAF, 0, 0x12, 0x08 });
    for (uint32_t t = 0; t <= 6000; t += 250)
        play(f.stream, 8, t, { 0xAF, 1, uint8_t(t) });
    const std::vector<uint32_t> audio = backTimes(f.stream.bufferManager, 0);
    ASSERT_GE(audio.size(), 2u);
    MediaMessage* head = f.stream.bufferManager.backHead(0);
    EXPECT_EQ(head->data()[1], 0) << "the header leads";
    EXPECT_EQ(head->data()[3], 0x08) << "the newest one";
    EXPECT_EQ(head->timestamp(), head->next->timestamp()) << "at the time of the audio it leads";
    EXPECT_GE(audio[1], 2750u);
    EXPECT_LE(audio[1], 3000u);
}

TEST(PlayedBackBuffer, StepTargetsCountFramesBeyondThePlayhead)
{
    BackFixture f;
    f.stream.videoCodecId = 2;
    f.stream.lastPresentedMs = 1000;
    for (uint32_t t : { 900u, 1000u })
        play(f.stream, 9, t, { 0x12, 1 });
    f.stream.bufferManager.setBufferTime(1000);
    f.stream.postMessage(makeMessage(9, 1100, { 0x12, 1 }), false);
    EXPECT_EQ(f.stream.bufferManager.stepTarget(1), 1100);
    EXPECT_EQ(f.stream.bufferManager.stepTarget(3), -1);
    EXPECT_EQ(f.stream.bufferManager.stepTarget(-1), 900) << "backwards through the played frames";
    EXPECT_EQ(f.stream.bufferManager.longestBackList(), 2u);
}

} // namespace
} // namespace tapestry::nstest
