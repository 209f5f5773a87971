#pragma once

#include <atomic>
#include <cstdint>

namespace tapestry {

class MediaMessage;

// One media message, marker or format change handed to a decode pipeline. Reference counted: the
// last release gives the source message back (or frees copied audio data) and deletes the sample.
class MediaSample {
public:
    enum Kind : int32_t {
        kAudioData = 8,
        kVideoData = 9,
        kMarker = 10,
        kAudioFormat = 11,
        kVideoFormat = 12,
    };
    enum Priority : int32_t {
        kKeyFrame = 1,
        kInterFrame = 2,
        kDisposableFrame = 3,
        kConfiguration = 4,
    };

    MediaSample() = default;
    // A sample over the message's payload, holding a reference to it; the priority comes from the
    // frame type of a video message, the time from the timestamp.
    static MediaSample* fromMessage(MediaMessage* message, int32_t kind);
    virtual ~MediaSample();
    MediaSample(const MediaSample&) = delete;
    MediaSample& operator=(const MediaSample&) = delete;

    virtual void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    virtual void release();
    // The source message's presentation time (an AVC message's timestamp plus its signed 24-bit
    // composition offset), else timeMs.
    virtual uint32_t presentationTime() const;

    int32_t kind = kVideoData;
    uint32_t timeMs = 0;
    int32_t priority = kInterFrame;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    // Header bytes before the codec payload: 1 for FLV video, 5 for AVC, 2 for AAC.
    int32_t codecClass = 0;
    int32_t extra = 0;
    bool ownsData = false;
    // Format changes: the new video codec id (kind 12) or audio codec byte (kind 11, 0 with the
    // audio converter); a kind 11 sample carries the new audio format's two words in codecClass and
    // extra.
    uint32_t formatCodec = 2048;
    MediaMessage* source = nullptr;

private:
    std::atomic<int32_t> m_refCount { 1 };
};

} // namespace tapestry
