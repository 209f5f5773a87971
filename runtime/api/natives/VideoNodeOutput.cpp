// The video output of a video display node: decoded pictures into the node's frame bitmap.
#include "runtime/api/natives/VideoNodeOutput.h"

#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/media/ColorConverter.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/YuvFrame.h"

#include <cstring>
#include <utility>

namespace tapestry {

namespace {

// The frame bitmap's format: one 32-bit word a pixel.
constexpr int32_t kVideoNodeFrameFormat = 5;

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

VideoNodeOutput::~VideoNodeOutput() { detach(); }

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
    BitmapBits* frame = node->bitmapCore();
    if (!frame || !frame->hasBits())
        return -1;
    return width ? frame->videoFrameWidth() : frame->videoFrameHeight();
}

void VideoNodeOutput::detach()
{
    NetStreamCore* attached = stream();
    m_stream = nullptr;
    m_alive.reset();
    if (attached)
        attached->removeVideoOutput(this);
}

void VideoNodeOutput::forgetNode()
{
    detach();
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
