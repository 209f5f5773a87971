#pragma once

#include "runtime/media/ColorConverter.h"

#include <cstdint>
#include <memory>

namespace tapestry {

// A decoded 4:2:0 picture as a net stream hands it to its video output: a luma plane, two chroma
// planes of half the size (rounded up) and an optional alpha plane, each with its row bytes. The
// planes live in one aligned block of the frame's own, or are referenced from a decoder's picture
// (which must then outlive the frame's use). The colour settings choose the converter, made on
// demand and made again when they change.
class YuvFrame {
public:
    YuvFrame() = default;
    ~YuvFrame();
    YuvFrame(const YuvFrame&) = delete;
    YuvFrame& operator=(const YuvFrame&) = delete;

    // One block of alignment - 1 + yStride x height + 2 x chromaStride x ((height + 1) / 2) +
    // alphaStride x height bytes for the frame's height: Y at its first aligned address, U after Y,
    // V after U, A after V (only with an alpha stride). False, with the storage dropped and the use
    // and plane counts 0, when it cannot be made.
    bool allocatePlanes(int32_t yStride, int32_t chromaStride, int32_t alphaStride, int32_t alignment);
    // The picture's planes and strides (its chroma stride for U and V) without a copy; the size is
    // the given one, or the picture's when width or height is 0. Two planes with alpha, else one.
    void referencePlanes(const YuvPlanes& picture, int32_t width, int32_t height);
    // The picture's planes copied into the frame's own block (the same size rule), made anew when
    // nothing was copied yet or a stride or the height changed. False when nothing was copied.
    bool copyPlanes(const YuvPlanes& picture, int32_t width, int32_t height);
    // Matrix -1 counts as 0; a change of either value drops the converter.
    void setColour(int32_t matrix, bool fullRange);
    // The converter for the colour settings, made on first use (null when it cannot be made).
    ColorConverter* converter();
    // Counts a reader and hands out the plane record.
    YuvPlanes acquire();
    void releaseStorage();

    // A tight picture of the size (rows of width luma bytes, (width + 1) / 2 chroma bytes, no
    // alpha) in the frame's own block, kept when the size is unchanged: the frames that decoders
    // write row by row.
    bool resize(int32_t width, int32_t height);
    int32_t planeHeight(int32_t plane) const { return plane == 1 || plane == 2 ? (height + 1) / 2 : height; }
    // A plane of the frame's own block to write into; null for referenced planes.
    uint8_t* writablePlane(int32_t plane) const { return ownsStorage ? const_cast<uint8_t*>(planes[plane]) : nullptr; }
    YuvPlanes planeRecord() const;

    int32_t useCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t alignment = 0;
    // Y, U, V, A and their row bytes.
    const uint8_t* planes[4] = { nullptr, nullptr, nullptr, nullptr };
    int32_t stride[4] = { 0, 0, 0, 0 };
    int32_t planeCount = 0;
    bool copied = false;
    int32_t colourMatrix = 0;
    bool fullRange = false;
    bool ownsStorage = false;

private:
    std::unique_ptr<uint8_t[]> m_storage;
    std::unique_ptr<ColorConverter> m_converter;
};

} // namespace tapestry
