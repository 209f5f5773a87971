#pragma once

#include <cstdint>

namespace tapestry {

class SObject;
class VideoActivity;
class VideoStream;

// A decoder that runs on its own threads and hands back finished frames: the renderer submits frame
// data, polls whether it is busy and flushes what it produced. Main thread only on this side.
class VideoHardwareDecoder {
public:
    virtual ~VideoHardwareDecoder() = default;

    virtual bool isKeyFrame(const uint8_t* data, int32_t length) = 0;
    // Queues one frame's data (mode 3: decode and keep for display).
    virtual void submit(const uint8_t* data, int32_t length, int32_t mode) = 0;
    // Whether work is in progress.
    virtual bool busy() const = 0;
    // Collects what the decoder finished for the node: 1 when a frame was produced, with the bytes it
    // decoded in outBytes.
    virtual int32_t flush(SObject* node, VideoStream* stream, int32_t* outBytes) = 0;
    // The surface holding the frame being shown, or null.
    virtual void* currentSurface() { return nullptr; }

    // Set while a produced frame waits to be collected: nothing is drawn meanwhile.
    bool pending = false;
};

// The decoder state of one embedded video stream as a video node uses it: the keyframe test, the
// decode of one frame into the node's frame store, the gate that tells whether the decoder may take a
// frame now, an optional hardware decoder, and the restart that starts decoding over.
class VideoStream {
public:
    explicit VideoStream(int32_t codec)
        : m_codec(codec)
    {
    }
    virtual ~VideoStream() = default;
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;

    int32_t codec() const { return m_codec; }

    // Whether the frame's data starts a keyframe, by the stream's codec: codec 4 (the first byte's top
    // bit clear), codec 2 (the picture header's type bits), every other codec yes.
    static bool isKeyFrame(int32_t codec, const uint8_t* data, int32_t length);
    // The decoder's own keyframe test, which knows its codec's picture header; the codec's test
    // above unless a decoder answers it itself.
    virtual bool isKeyFrameData(const uint8_t* data, int32_t length) const { return isKeyFrame(m_codec, data, length); }

    // Decodes one frame for the node: 1 on success.
    virtual int32_t decodeFrame(SObject* node, const uint8_t* data, int32_t length) = 0;
    // Whether the decoder may take a frame now, and its update after it took one successfully.
    virtual bool gateOpen() const { return true; }
    virtual void frameTaken() { }
    // Starts decoding over for the node (its frame store was emptied).
    virtual void restart(SObject* node) = 0;
    // Makes the hardware frame surface for the node (GPU drawing).
    virtual void requestFrameSurface(SObject*) { }
    // The stream's owner (its player) may be gone: nothing reaches it from now on.
    virtual void forgetOwner() { }
    // A node that owns the stream holds it through these: a counted decoder takes a reference and
    // gives it back (its frame store may hold another); any other stream is deleted by its owner.
    virtual void retainByOwner() { }
    virtual void releaseByOwner() { delete this; }
    // The activity state the player counts, for a decoder that has one (the movie starts, stops,
    // pauses and resumes it); null otherwise.
    virtual VideoActivity* videoActivity() { return nullptr; }

    // Owned by the stream's owner; null for software decoding.
    VideoHardwareDecoder* hardwareDecoder = nullptr;
    // Set when decoding must start over at the next render.
    bool restartRequested = false;
    // The hardware frame surface and the provider of frame surfaces, when there are any.
    void* frameSurface = nullptr;
    void* surfaceProvider = nullptr;
    void* frameTextureProvider = nullptr;
    // Bytes the hardware decoder has produced.
    int64_t decodedBytes = 0;

private:
    int32_t m_codec;
};

} // namespace tapestry
