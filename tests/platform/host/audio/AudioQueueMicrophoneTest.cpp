#include "platform/host/audio/AudioQueueMicrophone.h"
#include "platform/host/audio/AudioSession.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

// SDL's disk driver stands in for the sound card: capture reads the raw file the test writes.
std::vector<int16_t> useCaptureFile(const char* name, int32_t samples, int32_t rate, double hz, int16_t amplitude)
{
    const std::string path = ::testing::TempDir() + name;
    std::vector<int16_t> tone(static_cast<size_t>(samples), 0);
    for (int32_t i = 0; i < samples; ++i)
        tone[size_t(i)] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(tone.data()), std::streamsize(tone.size() * 2));
    out.close();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", path.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", (::testing::TempDir() + "mic_out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "2", 1);
    return tone;
}

class AudioQueueMicrophoneTest : public ::testing::Test {
protected:
    void SetUp() override { audiosession::resetForTests(); }
    void TearDown() override { audiosession::resetForTests(); }
};

TEST_F(AudioQueueMicrophoneTest, OpensOnceReadsWholeChunksAndRestoresTheCategory)
{
    useCaptureFile("mic_chunks.raw", 8000, 8000, 1000, 8000);
    AudioQueueMicrophone microphone(nullptr);
    EXPECT_TRUE(audiosession::sessionInitialised());
    ASSERT_EQ(microphone.start(512), 1);
    EXPECT_EQ(audiosession::recorded().category, audiosession::kPlayAndRecord);
    EXPECT_EQ(audiosession::runningInputQueues(), 1);
    EXPECT_EQ(microphone.start(512), 1); // no second device
    EXPECT_EQ(microphone.devicesOpened(), 1);
    EXPECT_EQ(audiosession::runningInputQueues(), 1);

    std::vector<int16_t> block(256);
    bool gotData = false, flag = true;
    for (int i = 0; i < 500 && !gotData; ++i)
        EXPECT_EQ(microphone.read(block.data(), gotData, flag), 1);
    EXPECT_TRUE(gotData);
    EXPECT_FALSE(flag);

    audiosession::setPlaybackMode(2);
    microphone.close();
    EXPECT_EQ(audiosession::runningInputQueues(), 0);
    EXPECT_EQ(audiosession::recorded().category, audiosession::kAmbient);
    // Closed: a read finds no chunk, waits and reports no data.
    EXPECT_EQ(microphone.read(block.data(), gotData, flag), 1);
    EXPECT_FALSE(gotData);
    microphone.close(); // again: nothing
}

TEST_F(AudioQueueMicrophoneTest, ACallbackBlockFillsSeveralChunksAndModeOneKeepsPlayAndRecord)
{
    // Without a session the start fails, but the chunk size is taken: feed the callback by hand.
    audiosession::recorded().initialiseResult = 99;
    AudioQueueMicrophone offline(nullptr);
    EXPECT_EQ(offline.start(4), 0);
    offline.captured(reinterpret_cast<const uint8_t*>("abcdefghij"), 10);
    char out[5] = {};
    bool gotData = false, flag = true;
    for (const char* expected : { "abcd", "efgh" }) {
        EXPECT_EQ(offline.read(reinterpret_cast<int16_t*>(out), gotData, flag), 1);
        EXPECT_TRUE(gotData);
        EXPECT_STREQ(out, expected);
    }
    offline.read(reinterpret_cast<int16_t*>(out), gotData, flag); // "ij" is not a whole chunk
    EXPECT_FALSE(gotData);
    offline.captured(reinterpret_cast<const uint8_t*>("kl"), 2);
    offline.read(reinterpret_cast<int16_t*>(out), gotData, flag);
    EXPECT_TRUE(gotData);
    EXPECT_STREQ(out, "ijkl");

    audiosession::resetForTests();
    useCaptureFile("mic_chunks2.raw", 800, 8000, 1000, 8000);
    AudioQueueMicrophone microphone(nullptr);
    audiosession::setPlaybackMode(1);
    ASSERT_EQ(microphone.start(4), 1);
    microphone.close();
    EXPECT_EQ(audiosession::recorded().category, audiosession::kPlayAndRecord);
}

TEST_F(AudioQueueMicrophoneTest, FailsWithoutASession)
{
    audiosession::recorded().initialiseResult = 99;
    AudioQueueMicrophone microphone(nullptr);
    EXPECT_EQ(microphone.start(512), 0);
    EXPECT_EQ(audiosession::recorded().category, 0u);
    EXPECT_FALSE(audiosession::recorded().active);
}

// The disk driver's tone reaches a sampleData listener through the capture thread, sample for sample.
TEST_F(AudioQueueMicrophoneTest, CapturedToneArrivesInSampleDataEvents)
{
    tbgc::test::ScopedHeap heap;
    std::vector<int16_t> tone = useCaptureFile("mic_tone.raw", 16000, 8000, 440, 12000);
    struct Target final : MicrophoneEventTarget {
        void dispatchActivity(bool) override { }
        void dispatchUnavailable() override { }
        void dispatchSampleData(int32_t, const float* samples, int32_t count) override
        {
            data.insert(data.end(), samples, samples + count);
        }
        bool hasSampleDataListener() override { return listening; }
        bool listening = true;
        std::vector<float> data;
    } target;
    std::unique_ptr<IOSMicrophoneManager> manager(IOSMicrophoneManager::create());
    EXPECT_EQ(manager->deviceCount(), 1);
    EXPECT_EQ(manager->deviceName(0), "iOSMicrophone");
    MicrophoneInstanceManager players(*manager);
    MicrophoneInstance* instance = players.getMicrophone(-1, {}, true);
    ASSERT_NE(instance, nullptr);
    instance->device().setSilenceLevel(0, 0);
    instance->setTarget(&target);
    instance->update();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (target.data.size() < 4096 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        players.onTick();
    }
    target.listening = false;
    instance->update();
    ASSERT_GE(target.data.size(), 4096u);
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_FLOAT_EQ(target.data[i], float(tone[i]) / 32768.0f) << i;
    players.clear();
    EXPECT_EQ(audiosession::runningInputQueues(), 0);
    EXPECT_EQ(audiosession::recorded().category, audiosession::kMediaPlayback);
}

// With the enhanced flag and content of API level 55 the device records through the shared
// voice-processing recorder, which is let go when capture ends.
TEST_F(AudioQueueMicrophoneTest, TheEnhancedMicrophoneRecordsThroughTheVoiceUnit)
{
    tbgc::test::ScopedHeap heap;
    useCaptureFile("mic_voice.raw", 32000, 16000, 440, 12000);
    struct Target final : MicrophoneEventTarget {
        void dispatchActivity(bool) override { }
        void dispatchUnavailable() override { }
        void dispatchSampleData(int32_t, const float*, int32_t count) override { samples += count; }
        bool hasSampleDataListener() override { return listening; }
        bool listening = true;
        size_t samples = 0;
    } target;
    std::unique_ptr<IOSMicrophoneManager> manager(IOSMicrophoneManager::create());
    manager->enhanced.enhanced = true;
    manager->lowestApiLevel = 55;
    MicrophoneInstanceManager players(*manager);
    MicrophoneInstance* instance = players.getMicrophone(-1, {}, true);
    instance->device().setSilenceLevel(0, 0);
    instance->setTarget(&target);
    instance->update();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (target.samples < 2048 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        players.onTick();
    }
    EXPECT_TRUE(audiosession::recorded().voiceChatMode);
    target.listening = false;
    instance->update();
    EXPECT_GE(target.samples, 2048u);
    CriticalSectionGuard guard(&manager->enhanced.lock);
    EXPECT_EQ(manager->enhanced.sharedRecorder, nullptr);
}

} // namespace
} // namespace tapestry
