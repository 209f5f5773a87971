/*
 * Implements the one-picture hand-off shared by the software decoders: pushMessage decodes a
 * sample into m_pending, and getVideoFrame moves it out to make room for the next. Decoding itself
 * is left to decodeFrame in the subclass.
 */
#include "runtime/netstream/MediaCodec.h"

#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/YuvFrame.h"

namespace tapestry {

YuvFrame* VideoOutputHost::takeImage() { return new YuvFrame(); }

SoftwareVideoCodec::~SoftwareVideoCodec()
{
    if (!m_pending.empty() && m_config.videoOutputHost)
        m_config.videoOutputHost->releaseFrameRecord(m_pending);
}

int32_t SoftwareVideoCodec::getCapabilities(void*, CodecCapabilities* capabilities)
{
    if (capabilities)
        capabilities->words[0] = capabilities->words[1] = 2;
    return 1;
}

int32_t SoftwareVideoCodec::open(const StreamFormat* config, void*)
{
    m_hasPicture = false;
    // Any other render path or audio codec value is refused before the core is created.
    if (!config || config->renderPath != 2 || config->audioCodecByte != 2048)
        return 0;
    m_config = *config;
    return createCore() ? 1 : 0;
}

int32_t SoftwareVideoCodec::pushMessage(MediaSample* sample, bool)
{
    if (!sample)
        return 0;
    // Format samples are consumed without decoding, even while a picture is waiting.
    if (sample->kind == MediaSample::kVideoFormat) {
        sample->release();
        return 1;
    }
    // The sample is not released here, so the caller keeps it and can offer it again once the
    // picture has been taken.
    if (m_hasPicture)
        return 0;
    m_pending.yuvFrame = nullptr;
    m_pending.surface = nullptr;
    decodeFrame(sample, &m_pending);
    sample->release();
    // A sample that yields no picture still counts as taken.
    m_hasPicture = !m_pending.empty();
    return 1;
}

void SoftwareVideoCodec::endOfInput()
{
    if (m_config.statusBlock)
        m_config.statusBlock->noteDrained(MediaSample::kVideoData);
}

int32_t SoftwareVideoCodec::setDeblocking(int32_t level)
{
    m_config.videoObjectFlags = level;
    return 1;
}

void SoftwareVideoCodec::seek(uint32_t timeMs)
{
    if (m_config.videoOutputHost)
        m_config.videoOutputHost->releaseFrameRecord(m_pending);
    m_pending = DecodedPicture();
    m_hasPicture = false;
    m_decodeFromTime = timeMs;
}

int32_t SoftwareVideoCodec::getVideoFrame(uint32_t, DecodedPicture* picture, bool)
{
    if (!m_hasPicture || !picture)
        return 0;
    *picture = m_pending;
    // Emptying the record passes ownership on, so seek and the destructor do not release the same
    // picture again.
    m_pending = DecodedPicture();
    m_hasPicture = false;
    return 1;
}

void SoftwareVideoCodec::releaseVideoFrame(DecodedPicture* picture)
{
    if (picture && m_config.videoOutputHost)
        m_config.videoOutputHost->releaseFrameRecord(*picture);
}

} // namespace tapestry
