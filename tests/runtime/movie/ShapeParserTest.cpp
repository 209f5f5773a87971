/*
 * Checks the way from shape bytes to raster edges in stages: style tables, shape records, the edge
 * builder alone, then whole shapes, morphs and bitmap fills. A test writes styles and records into
 * a byte buffer, puts a parser on a copy of it and compares the parser's fields or the edges that
 * come out. The style tables have to be read before the records, since they set how many bits a
 * style index takes and which fills exist; the build calls do that reading themselves. Built edges
 * arrive as a linked list behind a head pointer, which the tests copy into a vector to count and
 * compare.
 */
#include "runtime/movie/ShapeParser.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/REdgeBuilder.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/StrokeOutliner.h"
#include "tests/runtime/movie/LoadedMovie.h"
#include "tests/runtime/movie/MovieTestPlayer.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

using moviefile::FillStyle;
using moviefile::LineStyle;
using moviefile::MorphFillStyle;
using moviefile::MorphLineStyle;
using moviefile::ShapeRecords;
using moviefile::TagBody;
using testing::TestRasterHost;

// With this matrix coordinates come out of the parser as they were written, so expected values can
// be read straight off the records.
MATRIX identity()
{
    MATRIX m;
    m.setFixedIdentity();
    return m;
}

// Flushes the body in place before copying it. The body stays usable, so one test can make several
// parsers from it, as the strict and the lenient one below.
std::vector<uint8_t> flushed(TagBody& body)
{
    body.flush();
    return std::vector<uint8_t>(body.data(), body.data() + body.size());
}

// A parser over a copy of the body, freeing its fills at the end.
struct Parsed {
    Parsed(TestRasterHost& host, TagBody& body, const MATRIX& matrix = identity())
        : Parsed(host, flushed(body), matrix)
    {
    }
    // The parser gets a raw pointer into bytes, not into the argument, which has been moved from
    // by then. It also gets no movie, so a bitmap fill has nowhere to look up its character.
    Parsed(TestRasterHost& host, std::vector<uint8_t> data, const MATRIX& matrix = identity())
        : bytes(std::move(data))
        , parser(&host, nullptr, nullptr, bytes.data(), 0, static_cast<int32_t>(bytes.size()), matrix)
    {
    }
    // Has to stay declared before parser: members are initialised in this order, and the parser's
    // constructor takes this vector's address and size. It is also destroyed after the parser.
    std::vector<uint8_t> bytes;
    ShapeParser parser;
};

// Copies the edges in list order, head first; a null head gives an empty vector. The copies stay
// good when a test sets its head back to null, but their next pointers still lead to the original
// edges.
std::vector<REdge> chain(REdge* head)
{
    std::vector<REdge> out;
    for (REdge* e = head; e; e = e->next)
        out.push_back(*e);
    return out;
}

// The escape count has a floor: 0xff followed by 10 still stands for max(10, 255) = 255 fills, so
// the body must supply 255 of them, or the line count would be read out of fill data.
TEST(ShapeStyles, ExtendedFillCountsAndBigLineTables)
{
    TestRasterHost host;
    // 0xff then 10 reads at least 255 fills; then 300 reads 300; one-byte line count 200.
    for (int32_t announced : { 10, 300 }) {
        TagBody body;
        int32_t expected = std::max(announced, 255);
        body.u8(0xff).u16(static_cast<uint16_t>(announced));
        for (int32_t i = 0; i < expected; ++i)
            body.u8(0).rgb(0x102030);
        body.u8(200);
        for (int32_t i = 0; i < 200; ++i)
            body.u16(40).rgb(0x000000);
        // Two four-bit index widths, 8 for fills and 8 for lines. The parser takes them from this
        // byte and not from the counts, so they are 8 with 300 fills as well.
        body.u8(0x88);
        Parsed p(host, body);
        ASSERT_EQ(1, p.parser.readStyleTables()) << announced;
        EXPECT_EQ(expected, p.parser.fillCount);
        EXPECT_EQ(200, p.parser.lineCount);
        EXPECT_EQ(40, p.parser.lineAt(200).width);
        EXPECT_NE(nullptr, p.parser.fillAt(expected));
        // In the first table a fill's order equals its index. A later table goes on counting, as
        // NewStylesMidShapeNumberFillsOnwards shows.
        EXPECT_EQ(uint32_t(expected), p.parser.fillAt(expected)->order);
        EXPECT_EQ(8, p.parser.fillBits);
        EXPECT_EQ(8, p.parser.lineBits);
    }
}

TEST(ShapeStyles, SolidGradientAndBitmapFills)
{
    TestRasterHost host;
    TagBody body;
    ShapeRecords writer(body, 4);
    LineStyle miter;
    miter.flags = 0x20;
    miter.miterLimit = 0x80;
    MATRIX m = identity();
    writer.styles({ FillStyle::solid(0x80ff0000), FillStyle::solid(0xff00ff00),
                      FillStyle::gradient(0x12, m, { { 0, 0xff000000 }, { 255, 0xffffffff } }, 0x4),
                      FillStyle::bitmap(0x41, 77, m) },
        { miter });
    Parsed p(host, body);
    // Both options must be set before the tables are read, because they decide the byte layout:
    // version 4 colours carry alpha, and its line styles have the longer form with flags and a
    // miter limit. With the wrong layout everything after the first colour would be misread.
    p.parser.rgbaColours = true;
    p.parser.lineStyleKind = ShapeParser::kLineStyle2;
    ASSERT_EQ(1, p.parser.readStyleTables());
    RColor* translucent = p.parser.fillAt(1);
    EXPECT_EQ(128u, translucent->current.red()); // 255 * 129 >> 8
    EXPECT_EQ(128u, translucent->current.alpha());
    // The blend mode follows the alpha: 1 for the translucent fill, 0 for the opaque one.
    EXPECT_EQ(1, translucent->blendMode);
    EXPECT_EQ(0, p.parser.fillAt(2)->blendMode);
    EXPECT_EQ(255u, p.parser.fillAt(2)->current.green());
    // A radial gradient with reflect spread paints as a focal one at 0.
    ASSERT_EQ(RColor::kGradient, p.parser.fillAt(3)->type);
    EXPECT_EQ(GradientFill::kFocalRadial, p.parser.fillAt(3)->gradientData()->kind);
    EXPECT_EQ(0, p.parser.fillAt(3)->gradientData()->focal);
    // A bitmap fill without its bitmap keeps opaque blue.
    EXPECT_EQ(RColor::kSolid, p.parser.fillAt(4)->type);
    // No movie was given to the parser, so character 77 cannot be found. The fill stays solid, and
    // the table is still read to its end.
    EXPECT_EQ(255u, p.parser.fillAt(4)->current.blue());
    EXPECT_EQ(0u, p.parser.fillAt(4)->current.red());
    // Written as 0x80 above and expected as 0x100, so the stored limit is not simply the number in
    // the file.
    EXPECT_EQ(0x100, p.parser.lineAt(1).miterLimit);
}

// Tries every length from nothing up to one byte short of the full tables. Even the cut that loses
// just the last byte, the one with the index widths, has to return 0 and set overrun.
TEST(ShapeStyles, CutOrUnknownDataOverruns)
{
    TestRasterHost host;
    TagBody body;
    ShapeRecords writer(body, 3);
    writer.styles({ FillStyle::solid(0xffff0000), FillStyle::gradient(0x10, identity(), { { 0, 0xff000000 } }) }, {});
    std::vector<uint8_t> whole(body.data(), body.data() + body.size());
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        // The buffer keeps its full size and the parser is told of a smaller end, so it has to
        // stop by that end and not by where the memory runs out.
        ShapeParser parser(&host, nullptr, nullptr, whole.data(), 0, static_cast<int32_t>(cut), identity());
        parser.rgbaColours = true;
        EXPECT_EQ(0, parser.readStyleTables()) << cut;
        EXPECT_TRUE(parser.overrun()) << cut;
    }
    // An unknown fill type.
    const uint8_t unknown[] = { 1, 0x05, 0, 0 };
    ShapeParser parser(&host, nullptr, nullptr, unknown, 0, sizeof unknown, identity());
    EXPECT_EQ(0, parser.readStyleTables());
    EXPECT_TRUE(parser.overrun());
    // A start outside the data asks for an abort.
    ShapeParser outside(&host, nullptr, nullptr, unknown, 10, sizeof unknown, identity());
    // The constructor alone raises this, as nothing is read from the parser. The count of exactly
    // 1 also says that none of the cut tables above asked for an abort: running out of data is an
    // overrun, a bad start is an abort.
    EXPECT_EQ(1, host.aborts);
}

TEST(ShapeRecordsReader, EdgesMovesAndStyleIndices)
{
    TestRasterHost host;
    TagBody body;
    ShapeRecords writer(body, 2);
    writer.styles({ FillStyle::solid(0xffff0000), FillStyle::solid(0xff0000ff) }, {});
    writer.styleChange({ .moveTo = std::make_pair(10, 20), .fill0 = 2u });
    writer.straightEdge(100, 0);
    writer.curvedEdge(10, 10, -10, 10);
    // Index 3 can be written although there are two fills, because two fills need a two-bit index
    // and two bits reach up to 3.
    writer.styleChange({ .fill1 = 3u });
    writer.end();
    Parsed p(host, body);
    ASSERT_EQ(1, p.parser.readStyleTables());
    ShapeEdge e {};
    // The return value holds the flags of a style change, and 0 means that an edge was read into
    // e. A move gives no edge of its own; its point shows up as the anchor of the next one.
    EXPECT_EQ(ShapeParser::kMoveTo | ShapeParser::kFillStyle0, p.parser.readShapeRecord(e, nullptr));
    EXPECT_EQ(2, p.parser.fillStyle0);
    ASSERT_EQ(0, p.parser.readShapeRecord(e, nullptr));
    EXPECT_EQ(10, e.anchor.x);
    EXPECT_EQ(20, e.anchor.y);
    EXPECT_EQ(110, e.end.x);
    EXPECT_EQ(20, e.end.y);
    // A straight edge gets the midpoint as its control point, (10 + 110) / 2 = 60, so lines and
    // curves can go through the same code.
    EXPECT_EQ(60, e.control.x);
    EXPECT_EQ(20, e.control.y);
    EXPECT_EQ(1, e.isLine);
    ASSERT_EQ(0, p.parser.readShapeRecord(e, nullptr));
    EXPECT_EQ(110, e.anchor.x);
    EXPECT_EQ(20, e.anchor.y);
    // The deltas of a curve chain up: control = (110, 20) + (10, 10) = (120, 30), then end =
    // control + (-10, 10) = (110, 40).
    EXPECT_EQ(120, e.control.x);
    EXPECT_EQ(30, e.control.y);
    EXPECT_EQ(110, e.end.x);
    EXPECT_EQ(40, e.end.y);
    EXPECT_EQ(0, e.isLine);
    // Fill style 3 of 2 selects none and overruns, unless lenient.
    EXPECT_EQ(ShapeParser::kFillStyle1, p.parser.readShapeRecord(e, nullptr));
    EXPECT_EQ(0, p.parser.fillStyle1);
    EXPECT_TRUE(p.parser.overrun());

    Parsed lenient(host, body);
    lenient.parser.lenientIndices = true;
    ASSERT_EQ(1, lenient.parser.readStyleTables());
    // Passes over the move, the line and the curve, which were checked above, to reach the record
    // with the bad index.
    for (int i = 0; i < 3; ++i)
        lenient.parser.readShapeRecord(e, nullptr);
    EXPECT_EQ(ShapeParser::kFillStyle1, lenient.parser.readShapeRecord(e, nullptr));
    EXPECT_FALSE(lenient.parser.overrun());
    EXPECT_EQ(ShapeParser::kEndRecord, lenient.parser.readShapeRecord(e, nullptr));
}

// The starting point is the shape's origin put through the matrix, not a raw (0, 0): with tx = 5
// the edge (30, 40) runs from (5, 0) to (35, 40).
TEST(ShapeRecordsReader, AnEdgeBeforeAnyMoveStartsAtTheOrigin)
{
    TestRasterHost host;
    TagBody body;
    ShapeRecords writer(body, 1);
    // Empty tables still have to be written, since they stand before the first record and hold the
    // index widths.
    writer.styles({}, {});
    writer.straightEdge(30, 40);
    writer.end();
    MATRIX shifted = identity();
    shifted.tx = 5;
    Parsed p(host, body, shifted);
    ASSERT_EQ(1, p.parser.readStyleTables());
    ShapeEdge e {};
    ASSERT_EQ(0, p.parser.readShapeRecord(e, nullptr));
    EXPECT_EQ(5, e.anchor.x);
    EXPECT_EQ(0, e.anchor.y);
    EXPECT_EQ(35, e.end.x);
    EXPECT_EQ(40, e.end.y);
}

TEST(ShapeRecordsReader, NewStylesMidShapeNumberFillsOnwards)
{
    TestRasterHost host;
    TagBody body;
    ShapeRecords writer(body, 2);
    writer.styles({ FillStyle::solid(0xffff0000) }, { LineStyle {} });
    // Named vectors, because the style change takes their addresses.
    std::vector<FillStyle> fills { FillStyle::solid(0xff00ff00), FillStyle::solid(0xff0000ff) };
    std::vector<LineStyle> lines;
    writer.styleChange({ .fill0 = 1u, .newFills = &fills, .newLines = &lines });
    // Index 2 does not fit the one-bit width of the first table; this record is written and read
    // with the width of the two new fills.
    writer.styleChange({ .fill0 = 2u });
    writer.end();
    Parsed p(host, body);
    ASSERT_EQ(1, p.parser.readStyleTables());
    ShapeEdge e {};
    // The index in the record that brings the new styles is read with the old widths (1 fill).
    EXPECT_EQ(ShapeParser::kFillStyle0 | ShapeParser::kNewStyles, p.parser.readShapeRecord(e, nullptr));
    // The first table, with one fill and one line, used up two numbers. The new fills count on
    // from there, so the second of them has order 2 + 2 = 4, while fillAt still takes its index
    // within the new table.
    EXPECT_EQ(2, p.parser.fillBase);
    EXPECT_EQ(2, p.parser.fillCount);
    EXPECT_EQ(ShapeParser::kFillStyle0, p.parser.readShapeRecord(e, nullptr));
    ASSERT_NE(nullptr, p.parser.fillAt(2));
    EXPECT_EQ(255u, p.parser.fillAt(2)->current.blue());
    EXPECT_EQ(4u, p.parser.fillAt(2)->order);
    EXPECT_FALSE(p.parser.overrun());
}

TEST(MorphStyles, BlendsWidthsStopsAndColours)
{
    TestRasterHost host;
    TagBody body;
    ShapeRecords writer(body, 3);
    MATRIX m = identity();
    MorphFillStyle gradient { FillStyle::gradient(0x10, m, { { 0, 0xff000000 } }),
        FillStyle::gradient(0x10, m, { { 255, 0xffffffff } }) };
    MorphFillStyle solid { FillStyle::solid(0xffff0000), FillStyle::solid(0x800000ff) };
    MorphLineStyle line;
    line.startWidth = 20;
    line.endWidth = 60;
    writer.morphStyles({ gradient, solid }, { line });
    Parsed p(host, body);
    p.parser.rgbaColours = true;
    // 0x10000 is the end shape, so this is one half. It has to be set before the tables are read,
    // because the styles are blended while reading.
    p.parser.morphRatio = 0x8000;
    ASSERT_EQ(1, p.parser.readMorphStyleTables(body.size()));
    // 20 + (60 - 20) / 2 = 40.
    EXPECT_EQ(40, p.parser.lineAt(1).width);
    const GradientStops& stops = p.parser.fillAt(1)->gradientData()->gradient;
    EXPECT_EQ(128, stops.ratios[0]); // 127.5 rounded up
    EXPECT_EQ(0xff808080u, stops.colours[0]);
    RColor* mixed = p.parser.fillAt(2);
    // (0xff, 0, 0, 0xff) to (0, 0, 0xff, 0x80) at one half: alpha 0xc0, premultiplied.
    EXPECT_EQ(0xc0u, mixed->current.alpha());
    // Red goes from 0xff to 0, which is 127.5 at one half and rounds up to 0x80. Premultiplying by
    // alpha + 1 gives 0x80 * 0xc1 >> 8 = 0x60.
    EXPECT_EQ(0x80u * 0xc1 >> 8, mixed->current.red());
    EXPECT_EQ(1, mixed->blendMode);
    // A limit inside the tables overruns.
    Parsed cut(host, body);
    cut.parser.rgbaColours = true;
    EXPECT_EQ(0, cut.parser.readMorphStyleTables(5));
}

// Returns the head of the whole list, not just what this call added. The builder holds the address
// of the caller's head, so setting that variable to null between calls is enough to see the next
// curve alone.
REdge* build(REdgeBuilder& builder, const EdgeSegment& s)
{
    builder.addCurve(s);
    return *builder.edges;
}

TEST(EdgeBuilder, OrientsCutsAndDrops)
{
    REdgeAllocator store;
    REdge* head = nullptr;
    RColor fill;
    REdgeBuilder builder;
    builder.init(10, &store, &head);
    // Segments are written below as start, control, end and an is-line flag: x0, y0, cx, cy, x1,
    // y1, isLine.
    builder.fill1 = &fill;
    builder.rule = REdge::kEvenOdd;

    // A horizontal line gives nothing.
    EXPECT_EQ(nullptr, build(builder, { 0, 5, 10, 5, 20, 5, 1 }));
    // An upward line is stored downwards with dir -1.
    std::vector<REdge> up = chain(build(builder, { 0, 50, 5, 25, 10, 0, 1 }));
    // Drawn from (0, 50) to (10, 0) and stored from (10, 0) to (0, 50). The upper point comes
    // first in a stored edge, and dir alone remembers which way it was drawn.
    ASSERT_EQ(1u, up.size());
    EXPECT_EQ(0, up[0].anchor1y);
    EXPECT_EQ(10, up[0].anchor1x);
    EXPECT_EQ(-1, up[0].dir);
    EXPECT_EQ(&fill, up[0].fill1);
    EXPECT_EQ(REdge::kEvenOdd, up[0].rule);

    // A control point 1 below the lower end is clamped, not cut.
    head = nullptr;
    std::vector<REdge> clamped = chain(build(builder, { 0, 0, 30, 101, 60, 100, 0 }));
    ASSERT_EQ(1u, clamped.size());
    EXPECT_EQ(100, clamped[0].controly);
    // Further below, the curve is cut at its extremum into two monotonic pieces.
    head = nullptr;
    std::vector<REdge> cut = chain(build(builder, { 0, 0, 30, 200, 60, 0, 0 }));
    // The curve turns at its middle, at row 200 / 2 = 100, so one piece runs down from 0 to 100
    // and the other back up; both are stored with the upper end first.
    ASSERT_EQ(2u, cut.size());
    for (const REdge& e : cut)
        EXPECT_LE(e.anchor1y, e.anchor2y);

    // A 600-row curve becomes pieces of at most 256 rows that cover it.
    head = nullptr;
    std::vector<REdge> tall = chain(build(builder, { 0, 0, 100, 300, 0, 600, 0 }));
    // 600 / 256 is a little over 2, so fewer than three pieces cannot cover the curve. The sum of
    // the rows below then shows that the pieces neither lose nor repeat rows.
    ASSERT_GE(tall.size(), 3u);
    int32_t rows = 0;
    for (const REdge& e : tall) {
        EXPECT_LE(e.anchor2y - e.anchor1y, 256);
        rows += e.anchor2y - e.anchor1y;
    }
    EXPECT_EQ(600, rows);

    // Pieces keep the direction their part of the segment runs in: the same curve drawn upwards,
    // and a wide arch over its top (up on the right half, down on the left).
    head = nullptr;
    std::vector<REdge> rising = chain(build(builder, { 0, 600, 100, 300, 0, 0, 0 }));
    ASSERT_GE(rising.size(), 3u);
    for (const REdge& e : rising)
        EXPECT_EQ(-1, e.dir);
    head = nullptr;
    // The top lies at (500, 0): 100 / 4 - 100 / 2 + 100 / 4 = 0. Each half is just 100 rows tall,
    // so four or more pieces mean that a wide curve is cut further as well.
    std::vector<REdge> arch = chain(build(builder, { 1000, 100, 500, -100, 0, 100, 0 }));
    ASSERT_GE(arch.size(), 4u);
    // The two x values add up to more than 1000 when the middle of the piece is right of x = 500,
    // the half that is drawn upwards.
    for (const REdge& e : arch)
        EXPECT_EQ(e.anchor1x + e.anchor2x > 1000 ? -1 : 1, e.dir) << e.anchor1x << " " << e.anchor2x;
}

// The first argument of init is the content version: 12 brings the limits of 16-bit coordinates,
// 13 lifts them.
TEST(EdgeBuilder, SixteenBitLimitsOfOlderContent)
{
    REdgeAllocator store;
    REdge* head = nullptr;
    RColor fill;
    REdgeBuilder builder;
    builder.init(12, &store, &head);
    builder.fill1 = &fill;

    // Entirely left of the limit: a vertical line at -32640.
    std::vector<REdge> left = chain(build(builder, { -40000, 0, -37500, 50, -35000, 100, 1 }));
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(-32640, left[0].anchor1x);
    EXPECT_EQ(-32640, left[0].anchor2x);
    EXPECT_EQ(0, left[0].anchor1y);
    EXPECT_EQ(100, left[0].anchor2y);
    EXPECT_EQ(1, left[0].isLine);

    // Crossing the limit: cut until each piece is representable or beyond it.
    head = nullptr;
    // One end is far outside and the other is at 0, so neither storing the line whole nor
    // flattening it to the limit would do.
    std::vector<REdge> crossing = chain(build(builder, { -40000, 0, -20000, 500, 0, 1000, 1 }));
    ASSERT_GE(crossing.size(), 2u);
    for (const REdge& e : crossing) {
        EXPECT_GE(e.anchor1x, -32768);
        EXPECT_GE(e.anchor2x, -32768);
    }
    // Wholly below the rows that can be stored: dropped.
    head = nullptr;
    EXPECT_EQ(nullptr, build(builder, { 0, 40000, 10, 40050, 20, 40100, 1 }));

    // From version 13 coordinates are stored as they are.
    head = nullptr;
    builder.init(13, &store, &head);
    builder.fill1 = &fill;
    std::vector<REdge> wide = chain(build(builder, { -40000, 0, -37500, 50, -35000, 100, 1 }));
    ASSERT_EQ(1u, wide.size());
    EXPECT_EQ(-40000, wide[0].anchor1x);
}

// Each coordinate on its own decides whether a piece is stored as it is: at the 16-bit ends the
// piece is kept whole, one step past either end it takes the cut path and no stored edge keeps it.
// (A control y is first clamped into its anchors' rows, so it never decides alone.)
TEST(EdgeBuilder, EveryCoordinateCountsForTheSixteenBitLimits)
{
    REdgeAllocator store;
    RColor fill;
    // In each pair, inside fits 16 bits throughout, and beyond has exactly one coordinate a single
    // step out of range. A new case must keep to that, and inside must also run one way in y over
    // at most 256 rows, or it would be cut for another reason.
    struct Case {
        const char* coordinate;
        EdgeSegment inside;
        EdgeSegment beyond;
    };
    const Case cases[] = {
        { "x0", { 32767, 0, 32757, 50, 32747, 100, 1 }, { 32768, 0, 32758, 50, 32748, 100, 1 } },
        { "y0 (low end)", { 0, -32768, 5, -32718, 10, -32668, 1 }, { 0, -32769, 5, -32718, 10, -32668, 1 } },
        { "cx", { 32600, 0, 32767, 50, 32700, 100, 0 }, { 32600, 0, 32768, 50, 32700, 100, 0 } },
        { "y0 (high end, drawn upwards)", { 0, 32767, 5, 32717, 10, 32667, 1 }, { 0, 32768, 5, 32717, 10, 32667, 1 } },
        { "x1 (low end)", { -1000, 0, -16884, 50, -32768, 100, 1 }, { -1000, 0, -16884, 50, -32769, 100, 1 } },
        { "y1", { 0, 32600, 5, 32680, 10, 32767, 1 }, { 0, 32600, 5, 32680, 10, 32768, 1 } },
    };
    auto outside = [](int32_t v) { return v < -32768 || v > 32767; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coordinate);
        REdge* head = nullptr;
        REdgeBuilder builder;
        builder.init(12, &store, &head);
        builder.fill1 = &fill;
        std::vector<REdge> kept = chain(build(builder, c.inside));
        ASSERT_EQ(1u, kept.size());
        const EdgeSegment& in = c.inside;
        // The expected anchors are swapped for segments drawn upwards, since stored edges run
        // downwards.
        bool down = in.y1 > in.y0;
        EXPECT_EQ(down ? in.x0 : in.x1, kept[0].anchor1x);
        EXPECT_EQ(down ? in.y0 : in.y1, kept[0].anchor1y);
        EXPECT_EQ(down ? in.x1 : in.x0, kept[0].anchor2x);
        EXPECT_EQ(down ? in.y1 : in.y0, kept[0].anchor2y);

        // Without this the edge kept from the inside segment would be looked at again. Pieces that
        // are dropped are fine here; what counts is that no stored one is out of range.
        head = nullptr;
        for (const REdge& e : chain(build(builder, c.beyond))) {
            for (int32_t v : { e.anchor1x, e.anchor1y, e.controlx, e.controly, e.anchor2x, e.anchor2y })
                EXPECT_FALSE(outside(v)) << v;
        }
    }
}

TEST(EdgeBuilder, BoundsModesTrackWithoutEdges)
{
    REdgeAllocator store;
    REdge* head = nullptr;
    RColor fill;
    // The bounds are tracked on the fill itself, so the test needs a fill of a type that has use
    // for them.
    fill.setType(RColor::kGradient);
    REdgeBuilder builder;
    builder.init(10, &store, &head);
    builder.fill1 = &fill;
    builder.mode = REdgeBuilder::kBoundsOnly | REdgeBuilder::kFirstBounds;
    builder.addCurve({ 0, 0, 40, 50, 0, 100, 0 });
    EXPECT_EQ(nullptr, head);
    ASSERT_NE(nullptr, fill.boundsPair);
    EXPECT_EQ(0, fill.boundsPair[0].ymin);
    EXPECT_EQ(100, fill.boundsPair[0].ymax);
    // The bounds follow the curve and not its control point: halfway down x is 40 / 2 = 20,
    // although the control lies at 40.
    EXPECT_EQ(20, fill.boundsPair[0].xmax);
    // With kFirstBounds the curve goes into the first of the pair; the second has to stay
    // untouched.
    EXPECT_TRUE(fill.boundsPair[1].isEmpty());
}

TEST(EdgeBuilder, TheBuildersOfOneNodeStopAtItsEdgeLimit)
{
    REdgeAllocator store;
    REdge* head = nullptr;
    RColor fill;
    // Both builders point at this one counter, and each edge stored takes one off it.
    int32_t edgesLeft = 10;
    REdgeBuilder first;
    REdgeBuilder second;
    for (REdgeBuilder* builder : { &first, &second }) {
        // Version 13, so that rows up to 100,000 are stored as they are and the 16-bit limits do
        // not get in the way of the count.
        builder->init(13, &store, &head);
        builder->fill1 = &fill;
        builder->edgesLeft = &edgesLeft;
    }
    // A curve 100,000 rows tall is cut into hundreds of pieces: ten are kept and the cutting stops.
    first.addCurve({ 0, 0, 50000, 50000, 0, 100000, 0 });
    EXPECT_EQ(10u, chain(head).size());
    EXPECT_EQ(0, edgesLeft);
    // The limit is the node's: the other builder and later curves add nothing.
    second.addCurve({ 0, 0, 5, 5, 10, 10, 1 });
    first.addCurve({ 0, 0, 5, 5, 10, 10, 1 });
    EXPECT_EQ(10u, chain(head).size());

    // Without a limit the same curve is cut whole.
    REdge* whole = nullptr;
    REdgeBuilder unlimited;
    unlimited.init(13, &store, &whole);
    unlimited.fill1 = &fill;
    unlimited.addCurve({ 0, 0, 50000, 50000, 0, 100000, 0 });
    std::vector<REdge> pieces = chain(whole);
    // At 256 rows a piece, 100,000 rows need at least 391 pieces.
    ASSERT_GT(pieces.size(), 256u);
    // The top piece, where the curve starts, is at the tail of the list.
    EXPECT_EQ(0, pieces.back().anchor1y);
}

// A closed square of one fill, built into edges.
std::vector<uint8_t> squareShape(int version)
{
    TagBody body;
    ShapeRecords writer(body, version);
    LineStyle line;
    writer.styles({ FillStyle::solid(0xffff0000), FillStyle::solid(0xff00ff00) }, { line });
    writer.styleChange({ .moveTo = std::make_pair(0, 0), .fill0 = 1u, .line = 1u });
    writer.straightEdge(100, 0);
    writer.straightEdge(0, 100);
    writer.straightEdge(-100, 0);
    writer.straightEdge(0, -100);
    writer.end();
    return body.take();
}

TEST(ShapeBuild, SquareEdgesAndMaskFill)
{
    TestRasterHost host;
    std::vector<uint8_t> body = squareShape(3);
    for (bool mask : { false, true }) {
        Parsed p(host, body);
        p.parser.rgbaColours = true;
        REdgeAllocator store;
        REdge* head = nullptr;
        ShapeEdgeTarget target;
        target.allocator = &store;
        target.edges = &head;
        target.isMask = mask;
        // Reads the style tables and then the records, so readStyleTables must not be called
        // first: it would use up the tables.
        ASSERT_TRUE(p.parser.buildEdges(target, true, false));
        std::vector<REdge> edges = chain(head);
        std::vector<REdge> fills;
        // Fill edges have tag 0 and stroke edges a tag of their own; both kinds come out in one
        // list.
        std::copy_if(edges.begin(), edges.end(), std::back_inserter(fills), [](const REdge& e) { return !e.tag; });
        // The two horizontal sides give nothing.
        ASSERT_EQ(2u, fills.size()) << mask;
        // A mask just needs the area covered, so its edges carry a clip fill in place of the red
        // one from the table.
        for (const REdge& e : fills) {
            EXPECT_EQ(REdge::kEvenOdd, e.rule);
            if (mask)
                EXPECT_EQ(RColor::kClip, e.fill1->type);
            else
                EXPECT_EQ(p.parser.fillAt(1), e.fill1);
        }
        // The line style's outline is stroked with the line's fill; a mask has no line styles.
        EXPECT_EQ(edges.size() > fills.size(), !mask);
        for (const REdge& e : edges) {
            if (e.tag) {
                EXPECT_EQ(StrokeOutliner::kStrokeTag, e.tag);
                EXPECT_EQ(REdge::kNonZero, e.rule);
                EXPECT_NE(nullptr, e.fill1);
                EXPECT_EQ(p.parser.lineAt(1).fill, e.fill1);
            }
        }
    }
}

TEST(ShapeBuild, CutShapeEndsWithTheEdgesRead)
{
    TestRasterHost host;
    std::vector<uint8_t> body = squareShape(3);
    const std::vector<uint8_t>& whole = body;
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        ShapeParser parser(&host, nullptr, nullptr, whole.data(), 0, static_cast<int32_t>(cut), identity());
        parser.rgbaColours = true;
        REdgeAllocator store;
        REdge* head = nullptr;
        ShapeEdgeTarget target;
        target.allocator = &store;
        target.edges = &head;
        // The result is not looked at, since it depends on where the cut falls. A cut inside the
        // tables leaves head null, which the count below takes as zero edges.
        parser.buildEdges(target, true, false);
        std::vector<REdge> edges = chain(head);
        // Two is what the whole square gives, one for each vertical side, so a cut must never make
        // up more.
        EXPECT_LE(std::count_if(edges.begin(), edges.end(), [](const REdge& e) { return !e.tag; }), 2);
    }
}

// A morph square of side startSide at the start and endSide at the end, from the offset field on.
std::vector<uint8_t> morphBody(int32_t startSide, int32_t endSide)
{
    TagBody styles;
    ShapeRecords(styles, 3).morphStyles({ { FillStyle::solid(0xffff0000), FillStyle::solid(0xff0000ff) } }, {});
    TagBody edges[2];
    for (int i = 0; i < 2; ++i) {
        int32_t side = i ? endSide : startSide;
        ShapeRecords writer(edges[i], 3);
        // These records stand apart from their style tables, so the writer is told the widths by
        // hand: one bit for the single fill and none for lines.
        writer.setIndexWidths(1, 0);
        writer.edgeBits();
        // The fill is named by the start shape alone. The end shape gives just geometry, and its
        // edges are paired with the start edges in order, so both must have the same number of
        // them.
        if (i == 0)
            writer.styleChange({ .moveTo = std::make_pair(0, 0), .fill0 = 1u });
        else
            writer.styleChange({ .moveTo = std::make_pair(0, 0) });
        writer.straightEdge(side, 0);
        writer.straightEdge(0, side);
        writer.straightEdge(-side, 0);
        writer.straightEdge(0, -side);
        writer.end();
    }
    TagBody body;
    // The offset counts from the end of this field to the end edges, so it spans the styles and
    // the start edges. The sizes are read here, before take() hands the bytes over.
    body.u32(static_cast<uint32_t>(styles.size() + edges[0].size()));
    body.bytes(styles.take());
    body.bytes(edges[0].take());
    body.bytes(edges[1].take());
    return body.take();
}

TEST(MorphBuild, InterpolatesEdgesAtTheRatio)
{
    TestRasterHost host;
    std::vector<uint8_t> body = morphBody(100, 300);
    for (int32_t ratio : { 0, 0x8000, 0x10000 }) {
        Parsed p(host, body);
        p.parser.rgbaColours = true;
        p.parser.morphRatio = ratio;
        REdgeAllocator store;
        REdge* head = nullptr;
        ShapeEdgeTarget target;
        target.allocator = &store;
        target.edges = &head;
        ASSERT_TRUE(p.parser.buildMorphEdges(target));
        std::vector<REdge> edges = chain(head);
        ASSERT_EQ(2u, edges.size());
        // The same rounding as in the blend, to the nearest unit: the sides are 100, 200 and 300
        // for the three ratios.
        int32_t side = 100 + static_cast<int32_t>((200LL * ratio + 0x8000) >> 16);
        // Takes the larger x so that the order of the two vertical edges in the list does not
        // matter.
        int32_t right = std::max(edges[0].anchor1x, edges[1].anchor1x);
        EXPECT_EQ(side, right) << ratio;
        EXPECT_EQ(side, edges[0].anchor2y);
    }
    // An end offset past the data asks for an abort.
    TagBody bad;
    bad.u32(0x7fff0000).u8(0);
    Parsed p(host, bad);
    REdgeAllocator store;
    REdge* head = nullptr;
    ShapeEdgeTarget target;
    target.allocator = &store;
    target.edges = &head;
    // The host is shared with the builds above, so the test compares with the count so far and not
    // with a fixed number.
    int before = host.aborts;
    EXPECT_FALSE(p.parser.buildMorphEdges(target));
    EXPECT_EQ(before + 1, host.aborts);
}

// A movie of the player over the tags, handled up to the End tag.
class ShapeBitmapFills : public test::MoviePlayerTest {
protected:
    // Adds the End tag itself, so callers pass just their own tags. The reference returned is good
    // until the next run, which replaces the movie.
    ScriptPlayer& run(moviefile::TagList& tags)
    {
        moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().raw(tags.bytes()).end();
        bytes = file.serialize();
        movie = test::loadMovieBytes(&player, bytes);
        return *movie;
    }

    TestRasterHost host;
    std::vector<uint8_t> bytes;
    // Declared after bytes and so destroyed before them, which keeps the file data in place for as
    // long as the movie loaded from it lives.
    std::unique_ptr<ScriptPlayer> movie;
};

TEST_F(ShapeBitmapFills, AMovieBitmapIsDecodedAtItsFirstUse)
{
    const uint32_t pixels[4] = { 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF };
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        bool decodes;
    };
    std::vector<uint8_t> cut = moviefile::defineBitsLosslessBody(7, 2, 2, pixels, true);
    cut.resize(cut.size() - 6);
    const Case cases[] = {
        { "lossless with alpha", moviefile::defineBitsLosslessBody(7, 2, 2, pixels, true), true },
        // The rows end early: the decode fails without harm to the parse or the player.
        { "cut rows", cut, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moviefile::TagList tags;
        tags.tag(moviefile::kDefineBitsLossless2, c.body, moviefile::HeaderForm::Long);
        ScriptPlayer& movie = run(tags);
        BitmapBits* bits = movie.findCharacter(7)->bitmap();
        ASSERT_NE(bits, nullptr);
        // Loading the tag makes the bitmap object but does not unpack its pixels; that waits until
        // a fill asks for them.
        EXPECT_FALSE(bits->hasBits());

        TagBody styles;
        ShapeRecords writer(styles, 3);
        MATRIX m;
        m.setFixedIdentity();
        writer.styles({ FillStyle::bitmap(0x43, 7, m) }, {});
        styles.flush();
        std::vector<uint8_t> data(styles.data(), styles.data() + styles.size());
        // Unlike the parsers above, this one is given the movie, which is where it finds character
        // 7. Reading the tables is what sets off the decode.
        ShapeParser parser(&host, &movie, nullptr, data.data(), 0, static_cast<int32_t>(data.size()), m);
        ASSERT_EQ(parser.readStyleTables(), 1);
        RColor* fill = parser.fillAt(1);
        if (c.decodes) {
            EXPECT_EQ(fill->type, RColor::kBitmap);
            EXPECT_EQ(bits->getWidth(), 2);
            EXPECT_EQ(bits->getHeight(), 2);
            ASSERT_TRUE(bits->hasBits());
            // The pixels are read between lockBits and unlockBits, and the pointers must not be
            // used after the unlock.
            bits->lockBits(1);
            const auto* row = reinterpret_cast<const uint32_t*>(bits->getPixels());
            // Premultiplied 0xAARRGGBB.
            EXPECT_EQ(row[0], 0xFFFF0000u);
            // Steps by rowBytes and not by width times 4, as a row may be longer than its pixels.
            const auto* second = reinterpret_cast<const uint32_t*>(bits->getPixels() + bits->rowBytes());
            // The fourth pixel, 0x80FFFFFF, with each colour premultiplied by its alpha: 255 * 129
            // >> 8 = 128 = 0x80.
            EXPECT_EQ(second[1], 0x80808080u);
            bits->unlockBits();
        }
        // Holds for the cut bitmap too: a failed decode concerns the bitmap's own data, not the
        // shape's bytes, so it neither overruns the parser nor stops the player.
        EXPECT_FALSE(parser.overrun());
        EXPECT_FALSE(player.abortRequested());
    }
}

} // namespace
} // namespace tapestry
