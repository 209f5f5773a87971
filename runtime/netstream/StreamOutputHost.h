#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/netstream/MediaCodec.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class YuvFrame;

// A stream's video output host as far as decoding needs it: it makes the platform's H.264 decoder
// and keeps the YUV pictures that come back for reuse. Lives as long as its stream; the decoders
// call it from the pipeline's threads.
class StreamOutputHost final : public VideoOutputHost {
public:
    StreamOutputHost();
    ~StreamOutputHost() override;

    // The H.264 decoder over libavcodec for codec 7 without an audio codec; none otherwise.
    MediaCodec* createPlatformDecoder(uint32_t videoCodecId, uint32_t audioCodecByte) override;
    // Retires the record's picture for reuse and clears the record.
    void releaseFrameRecord(DecodedPicture& picture) override;
    // A retired picture, or a new one.
    YuvFrame* takeImage() override;
    void retireImage(YuvFrame* frame);
    size_t retiredCount();

private:
    TMutex m_lock;
    std::vector<std::unique_ptr<YuvFrame>> m_retired;
};

} // namespace tapestry
