#pragma once

#include "runtime/netstream/CameraInstance.h"
#include "runtime/netstream/StreamPlayer.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class BitmapBits;
class CameraInstance;
class ColorConverter;
class CorePlayer;
class EventDispatcherObject;
class NetStreamCore;
class SObject;
class SoftwareDecoderHandle;
class VideoDecoder;

// The video output of a video display node (a Video's node, or a stage video's hidden node): the
// stream or the camera it is attached to (one at a time), and the node's frame bitmap as the picture
// holder the stream's decoded pictures or the camera's frames are converted or copied into (32-bit,
// opaque) before the node is redrawn. The stream may end before the output: it is reached only while
// its live flag holds; a camera instance that goes first tells the output.
class VideoNodeOutput final : public StreamVideoOutput, public CameraDisplaySink {
public:
    explicit VideoNodeOutput(SObject* node);
    ~VideoNodeOutput() override;
    VideoNodeOutput(const VideoNodeOutput&) = delete;
    VideoNodeOutput& operator=(const VideoNodeOutput&) = delete;

    // Becomes an output of the stream (replacing its others); nothing when it already is. A null
    // stream detaches the output from its stream.
    // replace: the stream lets go of its other outputs (for content above version 7, of the one it
    // shows).
    void attach(NetStreamCore* stream, std::shared_ptr<bool> alive, bool replace = true);
    // Becomes a display of the camera instance, letting go of its stream or other camera first;
    // nothing when it already is. Null detaches.
    void attachCamera(CameraInstance* camera);
    // Lets go of the stream or the camera.
    void detach();
    CameraInstance* camera() const { return m_camera; }
    // The stream while it lives (null: none).
    NetStreamCore* stream() const;
    // The node goes (its object is finalized): the output lets go of its stream and its node.
    void forgetNode();
    // The node the pictures go to from now on (a stage video's hidden node, made after its output).
    void setNode(SObject* node) { m_node = node; }

    // A hidden video node of the player (never on a display list): a video character of the id,
    // 320 x 240 pixels, the frame field 0xffff and the video flags, owned by the node; null when no
    // character can be made.
    static SObject* makeHiddenNode(CorePlayer* player, int32_t id, uint8_t videoFlags);

    // The frame bitmap shows nothing until the next picture.
    void blank();
    static void blankNode(SObject* node);
    // A side of the picture a video node shows: the attached stream's decoded width or height
    // (refreshed while 0), else that of the node's frame bitmap (also once its picture is cleared);
    // -1 when the node has neither.
    static int32_t pictureSide(const VideoNodeOutput* output, SObject* node, bool width);

    // A stage video's hidden node asks for the plane path.
    void setStageVideo(StageVideoPresenter* presenter) { m_presenter = presenter; }
    // The Video whose "renderState" events the stream's render states become (null: none).
    void setScriptObject(EventDispatcherObject* object) { m_object = object; }

    bool hasStageVideo() override { return m_presenter != nullptr; }
    bool hasVideoTexture() override { return false; }
    bool isVideoObject() override { return m_presenter == nullptr; }
    void invalidate() override;
    bool hasPictureHolder() override { return m_node != nullptr; }
    void fillFromYuv(YuvFrame* frame, int32_t width, int32_t height) override;
    // A surface's 32-bit pixels go into the frame bitmap as they are.
    void fillFromSurface(VideoSurface* surface) override;
    void setVideoSource(NetStreamCore* stream) override;
    StageVideoPresenter* stageVideoPresenter() override { return m_presenter; }
    void dispatchRenderState(const char* status, const char* codecInfo) override;
    bool isMakerDomainContent() override;

    // The camera's frame (32-bit, bottom row first) into the frame bitmap, or with loopback its
    // compressed picture decoded there; the node is then redrawn. On a stage video a raw frame goes
    // into the stage plane of the output's camera decoder when the view makes one (the stage video
    // is then told of the new frame), else into the bitmap.
    bool showCameraFrame(const uint8_t* pixels, int32_t width, int32_t height, const MediaMessage* picture) override;
    // A further display of the camera: the previous display's picture copied into the frame bitmap in
    // one block (a frame that went into the previous display's plane is drawn into its bitmap first).
    bool showCopyOf(CameraDisplaySink& previous, const uint8_t* pixels, int32_t width, int32_t height) override;
    void detachedFromCamera() override;
    // The decoder a camera's frames reach a stage video through (null: none now).
    VideoDecoder* cameraDecoder() const { return m_cameraDecoder; }

private:
    void detach(bool pumpCamera);
    // The node's frame bitmap at the size (made or remade as needed); null when it cannot be had.
    BitmapBits* frameBitmap(int32_t width, int32_t height);
    // A raw camera frame, or the decoded loopback picture, into the camera decoder's stage plane (made
    // by the view when there is none): whether it went there.
    bool showOnStagePlane(const uint8_t* pixels, int32_t width, int32_t height, const SoftwareDecoderHandle* pictures);
    // The raw frame of width x height, or the decoded loopback picture (pictures), into 32-bit rows of
    // a bitmap of targetWidth x targetHeight; false without one.
    bool drawInto(uint8_t* target, int32_t rowBytes, int32_t targetWidth, int32_t targetHeight, const uint8_t* pixels,
        int32_t width, int32_t height, SoftwareDecoderHandle* pictures);
    // A shown frame is redrawn: through the stage video showing the node, else the node.
    void markFrameShown();
    // The camera decoder lets go of its stage planes (the stage video shows none) and goes; a node
    // that may be going is not asked for its stage video.
    void releaseCameraDecoder(bool nodeGoing);

    SObject* m_node;
    NetStreamCore* m_stream = nullptr;
    std::shared_ptr<bool> m_alive;
    StageVideoPresenter* m_presenter = nullptr;
    EventDispatcherObject* m_object = nullptr;
    std::unique_ptr<ColorConverter> m_converter;
    CameraInstance* m_camera = nullptr;
    // Where the camera's last frame went: the frame bitmap, or a stage plane (raw or loopback) with
    // the bitmap not drawn.
    enum FrameKept : uint8_t { kFrameInBitmap, kFrameInPlane, kFrameInLoopbackPlane };
    FrameKept m_framePending = kFrameInBitmap;
    // On a stage video: the raw frames' decoder, holding its stage plane (counted).
    VideoDecoder* m_cameraDecoder = nullptr;
};

} // namespace tapestry
