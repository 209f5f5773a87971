/*
 * Decodes VP6 frames into a current picture and keeps two references, previous and golden, for
 * later frames. decode() runs a fixed sequence: parseHeader, the setup of the coefficient reader,
 * readModels, the macroblock loop, then finishFrame, which swaps the buffers. For each macroblock
 * the loop reads type and vectors (inter frames only) and coefficients, predicts the DC values and
 * reconstructs. The entropy coders are sequential, so the reads must keep this order. Header
 * settings, models and references carry over, so an inter frame depends on the frames before it.
 */
#include "runtime/media/Vp6Decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tapestry {

namespace {

const uint8_t kVp6DcQuant[64] = { 47, 47, 47, 47, 45, 43, 43, 43, 43, 43, 42, 41, 41, 40, 40, 40, 40, 35, 35, 35, 35,
    33, 33, 33, 33, 32, 32, 32, 27, 27, 26, 26, 25, 25, 24, 24, 23, 23, 19, 19, 19, 19, 18, 18, 17, 16, 16, 16, 16, 16,
    15, 11, 11, 11, 10, 10, 9, 8, 7, 5, 3, 3, 2, 2 };
const uint8_t kVp6AcQuant[64] = { 94, 92, 90, 88, 86, 82, 78, 74, 70, 66, 62, 58, 54, 53, 52, 51, 50, 49, 48, 47, 46,
    45, 44, 43, 42, 40, 39, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
    14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 };

// Base values and extra-bit probabilities of the categories 1-6.
const int32_t kVp6CategoryBase[6] = { 5, 7, 11, 19, 35, 67 };
// Each category spans 2^bits magnitudes and ends where the next begins: 5-6, 7-10, 11-18, 19-34,
// 35-66 and 67-2114.
const int32_t kVp6CategoryBits[6] = { 1, 2, 3, 4, 5, 11 };
const uint8_t kVp6CategoryProbs[6][11] = {
    { 159 },
    { 165, 145 },
    { 173, 148, 140 },
    { 176, 155, 140, 135 },
    { 180, 157, 141, 134, 130 },
    { 254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129 },
};

// Candidate positions (row, column offsets) in search order.
const int8_t kVp6CandidateOffsets[12][2] = { { -1, 0 }, { 0, -1 }, { -1, -1 }, { -1, 1 }, { -2, 0 }, { 0, -2 },
    { -1, -2 }, { -2, -1 }, { -2, 1 }, { -1, 2 }, { -2, -2 }, { -2, 2 } };

// Groups scan positions for the choice of AC probabilities: 0-1, 2-4, 5-10, 11-21, 22-36 and 37-63
// give groups 0 to 5.
int32_t vp6BoolGroup(int32_t index)
{
    return index <= 1 ? 0 : index <= 4 ? 1 : index <= 10 ? 2 : index <= 21 ? 3 : index <= 36 ? 4 : 5;
}

int32_t vp6HuffmanGroup(int32_t index) { return index <= 10 ? vp6BoolGroup(index) : 3; }

} // namespace

// Divides the sum of four block vectors by 4, rounding to nearest with halves away from zero. The
// separate negative case keeps the shift symmetric: 6 gives 8 >> 2 = 2, and -6 gives -5 >> 2 = -2.
int32_t vp6ChromaVectorComponent(int32_t s) { return s >= 0 ? (s + 2) >> 2 : (s + 1) >> 2; }

// Positions are in vector units, 64 to a macroblock side, and a block may reach 184 units beyond
// the picture. The far edges are exclusive: with two columns, a macroblock at x = 1 may move right
// by 183 at most, since 64 + 183 + 64 = 311 is below 128 + 184 = 312.
bool vp6VectorWithinLimits(int32_t x, int32_t y, int32_t ox, int32_t oy, int32_t size, int32_t vx, int32_t vy,
    int32_t mbColumns, int32_t mbRows)
{
    const int32_t left = 64 * x + ox + vx;
    const int32_t top = 64 * y + oy + vy;
    return -184 <= left && left + size < 64 * mbColumns + 184 && -184 <= top && top + size < 64 * mbRows + 184;
}

// Reference 0 means no picture (type 1, intra), 1 the previous picture and 2 the golden one. A
// type outside 0-9 counts as 0.
int32_t vp6TypeReference(int32_t type)
{
    static const int8_t kReference[10] = { 1, 0, 1, 1, 1, 2, 2, 1, 2, 2 };
    return type >= 0 && type < 10 ? kReference[type] : 0;
}

// Lays out one allocation: luma with `border` samples on each side, then U and V with half of
// that. The plane pointers address the first picture sample, so negative offsets within the border
// are valid. On failure the pointers stay null.
bool Vp6FrameBuffer::allocate(int32_t w, int32_t h, bool lumaOnly)
{
    release();
    width = w;
    height = h;
    lumaStride = (w + 2 * border + 15) & ~15;
    chromaWidth = w / 2;
    chromaHeight = h / 2;
    chromaStride = (w / 2 + border + 15) & ~15;
    const size_t lumaBytes = size_t(h + 2 * border) * size_t(lumaStride);
    const size_t chromaBytes = size_t(h / 2 + border) * size_t(chromaStride);
    size_t bytes = lumaBytes + size_t(lumaStride) + (lumaOnly ? 0 : 2 * chromaBytes);
    // std::aligned_alloc needs a size that is a multiple of the alignment: 100 bytes would become
    // 128.
    bytes = (bytes + 31) & ~size_t(31);
    storage = static_cast<uint8_t*>(std::aligned_alloc(32, bytes));
    if (!storage) {
        width = height = 0;
        return false;
    }
    // Zeroed, so that a frame stopped before its first macroblock shows a defined picture.
    std::memset(storage, 0, bytes);
    y = storage + size_t(border) * size_t(lumaStride) + border;
    if (!lumaOnly) {
        uint8_t* uPlane = storage + lumaBytes;
        uint8_t* vPlane = uPlane + chromaBytes;
        u = uPlane + size_t(border / 2) * size_t(chromaStride) + border / 2;
        v = vPlane + size_t(border / 2) * size_t(chromaStride) + border / 2;
    }
    return true;
}

void Vp6FrameBuffer::release()
{
    std::free(storage);
    storage = nullptr;
    y = u = v = nullptr;
}

namespace {

// Repeats the edge samples outwards so that prediction can read beyond the picture. The sides go
// first: the top and bottom copies then take whole widened rows, which fills the corners too.
void extendPlane(uint8_t* origin, int32_t width, int32_t height, int32_t stride, int32_t border)
{
    if (!origin || width <= 0 || height <= 0)
        return;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* row = origin + r * stride;
        std::memset(row - border, row[0], size_t(border));
        std::memset(row + width, row[width - 1], size_t(border));
    }
    const uint8_t* first = origin - border;
    const uint8_t* last = origin + (height - 1) * stride - border;
    for (int32_t r = 1; r <= border; ++r) {
        std::memcpy(origin - r * stride - border, first, size_t(width + 2 * border));
        std::memcpy(origin + (height - 1 + r) * stride - border, last, size_t(width + 2 * border));
    }
}

} // namespace

void Vp6FrameBuffer::extendBorders(bool lumaOnly)
{
    extendPlane(y, width, height, lumaStride, border);
    if (!lumaOnly) {
        extendPlane(u, chromaWidth, chromaHeight, chromaStride, border / 2);
        extendPlane(v, chromaWidth, chromaHeight, chromaStride, border / 2);
    }
}

// Both buffers must have the same picture size, since the loops use this buffer's dimensions.
// Borders are not copied but rebuilt from the copied samples.
void Vp6FrameBuffer::copyFrom(const Vp6FrameBuffer& from, bool lumaOnly)
{
    if (!y || !from.y)
        return;
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(y + r * lumaStride, from.y + r * from.lumaStride, size_t(width));
    const bool chroma = !lumaOnly && u && from.u;
    if (chroma) {
        for (int32_t r = 0; r < chromaHeight; ++r) {
            std::memcpy(u + r * chromaStride, from.u + r * from.chromaStride, size_t(chromaWidth));
            std::memcpy(v + r * chromaStride, from.v + r * from.chromaStride, size_t(chromaWidth));
        }
    }
    extendBorders(!chroma);
}

// Rebuilds the factors only when the quantiser changes, and returns whether it did. Entry 0 is for
// DC, the other 63 share one AC factor: quantiser 0 gives 4 * 47 = 188 and 4 * 94 = 376.
bool Vp6Dequantiser::setQuantiser(int32_t q)
{
    quantiser = std::clamp(q, 0, 63);
    if (quantiser == lastQuantiser)
        return false;
    luma[0] = int16_t(4 * kVp6DcQuant[quantiser]);
    for (int32_t i = 1; i < 64; ++i)
        luma[i] = int16_t(4 * kVp6AcQuant[quantiser]);
    std::memcpy(chroma, luma, sizeof chroma);
    lastQuantiser = quantiser;
    return true;
}

std::unique_ptr<Vp6Decoder> Vp6Decoder::create()
{
    std::unique_ptr<Vp6Decoder> decoder(new (std::nothrow) Vp6Decoder);
    if (!decoder || !decoder->resize(0, 0))
        return nullptr;
    return decoder;
}

Vp6Decoder::~Vp6Decoder() = default;

// Drops the pictures and restarts maps and contexts, so a key frame has to follow. A failure
// leaves the size at 0, which makes parseHeader refuse inter frames until a key frame sets a size
// again.
bool Vp6Decoder::resize(int32_t mbColumns, int32_t mbRows)
{
    m_width = 16 * mbColumns;
    m_height = 16 * mbRows;
    m_mbColumns = mbColumns;
    m_mbRows = mbRows;
    m_output = nullptr;
    m_current = &m_frames[0];
    m_previous = &m_frames[1];
    m_golden = &m_frames[2];
    const size_t mapEntries = size_t(mbColumns + 6) * size_t(mbRows + 6);
    m_mbTypeMap.assign(mapEntries, 1);
    m_mbVectorMap.assign(mapEntries, Vp6MotionVector {});
    m_above.assign(size_t(2 * mbColumns + 2 * mbColumns), Vp6DcContext {});
    for (auto& frame : m_frames) {
        if (!frame.allocate(m_width, m_height, m_lumaOnly)) {
            m_width = m_height = m_mbColumns = m_mbRows = 0;
            return false;
        }
    }
    return true;
}

// Works on a copy, so a header refused here leaves m_header as it was, and an inter frame inherits
// the version, profile and filter settings it does not send. A first byte of 0x15 (0 001010 1) is
// a key frame with quantiser 10 and separated coefficients.
bool Vp6Decoder::parseHeader(const uint8_t* data, uint32_t length)
{
    if (!data || length == 0)
        return false;
    Vp6FrameHeader h = m_header;
    m_bits.init(data, length);
    h.keyFrame = m_bits.read(1) == 0;
    h.quantiser = int32_t(m_bits.read(6));
    h.separatedCoefficients = m_bits.read(1) != 0;
    if (h.keyFrame) {
        h.version = int32_t(m_bits.read(5));
        h.profile = int32_t(m_bits.read(2));
        if (h.version > 8 || m_bits.read(1))
            return false;
    } else if (m_width == 0 || m_height == 0) {
        return false;
    }
    h.hasPartition = h.separatedCoefficients || h.profile == 0;
    h.partitionOffset = h.hasPartition ? m_bits.read(16) : 0;
    // A key frame has a second byte for version and profile, and a partition offset takes two
    // more, so 1 to 4 bytes precede the boolean data. The min keeps the start inside a shorter
    // frame.
    const uint32_t start = (h.keyFrame ? 2 : 1) + (h.hasPartition ? 2 : 0);
    m_coder.init(data + std::min(start, length), data + length);
    if (h.keyFrame) {
        const int32_t rows = int32_t(m_coder.literal(8));
        const int32_t columns = int32_t(m_coder.literal(8));
        // These values are not used, but they must be read to keep the coder in step.
        m_coder.literal(8);
        m_coder.literal(8);
        m_coder.literal(2);
        if (2 * rows != blockRows() || 2 * columns != blockColumns()) {
            if (!rows || !columns || !resize(columns, rows))
                return false;
        }
        if (h.profile != 0) {
            if (m_coder.decide(128)) {
                h.filterMode = 2;
                h.varianceThreshold = m_coder.literal(5) << (h.version < 8 ? 5 : 0);
                h.maxVectorExponent = int32_t(m_coder.literal(3));
            } else {
                h.filterMode = m_coder.decide(128);
            }
            h.filterSelect = h.version < 8 ? 16 : int32_t(m_coder.literal(4));
        }
    } else {
        h.goldenRefresh = m_coder.decide(128) != 0;
        if (h.profile != 0) {
            h.loopFilter = m_coder.decide(128);
            if (h.loopFilter)
                h.loopFilter = 2 + m_coder.decide(128);
            if (h.version < 8) {
                h.filterSelect = 16;
            } else if (m_coder.decide(128)) {
                if (m_coder.decide(128)) {
                    h.filterMode = 2;
                    h.varianceThreshold = m_coder.literal(5);
                    h.maxVectorExponent = int32_t(m_coder.literal(3));
                } else {
                    h.filterMode = m_coder.decide(128);
                }
                h.filterSelect = int32_t(m_coder.literal(4));
            }
        }
    }
    h.useHuffman = m_coder.decide(128) != 0;
    m_header = h;
    dequantiser.setQuantiser(h.quantiser);
    m_frame = data;
    m_frameLength = length;
    return true;
}

// A key frame starts from default models and clears the maps; an inter frame updates the models it
// inherits. The Huffman trees are built last, once this frame's coefficient models have been read.
void Vp6Decoder::readModels()
{
    if (m_header.keyFrame) {
        m_models.loadKeyFrameDefaults(m_header.version);
        std::fill(m_mbTypeMap.begin(), m_mbTypeMap.end(), uint8_t(1));
        std::fill(m_mbVectorMap.begin(), m_mbVectorMap.end(), Vp6MotionVector {});
    } else {
        m_models.readMbTypeModels(m_coder);
        m_models.readVectorModels(m_coder);
        previousMbType = 0;
    }
    m_models.readCoefficientModels(m_coder, m_header.keyFrame, m_header.version);
    if (m_header.useHuffman) {
        m_models.buildHuffmanTrees();
        m_zeroDcBlocks[0] = m_zeroDcBlocks[1] = 0;
        m_zeroAcBlocks[0] = m_zeroAcBlocks[1] = 0;
    }
}

// Searches twelve neighbours for two different non-zero vectors with the given reference. Returns
// the context for the type probabilities: 1 with no candidate, 2 with one, 0 with two. The offsets
// all lie earlier in raster order, so the maps already hold this frame's values there.
int32_t Vp6Decoder::findCandidates(int32_t row, int32_t column, int32_t reference)
{
    firstCandidate[reference] = secondCandidate[reference] = {};
    firstCandidateIndex[reference] = 12;
    int32_t i = 0;
    for (; i < 12; ++i) {
        const int32_t at = mapIndex(row + kVp6CandidateOffsets[i][0], column + kVp6CandidateOffsets[i][1]);
        const Vp6MotionVector v = m_mbVectorMap[size_t(at)];
        if (vp6TypeReference(m_mbTypeMap[size_t(at)]) == reference && !(v == Vp6MotionVector {})) {
            firstCandidate[reference] = v;
            firstCandidateIndex[reference] = i;
            break;
        }
    }
    if (i == 12)
        return 1;
    for (++i; i < 12; ++i) {
        const int32_t at = mapIndex(row + kVp6CandidateOffsets[i][0], column + kVp6CandidateOffsets[i][1]);
        const Vp6MotionVector v = m_mbVectorMap[size_t(at)];
        if (vp6TypeReference(m_mbTypeMap[size_t(at)]) == reference && !(v == Vp6MotionVector {})
            && !(v == firstCandidate[reference])) {
            secondCandidate[reference] = v;
            return 0;
        }
    }
    return 2;
}

// Reads a magnitude, then a sign unless it is 0. The short form covers 0-7 with a tree; the long
// form covers 8-255, with bits 0-2 first, then 7 down to 4, then 3.
int32_t Vp6Decoder::readVectorComponent(int32_t c)
{
    int32_t m = 0;
    if (m_coder.decide(m_models.vectorLongProb[c])) {
        const uint8_t* L = m_models.vectorLongBitProbs[c];
        for (int32_t i = 0; i < 3; ++i)
            m |= m_coder.decide(L[i]) << i;
        for (int32_t i = 7; i > 3; --i)
            m |= m_coder.decide(L[i]) << i;
        // With bits 4-7 clear, bit 3 has to be set, because smaller values use the short form, so
        // it is not coded: low bits 101 give 5 | 8 = 13.
        if (m & 0xF0)
            m |= m_coder.decide(L[3]) << 3;
        else
            m |= 8;
    } else {
        const uint8_t* S = m_models.vectorShortProbs[c];
        if (!m_coder.decide(S[0]))
            m = !m_coder.decide(S[1]) ? m_coder.decide(S[2]) : 2 + m_coder.decide(S[3]);
        else
            m = !m_coder.decide(S[4]) ? 4 + m_coder.decide(S[5]) : 6 + m_coder.decide(S[6]);
    }
    if (m && m_coder.decide(m_models.vectorSignProb[c]))
        m = -m;
    return m;
}

// The delta adds to the first candidate only if that came from the macroblock directly above or to
// the left (index 0 or 1); otherwise it is relative to zero.
Vp6MotionVector Vp6Decoder::readVectorDelta(int32_t reference)
{
    Vp6MotionVector base;
    if (firstCandidateIndex[reference] <= 1)
        base = firstCandidate[reference];
    base.x = int16_t(base.x + readVectorComponent(0));
    base.y = int16_t(base.y + readVectorComponent(1));
    return base;
}

bool Vp6Decoder::vectorWithinLimits(int32_t x, int32_t y, int32_t ox, int32_t oy, int32_t size, Vp6MotionVector v) const
{
    return vp6VectorWithinLimits(x, y, ox, oy, size, v.x, v.y, m_mbColumns, m_mbRows);
}

// Reads the type, either a repeat of the previous one or a walk through a tree, then the vectors,
// and records both for later neighbours. Returns false if a luma vector leaves the limits, which
// ends the frame.
bool Vp6Decoder::decodeMacroblockHeader(int32_t row, int32_t column)
{
    const int32_t context = findCandidates(row, column, 1);
    const int32_t p = previousMbType;
    int32_t type = p;
    if (!m_coder.decide(m_models.mbTypeSameProb[context][p])) {
        const uint8_t* P = m_models.mbTypeTreeProbs[context][p];
        if (!m_coder.decide(P[0])) {
            if (!m_coder.decide(P[1]))
                type = m_coder.decide(P[3]) ? 2 : 0;
            else
                type = m_coder.decide(P[4]) ? 4 : 3;
        } else if (!m_coder.decide(P[2])) {
            type = m_coder.decide(P[5]) ? 7 : 1;
        } else if (!m_coder.decide(P[6])) {
            type = m_coder.decide(P[7]) ? 6 : 5;
        } else {
            type = m_coder.decide(P[8]) ? 9 : 8;
        }
    }
    mbType = type;
    previousMbType = type;
    if (type == 6 || type == 8 || type == 9)
        findCandidates(row, column, 2);
    Vp6MotionVector v;
    bool within = true;
    switch (type) {
    case 2:
    case 6:
        v = readVectorDelta(vp6TypeReference(type));
        break;
    case 3:
        v = firstCandidate[1];
        break;
    case 4:
        v = secondCandidate[1];
        break;
    case 8:
        v = firstCandidate[2];
        break;
    case 9:
        v = secondCandidate[2];
        break;
    case 7: {
        // The four sub-types are coded together ahead of the deltas, so they need a loop of their
        // own.
        uint32_t subTypes[4];
        for (auto& subType : subTypes)
            subType = m_coder.literal(2);
        int32_t sumX = 0;
        int32_t sumY = 0;
        for (int32_t b = 0; b < 4; ++b) {
            Vp6MotionVector bv;
            if (subTypes[b] == 1)
                bv = readVectorDelta(1);
            else if (subTypes[b] == 2)
                bv = firstCandidate[1];
            else if (subTypes[b] == 3)
                bv = secondCandidate[1];
            blocks[b].vector = bv;
            sumX += bv.x;
            sumY += bv.y;
            within = within && vectorWithinLimits(column, row, (b & 1) * 32, (b >> 1) * 32, 32, bv);
        }
        const Vp6MotionVector chroma { int16_t(vp6ChromaVectorComponent(sumX)),
            int16_t(vp6ChromaVectorComponent(sumY)) };
        // Chroma moves by the average of the four luma vectors, while later macroblocks see the
        // vector of block 3, the bottom right one.
        blocks[4].vector = blocks[5].vector = chroma;
        v = blocks[3].vector;
        break;
    }
    default:
        break;
    }
    if (type != 7) {
        for (auto& block : blocks)
            block.vector = v;
        within = vectorWithinLimits(column, row, 0, 0, 64, v);
    }
    const size_t at = size_t(mapIndex(row, column));
    m_mbTypeMap[at] = uint8_t(type);
    m_mbVectorMap[at] = v;
    return within;
}

// With 10 columns, luma uses entries 0-19, U 20-29 and V 30-39, so block 5 in column 3 is entry 20
// + 10 + 3 = 33.
Vp6DcContext& Vp6Decoder::aboveContext(int32_t b)
{
    const int32_t column = m_column;
    if (b < 4)
        return m_above[size_t(2 * column + (b & 1))];
    return m_above[size_t(2 * m_mbColumns + (b - 4) * m_mbColumns + column)];
}

// Entries 0 and 1 serve the upper and lower luma rows, 2 and 3 serve U and V. Both blocks of a
// luma row share an entry, so block 1 finds there what block 0 has just written.
Vp6DcContext& Vp6Decoder::leftContext(int32_t b) { return m_left[b < 4 ? b >> 1 : b - 2]; }

namespace {

// The magnitude of a non-zero token from the boolean coder with node probabilities P (DC: the context
// probabilities for nodes 2-4 in `first`); ct becomes 1 for a magnitude of 1 and 2 otherwise.
int32_t readBoolMagnitude(BoolDecoder& d, const uint8_t* first, const uint8_t* P, int32_t& ct)
{
    if (!d.decide(first[2])) {
        ct = 1;
        return 1;
    }
    ct = 2;
    if (!d.decide(first[3]))
        return !d.decide(first[4]) ? 2 : 3 + d.decide(P[5]);
    int32_t category = 0;
    if (!d.decide(P[6]))
        category = d.decide(P[7]);
    else if (!d.decide(P[8]))
        category = 2 + d.decide(P[9]);
    else
        category = 4 + d.decide(P[10]);
    int32_t extra = 0;
    for (int32_t i = 0; i < kVp6CategoryBits[category]; ++i)
        extra = extra << 1 | d.decide(kVp6CategoryProbs[category][i]);
    return kVp6CategoryBase[category] + extra;
}

// Tokens 1-4 are the magnitude itself and 5-10 select a category: token 6 with extra bits of value
// 3 is 7 + 3 = 10. Callers handle 0 and 11 beforehand.
int32_t readHuffmanMagnitude(Vp6HuffmanReader& r, int32_t token)
{
    if (token <= 4)
        return token;
    const int32_t category = token - 5;
    return kVp6CategoryBase[category] + int32_t(r.bits(kVp6CategoryBits[category]));
}

// Counts of 0-1 take two bits, 2-5 four, 6-9 five and 10-73 nine. The present block is not
// included.
uint32_t readZeroBlockCount(Vp6HuffmanReader& r)
{
    uint32_t n = r.bits(2);
    if (n == 2)
        n = 2 + r.bits(2);
    else if (n == 3)
        n = r.bit() ? 10 + r.bits(6) : 6 + r.bits(2);
    return n;
}

} // namespace

// Only non-zero values are written, so the coefficients must be zero on entry. `ct` describes the
// previous coefficient (0 for zero, 1 for magnitude 1, 2 for larger) and selects the probabilities
// of the next.
void Vp6Decoder::decodeBoolBlock(int32_t b, BoolDecoder& d)
{
    const int32_t pt = b < 4 ? 0 : 1;
    Vp6DcContext& above = aboveContext(b);
    Vp6DcContext& left = leftContext(b);
    Block& block = blocks[b];
    const int32_t c = int32_t(left.dcNonZero) + int32_t(above.dcNonZero);
    const uint8_t* D = m_models.dcContextProbs[pt][c];
    const uint8_t* M = m_models.dcProbs[pt];
    int32_t ct = 0;
    if (!d.decide(D[0])) {
        above.dcNonZero = left.dcNonZero = false;
    } else {
        above.dcNonZero = left.dcNonZero = true;
        const int32_t magnitude = readBoolMagnitude(d, D, M, ct);
        block.coefficients[0] = int16_t(d.decideEven() ? -magnitude : magnitude);
    }
    int32_t index = 1;
    while (index < 64) {
        const uint8_t* A = m_models.acProbs[pt][ct][vp6BoolGroup(index)];
        // After a zero run `ct` is 0 and the next coefficient must be non-zero, so its flag is not
        // coded. At index 1 a zero `ct` only reflects the DC, and the flag is read.
        const bool nonZero = (index >= 2 && ct == 0) || d.decide(A[0]);
        if (nonZero) {
            const int32_t magnitude = readBoolMagnitude(d, A, A, ct);
            block.coefficients[m_models.scanOrder[index]] = int16_t(d.decideEven() ? -magnitude : magnitude);
            ++index;
            continue;
        }
        if (!d.decide(A[1]))
            break;
        // Runs of 1-8 come from a tree; longer ones are 9 plus six bits, least significant first,
        // up to 72. A run can pass position 63, which ends the loop; hence the min for the
        // selector.
        const uint8_t* R = m_models.runProbs[index >= 6 ? 1 : 0];
        int32_t run = 0;
        if (!d.decide(R[0])) {
            run = !d.decide(R[1]) ? 1 + d.decide(R[2]) : 3 + d.decide(R[3]);
        } else if (!d.decide(R[4])) {
            run = !d.decide(R[5]) ? 5 + d.decide(R[6]) : 7 + d.decide(R[7]);
        } else {
            run = 9;
            for (int32_t i = 0; i < 6; ++i)
                run += d.decide(R[8 + i]) << i;
        }
        index += run;
        ct = 0;
    }
    block.selector = m_models.transformSelector[std::min(index - 1, 63)];
}

// Token 0 stands for a zero and 11 for the end of the block. A zero DC, or an end at index 1, is
// followed by a count of further luma or chroma blocks that share it; those blocks read no token
// for that part.
void Vp6Decoder::decodeHuffmanBlock(int32_t b)
{
    const int32_t pt = b < 4 ? 0 : 1;
    Block& block = blocks[b];
    int32_t ct = 0;
    if (m_zeroDcBlocks[pt] > 0) {
        --m_zeroDcBlocks[pt];
    } else {
        const int32_t token = m_huffman.symbol(m_models.dcTrees[pt]);
        if (token == 11) {
            block.selector = m_models.transformSelector[0];
            return;
        }
        if (token == 0) {
            m_zeroDcBlocks[pt] = readZeroBlockCount(m_huffman);
        } else {
            const int32_t magnitude = readHuffmanMagnitude(m_huffman, token);
            block.coefficients[0] = int16_t(m_huffman.bit() ? -magnitude : magnitude);
            ct = magnitude == 1 ? 1 : 2;
        }
    }
    if (m_zeroAcBlocks[pt] > 0) {
        --m_zeroAcBlocks[pt];
        block.selector = m_models.transformSelector[1];
        return;
    }
    int32_t index = 1;
    while (index < 64) {
        const int32_t token = m_huffman.symbol(m_models.acTrees[pt][ct][vp6HuffmanGroup(index)]);
        if (token == 11) {
            if (index == 1)
                m_zeroAcBlocks[pt] = readZeroBlockCount(m_huffman);
            block.selector = m_models.transformSelector[index];
            return;
        }
        if (token == 0) {
            const int32_t s = m_huffman.symbol(m_models.runTrees[index >= 6 ? 1 : 0]);
            index += s < 8 ? s + 1 : 9 + int32_t(m_huffman.bits(6));
            ct = 0;
            continue;
        }
        const int32_t magnitude = readHuffmanMagnitude(m_huffman, token);
        block.coefficients[m_models.scanOrder[index]] = int16_t(m_huffman.bit() ? -magnitude : magnitude);
        ct = magnitude == 1 ? 1 : 2;
        ++index;
    }
    block.selector = m_models.transformSelector[std::min(index - 1, 63)];
}

// Without a partition the boolean coefficients follow each macroblock header in m_coder itself, so
// the two must be read alternately.
void Vp6Decoder::decodeCoefficients()
{
    for (int32_t b = 0; b < 6; ++b) {
        if (m_header.useHuffman)
            decodeHuffmanBlock(b);
        else
            decodeBoolBlock(b, m_header.hasPartition ? m_partitionCoder : m_coder);
    }
}

// Predicts each DC from the above and left blocks with the same reference: their average, the
// single match, or else the last DC of that plane and reference. Above 10 and left 13 give 23 / 2
// = 11. Each result feeds later blocks, so the order matters.
void Vp6Decoder::predictDc(int32_t r)
{
    for (int32_t b = 0; b < 6; ++b) {
        Vp6DcContext& above = aboveContext(b);
        Vp6DcContext& left = leftContext(b);
        const int32_t plane = b < 4 ? 0 : b - 3;
        int32_t p = 0;
        if (above.refFrame == r) {
            p = above.dc;
            if (left.refFrame == r)
                p = (above.dc + left.dc) / 2;
        } else if (left.refFrame == r) {
            p = left.dc;
        } else {
            p = m_lastDc[plane][r];
        }
        const int16_t dc = int16_t(blocks[b].coefficients[0] + p);
        blocks[b].coefficients[0] = dc;
        m_lastDc[plane][r] = above.dc = left.dc = dc;
        above.refFrame = left.refFrame = int8_t(r);
    }
}

void Vp6Decoder::resetFrameContexts()
{
    std::fill(m_above.begin(), m_above.end(), Vp6DcContext {});
    std::memset(m_lastDc, 0, sizeof m_lastDc);
    m_lastDc[1][0] = m_lastDc[2][0] = 128;
}

// Raster order is required by the above and left contexts and by the candidate search; the left
// contexts restart with each row.
void Vp6Decoder::decodeMacroblocks()
{
    resetFrameContexts();
    for (int32_t row = 0; row < m_mbRows; ++row) {
        for (auto& entry : m_left)
            entry = {};
        for (int32_t column = 0; column < m_mbColumns; ++column) {
            m_column = column;
            if (m_header.keyFrame) {
                mbType = 1;
                for (auto& block : blocks)
                    block.vector = {};
            } else if (!decodeMacroblockHeader(row, column)) {
                // A vector outside the limits ends the frame without failing it, and the
                // macroblocks already done are kept. The coefficients are cleared because the next
                // frame's block decoders write only non-zero values.
                m_stoppedAt = row * m_mbColumns + column;
                for (auto& block : blocks)
                    std::memset(block.coefficients, 0, sizeof block.coefficients);
                return;
            }
            decodeCoefficients();
            predictDc(vp6TypeReference(mbType));
            reconstructMacroblock(row, column);
        }
    }
}

// m_badFrame stays true on each early return and is cleared only at the end. A frame stopped in
// the macroblock loop still counts as decoded and returns true.
bool Vp6Decoder::decode(const uint8_t* data, uint32_t length)
{
    m_badFrame = true;
    if (!parseHeader(data, length))
        return false;
    if (m_header.hasPartition) {
        const uint32_t offset = std::min(m_header.partitionOffset, length);
        if (m_header.useHuffman)
            m_huffman.init(data + offset, data + length);
        else
            m_partitionCoder.init(data + offset, data + length);
    } else if (m_header.useHuffman) {
        // Huffman coefficients need a partition to start from: such a frame is refused.
        return false;
    }
    readModels();
    m_stoppedAt = -1;
    decodeMacroblocks();
    finishFrame();
    m_badFrame = false;
    return true;
}

// After the swap m_previous is the picture just decoded and m_current the older buffer, which the
// next frame overwrites. The golden copy therefore reads m_previous, and the borders are extended
// before any later frame predicts from it.
void Vp6Decoder::finishFrame()
{
    std::swap(m_current, m_previous);
    m_previous->extendBorders(m_lumaOnly);
    if (m_header.keyFrame || m_header.goldenRefresh)
        m_golden->copyFrom(*m_previous, m_lumaOnly);
    m_output = m_previous;
}

} // namespace tapestry
