#pragma once

#include "runtime/media/ScreenVideoDecoder.h"
#include "runtime/media/SoftwareDecoderHandle.h"
#include "runtime/netstream/MediaCodec.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

// The largest picture side the software codecs take.
constexpr int32_t kSoftwareVideoMaxSide = 32766;

// Sorenson H.263 (codec 2) of net streams through a software decoder handle: a picture of another
// size re-creates the handle for it and decodes the same sample again. Pictures go out as YUV
// records of the output host.
class SorensonVideoCodec final : public SoftwareVideoCodec {
public:
    explicit SorensonVideoCodec(void* owner);
    ~SorensonVideoCodec() override;

    int32_t createCore() override;
    int32_t decodeFrame(MediaSample* sample, DecodedPicture* picture) override;
    int32_t getInfo(char* text, uint32_t capacity) override;

    SoftwareDecoderHandle* core() const { return m_core.get(); }
    int32_t framesDecoded() const { return m_framesDecoded; }

private:
    std::unique_ptr<SoftwareDecoderHandle> m_core;
    int32_t m_framesDecoded = 0;
};

// Screen Video and Screen Video 2 (codecs 3 and 6) of net streams: the block grid persists between
// samples; each picture goes out as a YUV record converted from the grid.
class ScreenVideoCodec final : public SoftwareVideoCodec {
public:
    explicit ScreenVideoCodec(void* owner);

    int32_t createCore() override;
    int32_t decodeFrame(MediaSample* sample, DecodedPicture* picture) override;

    const ScreenVideoDecoder& decoder() const { return m_decoder; }
    int32_t framesDecoded() const { return m_framesDecoded; }

private:
    ZlibScreenVideoDecoder m_decoder;
    std::vector<uint8_t> m_image;
    std::unique_ptr<ColorConverter> m_converter;
    int32_t m_framesDecoded = 0;
};

// Copies the handle's current picture into a YUV record of its size (tight rows).
void copyPictureInto(const SoftwareDecoderHandle& handle, YuvFrame& frame);

// The software video codec for a net stream's video codec id: 2 Sorenson, 3 and 6 Screen Video;
// null for any other.
MediaCodec* createSoftwareVideoCodec(uint32_t codecId, void* owner);

} // namespace tapestry
