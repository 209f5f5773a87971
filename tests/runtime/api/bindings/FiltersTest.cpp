// The filter classes in script: the constructors' defaults and setter order, the clamps of the
// natives, clone, and a display object's filters kept as copies of the filters' records.

#include "generated/api/ApiLibrary/Ids/BevelFilter.h"
#include "generated/api/ApiLibrary/Ids/BlurFilter.h"
#include "generated/api/ApiLibrary/Ids/ColorMatrixFilter.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/GlowFilter.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "runtime/api/natives/FilterObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

class FiltersInScript : public test::PlayerCoreTest {
protected:
    ~FiltersInScript() override
    {
        for (SpriteObject* made : sprites)
            made->node()->destroy();
    }
    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    Atom array(const std::vector<Atom>& values)
    {
        mvmplus::ArrayObject* made = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0);
        for (Atom v : values)
            made->setUintProperty(made->getLength(), v);
        return made->toAtom();
    }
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
    EXPECT_EQ(mvmplus::atomToNumber(mvmplus::atomObject(get(identity, "matrix"))->getUintProperty(0)), 1);
}

TEST_F(FiltersInScript, SettersClampTheirValues)
{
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
        EXPECT_NEAR(number(filter, c.name), c.reads, 1e-9) << c.name << " = " << c.value;
    }
    Atom shadow = construct(Ids::DropShadowFilter);
    set(shadow, "angle", num(405));
    EXPECT_NEAR(number(shadow, "angle"), 45, 1e-6);
    // The colour keeps the alpha, the alpha keeps the colour.
    set(shadow, "alpha", num(0.5));
    set(shadow, "color", num(0xff00ff));
    EXPECT_NEAR(number(shadow, "alpha"), 127.0 / 255, 1e-9);

    Atom bevel = construct(Ids::BevelFilter);
    for (const char* type : { "outer", "inner", "sideways" })
        set(bevel, "type", stringAtom(type));
    EXPECT_EQ(text(get(bevel, "type")), "full");
    EXPECT_EQ(errorIdOf(thrownBy([&] { set(bevel, "type", mvmplus::nullStringAtom); })), 2007);
    EXPECT_EQ(text(get(bevel, "type")), "full");
}

TEST_F(FiltersInScript, CloneMakesAnEqualIndependentFilter)
{
    Atom shadow = construct(Ids::DropShadowFilter);
    set(shadow, "distance", num(9));
    set(shadow, "quality", num(3));
    set(shadow, "hideObject", mvmplus::trueAtom);
    set(shadow, "strength", num(1.5));
    Atom copy = callMethod(shadow, "clone");
    ASSERT_NE(copy, shadow);
    for (const char* name : { "distance", "angle", "color", "alpha", "blurX", "blurY", "strength", "quality" })
        EXPECT_EQ(number(copy, name), number(shadow, name)) << name;
    EXPECT_TRUE(mvmplus::atomToBoolean(get(copy, "hideObject")));
    set(copy, "distance", num(1));
    EXPECT_EQ(number(shadow, "distance"), 9);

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
    EXPECT_NE(read, blur);
    EXPECT_EQ(number(read, "blurX"), 8);
    EXPECT_EQ(number(read, "blurY"), 2);

    // The node keeps a copy: changing the filter object afterwards changes nothing.
    set(s, "filters", array({ blur, construct(Ids::GlowFilter) }));
    set(blur, "blurX", num(1));
    Atom again = get(s, "filters");
    ASSERT_EQ(mvmplus::atomObject(again)->getLength(), 2u);
    EXPECT_EQ(number(mvmplus::atomObject(again)->getUintProperty(0), "blurX"), 8);
    EXPECT_EQ(number(mvmplus::atomObject(again)->getUintProperty(1), "color"), 16711680);
}

} // namespace
} // namespace tapestry
