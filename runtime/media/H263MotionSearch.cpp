// The encoder's mode decision: the reference's extension and half-sample planes, the integer and
// half-sample searches with their four-vector form, the intra and refresh choices and the two
// similarity passes.

#include "runtime/media/H263Encoder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tapestry {

namespace {

template <int Size>
int32_t blockSad(
    const uint8_t* input, int32_t inputStride, const uint8_t* reference, int32_t referenceStride, int32_t limit)
{
    // The searches pass their best value as the limit, and it can start at or below 0. The answer
    // 0 then still fails their value < best test, so no candidate is taken.
    if (limit <= 0)
        return 0;
    int32_t sum = 0;
    for (int row = 0; row < Size; ++row) {
        const uint8_t* a = input + intptr_t(row) * inputStride;
        const uint8_t* b = reference + intptr_t(row) * referenceStride;
        for (int k = 0; k < Size; ++k)
            sum += std::abs(int32_t(a[k]) - int32_t(b[k]));
        // A result below the limit is exact, while one at or above it may be partial and only
        // tells that the candidate lost.
        if (row < Size - 1 && sum >= limit)
            return sum;
    }
    return sum;
}

// The largest 16x16 sum is 256 * 255 = 65280, so this limit never stops a sum early and the values
// behind the similarity score are exact.
constexpr int32_t kSadLimit = 131072;

} // namespace

// A replacement has to keep the limit behaviour, because the searches rely on it to reject
// candidates.
BlockSad sad16 = blockSad<16>;
BlockSad sad8 = blockSad<8>;

int32_t blockActivity(const uint8_t* input, int32_t stride)
{
    int32_t sum = 0;
    for (int row = 0; row < 8; ++row) {
        for (int k = 0; k < 8; ++k)
            sum += input[intptr_t(row) * stride + k];
    }
    // Rounded to nearest: 32 samples of 10 and 32 of 20 sum to 960, giving a mean of 15 and an
    // activity of 64 * 5 = 320.
    const int32_t mean = (sum + 32) >> 6;
    int32_t activity = 0;
    for (int row = 0; row < 8; ++row) {
        for (int k = 0; k < 8; ++k)
            activity += std::abs(int32_t(input[intptr_t(row) * stride + k]) - mean);
    }
    return activity;
}

// Has to run on a finished reference before decideModes, which reads both the margins and the
// half-sample planes built here.
void H263Encoder::prepareReference()
{
    // The two picture sets alternate, so the one that is not current is the reference.
    const int32_t reference = m_currentIndex ^ 1;
    for (int p = 0; p < 3; ++p) {
        const int32_t margin = p == 0 ? 32 : 16;
        const int32_t width = p == 0 ? m_paddedWidth : m_paddedWidth / 2;
        const int32_t height = p == 0 ? m_paddedHeight : m_paddedHeight / 2;
        const int32_t stride = p == 0 ? m_lumaStride : m_chromaStride;
        uint8_t* origin = m_planes[reference][p];
        // Top and bottom margins come first and cover only the picture's width. The side pass
        // below then runs over those rows too, which fills the corners with the nearest corner
        // sample.
        for (int32_t k = 1; k <= margin; ++k) {
            std::memcpy(origin - intptr_t(k) * stride, origin, size_t(width));
            std::memcpy(
                origin + intptr_t(height - 1 + k) * stride, origin + intptr_t(height - 1) * stride, size_t(width));
        }
        for (int32_t row = -margin; row < height + margin; ++row) {
            uint8_t* line = origin + intptr_t(row) * stride;
            std::memset(line - margin, line[0], size_t(margin));
            std::memset(line + width, line[width - 1], size_t(margin));
        }
    }
    // The half-sample planes over the whole extended luma plane.
    const int32_t stride = m_lumaStride;
    // 32 margin rows above the picture and 32 below.
    const int32_t rows = m_paddedHeight + 64;
    const uint8_t* full = m_storage[reference][0].get();
    // The three half-sample planes follow the full one in the same allocation, one plane size
    // apart, so adding multiples of m_lumaPlaneBytes to a picture position reaches its half-sample
    // values.
    uint8_t* horizontal = const_cast<uint8_t*>(full) + m_lumaPlaneBytes;
    uint8_t* vertical = horizontal + m_lumaPlaneBytes;
    uint8_t* diagonal = vertical + m_lumaPlaneBytes;
    for (int32_t row = 0; row < rows; ++row) {
        const uint8_t* a = full + intptr_t(row) * stride;
        // The last row has no row below and the last column no right neighbour, so entries that
        // would need them are left unwritten.
        const uint8_t* c = row + 1 < rows ? a + stride : nullptr;
        uint8_t* h = horizontal + intptr_t(row) * stride;
        uint8_t* v = vertical + intptr_t(row) * stride;
        uint8_t* d = diagonal + intptr_t(row) * stride;
        // The rounding matches that of predictBlock, so a distortion measured on these planes is
        // that of the real prediction.
        for (int32_t k = 0; k < stride; ++k) {
            const bool right = k + 1 < stride;
            if (right)
                h[k] = uint8_t((a[k] + a[k + 1] + 1) >> 1);
            if (c)
                v[k] = uint8_t((a[k] + c[k] + 1) >> 1);
            if (c && right)
                d[k] = uint8_t((a[k] + a[k + 1] + c[k] + c[k + 1] + 2) >> 2);
        }
    }
}

namespace {

// The reference block of a search position: plane k (0 full, 1 horizontal, 2 vertical, 3 diagonal
// half samples) at the top-left corner (x, y).
struct SearchPlanes {
    const uint8_t* planes[4];
    int32_t stride;
    // x and y may be negative, in which case the block reaches into the extended margin.
    const uint8_t* at(int32_t k, int32_t x, int32_t y) const { return planes[k] + intptr_t(y) * stride + x; }
};

// Bounds on a block's top-left corner, inclusive at both ends.
struct SearchWindow {
    int32_t x0, x1, y0, y1;
    bool contains(int32_t x, int32_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// The eight half-sample neighbours of (x, y) inside the window; best and (hx, hy) are updated for a
// strictly smaller distortion.
template <typename Sad>
void refineHalfSample(const SearchPlanes& ref, const SearchWindow& window, int32_t x, int32_t y, int32_t* best,
    int32_t* hx, int32_t* hy, Sad sad)
{
    *hx = 0;
    *hy = 0;
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            if ((dx == 0 && dy == 0) || !window.contains(x + dx, y + dy))
                continue;
            // dx & 1 is 1 for -1 as well as for 1, so the sign plays no part in choosing the
            // plane.
            const int32_t k = (dx & 1) + 2 * (dy & 1);
            // Entry x of a half-sample plane lies between x and x + 1, so the half position left
            // of x = 20 is stored at 19. Passing *best as the limit ends losing candidates early.
            const int32_t value = sad(ref.at(k, dx == -1 ? x - 1 : x, dy == -1 ? y - 1 : y), *best);
            if (value < *best) {
                *best = value;
                *hx = dx;
                *hy = dy;
            }
        }
    }
}

} // namespace

// For each macroblock, sets the mode, the vector record and the refresh counter, and gathers the
// largest co-located difference in maxSad. Later choices build on the biased best value of earlier
// ones, so the order of the steps matters.
void H263Encoder::decideModes(const uint8_t* const input[3], int32_t* maxSad, bool wantScore)
{
    const int32_t reference = m_currentIndex ^ 1;
    SearchPlanes ref { { m_planes[reference][0], m_planes[reference][0] + m_lumaPlaneBytes,
                           m_planes[reference][0] + 2 * m_lumaPlaneBytes,
                           m_planes[reference][0] + 3 * m_lumaPlaneBytes },
        m_lumaStride };
    // These corner limits let a 16x16 block hang at most 8 samples over an edge, well within the
    // 32-sample luma margin.
    const int32_t lowX = -8;
    const int32_t highX = m_paddedWidth - 8;
    const int32_t lowY = -8;
    const int32_t highY = m_paddedHeight - 8;
    *maxSad = 0;
    for (int32_t mby = 0; mby < m_rows; ++mby) {
        for (int32_t mbx = 0; mbx < m_columns; ++mbx) {
            const int32_t index = mby * m_columns + mbx;
            const int32_t mx = mbx * 16;
            const int32_t my = mby * 16;
            const uint8_t* in = input[0] + intptr_t(my) * m_paddedWidth + mx;
            VectorRecord& record = m_vectors[size_t(index)];
            // The counter is read before it is incremented, so after a reset to 0 the 132nd
            // following call finds 131 and forces mode 3, whatever the content.
            const int32_t counter = m_refresh[size_t(index)]++;
            if (counter == 131) {
                m_modes[size_t(index)] = 3;
                m_refresh[size_t(index)] = 0;
                record = VectorRecord {};
                // This macroblock skips the search, so its difference is measured only when the
                // score needs it.
                if (wantScore)
                    *maxSad = std::max(*maxSad, sad16(in, m_paddedWidth, ref.at(0, mx, my), m_lumaStride, kSadLimit));
                continue;
            }
            const int32_t zeroSad = sad16(in, m_paddedWidth, ref.at(0, mx, my), m_lumaStride, kSadLimit);
            *maxSad = std::max(*maxSad, zeroSad);
            // The zero vector gets a head start of 100: with a zeroSad of 900, another position
            // must come in below 800. If none does, the reduced value still stands in the
            // comparisons below.
            int32_t best = zeroSad - 100;
            VectorRecord found;
            // Stays at the maximum when the search is off, which rules out mode 2.
            int32_t sum4 = INT32_MAX;
            if (!m_params.motionSearchOff) {
                auto sad16At = [&](const uint8_t* block, int32_t limit) {
                    return sad16(in, m_paddedWidth, block, m_lumaStride, limit);
                };
                // Whole-sample offsets run from -4 to +3. Half-sample refinement stays between
                // positions of this window, so vector components lie in -8..6 half samples.
                const SearchWindow window { std::max(mx - 4, lowX), std::min(mx + 3, highX), std::max(my - 4, lowY),
                    std::min(my + 3, highY) };
                int32_t bestX = mx;
                int32_t bestY = my;
                for (int32_t y = window.y0; y <= window.y1; ++y) {
                    for (int32_t x = window.x0; x <= window.x1; ++x) {
                        if (x == mx && y == my)
                            continue;
                        const int32_t value = sad16At(ref.at(0, x, y), best);
                        if (value < best) {
                            best = value;
                            bestX = x;
                            bestY = y;
                        }
                    }
                }
                int32_t hx = 0;
                int32_t hy = 0;
                refineHalfSample(ref, window, bestX, bestY, &best, &hx, &hy, sad16At);
                // Converts to half samples relative to the macroblock: a best position 2 samples
                // to the left with hx = 1 gives -3.
                found.macroblock = { 2 * bestX + hx - 2 * mx, 2 * bestY + hy - 2 * my };
                sum4 = 0;
                for (int b = 0; b < 4; ++b) {
                    const int32_t bx = mx + (b & 1) * 8;
                    const int32_t by = my + (b >> 1) * 8;
                    const uint8_t* blockIn = input[0] + intptr_t(by) * m_paddedWidth + bx;
                    auto sad8At = [&](const uint8_t* block, int32_t limit) {
                        return sad8(blockIn, m_paddedWidth, block, m_lumaStride, limit);
                    };
                    // Each 8x8 block tries only offsets -1 and 0 around its own position, not
                    // around the 16x16 winner, so its components end up in -2..0 half samples.
                    const SearchWindow small { std::max(bx - 1, lowX), std::min(bx, highX), std::max(by - 1, lowY),
                        std::min(by, highY) };
                    // No bias here: the first position tried replaces this start value.
                    int32_t blockBest = INT32_MAX;
                    int32_t blockX = bx;
                    int32_t blockY = by;
                    for (int32_t y = small.y0; y <= small.y1; ++y) {
                        for (int32_t x = small.x0; x <= small.x1; ++x) {
                            const int32_t value = sad8At(ref.at(0, x, y), blockBest);
                            if (value < blockBest) {
                                blockBest = value;
                                blockX = x;
                                blockY = y;
                            }
                        }
                    }
                    int32_t bhx = 0;
                    int32_t bhy = 0;
                    refineHalfSample(ref, small, blockX, blockY, &blockBest, &bhx, &bhy, sad8At);
                    found.blocks[b] = { 2 * blockX + bhx - 2 * bx, 2 * blockY + bhy - 2 * by };
                    sum4 = int32_t(std::min<int64_t>(int64_t(sum4) + blockBest, INT32_MAX));
                }
            }
            int32_t mode = 0;
            // Four vectors must win by more than 100 over a value that may already carry the
            // zero-vector bias. In the example above, 800 requires sum4 below 700.
            if (sum4 < best - 100)
                mode = 2;
            int32_t activity = 0;
            for (int b = 0; b < 4; ++b)
                activity += blockActivity(in + intptr_t((b >> 1) * 8) * m_paddedWidth + (b & 1) * 8, m_paddedWidth);
            // Activity measures spread around each 8x8 mean, without any prediction. It must
            // undercut the chosen distortion by more than 500, so 2000 needs an activity below
            // 1500.
            if (activity < (mode == 2 ? sum4 : best) - 500)
                mode = 3;
            m_modes[size_t(index)] = static_cast<int16_t>(mode);
            // A mode 3 chosen on content also counts as a refresh and restarts the counter.
            if (mode == 3) {
                record = VectorRecord {};
                m_refresh[size_t(index)] = 0;
            } else if (mode == 0) {
                // The blocks repeat the macroblock vector because predictBlockVector works from a
                // neighbour's four block vectors, whatever its mode. With the search off they are
                // all zero.
                record.macroblock = found.macroblock;
                for (Vector& each : record.blocks)
                    each = found.macroblock;
            } else {
                record = found;
            }
        }
    }
}

uint32_t H263Encoder::keySimilarity(const uint8_t* const input[3], double frameRate)
{
    // The score follows the worst macroblock, so one changed area lowers it even if the rest
    // matches. The input is compared with the current picture set, not the reference that
    // decideModes uses.
    int32_t m = 0;
    for (int32_t mby = 0; mby < m_rows; ++mby) {
        for (int32_t mbx = 0; mbx < m_columns; ++mbx) {
            const int32_t mx = mbx * 16;
            const int32_t my = mby * 16;
            m = std::max(m,
                sad16(input[0] + intptr_t(my) * m_paddedWidth + mx, m_paddedWidth,
                    m_planes[m_currentIndex][0] + intptr_t(my) * m_lumaStride + mx, m_lumaStride, kSadLimit));
        }
    }
    // 65280 is the largest possible 16x16 difference, so the result runs from 1 for identical
    // pictures down to 0. An m of 16320 gives 0.75, and d becomes 75.
    const double changed = double(m) / -65280.0 + 1.0;
    const double d = changed < 0 ? 0.0 : double(static_cast<uint32_t>(changed * 100.0));
    // The floor of 10 also keeps a zero or negative rate out of the division below.
    const double f = frameRate > 10 ? frameRate : 10.0;
    // Lower frame rates raise the score: for d = 75, a rate of 10 gives 75 + 4.2 * 25 / 10 = 85.5,
    // cut to 85, while 30 gives 78.
    return std::min<uint32_t>(100, static_cast<uint32_t>(d + 0.14 * 30.0 * (100.0 - d) / f));
}

} // namespace tapestry
