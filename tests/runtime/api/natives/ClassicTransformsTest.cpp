// The older model's ColorTransform and Transform classes through their native function objects: the
// colour transform's construction, properties, combined colour and concat; the Transform's live
// view of one clip on a stage (matrix, colour transform, their concatenated forms, pixel bounds),
// what its writes mark, and a clip that went away.

#include "runtime/api/natives/ClassicTransforms.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "tests/runtime/api/natives/ClassicClassesSupport.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/runtime/display/DisplayStageFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace {

using test::arguments;
using test::installClass;
using test::NativeCallHarness;

constexpr uint32_t kColorTransformClass = 1105;
constexpr uint32_t kTransformClass = 1106;
// The class behind the older colour object, which reaches its clip through a path in "target".
// ClipColourTest exercises it.
constexpr uint32_t kClipColourClass = 700;
// The read methods of the eight values, in the block's order (red, green, blue, alpha; multiplier
// then offset); the write of each is the next method.
constexpr int32_t kRedMultiplier = 103;
// Multipliers have the reads 101 to 107 and offsets 109 to 115, both beginning with alpha, so an
// offset's read lies 8 above its multiplier's: red has 103 and 111.
constexpr int32_t kRedOffset = 111;
constexpr int32_t kGreenMultiplier = 105;
constexpr int32_t kGreenOffset = 113;
constexpr int32_t kBlueMultiplier = 107;
constexpr int32_t kBlueOffset = 115;
constexpr int32_t kAlphaMultiplier = 101;
constexpr int32_t kAlphaOffset = 109;
// This order defines the indices used in the tests. Red, green, blue and alpha have their
// multipliers at 0, 2, 4 and 6, and their offsets one higher.
constexpr int32_t kValueReads[] = { kRedMultiplier, kRedOffset, kGreenMultiplier, kGreenOffset, kBlueMultiplier,
    kBlueOffset, kAlphaMultiplier, kAlphaOffset };
// Reads the combined colour. Its write is 118, by the same rule of read plus one.
constexpr int32_t kColour = 117;

// Serves as the valueOf of a plain object, to show that an object argument is converted to a
// number.
void quarterValueOf(NativeCallInfo* info) { info->result.assignNumber(*info->player, 0.25); }

// Clips of a version-10 movie on a stage of 100 x 100 pixels whose level 0 is the root clip, with
// lumen.geom.Matrix and Rectangle recording their arguments and lumen.geom.ColorTransform being
// class 1105 itself.
class ClassicTransformsTest : public test::DisplayStageFixture {
protected:
    // The routines are registered first, since the last step makes a function object of class
    // 1105. The root clip is entered as level 0 and as its own root, which lets scripts and paths
    // starting at _level0 find it.
    ClassicTransformsTest()
    {
        classic.displayRoutines[kColorTransformClass] = &colorTransformClassRoutine;
        classic.displayRoutines[kTransformClass] = &transformClassRoutine;
        classic.displayRoutines[kClipColourClass] = &clipColorClassRoutine;
        root = clip(stage.getRoot());
        classic.levels[0] = root;
        classic.roots[root] = root;
        installClass(classic, "geom", "Matrix");
        installClass(classic, "geom", "Rectangle");
        ScriptObject* geom = objectOf(classic.member(objectOf(classic.member(global(), "lumen")), "geom"));
        // The real class is installed here, so an object returned by a Transform read can be
        // passed straight to values().
        SetMemberByName(geom, "ColorTransform", objectAtom(harness.function(kColorTransformClass, 0)), 0);
    }

    ScriptObject* global() { return getGlobalObject(classic, true); }
    // The position is in twips, 20 to a pixel, so 200 places the clip at 10 pixels. Without a
    // movie argument the clip belongs to the version 10 movie.
    SObject* clip(SObject* parent, int32_t tx = 0, ScriptPlayer* of = nullptr)
    {
        SObject* made = place(sprite, parent, tx);
        made->setMovie(of ? of : &movie);
        return made;
    }
    ScriptAtom num(double value)
    {
        ScriptAtom atom;
        atom.setNumber(classic, value);
        return atom;
    }
    double numberOf(ScriptAtom value) { return scriptAtomToNumber(classic, value); }
    ScriptAtom reference(SObject* node)
    {
        ScriptAtom atom;
        atom.setMovieClip(node, classic);
        return atom;
    }

    // A ColorTransform constructed with the arguments.
    ScriptObject* colour(const std::vector<ScriptAtom>& args)
    {
        ScriptObject* self = classic.object();
        harness.construct(kColorTransformClass, 0, args, self);
        return self;
    }
    // Callers spell out the vector type, because an empty brace list would fit both overloads.
    ScriptObject* colour(const std::vector<double>& values)
    {
        std::vector<ScriptAtom> args;
        for (double v : values)
            args.push_back(num(v));
        return colour(args);
    }
    // The eight values in the block's order.
    std::vector<double> values(ScriptObject* transform)
    {
        std::vector<double> out;
        for (int32_t method : kValueReads)
            out.push_back(numberOf(harness.call(kColorTransformClass, method, transform)));
        return out;
    }
    void write(uint32_t cls, ScriptObject* self, int32_t method, ScriptAtom value)
    {
        harness.call(cls, method, self, { value });
    }

    ScriptObject* transformOf(SObject* node)
    {
        // The result is only a Transform if the construction was accepted, so tests that depend on
        // it check the kind.
        ScriptObject* self = classic.object();
        harness.construct(kTransformClass, 0, { reference(node) }, self);
        return self;
    }
    ScriptAtom read(ScriptObject* transform, int32_t method)
    {
        return harness.call(kTransformClass, method, transform);
    }

    test::ClassicTestPlayer classic { fixture.gc, 10 };
    NativeCallHarness harness { classic };
    ScriptPlayer movie { 10, false };
    // Clips of this movie show the rules for version 8 content, while the calling player stays at
    // version 10.
    ScriptPlayer movie8 { 8, false };
    SCharacter* sprite = character(SCharacter::kSprite);
    SObject* root = nullptr;
};

const std::vector<double> kIdentity = { 1, 0, 1, 0, 1, 0, 1, 0 };

TEST_F(ClassicTransformsTest, ConstructionTakesEightNumbersOrACopyAndElseStaysTheIdentity)
{
    // Arguments in the constructor's order: multipliers red, green, blue, alpha, then the offsets.
    const std::vector<double> eight = { 0.1, 0.2, 0.3, 0.4, 5, 6, 7, 8 };
    // The constructor takes four multipliers and then four offsets, while the block pairs them by
    // channel. Red's 0.1 and 5 are arguments 0 and 4 but values 0 and 1.
    const std::vector<double> inBlock = { 0.1, 5, 0.2, 6, 0.3, 7, 0.4, 8 };
    std::vector<double> nine = eight;
    nine.push_back(99);
    struct Case {
        const char* what;
        std::vector<double> args;
        std::vector<double> expected;
    };
    // Seven numbers are not used in part: the result is the full identity. A ninth number is
    // ignored.
    for (const Case& c : { Case { "none", {}, kIdentity }, Case { "seven", { 0.1, 0.2, 0.3, 0.4, 5, 6, 7 }, kIdentity },
             Case { "eight", eight, inBlock }, Case { "nine", nine, inBlock },
             Case { "one number", { 3 }, kIdentity } }) {
        ScriptObject* made = colour(c.args);
        // The object becomes a ColorTransform even when its arguments are unusable, and only the
        // values fall back to the identity.
        EXPECT_EQ(made->kind(), ScriptObject::kColorTransform) << c.what;
        EXPECT_EQ(values(made), c.expected) << c.what;
    }

    ScriptObject* source = colour(eight);
    EXPECT_EQ(values(colour(std::vector<ScriptAtom> { objectAtom(source) })), inBlock) << "a copy";
    // Index 1 is the red offset, which was 5. A copy made after this write shows 50, so copying
    // takes the source's current values.
    write(kColorTransformClass, source, kRedOffset + 1, num(50));
    EXPECT_EQ(values(colour(std::vector<ScriptAtom> { objectAtom(source) }))[1], 50) << "copied when made";

    // Only a construction of a plain object makes one; a ColorTransform is not made again.
    ScriptObject* plain = classic.object();
    // The routine is called without being constructed, so eight valid numbers still leave a plain
    // object.
    harness.call(kColorTransformClass, 0, plain, { num(1), num(1), num(1), num(1), num(1), num(1), num(1), num(1) });
    EXPECT_EQ(plain->kind(), ScriptObject::kPlainObject);
    harness.construct(
        kColorTransformClass, 0, { num(2), num(2), num(2), num(2), num(2), num(2), num(2), num(2) }, source);
    // source already was a ColorTransform, so constructing on it again with twos changes nothing
    // and red stays 0.1.
    EXPECT_EQ(values(source)[0], 0.1);
    EXPECT_TRUE(harness.call(kColorTransformClass, kRedMultiplier, plain).isUndefined()) << "not a ColorTransform";
}

TEST_F(ClassicTransformsTest, EachPropertyReadsAndWritesItsOwnValue)
{
    // Writes method + 1 of each value in turn; every other value stays.
    for (size_t i = 0; i < std::size(kValueReads); ++i) {
        // A fresh identity for each property, so a write that reached a neighbouring value would
        // show in the comparison.
        ScriptObject* made = colour(std::vector<double> {});
        // The negative fraction is stored as given in all eight values. This class neither clamps
        // nor rounds; the conversion comes only when a clip takes the transform.
        write(kColorTransformClass, made, kValueReads[i] + 1, num(-3.5));
        std::vector<double> expected = kIdentity;
        expected[i] = -3.5;
        EXPECT_EQ(values(made), expected) << "method " << kValueReads[i] + 1;
        harness.call(kColorTransformClass, kValueReads[i] + 1, made);
        EXPECT_EQ(values(made), expected) << "a write without an argument does nothing";
    }
    ScriptObject* made = colour(std::vector<double> {});
    ScriptObject* quarter = classic.object();
    addNativeFunction(classic, quarter, "valueOf", &quarterValueOf, 0);
    write(kColorTransformClass, made, kAlphaMultiplier + 1, objectAtom(quarter));
    EXPECT_EQ(values(made)[6], 0.25) << "an object argument is read as its number";
    // Numbers just outside the used ranges: 2 follows concat, 100 precedes the first read and 119
    // follows the colour's write. An argument is passed so that a stray write would be caught by
    // the check after the loop.
    for (int32_t method : { 2, 100, 119, 200 })
        EXPECT_TRUE(harness.call(kColorTransformClass, method, made, { num(1) }).isUndefined()) << method;
    EXPECT_EQ(values(made), (std::vector<double> { 1, 0, 1, 0, 1, 0, 0.25, 0 }));
}

TEST_F(ClassicTransformsTest, TheColourSetsOffsetsAndClearsMultipliersAndReadsTheOffsetsUnmasked)
{
    ScriptObject* made = colour(std::vector<double> { 0.5, 0.5, 0.5, 0.5, 1, 2, 3, 4 });
    write(kColorTransformClass, made, kColour + 1, num(0x336699));
    // The colour is split into bytes for the offsets and its three multipliers become 0, so the
    // clip's own red, green and blue no longer count. Alpha keeps both 0.5 and 4.
    EXPECT_EQ(values(made), (std::vector<double> { 0, 0x33, 0, 0x66, 0, 0x99, 0.5, 4 })) << "alpha stays";
    EXPECT_EQ(numberOf(harness.call(kColorTransformClass, kColour, made)), 0x336699);

    write(kColorTransformClass, made, kColour + 1, num(-1));
    // -1 has all bits set, so each channel receives 255 and not a negative offset.
    EXPECT_EQ(values(made), (std::vector<double> { 0, 255, 0, 255, 0, 255, 0.5, 4 })) << "each byte masked";

    struct Case {
        double red, green, blue, colour;
    };
    // Offsets are cut to integers, shifted and joined by OR without masking. Green 0x34.8 counts
    // as 0x34, and blue 0x1ff spills into green's bits. With green 1 and blue -1 the result is -1,
    // since 0x100 OR -1 is -1 where a sum would give 255.
    for (const Case& c : { Case { 300, 0x66, 0x99, (300 << 16) + 0x6699 }, Case { 0x12, 0x34.8p0, 0x56, 0x123456 },
             Case { 0, 0, 0x1ff, 0x1ff }, Case { 0, 1, -1, -1 } }) {
        // The offsets go in through their own setters, because the colour's setter masks each byte
        // and could not produce these values.
        write(kColorTransformClass, made, kRedOffset + 1, num(c.red));
        write(kColorTransformClass, made, kGreenOffset + 1, num(c.green));
        write(kColorTransformClass, made, kBlueOffset + 1, num(c.blue));
        EXPECT_EQ(numberOf(harness.call(kColorTransformClass, kColour, made)), c.colour) << c.red << " " << c.blue;
    }
}

TEST_F(ClassicTransformsTest, ConcatAppliesTheSecondTransformUnderTheFirst)
{
    // (red 0.5, 10), (green 1, 0), (blue 2, 1), (alpha 0.25, -8) after (2, 4), (3, 5), (0, 7), (4, 2).
    ScriptObject* first = colour(std::vector<double> { 0.5, 1, 2, 0.25, 10, 0, 1, -8 });
    ScriptObject* second = colour(std::vector<double> { 2, 3, 0, 4, 4, 5, 7, 2 });
    harness.call(kColorTransformClass, 1, first, { objectAtom(second) });
    // Multipliers are multiplied, and the second's offset is scaled by the first's multiplier
    // before it is added. Red gives 0.5 * 2 = 1 and 10 + 0.5 * 4 = 12; alpha gives 0.25 * 4 = 1
    // and -8 + 0.25 * 2 = -7.5.
    EXPECT_EQ(values(first), (std::vector<double> { 1.0, 12, 3, 5, 0, 15, 1, -7.5 }));
    EXPECT_EQ(values(second), (std::vector<double> { 2, 4, 3, 5, 0, 7, 4, 2 })) << "the second stays";

    // A plain object, a number and undefined are all passed over, and the result of the first
    // concat stays.
    for (ScriptAtom other : { objectAtom(classic.object()), num(2), ScriptAtom() }) {
        harness.call(kColorTransformClass, 1, first, { other });
        EXPECT_EQ(values(first), (std::vector<double> { 1.0, 12, 3, 5, 0, 15, 1, -7.5 }));
    }
}

TEST_F(ClassicTransformsTest, TheMatrixIsTheClipsLiveMatrixAndItsWriteMarksTheClip)
{
    SObject* a = clip(root, 200);
    ScriptObject* transform = transformOf(a);
    EXPECT_EQ(transform->kind(), 38);
    // The arguments come in the order a, b, c, d, tx, ty, with the clip's 200 twips given as 10
    // pixels.
    EXPECT_EQ(arguments(classic, read(transform, 101)), (std::vector<double> { 1, 0, 0, 1, 10, 0 }));

    ScriptObject* matrix = classic.object();
    const char* const names[] = { "a", "b", "c", "d", "tx", "ty" };
    const double given[] = { 2, 0.5, -0.5, 3, 12.57, -4 };
    for (int32_t i = 0; i < 6; ++i)
        SetMemberByName(matrix, names[i], num(given[i]), 0);
    // Placing a clip may already have set these flags, so they are cleared to make sure that the
    // write below is what sets them.
    a->clearFlags(SObject::kNeedsRedraw | SObject::kScriptControlled);
    write(kTransformClass, transform, 102, objectAtom(matrix));
    EXPECT_TRUE(a->matrix().isFloatForm()) << "version 10 keeps floats";
    // 12.57 pixels are 251.4 twips, stored as 251. That is why the read below gives 12.55 and not
    // 12.57.
    EXPECT_EQ(a->matrix().tx, 251) << "pixels to twips, truncated";
    EXPECT_EQ(a->matrix().ty, -80);
    EXPECT_EQ(a->matrix().getD(), 3);
    EXPECT_TRUE(a->flags() & SObject::kNeedsRedraw);
    EXPECT_TRUE(a->flags() & SObject::kScriptControlled);
    EXPECT_EQ(arguments(classic, read(transform, 101)), (std::vector<double> { 2, 0.5, -0.5, 3, 12.55, -4 }));
    // Read again, it is the clip's matrix as it is now.
    a->matrix().tx = 40;
    // Index 4 is tx, and 40 twips are 2 pixels. The change went directly to the node, so the
    // Transform must read the clip anew and keep no copy.
    EXPECT_EQ(arguments(classic, read(transform, 101))[4], 2);

    // The deciding version is that of the clip's movie, not that of the player running the script.
    SObject* old = clip(root, 0, &movie8);
    ScriptObject* oldTransform = transformOf(old);
    old->clearFlags(SObject::kNeedsRedraw | SObject::kScriptControlled);
    write(kTransformClass, oldTransform, 102, objectAtom(matrix));
    EXPECT_EQ(old->matrix().tx, 251);
    EXPECT_TRUE(old->flags() & SObject::kNeedsRedraw);
    EXPECT_FALSE(old->flags() & SObject::kScriptControlled) << "version 8 content is not marked";

    // Unusable matrices change nothing.
    SetMemberByName(matrix, "tx", num(1), 0);
    // With only "a" present the matrix is incomplete, and the whole write is dropped; "a" is not
    // applied alone.
    ScriptObject* partial = classic.object();
    SetMemberByName(partial, "a", num(5), 0);
    for (ScriptAtom unusable : { objectAtom(partial), num(3), ScriptAtom() }) {
        write(kTransformClass, transform, 102, unusable);
        EXPECT_EQ(a->matrix().tx, 40);
    }
}

TEST_F(ClassicTransformsTest, TheColourTransformRoundTripsThroughTheDisplayForm)
{
    SObject* a = clip(root);
    ScriptObject* transform = transformOf(a);
    ScriptObject* read105 = objectOf(read(transform, 105));
    ASSERT_NE(read105, nullptr);
    EXPECT_EQ(values(read105), kIdentity) << "a ColorTransform of the clip's record";

    // Multipliers 0.5 (128 in 8.8) and 1.999 (511), offsets truncated.
    ScriptObject* tint = colour(std::vector<double> { 0.5, 1.999, 1, 0.5, 40.9, -20, 0, 255 });
    a->clearFlags(SObject::kNeedsRedraw | SObject::kScriptControlled);
    write(kTransformClass, transform, 106, objectAtom(tint));
    const ColorTransform& stored = a->colorTransform();
    EXPECT_EQ(stored.redMultiplier, 128);
    EXPECT_EQ(stored.greenMultiplier, 511);
    EXPECT_EQ(stored.alphaMultiplier, 128);
    EXPECT_EQ(stored.redOffset, 40);
    EXPECT_EQ(stored.greenOffset, -20);
    EXPECT_EQ(stored.alphaOffset, 255);
    EXPECT_TRUE(a->flags() & SObject::kNeedsRedraw);
    EXPECT_TRUE(a->flags() & SObject::kScriptControlled);
    // Reading back gives the stored form and not the numbers written, so green returns as 511 /
    // 256, about 1.996.
    EXPECT_EQ(
        values(objectOf(read(transform, 105))), (std::vector<double> { 0.5, 40, 511 / 256.0, -20, 1, 0, 0.5, 255 }));

    // Only a ColorTransform object is written.
    ScriptObject* lookalike = classic.object();
    // A member with the right name is not enough. If the lookalike were accepted, the red
    // multiplier would drop from 128 to 0.
    SetMemberByName(lookalike, "redMultiplier", num(0), 0);
    for (ScriptAtom unusable : { objectAtom(lookalike), num(1), ScriptAtom() })
        write(kTransformClass, transform, 106, unusable);
    EXPECT_EQ(a->colorTransform().redMultiplier, 128);
}

TEST_F(ClassicTransformsTest, TheConcatenatedFormsAndPixelBoundsComeFromTheStage)
{
    // The parent doubles and moves 10 pixels and halves red; the child moves 5 pixels and adds red.
    SObject* parent = clip(root);
    parent->matrix().setFromDoubles(2, 0, 0, 2, 200, 0);
    ColorTransform half = ColorTransform::identity();
    half.redMultiplier = 128;
    // The fields were edited directly, so classify() runs before the record is handed to the clip.
    half.classify();
    parent->setColorTransform(half);
    SObject* child = clip(parent, 100);
    ColorTransform plus = ColorTransform::identity();
    // The concatenated form keeps this 40 under the parent's red multiplier of 0.5. The script's
    // concat would scale it to 20, so the two ways of combining are not interchangeable.
    plus.redOffset = 40;
    plus.classify();
    child->setColorTransform(plus);
    ScriptObject* transform = transformOf(child);

    // The child's 5 pixels are doubled by the parent and added to its 10, which gives 20.
    EXPECT_EQ(arguments(classic, read(transform, 103)), (std::vector<double> { 2, 0, 0, 2, 20, 0 }));
    // The display's accumulation: the child's offset is kept, the multipliers multiply.
    EXPECT_EQ(values(objectOf(read(transform, 107))), (std::vector<double> { 0.5, 40, 1, 0, 1, 0, 1, 0 }));
    EXPECT_EQ(values(objectOf(read(transform, 105))), (std::vector<double> { 1, 40, 1, 0, 1, 0, 1, 0 })) << "its own";

    // A shape of 20 x 10 pixels in the child: 40 x 20 pixels on the stage, from (20, 0).
    place(character(SCharacter::kShape, { 0, 400, 0, 200 }), child);
    EXPECT_EQ(arguments(classic, read(transform, 109)), (std::vector<double> { 20, 0, 40, 20 }));
    // The root draws nothing itself. Its bounds come from the shape two levels down, so they match
    // the child's.
    EXPECT_EQ(arguments(classic, read(transformOf(root), 109)), (std::vector<double> { 20, 0, 40, 20 }));
    EXPECT_EQ(arguments(classic, read(transformOf(clip(root)), 109)), (std::vector<double> { 0, 0, 0, 0 }))
        << "nothing drawn";

    // 104, 108 and 110 would be the writes beside the reads 103, 107 and 109. The concatenated
    // forms and the bounds have no setter, so these numbers give undefined.
    for (int32_t method : { 104, 108, 110, 1, 2 })
        EXPECT_TRUE(read(transform, method).isUndefined()) << method;
}

TEST_F(ClassicTransformsTest, ATransformWithoutALiveClipAnswersNothing)
{
    SObject* a = clip(root);
    ScriptObject* transform = transformOf(a);
    // Checked before the clip is released, since an object that was no Transform from the start
    // would also answer undefined and the test would prove nothing.
    ASSERT_EQ(transform->kind(), 38);
    ScriptObject* tint = colour(std::vector<double> { 0.5, 1, 1, 1, 0, 0, 0, 0 });
    // Only the link between the script side and the clip ends here. The node itself remains, which
    // allows the check below that it was not written to.
    releaseClipPeer(classic, a);
    for (int32_t method : { 101, 103, 105, 107, 109 })
        EXPECT_TRUE(read(transform, method).isUndefined()) << method;
    write(kTransformClass, transform, 106, objectAtom(tint));
    // 256 is the stored form of 1. Had the write arrived, red would be 128.
    EXPECT_EQ(a->colorTransform().redMultiplier, 256) << "the node is not reached";

    // Constructions that make no Transform.
    ScriptObject* plain = classic.object();
    harness.call(kTransformClass, 0, plain, { reference(a) });
    EXPECT_EQ(plain->kind(), ScriptObject::kPlainObject) << "not a construction";
    SObject* b = clip(root);
    // No argument, one too many, a number, and a path string. Even a valid path is refused, since
    // the constructor wants a clip reference.
    for (const std::vector<ScriptAtom>& args :
        { std::vector<ScriptAtom> {}, { reference(b), num(1) }, { num(1) }, { stringAtom(classic, "_level0") } }) {
        ScriptObject* self = classic.object();
        EXPECT_TRUE(harness.construct(kTransformClass, 0, args, self).isUndefined()) << "yields undefined";
        EXPECT_EQ(self->kind(), ScriptObject::kPlainObject) << args.size();
        EXPECT_TRUE(read(self, 101).isUndefined());
    }
    EXPECT_TRUE(read(colour(std::vector<double> {}), 101).isUndefined()) << "a ColorTransform is no Transform";
}

// A colour object of the older model: its "target" names a clip by its path.
class ClipColourTest : public ClassicTransformsTest {
protected:
    // Enters the clip as child "a" of the root, so that "_level0.a" resolves through level 0 to
    // the target. The member colour hides the base's colour() helpers in this class.
    ClipColourTest()
    {
        target = clip(root);
        classic.children.push_back({ { root, "a" }, target });
        classic.parents[target] = root;
        classic.roots[target] = root;
        SetMemberByName(colour, "target", stringAtom(classic, "_level0.a"), 0);
    }
    // Method 0 sets the RGB colour, 1 sets the transform from an object's members, 2 reads the
    // colour and 3 reads the transform.
    ScriptAtom call(int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        return harness.call(kClipColourClass, method, colour, args);
    }
    ScriptObject* members(const std::vector<std::pair<const char*, double>>& values)
    {
        ScriptObject* object = classic.object();
        for (const auto& [name, value] : values)
            SetMemberByName(object, name, num(value), 0);
        return object;
    }
    double member(ScriptAtom object, const char* name) { return numberOf(classic.member(objectOf(object), name)); }
    // The call as code of the context makes it (natives run in their function's context).
    ScriptAtom callIn(SecurityContext* context, int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        // The context is set on the function object before the call, because a native takes its
        // caller's identity from there and not from an argument.
        ScriptObject* function = harness.function(kClipColourClass, method);
        function->setOwnSecurityContext(context);
        return harness.invoke(function, colour, args, false);
    }

    SObject* target = nullptr;
    ScriptObject* colour = classic.object();
};

TEST_F(ClipColourTest, SetRgbWritesOffsetsAndReadsThemBack)
{
    // 3368601 is 0x336699, so the offsets become 0x33, 0x66 and 0x99.
    call(0, { num(3368601) });
    const ColorTransform& set = target->colorTransform();
    EXPECT_EQ(set.redMultiplier, 0);
    EXPECT_EQ(set.greenMultiplier, 0);
    EXPECT_EQ(set.blueMultiplier, 0);
    // Alpha keeps its full multiplier of 256, which method 3 reports below as 100 percent.
    EXPECT_EQ(set.alphaMultiplier, 256);
    EXPECT_EQ(set.redOffset, 0x33);
    EXPECT_EQ(set.greenOffset, 0x66);
    EXPECT_EQ(set.blueOffset, 0x99);
    EXPECT_EQ(set.flags, ColorTransform::kHasMultipliers | ColorTransform::kHasOffsets);
    EXPECT_TRUE(target->flags() & DisplayListOperations::kScriptControlled);
    EXPECT_EQ(numberOf(call(2)), 3368601);
    ScriptAtom read = call(3);
    EXPECT_EQ(member(read, "ra"), 0);
    EXPECT_EQ(member(read, "rb"), 51);
    EXPECT_EQ(member(read, "aa"), 100);
}

TEST_F(ClipColourTest, SetTransformTakesPercentagesAndKeepsAbsentMembers)
{
    struct Row {
        std::vector<std::pair<const char*, double>> values;
        int16_t redMultiplier;
        int16_t redOffset;
        int16_t alphaMultiplier;
        int16_t alphaOffset;
    };
    // The rows build on one another, as members missing from an object keep their earlier values.
    // 33 percent is 84.48, stored as 84. 33.9 is first cut to 33 and gives 84 again, where scaling
    // it directly would give 86. The offset 70000 wraps in 16 bits to 4464.
    const Row rows[] = {
        { { { "ra", 50 } }, 128, 0, 256, 0 },
        { { { "ra", 33 } }, 84, 0, 256, 0 },
        { { { "rb", -20 }, { "aa", -100 } }, 84, -20, -256, 0 },
        { { { "ab", 70000 } }, 84, -20, -256, static_cast<int16_t>(70000) },
        { { { "ra", 33.9 } }, 84, -20, -256, static_cast<int16_t>(70000) },
    };
    for (const Row& row : rows) {
        call(1, { objectAtom(members(row.values)) });
        const ColorTransform& set = target->colorTransform();
        EXPECT_EQ(set.redMultiplier, row.redMultiplier) << row.values[0].first;
        EXPECT_EQ(set.redOffset, row.redOffset) << row.values[0].first;
        EXPECT_EQ(set.alphaMultiplier, row.alphaMultiplier) << row.values[0].first;
        EXPECT_EQ(set.alphaOffset, row.alphaOffset) << row.values[0].first;
        // No row names green, so its multiplier must stay at 256 throughout.
        EXPECT_EQ(set.greenMultiplier, 256);
    }
    // The percentage is computed from the stored 84, which gives 32.8125 and not the 33 that was
    // set.
    EXPECT_NEAR(member(call(3), "ra"), 84 * 100.0 / 256, 1e-12);
}

TEST_F(ClipColourTest, NoClipOrAnotherContextsApplicationClipIsLeftAlone)
{
    ScriptObject* lost = classic.object();
    SetMemberByName(lost, "target", stringAtom(classic, "_level0.missing"), 0);
    // A path that leads to no clip and an object without a target both give undefined.
    EXPECT_TRUE(harness.call(kClipColourClass, 2, lost).isUndefined());
    EXPECT_TRUE(harness.call(kClipColourClass, 2, classic.object()).isUndefined()) << "no target";

    SecurityOrigin application;
    application.isApplication = true;
    SecurityContext owner { nullptr, nullptr, "app:/m.swf", 10, 1, false, &application, &application };
    SecurityContext other { nullptr, nullptr, "http://other.example/m.swf", 10, false, false, nullptr, nullptr };
    // The clip now belongs to the application's context. The table holds plain pointers to
    // contexts local to this test.
    classic.clipContexts[target] = &owner;
    callIn(&other, 0, { num(0xff0000) });
    EXPECT_TRUE(callIn(&other, 2).isUndefined());
    // The write from the other context was dropped without an error, and the colour is still the
    // identity.
    EXPECT_TRUE(target->colorTransform().isIdentity());
    // The same call in the owner's context succeeds, so the refusal above depends on the context
    // and not on the clip or the value.
    callIn(&owner, 0, { num(0xff0000) });
    EXPECT_EQ(numberOf(callIn(&owner, 2)), 0xff0000);
    // Emptied before owner goes out of scope, so the table is not left with a dangling pointer.
    classic.clipContexts.clear();
}

} // namespace
} // namespace tapestry
