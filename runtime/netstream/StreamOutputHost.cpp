#include "runtime/netstream/StreamOutputHost.h"

#include "runtime/netstream/AvcVideoDecoder.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/YuvFrame.h"

namespace tapestry {

namespace {

constexpr uint32_t kNoAudio = 2048;
// Pictures kept for reuse at most; more are freed.
constexpr size_t kRetiredLimit = 16;

} // namespace

StreamOutputHost::StreamOutputHost() = default;

StreamOutputHost::~StreamOutputHost() = default;

MediaCodec* StreamOutputHost::createPlatformDecoder(uint32_t videoCodecId, uint32_t audioCodecByte)
{
    if (videoCodecId != AvcVideoDecoder::kAvcCodec || audioCodecByte != kNoAudio)
        return nullptr;
    return new AvcVideoDecoder(this);
}

YuvFrame* StreamOutputHost::takeImage()
{
    {
        StreamLock held(m_lock);
        if (!m_retired.empty()) {
            YuvFrame* frame = m_retired.back().release();
            m_retired.pop_back();
            return frame;
        }
    }
    return new YuvFrame();
}

void StreamOutputHost::retireImage(YuvFrame* frame)
{
    if (!frame)
        return;
    StreamLock held(m_lock);
    if (m_retired.size() >= kRetiredLimit) {
        delete frame;
        return;
    }
    m_retired.emplace_back(frame);
}

size_t StreamOutputHost::retiredCount()
{
    StreamLock held(m_lock);
    return m_retired.size();
}

void StreamOutputHost::releaseFrameRecord(DecodedPicture& picture)
{
    retireImage(picture.yuvFrame);
    picture = DecodedPicture();
}

} // namespace tapestry
