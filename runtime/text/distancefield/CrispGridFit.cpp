/*
 * Moves the coordinates of an outline so that its straight parts land on the pixel grid. Stroked
 * outlines snap their axis-parallel segments to whole rows; filled ones are turned into points,
 * contours and edges, whose opposite edges are paired into stems. Both kinds hand their stems to
 * arrangeStems, which sorts them, finds overlapping neighbours and settles collisions, and
 * afterwards the remaining points are interpolated between the moved ones. The commands are
 * written only after the last allocation, so running out of memory returns false with the outline
 * unchanged.
 */
#include "runtime/text/distancefield/CrispSampling.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <new>
#include <vector>

namespace tapestry {

namespace {

// A stem of a filled outline or a straight segment of a stroked one, on its way to a grid row.
struct GridStem {
    // Position across the stem, while alongMin and alongMax give its extent in the other
    // direction. For a horizontal stem pos is a y and the extent is in x.
    float pos = 0;
    float alongMin = 0;
    float alongMax = 0;
    int32_t grid = 0;
    int32_t alt = 0; // the other row the stem may take
    // canMove means the stem may drop to alt on its own; free means it may still drop together
    // with the stems below it.
    bool canMove = false;
    bool free = false;
    bool merged = false; // took its nearest earlier neighbour's row
    int32_t neighbourCount = 0;
    // Indices into the sorted stem list, so the list must not be reordered once they are
    // collected.
    int32_t neighbours[4] = {};
    // The filled fitter's edge chains of the stem and of its partner, and the stem's width.
    int32_t chain = -1;
    int32_t partnerChain = -1;
    float width = 0;
};

// Extents have to share at least 0.2 to count: 0..5 and 4.9..9 do not overlap, 0..5 and 4.7..9 do.
bool alongOverlap(const GridStem& a, const GridStem& b)
{
    return !(a.alongMax - 0.2f < b.alongMin || b.alongMax - 0.2f < a.alongMin);
}

void sortStemsByPosition(std::vector<GridStem>& stems)
{
    std::stable_sort(stems.begin(), stems.end(), [](const GridStem& a, const GridStem& b) { return a.pos < b.pos; });
}

// Up to four earlier stems within three rows whose extents overlap, the nearest first, each one
// not hidden behind a nearer one.
void collectOverlappingStems(std::vector<GridStem>& stems)
{
    for (size_t s = 1; s < stems.size(); ++s) {
        GridStem& stem = stems[s];
        // Walks down from the stem just before s, so the nearest neighbours are found first.
        for (size_t t = s; t-- > 0 && stem.neighbourCount < 4;) {
            const GridStem& earlier = stems[t];
            // Rows never decrease along the sorted list, so the stems before this one are at least
            // as far away. The difference is taken in 64 bits because rows of 2^30 and -2^30 lie
            // 2^31 apart.
            if (int64_t(stem.grid) - earlier.grid > 3)
                break;
            if (!alongOverlap(stem, earlier))
                continue;
            // A stem behind an overlapping nearer neighbour is left to that neighbour, which has
            // collected its own neighbours in the same way.
            bool hidden = false;
            for (int32_t i = 0; i < stem.neighbourCount && !hidden; ++i)
                hidden = alongOverlap(stems[stem.neighbours[i]], earlier);
            if (!hidden)
                stem.neighbours[stem.neighbourCount++] = int32_t(t);
        }
    }
}

void fixAtAlternative(GridStem& stem)
{
    stem.grid = stem.alt;
    stem.canMove = false;
    stem.free = false;
}

// Keeps stems one row apart from touching: an earlier stem moves to its other row when it may, or
// the later one moves up; stems still one row apart share the earlier one's row.
void resolveStemCollisions(std::vector<GridStem>& stems)
{
    // Runs upwards through the sorted list. A stem's neighbours all come before it, so their rows
    // and flags have been worked out by the time the stem looks at them.
    for (GridStem& stem : stems) {
        stem.free = true;
        if (!stem.neighbourCount) {
            // With nothing below, the stem may drop whenever its other row is a lower one.
            stem.canMove = stem.grid > stem.alt;
            continue;
        }
        for (int32_t i = 0; i < stem.neighbourCount; ++i) {
            GridStem& neighbour = stems[stem.neighbours[i]];
            // Rows are compared afresh for each neighbour, because the stem itself may have moved
            // up one row in an earlier turn of this loop.
            if (int64_t(stem.grid) - neighbour.grid != 1)
                continue;
            if (neighbour.canMove) {
                // Dropping the neighbour opens the gap from one row to two.
                fixAtAlternative(neighbour);
            } else if (neighbour.free) {
                // The free stems reachable through the moved stems' neighbours move with it.
                std::deque<GridStem*> queue { &neighbour };
                neighbour.free = false;
                while (!queue.empty()) {
                    GridStem* moved = queue.front();
                    queue.pop_front();
                    fixAtAlternative(*moved);
                    for (int32_t j = 0; j < moved->neighbourCount; ++j) {
                        GridStem& next = stems[moved->neighbours[j]];
                        if (next.free) {
                            // Cleared on entry to the queue, so that a stem reached along two
                            // paths is queued and moved only once.
                            next.free = false;
                            queue.push_back(&next);
                        }
                    }
                }
            } else if (stem.grid == stem.alt) {
                // Only a stem that was not already rounded up may go up. At row 5 with an
                // immovable neighbour on row 4 it takes row 6; with alt 4 it would stay and share
                // row 4 below.
                stem.grid += 1;
            }
        }
        // Finds the neighbour on the highest row; on a tie the nearer one stays.
        const GridStem* top = &stems[stem.neighbours[0]];
        for (int32_t i = 0; i < stem.neighbourCount; ++i) {
            const GridStem& neighbour = stems[stem.neighbours[i]];
            if (neighbour.grid > top->grid)
                top = &neighbour;
            // The stem stays free only if all its neighbours are free and its other row keeps more
            // than one row from each of theirs.
            if (!neighbour.free || int64_t(stem.alt) - neighbour.alt <= 1)
                stem.free = false;
        }
        if (int64_t(stem.grid) - top->grid == 1) {
            // Nothing above could part the two, so they share a row. A stem on row 6 over a fixed
            // neighbour on row 5 ends on row 5.
            stem.grid = top->grid;
            stem.canMove = false;
            stem.free = false;
            stem.merged = true;
        } else {
            // Dropping alone must still leave more than one row to the highest neighbour;
            // otherwise the move would cause the collision it is meant to avoid.
            stem.canMove = stem.grid > stem.alt && int64_t(stem.alt) - top->grid > 1;
        }
    }
}

void arrangeStems(std::vector<GridStem>& stems)
{
    // The order is fixed: neighbours are stored as indices into the sorted list, and the collision
    // pass needs them complete.
    sortStemsByPosition(stems);
    collectOverlappingStems(stems);
    resolveStemCollisions(stems);
}

// Rows as integers. Coordinates far outside any image saturate well inside the int32 range, so
// that a row plus or minus one never overflows; NaN gives row 0.
int32_t truncToInt(float value)
{
    constexpr float kLimit = 1 << 30;
    // Written as a negated comparison so that NaN ends up here too.
    if (!(value > -kLimit))
        return value != value ? 0 : -(1 << 30);
    if (value > kLimit)
        return 1 << 30;
    return int32_t(value);
}

// ----- Stroked outlines -----

GridStem strokeEdge(float pos, float a, float b)
{
    GridStem edge;
    edge.pos = pos;
    edge.alongMin = std::min(a, b);
    edge.alongMax = std::max(a, b);
    // The nearest row, with the row below as alternative if that meant rounding up: 3.7 gives grid
    // 4 and alt 3, while 3.3 gives 3 for both.
    edge.grid = truncToInt(pos + 0.5f);
    edge.alt = pos < float(edge.grid) ? edge.grid - 1 : edge.grid;
    return edge;
}

// The row of the first edge whose extent holds `along` and that lies within 0.2 of `across`.
const GridStem* snappingEdge(const std::vector<GridStem>& edges, float across, float along)
{
    for (const GridStem& edge : edges) {
        // The edges are sorted by position, so when two are within reach the lower one is taken,
        // even if the other is closer.
        if (edge.alongMin <= along && along <= edge.alongMax && std::fabs(edge.pos - across) <= 0.2f)
            return &edge;
    }
    return nullptr;
}

// A coordinate between the nearest unmerged snapped edges below and above it, mapped linearly
// between their rows; the box sides stand in where there is none.
float interpolateBetweenEdges(const std::vector<GridStem>& edges, float value, float low, float high)
{
    // The box sides map to themselves, so without any edges a coordinate keeps its value.
    float lowerPos = low, lowerGrid = low;
    float upperPos = high, upperGrid = high;
    bool upperFound = false;
    for (const GridStem& edge : edges) {
        // A merged edge sits on its neighbour's row, not on one of its own, so it is no use as a
        // fixed point of the mapping.
        if (edge.merged)
            continue;
        if (edge.pos <= value) {
            // Overwritten by each later edge that is still below, which leaves the nearest one.
            lowerPos = edge.pos;
            lowerGrid = float(edge.grid);
        }
        if (!upperFound && edge.pos >= value) {
            upperPos = edge.pos;
            upperGrid = float(edge.grid);
            upperFound = true;
        }
    }
    // Holds when an edge lies exactly at the value, which then takes that edge's row, or when the
    // box has no extent. It also keeps the division below from a zero divisor.
    if (upperPos == lowerPos)
        return lowerGrid;
    // With edges 2.3 on row 2 and 6.7 on row 7, the value 3.4 becomes 2 + 1.1 * 5 / 4.4 = 3.25.
    return lowerGrid + (value - lowerPos) * (upperGrid - lowerGrid) / (upperPos - lowerPos);
}

// Works in two passes: end points lying on an axis-parallel segment take its row, then the
// remaining coordinates are interpolated between those rows. The box x0, y0, x1, y1 bounds the
// interpolation where no segment does. strokeWidth is replaced by the whole width the outline was
// fitted for.
bool fitStroked(CrispCommand* commands, uint32_t count, float& strokeWidth, float x0, float y0, float x1, float y1)
{
    std::vector<GridStem> horizontal;
    std::vector<GridStem> vertical;
    for (uint32_t i = 1; i < count; ++i) {
        const CrispCommand& c = commands[i];
        if (c.kind != kCrispLineTo)
            continue;
        const CrispCommand& p = commands[i - 1];
        // Only exactly parallel segments count. The two tests are independent, so a segment of no
        // length enters both lists.
        if (c.y == p.y)
            horizontal.push_back(strokeEdge(c.y, c.x, p.x));
        if (c.x == p.x)
            vertical.push_back(strokeEdge(c.x, c.y, p.y));
    }
    arrangeStems(horizontal);
    arrangeStems(vertical);

    std::vector<uint8_t> snapped(count, 0); // bit 0: y snapped, bit 1: x snapped
    for (uint32_t i = 0; i < count; ++i) {
        CrispCommand& c = commands[i];
        // Both lookups need the unfitted point, and c.y may change before the second one.
        float x = c.x, y = c.y;
        if (const GridStem* edge = snappingEdge(horizontal, y, x)) {
            c.y = float(edge->grid);
            snapped[i] |= 1;
        }
        if (const GridStem* edge = snappingEdge(vertical, x, y)) {
            c.x = float(edge->grid);
            snapped[i] |= 2;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        CrispCommand& c = commands[i];
        // A coordinate whose bit is clear still has its unfitted value, so it can be mapped in
        // place. One that was snapped must not be mapped a second time.
        if (!(snapped[i] & 1))
            c.y = interpolateBetweenEdges(horizontal, c.y, y0, y1);
        if (!(snapped[i] & 2))
            c.x = interpolateBetweenEdges(vertical, c.x, x0, x1);
        // Control points are never snapped, only carried along with the edges around them.
        if (c.kind == kCrispCurveTo) {
            c.cy = interpolateBetweenEdges(horizontal, c.cy, y0, y1);
            c.cx = interpolateBetweenEdges(vertical, c.cx, x0, x1);
        }
    }

    // Whole-pixel widths, at least 1; an even width is centred between pixel centres.
    float whole = std::trunc(strokeWidth);
    // A width of 2.5 becomes 2, 2.6 becomes 3 and 0.3 becomes 0, which the next step raises to 1.
    if (strokeWidth - whole >= 0.5078125f)
        whole += 1;
    strokeWidth = std::max(1.0f, whole);
    if (std::fmod(strokeWidth, 2.0f) == 0) {
        for (uint32_t i = 0; i < count; ++i) {
            commands[i].x += 0.5f;
            commands[i].y += 0.5f;
            commands[i].cx += 0.5f;
            commands[i].cy += 0.5f;
        }
    }
    return true;
}

// ----- Filled outlines -----

enum PointFlags : uint8_t {
    kControlPoint = 1,
    // The touched flags record, per coordinate, that a stem has already moved the point. Such
    // points are the fixed ones for the interpolation.
    kTouchedX = 2,
    kTouchedY = 4,
};

// The unfitted position stays as it was read, so that finding, pairing and interpolating all
// measure the same outline whatever has been moved already. The links are indices, which stay
// valid while the point vector grows.
struct FitPoint {
    float x, y; // unfitted
    float fx, fy; // fitted
    uint8_t flags;
    int32_t prev, next; // around the contour
    int32_t contour;
};

struct FitContour {
    float minX = 0;
    float maxX = 0;
    float minY = 0;
    float maxY = 0;
    // Area of the bounding box, not of the shape inside it.
    float area = 0;
    int32_t first = -1;
    int32_t count = 0;
    int32_t onCurveCount = 0;
    // After nestContours this is the outermost enclosing contour; a root holds its own index.
    int32_t parent = -1;
    // On roots: raw and merged edge lists, front first.
    std::vector<int32_t> rawLists[2];
    // Holds only the heads of chains; the other members are reached through chainNext.
    std::vector<int32_t> mergedLists[2];
};

enum Axis : int32_t {
    kHorizontal = 0, // edges along x: positions are y
    kVertical = 1,
};

// A nearly straight segment between two on-curve points. dir is true when the coordinate along the
// edge grows from start to end. The merged extents are filled in by mergeEdges and have a meaning
// on chain heads only.
struct FitEdge {
    bool dir;
    bool visited = false;
    float alongMin, alongMax, acrossMin, acrossMax;
    float mergedAlongMin, mergedAlongMax, mergedAcrossMin, mergedAcrossMax;
    int32_t start, end;
    int32_t chainNext = -1;
    int32_t chainLast = -1; // on chain heads
    // partner is set on the chain that searched and chosenBy on the one it found, so each side of
    // a pair can reach the other.
    int32_t partner = -1;
    int32_t chosenBy = -1;
};

// The automatic hinter of filled outlines in image pixels: pairs nearly straight opposite edges
// into stems, puts each stem's first edge on a pixel boundary, thickens thin stems and moves the
// other points by interpolation.
class FilledFitter {
public:
    // Stems may be about a tenth of pixelScale wide, so close to 4 pixels at a scale of 40.
    // Thickening rises from 0 at scale 14 over 0.5 at 22 to 1 at 30 and stays there.
    FilledFitter(CrispCommand* commands, uint32_t count, float pixelScale)
        : m_commands(commands)
        , m_count(count)
        , m_searchDistance(pixelScale * 0.0999908447265625f)
        , m_thickening(std::clamp(pixelScale / 16 - 0.875f, 0.0f, 1.0f))
    {
    }

    void fit()
    {
        buildPoints();
        if (m_points.empty())
            return;
        findOrientation();
        nestContours();
        findEdges();
        // Stems of all contours are gathered per axis before any is placed, so that stems of
        // separate contours also keep clear of each other.
        std::vector<GridStem> stems[2];
        for (FitContour& contour : m_contours) {
            // Edges are filed under their root contour, so the lists of the others are empty.
            if (contour.parent != int32_t(&contour - m_contours.data()))
                continue;
            for (int32_t axis : { kHorizontal, kVertical }) {
                mergeEdges(contour, axis);
                pairChains(contour, axis);
                collectStems(contour, axis, stems[axis]);
            }
        }
        for (int32_t axis : { kHorizontal, kVertical }) {
            arrangeStems(stems[axis]);
            snapStems(stems[axis], axis);
        }
        // Has to follow both axes' snapping, because it reads the touched flags set there.
        interpolate();
        writeBack();
    }

private:
    // Coordinates of a point along and across the edges of an axis (x and y for horizontal edges).
    static float along(const FitPoint& p, int32_t axis) { return axis == kHorizontal ? p.x : p.y; }
    static float across(const FitPoint& p, int32_t axis) { return axis == kHorizontal ? p.y : p.x; }

    void addPoint(float x, float y, uint8_t flags, int32_t contour)
    {
        // The fitted position starts as the unfitted one, so a point nothing moves is written back
        // unchanged. The links stay -1 until closeContour joins the ring.
        m_points.push_back({ x, y, x, y, flags, -1, -1, contour });
        FitContour& c = m_contours[contour];
        c.minX = std::min(c.minX, x);
        c.maxX = std::max(c.maxX, x);
        c.minY = std::min(c.minY, y);
        c.maxY = std::max(c.maxY, y);
        c.count++;
        if (!(flags & kControlPoint))
            c.onCurveCount++;
    }

    void closeContour()
    {
        if (m_contours.empty())
            return;
        int32_t index = int32_t(m_contours.size() - 1);
        FitContour& c = m_contours[index];
        int32_t last = int32_t(m_points.size()) - 1;
        // A closing point that repeats the first is dropped: its command gets the first point back.
        if (c.count > 1 && m_points[last].x == m_points[c.first].x && m_points[last].y == m_points[c.first].y
            && !(m_points[last].flags & kControlPoint)) {
            // A square drawn as one move and four lines has five points, the last on top of the
            // first, and keeps four. Without this the ring would contain an edge of no length.
            m_points.pop_back();
            c.count--;
            c.onCurveCount--;
            m_commandPoint[m_lastCommand] = c.first;
            last--;
        }
        for (int32_t i = c.first; i <= last; ++i) {
            // Joins the points into a ring; a contour with a single point links to itself.
            m_points[i].prev = i == c.first ? last : i - 1;
            m_points[i].next = i == last ? c.first : i + 1;
        }
        c.area = (c.maxY - c.minY) * (c.maxX - c.minX);
    }

    void buildPoints()
    {
        m_commandPoint.assign(m_count, -1);
        m_controlPoint.assign(m_count, -1);
        for (uint32_t i = 0; i < m_count; ++i) {
            const CrispCommand& c = m_commands[i];
            if (c.kind == kCrispMoveTo) {
                // The previous contour has to be closed while it is still the last in the list and
                // its points are the last ones added.
                closeContour();
                FitContour contour;
                contour.minX = contour.maxX = c.x;
                contour.minY = contour.maxY = c.y;
                contour.first = int32_t(m_points.size());
                m_contours.push_back(std::move(contour));
            } else if (c.kind == kCrispCurveTo) {
                // The control point goes in ahead of the curve's end, so the ring follows the
                // drawing order.
                m_controlPoint[i] = int32_t(m_points.size());
                addPoint(c.cx, c.cy, kControlPoint, int32_t(m_contours.size() - 1));
            }
            m_commandPoint[i] = int32_t(m_points.size());
            addPoint(c.x, c.y, 0, int32_t(m_contours.size() - 1));
            m_lastCommand = i;
        }
        closeContour();
    }

    // Which way the outline turns at its lowest point decides which edges search for partners.
    void findOrientation()
    {
        size_t lowest = 0;
        for (size_t i = 1; i < m_points.size(); ++i) {
            if (m_points[i].y < m_points[lowest].y)
                lowest = i;
        }
        const FitPoint& p = m_points[lowest];
        const FitPoint& prev = m_points[p.prev];
        const FitPoint& next = m_points[p.next];
        // For the square (0,0), (8,0), (8,8), (0,8) the lowest point is the first one and the
        // cross product is -64, so the orientation is false. Drawn the other way round it gives 64
        // and true.
        float cross = (prev.x - p.x) * (next.y - p.y) - (prev.y - p.y) * (next.x - p.x);
        const float epsilon = 1.0f / 1024;
        if (cross > epsilon)
            m_orientation = true;
        else if (cross < -epsilon)
            m_orientation = false;
        else
            m_orientation = !(prev.x < next.x);
    }

    void nestContours()
    {
        std::vector<int32_t> order(m_contours.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int32_t(i);
        std::stable_sort(order.begin(), order.end(),
            [this](int32_t a, int32_t b) { return m_contours[a].area < m_contours[b].area; });
        for (size_t i = 0; i < order.size(); ++i) {
            FitContour& c = m_contours[order[i]];
            c.parent = order[i];
            // Boxes are tried from small to large, so the first one that encloses the contour is
            // the smallest.
            for (size_t j = i + 1; j < order.size(); ++j) {
                const FitContour& outer = m_contours[order[j]];
                if (outer.minX <= c.minX && c.maxX <= outer.maxX && outer.minY <= c.minY && c.maxY <= outer.maxY) {
                    c.parent = order[j];
                    break;
                }
            }
        }
        for (FitContour& c : m_contours) {
            // Replaces the direct parent by the outermost one: a dot in a hole in a ring ends up
            // under the ring. Parents always come later in the sorted order, so the links cannot
            // form a loop.
            while (m_contours[c.parent].parent != c.parent)
                c.parent = m_contours[c.parent].parent;
        }
    }

    void findEdges()
    {
        for (size_t i = 0; i < m_points.size(); ++i) {
            const FitPoint& p = m_points[i];
            const FitPoint& q = m_points[p.next];
            FitContour& contour = m_contours[p.contour];
            // A segment that starts or ends at a control point belongs to a curve and gives no
            // edge.
            if (contour.onCurveCount < 2 || (p.flags & kControlPoint) || (q.flags & kControlPoint))
                continue;
            FitEdge edge;
            edge.start = int32_t(i);
            edge.end = p.next;
            int32_t axis;
            // An eighth of a pixel of slant is allowed. The horizontal test comes first, so a
            // segment shorter than that in both directions counts as horizontal.
            if (std::fabs(q.y - p.y) < 0.125f)
                axis = kHorizontal;
            else if (std::fabs(q.x - p.x) < 0.125f)
                axis = kVertical;
            else
                continue;
            float pAlong = along(p, axis), qAlong = along(q, axis);
            edge.dir = pAlong < qAlong;
            edge.alongMin = std::min(pAlong, qAlong);
            edge.alongMax = std::max(pAlong, qAlong);
            edge.acrossMin = std::min(across(p, axis), across(q, axis));
            edge.acrossMax = std::max(across(p, axis), across(q, axis));
            m_edges.push_back(edge);
            // Filing under the root lets an edge of a hole pair with an edge of the contour around
            // it.
            std::vector<int32_t>& list = m_contours[contour.parent].rawLists[axis];
            list.insert(list.begin(), int32_t(m_edges.size() - 1));
        }
    }

    // Chains of same-direction edges on nearly the same line.
    void mergeEdges(FitContour& root, int32_t axis)
    {
        const std::vector<int32_t>& list = root.rawLists[axis];
        std::vector<int32_t>& merged = root.mergedLists[axis];
        for (size_t i = 0; i < list.size(); ++i) {
            FitEdge& head = m_edges[list[i]];
            if (head.visited)
                continue;
            head.visited = true;
            head.mergedAlongMin = head.alongMin;
            head.mergedAlongMax = head.alongMax;
            head.mergedAcrossMin = head.acrossMin;
            head.mergedAcrossMax = head.acrossMax;
            head.chainNext = -1;
            head.chainLast = list[i];
            // Members are measured against the head's line, not against each other, so a chain
            // cannot drift: a head at 3.0 takes an edge at 3.1 but not one at 3.2.
            float line = across(m_points[head.start], axis);
            for (size_t j = i + 1; j < list.size(); ++j) {
                FitEdge& member = m_edges[list[j]];
                if (member.dir != head.dir || !(std::fabs(across(m_points[member.start], axis) - line) < 0.125f))
                    continue;
                member.visited = true;
                head.mergedAlongMin = std::min(head.mergedAlongMin, member.alongMin);
                head.mergedAlongMax = std::max(head.mergedAlongMax, member.alongMax);
                head.mergedAcrossMin = std::min(head.mergedAcrossMin, member.acrossMin);
                head.mergedAcrossMax = std::max(head.mergedAcrossMax, member.acrossMax);
                m_edges[head.chainLast].chainNext = list[j];
                member.chainNext = -1;
                head.chainLast = list[j];
            }
            merged.insert(merged.begin(), list[i]);
        }
    }

    // Each searching chain takes the nearest opposite chain within the stem search distance that
    // overlaps it enough; a chain already taken goes to the searcher that starts farther along.
    void pairChains(FitContour& root, int32_t axis)
    {
        const std::vector<int32_t>& chains = root.mergedLists[axis];
        for (int32_t searcherIndex : chains) {
            FitEdge& searcher = m_edges[searcherIndex];
            // Picks the side of a stem with the smaller coordinate. In a square of orientation
            // false, the edge at y = 0 runs towards larger x and searches, and so does the edge at
            // x = 0, which runs towards smaller y.
            bool searches = axis == kHorizontal ? searcher.dir != m_orientation : searcher.dir == m_orientation;
            if (!searches)
                continue;
            float start = across(m_points[searcher.start], axis);
            // The chains must overlap by at least 1/32 of the searcher's length.
            float needed = (searcher.mergedAlongMax - searcher.mergedAlongMin) / 32;
            int32_t best = -1;
            float bestDistance = 0;
            for (int32_t candidateIndex : chains) {
                const FitEdge& candidate = m_edges[candidateIndex];
                if (candidate.dir == searcher.dir)
                    continue;
                float d = across(m_points[candidate.start], axis) - start;
                // Only partners at a larger coordinate qualify, which matches the choice of the
                // searching side above.
                if (!(d > 0 && d <= m_searchDistance))
                    continue;
                float overlap = std::min(candidate.mergedAlongMax, searcher.mergedAlongMax)
                    - std::max(candidate.mergedAlongMin, searcher.mergedAlongMin);
                if (!(overlap >= needed))
                    continue;
                if (best < 0 || d <= bestDistance) {
                    best = candidateIndex;
                    bestDistance = d;
                }
            }
            if (best < 0)
                continue;
            FitEdge& partner = m_edges[best];
            if (partner.chosenBy >= 0) {
                FitEdge& previous = m_edges[partner.chosenBy];
                // The searcher that starts farther along is the nearer one, and a tie goes to the
                // newcomer. For a partner at 6, a searcher starting at 4 displaces one starting at
                // 3.
                if (!(start >= across(m_points[previous.start], axis)))
                    continue;
                // The displaced chain does not search again, so it yields no stem.
                previous.partner = -1;
            }
            searcher.partner = best;
            partner.chosenBy = searcherIndex;
        }
    }

    void collectStems(const FitContour& root, int32_t axis, std::vector<GridStem>& stems)
    {
        for (int32_t chainIndex : root.mergedLists[axis]) {
            const FitEdge& chain = m_edges[chainIndex];
            if (chain.partner < 0)
                continue;
            const FitEdge& partner = m_edges[chain.partner];
            GridStem stem;
            // The middle of the chain's range stands for the whole chain, as its edges may lie
            // slightly apart.
            stem.pos = (chain.mergedAcrossMin + chain.mergedAcrossMax) / 2;
            stem.width = (partner.mergedAcrossMin + partner.mergedAcrossMax) / 2 - stem.pos;
            stem.alongMin = std::min(chain.mergedAlongMin, partner.mergedAlongMin);
            stem.alongMax = std::max(chain.mergedAlongMax, partner.mergedAlongMax);
            // Boundaries lie at grid + 0.5. Position 4.7 gives grid 4 and no other row, so it aims
            // at 4.5; 4.3 also gives grid 4 but may drop to row 3, which is 3.5.
            stem.grid = truncToInt(stem.pos);
            stem.alt = stem.pos < float(stem.grid) + 0.5f ? stem.grid - 1 : stem.grid;
            stem.chain = chainIndex;
            stem.partnerChain = chain.partner;
            stems.push_back(stem);
        }
    }

    void moveChain(int32_t chainIndex, int32_t axis, float shift)
    {
        uint8_t touched = axis == kHorizontal ? kTouchedY : kTouchedX;
        for (int32_t e = chainIndex; e >= 0; e = m_edges[e].chainNext) {
            for (int32_t p : { m_edges[e].start, m_edges[e].end }) {
                FitPoint& point = m_points[p];
                // Neighbouring edges and different stems can share a point. The first move counts;
                // without the flag the shifts would add up.
                if (point.flags & touched)
                    continue;
                (axis == kHorizontal ? point.fy : point.fx) += shift;
                point.flags |= touched;
            }
        }
    }

    // The stem's first edge goes to a pixel boundary; a stem thinner than a pixel is thickened
    // towards one pixel as the scale grows.
    void snapStems(const std::vector<GridStem>& stems, int32_t axis)
    {
        for (const GridStem& stem : stems) {
            float shift = float(stem.grid) + 0.5f - stem.pos;
            moveChain(stem.chain, axis, shift);
            // At a thickening of 0.5 a stem 0.4 wide counts as 0.5 wide and becomes 0.5 + 0.5 *
            // 0.5 = 0.75. Stems of one pixel or more keep their width.
            float width = stem.width >= 1 ? stem.width : m_thickening + std::max(0.5f, stem.width) * (1 - m_thickening);
            // The partner makes the same move plus the gain in width, so the stem grows away from
            // its snapped first edge.
            moveChain(stem.partnerChain, axis, shift + (width - stem.width));
        }
    }

    float interpolated(const FitPoint& a, const FitPoint& b, const FitPoint& p, int32_t axis) const
    {
        float ca = axis == kHorizontal ? a.y : a.x;
        float cb = axis == kHorizontal ? b.y : b.x;
        float fa = axis == kHorizontal ? a.fy : a.fx;
        float fb = axis == kHorizontal ? b.fy : b.fx;
        float c = axis == kHorizontal ? p.y : p.x;
        if (cb == ca)
            return fa + (c - ca);
        // The ratio works for either order of a and b: below 0 the point lies beyond a, above 1
        // beyond b, and it then moves as far as that end does. With a going from 2 to 2.5 and b
        // from 6 to 6, a point at 4 goes to 4.25 and one at 1 to 1.5.
        float t = (c - ca) / (cb - ca);
        if (t < 0)
            return fa + (c - ca);
        if (t > 1)
            return fb + (c - cb);
        return fa + (fb - fa) * t;
    }

    void interpolateBetween(int32_t a, int32_t b, int32_t axis)
    {
        // Visits the points strictly between a and b. Both must be on the same contour, or the
        // walk round the ring never meets b.
        for (int32_t p = m_points[a].next; p != b; p = m_points[p].next) {
            float value = interpolated(m_points[a], m_points[b], m_points[p], axis);
            (axis == kHorizontal ? m_points[p].fy : m_points[p].fx) = value;
        }
    }

    // Points between two touched points of a contour follow them (interpolateUntouchedY and X).
    void interpolate()
    {
        for (const FitContour& contour : m_contours) {
            if (contour.count == 0)
                continue;
            for (int32_t axis : { kHorizontal, kVertical }) {
                uint8_t touched = axis == kHorizontal ? kTouchedY : kTouchedX;
                int32_t first = -1;
                int32_t previous = -1;
                int32_t p = contour.first;
                for (int32_t n = 0; n < contour.count; ++n, p = m_points[p].next) {
                    if (!(m_points[p].flags & touched))
                        continue;
                    if (previous >= 0)
                        interpolateBetween(previous, p, axis);
                    else
                        first = p;
                    previous = p;
                }
                // Closes the ring with the stretch from the last touched point over the contour's
                // start to the first touched one. A contour without touched points is left as it
                // is.
                if (previous >= 0 && previous != first)
                    interpolateBetween(previous, first, axis);
            }
        }
    }

    void writeBack()
    {
        for (uint32_t i = 0; i < m_count; ++i) {
            CrispCommand& c = m_commands[i];
            // A closing command that repeats the start shares the first point, so the contour is
            // still closed after fitting.
            const FitPoint& end = m_points[m_commandPoint[i]];
            c.x = end.fx;
            c.y = end.fy;
            if (m_controlPoint[i] >= 0) {
                const FitPoint& control = m_points[m_controlPoint[i]];
                c.cx = control.fx;
                c.cy = control.fy;
            }
        }
    }

    // Belongs to the caller. buildPoints reads it and writeBack alone changes it.
    CrispCommand* m_commands;
    uint32_t m_count;
    float m_searchDistance;
    float m_thickening;
    bool m_orientation = false;
    // The last command that added points, which closeContour redirects when it drops a repeated
    // closing point.
    uint32_t m_lastCommand = 0;
    std::vector<FitPoint> m_points;
    std::vector<FitContour> m_contours;
    std::vector<FitEdge> m_edges;
    std::vector<int32_t> m_commandPoint; // the point of each command's end
    std::vector<int32_t> m_controlPoint; // the control point of each curve
};

} // namespace

bool gridFitStrokedOutline(
    CrispCommand* commands, uint32_t commandCount, float& strokeWidth, float x0, float y0, float x1, float y1)
{
    if (!commands || !commandCount)
        return false;
    try {
        return fitStroked(commands, commandCount, strokeWidth, x0, y0, x1, y1);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool gridFitFilledOutline(CrispCommand* commands, uint32_t commandCount, float pixelScale)
{
    // The outline must begin with a move, because that creates the contour to which the following
    // points are added.
    if (!commands || !commandCount || commands[0].kind != kCrispMoveTo)
        return false;
    try {
        FilledFitter fitter(commands, commandCount, pixelScale);
        fitter.fit();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace tapestry
