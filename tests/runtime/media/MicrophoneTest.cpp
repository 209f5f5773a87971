/*
 * Drives microphone capture without hardware: a scripted recorder supplies packets of known
 * amplitude, and collecting sinks keep what comes out. CaptureRun joins them: attaching its stream
 * starts the capture, the run waits until the recorder has played its script, and detaching comes
 * before the messages are read. Settings are therefore made before the run and results checked
 * after it. The tests of settings, lookup, refresh and revocation use the device or the managers
 * directly, without captured packets.
 */
#include "runtime/media/Microphone.h"
#include "runtime/media/G711.h"
#include "runtime/media/Nellymoser.h"
#include "runtime/media/SpeakerManager.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <speex/speex.h>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

// A recorder that plays a script of packets (one amplitude each, a 1 kHz-ish square of that size
// or silence for 0), then gives no data until its thread is told to stop.
class ScriptedRecorder final : public PlatformMicrophone {
public:
    ScriptedRecorder(CoreMicrophone* microphone, std::vector<int16_t> amplitudes, int32_t maximum = 16384)
        : PlatformMicrophone(microphone)
        , m_amplitudes(std::move(amplitudes))
        , m_maximum(maximum)
    {
    }
    // Returns 0 only when a stop was requested and 1 otherwise; gotData tells whether destination
    // was filled. The stop is tested first, so neither a closed gate nor an unfinished script can
    // hold the capture thread back.
    int32_t read(int16_t* destination, bool& gotData, bool& flag) override
    {
        flag = false;
        gotData = false;
        if (microphone()->thread().isStopRequested())
            return 0;
        // A recorder without a gate is never held. The sleep keeps the waiting thread from
        // spinning.
        if (gate && !gate->load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 1;
        }
        // done is set by the read after the one that gave the last packet, so the caller has come
        // back for more before run() stops waiting.
        if (m_next >= m_amplitudes.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            done = true;
            return 1;
        }
        int16_t a = m_amplitudes[m_next++];
        // Four samples of -a, then four of +a: a period of 8 samples, which is 1 kHz at 8 kHz but
        // 2 kHz at 16 kHz. The first sample is negative, and later checks of single samples count
        // on that.
        for (int32_t i = 0; i < m_bytes / 2; ++i)
            destination[i] = (i / 4) % 2 ? a : int16_t(-a);
        gotData = true;
        return 1;
    }
    int32_t start(int32_t packetBytes) override
    {
        // The size is in bytes and the samples are 16 bits wide, so read() writes half as many
        // samples as this number.
        m_bytes = packetBytes;
        ++starts;
        return 1;
    }
    void stop() override { }
    int32_t maximumLevel() const override { return m_maximum; }
    bool isShared() const override { return false; }

    // Atomic because the reading thread sets it while the test's thread polls it.
    std::atomic<bool> done { false };
    std::atomic<int> starts { 0 };
    // While it reads false, no packet comes.
    const std::atomic<bool>* gate = nullptr;

private:
    std::vector<int16_t> m_amplitudes;
    size_t m_next = 0;
    int32_t m_bytes = 0;
    // The level that counts as full scale; silence thresholds and the activity level are measured
    // against it.
    int32_t m_maximum;
};

// Names follow the index, so "mic1" is index 1, and index 0 is the default. A test changes count
// to make devices appear or vanish at the next refresh.
class OneDeviceManager final : public MicrophoneManager {
public:
    int32_t defaultIndex() override { return 0; }
    std::string deviceName(int32_t index) override { return "mic" + std::to_string(index); }
    int32_t deviceCount() override { return count; }
    int32_t count = 1;
};

// A stream that is always publishing. Clock time and message are appended under one lock, so entry
// i of clocks belongs to entry i of messages.
class CollectingStream final : public MicrophoneStreamSink {
public:
    bool isPublishing() override { return true; }
    uint32_t streamId() override { return 7; }
    void sendAudio(MicrophoneMessage&& message, int32_t clockTime) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        clocks.push_back(clockTime);
        messages.push_back(std::move(message));
    }
    std::mutex mutex;
    std::vector<MicrophoneMessage> messages;
    std::vector<int32_t> clocks;
};

// Takes the loopback copies, under a lock of its own because they can arrive while the test's
// thread is at work.
class CollectingMovie final : public MicrophoneLoopbackSink {
public:
    void playMicrophoneMessage(MicrophoneMessage&& message) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        messages.push_back(std::move(message));
    }
    std::mutex mutex;
    std::vector<MicrophoneMessage> messages;
};

// Captures the scripted packets through one stream and answers what the stream received.
struct CaptureRun {
    // The capture thread runs inside the runtime's entry bracket, which needs the heap.
    tbgc::test::ScopedHeap heap;
    OneDeviceManager manager;
    // Built on manager, so it must be declared after it; members go in reverse order, which ends
    // the instances' manager before the device manager and the heap.
    MicrophoneInstanceManager players { manager };
    CollectingStream stream;
    // Null until the factory has made a recorder, so run() tests the pointer before it reads done.
    std::atomic<ScriptedRecorder*> recorder { nullptr };
    // The gate of the recorder: set to false, it holds the script back until a test has attached
    // all its consumers.
    std::atomic<bool> open { true };
    MicrophoneInstance* instance = nullptr;

    explicit CaptureRun(std::vector<int16_t> amplitudes, int32_t maximum = 16384)
    {
        // The script is captured by value, so each recorder made plays it from the start. The gate
        // is set before the pointer is published to the waiting thread.
        manager.makePlainRecorder = [this, amplitudes, maximum](CoreMicrophone& device) -> PlatformMicrophone* {
            auto* made = new ScriptedRecorder(&device, amplitudes, maximum);
            made->gate = &open;
            recorder = made;
            return made;
        };
        instance = players.getMicrophone(0, {}, false);
    }
    CoreMicrophone& device() { return instance->device(); }
    void run()
    {
        instance->attachStream(&stream);
        // At most 5000 sleeps of a millisecond or more: a capture that never finishes its script
        // ends in failed checks, not in a hang.
        for (int i = 0; i < 5000 && !(recorder.load() && recorder.load()->done); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // After this the tests read the stream's lists without taking its mutex.
        instance->detachStream(&stream);
    }
};

TEST(Microphone, NewDeviceSettingsAndSetters)
{
    OneDeviceManager manager;
    CoreMicrophone device(manager, 0, 50, false);
    EXPECT_EQ(device.rate(), 8);
    EXPECT_EQ(device.codec(), "nellymoser");
    EXPECT_EQ(device.format().header, 0x52);
    EXPECT_EQ(device.format().samples, 256);
    EXPECT_EQ(device.lastGoodFormat(), 0x66);
    EXPECT_FLOAT_EQ(device.gainFactor(), 1.0f);
    EXPECT_EQ(device.silenceLevel(), 10);
    EXPECT_EQ(device.silenceTimeout(), 2000);
    EXPECT_EQ(device.activityLevel(), -1);

    // The scale is not linear: the initial gain of 50 is factor 1, 100 is factor 10, and a value
    // that comes to 0 mutes with factor 0. Above 100 the gain is held at 100.
    device.setGain(100);
    EXPECT_FLOAT_EQ(device.gainFactor(), 10.0f);
    device.setGain(0.0005);
    EXPECT_EQ(device.gain(), 0);
    EXPECT_EQ(device.gainFactor(), 0);
    device.setGain(150);
    EXPECT_EQ(device.gain(), 100);

    struct RateCase {
        int32_t requested, rate, header;
    };
    // A request goes up to the next rate in 5, 8, 11, 16, 22, 44: 9 gives 11 and 23 gives 44,
    // while 8 stays. Each rate has its own header byte, which waits in pendingFormat.
    for (RateCase c : { RateCase { 3, 5, 0x62 }, { 8, 8, 0x52 }, { 9, 11, 0x66 }, { 12, 16, 0x42 }, { 22, 22, 0x6A },
             { 23, 44, 0x6E } }) {
        device.setRate(c.requested);
        EXPECT_EQ(device.rate(), c.rate) << c.requested;
        EXPECT_EQ(device.pendingFormat(), c.header) << c.requested;
    }
    // At 16 kHz two frames make 768 samples, three blocks of 256, not two.
    EXPECT_EQ(MicrophoneFormat::samplesFor(0x42, 2, 16), 768);

    device.setFramesPerPacket(5); // nellymoser: nothing
    EXPECT_EQ(device.framesPerPacket(), 2);
    // The result is true for a refused codec, which leaves the old one in place, and false for an
    // accepted one. Names are matched without regard to case.
    EXPECT_TRUE(device.setCodec("aac"));
    EXPECT_EQ(device.codec(), "nellymoser");
    EXPECT_FALSE(device.setCodec("SPEEX"));
    // Speex has one rate here: whether 5 or 44 is asked for, it stays at 16 with the same header.
    for (int32_t kHz : { 5, 44 }) {
        device.setRate(kHz);
        EXPECT_EQ(device.rate(), 16);
        EXPECT_EQ(device.pendingFormat(), 0xB2);
    }
    // Choosing this codec moves the rate from 16 to 8 by itself.
    EXPECT_FALSE(device.setCodec("PCMU"));
    EXPECT_EQ(device.rate(), 8);
    EXPECT_EQ(device.pendingFormat(), 0x82);
    // Twenty frames are cut to 8, and at 80 samples a frame that makes 640.
    device.setFramesPerPacket(20);
    EXPECT_EQ(device.framesPerPacket(), 8);
    EXPECT_EQ(MicrophoneFormat::samplesFor(0x82, 8, 8), 640);
    device.setEncodeQuality(3); // speex only
    EXPECT_EQ(device.encodeQuality(), 6);

    // Without a second argument the time-out keeps its value; negative values of either become 0.
    device.setSilenceLevel(50);
    EXPECT_EQ(device.silenceLevel(), 50);
    EXPECT_EQ(device.silenceTimeout(), 2000);
    device.setSilenceLevel(-5, -7);
    EXPECT_EQ(device.silenceLevel(), 0);
    EXPECT_EQ(device.silenceTimeout(), 0);

    device.setUseEchoSuppression(true, false);
    EXPECT_TRUE(device.useEchoSuppression());
    // The true second argument makes this choice final, so the next call cannot turn suppression
    // on again.
    device.setUseEchoSuppression(false, true);
    device.setUseEchoSuppression(true, false); // settings no longer apply
    EXPECT_FALSE(device.useEchoSuppression());
}

TEST(Microphone, LookupsReuseInstancesAndCountUses)
{
    tbgc::test::ScopedHeap heap;
    OneDeviceManager manager;
    manager.count = 2;
    // With an empty script the recorder gives no packets and just lives until it is stopped, which
    // is all the use count needs.
    manager.makePlainRecorder
        = [](CoreMicrophone& device) -> PlatformMicrophone* { return new ScriptedRecorder(&device, {}); };
    MicrophoneInstanceManager players(manager);
    MicrophoneInstance* first = players.getMicrophone(0, {}, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(players.getMicrophone(0, {}, true), first);
    // Index -1 means the default device, which is index 0 here. The lookup gives an instance of
    // its own, but both instances share one device.
    MicrophoneInstance* byDefault = players.getMicrophone(-1, {}, true);
    EXPECT_NE(byDefault, first);
    EXPECT_EQ(&byDefault->device(), &first->device());
    // The predicate can refuse an existing instance; one that always says no forces a new instance
    // for the same index.
    EXPECT_NE(players.getMicrophone(0, {}, true, [](MicrophoneInstance&) { return false; }), first);
    // With two devices the valid indexes are 0, 1 and -1 for the default; others give null.
    EXPECT_EQ(players.getMicrophone(2, {}, true), nullptr);
    EXPECT_EQ(players.getMicrophone(-2, {}, true), nullptr);
    MicrophoneSettings named;
    named.defaultMicrophone = "mic1";
    EXPECT_EQ(players.defaultIndex(named), 1);
    EXPECT_EQ(players.names(), (std::vector<std::string> { "mic0", "mic1" }));

    CollectingStream stream;
    CollectingMovie movie;
    first->attachStream(&stream);
    first->attachLoopback(&movie);
    // Each consumer counts as one use, and the device captures until the last of them is detached,
    // whichever kind it is.
    EXPECT_EQ(first->uses(), 2);
    EXPECT_TRUE(first->device().isCapturing());
    first->detachStream(&stream);
    EXPECT_TRUE(first->device().isCapturing());
    first->detachLoopback(&movie);
    EXPECT_FALSE(first->device().isCapturing());
    EXPECT_EQ(first->device().activityLevel(), -1);
}

TEST(Microphone, RefreshKeepsDevicesByNameAndOrphansUsedOnes)
{
    OneDeviceManager manager;
    manager.count = 2;
    MicrophoneInstanceManager players(manager);
    MicrophoneInstance* second = players.getMicrophone(1, {}, true);
    CoreMicrophone* kept = &second->device();
    // The same names come back, so the device found again as "mic1" keeps its object and its
    // index.
    players.refreshDevices();
    EXPECT_EQ(kept->index(), 1);
    manager.count = 1;
    players.refreshDevices();
    EXPECT_EQ(kept->index(), -1); // still used: kept at the tail without an index
    EXPECT_EQ(manager.devices().back(), kept);
}

TEST(Microphone, NellymoserAndG711PacketSizes)
{
    struct Case {
        const char* codec;
        int32_t rate;
        int32_t frames;
        size_t samples, payload;
        uint8_t header;
    };
    // A payload is one header byte plus the coded samples. Nellymoser codes 256 samples in 64
    // bytes, so 768 take 192; G.711 takes one byte a sample at 80 samples a frame, so 3 frames
    // take 240.
    for (Case c : { Case { "nellymoser", 16, 2, 768, 1 + 192, 0x42 }, { "nellymoser", 8, 2, 256, 1 + 64, 0x52 },
             { "pcma", 8, 2, 160, 1 + 160, 0x72 }, { "pcmu", 8, 3, 240, 1 + 240, 0x82 } }) {
        CaptureRun run({ 1000, 1000, 1000 });
        // The codec is set first because a change of codec can change the rate, which would undo a
        // rate set before it.
        run.device().setCodec(c.codec);
        run.device().setRate(c.rate);
        run.device().setFramesPerPacket(c.frames);
        // At level 0 no packet counts as quiet, so three packets must give three messages.
        run.device().setSilenceLevel(0, 2000);
        run.run();
        ASSERT_EQ(run.stream.messages.size(), 3u) << c.codec;
        EXPECT_EQ(run.device().format().samples, int32_t(c.samples)) << c.codec;
        for (const MicrophoneMessage& m : run.stream.messages) {
            EXPECT_EQ(m.dataSize, c.payload) << c.codec;
            EXPECT_EQ(m.data[0], c.header) << c.codec;
            EXPECT_EQ(m.streamId, 7u);
            EXPECT_EQ(m.tagType, 8);
        }
        if (c.header == 0x72) {
            // The script's first sample is -1000, and byte 0 is the header.
            EXPECT_EQ(run.stream.messages[0].data[1], linearToALaw(-1000));
        }
        // The pending format was taken up by the capture and cleared; the level, too, is back at
        // -1 once capture has ended.
        EXPECT_EQ(run.device().pendingFormat(), -1);
        EXPECT_EQ(run.device().level(), -1);
    }
}

TEST(Microphone, SilenceSendsOneEmptyMessageUntilLoudAgain)
{
    // Level 10 of 16384 is 1638: amplitude 100 is quiet, 5000 loud. Time-out 0: the second quiet
    // packet ends the sound.
    CaptureRun run({ 5000, 100, 100, 100, 100, 5000 });
    run.device().setSilenceLevel(10, 0);
    run.run();
    std::vector<uint32_t> sizes;
    for (const MicrophoneMessage& m : run.stream.messages)
        sizes.push_back(m.dataSize);
    // The loud packet and the first quiet one are sent at 65 bytes, the second quiet one becomes
    // the empty message, the third and fourth send nothing, and the last loud one is sent again.
    EXPECT_EQ(sizes, (std::vector<uint32_t> { 65, 65, 0, 65 }));
    EXPECT_EQ(run.stream.clocks[2], -1);
    // Timestamps must not run back, even across the packets that were not sent.
    for (size_t i = 1; i < run.stream.messages.size(); ++i)
        EXPECT_GE(run.stream.messages[i].timestamp, run.stream.messages[i - 1].timestamp);
    EXPECT_TRUE(run.instance->activityChanged);

    CaptureRun quiet({ 0, 0, 0, 0, 0 });
    quiet.device().setSilenceLevel(0, 0);
    quiet.run();
    EXPECT_EQ(quiet.stream.messages.size(), 5u); // level 0 never goes silent
}

TEST(Microphone, EchoSuppressionHalvesSamplesNotTheLevel)
{
    OneDeviceManager manager;
    CoreMicrophone device(manager, 0, 50, true);
    std::vector<int16_t> samples(256, 1000);
    // The samples are scaled in place and the returned average is that of the scaled ones, 500,
    // while level() keeps the 1000 measured before the gain. Silence detection is thus not misled
    // by the suppression.
    float average = device.applyGain(samples.data(), 256, 0.5f);
    EXPECT_EQ(samples[0], 500);
    EXPECT_FLOAT_EQ(average, 500);
    EXPECT_FLOAT_EQ(device.level(), 1000);

    CaptureRun run({ 1000 });
    run.device().setUseEchoSuppression(true, true);
    run.device().setSilenceLevel(0, 0);
    // Suppression acts while something is being played, so playback is reported as audible.
    run.manager.playbackSilent = [] { return false; };
    run.run();
    ASSERT_EQ(run.stream.messages.size(), 1u);
    // The 8 kHz packet decodes back near amplitude 500, not 1000.
    NellyHandle* decoder = nullptr;
    nellyCreateDecoder(&decoder);
    std::vector<int16_t> decoded(256);
    NellyFrameIo io {};
    io.pcm = decoded.data();
    // Skips the header byte; the 64 bytes after it decode to 256 samples.
    io.bits = run.stream.messages[0].data.data() + 1;
    io.bitsLength = 64;
    ASSERT_EQ(nellyDecode(decoder, &io), 0);
    nellyDestroyDecoder(&decoder);
    double sum = 0;
    // The first 64 samples are left out, so the sum covers 192. The bounds lie 250 either side of
    // 500: an unhalved 1000 would fail.
    for (size_t i = 64; i < 256; ++i)
        sum += std::abs(decoded[i]);
    EXPECT_LT(sum / 192, 750);
    EXPECT_GT(sum / 192, 250);
}

TEST(Microphone, QuietSpeexFramesAreEncodedFromComfortNoise)
{
    CaptureRun run({ 0 });
    run.device().setCodec("speex");
    // At level 0 even a packet of zeros is sent, so the quiet frames do reach the encoder.
    run.device().setSilenceLevel(0, 0);
    run.run();
    ASSERT_EQ(run.stream.messages.size(), 1u);
    const MicrophoneMessage& m = run.stream.messages[0];
    EXPECT_EQ(m.data[0], 0xB2);
    EXPECT_EQ(run.device().format().samples, 640);

    // libspeex alone on the comfort noise, same settings.
    void* encoder = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    // Quality 6 is the device's initial setting. The encoders must agree in mode, quality and
    // voice detection for the bytes to match.
    int quality = 6, vad = 1;
    speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
    speex_encoder_ctl(encoder, SPEEX_SET_VAD, &vad);
    SpeexBits bits;
    speex_bits_init(&bits);
    // Two frames of 320 make the 640 samples of a packet. Both start at the beginning of the
    // noise, and each gets a fresh copy because speex_encode_int may overwrite its input. The bits
    // are not reset in between, so both frames share one payload.
    for (int f = 0; f < 2; ++f) {
        std::vector<int16_t> frame(run.device().comfortNoise(), run.device().comfortNoise() + 320);
        speex_encode_int(encoder, frame.data(), &bits);
    }
    std::vector<char> expected(size_t(speex_bits_nbytes(&bits)));
    speex_bits_write(&bits, expected.data(), int(expected.size()));
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
    ASSERT_EQ(m.dataSize, 1 + expected.size());
    EXPECT_EQ(std::memcmp(m.data.data() + 1, expected.data(), expected.size()), 0);
}

TEST(Microphone, LoopbackOfPlatformApiObjectsCarriesTheTransform)
{
    CaptureRun run({ 1000, 1000 });
    // Drops the instance made by the constructor, so that the next lookup creates one with the
    // other flag.
    run.players.clear();
    run.instance = run.players.getMicrophone(0, {}, true);
    run.instance->soundXform.volume = 50;
    run.device().setSilenceLevel(0, 0);
    CollectingMovie movie;
    run.open = false; // both consumers before the first packet
    run.instance->attachStream(&run.stream);
    run.instance->attachLoopback(&movie);
    run.open = true;
    // The stream is attached already; attaching it again here must not double its messages, as the
    // count of 2 below shows.
    run.run();
    run.instance->detachLoopback(&movie);
    ASSERT_EQ(movie.messages.size(), 2u);
    const MicrophoneMessage& m = movie.messages[0];
    EXPECT_EQ(m.streamId, MicrophoneMessage::kLoopbackStreamId);
    EXPECT_EQ(m.dataSize, 65u);
    // The 65 bytes of audio are padded to 68, a multiple of 4, and the 20 bytes of the transform
    // follow, volume first. dataSize still counts the audio alone.
    ASSERT_EQ(m.data.size(), 68u + 20u);
    int32_t volume;
    std::memcpy(&volume, m.data.data() + 68, 4);
    EXPECT_EQ(volume, 50);
    ASSERT_EQ(run.stream.messages.size(), 2u);
    // The stream's own copy keeps its stream id; only the loopback copy carries the special one.
    EXPECT_EQ(run.stream.messages[0].streamId, 7u);
}

TEST(Microphone, SampleDataReachesTheListenerAsFloats)
{
    // Appends what it hears, so the test can tell one dispatch from several by the number of
    // positions.
    struct Target final : MicrophoneEventTarget {
        void dispatchActivity(bool a) override { activity.push_back(a); }
        void dispatchUnavailable() override { ++unavailable; }
        void dispatchSampleData(int32_t position, const float* samples, int32_t count) override
        {
            positions.push_back(position);
            data.insert(data.end(), samples, samples + count);
        }
        bool hasSampleDataListener() override { return true; }
        std::vector<bool> activity;
        std::vector<int32_t> positions;
        std::vector<float> data;
        int unavailable = 0;
    } target;
    // Samples are divided by 32768, so 16384 arrives as 0.5. It is also the recorder's maximum,
    // hence the activity level of 100.
    CaptureRun run({ 16384, 16384 });
    run.device().setSilenceLevel(0, 0);
    run.instance->setTarget(&target);
    run.run(); // the listener keeps the thread running
    EXPECT_EQ(run.device().activityLevel(), 100); // full scale while capturing
    run.players.onTick();
    run.instance->setTarget(nullptr);
    run.instance->update();
    ASSERT_EQ(target.data.size(), 512u);
    EXPECT_FLOAT_EQ(target.data[0], -0.5f);
    EXPECT_FLOAT_EQ(target.data[4], 0.5f);
    // One position means one dispatch: the tick handed over both packets of 256 samples together.
    EXPECT_EQ(target.positions, (std::vector<int32_t> { 0 }));
    EXPECT_EQ(target.activity, (std::vector<bool> { true }));

    // The target was taken off above and must be set again to hear of the revocation.
    run.instance->setTarget(&target);
    run.players.revokeAll();
    run.players.onTick();
    EXPECT_EQ(target.unavailable, 1);
    EXPECT_TRUE(run.players.instances().empty());
}

TEST(Microphone, SwitchingTheEnhancedFlagRevokesEveryInstanceAndRestartsTheOutputs)
{
    OneDeviceManager manager;
    // Two instance managers share one device manager, so the switch has to reach instances held by
    // both.
    MicrophoneInstanceManager first(manager), second(manager);
    MicrophoneInstance* a = first.getMicrophone(0, {}, true);
    MicrophoneInstance* b = second.getMicrophone(0, {}, true);
    struct Output final : SpeakerOutput {
        void stopOutput() override { ++stops; }
        void restartOutput() override { ++restarts; }
        bool lastMessageEmpty() override { return true; }
        int stops = 0, restarts = 0;
    } output;
    SpeakerManager speakers;
    speakers.add(&output);
    manager.setEnhanced(false, { &first, &second }, &speakers); // no change: nothing
    EXPECT_FALSE(a->unavailable());
    manager.setEnhanced(true, { &first, &second }, &speakers);
    EXPECT_TRUE(a->unavailable());
    EXPECT_TRUE(b->unavailable());
    // The outputs are stopped and restarted once for the whole switch, not once for each instance
    // manager.
    EXPECT_EQ(output.stops, 1);
    EXPECT_EQ(output.restarts, 1);
    EXPECT_NE(first.getMicrophone(0, {}, true), a); // scripts must ask again
    speakers.remove(&output);
}

} // namespace
} // namespace tapestry
