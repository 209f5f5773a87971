// The software video codecs of net streams over FLV video payloads, as a decode pipeline hands them
// over. Input: a control byte (bit 0: VP6 instead of Screen Video, bit 1: VP6 with alpha, bits 2-4:
// the video object's flags), then samples (the FLV tag byte included), each behind its 16-bit
// big-endian length. Screen Video samples go through the codec's block grid and its conversion into
// a 4:2:0 picture; VP6 samples through the payload layout (adjustment, alpha offset, key-frame size
// peeks) into a core that reads only a frame's first three bytes as its header. Every picture is
// taken and given back. Every input ends in pictures or refused samples, never a crash, a read outside
// the data or a hang.
#include "runtime/media/Vp6Core.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/SoftwareVideoCodecs.h"
#include "runtime/netstream/StreamOutputHost.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace tapestry;

namespace {

// Frames {key byte, width / 16, height / 16, ...}; pictures of grey planes at the coded size (at most
// 256 x 256, to keep the fuzzer's memory small).
class HeaderOnlyVp6Core final : public Vp6Core {
public:
    static std::unique_ptr<Vp6Core> make() { return std::make_unique<HeaderOnlyVp6Core>(); }
    void setPostProcessing(int32_t, int32_t) override { }
    int32_t peekSize(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height) override
    {
        if (!data || length < 3 || data[1] == 0 || data[2] == 0 || data[1] > 16 || data[2] > 16)
            return kVp6BadHeader;
        *width = data[1] * 16;
        *height = data[2] * 16;
        return kVp6Ok;
    }
    int32_t decode(const uint8_t* data, uint32_t length) override
    {
        int32_t width = 0;
        int32_t height = 0;
        if (!(length > 0 && data[0] & 0x80) && peekSize(data, length, &width, &height) == kVp6Ok) {
            m_width = width;
            m_height = height;
            m_plane.assign(size_t(width) * size_t(height), 0x80);
        }
        return m_width ? kVp6Ok : kVp6BadFrame;
    }
    int32_t finishPicture(const VideoImage*, int32_t width, int32_t height) override
    {
        m_published = width > 0 && height > 0 && width <= m_width && height <= m_height;
        return m_published ? kVp6Ok : kVp6BadFrame;
    }
    void attachAlpha(Vp6Core*) override { }
    bool currentPlanes(YuvPlanes* planes) const override
    {
        if (!m_published)
            return false;
        planes->y = planes->u = planes->v = m_plane.data();
        planes->lumaStride = m_width;
        planes->chromaStride = m_width / 2;
        return true;
    }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_published = false;
    std::vector<uint8_t> m_plane;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool vp6 = data[0] & 1;
    StreamOutputHost host;
    SoftwareVideoCodec* codec = vp6
        ? static_cast<SoftwareVideoCodec*>(new Vp6VideoCodec(nullptr, &HeaderOnlyVp6Core::make))
        : new ScreenVideoCodec(nullptr);
    StreamFormat format;
    format.videoCodecId = vp6 ? ((data[0] & 2) ? 5 : 4) : 6;
    format.renderPath = 2;
    format.videoOutputHost = &host;
    format.videoObjectFlags = (data[0] >> 2) & 7;
    if (!codec->open(&format, nullptr)) {
        codec->release();
        return 0;
    }
    size_t offset = 1;
    uint32_t time = 0;
    while (offset + 2 <= size) {
        const size_t length = size_t(data[offset]) << 8 | data[offset + 1];
        offset += 2;
        const size_t available = std::min(length, size - offset);
        // The sample owns a copy, as samples from the stream's queues own their bytes.
        std::vector<uint8_t> bytes(data + offset, data + offset + available);
        offset += available;
        auto* sample = new MediaSample();
        sample->kind = MediaSample::kVideoData;
        sample->data = bytes.data();
        sample->length = uint32_t(bytes.size());
        sample->codecClass = 1;
        sample->timeMs = time += 40;
        if (codec->pushMessage(sample, false) != 1)
            sample->release();
        DecodedPicture picture;
        if (codec->getVideoFrame(time, &picture, false))
            codec->releaseVideoFrame(&picture);
    }
    codec->release();
    return 0;
}
