/*
 * Checks the helpers that turn native geometry, bitmap, filter, blend mode and number array values
 * into script values and back. Each test sets up a scripted player and, where a class matters,
 * installs it under the global "lumen" object, because the helpers look their classes up there at
 * call time. Results come back through the call info or an out parameter, and many targets are
 * preset to a marker value, so that a call that writes nothing can be told from one that writes a
 * default. The bitmap tests also hand over reference-counted surfaces, which must be released
 * through the script object that wraps them.
 */
#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"
#include "tests/runtime/api/natives/ClassicClassesSupport.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::arguments;
using test::ClassicFixture;
using test::ClassicTestPlayer;
using test::installClass;

// A player whose level 0 is a root clip, the timeline the class variables are read from.
struct LevelFixture {
    // The player and the call info receive addresses of this object's own members, so an instance
    // has to stay where it was built.
    explicit LevelFixture(int32_t version)
        : f(version)
    {
        f.player.levels[0] = &root;
        f.player.roots[&root] = &root;
        info.player = &f.player;
    }
    ClassicFixture f;
    // Only the address stands for the clip; the value is not read.
    int root = 0;
    // Declared after the player, so it is destroyed first and its result value goes while the
    // player still exists.
    NativeCallInfo info;
};

TEST(ClassicValueObjects, GeometryObjectsAreMadeThroughTheirGlobalClasses)
{
    LevelFixture level(8);
    ClassicFixture& f = level.f;
    NativeCallInfo& info = level.info;
    installClass(f.player, "geom", "Rectangle");
    installClass(f.player, "geom", "Matrix");
    installClass(f.player, "geom", "ColorTransform");

    // 15 / 20 is an integer division and gives 0, so all four constructor arguments are expected
    // to be 0.
    makeRectangleObject(&info, 0, 0, 15 / 20, 15 / 20);
    EXPECT_EQ(arguments(f.player, info.result), (std::vector<double> { 0, 0, 0, 0 }));

    // The translation is stored in twentieths of a pixel and handed to script in pixels: 30 / 20 =
    // 1.5 and -10 / 20 = -0.5. The four scale and skew values pass unscaled.
    MATRIX m;
    m.setFloatIdentity();
    m.setA(2);
    m.tx = 30;
    m.ty = -10;
    // Cleared so that the object of the previous call cannot be mistaken for this one's result.
    info.result = ScriptAtom();
    makeMatrixObject(&info, m);
    EXPECT_EQ(arguments(f.player, info.result), (std::vector<double> { 2, 0, 0, 1, 1.5, -0.5 }));

    // Multipliers are fixed point with 256 as one, so 128 arrives as 0.5 and the untouched ones as
    // 1. Offsets arrive unchanged. The arguments are the four multipliers first, then the four
    // offsets.
    ColorTransform c = ColorTransform::identity();
    c.redMultiplier = 128;
    c.redOffset = -255;
    c.alphaOffset = 7;
    c.classify();
    info.result = ScriptAtom();
    makeColorTransformObject(&info, c);
    EXPECT_EQ(arguments(f.player, info.result), (std::vector<double> { 0.5, 1, 1, 1, -255, 0, 0, 7 }));
    // The constructor calls pass their arguments on the operand stack; a value left behind would
    // be taken by whatever pops next.
    EXPECT_EQ(f.player.classic().stack.count(), 0);
}

TEST(ClassicValueObjects, AMissingClassLeavesTheResultAlone)
{
    LevelFixture level(8);
    ClassicFixture& f = level.f;
    NativeCallInfo& info = level.info;
    // Installing a neighbour makes the "geom" package exist, so only the last step of the class
    // path fails.
    installClass(f.player, "geom", "Matrix");
    makeRectangleObject(&info, 1, 2, 3, 4);
    EXPECT_TRUE(info.result.isUndefined());

    // A class path naming a number is no class either.
    ScriptObject* geom
        = objectOf(f.player.member(objectOf(f.player.member(getGlobalObject(f.player, true), "lumen")), "geom"));
    SetMemberByName(geom, "Rectangle", f.player.integer(5), 0);
    // A preset of true shows that the result is left untouched; starting from undefined could not
    // tell that from a write of undefined.
    info.result.setBoolean(true);
    makeRectangleObject(&info, 1, 2, 3, 4);
    EXPECT_EQ(info.result.bits(), ScriptAtom::kTrue);
    EXPECT_EQ(f.player.classic().stack.count(), 0);
}

TEST(ClassicValueObjects, ValuesNameDisplayObjectsByReferenceOrPath)
{
    LevelFixture level(8);
    ClassicTestPlayer& player = level.f.player;
    int a = 0;
    // The clip is registered by hand as the root's child "a", with its parent and root links, so
    // that the relative path "a" resolves from level 0.
    player.children.push_back({ { &level.root, "a" }, &a });
    player.parents[&a] = &level.root;
    player.roots[&a] = &level.root;

    ScriptAtom reference;
    reference.setMovieClip(&a, player);
    EXPECT_EQ(displayObjectOfAtom(&level.info, reference), &a);
    EXPECT_EQ(displayObjectOfAtom(&level.info, stringAtom(player, "a")), &a);
    EXPECT_EQ(displayObjectOfAtom(&level.info, stringAtom(player, "nowhere")), nullptr);
    EXPECT_EQ(displayObjectOfAtom(&level.info, player.integer(1)), nullptr);
    EXPECT_EQ(displayObjectOfAtom(&level.info, objectAtom(player.object())), nullptr);

    // The conversion works in place and has three outcomes: a path that resolves becomes a clip
    // reference, a string that resolves to nothing becomes null, and a value that is no string
    // keeps its value.
    ScriptAtom slots[] = { stringAtom(player, "a"), stringAtom(player, "nowhere"), player.integer(7) };
    for (ScriptAtom& slot : slots)
        clipReferenceOfPath(&level.info, &slot);
    EXPECT_EQ(slots[0].kind(), ScriptAtom::kMovieClip);
    EXPECT_EQ(slots[0].toScriptThread(), &a);
    EXPECT_EQ(slots[1].bits(), ScriptAtom::kNull);
    EXPECT_EQ(toInt32(player, slots[2]), 7);

    // A clip the running script may not reach is not found by its path.
    player.refused = clipPeerOf(player, &a, true);
    // The same path found the clip above, so the refusal alone makes the difference.
    EXPECT_EQ(displayObjectOfAtom(&level.info, stringAtom(player, "a")), nullptr);
}

// Surfaces of plain pixel buffers, their bytes counted.
struct CountingHost final : BitmapDataHost {
    bool isValidBitmapSize(int32_t width, int32_t height) override { return width <= 8191 && height <= 8191; }
    std::unique_ptr<PixelBuffer> createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t) override
    {
        return std::make_unique<PixelBuffer>(width, height, format, false);
    }
    // Deltas are signed, so the running sum returns to 0 once everything charged for a surface has
    // been given back.
    void accountBytes(int64_t delta) override { accounted += delta; }
    int64_t accounted = 0;
};

TEST(ClassicValueObjects, BitmapSurfacesAreWrappedAsObjectsOfTheGlobalClass)
{
    LevelFixture level(8);
    ClassicTestPlayer& player = level.f.player;
    CountingHost host;
    // There is no matching delete: the surface is reference counted, and the last reference is
    // dropped through the wrapping object below.
    auto* surface = new BitmapDataSurface(&host, 4, 4, true, 0, false);
    surface->setAttached(true);
    // Makes the later check for 0 meaningful, since a surface that never charged any bytes would
    // pass it too.
    ASSERT_GT(host.accounted, 0);

    ScriptAtom out;
    wrapBitmapData(&out, &level.info, surface);
    EXPECT_TRUE(out.isUndefined()) << "no lumen.display.BitmapData yet";

    installClass(player, "display", "BitmapData");
    ScriptObject* display
        = objectOf(player.member(objectOf(player.member(getGlobalObject(player, true), "lumen")), "display"));
    ScriptObject* constructor = objectOf(player.member(display, "BitmapData"));
    // The failed attempt above must not have consumed the surface, because the same pointer is
    // wrapped here.
    wrapBitmapData(&out, &level.info, surface);
    ScriptObject* object = objectOf(out);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->kind(), 27);
    // The object refers to the surface itself, not to a copy of its pixels.
    EXPECT_EQ(object->auxData().nativeData, surface);
    EXPECT_EQ(objectOf(player.member(object, "constructor")), constructor);
    EXPECT_EQ(object->protoLink(), objectOf(player.member(constructor, "prototype")));

    // The release settles the surface's bytes and drops the object's reference (the last one here).
    releaseBitmapDataSurface(object, surface);
    EXPECT_EQ(host.accounted, 0);
    // The surface may be gone after the release, so the object's pointer is cleared before
    // anything can follow it. The call after it shows that releasing with no surface is accepted.
    object->setNativeData(nullptr);
    releaseBitmapDataSurface(object, nullptr);
}

TEST(ClassicValueObjects, BitmapOperationArgumentsAreReadInOrder)
{
    LevelFixture level(8);
    ClassicTestPlayer& player = level.f.player;
    installClass(player, "display", "BitmapData");
    CountingHost host;
    auto* pixels = new BitmapDataSurface(&host, 4, 4, true, 0, false);
    // Built from the host alone, this surface has no image. It can be wrapped like the other, but
    // gives -3 as an operation's argument.
    auto* empty = new BitmapDataSurface(&host);
    ScriptAtom withPixels;
    ScriptAtom withoutImage;
    wrapBitmapData(&withPixels, &level.info, pixels);
    wrapBitmapData(&withoutImage, &level.info, empty);

    // Builds plain objects, not instances of the geometry classes: the reader goes by member
    // names.
    auto object = [&](std::vector<std::pair<const char*, double>> members) {
        ScriptObject* made = player.object();
        for (auto& [name, value] : members) {
            ScriptAtom atom;
            atom.setNumber(player, value);
            SetMemberByName(made, name, atom, 0);
        }
        return objectAtom(made);
    };
    // Position and size are each cut to whole numbers before they are added: 0.5 becomes 0 and
    // 10.9 becomes 10, so xmax is 10. Adding first would give 11.4 and so 11. Vertically, 1 + 2
    // gives a ymax of 3.
    ScriptAtom rectangle = object({ { "x", 0.5 }, { "y", 1 }, { "width", 10.9 }, { "height", 2 } });
    ScriptAtom point = object({ { "x", 3 }, { "y", -4 } });
    struct Case {
        std::vector<ScriptAtom> args;
        int32_t result;
    };
    // The first argument that fails decides the code: -2 for a missing or wrong bitmap, -3 for a
    // bitmap without an image, -4 for a missing or wrong rectangle. The point is optional, and one
    // that is no object counts as absent.
    const Case cases[] = {
        { {}, -2 },
        { { player.integer(1), rectangle }, -2 },
        { { withoutImage, rectangle }, -3 },
        { { withPixels }, -4 },
        { { withPixels, player.integer(2) }, -4 },
        { { withPixels, rectangle }, 0 },
        { { withPixels, rectangle, player.integer(5) }, 0 },
        { { withPixels, rectangle, point }, 0 },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The call info holds a raw pointer into this copy, so the copy has to live through the
        // call and the pointer is set again in each round.
        std::vector<ScriptAtom> args = cases[i].args;
        level.info.argc = static_cast<int32_t>(args.size());
        level.info.args = args.data();
        BitmapDataSurface* surface = nullptr;
        SRECT rect {};
        // Starts at 9, 9 so that the expected 0, 0 of a missing point must have been written by
        // the call. Only the last case, index 7, supplies a real point.
        SPOINT at { 9, 9 };
        EXPECT_EQ(readBitmapOperationArgs(&level.info, &surface, &rect, &at), cases[i].result) << i;
        if (cases[i].result != 0)
            continue;
        EXPECT_EQ(surface, pixels);
        EXPECT_EQ(rect.xmin, 0);
        EXPECT_EQ(rect.xmax, 10);
        EXPECT_EQ(rect.ymin, 1);
        EXPECT_EQ(rect.ymax, 3);
        EXPECT_EQ(at.x, i == 7 ? 3 : 0) << i;
        EXPECT_EQ(at.y, i == 7 ? -4 : 0) << i;
    }
    releaseBitmapDataSurface(objectOf(withPixels), pixels);
    releaseBitmapDataSurface(objectOf(withoutImage), empty);
    objectOf(withPixels)->setNativeData(nullptr);
    objectOf(withoutImage)->setNativeData(nullptr);
}

TEST(ClassicValueObjects, FiltersReadBackAreCopiesOfTheGlobalClass)
{
    LevelFixture level(8);
    ClassicTestPlayer& player = level.f.player;
    BlurFilter blur;
    ScriptAtom out;
    filterScriptObject(blur, player, &out);
    ASSERT_NE(objectOf(out), nullptr);
    EXPECT_EQ(objectOf(out)->kind(), 0) << "no lumen.filters.BlurFilter: a plain object";
    EXPECT_EQ(objectOf(out)->auxData().nativeData, nullptr);

    installClass(player, "filters", "BlurFilter");
    ScriptObject* filters
        = objectOf(player.member(objectOf(player.member(getGlobalObject(player, true), "lumen")), "filters"));
    ScriptObject* constructor = objectOf(player.member(filters, "BlurFilter"));
    filterScriptObject(blur, player, &out);
    ScriptObject* object = objectOf(out);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->kind(), 29);
    EXPECT_EQ(objectOf(player.member(object, "constructor")), constructor);
    EXPECT_EQ(object->protoLink(), objectOf(player.member(constructor, "prototype")));
    // The cast relies on the kind checked above, as the native data pointer itself carries no
    // type.
    auto* data = static_cast<ClassicFilterData*>(object->auxData().nativeData);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->filter(), nullptr);
    // A different address with equal content proves a copy, so the object does not depend on the
    // lifetime of the local filter.
    EXPECT_NE(data->filter(), &blur);
    EXPECT_TRUE(data->filter()->equals(blur));
}

TEST(ClassicValueObjects, BlendModesByNumberAndByName)
{
    ClassicFixture f;
    struct Case {
        ScriptAtom value;
        bool accepted;
        int32_t code;
    };
    // 259 is 256 + 3 and is accepted as mode 3, whereas 16 is refused.
    ScriptAtom number259;
    number259.setNumber(f.player, 259.0);
    // Undefined and null select mode 1. Numbers are accepted from 1 to 15, so 0 is refused as a
    // number although the name "opaque" yields it. Names are case sensitive, and booleans and
    // objects are refused.
    const Case cases[] = {
        { ScriptAtom(), true, 1 },
        { ScriptAtom::fromBits(ScriptAtom::kNull), true, 1 },
        { f.player.integer(3), true, 3 },
        { number259, true, 3 },
        { f.player.integer(15), true, 15 },
        { f.player.integer(0), false, -1 },
        { f.player.integer(16), false, -1 },
        { stringAtom(f.player, "opaque"), true, 0 },
        { f.player.nameAtom("hardlight"), true, 14 },
        { stringAtom(f.player, "Multiply"), false, -1 },
        { ScriptAtom::fromBits(ScriptAtom::kTrue), false, -1 },
        { objectAtom(f.player.object()), false, -1 },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The preset of -1 is also what refused cases expect: a refusal must leave the output
        // alone.
        int32_t code = -1;
        EXPECT_EQ(blendModeFromAtom(f.player, cases[i].value, &code), cases[i].accepted) << i;
        EXPECT_EQ(code, cases[i].code) << i;
    }
    EXPECT_STREQ(blendModeName(3), "multiply");
    EXPECT_STREQ(blendModeName(14), "hardlight");
    // Mode 15 is accepted as a number but has no name, so callers of the name lookup must be ready
    // for null.
    EXPECT_EQ(blendModeName(15), nullptr);
    EXPECT_EQ(blendModeName(-1), nullptr);
}

TEST(ClassicValueObjects, MatrixObjectsComeBackInThePlayersForm)
{
    // The version decides the form of the result: fixed point for 6, floating point for 8. The
    // values read are the same in both.
    for (int32_t version : { 6, 8 }) {
        ClassicFixture f(version);
        ScriptObject* object = f.player.object();
        ScriptAtom half;
        half.setNumber(f.player, 0.5);
        SetMemberByName(object, "a", half, 0);
        SetMemberByName(object, "b", f.player.integer(0), 0);
        SetMemberByName(object, "c", f.player.integer(0), 0);
        SetMemberByName(object, "d", f.player.integer(2), 0);
        SetMemberByName(object, "tx", half, 0);
        SetMemberByName(object, "ty", f.player.integer(-3), 0);
        MATRIX m;
        m.setFixedIdentity();
        // The matrix starts in fixed form with a marker translation, so both the switch of form at
        // version 8 and the overwriting of tx are visible. Pixels are scaled by 20: 0.5 gives 10
        // and -3 gives -60.
        m.tx = 99;
        ASSERT_TRUE(matrixObjectToNative(f.player, objectAtom(object), &m)) << version;
        EXPECT_EQ(m.isFloatForm(), version >= 8);
        EXPECT_EQ(m.getA(), 0.5);
        EXPECT_EQ(m.getD(), 2);
        EXPECT_EQ(m.tx, 10);
        EXPECT_EQ(m.ty, -60);
        // A value that is no object is refused, and the matrix keeps what the previous call
        // stored.
        EXPECT_FALSE(matrixObjectToNative(f.player, f.player.integer(1), &m));
        EXPECT_EQ(m.tx, 10);
    }
}

TEST(ClassicValueObjects, NumberArraysRoundTrip)
{
    ClassicFixture f;
    // These values are exact in binary, so they survive the trip through script numbers and
    // compare equal without a tolerance.
    const float values[] = { 1.5f, -2.0f, 0.25f };
    ScriptAtom array;
    makeNumberArray(&array, f.player, values, 3);
    ASSERT_NE(objectOf(array), nullptr);
    EXPECT_EQ(objectOf(array)->getLength(), 3);

    // The buffer is longer than the array: the three elements are copied and the two remaining
    // places are set to 0 instead of keeping their 9.
    float read[5] = { 9, 9, 9, 9, 9 };
    readNumberArray(f.player, array, read, 5);
    EXPECT_EQ(std::vector<float>(read, read + 5), (std::vector<float> { 1.5f, -2.0f, 0.25f, 0, 0 }));

    float untouched[2] = { 9, 9 };
    // A value that is no array leaves the buffer as it was, unlike a short array, whose missing
    // elements are zeroed.
    readNumberArray(f.player, f.player.integer(4), untouched, 2);
    EXPECT_EQ(untouched[0], 9);

    pushNumber(f.player, 2.5);
    EXPECT_EQ(scriptAtomToNumber(f.player, f.player.classic().stack.pop()), 2.5);
}

} // namespace
} // namespace tapestry
