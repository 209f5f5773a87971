// The older model's filter classes through their native function objects: construction with its
// defaults and argument rules, the getter and setter pairs with their clamps, the array snapshots,
// clone, and the displacement map's bitmap and point.

#include "runtime/api/natives/ClassicFilters.h"
#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/ColorMatrixFilter.h"
#include "runtime/render/bitmaps/ConvolutionFilter.h"
#include "runtime/render/bitmaps/DisplacementMapFilter.h"
#include "runtime/render/bitmaps/DropShadowFilter.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "tests/runtime/api/natives/ClassicClassesSupport.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::arguments;
using test::atomText;
using test::ClassicFixture;
using test::ClassicTestPlayer;
using test::installClass;
using test::NativeCallHarness;
using test::PlainBitmapHost;

// Written to full double precision because one test compares a converted angle with kPi / 2
// exactly.
constexpr double kPi = 3.141592653589793;
// These numbers select the routine from filterClassRoutine, its slot in displayRoutines and the
// class in each harness call. A class missing from the constructor's list has no routine to answer
// its calls.
constexpr uint32_t kDropShadow = 1101;
constexpr uint32_t kBlur = 1102;
constexpr uint32_t kGlow = 1103;
constexpr uint32_t kBevel = 1107;
constexpr uint32_t kGradient = 1108;
constexpr uint32_t kConvolution = 1109;
constexpr uint32_t kColourMatrix = 1110;
constexpr uint32_t kDisplacement = 1111;
constexpr uint32_t kBaseFilter = 1112;

// The valueOf of an object argument: 7, counting its calls.
int s_valueOfCalls = 0;
// The count shows that an argument was converted even when the call changes nothing else. It is
// shared by the whole process, so a test that reads it resets it first.
void sevenValueOf(NativeCallInfo* info)
{
    ++s_valueOfCalls;
    info->result.assignNumber(*info->player, 7);
}

// Method numbers are per class: 1 is the distance on a drop shadow but the colour on a glow. A
// getter has an odd number and its setter the next even one.
class ClassicFiltersTest : public ::testing::Test {
protected:
    ClassicFiltersTest()
    {
        for (uint32_t n :
            { kDropShadow, kBlur, kGlow, kBevel, kGradient, kConvolution, kColourMatrix, kDisplacement, kBaseFilter })
            player.displayRoutines[n] = filterClassRoutine(n);
        // Level 0 is the timeline the class variables are read from.
        player.levels[0] = &root;
        // The timeline is registered as its own root, so looking up the root from level 0 gives
        // level 0 again.
        player.roots[&root] = &root;
    }

    ScriptAtom num(double value)
    {
        ScriptAtom atom;
        atom.setNumber(player, value);
        return atom;
    }
    ScriptAtom text(const char* utf8) { return stringAtom(player, utf8); }
    ScriptAtom boolean(bool value)
    {
        ScriptAtom atom;
        atom.setBoolean(value);
        return atom;
    }
    // Elements are appended in order, so the array's length equals the number of values given.
    ScriptAtom numbers(const std::vector<double>& values)
    {
        ScriptObject* array = player.array();
        for (double v : values)
            array->appendElement(num(v), 0);
        return objectAtom(array);
    }
    // An object whose valueOf answers 7.
    ScriptAtom seven()
    {
        ScriptObject* object = player.object();
        addNativeFunction(player, object, "valueOf", &sevenValueOf, 0);
        return objectAtom(object);
    }
    // A new filter object of the class (method 0, or 1000 for the gradient bevel).
    ScriptObject* make(uint32_t cls, const std::vector<ScriptAtom>& args = {}, int32_t method = 0)
    {
        // Construction works on this object in place, giving it its kind and filter, so the call's
        // own result is dropped. A refused construction leaves a plain object, which tests detect
        // by kind 0.
        ScriptObject* self = player.object();
        harness.construct(cls, method, args, self);
        return self;
    }
    ScriptAtom get(uint32_t cls, ScriptObject* self, int32_t method) { return harness.call(cls, method, self); }
    double number(uint32_t cls, ScriptObject* self, int32_t method)
    {
        return scriptAtomToNumber(player, get(cls, self, method));
    }
    void set(uint32_t cls, ScriptObject* self, int32_t method, ScriptAtom value)
    {
        harness.call(cls, method, self, { value });
    }
    // The elements come back as one string joined by "|", so an empty array reads as "".
    std::string elements(uint32_t cls, ScriptObject* self, int32_t method)
    {
        return player.elementTexts(get(cls, self, method));
    }
    // The cast is unchecked, so the caller must name the record type that fits the object. Bevel
    // objects use DropShadowFilter too, and both gradient kinds use GradientFilter.
    template <class Filter> Filter& filterOf(ScriptObject* object)
    {
        BitmapFilter* filter = nativeFilterOf(object);
        EXPECT_NE(filter, nullptr);
        return *static_cast<Filter*>(filter);
    }

    // Must stay the first member: player refers into it and harness is built from player, and
    // members are initialised in declaration order.
    ClassicFixture f;
    ClassicTestPlayer& player = f.player;
    NativeCallHarness harness { player };
    // Only its address matters, as the identity of the level 0 timeline.
    int root = 0;
};

TEST_F(ClassicFiltersTest, ConstructionGivesEachClassItsKindAndDefaults)
{
    struct Case {
        uint32_t cls;
        int32_t method;
        uint8_t kind;
        int32_t typeId;
    };
    // The gradient class is listed twice because it makes two kinds: method 0 gives kind 32 and
    // method 1000 gives kind 33.
    for (const Case& c : { Case { kDropShadow, 0, 28, BitmapFilter::kDropShadow },
             Case { kBlur, 0, 29, BitmapFilter::kBlur }, Case { kGlow, 0, 30, BitmapFilter::kGlow },
             Case { kBevel, 0, 31, BitmapFilter::kBevel }, Case { kGradient, 0, 32, BitmapFilter::kGradientGlow },
             Case { kGradient, 1000, 33, BitmapFilter::kGradientBevel },
             Case { kConvolution, 0, 34, BitmapFilter::kConvolution },
             Case { kColourMatrix, 0, 35, BitmapFilter::kColorMatrix },
             Case { kDisplacement, 0, 36, BitmapFilter::kDisplacementMap } }) {
        ScriptObject* made = make(c.cls, {}, c.method);
        EXPECT_EQ(made->kind(), c.kind) << c.cls;
        ASSERT_NE(nativeFilterOf(made), nullptr) << c.cls;
        EXPECT_EQ(nativeFilterOf(made)->typeId(), c.typeId) << c.cls;
        // The callback ties the filter's life to its object: when the object goes, the filter is
        // released with it.
        EXPECT_EQ(made->auxData().releaseCallback, &releaseNativeFilter);
    }

    ScriptObject* shadow = make(kDropShadow);
    EXPECT_EQ(number(kDropShadow, shadow, 1), 4);
    // The angle is held in radians and read in degrees, so the round trip is compared with a
    // tolerance.
    EXPECT_NEAR(number(kDropShadow, shadow, 3), 45, 1e-6);
    EXPECT_EQ(number(kDropShadow, shadow, 7), 1);
    EXPECT_EQ(number(kDropShadow, shadow, 19), 1);
    EXPECT_EQ(atomText(player, get(kDropShadow, shadow, 21)), "false");
    ScriptObject* glow = make(kGlow);
    EXPECT_EQ(number(kGlow, glow, 1), 0xff0000);
    EXPECT_EQ(number(kGlow, glow, 11), 6);
    EXPECT_EQ(number(kGlow, glow, 15), 2);
    ScriptObject* bevel = make(kBevel);
    EXPECT_EQ(number(kBevel, bevel, 5), 0xffffff);
    EXPECT_EQ(number(kBevel, bevel, 9), 0);
    EXPECT_EQ(atomText(player, get(kBevel, bevel, 23)), "inner");
    ScriptObject* gradient = make(kGradient);
    // With no arguments there are no stops, so the colours array is empty rather than holding a
    // default colour.
    EXPECT_EQ(elements(kGradient, gradient, 5), "");
    EXPECT_EQ(atomText(player, get(kGradient, gradient, 21)), "inner");
    ScriptObject* convolution = make(kConvolution);
    EXPECT_EQ(number(kConvolution, convolution, 7), 1);
    EXPECT_EQ(atomText(player, get(kConvolution, convolution, 11)), "true");
    // The identity matrix: four rows of five, with ones at indexes 0, 6, 12 and 18 and no offsets.
    EXPECT_EQ(elements(kColourMatrix, make(kColourMatrix), 1), "1|0|0|0|0|0|1|0|0|0|0|0|1|0|0|0|0|0|1|0");
    ScriptObject* displacement = make(kDisplacement);
    EXPECT_EQ(atomText(player, get(kDisplacement, displacement, 13)), "wrap");
    EXPECT_TRUE(get(kDisplacement, displacement, 1).isUndefined()) << "no map";
}

TEST_F(ClassicFiltersTest, OnlyAPlainObjectUnderConstructionBecomesAFilter)
{
    // Without the construct flag.
    ScriptObject* called = player.object();
    // Uses call where make uses construct, so the argument 9 must not turn the object into a
    // filter.
    harness.call(kBlur, 0, called, { num(9) });
    EXPECT_EQ(called->kind(), 0);
    EXPECT_EQ(nativeFilterOf(called), nullptr);
    // A filter already: it keeps its own filter.
    ScriptObject* blur = make(kBlur, { num(2) });
    BitmapFilter* before = nativeFilterOf(blur);
    // Building a glow on a blur changes neither the kind nor the filter pointer; replacing the
    // filter would break references such as those filterOf returns.
    harness.construct(kGlow, 0, {}, blur);
    EXPECT_EQ(blur->kind(), 29);
    EXPECT_EQ(nativeFilterOf(blur), before);
    // Method 1000 constructs only in the gradient class.
    ScriptObject* other = make(kBlur, {}, 1000);
    // The class is valid but the method is not one of its constructors, so the object stays plain.
    EXPECT_EQ(other->kind(), 0);
}

TEST_F(ClassicFiltersTest, ConstructionArgumentsFollowTheWriteRules)
{
    ScriptObject* shadow = make(kDropShadow, { num(10), num(90) });
    auto& record = filterOf<DropShadowFilter>(shadow);
    EXPECT_EQ(record.distance, 10);
    // 90 degrees is stored as exactly half of pi.
    EXPECT_EQ(record.angle, kPi / 2);
    EXPECT_EQ(record.colour, 0xff000000u) << "the rest stays default";
    EXPECT_EQ(record.blurX, 4);

    // Every argument, each clamped as its setter clamps it; an object argument is read as a number.
    ScriptObject* full = make(kDropShadow,
        { num(-3), num(-450), num(0x12345678), num(0.5), num(1000), seven(), num(300), num(20), boolean(true),
            boolean(true), boolean(true) });
    auto& all = filterOf<DropShadowFilter>(full);
    EXPECT_EQ(all.distance, -3);
    // The angle wraps by whole turns and keeps its sign: -450 + 360 = -90.
    EXPECT_NEAR(number(kDropShadow, full, 3), -90, 1e-9);
    // The top byte 0x12 of the colour is dropped and replaced by the alpha: 0.5 * 255 = 127.5, cut
    // to 127, which is 0x7f.
    EXPECT_EQ(all.colour, 0x7f345678u);
    EXPECT_EQ(all.blurX, 255);
    EXPECT_EQ(all.blurY, 7);
    // Strength is held in 256ths: 300 is limited to 255, and 255 * 256 = 65280.
    EXPECT_EQ(all.strength, 65280);
    EXPECT_EQ(all.quality, 15);
    EXPECT_TRUE(all.inner && all.knockout);
    // The last argument asks to hide the object, and the record stores the opposite, whether the
    // source is drawn.
    EXPECT_FALSE(all.compositeSource);

    ScriptObject* bevel = make(kBevel,
        { num(1), num(0), num(0x00ff00), num(0.25), num(0x0000ff), num(2), num(1), num(1), num(1), num(1),
            text("Outer") });
    EXPECT_EQ(filterOf<DropShadowFilter>(bevel).secondColour, 0xff0000ffu);
    // Type names match in exact case, so "Outer" is not "outer" and falls back to "full".
    EXPECT_EQ(atomText(player, get(kBevel, bevel, 23)), "full");
    // 0.25 * 255 = 63.75 is cut to 63, so the alpha reads back slightly below what was written.
    EXPECT_EQ(number(kBevel, bevel, 7), 63.0 / 255);
}

TEST_F(ClassicFiltersTest, SettersClampAndGettersReadBack)
{
    struct Case {
        uint32_t cls;
        int32_t setter;
        double value;
        double reads;
    };
    // Each row writes one value and reads it back. Distance has no clamp, so -1e6 survives.
    // Strength 0.5 returns exactly because it is 128 / 256, while alpha 0.5 is cut to 127 / 255.
    // Colours lose their top byte.
    const Case cases[] = {
        { kDropShadow, 4, 450, 90 },
        { kDropShadow, 4, -450, -90 },
        { kDropShadow, 8, 0.5, 127.0 / 255 },
        { kDropShadow, 8, 1.5, 1 },
        { kDropShadow, 8, -1, 0 },
        { kDropShadow, 20, 300, 255 },
        { kDropShadow, 20, 0.5, 0.5 },
        { kDropShadow, 10, 20, 15 },
        { kDropShadow, 10, -2, 0 },
        { kDropShadow, 16, 1000, 255 },
        { kDropShadow, 2, -1e6, -1e6 },
        { kDropShadow, 6, 0x12345678, 0x345678 },
        { kBlur, 2, 1000, 255 },
        { kBlur, 4, -1, 0 },
        { kBlur, 6, 20, 15 },
        { kGlow, 4, 0.5, 127.0 / 255 },
        { kGlow, 16, 300, 255 },
        { kBevel, 12, 2, 1 },
        { kBevel, 10, 0x123456, 0x123456 },
        { kGradient, 18, 300, 255 },
        { kConvolution, 2, 20, 15 },
        { kConvolution, 4, -1, 0 },
        { kConvolution, 8, 2.5, 2.5 },
        { kConvolution, 18, 0.5, 127.0 / 255 },
        { kDisplacement, 10, 100000, 65535 },
        { kDisplacement, 12, -100000, -65535 },
        { kDisplacement, 6, 4, 4 },
    };
    for (const Case& c : cases) {
        // A new filter for each row, so no value left by an earlier row can make a check pass.
        ScriptObject* filter = make(c.cls);
        set(c.cls, filter, c.setter, num(c.value));
        // The getter's number is one below its setter's.
        EXPECT_NEAR(number(c.cls, filter, c.setter - 1), c.reads, 1e-9) << c.cls << " method " << c.setter;
    }

    // The colour keeps its alpha byte and the alpha its colour.
    ScriptObject* shadow = make(kDropShadow);
    set(kDropShadow, shadow, 8, num(0.5));
    set(kDropShadow, shadow, 6, num(0x12345678));
    // The alpha was written first, and writing the colour kept its 0x7f; the 0x12 in the argument
    // has no effect.
    EXPECT_EQ(filterOf<DropShadowFilter>(shadow).colour, 0x7f345678u);
    // hideObject clears the composite-source byte; a setter without an argument does nothing.
    set(kDropShadow, shadow, 22, boolean(true));
    EXPECT_EQ(atomText(player, get(kDropShadow, shadow, 21)), "true");
    EXPECT_FALSE(filterOf<DropShadowFilter>(shadow).compositeSource);
    harness.call(kDropShadow, 2, shadow, {});
    // Still the default 4: a missing argument is not treated as 0.
    EXPECT_EQ(filterOf<DropShadowFilter>(shadow).distance, 4);
    // An object argument is read through its valueOf, before the receiver is looked at.
    s_valueOfCalls = 0;
    set(kDropShadow, shadow, 2, seven());
    EXPECT_EQ(filterOf<DropShadowFilter>(shadow).distance, 7);
    harness.call(kDropShadow, 2, nullptr, { seven() });
    // One call came from the write above and one from the write with no receiver. Script code can
    // therefore run during a setter that ends up changing nothing.
    EXPECT_EQ(s_valueOfCalls, 2);

    // The bevel's type by its text.
    ScriptObject* bevel = make(kBevel);
    // "Outer" follows "outer" on purpose: the answer "full" then has to come from the fallback and
    // cannot be the previous value left in place.
    for (const auto& [written, reads] : std::vector<std::pair<const char*, const char*>> {
             { "outer", "outer" }, { "Outer", "full" }, { "inner", "inner" }, { "full", "full" } }) {
        set(kBevel, bevel, 24, text(written));
        EXPECT_EQ(atomText(player, get(kBevel, bevel, 23)), reads) << written;
    }
}

TEST_F(ClassicFiltersTest, MethodsOfAnotherClassOrNumberLeaveTheResultUndefined)
{
    ScriptObject* shadow = make(kDropShadow);
    // Both classes define method 1, so the routine must check the receiver's kind before reading
    // its record.
    EXPECT_TRUE(get(kGlow, shadow, 1).isUndefined()) << "a GlowFilter getter on a DropShadowFilter";
    set(kGlow, shadow, 2, num(0x123456));
    // The setter was refused too: the colour is still the default opaque black.
    EXPECT_EQ(filterOf<DropShadowFilter>(shadow).colour, 0xff000000u);
    EXPECT_TRUE(get(kDropShadow, shadow, 23).isUndefined()) << "past the table";
    EXPECT_TRUE(get(kDropShadow, player.object(), 1).isUndefined()) << "a plain object";
    EXPECT_TRUE(get(kBaseFilter, shadow, 2).isUndefined());
    // Both gradient kinds answer the gradient class.
    ScriptObject* bevel = make(kGradient, {}, 1000);
    // The object has kind 33, made by method 1000, and reads its default distance 4 through the
    // same getters as kind 32.
    EXPECT_EQ(number(kGradient, bevel, 1), 4);
}

TEST_F(ClassicFiltersTest, CloneIsAnIndependentFilterOfTheSameKind)
{
    ScriptObject* blur = make(kBlur, { num(3) });
    ScriptObject* prototype = player.object();
    // Gives the source a recognisable prototype, so the check below shows that the clone takes the
    // link from its source.
    SetMemberByName(blur, "__proto__", objectAtom(prototype), 0);
    ScriptObject* copy = objectOf(get(kBaseFilter, blur, 1));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->kind(), 29);
    EXPECT_EQ(copy->protoLink(), prototype);
    EXPECT_EQ(number(kBlur, copy, 1), 3);
    set(kBlur, copy, 2, num(9));
    // Writing to the copy must not reach the source, which would happen if the two objects shared
    // one filter.
    EXPECT_EQ(number(kBlur, copy, 1), 9);
    EXPECT_EQ(number(kBlur, blur, 1), 3);
    // Filters follow the rules of the player's content version, and so do their clones.
    EXPECT_EQ(nativeFilterOf(blur)->contentVersion(), 10);
    // Changed before the next filter is made, because a filter takes its version at construction;
    // the blur above already has 10.
    player.version = 8;
    ScriptObject* older = make(kDropShadow);
    EXPECT_EQ(nativeFilterOf(older)->contentVersion(), 8);
    ScriptObject* olderCopy = objectOf(get(kBaseFilter, older, 1));
    ASSERT_NE(olderCopy, nullptr);
    EXPECT_EQ(nativeFilterOf(olderCopy)->contentVersion(), 8);
    // Puts back the version the fixture started with for the checks that follow.
    player.version = 10;
    // Anything but a filter object gives nothing; one without its filter a plain object.
    EXPECT_TRUE(get(kBaseFilter, player.object(), 1).isUndefined());
    ScriptObject* empty = player.object();
    // Gives the object a filter's kind with no filter behind it, so clone passes the kind check
    // and then finds nothing to copy.
    empty->setKind(30);
    ScriptObject* plain = objectOf(get(kBaseFilter, empty, 1));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->kind(), 0);
}

TEST_F(ClassicFiltersTest, GradientArraysAreSnapshotsWithTheirCountRules)
{
    std::vector<double> twenty(20, 0x102030);
    ScriptObject* many = make(kGradient, { num(4), num(45), numbers(twenty) });
    // Twenty colours are given, but a gradient holds at most 16 stops; the rest are dropped.
    EXPECT_EQ(filterOf<GradientFilter>(many).gradient.stopCount, 16);

    ScriptAtom four = numbers({ 0xff0000, 0x00ff00, 0x0000ff, 0xffffff });
    ScriptAtom twoAlphas = numbers({ 1, 0.5 });
    ScriptObject* glow = make(kGradient, { num(4), num(45), four, twoAlphas, numbers({ 0, 64, 128, 255 }) });
    // Alphas in these arrays are rounded, unlike the single alpha property: 0.5 becomes 128, and
    // 128 / 255 = 0.50196. The two alphas not given are 0 in a construction.
    EXPECT_EQ(elements(kGradient, glow, 7), "1|0.501960784313725|0|0") << "padded alphas give 0";
    EXPECT_EQ(elements(kGradient, glow, 5), "16711680|65280|255|16777215");
    set(kGradient, glow, 8, twoAlphas);
    // The same short array gives a different result through the setter, where missing alphas
    // become fully opaque. Construction and setter therefore need separate padding rules.
    EXPECT_EQ(elements(kGradient, glow, 7), "1|0.501960784313725|1|1") << "written afterwards: 255";
    // A non-array leaves it; ratios lower the count; colours raise it again, the rest kept.
    set(kGradient, glow, 8, num(0));
    // A plain number is not an array, so the write is ignored and the earlier alphas remain.
    EXPECT_EQ(elements(kGradient, glow, 7), "1|0.501960784313725|1|1");
    set(kGradient, glow, 10, numbers({ 10, 300 }));
    // Two ratios bring the count down from 4 to 2, and 300 is limited to 255.
    EXPECT_EQ(elements(kGradient, glow, 9), "10|255");
    set(kGradient, glow, 6, four);
    // Lowering the count did not clear the later stops: raising it to 4 again brings back the 128
    // and 255 given at construction.
    EXPECT_EQ(elements(kGradient, glow, 9), "10|255|128|255");
    set(kGradient, glow, 6, numbers({}));
    EXPECT_EQ(filterOf<GradientFilter>(glow).gradient.stopCount, 0);

    // Short ratios in a construction are padded: the count stays, missing ratios 0.
    ScriptObject* padded = make(kGradient, { num(4), num(45), four, numbers({ 1, 1, 1, 1 }), numbers({ 5, 6 }) });
    // During construction the four colours fix the count, so the two missing ratios become 0
    // instead of shortening the gradient.
    EXPECT_EQ(elements(kGradient, padded, 9), "5|6|0|0");
    set(kGradient, padded, 10, numbers({ 5, 6 }));
    // The same two ratios written through the setter do shorten it, from 4 stops to 2.
    EXPECT_EQ(filterOf<GradientFilter>(padded).gradient.stopCount, 2);
    // The ramp follows the stops.
    auto& ramp = filterOf<GradientFilter>(padded);
    GradientFilter expected(false);
    // Copies only the stops and rebuilds, giving a reference ramp. The filter's own ramp matches
    // it only if the last setter rebuilt it after changing the count.
    expected.gradient = ramp.gradient;
    expected.rebuildRamp();
    EXPECT_TRUE(std::equal(std::begin(ramp.ramp), std::end(ramp.ramp), std::begin(expected.ramp)));
}

TEST_F(ClassicFiltersTest, ConvolutionAndColourMatrixArrays)
{
    // With no matrix given the elements are all 0, and the divisor is their sum, so it is 0 here.
    // Only a construction with no arguments shows the default 1.
    EXPECT_EQ(filterOf<ConvolutionFilter>(make(kConvolution, { num(3), num(3) })).divisor, 0.0f);
    EXPECT_EQ(filterOf<ConvolutionFilter>(make(kConvolution, { num(3) })).divisor, 0.0f);
    std::vector<double> ones(9, 1.0);
    // Nine ones add up to a divisor of 9.
    EXPECT_EQ(filterOf<ConvolutionFilter>(make(kConvolution, { num(3), num(3), numbers(ones) })).divisor, 9.0f);
    ScriptObject* given = make(kConvolution, { num(3), num(3), numbers(ones), num(2), num(0.5) });
    // A divisor that is passed in wins over the sum, which would have been 9.
    EXPECT_EQ(filterOf<ConvolutionFilter>(given).divisor, 2.0f);
    EXPECT_EQ(filterOf<ConvolutionFilter>(given).bias, 0.5f);

    // A longer matrix is kept whole; a smaller size keeps the storage; matrixX grows it.
    std::vector<double> sixteen(16, 2.0);
    set(kConvolution, given, 6, numbers(sixteen));
    // All 16 elements stay although the size is 3 by 3 and needs only 9.
    EXPECT_EQ(elements(kConvolution, given, 5), std::string("2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2"));
    set(kConvolution, given, 6, numbers({ 1, 2 }));
    // A short array is filled with zeros up to 3 * 3 = 9 elements.
    EXPECT_EQ(elements(kConvolution, given, 5), "1|2|0|0|0|0|0|0|0");
    set(kConvolution, given, 2, num(4));
    // The storage grows to the new size, 4 * 3 = 12.
    EXPECT_EQ(filterOf<ConvolutionFilter>(given).matrix.size(), 12u);
    // The colour is made opaque in a construction and keeps its alpha afterwards.
    ScriptObject* coloured = make(kConvolution,
        { num(1), num(1), numbers({ 1 }), num(1), num(0), boolean(false), boolean(false), num(0x112233) });
    // No alpha argument follows the colour, so the top byte becomes 0xff and not the 0 in
    // 0x112233.
    EXPECT_EQ(filterOf<ConvolutionFilter>(coloured).colour, 0xff112233u);
    set(kConvolution, coloured, 16, num(0x445566));
    EXPECT_EQ(filterOf<ConvolutionFilter>(coloured).colour, 0xff445566u);

    ScriptObject* matrix = make(kColourMatrix, { numbers({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }) });
    // Ten values fill the first two rows; the last ten are 0 and do not fall back to the identity.
    EXPECT_EQ(elements(kColourMatrix, matrix, 1), "1|2|3|4|5|6|7|8|9|10|0|0|0|0|0|0|0|0|0|0");
    set(kColourMatrix, matrix, 2, num(3));
    EXPECT_EQ(filterOf<ColorMatrixFilter>(matrix).m[0], 1.0f) << "a non-array leaves it";
    std::vector<double> half(20, 0.0);
    // Ones for red, green and blue and 0.5 for alpha, with zeros elsewhere, make a matrix that
    // scales only the alpha. The filter recognises that form with a flag, which would be stale if
    // the setter copied the numbers without recomputing it.
    half[0] = half[6] = half[12] = 1;
    half[18] = 0.5;
    set(kColourMatrix, matrix, 2, numbers(half));
    EXPECT_TRUE(filterOf<ColorMatrixFilter>(matrix).alphaScaleOnly) << "the derived forms are recomputed";
}

TEST_F(ClassicFiltersTest, DisplacementMapHoldsItsBitmapAndReadsItsPoint)
{
    // Both classes are installed first because the getters below hand out a Point and a BitmapData
    // object.
    installClass(player, "geom", "Point");
    installClass(player, "display", "BitmapData");
    PlainBitmapHost host;
    // The creator's count goes to the BitmapData object; the test holds one of its own.
    auto* surface = new BitmapDataSurface(&host, 4, 4, true, 0xff808080, false);
    surface->setAttached(true);
    // This extra count keeps the surface alive after the script objects are destroyed, so the
    // release at the end still has a valid surface.
    surface->retain(nullptr);
    ScriptAtom bitmap;
    NativeCallInfo info;
    info.player = &player;
    wrapBitmapData(&bitmap, &info, surface);
    ASSERT_NE(objectOf(bitmap), nullptr);
    // The count with the wrapper and the test's own hold included. Later checks are relative to
    // it, so they show only what the filters and new objects add.
    int32_t counted = surface->refCount();

    ScriptObject* point = player.object();
    SetMemberByName(point, "x", num(3.9), 0);
    SetMemberByName(point, "y", num(-2), 0);
    // Argument order: map, point, the two components, the two scales, mode, colour, alpha.
    ScriptObject* map = make(kDisplacement,
        { bitmap, objectAtom(point), num(1), num(2), num(100000), num(-8), text("clamp"), num(0x123456), num(0.5) });
    auto& record = filterOf<DisplacementMapFilter>(map);
    EXPECT_EQ(record.map(), surface);
    EXPECT_EQ(surface->refCount(), counted + 1) << "the filter holds a count";
    // The fraction of 3.9 is cut off rather than rounded to 4.
    EXPECT_EQ(record.mapPoint.x, 3);
    EXPECT_EQ(record.mapPoint.y, -2);
    EXPECT_EQ(record.componentX, 1);
    // A scale is limited to 65535 in either direction; -8 is within the range and stays.
    EXPECT_EQ(record.scaleX, 65535.0f);
    EXPECT_EQ(record.scaleY, -8.0f);
    EXPECT_EQ(record.mode, DisplacementMapFilter::kClamp);
    // As with the shadow, alpha 0.5 becomes 127, or 0x7f, above the colour bytes.
    EXPECT_EQ(record.colour, 0x7f123456u);

    EXPECT_EQ(arguments(player, get(kDisplacement, map, 3)), (std::vector<double> { 3, -2 }));
    ScriptObject* wrapped = objectOf(get(kDisplacement, map, 1));
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->kind(), 27);
    // The getter wraps the same surface in an object and does not copy the pixels.
    EXPECT_EQ(wrapped->auxData().nativeData, surface);
    EXPECT_EQ(surface->refCount(), counted + 2) << "the new object holds its own";

    // Modes by exact text; an unknown code reads "unknown". A component change forgets the deviations.
    for (const auto& [written, reads] : std::vector<std::pair<const char*, const char*>> {
             { "ignore", "ignore" }, { "color", "color" }, { "CLAMP", "wrap" }, { "wrap", "wrap" } }) {
        set(kDisplacement, map, 14, text(written));
        // "CLAMP" follows "color", so reading "wrap" shows that an unmatched name selects the
        // default instead of keeping the old mode.
        EXPECT_EQ(atomText(player, get(kDisplacement, map, 13)), reads) << written;
    }
    // Written straight into the record, because the setter turns an unmatched name into "wrap" and
    // cannot produce an unknown code.
    record.mode = 9;
    EXPECT_EQ(atomText(player, get(kDisplacement, map, 13)), "unknown");
    // Marks the cached deviations as computed by hand, so that the component setter has something
    // to invalidate. They depend on the component, and a stale cache would describe the old one.
    record.maxDevComputed = true;
    set(kDisplacement, map, 8, num(4));
    EXPECT_FALSE(record.maxDevComputed);
    // An unreadable point gives (0, 0); a value without a surface leaves the map.
    set(kDisplacement, map, 4, num(5));
    // The number 5 is not a point, so the earlier x of 3 is replaced by 0 instead of being kept.
    EXPECT_EQ(record.mapPoint.x, 0);
    set(kDisplacement, map, 2, num(5));
    // Unlike the point, the map is kept when the value is unusable, along with the count the
    // filter holds on it.
    EXPECT_EQ(record.map(), surface);
    // A clone holds one more count; the filters' counts go with their objects.
    ScriptObject* copy = objectOf(get(kBaseFilter, map, 1));
    ASSERT_NE(copy, nullptr);
    // The three counts above the baseline belong to the first filter, the object made by the map
    // getter and the clone's filter.
    EXPECT_EQ(surface->refCount(), counted + 3);
    // Destroying the objects gives up their counts first, and the test then drops its own. Both
    // happen inside the test body because the surface was built with a pointer to the local host.
    f.fixture.gc->destroyAllObjects();
    surface->release(nullptr);
}

} // namespace
} // namespace tapestry
