/*
 * Implements the arithmetic of integer rectangles: growing, joining, intersecting, scaling and
 * aligning them. Emptiness is a marker value in xmin rather than a zero size, so most operations
 * test for it before touching the edges, and those that can turn a rectangle inside out restore
 * the marker afterwards. A rectangle whose minimum equals its maximum is not empty. Edge
 * arithmetic wraps, widens to 64 bits or saturates depending on the method, so the helpers are not
 * interchangeable.
 */
#include "runtime/render/raster/SRECT.h"

#include "runtime/render/raster/FixedPoint.h"
#include "runtime/render/raster/FloatRect.h"
#include "runtime/render/raster/FloatRounding.h"

#include <algorithm>
#include <cstdlib>

namespace tapestry {

void SRECT::setHuge() { *this = { -0x400000, 0x3fffff, -0x400000, 0x3fffff }; }

SPOINT SRECT::getPoint(int index) const
{
    // The shift rounds down, so bounds -3 and 0 have their middle at -2. An empty rectangle needs
    // no test: the middle of kEmpty and kEmpty is kEmpty again.
    int32_t midX = wrapAdd(xmin, xmax) >> 1;
    int32_t midY = wrapAdd(ymin, ymax) >> 1;
    switch (index) {
    case 0:
        return { xmin, ymax };
    case 1:
        return { xmax, ymax };
    case 2:
        return { xmax, ymin };
    case 3:
        return { xmin, ymin };
    case 4:
        return { midX, ymax };
    case 5:
        return { xmax, midY };
    case 6:
        return { midX, ymin };
    case 7:
        return { xmin, midY };
    default:
        return { midX, midY };
    }
}

void SRECT::includePoint(SPOINT point)
{
    // Without this case the first point would lower the minima but leave the maxima at kEmpty,
    // giving a huge box.
    if (isEmpty()) {
        *this = { point.x, point.x, point.y, point.y };
        return;
    }
    if (point.x < xmin)
        xmin = point.x;
    else if (point.x > xmax)
        xmax = point.x;
    if (point.y < ymin)
        ymin = point.y;
    else if (point.y > ymax)
        ymax = point.y;
}

void SRECT::inset(int32_t n)
{
    if (isEmpty())
        return;
    xmin = wrapAdd(xmin, n);
    xmax = wrapSub(xmax, n);
    ymin = wrapAdd(ymin, n);
    ymax = wrapSub(ymax, n);
    // The test is strict, so a rectangle may shrink to a line or point: 0..10 inset by 5 becomes
    // 5..5 and stays, while inset by 6 it becomes 6..4 and is emptied.
    if (xmin > xmax || ymin > ymax)
        setEmpty();
}

void SRECT::outset(int32_t n) { inset(wrapNeg(n)); }

void SRECT::alignOut(int32_t n)
{
    // The mask below works only for powers of two; any other n leaves the rectangle unchanged.
    if (isEmpty() || n <= 0 || (n & (n - 1)) != 0)
        return;
    const int32_t mask = n - 1;
    xmin &= ~mask;
    ymin &= ~mask;
    // Adding the mask first rounds up, in 64 bits so that a large edge cannot overflow the sum.
    // With n = 8, the edges -3 and 9 become -8 and 16.
    xmax = static_cast<int32_t>((int64_t { xmax } + mask) & ~int64_t { mask });
    ymax = static_cast<int32_t>((int64_t { ymax } + mask) & ~int64_t { mask });
}

void SRECT::unionOf(SRECT& out, const SRECT& a, const SRECT& b)
{
    if (a.isEmpty()) {
        out = b;
        return;
    }
    if (b.isEmpty()) {
        out = a;
        return;
    }
    // All four values are computed before the assignment, which is what lets out alias a or b.
    out = { std::min(a.xmin, b.xmin), std::max(a.xmax, b.xmax), std::min(a.ymin, b.ymin), std::max(a.ymax, b.ymax) };
}

bool SRECT::nearlyEqual(const SRECT& a, const SRECT& b, int32_t tol)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    // The difference is taken in 64 bits, since edges of opposite sign can lie further apart than
    // 32 bits hold.
    auto near = [tol](int32_t p, int32_t q) { return std::llabs(int64_t(p) - q) <= tol; };
    return near(a.xmin, b.xmin) && near(a.xmax, b.xmax) && near(a.ymin, b.ymin) && near(a.ymax, b.ymax);
}

void SRECT::scaleGrowth(const SRECT& from, const SRECT& to)
{
    // Both extents are read before any edge moves; taken later, they would include the growth
    // already applied to xmin or ymin.
    int32_t width = wrapSub(xmax, xmin);
    int32_t height = wrapSub(ymax, ymin);
    int32_t fromWidth = from.xmin == from.xmax ? 1 : wrapSub(from.xmax, from.xmin);
    int32_t fromHeight = from.ymin == from.ymax ? 1 : wrapSub(from.ymax, from.ymin);
    // Products in 32 bits, as the surfaces' growth has always been computed; a quotient that cannot
    // be represented (INT32_MIN / -1) wraps like the product.
    auto scaled = [](int32_t movement, int32_t extent, int32_t fromExtent) {
        int32_t product = static_cast<int32_t>(static_cast<uint32_t>(movement) * static_cast<uint32_t>(extent));
        if (fromExtent == -1)
            return wrapNeg(product);
        return product / fromExtent;
    };
    xmin = wrapAdd(xmin, scaled(wrapSub(to.xmin, from.xmin), width, fromWidth));
    // With a width of 100, from 0..50 and to 0..60, the right edge moves by 10 * 100 / 50 = 20.
    xmax = wrapAdd(xmax, scaled(wrapSub(to.xmax, from.xmax), width, fromWidth));
    ymin = wrapAdd(ymin, scaled(wrapSub(to.ymin, from.ymin), height, fromHeight));
    ymax = wrapAdd(ymax, scaled(wrapSub(to.ymax, from.ymax), height, fromHeight));
}

void SRECT::multiplyAll(int32_t k)
{
    xmin *= k;
    xmax *= k;
    ymin *= k;
    ymax *= k;
}

void SRECT::shiftRight(int32_t factor)
{
    int shift;
    switch (factor) {
    case 2:
        shift = 1;
        break;
    case 4:
        shift = 2;
        break;
    case 8:
        shift = 3;
        break;
    case 16:
        shift = 4;
        break;
    default:
        return;
    }
    // Both minima and maxima round down: at factor 2, -3 becomes -2 and 5 becomes 2.
    xmin >>= shift;
    xmax >>= shift;
    ymin >>= shift;
    ymax >>= shift;
}

void SRECT::setFromFloatRect(const FloatRect& rect)
{
    xmin = roundToInt32(rect.left);
    xmax = roundToInt32(rect.right);
    ymin = roundToInt32(rect.top);
    ymax = roundToInt32(rect.bottom);
}

void intersectRect(const SRECT& a, const SRECT& b, SRECT& out)
{
    SRECT result
        = { std::max(a.xmin, b.xmin), std::min(a.xmax, b.xmax), std::max(a.ymin, b.ymin), std::min(a.ymax, b.ymax) };
    // Rectangles that share only an edge keep it: 0..10 and 10..20 meet in 10..10. An empty input
    // has no test of its own; its xmin of kEmpty exceeds any xmax below that value, which ends up
    // here.
    if (result.xmin > result.xmax || result.ymin > result.ymax)
        result.setEmpty();
    out = result;
}

void SRECT::scaleBy(int32_t n)
{
    if (isEmpty())
        return;
    auto scaled = [n](int32_t v) {
        int64_t product = int64_t { v } * n;
        return static_cast<int32_t>(std::clamp<int64_t>(product, INT32_MIN, INT32_MAX));
    };
    xmin = scaled(xmin);
    xmax = scaled(xmax);
    ymin = scaled(ymin);
    ymax = scaled(ymax);
    // A negative n swaps the order of the edges: 2..5 times -1 is -2..-5, which becomes empty.
    // With n = 0 all edges are 0, a point that is not empty.
    if (xmax < xmin || ymax < ymin)
        setEmpty();
}

} // namespace tapestry
