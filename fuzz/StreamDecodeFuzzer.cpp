// libFuzzer target: FLV tags appended to a stream and decoded through its data path: format
// detection and the pipeline build, the data feeder's passes (start points, timestamp order, command
// frames, configuration records, format changes, the end of input) and a decode pipeline with its
// audio and video threads, queues and decoder table, over stand-in decoders that turn every sample
// into PCM or a picture. The input is appended as it is (seeds are FLV files), then "endSequence";
// the stream is fed, rebuilt after format changes and read for pictures and PCM a bounded number of
// times. Nothing may crash, read outside the input, leak or hang.
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/rtmp/StreamConnection.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace tapestry;

// Decodes every audio sample into its payload bytes as PCM, stamped with its time.
class StandInAudio final : public MediaCodec {
public:
    int32_t open(const StreamFormat*, void* output) override
    {
        auto* out = static_cast<AudioFormat*>(output);
        if (!out->sampleRate) {
            out->sampleRate = 44100;
            out->channels = 2;
            out->bytesPerSample = 2;
        }
        return 1;
    }
    int32_t reconfigure(const StreamFormat*, void*) override { return 1; }
    int32_t pushMessage(MediaSample* sample, bool) override
    {
        StreamLock held(m_lock);
        if (m_pending.size() > 65536)
            return 0;
        if (sample->kind == MediaSample::kAudioData && sample->data)
            m_pending.insert(m_pending.end(), sample->data, sample->data + sample->length);
        m_time = static_cast<int32_t>(sample->timeMs);
        sample->release();
        return 1;
    }
    int32_t readAudio(void* request) override
    {
        auto* read = static_cast<AudioReadRequest*>(request);
        StreamLock held(m_lock);
        const uint32_t n = std::min<uint32_t>(read->length, static_cast<uint32_t>(m_pending.size()));
        if (n)
            std::memcpy(read->buffer, m_pending.data(), n);
        m_pending.erase(m_pending.begin(), m_pending.begin() + n);
        read->written = n;
        read->timeMs = m_time;
        return n ? 1 : 0;
    }

private:
    TMutex m_lock;
    std::vector<uint8_t> m_pending;
    int32_t m_time = 0;
};

// Gives one picture per video data sample; refuses while its picture waits, and fails with error 3
// on a payload whose second byte is 0xE3.
class StandInVideo final : public MediaCodec {
public:
    int32_t open(const StreamFormat* format, void*) override
    {
        m_status = format->statusBlock;
        return 1;
    }
    int32_t pushMessage(MediaSample* sample, bool) override
    {
        if (sample->kind == MediaSample::kVideoData && sample->length > 1 && sample->data[1] == 0xE3) {
            if (m_status)
                m_status->noteDecodeError(MediaSample::kVideoData, 3);
            return 0;
        }
        if (m_has)
            return 0;
        if (sample->kind == MediaSample::kVideoData) {
            m_picture = DecodedPicture();
            m_picture.timestamp = sample->timeMs;
            m_picture.plane = &m_pixels;
            m_has = true;
        }
        sample->release();
        return 1;
    }
    int32_t getVideoFrame(uint32_t, DecodedPicture* picture, bool) override
    {
        if (!m_has)
            return 0;
        *picture = m_picture;
        m_has = false;
        return 1;
    }

private:
    PipelineStatus* m_status = nullptr;
    DecodedPicture m_picture;
    bool m_has = false;
    int m_pixels = 0;
};

class StandInPlatform final : public DecodePlatform {
public:
    MediaCodec* createAudioDecoder() override { return new StandInAudio(); }
    MediaCodec* createSoftwareVideoDecoder(uint32_t) override { return new StandInVideo(); }
};

class FuzzPlayer final : public StreamPlayer {
public:
    uint32_t timerMillis() override { return m_now += 40; }
    int32_t contentVersion() override { return 10; }
    PlatformCriticalSection* mediaLock() override { return &m_lock; }
    DecodePlatform* decodePlatform() override { return &m_platform; }

private:
    TMutex m_lock;
    StandInPlatform m_platform;
    uint32_t m_now = 0;
};

struct Quiet final : NetStreamApiPeer {
    void deliverStatus(const char*, const char*, const char*, const std::vector<StatusExtra>&) override { }
    void onSeekPoint(double, double) override { }
    void onMetaData(double, int32_t, int32_t) override { }
};

void ensureHeap()
{
    if (!tbgc::GCHeap::instance()) {
        tbgc::GCHeapConfig config;
        config.hardLimitPages = UINT32_MAX;
        config.softLimitPages = 0;
        tbgc::GCHeap::init(config);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureHeap();
    FuzzPlayer player;
    StreamConnection connection(true, "null");
    NetStreamApiCore stream(&player, nullptr, &connection, nullptr);
    Quiet quiet;
    stream.setPeer(&quiet);
    stream.appendBytesMode = true;
    stream.mode = 2;
    stream.bufferTime = 1000;
    stream.bufferManager.setBufferTime(1000);
    stream.bufferManager.reset(false, false);
    stream.appendBytes(data, static_cast<uint32_t>(size));
    stream.appendBytesAction("endSequence");

    std::vector<uint8_t> pcm(4096);
    uint32_t now = 0;
    for (int round = 0; round < 48; ++round) {
        if (!stream.decodePipeline || stream.formatChanged) {
            stream.releaseDecodePipeline();
            stream.formatChanged = false;
            stream.timeResync = true;
            stream.resyncTargetMs = -1;
            stream.buildPipeline();
            if (!stream.decodePipeline)
                break;
        }
        {
            StreamLock time(stream.timeLock);
            StreamLock live(stream.liveLock);
            StreamLock buffer(stream.bufferManager.lock);
            bool feedAllowed = true;
            if (stream.timeResync && stream.resyncTargetMs < 0)
                stream.startPointPass(feedAllowed);
            if (feedAllowed && !stream.formatChanged)
                stream.feedingPass();
        }
        DecodedPicture picture;
        if (stream.decodePipeline->getVideoFrame(now, &picture, round % 3 == 0))
            stream.decodePipeline->releaseVideoFrame(&picture);
        AudioReadRequest request;
        request.buffer = pcm.data();
        request.length = static_cast<uint32_t>(pcm.size());
        stream.decodePipeline->readAudio(&request);
        if (round == 20)
            stream.decodePipeline->seek(now / 2);
        now += 200;
    }
    stream.releaseDecodePipeline();
    return 0;
}
