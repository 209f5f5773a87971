/*
 * Plays timestamped FLV-style messages into a stream's BufferManager and checks what it keeps for
 * going backwards. A played message goes onto the back list of its kind (index 0 for audio, 1 for
 * video, 2 for data), while posted messages wait in the queue of the same index. The tests cover
 * trimming to the back buffer time, stepping by frames across the two lists, and a seek that moves
 * messages from the back list to the queue. Small walkers turn each list into a vector of times,
 * so that one comparison shows both order and content.
 */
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
    // The list needs a reference of its own, because the tests read the message after the caller's
    // is released below.
    stream.bufferManager.recordPlayed(message);
    message->release();
}

struct BackFixture : StreamFixture {
    BackFixture()
        : StreamFixture(false)
    {
        // The limit is in milliseconds and the playhead in seconds: 6.0 is the end of the 6000 ms
        // that the trimming tests play, so the cut falls near 6000 - 3000 = 3000.
        stream.backBufferTime = 3000;
        stream.timeResync = false;
        stream.time = 6.0;
    }
};

TEST(PlayedBackBuffer, VideoIsKeptFromAKeyFrameForTheBackBufferTime)
{
    BackFixture f;
    play(f.stream, 9, 0, { 0x17, 0, 0, 0, 0, 1, 0x64 }); // the AVC header
    // Key frames fall at 0, 2000, 4000 and 6000. Starting at 4000 would leave only 2000 ms, so the
    // list must start at 2000, the last key frame that still leaves 3000 ms.
    for (uint32_t t = 0; t <= 6000; t += 100)
        play(f.stream, 9, t, { uint8_t(t % 2000 == 0 ? 0x17 : 0x27), 1, 0, 0, 0 });
    play(f.stream, 8, 6000, { 0xAF, 1, 1 });
    const std::vector<uint32_t> video = backTimes(f.stream.bufferManager, 1);
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(video.front(), 2000u);
    EXPECT_EQ(f.stream.bufferManager.backHead(1)->data()[0], 0x17) << "it starts at a key frame";
    const uint32_t span = video.back() - video.front();
    EXPECT_GE(span, 3000u);
    // The upper bound is the 3000 ms kept plus one key frame distance of 2000 ms.
    EXPECT_LE(span, 5000u);
    ASSERT_NE(f.stream.bufferManager.savedAvcHeader, nullptr) << "the trimmed header is kept aside";
    EXPECT_EQ(f.stream.bufferManager.savedAvcHeader->timestamp(), 0u);
    EXPECT_DOUBLE_EQ(f.stream.bufferManager.backBufferSpan(), 4000);
    // An exact copy of the tail and an older message are not recorded again.
    play(f.stream, 9, 6000, { 0x17, 1, 0, 0, 0 });
    // 5000 lies before the tail at 6000, so it would break the time order of the list.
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
    // Stops the test here if there are fewer than two entries, since head->next and audio[1] are
    // read below.
    ASSERT_GE(audio.size(), 2u);
    MediaMessage* head = f.stream.bufferManager.backHead(0);
    EXPECT_EQ(head->data()[1], 0) << "the header leads";
    EXPECT_EQ(head->data()[3], 0x08) << "the newest one";
    // Both headers were played at 0 and 1000, well before the cut, so equal times here mean that
    // the surviving header was re-timed.
    EXPECT_EQ(head->timestamp(), head->next->timestamp()) << "at the time of the audio it leads";
    // Audio has no key frames to respect, so the cut may miss 3000 by no more than one 250 ms
    // step.
    EXPECT_GE(audio[1], 2750u);
    EXPECT_LE(audio[1], 3000u);
}

TEST(PlayedBackBuffer, StepTargetsCountFramesBeyondThePlayhead)
{
    BackFixture f;
    f.stream.videoCodecId = 2;
    f.stream.lastPresentedMs = 1000;
    // The frame at 1000 is the one already presented, which leaves 900 as the only frame behind
    // the playhead.
    for (uint32_t t : { 900u, 1000u })
        play(f.stream, 9, t, { 0x12, 1 });
    f.stream.bufferManager.setBufferTime(1000);
    f.stream.postMessage(makeMessage(9, 1100, { 0x12, 1 }), false);
    EXPECT_EQ(f.stream.bufferManager.stepTarget(1), 1100);
    // Only the frame at 1100 is queued beyond 1000, so a third step has no target and gives -1.
    EXPECT_EQ(f.stream.bufferManager.stepTarget(3), -1);
    EXPECT_EQ(f.stream.bufferManager.stepTarget(-1), 900) << "backwards through the played frames";
    EXPECT_EQ(f.stream.bufferManager.longestBackList(), 2u);
}

std::vector<uint32_t> queueTimes(BufferManager& manager, int32_t index)
{
    std::vector<uint32_t> times;
    for (MediaMessage* m = manager.head(index); m; m = m->next)
        times.push_back(m->timestamp());
    return times;
}

// The back list is linked both ways, the queue forwards, each to its tail.
bool linksAgree(BufferManager& manager, int32_t index)
{
    // Starting from null also demands that the head has no predecessor, and that an empty list has
    // a null tail.
    MediaMessage* previous = nullptr;
    for (MediaMessage* m = manager.backHead(index); m; m = m->next) {
        if (m->prev != previous)
            return false;
        previous = m;
    }
    if (previous != manager.backTail(index))
        return false;
    MediaMessage* last = nullptr;
    for (MediaMessage* m = manager.head(index); m; m = m->next)
        last = m;
    return last == manager.tail(index);
}

TEST(PlayedBackBuffer, ASeekInsideTheBufferRestartsAtTheKeyFrameBehindItsHeader)
{
    BackFixture f;
    f.stream.audioCodecByte = 0xA0;
    BufferManager& buffer = f.stream.bufferManager;
    buffer.setBufferTime(10000);
    // Played: the AVC and AAC headers, a key frame every second, audio every 500 ms, the metadata.
    play(f.stream, 9, 0, { 0x17, 0, 0, 0, 0, 1, 0x64 });
    play(f.stream, 8, 0, { 0xAF, 0, 0x12, 0x10 });
    play(f.stream, 18, 0, { 0x02, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 0x08 });
    // Plays 0, 500, 1000 and 1500, with key frames at 0 and 1000. The queue continues at 2000, so
    // a seek to 1700 lands between the two lists.
    for (uint32_t t = 0; t < 2000; t += 500) {
        play(f.stream, 9, t, { uint8_t(t % 1000 == 0 ? 0x17 : 0x27), 1, 0, 0, 0 });
        play(f.stream, 8, t, { 0xAF, 1, 1 });
    }
    // Still queued: 2000 to 3500 ms, and a client-side seek command that was never played.
    for (uint32_t t = 2000; t < 4000; t += 500) {
        f.stream.postMessage(makeMessage(9, t, { uint8_t(t % 1000 == 0 ? 0x17 : 0x27), 1, 0, 0, 0 }), false);
        f.stream.postMessage(makeMessage(8, t, { 0xAF, 1, 1 }), false);
    }
    ASSERT_EQ(queueTimes(buffer, 1), (std::vector<uint32_t> { 2000, 2500, 3000, 3500 }));
    EXPECT_FALSE(buffer.seekInBuffer(9000)) << "outside what is held";
    // A refused seek must leave the queue as it was.
    EXPECT_EQ(queueTimes(buffer, 1), (std::vector<uint32_t> { 2000, 2500, 3000, 3500 }));

    ASSERT_TRUE(buffer.seekInBuffer(1700));
    // The clock takes the target itself, although the video restarts earlier, at 1000.
    EXPECT_DOUBLE_EQ(f.stream.time, 1.7);
    // Video: the header goes again, re-timed to the key frame at 1000 before the target.
    const std::vector<uint32_t> video = queueTimes(buffer, 1);
    EXPECT_EQ(video, (std::vector<uint32_t> { 1000, 1000, 1500, 2000, 2500, 3000, 3500 }));
    MediaMessage* header = buffer.head(1);
    EXPECT_EQ(header->data()[1], 0);
    EXPECT_EQ(header->preSeekTime, 0);
    EXPECT_EQ(header->next->data()[0], 0x17);
    // The header is still here at 0 as well as in the queue at 1000; the frames from 1000 on have
    // left the back list.
    EXPECT_EQ(backTimes(buffer, 1), (std::vector<uint32_t> { 0, 0, 500 }));
    // Audio: an empty restart message, the AAC header at the target, then the audio from it.
    EXPECT_EQ(queueTimes(buffer, 0), (std::vector<uint32_t> { 1700, 1700, 2000, 2500, 3000, 3500 }));
    EXPECT_EQ(buffer.head(0)->length(), 0u);
    EXPECT_EQ(buffer.head(0)->next->data()[1], 0) << "the AAC header";
    // Audio needs no earlier start point, so everything played before 1700 stays here.
    EXPECT_EQ(backTimes(buffer, 0), (std::vector<uint32_t> { 0, 0, 500, 1000, 1500 }));
    // Data: the metadata again at the target.
    EXPECT_EQ(queueTimes(buffer, 2), (std::vector<uint32_t> { 1700 }));
    EXPECT_TRUE(BufferManager::isOnMetaData(buffer.head(2)));
    // The seek cuts and joins lists at both ends, and a stale prev or tail would not show in the
    // forward walks above.
    for (int32_t index : { 0, 1, 2 })
        EXPECT_TRUE(linksAgree(buffer, index)) << index;
    // A second seek forward finds the whole sequence again.
    ASSERT_TRUE(buffer.seekInBuffer(3100));
    // Of the key frames at 1000, 2000 and 3000, the last one not beyond 3100 is chosen, and the
    // header in front takes its time.
    EXPECT_EQ(queueTimes(buffer, 1).front(), 3000u);
    EXPECT_EQ(buffer.head(1)->data()[1], 0) << "a header ahead of the key frame at 3000";
    for (int32_t index : { 0, 1, 2 })
        EXPECT_TRUE(linksAgree(buffer, index)) << index;
}

TEST(PlayedBackBuffer, OnlyAFirstValueNamedOnMetaDataIsMetadata)
{
    struct Case {
        uint8_t type;
        std::vector<uint8_t> body;
        bool metaData;
    };
    // The bodies are AMF values. 0x02 is a string with a two-byte length and 0x0C a long string
    // with a four-byte length. In type 15 a leading 0 byte and 0x11 switch to AMF3, where 21 is
    // the length 10 shifted left by one with the low bit set. The refused bodies have another
    // name, a length of 12 with only 10 characters left, a name that stops early, a number, or
    // nothing at all.
    const Case cases[] = {
        { 18, { 0x02, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a' }, true },
        { 18, { 0x0C, 0, 0, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a' }, true },
        { 15, { 0, 0x11, 0x06, 21, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a' }, true },
        { 18, { 0x02, 0, 10, 'o', 'n', 'C', 'u', 'e', 'P', 'o', 'i', 'n', 't' }, false },
        { 18, { 0x02, 0, 12, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a' }, false }, // cut short
        { 18, { 0x02, 0, 10, 'o', 'n', 'M' }, false },
        { 18, { 0x00, 0, 0, 0, 0, 0, 0, 0, 0 }, false },
        { 18, {}, false },
    };
    for (const Case& c : cases) {
        MediaMessage* m = makeMessage(c.type, 0, c.body);
        EXPECT_EQ(BufferManager::isOnMetaData(m), c.metaData) << c.body.size();
        m->release();
    }
}

} // namespace
} // namespace tapestry::nstest
