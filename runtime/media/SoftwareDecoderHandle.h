#pragma once

#include "runtime/media/ColorConverter.h"
#include "runtime/media/H263Decoder.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class Vp6Decoder;

// Receives the planes of a finished VP6 picture: rows from `firstRow`, planes Y, U, V and A.
using Vp6PlaneSink = void (*)(void* sink, int32_t firstRow, int32_t rows, const uint8_t* const planes[4],
    int32_t lumaStride, int32_t chromaStride);

// One software video decoder core with its colour converter and the description of its last picture:
// decoding, conversion of the picture (or rows, spans and single samples of it) to RGB, and the
// planes. Sampling outside the picture, or before the first one, gives opaque black (32-bit) or zero
// (16-bit). Statuses are H263Status values. Creation and destruction take the codec-table lock.
class SoftwareDecoderHandle {
public:
    // Null only when the handle itself cannot be allocated; a core that cannot be made leaves the
    // handle without one (decode answers kH263NoDecoder).
    static std::unique_ptr<SoftwareDecoderHandle> create(int32_t width, int32_t height);
    ~SoftwareDecoderHandle();
    SoftwareDecoderHandle(const SoftwareDecoderHandle&) = delete;
    SoftwareDecoderHandle& operator=(const SoftwareDecoderHandle&) = delete;

    // A handle holding a VP6 core (size 0 x 0 until its first key frame) instead of an H.263 one. Its
    // operations answer Vp6Status values; without a core every one fails.
    static std::unique_ptr<SoftwareDecoderHandle> vp6Create();
    // The companion's current Y plane becomes this handle's A plane and the companion keeps only luma
    // from then on; none empties A.
    int32_t vp6AttachAlpha(SoftwareDecoderHandle* companion);
    // Recorded only (-1 stores 0): pictures do not depend on it.
    int32_t vp6SetPostProcessing(int32_t selection, int32_t flag);
    int32_t vp6Decode(const uint8_t* data, uint32_t length);
    // Publishes the last decoded picture at the size the caller wants (at most the coded size), handing
    // the planes to the sink first and converting into `image` when one is given.
    int32_t vp6FinishPicture(const VideoImage* image, int32_t width, int32_t height, void* sink = nullptr,
        Vp6PlaneSink sinkCallback = nullptr);
    // The coded size from a frame's header (re-sizing the core on a key frame of a new size).
    int32_t vp6PeekSize(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height);
    Vp6Decoder* vp6Core() const { return m_vp6.get(); }
    int32_t postProcessSelection() const { return m_postProcessSelection; }

    int32_t decode(const uint8_t* data, uint32_t length, const VideoImage* output = nullptr);
    int32_t peekHeader(const uint8_t* data, uint32_t length, H263PictureHeader* header);
    // An option record of two words {size, value}: size 8 is the only one taken.
    int32_t setOption(const int32_t record[2]);
    int32_t convertPicture(const VideoImage* output);
    int32_t convertRows(int32_t width, int32_t rows, const PicturePlanes& planes, int32_t lumaStride,
        int32_t chromaStride, int32_t alphaStride, const VideoImage& output);
    int32_t sampleSpan(int32_t x, int32_t y, int32_t count, uint32_t* out);
    int32_t samplePixel(int32_t x, int32_t y, uint32_t* out);
    int32_t sampleSpan16(int32_t x, int32_t y, int32_t count, uint16_t* out, int32_t format);
    int32_t samplePixel16(int32_t x, int32_t y, uint16_t* out, int32_t format);
    void currentPlanes(PicturePlanes* planes, int32_t* lumaStride, int32_t* chromaStride, int32_t* alphaStride) const;

    H263Decoder* core() const { return m_core.get(); }
    ColorConverter* converter() const { return m_converter.get(); }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    bool hasPicture() const { return m_planes.y != nullptr; }
    const PicturePlanes& planes() const { return m_planes; }
    int32_t lumaStride() const { return m_lumaStride; }
    int32_t chromaStride() const { return m_chromaStride; }
    // The last picture's planes with their strides and size (no planes before the first).
    YuvPlanes yuvPlanes() const;

private:
    SoftwareDecoderHandle() = default;

    std::unique_ptr<H263Decoder> m_core;
    std::unique_ptr<Vp6Decoder> m_vp6;
    int32_t m_postProcessSelection = 0;
    std::unique_ptr<ColorConverter> m_converter;
    int32_t m_width = 0;
    int32_t m_height = 0;
    PicturePlanes m_planes;
    int32_t m_lumaStride = 0;
    int32_t m_chromaStride = 0;
    int32_t m_alphaStride = 0;
};

} // namespace tapestry
