#pragma once

// Shared pieces of the raster tests: polygons in pixels, the branch that emits given path elements,
// an allocator that counts, and an exact-area coverage reference.

#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/raster/ScanConverter.h"
#include "runtime/fonts/sfnt/FontError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tapestry::fonts::testing {

using Polygon = std::vector<std::pair<double, double>>;

// Rounds to the nearest 16.16 value: 0.5 becomes 32768 and -1.25 becomes -81920. The magnitude of
// v must stay below 32768 to fit the 32-bit result.
inline int32_t toFixed(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }
inline FontPoint fixedPoint(double x, double y) { return FontPoint { toFixed(x), toFixed(y) }; }

// Path elements of closed polygons (each its own contour).
inline std::vector<PathElement> polygonPath(const std::vector<Polygon>& polygons)
{
    std::vector<PathElement> path;
    FontPoint current;
    for (const Polygon& polygon : polygons) {
        PathElement move;
        move.op = PathElement::kMove;
        // A move also records where the pen was. From the second polygon on, that is the first
        // point of the polygon before, because its contour was closed.
        move.pt0 = current;
        // A polygon needs at least one point, as its first one is read here unconditionally.
        move.pt1 = fixedPoint(polygon[0].first, polygon[0].second);
        path.push_back(move);
        current = move.pt1;
        // Running up to i == size wraps the index back to point 0 and so draws the closing edge: a
        // four-point box gives one move and four lines.
        for (size_t i = 1; i <= polygon.size(); ++i) {
            const auto& p = polygon[i % polygon.size()];
            PathElement line;
            line.op = PathElement::kLine;
            line.pt0 = current;
            line.pt1 = fixedPoint(p.first, p.second);
            path.push_back(line);
            current = line.pt1;
        }
    }
    return path;
}

inline Polygon box(double x0, double y0, double x1, double y1)
{
    // With x0 < x1 and y0 < y1 this order gives a positive area in clippedArea. Tests reverse it
    // to cut holes.
    return { { x0, y0 }, { x1, y0 }, { x1, y1 }, { x0, y1 } };
}

// Counts the engine's requests for memory.
class CountingAllocator final : public FontAllocator {
public:
    void* allocate(size_t size) override
    {
        // Counted before the failure switch is looked at, so refused requests count too.
        ++requests;
        return failing ? nullptr : std::malloc(size);
    }
    void* reallocate(void* block, size_t size) override
    {
        ++requests;
        // A refusal leaves the old block allocated and still owned by the caller, as a failing
        // realloc does.
        return failing ? nullptr : std::realloc(block, size);
    }
    void release(void* block) override { std::free(block); }
    int32_t requests = 0;
    bool failing = false;
};

// A branch that emits the path it was given (in device pixels, moved by the translation) for every glyph.
class ScriptedBranch final : public GlyphBranch {
public:
    static ScriptedBranch* make(FontAllocator& memory, std::vector<PathElement> path, int32_t curveMode = 1)
    {
        // The allocator is passed twice: once to allocate the object, once for its constructor,
        // which keeps a reference so that destroy() can give the memory back to the same place.
        ScriptedBranch* branch = fontNew<ScriptedBranch>(memory, memory);
        branch->path = std::move(path);
        branch->curveMode = curveMode;
        return branch;
    }
    explicit ScriptedBranch(FontAllocator& memory)
        : m_memory(memory)
    {
    }
    int32_t glyphCount() override { return 10; }
    int32_t nativeCurveMode() const override { return curveMode; }
    int32_t errorModule() const override { return 52; }
    int32_t monoThreshold() const override { return 128; }
    void prepare(int32_t&, const PreparedTransform&, int32_t, int32_t) override { ++prepares; }
    void emitGlyph(int32_t& errorWord, const PreparedTransform& transform, FontPoint translation, uint32_t,
        OutlineSink& sink, int32_t& advance) override
    {
        // A failing glyph returns before the sink sees any element and leaves advance as it was.
        if (failWith) {
            setFontError(errorWord, failWith);
            return;
        }
        auto move = [&](FontPoint p) {
            // Only x is multiplied, and the translation is added afterwards unscaled. With an
            // xMultiplier of 3, a point at x = 2 pixels goes to 6 plus the translation.
            return FontPoint { p.x * transform.xMultiplier + translation.x, p.y + translation.y };
        };
        // Elements are taken by value, so the stored path stays unmoved and can be emitted again
        // with another translation.
        for (PathElement e : path) {
            e.pt0 = move(e.pt0);
            e.pt1 = move(e.pt1);
            e.pt2 = move(e.pt2);
            e.pt3 = move(e.pt3);
            sink.emit(e);
        }
        advance = 0x8000;
    }
    void destroy() override { fontDelete(m_memory, this); }

    std::vector<PathElement> path;
    int32_t curveMode = 1;
    int32_t prepares = 0;
    int32_t failWith = 0;

private:
    FontAllocator& m_memory;
};

// The signed area of the polygon clipped to the pixel [x, x + 1) x [y, y + 1).
inline double clippedArea(const Polygon& polygon, int x, int y)
{
    // Clips against one pixel edge after another; each pass replaces current with its result,
    // which the next pass reads.
    Polygon current = polygon;
    auto clip = [&](auto inside, auto cut) {
        Polygon out;
        for (size_t i = 0; i < current.size(); ++i) {
            auto a = current[i];
            auto b = current[(i + 1) % current.size()];
            bool ia = inside(a);
            bool ib = inside(b);
            if (ia)
                out.push_back(a);
            // The cut runs only when one end is inside and the other is not. The two ends then
            // differ in the tested coordinate, so the division in cut never has a zero divisor.
            if (ia != ib)
                out.push_back(cut(a, b));
        }
        current = out;
    };
    auto cutX = [](double edge) {
        return [edge](std::pair<double, double> a, std::pair<double, double> b) {
            double t = (edge - a.first) / (b.first - a.first);
            return std::pair<double, double> { edge, a.second + t * (b.second - a.second) };
        };
    };
    auto cutY = [](double edge) {
        return [edge](std::pair<double, double> a, std::pair<double, double> b) {
            double t = (edge - a.second) / (b.second - a.second);
            return std::pair<double, double> { a.first + t * (b.first - a.first), edge };
        };
    };
    clip([x](auto p) { return p.first >= x; }, cutX(x));
    clip([x](auto p) { return p.first <= x + 1; }, cutX(x + 1));
    clip([y](auto p) { return p.second >= y; }, cutY(y));
    clip([y](auto p) { return p.second <= y + 1; }, cutY(y + 1));
    double area = 0;
    for (size_t i = 0; i < current.size(); ++i) {
        auto a = current[i];
        auto b = current[(i + 1) % current.size()];
        // Shoelace sum: the sign follows the direction of the contour, and a polygon clipped away
        // entirely leaves 0.
        area += a.first * b.second - b.first * a.second;
    }
    return area / 2;
}

// Exact coverage 0 to 255 of a pixel for contours whose winding numbers are 0 or 1 in magnitude.
inline int exactCoverage(const std::vector<Polygon>& polygons, int x, int y)
{
    // Signed areas are added before the absolute value is taken, so a reversed inner contour
    // subtracts from the outer one. Overlapping contours of the same direction would count twice:
    // two equal ones covering a quarter of a pixel would give 0.5, which is why windings are
    // limited to 0 and 1.
    double area = 0;
    for (const Polygon& polygon : polygons)
        area += clippedArea(polygon, x, y);
    return static_cast<int>(std::lround(std::min(1.0, std::fabs(area)) * 255.0));
}

} // namespace tapestry::fonts::testing
