#include "platform/host/audio/AudioSession.h"

#include <gtest/gtest.h>

namespace tapestry::audiosession {
namespace {

class AudioSessionTest : public ::testing::Test {
protected:
    void SetUp() override { resetForTests(); }
    void TearDown() override { resetForTests(); }
};

TEST_F(AudioSessionTest, InitialisesOnceAndAcceptsAlreadyInitialised)
{
    recorded().initialiseResult = 42;
    initAudioSession();
    EXPECT_FALSE(sessionInitialised());
    recorded().initialiseResult = kAlreadyInitialised;
    recorded().routeName = "Headphone";
    initAudioSession();
    EXPECT_TRUE(sessionInitialised());
    EXPECT_TRUE(headphonesPresent());
    EXPECT_EQ(recorded().category, kMediaPlayback);
    EXPECT_TRUE(recorded().mixWithOthers);
    recorded().category = 0;
    recorded().routeName = "";
    initAudioSession(); // a second call does nothing
    EXPECT_EQ(recorded().category, 0u);
    EXPECT_TRUE(headphonesPresent());
}

TEST_F(AudioSessionTest, SpeakerOverrideFollowsModeRecordingAndRoute)
{
    initAudioSession();
    EXPECT_FALSE(headphonesPresent()); // no route name on this system
    EXPECT_EQ(recorded().routeOverride, 0u);
    addRunningInputQueues(1);
    EXPECT_EQ(setAudioCategory(kAmbient), 0);
    EXPECT_EQ(recorded().category, kMediaPlayback); // skipped while recording
    EXPECT_EQ(recorded().routeOverride, kSpeaker); // but the override is re-applied
    routeChanged(1);
    EXPECT_EQ(recorded().routeOverride, 0u);
    routeChanged(2);
    EXPECT_EQ(recorded().routeOverride, kSpeaker);
    routeChanged(7);
    EXPECT_EQ(recorded().routeOverride, kSpeaker);

    setPlaybackMode(1);
    routeChanged(2);
    EXPECT_EQ(recorded().routeOverride, 0u);
    setSpeakerphoneForVoice(true);
    routeChanged(1);
    EXPECT_EQ(recorded().routeOverride, kSpeaker);

    addRunningInputQueues(-1);
    EXPECT_EQ(setAudioCategory(kPlayAndRecord), 0);
    EXPECT_EQ(recorded().category, kPlayAndRecord);
    EXPECT_TRUE(recorded().allowBluetoothInput);
}

TEST_F(AudioSessionTest, InterruptionListenersArePairsCountedOnce)
{
    static int calls = 0;
    static int lastState = -1;
    auto listener = [](void* data, int32_t state) {
        calls += *static_cast<int*>(data);
        lastState = state;
    };
    int one = 1;
    removeInterruptionListener(listener, &one); // never added: nothing
    addInterruptionListener(listener, &one);
    addInterruptionListener(listener, &one);
    dispatchInterruption(1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(lastState, 1);
    removeInterruptionListener(listener, &one);
    dispatchInterruption(0);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(lastState, 0);
    removeInterruptionListener(listener, &one);
    EXPECT_EQ(interruptionListenerCount(), 0);
}

} // namespace
} // namespace tapestry::audiosession
