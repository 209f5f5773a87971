#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundChannel.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(SoundMix, KeepsAReferenceWhileAChannelPlaysAndDropsATimelinesChannels)
{
    int timelineA = 0;
    int timelineB = 0;
    SoundMix mix;
    SoundChannel* a1 = newSoundObject(nullptr, nullptr);
    SoundChannel* a2 = newSoundObject(nullptr, nullptr);
    SoundChannel* b = newSoundObject(nullptr, nullptr);
    a1->sourceTimeline = a2->sourceTimeline = &timelineA;
    b->sourceTimeline = &timelineB;
    for (SoundChannel* channel : { a1, a2, b })
        EXPECT_TRUE(mix.addChannel(channel, 10));
    EXPECT_EQ(a1->refCount(), 2);
    a2->retain();
    mix.removeTimelineChannels(&timelineA);
    ASSERT_EQ(mix.channels().size(), 1u);
    EXPECT_EQ(mix.channels()[0].channel, b);
    EXPECT_TRUE(a2->stopped);
    EXPECT_EQ(a2->refCount(), 2);
    mix.stopChannel(b);
    EXPECT_TRUE(mix.channels().empty());
    EXPECT_EQ(b->refCount(), 1);
    // A refusing output keeps nothing.
    mix.setRefusesChannels(true);
    EXPECT_FALSE(mix.addChannel(b, 10));
    EXPECT_EQ(b->refCount(), 1);
    EXPECT_EQ(mix.channelsAdded(), 3);
    a1->release();
    a2->release();
    a2->release();
    b->release();
}

} // namespace
} // namespace tapestry
