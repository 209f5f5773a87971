// The tween engine: one frame of 50 objects, each animated by an entry with position, scale,
// rotation, alpha and colour tweens (the state collected and applied to an object that only keeps
// it), and 1,000 arc-length lookups on a cubic path. Beside them, the same frame's easing calls
// made by the engine's easing module and by npm's "eases" in node (tweenEasesNodeBench.js, the
// median microseconds of one frame from node's own clock).

#include "courseplayer/animation/tweens/TweenBasedAnimation.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace anim = tapestry::animation;

// Objects are numbered 0 to 49; the number shifts an object's path in entry() and its time in
// BM_FrameEasingCalls.
constexpr int kObjects = 50;
constexpr int kDuration = 1000;

// Answers lookups with constants and adds what it is given to one sum, so the measured frame holds
// next to no work of the stage itself, while the results still have a reader.
class KeepingStage final : public anim::AnimationStage {
public:
    double propertyNumber(std::u16string_view) override { return 100; }
    std::optional<double> variableValue(std::u16string_view) override { return 1; }
    void setRotation(double r) override { sum += r; }
    void setScale(double sx, double sy) override { sum += sx + sy; }
    void offsetCenter(double x, double y) override { sum += x + y; }
    void setAlpha(double a) override { sum += a; }
    void applyColorTransform(const anim::ColorEffect& e) override { sum += e.tintPercent + e.brightness; }
    double sum = 0;
};

// Gives a tween the same length as its entry, so at a time strictly between 0 and 1000 all five
// tweens are partway through.
anim::TweenTiming timing(const char16_t* easing, const char16_t* direction) { return { kDuration, easing, direction }; }

anim::TweenEntryData entry(int i)
{
    anim::TweenEntryData e;
    e.duration = kDuration;
    anim::PositionTweenData position;
    // The cast assigns just the TweenTiming base of the tween; the path and the other members of
    // the derived type keep their values and are filled separately.
    static_cast<anim::TweenTiming&>(position) = timing(u"quadradic", u"easeinout");
    // Only x depends on i: object 0 runs from (0, 0) to (300, 200) and object 49 from (49, 0) to
    // (349, 200), so the paths differ but have equal length.
    position.path = std::vector<anim::SegmentData> { { u"line", anim::PointData::plain(i, 0), {}, {},
        anim::PointData::plain(i + 300, 200) } };
    e.position = std::move(position);
    anim::ScaleTweenData scale;
    static_cast<anim::TweenTiming&>(scale) = timing(u"cubic", u"easeout");
    scale.path = std::vector<anim::ScaleSegmentData> { { u"50", u"50", {}, {}, u"100", u"120", {}, {}, false, false } };
    e.scale = std::move(scale);
    anim::ScalarTweenData rotation;
    static_cast<anim::TweenTiming&>(rotation) = timing(u"sine", u"easein");
    rotation.path = std::vector<anim::ScalarSegmentData> { { u"0", {}, u"360", {} } };
    e.rotation = std::move(rotation);
    anim::ScalarTweenData alpha;
    static_cast<anim::TweenTiming&>(alpha) = timing(u"linear", u"easein");
    alpha.path = std::vector<anim::ScalarSegmentData> { { u"0", {}, u"100", {} } };
    e.alpha = std::move(alpha);
    anim::ColorTweenData color;
    static_cast<anim::TweenTiming&>(color) = timing(u"exponetial", u"easeinout");
    color.fill = true;
    color.path = std::vector<anim::ColorSegmentData> { { u"#FF8000", u"0", u"60", u"0", u"-40", u"0", u"0" } };
    e.colors = std::vector<anim::ColorTweenData> { color };
    return e;
}

void BM_FrameOf50Objects(benchmark::State& state)
{
    // Declared before the animations, which are given its address, so it is destroyed after them.
    KeepingStage stage;
    std::vector<std::unique_ptr<anim::TweenBasedAnimation>> animations;
    for (int i = 0; i < kObjects; ++i) {
        animations.push_back(std::make_unique<anim::TweenBasedAnimation>(&stage));
        animations.back()->tweens().push_back(std::make_unique<anim::TweenEvent>(&stage, entry(i)));
    }
    int frame = 0;
    for (auto _ : state) {
        // Steps 16 ms a frame and wraps within 0 to 1000 inclusive: frame 62 gives 992, and frame
        // 63 gives 1008 % 1001 = 7. Later rounds therefore land on other times than the first.
        int32_t time = (frame++ * 16) % (kDuration + 1);
        for (auto& a : animations)
            a->updateTarget(time, kDuration);
    }
    benchmark::DoNotOptimize(stage.sum);
}
BENCHMARK(BM_FrameOf50Objects)->Unit(benchmark::kMicrosecond);

void BM_CubicLookups(benchmark::State& state)
{
    anim::SegmentData data { u"cubic", anim::PointData::plain(0, 0), anim::PointData::plain(40, 300),
        anim::PointData::plain(500, -200), anim::PointData::plain(600, 100) };
    anim::CubicBezierSegment curve(nullptr, data);
    // Read before the loop, so the cost of this call is not part of the timed lookups.
    double length = curve.length();
    double sum = 0;
    for (auto _ : state) {
        // Looks up the middle of each of 1,000 equal pieces, from 0.0005 to 0.9995 of the length,
        // so neither end of the curve is asked for. A lookup without a point adds nothing to the
        // sum.
        for (int i = 0; i < 1000; ++i)
            if (std::optional<anim::Point> p = curve.pointAtPosition(length * (i + 0.5) / 1000))
                sum += p->x;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CubicLookups)->Unit(benchmark::kMicrosecond);

// The frame's easing calls alone, as the node peer makes them.
void BM_FrameEasingCalls(benchmark::State& state)
{
    using F = anim::EasingFamily;
    using D = anim::EasingDirection;
    double sink = 0;
    int frame = 0;
    for (auto _ : state) {
        int32_t time = (frame++ * 16) % (kDuration + 1);
        for (int i = 0; i < kObjects; ++i) {
            // Staggers the objects by 1 ms each and holds the result at the duration: at time 992,
            // object 5 gets 997 and object 20 gets 1000 instead of 1012.
            double t = std::max(0, std::min(kDuration, time + i));
            sink += anim::ease(F::Quadratic, D::InOut, t, 0, 1, kDuration)
                + anim::ease(F::Cubic, D::Out, t, 0, 1, kDuration) + anim::ease(F::Sine, D::In, t, 0, 1, kDuration)
                + anim::ease(F::Linear, D::In, t, 0, 1, kDuration);
            // Five exponential calls join the four above, so an object costs 9 easing calls and a
            // frame 450. Families and directions follow the tweens in entry(); change both
            // together.
            for (int k = 0; k < 5; ++k)
                sink += anim::ease(F::Exponential, D::InOut, t, 0, 1, kDuration);
        }
        benchmark::DoNotOptimize(sink);
    }
}
BENCHMARK(BM_FrameEasingCalls)->Unit(benchmark::kMicrosecond);

void BM_PeerFrameEasingCalls(benchmark::State& state)
{
    // The macro must be a string literal, since it is joined to its neighbours at compile time.
    // NODE_PATH lets node find globally installed packages.
    std::string command = "NODE_PATH=\"$(npm root -g 2>/dev/null)\" node '" TAPESTRY_TWEEN_PEER "' 2>/dev/null";
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[64] = {};
        bool read = pipe && std::fgets(buffer, sizeof buffer, pipe);
        // The order matters: a null pipe is not closed, while an open one is closed even when
        // nothing was read, because pclose stands before the test of read.
        if (!pipe || ::pclose(pipe) != 0 || !read) {
            state.SkipWithError("node with eases is not installed");
            // SkipWithError only marks the run as failed; leaving the loop is up to the code here.
            break;
        }
        // The script prints microseconds and the library expects seconds: "250" becomes 0.00025.
        state.SetIterationTime(std::atof(buffer) / 1e6);
    }
}
// The count is fixed because the library otherwise repeats until enough manual time has added up;
// with microseconds reported per run, that would start a great many node processes.
BENCHMARK(BM_PeerFrameEasingCalls)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(3);

} // namespace
