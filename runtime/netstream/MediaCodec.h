#pragma once

#include "runtime/netstream/PipelineStatus.h"

#include <atomic>
#include <cstdint>

namespace tapestry {

class MediaCodec;
class MediaSample;
class YuvFrame;

struct DecodedPicture;

// A 32-bit picture surface a codec writes decoded pixels into: one word a pixel (blue, green, red,
// alpha in memory order), rows top-down unless `bottomUp`. Whoever holds it gives it back with
// `release`.
class VideoSurface {
public:
    virtual ~VideoSurface() = default;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    virtual bool bottomUp() const { return false; }
    // The first row in memory and the bytes from one row to the next (null: the pixels cannot be
    // reached); the pixels stay put until `unlockPixels`.
    virtual uint8_t* lockPixels(int32_t* rowBytes) = 0;
    virtual void unlockPixels() = 0;
    virtual void release() { delete this; }
};

// What a codec asks of the stream's video output: it takes picture records back, it hands out YUV
// pictures to fill (owned by the record they go into), it makes 32-bit surfaces (none by default),
// and it makes the platform's own decoder for a video codec (null when the platform has none).
class VideoOutputHost {
public:
    virtual ~VideoOutputHost() = default;
    virtual void releaseFrameRecord(DecodedPicture& picture) = 0;
    virtual YuvFrame* takeImage();
    // A surface of width x height in the format (1: 32-bit opaque) with the view's creation flags.
    virtual VideoSurface* createSurface(int32_t /*width*/, int32_t /*height*/, int32_t /*format*/, uint32_t /*flags*/)
    {
        return nullptr;
    }
    virtual void releaseObject(VideoSurface* surface)
    {
        if (surface)
            surface->release();
    }
    virtual MediaCodec* createPlatformDecoder(uint32_t /*videoCodecId*/, uint32_t /*audioCodecByte*/)
    {
        return nullptr;
    }
};

// The format record given to a codec's open: its first eleven words.
struct StreamFormat {
    uint32_t videoCodecId = 2048;
    uint32_t audioCodecByte = 2048;
    int32_t videoWidth = 0;
    int32_t videoHeight = 0;
    int32_t messageLimit = 0;
    PipelineStatus* statusBlock = nullptr;
    VideoOutputHost* videoOutputHost = nullptr;
    int32_t renderPath = 0;
    int32_t options = 0;
    int32_t videoObjectFlags = 0;
    int32_t noHardwareDecode = 0;
};

// The list of video codec ids and of audio formats a pipeline can take, then two words.
struct CodecCapabilities {
    int32_t* videoCodecs = nullptr;
    uint32_t videoCapacity = 0;
    uint32_t videoCount = 0;
    int32_t* audioFormats = nullptr;
    uint32_t audioCapacity = 0;
    uint32_t audioCount = 0;
    int32_t words[2] = { 0, 0 };
};

// Whether a picture may be shown (a platform decoder's picture can be withdrawn).
class PictureShowQuery {
public:
    virtual ~PictureShowQuery() = default;
    virtual bool mayShow() = 0;
};

// A picture handed from a codec to the output; owned by the caller once handed out. Empty when none
// of its object words is set (the codec does not count).
struct DecodedPicture {
    uint32_t timestamp = 0;
    YuvFrame* yuvFrame = nullptr;
    VideoSurface* surface = nullptr;
    void* plane = nullptr;
    // The GPU surface that shows `plane` on a stage video plane.
    void* planeSurface = nullptr;
    int32_t colourMatrix = 0;
    bool fullRange = false;
    void* drawSource = nullptr;
    PictureShowQuery* showQuery = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    class MediaCodec* codec = nullptr;
    void* planeList = nullptr;
    // A source that draws itself.
    void* directDraw = nullptr;
    bool empty() const
    {
        return !yuvFrame && !surface && !plane && !planeSurface && !drawSource && !showQuery && !planeList
            && !directDraw;
    }
};

struct Rect32 {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The interface through which a decode pipeline drives every decoder and through which the stream
// drives its pipeline; the answers below are the base's defaults.
class MediaCodec {
public:
    MediaCodec() = default;
    virtual ~MediaCodec() = default;
    MediaCodec(const MediaCodec&) = delete;
    MediaCodec& operator=(const MediaCodec&) = delete;

    virtual void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The release that reaches zero deletes the codec.
    virtual void release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    virtual int32_t getCapabilities(void* /*source*/, CodecCapabilities* /*capabilities*/) { return 1; }
    virtual int32_t open(const StreamFormat* /*config*/, void* /*outputFormat*/) { return 0; }
    // 1 when taken (the codec then owns the caller's reference), 0 when the caller keeps it.
    virtual int32_t pushMessage(MediaSample* /*sample*/, bool /*blocking*/) { return 0; }
    virtual void getStats(void* /*record*/) { }
    virtual void endOfInput() { }
    virtual void setMessageLimit(uint32_t /*ms*/) { }
    virtual int32_t reconfigure(const StreamFormat* /*config*/, void* /*outputFormat*/) { return 0; }
    virtual int32_t setDeblocking(int32_t /*level*/) { return 0; }
    virtual void seek(uint32_t /*timeMs*/) { }
    virtual int32_t stop(int32_t /*flag*/) { return 0; }
    virtual int32_t resume() { return 1; }
    virtual int32_t getVideoFrame(uint32_t /*timeMs*/, DecodedPicture* /*picture*/, bool /*blocking*/) { return 0; }
    virtual void releaseVideoFrame(DecodedPicture* /*picture*/) { }
    virtual int32_t readAudio(void* /*request*/) { return 0; }
    virtual int32_t positionMs() { return 0; }
    virtual void pause() { }
    virtual void setVolume(double /*volume*/) { }
    virtual void setDisplayRects(const Rect32& /*destination*/, const Rect32& /*source*/) { }
    virtual void getVideoSize(int32_t* /*width*/, int32_t* /*height*/) { }
    virtual int32_t getInfo(char* /*text*/, uint32_t /*capacity*/) { return 0; }

protected:
    int32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_refCount { 1 };
};

// The base of the software video codecs: the picture hand-off, one decoded picture at a time in
// decoding order. Its count is plain (every addRef and release happens under the pipeline's decoder
// lock).
class SoftwareVideoCodec : public MediaCodec {
public:
    explicit SoftwareVideoCodec(void* owner)
        : m_owner(owner)
    {
    }
    ~SoftwareVideoCodec() override;

    void addRef() override { ++m_softCount; }
    void release() override
    {
        if (--m_softCount == 0)
            delete this;
    }
    int32_t getCapabilities(void* source, CodecCapabilities* capabilities) override;
    int32_t open(const StreamFormat* config, void* outputFormat) override;
    int32_t pushMessage(MediaSample* sample, bool blocking) override;
    void endOfInput() override;
    int32_t setDeblocking(int32_t level) override;
    void seek(uint32_t timeMs) override;
    int32_t getVideoFrame(uint32_t timeMs, DecodedPicture* picture, bool blocking) override;
    void releaseVideoFrame(DecodedPicture* picture) override;

    // 1 when the sample was decoded; fills the picture only for samples at or after decodeFromTime.
    virtual int32_t decodeFrame(MediaSample* sample, DecodedPicture* picture) = 0;
    // Non-zero when the decoder core exists.
    virtual int32_t createCore() = 0;

    const StreamFormat& config() const { return m_config; }
    uint32_t decodeFromTime() const { return m_decodeFromTime; }
    bool hasPicture() const { return m_hasPicture; }
    void* owner() const { return m_owner; }

protected:
    void* m_owner;
    StreamFormat m_config;
    uint32_t m_decodeFromTime = 0;
    int32_t m_softCount = 1;
    DecodedPicture m_pending;
    bool m_hasPicture = false;
};

// The pipeline streams use until a decode pipeline is built: the base object, which lists no codecs
// and accepts nothing.
class NullDecodePipeline final : public MediaCodec { };

} // namespace tapestry
