/*
 * Drives DecodePipeline through its public calls, with fake codecs behind it, and checks what
 * comes out. A sample goes from makeSample through pushMessage to a decode thread, which offers it
 * to a fake decoder; the result comes back through getVideoFrame or readAudio. PipelineFixture
 * ties format, output record, status block and fakes together, and settings such as failCode must
 * be in place before open, where the first decoders are made. Decoding runs on other threads, so
 * tests poll with eventually, and the counters they poll are atomic. The fixture's destructor
 * checks that no decoder is left alive.
 */
#include "runtime/netstream/DecodePipeline.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/StreamOutputHost.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

// Polls about once a millisecond until the predicate holds or the real-time deadline passes; it
// uses steady_clock, so a virtual clock has no say in it. The predicate runs at least once and is
// not called again after it returns true, which lets tests poll with calls that take a picture or
// hand over a sample.
template <class Predicate> bool eventually(Predicate predicate, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Shared by both decoder fakes and by all tests in this file: a decoder leaked in one test keeps
// the count up and shows in the fixtures that follow.
std::atomic<int> g_liveDecoders { 0 };

// A video decoder that turns each data sample into one picture at the sample's time; it can refuse
// formats and fail samples with an error code.
class FakeVideoDecoder final : public MediaCodec {
public:
    explicit FakeVideoDecoder(uint32_t codec, bool acceptOpen = true, int32_t failCode = 0)
        : codecId(codec)
        , m_acceptOpen(acceptOpen)
        , m_failCode(failCode)
    {
        ++g_liveDecoders;
    }
    ~FakeVideoDecoder() override { --g_liveDecoders; }

    // Keeps the status block for later error reports, so open has to come before a pushMessage
    // that fails. The output record is written even when the format is refused.
    int32_t open(const StreamFormat* format, void* output) override
    {
        m_status = format->statusBlock;
        static_cast<AudioFormat*>(output)->frameFlags = 0;
        return m_acceptOpen ? 1 : 0;
    }
    // The return value decides who owns the sample: 1 means it was taken and released here, 0
    // leaves it with the caller, who may offer it again. With a fail code set, each call reports
    // the error and takes nothing.
    int32_t pushMessage(MediaSample* sample, bool) override
    {
        std::lock_guard<std::mutex> held(m_lock);
        if (m_failCode) {
            m_status->noteDecodeError(MediaSample::kVideoData, m_failCode);
            return 0;
        }
        // There is room for one picture. Until getVideoFrame empties the slot, every sample is
        // refused, format changes included, which makes the caller hold on to its sample.
        if (m_hasPicture)
            return 0;
        // The kind is noted before release, after which the sample may no longer be touched.
        kinds.push_back(sample->kind);
        if (sample->kind == MediaSample::kVideoData) {
            m_picture = DecodedPicture();
            m_picture.timestamp = sample->timeMs;
            // Just a non-null address to mark a picture with content; it points into the decoder
            // and is valid only while the decoder lives.
            m_picture.plane = &m_pixels;
            m_hasPicture = true;
        }
        sample->release();
        return 1;
    }
    int32_t getVideoFrame(uint32_t, DecodedPicture* picture, bool) override
    {
        std::lock_guard<std::mutex> held(m_lock);
        if (!m_hasPicture)
            return 0;
        *picture = m_picture;
        m_hasPicture = false;
        ++handedOut;
        return 1;
    }
    void releaseVideoFrame(DecodedPicture*) override { ++returned; }
    void seek(uint32_t ms) override { seekedTo = static_cast<int32_t>(ms); }

    // Returns a copy made under the lock, since a decode thread may be appending to the list at
    // the same time.
    std::vector<int32_t> takenKinds()
    {
        std::lock_guard<std::mutex> held(m_lock);
        return kinds;
    }

    const uint32_t codecId;
    std::atomic<int> handedOut { 0 };
    std::atomic<int> returned { 0 };
    // -1 means that no seek has arrived, so a seek to 0 can be told apart from none.
    std::atomic<int32_t> seekedTo { -1 };

private:
    bool m_acceptOpen;
    int32_t m_failCode;
    PipelineStatus* m_status = nullptr;
    std::mutex m_lock;
    std::vector<int32_t> kinds;
    DecodedPicture m_picture;
    bool m_hasPicture = false;
    int m_pixels = 0;
};

// An audio decoder giving 4 bytes of PCM per byte of each sample (value = the sample's first byte),
// stamped with the time of the oldest sample not yet read out; a closed gate refuses every sample.
class FakeAudioDecoder final : public MediaCodec {
public:
    FakeAudioDecoder() { ++g_liveDecoders; }
    ~FakeAudioDecoder() override { --g_liveDecoders; }
    // Describes 44100 Hz, 2 channels, 2 bytes per sample, hence 44100 * 2 * 2 = 176400 bytes a
    // second, the rate the open test expects of the PCM queue.
    int32_t open(const StreamFormat* format, void* output) override
    {
        openedWith = format->audioCodecByte;
        auto* out = static_cast<AudioFormat*>(output);
        out->sampleRate = 44100;
        out->channels = 2;
        out->bytesPerSample = 2;
        return acceptOpen ? 1 : 0;
    }
    int32_t reconfigure(const StreamFormat* format, void*) override
    {
        reconfiguredWith = format->audioCodecByte;
        return 1;
    }
    int32_t pushMessage(MediaSample* sample, bool) override
    {
        // Counted before the gate is looked at, so a test can see that the thread has taken a
        // sample in hand even though the decoder refuses it.
        ++attempts;
        if (!gate.load())
            return 0;
        std::lock_guard<std::mutex> held(m_lock);
        // The time is set only when nothing is waiting; a sample that joins unread PCM leaves the
        // older time in place.
        if (m_pending.empty())
            m_time = static_cast<int32_t>(sample->timeMs);
        if (sample->kind == MediaSample::kAudioData && sample->length)
            m_pending.insert(m_pending.end(), sample->length * 4, sample->data[0]);
        sample->release();
        return 1;
    }
    int32_t readAudio(void* request) override
    {
        auto* read = static_cast<AudioReadRequest*>(request);
        std::lock_guard<std::mutex> held(m_lock);
        // A read may be partial: with 4 bytes pending and 8192 asked for, 4 are copied and written
        // becomes 4. The time does not advance with the bytes read, and 0 is returned only when
        // nothing was copied.
        const uint32_t n = std::min<uint32_t>(read->length, static_cast<uint32_t>(m_pending.size()));
        if (n)
            std::memcpy(read->buffer, m_pending.data(), n);
        m_pending.erase(m_pending.begin(), m_pending.begin() + n);
        read->written = n;
        read->timeMs = m_time;
        return n ? 1 : 0;
    }
    void endOfInput() override { ended = true; }

    bool acceptOpen = true;
    // Atomic because the test opens the gate from its own thread while the audio thread keeps
    // trying.
    std::atomic<bool> gate { true };
    std::atomic<int> attempts { 0 };
    std::atomic<bool> ended { false };
    uint32_t openedWith = 0;
    std::atomic<uint32_t> reconfiguredWith { 0 };

private:
    std::mutex m_lock;
    std::vector<uint8_t> m_pending;
    int32_t m_time = 0;
};

class FakeHost final : public VideoOutputHost {
public:
    void releaseFrameRecord(DecodedPicture&) override { }
    MediaCodec* createPlatformDecoder(uint32_t codec, uint32_t) override
    {
        ++asked;
        // The settings are copied into the decoder here, so changing acceptOpen or failCode later
        // affects only decoders made afterwards. The host keeps a plain pointer and does not
        // delete it; the fixture expects the decoder to be gone once the pipeline is released.
        last = new FakeVideoDecoder(codec, acceptOpen, failCode);
        return last;
    }
    std::atomic<int> asked { 0 };
    bool acceptOpen = true;
    int32_t failCode = 0;
    FakeVideoDecoder* last = nullptr;
};

class FakePlatform final : public DecodePlatform {
public:
    MediaCodec* createAudioDecoder() override
    {
        audio = new FakeAudioDecoder();
        audio->acceptOpen = audioAcceptsOpen;
        // Closed before the decoder is handed over, so no sample can slip through ahead of the
        // test.
        if (!audioGateOpen)
            audio->gate = false;
        return audio;
    }
    // Called on the video thread too.
    MediaCodec* createSoftwareVideoDecoder(uint32_t codec) override
    {
        std::lock_guard<std::mutex> held(m_lock);
        m_softwareAsked.push_back(codec);
        // Stored under the same lock as the request list: whoever sees a new entry through
        // softwareAsked also finds the matching decoder in video.
        video = new FakeVideoDecoder(codec);
        return video;
    }
    std::vector<uint32_t> softwareAsked()
    {
        std::lock_guard<std::mutex> held(m_lock);
        return m_softwareAsked;
    }
    FakeAudioDecoder* audio = nullptr;
    // Atomic because a codec change replaces it from the video thread while the test reads it.
    std::atomic<FakeVideoDecoder*> video { nullptr };
    bool audioAcceptsOpen = true;
    bool audioGateOpen = true;

private:
    std::mutex m_lock;
    std::vector<uint32_t> m_softwareAsked;
};

// A sample over bytes of its own.
class OwnedSample final : public MediaSample {
public:
    OwnedSample(int32_t sampleKind, uint32_t time, std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
        // Runs after m_bytes has taken over the bytes, so data points into the sample's own
        // storage and lives as long as the sample. An empty sample has length 0 and null data.
        kind = sampleKind;
        timeMs = time;
        length = static_cast<uint32_t>(m_bytes.size());
        data = m_bytes.empty() ? nullptr : m_bytes.data();
    }

private:
    std::vector<uint8_t> m_bytes;
};

// The caller owns the result until pushMessage accepts it; after a refusal it still does, and can
// push the same pointer again.
MediaSample* makeSample(int32_t kind, uint32_t time, std::vector<uint8_t> bytes = { 1 })
{
    return new OwnedSample(kind, time, std::move(bytes));
}

// Holds all that the pipeline points to. The destructor releases the pipeline in its body, before
// any member goes away, and heap, declared first, is destroyed last. Tests pass 2048 as the codec
// of a side they do not feed.
struct PipelineFixture {
    PipelineFixture(uint32_t video, uint32_t audio, int32_t limit = 0)
    {
        format.videoCodecId = video;
        format.audioCodecByte = audio;
        format.renderPath = 2;
        format.messageLimit = limit;
        format.statusBlock = &status;
        format.videoOutputHost = &host;
    }
    ~PipelineFixture()
    {
        // The pointer is null if open was never called. The count is checked at once, without
        // polling, so release must have destroyed the decoders by the time it returns.
        if (pipeline)
            pipeline->release();
        EXPECT_EQ(g_liveDecoders.load(), 0);
    }
    // Call it once per fixture: a second call would overwrite the only pointer to the first
    // pipeline. The pipeline is kept even when it refuses to open, so the destructor still
    // releases it.
    bool open()
    {
        pipeline = new DecodePipeline(&platform);
        return pipeline->open(&format, &output) != 0;
    }

    tbgc::test::ScopedHeap heap; // the decode threads run inside the runtime's entry bracket
    PipelineStatus status;
    FakeHost host;
    FakePlatform platform;
    StreamFormat format;
    AudioFormat output;
    DecodePipeline* pipeline = nullptr;
};

TEST(DecodePipeline, ListsItsCodecsCutToTheListCapacity)
{
    FakePlatform platform;
    DecodePipeline* pipeline = new DecodePipeline(&platform);
    int32_t video[16] = {};
    int32_t audio[4] = {};
    CodecCapabilities caps;
    caps.videoCodecs = video;
    caps.videoCapacity = 16;
    caps.audioFormats = audio;
    caps.audioCapacity = 4;
    EXPECT_EQ(pipeline->getCapabilities(nullptr, &caps), 1);
    // The counts give the full number of entries even where the list is shorter: 13 audio formats
    // are reported though only 4 fit.
    EXPECT_EQ(caps.videoCount, 6u);
    EXPECT_EQ(caps.audioCount, 13u);
    EXPECT_EQ(caps.words[0], 2);
    // Compares one entry more than the count, so the 0 at the end shows that nothing was added
    // after the sixth codec.
    EXPECT_EQ(std::vector<int32_t>(video, video + 7), (std::vector<int32_t> { 4, 5, 2, 2048, 3, 6, 0 }));
    EXPECT_EQ(std::vector<int32_t>(audio, audio + 4), (std::vector<int32_t> { 32, 224, 160, 96 }));
    // With an output host H.264 is listed too, and streams without video stay listed.
    StreamOutputHost host;
    EXPECT_EQ(pipeline->getCapabilities(&host, &caps), 1);
    EXPECT_EQ(caps.videoCount, 7u);
    EXPECT_EQ(std::vector<int32_t>(video, video + 7), (std::vector<int32_t> { 4, 5, 2, 2048, 3, 6, 7 }));
    pipeline->release();
}

TEST(DecodePipeline, OpenPicksTheVideoDecoderFromTheTable)
{
    // One row sets up a fixture and states the outcome: platformAsked is the number of decoder
    // requests to the host, softwareAsked the codecs requested from the platform fake, in order.
    struct Case {
        const char* name;
        uint32_t video;
        bool platformAccepts;
        int32_t noHardware;
        int32_t renderPath;
        bool audioAccepts;
        bool opens;
        int platformAsked;
        std::vector<uint32_t> softwareAsked;
    };
    const Case cases[] = {
        { "H.264 on the platform decoder", 7, true, 0, 2, true, true, 1, {} },
        { "H.264 refused: no second entry", 7, false, 0, 2, true, false, 1, {} },
        { "H.264 with hardware forbidden", 7, true, 1, 2, true, false, 0, {} },
        { "VP6 never asks the platform", 4, true, 0, 2, true, true, 0, { 4 } },
        { "Screen Video 2", 6, true, 0, 2, true, true, 0, { 6 } },
        { "render path 1 is refused", 4, true, 0, 1, true, false, 0, {} },
        { "audio decoder refuses the format", 2048, true, 0, 2, false, false, 0, {} },
        { "audio only", 2048, true, 0, 2, true, true, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each row, so its destructor also checks that a refused open leaves
        // no decoder behind.
        PipelineFixture f(c.video, 32);
        f.host.acceptOpen = c.platformAccepts;
        f.format.noHardwareDecode = c.noHardware;
        f.format.renderPath = c.renderPath;
        f.platform.audioAcceptsOpen = c.audioAccepts;
        EXPECT_EQ(f.open(), c.opens);
        EXPECT_EQ(f.host.asked.load(), c.platformAsked);
        EXPECT_EQ(f.platform.softwareAsked(), c.softwareAsked);
        if (c.opens) {
            EXPECT_EQ(f.output.sampleRate, 44100) << "the caller receives the decoders' output record";
            EXPECT_EQ(f.pipeline->hasVideoDecoder(), c.video != 2048);
            EXPECT_EQ(f.pipeline->pcmQueue()->byteRate(), 176400u);
        }
    }
}

TEST(DecodePipeline, VideoPicturesAreQueuedAndHandedOutInTime)
{
    PipelineFixture f(4, 2048);
    ASSERT_TRUE(f.open());
    FakeVideoDecoder* decoder = f.platform.video.load();
    DecodedPicture picture;
    for (uint32_t t : { 0u, 40u, 80u }) {
        ASSERT_TRUE(f.pipeline->pushMessage(makeSample(MediaSample::kVideoData, t), false));
        // The successful poll is the one that takes the picture, so each picture leaves the queue
        // before the next sample is pushed.
        ASSERT_TRUE(eventually([&] { return f.pipeline->getVideoFrame(t, &picture, false) != 0; })) << t;
        EXPECT_EQ(picture.timestamp, t);
        // The fake never fills in codec, so this pointer must have been set on the way from the
        // decoder to the caller; releaseVideoFrame is then expected to reach the same decoder.
        EXPECT_EQ(picture.codec, decoder);
        EXPECT_FALSE(f.pipeline->awaitingFirstFrame());
        f.pipeline->releaseVideoFrame(&picture);
    }
    EXPECT_EQ(decoder->returned.load(), 3);
    EXPECT_EQ(f.pipeline->currentTimeMs(), 80);
}

TEST(DecodePipeline, AudioQueueRefusesSamplesOnceItSpansTheMessageLimit)
{
    PipelineFixture f(2048, 32, 2000);
    f.platform.audioGateOpen = false;
    ASSERT_TRUE(f.open());
    FakeAudioDecoder* decoder = f.platform.audio;
    ASSERT_TRUE(f.pipeline->pushMessage(makeSample(MediaSample::kAudioData, 0), false));
    // Wait until sample 0 has left the queue for the thread's hand. Otherwise 0, 1000 and 2000
    // would already span 2000 ms and the push of 3000 would be refused. With 0 out of the way,
    // 1000 to 3000 are accepted, and reaching the limit exactly is enough to refuse 4000.
    ASSERT_TRUE(eventually([&] { return decoder->attempts.load() > 0; })) << "the thread holds the first";
    for (uint32_t t : { 1000u, 2000u, 3000u })
        ASSERT_TRUE(f.pipeline->pushMessage(makeSample(MediaSample::kAudioData, t), false)) << t;
    MediaSample* late = makeSample(MediaSample::kAudioData, 4000);
    EXPECT_FALSE(f.pipeline->pushMessage(late, false)) << "the queue spans 2000 ms";
    decoder->gate = true;
    // The refused sample still belongs to the test, so the same pointer is offered again until the
    // opened gate lets the queue drain. Polling stops at the first success, when ownership passes
    // on.
    EXPECT_TRUE(eventually([&] { return f.pipeline->pushMessage(late, false) != 0; }));

    // The PCM comes out in order with the time of its sample.
    std::vector<uint8_t> pcm(4096);
    AudioReadRequest request;
    request.buffer = pcm.data();
    // Four bytes are the PCM of a single one-byte sample, so the time read belongs to the first
    // sample alone.
    request.length = 4;
    ASSERT_TRUE(eventually([&] { return f.pipeline->readAudio(&request) != 0; }));
    EXPECT_EQ(request.written, 4u);
    EXPECT_EQ(request.timeMs, 0);
}

// Under a virtual clock an idle audio thread waits without moving the clock on (a sleep would move
// it for every thread, running a stream's sound ahead of its frames); a sample pushed, or PCM read
// out, wakes it while the clock stands.
TEST(DecodePipeline, AnIdleAudioThreadLeavesTheVirtualClockAlone)
{
    // Declared before the fixture, so it exists before the decode threads start and is destroyed
    // only after the pipeline has been released.
    VirtualClock clock;
    PipelineFixture f(2048, 32);
    ASSERT_TRUE(f.open());
    const uint64_t start = clock.monotonicMicros();
    // A real sleep of the test thread, which gives the idle audio thread 100 ms of real time in
    // which it could wrongly move the virtual clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(clock.monotonicMicros(), start) << "the idle thread did not move the clock";
    ASSERT_TRUE(f.pipeline->pushMessage(makeSample(MediaSample::kAudioData, 0, { 7 }), false));
    EXPECT_TRUE(eventually([&] { return f.pipeline->pcmQueue()->queuedBytes() == 4; }, 2000))
        << "the pushed sample was decoded";
    std::vector<uint8_t> pcm(4);
    AudioReadRequest request;
    request.buffer = pcm.data();
    request.length = 4;
    // One read without polling is enough, because the wait above has already seen all 4 bytes in
    // the queue.
    EXPECT_EQ(f.pipeline->readAudio(&request), 1);
    EXPECT_EQ(pcm[0], 7);
    EXPECT_EQ(clock.monotonicMicros(), start);
}

TEST(DecodePipeline, MarkersAndFormatChangesReachThePcmQueue)
{
    PipelineFixture f(2048, 32);
    ASSERT_TRUE(f.open());
    MediaSample* change = makeSample(MediaSample::kAudioFormat, 0, {});
    change->formatCodec = 16;
    change->codecClass = 11025;
    // Packs the channels into the low byte and the bytes per sample into the next: 1 | (2 << 8) is
    // 0x201, mono with 2 bytes per sample, the value newAudioLayout reports below.
    change->extra = 1 | (2 << 8);
    ASSERT_TRUE(f.pipeline->pushMessage(change, false));
    ASSERT_TRUE(f.pipeline->pushMessage(makeSample(MediaSample::kMarker, 1000, {}), false));
    ASSERT_TRUE(f.pipeline->pushMessage(makeSample(MediaSample::kAudioData, 1100, { 9 }), false));
    ASSERT_TRUE(eventually([&] { return f.platform.audio->reconfiguredWith.load() == 16; }));
    // Read once the PCM is queued: a gap with nothing after it is silence without end.
    ASSERT_TRUE(eventually([&] { return f.pipeline->pcmQueue()->queuedBytes() == 4; }));

    // Filled with a non-zero value, so silence passes only if the read really writes zeros.
    std::vector<uint8_t> pcm(8192, 0xEE);
    AudioReadRequest request;
    request.buffer = pcm.data();
    request.length = 8192;
    // Reads until the format change is reported. Reaching it ends that read without any PCM, so no
    // bytes are lost by not collecting them here; the exact size checked below depends on that.
    ASSERT_TRUE(eventually([&] {
        f.pipeline->readAudio(&request);
        return f.status.resetClock.load();
    }));
    EXPECT_EQ(f.status.newAudioRate.load(), 11025);
    EXPECT_EQ(f.status.newAudioLayout.load(), 0x201);
    // 100 ms of mono 16-bit silence at 11,025 Hz, then the sample's 4 bytes.
    std::vector<uint8_t> all;
    ASSERT_TRUE(eventually([&] {
        // Cleared before each read, so a read that leaves the field alone does not append old
        // bytes a second time.
        request.written = 0;
        f.pipeline->readAudio(&request);
        all.insert(all.end(), pcm.begin(), pcm.begin() + request.written);
        return all.size() >= 2205 + 4;
    }));
    ASSERT_EQ(all.size(), 2209u);
    EXPECT_EQ(all[2204], 0);
    EXPECT_EQ(all[2205], 9);
    EXPECT_EQ(request.timeMs, 1100);
}

TEST(DecodePipeline, ErrorThreeWithoutAnotherEntryEndsTheVideoThreadAndTellsTheStream)
{
    PipelineFixture f(7, 2048);
    f.host.failCode = 3;
    ASSERT_TRUE(f.open());
    ASSERT_TRUE(f.pipeline->pushMessage(makeSample(MediaSample::kVideoData, 0, { 0x17, 1, 0, 0, 0 }), false));
    // The fake reports the error through the status block it got in open. The code is then read
    // without polling, so it must be in place once the flag is seen, while the end of the thread
    // comes in its own time and needs a separate wait.
    ASSERT_TRUE(eventually([&] { return f.status.decodeError.load(); }));
    EXPECT_EQ(f.status.errorCode.load(), 3);
    EXPECT_TRUE(eventually([&] { return !f.pipeline->videoThreadActive(); }));
    EXPECT_FALSE(f.pipeline->hasVideoDecoder());
    EXPECT_EQ(f.host.asked.load(), 1) << "no other entry serves H.264";
}

TEST(DecodePipeline, VideoFormatChanges)
{
    PipelineFixture f(4, 2048);
    ASSERT_TRUE(f.open());
    FakeVideoDecoder* vp6 = f.platform.video.load();
    MediaSample* same = makeSample(MediaSample::kVideoFormat, 0, {});
    same->formatCodec = 4;
    ASSERT_TRUE(f.pipeline->pushMessage(same, false));
    ASSERT_TRUE(eventually([&] { return vp6->takenKinds().size() == 1; })) << "same codec: a sample to the decoder";

    MediaSample* other = makeSample(MediaSample::kVideoFormat, 40, {});
    other->formatCodec = 2;
    ASSERT_TRUE(f.pipeline->pushMessage(other, false));
    // This wait has to come first. The old decoder has also taken exactly one sample, so the next
    // check would pass on it if video had not been replaced yet.
    ASSERT_TRUE(eventually([&] { return f.platform.softwareAsked().size() == 2; }));
    ASSERT_TRUE(eventually([&] { return f.platform.video.load()->takenKinds().size() == 1; }))
        << "the new decoder is handed the format change";
    EXPECT_EQ(f.platform.video.load()->codecId, 2u);
    EXPECT_EQ(f.pipeline->format().videoCodecId, 2u);
    EXPECT_EQ(f.pipeline->decoderIndex(), 3);
}

TEST(DecodePipeline, SeekRestartsTheThreadsAtTheNewTime)
{
    PipelineFixture f(4, 32);
    ASSERT_TRUE(f.open());
    ASSERT_TRUE(f.pipeline->pushMessage(makeSample(MediaSample::kAudioData, 0), false));
    // The results are checked without polling: seek has to return with the decoder told, the time
    // moved to 5000 and both threads running again. The audio sample pushed just before may be at
    // any stage when it starts.
    f.pipeline->seek(5000);
    EXPECT_EQ(f.platform.video.load()->seekedTo.load(), 5000);
    EXPECT_EQ(f.pipeline->currentTimeMs(), 5000);
    EXPECT_TRUE(f.pipeline->awaitingFirstFrame());
    EXPECT_TRUE(f.pipeline->audioThreadActive());
    EXPECT_TRUE(f.pipeline->videoThreadActive());
    ASSERT_TRUE(f.pipeline->pushMessage(makeSample(MediaSample::kVideoData, 5000), false));
    DecodedPicture picture;
    ASSERT_TRUE(eventually([&] { return f.pipeline->getVideoFrame(5000, &picture, false) != 0; }));
    f.pipeline->releaseVideoFrame(&picture);
}

TEST(DecodePipeline, EndOfInputReachesTheDecodersAndStopEndsTheThreads)
{
    PipelineFixture f(2048, 32);
    ASSERT_TRUE(f.open());
    // Nothing is queued, so this also shows that an idle audio thread notices the end of input.
    // The call reaches the decoder from that thread, hence the wait.
    f.pipeline->endOfInput();
    ASSERT_TRUE(eventually([&] { return f.platform.audio->ended.load(); }));
    // stop must return only after both threads have ended, as the flags are read straight away.
    // The PCM queue is gone too, and the fixture still releases the stopped pipeline afterwards.
    EXPECT_EQ(f.pipeline->stop(0), 1);
    EXPECT_FALSE(f.pipeline->audioThreadActive());
    EXPECT_FALSE(f.pipeline->videoThreadActive());
    EXPECT_EQ(f.pipeline->pcmQueue(), nullptr);
}

TEST(DecodePipeline, ReconfigureRefusesAacAndStartsVideoLate)
{
    PipelineFixture f(2048, 32);
    ASSERT_TRUE(f.open());
    StreamFormat aac = f.format;
    aac.videoCodecId = 4;
    aac.audioCodecByte = 160;
    // The refusal covers the whole request: codec 4 could be served, yet no video decoder is
    // started. The second try differs only in the audio byte, which pins the refusal on that byte.
    EXPECT_EQ(f.pipeline->reconfigure(&aac, nullptr), 0);
    EXPECT_FALSE(f.pipeline->hasVideoDecoder());
    StreamFormat vp6 = aac;
    vp6.audioCodecByte = 32;
    EXPECT_EQ(f.pipeline->reconfigure(&vp6, nullptr), 1);
    EXPECT_TRUE(f.pipeline->hasVideoDecoder());
    EXPECT_TRUE(f.pipeline->videoThreadActive());
}

TEST(PipelineStatus, OperationsStoreTheirReports)
{
    // Declared before the status block that points to it, so it outlives it.
    PlatformEvent wake;
    PipelineStatus status;
    status.setWakeEvent(&wake);
    status.notePipelineState(0, 3);
    // A wait of 0 only looks at the event and returns at once, so the state is stored without a
    // signal for 3 and with one for 1.
    EXPECT_EQ(wake.wait(0), PlatformEvent::TimedOut) << "state 3 does not wake the feeder";
    EXPECT_EQ(status.pipelineState.load(), 3);
    status.notePipelineState(0, 1);
    EXPECT_EQ(wake.wait(0), PlatformEvent::Signalled);
    status.noteVideoMode(5, 2);
    EXPECT_EQ(status.newVideoMode.load(), 2);
    // The format travels as 8 raw bytes, the rate followed by the packed layout, which is why the
    // array is passed as a byte pointer.
    const int32_t format[2] = { 22050, 0x201 };
    status.noteAudioFormat(700, reinterpret_cast<const uint8_t*>(format));
    EXPECT_TRUE(status.resetClock.load());
    EXPECT_EQ(status.newAudioRate.load(), 22050);
    EXPECT_EQ(status.clockValue.load(), 700);
    // Set by hand first, so the check below shows that noteSurfaceReady clears it.
    status.surfaceRedrawn = true;
    status.noteSurfaceReady();
    EXPECT_TRUE(status.surfaceReady.load());
    EXPECT_FALSE(status.surfaceRedrawn.load());
    status.noteDecodeError(9, 3);
    EXPECT_EQ(status.errorCode.load(), 3);
    // A reset returns to state 2 with ready set, not to all zeros.
    status.reset();
    EXPECT_EQ(status.pipelineState.load(), 2);
    EXPECT_TRUE(status.ready.load());
    EXPECT_FALSE(status.decodeError.load());
}

} // namespace
} // namespace tapestry
