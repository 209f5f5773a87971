/*
 * Checks what a drawing command list stores for each drawing call, how its bounds follow, how its
 * buffer grows and what a copy owns. Tests append through a sprite node's list and read the
 * records back, choosing the record struct by its type. The node's movie carries a content version
 * because strokes widen the bounds differently by version. Moves, lines and curves take twips,
 * while line widths and the numbers of paths and triangles are pixels, stored multiplied by 20.
 * Nothing is drawn here.
 */
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/shaders/ShaderInterpreter.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/render/shaders/KernelBuilder.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using Type = DrawingCommandList::Type;

class DrawingCommandListTest : public DisplayNodeFixture {
protected:
    // A sprite node whose movie has the content version.
    SObject* spriteOfVersion(int32_t version)
    {
        // The fixture owns the movie and the node gets a plain pointer. Holding it through
        // unique_ptr keeps its address the same when a later call makes the vector grow.
        movies.push_back(std::make_unique<ScriptPlayer>(&player));
        movies.back()->setParentVersion(version);
        SObject* n = node();
        n->setCharacter(character(SCharacter::kSprite));
        n->setMovie(movies.back().get());
        return n;
    }
    static std::vector<uint8_t> types(const DrawingCommandList& list)
    {
        std::vector<uint8_t> out;
        // Records are reached through next(), which returns null after the last one; an empty list
        // gives an empty vector.
        for (auto* r = list.first(); r; r = list.next(r))
            out.push_back(r->type);
        return out;
    }

    std::vector<std::unique_ptr<ScriptPlayer>> movies;
};

TEST_F(DrawingCommandListTest, NodeMakesItsListOnceAndIsInvalidated)
{
    SObject* n = spriteOfVersion(10);
    EXPECT_EQ(DrawingCommandList::of(n), nullptr);
    // The flag is cleared first so that finding it set afterwards can be put down to ensure, and
    // further down to moveTo.
    n->clearFlags(SObject::kNeedsRedraw);
    DrawingCommandList* list = DrawingCommandList::ensure(n);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(n->flags() & SObject::kNeedsRedraw);
    EXPECT_EQ(DrawingCommandList::ensure(n), list);
    EXPECT_EQ(DrawingCommandList::of(n), list);

    n->clearFlags(SObject::kNeedsRedraw);
    list->moveTo(n, 0, 0);
    EXPECT_TRUE(n->flags() & SObject::kNeedsRedraw);
}

TEST_F(DrawingCommandListTest, LineStyleStoresThicknessAlphaAndMiter)
{
    SObject* n = spriteOfVersion(10);
    DrawingCommandList* list = DrawingCommandList::ensure(n);
    struct Case {
        int32_t pixels;
        float alpha;
        uint16_t flags;
        int32_t miter;
        uint16_t thickness;
        int16_t storedAlpha;
        uint16_t storedMiter;
    };
    // Pixels are clamped to 0..255 and multiplied by 20, so 300 gives 5100. Alpha is clamped to
    // 0..100 and multiplied by 255, so 50 gives 12750. The miter limit is kept with kJoinMiter
    // alone, clamped to 256..0xffff, so 10 becomes 256; with other joints 0 is stored.
    const Case cases[] = {
        { 300, 100, 0, 768, 5100, 25500, 0 },
        { -3, 150, 0, 768, 0, 25500, 0 },
        { 2, 50, DrawingCommandList::kJoinMiter, 768, 40, 12750, 768 },
        { 1, -1, DrawingCommandList::kJoinMiter, 10, 20, 0, 256 },
        { 255, 200, DrawingCommandList::kJoinMiter, 0x20000, 5100, 25500, 0xffff },
    };
    for (const Case& c : cases) {
        list->lineStyle(n, c.pixels, 0x112233, c.alpha, false, c.flags, c.miter);
        // The record struct is chosen by the caller, so the type is checked before the other
        // fields are believed.
        const auto& r = DrawingCommandList::as<DrawingCommandList::LineStyleRecord>(list->last());
        EXPECT_EQ(r.header.type, Type::kLineStyle);
        EXPECT_EQ(r.thickness, c.thickness) << c.pixels;
        EXPECT_EQ(r.alpha, c.storedAlpha) << c.alpha;
        EXPECT_EQ(r.miter, c.storedMiter) << c.miter;
        EXPECT_EQ(r.colour, 0x112233u);
    }
    // The list keeps the largest stored limit, here the clamped value of the last case.
    EXPECT_EQ(list->maxMiter(), 0xffff);
}

std::string describe(const SRECT& r)
{
    // The order is xmin, xmax, ymin, ymax, not corner by corner, and the expected strings below
    // follow it.
    return "{" + std::to_string(r.xmin) + ", " + std::to_string(r.xmax) + ", " + std::to_string(r.ymin) + ", "
        + std::to_string(r.ymax) + "}";
}

TEST_F(DrawingCommandListTest, ALineGrowsTheBoundsByTheStrokeAsTheContentVersionSays)
{
    struct Case {
        int32_t version;
        uint16_t flags;
        const char* stroke;
        const char* edges;
        bool pending;
        // Read through getBounds: exact bounds when they were pending.
        const char* read;
    };
    // A 40-twip line from (0, 0) to (200, 0): version 7 grows both bounds by the whole thickness,
    // version 10 by half of it, and by 40 x (256 + 768) / 512 with miter joints of limit 3.
    const Case cases[] = {
        { 7, 0, "{-40, 240, -40, 40}", "{-40, 240, -40, 40}", false, "{-40, 240, -40, 40}" },
        { 10, 0, "{-20, 220, -20, 20}", "{0, 200, 0, 0}", false, "{-20, 220, -20, 20}" },
        { 10, DrawingCommandList::kJoinMiter, "{-80, 280, -80, 80}", "{0, 200, 0, 0}", true, "{-20, 220, -20, 20}" },
    };
    for (const Case& c : cases) {
        SObject* n = spriteOfVersion(c.version);
        DrawingCommandList* list = DrawingCommandList::ensure(n);
        list->lineStyle(n, 2, 0, 100, false, c.flags, DrawingCommandList::kDefaultMiter);
        list->moveTo(n, 0, 0);
        list->lineTo(n, 200, 0);
        // These are read before getBounds, because that call settles pending bounds. In the miter
        // case the estimate is 80 twips on each side, and afterwards it would already be down to
        // 20.
        EXPECT_EQ(describe(list->strokeBounds()), c.stroke) << c.version;
        EXPECT_EQ(describe(list->edgeBounds()), c.edges) << c.version;
        EXPECT_EQ(list->exactBoundsPending(), c.pending) << c.version;
        // Reading the bounds computes pending exact ones: a straight line has no joint to miter.
        SRECT out;
        // With true the stroke counts too: half of 40 twips on each side for version 10, and the
        // full 40 for version 7.
        list->getBounds(n, true, out);
        EXPECT_FALSE(list->exactBoundsPending());
        EXPECT_EQ(describe(out), c.read) << c.version;
    }
}

TEST_F(DrawingCommandListTest, TheNodesBoundsReadItsList)
{
    SObject* n = spriteOfVersion(10);
    DrawingCommandList* list = DrawingCommandList::ensure(n);
    list->lineStyle(n, 2, 0, 100, false, 0, 0);
    list->moveTo(n, 100, 100);
    // The middle of the curve has y = (100 + 2 x 300 + 100) / 4 = 200. Half the 40-twip stroke
    // then adds 20 on each side, which gives 80 to 320 across and 80 to 220 down.
    list->curveTo(n, 200, 300, 300, 100);
    SRECT out;
    n->getBounds(1, out);
    // The curve's extreme lies at y 200, halfway to its control point.
    EXPECT_EQ(describe(out), "{80, 320, 80, 220}");
    // Argument 0 leaves the stroke out, so the same curve is 20 twips smaller on each side.
    n->getBounds(0, out);
    EXPECT_EQ(describe(out), "{100, 300, 100, 200}");
}

TEST_F(DrawingCommandListTest, DrawPathInsertsOneSyntheticMoveAndContinuesASameWindingPath)
{
    SObject* n = spriteOfVersion(10);
    DrawingCommandList* list = DrawingCommandList::ensure(n);
    // Each of the three commands takes one point, which uses up the six numbers.
    const int32_t commands[] = { 1, 2, 2 };
    const double data[] = { 0, 0, 10, 0, 10, 10 };
    list->drawPath(n, commands, 3, data, 6, 1);
    list->drawPath(n, commands, 3, data, 6, 1);
    list->drawPath(n, commands, 3, data, 6, 2);
    // The second path has the same winding as the first and follows it directly, so it needs no
    // move. Changing the winding from 1 to 2 starts afresh with another move.
    EXPECT_EQ(types(*list), (std::vector<uint8_t> { Type::kMove, Type::kPath, Type::kPath, Type::kMove, Type::kPath }));
    const auto* r = list->first();
    // byte2 is 1 on a move that the list put in by itself.
    EXPECT_EQ(r->byte2, 1);
    r = list->next(r);
    EXPECT_EQ(DrawingCommandList::as<DrawingCommandList::PathDataRecord>(r).path.continuation, 0);
    r = list->next(r);
    // The continuation mark is set on the path that carries on from the one before it; the first
    // path has 0.
    EXPECT_EQ(DrawingCommandList::as<DrawingCommandList::PathDataRecord>(r).path.continuation, 1);
    // The numbers are kept in twips, each path followed by a move to (0, 0).
    const auto& coordinates = list->pathData()->coordinates();
    // Three paths of 6 numbers, each with 2 more for the closing move, make 24. Element 4 is 10
    // pixels as 200 twips, and element 7 is the y of the first closing move.
    ASSERT_EQ(coordinates.count, 24);
    EXPECT_EQ(coordinates.items[4], 200.0f);
    EXPECT_EQ(coordinates.items[7], 0.0f);
    EXPECT_EQ(describe(list->edgeBounds()), "{0, 200, 0, 200}");

    // Fewer than one command or two numbers draw nothing.
    list->drawPath(n, commands, 0, data, 6, 1);
    list->drawPath(n, commands, 3, data, 1, 1);
    // Both calls are refused before anything is stored, so not even a synthetic move is added to
    // the five records.
    EXPECT_EQ(list->count(), 5);
}

TEST_F(DrawingCommandListTest, SyntheticMovesAndTrianglesLeaveThePenWhereItWas)
{
    SObject* n = spriteOfVersion(10);
    DrawingCommandList* list = DrawingCommandList::ensure(n);
    list->moveTo(n, 100, 100);
    const double vertices[] = { 0, 0, 10, 0, 0, 10 };
    // With null indices the vertices are taken in order, so three of them make one triangle. Its
    // 10 pixels reach 200 twips.
    list->drawTriangles(n, vertices, 6, nullptr, 0, nullptr, 0, 0);
    EXPECT_EQ(types(*list), (std::vector<uint8_t> { Type::kMove, Type::kMove, Type::kTriangles }));
    EXPECT_EQ(list->pen().x, 100);
    EXPECT_EQ(list->pen().y, 100);
    // The line runs from the kept pen position 100, 100 to 300, 100. Together with the triangle's
    // 0 to 200 this gives 300 as xmax and 200 as ymax.
    list->lineTo(n, 300, 100);
    EXPECT_EQ(describe(list->edgeBounds()), "{0, 300, 0, 200}");
}

TEST_F(DrawingCommandListTest, TheBufferGrowsByHalfAndAFailedGrowthKeepsTheRecords)
{
    SObject* n = spriteOfVersion(10);
    DrawingCommandList* list = DrawingCommandList::ensure(n);
    // No memory is taken until the first record is appended.
    EXPECT_EQ(list->capacityBytes(), 0u);
    list->lineTo(n, 1, 1);
    EXPECT_EQ(list->capacityBytes(), 1120u);
    // With the line above this makes 93 records, which still fit in the first buffer. The next
    // append is the one that has to grow it.
    for (int32_t i = 2; i <= 93; ++i)
        list->lineTo(n, i, i);
    EXPECT_EQ(list->capacityBytes(), 1120u);

    // The allocator is static and so shared by all lists. It is set back with null right after the
    // one append that must fail, before any other buffer has to grow.
    DrawingCommandList::setBufferAllocatorForTesting([](size_t) -> void* { return nullptr; });
    list->lineStyle(n, 1, 0, 100, false, 0, 0);
    DrawingCommandList::setBufferAllocatorForTesting(nullptr);
    EXPECT_EQ(list->count(), 93);
    // A style whose record could not be stored must not take effect either: the thickness stays 0,
    // and the count, bounds and last record are as before.
    EXPECT_EQ(list->lineThickness(), 0);
    EXPECT_EQ(describe(list->edgeBounds()), "{0, 93, 0, 93}");
    const auto* last = list->last();
    EXPECT_EQ(last->type, Type::kLine);
    EXPECT_EQ((DrawingCommandList::as<DrawingCommandList::PointRecord>(last).x), 93);

    // The same call now succeeds: 1120 bytes grow by half to 1680, and 1 pixel of thickness
    // becomes 20 twips.
    list->lineStyle(n, 1, 0, 100, false, 0, 0);
    EXPECT_EQ(list->capacityBytes(), 1680u);
    EXPECT_EQ(list->count(), 94);
    EXPECT_EQ(list->lineThickness(), 20);
}

TEST_F(DrawingCommandListTest, GradientsKeepAtMostSixteenStopsAndRefuseRatiosAbove255)
{
    SObject* n = spriteOfVersion(10);
    DrawingCommandList* list = DrawingCommandList::ensure(n);
    uint32_t colours[17] = {};
    double alphas[17];
    int32_t ratios[17];
    for (int32_t i = 0; i < 17; ++i) {
        colours[i] = 0x010203u * static_cast<uint32_t>(i);
        // Stop 3 is above the alpha range and stop 4 below it, to show the clamping; the other
        // stops have 50 percent.
        alphas[i] = i == 3 ? 150 : i == 4 ? -5 : 50;
        ratios[i] = i * 15;
    }
    // The ratios run up to 240 and are all valid, so the count of 17 alone is the reason for the
    // refusal. The result is -1 here as well as on success, so the record count has to be checked
    // too.
    EXPECT_EQ(list->beginGradient(n, true, 17, colours, alphas, ratios, nullptr, false, 0, false), -1);
    EXPECT_EQ(list->count(), 0);

    EXPECT_EQ(list->beginGradient(n, false, 16, colours, alphas, ratios, nullptr, false, 0x800, false), -1);
    ASSERT_EQ(list->count(), 1);
    // Alphas are clamped in the caller's own array: 150 has become 100 and -5 has become 0.
    EXPECT_EQ(alphas[3], 100);
    EXPECT_EQ(alphas[4], 0);
    const auto& r = DrawingCommandList::as<DrawingCommandList::GradientFillRecord>(list->last());
    EXPECT_EQ(r.linear, 0);
    EXPECT_EQ(r.flags, 0x800);
    const GradientStops* stops = r.ramp.get();
    ASSERT_NE(stops, nullptr);
    EXPECT_EQ(stops->stopCount, 16);
    EXPECT_EQ(stops->ratios[15], 225);
    // Stop 2 packs alpha and colour: 50 percent gives 0x7f before 0x020406. Stop 3 was clamped to
    // 100 percent and so has 0xff.
    EXPECT_EQ(stops->colours[2], 0x7f020406u);
    EXPECT_EQ(stops->colours[3], 0xff030609u);
    // No matrix: the gradient square of 32768 units becomes 4000 twips.
    EXPECT_DOUBLE_EQ(r.matrix.get()->getA(), 2000.0 / 16384.0);

    ratios[5] = 256;
    // A ratio above 255 is reported by its index, 5, and nothing is appended, so the list keeps
    // its one record.
    EXPECT_EQ(list->beginGradient(n, true, 8, colours, alphas, ratios, nullptr, false, 0, false), 5);
    EXPECT_EQ(list->count(), 1);
}

TEST_F(DrawingCommandListTest, ACopyHoldsItsOwnRecordsAndStartsPathsAfresh)
{
    SObject* n = spriteOfVersion(10);
    DrawingCommandList* list = DrawingCommandList::ensure(n);
    uint32_t colours[2] = { 0xff0000, 0x0000ff };
    double alphas[2] = { 100, 100 };
    int32_t ratios[2] = { 0, 255 };
    list->beginGradient(n, true, 2, colours, alphas, ratios, nullptr, false, 0, false);
    const int32_t commands[] = { 1, 2 };
    const double data[] = { 0, 0, 10, 10 };
    list->drawPath(n, commands, 2, data, 4, 1);
    // The second path continues the first, so the original has a continuation mark that the copy
    // must not take over. The list now holds gradient, move, two paths and marker, five records in
    // all.
    list->drawPath(n, commands, 2, data, 4, 1);
    list->appendMarker(n);

    SObject* other = spriteOfVersion(10);
    // The copy is made for the other node and handed to it, and is then found through of() like a
    // list made by ensure.
    other->setDrawingCommands(DrawingCommandList::copyOf(*list, other));
    DrawingCommandList* copy = DrawingCommandList::of(other);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(types(*copy), types(*list));
    EXPECT_EQ(describe(copy->strokeBounds()), describe(list->strokeBounds()));
    const auto& original = DrawingCommandList::as<DrawingCommandList::GradientFillRecord>(list->first());
    const auto& copied = DrawingCommandList::as<DrawingCommandList::GradientFillRecord>(copy->first());
    // Different pointers with equal colours show a deep copy of the ramp. A shared ramp would tie
    // the copy to the original's records.
    EXPECT_NE(copied.ramp.get(), original.ramp.get());
    EXPECT_EQ(copied.ramp.get()->colours[1], original.ramp.get()->colours[1]);
    for (auto* r = copy->first(); r; r = copy->next(r)) {
        if (r->type == Type::kPath) {
            EXPECT_EQ(DrawingCommandList::as<DrawingCommandList::PathDataRecord>(r).path.continuation, 0);
        }
    }

    // Clearing empties the list and its bounds; the copy is left alone.
    list->clear(n);
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(list->strokeBounds().isEmpty());
    // Path numbers are stored apart from the records, so clear has to empty them as well.
    EXPECT_EQ(list->pathData()->coordinates().count, 0);
    EXPECT_EQ(copy->count(), 5);
}

// A shader fill record owns its matrix and its source: a copy gets a source of its own with the same
// kernel, the instances are made once per source, and the list's clear releases them.
TEST_F(DrawingCommandListTest, AShaderFillRecordKeepsItsKernelAndMakesItsInstancesOnce)
{
    SObject* n = spriteOfVersion(10);
    DrawingCommandList* list = DrawingCommandList::ensure(n);
    KernelBuilder builder(3);
    builder.constant(0, 1.0f).write(0).nextGroup();
    auto kernel = std::make_shared<const ShaderKernel>(builder.kernel());
    // The third argument is the kernel and the last one marks a line style. The second record has
    // no kernel, to cover the empty case.
    list->beginShader(n, nullptr, kernel, nullptr, false);
    list->beginShader(n, nullptr, nullptr, nullptr, true);
    ASSERT_EQ(types(*list), (std::vector<uint8_t> { Type::kShaderFill, Type::kShaderFill }));
    // The reference points at a record inside the list, so it is taken after both appends, which
    // may enlarge the buffer.
    const auto& record = DrawingCommandList::as<DrawingCommandList::ShaderFillRecord>(list->first());
    EXPECT_EQ(record.isLine, 0);
    EXPECT_EQ(record.matrix.get()->getA(), 20.0) << "shader pixels to twips";
    DrawingCommandList::ShaderFillSource* source = record.source.get();
    ShaderInterpreter* made = source->interpreters();
    ASSERT_NE(made, nullptr);
    // The instances are made on the first request and kept by the source, so asking again gives
    // the same pointer.
    EXPECT_EQ(source->interpreters(), made);
    EXPECT_NE(made->threadInstance(16), nullptr) << "one instance for each render thread";
    const auto& lineRecord = DrawingCommandList::as<DrawingCommandList::ShaderFillRecord>(list->next(list->first()));
    EXPECT_EQ(lineRecord.isLine, 1);
    EXPECT_EQ(lineRecord.source.get()->interpreters(), nullptr) << "no kernel, no instances";

    SObject* other = spriteOfVersion(10);
    other->setDrawingCommands(DrawingCommandList::copyOf(*list, other));
    const auto& copied
        = DrawingCommandList::as<DrawingCommandList::ShaderFillRecord>(DrawingCommandList::of(other)->first());
    // The source is new but the kernel is shared through its shared_ptr, so the copy has no part
    // in the original's instances.
    EXPECT_NE(copied.source.get(), source);
    EXPECT_EQ(copied.source.get()->kernel, kernel);
    // Before this, both sources and the test hold the kernel. Clearing releases the original's
    // source, so source, made and the record references must not be used afterwards.
    list->clear(n);
    EXPECT_EQ(kernel.use_count(), 2) << "the copy's source and this test hold the kernel";
}

} // namespace
} // namespace tapestry::test
