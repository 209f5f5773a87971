#pragma once

#include "runtime/media/Vp6Bits.h"
#include "runtime/media/Vp6Models.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

// One frame of the VP6 decoder: Y, U and V with a border of 48 luma (24 chroma) samples on every side,
// refilled from the edge samples after every frame so that vectors may point outside the picture.
// Luma-only frames have no chroma planes.
struct Vp6FrameBuffer {
    static constexpr int32_t border = 48;

    int32_t width = 0;
    int32_t height = 0;
    int32_t lumaStride = 0;
    int32_t chromaWidth = 0;
    int32_t chromaHeight = 0;
    int32_t chromaStride = 0;
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    uint8_t* storage = nullptr;

    Vp6FrameBuffer() = default;
    ~Vp6FrameBuffer() { release(); }
    Vp6FrameBuffer(const Vp6FrameBuffer&) = delete;
    Vp6FrameBuffer& operator=(const Vp6FrameBuffer&) = delete;

    bool allocate(int32_t width, int32_t height, bool lumaOnly);
    void release();
    void extendBorders(bool lumaOnly);
    // The visible samples of `from` (of the same size), borders refilled.
    void copyFrom(const Vp6FrameBuffer& from, bool lumaOnly);
};

// Dequantisation factors by zig-zag position for the current quantiser; the chroma table equals luma.
struct Vp6Dequantiser {
    int32_t quantiser = 0;
    int32_t lastQuantiser = -1;
    int16_t luma[64] = {};
    int16_t chroma[64] = {};

    // True when the tables were rebuilt.
    bool setQuantiser(int32_t quantiser);
};

// The DC context of one block position: whether its coded DC was non-zero (boolean coding), its
// reference (-1 none, 0 intra, 1 previous, 2 golden) and its DC in quantised units.
struct Vp6DcContext {
    bool dcNonZero = false;
    int8_t refFrame = -1;
    int16_t dc = 0;
};

struct Vp6MotionVector {
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const Vp6MotionVector&) const = default;
};

// The decoder of one VP6 stream: the frame header and persistent models, the macroblock maps and DC
// contexts, the current, previous and golden frames. A new decoder has size 0 x 0 and decodes no inter
// frame until a key frame has set a size.
class Vp6Decoder {
public:
    static std::unique_ptr<Vp6Decoder> create();
    ~Vp6Decoder();

    // Parses the header of a frame (re-sizing on a key frame of a new size): false when it fails.
    bool parseHeader(const uint8_t* data, uint32_t length);
    // Decodes one frame; false when its header fails (the references stay as they were).
    bool decode(const uint8_t* data, uint32_t length);

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t blockColumns() const { return m_width / 8; }
    int32_t blockRows() const { return m_height / 8; }
    const Vp6FrameBuffer* output() const { return m_output; }
    const Vp6FrameHeader& header() const { return m_header; }
    const Vp6Models& models() const { return m_models; }
    bool lumaOnly() const { return m_lumaOnly; }
    // The last decode failed.
    bool badFrame() const { return m_badFrame; }
    void setLumaOnly(bool lumaOnly) { m_lumaOnly = lumaOnly; }
    // Macroblocks of the last frame stopped by a vector outside the limits (-1 when none was).
    int32_t stoppedAt() const { return m_stoppedAt; }

    // The pieces of a frame, in the order the driver runs them (public for tests).
    void readModels();
    bool decodeMacroblockHeader(int32_t row, int32_t column);
    void decodeCoefficients();
    void predictDc(int32_t reference);
    void reconstructMacroblock(int32_t row, int32_t column);
    void predictBlock(int32_t block, uint8_t* out);

    // Per-block records of the current macroblock.
    struct Block {
        int16_t coefficients[64] = {};
        int32_t selector = 0;
        Vp6MotionVector vector;
    };
    Block blocks[6];
    int32_t mbType = 1;
    int32_t previousMbType = 0;
    Vp6Dequantiser dequantiser;

    // The candidate search of the macroblock at (row, column) for reference 1 or 2: the count code (0 two
    // candidates, 1 none, 2 one).
    int32_t findCandidates(int32_t row, int32_t column, int32_t reference);
    Vp6MotionVector firstCandidate[3];
    Vp6MotionVector secondCandidate[3];
    int32_t firstCandidateIndex[3] = { 12, 12, 12 };

private:
    Vp6Decoder() = default;
    bool resize(int32_t mbColumns, int32_t mbRows);
    void resetFrameContexts();
    int32_t mapIndex(int32_t row, int32_t column) const { return (row + 3) * (m_mbColumns + 6) + column + 3; }
    Vp6MotionVector readVectorDelta(int32_t reference);
    int32_t readVectorComponent(int32_t component);
    void decodeBoolBlock(int32_t block, BoolDecoder& coder);
    void decodeHuffmanBlock(int32_t block);
    Vp6DcContext& aboveContext(int32_t block);
    Vp6DcContext& leftContext(int32_t block);
    void reconstructBlock(int32_t block, uint8_t* dest, int32_t stride, const uint8_t* reference);
    bool vectorWithinLimits(int32_t x, int32_t y, int32_t ox, int32_t oy, int32_t size, Vp6MotionVector v) const;
    void decodeMacroblocks();
    void finishFrame();

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_mbColumns = 0;
    int32_t m_mbRows = 0;
    Vp6FrameBuffer m_frames[3];
    Vp6FrameBuffer* m_current = &m_frames[0];
    Vp6FrameBuffer* m_previous = &m_frames[1];
    Vp6FrameBuffer* m_golden = &m_frames[2];
    Vp6FrameBuffer* m_output = nullptr;
    bool m_lumaOnly = false;
    bool m_badFrame = false;
    int32_t m_stoppedAt = -1;
    // Column of the macroblock being decoded.
    int32_t m_column = 0;
    int32_t m_row = 0;

    Vp6FrameHeader m_header;
    Vp6Models m_models;
    const uint8_t* m_frame = nullptr;
    uint32_t m_frameLength = 0;
    BoolDecoder m_coder;
    BoolDecoder m_partitionCoder;
    Vp6BitReader m_bits;
    Vp6HuffmanReader m_huffman;
    uint32_t m_zeroDcBlocks[2] = {};
    uint32_t m_zeroAcBlocks[2] = {};

    std::vector<uint8_t> m_mbTypeMap;
    std::vector<Vp6MotionVector> m_mbVectorMap;
    // Above entries: luma columns, then U, then V; left entries: luma upper, luma lower, U, V.
    std::vector<Vp6DcContext> m_above;
    Vp6DcContext m_left[4];
    int16_t m_lastDc[3][3] = {};
};

// Reference frame of each macroblock type: 0 intra, 1 previous, 2 golden.
int32_t vp6TypeReference(int32_t type);
// A chroma vector component of a four-vector macroblock from the sum of its four luma components:
// division by 4 rounding halves away from zero.
int32_t vp6ChromaVectorComponent(int32_t sum);
// Whether the block at (ox, oy) of size `size` (quarter samples) of the macroblock at column x, row y,
// displaced by (vx, vy), stays within the reach of the reference frames' borders.
bool vp6VectorWithinLimits(int32_t x, int32_t y, int32_t ox, int32_t oy, int32_t size, int32_t vx, int32_t vy,
    int32_t mbColumns, int32_t mbRows);

} // namespace tapestry
