// The video output of a video display node: decoded pictures into the node's frame bitmap.
#include "runtime/api/natives/VideoNodeOutput.h"

#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/StageVideoDecoderPlane.h"
#include "runtime/api/natives/StageVideoObject.h"
#include "runtime/display/MovieVideoDecoder.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/media/ColorConverter.h"
#include "runtime/media/SoftwareDecoderHandle.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/YuvFrame.h"
#include "runtime/rtmp/MediaMessage.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tapestry {

namespace {

// The frame bitmap's format: one 32-bit word a pixel.
constexpr int32_t kVideoNodeFrameFormat = 5;

// The display decoder of a camera shown on a stage video: it holds the stage plane the view makes at
// the frame's size and the node's stage video shows. Raw frames are 32-bit pictures, never decoded
// here; loopback pictures are the camera's loopback decoder's, shown through the plane with the
// decoder's colour matrix.
class CameraVideoDecoder final : private detail::PlayerVideoHostHolder, public VideoDecoder {
public:
    CameraVideoDecoder(CorePlayer* player, SObject* node, bool loopback)
        : PlayerVideoHostHolder(player)
        , VideoDecoder(&m_playerHost)
        , m_loopback(loopback)
    {
        if (loopback)
            setColorMatrix(0, false);
        m_playerHost.setEventTarget(node, codecDescription());
    }
    ~CameraVideoDecoder() override { m_playerHost.forgetNode(); }
    // The node may be going: its stage video is no longer looked up.
    void forgetNode() { m_playerHost.forgetNode(); }
    bool loopback() const { return m_loopback; }
    // The loopback pictures shown from now on (null: none).
    void setPictures(const SoftwareDecoderHandle* pictures) { m_pictures = pictures; }
    bool currentFrame(YuvPlanes* frame) const override
    {
        if (!m_pictures || !m_pictures->hasPicture())
            return false;
        if (frame)
            *frame = m_pictures->yuvPlanes();
        return true;
    }
    const char* codecDescription() const override
    {
        return m_loopback ? "Software,Sorenson,Sorenson,," : "Software,RGB,Vexor,,";
    }

private:
    bool m_loopback;
    const SoftwareDecoderHandle* m_pictures = nullptr;
};

} // namespace

SObject* VideoNodeOutput::makeHiddenNode(CorePlayer* player, int32_t id, uint8_t videoFlags)
{
    auto* character = static_cast<SCharacter*>(tbgc::sysAlloc(sizeof(SCharacter), tbgc::kSysAllocZero));
    if (!character)
        return nullptr;
    character->type = SCharacter::kVideo;
    character->id = id;
    character->bounds = { 0, 6400, 0, 4800 };
    character->edgeBounds = character->bounds;
    character->kind.video.fixedFrame = 0xffff;
    character->kind.video.flags = videoFlags;
    SObject* made = SObject::create(player);
    made->setFlags(SObject::kDetached);
    made->setCharacter(character);
    made->setFlags(SObject::kOwnsCharacter);
    return made;
}

VideoNodeOutput::VideoNodeOutput(SObject* node)
    : m_node(node)
{
}

VideoNodeOutput::~VideoNodeOutput() { detach(false); }

NetStreamCore* VideoNodeOutput::stream() const { return m_stream && m_alive && *m_alive ? m_stream : nullptr; }

void VideoNodeOutput::attach(NetStreamCore* stream, std::shared_ptr<bool> alive, bool replace)
{
    if (!stream) {
        detach();
        return;
    }
    if (stream == this->stream())
        return;
    detach();
    m_stream = stream;
    m_alive = std::move(alive);
    stream->addVideoOutput(this, nullptr, replace);
}

int32_t VideoNodeOutput::pictureSide(const VideoNodeOutput* output, SObject* node, bool width)
{
    if (!node)
        return -1;
    if (NetStreamCore* engine = output ? output->stream() : nullptr) {
        int32_t& side = width ? engine->videoWidth : engine->videoHeight;
        if (side == 0)
            engine->refreshVideoDimensions();
        return side;
    }
    // A frame bitmap keeps its size when its picture is cleared or freed.
    BitmapBits* frame = node->bitmapCore();
    if (!frame)
        return -1;
    return width ? frame->videoFrameWidth() : frame->videoFrameHeight();
}

void VideoNodeOutput::attachCamera(CameraInstance* camera)
{
    if (!camera) {
        detach();
        return;
    }
    if (camera == m_camera)
        return;
    detach();
    m_camera = camera;
    camera->attachDisplay(this);
}

void VideoNodeOutput::detach() { detach(true); }

void VideoNodeOutput::detach(bool pumpCamera)
{
    NetStreamCore* attached = stream();
    m_stream = nullptr;
    m_alive.reset();
    if (attached)
        attached->removeVideoOutput(this);
    if (CameraInstance* camera = m_camera) {
        m_camera = nullptr;
        // Without a pump the node may be going: the decoder lets go of it first.
        releaseCameraDecoder(!pumpCamera);
        // The camera's last picture goes with it: the node shows nothing until its next source.
        if (pumpCamera)
            blank();
        // The camera pumps once more without this display (not while the node goes).
        camera->detachDisplay(this, pumpCamera);
    }
}

void VideoNodeOutput::forgetNode()
{
    detach(false);
    m_node = nullptr;
    m_object = nullptr;
}

void VideoNodeOutput::dispatchRenderState(const char* status, const char* codecInfo)
{
    if (m_object)
        m_object->dispatchVideoEvent(m_object->core()->internStringLatin1(status), codecInfo);
}

bool VideoNodeOutput::isMakerDomainContent()
{
    CorePlayer* player = m_object ? PlayerMvmCore::corePlayerFromObject(m_object) : nullptr;
    return player && player->isMakerDomainContent();
}

void VideoNodeOutput::setVideoSource(NetStreamCore* stream)
{
    // The stream lets go of this output (a replacing attachment, or its removal).
    if (!stream) {
        m_stream = nullptr;
        m_alive.reset();
    }
}

void VideoNodeOutput::blank() { blankNode(m_node); }

void VideoNodeOutput::blankNode(SObject* node)
{
    if (!node)
        return;
    if (BitmapBits* frame = node->bitmapCore())
        frame->freeBits(1);
    node->invalidate(SObject::kNeedsRedraw);
}

void VideoNodeOutput::invalidate()
{
    if (m_node)
        m_node->invalidate(SObject::kNeedsRedraw);
}

BitmapBits* VideoNodeOutput::frameBitmap(int32_t width, int32_t height)
{
    BitmapBits* bitmap = m_node->bitmapCore();
    if (!bitmap) {
        bitmap = new BitmapBits();
        m_node->setBitmapCore(bitmap);
    }
    if (!bitmap->hasBits() || bitmap->format() != kVideoNodeFrameFormat || bitmap->getWidth() != width
        || bitmap->getHeight() != height) {
        bitmap->freeBits(1);
        if (!bitmap->allocate(kVideoNodeFrameFormat, width, height, nullptr, true, true)) {
            bitmap->freeBits(1);
            return nullptr;
        }
        bitmap->setHasAlpha(false);
    }
    return bitmap;
}

void VideoNodeOutput::fillFromSurface(VideoSurface* surface)
{
    if (!m_node || !surface)
        return;
    const int32_t width = surface->width();
    const int32_t height = surface->height();
    if (width <= 0 || height <= 0)
        return;
    BitmapBits* bitmap = frameBitmap(width, height);
    if (!bitmap)
        return;
    int32_t sourceRowBytes = 0;
    const uint8_t* source = surface->lockPixels(&sourceRowBytes);
    bitmap->lockBits(1);
    uint8_t* target = static_cast<uint8_t*>(bitmap->getPixels());
    const int32_t targetRowBytes = bitmap->rowBytes();
    const size_t lineBytes = size_t(width) * 4;
    // The surface's words are the frame bitmap's (blue, green, red, alpha in memory): rows are copied
    // as they are, a bottom-up surface from its last.
    if (source && target && sourceRowBytes >= int32_t(lineBytes) && targetRowBytes >= int32_t(lineBytes)) {
        for (int32_t y = 0; y < height; ++y) {
            const int32_t from = surface->bottomUp() ? height - 1 - y : y;
            std::memcpy(
                target + size_t(y) * size_t(targetRowBytes), source + size_t(from) * size_t(sourceRowBytes), lineBytes);
        }
    }
    bitmap->unlockBits();
    surface->unlockPixels();
}

void VideoNodeOutput::detachedFromCamera()
{
    m_camera = nullptr;
    releaseCameraDecoder(false);
}

void VideoNodeOutput::releaseCameraDecoder(bool nodeGoing)
{
    VideoDecoder* decoder = m_cameraDecoder;
    if (!decoder)
        return;
    m_cameraDecoder = nullptr;
    if (nodeGoing)
        static_cast<CameraVideoDecoder*>(decoder)->forgetNode();
    // No plane given from outside stays, and the stage video shows none of the decoder's.
    decoder->setStagePlane(nullptr);
    decoder->detachPlanes(nullptr);
    decoder->release();
}

bool VideoNodeOutput::showOnStagePlane(
    const uint8_t* pixels, int32_t width, int32_t height, const SoftwareDecoderHandle* pictures)
{
    PlatformCamera* platform = m_camera ? m_camera->camera().platform() : nullptr;
    CorePlayer* player = m_node ? m_node->player() : nullptr;
    const bool loopback = pictures != nullptr;
    if (!player || (!loopback && (!platform || !pixels)))
        return false;
    // The decoder follows the kind of picture: a replaced one gives its plane up first.
    if (m_cameraDecoder && static_cast<CameraVideoDecoder*>(m_cameraDecoder)->loopback() != loopback)
        releaseCameraDecoder(false);
    if (!m_cameraDecoder) {
        m_cameraDecoder = new CameraVideoDecoder(player, m_node, loopback);
        m_cameraDecoder->addRef();
    }
    auto& decoder = *static_cast<CameraVideoDecoder*>(m_cameraDecoder);
    decoder.setPictures(pictures);
    // This platform offers no GPU surface for a view: a plane given to the decoder before goes.
    if (decoder.attachedPlane())
        decoder.setStagePlane(nullptr);
    // Loopback pictures are planar: the plane converts them with the decoder's matrix.
    decoder.prepareStagePlane(width, height, loopback, false);
    // A new or resized plane: the stage video hears of its render state.
    decoder.outputPrepared(false);
    DecoderVideoPlane* plane = decoder.ownPlane() ? decoder.ownPlane() : decoder.attachedPlane();
    if (!plane || !plane->nextBuffer())
        return false;
    if (loopback) {
        YuvPlanes frame;
        return decoder.currentFrame(&frame) && plane->uploadFrame(frame, height);
    }
    auto* target = dynamic_cast<CameraTextureTarget*>(plane);
    return target && platform->uploadFrameToTexture(pixels, width, height, *target) == 1;
}

void VideoNodeOutput::markFrameShown()
{
    StageVideoObject* stageVideo = m_presenter ? StageVideoObject::fromPresenter(m_presenter) : nullptr;
    if (!stageVideo) {
        invalidate();
        return;
    }
    stageVideo->setFrameReady(true);
    redrawDecoderStageView(m_node);
}

bool VideoNodeOutput::showCameraFrame(const uint8_t* pixels, int32_t width, int32_t height, const MediaMessage* picture)
{
    if (!m_node || width <= 0 || height <= 0)
        return false;
    m_framePending = kFrameInBitmap;
    SoftwareDecoderHandle* pictures = nullptr;
    if (picture) {
        // The loopback picture: the message's first byte is its frame kind and codec, the Sorenson
        // picture follows. The camera's one decoder takes it.
        pictures = m_camera ? m_camera->loopbackDecoder() : nullptr;
        const uint8_t* data = picture->data();
        const uint32_t length = picture->length();
        if (!pictures || !data || length <= 1 || pictures->decode(data + 1, length - 1) != kH263Ok)
            return false;
    }
    BitmapBits* bitmap = frameBitmap(width, height);
    if (!bitmap)
        return false;
    if (m_presenter && showOnStagePlane(pixels, width, height, pictures)) {
        // The frame bitmap keeps the picture's size; the stage video shows the plane. A further
        // display copying from this one has the bitmap drawn first.
        m_framePending = picture ? kFrameInLoopbackPlane : kFrameInPlane;
        markFrameShown();
        return true;
    }
    bool drawn = false;
    bitmap->lockBits(1);
    uint8_t* target = static_cast<uint8_t*>(bitmap->getPixels());
    const int32_t targetRowBytes = bitmap->rowBytes();
    if (target && targetRowBytes >= int32_t(size_t(width) * 4))
        drawn = drawInto(target, targetRowBytes, width, height, pixels, width, height, pictures);
    bitmap->unlockBits();
    if (drawn)
        markFrameShown();
    return drawn;
}

bool VideoNodeOutput::drawInto(uint8_t* target, int32_t rowBytes, int32_t targetWidth, int32_t targetHeight,
    const uint8_t* pixels, int32_t width, int32_t height, SoftwareDecoderHandle* pictures)
{
    if (pictures) {
        VideoImage image;
        image.format = 3;
        image.width = targetWidth;
        image.height = targetHeight;
        image.rowBytes = rowBytes;
        image.pixels = target;
        return pictures->convertPicture(&image) == kH263Ok;
    }
    PlatformCamera* platform = m_camera ? m_camera->camera().platform() : nullptr;
    if (!platform || !pixels)
        return false;
    // The device draws the frame (its last row the top of the picture), as much as the bitmap takes.
    platform->copyFrameToBitmap(pixels, width, height, target, targetWidth, targetHeight, rowBytes);
    return true;
}

bool VideoNodeOutput::showCopyOf(CameraDisplaySink& previous, const uint8_t* pixels, int32_t width, int32_t height)
{
    auto* before = dynamic_cast<VideoNodeOutput*>(&previous);
    SObject* beforeNode = before ? before->m_node : nullptr;
    BitmapBits* source = beforeNode ? beforeNode->bitmapCore() : nullptr;
    if (!m_node || !source || !source->hasBits() || width <= 0 || height <= 0)
        return showCameraFrame(pixels, width, height, nullptr);
    // A further display holds no stage plane: the first one's decoder shows the camera's frames.
    releaseCameraDecoder(false);
    m_framePending = kFrameInBitmap;
    const int32_t sourceWidth = source->getWidth();
    const int32_t sourceHeight = source->getHeight();
    source->lockBits(1);
    uint8_t* from = static_cast<uint8_t*>(source->getPixels());
    const int32_t fromRowBytes = source->rowBytes();
    // What went into a plane is drawn into the previous display's bitmap first.
    if (from && before->m_framePending != kFrameInBitmap) {
        SoftwareDecoderHandle* pictures
            = before->m_framePending == kFrameInLoopbackPlane && m_camera ? m_camera->loopbackDecoder() : nullptr;
        if (before->drawInto(from, fromRowBytes, sourceWidth, sourceHeight, pixels, width, height, pictures))
            before->m_framePending = kFrameInBitmap;
    }
    BitmapBits* bitmap = frameBitmap(sourceWidth, sourceHeight);
    bool copied = false;
    if (bitmap && from && before->m_framePending == kFrameInBitmap) {
        bitmap->lockBits(1);
        uint8_t* to = static_cast<uint8_t*>(bitmap->getPixels());
        // One block: the rows of the camera's height (both bitmaps are 32-bit at the same size).
        const int32_t rows = std::min(height, sourceHeight);
        if (to && bitmap->rowBytes() == fromRowBytes && rows > 0) {
            std::memcpy(to, from, size_t(fromRowBytes) * size_t(rows));
            copied = true;
        }
        bitmap->unlockBits();
    }
    source->unlockBits();
    if (copied)
        markFrameShown();
    return copied;
}

void VideoNodeOutput::fillFromYuv(YuvFrame* frame, int32_t width, int32_t height)
{
    if (!m_node || !frame || width <= 0 || height <= 0 || frame->width < width || frame->height < height)
        return;
    BitmapBits* bitmap = frameBitmap(width, height);
    if (!bitmap)
        return;
    const int32_t fullRange = frame->fullRange ? 1 : 0;
    if (!m_converter)
        m_converter = ColorConverter::create(ColorConverter::kBt601, fullRange);
    if (!m_converter)
        return;
    m_converter->setMatrix(ColorConverter::kBt601, fullRange);
    YuvPlanes planes;
    planes.y = frame->planes[0];
    planes.u = frame->planes[1];
    planes.v = frame->planes[2];
    planes.lumaStride = frame->stride[0];
    planes.chromaStride = frame->stride[1];
    planes.width = width;
    planes.height = height;
    bitmap->lockBits(1);
    VideoImage image;
    image.format = 3;
    image.width = width;
    image.height = height;
    image.rowBytes = bitmap->rowBytes();
    image.pixels = bitmap->getPixels();
    if (image.pixels)
        m_converter->convert420(planes, image);
    bitmap->unlockBits();
}

} // namespace tapestry
