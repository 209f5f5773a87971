// A paragraph of 500 glyphs of vector text (10 lines of 50, glyphs of a 40-glyph font whose
// outlines are closed loops of 12 quadratic curves) drawn per iteration at 1x and at 2x:
// - ours: the course player's vector factory reads the text record, each glyph decoded from its
//   outline (once; later iterations reuse it) and drawn as one nonzero drawPath, then a BitmapData
//   draws the drawing through the software rasterizer (anti-aliased);
// - cairo: the same decoded outlines, at the same pen positions and scale, filled with the nonzero
//   rule into a cairo image surface of the same size (each quadratic piece as its cubic).
// Counter: glyphs per second.
#include "courseplayer/vector/GlyphOutline.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/model/Ids/qdFonts.h"
#include "generated/courseplayer/model/Ids/qdVectorData.h"
#include "generated/courseplayer/vector/Ids/qxFontManager.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/vector/StreamWriting.h"

#include <benchmark/benchmark.h>

#if TAPESTRY_BENCH_CAIRO
#include <cairo.h>
#endif

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tapestry::test::stream;
using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// The text must fit this size: a line's pen runs from 10 to 10 + 50 * 20 = 1010, and the last
// baseline lies at 30 + 9 * 36 = 354.
constexpr int kWidth = 1024, kHeight = 400;
constexpr int kLines = 10, kPerLine = 50, kGlyphKinds = 40;
// Outline units times kScale give pixels at zoom 1: a radius of 400 units becomes 8 pixels,
// against an advance of 20.
constexpr double kScale = 0.02, kAdvance = 20, kLineStep = 36;

// Writes a number as two base-64 digits, low digit first, after adding 2047. 850 becomes 2897 = 45
// * 64 + 17, written "hJ". v must lie within -2047 to 2048, or the index leaves the digit table;
// the outlines below stay between about -1050 and 1000.
std::u16string s2(int v)
{
    const char16_t* digits = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$";
    int u = v + 2047;
    return std::u16string { digits[u % 64], digits[u / 64] };
}

// Glyph k: a loop around its box's centre, 12 curves with radii that wander, in outline units.
const std::vector<std::u16string>& outlines()
{
    // Filled on the first call and reused, so both benchmarks draw the same glyphs. The fixed seed
    // makes the shapes equal from run to run too.
    static std::vector<std::u16string> all;
    if (!all.empty())
        return all;
    std::mt19937 random(140);
    for (int k = 0; k < kGlyphKinds; ++k) {
        std::u16string p = u"#";
        // Turns an angle and a radius into a point around the centre (450, -500).
        auto at = [&](double angle, double radius, double& x, double& y) {
            x = 450 + radius * std::cos(angle);
            y = -500 + radius * std::sin(angle);
        };
        double x, y;
        at(0, 400, x, y);
        // The start point, at angle 0 and radius 400, is (850, -500). Each curve then appends its
        // control point and its end point, so an outline is 102 characters long.
        p += u"^" + s2(int(x)) + s2(int(y));
        for (int i = 0; i < 12; ++i) {
            // Each curve spans 30 degrees with its control point halfway: the first has its
            // control at 15 degrees and its end at 30.
            double a0 = (i + 0.5) * M_PI / 6, a1 = (i + 1) * M_PI / 6;
            double cx, cy, ax, ay;
            at(a0, 300 + double(random() % 250), cx, cy);
            // The last curve ends at the full turn with the starting radius of 400, which brings
            // it back to (850, -500) and closes the loop without a closing line.
            at(a1, i == 11 ? 400 : 250 + double(random() % 200), ax, ay);
            p += s2(int(cx)) + s2(int(cy)) + s2(int(ax)) + s2(int(ay));
        }
        all.push_back(p);
    }
    return all;
}

int glyphAt(int line, int i) { return (line * 7 + i * 3) % kGlyphKinds; }

// Writes the text in two passes: first the glyph count and start position of every line, then the
// advance and glyph number of every glyph. Start positions, advance, scale and the colour 0x202020
// are repeated in the cairo loop and must be changed in both.
std::u16string textRecord()
{
    std::u16string r = u"if1" + F(kScale) + U(0x202020, 4) + U(100, 2) + U(1, 1) + U(kLines, 2);
    for (int l = 0; l < kLines; ++l)
        r += U(kPerLine, 2) + F(10) + F(30 + l * kLineStep);
    r += U(0, 3);
    for (int l = 0; l < kLines; ++l)
        for (int i = 0; i < kPerLine; ++i)
            r += F(kAdvance) + U(glyphAt(l, i), 1);
    return r;
}

class Course : public tapestry::test::SlideTest {
public:
    Course()
    {
        std::string glyphs;
        // Glyphs are written in the order of outlines(), which is what the numbers from glyphAt
        // refer to. The outline characters include no quote, ampersand or angle bracket, so they
        // can stand in the attribute unescaped.
        for (const std::u16string& p : outlines())
            glyphs += "<g p='" + narrow(p) + "'/>";
        Atom manager = makeCourse(N::qxFontManager, { handler, stringAtom("") });
        set(manager, "m_dataFonts",
            data(N::qdFonts, "<fonts><font id='f1'><glyphs>" + glyphs + "</glyphs></font></fonts>"));
        call(manager, "InitData");
        set(handler, "m_oFontManager", manager);
    }
    // The test base class leaves TestBody abstract; an empty body lets the benchmark create the
    // fixture directly.
    void TestBody() override { }
    Atom factory() { return makeCourse(N::qxVectorFactory, { handler, mvmplus::nullObjectAtom }); }
    using SlideTest::call;
    using SlideTest::construct;
    using SlideTest::data;
    using SlideTest::get;
    using SlideTest::hold;
    using SlideTest::makeCourse;
    using SlideTest::num;
    using SlideTest::traces;
};

void OursVectorText(benchmark::State& state)
{
    Course course;
    int zoom = int(state.range(0));
    Atom f = course.factory();
    Atom record = course.data(N::qdVectorData, "<vectordata><path>" + narrow(textRecord()) + "</path></vectordata>");
    // The bitmap grows with the zoom, to 2048 x 800 at 2, and the matrix below scales the drawing
    // alike, so the whole paragraph stays in view.
    Atom target = course.hold(course.construct(mvmplus::api::ClassNumber::BitmapData,
        { course.num(kWidth * zoom), course.num(kHeight * zoom), mvmplus::falseAtom, course.num(0xFFFFFFFF) }));
    Atom all = course.hold(course.construct(mvmplus::api::ClassNumber::Rectangle,
        { course.num(0), course.num(0), course.num(kWidth * zoom), course.num(kHeight * zoom) }));
    Atom matrix = course.hold(course.construct(mvmplus::api::ClassNumber::Matrix,
        { course.num(zoom), course.num(0), course.num(0), course.num(zoom), course.num(0), course.num(0) }));
    for (auto _ : state) {
        course.call(f, "Redraw", { record });
        // Wipes the last iteration's picture; otherwise the half-covered edge pixels would darken
        // each time the text is drawn over itself.
        course.call(target, "fillRect", { all, course.num(0xFFFFFFFF) });
        course.call(target, "draw", { course.get(f, "DisplaySprite"), matrix });
    }
    // Checked once after the loop, so a problem traced in an iteration marks the run as failed
    // instead of leaving a plausible time.
    if (!course.traces().empty())
        state.SkipWithError("the text traced a problem");
    state.counters["glyphs/s"]
        = benchmark::Counter(double(kLines * kPerLine), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(OursVectorText)->ArgName("zoom")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

#if TAPESTRY_BENCH_CAIRO
void CairoVectorText(benchmark::State& state)
{
    int zoom = int(state.range(0));
    std::vector<tapestry::vector::GlyphOutline> decoded;
    // Decoding happens before the timed loop, so this side measures path building and filling but
    // no reading of the text record.
    for (const std::u16string& p : outlines())
        decoded.push_back(tapestry::vector::decodeGlyphOutline(p));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth * zoom, kHeight * zoom);
    cairo_t* cr = cairo_create(surface);
    // Set once for the whole run; the positions below stay in unscaled units and are enlarged by
    // the context.
    cairo_scale(cr, zoom, zoom);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // A cairo context has a single source, so the text colour has to be set again after the
        // white background.
        cairo_set_source_rgb(cr, 0x20 / 255.0, 0x20 / 255.0, 0x20 / 255.0);
        for (int l = 0; l < kLines; ++l) {
            double penX = 10, lineY = 30 + l * kLineStep;
            for (int i = 0; i < kPerLine; ++i, penX += kAdvance) {
                const tapestry::vector::GlyphOutline& g = decoded[size_t(glyphAt(l, i))];
                // The current point, kept by hand because converting a quadratic curve needs its
                // start.
                double lastX = penX, lastY = lineY;
                for (size_t c = 0; c < g.commands.size(); ++c) {
                    // Each command owns four numbers: control x and y, then end x and y. Moves and
                    // lines use only the last two.
                    const double* v = &g.locations[c * 4];
                    double ax = penX + v[2] * kScale, ay = lineY + v[3] * kScale;
                    if (g.commands[c] == tapestry::vector::kPathMoveTo) {
                        cairo_move_to(cr, ax, ay);
                    } else if (g.commands[c] == tapestry::vector::kPathLineTo) {
                        cairo_line_to(cr, ax, ay);
                    } else {
                        double qx = penX + v[0] * kScale, qy = lineY + v[1] * kScale;
                        ax = penX + v[2] * kScale;
                        ay = lineY + v[3] * kScale;
                        // Raises the quadratic to the equal cubic by putting each control point
                        // two thirds of the way from an end to the quadratic's control: for x
                        // values 0, 30 and 60 the cubic's controls are at 20 and 40.
                        cairo_curve_to(cr, lastX + 2.0 / 3 * (qx - lastX), lastY + 2.0 / 3 * (qy - lastY),
                            ax + 2.0 / 3 * (qx - ax), ay + 2.0 / 3 * (qy - ay), ax, ay);
                    }
                    lastX = ax;
                    lastY = ay;
                }
                // Filling also clears the path, so the next glyph starts empty and neighbouring
                // outlines do not affect each other's winding.
                cairo_fill(cr);
            }
        }
        // Finishes pending drawing inside the timed part.
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.counters["glyphs/s"]
        = benchmark::Counter(double(kLines * kPerLine), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(CairoVectorText)->ArgName("zoom")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
