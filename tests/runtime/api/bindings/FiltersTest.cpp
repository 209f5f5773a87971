// The filter classes in script: the constructors' defaults and setter order, the clamps of the
// natives, clone, and a display object's filters kept as copies of the filters' records.

#include "generated/api/ApiLibrary/Ids/BevelFilter.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/BitmapFilter.h"
#include "generated/api/ApiLibrary/Ids/BlurFilter.h"
#include "generated/api/ApiLibrary/Ids/ColorMatrixFilter.h"
#include "generated/api/ApiLibrary/Ids/ConvolutionFilter.h"
#include "generated/api/ApiLibrary/Ids/DisplacementMapFilter.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/GlowFilter.h"
#include "generated/api/ApiLibrary/Ids/GradientBevelFilter.h"
#include "generated/api/ApiLibrary/Ids/GradientGlowFilter.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Shader.h"
#include "generated/api/ApiLibrary/Ids/ShaderFilter.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/FilterObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/display/DirtyPass.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/shaders/ShaderInterpreter.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/render/shaders/KernelBuilder.h"
#include "tests/support/StagePainting.h"
#include "tests/support/TestRasterHost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

// Drives the filter classes as a script would: objects are constructed and their properties set,
// and what the properties read back is compared, with the native records inspected where script
// cannot look. The base fixture turns C++ numbers into atoms and Arrays and back, and keeps the
// sprites it makes so their nodes can be destroyed at the end. One derived fixture adds garbage
// collection, to show what keeps a Shader alive; another adds a stage and a pixel buffer, to show
// what a filter paints. Sprites have to come from the sprite() helper, because the teardown of
// both levels walks the list it fills.
class FiltersInScript : public test::PlayerCoreTest {
protected:
    // Runs before the base fixture is torn down, so the nodes go while the player still exists. A
    // derived fixture that destroys the nodes itself has to empty the list first, or each node
    // would be destroyed a second time here.
    ~FiltersInScript() override
    {
        for (SpriteObject* made : sprites)
            made->node()->destroy();
    }
    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    Atom array(const std::vector<Atom>& values)
    {
        // The Array starts empty and grows by writing at its own current length, so two values
        // land at indices 0 and 1 and the length ends at 2. An empty vector gives an empty Array,
        // which is how a sprite's filters are cleared.
        mvmplus::ArrayObject* made = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0);
        for (Atom v : values)
            made->setUintProperty(made->getLength(), v);
        return made->toAtom();
    }
    // The numbers of an Array property.
    std::vector<double> numbers(Atom object, const char* name)
    {
        // The property is read once, so the length and the elements come from the same Array even
        // if a getter answers a new one on each read.
        mvmplus::BaseObject* values = mvmplus::atomObject(get(object, name));
        std::vector<double> out;
        for (uint32_t i = 0; i < values->getLength(); ++i)
            out.push_back(mvmplus::atomToNumber(values->getUintProperty(i)));
        return out;
    }
    Atom numberArray(const std::vector<double>& values)
    {
        std::vector<Atom> atoms;
        for (double v : values)
            atoms.push_back(num(v));
        return array(atoms);
    }
    // Makes a sprite through its script constructor and notes the native object behind it for the
    // destructor. A sprite constructed directly would not have its node destroyed by the fixture.
    Atom sprite()
    {
        Atom made = hold(construct(Ids::Sprite));
        sprites.push_back(SpriteObject::fromAtom(made));
        return made;
    }
    std::vector<SpriteObject*> sprites;
};

TEST_F(FiltersInScript, ConstructorsGiveTheDeclaredDefaults)
{
    Atom blur = construct(Ids::BlurFilter);
    EXPECT_EQ(number(blur, "blurX"), 4);
    EXPECT_EQ(number(blur, "blurY"), 4);
    EXPECT_EQ(number(blur, "quality"), 1);

    Atom glow = construct(Ids::GlowFilter);
    // 16711680 is 0xff0000, plain red with no alpha bits; the alpha is read through its own
    // property.
    EXPECT_EQ(number(glow, "color"), 16711680);
    EXPECT_EQ(number(glow, "alpha"), 1);
    EXPECT_EQ(number(glow, "blurX"), 6);
    EXPECT_EQ(number(glow, "blurY"), 6);
    EXPECT_EQ(number(glow, "strength"), 2);
    EXPECT_EQ(number(glow, "quality"), 1);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(glow, "inner")));

    Atom shadow = construct(Ids::DropShadowFilter);
    EXPECT_EQ(number(shadow, "distance"), 4);
    EXPECT_NEAR(number(shadow, "angle"), 45, 1e-9);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(shadow, "hideObject")));

    Atom bevel = construct(Ids::BevelFilter);
    EXPECT_EQ(number(bevel, "highlightColor"), 0xffffff);
    EXPECT_EQ(number(bevel, "shadowColor"), 0);
    EXPECT_EQ(text(get(bevel, "type")), "inner");

    // No matrix (or null): the setter is not called.
    EXPECT_EQ(thrownBy([&] { construct(Ids::ColorMatrixFilter, { mvmplus::nullObjectAtom }); }), nullptr);
    Atom identity = construct(Ids::ColorMatrixFilter);
    // Left without an argument, the filter still has a usable matrix: its first cell, red's share
    // of red, is 1.
    EXPECT_EQ(mvmplus::atomToNumber(mvmplus::atomObject(get(identity, "matrix"))->getUintProperty(0)), 1);
}

// One fresh filter is made per table row, so no row depends on a value an earlier one left behind.
TEST_F(FiltersInScript, SettersClampTheirValues)
{
    // One row: the class to construct, the property to set, the number written and the number
    // expected back.
    struct Case {
        uint32_t cls;
        const char* name;
        double value;
        double reads;
    };
    for (const Case& c : { Case { Ids::BlurFilter, "quality", 20, 15 }, Case { Ids::BlurFilter, "quality", -3, 0 },
             Case { Ids::BlurFilter, "blurX", 300, 255 }, Case { Ids::BlurFilter, "blurY", -1, 0 },
             Case { Ids::GlowFilter, "strength", 2.5, 2.5 }, Case { Ids::GlowFilter, "strength", 1000, 255 },
             Case { Ids::GlowFilter, "alpha", 0.5, 127.0 / 255 }, Case { Ids::GlowFilter, "alpha", 2, 1 },
             Case { Ids::GlowFilter, "alpha", -1, 0 }, Case { Ids::DropShadowFilter, "angle", -90, -90 },
             Case { Ids::DropShadowFilter, "color", 0x12345678, 0x345678 },
             Case { Ids::BevelFilter, "shadowAlpha", 0.25, 63.0 / 255 } }) {
        Atom filter = construct(c.cls);
        set(filter, c.name, num(c.value));
        // An alpha is kept as a byte, with the fraction cut off: 0.5 x 255 is 127.5, stored as 127
        // and read as 127/255, and 0.25 gives 63/255. A colour loses its top byte, so 0x12345678
        // reads 0x345678. Blur and strength stop at 255 and quality at 15.
        EXPECT_NEAR(number(filter, c.name), c.reads, 1e-9) << c.name << " = " << c.value;
    }
    Atom shadow = construct(Ids::DropShadowFilter);
    set(shadow, "angle", num(405));
    // A whole turn is taken off: 405 - 360 is 45. The sign survives, as the table above shows with
    // -90 reading back as -90 and not 270.
    EXPECT_NEAR(number(shadow, "angle"), 45, 1e-6);
    // The colour keeps the alpha, the alpha keeps the colour.
    set(shadow, "alpha", num(0.5));
    set(shadow, "color", num(0xff00ff));
    // The colour set after the alpha has a zero top byte, so a setter that stored all 32 bits
    // would make the alpha read 0 here.
    EXPECT_NEAR(number(shadow, "alpha"), 127.0 / 255, 1e-9);

    Atom bevel = construct(Ids::BevelFilter);
    for (const char* type : { "outer", "inner", "sideways" })
        set(bevel, "type", stringAtom(type));
    // A name that is neither "inner" nor "outer" selects "full" without an error. It comes last in
    // the loop, so the "inner" stored just before it must really be replaced.
    EXPECT_EQ(text(get(bevel, "type")), "full");
    EXPECT_EQ(errorIdOf(thrownBy([&] { set(bevel, "type", mvmplus::nullStringAtom); })), 2007);
    // Null is refused where an unknown name is not, and the refusal leaves the stored type alone.
    EXPECT_EQ(text(get(bevel, "type")), "full");
}

// Properties are moved away from their defaults before cloning; a clone that merely constructed a
// new filter would otherwise pass.
TEST_F(FiltersInScript, CloneMakesAnEqualIndependentFilter)
{
    Atom shadow = construct(Ids::DropShadowFilter);
    set(shadow, "distance", num(9));
    set(shadow, "quality", num(3));
    set(shadow, "hideObject", mvmplus::trueAtom);
    set(shadow, "strength", num(1.5));
    Atom copy = callMethod(shadow, "clone");
    // Checked with ASSERT because the comparisons below would hold trivially if clone answered the
    // same object.
    ASSERT_NE(copy, shadow);
    for (const char* name : { "distance", "angle", "color", "alpha", "blurX", "blurY", "strength", "quality" })
        EXPECT_EQ(number(copy, name), number(shadow, name)) << name;
    EXPECT_TRUE(mvmplus::atomToBoolean(get(copy, "hideObject")));
    set(copy, "distance", num(1));
    // The copy's distance has just become 1, so 9 here shows that the two filters share no storage
    // for it.
    EXPECT_EQ(number(shadow, "distance"), 9);

    // Twenty numbers, four rows of five: index 0 is red's factor for red and index 4 the amount
    // added to red. Checking both shows that the copy carries the offsets as well as the factors.
    Atom matrix = construct(Ids::ColorMatrixFilter,
        { array({ num(0.5), num(0), num(0), num(0), num(10), num(0), num(1), num(0), num(0), num(0), num(0), num(0),
            num(1), num(0), num(0), num(0), num(0), num(0), num(1), num(0) }) });
    Atom matrixCopy = callMethod(matrix, "clone");
    Atom values = get(matrixCopy, "matrix");
    EXPECT_EQ(mvmplus::atomToNumber(mvmplus::atomObject(values)->getUintProperty(0)), 0.5);
    EXPECT_EQ(mvmplus::atomToNumber(mvmplus::atomObject(values)->getUintProperty(4)), 10);
    Atom bevelCopy = callMethod(construct(Ids::BevelFilter), "clone");
    EXPECT_EQ(text(get(bevelCopy, "type")), "inner");
}

TEST_F(FiltersInScript, AnElementThatIsNoFilterRaises2005AndKeepsTheFiltersBeforeIt)
{
    // The setter takes the Array in order: the blur at index 0 is already stored when the string
    // at index 1 raises the error. The assignment is therefore not all or nothing, and one filter
    // stays on the node.
    Atom s = sprite();
    Atom blur = construct(Ids::BlurFilter, { num(8), num(2) });
    mvmplus::Exception* thrown = thrownBy([&] { set(s, "filters", array({ blur, stringAtom("x") })); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), 2005);
    SObject* node = SpriteObject::fromAtom(s)->node();
    ASSERT_NE(node->filterSurface(), nullptr);
    EXPECT_EQ(node->filterSurface()->filters().count, 1);
    Atom kept = get(s, "filters");
    ASSERT_EQ(mvmplus::atomObject(kept)->getLength(), 1u);
    Atom read = mvmplus::atomObject(kept)->getUintProperty(0);
    // Reading makes a different object from the one that was set, though with the same values, so
    // script cannot reach the node's filters through the blur it passed in.
    EXPECT_NE(read, blur);
    EXPECT_EQ(number(read, "blurX"), 8);
    EXPECT_EQ(number(read, "blurY"), 2);

    // The node keeps a copy: changing the filter object afterwards changes nothing.
    set(s, "filters", array({ blur, construct(Ids::GlowFilter) }));
    set(blur, "blurX", num(1));
    Atom again = get(s, "filters");
    // Two and not three: a new assignment replaces the filter left by the failed one instead of
    // adding to it.
    ASSERT_EQ(mvmplus::atomObject(again)->getLength(), 2u);
    EXPECT_EQ(number(mvmplus::atomObject(again)->getUintProperty(0), "blurX"), 8);
    EXPECT_EQ(number(mvmplus::atomObject(again)->getUintProperty(1), "color"), 16711680);
}

TEST_F(FiltersInScript, GradientFiltersKeepSixteenStopsAndCutThemToTheRatios)
{
    // Both classes run through the same checks, since one native object type serves them and a
    // flag in its parameters tells them apart.
    for (uint32_t cls : { Ids::GradientGlowFilter, Ids::GradientBevelFilter }) {
        Atom filter = construct(cls);
        EXPECT_EQ(number(filter, "distance"), 4);
        EXPECT_NEAR(number(filter, "angle"), 45, 1e-9);
        EXPECT_EQ(number(filter, "quality"), 1);
        EXPECT_EQ(text(get(filter, "type")), "inner");
        EXPECT_TRUE(numbers(filter, "colors").empty());

        // Four entries more than the stops there is room for, with a bit set above the 24 colour
        // bits. Index 15 must read back as 15: entries 16 to 19 are dropped and the high byte does
        // not show in the colour.
        std::vector<double> twenty;
        for (int i = 0; i < 20; ++i)
            twenty.push_back(0x01000000 + i);
        set(filter, "colors", numberArray(twenty));
        std::vector<double> colours = numbers(filter, "colors");
        ASSERT_EQ(colours.size(), 16u);
        EXPECT_EQ(colours[15], 15);

        // Five colours (the alpha bytes they had are kept), alphas for three of them (the rest 255),
        // then three ratios: three stops remain.
        set(filter, "colors", numberArray({ 0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x123456 }));
        set(filter, "alphas", numberArray({ 0.5, 2, -1 }));
        // Setting alphas does not change the number of stops. 0.5 becomes 127/255, 2 is clamped to
        // 1 and -1 to 0, and the two stops the Array does not reach become fully opaque.
        EXPECT_EQ(numbers(filter, "alphas"), (std::vector<double> { 127.0 / 255, 1, 0, 1, 1 }));
        set(filter, "colors", numberArray({ 0x10ff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x123456 }));
        EXPECT_EQ(numbers(filter, "colors")[0], 0xff0000);
        // The first colour was just set again with 0x10 in its top byte. The alpha is still
        // 127/255, so the byte passed in with a colour does not become the stop's alpha.
        EXPECT_NEAR(numbers(filter, "alphas")[0], 127.0 / 255, 1e-12);
        set(filter, "ratios", numberArray({ -5, 128, 300 }));
        // Ratios are clamped to 0..255, so -5 becomes 0 and 300 becomes 255. Unlike the alphas, a
        // shorter Array here lowers the stop count, and colours four and five disappear.
        EXPECT_EQ(numbers(filter, "ratios"), (std::vector<double> { 0, 128, 255 }));
        EXPECT_EQ(numbers(filter, "colors").size(), 3u);

        // The record's ramp follows: the stops premultiplied at their ratios (the last one clear).
        auto* object = static_cast<GradientFilterObject*>(BitmapFilterObject::fromAtom(filter));
        // The first stop sits at ratio 0 with alpha 127, which becomes the top byte of the ramp's
        // first entry. Green at ratio 128 is opaque and so appears unchanged. The last stop has
        // alpha 0, and premultiplying turns its blue into a word of plain zero, which also fills
        // the entry past 255.
        EXPECT_EQ(object->parameters().ramp[0] >> 24, 127u);
        EXPECT_EQ(object->parameters().ramp[128], 0xff00ff00u);
        EXPECT_EQ(object->parameters().ramp[256], 0u);
        EXPECT_EQ(object->parameters().bevel, cls == Ids::GradientBevelFilter);

        for (const char* name : { "colors", "alphas", "ratios" }) {
            mvmplus::Exception* thrown = thrownBy([&] { set(filter, name, mvmplus::nullObjectAtom); });
            EXPECT_EQ(errorIdOf(thrown), 2007) << name;
        }
        // The three refused nulls have changed nothing; a setter that emptied the stops before
        // checking its argument would fail here.
        EXPECT_EQ(numbers(filter, "colors").size(), 3u);

        set(filter, "blurX", num(300));
        set(filter, "strength", num(2.5));
        set(filter, "type", stringAtom("outer"));
        Atom copy = callMethod(filter, "clone");
        ASSERT_NE(copy, filter);
        // One native type stands behind two script classes, so the clone's class has to be checked
        // as well as its values.
        EXPECT_TRUE(toplevel->apiClass(cls)->isInstance(copy));
        for (const char* name : { "colors", "alphas", "ratios" })
            EXPECT_EQ(numbers(copy, name), numbers(filter, name)) << name;
        for (const char* name : { "distance", "angle", "blurX", "blurY", "strength", "quality" })
            EXPECT_EQ(number(copy, name), number(filter, name)) << name;
        EXPECT_EQ(text(get(copy, "type")), "outer");
        // Compares the native records too, which covers state that the property loops above do not
        // read.
        EXPECT_TRUE(
            BitmapFilterObject::fromAtom(copy)->record()->equals(*BitmapFilterObject::fromAtom(filter)->record()));
    }

    // The constructor sets colours, alphas and ratios in that order before the blur.
    Atom made = construct(Ids::GradientGlowFilter,
        { num(2), num(90), numberArray({ 0xffffff, 0 }), numberArray({ 1, 0.25 }), numberArray({ 0, 255 }), num(8) });
    // A new filter has no stops, and setting colours is what creates them. Two ratios then keep
    // both stops, so neither colour is cut.
    EXPECT_EQ(numbers(made, "colors"), (std::vector<double> { 0xffffff, 0 }));
    EXPECT_EQ(numbers(made, "alphas"), (std::vector<double> { 1, 63.0 / 255 }));
    EXPECT_EQ(number(made, "blurX"), 8);
    EXPECT_NEAR(number(made, "angle"), 90, 1e-9);
}

TEST_F(FiltersInScript, AConvolutionKernelIsSizedBeforeItsMatrixIsCopied)
{
    // With no arguments the kernel is 0 by 0 and has no cells, while the divisor is already 1.
    Atom plain = construct(Ids::ConvolutionFilter);
    EXPECT_EQ(number(plain, "matrixX"), 0);
    EXPECT_TRUE(numbers(plain, "matrix").empty());
    EXPECT_EQ(number(plain, "divisor"), 1);
    EXPECT_TRUE(mvmplus::atomToBoolean(get(plain, "preserveAlpha")));
    EXPECT_TRUE(mvmplus::atomToBoolean(get(plain, "clamp")));
    EXPECT_EQ(number(plain, "alpha"), 0);

    Atom filter
        = construct(Ids::ConvolutionFilter, { num(3), num(3), numberArray({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }) });
    // Eleven numbers are offered to a 3 by 3 kernel: the first nine fill it and the last two are
    // dropped.
    EXPECT_EQ(numbers(filter, "matrix"), (std::vector<double> { 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    // Sizes are clamped to 0..15; a shorter Array leaves zeros; the Array's length never resizes.
    set(filter, "matrixX", num(20.7));
    // 20.7 stops at the upper limit of 15.
    EXPECT_EQ(number(filter, "matrixX"), 15);
    set(filter, "matrixX", num(2.9));
    set(filter, "matrixY", num(-4));
    EXPECT_EQ(number(filter, "matrixY"), 0);
    // The cell count is width times height, so a height of 0 leaves no cells although the width is
    // 2.
    EXPECT_TRUE(numbers(filter, "matrix").empty());
    set(filter, "matrixY", num(2));
    set(filter, "matrix", numberArray({ 0.5, 7 }));
    // The width of 2.9 was cut to 2, so two rows make four cells. The two numbers given fill the
    // first row and the second row is zero.
    EXPECT_EQ(numbers(filter, "matrix"), (std::vector<double> { 0.5, 7, 0, 0 }));
    EXPECT_EQ(errorIdOf(thrownBy([&] { set(filter, "matrix", mvmplus::nullObjectAtom); })), 2007);
    // The null was refused before any cell was touched.
    EXPECT_EQ(numbers(filter, "matrix"), (std::vector<double> { 0.5, 7, 0, 0 }));

    // Divisor and bias in single precision, unclamped; colour and alpha by the common rules.
    set(filter, "divisor", num(0.1));
    // The double 0.1 passes through a float and comes back slightly different, so the expected
    // value takes the same path. An exact comparison with 0.1 would fail.
    EXPECT_EQ(number(filter, "divisor"), static_cast<double>(0.1f));
    set(filter, "bias", num(-1e6));
    EXPECT_EQ(number(filter, "bias"), -1e6);
    set(filter, "color", num(0xff123456));
    set(filter, "alpha", num(0.5));
    // The 0xff above the colour bits is dropped. The alpha below comes from its own setter, which
    // ran after the colour's.
    EXPECT_EQ(number(filter, "color"), 0x123456);
    EXPECT_NEAR(number(filter, "alpha"), 127.0 / 255, 1e-12);
    set(filter, "preserveAlpha", mvmplus::falseAtom);

    Atom copy = callMethod(filter, "clone");
    for (const char* name : { "matrixX", "matrixY", "divisor", "bias", "color", "alpha" })
        EXPECT_EQ(number(copy, name), number(filter, name)) << name;
    EXPECT_EQ(numbers(copy, "matrix"), numbers(filter, "matrix"));
    EXPECT_FALSE(mvmplus::atomToBoolean(get(copy, "preserveAlpha")));
    set(copy, "matrix", numberArray({ 1, 1, 1, 1 }));
    // The cells themselves are copied: filling the clone's kernel with ones leaves the original's
    // first cell at 0.5.
    EXPECT_EQ(numbers(filter, "matrix")[0], 0.5);
}

TEST_F(FiltersInScript, ADisplacementMapSharesItsMapAndNamesItsModes)
{
    Atom map = construct(Ids::BitmapData, { num(4), num(4), mvmplus::trueAtom, num(0xff808080) });
    Atom filter = construct(Ids::DisplacementMapFilter,
        { map, construct(Ids::Point, { num(3.7), num(-2.5) }), num(1), num(2), num(70000), num(-70000) });
    // Map coordinates are cut toward zero: 3.7 becomes 3 and -2.5 becomes -2, where rounding down
    // would give -3.
    EXPECT_EQ(number(get(filter, "mapPoint"), "x"), 3);
    EXPECT_EQ(number(get(filter, "mapPoint"), "y"), -2);
    EXPECT_EQ(number(filter, "componentX"), 1);
    EXPECT_EQ(number(filter, "componentY"), 2);
    // Scales are clamped on both sides, so 70000 and -70000 end at 65535 and -65535.
    EXPECT_EQ(number(filter, "scaleX"), 65535);
    EXPECT_EQ(number(filter, "scaleY"), -65535);
    EXPECT_EQ(text(get(filter, "mode")), "wrap");

    // Two reads: two objects over the one surface, which the filter's record holds.
    Atom first = get(filter, "mapBitmap");
    Atom second = get(filter, "mapBitmap");
    ASSERT_NE(first, second);
    EXPECT_EQ(BitmapDataObject::fromAtom(first)->surface(), BitmapDataObject::fromAtom(map)->surface());
    callMethod(map, "setPixel32", { num(1), num(1), num(0xff102030) });
    // The pixel was written through the original BitmapData and is read through a wrapper the
    // getter made earlier, so the pixels are shared and not a snapshot from the time of the read.
    EXPECT_EQ(mvmplus::atomToNumber(callMethod(second, "getPixel32", { num(1), num(1) })), 0xff102030);
    EXPECT_EQ(number(first, "width"), 4);
    // A filter that was given no map answers null instead of an empty bitmap.
    EXPECT_EQ(get(construct(Ids::DisplacementMapFilter), "mapBitmap"), mvmplus::nullObjectAtom);

    for (const char* mode : { "clamp", "ignore", "color", "wrap" }) {
        set(filter, "mode", stringAtom(mode));
        EXPECT_EQ(text(get(filter, "mode")), mode);
    }
    set(filter, "mode", stringAtom("color"));
    // Mode names are case-sensitive and unknown ones are refused, in contrast to a bevel's type.
    // The mode is "color" beforehand, so falling back to the default "wrap" would be noticed.
    mvmplus::Exception* thrown = thrownBy([&] { set(filter, "mode", stringAtom("Clamp")); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), 2008);
    EXPECT_EQ(text(get(filter, "mode")), "color");
    for (const char* name : { "mode", "mapBitmap", "mapPoint" })
        EXPECT_EQ(errorIdOf(thrownBy([&] { set(filter, name, mvmplus::nullObjectAtom); })), 2007) << name;
    // A BitmapData that holds no surface (made without its constructor) is refused; the map stays.
    mvmplus::ClassClosure* bitmaps = toplevel->apiClass(Ids::BitmapData);
    // The class's instance procedure allocates the object without running a constructor, which
    // gives a BitmapData with no surface behind it.
    Atom hollow = bitmaps->ivtable()->createInstanceProc()(bitmaps)->toAtom();
    EXPECT_EQ(errorIdOf(thrownBy([&] { set(filter, "mapBitmap", hollow); })), 2015);
    EXPECT_EQ(
        BitmapDataObject::fromAtom(get(filter, "mapBitmap"))->surface(), BitmapDataObject::fromAtom(map)->surface());
    // A stored mode outside the four reads "wrap".
    static_cast<DisplacementMapFilterObject*>(BitmapFilterObject::fromAtom(filter))->parameters().mode = 7;
    // The 7 is written straight into the native parameters, because the setter would refuse a name
    // it does not know. The getter has to cope with it by itself.
    EXPECT_EQ(text(get(filter, "mode")), "wrap");

    set(filter, "alpha", num(0.25));
    set(filter, "color", num(0xabcdef));
    Atom copy = callMethod(filter, "clone");
    // Cloning shares the map's surface too; it does not duplicate the pixels.
    EXPECT_EQ(
        BitmapDataObject::fromAtom(get(copy, "mapBitmap"))->surface(), BitmapDataObject::fromAtom(map)->surface());
    for (const char* name : { "componentX", "componentY", "scaleX", "scaleY", "color", "alpha" })
        EXPECT_EQ(number(copy, name), number(filter, name)) << name;
    EXPECT_EQ(number(get(copy, "mapPoint"), "x"), 3);
}

TEST_F(FiltersInScript, ADisplayObjectReadsBackEveryKindOfFilterItKeeps)
{
    // One filter of each remaining kind is put on a sprite in a known order, and the list read
    // back is checked by index for class and contents.
    Atom s = sprite();
    Atom map = construct(Ids::BitmapData, { num(2), num(2) });
    Atom glow = construct(Ids::GradientGlowFilter,
        { num(1), num(0), numberArray({ 0xff, 0xff00 }), numberArray({ 1, 1 }), numberArray({ 0, 255 }) });
    Atom bevel = construct(Ids::GradientBevelFilter);
    Atom convolution = construct(Ids::ConvolutionFilter, { num(1), num(1), numberArray({ 2 }) });
    // The constructor accepts a null map point, although assigning null to the property raises
    // 2007.
    Atom displacement = construct(Ids::DisplacementMapFilter, { map, mvmplus::nullObjectAtom, num(4) });
    set(s, "filters", array({ glow, bevel, convolution, displacement }));
    SObject* node = SpriteObject::fromAtom(s)->node();
    ASSERT_EQ(node->filterSurface()->filters().count, 4);
    // The node's records are copies: a later change of a filter object is not seen.
    set(convolution, "matrix", numberArray({ 5 }));

    Atom read = get(s, "filters");
    ASSERT_EQ(mvmplus::atomObject(read)->getLength(), 4u);
    // Indexes into the one Array read above, so the checks look at the same four objects
    // throughout.
    auto at = [&](uint32_t i) { return mvmplus::atomObject(read)->getUintProperty(i); };
    EXPECT_TRUE(toplevel->apiClass(Ids::GradientGlowFilter)->isInstance(at(0)));
    EXPECT_EQ(numbers(at(0), "colors"), (std::vector<double> { 0xff, 0xff00 }));
    EXPECT_EQ(numbers(at(0), "ratios"), (std::vector<double> { 0, 255 }));
    EXPECT_TRUE(toplevel->apiClass(Ids::GradientBevelFilter)->isInstance(at(1)));
    EXPECT_TRUE(toplevel->apiClass(Ids::ConvolutionFilter)->isInstance(at(2)));
    // The 2 from construction, not the 5 assigned to the filter object after the sprite took its
    // copy.
    EXPECT_EQ(numbers(at(2), "matrix"), (std::vector<double> { 2 }));
    EXPECT_TRUE(toplevel->apiClass(Ids::DisplacementMapFilter)->isInstance(at(3)));
    EXPECT_EQ(number(at(3), "componentX"), 4);
    // The record is copied for the node and again for the object read back, yet both copies still
    // refer to the original map's surface.
    EXPECT_EQ(
        BitmapDataObject::fromAtom(get(at(3), "mapBitmap"))->surface(), BitmapDataObject::fromAtom(map)->surface());
}

// Every kind of filter record makes its own script object in the player's toplevel: an instance of
// the class its name gives, over an equal copy of the record.
TEST_F(FiltersInScript, EveryFilterRecordMakesAScriptObjectOfItsClassOverACopy)
{
    // Records are built natively and mostly given one unusual value, so that a script object made
    // over a default record would not compare equal. Their order has to match the list of classes
    // below.
    std::vector<std::unique_ptr<BitmapFilter>> records;
    auto blur = std::make_unique<BlurFilter>();
    blur->blurX = 7;
    records.push_back(std::move(blur));
    auto shadow = std::make_unique<DropShadowFilter>();
    shadow->distance = 9;
    records.push_back(std::move(shadow));
    auto glow = std::make_unique<GlowFilter>();
    glow->strength = 3;
    records.push_back(std::move(glow));
    auto bevel = std::make_unique<BevelFilter>();
    bevel->angle = 1;
    records.push_back(std::move(bevel));
    // One record type covers two script classes: false has to come out as the glow and true as the
    // bevel, in that order.
    for (bool bevelForm : { false, true }) {
        auto gradient = std::make_unique<GradientFilter>(bevelForm);
        gradient->gradient.stopCount = 1;
        gradient->gradient.colours[0] = 0xff00ff00;
        // The stop was written directly into the record, past the script setters, so the ramp
        // derived from the stops has to be rebuilt by hand.
        gradient->rebuildRamp();
        records.push_back(std::move(gradient));
    }
    auto convolution = std::make_unique<ConvolutionFilter>();
    // The kernel gets its size through this call, which gives it a single cell.
    convolution->resetMatrix(1, 1);
    convolution->bias = 2;
    records.push_back(std::move(convolution));
    auto colour = std::make_unique<ColorMatrixFilter>();
    colour->m[0] = 0.5f;
    colour->prepare();
    records.push_back(std::move(colour));
    auto displacement = std::make_unique<DisplacementMapFilter>();
    displacement->scaleX = 4;
    records.push_back(std::move(displacement));
    // A shader filter's record may exist without a Shader, and it still has to produce a script
    // object.
    auto shader = std::make_unique<ShaderFilter>(nullptr);
    shader->left = 3;
    records.push_back(std::move(shader));

    FilterScriptMaker maker(toplevel);
    const uint32_t classes[] = { Ids::BlurFilter, Ids::DropShadowFilter, Ids::GlowFilter, Ids::BevelFilter,
        Ids::GradientGlowFilter, Ids::GradientBevelFilter, Ids::ConvolutionFilter, Ids::ColorMatrixFilter,
        Ids::DisplacementMapFilter, Ids::ShaderFilter };
    // The loop indexes both lists with the same counter; a record added without its class would
    // read past the end of the array.
    ASSERT_EQ(records.size(), std::size(classes));
    for (size_t i = 0; i < records.size(); ++i) {
        const BitmapFilter& record = *records[i];
        auto* made = static_cast<mvmplus::BaseObject*>(record.createScriptObject(maker));
        ASSERT_NE(made, nullptr) << record.className();
        EXPECT_TRUE(toplevel->apiClass(classes[i])->isInstance(made->toAtom())) << record.className();
        BitmapFilter* copy = BitmapFilterObject::fromAtom(made->toAtom())->record();
        ASSERT_NE(copy, nullptr) << record.className();
        // Equal contents are not enough: the script object must own a separate record, since the
        // original belongs to the vector here.
        EXPECT_NE(copy, &record);
        EXPECT_TRUE(copy->equals(record)) << record.className();
    }
}

TEST_F(FiltersInScript, ShaderFilterExtensionsMoveOneEdgeEachAndRefuseNegativeOnes)
{
    Atom filter = construct(Ids::ShaderFilter);
    EXPECT_EQ(get(filter, "shader"), mvmplus::nullObjectAtom);
    // ShaderFilter keeps BitmapFilter's clone, which answers null.
    mvmplus::Traits* base = toplevel->apiClass(Ids::BitmapFilter)->ivtable()->traits();
    // The method is called through the name BitmapFilter's own traits declare for it, dispatched
    // on the shader filter's vtable with no arguments beyond the receiver.
    mvmplus::Multiname clone = mvmplus::builtin::declaredName(core.get(), base, "clone");
    test::StackArguments noArguments(filter);
    EXPECT_EQ(toplevel->callProperty(filter, &clone, 0, noArguments.argv(), toplevel->toVTable(filter)),
        mvmplus::nullObjectAtom);

    set(filter, "rightExtension", num(10));
    EXPECT_EQ(number(filter, "rightExtension"), 10);
    EXPECT_EQ(number(filter, "leftExtension"), 0);
    set(filter, "leftExtension", num(5));
    EXPECT_EQ(number(filter, "leftExtension"), 5);
    // Left was set after right, and right is still 10, so moving one edge does not shift the
    // opposite one.
    EXPECT_EQ(number(filter, "rightExtension"), 10);
    set(filter, "bottomExtension", num(3));
    EXPECT_EQ(number(filter, "topExtension"), 0);
    EXPECT_EQ(number(filter, "bottomExtension"), 3);

    mvmplus::Exception* thrown = thrownBy([&] { set(filter, "topExtension", num(-1)); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassRangeError));
    EXPECT_EQ(errorIdOf(thrown), 2006);
    const ShaderFilter& record = static_cast<ShaderFilterObject*>(BitmapFilterObject::fromAtom(filter))->parameters();
    // Listed as left, right, top, bottom. The top is still 0, so the refused -1 never reached the
    // record.
    EXPECT_EQ((std::vector<int32_t> { record.left, record.right, record.top, record.bottom }),
        (std::vector<int32_t> { 5, 10, 0, 3 }));

    // A display object keeps a copy of the record and reads back a shader filter with its extensions.
    Atom s = sprite();
    set(s, "filters", array({ filter }));
    Atom read = mvmplus::atomObject(get(s, "filters"))->getUintProperty(0);
    ASSERT_TRUE(toplevel->apiClass(Ids::ShaderFilter)->isInstance(read));
    EXPECT_NE(read, filter);
    EXPECT_EQ(number(read, "rightExtension"), 10);
    EXPECT_EQ(number(read, "bottomExtension"), 3);
}

TEST_F(FiltersInScript, AShaderFilterNeedsAShaderWithByteCodeAndItsKernelToPrepare)
{
    Atom filter = construct(Ids::ShaderFilter);
    auto* object = BitmapFilterObject::fromAtom(filter);
    // Nothing to compile.
    EXPECT_EQ(errorIdOf(thrownBy([&] { object->prepare(); })), 2171);
    EXPECT_EQ(errorIdOf(thrownBy([&] { set(filter, "shader", mvmplus::nullObjectAtom); })), 2007);
    mvmplus::Exception* thrown = thrownBy([&] { set(filter, "shader", construct(Ids::Shader)); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), 2171);
    EXPECT_EQ(errorIdOf(thrownBy([&] { construct(Ids::ShaderFilter, { construct(Ids::Shader) }); })), 2171);

    mvmplus::ClassClosure* bytes = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
    // The single entry is the receiver, here the class itself; the argument count of 0 passed with
    // it makes an empty ByteArray.
    Atom argv[1] = { bytes->toAtom() };
    Atom shader = construct(Ids::Shader, { bytes->construct(0, argv) });
    Atom made = construct(Ids::ShaderFilter, { shader });
    // Assignment asks whether the Shader has byte code, not whether the bytes can be used: an
    // empty ByteArray is enough. The failure comes later, in prepare.
    EXPECT_EQ(get(made, "shader"), shader);
    // The byte code is not decoded: no kernel compiles, and the record keeps no compiled shader.
    thrown = thrownBy([&] { BitmapFilterObject::fromAtom(made)->prepare(); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), 2004);
    EXPECT_EQ(static_cast<ShaderFilterObject*>(BitmapFilterObject::fromAtom(made))->parameters().shader(), nullptr);

    // A compiler that yields a kernel: the filter prepares with it and runs it through the interpreter.
    setShaderKernelCompiler([](const void*, int32_t, int32_t) -> std::shared_ptr<const ShaderKernel> {
        test::KernelBuilder builder(7);
        builder.coordinates(0, 0, 1).read(1, 4, 0, 1).write(4).nextGroup();
        return std::make_shared<ShaderKernel>(builder.kernel());
    });
    thrown = thrownBy([&] { BitmapFilterObject::fromAtom(made)->prepare(); });
    // The compiler is set through a free function and is not part of the fixture, so it would stay
    // in place for later tests. It is cleared before the checks, because a failing ASSERT leaves
    // the test at once.
    setShaderKernelCompiler(nullptr);
    EXPECT_EQ(thrown, nullptr);
    const ShaderFilter& record = static_cast<ShaderFilterObject*>(BitmapFilterObject::fromAtom(made))->parameters();
    ASSERT_NE(record.shader(), nullptr);
    EXPECT_NE(record.shader()->kernel, nullptr);
}

// A sprite's filters hold a shader filter whose Shader nothing else holds: made here, out of the
// caller's frame, and answered by a weak reference to the Shader.
class ShaderFilterOnSprite : public FiltersInScript {
protected:
    // Kept out of line so that the Shader's atom lives in this frame alone. Inlined, a leftover
    // copy in the test's own frame could keep the object alive through a collection and hide a
    // missing reference.
    __attribute__((noinline)) tbgc::GCWeakRef* filterWithUnheldShader(Atom s)
    {
        mvmplus::ClassClosure* bytes = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        Atom argv[1] = { bytes->toAtom() };
        Atom shader = construct(Ids::Shader, { bytes->construct(0, argv) });
        Atom filter = construct(Ids::ShaderFilter, { shader });
        set(filter, "rightExtension", num(6));
        set(s, "filters", array({ filter }));
        // A weak reference lets the test ask about the Shader later without itself keeping it
        // alive.
        return core->gc()->getWeakRef(mvmplus::atomObject(shader));
    }
    // Whether the sprite's first filter reads back as a new ShaderFilter showing the Shader.
    __attribute__((noinline)) bool readsBackShader(Atom s, tbgc::GCWeakRef* shader)
    {
        Atom read = mvmplus::atomObject(get(s, "filters"))->getUintProperty(0);
        // The extension of 6 shows that the filter is the one set by the helper, and comparing
        // addresses shows that its Shader is the very same object and not an equal one.
        return toplevel->apiClass(Ids::ShaderFilter)->isInstance(read) && number(read, "rightExtension") == 6
            && mvmplus::atomIsObject(get(read, "shader")) && mvmplus::atomObject(get(read, "shader")) == shader->get();
    }
    // The sprite's filters set to the filters read back from it.
    __attribute__((noinline)) void setFiltersReadBack(Atom s) { set(s, "filters", get(s, "filters")); }
    // Whether the weakly referenced object lives, its address left in no frame of the caller.
    __attribute__((noinline)) static bool alive(tbgc::GCWeakRef* weak) { return weak->get() != nullptr; }
    void collect()
    {
        // Stack words left behind by helpers that have returned could still look like references,
        // so they are wiped before the collector runs.
        tbgc::test::clearStackBelow();
        core->gc()->collect();
        core->gc()->collect();
    }
};

// The display object's copy of the record keeps the Shader alive through collections, the filter
// read back shows it, and the Shader goes once the filters do.
TEST_F(ShaderFilterOnSprite, AReadBackShaderFilterShowsItsShaderWhichLivesAsLongAsTheFilters)
{
    Atom s = sprite();
    tbgc::GCWeakRef* shader = filterWithUnheldShader(s);
    collect();
    // Stops the test if the Shader is gone, since the next check compares against the address the
    // weak reference gives.
    ASSERT_TRUE(alive(shader));
    EXPECT_TRUE(readsBackShader(s, shader));
    // A read-back filter set again carries the Shader on.
    setFiltersReadBack(s);
    collect();
    // The assignment has replaced the sprite's first set of records, so the Shader now survives
    // through the records made from the filter that was read back.
    ASSERT_TRUE(alive(shader));
    EXPECT_TRUE(readsBackShader(s, shader));

    set(s, "filters", array({}));
    collect();
    // Shows that the filters were what held the Shader: with them removed, nothing else keeps it.
    EXPECT_FALSE(alive(shader));
}

// A script sprite on a stage, drawn through its Graphics and painted whole at one pixel a pixel
// (four subpixels a pixel) over white.
class FilteredSpriteFrame : public FiltersInScript {
protected:
    static constexpr int32_t kSize = 32;
    static constexpr int32_t kShift = 2;

    FilteredSpriteFrame()
    {
        player.setRootMovieVersion(10);
        buffer.lockPixels(nullptr, 1);
        stage.mainSurface()->setPixelBuffer(&buffer);
        // The stage is 32 pixels of 20 twips in each direction, mapped onto a 32 by 32 pixel view.
        // The shift of 2 gives the four subpixels per pixel that paint() also passes on.
        stage.updateStageMatrix(SRECT { 0, kSize * 20, 0, kSize * 20 }, SRECT { 0, kSize, 0, kSize }, kShift, 0);
    }
    // The sprites' nodes go before the stage they are on.
    ~FilteredSpriteFrame() override
    {
        for (SpriteObject* made : sprites)
            made->node()->destroy();
        // Emptied because the base destructor walks the same list afterwards and would destroy the
        // nodes again.
        sprites.clear();
        // The buffer is declared after the stage and so is destroyed before it; detaching it keeps
        // the surface from pointing at a buffer that is gone.
        stage.mainSurface()->setPixelBuffer(nullptr);
    }

    // A sprite on the stage with a filled square of whole pixels.
    Atom squareOnStage(uint32_t colour, double x, double y, double side)
    {
        // The sprite is put under the stage's root before anything is drawn. The shape is then
        // filled through the script Graphics object, in whole-pixel coordinates, so its edges fall
        // on pixel borders.
        Atom s = sprite();
        SObject::insertChild(SpriteObject::fromAtom(s)->node(), stage.getRoot(), 0, false);
        Atom g = get(s, "graphics");
        callMethod(g, "beginFill", { num(colour) });
        callMethod(g, "drawRect", { num(x), num(y), num(side), num(side) });
        callMethod(g, "endFill");
        return s;
    }
    void paint()
    {
        // The whole stage is marked and the invalidation pass run before painting. The dirty
        // rectangles this collects are then dropped, since the full area is painted regardless of
        // them.
        stage.invalidateAll();
        DirtyPass::invalidateDisplayList(stage);
        stage.mainSurface()->forgetDirtyRects();
        testing::paintStageArea(stage, buffer, SRECT { 0, kSize, 0, kSize }, 1 << kShift);
    }

    // Declared before the stage, which is given its address, so that it is constructed earlier and
    // destroyed later.
    testing::TestRasterHost rasterHost;
    DisplayList stage { &player, &rasterHost };
    PixelBuffer buffer { kSize, kSize, PixelBuffer::kARGB32 };
};

// A 3x3 box kernel over a red square, pixels beyond the sprite's bitmap transparent: the kernel sums
// straight colour, so each pixel becomes red n x 255 / 9 at alpha n x 255 / 9, n the square's pixels
// around it; computed here and laid over the white stage.
TEST_F(FilteredSpriteFrame, AConvolutionFilterPaintsTheKernelsAverageOfTheSprite)
{
    // The square covers pixels 10 to 17 in both directions, which are the bounds the counting loop
    // below uses.
    Atom s = squareOnStage(0xff0000, 10, 10, 8);
    Atom box = construct(Ids::ConvolutionFilter,
        { num(3), num(3), numberArray({ 1, 1, 1, 1, 1, 1, 1, 1, 1 }), num(9), num(0), mvmplus::falseAtom,
            mvmplus::falseAtom, num(0), num(0) });
    set(s, "filters", array({ box }));
    paint();

    int32_t worst = 0;
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            int32_t n = 0;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                // Each comparison adds 1 or 0, so n runs from 0 far from the square to 9 well
                // inside it.
                for (int32_t dx = -1; dx <= 1; ++dx)
                    n += x + dx >= 10 && x + dx < 18 && y + dy >= 10 && y + dy < 18;
            }
            double alpha = 255.0 * n / 9;
            // Red is n x 255 / 9, weighted by an alpha of the same size, plus the white showing
            // through; green and blue are just that white. At (9, 9), n is 1 and alpha about 28.3,
            // giving 230, 227, 227. On the left edge at (10, 14), n is 6 and alpha 170, giving
            // 198, 85, 85. Inside, n is 9 and the pixel is pure red.
            const int32_t expected[3] = { static_cast<int32_t>(std::lround(alpha * alpha / 255 + 255 - alpha)),
                static_cast<int32_t>(std::lround(255 - alpha)), static_cast<int32_t>(std::lround(255 - alpha)) };
            uint32_t pixel = buffer.pixelAt(x, y);
            for (int32_t c = 0; c < 3; ++c) {
                // Channels 0, 1 and 2 are shifted down by 16, 8 and 0 bits, so they are red, green
                // and blue in the order of the expected values.
                int32_t got = static_cast<int32_t>(pixel >> (16 - 8 * c) & 0xff);
                worst = std::max(worst, std::abs(got - expected[c]));
                EXPECT_NEAR(got, expected[c], 2) << "(" << x << ", " << y << ") channel " << c;
            }
        }
    }
    EXPECT_LE(worst, 2);
    // The filter reached one pixel beyond the square on every side, and no further.
    EXPECT_NE(buffer.pixelAt(9, 9), 0xffffffffu);
    // The 3 by 3 window around (8, 8) ends at 9 and misses the square, so the stage's white must
    // be untouched; the window around (9, 9) just takes in the corner pixel (10, 10).
    EXPECT_EQ(buffer.pixelAt(8, 8), 0xffffffffu);
}

} // namespace
} // namespace tapestry
