/*
 * Turns the flattened edges and the joins of a stroke into index lists. buildIndices writes line
 * pairs for hairlines, or triangles for the ribbon plus its round caps and its joins, adding
 * vertices as a position and a direction that is not scaled by the width. addDeviceCapsAndJoins
 * builds square caps and miter tips, which depend on the matrix, into separate pieces and leaves
 * the stroke unchanged. The edges argument must be the array that m_edges indexes.
 */
#include "runtime/render/gpu/PathStroke.h"

#include "runtime/render/gpu/Paint.h"

#include <cmath>

namespace tapestry {

namespace {

struct Vec {
    float x, y;
};

Vec operator+(Vec a, Vec b) { return { a.x + b.x, a.y + b.y }; }
Vec operator*(Vec a, float k) { return { a.x * k, a.y * k }; }
Vec operator-(Vec a) { return { -a.x, -a.y }; }

// The number of times h is quartered until its square no longer exceeds the tolerance: the depth of
// the fans that round a cap or join of that half width. Bounded so that a zero tolerance stays finite.
int fanDepth(float h, float tolerance, int least)
{
    int depth = 0;
    // With h = 20 and a tolerance of 1, h goes through 20, 5 and 1.25 before 0.3125 squared is
    // small enough, a depth of 3.
    while (h * h > tolerance && depth < 8) {
        h *= 0.25f;
        ++depth;
    }
    return depth < least ? least : depth;
}

// The drawing start and end of an edge, and the directions of its caps.
void capsOf(const PathEdge& e, Vec& start, Vec& end, Vec& startNormal, Vec& endNormal)
{
    bool reversed = e.flags & PathEdge::kReversed;
    start = reversed ? Vec { float(e.x1), float(e.y1) } : Vec { float(e.x0), float(e.y0) };
    end = reversed ? Vec { float(e.x0), float(e.y0) } : Vec { float(e.x1), float(e.y1) };
    if (e.isStraight()) {
        // Both normals are chosen so that (-n.y, n.x) points out of the line, backwards at the
        // start and forwards at the end; roundCap and the square caps rely on that turn.
        startNormal = { start.y - end.y, end.x - start.x };
        endNormal = { end.y - start.y, start.x - end.x };
    } else {
        float cx = float(e.cx), cy = float(e.cy);
        startNormal = { start.y - cy, cx - start.x };
        endNormal = { end.y - cy, cx - end.x };
    }
}

struct JoinNormals {
    Vec in, out;
    float o;
};

JoinNormals joinNormals(const StrokeJoin& j)
{
    JoinNormals n;
    n.in = { float(j.py) - float(j.cy), float(j.cx) - float(j.px) };
    n.out = { float(j.cy) - float(j.ny), float(j.nx) - float(j.cx) };
    n.o = n.in.x * n.out.y - n.in.y * n.out.x;
    // Swapping and negating moves both normals to the outer side of the turn. For the points (0,
    // 0), (10, 0), (10, 10) the normals (0, 10) and (-10, 0) become (10, 0) and (0, -10). o keeps
    // its value from before the swap.
    if (n.o > 0) {
        Vec in = -n.out, out = -n.in;
        n.in = in;
        n.out = out;
    }
    return n;
}

Vec normalised(Vec v)
{
    float length = std::sqrt(v.x * v.x + v.y * v.y);
    return length > 0 ? Vec { v.x / length, v.y / length } : v;
}

} // namespace

// Appends cap and join vertices to the shape's arrays and their triangles to the stroke.
struct PathStroke::Builder {
    StrokeVertices& v;
    std::vector<uint16_t>& triangles;
    bool overflow = false;

    uint32_t add(Vec p, Vec d)
    {
        size_t index = v.positions.size() / 2;
        // Indices are stored as 16-bit values, so a vertex past the limit is refused. The 0
        // returned then is no real index, and callers test overflow before using it.
        if (index >= kMaxVertices) {
            overflow = true;
            return 0;
        }
        v.positions.push_back(p.x);
        v.positions.push_back(p.y);
        v.directions.resize(v.positions.size());
        v.directions[2 * index] = d.x;
        v.directions[2 * index + 1] = d.y;
        return uint32_t(index);
    }
    void triangle(uint32_t a, uint32_t b, uint32_t c)
    {
        triangles.push_back(uint16_t(a));
        triangles.push_back(uint16_t(b));
        triangles.push_back(uint16_t(c));
    }
    void fan(uint32_t a, uint32_t b, Vec p, Vec da, Vec db, int depth)
    {
        if (depth == 0 || overflow)
            return;
        // The middle direction is the plain average and is not brought back to full length: (1, 0)
        // and (0, 1) give (0.5, 0.5). A depth of d adds at most 2^d - 1 vertices and as many
        // triangles.
        Vec m = (da + db) * 0.5f;
        uint32_t mid = add(p, m);
        if (overflow)
            return;
        triangle(a, b, mid);
        fan(a, mid, p, da, m, depth - 1);
        fan(b, mid, p, db, m, depth - 1);
    }
    void roundCap(float h, Vec p, Vec n, float tolerance)
    {
        if (n.x == 0 && n.y == 0)
            return;
        Vec o { -n.y, n.x };
        uint32_t a = add(p, n), b = add(p, -n), c = add(p, o);
        if (overflow)
            return;
        triangle(a, b, c);
        if (tolerance >= h * h)
            return;
        int depth = fanDepth(h, tolerance, 1);
        fan(a, c, p, n, o, depth);
        fan(b, c, p, -n, o, depth);
    }
    void join(const StrokeJoin& j, int32_t style, float h, float tolerance)
    {
        JoinNormals n = joinNormals(j);
        Vec c { float(j.cx), float(j.cy) };
        if (n.o > -0.0001f && n.o < 0.0001f && n.in.x * n.out.x + n.in.y * n.out.y < 0) {
            // The path turns back on itself.
            if (style == 0)
                roundCap(h, c, { float(j.cy) - float(j.ny), float(j.nx) - float(j.cx) }, tolerance);
            return;
        }
        uint32_t corner = add(c, { 0, 0 }), in = add(c, n.in), out = add(c, n.out);
        if (overflow)
            return;
        triangle(corner, in, out);
        if (tolerance > h * h || style != 0)
            return;
        Vec a = normalised(n.in), b = normalised(n.out);
        float cosine = a.x * b.x + a.y * b.y;
        if (cosine < -0.01f) {
            int depth = fanDepth(h, tolerance, 0);
            // Beyond a right angle the average of a and b shrinks, down to nothing for opposite
            // directions. m is perpendicular to b - a instead, on the outer side: (1, 0) and (-1,
            // 0) give (0, -1).
            Vec m { (a.y - b.y) * 0.5f, (b.x - a.x) * 0.5f };
            uint32_t tip = add(c, m);
            if (overflow)
                return;
            triangle(in, out, tip);
            fan(in, tip, c, a, m, depth);
            fan(out, tip, c, b, m, depth);
        } else {
            // Gentle turns need fewer steps: with h = 20, cosine 0.9 and a tolerance of 1, the
            // depth is worked out for 2 and comes to 1, not 3.
            fan(in, out, c, a, b, fanDepth(h * (1 - cosine), tolerance, 0));
        }
    }
};

void PathStroke::clearSubpathStartCap(std::vector<PathEdge>& edges)
{
    for (size_t i = m_edges.size(); i-- > 0;) {
        PathEdge& e = edges[m_edges[i]];
        if (e.flags & PathEdge::kStartCap) {
            e.flags &= ~PathEdge::kStartCap;
            return;
        }
    }
}

void PathStroke::buildIndices(const std::vector<PathEdge>& edges, StrokeVertices vertices, const StrokeStyle& style,
    float tolerance, bool reset, bool hairline)
{
    if (reset) {
        m_lineIndices.clear();
        m_triangleIndices.clear();
    }
    // A list that already has entries is kept unless reset emptied it. Lines and triangles are
    // tested apart, so one stroke can hold both.
    if (m_edges.empty() || (hairline ? !m_lineIndices.empty() : !m_triangleIndices.empty()))
        return;
    bool roundStart = !hairline && style.startCap == 0;
    bool roundEnd = !hairline && style.endCap == 0;
    float h = style.width * 0.5f;
    for (uint16_t index : m_edges) {
        const PathEdge& e = edges[index];
        uint32_t n = e.pointCount, f = uint32_t(e.firstVertex);
        for (uint32_t k = 0; n > 1 && k + 1 < n; ++k) {
            if (hairline) {
                m_lineIndices.push_back(uint16_t(f + k));
                m_lineIndices.push_back(uint16_t(f + k + 1));
                continue;
            }
            // One side of the ribbon has n points from f, the other n points from f + n. With f =
            // 10, n = 3 and k = 0 the triangles are 10, 11, 13 and 11, 14, 13.
            const uint16_t quad[6] = { uint16_t(f + k), uint16_t(f + k + 1), uint16_t(f + n + k), uint16_t(f + k + 1),
                uint16_t(f + n + k + 1), uint16_t(f + n + k) };
            m_triangleIndices.insert(m_triangleIndices.end(), quad, quad + 6);
        }
    }
    if (hairline)
        return;
    // Caps and joins are all kept or all left out: a stroke never draws part of them.
    size_t vertexMark = vertices.positions.size(), indexMark = m_triangleIndices.size();
    Builder builder { vertices, m_triangleIndices };
    for (uint16_t index : m_edges) {
        const PathEdge& e = edges[index];
        Vec start, end, startNormal, endNormal;
        capsOf(e, start, end, startNormal, endNormal);
        if (roundStart && (e.flags & PathEdge::kStartCap))
            builder.roundCap(h, start, startNormal, tolerance);
        if (roundEnd && (e.flags & PathEdge::kEndCap))
            builder.roundCap(h, end, endNormal, tolerance);
    }
    for (const StrokeJoin& join : m_joins)
        builder.join(join, style.join, h, tolerance);
    if (builder.overflow) {
        m_piecesOmitted = true;
        // The ribbon's triangles come before indexMark and stay; everything the builder appended
        // goes.
        vertices.positions.resize(vertexMark);
        vertices.directions.resize(vertexMark);
        m_triangleIndices.resize(indexMark);
    }
}

void PathStroke::addDeviceCapsAndJoins(const std::vector<PathEdge>& edges, const StrokeStyle& style, float strokeScale,
    const float m[4], DeviceStrokePieces& pieces) const
{
    float det = m[0] * m[3] - m[1] * m[2];
    if (det == 0)
        return;
    // Half a device unit is the least, so thin strokes still get pieces a full unit wide.
    float hd = std::max(0.5f, style.width * 0.5f * strokeScale);
    auto forward = [m](Vec v) { return Vec { m[0] * v.x + m[2] * v.y, m[1] * v.x + m[3] * v.y }; };
    auto inverse = [m, det](Vec v) {
        return Vec { (m[3] * v.x - m[2] * v.y) / det, (-m[1] * v.x + m[0] * v.y) / det };
    };
    // Normals need the inverse transpose to remain perpendicular to their lines: stretching x by 2
    // turns the direction (1, -1) into (2, -1) and the normal (1, 1) into (0.5, 1).
    auto inverseTranspose = [m, det](Vec v) {
        return Vec { (m[3] * v.x - m[1] * v.y) / det, (-m[2] * v.x + m[0] * v.y) / det };
    };
    auto scaled = [](Vec v, float length) {
        float l = std::sqrt(v.x * v.x + v.y * v.y);
        return l > 0 ? v * (length / l) : v;
    };
    auto add = [&](Vec p, Vec d) {
        size_t index = pieces.positions.size() / 2;
        pieces.positions.push_back(p.x);
        pieces.positions.push_back(p.y);
        pieces.directions.push_back(d.x);
        pieces.directions.push_back(d.y);
        return uint16_t(index);
    };
    // A cap or a join adds at most four vertices, so checking for four first avoids starting one
    // that cannot be finished.
    auto room = [&](size_t vertices) { return pieces.positions.size() / 2 + vertices <= kMaxVertices; };
    auto triangle = [&](uint16_t a, uint16_t b, uint16_t c) {
        const uint16_t t[3] = { a, b, c };
        pieces.indices.insert(pieces.indices.end(), t, t + 3);
    };

    if (style.startCap == 2 || style.endCap == 2) {
        for (uint16_t index : m_edges) {
            const PathEdge& e = edges[index];
            Vec start, end, startNormal, endNormal;
            capsOf(e, start, end, startNormal, endNormal);
            for (int side = 0; side < 2; ++side) {
                bool wanted = side == 0 ? style.startCap == 2 && (e.flags & PathEdge::kStartCap)
                                        : style.endCap == 2 && (e.flags & PathEdge::kEndCap);
                if (!wanted || !room(4))
                    continue;
                Vec p = side == 0 ? start : end, n = side == 0 ? startNormal : endNormal;
                // The outward direction is sized in device space and mapped back, so the cap juts
                // out by hd there however the matrix stretches.
                Vec t = scaled(forward({ -n.y, n.x }), hd);
                Vec q = p + inverse(t);
                uint16_t base = add(p, n);
                add(p, -n);
                add(q, n);
                add(q, -n);
                triangle(base, uint16_t(base + 1), uint16_t(base + 2));
                triangle(uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 3));
            }
        }
    }
    if (style.join != 2)
        return;
    for (const StrokeJoin& j : m_joins) {
        JoinNormals n = joinNormals(j);
        if ((n.o > -0.0001f && n.o < 0.0001f) || !room(4))
            continue;
        Vec c { float(j.cx), float(j.cy) };
        uint16_t in = add(c, n.in), out = add(c, n.out);
        Vec u1 = scaled(inverseTranspose(n.in), hd), u2 = scaled(inverseTranspose(n.out), hd);
        Vec b = normalised(u1 + u2);
        float g = std::fabs(u2.x * b.x + u2.y * b.y);
        if (g == 0)
            continue;
        // ratio is one over the cosine of half the turn. A right angle with hd = 4 has g = 2.83
        // and ratio 1.41, so the tip lies 5.66 from the corner in device space.
        float ratio = hd / g;
        if (ratio <= style.miterLimit) {
            uint16_t tip = add(c + inverse(b * (hd * ratio)), { 0, 0 });
            triangle(in, out, tip);
            continue;
        }
        float w = std::fabs(u2.x * b.y - u2.y * b.x);
        if (w == 0)
            continue;
        // Past the limit the tip is cut square to the bisector at hd * miterLimit, and a is half
        // the width of the cut. With hd = 4, g = 2, w = 3.46 and a limit of 1.5, the cut is 6 out
        // and a is 1.15.
        float a = hd * (g / w) * (ratio - style.miterLimit);
        Vec k = b * (hd * style.miterLimit);
        Vec t1 = c + inverse({ k.x - b.y * a, k.y + b.x * a });
        Vec t2 = c + inverse({ k.x + b.y * a, k.y - b.x * a });
        uint16_t first = add(t1, { 0, 0 }), second = add(t2, { 0, 0 });
        triangle(in, out, first);
        Vec mk = inverse(k);
        float cross = mk.x * (t2.y - c.y) - mk.y * (t2.x - c.x);
        // A mirroring matrix swaps which cut corner lies next to in. The sign of cross tells the
        // two cases apart, so that this triangle completes the four-sided piece instead of
        // overlapping the one before.
        triangle(cross < 0 ? out : in, first, second);
    }
}

size_t PathStroke::memorySize() const
{
    return sizeof *this
        + (m_edges.capacity() + m_lineIndices.capacity() + m_triangleIndices.capacity()) * sizeof(uint16_t)
        + m_joins.capacity() * sizeof(StrokeJoin);
}

} // namespace tapestry
