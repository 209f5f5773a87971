/*
 * Checks ShapeRecordDecoder against tag bodies built in memory, some through the ShapeRecords
 * writer and some byte by byte where the exact bits matter. A finished body goes to DecodedShapes,
 * which keeps the bytes and runs a parser over them; the tests then inspect the fills, edges and
 * tessellators of the resulting paths. The morph test sets up its own parser, since it must step
 * over the tag's header and decode through a recorder.
 */
#include "runtime/display/ShapeRecordDecoder.h"

#include "runtime/movie/ShapeParser.h"
#include "runtime/render/gpu/GPUShapePath.h"
#include "runtime/render/gpu/MorphShape.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tapestry {
namespace {

using moviefile::FillStyle;
using moviefile::ShapeRecords;
using moviefile::TagBody;
using testing::TestRasterHost;

MATRIX identityMatrix()
{
    MATRIX m {};
    m.setFixedIdentity();
    return m;
}

struct DecodedShapes {
    explicit DecodedShapes(std::vector<uint8_t> data)
        : bytes(std::move(data))
        , parser(&host, nullptr, nullptr, bytes.data(), 0, int32_t(bytes.size()), identityMatrix())
    {
        // The hand-written bodies store four bytes for a colour. Read as three, the alpha byte
        // would be taken for the next field and everything after it would shift.
        parser.rgbaColours = true;
    }
    std::unique_ptr<ShapeGroup> decode(bool lineStyle2 = false)
    {
        return ShapeRecordDecoder(parser).decodeShapes(builder, lineStyle2, false);
    }
    // The cast and the index are unchecked, so callers assert the group first.
    static const GPUShapePath& shape(const ShapeGroup& group, size_t i)
    {
        return *static_cast<const GPUShapePath*>(group.shapes()[i]);
    }

    // Members are initialised in declaration order: the parser takes the host's address and
    // bytes.data(), so both must stay above it.
    TestRasterHost host;
    std::vector<uint8_t> bytes;
    ShapeParser parser;
    ShapePathBuilder builder;
};

std::vector<uint8_t> take(TagBody& body)
{
    body.flush();
    return body.take();
}

// The four deltas add up to zero, so the pen ends where it started. The caller sets the start and
// the fill with a style change beforehand.
void squareEdges(ShapeRecords& w, int32_t size)
{
    w.straightEdge(size, 0);
    w.straightEdge(0, size);
    w.straightEdge(-size, 0);
    w.straightEdge(0, -size);
}

// A null paint gives 0, which matches no expected colour because those all have alpha 0xff; a
// missing fill fails the comparison instead of crashing. Use it for solid paints only.
uint32_t colourOf(const Paint* paint) { return paint ? static_cast<const ColorPaint*>(paint)->color : 0; }

TEST(ShapeRecordDecoding, NewStylesStartAGroupFromTheMovedPen)
{
    TagBody body;
    ShapeRecords w(body, 3);
    w.styles({ FillStyle::solid(0xffff0000u) }, {});
    w.styleChange({ .moveTo = std::make_pair(0, 0), .fill0 = 1u });
    squareEdges(w, 100);
    const std::vector<FillStyle> second = { FillStyle::solid(0xff00ff00u), FillStyle::solid(0xff0000ffu) };
    const std::vector<moviefile::LineStyle> noLines;
    // Fill 1 is red in the first array and green in this one, so the colour read back tells which
    // array the index was resolved against.
    w.styleChange({ .moveTo = std::make_pair(500, 600), .fill0 = 1u, .newFills = &second, .newLines = &noLines });
    squareEdges(w, 50);
    w.end();
    DecodedShapes d(take(body));
    auto group = d.decode();
    ASSERT_TRUE(group);
    ASSERT_EQ(group->shapes().size(), 2u);
    const GPUShapePath& first = DecodedShapes::shape(*group, 0);
    const GPUShapePath& next = DecodedShapes::shape(*group, 1);
    EXPECT_EQ(first.edges().size(), 4u);
    EXPECT_EQ(colourOf(first.fillStyle(1)), 0xffff0000u);
    // Two fills are defined but only the first is selected, so the blue one gets no tessellator.
    ASSERT_EQ(next.tessellators().size(), 1u);
    EXPECT_EQ(next.tessellators()[0]->fillId(), 1);
    EXPECT_EQ(colourOf(next.fillStyle(1)), 0xff00ff00u) << "the selection names the new array's fill";
    // Looking at x0 alone is enough for the left: that side is vertical, so its x0 is 500
    // whichever way it runs.
    int32_t left = INT32_MAX, top = INT32_MAX;
    for (const PathEdge& e : next.edges()) {
        left = std::min(left, e.x0);
        top = std::min({ top, e.y0, e.y1 });
    }
    EXPECT_EQ(left, 500);
    EXPECT_EQ(top, 600);
    EXPECT_GT(group->size(), 0u) << "the group is charged its shapes";
}

TEST(ShapeRecordDecoding, StyleArraysAndTheirFills)
{
    // 255 then 0x0140: 320 solid fills; no lines; fill bits 9, line bits 0; the end record.
    TagBody body;
    body.u8(255).u16(0x0140);
    // Style numbers start at 1, so fill 320 is written at i = 319 (0x13f) and has the colour
    // 0xff00013f. Slot 0 comes on top, making the count 321.
    for (int i = 0; i < 320; ++i)
        body.u8(0x00).rgba(0xff000000u | uint32_t(i));
    body.u8(0).u8(0x90).u8(0);
    DecodedShapes d(take(body));
    auto group = d.decode();
    ASSERT_TRUE(group);
    EXPECT_EQ(DecodedShapes::shape(*group, 0).fillStyleCount(), 321);
    EXPECT_EQ(colourOf(DecodedShapes::shape(*group, 0).fillStyle(320)), 0xff00013fu);

    // A focal gradient with its point at 0x0100, and a bitmap fill naming no character.
    TagBody fills;
    fills.u8(2);
    fills.u8(0x13).u8(0x00).u8(0x02).u8(0).rgba(0xff000000u).u8(255).rgba(0xffffffffu).s16(0x0100);
    fills.u8(0x41).u16(77).u8(0x00);
    fills.u8(0).u8(0x20).u8(0);
    DecodedShapes f(take(fills));
    auto styled = f.decode();
    ASSERT_TRUE(styled);
    const GPUShapePath& shape = DecodedShapes::shape(*styled, 0);
    ASSERT_EQ(shape.fillStyle(1)->kind, Paint::kGradient);
    // 0x0100 is 1.0 in 8.8 fixed point; the expected value is held just inside the rim, 250 / 256
    // = 0.9765625.
    EXPECT_FLOAT_EQ(static_cast<const GradientPaint*>(shape.fillStyle(1))->focalRatio, 0.9765625f);
    EXPECT_EQ(colourOf(shape.fillStyle(2)), 0xffff0000u) << "a missing bitmap is opaque red";

    // An unknown fill type fails the definition.
    TagBody unknown;
    unknown.u8(1).u8(0x05).u8(0).u8(0x10).u8(0);
    DecodedShapes u(take(unknown));
    EXPECT_FALSE(u.decode());
}

TEST(ShapeRecordDecoding, CutRecordsKeepWhatWasDecodedAndZeroBitsDrawNothing)
{
    TagBody body;
    ShapeRecords w(body, 3);
    w.styles({ FillStyle::solid(0xffff0000u) }, {});
    w.styleChange({ .moveTo = std::make_pair(0, 0), .fill0 = 1u });
    squareEdges(w, 1000);
    w.end();
    std::vector<uint8_t> whole = take(body);
    // Three bytes are 24 bits, more than the six-bit end record and its padding, so the cut
    // reaches into the edges. How many survive depends on the bit packing, hence a lower bound
    // below.
    whole.resize(whole.size() - 3);
    DecodedShapes cut(whole);
    auto group = cut.decode();
    ASSERT_TRUE(group);
    EXPECT_GE(DecodedShapes::shape(*group, 0).edges().size(), 2u);

    // No fill bits and no line bits: the pen moves, nothing is drawn.
    TagBody bare;
    ShapeRecords b(bare, 3);
    b.styles({}, {});
    b.styleChange({ .moveTo = std::make_pair(10, 10) });
    squareEdges(b, 100);
    b.end();
    DecodedShapes z(take(bare));
    auto empty = z.decode();
    ASSERT_TRUE(empty);
    // Unlike the unknown fill type, this still yields a group with a path at index 0; only the
    // path is empty.
    EXPECT_TRUE(DecodedShapes::shape(*empty, 0).isEmpty());
}

TEST(ShapeRecordDecoding, MorphsRecordBothEndsAndMissingBitmapsAreBlue)
{
    const std::vector<moviefile::MorphFillStyle> fills
        = { { FillStyle::solid(0xff000000u), FillStyle::solid(0xffffffffu) },
              { FillStyle::bitmap(0x41, 9, identityMatrix()), FillStyle::bitmap(0x41, 9, identityMatrix()) } };
    // The size is captured by value because the returned writer outlives this call.
    auto edges = [](int32_t size) {
        return [size](ShapeRecords& w) {
            w.styleChange({ .moveTo = std::make_pair(0, 0), .fill0 = 1u });
            squareEdges(w, size);
            w.end();
        };
    };
    std::vector<uint8_t> data = moviefile::morphShapeBody(
        1, SRECT { 0, 100, 0, 100 }, SRECT { 0, 300, 0, 300 }, 1, fills, {}, edges(100), edges(300));
    TestRasterHost host;
    ShapeParser parser(&host, nullptr, nullptr, data.data(), 0, int32_t(data.size()), identityMatrix());
    parser.rgbaColours = true;
    // Steps over the character id and the start and end bounds, in that order, to where
    // decodeMorph begins. The bounds are not used, so the second read may overwrite the first.
    parser.readU16();
    SRECT bounds;
    parser.readRect(bounds);
    parser.readRect(bounds);
    ShapePathBuilder builder;
    MorphPathRecorder recorder(&builder);
    auto group = ShapeRecordDecoder(parser).decodeMorph(recorder, false, false);
    ASSERT_TRUE(group);
    MorphShape& morph = *group->shape();
    for (auto [ratio, right] : { std::pair { 0.0f, 100 }, std::pair { 1.0f, 300 } }) {
        ASSERT_TRUE(morph.prepare(ratio));
        int32_t x = 0;
        // The right side is vertical, so the largest x1 is the square's size at that end: 100 at
        // ratio 0, 300 at ratio 1.
        for (const PathEdge& e : morph.path()->edges())
            x = std::max(x, e.x1);
        EXPECT_EQ(x, right) << ratio;
    }
    // The loop left the morph prepared at ratio 1, so fill 1 shows its end colour, white, and not
    // the black it starts from.
    EXPECT_EQ(colourOf(morph.path()->fillStyle(1)), 0xffffffffu);
    EXPECT_EQ(colourOf(morph.path()->fillStyle(2)), 0xff0000ffu) << "a missing morph bitmap is opaque blue";
}

} // namespace
} // namespace tapestry
