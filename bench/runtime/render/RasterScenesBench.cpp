// Whole scenes through the rasterizer at 1024x768 in 32-bit premultiplied ARGB with factor-4
// anti-aliasing, painted in one pass and banded over the worker pool: 1,000 random translucent
// triangles, 200 overlapping circles of quadratic curves, a full-screen rectangle, and a full-screen
// rectangle of a bitmap magnified 2.5 times with bilinear filtering, repeated. The same
// scenes are painted by two peers in the same run, cairo's image surfaces and Anti-Grain Geometry's
// scanline rasterizer (both single-threaded, premultiplied 32-bit targets, non-zero winding, each
// with its own anti-aliasing). Counters give megapixels (of the target) per second.
// The gradient scene fills the 200 circles with three-stop gradients (pad), linear across the
// diameter and radial from the centre in turn; each painter builds its colour tables per fill.
// The stacking scene paints 250, 1,000, 4,000 and 16,000 random translucent triangles (alpha 64 to
// 223): they overlap ever deeper (about 1,200 deep at 16,000), and the time per triangle shows how
// the cost grows with the count.
// The stroke scene outlines 200 random open paths of 3 to 6 lines and quadratic curves, 1 to 20
// pixels wide with round joins and caps, and 1,000 one-pixel lines, in opaque colours; each painter
// strokes them on every pass (ours through the stroke outliner, cairo with cairo_stroke, AGG with
// conv_stroke).
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RasterHost.h"
#include "runtime/render/raster/StrokeOutliner.h"
#include "tests/support/BufferPixels.h"
#include "tests/support/MemoryFillBitmap.h"
#include "tests/support/TestShapes.h"

#include <benchmark/benchmark.h>

#if TAPESTRY_BENCH_AGG
#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_gradient_lut.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_gradient.h>
#include <agg_span_interpolator_linear.h>
#endif
#if TAPESTRY_BENCH_CAIRO
#include <cairo.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

// The scaled bitmap scene: our texels and the peers' image samplers.
#include <cstring>
#if TAPESTRY_BENCH_AGG
#include <agg_image_accessors.h>
#include <agg_span_allocator.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>
#endif

namespace tapestry {
namespace {

// Generates scenes as plain outlines in pixels from fixed seeds and has up to three rasterizers
// paint them. Our painters build fills once and, on each pass, reset the raster's edges, rebuild
// the fill caches, add the shapes in scene order and flush the layer. The banded variants differ
// only in the worker pool that the raster finds through its host. The cairo and AGG painters turn
// the same outlines into their own paths. The loops do not clear the target, so a pass paints over
// the one before it.
constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
// Raster units per pixel along each axis: pixel coordinates are multiplied by 4 on their way into
// our raster.
constexpr int32_t kFactor = 4;

// The least a raster needs from its surroundings: fixed version answers, an abort request that
// does nothing, and the pool to paint on.
class ScenesHost final : public RasterHost {
public:
    int32_t contentVersion() const override { return 10; }
    bool usesVersion8Rules() const override { return true; }
    void requestAbort() override { }
    BackgroundThreadManager* backgroundThreads() const override { return pool; }
    // Not owned. It stays null for a single-pass target; OurTarget sets it before it attaches the
    // raster to its buffer.
    BackgroundThreadManager* pool = nullptr;
};

// The worker pool enters the runtime, which needs the heap.
BackgroundThreadManager* workerPool()
{
    // Made on the first banded run and shared by the later ones. The heap is initialised before
    // the manager is constructed, an order the manager depends on. The pool is not deleted, so it
    // lives until the process ends.
    static BackgroundThreadManager* pool = [] {
        tbgc::GCHeapConfig config;
        config.hardLimitPages = UINT32_MAX;
        config.softLimitPages = 0;
        tbgc::GCHeap::init(config);
        return new BackgroundThreadManager;
    }();
    return pool;
}

// The order matters: sceneName uses these values as indices into its table of names.
enum Scene { kTriangles, kCircles, kRectangle, kGradients, kTranslucentTriangles };

// One closed outline in pixels: lines and quadratic curves from the current point, as every painter
// of the run receives it.
struct Outline {
    // A segment starts where the previous one ended, or at the outline's start for the first. The
    // control point is ignored for a line.
    struct Segment {
        bool curve;
        int32_t cx, cy; // control point of a curve
        int32_t x, y; // end point
    };
    // makeScene keeps the colour channels below alpha, and gradientStops depends on that.
    uint8_t red, green, blue, alpha; // straight (not premultiplied) colour
    int32_t startX, startY;
    std::vector<Segment> segments;
    // Left at zero for outlines that are not circles, so the gradient code, which divides by the
    // radius, must be given circles only.
    int32_t centreX, centreY, radius; // circles
};

// The gradient of a circle of the gradient scene: its colour, a reversed mix, and its channels
// rotated, at ratios 0, 128 and 255, each with the circle's alpha (straight 0xAARRGGBB).
void gradientStops(const Outline& o, uint32_t colours[3])
{
    uint32_t a = uint32_t { o.alpha } << 24;
    colours[0] = a | uint32_t { o.red } << 16 | uint32_t { o.green } << 8 | o.blue;
    // The differences cannot be negative, because a scene's red and blue are drawn below its
    // alpha; a negative one would wrap and overwrite the alpha bits. With alpha 200 and colour
    // (50, 30, 120) the three stops are (50, 30, 120), (150, 30, 80) and (120, 50, 30).
    colours[1] = a | uint32_t(o.alpha - o.red) << 16 | uint32_t { o.green } << 8 | uint32_t(o.alpha - o.blue);
    colours[2] = a | uint32_t { o.blue } << 16 | uint32_t { o.red } << 8 | o.green;
}

// The outlines of a scene; count is the number of triangles of the stacking scene.
std::vector<Outline> makeScene(Scene scene, int32_t count = 0)
{
    // The fixed seed gives the painters identical scenes. The output of mt19937 is laid down by
    // the standard and the remainder below is plain arithmetic, so the numbers do not depend on
    // the library in use, as those of a standard distribution could.
    std::mt19937 random(42);
    // Yields 0 to limit - 1. The limit must be positive, since zero would divide by zero.
    auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
    std::vector<Outline> outlines;
    // Appends an outline with a random colour and returns a pointer into the vector. The next call
    // may move the elements, so the pointer is good only until then.
    auto add = [&](int32_t x, int32_t y) {
        Outline o {};
        // Alpha is drawn first, from 128 to 255, because it bounds the three channels after it; it
        // is not zero, so the draws below have a valid limit.
        o.alpha = static_cast<uint8_t>(128 + coord(128));
        o.red = static_cast<uint8_t>(coord(o.alpha));
        o.green = static_cast<uint8_t>(coord(o.alpha));
        o.blue = static_cast<uint8_t>(coord(o.alpha));
        o.startX = x;
        o.startY = y;
        outlines.push_back(o);
        return &outlines.back();
    };
    if (scene == kTranslucentTriangles) {
        // Each turn draws the same number of random values, so a smaller count gives exactly the
        // first triangles of a larger one.
        for (int32_t i = 0; i < count; ++i) {
            // Separate declarators are evaluated from left to right, which fixes the order of the
            // draws. As arguments of one call they would have no fixed order, and scenes could
            // differ between compilers.
            int32_t x0 = coord(kWidth), y0 = coord(kHeight), x1 = coord(kWidth), y1 = coord(kHeight);
            int32_t x2 = coord(kWidth), y2 = coord(kHeight);
            Outline* o = add(x0, y0);
            // Replaces the colour that add chose with a more transparent one, alpha 64 to 223. The
            // draws made inside add still advance the generator, so removing them would change the
            // whole scene.
            o->alpha = static_cast<uint8_t>(64 + coord(160));
            o->red = static_cast<uint8_t>(coord(o->alpha));
            o->green = static_cast<uint8_t>(coord(o->alpha));
            o->blue = static_cast<uint8_t>(coord(o->alpha));
            // The third line returns to the start, so the outline is closed without help from the
            // painter.
            o->segments = { { false, 0, 0, x1, y1 }, { false, 0, 0, x2, y2 }, { false, 0, 0, x0, y0 } };
        }
    } else if (scene == kTriangles) {
        for (int i = 0; i < 1000; ++i) {
            int32_t x0 = coord(kWidth), y0 = coord(kHeight), x1 = coord(kWidth), y1 = coord(kHeight);
            int32_t x2 = coord(kWidth), y2 = coord(kHeight);
            add(x0, y0)->segments = { { false, 0, 0, x1, y1 }, { false, 0, 0, x2, y2 }, { false, 0, 0, x0, y0 } };
        }
    } else if (scene == kCircles || scene == kGradients) {
        // Circles and gradients share this branch and the seed, so both scenes have the same 200
        // circles and differ only in their fills.
        for (int i = 0; i < 200; ++i) {
            int32_t cx = coord(kWidth);
            int32_t cy = coord(kHeight);
            // Radii run from 10 to 129. A circle near a side reaches past the target, so clipping
            // is part of the work.
            int32_t r = 10 + coord(120);
            Outline* circle = add(cx - r, cy);
            circle->centreX = cx;
            circle->centreY = cy;
            circle->radius = r;
            // Four quadratic curves, a quarter turn each, with control points at the corners of
            // the bounding square. The shape bulges a little on the diagonals: with radius 100 the
            // middle of a quarter lies at (75, 75) from the centre, a distance of about 106.
            circle->segments = { { true, cx - r, cy - r, cx, cy - r }, { true, cx + r, cy - r, cx + r, cy },
                { true, cx + r, cy + r, cx, cy + r }, { true, cx - r, cy + r, cx - r, cy } };
        }
    } else {
        // The rectangle covers the target exactly, in one colour whose alpha is at least 128 and
        // is drawn like that of the other shapes.
        add(0, 0)->segments = { { false, 0, 0, kWidth, 0 }, { false, 0, 0, kWidth, kHeight },
            { false, 0, 0, 0, kHeight }, { false, 0, 0, 0, 0 } };
    }
    return outlines;
}

void countPixels(benchmark::State& state)
{
    // Counts the whole target, 786,432 pixels or about 0.79 megapixels a pass, however much of it
    // the scene covers or overlaps.
    state.counters["MPixels/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

// A gradient fill of a circle: its device matrix maps (x * 256, y * 256) to gradient units, 2^22 per
// radius from the centre.
void setCircleGradient(RColor& fill, const Outline& o, bool linear)
{
    uint32_t colours[3];
    gradientStops(o, colours);
    // Value-initialised, so the first ratio is already 0 and only the other two are set.
    GradientStops stops {};
    stops.stopCount = 3;
    stops.ratios[1] = 128;
    stops.ratios[2] = 255;
    std::copy(colours, colours + 3, stops.colours);
    MATRIX identity {};
    identity.setFixedIdentity();
    fill.setGradient(ColorTransform::identity(), linear, 0, 0, identity, stops);
    // The matrix is written in place after setGradient, which fills in the gradient data from an
    // identity matrix first.
    MATRIX& m = fill.gradientData()->deviceMatrix;
    m.setFixedIdentity();
    // With radius 100, k is 4194304 / 100 = 41943. The coefficient k * 256 in 16.16, applied to x
    // * 256, comes to k * x, so a point 100 pixels right of the centre gets 4,194,300, just under
    // 2^22.
    int32_t k = (1 << 22) / o.radius;
    m._fixed.a = k * 256;
    // The linear gradient runs along x alone, so y keeps a unit scale and no offset. At the
    // smallest radius, 10, k is 419,430, and the offsets across the 1024-pixel width still fit in
    // 32 bits.
    m._fixed.d = linear ? 65536 : k * 256;
    m.tx = -k * o.centreX;
    m.ty = linear ? 0 : -k * o.centreY;
}

// With TAPESTRY_SCENE_DUMP set to a folder, each of our painters paints its scene twice before it
// is timed and writes the target's pixels after each pass there (<scene>[Banded].1.raw and .2.raw,
// rows of 32-bit pixels), so that a change to the raster can be checked to leave every pixel of
// every scene as it was, on a first pass and on one over its result.
template <typename Paint> void dumpPasses(std::string name, bool banded, const PixelBuffer& buffer, Paint&& paint)
{
    // Without the variable nothing is painted here and the timed loop meets an untouched target.
    // With it, the loop starts on a target that has already been painted twice.
    const char* folder = std::getenv("TAPESTRY_SCENE_DUMP");
    if (!folder)
        return;
    if (banded)
        name += "Banded";
    for (int32_t pass = 1; pass <= 2; ++pass) {
        paint();
        const std::vector<uint32_t> pixels = testing::pixelsOf(buffer);
        std::string path = std::string(folder) + "/" + name + "." + std::to_string(pass) + ".raw";
        // The folder must exist, since fopen does not create it. A file that cannot be opened is
        // passed over, and an earlier one of the same name is overwritten.
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(pixels.data(), sizeof(uint32_t), pixels.size(), file);
            std::fclose(file);
        }
    }
}

std::string sceneName(Scene scene, int32_t count)
{
    // In the order of the Scene values; a new scene needs its name at the same position.
    static const char* const names[] = { "Triangles", "Circles", "FullScreenRect", "Gradients", "TranslucentStack" };
    // Appended in place: GCC 12 warns of an overlapping copy, wrongly, in the inlined concatenation
    // of a character array and a temporary string at -O3.
    std::string name = names[scene];
    // Only the stacking scene passes a count, so its sizes go to separate files, such as
    // TranslucentStack_250, while the other names stay bare.
    if (count)
        name.append("_").append(std::to_string(count));
    return name;
}

// Our raster over a locked screen-sized buffer, painting on the worker pool when banded.
struct OurTarget {
    explicit OurTarget(bool banded)
        : buffer(kWidth, kHeight, PixelBuffer::kARGB32)
        , raster(&host)
    {
        // The pool is chosen, and the buffer locked, before the raster is attached, so the raster
        // meets both in their final state.
        host.pool = banded ? workerPool() : nullptr;
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, kFactor);
    }
    // Declared before the raster, which is constructed with its address. Members are destroyed in
    // reverse order, so the host outlives the raster.
    ScenesHost host;
    PixelBuffer buffer;
    RRaster raster;
};

// Ours: the outlines as edge lists at factor 4 with one solid (or gradient) fill each.
void paintOurs(benchmark::State& state, Scene scene, bool banded, int32_t count = 0)
{
    OurTarget target(banded);
    PixelBuffer& buffer = target.buffer;
    RRaster& raster = target.raster;
    // Held by pointer so that a fill keeps its address while the vector grows; the shapes store
    // these addresses.
    std::vector<std::unique_ptr<RColor>> fills;
    // A deque leaves existing shapes in place when another is appended.
    std::deque<testing::TestShape> shapes;
    for (const Outline& o : makeScene(scene, count)) {
        fills.push_back(std::make_unique<RColor>());
        // The new fill is already counted, so an odd size means outline 0, 2, 4 and so on: those
        // are linear, the rest radial, the same split as the peers make with i % 2 == 0.
        if (scene == kGradients)
            setCircleGradient(*fills.back(), o, fills.size() % 2 == 1);
        else
            fills.back()->setSolid(nullptr, o.red, o.green, o.blue, o.alpha);
        shapes.emplace_back(fills.back().get(), REdge::kNonZero, nullptr, kFactor);
        // The current point. A segment holds only its end, so the loop carries the start of the
        // next one along.
        int32_t x = o.startX, y = o.startY;
        for (const Outline::Segment& s : o.segments) {
            if (s.curve)
                shapes.back().curve(x, y, s.cx, s.cy, s.x, s.y);
            else
                shapes.back().line(x, y, s.x, s.y);
            x = s.x;
            y = s.y;
        }
    }
    // One complete pass, shared by the dump and the timed loop, so that the dumped pixels come
    // from the very code being measured.
    auto paint = [&] {
        raster.resetEdges();
        for (size_t i = 0; i < shapes.size(); ++i) {
            // The cache is dropped and built again on each pass, which puts the cost of the colour
            // tables inside the timing, as it is for the peers.
            fills[i]->freeCache();
            fills[i]->buildCache(&raster);
            // Shapes are added in scene order, the order in which the peers paint them; with
            // translucent fills another order would give other pixels.
            raster.addShape(shapes[i].edges(), fills[i].get(), nullptr);
        }
        raster.flushLayer();
    };
    dumpPasses(sceneName(scene, count), banded, buffer, paint);
    for (auto _ : state) {
        paint();
        benchmark::DoNotOptimize(buffer.pixelAt(1, 1));
    }
    countPixels(state);
}

#if TAPESTRY_BENCH_CAIRO
// cairo: an image surface over the same kind of buffer; quadratic curves become the equivalent cubics.
void paintCairo(benchmark::State& state, Scene scene, int32_t count = 0)
{
    std::vector<Outline> outlines = makeScene(scene, count);
    // cairo decides the row size; the buffer and the surface must both use its answer.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, kWidth);
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * kHeight);
    cairo_surface_t* surface
        = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, kWidth, kHeight, stride);
    cairo_t* cr = cairo_create(surface);
    // Matches the non-zero rule of our shapes.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (auto _ : state) {
        for (size_t i = 0; i < outlines.size(); ++i) {
            const Outline& o = outlines[i];
            cairo_new_path(cr);
            double x = o.startX, y = o.startY;
            cairo_move_to(cr, x, y);
            for (const Outline::Segment& s : o.segments) {
                if (s.curve) {
                    // The cubic's control points lie two thirds of the way from each end to the
                    // quadratic's control point, which gives exactly the same curve. On one axis,
                    // with ends 0 and 60 and control 30, they fall at 20 and 40.
                    cairo_curve_to(cr, x + 2.0 / 3.0 * (s.cx - x), y + 2.0 / 3.0 * (s.cy - y),
                        s.x + 2.0 / 3.0 * (s.cx - s.x), s.y + 2.0 / 3.0 * (s.cy - s.y), s.x, s.y);
                } else {
                    cairo_line_to(cr, s.x, s.y);
                }
                x = s.x;
                y = s.y;
            }
            cairo_close_path(cr);
            if (scene == kGradients) {
                uint32_t colours[3];
                gradientStops(o, colours);
                // The linear axis spans the diameter from left to right; the radial one grows from
                // radius 0 at the centre to the circle's edge.
                cairo_pattern_t* pattern = i % 2 == 0
                    ? cairo_pattern_create_linear(o.centreX - o.radius, o.centreY, o.centreX + o.radius, o.centreY)
                    : cairo_pattern_create_radial(o.centreX, o.centreY, 0, o.centreX, o.centreY, o.radius);
                for (int k = 0; k < 3; ++k) {
                    uint32_t c = colours[k];
                    // cairo takes straight colour components from 0 to 1 and premultiplies them
                    // itself, so the stops are passed on as gradientStops made them, at offsets 0,
                    // 0.5 and 1.
                    cairo_pattern_add_color_stop_rgba(pattern, k * 0.5, (c >> 16 & 0xff) / 255.0,
                        (c >> 8 & 0xff) / 255.0, (c & 0xff) / 255.0, (c >> 24) / 255.0);
                }
                cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
                cairo_set_source(cr, pattern);
                cairo_fill(cr);
                // The context holds its own reference to the pattern once it is the source, so
                // only this function's reference is dropped here.
                cairo_pattern_destroy(pattern);
            } else {
                cairo_set_source_rgba(cr, o.red / 255.0, o.green / 255.0, o.blue / 255.0, o.alpha / 255.0);
                cairo_fill(cr);
            }
        }
        // cairo may hold back drawing, so the surface is flushed before its memory is read
        // directly. The byte offset read next is that of pixel (1, 1).
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(pixels[static_cast<size_t>(stride) + 4]);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    countPixels(state);
}
#endif

#if TAPESTRY_BENCH_AGG
// Anti-Grain Geometry: premultiplied BGRA (the same bytes as a little-endian ARGB word), exact-area
// scanline coverage; the paths are made once, like our edge lists.
// A screen-sized premultiplied BGRA target with its renderer, a non-zero rasterizer and a scanline.
struct AggTarget {
    using PixelFormat = agg::pixfmt_bgra32_pre;
    // Sets the non-zero rule to match our shapes. The members below refer to one another in order
    // of declaration: buffer to pixels, format to buffer, renderer to format. They must keep that
    // order, and a copied object would still point into the one it was copied from.
    AggTarget() { rasterizer.filling_rule(agg::fill_non_zero); }
    std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(kWidth) * 4 * kHeight);
    agg::rendering_buffer buffer { pixels.data(), kWidth, kHeight, kWidth * 4 };
    PixelFormat format { buffer };
    agg::renderer_base<PixelFormat> renderer { format };
    agg::rasterizer_scanline_aa<> rasterizer;
    agg::scanline_u8 scanline;
};

// An outline's segments appended to a path (left open).
void addAggPath(agg::path_storage& path, const Outline& o)
{
    // The path is left open because strokes need their two ends; the fill painter closes it
    // itself.
    path.move_to(o.startX, o.startY);
    for (const Outline::Segment& s : o.segments) {
        if (s.curve)
            path.curve3(s.cx, s.cy, s.x, s.y);
        else
            path.line_to(s.x, s.y);
    }
}

void paintAgg(benchmark::State& state, Scene scene, int32_t count = 0)
{
    using PixelFormat = AggTarget::PixelFormat;
    std::vector<Outline> outlines = makeScene(scene, count);
    AggTarget target;
    std::vector<uint8_t>& pixels = target.pixels;
    agg::renderer_base<PixelFormat>& renderer = target.renderer;
    agg::rasterizer_scanline_aa<>& rasterizer = target.rasterizer;
    agg::scanline_u8& scanline = target.scanline;
    std::vector<agg::path_storage> paths(outlines.size());
    std::vector<agg::rgba8> colours;
    for (size_t i = 0; i < outlines.size(); ++i) {
        const Outline& o = outlines[i];
        addAggPath(paths[i], o);
        paths[i].close_polygon();
        // The pixel format expects premultiplied colours, so the solid ones are converted once
        // here, outside the timing.
        colours.push_back(agg::rgba8(o.red, o.green, o.blue, o.alpha).premultiply());
    }
    using ColourTable = agg::gradient_lut<agg::color_interpolator<agg::rgba8>, 256>;
    using Interpolator = agg::span_interpolator_linear<>;
    agg::span_allocator<agg::rgba8> spans;
    agg::gradient_x linearShape;
    agg::gradient_circle radialShape;
    for (auto _ : state) {
        for (size_t i = 0; i < paths.size(); ++i) {
            // The adaptor turns curves into short lines while add_path reads it, so flattening is
            // timed on each pass although the path itself is not rebuilt.
            agg::conv_curve<agg::path_storage> curves(paths[i]);
            rasterizer.reset();
            rasterizer.add_path(curves);
            // A solid fill is finished here; what follows in the loop body serves the gradient
            // scene only.
            if (scene != kGradients) {
                agg::render_scanlines_aa_solid(rasterizer, scanline, renderer, colours[i]);
                continue;
            }
            const Outline& o = outlines[i];
            uint32_t stops[3];
            gradientStops(o, stops);
            // A new table for each circle on each pass, so that building it is timed as it is in
            // our painter.
            ColourTable table;
            for (int k = 0; k < 3; ++k) {
                uint32_t c = stops[k];
                // The stops are premultiplied before they are interpolated. The three stops of a
                // circle share one alpha, so apart from rounding this gives the same colours as
                // interpolating first.
                table.add_color(k * 0.5, agg::rgba8(c >> 16 & 0xff, c >> 8 & 0xff, c & 0xff, c >> 24).premultiply());
            }
            // Has to follow the last add_color, since it computes the 256 entries from the stops.
            table.build_lut();
            // Gradient space: x from 0 to the diameter (linear), or the radius around the centre.
            bool linear = i % 2 == 0;
            // The translation leads from gradient space to the device and is inverted because the
            // interpolator goes the other way. For a linear fill with centre 300 and radius 100,
            // pixel x = 250 becomes 50 out of 200, a quarter of the way along.
            agg::trans_affine toGradient
                = agg::trans_affine_translation(linear ? o.centreX - o.radius : o.centreX, o.centreY);
            toGradient.invert();
            // Keeps a pointer to the matrix, which therefore has to stay alive until the scanlines
            // are rendered.
            Interpolator interpolator(toGradient);
            if (linear) {
                agg::span_gradient<agg::rgba8, Interpolator, agg::gradient_x, ColourTable> generator(
                    interpolator, linearShape, table, 0, 2 * o.radius);
                agg::render_scanlines_aa(rasterizer, scanline, renderer, spans, generator);
            } else {
                agg::span_gradient<agg::rgba8, Interpolator, agg::gradient_circle, ColourTable> generator(
                    interpolator, radialShape, table, 0, o.radius);
                agg::render_scanlines_aa(rasterizer, scanline, renderer, spans, generator);
            }
        }
        benchmark::DoNotOptimize(pixels[static_cast<size_t>(kWidth) * 4 + 4]);
    }
    countPixels(state);
}
#endif

// The scaled bitmap scene: a 256 x 256 opaque bitmap magnified 2.5 times with bilinear filtering,
// repeated over the whole target. Every painter reads the same premultiplied texels.
constexpr int32_t kTextureSize = 256;
constexpr double kTextureScale = 2.5;

// The texels are opaque, so their straight and premultiplied forms are the same word. The masks
// wrap large coordinates, which the wider rotated bitmap needs. Texel (100, 50) has blue 86 * 3 =
// 258, wrapped to 2, and so the word 0xFF643202.
uint32_t textureTexel(int32_t x, int32_t y)
{
    uint32_t red = static_cast<uint32_t>(x) & 0xff;
    uint32_t green = static_cast<uint32_t>(y) & 0xff;
    uint32_t blue = static_cast<uint32_t>((x ^ y) * 3) & 0xff;
    return 0xff000000u | red << 16 | green << 8 | blue;
}

void paintOursBitmap(benchmark::State& state, bool banded)
{
    OurTarget target(banded);
    PixelBuffer& buffer = target.buffer;
    RRaster& raster = target.raster;
    // The value for smoothing; paintOursRotated sets 0 here for nearest sampling.
    raster.qualityFlags = 1;
    testing::MemoryFillBitmap texture(kTextureSize, kTextureSize);
    for (int32_t y = 0; y < kTextureSize; ++y) {
        for (int32_t x = 0; x < kTextureSize; ++x)
            texture.set32(x, y, textureTexel(x, y));
    }
    RColor fill;
    MATRIX identity {};
    identity.setFixedIdentity();
    // The false asks for a repeating fill where the rotated scene passes true for a clipped one;
    // the last argument turns smoothing on.
    fill.setBitmap(nullptr, &texture, identity, false, true);
    MATRIX& toTexels = fill.bitmapData()->textureMatrix;
    toTexels.setFixedIdentity();
    // Texels per pixel in 16.16: 65536 / 2.5 is 26214.4, cut to 26214. Across 1024 pixels the lost
    // fraction adds up to less than a hundredth of a texel.
    toTexels._fixed.a = toTexels._fixed.d = static_cast<int32_t>(65536 / kTextureScale);
    testing::TestShape rectangle(&fill, REdge::kNonZero, nullptr, kFactor);
    rectangle.polygon({ { 0, 0 }, { kWidth, 0 }, { kWidth, kHeight }, { 0, kHeight } });
    auto paint = [&] {
        raster.resetEdges();
        fill.freeCache();
        fill.buildCache(&raster);
        raster.addShape(rectangle.edges(), &fill, nullptr);
        raster.flushLayer();
    };
    dumpPasses("ScaledBitmap", banded, buffer, paint);
    for (auto _ : state) {
        paint();
        benchmark::DoNotOptimize(buffer.pixelAt(1, 1));
    }
    countPixels(state);
}

#if TAPESTRY_BENCH_CAIRO
void paintCairoBitmap(benchmark::State& state)
{
    const int textureStride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, kTextureSize);
    std::vector<uint8_t> texels(static_cast<size_t>(textureStride) * kTextureSize);
    for (int32_t y = 0; y < kTextureSize; ++y) {
        for (int32_t x = 0; x < kTextureSize; ++x) {
            uint32_t word = textureTexel(x, y);
            // Copies the native word, which is how cairo defines its ARGB32 pixels, so this holds
            // for either byte order.
            std::memcpy(&texels[static_cast<size_t>(y) * textureStride + 4 * static_cast<size_t>(x)], &word, 4);
        }
    }
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        texels.data(), CAIRO_FORMAT_ARGB32, kTextureSize, kTextureSize, textureStride);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_matrix_t toTexels;
    // A pattern matrix leads from the target to the pattern, so magnifying by 2.5 takes the
    // inverse scale, 0.4.
    cairo_matrix_init_scale(&toTexels, 1 / kTextureScale, 1 / kTextureScale);
    cairo_pattern_set_matrix(pattern, &toTexels);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, kWidth);
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * kHeight);
    cairo_surface_t* surface
        = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, kWidth, kHeight, stride);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        cairo_new_path(cr);
        cairo_rectangle(cr, 0, 0, kWidth, kHeight);
        cairo_set_source(cr, pattern);
        cairo_fill(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(pixels[static_cast<size_t>(stride) + 4]);
    }
    // The objects are released from the context down to the image. The two byte vectors were
    // declared first and outlive the surfaces that use their memory.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(image);
    countPixels(state);
}
#endif

#if TAPESTRY_BENCH_AGG
void paintAggBitmap(benchmark::State& state)
{
    using PixelFormat = agg::pixfmt_bgra32_pre;
    std::vector<uint8_t> texels(static_cast<size_t>(kTextureSize) * 4 * kTextureSize);
    for (int32_t y = 0; y < kTextureSize; ++y) {
        for (int32_t x = 0; x < kTextureSize; ++x) {
            uint32_t word = textureTexel(x, y);
            // Rows here are packed without padding, unlike cairo's, whose stride is asked for. The
            // copied words lie as B, G, R, A on a little-endian machine, as the pixel format
            // expects.
            std::memcpy(&texels[(static_cast<size_t>(y) * kTextureSize + static_cast<size_t>(x)) * 4], &word, 4);
        }
    }
    agg::rendering_buffer textureBuffer(texels.data(), kTextureSize, kTextureSize, kTextureSize * 4);
    PixelFormat textureFormat(textureBuffer);
    using Source = agg::image_accessor_wrap<PixelFormat, agg::wrap_mode_repeat, agg::wrap_mode_repeat>;
    // Coordinates outside the bitmap wrap round on both axes, which matches our repeating fill.
    Source source(textureFormat);
    agg::trans_affine toTexels = agg::trans_affine_scaling(1 / kTextureScale);
    agg::span_interpolator_linear<> interpolator(toTexels);
    // The generator, the interpolator and the matrix are set up once and refer to one another, so
    // all of them live outside the loop.
    agg::span_image_filter_rgba_bilinear<Source, agg::span_interpolator_linear<>> generator(source, interpolator);
    agg::span_allocator<agg::rgba8> allocator;
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * 4 * kHeight);
    agg::rendering_buffer buffer(pixels.data(), kWidth, kHeight, kWidth * 4);
    PixelFormat format(buffer);
    agg::renderer_base<PixelFormat> renderer(format);
    agg::rasterizer_scanline_aa<> rasterizer;
    agg::scanline_u8 scanline;
    agg::path_storage rectangle;
    rectangle.move_to(0, 0);
    rectangle.line_to(kWidth, 0);
    rectangle.line_to(kWidth, kHeight);
    rectangle.line_to(0, kHeight);
    rectangle.close_polygon();
    for (auto _ : state) {
        rasterizer.reset();
        rasterizer.add_path(rectangle);
        agg::render_scanlines_aa(rasterizer, scanline, renderer, allocator, generator);
        benchmark::DoNotOptimize(pixels[static_cast<size_t>(kWidth) * 4 + 4]);
    }
    countPixels(state);
}
#endif

// The rotated bitmap scene: a 640 x 480 opaque bitmap magnified 1.9 times and turned by 0.35
// radians about the target's centre, drawn as its own rotated rectangle with a clipped fill (the
// pixels at its anti-aliased sides past the texels take the nearest edge texel, as cairo's pad
// extend gives), so that the target's sides clip it; smoothed (bilinear) and nearest; and the same
// through a 200 x 150 clip rectangle at the centre (the raster's clip, cairo_clip).
constexpr int32_t kRotatedWidth = 640;
// At 1.9 times the bitmap measures 1216 x 912 pixels before it is turned, more than the 1024 x 768
// target in both directions, so parts of it fall outside.
constexpr int32_t kRotatedHeight = 480;
constexpr double kRotatedScale = 1.9;
constexpr double kRotatedAngle = 0.35;
constexpr SRECT kRotatedClip = { 412, 612, 309, 459 };

// Device to texels: u = a x + c y + tx, v = b x + d y + ty.
struct RotatedPlacement {
    // The first six values map pixels back to texels, the direction a sampler needs. The corners
    // go the other way and are held in raster units, four to a pixel.
    double a, b, c, d, tx, ty;
    SPOINT corners[4];
    RotatedPlacement()
    {
        // Going from the device to the texels undoes the placement: the rotation is reversed,
        // hence the minus sign in b, and the scale is divided out.
        const double cosine = std::cos(kRotatedAngle);
        const double sine = std::sin(kRotatedAngle);
        a = cosine / kRotatedScale;
        c = sine / kRotatedScale;
        b = -sine / kRotatedScale;
        d = cosine / kRotatedScale;
        const double cx = kWidth / 2.0;
        const double cy = kHeight / 2.0;
        // The offsets are solved so that the target's centre (512, 384) falls on the bitmap's
        // centre (320, 240), the point the rotation leaves in place.
        tx = kRotatedWidth / 2.0 - (a * cx + c * cy);
        ty = kRotatedHeight / 2.0 - (b * cx + d * cy);
        const double texelCorners[4][2]
            = { { 0, 0 }, { kRotatedWidth, 0 }, { kRotatedWidth, kRotatedHeight }, { 0, kRotatedHeight } };
        for (int32_t i = 0; i < 4; ++i) {
            const double u = texelCorners[i][0] - kRotatedWidth / 2.0;
            const double v = texelCorners[i][1] - kRotatedHeight / 2.0;
            // The forward mapping, the inverse of the coefficients above: centre on the origin,
            // rotate, magnify, then move to the target's centre. Texel corner (0, 0) lands near
            // pixel (97.2, -252.8).
            const double x = cx + kRotatedScale * (cosine * u - sine * v);
            const double y = cy + kRotatedScale * (sine * u + cosine * v);
            // Rounded to quarter pixels here, once, so that our raster and cairo fill the same
            // polygon. The first corner becomes (389, -1011).
            corners[i]
                = { static_cast<int32_t>(std::lround(x * kFactor)), static_cast<int32_t>(std::lround(y * kFactor)) };
        }
    }
};

void paintOursRotated(benchmark::State& state, bool smoothed, bool clipped)
{
    OurTarget target(false);
    PixelBuffer& buffer = target.buffer;
    RRaster& raster = target.raster;
    // OurTarget has already attached the raster without a clip; attaching again replaces that with
    // the clip rectangle.
    if (clipped)
        raster.attachTarget(&buffer, &kRotatedClip, kFactor);
    raster.qualityFlags = smoothed ? 1 : 0;
    testing::MemoryFillBitmap texture(kRotatedWidth, kRotatedHeight);
    for (int32_t y = 0; y < kRotatedHeight; ++y) {
        for (int32_t x = 0; x < kRotatedWidth; ++x)
            texture.set32(x, y, textureTexel(x, y));
    }
    const RotatedPlacement placement;
    RColor fill;
    MATRIX identity {};
    identity.setFixedIdentity();
    fill.setBitmap(nullptr, &texture, identity, true, smoothed);
    MATRIX& toTexels = fill.bitmapData()->textureMatrix;
    toTexels.setFixedIdentity();
    // Converts to 16.16 by rounding to nearest, which also treats the negative coefficients
    // evenly.
    auto fixed = [](double value) { return static_cast<int32_t>(std::lround(value * 65536)); };
    toTexels._fixed = { fixed(placement.a), fixed(placement.b), fixed(placement.c), fixed(placement.d) };
    toTexels.tx = fixed(placement.tx);
    toTexels.ty = fixed(placement.ty);
    // The factor is 1 because the corners are already in raster units; with kFactor they would be
    // scaled twice.
    testing::TestShape rectangle(&fill, REdge::kNonZero, nullptr, 1);
    rectangle.polygon({ placement.corners[0], placement.corners[1], placement.corners[2], placement.corners[3] });
    auto paint = [&] {
        raster.resetEdges();
        fill.freeCache();
        fill.buildCache(&raster);
        raster.addShape(rectangle.edges(), &fill, nullptr);
        raster.flushLayer();
    };
    // Every combination gets a file name of its own, such as RotatedBitmapNearestClipped, so the
    // runs do not overwrite each other's dumps.
    dumpPasses(std::string(smoothed ? "RotatedBitmapSmoothed" : "RotatedBitmapNearest") + (clipped ? "Clipped" : ""),
        false, buffer, paint);
    for (auto _ : state) {
        paint();
        benchmark::DoNotOptimize(buffer.pixelAt(1, 1));
    }
    countPixels(state);
}

#if TAPESTRY_BENCH_CAIRO
void paintCairoRotated(benchmark::State& state, bool smoothed, bool clipped)
{
    const int textureStride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, kRotatedWidth);
    std::vector<uint8_t> texels(static_cast<size_t>(textureStride) * kRotatedHeight);
    for (int32_t y = 0; y < kRotatedHeight; ++y) {
        for (int32_t x = 0; x < kRotatedWidth; ++x) {
            uint32_t word = textureTexel(x, y);
            std::memcpy(&texels[static_cast<size_t>(y) * textureStride + 4 * static_cast<size_t>(x)], &word, 4);
        }
    }
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        texels.data(), CAIRO_FORMAT_ARGB32, kRotatedWidth, kRotatedHeight, textureStride);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
    // Samples past the sides take the nearest edge texel, as our clipped fill does.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, smoothed ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    const RotatedPlacement placement;
    cairo_matrix_t toTexels;
    // cairo's parameters are xx, yx, xy, yy, x0, y0, so a, b, c, d fit in this order with u = a x
    // + c y + tx.
    cairo_matrix_init(&toTexels, placement.a, placement.b, placement.c, placement.d, placement.tx, placement.ty);
    cairo_pattern_set_matrix(pattern, &toTexels);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, kWidth);
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * kHeight);
    cairo_surface_t* surface
        = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, kWidth, kHeight, stride);
    cairo_t* cr = cairo_create(surface);
    // Set once before the loop: the clip stays in the context, and cairo_clip also uses up the
    // rectangle's path. The rectangle is turned from its limits into a corner and a size, 200 x
    // 150.
    if (clipped) {
        cairo_rectangle(cr, kRotatedClip.xmin, kRotatedClip.ymin, kRotatedClip.xmax - kRotatedClip.xmin,
            kRotatedClip.ymax - kRotatedClip.ymin);
        cairo_clip(cr);
    }
    for (auto _ : state) {
        cairo_new_path(cr);
        // Divided as doubles, so that the quarter-pixel part of a corner is kept.
        cairo_move_to(cr, placement.corners[0].x / double(kFactor), placement.corners[0].y / double(kFactor));
        for (int32_t i = 1; i < 4; ++i)
            cairo_line_to(cr, placement.corners[i].x / double(kFactor), placement.corners[i].y / double(kFactor));
        cairo_close_path(cr);
        cairo_set_source(cr, pattern);
        cairo_fill(cr);
        cairo_surface_flush(surface);
        // Reads the centre pixel, which lies inside the clip rectangle and so is painted in
        // clipped runs too.
        benchmark::DoNotOptimize(pixels[static_cast<size_t>(stride) * (kHeight / 2) + 4 * (kWidth / 2)]);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(image);
    countPixels(state);
}
#endif

void BM_RotatedBitmap(benchmark::State& state) { paintOursRotated(state, state.range(0) != 0, state.range(1) != 0); }
// Four runs, each smoothing choice with and without the clip; range(0) and range(1) follow the
// order of the names.
BENCHMARK(BM_RotatedBitmap)
    ->ArgsProduct({ { 0, 1 }, { 0, 1 } })
    ->ArgNames({ "smoothed", "clipped" })
    ->Unit(benchmark::kMillisecond);
#if TAPESTRY_BENCH_CAIRO
void BM_RotatedBitmapCairo(benchmark::State& state)
{
    paintCairoRotated(state, state.range(0) != 0, state.range(1) != 0);
}
BENCHMARK(BM_RotatedBitmapCairo)
    ->ArgsProduct({ { 0, 1 }, { 0, 1 } })
    ->ArgNames({ "smoothed", "clipped" })
    ->Unit(benchmark::kMillisecond);
#endif

void BM_ScaledBitmap(benchmark::State& state) { paintOursBitmap(state, false); }
void BM_ScaledBitmapBanded(benchmark::State& state) { paintOursBitmap(state, true); }
BENCHMARK(BM_ScaledBitmap)->Unit(benchmark::kMillisecond);
// Measured by wall-clock time: the bands are painted on worker threads, whose work the main
// thread's processor time would leave out.
BENCHMARK(BM_ScaledBitmapBanded)->Unit(benchmark::kMillisecond)->UseRealTime();
#if TAPESTRY_BENCH_CAIRO
void BM_ScaledBitmapCairo(benchmark::State& state) { paintCairoBitmap(state); }
BENCHMARK(BM_ScaledBitmapCairo)->Unit(benchmark::kMillisecond);
#endif
#if TAPESTRY_BENCH_AGG
void BM_ScaledBitmapAgg(benchmark::State& state) { paintAggBitmap(state); }
BENCHMARK(BM_ScaledBitmapAgg)->Unit(benchmark::kMillisecond);
#endif

void BM_Triangles(benchmark::State& state) { paintOurs(state, kTriangles, false); }
void BM_TrianglesBanded(benchmark::State& state) { paintOurs(state, kTriangles, true); }
void BM_Circles(benchmark::State& state) { paintOurs(state, kCircles, false); }
void BM_CirclesBanded(benchmark::State& state) { paintOurs(state, kCircles, true); }
void BM_FullScreenRect(benchmark::State& state) { paintOurs(state, kRectangle, false); }
void BM_FullScreenRectBanded(benchmark::State& state) { paintOurs(state, kRectangle, true); }
void BM_Gradients(benchmark::State& state) { paintOurs(state, kGradients, false); }
void BM_GradientsBanded(benchmark::State& state) { paintOurs(state, kGradients, true); }

BENCHMARK(BM_Triangles)->Unit(benchmark::kMillisecond);
// The banded runs of this group use wall-clock time as well, because of the worker threads; their
// rates follow from it.
BENCHMARK(BM_TrianglesBanded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Circles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CirclesBanded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullScreenRect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScreenRectBanded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gradients)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradientsBanded)->Unit(benchmark::kMillisecond)->UseRealTime();

#if TAPESTRY_BENCH_CAIRO
void BM_TrianglesCairo(benchmark::State& state) { paintCairo(state, kTriangles); }
void BM_CirclesCairo(benchmark::State& state) { paintCairo(state, kCircles); }
void BM_FullScreenRectCairo(benchmark::State& state) { paintCairo(state, kRectangle); }
BENCHMARK(BM_TrianglesCairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CirclesCairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScreenRectCairo)->Unit(benchmark::kMillisecond);
void BM_GradientsCairo(benchmark::State& state) { paintCairo(state, kGradients); }
BENCHMARK(BM_GradientsCairo)->Unit(benchmark::kMillisecond);
#endif

#if TAPESTRY_BENCH_AGG
void BM_TrianglesAgg(benchmark::State& state) { paintAgg(state, kTriangles); }
void BM_CirclesAgg(benchmark::State& state) { paintAgg(state, kCircles); }
void BM_FullScreenRectAgg(benchmark::State& state) { paintAgg(state, kRectangle); }
BENCHMARK(BM_TrianglesAgg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CirclesAgg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScreenRectAgg)->Unit(benchmark::kMillisecond);
void BM_GradientsAgg(benchmark::State& state) { paintAgg(state, kGradients); }
BENCHMARK(BM_GradientsAgg)->Unit(benchmark::kMillisecond);
#endif

// The stacking scene by triangle count, with the time per triangle as a counter.
void countTriangles(benchmark::State& state)
{
    // The rate is millions of triangles per second, and inverting it gives microseconds per
    // triangle. Ten passes over 1,000 triangles in 0.05 seconds make 0.2 million a second, shown
    // as 5 microseconds.
    state.counters["us/triangle"] = benchmark::Counter(static_cast<double>(state.iterations()) * state.range(0) / 1e6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_TranslucentStack(benchmark::State& state)
{
    // The painter sets the pixel rate itself; the time per triangle is added to the same report
    // afterwards.
    paintOurs(state, kTranslucentTriangles, false, static_cast<int32_t>(state.range(0)));
    countTriangles(state);
}
// Each count is four times the last, or thereabouts for the first step. A steady time per triangle
// over the runs means that the cost grows in proportion to the count.
BENCHMARK(BM_TranslucentStack)->Arg(250)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
#if TAPESTRY_BENCH_CAIRO
void BM_TranslucentStackCairo(benchmark::State& state)
{
    paintCairo(state, kTranslucentTriangles, static_cast<int32_t>(state.range(0)));
    countTriangles(state);
}
BENCHMARK(BM_TranslucentStackCairo)->Arg(250)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
#endif
#if TAPESTRY_BENCH_AGG
void BM_TranslucentStackAgg(benchmark::State& state)
{
    paintAgg(state, kTranslucentTriangles, static_cast<int32_t>(state.range(0)));
    countTriangles(state);
}
BENCHMARK(BM_TranslucentStackAgg)->Arg(250)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
#endif

// The stroke scene: open outlines (Outline's colour, start and segments) with a width in pixels.
struct Stroke {
    Outline path;
    // In whole pixels; our painter multiplies it by kFactor, while cairo and AGG take it
    // unchanged.
    int32_t width;
};

std::vector<Stroke> makeStrokes()
{
    // A seed of its own, so the strokes do not depend on how the filled scenes draw their numbers.
    std::mt19937 random(64);
    auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
    std::vector<Stroke> strokes;
    for (int i = 0; i < 1200; ++i) {
        Stroke stroke {};
        Outline& o = stroke.path;
        o.alpha = 255;
        o.red = static_cast<uint8_t>(coord(256));
        o.green = static_cast<uint8_t>(coord(256));
        o.blue = static_cast<uint8_t>(coord(256));
        o.startX = coord(kWidth);
        o.startY = coord(kHeight);
        // The first 200 strokes are the wide paths, 1 to 20 pixels across with 3 to 6 segments,
        // and the remaining 1,000 are single one-pixel lines, painted on top.
        if (i < 200) {
            stroke.width = 1 + coord(20);
            int32_t count = 3 + coord(4);
            // The values in a braced list are evaluated from left to right, so the draws keep
            // their order. A control point is drawn even for a line, which ignores it.
            for (int32_t k = 0; k < count; ++k)
                o.segments.push_back({ coord(2) == 0, coord(kWidth), coord(kHeight), coord(kWidth), coord(kHeight) });
        } else {
            stroke.width = 1;
            o.segments.push_back({ false, 0, 0, coord(kWidth), coord(kHeight) });
        }
        strokes.push_back(std::move(stroke));
    }
    return strokes;
}

void paintOursStrokes(benchmark::State& state, bool banded)
{
    OurTarget target(banded);
    std::vector<Stroke> strokes = makeStrokes();
    std::vector<std::unique_ptr<RColor>> fills;
    for (const Stroke& stroke : strokes) {
        fills.push_back(std::make_unique<RColor>());
        fills.back()->setSolid(nullptr, stroke.path.red, stroke.path.green, stroke.path.blue, stroke.path.alpha);
    }
    // Owns the edges that the outliner makes. It lives outside the pass so that its storage can
    // serve again.
    REdgeAllocator store;
    auto paint = [&] {
        // Takes back the edges of the previous pass. This can only happen at the start of a pass,
        // because the edges of the current one must last until flushLayer has run; the raster is
        // reset next, before new edges are added.
        store.reset();
        target.raster.resetEdges();
        for (size_t i = 0; i < strokes.size(); ++i) {
            const Outline& o = strokes[i].path;
            // The outliner is given the address of this list head and builds the list through it,
            // so each stroke begins with an empty list of its own.
            REdge* edges = nullptr;
            StrokeOutliner outliner;
            outliner.init(10, &store, &edges, kFactor, 0, 0);
            fills[i]->freeCache();
            fills[i]->buildCache(&target.raster);
            // The width goes in as raster units, like the coordinates: a 20-pixel stroke is 80
            // wide.
            outliner.begin(strokes[i].width * kFactor, fills[i].get());
            int32_t x = o.startX * kFactor, y = o.startY * kFactor;
            for (const Outline::Segment& s : o.segments) {
                // A line is passed as a curve record too, with its midpoint as the control point
                // and the last field marking it as straight. From (0, 0) to (40, 80) in raster
                // units the control point is (20, 40).
                int32_t cx = s.curve ? s.cx * kFactor : (x + s.x * kFactor) / 2;
                int32_t cy = s.curve ? s.cy * kFactor : (y + s.y * kFactor) / 2;
                outliner.addCurve(EdgeSegment { x, y, cx, cy, s.x * kFactor, s.y * kFactor, !s.curve });
                x = s.x * kFactor;
                y = s.y * kFactor;
            }
            // Ends the stroke before its edge list is handed to the raster; until then the outline
            // is not complete.
            outliner.finish();
            target.raster.addShape(edges, fills[i].get(), nullptr);
        }
        target.raster.flushLayer();
    };
    dumpPasses("Strokes", banded, target.buffer, paint);
    for (auto _ : state) {
        paint();
        benchmark::DoNotOptimize(target.buffer.pixelAt(1, 1));
    }
    countPixels(state);
}
void BM_Strokes(benchmark::State& state) { paintOursStrokes(state, false); }
void BM_StrokesBanded(benchmark::State& state) { paintOursStrokes(state, true); }
BENCHMARK(BM_Strokes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokesBanded)->Unit(benchmark::kMillisecond)->UseRealTime();

#if TAPESTRY_BENCH_CAIRO
void BM_StrokesCairo(benchmark::State& state)
{
    std::vector<Stroke> strokes = makeStrokes();
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, kWidth);
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * kHeight);
    cairo_surface_t* surface
        = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, kWidth, kHeight, stride);
    cairo_t* cr = cairo_create(surface);
    // Caps and joins stay set in the context, so they are chosen once; the width and colour change
    // with each stroke.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (auto _ : state) {
        for (const Stroke& stroke : strokes) {
            const Outline& o = stroke.path;
            cairo_new_path(cr);
            // The current point is tracked because the change from quadratic to cubic needs the
            // start of the segment.
            double x = o.startX, y = o.startY;
            cairo_move_to(cr, x, y);
            for (const Outline::Segment& s : o.segments) {
                if (s.curve)
                    cairo_curve_to(cr, x + 2.0 / 3.0 * (s.cx - x), y + 2.0 / 3.0 * (s.cy - y),
                        s.x + 2.0 / 3.0 * (s.cx - s.x), s.y + 2.0 / 3.0 * (s.cy - s.y), s.x, s.y);
                else
                    cairo_line_to(cr, s.x, s.y);
                x = s.x;
                y = s.y;
            }
            cairo_set_line_width(cr, stroke.width);
            cairo_set_source_rgb(cr, o.red / 255.0, o.green / 255.0, o.blue / 255.0);
            // The path was not closed, so both ends get a round cap; the colour above is opaque
            // and needs no alpha.
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(pixels[4]);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    countPixels(state);
}
BENCHMARK(BM_StrokesCairo)->Unit(benchmark::kMillisecond);
#endif

#if TAPESTRY_BENCH_AGG
void BM_StrokesAgg(benchmark::State& state)
{
    std::vector<Stroke> strokes = makeStrokes();
    AggTarget target;
    std::vector<agg::path_storage> paths(strokes.size());
    for (size_t i = 0; i < strokes.size(); ++i)
        addAggPath(paths[i], strokes[i].path);
    for (auto _ : state) {
        for (size_t i = 0; i < strokes.size(); ++i) {
            // The order of the adaptors matters: curves are flattened first and the stroke is then
            // built along the resulting lines. Both run while add_path reads them, so the stroking
            // is timed on each pass.
            agg::conv_curve<agg::path_storage> curves(paths[i]);
            agg::conv_stroke<agg::conv_curve<agg::path_storage>> stroke(curves);
            stroke.width(strokes[i].width);
            stroke.line_join(agg::round_join);
            stroke.line_cap(agg::round_cap);
            // The rasterizer keeps its cells until it is reset, so without this a stroke would be
            // painted together with those before it. Its non-zero rule keeps a stroke filled where
            // it crosses itself.
            target.rasterizer.reset();
            target.rasterizer.add_path(stroke);
            const Outline& o = strokes[i].path;
            // The colour is opaque, so it needs no premultiplying for the target's pixel format.
            agg::render_scanlines_aa_solid(
                target.rasterizer, target.scanline, target.renderer, agg::rgba8(o.red, o.green, o.blue, 255));
        }
        benchmark::DoNotOptimize(target.pixels[4]);
    }
    countPixels(state);
}
BENCHMARK(BM_StrokesAgg)->Unit(benchmark::kMillisecond);
#endif

} // namespace
} // namespace tapestry
