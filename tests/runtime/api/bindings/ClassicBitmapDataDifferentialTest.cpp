// The older model's BitmapData against the platform API's: the same operations on the same pixels
// through class 1100 and through the platform's natives leave the same stored words.

#include "generated/api/ApiLibrary/Ids/BlurFilter.h"
#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "tests/runtime/api/bindings/ClassicBitmapDataSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
using test::ClassicBitmapDataTest;
namespace Ids = mvmplus::api::ClassNumber;

// Runs each operation once on an older-model ScriptObject, by method number, and once on a
// platform Atom, by method name, then compares the results. The helpers build platform arguments
// from the same numbers the older-model side receives. The first test walks a table of paired
// lambdas over fresh bitmaps and compares pixel words, while the second compares the rectangles
// computed for a blur. Expected values come from the platform side instead of constants, so a pass
// proves agreement between the two.
class ClassicBitmapDataAgainstPlatform : public ClassicBitmapDataTest {
protected:
    // The values go to the constructor by position, so their order matters: red, green, blue and
    // alpha multipliers first, then the four offsets in the same order.
    Atom platformColourTransform(const std::vector<double>& values)
    {
        std::vector<Atom> args;
        for (double value : values)
            args.push_back(num(value));
        return hold(construct(Ids::ColorTransform, args));
    }
    Atom platformNumbers(const std::vector<double>& values)
    {
        return arrayOf(static_cast<uint32_t>(values.size()), [&](uint32_t i) { return num(values[i]); });
    }
    // Carries the six values under member names, where platformMatrix passes them by position.
    // Both must keep the order a, b, c, d, tx, ty for a case to describe one transform.
    ScriptAtom matrix(double a, double b, double c, double d, double tx, double ty)
    {
        return members({ { "a", a }, { "b", b }, { "c", c }, { "d", d }, { "tx", tx }, { "ty", ty } });
    }
    Atom platformMatrix(double a, double b, double c, double d, double tx, double ty)
    {
        return hold(construct(Ids::Matrix, { num(a), num(b), num(c), num(d), num(tx), num(ty) }));
    }
};

TEST_F(ClassicBitmapDataAgainstPlatform, TheSameOperationsLeaveTheSamePixels)
{
    using Classic = std::function<ScriptAtom(ScriptObject * target, ScriptAtom source)>;
    using Platform = std::function<Atom(Atom target, Atom source)>;
    // One operation in both forms. The lambdas capture the test's locals by reference, so they can
    // run only inside this test, and what they return matters only when ofResult is set.
    struct Case {
        const char* name;
        Classic classicOp;
        Platform platformOp;
        // The pixels compared are those of the result (compare) rather than of the target.
        bool ofResult = false;
    };
    // Red is halved plus 10, green loses 20 and blue is doubled plus 30. Blue from 113 upwards
    // passes 255 (2 * 113 + 30 = 256) and green below 20 falls under zero, so both ends of the
    // range can come into play.
    const std::vector<double> colourValues { 0.5, 1, 2, 1, 10, -20, 30, 0 };
    // Seven entries here and five in blues, where a channel has 256 values, so both sides must
    // treat indices past the end of a table alike.
    const std::vector<double> reds { 0x110000, 0x220000, 0x330000, 0x440000, 0x550000, 0x660000, 0x770000 };
    const std::vector<double> blues { 9, 8, 7, 6, 5 };
    const Case cases[] = {
        { "fillRect",
            [&](ScriptObject* t, ScriptAtom) {
                // The colour is half transparent, so the comparison covers how alpha enters the
                // stored word as well as which 12 pixels are filled.
                return call(t, 3, { rectAt(1, 1, 4, 3), n(0x80ff8000) });
            },
            [&](Atom t, Atom) {
                return callMethod(t, "fillRect", { rect(1, 1, 4, 3), uintAtom(0x80ff8000) });
            } },
        { "setPixel and setPixel32",
            [&](ScriptObject* t, ScriptAtom) {
                // The first write carries its own alpha, 0x40. The second gives only a 24-bit
                // colour, so the pixel at (4, 4) keeps the alpha it had.
                call(t, 11, { n(3), n(2), n(0x40336699) });
                return call(t, 2, { n(4), n(4), n(0x123456) });
            },
            [&](Atom t, Atom) {
                setPixel32(t, 3, 2, 0x40336699);
                return callMethod(t, "setPixel", { num(4), num(4), uintAtom(0x123456) });
            } },
        { "copyPixels",
            [&](ScriptObject* t, ScriptAtom s) {
                return call(t, 4, { s, rectAt(1, 0, 5, 4), pointAt(2, 1) });
            },
            [&](Atom t, Atom s) {
                return callMethod(t, "copyPixels", { s, rect(1, 0, 5, 4), point(2, 1) });
            } },
        { "copyPixels onto itself",
            [&](ScriptObject* t, ScriptAtom) {
                // Source columns 0 to 4 and rows 0 to 3 land on columns 2 to 6 and rows 1 to 4, so
                // the areas overlap. Pixel (0, 0) goes to (2, 1), which is itself a source for (4,
                // 2); a copy in plain ascending order would read it after it was overwritten.
                return call(t, 4, { objectAtom(t), rectAt(0, 0, 5, 4), pointAt(2, 1) });
            },
            [&](Atom t, Atom) {
                return callMethod(t, "copyPixels", { t, rect(0, 0, 5, 4), point(2, 1) });
            } },
        { "copyPixels through an alpha bitmap, merging",
            [&](ScriptObject* t, ScriptAtom s) {
                // The alpha bitmap is made here because a case receives only target and source.
                // Its own point (1, 0) differs from the destination (1, 1), so swapping the two
                // offsets would show.
                ScriptObject* alpha = patterned(8, 6, true);
                return call(t, 4, { s, rectAt(0, 0, 6, 5), pointAt(1, 1), objectAtom(alpha), pointAt(1, 0), b(true) });
            },
            [&](Atom t, Atom s) {
                Atom alpha = hold(pattern(true));
                return callMethod(
                    t, "copyPixels", { s, rect(0, 0, 6, 5), point(1, 1), alpha, point(1, 0), mvmplus::trueAtom });
            } },
        { "threshold",
            [&](ScriptObject* t, ScriptAtom s) {
                // The mask leaves green out of the test. The block filled with 0xff405060 becomes
                // 0xff400060 and the threshold 0xff400040, so it passes on blue alone and takes
                // the colour 0x80ff0000. Pixels that do not pass are copied from the source
                // because the last argument is true.
                return call(t, 7,
                    { s, rectAt(0, 0, 8, 6), pointAt(0, 0), text(">"), n(0xff404040), n(0x80ff0000), n(0xffff00ff),
                        b(true) });
            },
            [&](Atom t, Atom s) {
                return callMethod(t, "threshold",
                    { s, rect(0, 0, 8, 6), point(0, 0), stringAtom(">"), uintAtom(0xff404040), uintAtom(0x80ff0000),
                        uintAtom(0xffff00ff), mvmplus::trueAtom });
            } },
        { "pixelDissolve",
            [&](ScriptObject* t, ScriptAtom s) {
                // Seed 5 with 20 of the 48 pixels: the words agree only if both sides pick the
                // same places from the same seed.
                return call(t, 9, { s, rectAt(0, 0, 8, 6), pointAt(0, 0), n(5), n(20), n(0xff00ff00) });
            },
            [&](Atom t, Atom s) {
                return callMethod(
                    t, "pixelDissolve", { s, rect(0, 0, 8, 6), point(0, 0), num(5), num(20), uintAtom(0xff00ff00) });
            } },
        { "noise",
            [&](ScriptObject* t, ScriptAtom) {
                // Channel mask 7 is red, green and blue (1 + 2 + 4), without alpha. The seed fixes
                // the sequence, which makes random pixels comparable.
                return call(t, 19, { n(7), n(10), n(200), n(7), b(false) });
            },
            [&](Atom t, Atom) {
                return callMethod(t, "noise", { num(7), num(10), num(200), num(7), mvmplus::falseAtom });
            } },
        { "perlinNoise",
            [&](ScriptObject* t, ScriptAtom) {
                // Three octaves but only two offsets, so the sides must also agree on an octave
                // that has none.
                return call(t, 14,
                    { n(6), n(5), n(3), n(9), b(true), b(true), n(15), b(false),
                        objects({ pointAt(1, 2), pointAt(-3, 4) }) });
            },
            [&](Atom t, Atom) {
                Atom offsets = array({ point(1, 2), point(-3, 4) });
                return callMethod(t, "perlinNoise",
                    { num(6), num(5), num(3), num(9), mvmplus::trueAtom, mvmplus::trueAtom, num(15), mvmplus::falseAtom,
                        offsets });
            } },
        { "merge",
            [&](ScriptObject* t, ScriptAtom s) {
                // The full 8 by 6 rectangle placed at (1, 1) runs one column and one row past the
                // target, leaving 7 by 5 pixels to merge. Weights are out of 256: with red at 100,
                // a source of 64 over a target of 0 gives 25.
                return call(t, 18, { s, rectAt(0, 0, 8, 6), pointAt(1, 1), n(100), n(150), n(200), n(250) });
            },
            [&](Atom t, Atom s) {
                return callMethod(
                    t, "merge", { s, rect(0, 0, 8, 6), point(1, 1), num(100), num(150), num(200), num(250) });
            } },
        { "paletteMap",
            [&](ScriptObject* t, ScriptAtom s) {
                // The green table is passed as an empty ScriptAtom here and as null on the
                // platform side, and the alpha table is left off the end on both.
                return call(
                    t, 17, { s, rectAt(0, 0, 8, 6), pointAt(0, 0), numbers(reds), ScriptAtom(), numbers(blues) });
            },
            [&](Atom t, Atom s) {
                return callMethod(t, "paletteMap",
                    { s, rect(0, 0, 8, 6), point(0, 0), platformNumbers(reds), mvmplus::nullObjectAtom,
                        platformNumbers(blues) });
            } },
        { "copyChannel",
            [&](ScriptObject* t, ScriptAtom s) {
                // Channel 1 is red and 8 is alpha, so the source's red becomes the target's alpha
                // in columns 1 to 6 and rows 1 to 4.
                return call(t, 20, { s, rectAt(0, 0, 6, 4), pointAt(1, 1), n(1), n(8) });
            },
            [&](Atom t, Atom s) {
                return callMethod(t, "copyChannel", { s, rect(0, 0, 6, 4), point(1, 1), num(1), num(8) });
            } },
        { "colorTransform",
            [&](ScriptObject* t, ScriptAtom) {
                return call(t, 15, { rectAt(1, 1, 5, 4), colourTransform(colourValues) });
            },
            [&](Atom t, Atom) {
                return callMethod(t, "colorTransform", { rect(1, 1, 5, 4), platformColourTransform(colourValues) });
            } },
        { "scroll",
            [&](ScriptObject* t, ScriptAtom) {
                // Moves the picture two to the right and one up, so pixel (0, 1) ends at (2, 0).
                // The two left columns and the bottom row receive nothing and keep their pixels.
                return call(t, 6, { n(2), n(-1) });
            },
            [&](Atom t, Atom) {
                return callMethod(t, "scroll", { num(2), num(-1) });
            } },
        { "floodFill",
            [&](ScriptObject* t, ScriptAtom) {
                return call(t, 12, { n(0), n(0), n(0x80112233) });
            },
            [&](Atom t, Atom) {
                return callMethod(t, "floodFill", { num(0), num(0), uintAtom(0x80112233) });
            } },
        { "draw unchanged", [&](ScriptObject* t, ScriptAtom s) { return call(t, 8, { s }); },
            [&](Atom t, Atom s) { return callMethod(t, "draw", { s }); } },
        { "draw scaled, coloured, multiplied and clipped",
            [&](ScriptObject* t, ScriptAtom s) {
                // A point (x, y) lands at (1.5x + 0.25y + 1, 1.5y + 0.5), so (2, 2) goes to (4.5,
                // 3.5). The fractions make the sides agree on sampling, and the clip limits
                // changes to columns 1 to 6 and rows 1 to 4.
                return call(t, 8,
                    { s, matrix(1.5, 0, 0.25, 1.5, 1, 0.5), colourTransform(colourValues), text("multiply"),
                        rectAt(1, 1, 6, 4), b(false) });
            },
            [&](Atom t, Atom s) {
                return callMethod(t, "draw",
                    { s, platformMatrix(1.5, 0, 0.25, 1.5, 1, 0.5), platformColourTransform(colourValues),
                        stringAtom("multiply"), rect(1, 1, 6, 4), mvmplus::falseAtom });
            } },
        { "applyFilter",
            [&](ScriptObject* t, ScriptAtom s) {
                // Constructs the older model's blur through class 1102 with the same 4, 3 and 2
                // that the platform's BlurFilter takes below.
                ScriptAtom blur = invoke(1102, 0, kept(classic.object()), { n(4), n(3), n(2) }, true);
                return call(t, 5, { s, rectAt(0, 0, 8, 6), pointAt(1, 0), blur });
            },
            [&](Atom t, Atom s) {
                Atom blur = hold(construct(Ids::BlurFilter, { num(4), num(3), num(2) }));
                return callMethod(t, "applyFilter", { s, rect(0, 0, 8, 6), point(1, 0), blur });
            } },
        { "compare", [&](ScriptObject* t, ScriptAtom s) { return call(t, 24, { s }); },
            [&](Atom t, Atom s) { return hold(callMethod(t, "compare", { s })); }, true },
    };
    for (const Case& c : cases) {
        // Both pairs are made anew for each case, so no operation sees pixels left by an earlier
        // one.
        ScriptObject* classicTarget = patterned(8, 6, true);
        ScriptObject* classicSource = patterned(8, 6, false);
        // Gives both sources the same opaque block on top of the pattern, a known colour for cases
        // such as threshold to act on.
        call(classicSource, 3, { rectAt(2, 2, 3, 2), n(0xff405060) });
        Atom platformTarget = hold(pattern(true));
        Atom platformSource = hold(pattern(false));
        callMethod(platformSource, "fillRect", { rect(2, 2, 3, 2), uintAtom(0xff405060) });
        // Stops the test if the starting pixels differ, since a later mismatch would then say
        // nothing about the operation.
        ASSERT_EQ(wordsOf(classicTarget), storedWords(platformTarget)) << c.name << ": the same start";
        const std::vector<uint32_t> before = wordsOf(classicTarget);

        ScriptAtom classicResult = c.classicOp(classicTarget, objectAtom(classicSource));
        Atom platformResult = c.platformOp(platformTarget, platformSource);
        if (c.ofResult) {
            // compare can answer with a number instead of a bitmap, for example when the pixels
            // are equal, so the result must be an object before its words are read.
            ASSERT_NE(objectOf(classicResult), nullptr) << c.name;
            EXPECT_EQ(wordsOf(objectOf(classicResult)), storedWords(platformResult)) << c.name;
        } else {
            EXPECT_EQ(wordsOf(classicTarget), storedWords(platformTarget)) << c.name;
            // Without this check, a case in which both sides rejected the arguments and did
            // nothing would count as agreement.
            EXPECT_NE(wordsOf(classicTarget), before) << c.name << ": the operation changed pixels";
        }
    }
}

TEST_F(ClassicBitmapDataAgainstPlatform, TheSameFilterTouchesTheSameRectangle)
{
    // One pair of bitmaps serves all the cases, because generateFilterRect only computes a
    // rectangle and changes no pixels.
    ScriptObject* classicBitmap = make(20, 10);
    Atom platformBitmap = hold(bitmap(20, 10));
    struct Case {
        double x, y, w, h;
    };
    // The whole bitmap, a part well inside it, one hanging over the top left corner (only columns
    // and rows 0 to 5 lie inside), and one starting at column 30, wholly outside the 20 columns.
    for (const Case& c :
        { Case { 0, 0, 20, 10 }, Case { 5, 2, 4, 3 }, Case { -4, -4, 10, 10 }, Case { 30, 0, 5, 5 } }) {
        ScriptAtom classicBlur = invoke(1102, 0, kept(classic.object()), { n(6), n(3), n(2) }, true);
        Atom platformBlur = hold(construct(Ids::BlurFilter, { num(6), num(3), num(2) }));
        // Flattens the returned rectangle into a list of numbers, which has to come out as x, y,
        // width, height to match the platform values read by name below.
        std::vector<double> made
            = test::arguments(classic, call(classicBitmap, 23, { rectAt(c.x, c.y, c.w, c.h), classicBlur }));
        Atom expected = callMethod(platformBitmap, "generateFilterRect", { rect(c.x, c.y, c.w, c.h), platformBlur });
        EXPECT_EQ(made,
            (std::vector<double> {
                number(expected, "x"), number(expected, "y"), number(expected, "width"), number(expected, "height") }))
            << c.x << ", " << c.y << ", " << c.w << ", " << c.h;
    }
}

} // namespace
} // namespace tapestry
