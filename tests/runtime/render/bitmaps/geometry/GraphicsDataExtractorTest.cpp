/*
 * Feeds small hand-made edge lists to GraphicsDataExtractor and checks the paths it writes to
 * GraphicsDataSinks. Short builders make the recorded edges, extract() runs one extraction, and
 * readGroups() turns the flat sink lists back into one Group per fill for the tests to inspect.
 * The sinks carry no per-group counts, so everything relies on the layout readGroups() decodes: a
 * separator point, a point holding kind and width, then the path's points. One test takes its
 * edges from the real edge builder and stroke outliner instead. The last test covers the growable
 * list by itself.
 */
#include "runtime/render/bitmaps/geometry/GraphicsDataExtractor.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/REdgeBuilder.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/StrokeOutliner.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tapestry {
namespace {

// One group read back from the sinks.
struct Group {
    // Points at the caller's colour, so tests identify a group by address; the colour must outlive
    // the group.
    RColor* fill;
    int32_t kind;
    int32_t width;
    // 1 moves, 2 draws a line and 3 draws a curve. A curve takes two entries of points, control
    // then end; the others take one.
    std::vector<int32_t> commands;
    std::vector<SPOINT> points;
};

bool operator==(const SPOINT& a, const SPOINT& b) { return a.x == b.x && a.y == b.y; }

// Sets neither isLine, width nor kind, so those keep RecordedEdge's defaults; curve() and
// strokeLine() start from this edge and override what they need.
RecordedEdge line(SPOINT from, SPOINT to, RColor* fill0, RColor* fill1 = nullptr)
{
    RecordedEdge edge;
    edge.start = from;
    edge.control = from;
    edge.end = to;
    edge.fill0 = fill0;
    edge.fill1 = fill1;
    return edge;
}

RecordedEdge curve(SPOINT from, SPOINT control, SPOINT to, RColor* fill0)
{
    RecordedEdge edge = line(from, to, fill0);
    edge.control = control;
    edge.isLine = false;
    return edge;
}

// The colour goes on both sides of the edge, yet the stroke tests expect each such edge to be
// drawn once.
RecordedEdge strokeLine(SPOINT from, SPOINT to, RColor* fill, int16_t width)
{
    RecordedEdge edge = line(from, to, fill, fill);
    edge.width = width;
    edge.kind = RecordedEdge::kStroke;
    return edge;
}

// The six numbers all differ, so a swapped or dropped element shows up in the byte comparison in
// readGroups().
MATRIX testMatrix()
{
    MATRIX matrix {};
    matrix._fp = { 2, 0.5f, -0.5f, 3 };
    matrix.tx = 100;
    matrix.ty = -40;
    matrix.isFloat = 1;
    return matrix;
}

// Splits the sinks into groups, checking that they were appended in step.
std::vector<Group> readGroups(const GraphicsDataSinks& sinks, const MATRIX& matrix)
{
    std::vector<Group> groups;
    // Both cursors run on across groups, because commands and points are single lists shared by
    // all of them.
    uint32_t command = 0;
    uint32_t point = 0;
    EXPECT_EQ(sinks.fills.count(), sinks.matrices.count());
    for (uint32_t g = 0; g < sinks.fills.count(); ++g) {
        EXPECT_EQ(0, std::memcmp(&sinks.matrices[g], &matrix, sizeof matrix));
        Group group { sinks.fills[g], 0, 0, {}, {} };
        EXPECT_LT(point + 1, sinks.points.count());
        // EXPECT_LT only records a failure and carries on, so this check is what stops the two
        // header reads below from passing the end of the list.
        if (point + 1 >= sinks.points.count())
            break;
        EXPECT_EQ(sinks.points[point].x, GraphicsDataSinks::kGroupSeparator);
        EXPECT_EQ(sinks.points[point].y, GraphicsDataSinks::kGroupSeparator);
        group.kind = sinks.points[point + 1].x;
        group.width = sinks.points[point + 1].y;
        point += 2;
        // Only the points mark where a group ends; the number of commands follows from that. Just
        // x is compared, so a test path must not use kGroupSeparator as an x coordinate.
        while (point < sinks.points.count() && sinks.points[point].x != GraphicsDataSinks::kGroupSeparator) {
            EXPECT_LT(command, sinks.commands.count());
            if (command >= sinks.commands.count())
                return groups;
            int32_t c = sinks.commands[command++];
            group.commands.push_back(c);
            // For example, commands 1, 3 consume three points: the start, then the control and the
            // end of the curve.
            for (int32_t n = c == 3 ? 2 : 1; n > 0 && point < sinks.points.count(); --n)
                group.points.push_back(sinks.points[point++]);
        }
        groups.push_back(group);
    }
    // Leftover commands or points mean that the lists went out of step or that a path has no
    // matching fill.
    EXPECT_EQ(command, sinks.commands.count());
    EXPECT_EQ(point, sinks.points.count());
    return groups;
}

// Runs one extraction and reads its groups back.
std::vector<Group> extract(const std::vector<RecordedEdge>& edges, const std::vector<RecordedFill>& fills,
    GraphicsDataSinks& sinks, const MATRIX& matrix = testMatrix())
{
    // The matrix and sinks are handed over first, then the edges and fills, and only then does
    // run() produce output. readGroups() reads from index 0, so callers pass sinks that are still
    // empty.
    GraphicsDataExtractor extractor;
    extractor.extract(matrix, sinks);
    extractor.loadEdges(edges.data(), uint32_t(edges.size()), fills.data(), uint32_t(fills.size()));
    EXPECT_EQ(extractor.run(), 1);
    return readGroups(sinks, matrix);
}

// Whether the group's path visits from -> to as one of its drawn segments.
bool drawsSegment(const Group& group, SPOINT from, SPOINT to)
{
    // Direction counts: commands 1, 2, 1, 2 with points A, B, C, B draw A to B and C to B, but not
    // B to C. A move only sets the pen, and a curve is matched by its end points with its control
    // skipped.
    SPOINT pen {};
    size_t p = 0;
    for (int32_t c : group.commands) {
        if (c == 1) {
            pen = group.points[p++];
            continue;
        }
        p += c == 3 ? 1 : 0;
        SPOINT end = group.points[p++];
        if (pen == from && end == to)
            return true;
        pen = end;
    }
    return false;
}

const SPOINT kA { 0, 0 };
const SPOINT kB { 200, 0 };
const SPOINT kC { 200, 200 };
const SPOINT kD { 0, 200 };

TEST(GraphicsDataExtractor, FilledSquareComesBackAsOneClosedPathWhateverTheEdgeOrderAndDirection)
{
    RColor fill;
    struct Case {
        const char* name;
        std::vector<RecordedEdge> edges;
    };
    // The second case needs edges walked from end to start, and the third also needs fill0 and
    // fill1 treated alike.
    const Case cases[] = {
        { "in order", { line(kA, kB, &fill), line(kB, kC, &fill), line(kC, kD, &fill), line(kD, kA, &fill) } },
        { "two reversed", { line(kB, kA, &fill), line(kB, kC, &fill), line(kD, kC, &fill), line(kD, kA, &fill) } },
        { "shuffled, fill on the other side",
            { line(kC, kD, nullptr, &fill), line(kA, kB, &fill), line(kD, kA, nullptr, &fill), line(kC, kB, &fill) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsDataSinks sinks;
        std::vector<Group> groups = extract(c.edges, { { &fill, 1 } }, sinks);
        ASSERT_EQ(groups.size(), 1u);
        const Group& group = groups[0];
        EXPECT_EQ(group.fill, &fill);
        EXPECT_EQ(group.kind, GraphicsDataSinks::kFillGroup);
        EXPECT_EQ(group.width, 0);
        // One move and four lines: the closing line is written out, which gives five points with
        // the first repeated at the end.
        EXPECT_EQ(group.commands, (std::vector<int32_t> { 1, 2, 2, 2, 2 }));
        ASSERT_EQ(group.points.size(), 5u);
        EXPECT_TRUE(group.points.front() == group.points.back());
        // The walk may start at any corner. With five points and the first equal to the last,
        // finding all four corners means each is visited exactly once.
        for (SPOINT corner : { kA, kB, kC, kD })
            EXPECT_TRUE(std::any_of(group.points.begin(), group.points.end(), [&](SPOINT p) { return p == corner; }));
    }
}

TEST(GraphicsDataExtractor, ReversedCurveKeepsItsControlPoint)
{
    RColor fill;
    const SPOINT control { 100, -80 };
    GraphicsDataSinks sinks;
    // The curve is recorded from B to A; the walk reaches it from A after the line C-A.
    std::vector<Group> groups
        = extract({ curve(kB, control, kA, &fill), line(kB, kC, &fill), line(kC, kA, &fill) }, { { &fill, 3 } }, sinks);
    ASSERT_EQ(groups.size(), 1u);
    const Group& group = groups[0];
    ASSERT_EQ(group.commands.size(), 4u);
    // Without exactly one curve, the checks in the loop below could be skipped unnoticed.
    EXPECT_EQ(std::count(group.commands.begin(), group.commands.end(), 3), 1);
    // Point 0 belongs to the opening move, so the first drawn command starts at point 1. In the
    // loop, p - 1 is where the pen stands; a curve advances p twice.
    size_t p = 1;
    for (size_t i = 1; i < group.commands.size(); ++i) {
        if (group.commands[i] == 3) {
            EXPECT_TRUE(group.points[p] == control);
            EXPECT_TRUE(group.points[p - 1] == kA);
            EXPECT_TRUE(group.points[p + 1] == kB);
            ++p;
        }
        ++p;
    }
    EXPECT_TRUE(group.points.front() == group.points.back());
}

TEST(GraphicsDataExtractor, FilledAndStrokedSquareGivesTwoGroupsInFillIdOrder)
{
    RColor fill;
    RColor stroke;
    // The line's fill has the smaller id, so its group comes first though its edges came last.
    std::vector<RecordedEdge> edges { line(kA, kB, &fill), line(kB, kC, &fill), line(kC, kD, &fill),
        line(kD, kA, &fill), strokeLine(kA, kB, &stroke, 40), strokeLine(kB, kC, &stroke, 40),
        strokeLine(kC, kD, &stroke, 40), strokeLine(kD, kA, &stroke, 40) };
    GraphicsDataSinks sinks;
    std::vector<Group> groups = extract(edges, { { &fill, 7 }, { &stroke, 2 } }, sinks);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].fill, &stroke);
    EXPECT_EQ(groups[0].kind, GraphicsDataSinks::kStrokeGroup);
    EXPECT_EQ(groups[0].width, 40);
    EXPECT_EQ(groups[0].commands, (std::vector<int32_t> { 1, 2, 2, 2, 2 }));
    // Stroke edges keep their direction.
    EXPECT_TRUE(drawsSegment(groups[0], kA, kB) && drawsSegment(groups[0], kB, kC) && drawsSegment(groups[0], kC, kD)
        && drawsSegment(groups[0], kD, kA));
    EXPECT_EQ(groups[1].fill, &fill);
    EXPECT_EQ(groups[1].kind, GraphicsDataSinks::kFillGroup);
    EXPECT_EQ(groups[1].commands, (std::vector<int32_t> { 1, 2, 2, 2, 2 }));
}

TEST(GraphicsDataExtractor, EdgesBuiltInRecordingModeComeBackWithTheirStrokeWidth)
{
    // A square filled through the edge builder and stroked through the outliner with its centre
    // lines passed through, both storing edges unsplit.
    REdgeAllocator store;
    REdge* edges = nullptr;
    RColor fill;
    // These edges come without a RecordedFill list, so order takes the place of the id: 0x10003
    // sorts before 0x10009 and the stroke's group is expected first.
    fill.order = 0x10009;
    RColor stroke;
    stroke.order = 0x10003;
    // loadEdges() below is given only &stroke and reaches the fill through this link.
    stroke.next = &fill;
    REdgeBuilder filler;
    // Both builders share the store and the same list head, so fill and stroke edges end up in one
    // chain.
    filler.init(13, &store, &edges);
    filler.exactEdges = true;
    filler.fill1 = &fill;
    filler.rule = REdge::kEvenOdd;
    StrokeOutliner outliner;
    outliner.init(13, &store, &edges, 4, 0, 0);
    outliner.exactEdges = true;
    // Has to be set before begin(), which settles edgeWidth; the end of this test shows it at 0
    // when the flag is off.
    outliner.centreLines = true;
    outliner.begin(40, &stroke);
    // A is repeated so that the fourth side, from corners[3] to corners[4], closes the square.
    const SPOINT corners[5] = { kA, kB, kC, kD, kA };
    for (int i = 0; i < 4; ++i) {
        // A straight side still needs a control point, so it gets the midpoint: (100, 0) for A to
        // B.
        const EdgeSegment side { corners[i].x, corners[i].y, (corners[i].x + corners[i + 1].x) / 2,
            (corners[i].y + corners[i + 1].y) / 2, corners[i + 1].x, corners[i + 1].y, 1 };
        filler.addCurve(side);
        outliner.addCurve(side);
    }
    outliner.finish();

    GraphicsDataSinks sinks;
    GraphicsDataExtractor extractor;
    extractor.extract(testMatrix(), sinks);
    extractor.loadEdges(edges, &stroke);
    extractor.run();
    std::vector<Group> groups = readGroups(sinks, testMatrix());
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].fill, &stroke);
    EXPECT_EQ(groups[0].kind, GraphicsDataSinks::kStrokeGroup);
    EXPECT_EQ(groups[0].width, 40);
    // A move and four lines is the centre line itself; the outline of a 40 wide stroke would have
    // more sides.
    EXPECT_EQ(groups[0].commands, (std::vector<int32_t> { 1, 2, 2, 2, 2 }));
    EXPECT_TRUE(drawsSegment(groups[0], kA, kB) && drawsSegment(groups[0], kD, kA));
    EXPECT_EQ(groups[1].fill, &fill);
    EXPECT_EQ(groups[1].kind, GraphicsDataSinks::kFillGroup);
    EXPECT_EQ(groups[1].width, 0);
    EXPECT_EQ(groups[1].commands, (std::vector<int32_t> { 1, 2, 2, 2, 2 }));

    // Outlines made after the marks are cleared carry no width.
    outliner.centreLines = false;
    outliner.begin(40, &stroke);
    EXPECT_EQ(outliner.edgeWidth, 0);
}

TEST(GraphicsDataExtractor, StrokeRecordedFromItsMiddleIsEmittedFromItsFirstEdge)
{
    RColor stroke;
    // An open line A-B-C-D whose edges were recorded B-C, C-D, A-B.
    GraphicsDataSinks sinks;
    std::vector<Group> groups
        = extract({ strokeLine(kB, kC, &stroke, 20), strokeLine(kC, kD, &stroke, 20), strokeLine(kA, kB, &stroke, 20) },
            { { &stroke, 1 } }, sinks);
    ASSERT_EQ(groups.size(), 1u);
    // B-C was recorded first, so the walk has to step back to A-B before emitting. The line is
    // open: three edges, four points and no return to A.
    EXPECT_EQ(groups[0].commands, (std::vector<int32_t> { 1, 2, 2, 2 }));
    ASSERT_EQ(groups[0].points.size(), 4u);
    EXPECT_TRUE(groups[0].points[0] == kA);
    EXPECT_TRUE(groups[0].points[1] == kB);
    EXPECT_TRUE(groups[0].points[2] == kC);
    EXPECT_TRUE(groups[0].points[3] == kD);

    // Two stroke edges meeting end to end head on are not reversed: two sub-paths.
    GraphicsDataSinks headOn;
    // Fill edges recorded like this would be joined by turning one round. Fresh sinks keep the
    // first extraction's group out of the count.
    groups = extract({ strokeLine(kA, kB, &stroke, 20), strokeLine(kC, kB, &stroke, 20) }, { { &stroke, 1 } }, headOn);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].commands, (std::vector<int32_t> { 1, 2, 1, 2 }));
    EXPECT_TRUE(drawsSegment(groups[0], kA, kB) && drawsSegment(groups[0], kC, kB));
}

TEST(GraphicsDataExtractor, EdgeBetweenTwoFillsAppearsInBoth)
{
    RColor left;
    // B-C is recorded once but drawn in both groups, so seven edges give eight segments.
    RColor right;
    const SPOINT e { 400, 0 };
    const SPOINT f { 400, 200 };
    // Two squares sharing B-C: left on one side, right on the other.
    std::vector<RecordedEdge> edges { line(kA, kB, &left), line(kB, kC, &left, &right), line(kC, kD, &left),
        line(kD, kA, &left), line(kB, e, &right), line(e, f, &right), line(f, kC, &right) };
    GraphicsDataSinks sinks;
    std::vector<Group> groups = extract(edges, { { &right, 5 }, { &left, 4 } }, sinks);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].fill, &left);
    EXPECT_EQ(groups[1].fill, &right);
    for (const Group& group : groups) {
        EXPECT_EQ(group.commands, (std::vector<int32_t> { 1, 2, 2, 2, 2 }));
        // Either direction is accepted, because a fill walk may reverse an edge.
        EXPECT_TRUE(drawsSegment(group, kB, kC) || drawsSegment(group, kC, kB));
        EXPECT_TRUE(group.points.front() == group.points.back());
    }
}

TEST(GraphicsDataExtractor, FillsWithoutEdgesAndStrayEdgesLeaveTheSinksEmpty)
{
    RColor queued;
    RColor unqueued;
    GraphicsDataSinks sinks;
    // A queued fill no edge uses, an edge of a fill that is not queued, an edge without fills and a
    // null fill in the queue.
    std::vector<Group> groups = extract(
        { line(kA, kB, &unqueued), line(kB, kC, nullptr, nullptr) }, { { &queued, 1 }, { nullptr, 0 } }, sinks);
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(sinks.fills.count(), 0u);
    EXPECT_EQ(sinks.matrices.count(), 0u);
    EXPECT_EQ(sinks.commands.count(), 0u);
    EXPECT_EQ(sinks.points.count(), 0u);

    // No edges and no fills at all.
    GraphicsDataExtractor extractor;
    // The sinks are still empty from the first half, so a zero count afterwards shows that this
    // run added nothing; run() still returns 1.
    extractor.extract(testMatrix(), sinks);
    extractor.loadEdges(nullptr, 0, nullptr, 0);
    EXPECT_EQ(extractor.run(), 1);
    EXPECT_EQ(sinks.points.count(), 0u);
}

TEST(GraphicsDataExtractor, LoopsAndRepeatsEndTheWalk)
{
    RColor fill;
    RColor stroke;
    // A closed stroke loop (the backward walk must stop), a fill queued twice, and a fill edge with
    // the same fill on both sides: each walk ends, every edge is emitted a bounded number of times.
    std::vector<RecordedEdge> edges { strokeLine(kA, kB, &stroke, 20), strokeLine(kB, kC, &stroke, 20),
        strokeLine(kC, kA, &stroke, 20), line(kA, kB, &fill, &fill), line(kB, kC, &fill), line(kC, kA, &fill) };
    GraphicsDataSinks sinks;
    std::vector<Group> groups = extract(edges, { { &stroke, 1 }, { &fill, 2 }, { &fill, 2 } }, sinks);
    // Three queue entries give two groups: the repeated fill yields no second one.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].fill, &stroke);
    EXPECT_EQ(groups[0].commands, (std::vector<int32_t> { 1, 2, 2, 2 }));
    EXPECT_TRUE(groups[0].points.front() == groups[0].points.back());
    EXPECT_EQ(groups[1].fill, &fill);
    // A-B has the fill on both sides and may be drawn twice, so only an upper bound is checked:
    // three edges take four commands, and a second A-B adds at most a move and a line.
    EXPECT_LE(groups[1].commands.size(), 6u);
}

TEST(GraphicsDataExtractor, GroupsFollowFillIdsFromTheHeap)
{
    // More fills than the heap's first block, pushed in a scrambled order.
    constexpr int kFills = 300;
    // Sized up front, since edges and fills keep pointers into it that a reallocation would break.
    std::vector<RColor> colors(kFills);
    std::vector<RecordedEdge> edges;
    std::vector<RecordedFill> fills;
    for (int i = 0; i < kFills; ++i) {
        // 7919 and 300 share no factor, so the ids are -100 to 199 with no repeats: i = 0, 1, 2, 3
        // give -100, 19, 138, -43. Negative ids check that the ordering is signed.
        int id = (i * 7919) % kFills - 100;
        fills.push_back({ &colors[i], id });
        SPOINT from { i * 10, 0 };
        SPOINT to { i * 10, 10 };
        edges.push_back(line(from, to, &colors[i]));
    }
    GraphicsDataSinks sinks;
    std::vector<Group> groups = extract(edges, fills, sinks);
    ASSERT_EQ(groups.size(), size_t(kFills));
    // Entry i of fills points at colors[i], so the pointer difference is also the index of the
    // fill's id.
    auto idOf = [&](RColor* fill) { return fills[size_t(fill - colors.data())].id; };
    for (size_t i = 1; i < groups.size(); ++i)
        EXPECT_LT(idOf(groups[i - 1].fill), idOf(groups[i].fill));
}

TEST(GrowableList, GrowsByDoublingFromItsMinimumZeroFilledAndStopsAtItsLimit)
{
    GrowableList<int32_t> list;
    list.append(5);
    EXPECT_EQ(list.capacity(), 16u);
    // Brings the count to 17, one past the first 16. Item i holds i, except item 0, which holds 5.
    for (int i = 1; i < 17; ++i)
        list.append(i);
    EXPECT_EQ(list.capacity(), 32u);
    EXPECT_EQ(list[0], 5);
    EXPECT_EQ(list[16], 16);
    // Doubling 32 gives 64, too little for 17 + 100 items, so the capacity becomes exactly 117.
    // The result points at the first added item, which makes more[99] the last one.
    int32_t* more = list.grow(100);
    EXPECT_EQ(list.capacity(), 117u);
    EXPECT_EQ(list.count(), 117u);
    EXPECT_EQ(more[99], 0);

    GrowableList<RecordedFill, 256> heap;
    heap.append({ nullptr, 1 });
    EXPECT_EQ(heap.capacity(), 256u);

    // Each limit is 0xffffffff divided by the item size, rounded down, so the size in bytes fits
    // 32 bits. MATRIX takes 28 bytes: 28 * 153391689 = 4294967292.
    EXPECT_EQ(GrowableList<int32_t>::kMaxItems, 0x3fffffffu);
    EXPECT_EQ(GrowableList<SPOINT>::kMaxItems, 0x1fffffffu);
    EXPECT_EQ(GrowableList<MATRIX>::kMaxItems, 153391689u);
    // The list already holds 117 items, so adding the full limit goes beyond it and ends the
    // process. The death test runs that in a child process.
    EXPECT_DEATH(list.grow(GrowableList<int32_t>::kMaxItems), "Implementation limit exceeded");
}

} // namespace
} // namespace tapestry
