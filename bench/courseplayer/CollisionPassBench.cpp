// One frame of a slide's collision pass while an object is dragged: 20 collision sets of the
// dragged object, each naming 10 targets whose boxes meet the object's, so that all 200 pairs take
// the pixel test of their drawn shapes. Beside it, in the same run, cairo rasterising the same
// outlines (the object's and each target's rectangle) into A8 masks over the pair's shared box and
// testing the masks for a common covered pixel.

#include "generated/courseplayer/controls/Ids/qxCollisionManager.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Each set starts two targets after the one before it: set 0 names t0 to t9, set 1 names t2 to t11
// and set 19 names t38 to t47. Neighbouring sets therefore share eight targets, and the 200 pairs
// contain repeats.
constexpr int kSets = 20;
constexpr int kTargetsPerSet = 10;
constexpr int kPool = 50;
constexpr int kTargetSide = 40;
constexpr int kSourceSide = 60;

struct Box {
    double x, y, w, h;
};

// Builds the slide, its collision manager and the objects on it in the constructor, using the
// helpers of the test fixture it derives from. Both benchmarks create one before their timed loop:
// the first drives the slide, while the second only reads sourceBox and targets, so both work on
// the same geometry.
class CollisionScene : public tapestry::test::SlideTest {
public:
    CollisionScene()
    {
        slideAtom = slide("<slide id='s1' width='720' height='540'/>");
        manager = makeCourse(N::qxCollisionManager, { slideAtom });
        set(slideAtom, "m_oCollisionManager", manager);
        // The slide is put under a stage object of the display list before the objects are created
        // on it.
        stageNode = tapestry::StageObject::create(toplevel, &displayList);
        call(stageNode->toAtom(), "addChild", { slideAtom });
        for (int k = 0; k < kPool; ++k) {
            // The targets form a tight grid of ten columns and five rows, from (200, 200) for t0
            // to (218, 212) for t49. With a side of 40 they all reach past the source's corner at
            // (215, 215); t0, for example, shares the area from 215 to 240 on both axes.
            Box b { 200.0 + (k % 10) * 2, 200.0 + (k / 10) * 3, kTargetSide, kTargetSide };
            targets.push_back(b);
            object("t" + std::to_string(k), b, "");
        }
        std::string events;
        for (int set = 0; set < kSets; ++set) {
            events += "<oncollisionstart><targets>";
            for (int j = 0; j < kTargetsPerSet; ++j)
                events += "<id>_parent.t" + std::to_string((set * 2 + j) % kPool) + "</id>";
            events += "</targets></oncollisionstart>";
        }
        sourceBox = { 215, 215, kSourceSide, kSourceSide };
        source = object("src", sourceBox, events);
    }
    // The fixture base leaves this method abstract, so it needs a body before the class can be
    // instantiated outside a test run.
    void TestBody() override { }

    // Writes the box into a text field record, constructs the stage object from it, then shows and
    // redraws it. The coordinates are cast to int because std::to_string would print a double as
    // 200.000000; the boxes use whole numbers, so nothing is lost.
    Atom object(const std::string& id, const Box& b, const std::string& events)
    {
        Atom record = data(N::qdObjText,
            "<textfield id='" + id + "' xscale='100' yscale='100' alpha='100' xpos='" + std::to_string(int(b.x))
                + "' ypos='" + std::to_string(int(b.y)) + "' width='" + std::to_string(int(b.w)) + "' height='"
                + std::to_string(int(b.h)) + "'><events>" + events + "</events></textfield>");
        Atom o = makeCourse(N::qxStageObject, { handler, slideAtom, record, slideAtom });
        call(o, "ShowObject",
            { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
        call(o, "Redraw");
        return o;
    }
    // Counts the pairs from the manager's own sets and not from the constants, so the benchmark
    // can tell whether the generated events were really turned into collision sets.
    size_t pairs()
    {
        size_t out = 0;
        Atom sets = get(manager, "m_vectCollisionSets");
        for (uint32_t i = 0; i < length(sets); ++i)
            out += length(get(mvmplus::atomObject(sets)->getUintProperty(i), "m_vectTargets"));
        return out;
    }

    using SlideTest::dispatch;
    using SlideTest::get;
    using SlideTest::num;
    using SlideTest::set;

    // The display list takes the address of this host, so the host must be declared first and
    // destroyed last.
    tapestry::testing::TestRasterHost rasterHost;
    tapestry::DisplayList displayList { &player, &rasterHost };
    tapestry::StageObject* stageNode = nullptr;
    Atom slideAtom = mvmplus::nullObjectAtom;
    Atom manager = mvmplus::nullObjectAtom;
    Atom source = mvmplus::nullObjectAtom;
    Box sourceBox {};
    std::vector<Box> targets;
};

void OursCollisionPass(benchmark::State& state)
{
    CollisionScene scene;
    size_t pairs = scene.pairs();
    // With another number of pairs the time would describe different work from the cairo
    // benchmark's, so the run is skipped.
    if (pairs != kSets * kTargetsPerSet) {
        state.SkipWithError("the sets do not hold 200 pairs");
        return;
    }
    bool flip = false;
    for (auto _ : state) {
        // The dragged object moves a pixel every frame, so every pair is tested again.
        flip = !flip;
        // The position alternates between 216 and 215, so it changes on every frame without the
        // object drifting away from its targets. It must be set before enterFrame is dispatched
        // for that frame to see the move.
        scene.set(scene.source, "x", scene.num(flip ? 216 : 215));
        scene.dispatch(scene.slideAtom, "enterFrame");
    }
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(OursCollisionPass)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same 200 pairs: both rectangles rasterised by cairo into A8 masks of the pair's shared box
// and the masks scanned for a pixel both cover.
void CairoMaskOverlap(benchmark::State& state)
{
    CollisionScene scene;
    std::vector<std::pair<Box, Box>> pairs;
    for (int set = 0; set < kSets; ++set)
        for (int j = 0; j < kTargetsPerSet; ++j)
            pairs.push_back({ scene.sourceBox, scene.targets[(set * 2 + j) % kPool] });
    // Draws one rectangle relative to the shared box's corner and lets the mask's edges clip the
    // rest. The caller owns the returned surface and must destroy it.
    auto rasterise = [](const Box& shape, double left, double top, int w, int h) {
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        cairo_t* cr = cairo_create(mask);
        cairo_rectangle(cr, shape.x - left, shape.y - top, shape.w, shape.h);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(mask);
        return mask;
    };
    int touching = 0;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        touching = 0;
        // The pair is copied, so the one pixel shift below applies to this frame only and does not
        // build up in the list.
        for (auto [a, b] : pairs) {
            a.x += flip ? 1 : 0;
            // The shared box runs from the larger left and top to the smaller right and bottom.
            // For the source at x 216 against t0 that is 216 to 240 across and 215 to 240 down, a
            // mask of 24 by 25.
            double left = std::max(a.x, b.x), top = std::max(a.y, b.y);
            double right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
            int w = static_cast<int>(std::ceil(right - left)), h = static_cast<int>(std::ceil(bottom - top));
            // Boxes that are apart or only touch at an edge give a size of zero or less and cannot
            // have a common pixel.
            if (w <= 0 || h <= 0)
                continue;
            cairo_surface_t* first = rasterise(a, left, top, w, h);
            cairo_surface_t* second = rasterise(b, left, top, w, h);
            const unsigned char* p = cairo_image_surface_get_data(first);
            const unsigned char* q = cairo_image_surface_get_data(second);
            // Both masks have the same width and format, so one stride serves both.
            int stride = cairo_image_surface_get_stride(first);
            bool hit = false;
            // Both loops end at the first common pixel. Each rectangle fills the whole shared box,
            // so that is already the first pixel and nearly all the time goes into making the
            // masks.
            for (int y = 0; y < h && !hit; ++y)
                for (int x = 0; x < w && !hit; ++x)
                    hit = p[y * stride + x] && q[y * stride + x];
            touching += hit;
            cairo_surface_destroy(first);
            cairo_surface_destroy(second);
        }
        benchmark::DoNotOptimize(touching);
    }
    state.counters["pairs"] = static_cast<double>(pairs.size());
    state.counters["touching"] = touching;
}
BENCHMARK(CairoMaskOverlap)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
