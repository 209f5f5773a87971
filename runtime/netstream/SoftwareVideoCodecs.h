#pragma once

#include "runtime/foundation/memory/HeapStatusLatch.h"
#include "runtime/media/ScreenVideoDecoder.h"
#include "runtime/media/SoftwareDecoderHandle.h"
#include "runtime/media/Vp6Core.h"
#include "runtime/netstream/MediaCodec.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

// The largest picture side the software codecs take.
constexpr int32_t kSoftwareVideoMaxSide = 32766;

// Sorenson H.263 (codec 2) of net streams through a software decoder handle: a picture of another
// size re-creates the handle for it and decodes the same sample again. Pictures go out as YUV
// records of the output host. Once the heap runs out of memory the codec lets go of its handle (and
// with it its hold on the shared decoder tables) at its next sample and refuses every sample.
class SorensonVideoCodec final : public SoftwareVideoCodec {
public:
    explicit SorensonVideoCodec(void* owner);
    ~SorensonVideoCodec() override;

    int32_t createCore() override;
    int32_t decodeFrame(MediaSample* sample, DecodedPicture* picture) override;
    int32_t getInfo(char* text, uint32_t capacity) override;

    SoftwareDecoderHandle* core() const { return m_core.get(); }
    int32_t framesDecoded() const { return m_framesDecoded; }
    tbgc::HeapStatusLatch& memoryPressure() { return m_memoryPressure; }

private:
    std::unique_ptr<SoftwareDecoderHandle> m_core;
    int32_t m_framesDecoded = 0;
    tbgc::HeapStatusLatch m_memoryPressure { tbgc::HeapStatus::Aborting };
};

// Screen Video and Screen Video 2 (codecs 3 and 6) of net streams: the block grid persists between
// samples; each picture goes out in a 32-bit surface of the output host, its blocks copied in
// unchanged (no surface: the picture is empty).
class ScreenVideoCodec final : public SoftwareVideoCodec {
public:
    explicit ScreenVideoCodec(void* owner);

    int32_t createCore() override;
    int32_t decodeFrame(MediaSample* sample, DecodedPicture* picture) override;

    const ScreenVideoDecoder& decoder() const { return m_decoder; }
    int32_t framesDecoded() const { return m_framesDecoded; }

private:
    // The grid into the surface, bottom-up surfaces row by row from their last.
    void copyBlocks(VideoSurface& surface);

    ZlibScreenVideoDecoder m_decoder;
    int32_t m_framesDecoded = 0;
};

// VP6 and VP6 with alpha (codecs 4 and 5) of net streams: the colour core and, for codec 5, the
// alpha core are made on first use by the maker; the picture's size is the coded size of the last
// key frame less the message's adjustment. The maker is the runtime's core unless a test gives
// another; without a maker every sample is refused.
class Vp6VideoCodec final : public SoftwareVideoCodec {
public:
    explicit Vp6VideoCodec(void* owner, Vp6CoreMaker maker = makeSoftwareVp6Core);

    int32_t createCore() override;
    int32_t decodeFrame(MediaSample* sample, DecodedPicture* picture) override;
    int32_t getInfo(char* text, uint32_t capacity) override;

    int32_t displayWidth() const { return m_displayWidth; }
    int32_t displayHeight() const { return m_displayHeight; }
    int32_t framesDecoded() const { return m_framesDecoded; }
    bool hasAlpha() const { return m_hasAlpha; }
    Vp6Core* core() const { return m_core.get(); }
    Vp6Core* alphaCore() const { return m_alphaCore.get(); }

private:
    // Sets the display size from a key frame's coded size; false when the peek fails.
    bool peekDisplaySize(Vp6Core& core, const uint8_t* frame, uint32_t length, const Vp6Payload& payload);

    Vp6CoreMaker m_maker;
    std::unique_ptr<Vp6Core> m_core;
    std::unique_ptr<Vp6Core> m_alphaCore;
    int32_t m_displayWidth = 0;
    int32_t m_displayHeight = 0;
    int32_t m_adjustX = 0;
    int32_t m_adjustY = 0;
    int32_t m_framesDecoded = 0;
    bool m_hasAlpha = false;
};

// The current picture of a handle as a plane record (no picture: no planes).
YuvPlanes handlePlanes(const SoftwareDecoderHandle& handle);
// A core's picture into the decoded picture: a YUV record taken from the output host (a new one
// without a host) with the picture's colour settings, the core's planes copied into it (copy) or
// referenced; width and height default (0) to the core picture's. Whether the picture is no longer
// empty.
bool fillPicture(
    DecodedPicture& picture, const YuvPlanes& core, VideoOutputHost* host, int32_t width, int32_t height, bool copy);

// The software video codec for a net stream's video codec id: 2 Sorenson, 3 and 6 Screen Video, 4 and
// 5 VP6; null for any other.
MediaCodec* createSoftwareVideoCodec(uint32_t codecId, void* owner);

} // namespace tapestry
