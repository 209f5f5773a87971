// One frame of a stage object's drag over 20 drop targets of 100 x 100 whose boxes all meet the
// dragged item: the hover evaluation with its collision tests of drop zones. Beside it the floor of
// the same pixel work: pixman combining the same zone pictures (as A8 masks) with IN and counting
// the covered pixels, for the same 20 pairs.

#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

constexpr int kTargets = 20;
constexpr int kSide = 100;

// A slide on the stage with 20 overlapping drop targets and one item being dragged over them.
class DragScene : public tapestry::test::SlideTest {
public:
    DragScene()
    {
        slideAtom = slide("<slide id='s1' width='720' height='540'/>");
        stageNode = tapestry::StageObject::create(toplevel, &displayList);
        call(stageNode->toAtom(), "addChild", { slideAtom });
        set(slideAtom, "m_arrObjects", array({}));
        for (int k = 0; k < kTargets; ++k)
            targets.push_back(object(200 + 4 * k, 150 + 3 * k,
                "<dragdrop dropenabled='true' dragoverenabled='true'><dragdropids><id>a</id></dragdropids>"
                "<dragoverids><id>a</id></dragoverids></dragdrop>"));
        item = object(500, 400, "<dragdrop dragenabled='true'><dragdropids><id>a</id></dragdropids></dragdrop>");
        pointer(510, 410);
        send(get(item, "ClickArea"), "mouseDown");
        pointer(300, 250);
        send(stageNode->toAtom(), "mouseMove");
    }
    ~DragScene() override
    {
        send(stageNode->toAtom(), "mouseUp");
        setStatic("MouseDown", mvmplus::falseAtom);
        setStatic("Dragging", mvmplus::falseAtom);
    }
    void TestBody() override { }

    Atom object(int x, int y, const std::string& dragdrop)
    {
        Atom record = data(N::qdObjText,
            "<textfield id='o" + std::to_string(++made) + "' xscale='100' yscale='100' alpha='100' xpos='"
                + std::to_string(x) + "' ypos='" + std::to_string(y) + "' width='" + std::to_string(kSide)
                + "' height='" + std::to_string(kSide) + "'>" + dragdrop + "</textfield>");
        Atom o = makeCourse(N::qxStageObject, { handler, slideAtom, record, slideAtom });
        Atom list = get(slideAtom, "m_arrObjects");
        set(o, "ObjectIndex", get(list, "length"));
        call(list, "push", { o });
        call(o, "ShowObject",
            { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
        call(o, "Redraw");
        return o;
    }
    void pointer(double x, double y)
    {
        player.pointerSettings().stageX = static_cast<int32_t>(x * 20);
        player.pointerSettings().stageY = static_cast<int32_t>(y * 20);
    }
    void send(Atom target, const char* type)
    {
        call(target, "dispatchEvent",
            { construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type), mvmplus::falseAtom }) });
    }
    // A zone's picture as an A8 mask (the alpha of each pixel) with its width and height.
    struct Mask {
        int width = 0;
        int height = 0;
        int stride = 0;
        std::vector<uint32_t> bits;
        uint8_t* bytes() { return reinterpret_cast<uint8_t*>(bits.data()); }
    };
    Mask mask(Atom o)
    {
        Mask m;
        Atom data = get(get(o, "m_bitDropZone"), "bitmapData");
        if (data == mvmplus::nullObjectAtom)
            return m;
        m.width = static_cast<int>(number(data, "width"));
        m.height = static_cast<int>(number(data, "height"));
        m.stride = (m.width + 3) & ~3;
        m.bits.assign(static_cast<size_t>(m.stride * m.height / 4), 0);
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                uint32_t pixel = mvmplus::atomToUint32(call(data, "getPixel32", { num(x), num(y) }));
                m.bytes()[y * m.stride + x] = pixel >> 24 ? 0xFF : 0;
            }
        return m;
    }

    using SlideTest::call;
    using SlideTest::dispatch;
    using SlideTest::get;
    using SlideTest::num;
    using SlideTest::number;

    tapestry::testing::TestRasterHost rasterHost;
    tapestry::DisplayList displayList { &player, &rasterHost };
    tapestry::StageObject* stageNode = nullptr;
    Atom slideAtom = mvmplus::nullObjectAtom;
    Atom item = mvmplus::nullObjectAtom;
    std::vector<Atom> targets;
    int made = 0;
};

void OursDragFrame(benchmark::State& state)
{
    DragScene scene;
    bool flip = false;
    for (auto _ : state) {
        // The pointer moves a pixel every frame, so the evaluation runs in full.
        flip = !flip;
        scene.pointer(flip ? 301 : 300, 250);
        scene.dispatch(scene.stageNode->toAtom(), "enterFrame");
    }
    if (scene.get(scene.item, "m_oDragOver") == mvmplus::nullObjectAtom)
        state.SkipWithError("the item found no target");
    state.counters["targets"] = kTargets;
}
BENCHMARK(OursDragFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: the item's mask combined with IN into a copy of each target's mask over their overlap,
// the covered pixels counted.
void PixmanZoneOverlap(benchmark::State& state)
{
    DragScene scene;
    DragScene::Mask own = scene.mask(scene.item);
    std::vector<DragScene::Mask> zones;
    std::vector<std::pair<int, int>> offsets;
    double ix = scene.number(scene.item, "x"), iy = scene.number(scene.item, "y");
    for (Atom t : scene.targets) {
        zones.push_back(scene.mask(t));
        offsets.push_back({ static_cast<int>(scene.number(t, "x") - ix), static_cast<int>(scene.number(t, "y") - iy) });
    }
    if (own.width == 0) {
        state.SkipWithError("the item has no zone");
        return;
    }
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8, own.width, own.height, own.bits.data(), own.stride);
    int64_t covered = 0;
    for (auto _ : state) {
        covered = 0;
        for (size_t k = 0; k < zones.size(); ++k) {
            DragScene::Mask scratch = zones[k];
            if (scratch.width == 0)
                continue;
            pixman_image_t* target = pixman_image_create_bits(
                PIXMAN_a8, scratch.width, scratch.height, scratch.bits.data(), scratch.stride);
            // The target's pixels outside the item's picture read it as transparent: not covered.
            pixman_image_composite32(PIXMAN_OP_IN, source, nullptr, target, offsets[k].first, offsets[k].second, 0, 0,
                0, 0, scratch.width, scratch.height);
            for (int y = 0; y < scratch.height; ++y)
                for (int x = 0; x < scratch.width; ++x)
                    covered += scratch.bytes()[y * scratch.stride + x] != 0;
            pixman_image_unref(target);
        }
        benchmark::DoNotOptimize(covered);
    }
    pixman_image_unref(source);
    state.counters["covered"] = static_cast<double>(covered);
}
BENCHMARK(PixmanZoneOverlap)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
