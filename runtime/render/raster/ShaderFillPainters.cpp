/*
 * Sets up a shader fill and produces its pixels by running the kernel along one raster row.
 * Preparation stores the sample offsets and lookup table in the fill's ShaderFillData, creates the
 * per-thread instances and installs the painters. Both painters end in shadeSpan, which maps the
 * span's start through the matrix, steps along the row by the matrix's first column and applies
 * the lookup last. Preparation must come first, since shadeSpan reads the offsets, the lookup and
 * the instances it leaves.
 */
#include "runtime/render/raster/ShaderFillPainters.h"

#include "runtime/render/raster/BitmapFillPainters.h"
#include "runtime/render/raster/ColorLookupTable.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTables.h"
#include "runtime/render/raster/SpanPainters.h"
#include "runtime/render/shaders/ShaderInterpreter.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

struct LinearEntries {
    double a, b, c, d;
};

// Gives the four linear entries in 16.16 units whichever form the matrix holds, so callers need
// one set of formulas; 1.0 comes back as 65536.
LinearEntries fixedEntries(const MATRIX& m)
{
    if (m.isFloatForm())
        return { m._fp.a * 65536.0, m._fp.b * 65536.0, m._fp.c * 65536.0, m._fp.d * 65536.0 };
    return { double(m._fixed.a), double(m._fixed.b), double(m._fixed.c), double(m._fixed.d) };
}

int32_t clampedShift16(int32_t value)
{
    // Widened to 64 bits before multiplying, so a large coordinate saturates instead of
    // overflowing: 40000 gives 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t { value } * 65536, INT32_MIN, INT32_MAX));
}

// Points the instance's output at count span pixels and its coordinate lanes at (x, y), stepping
// (dx, dy) from lane to lane.
void aimInstance(ShaderInterpreter& instance, RGBI* span, int32_t count, float x, float y, float dx, float dy)
{
    // The kernel writes straight into span, at 8 bytes a pixel.
    instance.descriptors[0] = ShaderInputDescriptor::of(reinterpret_cast<uint8_t*>(span), 1, 4, count * 8, count, 1);
    ShaderInputState& output = instance.input(0);
    output.stepX() = dx;
    output.stepY() = dy;
    output.offsetX() = -0.5f;
    output.offsetY() = -0.5f;
    output.startAt(x, y);
}

} // namespace

bool prepareShaderFill(RColor* fill, RRaster* raster)
{
    auto* data = static_cast<ShaderFillData*>(fill->typeData);
    if (!data)
        return false;
    const LinearEntries m = fixedEntries(data->matrix);
    // Together with the 0.5 added in shadeSpan this puts samples at pixel centres. For a = 131072
    // and c = 0 the offset is 32768, so pixel 0 samples at 0.5 + 0.5 = 1.0, twice its centre of
    // 0.5.
    data->offsetX = static_cast<int32_t>(
        std::min({ m.a, m.c, 0.0 }) - std::nearbyint((65536.0 - std::sqrt(m.a * m.a + m.c * m.c)) * 0.5));
    data->offsetY = static_cast<int32_t>(
        std::min({ m.b, m.d, 0.0 }) - std::nearbyint((65536.0 - std::sqrt(m.b * m.b + m.d * m.d)) * 0.5));
    data->hasLookup = makeColorLookupTable(
        *raster, data->hasColorTransform ? &data->colorTransform : nullptr, data->lookup, fill->blendMode != 0);
    // Every raster thread paints with its own instance; each starts from the set-up made on the
    // first (its other inputs), copied here on the preparing thread.
    if (auto* instance = static_cast<ShaderInterpreter*>(data->shader)) {
        // Starts at 1 because shadeSpan asks for workerIndex + 1.
        for (int32_t index = 1; index <= ShaderInterpreter::kThreadInstances; ++index)
            instance->instanceFor(index);
    }
    fill->drawRun = noOpPainter;
    fill->compositeSpan = shaderCompositeSpan;
    fill->buildPixel = shaderBuildPixel;
    return true;
}

void shadeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span)
{
    auto* data = static_cast<ShaderFillData*>(fill->typeData);
    const int32_t n = x1 - x0;
    if (!data || n <= 0)
        return;
    auto* first = static_cast<ShaderInterpreter*>(data->shader);
    ShaderInterpreter* instance = first ? first->threadInstance(fill->raster->workerIndex + 1) : nullptr;
    if (instance) {
        SPOINT point;
        transformPointHook(data->matrix, { clampedShift16(x0), clampedShift16(fill->raster->rowIndex) }, point);
        const double u = double(point.x) + data->offsetX;
        const double v = double(point.y) + data->offsetY;
        const LinearEntries m = fixedEntries(data->matrix);
        const float dx = static_cast<float>(m.a / 65536.0);
        const float dy = static_cast<float>(m.b / 65536.0);
        // Seven pixels split into whole = 4 and rest = 3.
        const int32_t whole = n & ~3;
        if (whole) {
            aimInstance(*instance, span, whole, static_cast<float>(u / 65536.0 + 0.5),
                static_cast<float>(v / 65536.0 + 0.5), dx, dy);
            instance->run(whole, 1, 4);
        }
        // The instance is aimed again only after the first run, as both runs share its output
        // descriptor. The start is worked out from u and v, moved on by whole steps.
        if (const int32_t rest = n & 3) {
            aimInstance(*instance, span + whole, rest, static_cast<float>((u + m.a * whole) / 65536.0 + 0.5),
                static_cast<float>((v + m.b * whole) / 65536.0 + 0.5), dx, dy);
            instance->run(rest, 1, rest);
        }
    }
    if (data->hasLookup)
        applyColorLookup(data->lookup, span, n);
}

void shaderCompositeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span)
{
    compositeBuiltSpan(fill, x0, x1, span, shadeSpan);
}

// A one-pixel span has no group of four, so only the remainder run executes, writing into
// fill->current.
void shaderBuildPixel(RColor* fill, int32_t x) { shadeSpan(fill, x, x + 1, &fill->current); }

} // namespace tapestry
