#pragma once

#include "runtime/media/Vp6Bits.h"

#include <cstdint>

namespace tapestry {

// The header of one VP6 frame. Version, profile and the filter fields outlive the frame: inter frames
// keep what the last key frame (or, for the filter, the last header that set it) gave.
struct Vp6FrameHeader {
    bool keyFrame = false;
    int32_t quantiser = 0;
    bool separatedCoefficients = false;
    int32_t version = 0;
    int32_t profile = 0;
    uint32_t partitionOffset = 0;
    bool hasPartition = false;
    bool goldenRefresh = false;
    int32_t loopFilter = 0;
    // 0 bilinear only, 1 four-tap always, 2 four-tap chosen per block.
    int32_t filterMode = 0;
    uint32_t varianceThreshold = 0;
    int32_t maxVectorExponent = 0;
    int32_t filterSelect = 16;
    bool useHuffman = false;
};

// The persistent probability models of a VP6 stream (chances of a 0 in 256ths) and what each frame
// derives from them.
struct Vp6Models {
    uint8_t dcProbs[2][11] = {};
    // [plane type][token context][coefficient group][node]
    uint8_t acProbs[2][3][6][11] = {};
    uint8_t runProbs[2][14] = {};
    uint8_t coefficientOrder[64] = {};
    // [context][type] {same, weight}
    uint8_t mbTypeStats[3][10][2] = {};
    uint8_t vectorLongProb[2] = {};
    uint8_t vectorSignProb[2] = {};
    uint8_t vectorShortProbs[2][7] = {};
    uint8_t vectorLongBitProbs[2][8] = {};

    uint8_t dcContextProbs[2][3][5] = {};
    uint8_t scanOrder[64] = {};
    uint8_t transformSelector[64] = {};
    uint8_t mbTypeSameProb[3][10] = {};
    uint8_t mbTypeTreeProbs[3][10][9] = {};
    // Huffman frames: DC trees per plane type, AC trees per plane type, token context and group, and the
    // two run trees.
    Vp6HuffmanTree dcTrees[2];
    Vp6HuffmanTree acTrees[2][3][6];
    Vp6HuffmanTree runTrees[2];

    // Defaults of the macroblock-type statistics, the vector models and the coefficient order.
    void loadKeyFrameDefaults(int32_t version);
    void readMbTypeModels(BoolDecoder& decoder);
    void readVectorModels(BoolDecoder& decoder);
    void readCoefficientModels(BoolDecoder& decoder, bool keyFrame, int32_t version);
    void deriveMbTypeProbs();
    void deriveDcContextProbs();
    void rebuildScanOrder(int32_t version);
    void buildHuffmanTrees();
};

// The probabilities of the model updates and the predefined macroblock-type statistics.
extern const uint8_t kVp6MbTypePresets[3][16][10][2];
extern const uint8_t kVp6AcUpdate[3][2][6][11];
extern const uint8_t kVp6VectorUpdate[2][17];
extern const uint8_t kVp6DcUpdate[2][11];
extern const uint8_t kVp6OrderUpdate[64];
extern const uint8_t kVp6RunUpdate[2][14];

// A 7-bit probability from the stream: v stored as 2v, or 1 when v is 0.
uint8_t vp6ReadProbability(BoolDecoder& decoder);
// Leaf weights of the token tree (12 leaves) from 11 node probabilities and of the run tree (9 leaves)
// from a run model, with 8-bit fixed-point products.
void vp6TokenWeights(const uint8_t* m, uint32_t* weights);
void vp6RunWeights(const uint8_t* r, uint32_t* weights);

} // namespace tapestry
