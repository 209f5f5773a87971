// The video output of a video display node: decoded pictures into the node's frame bitmap.
#include "runtime/api/natives/VideoNodeOutput.h"

#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"

#include "runtime/media/ColorConverter.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SObject.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/YuvFrame.h"

#include <utility>

namespace tapestry {

namespace {

// The frame bitmap's format: one 32-bit word a pixel.
constexpr int32_t kVideoNodeFrameFormat = 5;

} // namespace

VideoNodeOutput::VideoNodeOutput(SObject* node)
    : m_node(node)
{
}

VideoNodeOutput::~VideoNodeOutput() { detach(); }

NetStreamCore* VideoNodeOutput::stream() const { return m_stream && m_alive && *m_alive ? m_stream : nullptr; }

void VideoNodeOutput::attach(NetStreamCore* stream, std::shared_ptr<bool> alive)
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
    stream->addVideoOutput(this, nullptr, true);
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

void VideoNodeOutput::blank()
{
    if (BitmapBits* frame = m_node ? m_node->bitmapCore() : nullptr)
        frame->freeBits(1);
    invalidate();
}

void VideoNodeOutput::invalidate()
{
    if (m_node)
        m_node->invalidate(SObject::kNeedsRedraw);
}

void VideoNodeOutput::fillFromYuv(YuvFrame* frame, int32_t width, int32_t height)
{
    if (!m_node || !frame || width <= 0 || height <= 0 || frame->width < width || frame->height < height)
        return;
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
            return;
        }
        bitmap->setHasAlpha(false);
    }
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
