// The older model's BitmapData class: construction and disposal, the result codes, the argument
// clamps and defaults, the overlap rule of copies onto the bitmap itself, the change reports, and a
// map bitmap of the displacement-map filter.

#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "tests/runtime/api/bindings/ClassicBitmapDataSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::ClassicBitmapDataTest;

// The movie a converted argument destroys.
std::unique_ptr<ScriptPlayer> s_doomedMovie;
// Installed as the valueOf of an argument, so it runs in the middle of a native call's argument
// conversion. Resetting an empty pointer does nothing, so it can run again after the movie is gone
// and still answers 0.
void destroyingValueOf(NativeCallInfo* info)
{
    s_doomedMovie.reset();
    info->result.assignNumber(*info->player, 0);
}

TEST_F(ClassicBitmapDataTest, ConstructionNeedsASizeAndFillsTransparentWhite)
{
    // A construction that fails gives no object at all, which make turns into null.
    EXPECT_EQ(make({ n(10) }), nullptr) << "one argument";
    EXPECT_EQ(make({ n(0), n(10) }), nullptr) << "no width";
    EXPECT_EQ(make({ n(100000), n(10) }), nullptr) << "beyond the size rule";
    // With the last two arguments left out, the bitmap is transparent and filled with opaque
    // white. The two pixels read are opposite corners of the 10 x 10 area.
    ScriptObject* made = make({ n(10), n(10) });
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind(), 27);
    EXPECT_EQ(pixel32(made, 0, 0), 0xffffffffu);
    EXPECT_EQ(pixel32(made, 9, 9), 0xffffffffu);
    EXPECT_TRUE(scriptAtomToBoolean(classic, call(made, 106)));
    EXPECT_EQ(callNumber(made, 100), 10);
    EXPECT_EQ(callNumber(made, 102), 10);
    EXPECT_GT(surfaceOf(made)->accountedBytes(), 0) << "the pixels count with the collector";
    // The alpha of 0x80 is lost on an opaque bitmap: 0x80123456 is read back as 0xff123456, and
    // getPixel drops the top byte to leave 0x123456.
    ScriptObject* opaque = make({ n(3), n(2), b(false), n(0x80123456) });
    ASSERT_NE(opaque, nullptr);
    EXPECT_FALSE(scriptAtomToBoolean(classic, call(opaque, 106)));
    EXPECT_EQ(pixel32(opaque, 1, 1), 0xff123456u);
    EXPECT_EQ(callNumber(opaque, 1, { n(1), n(1) }), 0x123456) << "getPixel masks to 24 bits";
    EXPECT_EQ(test::arguments(classic, call(opaque, 104)), (std::vector<double> { 0, 0, 3, 2 })) << "rect";
    // Writing a property, an unknown index and a receiver of another kind answer -1.
    EXPECT_EQ(callNumber(opaque, 101, { n(5) }), -1);
    // Here -1 is an ordinary number result, not a missing one, so it can be compared like any
    // other answer.
    EXPECT_EQ(callNumber(opaque, 30), -1);
    EXPECT_EQ(callNumber(kept(classic.object()), 100), -1);
}

TEST_F(ClassicBitmapDataTest, ADisposedBitmapAnswersMinusOneToEverything)
{
    ScriptObject* made = make(4, 4);
    // Disposing answers -1 itself, so this line alone does not show that it worked; the calls
    // below do, as a live bitmap would answer 4 for its width.
    EXPECT_EQ(callNumber(made, 22), -1);
    EXPECT_EQ(callNumber(made, 100), -1) << "width";
    EXPECT_EQ(callNumber(made, 1, { n(0), n(0) }), -1) << "getPixel";
    EXPECT_EQ(callNumber(made, 3, { rectAt(0, 0, 2, 2), n(0) }), -1) << "fillRect";
    // As a source it has no image.
    ScriptObject* target = make(4, 4);
    // The receiver is alive here and the source is not, which has its own code: -3 from
    // copyPixels, against the -1 of a disposed receiver.
    EXPECT_EQ(callNumber(target, 4, { objectAtom(made), rectAt(0, 0, 2, 2), pointAt(0, 0) }), -3);
}

TEST_F(ClassicBitmapDataTest, FillRectMakesTheColourOpaqueThenPremultipliesByItsAlpha)
{
    ScriptObject* opaque = make(4, 4, false, 0xff000000);
    ScriptObject* transparent = make(4, 4, true, 0xff000000);
    // The colour has an alpha of 0. The opaque bitmap replaces it with 0xff and shows red; the
    // transparent one multiplies red by 0 and stores 0.
    EXPECT_EQ(callNumber(opaque, 3, { rectAt(0, 0, 2, 2), n(0x00ff0000) }), 0);
    EXPECT_EQ(callNumber(transparent, 3, { rectAt(0, 0, 2, 2), n(0x00ff0000) }), 0);
    EXPECT_EQ(pixel32(opaque, 1, 1), 0xffff0000u) << "opaque red";
    // Read from the buffer, since the stored word is what shows the multiplication.
    EXPECT_EQ(wordsOf(transparent)[0], 0u) << "transparent black";
    // The rectangle covers 0 and 1 on both axes, so (2, 2) is the nearest pixel diagonally outside
    // it.
    EXPECT_EQ(pixel32(opaque, 2, 2), 0xff000000u) << "outside the rectangle";
    EXPECT_EQ(callNumber(opaque, 3, { n(5), n(0) }), -1) << "no rectangle";
}

TEST_F(ClassicBitmapDataTest, CopiesOntoTheBitmapItselfReadTheSourceAsItWas)
{
    // x and y are the destination of a 10 x 10 block; where the block is read from is decided in
    // the loop.
    struct Case {
        const char* name;
        double x, y;
    };
    // The cases differ in how the two blocks overlap. From (0, 0) to (5, 5) they share the pixels
    // 5 to 9 on both axes, and a plain copy from the top left would write those before reading
    // them. From x = 4 to x = 0 the writes trail behind the reads instead.
    for (const Case& c : { Case { "inside, later", 5, 5 }, Case { "at the start", 0, 0 },
             Case { "same row, later", 3, 0 }, Case { "before the start", 0, 0 } }) {
        ScriptObject* bitmap = patterned(20, 20, false);
        // The name picks the source column, so it is more than a label: renaming the last case
        // would turn it into a copy from 0 to 0.
        double fromX = std::string(c.name) == "before the start" ? 4 : 0;
        EXPECT_EQ(callNumber(bitmap, 4, { objectAtom(bitmap), rectAt(fromX, 0, 10, 10), pointAt(c.x, c.y) }), 0)
            << c.name;
        for (int32_t y = 0; y < 10; ++y) {
            for (int32_t x = 0; x < 10; ++x) {
                // The expected colour is computed from the pattern, because the bitmap no longer
                // holds its old content. In the first case the pixel at (10, 10) must be
                // colourAt(5, 5), although (5, 5) has itself been overwritten with colourAt(0, 0).
                uint32_t expected = BitmapDataInScript::colourAt(x + static_cast<int32_t>(fromX), y, false);
                ASSERT_EQ(pixel32(bitmap, x + static_cast<int32_t>(c.x), y + static_cast<int32_t>(c.y)), expected)
                    << c.name << " at " << x << ", " << y;
            }
        }
    }
}

TEST_F(ClassicBitmapDataTest, SourceOperationsAnswerTheirResultCodes)
{
    ScriptObject* target = make(8, 8);
    ScriptObject* source = make(8, 8, true, 0xff00ff00);
    ScriptObject* disposed = make(8, 8);
    call(disposed, 22);
    // An object of no particular class, used wherever a row needs something that is neither a
    // bitmap, a filter nor a transform.
    ScriptAtom plain = objectAtom(kept(classic.object()));
    ScriptAtom blur = invoke(1102, 0, kept(classic.object()), { n(2), n(2), n(1) }, true);
    ScriptAtom src = objectAtom(source);
    // An empty clip: drawing it has nothing to show and must still answer 0.
    SObject* shown = SObject::create(&player);
    ScriptAtom clipReference;
    clipReference.setMovieClip(shown, classic);
    struct Case {
        const char* name;
        int32_t method;
        std::vector<ScriptAtom> args;
        double result;
    };
    // Row order matters, as the rows share one target. The comparison with an equal bitmap comes
    // first, while the target still has its initial fill, and dispose comes last, because a
    // disposed target answers -1 to whatever follows. Codes belong to their method: a missing
    // rectangle is -4 for copyPixels, -2 for colorTransform and -1 for generateFilterRect. For
    // colorTransform, merge, paletteMap and copyChannel, -1 is also the answer to valid arguments.
    const Case cases[] = {
        { "compare of equal bitmaps", 24, { objectAtom(make(8, 8)) }, 0 },
        { "copyPixels from no bitmap", 4, { plain, rectAt(0, 0, 2, 2), pointAt(0, 0) }, -2 },
        { "copyPixels without a rectangle", 4, { src, n(3), pointAt(0, 0) }, -4 },
        { "copyPixels from a disposed bitmap", 4, { objectAtom(disposed), rectAt(0, 0, 2, 2), pointAt(0, 0) }, -3 },
        { "applyFilter of no filter", 5, { src, rectAt(0, 0, 8, 8), pointAt(0, 0), plain }, -5 },
        { "applyFilter", 5, { src, rectAt(0, 0, 8, 8), pointAt(0, 0), blur }, 0 },
        { "threshold from no bitmap", 7, { plain, rectAt(0, 0, 2, 2), pointAt(0, 0), text("<"), n(0) }, -2 },
        { "draw of no source", 8, { plain }, -2 },
        { "draw of a disposed bitmap", 8, { objectAtom(disposed) }, -3 },
        { "draw with an unreadable matrix", 8, { src, n(4) }, -4 },
        { "draw", 8, { src }, 0 },
        { "draw of a path naming no clip", 8, { text("nowhere") }, -2 },
        { "draw of a clip", 8, { clipReference }, 0 },
        { "colorTransform without a rectangle", 15, { n(1), colourTransform({}) }, -2 },
        { "colorTransform of no transform", 15, { rectAt(0, 0, 2, 2), plain }, -3 },
        { "colorTransform", 15, { rectAt(0, 0, 2, 2), colourTransform({ 1, 1, 1, 0.5, 0, 0, 0, 0 }) }, -1 },
        { "hitTest without a point", 16, { n(1), n(1), pointAt(0, 0) }, -2 },
        { "hitTest against no bitmap", 16, { pointAt(0, 0), n(1), plain }, -3 },
        { "hitTest with an unreadable second point", 16, { pointAt(0, 0), n(1), src, n(2) }, -4 },
        { "generateFilterRect of no filter", 23, { rectAt(0, 0, 2, 2), plain }, -2 },
        { "generateFilterRect without a rectangle", 23, { n(1), blur }, -1 },
        { "compare with no bitmap", 24, { plain }, -2 },
        { "compare of other widths", 24, { objectAtom(make(7, 8)) }, -3 },
        { "compare of other heights", 24, { objectAtom(make(8, 7)) }, -4 },
        { "merge", 18, { src, rectAt(0, 0, 8, 8), pointAt(0, 0), n(128), n(128), n(128), n(128) }, -1 },
        { "paletteMap", 17, { src, rectAt(0, 0, 8, 8), pointAt(0, 0), numbers({ 1, 2, 3 }) }, -1 },
        { "copyChannel", 20, { src, rectAt(0, 0, 8, 8), pointAt(0, 0), n(2), n(4) }, -1 },
        { "dispose", 22, {}, -1 },
    };
    // The argument lists were built when the table was initialised, so the bitmaps in them exist
    // before the first call changes the target.
    for (const Case& c : cases)
        EXPECT_EQ(callNumber(target, c.method, c.args), c.result) << c.name;
    // The peer is released before its node is destroyed, as in the fixture's destructor.
    releaseClipPeer(classic, shown);
    shown->destroy();
}

TEST_F(ClassicBitmapDataTest, CompareOfDifferentPixelsGivesABitmapOfTheDifferences)
{
    // Both bitmaps begin with the same colour, so the one pixel set below is the whole difference.
    ScriptObject* first = make(4, 4, false, 0xff102030);
    ScriptObject* second = make(4, 4, false, 0xff102030);
    call(second, 11, { n(1), n(2), n(0xff112233) });
    // The answer changes type with the outcome: a number for equal bitmaps or an error, an object
    // when sizes match and pixels differ. objectOf gives null if a number came back.
    ScriptObject* difference = objectOf(call(first, 24, { objectAtom(second) }));
    ASSERT_NE(difference, nullptr);
    EXPECT_EQ(difference->kind(), 27);
    EXPECT_NE(pixel32(difference, 1, 2), 0u) << "the pixel that differs";
    // Equal pixels come out as 0, which has no alpha, so just the differing places are visible in
    // the result.
    EXPECT_EQ(pixel32(difference, 0, 0), 0u) << "equal pixels";
}

TEST_F(ClassicBitmapDataTest, ArgumentsAreClampedAndDefaulted)
{
    // The operation text: anything but the six is "<"; "!=" is its own.
    ScriptObject* source = patterned(8, 8, false);
    // Each count gets a new target, and the source, threshold and colour stay the same, so two
    // counts can differ through the operation alone.
    auto thresholdCount = [&](const char* operation) {
        ScriptObject* target = make(8, 8, false, 0);
        return callNumber(target, 7,
            { objectAtom(source), rectAt(0, 0, 8, 8), pointAt(0, 0), text(operation), n(0xff808080), n(0xff0000ff) });
    };
    EXPECT_EQ(thresholdCount("lt"), thresholdCount("<"));
    EXPECT_NE(thresholdCount("<"), thresholdCount("!="));
    // Each of the 8 x 8 = 64 pixels either equals the threshold or does not, so the two counts add
    // up to 64. This fails if "!=" falls back to "<".
    EXPECT_EQ(thresholdCount("!="), 64 - thresholdCount("=="));

    // numOctaves above 30 uses 30; an offsets point shifts every octave.
    auto perlin = [&](double octaves, ScriptAtom offsets) {
        ScriptObject* target = make(16, 16, false, 0);
        EXPECT_EQ(
            callNumber(target, 14, { n(8), n(8), n(octaves), n(3), b(false), b(true), n(7), b(false), offsets }), 0);
        return wordsOf(target);
    };
    EXPECT_EQ(perlin(40, ScriptAtom()), perlin(30, ScriptAtom()));
    // Three octaves would take three offsets; one bare point must give what three copies of it
    // give.
    EXPECT_EQ(perlin(3, pointAt(5, 7)), perlin(3, objects({ pointAt(5, 7), pointAt(5, 7), pointAt(5, 7) })));
    // Shows that the offset has an effect, without which the comparison above would prove nothing.
    EXPECT_NE(perlin(3, pointAt(5, 7)), perlin(3, ScriptAtom()));

    // noise: high below low uses low for both.
    ScriptObject* noisy = make(4, 4, false, 0);
    // Low is 200 and high is 100, so the range shrinks to the single value 200, or 0xc8. Whatever
    // the seed, each colour channel is 0xc8 and the alpha of the opaque bitmap stays 0xff.
    EXPECT_EQ(callNumber(noisy, 19, { n(1), n(200), n(100) }), 0);
    for (uint32_t word : wordsOf(noisy))
        EXPECT_EQ(word, 0xffc8c8c8u);

    // merge multipliers are held to 0..256.
    auto merged = [&](double multiplier) {
        ScriptObject* target = make(8, 8, false, 0xff204060);
        call(target, 18,
            { objectAtom(source), rectAt(0, 0, 8, 8), pointAt(0, 0), n(multiplier), n(multiplier), n(multiplier) });
        return wordsOf(target);
    };
    EXPECT_EQ(merged(300), merged(256));
    EXPECT_EQ(merged(-5), merged(0));
    // Guards the two comparisons above: they would also hold if the multiplier were ignored.
    EXPECT_NE(merged(256), merged(0));

    // hitTest: an object with a width and height is a rectangle even though it has x and y.
    ScriptObject* spot = make(10, 10, true, 0);
    // One opaque pixel at (4, 5) in an otherwise clear bitmap. The hit tests, the fill and the
    // bounds below depend on it.
    call(spot, 11, { n(4), n(5), n(0xff000000) });
    // The rectangle spans x 3 to 5 and y 4 to 7, which takes in (4, 5). Read as a point it would
    // be (3, 4), which is clear, and the next line shows that this misses.
    EXPECT_TRUE(scriptAtomToBoolean(classic, call(spot, 16, { pointAt(0, 0), n(1), rectAt(3, 4, 3, 4) })));
    EXPECT_FALSE(scriptAtomToBoolean(classic, call(spot, 16, { pointAt(0, 0), n(1), pointAt(3, 4) })));
    EXPECT_TRUE(scriptAtomToBoolean(classic, call(spot, 16, { pointAt(0, 0), n(1), pointAt(4, 5) })));

    // floodFill answers 1 when it filled, getColorBoundsRect the found box.
    EXPECT_EQ(callNumber(spot, 12, { n(0), n(0), n(0xff00ff00) }), 1);
    EXPECT_EQ(test::arguments(classic, call(spot, 13, { n(0xffffffff), n(0xff000000) })),
        (std::vector<double> { 4, 5, 1, 1 }));
}

TEST_F(ClassicBitmapDataTest, EveryChangeIsReportedToTheSurface)
{
    ScriptObject* source = patterned(8, 8, true);
    ScriptAtom src = objectAtom(source);
    // Arguments are given as a function, called when the row's turn comes. The functions refer to
    // src and the fixture by reference, so both have to outlive the loop.
    struct Case {
        const char* name;
        int32_t method;
        std::function<std::vector<ScriptAtom>()> args;
    };
    // Results are not checked here, just the report. This covers the operations whose normal
    // answer of -1 says nothing about whether the bitmap changed.
    const Case cases[] = {
        { "setPixel32", 11,
            [&] {
                return std::vector<ScriptAtom> { n(1), n(1), n(0xff00ff00) };
            } },
        { "fillRect", 3,
            [&] {
                return std::vector<ScriptAtom> { rectAt(0, 0, 2, 2), n(0xff00ff00) };
            } },
        { "copyPixels", 4,
            [&] {
                return std::vector<ScriptAtom> { src, rectAt(0, 0, 4, 4), pointAt(1, 1) };
            } },
        { "scroll", 6,
            [&] {
                // The target is a single grey, so the pixels that scroll moves look the same
                // afterwards; the report is expected for the operation, not for a visible
                // difference.
                return std::vector<ScriptAtom> { n(1), n(0) };
            } },
        { "threshold", 7,
            [&] {
                return std::vector<ScriptAtom> { src, rectAt(0, 0, 8, 8), pointAt(0, 0), text(">"), n(0) };
            } },
        { "draw", 8, [&] { return std::vector<ScriptAtom> { src }; } },
        { "pixelDissolve", 9,
            [&] {
                return std::vector<ScriptAtom> { src, rectAt(0, 0, 8, 8), pointAt(0, 0), n(1), n(20) };
            } },
        { "floodFill", 12,
            [&] {
                return std::vector<ScriptAtom> { n(0), n(0), n(0xff0000ff) };
            } },
        { "perlinNoise", 14,
            [&] {
                return std::vector<ScriptAtom> { n(4), n(4), n(1), n(1), b(false), b(false) };
            } },
        { "colorTransform", 15,
            [&] {
                return std::vector<ScriptAtom> { rectAt(0, 0, 8, 8), colourTransform({ 0.5, 1, 1, 1, 0, 0, 0, 0 }) };
            } },
        { "paletteMap", 17,
            [&] {
                return std::vector<ScriptAtom> { src, rectAt(0, 0, 8, 8), pointAt(0, 0), numbers({ 7 }) };
            } },
        { "merge", 18,
            [&] {
                return std::vector<ScriptAtom> { src, rectAt(0, 0, 8, 8), pointAt(0, 0), n(64), n(64), n(64) };
            } },
        { "noise", 19, [&] { return std::vector<ScriptAtom> { n(5) }; } },
        { "copyChannel", 20,
            [&] {
                return std::vector<ScriptAtom> { src, rectAt(0, 0, 8, 8), pointAt(0, 0), n(1), n(8) };
            } },
        { "dispose", 22, [&] { return std::vector<ScriptAtom> {}; } },
    };
    // A display node showing the bitmap (as a bitmap fill does).
    SObject* user = SObject::create(&player);
    for (const Case& c : cases) {
        ScriptObject* target = make(8, 8, true, 0xff808080);
        BitmapDataSurface* surface = surfaceOf(target);
        // The scaled copy is made and found current before the call, so finding it out of date
        // afterwards can be put down to the method.
        ASSERT_NE(surface->updateScaledCopy(4, 4, 1), nullptr) << c.name;
        ASSERT_TRUE(surface->scaledCopyCurrent()) << c.name;
        // Registers the node as a user of the surface, which is what lets a change reach it.
        surface->retain(user);
        // Cleared after retain and right before the call, so a flag set earlier cannot pass for
        // the method's report.
        user->clearFlags(SObject::kNeedsRedraw);
        call(target, c.method, c.args());
        EXPECT_FALSE(surface->scaledCopyCurrent()) << c.name;
        EXPECT_TRUE(user->flags() & SObject::kNeedsRedraw) << c.name << ": the display redraws";
        // The same node serves the next row's surface, so it lets go of this one first. The
        // surface is still questioned after the dispose row's call, which is why the release comes
        // last.
        surface->release(user);
    }
    user->destroy();
}

TEST_F(ClassicBitmapDataTest, CloneCopiesThePixelsAndThePrototype)
{
    ScriptObject* original = patterned(6, 5, true);
    ScriptObject* prototype = kept(classic.object());
    // A prototype made just for this object shows that clone takes it from the original and not
    // from the class.
    SetMemberByName(original, "__proto__", objectAtom(prototype), 0);
    ScriptObject* copy = objectOf(call(original, 21));
    ASSERT_NE(copy, nullptr);
    // Stored words are compared, so the copy must match in premultiplied colour and alpha too, not
    // merely in what getPixel32 answers.
    EXPECT_EQ(wordsOf(copy), wordsOf(original));
    EXPECT_EQ(objectOf(classic.member(copy, "__proto__")), prototype);
    // Clears the whole original. If the two shared pixels, the copy would be cleared with it and
    // the words would still match.
    call(original, 3, { rectAt(0, 0, 6, 5), n(0) });
    EXPECT_NE(wordsOf(copy), wordsOf(original)) << "the copy has pixels of its own";
}

TEST_F(ClassicBitmapDataTest, TheDisplacementMapFilterHoldsABitmapOfThisClass)
{
    ScriptObject* map = make(6, 4, false, 0xff8080ff);
    ScriptObject* filter = kept(classic.object());
    // The filter object is the receiver of its own construction and is kept already, so it can be
    // asked for the map afterwards.
    invoke(1111, 0, filter, { objectAtom(map), pointAt(1, 2), n(1), n(2), n(10), n(10) }, true);
    BitmapDataSurface* surface = surfaceOf(map);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->refCount(), 2) << "the object's count and the filter's";
    // Reading the map back gives an object on the same surface, not a copy of the pixels. That
    // object counts as a holder too, which brings the count to 3.
    ScriptObject* readBack = objectOf(invoke(1111, 1, filter, {}));
    ASSERT_NE(readBack, nullptr);
    EXPECT_EQ(surfaceOf(readBack), surface);
    EXPECT_EQ(callNumber(readBack, 100), 6);
    // The filter keeps its map when the object that gave it is disposed of by the collector.
    owners.erase(std::find(owners.begin(), owners.end(), map));
    // Gives back the count of the first object, from 3 to 2. The object has been taken off the
    // owners list, so that the destructor does not give the same count back again.
    releaseBitmapDataSurface(map, surface);
    // The object no longer holds a count, so it must not go on pointing at the surface.
    map->setNativeData(nullptr);
    EXPECT_EQ(surface->refCount(), 2) << "the filter's and the read-back object's";
}

TEST_F(ClassicBitmapDataTest, ALibraryBitmapIsMadeOnTheClassWithItsPrototype)
{
    // Six different colours, row by row for a 3 x 2 image, so a swapped row or column would show.
    constexpr uint32_t kColours[6] = { 0xff102030, 0xff405060, 0xff708090, 0xffa0b0c0, 0xffd0e0f0, 0xff010203 };
    ScriptPlayer movie { 10, false };
    SCharacter* art = movie.defineCharacter(5);
    art->type = SCharacter::kBitmap;
    auto* bits = new BitmapBits();
    bits->allocate(5, 3, 2, nullptr, false, false);
    // The pixels are written between lockBits and unlockBits; the address from getPixels is used
    // within that span.
    bits->lockBits(1);
    // i / 3 is the row and i % 3 the column. The last colour, i = 5, goes to row 1, column 2,
    // which is one rowBytes plus 8 bytes in, and is read back below as pixel (2, 1).
    for (int32_t i = 0; i < 6; ++i)
        std::memcpy(bits->getPixels() + (i / 3) * bits->rowBytes() + (i % 3) * 4, &kColours[i], 4);
    bits->unlockBits();
    art->payload = bits;
    ASSERT_TRUE(movie.setExportName(art, "art"));
    // Exported under a name like the bitmap, so the refusal below is due to the character's type
    // and not to a failed lookup.
    SCharacter* shape = movie.defineCharacter(6);
    shape->type = SCharacter::kShape;
    ASSERT_TRUE(movie.setExportName(shape, "shape"));
    // Names are looked up in the movie of the calling clip, so the clip has to belong to this
    // movie before the calls.
    clip->setMovie(&movie);

    // A plain object stands in the receiver's place as the class; the new bitmap gets its
    // prototype from this object's "prototype" member.
    ScriptObject* cls = kept(classic.object());
    ScriptObject* prototype = kept(classic.object());
    SetMemberByName(cls, "prototype", objectAtom(prototype), 0);
    ScriptObject* made = objectOf(call(cls, 40, { text("art") }));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind(), 27);
    EXPECT_EQ(objectOf(classic.member(made, "__proto__")), prototype);
    EXPECT_EQ(callNumber(made, 100), 3) << "the width of a pending image";
    // Checked before a pixel is read: asking for the width must leave the image pending.
    EXPECT_NE(surfaceOf(made)->pendingSource(), nullptr);
    EXPECT_EQ(pixel32(made, 2, 1), kColours[5]);
    EXPECT_FALSE(scriptAtomToBoolean(classic, call(made, 106))) << "an opaque image";
    EXPECT_TRUE(call(cls, 40, { text("shape") }).isUndefined()) << "not a bitmap";
    EXPECT_TRUE(call(cls, 40, { text("none") }).isUndefined()) << "not exported";
    EXPECT_TRUE(call(cls, 40).isUndefined()) << "no name";
    // Disposed while the movie that holds the image still exists.
    call(made, 22);
    // The movie is a local and ends with the test, while the clip lives until the fixture's
    // destructor, so the link is cut here.
    clip->setMovie(nullptr);
}

TEST_F(ClassicBitmapDataTest, AClipOfContentTheCallerMayNotReadIsNotDrawn)
{
    makeRemoteContext(false);
    ScriptObject* target = make(4, 4);
    SObject* shown = SObject::create(&player);
    // Ties the clip's content to the remote context, which is then compared with whichever context
    // is current at the call.
    classic.clipContexts[shown] = remoteContext.get();
    ScriptAtom clipReference;
    clipReference.setMovieClip(shown, classic);
    EXPECT_EQ(callNumber(target, 8, { clipReference }), -5) << "no current context may read it";
    // The target, the clip and the arguments stay as they were; the current context alone turns -5
    // into 0.
    player.securityContexts().setCurrent(remoteContext.get());
    EXPECT_EQ(callNumber(target, 8, { clipReference }), 0) << "its own context";
    player.securityContexts().setCurrent(nullptr);
    // The table is keyed by the node's address, so it is emptied before that node is destroyed.
    classic.clipContexts.clear();
    releaseClipPeer(classic, shown);
    shown->destroy();
}

TEST_F(ClassicBitmapDataTest, ACallingMovieDestroyedByTheConversionChangesNothing)
{
    ScriptObject* target = make(4, 4, false, 0xff102030);
    s_doomedMovie = std::make_unique<ScriptPlayer>(&player);
    // Makes the movie owned by s_doomedMovie the calling movie, so that converting the colour
    // destroys the caller's movie while the call is running.
    clip->setMovie(s_doomedMovie.get());
    ScriptObject* colour = kept(classic.object());
    addNativeFunction(classic, colour, "valueOf", &destroyingValueOf, 0);
    // The rectangle is valid and the colour converts to 0, so the destroyed movie is what stops
    // the call. It answers undefined and not one of the numeric codes.
    EXPECT_TRUE(call(target, 3, { rectAt(0, 0, 4, 4), objectAtom(colour) }).isUndefined());
    // Shows that the conversion really ran; otherwise the untouched pixels would prove nothing.
    EXPECT_EQ(s_doomedMovie, nullptr);
    clip->setMovie(nullptr);
    EXPECT_EQ(pixel32(target, 0, 0), 0xff102030u) << "nothing filled";
    // The same conversion while the movie lives on is taken.
    EXPECT_EQ(callNumber(target, 3, { rectAt(0, 0, 4, 4), objectAtom(colour) }), 0);
    EXPECT_EQ(pixel32(target, 0, 0), 0xff000000u) << "filled with 0 made opaque";
}

TEST_F(ClassicBitmapDataTest, WithoutACallingMovieThePlayerServingTheModelMakesTheBitmap)
{
    // A construction of a 3 x 2 bitmap made by no timeline.
    auto makeWithoutCaller = [&]() {
        ClassicState& state = classic.classic();
        // Height first and width second, which leaves the width on top as the first argument, the
        // order invoke uses.
        state.stack.push(n(2));
        state.stack.push(n(3));
        // The third argument, the caller, is null here, where invoke passes the clip's peer.
        CallFunction(
            classic, kept(classic.object()), nullptr, nullptr, 2, true, harness.function(test::kClassicBitmapClass, 0));
        // This path goes around invoke, so the result has to be kept by hand.
        return kept(objectOf(state.stack.pop()));
    };
    EXPECT_EQ(makeWithoutCaller(), nullptr) << "no player serves the model";
    classic.corePlayer = &player;
    ScriptObject* made = makeWithoutCaller();
    // Reset before the assertion, which leaves the test on failure and would otherwise skip it.
    classic.corePlayer = nullptr;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind(), 27);
    EXPECT_EQ(callNumber(made, 100), 3);
    // Only the size was given, so the default fill of opaque white applies here as well.
    EXPECT_EQ(pixel32(made, 2, 1), 0xffffffffu);
}

} // namespace
} // namespace tapestry
