#pragma once

#include "runtime/media/ColorConverter.h"
#include "runtime/media/H263Decoder.h"

#include <cstdint>
#include <memory>

namespace tapestry {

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

private:
    SoftwareDecoderHandle() = default;
    YuvPlanes yuvPlanes() const;

    std::unique_ptr<H263Decoder> m_core;
    std::unique_ptr<ColorConverter> m_converter;
    int32_t m_width = 0;
    int32_t m_height = 0;
    PicturePlanes m_planes;
    int32_t m_lumaStride = 0;
    int32_t m_chromaStride = 0;
    int32_t m_alphaStride = 0;
};

} // namespace tapestry
