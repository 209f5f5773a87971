#include "runtime/render/raster/BilinearSpanSampler.h"

#include "runtime/render/raster/BitmapSampler.h"

#include <cassert>

namespace tapestry {

namespace {

constexpr uint32_t kLanes = 0x00ff00ff;

inline int32_t wrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Four pixels in lanes: the texels of each corner and the weights. The sums run in 32-bit lanes, two
// channels to a lane ({c0, c2} and {c1, c3}); every product and sum fits, so the fixed four-lane loops
// compile to vector code without changing a bit.
struct Group {
    uint32_t p00[4] = {};
    uint32_t p01[4] = {};
    uint32_t p10[4] = {};
    uint32_t p11[4] = {};
    uint32_t w00[4] = {};
    uint32_t w01[4] = {};
    uint32_t w10[4] = {};
    uint32_t w11[4] = {};
    uint32_t even[4] = {};
    uint32_t odd[4] = {};
};

// Gathers n (1 to 4) pixels from the position (x, y) and advances it; idle lanes stay zero.
inline void gather(const BilinearSpanRecord& r, Group& g, int32_t n, int32_t& x, int32_t& y)
{
    for (int32_t i = 0; i < n; ++i) {
        int32_t xi = static_cast<int32_t>(static_cast<uint32_t>(x) >> 16);
        int32_t yi = static_cast<int32_t>(static_cast<uint32_t>(y) >> 16);
        assert(xi <= r.lastColumn && yi <= r.lastRow);
        uint32_t fx = (static_cast<uint32_t>(x) >> 8) & 0xff;
        uint32_t fy = (static_cast<uint32_t>(y) >> 8) & 0xff;
        int64_t s = xi == r.lastColumn ? int64_t { r.columnWrap } * 4 : 4;
        int64_t t = yi == r.lastRow ? int64_t { r.rowWrap } : int64_t { r.rowBytes };
        const uint8_t* p00 = r.base + int64_t { yi } * r.rowBytes + int64_t { xi } * 4;
        g.p00[i] = loadTexel32(p00);
        g.p01[i] = loadTexel32(p00 + s);
        g.p10[i] = loadTexel32(p00 + t);
        g.p11[i] = loadTexel32(p00 + t + s);
        g.w00[i] = ((256 - fx) * (256 - fy)) >> 8;
        g.w01[i] = (fx * (256 - fy)) >> 8;
        g.w10[i] = ((256 - fx) * fy) >> 8;
        g.w11[i] = 256 - g.w00[i] - g.w01[i] - g.w10[i];
        x = wrapAdd(x, r.dx);
        y = wrapAdd(y, r.dy);
    }
}

inline void blend(Group& g)
{
    for (int32_t i = 0; i < 4; ++i) {
        g.even[i] = ((g.p00[i] & kLanes) * g.w00[i] + (g.p01[i] & kLanes) * g.w01[i] + (g.p10[i] & kLanes) * g.w10[i]
                        + (g.p11[i] & kLanes) * g.w11[i])
                >> 8
            & kLanes;
    }
    for (int32_t i = 0; i < 4; ++i) {
        g.odd[i] = (((g.p00[i] >> 8) & kLanes) * g.w00[i] + ((g.p01[i] >> 8) & kLanes) * g.w01[i]
                       + ((g.p10[i] >> 8) & kLanes) * g.w10[i] + ((g.p11[i] >> 8) & kLanes) * g.w11[i])
                >> 8
            & kLanes;
    }
}

// The leftover count mod 4 pixels first, then groups of four; store(group, first, n) writes them.
template <typename Store> inline void sampleSpan(BilinearSpanRecord& record, Store store)
{
    const BilinearSpanRecord r = record;
    int32_t x = r.x;
    int32_t y = r.y;
    int32_t done = 0;
    int32_t head = r.count > 0 ? r.count % 4 : 0;
    if (head) {
        Group g;
        gather(r, g, head, x, y);
        blend(g);
        store(g, 0, head);
        done = head;
    }
    for (; done < r.count; done += 4) {
        Group g;
        gather(r, g, 4, x, y);
        blend(g);
        store(g, done, 4);
    }
    record.endX = x;
    record.endY = y;
}

} // namespace

void BilinearSpanSampler(BilinearSpanRecord& record)
{
    auto* out = static_cast<uint32_t*>(record.destination);
    sampleSpan(record, [out](const Group& g, int32_t first, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            out[2 * (first + i)] = (g.even[i] & 0xff) | (g.odd[i] & 0xff) << 16;
            out[2 * (first + i) + 1] = (g.even[i] >> 16) | (g.odd[i] >> 16) << 16;
        }
    });
}

void BilinearSpanSamplerPacked(BilinearSpanRecord& record)
{
    auto* out = static_cast<uint32_t*>(record.destination);
    sampleSpan(record, [out](const Group& g, int32_t first, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            out[first + i] = g.even[i] | g.odd[i] << 8;
    });
}

} // namespace tapestry
