// A course vector command stream of 10,000 commands (shape containers, line styles, solid and
// gradient fills, rectangles, ellipses, joined lines with closes, polylines and cubic curves, at
// random places of a 1024x768 slide) interpreted and drawn, per iteration:
// - ours: the course player's vector factory redraws it into script Sprites, Shapes and Graphics
//   (the interpreter, the script display tree and the platform's drawing commands), then a
//   1024x768 BitmapData draws the drawing through the software rasterizer (anti-aliased);
// - cairo: the same interpreter walks the same stream into a cairo image surface of the same size,
//   filling and stroking the same paths (cairo_fill, cairo_stroke, its own anti-aliasing).
// Counters: commands per second of the whole run; for ours also the redraw alone.
#include "courseplayer/vector/VectorInterpreter.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/model/Ids/qdVectorData.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/vector/StreamWriting.h"

#include <benchmark/benchmark.h>

#if TAPESTRY_BENCH_CAIRO
#include <cairo.h>
#endif

#include <cmath>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace tapestry::test::stream;
using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kCommands = 10000;

// The stream: groups of 16 commands until there are kCommands.
const std::u16string& benchStream()
{
    static std::u16string stream;
    if (!stream.empty())
        return stream;
    std::mt19937 random(134);
    auto at = [&](int limit) { return double(random() % uint32_t(limit)); };
    int commands = 0;
    while (commands + 16 <= kCommands) {
        double x = at(kWidth - 120), y = at(kHeight - 90);
        stream += u"01" + lineStyle(1 + int(random() % 4), 0, 100, random() & 0xFFFFFF);
        stream += solidFill(random() & 0xFFFFFF, 60 + int(random() % 40)) + rect(x, y, 40 + at(60), 20 + at(50)) + u"E";
        stream += line(x, y, x + 50, y + 10) + line(x + 50, y + 10, x + 30, y + 60) + u"3";
        stream += gradientFill(80, 60, int(random() % 4096), random() & 0xFFFFFF, random() & 0xFFFFFF)
            + ellipse(x + 20, y + 10, 30 + at(60), 20 + at(50)) + u"E";
        stream += u"e" + U(5, 2);
        for (int i = 0; i < 5; ++i)
            stream += F(x + at(120)) + F(y + at(90));
        stream += u"Qg" + U(7, 2);
        for (int i = 0; i < 7; ++i)
            stream += F(x + at(120)) + F(y + at(90));
        stream += u"2P";
        commands += 16;
    }
    return stream;
}

// The course player library with a slide's services, as the course tests make them.
class Course : public tapestry::test::SlideTest {
public:
    Course() = default;
    void TestBody() override { }

    Atom factory()
    {
        return makeCourse(N::qxVectorFactory,
            { handler, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
                mvmplus::nullObjectAtom, mvmplus::falseAtom });
    }
    Atom vectorData()
    {
        return data(N::qdVectorData, "<vectordata><path>" + narrow(benchStream()) + "</path></vectordata>");
    }
    Atom bitmap()
    {
        return hold(construct(
            mvmplus::api::ClassNumber::BitmapData, { num(kWidth), num(kHeight), mvmplus::falseAtom, num(0xFFFFFFFF) }));
    }
    Atom area()
    {
        return hold(construct(mvmplus::api::ClassNumber::Rectangle, { num(0), num(0), num(kWidth), num(kHeight) }));
    }
    using SlideTest::call;
    using SlideTest::get;
    using SlideTest::num;
    using SlideTest::traces;
};

void OursRedrawAndRaster(benchmark::State& state)
{
    Course course;
    Atom f = course.factory();
    Atom data = course.vectorData();
    Atom target = course.bitmap();
    Atom all = course.area();
    bool raster = state.range(0) != 0;
    for (auto _ : state) {
        course.call(f, "Redraw", { data });
        if (raster) {
            course.call(target, "fillRect", { all, course.num(0xFFFFFFFF) });
            course.call(target, "draw", { course.get(f, "DisplaySprite") });
        }
    }
    if (!course.traces().empty())
        state.SkipWithError("the stream traced a problem");
    state.counters["commands/s"] = benchmark::Counter(double(kCommands), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(OursRedrawAndRaster)->ArgName("raster")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#if TAPESTRY_BENCH_CAIRO
// The interpreter's calls on a cairo context: the path of a fill is filled when the fill ends or a
// new one begins; strokes are drawn with the line style in force when their path is painted.
class CairoGraphics final : public tapestry::vector::VectorGraphics {
public:
    explicit CairoGraphics(cairo_t* cr)
        : m_cr(cr)
    {
    }

    void clear() override { cairo_new_path(m_cr); }
    void moveTo(double x, double y) override { cairo_move_to(m_cr, x, y); }
    void lineTo(double x, double y) override
    {
        if (!cairo_has_current_point(m_cr))
            cairo_move_to(m_cr, 0, 0);
        cairo_line_to(m_cr, x, y);
    }
    void cubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) override
    {
        if (!cairo_has_current_point(m_cr))
            cairo_move_to(m_cr, 0, 0);
        cairo_curve_to(m_cr, c1x, c1y, c2x, c2y, x, y);
    }
    void drawRect(double x, double y, double w, double h) override { cairo_rectangle(m_cr, x, y, w, h); }
    void drawEllipse(double x, double y, double w, double h) override
    {
        cairo_save(m_cr);
        cairo_translate(m_cr, x + w / 2, y + h / 2);
        cairo_scale(m_cr, std::max(w, 1e-3) / 2, std::max(h, 1e-3) / 2);
        cairo_new_sub_path(m_cr);
        cairo_arc(m_cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(m_cr);
    }
    void beginFill(uint32_t color, double alpha) override
    {
        paint();
        m_fill = cairo_pattern_create_rgba(
            ((color >> 16) & 255) / 255.0, ((color >> 8) & 255) / 255.0, (color & 255) / 255.0, alpha);
    }
    void beginGradientFill(const tapestry::vector::Gradient& g) override
    {
        paint();
        const tapestry::vector::Matrix& m = g.matrix;
        m_fill = g.type == "radial" ? cairo_pattern_create_radial(0, 0, 0, 0, 0, 819.2)
                                    : cairo_pattern_create_linear(-819.2, 0, 819.2, 0);
        for (size_t i = 0; i < g.colors.size(); ++i)
            cairo_pattern_add_color_stop_rgba(m_fill, g.ratios[i] / 255.0, ((g.colors[i] >> 16) & 255) / 255.0,
                ((g.colors[i] >> 8) & 255) / 255.0, (g.colors[i] & 255) / 255.0, g.alphas[i]);
        cairo_matrix_t matrix;
        cairo_matrix_init(&matrix, m.a, m.b, m.c, m.d, m.tx, m.ty);
        if (cairo_matrix_invert(&matrix) == CAIRO_STATUS_SUCCESS)
            cairo_pattern_set_matrix(m_fill, &matrix);
    }
    void beginBitmapFill(int32_t, const tapestry::vector::Matrix*, bool, bool) override { }
    void lineStyle(const tapestry::vector::LineStyle& s) override
    {
        paint();
        m_stroke = !std::isnan(s.thickness) && s.alpha > 0;
        if (!m_stroke)
            return;
        cairo_set_line_width(m_cr, std::max(s.thickness, 1.0));
        cairo_set_line_cap(m_cr,
            s.caps == "none"         ? CAIRO_LINE_CAP_BUTT
                : s.caps == "square" ? CAIRO_LINE_CAP_SQUARE
                                     : CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(m_cr,
            s.joints == "bevel"       ? CAIRO_LINE_JOIN_BEVEL
                : s.joints == "miter" ? CAIRO_LINE_JOIN_MITER
                                      : CAIRO_LINE_JOIN_ROUND);
        m_strokeColor[0] = ((s.color >> 16) & 255) / 255.0;
        m_strokeColor[1] = ((s.color >> 8) & 255) / 255.0;
        m_strokeColor[2] = (s.color & 255) / 255.0;
        m_strokeColor[3] = s.alpha;
    }
    void lineGradientStyle(const tapestry::vector::Gradient&) override { }
    void endFill() override { paint(); }

    // Fills the path with the fill in force (ending it), strokes it with the line style in force.
    void paint()
    {
        if (m_fill) {
            cairo_set_source(m_cr, m_fill);
            cairo_fill_preserve(m_cr);
            cairo_pattern_destroy(m_fill);
            m_fill = nullptr;
        }
        if (m_stroke) {
            cairo_set_source_rgba(m_cr, m_strokeColor[0], m_strokeColor[1], m_strokeColor[2], m_strokeColor[3]);
            cairo_stroke_preserve(m_cr);
        }
        cairo_new_path(m_cr);
    }
    ~CairoGraphics() override
    {
        if (m_fill)
            cairo_pattern_destroy(m_fill);
    }

private:
    cairo_t* m_cr;
    cairo_pattern_t* m_fill = nullptr;
    bool m_stroke = false;
    double m_strokeColor[4] = { 0, 0, 0, 1 };
};

// The drawing's fill sprites and border shapes all paint into the one surface; outlines drawn with
// alpha 0 into the fill sprites paint nothing.
class CairoDisplay final : public tapestry::vector::VectorDisplay {
public:
    explicit CairoDisplay(cairo_t* cr)
        : m_fill(cr)
        , m_border(cr)
    {
    }
    void clearDrawing() override { }
    void addContainer(double) override { addFillAndBorder(); }
    void addFillAndBorder() override
    {
        m_fill.paint();
        m_border.paint();
    }
    tapestry::vector::VectorGraphics& border() override { return m_border; }
    tapestry::vector::VectorGraphics& fill() override { return m_fill; }
    tapestry::vector::VectorGraphics* hot() override { return nullptr; }
    const tapestry::vector::VectorImageInfo* image(std::u16string_view) override { return nullptr; }
    int32_t makeBitmap(
        std::u16string_view, int32_t, int32_t, const std::vector<tapestry::vector::Matrix>&, double) override
    {
        return -1;
    }
    bool hasSlideBackground() override { return false; }
    void startSlideBackgroundFill(tapestry::vector::VectorGraphics&) override { }
    void trace(std::u16string_view) override { ++traces; }
    void finish()
    {
        m_fill.paint();
        m_border.paint();
    }
    int traces = 0;

private:
    CairoGraphics m_fill, m_border;
};

void CairoInterpretFillAndStroke(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    const std::u16string& stream = benchStream();
    int traces = 0;
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        CairoDisplay display(cr);
        tapestry::vector::VectorInterpreter interpreter;
        interpreter.redraw(stream, display, {});
        display.finish();
        cairo_surface_flush(surface);
        traces += display.traces;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (traces)
        state.SkipWithError("the stream traced a problem");
    state.counters["commands/s"] = benchmark::Counter(double(kCommands), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(CairoInterpretFillAndStroke)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
