#pragma once

#include "runtime/foundation/memory/HeapStatusLatch.h"
#include "runtime/media/ScreenVideoDecoder.h"
#include "runtime/media/SoftwareDecoderHandle.h"
#include "runtime/media/VideoDecoder.h"
#include "runtime/media/VideoStream.h"
#include "runtime/media/Vp6Core.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/raster/VideoFrameSource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class BitmapBits;
class DisplayContext;
class PlatformEvent;
namespace displaygl {
class GLVideoTexture;
}
class TSafeThread;
class CorePlayer;
class SObject;

// What a movie's video decoder asks of the player it plays in: the active-video count, the runtime's
// trace output, the display area and the background workers.
// A "renderState" found due while decoding inside the render pass is queued with the player and
// delivered to the decoder's video node after the paint.
class PlayerVideoDecoderHost final : public VideoDecoderHost, public RenderStateNotice {
public:
    explicit PlayerVideoDecoderHost(CorePlayer* player)
        : m_player(player)
    {
    }
    ~PlayerVideoDecoderHost() override;
    void videoActivated() override;
    void videoDeactivated() override;
    void writeTraceLine(const char* text) override;
    int64_t displayArea() const override;
    // The node's display list draws through a GPU renderer.
    bool hasGpu() const override;
    BackgroundThreadManager* workers() override;
    void dispatchRenderState(bool accelerated) override;
    void deliverRenderState() override;
    // Only for a node whose video character carries the stage-video mark, while the player lives
    // (its views go with it; so do the other stage video calls).
    DecoderStageVideo* stageVideo() override;
    std::vector<DecoderStageVideo*> viewStageVideos() override;
    std::unique_ptr<DecoderVideoPlane> makeStagePlane() override;
    void redrawView() override;
    void invalidateDisplayList() override;
    // The player may be gone: it is not told anything again (not even to drop a queued notice).
    void forgetPlayer() { m_player = nullptr; }
    // The node let go of the decoder: no event reaches it, a queued one included.
    void forgetNode();
    // The video node the events go to (and whose stage video is looked up) and the description they
    // carry (for the player's own content), set by the decoder.
    void setEventTarget(SObject* node, const char* codecDescription)
    {
        m_node = node;
        m_codecDescription = codecDescription;
    }
    SObject* eventTarget() const { return m_node; }

private:
    CorePlayer* m_player;
    SObject* m_node = nullptr;
    const char* m_codecDescription = nullptr;
    bool m_accelerated = false;
};

namespace detail {
// Holds the host so that it exists before the decoder base that reports to it.
struct PlayerVideoHostHolder {
    explicit PlayerVideoHostHolder(CorePlayer* player)
        : m_playerHost(player)
    {
    }
    PlayerVideoDecoderHost m_playerHost;
};
} // namespace detail

// A stream's video message as the movie decoders take it: its message type (9 for video; bit 0x20
// is a flag of the stream that the type test leaves out) and its bytes, the tag byte first.
struct VideoMessage {
    static constexpr int32_t kVideoType = 9;
    static constexpr int32_t kTypeFlag = 0x20;

    int32_t type = kVideoType;
    const uint8_t* data = nullptr;
    int32_t length = 0;

    bool isVideo() const { return (type & ~kTypeFlag) == kVideoType; }
};

// The decoder of a video stream embedded in a movie, as its video node holds it: the node hands it
// the stream's frames and draws the node's frame store, a 32-bit bitmap the decoder keeps at the
// picture's size.
class MovieVideoDecoder : private detail::PlayerVideoHostHolder, public VideoStream, public VideoDecoder {
public:
    MovieVideoDecoder(CorePlayer* player, int32_t codec);
    ~MovieVideoDecoder() override;

    // The codec of the plain variant (hasAlpha 0) or the alpha one (1); -1 when there is no such
    // variant or for any other value.
    virtual int32_t codecIdFor(int32_t hasAlpha) const = 0;
    // A video message of a stream (its tag byte first): decoded, and shown unless noOutput.
    virtual int32_t decodeMessage(SObject* node, const VideoMessage& message, bool allowResize, bool noOutput) = 0;

    // VideoStream: a movie's video-frame tag is decoded and shown. The activity prepares the frame
    // first: a first frame due (state 0, after a resume) is decoded without being shown, and the
    // frame is taken then (no second decode); a frame it refuses (a failed hidden decode, or state 3)
    // is neither decoded nor shown (0).
    int32_t decodeFrame(SObject* node, const uint8_t* data, int32_t length) final;
    void restart(SObject* node) override;
    void forgetOwner() override { m_playerHost.forgetPlayer(); }
    // The node's decoder slot holds a reference. When the node lets go, the decoder forgets the node
    // and its player (its own plane leaves the stage videos, its video is no longer counted); the
    // frame store may keep it a while longer for its pictures.
    void retainByOwner() override { addRef(); }
    void releaseByOwner() override;
    VideoActivity* videoActivity() override { return &activity(); }
    // The decoder's description ("Software,<codec>,<maker>,,") into text: 1, or 0 when it has none.
    int32_t getInfo(char* text, uint32_t capacity) const;

    // Makes the node's frame store ready for a picture of the size: false (the pixels freed, nothing
    // shown) when a side is 32,767 or more or the pixels cannot be made. The decoder is the store's
    // pixel source. A store made again (another size or transparency, no pixels, or frames drawn from
    // the decoder no longer allowed) gets format 6 (no pixels: painted from the decoder's frames)
    // when the output may go through the decoder and the picture is opaque and unrotated or shown
    // by its own stage plane, and cleared 32-bit pixels otherwise.
    bool sizeNodeBitmap(SObject* node, int32_t width, int32_t height);
    // Whether the node's output may go through the decoder (format 6) for a picture of the size: on
    // the node's stage video, or when the node asks for it; a player drawing without a GPU asks only
    // for a large frame (more pixels than its display area and a tenth).
    bool allowsGpuOutput(SObject* node, int32_t width, int32_t height);
    // The decoder as its frame store's pixel source (the raster's frame source).
    VideoFrameSource& frameSource() { return m_frameSource; }

    // GPU surfaces. The view makes none here, so the view surface is always none; the context
    // surface is the display context's video texture, made at the picture's size while the node's
    // list draws through a GPU renderer (render mode 2), the current picture uploaded into it before
    // it is drawn. Each getter answers none while surfaces are blocked and clears gpuDisabled.
    displaygl::GLVideoTexture* getViewSurface();
    displaygl::GLVideoTexture* getContextSurface();
    // A lost surface is released: the other one is answered when there is one; else a surface is
    // due (needsSurface) and the answer is none. Nothing happens when there was none.
    displaygl::GLVideoTexture* viewSurfaceLost();
    displaygl::GLVideoTexture* contextSurfaceLost();

    // A picture just decoded for display goes onto the node's stage video: the output made ready at
    // the frame store's size (opaque) and the picture uploaded into the decoder's own plane. Nothing
    // without a stage video, or for an alpha stream (its pictures never show on one).
    void presentFrame(SObject* node);
    using VideoDecoder::presentFrame;

    // The decoder replaces the node's previous one: it takes over the node's output (the previous
    // decoder's stage plane with it, unless its pictures are transparent).
    void takeOutputOf(SObject* node, MovieVideoDecoder& previous);

    // The node's stream stopped: the decoder is marked stopped and the node's frame store kept at
    // its size, showing the last picture.
    virtual void finishAsStopped(SObject* node);
    bool stopped() const { return m_stopped; }

protected:
    // A movie frame's data decoded for the node, shown unless noOutput: 1 on success.
    virtual int32_t decodeTagFrame(SObject* node, const uint8_t* data, int32_t length, bool noOutput) = 0;
    // The node's frame store at its own size, or null when it has none or no size.
    BitmapBits* keepNodeBitmapSize(SObject* node);
    // The node asks for output through the decoder.
    bool requestsGpuOutput(SObject* node) const;
    // Whether the decoder keeps YUV pictures that its frame store can be painted from.
    virtual bool drawsFromFrames() const { return true; }
    // The GPU surfaces for a picture of the size on a node whose list draws through a GPU renderer
    // (no stage video): 1 when a surface shows the output (the store is format 6 without pixels),
    // 0 when none was made (GPU output turned off for good) or none is used here.
    int32_t prepareSurfaces(SObject* node, BitmapBits& bitmap, int32_t width, int32_t height, bool transparent);

    bool m_stopped = false;

private:
    // The decoder's frames as the raster reads a format 6 store: the pixel access and the scratch
    // slots of the decoder; the store's reference is one on the decoder.
    class FrameSource final : public VideoFrameSource, public GPUFrameTextureSource {
    public:
        explicit FrameSource(MovieVideoDecoder& decoder)
            : m_decoder(decoder)
        {
        }
        void addSourceRef() override { m_decoder.addRef(); }
        void releaseSourceRef() override { m_decoder.release(); }
        void* scratchRow(int32_t bytes, int32_t slot) override;
        bool needsRow(int64_t key, int32_t count, int32_t slot) override;
        bool readRow32(int32_t x, int32_t y, int32_t count, uint32_t* out) override;
        bool readRow555(int32_t x, int32_t y, int32_t count, uint16_t* out) override;
        // The context surface with the current picture uploaded (null: none).
        GPUTextureSource* frameTexture() override;
        // The current frame's record follows the decoder's picture.
        void refresh();

    private:
        MovieVideoDecoder& m_decoder;
        VideoFrameRecord m_record;
    };
    FrameSource m_frameSource { *this };

    // The context surface as the GPU renderer samples it: two YUV planes at the allocated size.
    class SurfaceTexture final : public GPUTextureSource {
    public:
        displaygl::GLVideoTexture* texture = nullptr;
        // The surface bound before (its filter follows the draws' from then on).
        const displaygl::GLVideoTexture* primed = nullptr;
        int32_t textureWidth() const override;
        int32_t textureHeight() const override;
        uint32_t textureFlags() const override;
        bool bindTexture(GLRenderer& renderer, int32_t unit, int32_t level, int32_t filterMode) override;
    };
    SurfaceTexture m_surfaceTexture;
    std::unique_ptr<displaygl::GLVideoTexture> m_contextSurface;
    // A picture decoded since the last upload into the context surface.
    bool m_surfaceStale = true;
    int32_t m_surfaceWidth = 0;
    int32_t m_surfaceHeight = 0;
    void releaseSurfaces();
    DisplayContext* gpuContext(SObject* node) const;
};

// Sorenson H.263 (codec 2): a software decoder handle that starts at 320 x 240 and is made again at
// the size of a picture of another size; pictures are converted straight into the node's bitmap.
// Once the heap runs out of memory the handle (and its hold on the shared decoder tables) goes at the
// next picture, and every picture is refused.
class MovieSorensonDecoder final : public MovieVideoDecoder {
public:
    explicit MovieSorensonDecoder(CorePlayer* player);
    ~MovieSorensonDecoder() override;

    int32_t codecIdFor(int32_t hasAlpha) const override { return hasAlpha == 0 ? 2 : -1; }
    int32_t decodeMessage(SObject* node, const VideoMessage& message, bool allowResize, bool noOutput) override;
    // A picture of type 0 (intra) by its header.
    bool isKeyFrameData(const uint8_t* data, int32_t length) const override;
    bool currentFrame(YuvPlanes* frame) const override;

    // Decodes a picture (no tag byte) for the node: 1 on success; failures leave the last picture.
    int32_t decode(SObject* node, const uint8_t* data, int32_t length, bool allowResize, bool noOutput);
    SoftwareDecoderHandle* core() const { return m_core.get(); }
    const char* codecDescription() const override { return "Software,Sorenson,Sorenson,,"; }
    tbgc::HeapStatusLatch& memoryPressure() { return m_memoryPressure; }

protected:
    int32_t decodeTagFrame(SObject* node, const uint8_t* data, int32_t length, bool noOutput) override;

private:
    std::unique_ptr<SoftwareDecoderHandle> m_core;
    tbgc::HeapStatusLatch m_memoryPressure { tbgc::HeapStatus::Aborting };
};

// Screen Video and Screen Video 2 (codecs 3 and 6, by each packet's codec): the block grid persists
// between frames and is copied straight into the node's bitmap; there is no YUV picture.
class MovieScreenVideoDecoder final : public MovieVideoDecoder {
public:
    explicit MovieScreenVideoDecoder(CorePlayer* player);

    int32_t codecIdFor(int32_t kind) const override { return codecIdForKind(kind); }
    // The codec of a kind: 0 Screen Video, 1 Screen Video 2, -1 any other.
    static int32_t codecIdForKind(int32_t kind) { return kind == 0 ? 3 : kind == 1 ? 6 : -1; }
    int32_t decodeMessage(SObject* node, const VideoMessage& message, bool allowResize, bool noOutput) override;
    // At least 5 bytes with a frame type of 1.
    bool isKeyFrameData(const uint8_t* data, int32_t length) const override;
    bool currentFrame(YuvPlanes*) const override { return false; }
    // No YUV picture to draw from: the store holds the grid's 32-bit pixels unless a stage plane
    // shows the pictures.
    bool drawsFromFrames() const override { return false; }

    // Decodes one packet (its first byte is the frame type and codec) into the grid and, with a node
    // and unless suppressCopy, copies the grid into the node's bitmap: 1 on success.
    int32_t decode(SObject* node, const uint8_t* packet, int32_t length, bool suppressCopy);
    const ScreenVideoDecoder& screenDecoder() const { return m_screen; }

protected:
    int32_t decodeTagFrame(SObject* node, const uint8_t* data, int32_t length, bool noOutput) override;

private:
    ZlibScreenVideoDecoder m_screen;
};

// VP6 and VP6 with alpha (codecs 4 and 5): the colour core and the alpha core are made on first use
// by the maker; pictures are converted straight into the node's bitmap at the display size (a movie
// frame shows the character's size, a stream message the coded size less its adjustment); the maker is
// the runtime's core unless a test gives another. Without a maker every frame is refused. On a device with more than
// one processor the first stream message starts the threaded mode: a decode worker that waits (it is given no work) and
// the cores told that decoding has a thread of its own.
class MovieVp6Decoder final : public MovieVideoDecoder {
public:
    // threadMode values.
    static constexpr int32_t kThreadsNone = 0;
    static constexpr int32_t kThreaded = 1;
    static constexpr int32_t kThreadsUndecided = 2;

    // codec: the stream's, 4 or 5 (an alpha stream).
    MovieVp6Decoder(CorePlayer* player, int32_t codec, Vp6CoreMaker maker = makeSoftwareVp6Core);
    ~MovieVp6Decoder() override;

    int32_t codecIdFor(int32_t hasAlpha) const override { return hasAlpha == 0 ? 4 : hasAlpha == 1 ? 5 : -1; }
    // A video message: its tag byte (frame type above 0) and adjustment byte, then the payload.
    int32_t decodeMessage(SObject* node, const VideoMessage& message, bool allowResize, bool noOutput) override;
    // Bit 7 of the first frame byte (the fourth, after the alpha offset, for an alpha stream) clear.
    bool isKeyFrameData(const uint8_t* data, int32_t length) const override;
    bool currentFrame(YuvPlanes* frame) const override;

    int32_t decode(SObject* node, const uint8_t* data, int32_t length, bool hasAlpha, bool allowResize, bool noOutput);
    // Also converts the last picture into the frame store again, with the alpha core attached.
    void finishAsStopped(SObject* node) override;
    int32_t displayWidth() const { return m_displayWidth; }
    int32_t displayHeight() const { return m_displayHeight; }
    Vp6Core* core() const { return m_core.get(); }
    Vp6Core* alphaCore() const { return m_alphaCore.get(); }
    const char* codecDescription() const override { return "Software,VP6,On2,,"; }
    int32_t threadMode() const { return m_threadMode; }
    // Whether the decode worker of the threaded mode runs.
    bool workerRunning() const;
    // The processor count that chooses the threaded mode (the device's by default).
    void setProcessorCountForTesting(int32_t count) { m_processors = count; }

protected:
    int32_t decodeTagFrame(SObject* node, const uint8_t* data, int32_t length, bool noOutput) override;

private:
    bool peekDisplaySize(Vp6Core& core, const uint8_t* frame, uint32_t length);
    void chooseThreadMode();
    static int runWorker(void* self);

    Vp6CoreMaker m_maker;
    std::unique_ptr<Vp6Core> m_core;
    std::unique_ptr<Vp6Core> m_alphaCore;
    int32_t m_displayWidth = 0;
    int32_t m_displayHeight = 0;
    int32_t m_adjustX = -1;
    int32_t m_adjustY = -1;
    int32_t m_threadMode = kThreadsUndecided;
    int32_t m_processors = 0;
    std::unique_ptr<PlatformEvent> m_workEvent;
    std::unique_ptr<PlatformEvent> m_doneEvent;
    std::unique_ptr<TSafeThread> m_worker;
    std::atomic<bool> m_quit { false };
};

// The decoder of a movie's embedded video stream of the codec, made for a video node: 2 Sorenson,
// 3 Screen Video, 4 and 5 VP6; none for any other codec.
std::unique_ptr<MovieVideoDecoder> createMovieVideoDecoder(SObject* node, int32_t codec);
// Gives a placed video node its decoder (the node owns it) and an empty frame store; installed as the
// display list's video decoder factory.
VideoStream* attachMovieVideoDecoder(SObject* node, int32_t codec);

} // namespace tapestry
