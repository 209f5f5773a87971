/*
 * Keeps the adaptive probability models of a VP6 stream and derives from them the tables that
 * symbol decoding needs. A key frame starts from built-in defaults, and the read methods then
 * replace or adjust single values as the bitstream tells them; on other frames a value that is not
 * sent stays as it was. The reads must follow the exact order written here, because one skipped or
 * moved decision would shift the meaning of everything after it. Derived data (macroblock type
 * trees, DC context probabilities, scan order) is rebuilt where its source changes, but the
 * Huffman trees are built by a separate call that must come after the coefficient models are read.
 */
#include "runtime/media/Vp6Models.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

// clang-format off
const uint8_t kVp6MbTypePresets[3][16][10][2] = {
    {
        { { 9, 15 }, { 32, 25 }, { 7, 19 }, { 9, 21 }, { 1, 12 }, { 14, 12 }, { 3, 18 }, { 14, 23 }, { 3, 10 }, { 0, 4 } },
        { { 48, 39 }, { 1, 2 }, { 11, 27 }, { 29, 44 }, { 7, 27 }, { 1, 4 }, { 0, 3 }, { 1, 6 }, { 1, 2 }, { 0, 0 } },
        { { 21, 32 }, { 1, 2 }, { 4, 10 }, { 32, 43 }, { 6, 23 }, { 2, 3 }, { 1, 19 }, { 1, 6 }, { 12, 21 }, { 0, 7 } },
        { { 69, 83 }, { 0, 0 }, { 0, 2 }, { 10, 29 }, { 3, 12 }, { 0, 1 }, { 0, 3 }, { 0, 3 }, { 2, 2 }, { 0, 0 } },
        { { 11, 20 }, { 1, 4 }, { 18, 36 }, { 43, 48 }, { 13, 35 }, { 0, 2 }, { 0, 5 }, { 3, 12 }, { 1, 2 }, { 0, 0 } },
        { { 70, 44 }, { 0, 1 }, { 2, 10 }, { 37, 46 }, { 8, 26 }, { 0, 2 }, { 0, 2 }, { 0, 2 }, { 0, 1 }, { 0, 0 } },
        { { 8, 15 }, { 0, 1 }, { 8, 21 }, { 74, 53 }, { 22, 42 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 2 }, { 0, 0 } },
        { { 141, 42 }, { 0, 0 }, { 1, 4 }, { 11, 24 }, { 1, 11 }, { 0, 1 }, { 0, 1 }, { 0, 2 }, { 0, 0 }, { 0, 0 } },
        { { 8, 19 }, { 4, 10 }, { 24, 45 }, { 21, 37 }, { 9, 29 }, { 0, 3 }, { 1, 7 }, { 11, 25 }, { 0, 2 }, { 0, 1 } },
        { { 46, 42 }, { 0, 1 }, { 2, 10 }, { 54, 51 }, { 10, 30 }, { 0, 2 }, { 0, 2 }, { 0, 1 }, { 0, 1 }, { 0, 0 } },
        { { 28, 32 }, { 0, 0 }, { 3, 10 }, { 75, 51 }, { 14, 33 }, { 0, 1 }, { 0, 2 }, { 0, 1 }, { 1, 2 }, { 0, 0 } },
        { { 100, 46 }, { 0, 1 }, { 3, 9 }, { 21, 37 }, { 5, 20 }, { 0, 1 }, { 0, 2 }, { 1, 2 }, { 0, 1 }, { 0, 0 } },
        { { 27, 29 }, { 0, 1 }, { 9, 25 }, { 53, 51 }, { 12, 34 }, { 0, 1 }, { 0, 3 }, { 1, 5 }, { 0, 2 }, { 0, 0 } },
        { { 80, 38 }, { 0, 0 }, { 1, 4 }, { 69, 33 }, { 5, 16 }, { 0, 1 }, { 0, 1 }, { 0, 0 }, { 0, 1 }, { 0, 0 } },
        { { 16, 20 }, { 0, 0 }, { 2, 8 }, { 104, 49 }, { 15, 33 }, { 0, 1 }, { 0, 1 }, { 0, 1 }, { 1, 1 }, { 0, 0 } },
        { { 194, 16 }, { 0, 0 }, { 1, 1 }, { 1, 9 }, { 1, 3 }, { 0, 0 }, { 0, 1 }, { 0, 1 }, { 0, 0 }, { 0, 0 } },
    },
    {
        { { 41, 22 }, { 1, 0 }, { 1, 31 }, { 0, 0 }, { 0, 0 }, { 0, 1 }, { 1, 7 }, { 0, 1 }, { 98, 25 }, { 4, 10 } },
        { { 123, 37 }, { 6, 4 }, { 1, 27 }, { 0, 0 }, { 0, 0 }, { 5, 8 }, { 1, 7 }, { 0, 1 }, { 12, 10 }, { 0, 2 } },
        { { 26, 14 }, { 14, 12 }, { 0, 24 }, { 0, 0 }, { 0, 0 }, { 55, 17 }, { 1, 9 }, { 0, 36 }, { 5, 7 }, { 1, 3 } },
        { { 209, 5 }, { 0, 0 }, { 0, 27 }, { 0, 0 }, { 0, 0 }, { 0, 1 }, { 0, 1 }, { 0, 1 }, { 0, 0 }, { 0, 0 } },
        { { 2, 5 }, { 4, 5 }, { 0, 121 }, { 0, 0 }, { 0, 0 }, { 0, 3 }, { 2, 4 }, { 1, 4 }, { 2, 2 }, { 0, 1 } },
        { { 175, 5 }, { 0, 1 }, { 0, 48 }, { 0, 0 }, { 0, 0 }, { 0, 2 }, { 0, 1 }, { 0, 2 }, { 0, 1 }, { 0, 0 } },
        { { 83, 5 }, { 2, 3 }, { 0, 102 }, { 0, 0 }, { 0, 0 }, { 1, 3 }, { 0, 2 }, { 0, 1 }, { 0, 0 }, { 0, 0 } },
        { { 233, 6 }, { 0, 0 }, { 0, 8 }, { 0, 0 }, { 0, 0 }, { 0, 1 }, { 0, 1 }, { 0, 0 }, { 0, 1 }, { 0, 0 } },
        { { 34, 16 }, { 112, 21 }, { 1, 28 }, { 0, 0 }, { 0, 0 }, { 6, 8 }, { 1, 7 }, { 0, 3 }, { 2, 5 }, { 0, 2 } },
        { { 159, 35 }, { 2, 2 }, { 0, 25 }, { 0, 0 }, { 0, 0 }, { 3, 6 }, { 0, 5 }, { 0, 1 }, { 4, 4 }, { 0, 1 } },
        { { 75, 39 }, { 5, 7 }, { 2, 48 }, { 0, 0 }, { 0, 0 }, { 3, 11 }, { 2, 16 }, { 1, 4 }, { 7, 10 }, { 0, 2 } },
        { { 212, 21 }, { 0, 1 }, { 0, 9 }, { 0, 0 }, { 0, 0 }, { 1, 2 }, { 0, 2 }, { 0, 0 }, { 2, 2 }, { 0, 0 } },
        { { 4, 2 }, { 0, 0 }, { 0, 172 }, { 0, 0 }, { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 0 }, { 2, 0 }, { 0, 0 } },
        { { 187, 22 }, { 1, 1 }, { 0, 17 }, { 0, 0 }, { 0, 0 }, { 3, 6 }, { 0, 4 }, { 0, 1 }, { 4, 4 }, { 0, 1 } },
        { { 133, 6 }, { 1, 2 }, { 1, 70 }, { 0, 0 }, { 0, 0 }, { 0, 2 }, { 0, 4 }, { 0, 3 }, { 1, 1 }, { 0, 0 } },
        { { 251, 1 }, { 0, 0 }, { 0, 2 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 } },
    },
    {
        { { 2, 3 }, { 2, 3 }, { 0, 2 }, { 0, 2 }, { 0, 0 }, { 11, 4 }, { 1, 4 }, { 0, 2 }, { 3, 2 }, { 0, 4 } },
        { { 49, 46 }, { 3, 4 }, { 7, 31 }, { 42, 41 }, { 0, 0 }, { 2, 6 }, { 1, 7 }, { 1, 4 }, { 2, 4 }, { 0, 1 } },
        { { 26, 25 }, { 1, 1 }, { 2, 10 }, { 67, 39 }, { 0, 0 }, { 1, 1 }, { 0, 14 }, { 0, 2 }, { 31, 26 }, { 1, 6 } },
        { { 103, 46 }, { 1, 2 }, { 2, 10 }, { 33, 42 }, { 0, 0 }, { 1, 4 }, { 0, 3 }, { 0, 1 }, { 1, 3 }, { 0, 0 } },
        { { 14, 31 }, { 9, 13 }, { 14, 54 }, { 22, 29 }, { 0, 0 }, { 2, 6 }, { 4, 18 }, { 6, 13 }, { 1, 5 }, { 0, 1 } },
        { { 85, 39 }, { 0, 0 }, { 1, 9 }, { 69, 40 }, { 0, 0 }, { 0, 1 }, { 0, 3 }, { 0, 1 }, { 2, 3 }, { 0, 0 } },
        { { 31, 28 }, { 0, 0 }, { 3, 14 }, { 130, 34 }, { 0, 0 }, { 0, 1 }, { 0, 3 }, { 0, 1 }, { 3, 3 }, { 0, 1 } },
        { { 171, 25 }, { 0, 0 }, { 1, 5 }, { 25, 21 }, { 0, 0 }, { 0, 1 }, { 0, 1 }, { 0, 0 }, { 0, 0 }, { 0, 0 } },
        { { 17, 21 }, { 68, 29 }, { 6, 15 }, { 13, 22 }, { 0, 0 }, { 6, 12 }, { 3, 14 }, { 4, 10 }, { 1, 7 }, { 0, 3 } },
        { { 51, 39 }, { 0, 1 }, { 2, 12 }, { 91, 44 }, { 0, 0 }, { 0, 2 }, { 0, 3 }, { 0, 1 }, { 2, 3 }, { 0, 1 } },
        { { 81, 25 }, { 0, 0 }, { 2, 9 }, { 106, 26 }, { 0, 0 }, { 0, 1 }, { 0, 1 }, { 0, 1 }, { 1, 1 }, { 0, 0 } },
        { { 140, 37 }, { 0, 1 }, { 1, 8 }, { 24, 33 }, { 0, 0 }, { 1, 2 }, { 0, 2 }, { 0, 1 }, { 1, 2 }, { 0, 0 } },
        { { 14, 23 }, { 1, 3 }, { 11, 53 }, { 90, 31 }, { 0, 0 }, { 0, 3 }, { 1, 5 }, { 2, 6 }, { 1, 2 }, { 0, 0 } },
        { { 123, 29 }, { 0, 0 }, { 1, 7 }, { 57, 30 }, { 0, 0 }, { 0, 1 }, { 0, 1 }, { 0, 1 }, { 0, 1 }, { 0, 0 } },
        { { 13, 14 }, { 0, 0 }, { 4, 20 }, { 175, 20 }, { 0, 0 }, { 0, 1 }, { 0, 1 }, { 0, 1 }, { 1, 1 }, { 0, 0 } },
        { { 202, 23 }, { 0, 0 }, { 1, 3 }, { 2, 9 }, { 0, 0 }, { 0, 1 }, { 0, 1 }, { 0, 1 }, { 0, 0 }, { 0, 0 } },
    },
};

// [token context][plane type][group][node]
const uint8_t kVp6AcUpdate[3][2][6][11] = {
    {
        {
            { 227, 246, 230, 247, 244, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 209, 231, 231, 249, 249, 253, 255, 255, 255 },
            { 255, 255, 225, 242, 241, 251, 253, 255, 255, 255, 255 },
            { 255, 255, 241, 253, 252, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 },
        },
        {
            { 240, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 240, 253, 255, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 },
        },
    },
    {
        {
            { 206, 203, 227, 239, 247, 255, 253, 255, 255, 255, 255 },
            { 207, 199, 220, 236, 243, 252, 252, 255, 255, 255, 255 },
            { 212, 219, 230, 243, 244, 253, 252, 255, 255, 255, 255 },
            { 236, 237, 247, 252, 253, 255, 255, 255, 255, 255, 255 },
            { 240, 240, 248, 255, 255, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 },
        },
        {
            { 230, 233, 249, 255, 255, 255, 255, 255, 255, 255, 255 },
            { 238, 238, 250, 255, 255, 255, 255, 255, 255, 255, 255 },
            { 248, 251, 255, 255, 255, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 },
        },
    },
    {
        {
            { 225, 239, 227, 231, 244, 253, 243, 255, 255, 253, 255 },
            { 232, 234, 224, 228, 242, 249, 242, 252, 251, 251, 255 },
            { 235, 249, 238, 240, 251, 255, 249, 255, 253, 253, 255 },
            { 249, 253, 251, 250, 255, 255, 255, 255, 255, 255, 255 },
            { 251, 250, 249, 255, 255, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 },
        },
        {
            { 243, 244, 250, 250, 255, 255, 255, 255, 255, 255, 255 },
            { 249, 248, 250, 253, 255, 255, 255, 255, 255, 255, 255 },
            { 253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 },
            { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 },
        },
    },
};

namespace {

// Indexed by context, macroblock type and field. Field 0 is the weight for the type occurring
// again after itself, field 1 its weight when the type changes; deriveMbTypeProbs turns both into
// probabilities.
const uint8_t kDefaultMbTypeStats[3][10][2] = {
    { { 69, 42 }, { 1, 2 }, { 1, 7 }, { 44, 42 }, { 6, 22 }, { 1, 3 }, { 0, 2 }, { 1, 5 }, { 0, 1 }, { 0, 0 } },
    { { 229, 8 }, { 1, 1 }, { 0, 8 }, { 0, 0 }, { 0, 0 }, { 1, 2 }, { 0, 1 }, { 0, 0 }, { 1, 1 }, { 0, 0 } },
    { { 122, 35 }, { 1, 1 }, { 1, 6 }, { 46, 34 }, { 0, 0 }, { 1, 2 }, { 0, 1 }, { 0, 1 }, { 1, 1 }, { 0, 0 } },
};

// The band of each coefficient position. Lower bands are scanned first and equal bands in order of
// position, so this table, which never decreases, gives the plain order 0 to 63.
const uint8_t kDefaultCoefficientOrder[64] = {
    0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 7, 7, 7, 7, 7, 8, 8, 9, 9, 9,
    9, 9, 9, 10, 10, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15,
};

// Loaded on key frames before the run updates are read, so nothing from an earlier frame carries
// over.
const uint8_t kDefaultRunProbs[2][14] = {
    { 198, 197, 196, 146, 198, 204, 169, 142, 130, 136, 149, 149, 191, 249 },
    { 135, 201, 181, 154, 98, 117, 132, 126, 146, 169, 184, 240, 246, 254 },
};

} // namespace

// Indexed by vector component, then by field: 0 is the long flag, 1 the sign, 2-8 the seven short
// tree nodes and 9-16 the eight long bits. readVectorModels relies on these offsets.
const uint8_t kVp6VectorUpdate[2][17] = {
    { 237, 246, 253, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 250, 250, 252 },
    { 231, 243, 245, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 251, 251, 254 },
};

// Indexed by plane type and token node, as dcProbs is.
const uint8_t kVp6DcUpdate[2][11] = {
    { 146, 255, 181, 207, 232, 243, 238, 251, 244, 250, 249 },
    { 179, 255, 214, 240, 250, 255, 244, 255, 255, 255, 255 },
};

// Positions 1-63 (entry 0 unused).
const uint8_t kVp6OrderUpdate[64] = {
    0, 132, 132, 159, 153, 151, 161, 170, 164, 162, 136, 110, 103, 114, 129, 118, 124, 125, 132, 136, 114, 110, 142, 135,
    134, 123, 143, 126, 153, 183, 166, 161, 171, 180, 179, 164, 203, 218, 225, 217, 215, 206, 203, 217, 229, 241, 248,
    243, 253, 255, 253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
};

// Indexed by run set and tree node, as runProbs is.
const uint8_t kVp6RunUpdate[2][14] = {
    { 219, 246, 238, 249, 232, 239, 249, 255, 248, 253, 239, 244, 241, 248 },
    { 198, 232, 251, 253, 219, 241, 253, 255, 248, 249, 244, 238, 251, 255 },
};

namespace {

// {A, B} of DC nodes 0-4 for contexts 0-2.
const int16_t kDcContextA[5][3] = { { 122, 133, 142 }, { 0, 0, 0 }, { 78, 169, 221 }, { 139, 214, 246 }, { 168, 210, 203 } };
// Offsets added to the scaled probability in deriveDcContextProbs. For node 1 the scale is 0 and
// the offset 1, so its context probability is 1 whatever dcProbs holds.
const int16_t kDcContextB[5][3] = { { 133, 51, -16 }, { 1, 1, 1 }, { 171, 71, -30 }, { 117, 44, -3 }, { 79, 38, 17 } };
// clang-format on

uint8_t clampStatistic(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// Returns a signed multiple of 4. The sign comes before the magnitude in the stream and is read
// even when the magnitude turns out to be 0. Steps from 4 to 24 have short codes of their own; the
// seven-bit escape reaches 4 * 127 = 508, more than a statistic can hold, so the caller has to
// clamp the sum.
int32_t readStatisticDelta(BoolDecoder& d)
{
    if (!d.decide(205))
        return 0;
    const bool negative = d.decideEven();
    int32_t m = 0;
    if (d.decide(171)) {
        if (d.decide(199))
            m = 4 * int32_t(d.literal(7));
        else if (d.decide(140))
            m = 12;
        else if (d.decide(125))
            m = 16;
        else if (d.decide(104))
            m = 20;
        else
            m = 24;
    } else {
        m = d.decide(83) ? 4 : 8;
    }
    return negative ? -m : m;
}

} // namespace

// Seven bits give the even values 2 to 254, and a coded 0 becomes 1, so a probability read here is
// never zero. A coded 64, for example, gives 128.
uint8_t vp6ReadProbability(BoolDecoder& decoder)
{
    const uint32_t v = decoder.literal(7);
    return v ? uint8_t(2 * v) : 1;
}

// Resets the type statistics, the vector models and the coefficient order. The DC, AC and run
// probabilities are left alone, as readCoefficientModels sets them on a key frame, and the type
// probabilities are stale until readMbTypeModels derives them.
void Vp6Models::loadKeyFrameDefaults(int32_t version)
{
    std::memcpy(mbTypeStats, kDefaultMbTypeStats, sizeof mbTypeStats);
    const uint8_t longProb[2] = { 162, 164 };
    const uint8_t shortProbs[2][7] = { { 225, 146, 172, 147, 214, 39, 156 }, { 204, 170, 119, 235, 140, 230, 228 } };
    const uint8_t longBitProbs[2][8]
        = { { 247, 210, 135, 68, 138, 220, 239, 246 }, { 244, 184, 201, 44, 173, 221, 239, 253 } };
    for (int32_t c = 0; c < 2; ++c) {
        vectorLongProb[c] = longProb[c];
        // 128 of 256 favours neither sign.
        vectorSignProb[c] = 128;
    }
    std::memcpy(vectorShortProbs, shortProbs, sizeof vectorShortProbs);
    std::memcpy(vectorLongBitProbs, longBitProbs, sizeof vectorLongBitProbs);
    std::memcpy(coefficientOrder, kDefaultCoefficientOrder, sizeof coefficientOrder);
    // Must follow the copy above, since the scan order and the transform selectors are computed
    // from coefficientOrder.
    rebuildScanOrder(version);
}

// For each context a preset may replace the statistics, and then deltas may adjust them. The
// deltas apply to the preset when both are sent, so the two steps cannot be swapped.
void Vp6Models::readMbTypeModels(BoolDecoder& d)
{
    for (int32_t c = 0; c < 3; ++c) {
        if (d.decide(174)) {
            // Four bits select one of the 16 presets, so the index stays within the table. The
            // copy replaces both fields of the ten types.
            const uint32_t row = d.literal(4);
            std::memcpy(mbTypeStats[c], kVp6MbTypePresets[c][row], sizeof mbTypeStats[c]);
        }
        if (d.decide(254)) {
            // Once deltas are signalled, one is read for each of the 20 values, with 0 for those
            // that do not change. Sums saturate: 250 + 12 is stored as 255 and 2 - 8 as 0.
            for (int32_t type = 0; type < 10; ++type) {
                for (int32_t field = 0; field < 2; ++field)
                    mbTypeStats[c][type][field] = clampStatistic(mbTypeStats[c][type][field] + readStatisticDelta(d));
            }
        }
    }
    // Runs even if no statistic was sent, because loadKeyFrameDefaults changes the statistics
    // without deriving anything from them.
    deriveMbTypeProbs();
}

// Works out, for each context and previous type t, the probability tied to repeating t and the
// nine node probabilities of the tree that names a different type.
void Vp6Models::deriveMbTypeProbs()
{
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t t = 0; t < 10; ++t) {
            const int32_t same = mbTypeStats[c][t][0];
            const int32_t weight = mbTypeStats[c][t][1];
            // The larger the share of `same`, the smaller the result: the default pair 69, 42
            // gives 255 - 17595 / 112 = 98. The 1 in the divisor avoids a division by zero for an
            // empty pair and keeps the result between 1 and 255.
            mbTypeSameProb[c][t] = uint8_t(255 - (255 * same) / (same + weight + 1));
            int32_t w[10];
            int32_t sum = 0;
            for (int32_t k = 0; k < 10; ++k) {
                // Type t gets no weight in its own tree, since a repeat is covered by
                // mbTypeSameProb. The factor of 100 keeps the 1 added to the divisors below small
                // against the weights.
                w[k] = k == t ? 0 : 100 * mbTypeStats[c][k][1];
                sum += w[k];
            }
            uint8_t* p = mbTypeTreeProbs[c][t];
            // Node 0 separates types 0, 2, 3, 4 from 1, 5, 6, 7, 8, 9; the later nodes divide
            // these groups down to single types. A node holds the share of its first group,
            // between 1 and 255 because the quotient stays below 255. With weights 4200 for type 0
            // and 700 for type 2, node 3 is 1 + 1071000 / 4901 = 219.
            p[0] = uint8_t(1 + 255 * (w[0] + w[2] + w[3] + w[4]) / (sum + 1));
            p[1] = uint8_t(1 + 255 * (w[0] + w[2]) / (w[0] + w[2] + w[3] + w[4] + 1));
            p[2] = uint8_t(1 + 255 * (w[1] + w[7]) / (w[1] + w[7] + w[5] + w[6] + w[8] + w[9] + 1));
            p[3] = uint8_t(1 + 255 * w[0] / (w[0] + w[2] + 1));
            p[4] = uint8_t(1 + 255 * w[3] / (w[3] + w[4] + 1));
            p[5] = uint8_t(1 + 255 * w[1] / (w[1] + w[7] + 1));
            p[6] = uint8_t(1 + 255 * (w[5] + w[6]) / (w[5] + w[6] + w[8] + w[9] + 1));
            p[7] = uint8_t(1 + 255 * w[5] / (w[5] + w[6] + 1));
            p[8] = uint8_t(1 + 255 * w[8] / (w[8] + w[9] + 1));
        }
    }
}

// The fields come in three rounds over both components: long flag and sign, then the short tree,
// then the long bits. Merging the loops into one per component would read the stream in the wrong
// order. Fields without an update keep their values on any kind of frame.
void Vp6Models::readVectorModels(BoolDecoder& d)
{
    for (int32_t c = 0; c < 2; ++c) {
        if (d.decide(kVp6VectorUpdate[c][0]))
            vectorLongProb[c] = vp6ReadProbability(d);
        if (d.decide(kVp6VectorUpdate[c][1]))
            vectorSignProb[c] = vp6ReadProbability(d);
    }
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < 7; ++i) {
            // The offset of 2 skips the long flag and the sign in the update table.
            if (d.decide(kVp6VectorUpdate[c][2 + i]))
                vectorShortProbs[c][i] = vp6ReadProbability(d);
        }
    }
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < 8; ++i) {
            // The long bits start at 9, after the seven short nodes.
            if (d.decide(kVp6VectorUpdate[c][9 + i]))
                vectorLongBitProbs[c][i] = vp6ReadProbability(d);
        }
    }
}

// Reads, in stream order, the DC probabilities, the coefficient order, the run probabilities and
// the AC probabilities. On a key frame a token node that is not sent takes the running default in
// `def`; on other frames it keeps its old value.
void Vp6Models::readCoefficientModels(BoolDecoder& d, bool keyFrame, int32_t version)
{
    // Holds the last value read for each node, 128 until there is one, and is carried from the DC
    // loop into the AC loops. If a key frame sends 200 for node 3 of plane type 0 and nothing for
    // plane type 1, both get 200, and so do the AC sets until node 3 is sent again.
    uint8_t def[11];
    std::memset(def, 128, sizeof def);
    for (int32_t pt = 0; pt < 2; ++pt) {
        for (int32_t node = 0; node < 11; ++node) {
            if (d.decide(kVp6DcUpdate[pt][node])) {
                def[node] = vp6ReadProbability(d);
                dcProbs[pt][node] = def[node];
            } else if (keyFrame) {
                dcProbs[pt][node] = def[node];
            }
        }
    }
    // Position 0 is not part of the update, as the DC is always scanned first. The four-bit values
    // are bands 0-15, and the scan order is rebuilt once, after the whole table has been read.
    if (d.decide(128)) {
        for (int32_t pos = 1; pos < 64; ++pos) {
            if (d.decide(kVp6OrderUpdate[pos]))
                coefficientOrder[pos] = uint8_t(d.literal(4));
        }
        rebuildScanOrder(version);
    }
    // The defaults have to be in place before the updates below, or they would overwrite what the
    // frame has just sent.
    if (keyFrame)
        std::memcpy(runProbs, kDefaultRunProbs, sizeof runProbs);
    for (int32_t set = 0; set < 2; ++set) {
        for (int32_t node = 0; node < 14; ++node) {
            if (d.decide(kVp6RunUpdate[set][node]))
                runProbs[set][node] = vp6ReadProbability(d);
        }
    }
    // The loops run by context, plane type and group, like the update table, although acProbs has
    // the plane type first. Reordering them would assign the bits to the wrong nodes and change
    // which values `def` passes on.
    for (int32_t ct = 0; ct < 3; ++ct) {
        for (int32_t pt = 0; pt < 2; ++pt) {
            for (int32_t group = 0; group < 6; ++group) {
                for (int32_t node = 0; node < 11; ++node) {
                    if (d.decide(kVp6AcUpdate[ct][pt][group][node])) {
                        def[node] = vp6ReadProbability(d);
                        acProbs[pt][ct][group][node] = def[node];
                    } else if (keyFrame) {
                        acProbs[pt][ct][group][node] = def[node];
                    }
                }
            }
        }
    }
    // Needed on every call, because any DC probability may have changed above.
    deriveDcContextProbs();
}

// Adapts the first five DC node probabilities to three contexts with a linear formula, scale / 256
// times the probability plus an offset. For node 0 at 128, context 0 gives 133 + 61 = 194 and
// context 2 gives -16 + 71 = 55. The other nodes have no context version.
void Vp6Models::deriveDcContextProbs()
{
    for (int32_t pt = 0; pt < 2; ++pt) {
        for (int32_t ctx = 0; ctx < 3; ++ctx) {
            for (int32_t k = 0; k < 5; ++k) {
                const int32_t v = kDcContextB[k][ctx] + ((kDcContextA[k][ctx] * dcProbs[pt][k] + 128) >> 8);
                // The lower bound matters because offsets can be negative: node 0 in context 2
                // with a probability of 1 gives -15, which is raised to 1.
                dcContextProbs[pt][ctx][k] = uint8_t(std::clamp(v, 1, 255));
            }
        }
    }
}

// Sorts positions 1-63 by band, keeping the order of position within a band, with position 0 fixed
// in front. If position 5 of the default table moved to band 0, the scan would begin 0, 1, 5, 2,
// 3, 4.
void Vp6Models::rebuildScanOrder(int32_t version)
{
    int32_t n = 0;
    scanOrder[n++] = 0;
    for (int32_t band = 0; band < 16; ++band) {
        for (int32_t pos = 1; pos < 64; ++pos) {
            if (coefficientOrder[pos] == band)
                scanOrder[n++] = uint8_t(pos);
        }
    }
    // Bands above 15 (never written: literal(4)) would leave the tail; keep it a permutation.
    while (n < 64)
        scanOrder[n] = uint8_t(n), ++n;
    // Entry i is the highest position among the first i + 1 scanned, plus 1 from version 7 on. It
    // tells how far into the zig-zag a block can reach when its scan stops at i. In the scan 0, 1,
    // 5, 2, 3, 4 the entry at index 2 is 5 before version 7 and stays 5 up to index 5. It depends
    // on the version, so it must be rebuilt with the scan.
    int32_t largest = 0;
    for (int32_t i = 0; i < 64; ++i) {
        largest = std::max<int32_t>(largest, scanOrder[i]);
        transformSelector[i] = uint8_t(largest + (version >= 7 ? 1 : 0));
    }
}

// Converts the 11 node probabilities of the token tree into weights for its 12 leaves by
// multiplying along each path: m[i] for one branch, 255 - m[i] for the other. Every product is cut
// back to eight bits at once, so an unlikely leaf can end at 0, and grouping the factors
// differently could change the weights and with them the code lengths.
void vp6TokenWeights(const uint8_t* m, uint32_t* w)
{
    auto mul = [](uint32_t a, uint32_t b) { return (a * b) >> 8; };
    auto inv = [&](int32_t i) { return 255u - m[i]; };
    // Node 0 leads to leaves 11 and 0, which node 1 separates. With both nodes at 128 they get 64
    // and 63.
    w[11] = mul(m[1], m[0]);
    w[0] = mul(inv(1), m[0]);
    w[1] = mul(inv(0), m[2]);
    // What remains once nodes 0 and 2 have both taken their second branch; leaves 2 to 10 share
    // it.
    const uint32_t t = mul(inv(2), inv(0));
    const uint32_t u = mul(t, m[3]);
    w[2] = mul(u, m[4]);
    const uint32_t u2 = mul(u, inv(4));
    w[3] = mul(u2, m[5]);
    w[4] = mul(inv(5), u2);
    // Leaves 5 to 10: node 6 takes off the pair 5 and 6, node 8 the pair 7 and 8, and node 10
    // divides 9 from 10.
    const uint32_t t2 = mul(t, inv(3));
    const uint32_t v = mul(t2, m[6]);
    w[5] = mul(v, m[7]);
    w[6] = mul(v, inv(7));
    const uint32_t t3 = mul(t2, inv(6));
    const uint32_t x = mul(t3, m[8]);
    w[7] = mul(x, m[9]);
    w[8] = mul(x, inv(9));
    const uint32_t t4 = mul(t3, inv(8));
    w[9] = mul(t4, m[10]);
    w[10] = mul(t4, inv(10));
}

// Does the same for the run tree, whose nine leaves depend on nodes 0-7; the later entries of a
// run set are not used here. Node 0 leads to leaves 0-3 and, on its other branch, node 4 separates
// leaves 4-7 from leaf 8.
void vp6RunWeights(const uint8_t* r, uint32_t* w)
{
    auto mul = [](uint32_t a, uint32_t b) { return (a * b) >> 8; };
    auto inv = [&](int32_t i) { return 255u - r[i]; };
    const uint32_t a = mul(r[1], r[0]);
    w[0] = mul(a, r[2]);
    w[1] = mul(inv(2), a);
    const uint32_t b = mul(inv(1), r[0]);
    w[2] = mul(b, r[3]);
    w[3] = mul(inv(3), b);
    const uint32_t f = mul(r[4], inv(0));
    const uint32_t c = mul(f, r[5]);
    w[4] = mul(c, r[6]);
    w[5] = mul(inv(6), c);
    const uint32_t d = mul(inv(5), f);
    w[6] = mul(d, r[7]);
    w[7] = mul(inv(7), d);
    w[8] = mul(inv(0), inv(4));
}

// Builds the trees from the probabilities as they stand at the time of the call, so it has to run
// again after they change. The DC trees use the plain dcProbs and not the context versions, which
// gives one DC tree per plane type.
void Vp6Models::buildHuffmanTrees()
{
    uint32_t weights[12];
    for (int32_t pt = 0; pt < 2; ++pt) {
        vp6TokenWeights(dcProbs[pt], weights);
        dcTrees[pt].build(weights, 12);
        for (int32_t ct = 0; ct < 3; ++ct) {
            for (int32_t group = 0; group < 6; ++group) {
                vp6TokenWeights(acProbs[pt][ct][group], weights);
                acTrees[pt][ct][group].build(weights, 12);
            }
        }
    }
    for (int32_t set = 0; set < 2; ++set) {
        vp6RunWeights(runProbs[set], weights);
        // A run tree has nine leaves; the last three entries of the buffer still hold token
        // weights and must stay out of the count.
        runTrees[set].build(weights, 9);
    }
}

} // namespace tapestry
