/*
 * Checks the VP6 decoder from its smallest parts up to whole streams. Many tests have the
 * Vp6StreamWriter helper encode frames and then look at what Vp6Decoder or a SoftwareDecoderHandle
 * makes of them, while the bit readers, models, transforms and loop filter are also called
 * directly with hand-worked numbers. A stream begins with a key frame and goes through one decoder
 * in writing order, since inter frames depend on the pictures and models left by earlier ones. The
 * closing comparisons match decoded pictures byte for byte against ffmpeg's and are skipped when
 * ffmpeg returns no output.
 */
#include "runtime/media/SoftwareDecoderHandle.h"
#include "runtime/media/Vp6Bits.h"
#include "runtime/media/Vp6Core.h"
#include "runtime/media/Vp6Decoder.h"
#include "runtime/media/Vp6Kernels.h"
#include "runtime/media/Vp6Models.h"
#include "tests/support/VideoFixtures.h"
#include "tests/support/Vp6Writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using testing::Vp6FrameOptions;
using testing::Vp6StreamWriter;
using Vp6Frames = std::vector<std::vector<uint8_t>>;

// The picture of a decoder's output frame as packed I420 (visible samples only).
std::vector<uint8_t> vp6PackedPicture(const Vp6FrameBuffer& frame, bool withChroma = true)
{
    // Rows are copied one at a time because the stride may be wider than the visible width; the
    // padding between rows must not enter a comparison.
    std::vector<uint8_t> out;
    for (int32_t r = 0; r < frame.height; ++r)
        out.insert(out.end(), frame.y + r * frame.lumaStride, frame.y + r * frame.lumaStride + frame.width);
    if (!withChroma)
        return out;
    // U goes before V, the plane order of ffmpeg's yuv420p output, so the result can be compared
    // with its raw bytes directly.
    for (const uint8_t* plane : { frame.u, frame.v }) {
        for (int32_t r = 0; r < frame.chromaHeight; ++r)
            out.insert(out.end(), plane + r * frame.chromaStride, plane + r * frame.chromaStride + frame.chromaWidth);
    }
    return out;
}

// ---- Bit readers and the boolean decoder ----

TEST(Vp6BoolDecoder, EvenDecisionsFromAFreshRangeReadRawBits)
{
    // With even odds and a range of 256, every decision consumes exactly one bit, so eight of them
    // return the byte itself: 0x0F gives 15 and then 0x80 gives 128. The range must be back at 256
    // in between, or the second byte would no longer line up.
    const uint8_t bytes[4] = { 0x0F, 0x80, 0x00, 0x00 };
    BoolDecoder d;
    d.init(bytes, bytes + 4);
    EXPECT_EQ(d.literal(8), 15u);
    EXPECT_EQ(d.range(), 256u);
    EXPECT_EQ(d.literal(8), 128u);

    // The first bit of 0x7F is 0, so both calls decide 0, but they leave different states:
    // decide(128) keeps the halved range of 128, while decideEven() is back at 256 at once.
    // Replacing one by the other would therefore change what range() reports after a decision.
    const uint8_t low[4] = { 0x7F, 0, 0, 0 };
    d.init(low, low + 4);
    EXPECT_EQ(d.decide(128), 0);
    EXPECT_EQ(d.range(), 128u);
    d.init(low, low + 4);
    EXPECT_EQ(d.decideEven(), 0);
    EXPECT_EQ(d.range(), 256u);
}

TEST(Vp6BoolDecoder, DecisionsPastTheEndReadZerosWithoutReadingFurther)
{
    // An exact-size heap block: a read beyond it is a sanitizer finding.
    std::vector<uint8_t> bytes = { 0xFF, 0x00, 0xA5 };
    // The same three bytes followed by real zeros act as the model: running off the end of the
    // short block must give the same decisions as reading zeros that are actually there.
    std::vector<uint8_t> padded = bytes;
    padded.resize(400, 0);
    BoolDecoder d;
    BoolDecoder zeros;
    d.init(bytes.data(), bytes.data() + bytes.size());
    zeros.init(padded.data(), padded.data() + padded.size());
    for (int32_t i = 0; i < 2000; ++i) {
        // Steps through 1 to 255 and never yields 0, which the round-trip test below reserves for
        // an even decision. Every third step uses decideEven() so that both paths cross the end of
        // the data.
        const int32_t probability = 1 + (i * 37) % 255;
        if (i % 3)
            ASSERT_EQ(d.decide(probability), zeros.decide(probability)) << i;
        else
            ASSERT_EQ(d.decideEven(), zeros.decideEven()) << i;
    }

    // The Huffman reader follows the same rule: its single byte comes back whole, and the 32 bits
    // after it are zeros.
    std::vector<uint8_t> none = { 0x12 };
    Vp6HuffmanReader r;
    r.init(none.data(), none.data() + 1);
    EXPECT_EQ(r.bits(8), 0x12u);
    EXPECT_EQ(r.bits(32), 0u);
}

TEST(Vp6BoolDecoder, ReadsBackWhatTheEncoderWrote)
{
    // Round trip: the whole sequence of decisions is recorded, encoded and finished before
    // decoding starts. The decoder must be given the same probabilities in the same order, because
    // each decision narrows the interval that the next one is read from.
    testing::Vp6BoolEncoder e;
    uint32_t seed = 12345;
    // The comma expression advances the seed first and then returns its bits 8 to 23. The unsigned
    // arithmetic wraps, so the sequence is the same on every run.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    struct Step {
        int32_t bit;
        int32_t probability;
    };
    std::vector<Step> steps;
    for (int32_t i = 0; i < 20000; ++i) {
        // Probability 0 is the marker for an even decision in this table and is never passed to
        // put() or decide().
        const int32_t probability = int32_t(next() % 256);
        // The bit is 0 with a chance of probability / 256, so the data fits the odds it is coded
        // with: at 64, values 0 to 63 give 0 and 64 to 255 give 1. The even marker uses 128 as its
        // threshold.
        const int32_t bit = int32_t(next() % 256) >= (probability ? probability : 128);
        steps.push_back({ bit, probability });
        if (probability)
            e.put(bit, probability);
        else
            e.putEven(bit);
    }
    const std::vector<uint8_t> bytes = e.finish();
    BoolDecoder d;
    d.init(bytes.data(), bytes.data() + bytes.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        const int32_t bit = steps[i].probability ? d.decide(steps[i].probability) : d.decideEven();
        ASSERT_EQ(bit, steps[i].bit) << i;
    }
}

TEST(Vp6BitReader, ReadsAcrossWordsAndZerosPastTheFrame)
{
    // 0x81 is 1000 0001, so reads of 1, 6 and 1 bits give 1, 0 and 1 and end on a byte boundary.
    // The next two 16-bit reads take 0x2345 and 0x6789; the last finds only 0xAB and fills its low
    // byte with zeros.
    const uint8_t bytes[6] = { 0x81, 0x23, 0x45, 0x67, 0x89, 0xAB };
    Vp6BitReader r;
    r.init(bytes, 6);
    EXPECT_EQ(r.read(1), 1u);
    EXPECT_EQ(r.read(6), 0u);
    EXPECT_EQ(r.read(1), 1u);
    EXPECT_EQ(r.read(16), 0x2345u);
    EXPECT_EQ(r.read(16), 0x6789u);
    EXPECT_EQ(r.read(16), 0xAB00u);
    // The array goes on with 0x23, but the reader was told about one byte only. A result of 0x8100
    // shows that the given size, not the memory behind it, sets the limit.
    r.init(bytes, 1);
    EXPECT_EQ(r.read(16), 0x8100u);
}

TEST(Vp6HuffmanTree, EqualWeightsTiesAndZeroWeights)
{
    // Equal weights leave the shape of the tree entirely to the tie-breaking order, which must be
    // fixed because the code lengths follow from it.
    uint32_t weights[12];
    for (auto& w : weights)
        w = 10;
    Vp6HuffmanTree tree;
    tree.build(weights, 12);
    // Twelve leaves need eleven inner nodes of two entries each, so the last pair sits at 20 and
    // 21. A leaf is stored as 2 x symbol + 1: 23 is symbol 11 and 21 is symbol 10.
    EXPECT_EQ(tree.entries[20], 2 * 11 + 1);
    EXPECT_EQ(tree.entries[21], 2 * 10 + 1);
    // Code lengths by walking every leaf.
    int32_t lengths[12] = {};
    // The stack holds inner nodes still to visit, as the index of their entry pair and their
    // depth, starting from the root at 0. An odd entry ends a code; an even one is the index of
    // another pair.
    std::vector<std::pair<int32_t, int32_t>> stack = { { 0, 0 } };
    while (!stack.empty()) {
        const auto [position, depth] = stack.back();
        stack.pop_back();
        for (int32_t b = 0; b < 2; ++b) {
            const int32_t v = tree.entries[position + b];
            if (v & 1)
                lengths[(v - 1) / 2] = depth + 1;
            else
                stack.push_back({ v, depth + 1 });
        }
    }
    // Four codes of 3 bits and eight of 4 bits fill the code space exactly: 4/8 + 8/16 = 1.
    for (int32_t leaf = 0; leaf < 12; ++leaf)
        EXPECT_EQ(lengths[leaf], leaf < 4 ? 3 : 4) << leaf;

    // build() changes the caller's weights: the 0 of symbol 1 is raised to 1, so that a symbol
    // which was never counted still gets a code. The equal sevens again test the tie order.
    uint32_t zero[9] = { 5, 0, 7, 7, 7, 7, 7, 7, 7 };
    Vp6HuffmanTree runs;
    runs.build(zero, 9);
    EXPECT_EQ(zero[1], 1u);
    // The reader walks the tree the writer encodes.
    testing::Vp6BitWriter w;
    for (int32_t symbol = 0; symbol < 9; ++symbol)
        w.code(runs, symbol);
    const std::vector<uint8_t> bits = w.finish();
    Vp6HuffmanReader r;
    r.init(bits.data(), bits.data() + bits.size());
    for (int32_t symbol = 0; symbol < 9; ++symbol)
        EXPECT_EQ(r.symbol(runs), symbol);
}

// ---- Frame header and models ----

std::vector<uint8_t> vp6KeyFrame(int32_t mbColumns, int32_t mbRows, int32_t version, int32_t profile = 0)
{
    // The fifth argument is the writer's separated flag, the one OracleStream also carries.
    Vp6StreamWriter writer(mbColumns, mbRows, version, profile, true);
    Vp6FrameOptions o;
    o.keyFrame = true;
    return writer.frame(o);
}

TEST(Vp6FrameHeader, VersionInterlaceAndSizeChecks)
{
    auto decoder = Vp6Decoder::create();
    ASSERT_TRUE(decoder);
    // The top bit marks an inter frame and the next six bits hold quantiser 10. A decoder that has
    // not yet seen a key frame has no size to decode it with, so the header is refused.
    std::vector<uint8_t> inter = { 0x80 | 10 << 1, 0, 0, 0, 0, 0 };
    EXPECT_FALSE(decoder->parseHeader(inter.data(), uint32_t(inter.size())));

    std::vector<uint8_t> frame = vp6KeyFrame(2, 2, 8);
    EXPECT_TRUE(decoder->parseHeader(frame.data(), uint32_t(frame.size())));
    EXPECT_EQ(decoder->width(), 32);
    EXPECT_EQ(decoder->height(), 32);
    // The second byte holds the version from bit 3 upwards and the interlace flag in bit 0.
    // Version 9 is refused; the next change goes back to version 8, so only the interlace bit can
    // cause that failure.
    frame[1] = uint8_t(9 << 3);
    EXPECT_FALSE(decoder->parseHeader(frame.data(), uint32_t(frame.size())));
    frame[1] = uint8_t(8 << 3 | 1);
    EXPECT_FALSE(decoder->parseHeader(frame.data(), uint32_t(frame.size())));
    // A key frame of zero macroblock rows against a sized decoder fails.
    Vp6StreamWriter empty(0, 0, 8, 0, true);
    Vp6FrameOptions o;
    o.keyFrame = true;
    const auto nothing = empty.frame(o);
    // The failed header must leave the earlier size in place, which is why the width is read once
    // more.
    EXPECT_FALSE(decoder->parseHeader(nothing.data(), uint32_t(nothing.size())));
    EXPECT_EQ(decoder->width(), 32);
}

TEST(Vp6Models, DerivedProbabilitiesAndScanOrder)
{
    Vp6Models m;
    m.loadKeyFrameDefaults(8);
    // With every count at zero the derivation has no ratio to work with. The expected results are
    // its limits, 255 for repeating the previous type and 1 for each tree node, so no probability
    // of 0 reaches the decoder.
    std::memset(m.mbTypeStats[1], 0, sizeof m.mbTypeStats[1]);
    m.deriveMbTypeProbs();
    for (int32_t t = 0; t < 10; ++t) {
        EXPECT_EQ(m.mbTypeSameProb[1][t], 255);
        for (int32_t k = 0; k < 9; ++k)
            EXPECT_EQ(m.mbTypeTreeProbs[1][t][k], 1) << t << " " << k;
    }
    // Default order: band by band, and the selector is the largest position so far plus one.
    EXPECT_EQ(m.scanOrder[0], 0);
    EXPECT_EQ(m.scanOrder[1], 1);
    EXPECT_EQ(m.transformSelector[0], 1);
    // Putting positions 1 to 63 into one band leaves only the order within a band, which is
    // ascending, so the scan becomes the identity. Position 0 is not assigned, as the DC value
    // stays first.
    for (int32_t pos = 1; pos < 64; ++pos)
        m.coefficientOrder[pos] = 15;
    // For version 6 the selector is the largest position so far without the added one: entry 0
    // gives 0 here, while the version 8 tables above gave 1.
    m.rebuildScanOrder(6);
    for (int32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(m.scanOrder[i], i);
        EXPECT_EQ(m.transformSelector[i], i);
    }
}

TEST(Vp6Models, KeyFrameDcNodesTakeTheScratchValue)
{
    // Luma DC node 0 updated to 2 x 50; chroma node 0 not updated takes that value, chroma node 2 128.
    testing::Vp6BoolEncoder e;
    // The flags have to be written in the order the reader asks for them, plane type first and
    // then node, each with the probability kVp6DcUpdate gives it; otherwise the two coders drift
    // apart.
    for (int32_t pt = 0; pt < 2; ++pt) {
        for (int32_t node = 0; node < 11; ++node) {
            const bool update = pt == 0 && node == 0;
            e.put(update, kVp6DcUpdate[pt][node]);
            if (update)
                e.literal(50, 7);
        }
    }
    // A 0 decision does not raise the coded value, so this tail reads as "no update" for the
    // remaining models even though the reader uses other probabilities than 255.
    for (int32_t i = 0; i < 400; ++i)
        e.put(0, 255);
    const auto bytes = e.finish();
    BoolDecoder d;
    d.init(bytes.data(), bytes.data() + bytes.size());
    Vp6Models m;
    m.loadKeyFrameDefaults(8);
    m.readCoefficientModels(d, true, 8);
    // The 7-bit value 50 is doubled to 100. It then stays as the fallback for nodes that get no
    // update: chroma node 0 takes it, and so does the first AC node, which is read later. Chroma
    // node 2 has no such value and falls back to 128.
    EXPECT_EQ(m.dcProbs[0][0], 100);
    EXPECT_EQ(m.dcProbs[1][0], 100);
    EXPECT_EQ(m.dcProbs[1][2], 128);
    EXPECT_EQ(m.acProbs[0][0][0][0], 100);
}

// ---- Modes and vectors ----

TEST(Vp6Modes, CandidatesChromaRoundingAndLimits)
{
    auto decoder = Vp6Decoder::create();
    // A key frame has no motion vectors, so the candidate search runs over neighbours that have
    // none to offer.
    const auto frame = vp6KeyFrame(3, 2, 8);
    ASSERT_TRUE(decoder->decode(frame.data(), uint32_t(frame.size())));
    EXPECT_EQ(decoder->findCandidates(0, 0, 1), 1);
    EXPECT_EQ(decoder->firstCandidateIndex[1], 12);

    // The sum of four luma vectors is divided by four with halves going away from zero, alike for
    // both signs: -6 / 4 = -1.5 gives -2, 2 / 4 = 0.5 gives 1, and 5 / 4 = 1.25 gives 1. A plain
    // arithmetic shift would treat negative sums differently.
    const struct {
        int32_t sum;
        int32_t chroma;
    } rounding[] = { { -6, -2 }, { -2, -1 }, { 2, 1 }, { 6, 2 }, { 0, 0 }, { -5, -1 }, { 5, 1 } };
    for (const auto& c : rounding)
        EXPECT_EQ(vp6ChromaVectorComponent(c.sum), c.chroma) << c.sum;

    // Macroblock at column 1 of 3: 64 x 1 + vx = -184 passes, -185 stops; on the right 64M + 183.
    EXPECT_TRUE(vp6VectorWithinLimits(1, 0, 0, 0, 64, -248, 0, 3, 2));
    EXPECT_FALSE(vp6VectorWithinLimits(1, 0, 0, 0, 64, -249, 0, 3, 2));
    // The vertical limit is the same 184 units. Row 0 adds nothing, so the vector component itself
    // is the tested value.
    EXPECT_TRUE(vp6VectorWithinLimits(1, 0, 0, 0, 64, 0, -184, 3, 2));
    EXPECT_FALSE(vp6VectorWithinLimits(1, 0, 0, 0, 64, 0, -185, 3, 2));
    // On the right the far edge counts: 64 for the column, 64 for the size and a vector of 247
    // reach 375 = 64 x 3 + 183, and one unit more fails.
    EXPECT_TRUE(vp6VectorWithinLimits(1, 0, 0, 0, 64, 64 * 3 + 183 - 64 - 64, 0, 3, 2));
    EXPECT_FALSE(vp6VectorWithinLimits(1, 0, 0, 0, 64, 64 * 3 + 184 - 64 - 64, 0, 3, 2));
    // A four-vector block is tested at its offset with size 32.
    EXPECT_TRUE(vp6VectorWithinLimits(0, 0, 32, 32, 32, -216, -216, 3, 2));
    EXPECT_FALSE(vp6VectorWithinLimits(0, 0, 32, 32, 32, -217, 0, 3, 2));
}

TEST(Vp6Modes, AVectorBeyondTheLimitsStopsTheFrame)
{
    Vp6StreamWriter writer(3, 2, 8, 0, true, 77);
    Vp6Frames frames;
    // Three frames are needed because the decoder alternates between two buffers: the third frame
    // is decoded into the one that held the first.
    for (int32_t i = 0; i < 3; ++i) {
        Vp6FrameOptions o;
        o.keyFrame = i == 0;
        o.overreach = i == 2;
        frames.push_back(writer.frame(o));
    }
    auto decoder = Vp6Decoder::create();
    std::vector<uint8_t> keyPicture;
    for (size_t i = 0; i < frames.size(); ++i) {
        // decode() returns true even for the frame that stops early, so callers have to look at
        // stoppedAt() to learn that macroblocks were left undone.
        ASSERT_TRUE(decoder->decode(frames[i].data(), uint32_t(frames[i].size())));
        // Copied right away, since a later frame will be decoded into the same memory.
        if (i == 0)
            keyPicture = vp6PackedPicture(*decoder->output());
    }
    // Stopped at the first macroblock: the frame keeps what its buffer held, the key frame's picture.
    EXPECT_EQ(decoder->stoppedAt(), 0);
    EXPECT_EQ(vp6PackedPicture(*decoder->output()), keyPicture);
}

// ---- Coefficients, DC prediction and reconstruction ----

TEST(Vp6Coefficients, DcOnlySelectorsOfBothCoders)
{
    for (const bool huffman : { false, true }) {
        Vp6StreamWriter writer(1, 1, 8, 0, true);
        Vp6FrameOptions o;
        o.keyFrame = true;
        o.huffman = huffman;
        // No AC coefficients are written, so each block ends right after its DC value. The Boolean
        // coder then picks selector entry 0 and the Huffman coder entry 1, which is why the
        // expected selectors differ for the same content.
        o.coefficientChance = 0;
        const auto frame = writer.frame(o);
        auto decoder = Vp6Decoder::create();
        ASSERT_TRUE(decoder->decode(frame.data(), uint32_t(frame.size())));
        EXPECT_EQ(decoder->header().useHuffman, huffman);
        // Version 8: transformSelector[0] = 1 and [1] = 2.
        for (int32_t b = 0; b < 6; ++b)
            EXPECT_EQ(decoder->blocks[b].selector, huffman ? 2 : 1) << b;
    }
}

TEST(Vp6Reconstruction, FlatIntraBlocksTransformsAndLoopFilter)
{
    // With a DC range of 0 and no AC coefficients, every luma residual is 0, and intra
    // reconstruction adds 128 to it.
    Vp6StreamWriter writer(2, 1, 6, 0, true);
    Vp6FrameOptions o;
    o.keyFrame = true;
    o.coefficientChance = 0;
    o.dcRange = 0;
    const auto frame = writer.frame(o);
    auto decoder = Vp6Decoder::create();
    ASSERT_TRUE(decoder->decode(frame.data(), uint32_t(frame.size())));
    // Luma DCs predict from 0; intra chroma from 128, so only luma is flat.
    for (uint8_t sample : vp6PackedPicture(*decoder->output(), false))
        ASSERT_EQ(sample, 128);

    // The dequantised DC is 172 x 188 = 32336, and 32336 / 32 = 1010.5. The DC-only form gives
    // 1010 and the full transform 1011, so the two are not interchangeable: choosing the wrong one
    // puts a block off by one, and later frames predict from that error.
    int16_t coefficients[64] = { 172 };
    Vp6Dequantiser q;
    q.setQuantiser(0);
    EXPECT_EQ(q.luma[0], 188);
    // A repeated quantiser index returns false, which reports that the tables did not change.
    EXPECT_FALSE(q.setQuantiser(0));
    int16_t residual[64];
    vp6IdctDcOnly(coefficients, q.luma, residual);
    EXPECT_EQ(residual[0], 1010);
    EXPECT_EQ(residual[63], 1010);
    vp6IdctFull(coefficients, q.luma, residual);
    EXPECT_EQ(residual[0], 1011);
    EXPECT_EQ(residual[63], 1011);
    // The reduced form equals the full one when only positions 0-9 hold values.
    int16_t low[64] = { 40, -3, 7, 0, 2, 0, 0, 0, 0, 5 };
    int16_t reduced[64];
    vp6IdctFull(low, q.luma, residual);
    vp6IdctReduced(low, q.luma, reduced);
    EXPECT_EQ(std::memcmp(residual, reduced, sizeof reduced), 0);

    // v = (p1 - 3 p0 + 3 q0 - q1 + 4) >> 3 with p1 = p0 = 100, q0 = q1 = 100 + d: v = (2d + 4) >> 3.
    const int32_t t = vp6LoopFilterThreshold(20);
    EXPECT_EQ(t, 8);
    // With t = 8 a correction v up to t is used as it is, and between t and 2t it shrinks to 2t -
    // |v|. For d = 30, v = 8 moves both samples by 8; for d = 58, v = 15 leaves 1; for d = 62, v =
    // 16 leaves 0, so a strong edge stays. For d = -58, v = -14 leaves 2 with the sign reversed.
    const struct {
        int32_t d;
        int32_t p0;
        int32_t q0;
    } lines[] = { { 58, 101, 157 }, { 62, 100, 162 }, { 30, 108, 122 }, { -58, 98, 44 } };
    for (const auto& c : lines) {
        uint8_t line[4] = { 100, 100, uint8_t(100 + c.d), uint8_t(100 + c.d) };
        // The pointer names the first sample after the edge and 1 is the step across it, so the
        // filter reads two samples on each side but changes only the inner two.
        vp6LoopFilterLine(line + 2, 1, t);
        EXPECT_EQ(line[1], c.p0) << c.d;
        EXPECT_EQ(line[2], c.q0) << c.d;
        EXPECT_EQ(line[0], 100);
        EXPECT_EQ(line[3], uint8_t(100 + c.d));
    }
}

// ---- The decoder handle ----

Vp6Frames vp6WriterFrames(int32_t mbColumns, int32_t mbRows, int32_t count, uint32_t seed, int32_t profile = 0)
{
    Vp6StreamWriter writer(mbColumns, mbRows, 8, profile, true, seed);
    Vp6Frames frames;
    for (int32_t i = 0; i < count; ++i) {
        Vp6FrameOptions o;
        o.keyFrame = i == 0;
        // The third frame refreshes the golden reference, so the frames after it may predict from
        // a picture other than the key frame.
        o.goldenRefresh = i == 2;
        frames.push_back(writer.frame(o));
    }
    return frames;
}

// Collects what the sink callback saw. The plane pointer is only tested against null and never
// read, so it does not matter how long the planes stay valid.
struct Vp6SinkCall {
    int32_t calls = 0;
    int32_t rows = 0;
    const uint8_t* y = nullptr;
};

void recordVp6Sink(void* sink, int32_t /*firstRow*/, int32_t rows, const uint8_t* const planes[4], int32_t, int32_t)
{
    // The untyped argument is the pointer that was handed to vp6FinishPicture(), here a
    // Vp6SinkCall.
    auto* call = static_cast<Vp6SinkCall*>(sink);
    ++call->calls;
    call->rows = rows;
    call->y = planes[0];
}

std::vector<uint8_t> vp6HandlePicture(SoftwareDecoderHandle& handle, int32_t width, int32_t height)
{
    PicturePlanes planes;
    int32_t lumaStride = 0;
    int32_t chromaStride = 0;
    // Needs a picture that vp6FinishPicture() has accepted. The alpha stride is not wanted, so
    // null is passed for it.
    handle.currentPlanes(&planes, &lumaStride, &chromaStride, nullptr);
    std::vector<uint8_t> out;
    for (int32_t r = 0; r < height; ++r)
        out.insert(out.end(), planes.y + r * lumaStride, planes.y + r * lumaStride + width);
    // Halving rounds down, so the width and height given to this helper must be even.
    for (const uint8_t* plane : { planes.u, planes.v }) {
        for (int32_t r = 0; r < height / 2; ++r)
            out.insert(out.end(), plane + r * chromaStride, plane + r * chromaStride + width / 2);
    }
    return out;
}

TEST(Vp6Handle, FailuresSizesAndReferences)
{
    const Vp6Frames frames = vp6WriterFrames(3, 2, 5, 21);
    auto handle = SoftwareDecoderHandle::vp6Create();
    ASSERT_TRUE(handle && handle->vp6Core());
    // Before the first key frame both steps fail: an inter frame has nothing to predict from, and
    // there is no decoded frame to finish.
    EXPECT_EQ(handle->vp6Decode(frames[1].data(), uint32_t(frames[1].size())), kVp6BadFrame);
    EXPECT_EQ(handle->vp6FinishPicture(nullptr, 48, 32), kVp6BadFrame);
    int32_t width = 0;
    int32_t height = 0;
    // Only key frames carry the picture size, so peeking at an inter frame reports a bad header.
    EXPECT_EQ(handle->vp6PeekSize(frames[1].data(), uint32_t(frames[1].size()), &width, &height), kVp6BadHeader);
    EXPECT_EQ(handle->vp6PeekSize(frames[0].data(), uint32_t(frames[0].size()), &width, &height), kVp6Ok);
    EXPECT_EQ(width, 48);
    EXPECT_EQ(height, 32);
    ASSERT_EQ(handle->vp6Decode(frames[0].data(), uint32_t(frames[0].size())), kVp6Ok);

    // Too large a request: the sink still sees the planes, the handle keeps none.
    Vp6SinkCall call;
    EXPECT_EQ(handle->vp6FinishPicture(nullptr, 48, 33, &call, recordVp6Sink), kVp6BadFrame);
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.rows, 32);
    EXPECT_NE(call.y, nullptr);
    EXPECT_FALSE(handle->hasPicture());
    // The decoded frame survived the refused request and can be finished again. A smaller size
    // crops it, and the handle then reports the requested width of 46, not the coded 48.
    ASSERT_EQ(handle->vp6FinishPicture(nullptr, 46, 30), kVp6Ok);
    EXPECT_EQ(handle->width(), 46);

    // A broken header in between: the next inter frame predicts from the last good one, as without it.
    auto reference = SoftwareDecoderHandle::vp6Create();
    for (size_t i = 0; i < frames.size(); ++i) {
        // This handle has already decoded the key frame above; the reference handle starts from
        // nothing and needs it.
        if (i > 0) {
            ASSERT_EQ(handle->vp6Decode(frames[i].data(), uint32_t(frames[i].size())), kVp6Ok);
        }
        ASSERT_EQ(reference->vp6Decode(frames[i].data(), uint32_t(frames[i].size())), kVp6Ok);
        if (i == 2) {
            std::vector<uint8_t> broken = frames[0];
            broken[1] = uint8_t(9 << 3);
            EXPECT_EQ(handle->vp6Decode(broken.data(), uint32_t(broken.size())), kVp6BadFrame);
            // After a failed decode there is no picture to finish, although the earlier good frame
            // is still kept for prediction.
            EXPECT_EQ(handle->vp6FinishPicture(nullptr, 48, 32), kVp6BadFrame);
        }
    }
    ASSERT_EQ(handle->vp6FinishPicture(nullptr, 48, 32), kVp6Ok);
    ASSERT_EQ(reference->vp6FinishPicture(nullptr, 48, 32), kVp6Ok);
    EXPECT_EQ(vp6HandlePicture(*handle, 48, 32), vp6HandlePicture(*reference, 48, 32));

    // A key frame of a new size re-sizes; the picture after it equals a fresh decoder's.
    const Vp6Frames larger = vp6WriterFrames(5, 3, 3, 22);
    auto fresh = SoftwareDecoderHandle::vp6Create();
    for (const auto& frame : larger) {
        ASSERT_EQ(handle->vp6Decode(frame.data(), uint32_t(frame.size())), kVp6Ok);
        ASSERT_EQ(fresh->vp6Decode(frame.data(), uint32_t(frame.size())), kVp6Ok);
    }
    ASSERT_EQ(handle->vp6FinishPicture(nullptr, 80, 48), kVp6Ok);
    ASSERT_EQ(fresh->vp6FinishPicture(nullptr, 80, 48), kVp6Ok);
    EXPECT_EQ(vp6HandlePicture(*handle, 80, 48), vp6HandlePicture(*fresh, 80, 48));

    // Conversion into an image of the picture's size.
    std::vector<uint32_t> pixels(80 * 48);
    VideoImage image;
    image.width = 80;
    image.height = 48;
    image.rowBytes = 80 * 4;
    image.pixels = reinterpret_cast<uint8_t*>(pixels.data());
    EXPECT_EQ(handle->vp6FinishPicture(&image, 80, 48), kVp6Ok);
    EXPECT_NE(pixels[0], 0u);
}

TEST(Vp6Handle, PostProcessingSelectionsGiveIdenticalPictures)
{
    const Vp6Frames frames = vp6WriterFrames(4, 3, 4, 31, 3);
    std::vector<uint8_t> first;
    // Starts at -1 to show that a negative selection is stored as 0. That first run also supplies
    // the pictures which the others are compared with.
    for (int32_t selection = -1; selection < 8; ++selection) {
        auto handle = SoftwareDecoderHandle::vp6Create();
        handle->vp6SetPostProcessing(selection, selection & 1);
        EXPECT_EQ(handle->postProcessSelection(), selection < 0 ? 0 : selection);
        std::vector<uint8_t> all;
        for (const auto& frame : frames) {
            ASSERT_EQ(handle->vp6Decode(frame.data(), uint32_t(frame.size())), kVp6Ok);
            ASSERT_EQ(handle->vp6FinishPicture(nullptr, 64, 48), kVp6Ok);
            const auto picture = vp6HandlePicture(*handle, 64, 48);
            // The pictures of the whole stream are joined, so a difference that shows up only in a
            // later inter frame is caught too.
            all.insert(all.end(), picture.begin(), picture.end());
        }
        if (first.empty())
            first = all;
        EXPECT_EQ(all, first) << selection;
    }
}

// The wrappers' calling order for codec 5 over the writer's colour and alpha streams, against ffmpeg's
// decoder of VP6 with alpha (Y, U, V and A planes).
TEST(Vp6Handle, AlphaCompanionAgainstFfmpeg)
{
    const Vp6Frames colour = vp6WriterFrames(4, 3, 5, 41, 3);
    const Vp6Frames alpha = vp6WriterFrames(4, 3, 5, 42, 0);
    auto colourHandle = SoftwareDecoderHandle::vp6Create();
    auto alphaHandle = SoftwareDecoderHandle::vp6Create();
    std::vector<uint8_t> ours;
    std::vector<uint8_t> alphaChroma[2];
    for (size_t i = 0; i < colour.size(); ++i) {
        // The alpha frame is decoded and finished before the colour frame, because finishing the
        // colour picture exposes the alpha handle's current luma.
        ASSERT_EQ(alphaHandle->vp6Decode(alpha[i].data(), uint32_t(alpha[i].size())), kVp6Ok);
        ASSERT_EQ(alphaHandle->vp6FinishPicture(nullptr, 64, 48), kVp6Ok);
        // The companion's frames (two alternate) keep the chroma of its first two frames.
        const uint8_t* u = alphaHandle->planes().u;
        // One chroma row of a 64-sample picture is 32 bytes, enough to see whether the companion
        // has written chroma again.
        std::vector<uint8_t> chroma(u, u + 32);
        if (i < 2)
            alphaChroma[i] = chroma;
        else
            EXPECT_EQ(chroma, alphaChroma[i % 2]) << i;
        colourHandle->vp6AttachAlpha(alphaHandle.get());
        ASSERT_EQ(colourHandle->vp6Decode(colour[i].data(), uint32_t(colour[i].size())), kVp6Ok);
        ASSERT_EQ(colourHandle->vp6FinishPicture(nullptr, 64, 48), kVp6Ok);
        PicturePlanes planes;
        int32_t alphaStride = 0;
        colourHandle->currentPlanes(&planes, nullptr, nullptr, &alphaStride);
        // The alpha plane is the companion's own luma memory, not a copy. The alpha handle must
        // therefore outlive its use here, and its next frame changes what this pointer means.
        EXPECT_EQ(planes.a, alphaHandle->planes().y);
        EXPECT_EQ(alphaStride, alphaHandle->lumaStride());
        // After the first frame the companion keeps luma only.
        EXPECT_EQ(alphaHandle->vp6Core()->lumaOnly(), true);
        const auto picture = vp6HandlePicture(*colourHandle, 64, 48);
        ours.insert(ours.end(), picture.begin(), picture.end());
        // Alpha follows Y, U and V within each frame and has full luma resolution, which is how
        // yuva420p lays out its raw frames.
        for (int32_t r = 0; r < 48; ++r)
            ours.insert(ours.end(), planes.a + r * alphaStride, planes.a + r * alphaStride + 64);
    }
    // The option -vsync 0 keeps ffmpeg from repeating or dropping frames to fit the timestamps,
    // which would shift every later comparison.
    const auto raw = testing::ffmpegOver(
        testing::vp6Flv(colour, alpha), ".flv", "", "-vsync 0 -f rawvideo -pix_fmt yuva420p", ".yuv");
    if (raw.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    ASSERT_EQ(raw.size(), ours.size());
    EXPECT_TRUE(raw == ours);
}

// ---- Against ffmpeg's decoders ----

struct OracleStream {
    const char* name;
    int32_t mbColumns;
    int32_t mbRows;
    int32_t version;
    int32_t profile;
    bool separated;
    bool huffman;
    int32_t frames;
    // Applied to inter frames: 0 plain, 1 golden refresh and golden types, 2 four-vector, 3 edge vectors,
    // 4 loop filter and four-tap filters, 5 model updates, 6 key frames only.
    int32_t flavour;
};

Vp6FrameOptions oracleOptions(const OracleStream& s, int32_t i)
{
    Vp6FrameOptions o;
    // Flavour 5 has a second key frame at index 4, so the models are reset after they have been
    // changed and then updated again.
    o.keyFrame = i == 0 || (s.flavour == 5 && i == 4) || s.flavour == 6;
    // Gives 10, 17, 24 and so on up to 59 at index 7, so the dequantisation tables have to be
    // rebuilt for each frame.
    o.quantiser = 10 + (i * 7) % 50;
    // In a Huffman stream of flavour 5 only the even frames use Huffman codes; the switching shows
    // that model updates carry over from one coder to the other.
    o.huffman = s.huffman && (i % 2 == 0 || s.flavour != 5);
    o.modelUpdateChance = s.flavour == 5 ? 60 : 0;
    o.orderUpdate = s.flavour == 5 && i % 3 == 1;
    o.mbTypePreset = s.flavour == 5;
    o.mbTypeDeltas = s.flavour == 5 && i % 2 == 1;
    o.vectorUpdates = s.flavour == 5;
    if (s.flavour == 1) {
        o.goldenRefresh = i % 3 == 1;
        // The index is the macroblock type. Golden types 5, 6, 8 and 9 hold 12 of the 19 weight
        // units, and the four-vector type 7 is left out.
        const int32_t weights[10] = { 2, 1, 2, 1, 1, 3, 3, 0, 3, 3 };
        std::memcpy(o.typeWeights, weights, sizeof weights);
    } else if (s.flavour == 2) {
        // Here type 7 holds 6 of the 12 weight units and the golden types have none.
        const int32_t weights[10] = { 1, 1, 2, 1, 1, 0, 0, 6, 0, 0 };
        std::memcpy(o.typeWeights, weights, sizeof weights);
    } else if (s.flavour == 3) {
        o.edgeVectors = true;
        o.maxDelta = 255;
    }
    if (s.flavour == 4) {
        // The settings cycle with different periods, 2 for the loop filter, 3 for the filter mode
        // and 4 for the vector exponent, so that neighbouring frames meet different combinations.
        o.loopFilter = i % 2 ? 2 : 3;
        o.setFilter = true;
        o.filterMode = i % 3;
        o.varianceThreshold = i % 2 ? 0 : 20;
        o.maxVectorExponent = i % 4;
        o.filterSelect = i % 16;
        // Must come after the general settings, since it replaces three of them: frame 0 would
        // otherwise get mode 0, threshold 20 and exponent 0.
        if (o.keyFrame) {
            o.filterMode = 2;
            o.varianceThreshold = 32;
            o.maxVectorExponent = 2;
        }
    }
    return o;
}

Vp6Frames oracleFrames(const OracleStream& s, uint32_t seed)
{
    // One writer produces the whole stream, as its state goes from frame to frame; calling it out
    // of order would give another stream.
    Vp6StreamWriter writer(s.mbColumns, s.mbRows, s.version, s.profile, s.separated, seed);
    Vp6Frames frames;
    for (int32_t i = 0; i < s.frames; ++i)
        frames.push_back(writer.frame(oracleOptions(s, i)));
    return frames;
}

class Vp6Oracle : public ::testing::TestWithParam<OracleStream> { };

TEST_P(Vp6Oracle, DecodesAsFfmpegDoes)
{
    const OracleStream& s = GetParam();
    // The seed depends on the flavour alone, so a failing stream can be produced again exactly.
    const Vp6Frames frames = oracleFrames(s, 7 + uint32_t(s.flavour));
    const auto flv = testing::vp6Flv(frames);
    const auto raw = testing::ffmpegOver(flv, ".flv", "", "-vsync 0 -f rawvideo -pix_fmt yuv420p", ".yuv");
    if (raw.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    auto decoder = Vp6Decoder::create();
    std::vector<uint8_t> ours;
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(decoder->decode(frames[i].data(), uint32_t(frames[i].size()))) << i;
        // A result of -1 means that no macroblock stopped the frame. The return value of decode()
        // does not show this.
        ASSERT_EQ(decoder->stoppedAt(), -1) << i;
        const auto picture = vp6PackedPicture(*decoder->output());
        ours.insert(ours.end(), picture.begin(), picture.end());
    }
    // Has to hold before the loop below, which indexes both buffers with the same offsets and
    // takes every frame to be of equal size.
    ASSERT_EQ(raw.size(), ours.size());
    const size_t frameBytes = ours.size() / frames.size();
    for (size_t i = 0; i < frames.size(); ++i) {
        size_t differing = 0;
        size_t first = 0;
        for (size_t k = i * frameBytes; k < (i + 1) * frameBytes; ++k) {
            // The increment runs only on a mismatch, and its old value is 0 just once, so first
            // keeps the earliest offset. In a 64 x 48 frame of 4608 bytes, an offset below 3072
            // lies in luma.
            if (raw[k] != ours[k] && !differing++)
                first = k - i * frameBytes;
        }
        ASSERT_EQ(differing, 0u) << s.name << " frame " << i << " first difference at " << first;
    }
}

// The values follow the field order of OracleStream: the first stream has 3 x 2 macroblocks,
// version 8, profile 0, separated data, no Huffman codes, and 3 frames of flavour 6. Names become
// test names, so they must be unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Streams, Vp6Oracle,
    ::testing::Values(OracleStream { "keyFrames", 3, 2, 8, 0, true, false, 3, 6 },
        OracleStream { "interBool", 4, 3, 8, 0, true, false, 6, 0 },
        OracleStream { "interHuffman", 4, 3, 8, 0, true, true, 6, 0 },
        OracleStream { "interleaved", 4, 3, 8, 3, false, false, 6, 0 },
        OracleStream { "golden", 5, 4, 8, 0, true, false, 8, 1 },
        OracleStream { "fourVector", 5, 4, 8, 0, true, true, 6, 2 },
        OracleStream { "borders", 4, 3, 8, 3, true, false, 8, 3 },
        OracleStream { "filters", 6, 4, 8, 3, true, false, 8, 4 },
        OracleStream { "filtersVersion7", 6, 4, 7, 3, false, false, 6, 4 },
        OracleStream { "modelUpdates", 4, 4, 8, 0, true, true, 8, 5 },
        OracleStream { "modelUpdatesInterleaved", 4, 4, 7, 3, false, false, 8, 5 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tapestry
