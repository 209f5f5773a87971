#pragma once

#include <cstdint>
#include <memory>

namespace tapestry {

// An image a conversion writes or reads. format 2 is 24-bit (bytes B, G, R), 3 is 32-bit (one word
// 0xAARRGGBB a pixel, bytes B, G, R, A). A bottom-up image stores its top row last.
struct VideoImage {
    int32_t format = 3;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bottomUp = 0;
    int32_t rowBytes = 0;
    uint8_t* pixels = nullptr;
};

// The planes of one 4:2:0 picture: chroma at half the width and height (rounded up). In the
// interleaved layout the chroma is one plane of byte pairs V, U and u is v + 1.
struct YuvPlanes {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    const uint8_t* a = nullptr;
    int32_t lumaStride = 0;
    int32_t chromaStride = 0;
    int32_t alphaStride = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Colour conversion between planar YUV 4:2:0 and RGB. The YUV-to-RGB side is one table of packed
// words for a colour matrix and range: a pixel is one add of three table words and a constant, with
// a branch only when a channel leaves 0..255. The RGB-to-YUV side (BT.601 video range, for
// encoding) uses product tables shared by the process, complete before the first converter exists.
class ColorConverter {
public:
    // Matrix codes: 1 BT.709, 2 SMPTE 240M, 3 FCC, any other BT.601.
    static constexpr int32_t kBt601 = 0;
    static constexpr int32_t kBt709 = 1;
    static constexpr int32_t kSmpte240 = 2;
    static constexpr int32_t kFcc = 3;

    // A converter with its table built for the matrix and range (fullRange 1; anything else is video
    // range); null when it cannot be allocated.
    static std::unique_ptr<ColorConverter> create(int32_t matrix, int32_t fullRange);

    // Rebuilds the table unless both settings are the ones it was built for.
    void setMatrix(int32_t matrix, int32_t fullRange);
    int32_t matrix() const { return m_cachedMatrix; }
    bool fullRange() const { return m_cachedFullRange == 1; }

    // Whole pictures into 32-bit images: opaque, with a full-resolution alpha plane (alpha 0 writes
    // 0; otherwise each channel is capped at alpha), and with interleaved chroma.
    void convert420(const YuvPlanes& planes, const VideoImage& image) const;
    void convert420Alpha(const YuvPlanes& planes, const VideoImage& image) const;
    void convert420Interleaved(const YuvPlanes& planes, const VideoImage& image) const;
    // Rows [firstRow, firstRow + rows) of a planar picture into the image's rows of the same
    // numbers, so that a picture can be converted in bands.
    void convert420Rows(const YuvPlanes& planes, const VideoImage& image, int32_t firstRow, int32_t rows) const;

    // count opaque pixels of row y from column x (both 16.16 fixed point, whole parts used).
    void convertSpan420(const YuvPlanes& planes, uint32_t* out, int32_t count, int32_t x, int32_t y) const;
    void convertSpanInterleaved(const YuvPlanes& planes, uint32_t* out, int32_t count, int32_t x, int32_t y) const;
    // One opaque pixel at whole-pixel x, y.
    uint32_t convertPixel420(const YuvPlanes& planes, int32_t x, int32_t y) const;
    // The same in 16 bits: format code 4 is 5-5-5 (bit 15 clear), any other 5-6-5 with the lowest
    // green bit 0.
    void convertSpan420To16(
        const YuvPlanes& planes, uint16_t* out, int32_t count, int32_t x, int32_t y, int32_t formatCode) const;
    uint16_t convertPixel420To16(const YuvPlanes& planes, int32_t x, int32_t y, int32_t formatCode) const;

    // The encoder's input conversion of a 24-bit or 32-bit source into Y, U and V planes of the source
    // size rounded up to multiples of 16 (Y rows of that width, U and V of half), the edge repeated.
    static int32_t paddedSize(int32_t size) { return (size + 15) & ~15; }
    void bgr24ToYuv420(
        const VideoImage& source, int32_t outWidth, int32_t outHeight, uint8_t* y, uint8_t* u, uint8_t* v) const;
    void bgra32ToYuv420(
        const VideoImage& source, int32_t outWidth, int32_t outHeight, uint8_t* y, uint8_t* u, uint8_t* v) const;

    // The table and its integer coefficients (luma offset, luma scale x 128, V to red, U to blue,
    // V to green, U to green x 64, chroma offset), as built.
    const uint32_t* lookup() const { return m_lookup; }
    const uint32_t* coefficients() const { return m_coefficients; }

    // The process's product tables of the RGB-to-YUV side: Y from R, G, B; U from R, G, B; V from
    // R, G, B; 256 entries each.
    static const int32_t* productTable(int32_t index);

private:
    ColorConverter() = default;
    uint32_t chromaSum(uint8_t u, uint8_t v) const { return m_lookup[256 + v] + m_lookup[512 + u] + 0x7FDFF800u; }
    // The saturated 0x00RRGGBB of a luma byte and a block's chroma sum.
    uint32_t pixel(uint8_t y, uint32_t chroma) const;
    void convertFrame(const YuvPlanes& planes, const VideoImage& image, int32_t firstRow, int32_t rows,
        bool interleaved, bool alpha) const;
    void rgbToYuv(const VideoImage& source, int32_t bytesPerPixel, int32_t outWidth, int32_t outHeight, uint8_t* y,
        uint8_t* u, uint8_t* v) const;

    uint32_t m_lookup[768] = {};
    // The same table per channel: a pixel's channel is the luma level plus the chroma's share,
    // clamped to 0..255 (what the packed add and its saturation give), for the vector rows.
    int16_t m_level[256] = {};
    int16_t m_redOfV[256] = {};
    int16_t m_greenOfV[256] = {};
    int16_t m_greenOfU[256] = {};
    int16_t m_blueOfU[256] = {};
    // The luma level as (clamped luma - offset) x scale / 16384, rounded, when that gives every
    // level of the table (0 when it does not and the rows look the levels up).
    int16_t m_levelScale = 0;
    uint32_t m_coefficients[7] = {};
    int32_t m_cachedMatrix = -1;
    uint8_t m_cachedFullRange = 0;
};

// Choosing a converter's matrix and splitting its work.
namespace yuv {

// The matrix code for a source's blue-difference coefficient; with the range flag set the
// coefficient is first scaled by 224/255.
int32_t chooseMatrix(double coefficient, bool rangeFlag);

// How a conversion of `rows` rows is split: below 64 rows it runs on the caller alone; from 64,
// over up to 15 idle workers and the caller, in equal bands with the remainder in the last.
struct BandPlan {
    int32_t bands = 1;
    int32_t rowsPerBand = 0;
    int32_t lastBandRows = 0;
};
BandPlan planBands(int32_t rows, int32_t idleWorkers);

} // namespace yuv
} // namespace tapestry
