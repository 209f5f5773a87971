#pragma once

#include "runtime/media/H263Bits.h"
#include "runtime/media/H263Kernels.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace tapestry {

// Statuses of the H.263 decoder and of the software decoder handle.
enum H263Status : int32_t {
    kH263Ok = 0,
    kH263NoMemory = 1,
    kH263PastEnd = 4,
    kH263BadStream = 12,
    kH263SizeChanged = 30,
    kH263BadMacroblock = 44,
    kH263NoDecoder = 49,
    kH263BadOption = 16,
    kH263BadOutputFormat = 50,
};

// The plane pointers of one decoded picture; A is empty for H.263.
struct PicturePlanes {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    const uint8_t* a = nullptr;
};

struct H263PictureHeader {
    int32_t version = 0;
    int32_t temporalReference = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t paddedWidth = 0;
    int32_t paddedHeight = 0;
    int32_t pictureType = 0;
    int32_t deblockingFlag = 0;
    int32_t quantiser = 0;
};

// A picture plane's allocation, on a 32-byte boundary.
struct AlignedPlaneDelete {
    void operator()(uint8_t* bytes) const { ::operator delete[](bytes, std::align_val_t { 32 }); }
};
using AlignedPlane = std::unique_ptr<uint8_t[], AlignedPlaneDelete>;
// Null when memory runs out.
inline AlignedPlane allocateAlignedPlane(size_t bytes)
{
    return AlignedPlane(new (std::align_val_t { 32 }, std::nothrow) uint8_t[bytes]);
}

// The decoder of one Sorenson H.263 stream of a fixed size: pictures decode into one of two padded
// buffers (16-sample margins all round, grey 127 at creation); a disposable inter picture never
// becomes the reference. Statuses are H263Status values.
class H263Decoder {
public:
    // Null with kH263NoMemory in `status` when a side is not positive or memory runs out.
    static std::unique_ptr<H263Decoder> create(int32_t width, int32_t height, int32_t* status = nullptr);
    ~H263Decoder();
    H263Decoder(const H263Decoder&) = delete;
    H263Decoder& operator=(const H263Decoder&) = delete;

    // Parses the picture header only.
    int32_t peekHeader(const uint8_t* data, uint32_t length, H263PictureHeader* header);
    // Decodes one picture; on success the new picture's planes and strides.
    int32_t decode(
        const uint8_t* data, uint32_t length, PicturePlanes* planes, int32_t* lumaStride, int32_t* chromaStride);
    void setPostProcessOption(int32_t value) { m_postProcessOption = value; }
    int32_t postProcessOption() const { return m_postProcessOption; }

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t paddedWidth() const { return m_paddedWidth; }
    int32_t paddedHeight() const { return m_paddedHeight; }
    int32_t pictureCount() const { return m_pictureCount; }
    int32_t lumaStride() const { return m_lumaStride; }
    int32_t chromaStride() const { return m_chromaStride; }
    // Plane p (0 Y, 1 U, 2 V) of buffer `index` at the picture origin.
    const uint8_t* plane(int32_t index, int32_t p) const { return m_planes[index][p]; }
    int32_t currentIndex() const { return m_currentIndex; }
    // The vector of a macroblock's luma block (0..3) in the last inter picture.
    void blockVector(int32_t macroblock, int32_t block, int32_t* x, int32_t* y) const
    {
        const Vector& v = m_vectors[size_t(macroblock) * 4 + size_t(block)];
        *x = v.x;
        *y = v.y;
    }

private:
    H263Decoder() = default;
    static int32_t parseHeader(H263BitStream& bits, H263PictureHeader* header);
    int32_t decodeIntraPicture(int32_t quantiser);
    int32_t decodeInterPicture(int32_t quantiser);
    // Reads the TCOEF events of one block from `position`; false when the block is abandoned.
    bool readCoefficients(int32_t coefficients[64], int32_t position, int32_t quantiser, int32_t* scanEnd);
    void decodeIntraBlock(bool coded, int32_t quantiser, uint8_t* destination, int32_t stride);
    int32_t readDquant();
    void extendReference();
    void decodeVectors(int32_t mbx, int32_t mby, bool four, bool firstRow);

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_paddedWidth = 0;
    int32_t m_paddedHeight = 0;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    int32_t m_macroblockCount = 0;
    int32_t m_pictureCount = 0;
    int32_t m_lumaStride = 0;
    int32_t m_chromaStride = 0;
    int32_t m_postProcessOption = 0;
    int32_t m_currentIndex = 0;
    int32_t m_version = 0;
    H263BitStream m_bits;
    const VlcTree* const* m_trees = nullptr;
    std::vector<int16_t> m_types;
    using Vector = H263Vector;
    // Four block vectors per macroblock (a one-vector macroblock has its vector in all four).
    std::vector<Vector> m_vectors;
    AlignedPlane m_storage[2][3];
    uint8_t* m_planes[2][3] = {};
    int16_t m_residual[384] = {};
};

} // namespace tapestry
