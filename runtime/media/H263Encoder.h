#pragma once

#include "runtime/media/EncoderRateControl.h"
#include "runtime/media/H263Bits.h"
#include "runtime/media/H263Decoder.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace tapestry {

class ColorConverter;
struct VideoImage;

// Statuses of the encoder beside the decoder's (H263Status).
enum H263EncoderStatus : int32_t {
    kH263EncoderOutputFull = 2,
    kH263EncoderBadInputFormat = 6,
    kH263EncoderNoSuchSymbol = 13,
    kH263EncoderBadParams = 16,
    kH263EncoderBadMode = 44,
    kH263EncoderBadQuantiserChange = 47,
    kH263EncoderBadVector = 48,
    kH263EncoderNoEncoder = 49,
};

// The encoder's settings as they are read and written: seven 32-bit words, size first.
struct H263EncoderParams {
    int32_t size = 28;
    int32_t disposableRun = 0;
    int32_t skipFrames = 0;
    int32_t qualityCap = 0;
    int32_t motionSearchOff = 0;
    int32_t deblockingFlag = 0;
    int32_t keyFrameQuantMode = 0;
};

// What one encode call gives besides its status.
struct H263EncodeResult {
    uint32_t bytes = 0;
    // 0 key, 1 inter, 2 disposable inter.
    int32_t pictureType = 0;
    // The reconstruction of the coded picture, as a decoder of the stream sees it.
    PicturePlanes planes;
    int32_t lumaStride = 0;
    int32_t chromaStride = 0;
};

// The Sorenson H.263 encoder (bitstream version 1) of one picture size: key, inter and disposable
// inter pictures, the rate controller, an optional motion search with mode decision, a forced intra
// refresh of every macroblock and a similarity score. The reconstruction uses the decoder's own
// kernels, so references match a decoder's exactly. Needs the shared QuantTable and DequantTable.
class H263Encoder {
public:
    // Null when memory runs out or a side is not positive. Seeds the process random generator with 0.
    static std::unique_ptr<H263Encoder> create(int32_t width, int32_t height);
    ~H263Encoder();
    H263Encoder(const H263Encoder&) = delete;
    H263Encoder& operator=(const H263Encoder&) = delete;

    // input: Y (stride paddedWidth), U and V (stride paddedWidth / 2) at the padded size.
    // targetBytes 0 selects quality mode (quality 1-100). similarity, when given, receives 0-100.
    int32_t encode(const uint8_t* const input[3], bool key, uint32_t targetBytes, int32_t quality, double frameRate,
        uint8_t* output, uint32_t capacity, H263EncodeResult* result, uint32_t* similarity = nullptr);

    H263EncoderParams params() const;
    void setParams(const H263EncoderParams& params);

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t paddedWidth() const { return m_paddedWidth; }
    int32_t paddedHeight() const { return m_paddedHeight; }
    int32_t pictureCount() const { return m_pictureCount; }
    int32_t temporalReference() const { return m_temporalReference; }
    int32_t currentIndex() const { return m_currentIndex; }
    EncoderRateControl& rateControl() { return m_rate; }
    int32_t& refreshCounter(int32_t macroblock) { return m_refresh[size_t(macroblock)]; }
    int16_t mode(int32_t macroblock) const { return m_modes[size_t(macroblock)]; }
    // Block b (0-3) of a macroblock's vector record, half samples.
    void blockVector(int32_t macroblock, int32_t block, int32_t* x, int32_t* y) const;
    void macroblockVector(int32_t macroblock, int32_t* x, int32_t* y) const;

private:
    using Vector = H263Vector;
    struct VectorRecord {
        Vector macroblock;
        Vector blocks[4];
    };

    H263Encoder() = default;
    void writePictureHeader(int32_t pictureType);
    int32_t codeKeyPicture(const uint8_t* const input[3]);
    int32_t codeInterPicture(const uint8_t* const input[3], int32_t* intraCount);
    int32_t codeIntraMacroblock(const uint8_t* const input[3], int32_t mbx, int32_t mby, int32_t mode, bool inter);
    int32_t codeInterMacroblock(const uint8_t* const input[3], int32_t mbx, int32_t mby, int32_t mode);
    bool codeIntraBlock(const uint8_t* input, int32_t inputStride, uint8_t* destination, int32_t stride,
        int32_t* intraDc, int16_t levels[64]);
    bool codeInterBlock(const uint8_t* input, int32_t inputStride, const uint8_t* prediction, int32_t predictionStride,
        int16_t levels[64]);
    int32_t writeVector(int32_t mbx, int32_t mby, int32_t block, Vector v);
    void randomiseRefresh();

    // Mode decision and its helpers (H263MotionSearch.cpp).
    void prepareReference();
    void decideModes(const uint8_t* const input[3], int32_t* maxSad, bool wantScore);
    uint32_t keySimilarity(const uint8_t* const input[3], double frameRate);

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_paddedWidth = 0;
    int32_t m_paddedHeight = 0;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    int32_t m_macroblockCount = 0;
    int32_t m_pictureCount = 0;
    int32_t m_temporalReference = -1;
    int32_t m_pictureType = 0;
    int32_t m_lumaStride = 0;
    int32_t m_chromaStride = 0;
    size_t m_lumaPlaneBytes = 0;
    size_t m_chromaPlaneBytes = 0;
    int32_t m_currentIndex = 0;
    H263BitStream m_bits;
    EncoderRateControl m_rate { &m_bits };
    const H263EncoderTables* m_tables = nullptr;
    AlignedPlane m_storage[2][3];
    uint8_t* m_planes[2][3] = {};
    std::vector<int32_t> m_refresh;
    std::vector<VectorRecord> m_vectors;
    std::vector<int16_t> m_modes;
    H263EncoderParams m_params;
    int32_t m_disposableCounter = 0;
    int16_t m_residual[64] = {};
};

// The encoder with its colour conversion and input planes, fed with 24-bit or 32-bit RGB images.
class H263EncoderHandle {
public:
    // Null when the encoder cannot be made. The caller holds the QuantTable and DequantTable.
    static std::unique_ptr<H263EncoderHandle> create(int32_t width, int32_t height);
    ~H263EncoderHandle();

    void getParams(H263EncoderParams* params) const;
    // 16 when the size word is not 28. skipFrames also caps the quantiser by qualityCap.
    int32_t setParams(const H263EncoderParams& params);
    // image format 3 (32-bit) or 2 (24-bit), else 6.
    int32_t encode(const VideoImage& image, bool key, uint32_t targetBytes, int32_t quality, double frameRate,
        uint8_t* output, uint32_t capacity, H263EncodeResult* result, uint32_t* similarity = nullptr);

    H263Encoder* core() const { return m_core.get(); }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }

private:
    H263EncoderHandle() = default;
    std::unique_ptr<H263Encoder> m_core;
    std::unique_ptr<ColorConverter> m_converter;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint8_t> m_input[3];
};

// Writes the TCOEF events of a block's levels (raster order) in zigzag order from scan position
// `start` (1 intra, 0 inter): regular codes with a sign bit, else the escape with a 7-bit level, or
// an 11-bit one outside -64..63.
void putCoefficientEvents(
    H263BitStream& bits, const H263EncoderTables& tables, const int16_t levels[64], int32_t start);

// Sum of absolute differences of a 16x16 (sad16) or 8x8 (sad8) input block against a reference
// block, each with its stride. A limit of 0 or less answers 0; after each row but the last the partial
// sum is answered as soon as it reaches the limit. Process-wide pointers, so faster forms can be put in.
using BlockSad = int32_t (*)(
    const uint8_t* input, int32_t inputStride, const uint8_t* reference, int32_t referenceStride, int32_t limit);
extern BlockSad sad16;
extern BlockSad sad8;
// The activity of an 8x8 block: the sum of |sample - rounded mean|.
int32_t blockActivity(const uint8_t* input, int32_t stride);

} // namespace tapestry
