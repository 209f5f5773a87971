/*
 * Turns the coefficients and motion vectors of one macroblock into pixels of the current frame.
 * reconstructMacroblock records the position, works out where each 8x8 block lies and calls
 * reconstructBlock, which takes a constant 128, the same spot of a reference frame, or the output
 * of predictBlock as its base and adds the residual, clamped to 0..255. The macroblock type, block
 * data, dequantiser and frame header must be set beforehand. Coefficients are zeroed at the end,
 * so they last for one macroblock.
 */
#include "runtime/media/Vp6Decoder.h"
#include "runtime/media/Vp6Kernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tapestry {

namespace {

uint8_t vp6Saturate(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// The selector picks the cheapest transform that serves the block: up to 1 uses the DC value
// alone, 2 to 10 the reduced transform, 11 and above the full one.
void vp6ComputeResidual(const Vp6Decoder::Block& block, const int16_t* factors, int16_t* residual)
{
    if (block.selector <= 1)
        vp6IdctDcOnly(block.coefficients, factors, residual);
    else if (block.selector <= 10)
        vp6IdctReduced(block.coefficients, factors, residual);
    else
        vp6IdctFull(block.coefficients, factors, residual);
}

} // namespace

// Writes the motion-compensated 8x8 prediction, rows packed 8 bytes apart. It reads m_row and
// m_column, so reconstructMacroblock must have set them for this macroblock.
void Vp6Decoder::predictBlock(int32_t b, uint8_t* out)
{
    const bool luma = b < 4;
    const Vp6FrameBuffer& reference = vp6TypeReference(mbType) == 2 ? *m_golden : *m_previous;
    const int32_t stride = luma ? reference.lumaStride : reference.chromaStride;
    const uint8_t* plane = luma ? reference.y : b == 4 ? reference.u : reference.v;
    const int32_t bx = luma ? 16 * m_column + 8 * (b & 1) : 8 * m_column;
    const int32_t by = luma ? 16 * m_row + 8 * (b >> 1) : 8 * m_row;
    const Vp6MotionVector v = blocks[b].vector;
    // Luma vectors count quarter pixels, chroma vectors eighths, hence the different shift and
    // mask.
    const int32_t shift = luma ? 2 : 3;
    const int32_t mask = luma ? 3 : 7;
    // The whole part rounds towards zero while the fraction comes from the low bits. A luma x of
    // -5 gives ix = -1 and fx = 3; the origin below then steps back one more pixel, and -2 + 3/4
    // is the wanted -1.25.
    const int32_t ix = v.x >= 0 ? v.x >> shift : (v.x + mask) >> shift;
    const int32_t iy = v.y >= 0 ? v.y >> shift : (v.y + mask) >> shift;
    const int32_t fx = v.x & mask;
    const int32_t fy = v.y & mask;
    const uint8_t* source = plane + (by + iy) * stride + bx + ix;
    int32_t sourceStride = stride;

    uint8_t scratch[12 * 12];
    // Off the 8-pixel grid, the source straddles block edges of the reference. These are smoothed
    // in a 12x12 copy with a margin of two pixels before the block, so the reference itself stays
    // unchanged for other blocks.
    if (m_header.profile != 0 && m_header.loopFilter != 0 && ((ix & 7) || (iy & 7))) {
        const uint8_t* corner = source - 2 * stride - 2;
        for (int32_t r = 0; r < 12; ++r)
            std::memcpy(scratch + 12 * r, corner + r * stride, 12);
        const int32_t threshold = vp6LoopFilterThreshold(m_header.quantiser);
        if (ix & 7) {
            // Column of the grid edge inside the copy. With ix = 3 it is 2 + 5 = 7, which is plane
            // column bx + 8; the result ranges from 3 to 9, leaving three samples on either side.
            const int32_t c = 2 + ((-ix) & 7);
            for (int32_t r = 0; r < 12; ++r)
                vp6LoopFilterLine(scratch + 12 * r + c, 1, threshold);
        }
        if (iy & 7) {
            const int32_t r = 2 + ((-iy) & 7);
            for (int32_t c = 0; c < 12; ++c)
                vp6LoopFilterLine(scratch + 12 * r + c, 12, threshold);
        }
        source = scratch + 2 * 12 + 2;
        sourceStride = 12;
    }
    // A whole-pixel vector needs no interpolation, so the block is copied, edge smoothing
    // included.
    if (!fx && !fy) {
        for (int32_t r = 0; r < 8; ++r)
            std::memcpy(out + 8 * r, source + r * sourceStride, 8);
        return;
    }
    const uint8_t* origin = source - (fx && v.x < 0 ? 1 : 0) - (fy && v.y < 0 ? sourceStride : 0);
    // Both filters take eighths, so quarter-pixel luma fractions are doubled: 3/4 becomes 6/8.
    const int32_t px = luma ? 2 * fx : fx;
    const int32_t py = luma ? 2 * fy : fy;
    bool fourTap = false;
    if (luma && m_header.profile != 0) {
        if (m_header.filterMode == 1) {
            fourTap = true;
        } else if (m_header.filterMode == 2) {
            // The limit is in quarter pixels: an exponent of 3 gives 16, or four pixels in each
            // direction. An exponent of 0 lifts the limit, as a variance threshold of 0 lifts the
            // variance test.
            const int32_t limit = 2 << m_header.maxVectorExponent;
            const bool shortVector
                = m_header.maxVectorExponent == 0 || (std::abs(v.x) <= limit && std::abs(v.y) <= limit);
            const bool variedSource = m_header.varianceThreshold == 0
                || vp6BlockVariance(source, sourceStride) >= m_header.varianceThreshold;
            fourTap = shortVector && variedSource;
        }
    }
    if (fourTap)
        vp6FilterFourTap(origin, sourceStride, px, py, m_header.filterSelect, out);
    else
        vp6FilterBilinear(origin, sourceStride, px, py, out);
}

void Vp6Decoder::reconstructBlock(int32_t b, uint8_t* dest, int32_t stride, const uint8_t* reference)
{
    Block& block = blocks[b];
    const int16_t* factors = b < 4 ? dequantiser.luma : dequantiser.chroma;
    const bool dcOnly = block.selector <= 1;
    // A zero DC with no other coefficient in use means a zero residual, so the base can be written
    // out unchanged.
    const bool flat = dcOnly && block.coefficients[0] == 0;
    int16_t residual[64];
    if (mbType == 1) {
        if (flat) {
            for (int32_t r = 0; r < 8; ++r)
                std::memset(dest + r * stride, 128, 8);
            return;
        }
        vp6ComputeResidual(block, factors, residual);
        for (int32_t r = 0; r < 8; ++r) {
            for (int32_t c = 0; c < 8; ++c)
                dest[r * stride + c] = vp6Saturate(residual[8 * r + c] + 128);
        }
        return;
    }
    uint8_t prediction[64];
    const uint8_t* source = reference;
    int32_t sourceStride = stride;
    // Types 0 and 5 carry no motion and read the reference directly at the same position, with the
    // frame's stride instead of the packed 8.
    if (mbType != 0 && mbType != 5) {
        predictBlock(b, prediction);
        source = prediction;
        sourceStride = 8;
    }
    if (flat) {
        for (int32_t r = 0; r < 8; ++r)
            std::memcpy(dest + r * stride, source + r * sourceStride, 8);
        return;
    }
    // One value shifts the whole block, so no residual array is filled.
    if (dcOnly) {
        const int32_t value = vp6DcValue(block.coefficients[0], factors[0]);
        for (int32_t r = 0; r < 8; ++r) {
            for (int32_t c = 0; c < 8; ++c)
                dest[r * stride + c] = vp6Saturate(source[r * sourceStride + c] + value);
        }
        return;
    }
    vp6ComputeResidual(block, factors, residual);
    for (int32_t r = 0; r < 8; ++r) {
        for (int32_t c = 0; c < 8; ++c)
            dest[r * stride + c] = vp6Saturate(source[r * sourceStride + c] + residual[8 * r + c]);
    }
}

void Vp6Decoder::reconstructMacroblock(int32_t row, int32_t column)
{
    m_row = row;
    m_column = column;
    // Without chroma planes in any one of the three frames, just the four luma blocks are rebuilt.
    const bool chroma = !m_lumaOnly && m_current->u && m_previous->u && m_golden->u;
    const Vp6FrameBuffer& reference = vp6TypeReference(mbType) == 2 ? *m_golden : *m_previous;
    for (int32_t b = 0; b < (chroma ? 6 : 4); ++b) {
        const bool luma = b < 4;
        const int32_t stride = luma ? m_current->lumaStride : m_current->chromaStride;
        // For row 1, column 2, block 3 starts at pixel row 24, column 40. The same offset and
        // stride serve the reference, so both frames must share one layout.
        const int32_t offset
            = luma ? (16 * row + 8 * (b >> 1)) * stride + 16 * column + 8 * (b & 1) : 8 * row * stride + 8 * column;
        uint8_t* dest = (luma ? m_current->y : b == 4 ? m_current->u : m_current->v) + offset;
        const uint8_t* same = (luma ? reference.y : b == 4 ? reference.u : reference.v) + offset;
        reconstructBlock(b, dest, stride, same);
    }
    // Chroma blocks are cleared even when they were not drawn, so nothing carries over into the
    // next macroblock.
    for (auto& block : blocks)
        std::memset(block.coefficients, 0, sizeof block.coefficients);
}

} // namespace tapestry
