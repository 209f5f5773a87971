/*
 * Checks the value types and allocators that carry colour transforms, matrices and layer state
 * through a render pass. The colour tests build their input with transform(), which gives the four
 * lanes one multiplier and one offset, so a single sum predicts each lane. Multipliers are 8.8
 * fixed point, with 256 as one. Where two transforms are combined, the given or node transform
 * acts first and the inner or parent one after it, for matrices and colours alike. The pool tests
 * depend on the order of their allocations, because the expected addresses and block counts follow
 * from it.
 */
#include "runtime/render/raster/BlendLayerStack.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/FloatMatrix.h"
#include "runtime/render/raster/PlacedTransform.h"
#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/RasterBlockPool.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/render/raster/TempAlloc.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace tapestry {
namespace {

// Values go in as multiplier and offset pairs behind the kind word. That word starts as 0 and is
// right only after classify() has derived it from the pairs, so a later change to a pair needs
// another classify().
ColorTransform transform(int16_t multiplier, int16_t offset)
{
    ColorTransform t = { 0, multiplier, offset, multiplier, offset, multiplier, offset, multiplier, offset };
    t.classify();
    return t;
}

TEST(ColorTransform, KindFollowsTheValues)
{
    // The kind is a set of bits: a multiplier other than 256 sets one, an offset other than 0 sets
    // the other, and neither leaves the identity kind.
    EXPECT_EQ(transform(256, 0).flags, ColorTransform::kIdentity);
    EXPECT_EQ(transform(128, 0).flags, ColorTransform::kHasMultipliers);
    EXPECT_EQ(transform(256, -3).flags, ColorTransform::kHasOffsets);
    EXPECT_EQ(transform(-256, 5).flags, ColorTransform::kHasMultipliers | ColorTransform::kHasOffsets);
    ColorTransform alphaOnly = ColorTransform::identity();
    // One lane that differs is enough. Alpha at 255 is just under one (256), so the transform no
    // longer counts as the identity.
    alphaOnly.alphaMultiplier = 255;
    alphaOnly.classify();
    EXPECT_EQ(alphaOnly.flags, ColorTransform::kHasMultipliers);
}

TEST(ColorTransform, SpansAreTransformedAndClamped)
{
    // Lanes are given in the order blue, green, red, alpha, both for the input and for the
    // expected pixel.
    struct Case {
        const char* name;
        ColorTransform t;
        RGBI in, expected;
    };
    // Each lane becomes (lane * multiplier >> 8) + offset, and is clamped to 0..255 only at the
    // end. "Half" turns 255 into 32640 >> 8 = 127. "Double less 300" turns 255 into 510 - 300 =
    // 210; a clamp before the offset would give 255 - 300 and so 0. In the last case 1 + 32767
    // wraps to -32768 and clamps to 0, while 0 + 32767 fits and clamps to 255.
    const Case cases[] = {
        { "identity", transform(256, 0), RGBI::fromLanes(1, 2, 3, 4), RGBI::fromLanes(1, 2, 3, 4) },
        { "half", transform(128, 0), RGBI::fromLanes(255, 100, 3, 200), RGBI::fromLanes(127, 50, 1, 100) },
        { "half plus", transform(128, 10), RGBI::fromLanes(255, 100, 3, 200), RGBI::fromLanes(137, 60, 11, 110) },
        { "offset clamps high", transform(256, 100), RGBI::fromLanes(200, 0, 155, 156),
            RGBI::fromLanes(255, 100, 255, 255) },
        { "offset clamps low", transform(256, -100), RGBI::fromLanes(50, 100, 255, 0), RGBI::fromLanes(0, 0, 155, 0) },
        { "negative multiplier", transform(-256, 255), RGBI::fromLanes(0, 55, 255, 300),
            RGBI::fromLanes(255, 200, 0, 0) },
        { "double clamps", transform(512, 0), RGBI::fromLanes(200, 100, 0, 128), RGBI::fromLanes(255, 200, 0, 255) },
        { "double less 300", transform(512, -300), RGBI::fromLanes(200, 100, 255, 150),
            RGBI::fromLanes(100, 0, 210, 0) },
        // Results are 16-bit: 32767 * 255 >> 8 = 32639, plus 200 wraps below zero.
        { "wraps at 16 bits", transform(32767, 200), RGBI::fromLanes(255, 1, 0, 0), RGBI::fromLanes(0, 255, 200, 200) },
        { "offsets wrap at 16 bits", transform(256, 32767), RGBI::fromLanes(0, 1, 0, 0),
            RGBI::fromLanes(255, 0, 255, 255) },
    };
    for (const Case& c : cases) {
        // Two equal pixels show that the loop over the span goes past the first one and starts
        // afresh for the second.
        RGBI span[2] = { c.in, c.in };
        c.t.applyToColors(span, 2);
        for (const RGBI& p : span) {
            EXPECT_EQ(p.blue(), c.expected.blue()) << c.name;
            EXPECT_EQ(p.green(), c.expected.green()) << c.name;
            EXPECT_EQ(p.red(), c.expected.red()) << c.name;
            EXPECT_EQ(p.alpha(), c.expected.alpha()) << c.name;
        }
    }
}

TEST(ColorTransform, ConcatWithAnIdentityGivesTheOtherExactly)
{
    // A kind word that does not match the values shows that the transform is copied, not recomputed.
    ColorTransform t = transform(128, 10);
    t.flags = ColorTransform::kHasOffsets;
    const ColorTransform identity = ColorTransform::identity();
    for (bool identityFirst : { true, false }) {
        // The output starts with unrelated values, so a field that concat() failed to write would
        // show up in the comparison.
        ColorTransform out = transform(3, 3);
        if (identityFirst)
            ColorTransform::concat(identity, t, out);
        else
            ColorTransform::concat(t, identity, out);
        // Comparing bytes takes in the kind word too, which a recomputation from the values would
        // have replaced.
        EXPECT_EQ(std::memcmp(&out, &t, sizeof(ColorTransform)), 0) << identityFirst;
    }

    // In place: s's offsets are scaled by s's own multipliers before those change.
    ColorTransform s = transform(128, 10);
    const ColorTransform inner = transform(64, 40);
    ColorTransform expected;
    ColorTransform::concat(s, inner, expected);
    // The result must match concat() into a separate output. The offset has to be worked out while
    // the multiplier is still 128: 10 + (128 * 40 >> 8) = 30. With the new multiplier 32 it would
    // be 10 + 5 = 15.
    s.concatInPlace(inner);
    EXPECT_EQ(std::memcmp(&s, &expected, sizeof(ColorTransform)), 0);
    EXPECT_EQ(s.blueMultiplier, 32);
    EXPECT_EQ(s.blueOffset, 30); // 10 + (128 * 40) >> 8
}

TEST(PlacedTransform, CombineConcatenatesMatricesAndColourTransforms)
{
    PlacedTransform inner;
    inner.matrix.setScaleFixed(0x20000, 0x20000);
    inner.matrix.tx = 7;
    inner.colorTransform = transform(128, 10);
    // A value other than zero, so that the reset of extra by combine() can be seen.
    inner.extra = 99;
    MATRIX placement;
    placement.setFixedIdentity();
    placement.tx = 5;
    ColorTransform given = transform(128, 20);

    PlacedTransform out;
    // The order shows in the numbers. With placement first, tx is 5 * 2 + 7 = 17; with inner first
    // it would be 7 + 5 = 12. The colours follow the same order: the given offset 20 is halved by
    // inner's multiplier before inner's 10 is added, where the reverse would give 20 + 5 = 25.
    PlacedTransform::combine(out, inner, placement, &given);
    EXPECT_EQ(out.matrix._fixed.a, 0x20000);
    EXPECT_EQ(out.matrix.tx, 17); // placement first: 5 * 2 + 7
    EXPECT_EQ(out.colorTransform.redMultiplier, 64);
    EXPECT_EQ(out.colorTransform.redOffset, 20); // 10 + (128 * 20) >> 8
    EXPECT_EQ(out.colorTransform.flags, ColorTransform::kHasMultipliers | ColorTransform::kHasOffsets);
    EXPECT_EQ(out.extra, 0u);

    // With an identity inside, the given transform comes through with its own numbers, 128 and 20.
    inner.colorTransform = ColorTransform::identity();
    PlacedTransform::combine(out, inner, placement, &given);
    EXPECT_EQ(out.colorTransform.redOffset, 20);
    EXPECT_EQ(out.colorTransform.redMultiplier, 128);

    inner.colorTransform = transform(64, -4);
    // Without a given transform inner's own colours must survive, even though the output is the
    // same object. The matrix is still combined, so tx goes from 7 to 5 * 2 + 7.
    PlacedTransform::combine(inner, inner, placement, nullptr); // out aliases inner
    EXPECT_EQ(inner.colorTransform.greenMultiplier, 64);
    EXPECT_EQ(inner.colorTransform.greenOffset, -4);
    EXPECT_EQ(inner.matrix.tx, 17);
}

TEST(FloatMatrix, ConcatenationAndInversion)
{
    FloatMatrix inverse;
    // The elements are listed as a, b, c, d, tx, ty. Undoing the scale also divides the
    // translation: -10 / 2 and -20 / 4 both give -5.
    ASSERT_TRUE(FloatMatrix::invert({ 2, 0, 0, 4, 10, 20 }, inverse));
    EXPECT_EQ(inverse.a, 0.5f);
    EXPECT_EQ(inverse.b, 0.0f);
    EXPECT_EQ(inverse.c, 0.0f);
    EXPECT_EQ(inverse.d, 0.25f);
    EXPECT_EQ(inverse.tx, -5.0f);
    EXPECT_EQ(inverse.ty, -5.0f);

    // A quarter turn combined with a scale of 2. Its diagonal is zero but its determinant is 0 * 0
    // - 2 * -2 = 4, so it can be inverted, unlike a pure scale with a zero on the diagonal.
    const FloatMatrix m = { 0, 2, -2, 0, 3, 4 };
    ASSERT_TRUE(FloatMatrix::invert(m, inverse));
    FloatMatrix product = FloatMatrix::concat(m, inverse);
    EXPECT_FLOAT_EQ(product.a, 1.0f);
    EXPECT_FLOAT_EQ(product.b, 0.0f);
    EXPECT_FLOAT_EQ(product.d, 1.0f);
    EXPECT_FLOAT_EQ(product.tx, 0.0f);
    EXPECT_FLOAT_EQ(product.ty, 0.0f);

    // The translations are divided by the determinant once, as single floats.
    const FloatMatrix skewed = { 3, 3, 3, 1.7f, 123.4f, -56.7f };
    ASSERT_TRUE(FloatMatrix::invert(skewed, inverse));
    // The determinant is about -3.9 and not a power of two, so rounding matters. The exact
    // comparisons below hold only if invert() evaluates the same float expression; multiplying by
    // a reciprocal could change the last bit.
    const float det = 3 * 1.7f - 3 * 3;
    EXPECT_EQ(inverse.tx, -(1.7f * 123.4f - 3 * -56.7f) / det);
    EXPECT_EQ(inverse.ty, -(3 * -56.7f - 3 * 123.4f) / det);

    // The determinant is 1 * 4 - 2 * 2 = 0. A failed inversion still writes its output: the
    // identity replaces the result left there by the call before.
    EXPECT_FALSE(FloatMatrix::invert({ 1, 2, 2, 4, 5, 6 }, inverse));
    EXPECT_EQ(inverse.a, 1.0f);
    EXPECT_EQ(inverse.tx, 0.0f);
    // A scale with a zero on its diagonal is singular too: the identity, never infinities.
    for (const FloatMatrix& singular : { FloatMatrix { 0, 0, 0, 3, 7, 8 }, FloatMatrix { 2, 0, 0, 0, 7, 8 } }) {
        EXPECT_FALSE(FloatMatrix::invert(singular, inverse));
        EXPECT_EQ(inverse.a, 1.0f);
        EXPECT_EQ(inverse.d, 1.0f);
        EXPECT_EQ(inverse.tx, 0.0f);
        EXPECT_EQ(inverse.ty, 0.0f);
    }

    MATRIX fixed;
    // The scale is 16.16 fixed point, so 0x18000 is 1.5 and -0x8000 is -0.5. The translation is a
    // plain number here and is carried over undivided, -3 to -3.0.
    fixed.setScaleFixed(0x18000, -0x8000);
    fixed.tx = -3;
    FloatMatrix converted = FloatMatrix::fromMatrix(fixed);
    EXPECT_EQ(converted.a, 1.5f);
    EXPECT_EQ(converted.d, -0.5f);
    EXPECT_EQ(converted.tx, -3.0f);
}

TEST(TempAlloc, HandsOutRangesFromBlocksAndKeepsTheFirstOnReset)
{
    TempAlloc pool;
    // A new pool owns no block; the first one is taken by the first allocation.
    EXPECT_EQ(pool.blockCount(), 0);
    char* first = static_cast<char*>(pool.allocate(10));
    char* second = static_cast<char*>(pool.allocate(10));
    ASSERT_NE(first, nullptr);
    // Sizes are rounded up to the alignment, so the second range starts one alignment step after
    // the first rather than 10 bytes after it.
    EXPECT_EQ(second, first + TempAlloc::kAlignment);
    std::memset(first, 1, 10);
    void* big = pool.allocate(200000); // larger than a block: a block of its own
    ASSERT_NE(big, nullptr);
    std::memset(big, 2, 200000);
    EXPECT_EQ(pool.blockCount(), 2);
    // The count of 3 shows that the pool moves on to a new block and does not go back to the
    // first, from which only two small ranges were taken.
    void* after = pool.allocate(16); // the big block has no room left
    EXPECT_EQ(pool.blockCount(), 3);
    EXPECT_NE(after, nullptr);

    // A reset ends the life of all the ranges handed out. The block that stays is the first one,
    // so the next allocation gives the very first address again.
    pool.reset();
    EXPECT_EQ(pool.blockCount(), 1);
    EXPECT_EQ(pool.allocate(10), first);
}

TEST(TempAlloc, GivesNullOnceTheBlockTableIsUsedUp)
{
    TempAlloc pool;
    // Each request fills a whole block and so uses up one entry of the block table.
    for (int i = 0; i < TempAlloc::kMaxBlocks; ++i)
        ASSERT_NE(pool.allocate(TempAlloc::kBlockSize), nullptr) << i;
    // Running out is reported by a null pointer even for a single byte, so callers have to test
    // the result. A reset makes the table usable again.
    EXPECT_EQ(pool.allocate(1), nullptr);
    pool.reset();
    EXPECT_NE(pool.allocate(1), nullptr);
}

// Records come one after the other from blocks of the given count (the size rounded up to 16 bytes);
// a rewind hands out the same records again from the first block without new blocks, a reset keeps
// the first block only.
TEST(RasterBlockPool, HandsOutRecordsBlockByBlockAndReusesThemAfterARewind)
{
    // Three records to a block; 40 bytes round up to 48, the next multiple of 16.
    RasterBlockPool pool(3, 40);
    EXPECT_EQ(pool.recordSize(), 48u);
    EXPECT_EQ(pool.blockCount(), 0);
    std::vector<uint8_t*> records;
    // Seven records at three to a block fill two blocks and start a third.
    for (int i = 0; i < 7; ++i) {
        records.push_back(static_cast<uint8_t*>(pool.allocate()));
        ASSERT_NE(records.back(), nullptr) << i;
        // Fills the rounded size and not just the 40 bytes asked for, so the check of byte 47
        // finds any overlap between neighbours.
        std::memset(records.back(), i, 48);
    }
    EXPECT_EQ(pool.blockCount(), 3);
    for (int i = 0; i < 7; ++i) {
        // Records 0, 3 and 6 begin a block, and blocks may lie anywhere in memory, so only the
        // others have a fixed distance from the one before.
        if (i % 3) {
            EXPECT_EQ(records[i], records[i - 1] + 48) << i;
        }
        EXPECT_EQ(records[i][47], i) << "records overlap at " << i;
    }
    EXPECT_EQ(std::set<uint8_t*>(records.begin(), records.end()).size(), 7u);

    pool.rewind();
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(pool.allocate(), records[i]) << i;
    EXPECT_EQ(pool.blockCount(), 3);

    // The one block kept gives three records. The fourth request after the reset needs a new
    // block, which brings the count to 2.
    pool.reset();
    EXPECT_EQ(pool.blockCount(), 1);
    EXPECT_EQ(pool.allocate(), records[0]);
    EXPECT_NE(pool.allocate(), nullptr);
    EXPECT_NE(pool.allocate(), nullptr);
    EXPECT_NE(pool.allocate(), nullptr);
    EXPECT_EQ(pool.blockCount(), 2);
}

// Several records taken as one lie one after the other within a block: a block whose rest cannot
// hold them is left for the next one, single records keep filling the rest after them, and every
// block starts on a 64-byte line.
TEST(RasterBlockPool, HandsOutSeveralRecordsAsOneWithinABlock)
{
    // Five records of 16 bytes make a block of 80 bytes.
    RasterBlockPool pool(5, 16);
    struct Take {
        int32_t count;
        int32_t block; // the block the records must come from
        int32_t at; // their first record's index in it
    };
    // After 3 + 1 records, block 0 has one left, too few for the two wanted next, which open block
    // 1. The three left there cannot hold five, so those fill block 2. The last single record
    // opens block 3, and the four after it just fit.
    const Take takes[] = { { 3, 0, 0 }, { 1, 0, 3 }, { 2, 1, 0 }, { 5, 2, 0 }, { 1, 3, 0 }, { 4, 3, 1 } };
    std::vector<uint8_t*> starts;
    std::vector<uint8_t*> blocks;
    for (const Take& t : takes) {
        auto* records = static_cast<uint8_t*>(pool.allocate(t.count));
        ASSERT_NE(records, nullptr) << t.count;
        // Index 0 marks the first take from a block, and its address becomes the base against
        // which later takes from that block are measured.
        if (t.at == 0) {
            ASSERT_EQ(static_cast<int32_t>(blocks.size()), t.block);
            blocks.push_back(records);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(records) % 64, 0u) << "block " << t.block;
        }
        EXPECT_EQ(records, blocks[t.block] + 16 * t.at) << "block " << t.block << " at " << t.at;
        // Each take is filled with its own index, so a later take that overlapped its end would
        // change the last byte checked below.
        std::memset(records, static_cast<int>(starts.size()), 16 * static_cast<size_t>(t.count));
        starts.push_back(records);
    }
    EXPECT_EQ(pool.blockCount(), 4);
    for (size_t i = 0; i < starts.size(); ++i)
        EXPECT_EQ(starts[i][16 * takes[i].count - 1], static_cast<uint8_t>(i)) << "records overlap at " << i;

    // After the rewind the same blocks are divided anew: four records and then one fill block 0,
    // the single one at 4 * 16 = 64 bytes, and the next comes from block 1.
    pool.rewind();
    EXPECT_EQ(pool.allocate(4), blocks[0]);
    EXPECT_EQ(pool.allocate(), blocks[0] + 64);
    EXPECT_EQ(pool.allocate(), blocks[1]);
}

TEST(BlendLayerStack, CopiesClampTheDepthAndOwnTheirColourTransforms)
{
    BlendLayerStack source;
    // More than the copy will take over: it reports a depth of 24, so layer 23 is the last one and
    // is used below to show that it is still copied.
    source.setDepth(30);
    source.setFlag(3);
    source.setBlendMode(0, 2);
    source.setLayerValue(23, 77);
    // Only the address matters. The copy holds the same shader pointer, while colour transforms
    // are duplicated.
    int shader;
    source.setShader(1, &shader);
    ColorTransform half = transform(128, 0);
    source.setColorTransform(0, &half, nullptr);
    source.setColorTransform(5, &half, nullptr);

    BlendLayerStack copy;
    ColorTransform other = transform(256, 9);
    copy.setColorTransform(7, &other, nullptr); // released: the source has none there
    copy.copyFrom(source, nullptr);
    EXPECT_EQ(copy.depth(), 24);
    EXPECT_EQ(copy.flag(), 3);
    EXPECT_EQ(copy.blendMode(0), 2);
    EXPECT_EQ(copy.layerValue(23), 77);
    EXPECT_EQ(copy.shader(1), &shader);
    ASSERT_NE(copy.colorTransform(0), nullptr);
    EXPECT_NE(copy.colorTransform(0), source.colorTransform(0));
    EXPECT_EQ(copy.colorTransform(0)->transform.redMultiplier, 128);
    EXPECT_EQ(copy.colorTransform(0)->table, nullptr);
    EXPECT_EQ(copy.colorTransform(7), nullptr);

    // An empty source only resets the depth.
    BlendLayerStack empty;
    // Entry 0 is still there afterwards, so a depth of 0 does not mean that a stack holds no
    // colour transforms.
    copy.copyFrom(empty, nullptr);
    EXPECT_EQ(copy.depth(), 0);
    EXPECT_NE(copy.colorTransform(0), nullptr);

    // Entries from a render pass's allocator come from its blocks.
    TempAlloc pool;
    // Declared after the pool and so destroyed before it, because pass still refers to an entry in
    // the pool's block when the test ends.
    BlendLayerStack pass;
    pass.copyFrom(source, &pool);
    EXPECT_EQ(pool.blockCount(), 1);
    ASSERT_NE(pass.colorTransform(5), nullptr);
    // Clearing an entry is given the same allocator that supplied it.
    pass.setColorTransform(5, nullptr, &pool);
    EXPECT_EQ(pass.colorTransform(5), nullptr);
}

TEST(RenderContext, ConcatPutsTheNodeFirstAndCopiesAreDeep)
{
    RenderContext parent;
    EXPECT_TRUE(parent.matrix.isIdentity());
    EXPECT_TRUE(parent.colorTransform.isIdentity());
    EXPECT_EQ(parent.blendStack.depth(), 0);

    parent.matrix.setScaleFixed(0x20000, 0x20000);
    parent.colorTransform = transform(128, 10);
    parent.blendStack.setDepth(2);
    parent.blendStack.setBlendMode(1, 3);
    ColorTransform half = transform(128, 0);
    parent.blendStack.setColorTransform(1, &half, nullptr);

    // The child needs colour transform entries of its own, so that changing or destroying one
    // context leaves the other's intact.
    RenderContext child(parent);
    ASSERT_NE(child.blendStack.colorTransform(1), nullptr);
    EXPECT_NE(child.blendStack.colorTransform(1), parent.blendStack.colorTransform(1));
    EXPECT_EQ(child.blendStack.blendMode(1), 3);

    MATRIX node;
    node.setFixedIdentity();
    node.tx = 5;
    ColorTransform nodeTransform = transform(128, 20);
    // Here tx is 5 * 2 + 0 = 10, and the red offset is 10 + (128 * 20 >> 8) = 20. Only the child
    // changes.
    child.concat(node, &nodeTransform);
    EXPECT_EQ(child.matrix.tx, 10); // the node's translation, then the parent's scale
    EXPECT_EQ(child.colorTransform.redMultiplier, 64);
    EXPECT_EQ(child.colorTransform.redOffset, 20); // the parent's applied after the node's
    EXPECT_EQ(parent.matrix.tx, 0);
    EXPECT_EQ(parent.colorTransform.redMultiplier, 128);

    // The matrix is concatenated again even without a colour transform: 5 * 2 + 10 = 20.
    child.concat(node, nullptr); // no colour transform: the colours stay
    EXPECT_EQ(child.matrix.tx, 20);
    EXPECT_EQ(child.colorTransform.redMultiplier, 64);

    RenderContext assigned;
    // Assignment has to copy as deeply as the copy constructor does.
    assigned = child;
    EXPECT_EQ(assigned.matrix.tx, 20);
    ASSERT_NE(assigned.blendStack.colorTransform(1), nullptr);
    EXPECT_NE(assigned.blendStack.colorTransform(1), child.blendStack.colorTransform(1));
    EXPECT_EQ(assigned.blendStack.colorTransform(1)->transform.redMultiplier, 128);
}

TEST(BlendStack, ReleaseFreesTheLevelsBelowTheDepthAndKeepsTheDepth)
{
    BlendStack stack;
    ColorTransform half = transform(128, 0);
    int shader;
    stack.setDepth(2);
    stack.setBlendMode(1, 15);
    stack.setShader(1, &shader);
    stack.setColorTransform(0, &half, nullptr);
    stack.setColorTransform(1, &half, nullptr);
    stack.setColorTransform(2, &half, nullptr); // above the depth: left alone
    // The blend mode of a released level stays, but its shader pointer is cleared. The shader here
    // is a local variable, so release() may only forget it and must not free it.
    stack.release();
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(stack.blendMode(1), 15);
    EXPECT_EQ(stack.colorTransform(0), nullptr);
    EXPECT_EQ(stack.colorTransform(1), nullptr);
    EXPECT_EQ(stack.shader(1), nullptr);
    EXPECT_NE(stack.colorTransform(2), nullptr);

    // A copy made from a render pass's blocks is released without freeing them.
    TempAlloc pool;
    // The release above emptied level 0, so it gets an entry again for the copies to duplicate.
    stack.setColorTransform(0, &half, nullptr);
    RenderContext context;
    context.blendStack.copyFrom(stack, nullptr);
    // The context holds entries made without a pool, while this copy takes its own from the pool,
    // as the block count shows.
    RenderContext passCopy(context, &pool);
    EXPECT_EQ(pool.blockCount(), 1);
    passCopy.blendStack.release();
    EXPECT_EQ(passCopy.blendStack.colorTransform(0), nullptr);
}

} // namespace
} // namespace tapestry
