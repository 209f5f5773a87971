// libFuzzer target: the animation data of a course as the tween engine reads it. The input is a
// little program that builds tween entries (position paths of lines and curves, rotation, alpha,
// scale and skew, local or folded into a matrix tween with matrix elements, colour and mask
// tweens), a motion path and value expressions, all from fuzzed records:
//   byte 0: how many entries (low 2 bits + 1), whether the animation is a slide tween (bit 2)
//   per entry: start time and duration (2 bytes each), a byte of which tweens it holds, then their
//   records; numbers are value expressions of up to 7 characters from "0123456789.-$#eExIN ",
//   or plain integer points.
// The animation is then applied at several times forward and in reverse, the motion path placed,
// and every line's drag projection asked with a few snaps. Every input ends in values or in one of
// the engine's script errors (1009, 1010): nothing may crash, read outside the input or hang, and
// no non-finite number may reach the object's position, rotation, scale, alpha or matrix.
#include "courseplayer/animation/tweens/TweenBasedAnimation.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace anim = tapestry::animation;

// A cursor over the fuzzed bytes that every builder below draws from. Reading past the end yields
// zeros instead of failing, and each count is cut to a small range by a modulus, so even an empty
// input builds complete records and every building loop ends.
class Input {
public:
    Input(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // The cast through int16_t makes the word signed, from -32768 to 32767: two 0xFF bytes give
    // -1. Times, durations and coordinates read this way can therefore be negative.
    int32_t word() { return static_cast<int16_t>(byte() | (byte() << 8)); }
    // The head byte picks the form: 0xFF is an absent expression, 0xF0 to 0xFE one of the fixed
    // words, anything lower a text of head % 8 characters. An exhausted input reads head 0 and so
    // gives an empty text, which is a different case from an absent one.
    anim::Expression expression()
    {
        static const char alphabet[] = "0123456789.-$#eExIN ";
        uint8_t head = byte();
        if (head == 0xFF)
            return std::nullopt;
        // Several of these need letters the alphabet lacks, so random characters could not form
        // them. They include names Stage answers (x, ScaleX, v), names it does not know, and
        // numbers at or beyond the range of a double. Head 0xF5 is 245, and 245 % 10 picks
        // Infinity.
        static const char16_t* words[]
            = { u"$x", u"#v", u"-#v", u"k$ScaleX", u"#missing", u"Infinity", u"-1e309", u"NaN", u"$nothing", u"0x1F" };
        if (head >= 0xF0)
            return std::u16string(words[head % std::size(words)]);
        std::u16string text;
        // The subtracted 1 keeps the terminating NUL out of the 20 characters. Head 3 followed by
        // bytes 1, 10 and 5 gives "1.5".
        for (int n = head % 8; n > 0; --n)
            text.push_back(static_cast<char16_t>(alphabet[byte() % (sizeof alphabet - 1)]));
        return text;
    }
    anim::PointData point()
    {
        uint8_t kind = byte() % 3;
        if (kind == 0)
            return anim::PointData::plain(word(), word());
        if (kind == 1)
            return anim::PointData::variable(
                expression(), expression(), expression(), expression(), expression(), expression());
        // The third kind is a default-constructed point, so segments also arrive with points that
        // were never filled in.
        return {};
    }
    // Reads the part shared by all tween records. The duration belongs to the single tween and is
    // drawn apart from the entry's own, so the two need not agree; the name lists also hold an
    // empty, a capitalised and an odd entry to exercise the lookup.
    anim::TweenTiming timing()
    {
        static const char16_t* families[] = { u"bounce", u"circular", u"cubic", u"exponetial", u"linear", u"quadradic",
            u"quartic", u"quintic", u"sine", u"", u"Linear" };
        static const char16_t* directions[] = { u"easein", u"easeout", u"easeinout", u"sideways" };
        anim::TweenTiming t;
        t.duration = word();
        t.easing = families[byte() % std::size(families)];
        t.easingdir = directions[byte() % std::size(directions)];
        return t;
    }
    std::vector<anim::SegmentData> segments()
    {
        static const char16_t* types[] = { u"line", u"quadratic", u"cubic", u"arc" };
        std::vector<anim::SegmentData> out;
        // Every type gets four points, a line included. The braces matter: their elements are
        // evaluated left to right, while parentheses would leave the reading order to the
        // compiler.
        for (int n = byte() % 4; n > 0; --n)
            out.push_back({ types[byte() % 4], point(), point(), point(), point() });
        return out;
    }
    // Separates a missing path from an empty one: count 0xFF gives no path at all, any other count
    // gives count % 4 segments, so 0xFE gives two and 0 an empty list. Only the segment type is
    // named by the caller; the reader is deduced.
    template <typename Segment, typename Read> std::optional<std::vector<Segment>> path(Read read)
    {
        uint8_t count = byte();
        if (count == 0xFF)
            return std::nullopt;
        std::vector<Segment> out;
        for (int n = count % 4; n > 0; --n)
            out.push_back(read());
        return out;
    }

private:
    // Borrowed from libFuzzer, which keeps the buffer valid only for the duration of one call.
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Aborting, unlike throwing, cannot be swallowed by the catch blocks below, and unlike assert it
// stays active in release builds.
void require(bool finite)
{
    if (!finite)
        std::abort();
}

// The object being animated, reduced to fixed answers on the reading side and checks on the
// writing side. It keeps no state, so one instance can serve both the animation and the motion
// path.
class Stage final : public anim::AnimationStage {
public:
    double propertyNumber(std::u16string_view name) override
    {
        if (name == u"x")
            return 12;
        if (name == u"ScaleX" || name == u"ScaleY")
            return 100;
        // An unknown property reads as NaN on purpose: it puts a non-finite number into the
        // engine's arithmetic, and the setters below then check that it does not come out again.
        return std::nan("");
    }
    std::optional<double> variableValue(std::u16string_view name) override
    {
        if (name == u"v")
            return 5;
        return std::nullopt;
    }
    // The rotation centre is the middle of the 40 by 20 box reported below, so these answers have
    // to change together.
    double rotateXPos() override { return 20; }
    double rotateYPos() override { return 10; }
    double width() override { return 40; }
    double height() override { return 20; }
    anim::Rect ownBounds() override { return { 0, 0, 40, 20 }; }
    bool hasTransformWrapper() override { return true; }
    void setRotation(double r) override { require(std::isfinite(r)); }
    void setScale(double sx, double sy) override { require(std::isfinite(sx) && std::isfinite(sy)); }
    void setWrapperMatrix(const anim::PlaneMatrix& m) override
    {
        require(std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d)
            && std::isfinite(m.tx) && std::isfinite(m.ty));
    }
    void offsetCenter(double x, double y) override { require(std::isfinite(x) && std::isfinite(y)); }
    void setAlpha(double a) override { require(std::isfinite(a)); }
    // Both comparisons are false for NaN, so this range check rejects it without a separate
    // isfinite.
    void drawMask(anim::MaskTween&, double p) override { require(p >= 0 && p <= 1); }
    void applyColorTransform(const anim::ColorEffect& e) override
    {
        require(std::isfinite(e.tintPercent) && std::isfinite(e.brightness));
    }
    void applyColorMatrix(const anim::SaturationEffect& e) override { require(std::isfinite(e.saturation)); }
};

// Builds one entry. The bits of the third field say which tweens follow, and their records are
// read in bit order from 1 to 128; a value of 5 means a position record, then an alpha record.
// Reordering the blocks would change what every saved input means.
anim::TweenEntryData entry(Input& in)
{
    anim::TweenEntryData e;
    e.time = in.word();
    e.duration = in.word();
    uint8_t holds = in.byte();
    auto scalar = [&in] {
        anim::ScalarTweenData d;
        // Assigns only the timing base of the record and leaves the derived fields alone. The
        // other tween kinds below do the same.
        static_cast<anim::TweenTiming&>(d) = in.timing();
        d.path = in.path<anim::ScalarSegmentData>([&in] {
            return anim::ScalarSegmentData { in.expression(), in.expression(), in.expression(), in.expression() };
        });
        return d;
    };
    if (holds & 1) {
        anim::PositionTweenData p;
        static_cast<anim::TweenTiming&>(p) = in.timing();
        uint8_t flags = in.byte();
        p.relativerotation = flags & 1;
        p.absolutetextstart = flags & 2;
        p.path = in.path<anim::SegmentData>([&in] {
            static const char16_t* types[] = { u"line", u"quadratic", u"cubic", u"arc" };
            return anim::SegmentData { types[in.byte() % 4], in.point(), in.point(), in.point(), in.point() };
        });
        e.position = std::move(p);
    }
    if (holds & 2)
        e.rotation = scalar();
    if (holds & 4)
        e.alpha = scalar();
    if (holds & 8) {
        anim::ScaleTweenData s;
        static_cast<anim::TweenTiming&>(s) = in.timing();
        s.useglobalaxes = in.byte() & 1;
        s.path = in.path<anim::ScaleSegmentData>([&in] {
            uint8_t relative = in.byte();
            // The explicit comparisons are needed because braces refuse the narrowing from int to
            // bool.
            return anim::ScaleSegmentData { in.expression(), in.expression(), in.expression(), in.expression(),
                in.expression(), in.expression(), in.expression(), in.expression(), (relative & 1) != 0,
                (relative & 2) != 0 };
        });
        e.scale = std::move(s);
    }
    if (holds & 16) {
        anim::SkewTweenData k;
        static_cast<anim::TweenTiming&>(k) = in.timing();
        uint8_t flags = in.byte();
        static const char16_t* corners[] = { u"topleft", u"topright", u"bottomleft", u"bottomright" };
        k.useglobalaxes = flags & 1;
        // Bit 0 is the axes switch, bits 1 and 2 the corner, bit 3 the registration point. Flags
        // 13 switch global axes on, pick bottomleft (13 >> 1 is 6, and 6 % 4 is 2) and read a
        // point.
        k.corner = corners[(flags >> 1) % 4];
        if (flags & 8)
            k.regpoint = anim::PointData::variable(in.expression(), in.expression());
        k.path = in.path<anim::SkewSegmentData>([&in] {
            anim::SkewSegmentData s;
            s.startx = in.expression();
            s.starty = in.expression();
            s.endx = in.expression();
            s.endy = in.expression();
            s.startstretchx = in.expression();
            s.endstretchy = in.expression();
            return s;
        });
        e.skew = std::move(k);
    }
    if (holds & 32) {
        anim::MatrixTweenData m;
        static_cast<anim::TweenTiming&>(m) = in.timing();
        m.path = in.path<anim::MatrixSegmentData>([&in] {
            static const char16_t* kinds[] = { u"position", u"rotation", u"scale", u"skew", u"identity" };
            anim::MatrixSegmentData segment;
            // The start and end lists are counted separately, up to two elements each, so they can
            // differ in length and in the kinds they hold.
            for (int n = in.byte() % 3; n > 0; --n)
                segment.start.push_back({ kinds[in.byte() % 5], in.point() });
            for (int n = in.byte() % 3; n > 0; --n)
                segment.end.push_back({ kinds[in.byte() % 5], in.point() });
            return segment;
        });
        e.matrix = std::move(m);
    }
    if (holds & 64) {
        std::vector<anim::ColorTweenData> colors;
        for (int n = in.byte() % 3; n > 0; --n) {
            anim::ColorTweenData c;
            static_cast<anim::TweenTiming&>(c) = in.timing();
            uint8_t flags = in.byte();
            c.text = flags & 1;
            c.fill = flags & 2;
            c.resetafter = flags & 4;
            c.path = in.path<anim::ColorSegmentData>([&in] {
                return anim::ColorSegmentData { in.expression(), in.expression(), in.expression(), in.expression(),
                    in.expression(), in.expression(), in.expression() };
            });
            colors.push_back(std::move(c));
        }
        // Stored even when the count was zero, so an empty colour list is tried as well as an
        // unset one.
        e.colors = std::move(colors);
    }
    if (holds & 128) {
        static const char16_t* kinds[] = { u"wipe", u"full", u"dissolve", u"spiral", u"" };
        anim::MaskTweenData m;
        static_cast<anim::TweenTiming&>(m) = in.timing();
        m.type = kinds[in.byte() % 5];
        m.effecttype = (in.byte() & 1) ? u"exit" : u"entrance";
        e.mask = std::move(m);
    }
    return e;
}

// Samples before the start, at and beside both ends, inside and after the end: a duration of 90
// gives -5, 0, 1, 30, 45, 89, 90 and 140. Reverse runs on the same animation after forward, so
// whatever state the first pass left is carried into the second.
void play(anim::TweenBasedAnimation& animation, int32_t duration)
{
    const int32_t times[] = { -5, 0, 1, duration / 3, duration / 2, duration - 1, duration, duration + 50 };
    for (bool reverse : { false, true })
        for (int32_t time : times)
            animation.updateTarget(time, duration, reverse);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    Stage stage;
    uint8_t head = in.byte();
    try {
        anim::AnimationData animationData;
        animationData.tweens.emplace();
        int32_t duration = 0;
        for (int n = (head & 3) + 1; n > 0; --n) {
            animationData.tweens->push_back(entry(in));
            // The animation lasts until its latest entry ends: entries at 100 for 50 and at 20 for
            // 200 give 220. Starting from 0 keeps the result from going negative when every entry
            // ends before zero.
            duration = std::max(duration, animationData.tweens->back().time + animationData.tweens->back().duration);
        }
        if (head & 4) {
            // A slide animation makes its tweens from the whole data record, which is declared
            // outside this block and so outlives it.
            anim::SlideTweenAnimation slide(&stage, anim::Point { 10, 20 });
            slide.setAnimationData(&animationData);
            play(slide, duration);
        } else {
            anim::TweenBasedAnimation animation(&stage);
            // Here the events are made by hand, each with one more word from the input, read after
            // all entries have been built.
            for (const anim::TweenEntryData& e : *animationData.tweens)
                animation.tweens().push_back(std::make_unique<anim::TweenEvent>(&stage, e, in.word()));
            play(animation, duration);
        }
    } catch (const anim::AnimationFault& fault) {
        // Only the two known script errors are an acceptable end. Another fault aborts here, and
        // an exception of another type escapes uncaught; either way libFuzzer reports the input.
        if (fault.id != 1009 && fault.id != 1010)
            std::abort();
    }

    // A separate try, so a fault in the animation does not keep the motion path from being tested.
    // It goes on reading where the first part left the cursor.
    try {
        anim::MotionPath path(&stage, in.segments());
        int32_t length = in.word();
        // The length is a signed word, so zero and negative lengths are asked too. No point is an
        // accepted answer; a point must be finite.
        for (int32_t elapsed : { 0, length / 2, length })
            if (std::optional<anim::Point> p = path.placeAt(elapsed, length, u"sine", u"easeinout"))
                require(std::isfinite(p->x) && std::isfinite(p->y));
        // Each segment is asked with NaN, zero, an ordinary and a tiny snap, each time for a new
        // point from the input. The result is not checked, only that the call returns or ends in a
        // known fault.
        for (const auto& segment : path.segments())
            for (double snap : { std::nan(""), 0.0, 20.0, 0.001 })
                segment->dragPoint(
                    anim::Point { static_cast<double>(in.word()), static_cast<double>(in.word()) }, snap);
    } catch (const anim::AnimationFault& fault) {
        if (fault.id != 1009 && fault.id != 1010)
            std::abort();
    }
    return 0;
}
