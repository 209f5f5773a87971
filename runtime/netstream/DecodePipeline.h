#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/platform/PlatformEvent.h"
#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/netstream/DecodeQueues.h"
#include "runtime/netstream/FrameQueue.h"
#include "runtime/netstream/MediaCodec.h"
#include "runtime/netstream/PipelineStatus.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tapestry {

// The stream's audio output record, which open fills: the PCM format, then the words the video
// decoder reports and the words the audio decoder fills.
struct AudioFormat {
    int32_t sampleRate = 0;
    uint8_t channels = 0;
    uint8_t bytesPerSample = 0;
    uint16_t padding = 0;
    int32_t decoderModeA = 0;
    // 1 when video is decoded in software, 2 or 3 when the platform's hardware decodes it.
    int32_t pipelineVideoMode = 1;
    // Bit 0: the video decoder hands out pictures on demand; bit 1: video is drawn only once the
    // surface is reported ready.
    int32_t frameFlags = 0;
    int32_t words[4] = { 0, 0, 0, 0 };
};

// A readAudio request: the buffer, its length, then what was written and the time of those bytes.
struct AudioReadRequest {
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    uint32_t written = 0;
    int32_t timeMs = 0;
};

// The statistics record of getStats.
struct CodecStats {
    uint32_t audioBytes = 0;
    uint32_t videoBytes = 0;
    uint32_t droppedFrames = 0;
    uint32_t reserved = 0;
};

// What the pipeline needs from the player: its audio decoder, the software video decoders and the
// video surface of decoding threads.
class DecodePlatform {
public:
    virtual ~DecodePlatform() = default;
    virtual MediaCodec* createAudioDecoder() = 0;
    // The software decoder for a video codec id (4, 5, 2, 3, 6); null when there is none.
    virtual MediaCodec* createSoftwareVideoDecoder(uint32_t /*codecId*/) { return nullptr; }
    virtual void makeDecodeSurfaceCurrent() { }
    virtual ThreadRegistry* threadRegistry() { return nullptr; }
};

class DecodePipeline;

// Given to every decoder of a pipeline as its status block: passes most reports on to the stream's
// block and keeps decode errors for the pipeline.
class DecoderCallbacks final : public PipelineStatus {
public:
    explicit DecoderCallbacks(DecodePipeline& owner)
        : m_owner(owner)
    {
    }
    void noteVideoMode(int32_t first, int32_t second) override;
    void noteDrained(int32_t kind) override;
    void noteVideoSize(int32_t width, int32_t height) override;
    void noteAudioFormat(int32_t, const uint8_t*) override { }
    void noteDecodeError(int32_t kind, int32_t code) override;
    void notePipelineState(int32_t first, int32_t state) override;
    void noteModeHint(int32_t value) override;
    void noteReleaseFrame() override;
    void noteDisplayChange() override;
    void noteBackBufferSeek() override { }
    void noteSurfaceReady() override { }
    void noteReady(int32_t flag) override;

    std::atomic<PipelineStatus*> listener { nullptr };
    std::atomic<int32_t> audioError { 0 };
    std::atomic<int32_t> decoderError { 0 };

private:
    DecodePipeline& m_owner;
};

// Decodes one stream's audio and video on two threads of its own: samples go into two work queues,
// decoded pictures into a time-ordered frame queue and PCM into a chunk queue that the audio output
// reads. Video decoders come from a fixed table (the platform's H.264 decoder first); a decoder that
// fails with error 3 is replaced by the next entry for the same codec.
class DecodePipeline final : public MediaCodec {
public:
    static constexpr int32_t kThreadStopWaitMs = 100000;
    static constexpr uint32_t kNoCodec = 2048;
    static constexpr uint32_t kLatestFrame = DecodedFrameQueue::kFirstFrame;
    static constexpr int32_t kTableSize = 6;
    static constexpr uint32_t kTableCodecs[kTableSize] = { 7, 4, 5, 2, 3, 6 };

    // The platform must outlive the pipeline (its threads call it).
    explicit DecodePipeline(DecodePlatform* platform);
    ~DecodePipeline() override;

    int32_t getCapabilities(void* host, CodecCapabilities* capabilities) override;
    int32_t open(const StreamFormat* format, void* outputFormat) override;
    int32_t pushMessage(MediaSample* sample, bool blocking) override;
    void getStats(void* record) override;
    void endOfInput() override;
    void setMessageLimit(uint32_t ms) override;
    int32_t reconfigure(const StreamFormat* format, void* outputFormat) override;
    int32_t setDeblocking(int32_t flags) override;
    void seek(uint32_t timeMs) override;
    int32_t stop(int32_t keep) override;
    int32_t getVideoFrame(uint32_t timeMs, DecodedPicture* picture, bool blocking) override;
    void releaseVideoFrame(DecodedPicture* picture) override;
    int32_t readAudio(void* request) override;
    void getVideoSize(int32_t* width, int32_t* height) override;
    int32_t getInfo(char* text, uint32_t capacity) override;

    // Reports of decoder events; error 3 on video switches to the next table entry.
    void handleDecoderEvent(int32_t kind, int32_t code);

    // Observers for the stream and for tests.
    bool audioRunning() const { return m_audioRunning.load(); }
    bool videoRunning() const { return m_videoRunning.load(); }
    bool audioThreadActive() { return m_audioThread.isRunning(); }
    bool videoThreadActive() { return m_videoThread.isRunning(); }
    int32_t decoderIndex() const { return m_decoderIndex.load(); }
    bool hasVideoDecoder();
    int32_t messageLimit() const { return m_messageLimit.load(); }
    int32_t currentTimeMs() const { return m_currentTimeMs.load(); }
    bool awaitingFirstFrame() const { return m_awaitFirstFrame.load(); }
    uint32_t audioQueueSpan() { return m_audioMessages.span(); }
    uint32_t videoQueueCount() { return m_videoMessages.count(); }
    AudioFormat outputFormat();
    StreamFormat format();
    DecoderCallbacks& callbacks() { return *m_callbacks; }
    PcmChunkQueue* pcmQueue() { return m_pcmQueue.get(); }
    DecodedFrameQueue* frameQueue() { return m_frameQueue.get(); }

private:
    friend class DecoderCallbacks;
    static int audioMain(void* self);
    static int videoMain(void* self);
    void audioLoop();
    void videoLoop();
    bool audioPass();
    bool videoPass(MediaSample*& held);
    bool selectVideoDecoder(int32_t firstEntry);
    void replaceVideoDecoder();
    void stopThreads();
    void stopAll(bool keepVideoDecoder);
    bool startAudioThread();
    bool startVideoThread();
    void reportVideoMode();
    PipelineStatus* listener() const { return m_callbacks->listener.load(); }

    TSafeThread m_audioThread { kThreadRoleNetStreamAudioDecode };
    TSafeThread m_videoThread { kThreadRoleNetStreamVideoDecode };
    PlatformEvent m_videoWake;
    PlatformEvent m_audioWake;
    std::atomic<bool> m_configured { false };
    std::atomic<bool> m_audioRunning { true };
    std::atomic<bool> m_videoRunning { true };
    DecodePlatform* m_platform;
    FrameQueue m_audioMessages;
    FrameQueue m_videoMessages;
    MediaCodec* m_videoDecoder = nullptr; // under m_decoderLock
    MediaCodec* m_audioDecoder = nullptr;
    TMutex m_decoderLock;
    TMutex m_controlLock;
    TMutex m_formatLock;
    std::unique_ptr<PcmChunkQueue> m_pcmQueue;
    std::unique_ptr<DecodedFrameQueue> m_frameQueue;
    std::atomic<int32_t> m_messageLimit { 100 };
    StreamFormat m_format; // under m_formatLock
    AudioFormat m_outputFormat; // under m_formatLock
    std::atomic<int32_t> m_currentTimeMs { 0 };
    std::atomic<int32_t> m_startTimeMs { 0 };
    std::atomic<uint32_t> m_skippedMessages { 0 };
    std::atomic<bool> m_awaitFirstFrame { false };
    std::atomic<bool> m_inputEnded { false };
    std::atomic<bool> m_audioEndSignalled { false };
    std::atomic<bool> m_videoEndSignalled { false };
    std::unique_ptr<DecoderCallbacks> m_callbacks;
    std::atomic<int32_t> m_decoderIndex { 0 };
    MediaSample* m_heldVideoConfig = nullptr; // under m_decoderLock
    MediaSample* m_heldAudio = nullptr; // audio thread only
    MediaSample* m_heldVideo = nullptr; // video thread only
    uint32_t m_statsDropped = 0;
};

} // namespace tapestry
