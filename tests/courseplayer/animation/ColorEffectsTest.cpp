// The colour transform and colour matrix effects: their numbers from tint, brightness, saturation,
// contrast and hue, how they go on a display object, and their resume text read back into an
// effect that shows the same colours.

#include "courseplayer/animation/ColorEffects.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/api/ApiLibrary/Ids/ColorMatrixFilter.h"
#include "generated/api/ApiLibrary/Ids/GlowFilter.h"
#include "generated/courseplayer/animation/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "tests/courseplayer/animation/AnimationTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
namespace Api = mvmplus::api::ClassNumber;
namespace anim = tapestry::animation;

// Tests both colour effects, the transform and the matrix, through script objects, and the matrix
// arithmetic also through its plain C++ functions.
class ColorEffectsTest : public AnimationTest {
protected:
    // The flags are positional, text, border, fill, and those left out are false. colorMatrix
    // takes the same order.
    Atom tint(std::vector<Atom> flags = {}) { return makeCourse(N::qxColorTransform, flags); }
    Atom colorMatrix(std::vector<Atom> flags = {}) { return makeCourse(N::qxColorMatrixFilter, flags); }
    // Reads the matrix through the effect's Filter, so it shows what would be drawn and not just
    // the stored values.
    std::vector<double> matrixOf(Atom effect)
    {
        Atom matrix = get(get(effect, "Filter"), "matrix");
        std::vector<double> out;
        for (uint32_t i = 0; i < length(matrix); ++i)
            out.push_back(mvmplus::atomToNumber(item(matrix, i)));
        return out;
    }
    // Four multipliers, then four offsets, each in the order red, green, blue, alpha. The expected
    // lists in the tests depend on this order.
    std::vector<double> partsOf(Atom transform)
    {
        std::vector<double> out;
        for (const char* name : { "redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier", "redOffset",
                 "greenOffset", "blueOffset", "alphaOffset" })
            out.push_back(number(transform, name));
        return out;
    }
    // The payload of a chunk: the text after its length digits.
    std::string payloadOf(const std::string& chunk)
    {
        // Widening char by char is enough because the resume text is plain ASCII.
        auto read = triggers::readChunk(std::u16string(chunk.begin(), chunk.end()));
        return std::string(read.data.begin(), read.data.end());
    }
};

TEST_F(ColorEffectsTest, TintAndBrightnessMakeTheMultipliersAndOffsets)
{
    Atom t = tint();
    EXPECT_TRUE(flag(t, "IsDefault"));
    set(t, "TintColor", num(0xFF0000));
    set(t, "TintPercent", num(50));
    // A tint of 50 percent leaves 1 - 0.5 of each colour and adds half of the tint colour: 255 *
    // 0.5 = 127.5 for red, nothing for green and blue.
    EXPECT_EQ(partsOf(t), (std::vector<double> { 0.5, 0.5, 0.5, 1, 128, 0, 0, 0 })) << "127.5 rounds up";
    EXPECT_EQ(number(t, "TintPercent"), 50);

    // The same strength again does not rebuild: a change made from outside stays.
    set(t, "redMultiplier", num(0.9));
    set(t, "TintPercent", num(50));
    EXPECT_EQ(number(t, "redMultiplier"), 0.9);
    set(t, "TintPercent", num(51));
    // A new strength rebuilds all parts from the tint, 1 - 0.51 = 0.49, and the 0.9 written from
    // outside is lost.
    EXPECT_DOUBLE_EQ(number(t, "redMultiplier"), 0.49);

    Atom b = tint();
    set(b, "Brightness", num(2));
    EXPECT_EQ(number(b, "Brightness"), 1) << "held to [-1, 1]";
    set(b, "Brightness", num(0.5));
    // Brightening mixes towards white: multiplier 1 - 0.5, offset 255 * 0.5. Unlike the tint
    // offsets, these are not rounded.
    EXPECT_EQ(partsOf(b), (std::vector<double> { 0.5, 0.5, 0.5, 1, 127.5, 127.5, 127.5, 0 }));
    set(b, "Brightness", num(-0.25));
    // Darkening only scales, 1 - 0.25 = 0.75, and the offsets of the earlier brightening must be
    // back at 0.
    EXPECT_EQ(partsOf(b), (std::vector<double> { 0.75, 0.75, 0.75, 1, 0, 0, 0, 0 }));
}

TEST_F(ColorEffectsTest, TheTransformNamesItsTargetsPrintsItselfAndGoesOnDisplayObjects)
{
    Atom both = tint({ mvmplus::trueAtom, mvmplus::trueAtom });
    EXPECT_EQ(text(get(both, "Targets")), "textborder");
    Atom fill = tint({ mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::trueAtom });
    EXPECT_EQ(text(call(fill, "toString")),
        "qxColorTransform:: Text: false, Border: false, Fill: true, Brightness: 0, TintColor: 0, TintPercent: 0");

    Atom s = plainSprite();
    // Fill is on, but with no tint and no brightness there is nothing to show, so the effect does
    // not put itself on the sprite.
    call(fill, "Apply", { s });
    Atom applied = get(get(s, "transform"), "colorTransform");
    EXPECT_FALSE(isA(applied, N::qxColorTransform)) << "a neutral effect puts a fresh neutral transform";
    set(fill, "TintPercent", num(100));
    call(fill, "Apply", { s });
    EXPECT_EQ(partsOf(get(get(s, "transform"), "colorTransform")), partsOf(fill));
    // A static method, so it is called on the class object. A cleared sprite has the same eight
    // numbers as a new, neutral effect.
    call(courseClass(N::qxColorTransform)->toAtom(), "ClearColorTransform", { s });
    EXPECT_EQ(partsOf(get(get(s, "transform"), "colorTransform")), partsOf(tint()));
    // A null object must be accepted without an exception.
    call(fill, "Apply", { mvmplus::nullObjectAtom });
}

TEST_F(ColorEffectsTest, TheTransformsResumeTextReadsBackAndShowsTheSameColours)
{
    // Border stays off between two flags that are on, so a shifted or swapped flag would show in
    // the check below.
    Atom t = tint({ mvmplus::trueAtom, mvmplus::falseAtom, mvmplus::trueAtom });
    set(t, "Brightness", num(0.5));
    set(t, "TintColor", num(0xC08040));
    set(t, "TintPercent", num(25));
    std::string saved = text(call(t, "GetResumeData"));
    Atom back = tint();
    // SetResumeData takes the payload alone, so the length in front has to be stripped first.
    call(back, "SetResumeData", { stringAtom(payloadOf(saved).c_str()) });
    EXPECT_EQ(number(back, "Brightness"), 0.5);
    EXPECT_EQ(number(back, "TintPercent"), 25);
    EXPECT_EQ(number(back, "TintColor"), 0xC08040) << "a red byte of 128 or more comes back as written";
    EXPECT_TRUE(flag(back, "ApplyToText") && flag(back, "ApplyToFill") && !flag(back, "ApplyToBorder"));
    EXPECT_EQ(partsOf(back), partsOf(t)) << "the resumed effect shows its colours";
    // Writing the resumed effect again gives the same text, so repeated saving and resuming does
    // not drift.
    EXPECT_EQ(text(call(back, "GetResumeData")), saved);

    // No tint and no brightness: one flag digit.
    EXPECT_EQ(payloadOf(text(call(tint({ mvmplus::trueAtom }), "GetResumeData"))), "1");
    // A payload shorter than its flags announce reads the missing digits as 0.
    Atom cut = tint();
    // Digits go on past 9 with letters, so "o" is 24, the sum of the flags 8 and 16.
    call(cut, "SetResumeData", { stringAtom("o") }); // flags 24: brightness and tint, no digits
    EXPECT_EQ(number(cut, "Brightness"), 0);
    EXPECT_TRUE(flag(cut, "IsDefault"));
}

TEST_F(ColorEffectsTest, TheColourMatrixOfEachValue)
{
    // Four rows of five, for red, green, blue and alpha; the fifth entry of a row is the offset
    // added to that channel.
    const double identity[20] = { 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0 };
    EXPECT_EQ(anim::colorMatrixOf({}), std::to_array(identity));
    const struct {
        const char* what;
        anim::MatrixValues values;
        double scale, offset;
    } contrasts[] = {
        { "contrast 100", { .contrast = 100 }, 11, -635 },
        { "contrast above 100 uses the entry for 100", { .contrast = 250 }, 11, -635 },
        { "contrast -100", { .contrast = -100 }, 0, 63.5 },
        { "contrast 0.5 uses the entry for 0", { .contrast = 0.5 }, 1, 0 },
        { "brightness 50", { .brightness = 50 }, 1, 50 },
    };
    // In every row without brightness the offset is 63.5 * (1 - scale): scale 11 gives -635, scale
    // 0 gives 63.5 and scale 1 gives 0. Brightness is a plain offset.
    for (const auto& c : contrasts) {
        auto m = anim::colorMatrixOf(c.values);
        for (int row = 0; row < 3; ++row) {
            EXPECT_DOUBLE_EQ(m[row * 5 + row], c.scale) << c.what;
            EXPECT_DOUBLE_EQ(m[row * 5 + 4], c.offset) << c.what;
        }
        // Entry 18 is alpha's own multiplier, 3 * 5 + 3, and colour changes must not touch it.
        EXPECT_EQ(m[18], 1) << c.what;
    }
    // With no saturation left, all three colour rows hold the same weights, so red, green and blue
    // come out equal.
    auto grey = anim::colorMatrixOf({ .saturation = -100 });
    for (int row = 0; row < 3; ++row) {
        EXPECT_DOUBLE_EQ(grey[row * 5 + 0], 0.3086);
        EXPECT_DOUBLE_EQ(grey[row * 5 + 1], 0.6094);
        EXPECT_DOUBLE_EQ(grey[row * 5 + 2], 0.082);
    }
    // Full saturation uses a factor of 4: -3 * 0.3086 + 4 = 3.0742 for red on itself.
    EXPECT_DOUBLE_EQ(anim::colorMatrixOf({ .saturation = 100 })[0], (1 - 4) * 0.3086 + 4);
    // A half turn has cosine -1, which leaves twice the weight, less 1 on the diagonal: 2 * 0.213
    // - 1 = -0.574 for red. The weights differ from those of saturation, and the tolerance covers
    // the sine of pi not being exactly 0 in floating point.
    auto turned = anim::colorMatrixOf({ .hue = 180 });
    const double lum[3] = { 0.213, 0.715, 0.072 };
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_NEAR(turned[row * 5 + col], 2 * lum[col] - (row == col ? 1 : 0), 1e-12);
    // Brightness acts first, so contrast scales it: 11 * 10 - 635.
    EXPECT_DOUBLE_EQ(anim::colorMatrixOf({ .brightness = 10, .contrast = 100 })[4], 11 * 10 - 635);
}

TEST_F(ColorEffectsTest, TheMatrixEffectReplacesOnlyColourMatrixFiltersOnAnObject)
{
    Atom s = plainSprite();
    Atom old = construct(Api::ColorMatrixFilter);
    Atom glow = construct(Api::GlowFilter);
    set(s, "filters", array({ old, glow }));
    // The effect's filter goes to the end of the list and the old matrix filter drops out, so the
    // glow moves from index 1 to 0.
    Atom effect = colorMatrix();
    set(effect, "Saturation", num(-100));
    call(effect, "Apply", { s });
    Atom filters = get(s, "filters");
    ASSERT_EQ(length(filters), 2u);
    EXPECT_TRUE(toplevel->apiClass(Api::GlowFilter)->isInstance(item(filters, 0))) << "the glow stays";
    EXPECT_FLOAT_EQ(mvmplus::atomToNumber(item(get(item(filters, 1), "matrix"), 0)), 0.3086f)
        << "the filter keeps floats";
    // Applying again replaces the filter added the first time instead of stacking a second one.
    call(effect, "Apply", { s });
    EXPECT_EQ(length(get(s, "filters")), 2u);
    // The call returns the filters that remain, here only the glow; for a null object it returns
    // an empty array.
    Atom cleared = call(courseClass(N::qxColorMatrixFilter)->toAtom(), "ClearColorMatrix", { s });
    EXPECT_EQ(length(cleared), 1u);
    EXPECT_EQ(
        length(call(courseClass(N::qxColorMatrixFilter)->toAtom(), "ClearColorMatrix", { mvmplus::nullObjectAtom })),
        0u);
    // The text has no separators between its fields, and the comparison is exact.
    EXPECT_EQ(text(call(colorMatrix({ mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::trueAtom }), "toString")),
        "qxColorMatrixFilter:: ApplyToText: falseApplyToBorder: falseApplyToFill: trueSaturation: 0Brightness: "
        "0Contrast: 0Hue: 0");

    set(effect, "Filter", mvmplus::nullObjectAtom);
    // Setting a value writes the new matrix into the filter at once, so without a filter the
    // setter itself fails.
    mvmplus::Exception* thrown = thrownBy([&] { set(effect, "Hue", num(10)); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);
}

TEST_F(ColorEffectsTest, TheMatrixResumeTextReadsBackIntoTheSameMatrix)
{
    Atom fill = colorMatrix({ mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::trueAtom });
    set(fill, "Saturation", num(-50));
    std::string saved = text(call(fill, "GetResumeData"));
    // The flags 12 are 4 for fill and 8 for a saturation that is present; values left at 0 take no
    // digits.
    EXPECT_EQ(saved, "3ce$") << "length 3, flags 12, then -50 in two digits";
    Atom back = colorMatrix();
    call(back, "SetResumeData", { stringAtom(payloadOf(saved).c_str()) });
    EXPECT_TRUE(flag(back, "ApplyToFill") && !flag(back, "ApplyToText") && !flag(back, "ApplyToBorder"));
    EXPECT_EQ(number(back, "Saturation"), -50);
    EXPECT_EQ(matrixOf(back), matrixOf(fill)) << "the resumed effect shows its colours";

    // Contrast and hue take the flags past one digit: they still read back.
    const anim::MatrixValues wide[] = {
        { .text = true, .contrast = 40, .hue = -90 },
        { .border = true, .saturation = 30, .brightness = -20, .contrast = -5, .hue = 359 },
        { .fill = true, .brightness = 1e9 }, // held to what two digits carry
    };
    // The two functions are joined directly here, with no length to strip in between. The rows
    // cover negative values, all four values together, and one too large to store, which comes
    // back as 2047.
    for (const auto& v : wide) {
        anim::MatrixValues read = anim::readMatrixResumeData(anim::matrixResumeData(v));
        EXPECT_EQ(read.text, v.text);
        EXPECT_EQ(read.border, v.border);
        EXPECT_EQ(read.contrast, v.contrast);
        EXPECT_EQ(read.hue, v.hue);
        EXPECT_EQ(read.saturation, v.saturation);
        EXPECT_EQ(read.brightness, v.brightness > 2047 ? 2047 : v.brightness);
    }
}

} // namespace
} // namespace tapestry::test
