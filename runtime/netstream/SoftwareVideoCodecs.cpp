#include "runtime/netstream/SoftwareVideoCodecs.h"

#include "runtime/media/H263Bits.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/YuvFrame.h"

#include <cstring>
#include <mutex>

namespace tapestry {

namespace {

void writeInfo(const char* info, char* text, uint32_t capacity)
{
    if (!text || capacity == 0)
        return;
    const size_t length = std::min<size_t>(std::strlen(info), capacity - 1);
    std::memcpy(text, info, length);
    text[length] = 0;
}

} // namespace

void copyPictureInto(const SoftwareDecoderHandle& handle, YuvFrame& frame)
{
    const PicturePlanes& planes = handle.planes();
    frame.resize(handle.width(), handle.height());
    frame.fullRange = false;
    if (!planes.y)
        return;
    const uint8_t* sources[3] = { planes.y, planes.u, planes.v };
    for (int p = 0; p < 3; ++p) {
        const int32_t stride = p == 0 ? handle.lumaStride() : handle.chromaStride();
        for (int32_t row = 0; row < frame.planeHeight(p); ++row)
            std::memcpy(frame.planes[p].data() + size_t(row) * size_t(frame.stride[p]),
                sources[p] + int64_t(row) * stride, size_t(frame.stride[p]));
    }
}

SorensonVideoCodec::SorensonVideoCodec(void* owner)
    : SoftwareVideoCodec(owner)
{
    std::lock_guard<std::recursive_mutex> lock(codecTableLock());
    DequantTable::acquire();
}

SorensonVideoCodec::~SorensonVideoCodec()
{
    std::lock_guard<std::recursive_mutex> lock(codecTableLock());
    m_core.reset();
    DequantTable::release();
}

int32_t SorensonVideoCodec::createCore()
{
    if (m_config.videoCodecId != 2)
        return 0;
    const bool sized = m_config.videoWidth > 0 && m_config.videoHeight > 0
        && m_config.videoWidth <= kSoftwareVideoMaxSide && m_config.videoHeight <= kSoftwareVideoMaxSide;
    m_core = SoftwareDecoderHandle::create(sized ? m_config.videoWidth : 320, sized ? m_config.videoHeight : 240);
    return 1;
}

int32_t SorensonVideoCodec::decodeFrame(MediaSample* sample, DecodedPicture* picture)
{
    if (!sample || !sample->data || sample->length == 0)
        return 0;
    const uint32_t header = uint32_t(sample->codecClass > 0 ? sample->codecClass : 1);
    if (sample->length <= header)
        return 0;
    const uint8_t* payload = sample->data + header;
    const uint32_t length = sample->length - header;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (sample->data[0] < 16 || !m_core)
            return 0;
        const int32_t level = m_config.videoObjectFlags;
        const int32_t option[2] = { 8, level == 1 ? 1 : level == 0 ? 0 : 2 };
        if (m_core->setOption(option) != kH263Ok)
            return 0;
        H263PictureHeader peeked;
        const int32_t peekStatus = m_core->peekHeader(payload, length, &peeked);
        const int32_t status = m_core->decode(payload, length);
        if (status == kH263SizeChanged && peekStatus == kH263Ok && attempt == 0) {
            m_core.reset();
            if (peeked.width > kSoftwareVideoMaxSide || peeked.height > kSoftwareVideoMaxSide)
                return 0;
            m_core = SoftwareDecoderHandle::create(peeked.width, peeked.height);
            continue;
        }
        if (status != kH263Ok)
            return 0;
        if (sample->timeMs >= m_decodeFromTime && picture) {
            YuvFrame* frame = m_config.videoOutputHost ? m_config.videoOutputHost->takeImage() : new YuvFrame();
            copyPictureInto(*m_core, *frame);
            picture->yuvFrame = frame;
            picture->colourMatrix = 0;
            picture->fullRange = false;
            picture->width = m_core->width();
            picture->height = m_core->height();
            picture->timestamp = sample->timeMs;
        }
        ++m_framesDecoded;
        return 1;
    }
    return 0;
}

int32_t SorensonVideoCodec::getInfo(char* text, uint32_t capacity)
{
    writeInfo("Software,Sorenson,Sorenson,,", text, capacity);
    return 1;
}

ScreenVideoCodec::ScreenVideoCodec(void* owner)
    : SoftwareVideoCodec(owner)
{
}

int32_t ScreenVideoCodec::createCore() { return m_config.videoCodecId == 3 || m_config.videoCodecId == 6 ? 1 : 0; }

int32_t ScreenVideoCodec::decodeFrame(MediaSample* sample, DecodedPicture* picture)
{
    if (!sample || !sample->data)
        return 0;
    ScreenVideoPacketHeader header;
    if (!ScreenVideoDecoder::readHeader(sample->data, sample->length, &header))
        return 0;
    if (!m_decoder.setGeometry(header.imageWidth, header.imageHeight, header.blockWidth, header.blockHeight))
        return 0;
    if (m_decoder.decodePacket(sample->data, sample->length, header.codec) < 0)
        return 0;
    if (sample->timeMs >= m_decodeFromTime && picture) {
        // The grid as 32-bit pixels, then as a 4:2:0 picture of the output.
        const int32_t width = header.imageWidth;
        const int32_t height = header.imageHeight;
        if (!m_converter)
            m_converter = ColorConverter::create(0, 0);
        if (!m_converter)
            return 0;
        m_image.resize(size_t(width) * size_t(height) * 4);
        m_decoder.copyToImage(m_image.data(), width * 4, width, height);
        YuvFrame* frame = m_config.videoOutputHost ? m_config.videoOutputHost->takeImage() : new YuvFrame();
        const int32_t paddedWidth = ColorConverter::paddedSize(width);
        const int32_t paddedHeight = ColorConverter::paddedSize(height);
        frame->resize(paddedWidth, paddedHeight);
        VideoImage source;
        source.format = 3;
        source.width = width;
        source.height = height;
        source.rowBytes = width * 4;
        source.pixels = m_image.data();
        m_converter->bgra32ToYuv420(source, paddedWidth, paddedHeight, frame->planes[0].data(), frame->planes[1].data(),
            frame->planes[2].data());
        frame->width = width;
        frame->height = height;
        frame->fullRange = false;
        picture->yuvFrame = frame;
        picture->width = width;
        picture->height = height;
        picture->timestamp = sample->timeMs;
    }
    ++m_framesDecoded;
    return 1;
}

MediaCodec* createSoftwareVideoCodec(uint32_t codecId, void* owner)
{
    switch (codecId) {
    case 2:
        return new SorensonVideoCodec(owner);
    case 3:
    case 6:
        return new ScreenVideoCodec(owner);
    default:
        return nullptr;
    }
}

} // namespace tapestry
