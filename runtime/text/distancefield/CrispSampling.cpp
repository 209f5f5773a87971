/*
 * Turns a glyph's commands into signed-distance samples, either for an image's pixels or for a raw
 * measuring raster. The commands are mapped to pixels, grid-fitted on request and flattened into
 * lines; negated distances to the lines and vertices then fill a band around them, and for filled
 * outlines a winding pass flips the sign of the inside samples. The distance passes compare and
 * write negative values, so they must finish before any sign is flipped. Strokes skip the winding
 * pass and get their width from a shift by half the stroke instead.
 */
#include "runtime/text/distancefield/CrispSampling.h"

#include "runtime/foundation/memory/SysAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

// A flattened outline longer than this is refused rather than allocated.
constexpr uint64_t kMaxDeviceCommands = 1u << 24;

// The sample indices i with a <= i < b, clipped to [0, count): false when there are none.
bool sampleWindow(float a, float b, int32_t count, int32_t& first, int32_t& last)
{
    // For a = 1.2 and b = 4 the window is 2 to 3: b itself is left out. The tests are written
    // negated so that a NaN start becomes 0 and a NaN end yields no window, and the limits are
    // clipped as floats so that the integer conversions stay in range.
    float from = std::ceil(a);
    if (!(from >= 0))
        from = 0;
    float to = std::floor(b);
    if (to == b)
        to -= 1;
    if (to > float(count - 1))
        to = float(count - 1);
    if (!(from <= to))
        return false;
    first = int32_t(from);
    last = int32_t(to);
    return true;
}

void takeCandidate(float& sample, float candidate)
{
    // Candidates are negated distances, so the larger one is the nearer one.
    if (candidate > sample)
        sample = candidate;
}

// Covers only samples whose perpendicular foot falls on the segment. The round areas beyond its
// ends, and end samples dropped by the half-open windows, are left to sampleVertexDistance.
void sampleLine(float x0, float y0, float x1, float y1, float radius, CrispSampleGrid& grid)
{
    float dx = x1 - x0;
    float dy = y1 - y0;
    float length = std::sqrt(dx * dx + dy * dy);
    // Also rejects a NaN length, and guards the division by length further down.
    if (!(length > 0))
        return;
    int32_t rowFirst, rowLast, colFirst, colLast;
    // Upright and level segments have a band parallel to the grid, so the window gives the exact
    // rectangle and no row needs edge intersections.
    if (x0 == x1) {
        if (!sampleWindow(
                std::min(y0, y1) * grid.yScale, std::max(y0, y1) * grid.yScale, grid.height, rowFirst, rowLast)
            || !sampleWindow((x0 - radius) * grid.xScale, (x0 + radius) * grid.xScale, grid.width, colFirst, colLast))
            return;
        for (int32_t r = rowFirst; r <= rowLast; ++r) {
            float* row = grid.samples + size_t(r) * grid.width;
            for (int32_t c = colFirst; c <= colLast; ++c)
                takeCandidate(row[c], -std::fabs(x0 - float(c) * grid.xStep));
        }
        return;
    }
    if (y0 == y1) {
        if (!sampleWindow((y0 - radius) * grid.yScale, (y0 + radius) * grid.yScale, grid.height, rowFirst, rowLast)
            || !sampleWindow(
                std::min(x0, x1) * grid.xScale, std::max(x0, x1) * grid.xScale, grid.width, colFirst, colLast))
            return;
        for (int32_t r = rowFirst; r <= rowLast; ++r) {
            float* row = grid.samples + size_t(r) * grid.width;
            float candidate = -std::fabs(y0 - float(r) * grid.yStep);
            for (int32_t c = colFirst; c <= colLast; ++c)
                takeCandidate(row[c], candidate);
        }
        return;
    }
    // The rectangle the segment sweeps along its unit normal from -radius to +radius, in sample units.
    float nx = -dy / length;
    float ny = dx / length;
    float cornersX[4] = { (x0 - nx * radius) * grid.xScale, (x1 - nx * radius) * grid.xScale,
        (x1 + nx * radius) * grid.xScale, (x0 + nx * radius) * grid.xScale };
    float cornersY[4] = { (y0 - ny * radius) * grid.yScale, (y1 - ny * radius) * grid.yScale,
        (y1 + ny * radius) * grid.yScale, (y0 + ny * radius) * grid.yScale };
    // The corners run around the shape in order, and scaling the axes differently keeps it convex,
    // so each row meets it in a single span.
    float low = *std::min_element(cornersY, cornersY + 4);
    float high = *std::max_element(cornersY, cornersY + 4);
    if (!sampleWindow(low, high, grid.height, rowFirst, rowLast))
        return;
    for (int32_t r = rowFirst; r <= rowLast; ++r) {
        float y = float(r);
        float left = 0;
        float right = 0;
        bool any = false;
        for (int i = 0; i < 4; ++i) {
            float ax = cornersX[i], ay = cornersY[i];
            float bx = cornersX[(i + 1) & 3], by = cornersY[(i + 1) & 3];
            // Level edges are skipped because the division below would be by zero; their end
            // points also belong to the neighbouring edges, so the span loses nothing.
            if (ay == by || y < std::min(ay, by) || y > std::max(ay, by))
                continue;
            float x = ax + (y - ay) * (bx - ax) / (by - ay);
            left = any ? std::min(left, x) : x;
            right = any ? std::max(right, x) : x;
            any = true;
        }
        if (!any || !sampleWindow(left, right, grid.width, colFirst, colLast))
            continue;
        float* row = grid.samples + size_t(r) * grid.width;
        // The signed distance to the line is (px - x0) * nx + (py - y0) * ny. The y part is
        // constant along a row, so moving one column only adds xStep * nx.
        float across = (y * grid.yStep - y0) * ny;
        float step = grid.xStep * nx;
        float value = (float(colFirst) * grid.xStep - x0) * nx + across;
        for (int32_t c = colFirst; c <= colLast; ++c) {
            takeCandidate(row[c], -std::fabs(value));
            value += step;
        }
    }
}

} // namespace

CrispSampleGrid* createSampleGrid(int32_t width, int32_t height, float xStep, float yStep, float xScale, float yScale)
{
    if (width < 0 || height < 0)
        return nullptr;
    // Header and samples share one block, so freeing the grid also releases the samples. The count
    // is formed in size_t to keep the product out of 32-bit arithmetic.
    size_t count = size_t(width) * size_t(height);
    auto* grid = static_cast<CrispSampleGrid*>(
        tbgc::sysAlloc(sizeof(CrispSampleGrid) + count * sizeof(float), tbgc::kSysAllocCanFail));
    if (!grid)
        return nullptr;
    grid->width = width;
    grid->height = height;
    grid->xStep = xStep;
    grid->yStep = yStep;
    grid->xScale = xScale;
    grid->yScale = yScale;
    grid->samples = reinterpret_cast<float*>(grid + 1);
    std::fill(grid->samples, grid->samples + count, kCrispFarOutside);
    return grid;
}

void freeSampleGrid(CrispSampleGrid* grid) { tbgc::sysFreeIfSet(grid); }

uint32_t crispCurveSegmentCount(float p0x, float p0y, float cx, float cy, float p2x, float p2y)
{
    // The distance d from the control point to the middle of the chord measures the bend.
    // Splitting into n equal parameter steps leaves an error of at most d / (2 * n * n), and n
    // exceeds sqrt(5 * d), so the lines stay within a tenth of a pixel. For d = 20 the root is 10
    // and the curve becomes 11 lines.
    float mx = (p0x + p2x) / 2 - cx;
    float my = (p0y + p2y) / 2 - cy;
    float distance = std::sqrt(mx * mx + my * my);
    double root = std::sqrt(double(5 * distance));
    // Catches NaN and infinity as well as huge curves. The returned maximum alone exceeds
    // kMaxDeviceCommands, so the caller refuses the outline.
    if (!(root < double(kMaxDeviceCommands)))
        return UINT32_MAX;
    return uint32_t(root) + 1;
}

CrispDeviceOutline* buildDeviceOutline(const CrispGlyph& glyph, const CrispRenderParams& render)
{
    uint32_t count = glyph.commandCount;
    // The extra byte keeps the request above zero for a glyph without commands.
    auto* mapped
        = static_cast<CrispCommand*>(tbgc::sysAlloc(size_t(count) * sizeof(CrispCommand) + 1, tbgc::kSysAllocCanFail));
    if (!mapped)
        return nullptr;
    const CrispCommand* from = glyph.commands();
    // Mapping comes before flattening because the segment count depends on the curve's size in
    // pixels.
    for (uint32_t i = 0; i < count; ++i) {
        const CrispCommand& c = from[i];
        mapped[i].kind = c.kind;
        mapped[i].x = render.m00 * c.x + render.m01 * c.y + render.tx;
        mapped[i].y = render.m10 * c.x + render.m11 * c.y + render.ty;
        mapped[i].cx = render.m00 * c.cx + render.m01 * c.cy + render.tx;
        mapped[i].cy = render.m10 * c.cx + render.m11 * c.cy + render.ty;
    }
    bool stroked = glyph.kind == kCrispStroked;
    float strokeWidth = 0;
    // With uneven scales the width follows their geometric mean: m00 = 2 and m11 = 8 multiply it
    // by 4.
    if (stroked) {
        if (render.m01 == 0 && render.m10 == 0 && render.m00 == render.m11)
            strokeWidth = glyph.strokeWidth * render.m00;
        else // a mirroring matrix has a negative determinant; its area scale is the magnitude
            strokeWidth = glyph.strokeWidth * std::sqrt(std::fabs(render.m00 * render.m11 - render.m01 * render.m10));
    }
    // The fitters rewrite the mapped commands in place, and the stroked one takes strokeWidth by
    // reference, so the curves are counted and the width is stored only after this step.
    if (render.gridFit == kCrispGridFitOutline) {
        bool fitted = stroked ? gridFitStrokedOutline(mapped, count, strokeWidth,
                          render.m00 * glyph.boxMinX + render.m01 * glyph.boxMinY + render.tx,
                          render.m10 * glyph.boxMinX + render.m11 * glyph.boxMinY + render.ty,
                          render.m00 * glyph.boxMaxX + render.m01 * glyph.boxMaxY + render.tx,
                          render.m10 * glyph.boxMaxX + render.m11 * glyph.boxMaxY + render.ty)
                              : gridFitFilledOutline(mapped, count, render.pixelScale);
        if (!fitted) {
            tbgc::sysFree(mapped);
            return nullptr;
        }
    }

    // Count the flattened commands first: one block holds the record and its commands.
    uint64_t flatCount = 0;
    float px = 0, py = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CrispCommand& c = mapped[i];
        flatCount += c.kind == kCrispCurveTo ? crispCurveSegmentCount(px, py, c.cx, c.cy, c.x, c.y) : 1;
        px = c.x;
        py = c.y;
    }
    // The 64-bit sum cannot wrap even if every command contributes UINT32_MAX, so this test sees
    // the true total before it sizes the allocation.
    if (flatCount > kMaxDeviceCommands) {
        tbgc::sysFree(mapped);
        return nullptr;
    }
    auto* outline = static_cast<CrispDeviceOutline*>(
        tbgc::sysAlloc(sizeof(CrispDeviceOutline) + size_t(flatCount) * sizeof(CrispCommand), tbgc::kSysAllocCanFail));
    if (!outline) {
        tbgc::sysFree(mapped);
        return nullptr;
    }
    outline->kind = stroked ? kCrispStroked : kCrispFilled;
    outline->strokeWidth = stroked ? strokeWidth : 0;
    outline->commands = reinterpret_cast<CrispCommand*>(outline + 1);
    CrispCommand* to = outline->commands;
    uint32_t written = 0;
    // The second pass must repeat the first with the same start point and the same inputs; only
    // then do the segment counts agree and the writes stay inside the block.
    px = py = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CrispCommand& c = mapped[i];
        if (c.kind == kCrispCurveTo) {
            uint32_t n = crispCurveSegmentCount(px, py, c.cx, c.cy, c.x, c.y);
            // Evaluates the curve at the inner points t = k / n. The last line takes the command's
            // own end point, so rounding cannot open a gap before the next command.
            for (uint32_t k = 1; k < n; ++k) {
                float t = float(k) / float(n);
                float u = 1 - t;
                float a = u * u;
                float b = 2 * t * u;
                float d = t * t;
                to[written++] = { kCrispLineTo, a * px + b * c.cx + d * c.x, a * py + b * c.cy + d * c.y, 0, 0 };
            }
            to[written++] = { kCrispLineTo, c.x, c.y, 0, 0 };
        } else {
            to[written++] = { c.kind == kCrispMoveTo ? kCrispMoveTo : kCrispLineTo, c.x, c.y, 0, 0 };
        }
        px = c.x;
        py = c.y;
    }
    outline->commandCount = written;
    tbgc::sysFree(mapped);
    return outline;
}

void sampleVertexDistance(float x, float y, CrispSampleGrid& grid, float radius)
{
    int32_t rowFirst, rowLast, colFirst, colLast;
    if (!sampleWindow((y - radius) * grid.yScale, (y + radius) * grid.yScale, grid.height, rowFirst, rowLast)
        || !sampleWindow((x - radius) * grid.xScale, (x + radius) * grid.xScale, grid.width, colFirst, colLast))
        return;
    for (int32_t r = rowFirst; r <= rowLast; ++r) {
        float* row = grid.samples + size_t(r) * grid.width;
        float dy = float(r) * grid.yStep - y;
        for (int32_t c = colFirst; c <= colLast; ++c) {
            float dx = float(c) * grid.xStep - x;
            float squared = dx * dx + dy * dy;
            // Comparing squares needs a root only when the sample improves, and works because the
            // samples still hold negated distances. The starting value of -1000 loses to any
            // vertex nearer than 1000 pixels.
            if (squared < row[c] * row[c])
                row[c] = -std::sqrt(squared);
        }
    }
}

void sampleSegmentDistances(const CrispDeviceOutline& outline, const CrispRenderParams& render, CrispSampleGrid& grid)
{
    // The band reaches as far as the larger cutoff. If both are 0 the grid keeps its starting
    // value everywhere.
    float radius = std::max(std::fabs(render.outsideCutoff), std::fabs(render.insideCutoff));
    if (radius == 0)
        return;
    float x = 0, y = 0;
    for (uint32_t i = 0; i < outline.commandCount; ++i) {
        const CrispCommand& c = outline.commands[i];
        if (c.kind != kCrispMoveTo)
            sampleLine(x, y, c.x, c.y, radius, grid);
        x = c.x;
        y = c.y;
    }
    bool stroked = outline.kind == kCrispStroked;
    bool firstLine = false;
    for (uint32_t i = 0; i < outline.commandCount; ++i) {
        const CrispCommand& c = outline.commands[i];
        if (c.kind == kCrispMoveTo) {
            x = c.x;
            y = c.y;
            firstLine = true;
            continue;
        }
        // Repeated points are skipped without clearing firstLine, so a stroked contour that starts
        // with a zero-length line still gets its start vertex from the next real one.
        if (c.x == x && c.y == y)
            continue;
        // A vertex is normally sampled as the end of its line. A closed filled contour reaches its
        // start again that way, but an open stroke does not, so its first point is added here.
        if (stroked && firstLine)
            sampleVertexDistance(x, y, grid, radius);
        firstLine = false;
        x = c.x;
        y = c.y;
        sampleVertexDistance(x, y, grid, radius);
    }
}

// Each crossing is recorded at the first sample to its right, and a running sum along the row then
// gives the winding number of every sample. A move adds no closing line, so contours must end
// where they began; otherwise a row's sum stays nonzero up to the right border.
bool applyNonzeroWinding(const CrispDeviceOutline& outline, CrispSampleGrid& grid)
{
    int32_t width = grid.width;
    int32_t height = grid.height;
    size_t count = size_t(width) * size_t(height);
    auto* counters = static_cast<uint8_t*>(tbgc::sysAlloc(count + 1, tbgc::kSysAllocCanFail));
    if (!counters)
        return false;
    std::memset(counters, 0, count);
    float x0 = 0, y0 = 0;
    for (uint32_t i = 0; i < outline.commandCount; ++i) {
        const CrispCommand& c = outline.commands[i];
        float x1 = c.x * grid.xScale;
        float y1 = c.y * grid.yScale;
        // An end on a sample row is moved just above it, so that the row is crossed once.
        if (std::fabs(y1 - std::nearbyint(y1)) < 1e-8f)
            y1 = y1 - 0.001f;
        if (c.kind != kCrispMoveTo && !(y0 < 0 && y1 < 0) && y0 != y1) {
            // 0xFF acts as -1 in the 8-bit counters: an upward and a downward crossing add up to
            // 256, which wraps to 0.
            uint8_t weight = y1 > y0 ? 1 : 0xFF;
            float low = std::min(y0, y1);
            float high = std::max(y0, y1);
            // The rows r with low < r <= high, clipped to the grid.
            float first = std::max(std::floor(low) + 1, 0.0f);
            float last = std::min(std::floor(high), float(height - 1));
            if (first <= last) {
                float slope = (x1 - x0) / (y1 - y0);
                for (int32_t r = int32_t(first); r <= int32_t(last); ++r) {
                    float x = x0 + (float(r) - y0) * slope;
                    // A crossing left of the grid changes the winding of every sample of the
                    // row; one right of it changes none.
                    float column = std::max(std::trunc(x + 1), 0.0f);
                    if (column < float(width))
                        counters[size_t(r) * width + size_t(column)] += weight;
                }
            }
        }
        // The nudged y is carried on, so both segments meeting at a vertex use the same height and
        // no row is crossed twice or missed between them.
        x0 = x1;
        y0 = y1;
    }
    for (int32_t r = 0; r < height; ++r) {
        float* row = grid.samples + size_t(r) * width;
        const uint8_t* rowCounters = counters + size_t(r) * width;
        uint8_t sum = 0;
        for (int32_t c = 0; c < width; ++c) {
            // Negated inside: the sign bit flipped, without a branch.
            sum += rowCounters[c];
            uint32_t bits;
            std::memcpy(&bits, &row[c], 4);
            bits ^= uint32_t(sum != 0) << 31;
            std::memcpy(&row[c], &bits, 4);
        }
    }
    tbgc::sysFree(counters);
    return true;
}

void renderCrispGlyph(const CrispGlyph* glyph, const CrispRenderParams& render, CrispImage* image)
{
    if (!image || !image->width || !image->height)
        return;
    // Clearing first means that every early return below leaves a blank image.
    std::memset(image->pixels, 0, image->pixelBytes());
    if (!glyph || glyph->magic != kCrispGlyphMagic)
        return;
    int32_t width = image->width;
    int32_t height = image->height;
    CrispSampleGrid* grid = nullptr;
    switch (render.lcdMode) {
    case kCrispGrey:
        grid = createSampleGrid(width, height, 1, 1, 1, 1);
        break;
    case kCrispSubpixelColour:
    case kCrispSubpixelHorizontal:
        // Sub-pixel modes take three samples per pixel along one axis. The steps and scales keep
        // positions in image pixels, so the outline is built the same way for every mode.
        grid = createSampleGrid(3 * width, height, 1.0f / 3, 1, 3, 1);
        break;
    case kCrispSubpixelVertical:
    case kCrispSubpixelVertical2:
        grid = createSampleGrid(width, 3 * height, 1, 1.0f / 3, 1, 3);
        break;
    default:
        return;
    }
    if (!grid)
        return;
    CrispDeviceOutline* outline = buildDeviceOutline(*glyph, render);
    if (!outline) {
        freeSampleGrid(grid);
        return;
    }
    if (outline->kind == kCrispStroked) {
        // Minus the distance to the centre line, with cutoffs lowered by half the stroke: a band
        // of the stroke's width.
        CrispRenderParams shifted = render;
        float half = outline->strokeWidth / 2;
        // With a stroke 4 wide and cutoffs -1 and 1, the shifted cutoffs are -3 and -1. A sample
        // on the stroke's edge holds -2, halfway between them, and the band radius grows to 3 so
        // that it reaches past the edge.
        shifted.outsideCutoff = render.outsideCutoff - half;
        shifted.insideCutoff = render.insideCutoff - half;
        sampleSegmentDistances(*outline, shifted, *grid);
        mapDistanceToCoverage(*grid, shifted, *image);
    } else {
        sampleSegmentDistances(*outline, render, *grid);
        applyNonzeroWinding(*outline, *grid);
        mapDistanceToCoverage(*grid, render, *image);
    }
    freeSampleGrid(grid);
    tbgc::sysFree(outline);
}

void rasterizeSignedDistance(const CrispGlyph* glyph, float cutoff, float* samples, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    size_t count = size_t(width) * size_t(height);
    // A null glyph gives zeros, while an outline that cannot be built leaves the far-outside value
    // in all samples.
    if (!glyph) {
        std::fill(samples, samples + count, 0.0f);
        return;
    }
    // The unit square is drawn m pixels wide and high, whatever the grid's proportions. On a 200 x
    // 100 grid m is 100 and xStep is 0.5, so column 100 lies at pixel 50, the middle of the
    // square.
    float m = float(std::min(width, height));
    // The grid record lives on the stack and borrows the caller's samples, so it must not go to
    // freeSampleGrid.
    CrispSampleGrid grid { width, height, m / float(width), m / float(height), float(width) / m, float(height) / m,
        samples };
    std::fill(samples, samples + count, kCrispFarOutside);
    CrispRenderParams render;
    render.m00 = m;
    render.m11 = m;
    render.outsideCutoff = -cutoff;
    render.insideCutoff = cutoff;
    render.fringeStrength = 0.5f;
    CrispDeviceOutline* outline = buildDeviceOutline(*glyph, render);
    if (!outline)
        return;
    if (outline->kind == kCrispStroked) {
        float half = outline->strokeWidth / 2;
        // Lowering the cutoffs widens the band to cutoff + half for a positive cutoff, enough to
        // reach that far beyond the stroke's edge.
        render.outsideCutoff -= half;
        render.insideCutoff -= half;
        sampleSegmentDistances(*outline, render, grid);
        // Moves zero from the centre line to the stroke's edge: with half = 2, a sample 1 pixel
        // from the centre changes from -1 to 1, which is inside.
        for (size_t i = 0; i < count; ++i)
            samples[i] += half;
    } else {
        sampleSegmentDistances(*outline, render, grid);
        applyNonzeroWinding(*outline, grid);
    }
    tbgc::sysFree(outline);
}

} // namespace tapestry
