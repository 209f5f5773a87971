#pragma once

// Small edge lists for the rasterizer tests: lines and quadratic curves in raster units, stored top to
// bottom with their direction, curves cut at their y extremum as the edge builders cut them.

#include "runtime/render/raster/FixedPoint.h"
#include "runtime/render/raster/QuadraticCurve.h"
#include "runtime/render/raster/REdge.h"

#include <deque>

namespace tapestry::testing {

class TestShape {
public:
    // Coordinates given to the shape are multiplied by scale (a raster's factor).
    TestShape(RColor* fill, uint8_t rule, RColor* fill2 = nullptr, int32_t scale = 1)
        : m_fill(fill)
        , m_fill2(fill2)
        , m_rule(rule)
        , m_scale(scale)
    {
    }

    TestShape& line(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
    {
        QuadraticCurve c;
        c.initLine({ x1 * m_scale, y1 * m_scale }, { x2 * m_scale, y2 * m_scale });
        add(c);
        return *this;
    }
    TestShape& curve(int32_t x1, int32_t y1, int32_t cx, int32_t cy, int32_t x2, int32_t y2)
    {
        QuadraticCurve c;
        c.set({ x1 * m_scale, y1 * m_scale }, { cx * m_scale, cy * m_scale }, { x2 * m_scale, y2 * m_scale });
        y1 = c.anchor1.y;
        cy = c.control.y;
        y2 = c.anchor2.y;
        int32_t diff = y1 - cy;
        int32_t s = y1 - 2 * cy + y2;
        if (diff && s && ((diff > 0) == (s > 0)) && std::abs(s) > std::abs(diff)) {
            QuadraticCurve first;
            QuadraticCurve second;
            c.splitAt(FixDiv(diff, s), first, second);
            add(first);
            add(second);
        } else {
            add(c);
        }
        return *this;
    }
    // A closed polygon of lines.
    TestShape& polygon(std::initializer_list<SPOINT> points)
    {
        const SPOINT* p = points.begin();
        for (size_t i = 0; i < points.size(); ++i) {
            SPOINT a = p[i];
            SPOINT b = p[(i + 1) % points.size()];
            line(a.x, a.y, b.x, b.y);
        }
        return *this;
    }
    // Links the edges; the list stays valid as long as the shape.
    REdge* edges()
    {
        for (size_t i = 0; i < m_edges.size(); ++i)
            m_edges[i].next = i + 1 < m_edges.size() ? &m_edges[i + 1] : nullptr;
        return m_edges.empty() ? nullptr : &m_edges[0];
    }

private:
    void add(const QuadraticCurve& c)
    {
        REdge e {};
        bool down = c.anchor1.y <= c.anchor2.y;
        const SPOINT& top = down ? c.anchor1 : c.anchor2;
        const SPOINT& bottom = down ? c.anchor2 : c.anchor1;
        e.anchor1x = top.x;
        e.anchor1y = top.y;
        e.controlx = c.control.x;
        e.controly = c.control.y;
        e.anchor2x = bottom.x;
        e.anchor2y = bottom.y;
        e.isLine = c.isLine;
        e.rule = m_rule;
        e.dir = down ? 1 : -1;
        e.fill1 = m_fill;
        e.fill2 = m_fill2;
        m_edges.push_back(e);
    }

    RColor* m_fill;
    RColor* m_fill2;
    uint8_t m_rule;
    int32_t m_scale;
    std::deque<REdge> m_edges;
};

} // namespace tapestry::testing
