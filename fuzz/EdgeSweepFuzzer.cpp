// libFuzzer target: the GPU fill tessellation over arbitrary edge sets. The input is a control byte
// (bit 0 even-odd, bit 1 32-bit coordinates instead of 16-bit, bits 2-4 the flattening tolerance as
// a power of four) followed by edge records: a kind byte (bit 0 curve) and its coordinates (x0, y0,
// x1, y1 and, for a curve, the control point), little-endian. The edges are split into monotone,
// oriented pieces as a shape path splits them, swept, flattened and triangulated. Every input ends
// in a triangle list or a refused fill: nothing may crash or hang, and no index may point past the
// vertex array.
#include "runtime/render/gpu/FillTessellator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool has(size_t n) const { return size - at >= n; }
    int32_t coordinate(bool wide)
    {
        uint32_t v = 0;
        size_t n = wide ? 4 : 2;
        for (size_t i = 0; i < n; ++i)
            v |= uint32_t(data[at + i]) << (8 * i);
        at += n;
        return wide ? int32_t(v) : int32_t(int16_t(uint16_t(v)));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tapestry;
    if (size < 1 || size > 1 << 14)
        return 0;
    uint8_t control = data[0];
    bool evenOdd = control & 1, wide = control & 2;
    float tolerance = 1.0f;
    for (int i = 0; i < ((control >> 2) & 7); ++i)
        tolerance *= 4.0f;
    Reader in { data, size, 1 };
    std::vector<PathEdge> edges;
    FillTessellator fill(1, evenOdd);
    size_t width = wide ? 4 : 2;
    while (in.has(1)) {
        bool curve = in.data[in.at++] & 1;
        if (!in.has(width * (curve ? 6 : 4)))
            break;
        int32_t x0 = in.coordinate(wide), y0 = in.coordinate(wide);
        int32_t x1 = in.coordinate(wide), y1 = in.coordinate(wide);
        PathEdge edge = PathEdge::line(x0, y0, x1, y1);
        if (curve) {
            int32_t cx = in.coordinate(wide), cy = in.coordinate(wide);
            edge = PathEdge::curve(x0, y0, cx, cy, x1, y1);
        }
        PathEdge pieces[4];
        int count = splitIntoMonotonePieces(edge, pieces, wide);
        for (int i = 0; i < count && edges.size() < 4000; ++i) {
            fill.addEdge(uint16_t(edges.size()));
            edges.push_back(pieces[i]);
        }
    }
    fill.sweep(edges);
    std::vector<float> vertices;
    if (!FillTessellator::flattenEdges(edges, vertices, tolerance))
        return 0;
    fill.addCornerVertices(edges, vertices);
    fill.triangulate(edges, vertices);
    size_t vertexCount = vertices.size() / 2;
    if (fill.triangles().size() % 3 != 0)
        abort();
    for (uint16_t index : fill.triangles()) {
        if (index >= vertexCount)
            abort();
    }
    for (const SweepTrapezoid& t : fill.trapezoids()) {
        if (t.xLeft >= t.xRight)
            abort();
        if ((t.next != SweepTrapezoid::kNone && t.next >= fill.trapezoids().size())
            || (t.prev != SweepTrapezoid::kNone && t.prev >= fill.trapezoids().size()))
            abort();
    }
    return 0;
}
