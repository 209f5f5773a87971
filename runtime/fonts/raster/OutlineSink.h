#pragma once

#include <cstdint>

namespace tapestry::fonts {

// A device-space point, 16.16.
struct FontPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const FontPoint&) const = default;
};

// One element of a glyph path: pt0 is the current point; a move carries its point in pt1, a line its
// end in pt1, a quadratic its control and end in pt1 and pt2, a cubic its three points in pt1 to pt3.
struct PathElement {
    enum Op : int32_t {
        kMove = 1,
        kLine = 2,
        kQuadratic = 3,
        kCubic = 4,
    };
    FontPoint pt0;
    FontPoint pt1;
    FontPoint pt2;
    FontPoint pt3;
    int32_t op = kMove;
};

// The bounds of the points a sink saw, and the path's winding moment.
struct BBox {
    int32_t xMin;
    int32_t yMin;
    int32_t xMax;
    int32_t yMax;
    int64_t windingMoment;

    void reset()
    {
        xMin = yMin = 0x7FFFFFFF;
        xMax = yMax = static_cast<int32_t>(0x80000000u);
        windingMoment = 0;
    }
    void add(FontPoint p)
    {
        xMin = p.x < xMin ? p.x : xMin;
        yMin = p.y < yMin ? p.y : yMin;
        xMax = p.x > xMax ? p.x : xMax;
        yMax = p.y > yMax ? p.y : yMax;
    }
    bool isEmpty() const { return xMin > xMax; }
    // x1 y2 - y1 x2, exact in 64 bits.
    void addWindingMoment(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
    {
        windingMoment += static_cast<int64_t>(x1) * y2 - static_cast<int64_t>(y1) * x2;
    }
};

// Where a glyph's device-space path goes: the outline builder or the scan converter.
class OutlineSink {
public:
    virtual void moveTo(const PathElement& element) = 0;
    virtual void lineTo(const PathElement& element) = 0;
    virtual void quadTo(const PathElement& element) = 0;
    virtual void cubeTo(const PathElement& element) = 0;

    void emit(const PathElement& element)
    {
        switch (element.op) {
        case PathElement::kMove:
            moveTo(element);
            break;
        case PathElement::kLine:
            lineTo(element);
            break;
        case PathElement::kQuadratic:
            quadTo(element);
            break;
        default:
            cubeTo(element);
            break;
        }
    }

    BBox box;

protected:
    ~OutlineSink() = default;
};

// The cubic equal to the quadratic (p0, q, p2): c1 = q + (p0 - q) / 3, c2 = q + (p2 - q) / 3.
PathElement elevateQuad(FontPoint p0, FontPoint q, FontPoint p2);
// Sends the cubic to the sink as lines (its lineTo); false when the subdivision goes deeper than 10.
bool flattenCubic(OutlineSink& sink, const PathElement& cubic, int32_t depth);
// Sends the cubic to the sink as 1 to 15 quadratic pieces (its quadTo).
void cubicAsQuads(OutlineSink& sink, const PathElement& cubic);

} // namespace tapestry::fonts
