// libFuzzer target: perspective projection of a cached surface's rectangle. The input gives a field
// of view and a scale (two floats), a stage size and a rectangle (six 32-bit integers, little-endian)
// and a 4 x 4 matrix (sixteen floats); any of them may be NaN or infinite. The rectangle is projected
// through the matrix and the stage's projection (near-plane and guard-band clipping, the bounds and
// the mapping back to the bitmap), and a few device points are mapped back, to the bitmap and through
// the eye ray onto the plane (the hit test's way). Nothing may crash or hang; the polygon never
// passes its ten points, its points are finite, the bounds are aligned and inside the guard band (or
// empty), and a point put on the plane is finite.
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/render/bitmaps/ProjectedSurface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    template <typename T> T next()
    {
        T value {};
        if (size - at >= sizeof(T)) {
            std::memcpy(&value, data + at, sizeof(T));
            at += sizeof(T);
        }
        return value;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tapestry;
    Reader in { data, size };
    const float fieldOfView = in.next<float>();
    const float scale = in.next<float>();
    const int32_t stageWidth = in.next<int32_t>();
    const int32_t stageHeight = in.next<int32_t>();
    SRECT rect;
    rect.xmin = in.next<int32_t>();
    rect.xmax = in.next<int32_t>();
    rect.ymin = in.next<int32_t>();
    rect.ymax = in.next<int32_t>();
    ProjectedSurfaceRecord record;
    for (float& m : record.working.m)
        m = in.next<float>();

    MATRIX device;
    device.setFixedIdentity();
    PerspectiveRecord projection = PerspectiveRecord::makeDefault();
    if (std::isfinite(fieldOfView) && fieldOfView > 0 && fieldOfView < 3.14f && std::isfinite(scale) && scale >= 1
        && scale <= 16) {
        projection.fieldOfView = fieldOfView;
        projection.invalidate();
        projection.recompute(stageWidth, stageHeight, std::floor(scale), device);
    }
    for (bool forDrawing : { false, true }) {
        SRECT bounds;
        const int32_t drawn = record.project(&projection, rect, bounds, forDrawing);
        if (record.pointCount < 0 || record.pointCount > ProjectedSurfaceRecord::kMaxPoints)
            std::abort();
        if (!std::isfinite(projection.minZ) || !std::isfinite(projection.maxZ) || projection.minZ > projection.maxZ)
            std::abort();
        if (drawn) {
            const int32_t s = std::max(1, int32_t(projection.scale));
            if (bounds.xmin % s != 0 || bounds.ymax % s != 0 || bounds.xmin < -16382 - s || bounds.xmax > 16382 + s
                || bounds.ymin < -16382 - s || bounds.ymax > 16382 + s)
                std::abort();
        }
        if (forDrawing) {
            for (int32_t i = 0; i < record.pointCount; ++i) {
                if (!std::isfinite(record.polygon[i][0]) || !std::isfinite(record.polygon[i][1]))
                    std::abort();
            }
        }
    }
    float u = 0, v = 0;
    for (float x : { -1e6f, 0.0f, 1000.0f, 1e6f }) {
        record.mapToBitmap(x, x, u, v);
        double localX = 0, localY = 0;
        if (record.unproject(projection, x, -x, localX, localY) && (!std::isfinite(localX) || !std::isfinite(localY)))
            std::abort();
    }
    return 0;
}
