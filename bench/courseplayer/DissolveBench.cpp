// A dissolve entrance over its full grid of 255 x 255 blocks (a 510 x 510 mask) in 60 steps:
// - ours: each step's blocks added to a Shape's Graphics through the script calls the mask makes,
//   and the mask drawn into a BitmapData of the same size through the software rasterizer;
// - cairo: the same rectangle sets (every block shown by that step) filled at alpha 0.5 on an
//   ARGB32 surface of the same size, each step from a cleared surface.

#include "courseplayer/animation/masks/MaskGeometry.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

#include <benchmark/benchmark.h>

#if TAPESTRY_BENCH_CAIRO
#include <cairo.h>
#endif

#include <random>
#include <string>
#include <vector>

namespace {

using mvmplus::Atom;
namespace mk = tapestry::animation::masks;

constexpr int kSide = 2 * mk::DISSOLVE_MAX_COLS;
constexpr int kSteps = 60;

struct Block {
    double x, y, w, h;
};

std::vector<uint8_t> dissolveLevels()
{
    std::mt19937 engine(136);
    std::uniform_real_distribution<double> unit(0, 1);
    return mk::makeDissolveLevels([&] { return unit(engine); });
}

// The blocks each step adds, as the dissolve draws them.
class RecordingCanvas final : public mk::MaskCanvas {
public:
    void moveTo(double, double) override { }
    void lineTo(double, double) override { }
    void curveTo(double, double, double, double) override { }
    void drawRect(double x, double y, double w, double h) override { blocks.push_back({ x, y, w, h }); }
    void drawEllipse(double, double, double, double) override { }
    void endFill() override { }
    std::vector<Block> blocks;
};

class Course : public tapestry::test::SlideTest {
public:
    Course() = default;
    void TestBody() override { }
    using SlideTest::call;
    using SlideTest::construct;
    using SlideTest::get;
    using SlideTest::hold;
    using SlideTest::num;
};

// A Shape's Graphics as the dissolve's drawing surface, called as the mask's script calls it.
class GraphicsCanvas final : public mk::MaskCanvas {
public:
    GraphicsCanvas(Course& course, Atom graphics)
        : m_course(course)
        , m_graphics(graphics)
    {
    }
    void moveTo(double x, double y) override { m_course.call(m_graphics, "moveTo", { n(x), n(y) }); }
    void lineTo(double x, double y) override { m_course.call(m_graphics, "lineTo", { n(x), n(y) }); }
    void curveTo(double cx, double cy, double x, double y) override
    {
        m_course.call(m_graphics, "curveTo", { n(cx), n(cy), n(x), n(y) });
    }
    void drawRect(double x, double y, double w, double h) override
    {
        m_course.call(m_graphics, "drawRect", { n(x), n(y), n(w), n(h) });
    }
    void drawEllipse(double x, double y, double w, double h) override
    {
        m_course.call(m_graphics, "drawEllipse", { n(x), n(y), n(w), n(h) });
    }
    void endFill() override { m_course.call(m_graphics, "endFill", {}); }
    void clear() override { m_course.call(m_graphics, "clear", {}); }
    void beginFill(uint32_t color, double alpha) override
    {
        m_course.call(m_graphics, "beginFill", { n(color), n(alpha) });
    }

private:
    Atom n(double v) { return m_course.num(v); }
    Course& m_course;
    Atom m_graphics;
};

void OursDissolveEntrance(benchmark::State& state)
{
    Course course;
    std::vector<uint8_t> levels = dissolveLevels();
    Atom shape = course.hold(course.construct(mvmplus::api::ClassNumber::Shape));
    GraphicsCanvas canvas(course, course.get(shape, "graphics"));
    Atom target = course.hold(course.construct(mvmplus::api::ClassNumber::BitmapData,
        { course.num(kSide), course.num(kSide), mvmplus::trueAtom, course.num(0) }));
    Atom all = course.hold(course.construct(
        mvmplus::api::ClassNumber::Rectangle, { course.num(0), course.num(0), course.num(kSide), course.num(kSide) }));
    mk::MaskRect r { 0, 0, kSide, kSide };
    for (auto _ : state) {
        double previous = -1;
        for (int step = 1; step <= kSteps; ++step) {
            mk::drawDissolve(canvas, r, double(step) / kSteps, false, previous, levels, 0);
            course.call(target, "fillRect", { all, course.num(0) });
            course.call(target, "draw", { shape });
        }
    }
    // The last step covers the whole grid (half transparent over the blocks already shown).
    uint32_t alpha = mvmplus::atomToUint32(course.call(target, "getPixel32", { course.num(1), course.num(1) })) >> 24;
    if (alpha < 0x70)
        state.SkipWithError(("the dissolve did not reach the bitmap: alpha " + std::to_string(alpha)).c_str());
    state.counters["steps/s"] = benchmark::Counter(kSteps, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(OursDissolveEntrance)->Unit(benchmark::kMillisecond)->UseRealTime();

#if TAPESTRY_BENCH_CAIRO
void CairoDissolveEntrance(benchmark::State& state)
{
    // Each step's set: every block the dissolve has shown by then.
    std::vector<uint8_t> levels = dissolveLevels();
    RecordingCanvas recording;
    std::vector<size_t> shownBy;
    double previous = -1;
    for (int step = 1; step <= kSteps; ++step) {
        mk::drawDissolve(recording, { 0, 0, kSide, kSide }, double(step) / kSteps, false, previous, levels, 0);
        shownBy.push_back(recording.blocks.size());
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        for (size_t count : shownBy) {
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
            for (size_t i = 0; i < count; ++i) {
                const Block& b = recording.blocks[i];
                cairo_rectangle(cr, b.x, b.y, b.w, b.h);
            }
            cairo_fill(cr);
            cairo_surface_flush(surface);
        }
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.counters["steps/s"] = benchmark::Counter(kSteps, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(CairoDissolveEntrance)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
