// BitmapData's drawing and whole-bitmap natives in script: filters applied at a destination point,
// the filter rectangle, colour transforms of a rectangle, draw of bitmaps and sprites (with their
// errors and the sandbox refusal) and of Bitmaps, colour bounds, pixel vectors and the pixel hit tests. Pixels are
// compared with computations of the test's own.

#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/BlurFilter.h"
#include "generated/api/ApiLibrary/Ids/ColorMatrixFilter.h"
#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/FilterObjects.h"
#include "runtime/api/natives/LoaderObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/runtime/api/bindings/BitmapDataScriptTest.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/telemetry/RenderReportStream.h"
#include "tests/support/RecordingTelemetry.h"
#include "tests/support/TestRasterHost.h"
#include "tools/images/ImageFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

// Calls BitmapData's script methods on small bitmaps and checks the pixels, rectangles, vectors,
// telemetry records and errors that come back. The fixture sets up two remote security contexts
// with a.example current, so a sprite built while the other one is current belongs to a foreign
// sandbox. Helpers build script values, read pixels back and turn a thrown exception into its
// number and message. Pixels are read in two forms: stored() gives the premultiplied word the
// surface holds, and pixel32() the straight colour that script sees. A comparison must keep to one
// form, since converting a half transparent colour rounds its channels.
class BitmapDataDrawing : public test::BitmapDataInScript {
protected:
    // With the debugger's messages, which name the parameters and URLs.
    BitmapDataDrawing()
        : BitmapDataInScript(true)
    {
        // Each context is given the address of its origin for two of its arguments, so the origin
        // is filled in before the context is built and must stay in place as long as the context
        // does.
        for (int i = 0; i < 2; ++i) {
            origins[i].kind = kSandboxRemote;
            origins[i].url.set(i == 0 ? "http://a.example/" : "http://b.example/");
            contexts[i] = std::make_unique<SecurityContext>(&player.securityContexts(), nullptr,
                i == 0 ? "http://a.example/main.mov" : "http://b.example/other.mov", 13, true, false, &origins[i],
                &origins[i]);
        }
        // Code runs as a.example unless a test switches the context. Tests that switch to
        // b.example to build something switch back before they try the refused call.
        player.securityContexts().setCurrent(contexts[0].get());
    }
    ~BitmapDataDrawing() override
    {
        // Runs before the members are destroyed, so the atoms are still held and the contexts
        // still exist while the nodes go. The list holds Sprites and Bitmaps alike, which is why
        // the node is reached through DisplayObject.
        for (uint32_t i = 0; i < sprites.size(); ++i)
            DisplayObject::fromAtom(sprites[i])->node()->destroy();
        // Clears the table's current context before the contexts array is destroyed; otherwise the
        // player's table would be left pointing at a deleted context.
        player.securityContexts().setCurrent(nullptr);
    }

    Atom integer(int32_t value) { return mvmplus::integerAtom(value); }
    Atom matrix(double a, double b, double c, double d, double tx, double ty)
    {
        return construct(Ids::Matrix, { num(a), num(b), num(c), num(d), num(tx), num(ty) });
    }
    // The values follow the constructor's order: red, green, blue and alpha multipliers, then the
    // four offsets in the same order. A shorter list leaves the rest to the constructor's
    // defaults, so { 1, 1, 1, 0.5 } halves the alpha and offsets nothing.
    Atom colorTransform(std::vector<double> values)
    {
        std::vector<Atom> arguments;
        for (double v : values)
            arguments.push_back(num(v));
        return construct(Ids::ColorTransform, arguments);
    }
    // The premultiplied word the bitmap stores.
    uint32_t stored(Atom b, int32_t x, int32_t y)
    {
        // Goes straight to the surface and not through a script getter, so the value has had no
        // conversion back to straight colour and can be compared exactly.
        return BitmapDataObject::fromAtom(b)->surface()->pixels()->pixelAt(x, y);
    }
    std::vector<double> rectOf(Atom r)
    {
        // Same order as the arguments of rect(), so the result can be compared with a list of x,
        // y, width and height.
        return { number(r, "x"), number(r, "y"), number(r, "width"), number(r, "height") };
    }
    Atom uintVector(const std::vector<uint32_t>& values)
    {
        // Asks the player's own uint vector class for the object, so a native receives the same
        // type that script would pass. The vector is made at full length first, and the loop then
        // fills existing elements.
        auto* cls = static_cast<mvmplus::TypedVectorClass*>(toplevel->builtinClass(mvmplus::kClassVectorUint));
        auto* vector = static_cast<mvmplus::UIntVectorObject*>(cls->newVector(static_cast<uint32_t>(values.size())));
        for (uint32_t i = 0; i < values.size(); ++i)
            vector->setItem(i, values[i]);
        return vector->toAtom();
    }
    std::vector<uint32_t> valuesOf(Atom vector)
    {
        auto* v = static_cast<mvmplus::UIntVectorObject*>(mvmplus::atomObject(vector));
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < v->length(); ++i)
            out.push_back(v->item(i));
        return out;
    }
    // A sprite made by code of the current context, holding one filled rectangle (pixels).
    Atom filledSprite(uint32_t colour, double alpha, double x, double y, double w, double h)
    {
        // Adding the sprite to the list keeps it from the collector and makes the destructor
        // destroy its node. The context current at this moment becomes the owner that the sandbox
        // tests look for.
        Atom made = sprites.add(construct(Ids::Sprite));
        Atom g = get(made, "graphics");
        callMethod(g, "beginFill", { uintAtom(colour), num(alpha) });
        callMethod(g, "drawRect", { num(x), num(y), num(w), num(h) });
        callMethod(g, "endFill");
        return made;
    }
    // A Bitmap showing the bitmap data (null: none).
    Atom shownBy(Atom data) { return sprites.add(construct(Ids::Bitmap, { data })); }
    // Returns the error number of what the call threw. A call that throws nothing gives -1, which
    // the tests use to state that a call must succeed.
    int32_t errorOf(const std::function<void()>& call, std::string* message = nullptr)
    {
        mvmplus::Exception* thrown = thrownBy(call);
        if (message)
            *message = messageOf(thrown);
        return errorIdOf(thrown);
    }
    // A transparent or opaque bitmap of distinct colours, some half transparent.
    Atom pattern(int32_t width, int32_t height, bool transparent)
    {
        Atom b = bitmap(width, height, transparent, 0);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x)
                setPixel32(b, x, y, colourAt(x, y, transparent));
        }
        return b;
    }
    static uint32_t colourAt(int32_t x, int32_t y, bool transparent)
    {
        // In a transparent pattern the pixels with (x + y) % 3 == 1 get alpha 0x90: (1, 0) is half
        // transparent, while (0, 0) and (2, 0) are opaque.
        uint32_t alpha = transparent && (x + y) % 3 == 1 ? 0x90 : 0xff;
        // Blue is 200 minus (x * y) % 200, which stays between 1 and 200 and cannot go negative.
        // As 23 and 37 are odd, red and green do not repeat for coordinates below 256, so a
        // shifted copy shows up. For example (3, 2) gives red 69, green 74 and blue 194:
        // 0xff454ac2.
        return alpha << 24 | uint32_t(x * 23 % 256) << 16 | uint32_t(y * 37 % 256) << 8 | uint32_t(200 - x * y % 200);
    }
    static bool near(uint32_t a, uint32_t b, int tolerance)
    {
        // Compares the four bytes one by one, alpha included. Subtracting whole words would
        // mislead: 0x00ff and 0x0100 differ by 1 as numbers, but by 255 in the lowest channel.
        for (int shift = 0; shift < 32; shift += 8) {
            if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance)
                return false;
        }
        return true;
    }

    // Declared before the contexts that point at them. Members are destroyed in reverse order, so
    // the sprites' handles go first, then the contexts, then the origins.
    SecurityOrigin origins[2];
    std::unique_ptr<SecurityContext> contexts[2];
    test::HeldAtoms sprites { f.gc };
};

// ---- applyFilter and generateFilterRect ----

TEST_F(BitmapDataDrawing, AColourMatrixFilterLandsAtTheDestinationPointWithChannelsSwapped)
{
    Atom source = pattern(8, 6, false);
    Atom target = bitmap(12, 10, false, 0xff000000);
    // Red from blue, blue from red, green halved plus 16.
    std::vector<Atom> m;
    // Four rows of five, one row for each output channel: the factors for red, green, blue and
    // alpha, then an offset on the 0 to 255 scale. The second row is 0, .5, 0, 0, 16, the halved
    // green plus 16.
    for (double v : { 0., 0., 1., 0., 0., 0., .5, 0., 0., 16., 1., 0., 0., 0., 0., 0., 0., 0., 1., 0. })
        m.push_back(num(v));
    Atom filter = construct(Ids::ColorMatrixFilter, { arrayOf(uint32_t(m.size()), [&](uint32_t i) { return m[i]; }) });
    callMethod(target, "applyFilter", { source, rect(2, 1, 5, 4), point(6, 5), filter });
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            // Maps a target pixel back to the source: (6, 5) comes from (2, 1). The 5 x 4
            // rectangle ends before source column 7 and row 5, so it fills target columns 6 to 10
            // and rows 5 to 8. Target (7, 6) shows source (3, 2), 0xff454ac2, and must become
            // 0xffc23545.
            int32_t sx = x - 6 + 2;
            int32_t sy = y - 5 + 1;
            bool inside = x >= 6 && y >= 5 && sx < 7 && sy < 5;
            // Outside the destination area the target has to keep its black fill, so the loop also
            // catches a filter that writes too far.
            uint32_t want = 0xff000000;
            if (inside) {
                uint32_t c = colourAt(sx, sy, false);
                uint32_t r = c & 0xff;
                uint32_t g = ((c >> 8) & 0xff) / 2 + 16;
                uint32_t b = (c >> 16) & 0xff;
                want = 0xff000000 | r << 16 | g << 8 | b;
            }
            // One step of tolerance covers the halving: the expected value truncates, so a green
            // of 37 gives 18 here where the exact half is 18.5.
            EXPECT_TRUE(near(pixel32(target, x, y), want, 1))
                << x << "," << y << ": " << std::hex << pixel32(target, x, y) << " " << want;
        }
    }
}

// One lit pixel on a transparent ground turns the output into the blur's own footprint. Place,
// symmetry, peak and reach can then be checked without repeating the blur's arithmetic in the
// test.
TEST_F(BitmapDataDrawing, ABlurFilterSpreadsAroundTheDestinationOfItsSourcePixel)
{
    Atom source = bitmap(9, 9, true, 0);
    setPixel32(source, 4, 4, 0xffffffff);
    Atom target = bitmap(30, 30, true, 0);
    Atom blur = construct(Ids::BlurFilter, { num(4), num(4), integer(1) });
    // The source rectangle's corner (1, 1) lands at (11, 13): the lit pixel at (14, 16).
    callMethod(target, "applyFilter", { source, rect(1, 1, 7, 7), point(11, 13), blur });
    // The top byte of the stored word is its alpha. Being above zero here shows that the lit pixel
    // landed where the source rectangle and the destination point put it.
    uint32_t centre = stored(target, 14, 16) >> 24;
    EXPECT_GT(centre, 0u);
    for (int32_t d = 1; d <= 3; ++d) {
        EXPECT_EQ(stored(target, 14 - d, 16), stored(target, 14 + d, 16)) << d;
        EXPECT_EQ(stored(target, 14, 16 - d), stored(target, 14, 16 + d)) << d;
        // Less or equal, not strictly less: a box blur can give neighbouring pixels the same value
        // as the centre.
        EXPECT_LE(stored(target, 14 + d, 16) >> 24, centre) << d;
    }
    // Six pixels away is outside the reach of one pass of width 4, so nothing may have been
    // written there or in the far corner.
    EXPECT_EQ(stored(target, 14 + 6, 16), 0u);
    EXPECT_EQ(stored(target, 0, 0), 0u);

    // The filter rectangle of the same filter: the source rectangle grown by the blur's reach, the
    // source rectangle clipped to the bitmap first.
    SRECT grown;
    // Takes the expected rectangle from the filter record itself, so this part checks how the
    // script method clips and converts, not the size of the blur's reach. The bounds are listed as
    // xmin, xmax, ymin, ymax: rect(2, 3, 40, 40) on a 9 x 9 bitmap becomes 2, 9, 3, 9.
    auto* record = static_cast<BitmapFilterObject*>(mvmplus::atomObject(blur))->record();
    record->outputBounds({ 0, 9, 0, 9 }, { 2, 9, 3, 9 }, grown, 1, FilterScale {});
    Atom r = callMethod(source, "generateFilterRect", { rect(2, 3, 40, 40), blur });
    // Script gets a position and a size where the record gives edges, hence the subtractions.
    EXPECT_EQ(rectOf(r),
        (std::vector<double> { double(grown.xmin), double(grown.ymin), double(grown.xmax - grown.xmin),
            double(grown.ymax - grown.ymin) }));
    // Shows that the bounds really grew. Without these two checks, a record that returned its
    // input unchanged would still satisfy the comparison above.
    EXPECT_LT(grown.xmin, 2);
    EXPECT_GT(grown.xmax, 9);
}

// A blur whose output fills the whole target follows the rules of the player's content: below
// version 10 it blurs the target in place, opaque to its edges; later content blurs a padded copy
// that fades at the source's edges.
TEST_F(BitmapDataDrawing, ABlurFillingItsTargetFollowsThePlayersContentVersion)
{
    // Element 0 keeps the corner pixel of the version 13 run and element 1 that of version 9; the
    // comparison used as an index below picks between them.
    uint32_t corner[2] = {};
    for (uint8_t version : { uint8_t { 13 }, uint8_t { 9 } }) {
        // Set before the bitmaps and the filter are made, so the whole pass runs under one
        // version.
        player.setContentVersionOverride(version);
        Atom source = bitmap(12, 12, true, 0xffffffff);
        Atom target = bitmap(12, 12, true, 0);
        Atom blur = construct(Ids::BlurFilter, { num(8), num(8), integer(1) });
        // The middle 4 x 4 pixels, their output grown by 4 on every side.
        callMethod(target, "applyFilter", { source, rect(4, 4, 4, 4), point(4, 4), blur });
        corner[version == 9] = stored(target, 0, 0);
        // The middle is surrounded by white on all sides, so it stays fully white under both
        // versions; the corner is where the rules part.
        EXPECT_EQ(stored(target, 6, 6), 0xffffffffu) << int(version);
    }
    player.setContentVersionOverride(13);
    // The fading shows in the corner: version 13 leaves it partly transparent, version 9 keeps it
    // opaque white.
    EXPECT_LT(corner[0] >> 24, 255u);
    EXPECT_EQ(corner[1], 0xffffffffu);
}

// When source and target are one bitmap, a filter that wrote while still reading would pick up its
// own output. The same shadow applied from a clone onto a target with the same starting pixels
// gives the reference, and the stored words must agree exactly.
TEST_F(BitmapDataDrawing, ADropShadowAppliedOntoItsOwnSourceMatchesOneAppliedFromACopy)
{
    Atom own = pattern(16, 12, true);
    // Cloned before the first applyFilter changes the original.
    Atom copy = callMethod(own, "clone");
    Atom target = pattern(16, 12, true);
    Atom shadow = construct(Ids::DropShadowFilter, { num(3), num(45) });
    callMethod(own, "applyFilter", { own, rect(0, 0, 16, 12), point(0, 0), shadow });
    callMethod(target, "applyFilter", { copy, rect(0, 0, 16, 12), point(0, 0), shadow });
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 16; ++x)
            EXPECT_EQ(stored(own, x, y), stored(target, x, y)) << x << "," << y;
    }
}

// The first case passes null for everything and must be refused for sourceBitmapData, which shows
// that this argument is checked first. The other three cases have one null among good arguments,
// so the message has to name that one.
TEST_F(BitmapDataDrawing, ApplyFilterChecksItsArgumentsInOrderAndTheOutputSize)
{
    Atom source = bitmap(4, 4, true, 0);
    Atom target = bitmap(4, 4, true, 0);
    Atom blur = construct(Ids::BlurFilter);
    Atom null = mvmplus::nullObjectAtom;
    // Held: the cases' vectors are memory the collector does not scan.
    Atom whole = hold(rect(0, 0, 4, 4));
    Atom origin = hold(point(0, 0));
    struct Case {
        std::vector<Atom> arguments;
        const char* name;
    };
    std::vector<Case> cases = {
        { { null, null, null, null }, "sourceBitmapData" },
        { { source, null, origin, blur }, "sourceRect" },
        { { source, whole, null, blur }, "destPoint" },
        { { source, whole, origin, null }, "filterObject" },
    };
    for (const Case& c : cases) {
        std::string message;
        // 2007 is the error for a null parameter. It is the same number in all four cases, so the
        // parameter's name in the message is what tells them apart.
        EXPECT_EQ(errorOf([&] { callMethod(target, "applyFilter", c.arguments); }, &message), 2007) << c.name;
        EXPECT_NE(message.find(c.name), std::string::npos) << message;
    }
    // A disposed bitmap is not null and so passes the null check; it is refused afterwards with
    // 2015, the error for an invalid BitmapData.
    Atom disposed = bitmap(4, 4, true, 0);
    callMethod(disposed, "dispose");
    EXPECT_EQ(errorOf([&] {
        callMethod(target, "applyFilter", { disposed, rect(0, 0, 4, 4), point(0, 0), blur });
    }),
        2015);
    // Under version 9 a blur of a 2880-wide source reaches past 2880 pixels.
    player.setContentVersionOverride(9);
    Atom wide = bitmap(2880, 2, true, 0);
    EXPECT_EQ(errorOf([&] {
        callMethod(target, "applyFilter", { wide, rect(0, 0, 2880, 2), point(0, 0), blur });
    }),
        2015);
    // The same wide bitmap is accepted when the rectangle covers 100 columns: the limit applies to
    // the output of the filtered rectangle, not to the width of the source. The -1 means nothing
    // was thrown.
    EXPECT_EQ(errorOf([&] { callMethod(target, "applyFilter", { wide, rect(0, 0, 100, 2), point(0, 0), blur }); }), -1);
    EXPECT_EQ(errorOf([&] { callMethod(target, "generateFilterRect", { null, blur }); }), 2007);
}

// ---- colorTransform ----

TEST_F(BitmapDataDrawing, ColorTransformMapsStraightChannelsInsideTheRectangleOnly)
{
    Atom b = pattern(10, 8, true);
    // Multipliers and offsets; the kernel works on straight channels: (offset * 256 + v * m256) >> 8.
    const double mult[4] = { 0.5, 1.25, 1, 0.75 };
    const double off[4] = { 20, -10, 0, 5 };
    callMethod(b, "colorTransform",
        { rect(2, 1, 5, 4), colorTransform({ mult[0], mult[1], mult[2], mult[3], off[0], off[1], off[2], off[3] }) });
    // Follows the kernel's integer arithmetic. Red 69 with multiplier 0.5 and offset 20 gives
    // (5120 + 69 * 128) >> 8 = 54. Green 0 with offset -10 gives -10, which the clamp lifts to 0;
    // the casts to signed keep that value negative until then.
    auto channel = [&](uint32_t v, int i) {
        int32_t m = int32_t(mult[i] * 256);
        return uint32_t(std::clamp((int32_t(off[i]) * 256 + int32_t(v) * m) >> 8, 0, 255));
    };
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            // The bitmap keeps premultiplied words, so a colour with alpha 0x90 has already lost
            // some precision when the transform reads it. Premultiplying and converting back gives
            // the straight colour the kernel starts from, not the one the pattern asked for.
            uint32_t before = unpremultiplyPixel(
                multiplyPixelByAlpha(colourAt(x, y, true) | 0xff000000, colourAt(x, y, true) >> 24));
            uint32_t want = before;
            // rect(2, 1, 5, 4) covers columns 2 to 6 and rows 1 to 4. Elsewhere the pixel must
            // read as it did before.
            if (x >= 2 && x < 7 && y >= 1 && y < 5) {
                // Alpha goes through the same formula with multiplier 0.75 and offset 5: 255
                // becomes 196 and 0x90 (144) becomes 113.
                uint32_t a = channel(before >> 24, 3);
                uint32_t straight = channel((before >> 16) & 0xff, 0) << 16 | channel((before >> 8) & 0xff, 1) << 8
                    | channel(before & 0xff, 2);
                // The new colour is stored premultiplied by its new alpha and converted back when
                // script reads it, so the expected value takes the same route.
                want = unpremultiplyPixel(multiplyPixelByAlpha(straight | 0xff000000, a));
            }
            // Two steps of tolerance allow for rounding in the conversions to and from
            // premultiplied colour.
            EXPECT_TRUE(near(pixel32(b, x, y), want, 2))
                << x << "," << y << ": " << std::hex << pixel32(b, x, y) << " " << want;
        }
    }
}

// With the colour multipliers at 1 and no offsets the straight colour does not change, so the four
// premultiplied bytes shrink by one common factor. No conversion to straight colour is needed and
// the result can be compared exactly.
TEST_F(BitmapDataDrawing, AnAlphaOnlyColorTransformScalesTheStoredBytes)
{
    Atom b = pattern(6, 5, true);
    // Read before the transform, which changes the bitmap in place.
    std::vector<uint32_t> before;
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 6; ++x)
            before.push_back(stored(b, x, y));
    }
    // The rectangle reaches past the bitmap on all sides and is clipped to it, so the whole bitmap
    // is transformed.
    callMethod(b, "colorTransform", { rect(-5, -5, 100, 100), colorTransform({ 1, 1, 1, 0.5 }) });
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            uint32_t old = before[size_t(y) * 6 + x];
            uint32_t want = 0;
            // A multiplier of 0.5 is 128 in 256ths, and the shift truncates: 255 becomes 127 and
            // 144 becomes 72, for alpha and colour bytes alike.
            for (int shift = 0; shift < 32; shift += 8)
                want |= ((((old >> shift) & 0xff) * 128) >> 8) << shift;
            EXPECT_EQ(stored(b, x, y), want) << x << "," << y;
        }
    }
    EXPECT_EQ(errorOf([&] { callMethod(b, "colorTransform", { rect(0, 0, 1, 1), mvmplus::nullObjectAtom }); }), 2007);
}

// ---- draw and drawWithQuality ----

TEST_F(BitmapDataDrawing, ABitmapDrawnThroughAMatrixIsTheSourceComposedOverTheTarget)
{
    Atom source = pattern(6, 5, true);
    Atom target = bitmap(20, 16, true, 0x80204060);
    // The target's words are saved first, because the draw overwrites the values that the expected
    // result is composed from. The target is itself half transparent, so its alpha takes part in
    // the sum.
    std::vector<uint32_t> under;
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 20; ++x)
            under.push_back(stored(target, x, y));
    }
    // Twice the size, moved by (3, 2): target pixel (x, y) shows source pixel ((x - 3) / 2, (y - 2) / 2).
    callMethod(target, "draw", { source, matrix(2, 0, 0, 2, 3, 2) });
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            uint32_t dst = under[size_t(y) * 20 + x];
            uint32_t want = dst;
            // The 6 x 5 source at twice the size covers 12 x 10 pixels from (3, 2). Inside these
            // bounds the subtractions below are not negative, and the integer division maps two
            // neighbouring target pixels to one source pixel: columns 3 and 4 both show source
            // column 0.
            if (x >= 3 && x < 15 && y >= 2 && y < 12) {
                uint32_t src = stored(source, (x - 3) / 2, (y - 2) / 2);
                uint32_t inverse = 255 - (src >> 24);
                want = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    // Source over target on premultiplied bytes, rounded to nearest. For the alpha
                    // byte, a source of 144 over a target of 128 gives 144 + (128 * 111 + 127) /
                    // 255 = 144 + 56 = 200.
                    uint32_t c = ((src >> shift) & 0xff) + (((dst >> shift) & 0xff) * inverse + 127) / 255;
                    want |= std::min<uint32_t>(c, 255) << shift;
                }
            }
            EXPECT_TRUE(near(stored(target, x, y), want, 2))
                << x << "," << y << ": " << std::hex << stored(target, x, y) << " " << want;
        }
    }
}

// A black pixel beside a white one, drawn eight times as large: without smoothing every target pixel is
// one of the two colours; smoothed, the pixels across the middle blend them.
TEST_F(BitmapDataDrawing, ASmoothedDrawBlendsNeighbouringSourcePixels)
{
    Atom null = mvmplus::nullObjectAtom;
    Atom source = bitmap(2, 1, false, 0xff000000);
    setPixel32(source, 1, 0, 0xffffffff);
    // Returns how many pixels of row 4 are neither black nor white. The target starts out grey, so
    // a pixel the draw failed to cover is counted too and breaks the unsmoothed check; the 2 x 1
    // source times eight fills the 16 x 8 target exactly.
    auto greys = [&](bool smoothing) {
        Atom target = bitmap(16, 8, false, 0xff808080);
        // The three nulls stand for the colour transform, the blend mode and the clip rectangle,
        // which come before the smoothing flag.
        callMethod(target, "draw",
            { source, matrix(8, 0, 0, 8, 0, 0), null, null, null, smoothing ? mvmplus::trueAtom : mvmplus::falseAtom });
        int32_t between = 0;
        for (int32_t x = 0; x < 16; ++x) {
            uint32_t blue = stored(target, x, 4) & 0xff;
            if (blue != 0 && blue != 0xff)
                ++between;
        }
        return between;
    };
    EXPECT_EQ(greys(false), 0);
    // More than two grey pixels means that the blend is spread over a stretch of the row and is
    // not a single mixed pixel at the seam.
    EXPECT_GT(greys(true), 2);
}

// Without a matrix there is no resampling, and over a transparent target nothing shows through
// from below, so the stored words must match the source bit for bit, half transparent pixels
// included.
TEST_F(BitmapDataDrawing, ABitmapDrawnWithoutATransformIsCopiedExactlyAndTheClipLimitsIt)
{
    Atom source = pattern(8, 6, true);
    Atom whole = bitmap(8, 6, true, 0);
    callMethod(whole, "draw", { source });
    Atom clipped = bitmap(8, 6, false, 0xff0000ff);
    Atom null = mvmplus::nullObjectAtom;
    callMethod(clipped, "draw", { source, null, null, null, rect(2, 1, 3, 2) });
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(stored(whole, x, y), stored(source, x, y)) << x << "," << y;
            // The clip rect(2, 1, 3, 2) covers columns 2 to 4 and rows 1 and 2. Pixels outside it
            // must keep the blue fill.
            bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            if (!inside) {
                EXPECT_EQ(pixel32(clipped, x, y), 0xff0000ffu) << x << "," << y;
            }
        }
    }
    // Shows that something was drawn inside the clip. The source pixel (3, 2) is opaque
    // 0xff454ac2, so it cannot be mistaken for the blue ground.
    EXPECT_NE(pixel32(clipped, 3, 2), 0xff0000ffu);
}

TEST_F(BitmapDataDrawing, ASpriteDrawsItsShapeUnderTheMatrixColourTransformAndClip)
{
    Atom s = filledSprite(0xff0000, 1, 2, 2, 6, 4);
    SObject* node = SpriteObject::fromAtom(s)->node();
    // A copy of the sprite's own matrix. The draw is given another matrix, and the comparison
    // further down makes sure that it is not left behind on the node.
    MATRIX before = node->matrix();
    Atom target = bitmap(16, 12, true, 0);
    // Moved by (3, 1): red over (5..11, 3..7); green added by the colour transform.
    callMethod(target, "draw", { s, matrix(1, 0, 0, 1, 3, 1), colorTransform({ 1, 1, 1, 1, 0, 128, 0, 0 }) });
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            bool inside = x >= 5 && x < 11 && y >= 3 && y < 7;
            // The edges fall on whole pixels, so there is no partly covered border and the colours
            // can be compared exactly. Red plus a green offset of 128 gives 0xffff8000; outside
            // the shape the pixels stay 0, so the offset does not tint empty area.
            EXPECT_EQ(pixel32(target, x, y), inside ? 0xffff8000u : 0u) << x << "," << y;
        }
    }
    EXPECT_EQ(std::memcmp(&node->matrix(), &before, sizeof(MATRIX)), 0);

    // Clipped to (0, 0, 7, 16) and drawn with the "low" quality: only columns 2 to 6 are red.
    Atom clipped = bitmap(16, 12, true, 0);
    Atom null = mvmplus::nullObjectAtom;
    // The arguments are source, matrix, colour transform, blend mode, clip, smoothing and quality.
    // The clip is 16 rows high on a bitmap of 12, so it may reach past the target.
    callMethod(clipped, "drawWithQuality",
        { s, null, null, stringAtom("normal"), rect(0, 0, 7, 16), mvmplus::falseAtom, stringAtom("low") });
    // Row 3 crosses the shape, which spans rows 2 to 5 and columns 2 to 7; the clip removes column
    // 7.
    for (int32_t x = 0; x < 16; ++x)
        EXPECT_EQ(pixel32(clipped, x, 3), x >= 2 && x < 7 ? 0xffff0000u : 0u) << x;
}

TEST_F(BitmapDataDrawing, AFilteredGradientSpriteOffTheDisplayListDrawsWithoutThePlayersHost)
{
    // A filtered sprite renders through a surface of its own, whose raster has no player host: its
    // gradient is set up by the newest content rules (the host's version was read through null).
    Atom s = sprites.add(construct(Ids::Sprite));
    Atom g = get(s, "graphics");
    Atom colours = array({ uintAtom(0xff0000), uintAtom(0x0000ff) });
    Atom alphas = array({ num(1), num(1) });
    Atom ratios = array({ integer(0), integer(255) });
    callMethod(g, "beginGradientFill", { stringAtom("linear"), colours, alphas, ratios });
    callMethod(g, "drawRect", { num(0), num(0), num(8), num(8) });
    callMethod(g, "endFill");
    // Assigning the filters property is what makes this a filtered sprite. It was not added to any
    // display list, so the draw has to work without a stage.
    toplevel->setPublicProperty(s, "filters", array({ construct(Ids::BlurFilter, { num(2), num(2), integer(1) }) }));
    Atom target = bitmap(16, 16, true, 0);
    // The check is that the draw finishes without an exception; the blurred pixels are not
    // compared.
    EXPECT_EQ(thrownBy([&] { callMethod(target, "draw", { s }); }), nullptr);
}

TEST_F(BitmapDataDrawing, ABitmapDrawsTheBitmapDataItShowsUnderTheMatrixAndClip)
{
    Atom data = pattern(5, 4, false);
    Atom shown = shownBy(data);
    Atom target = bitmap(12, 10, true, 0);
    Atom null = mvmplus::nullObjectAtom;
    // Moved by (4, 3) and clipped to the columns below 8.
    callMethod(target, "draw", { shown, matrix(1, 0, 0, 1, 4, 3), null, null, rect(0, 0, 8, 10) });
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            // The 5 x 4 picture moved by (4, 3) would cover columns 4 to 8, but the clip ends
            // before column 8, so its last column is missing. It is opaque and moved by whole
            // pixels, so the colours match exactly.
            bool inside = x >= 4 && x < 8 && y >= 3 && y < 7;
            EXPECT_EQ(pixel32(target, x, y), inside ? pixel32(data, x - 4, y - 3) : 0u) << x << "," << y;
        }
    }
    // A Bitmap without bitmap data draws nothing.
    Atom empty = bitmap(4, 4, true, 0x10203040);
    // The Bitmap is a valid drawable even when it shows nothing: the call raises no error and the
    // target keeps its colour.
    callMethod(empty, "draw", { shownBy(null) });
    EXPECT_EQ(pixel32(empty, 1, 1), 0x10203040u);
}

// With the ground at 0x80, the sprite's 0x8040ff becomes 0x402080: 128 * 128 / 255 is 64, 64 * 128
// / 255 is 32, and 255 * 128 / 255 is 128.
TEST_F(BitmapDataDrawing, ADrawBlendModeMultipliesTheSpriteWithTheBitmap)
{
    Atom s = filledSprite(0x8040ff, 1, 0, 0, 4, 4);
    Atom target = bitmap(8, 8, false, 0xff808080);
    Atom null = mvmplus::nullObjectAtom;
    callMethod(target, "draw", { s, null, null, stringAtom("multiply") });
    // Multiply: each channel c * 0x80 / 255.
    EXPECT_TRUE(near(pixel32(target, 1, 1), 0xff402080u, 1)) << std::hex << pixel32(target, 1, 1);
    // Outside the 4 x 4 sprite the ground stays as it was: multiplying applies to covered pixels.
    EXPECT_EQ(pixel32(target, 6, 6), 0xff808080u);
}

TEST_F(BitmapDataDrawing, DrawRefusesWhatItCannotDraw)
{
    Atom target = bitmap(8, 8, true, 0x11223344);
    uint32_t before = pixel32(target, 3, 3);
    Atom disposed = bitmap(2, 2, true, 0);
    callMethod(disposed, "dispose");
    // A good sprite of the current sandbox, as large as the target. The cases that use it can fail
    // only for their bad blend mode or quality name, and a draw that went ahead all the same would
    // change the pixel checked at the end.
    Atom s = filledSprite(0xff0000, 1, 0, 0, 8, 8);
    Atom null = mvmplus::nullObjectAtom;
    struct Case {
        const char* method;
        std::vector<Atom> arguments;
        int32_t error;
        const char* inMessage;
    };
    std::vector<Case> cases = {
        // A value that is no IBitmapDrawable fails the declared type's coercion first.
        { "draw", { hold(stringAtom("x")) }, mvmplus::kErrorTypeCoercionFailed, "IBitmapDrawable" },
        { "draw", { null }, 2005, "IBitmapDrawable" },
        { "draw", { disposed }, 2005, "BitmapData" },
        { "draw", { s, null, null, hold(stringAtom("bogus")) }, 2008, "blendMode" },
        { "drawWithQuality", { s, null, null, null, null, mvmplus::falseAtom, hold(stringAtom("ultra")) }, 2004, "" },
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(errorOf([&] { callMethod(target, c.method, c.arguments); }, &message), c.error) << c.inMessage;
        EXPECT_NE(message.find(c.inMessage), std::string::npos) << message;
    }
    // The refusals come before any drawing, so the target still has its first colour.
    EXPECT_EQ(pixel32(target, 3, 3), before);
}

TEST_F(BitmapDataDrawing, ASpriteOfAnotherSandboxIsRefusedWithTheDrawsName)
{
    // The sprite has to be built while the b.example context is current, since that makes it
    // foreign. The switch back afterwards makes a.example the caller that is refused.
    player.securityContexts().setCurrent(contexts[1].get());
    Atom foreign = filledSprite(0xff0000, 1, 0, 0, 8, 8);
    player.securityContexts().setCurrent(contexts[0].get());
    Atom target = bitmap(8, 8, true, 0);
    // Both methods are tried because the message must name the one that script called, along with
    // the URL of the sprite's owner.
    for (const char* method : { "draw", "drawWithQuality" }) {
        std::string message;
        mvmplus::Exception* thrown = thrownBy([&] { callMethod(target, method, { foreign }); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError)) << method;
        EXPECT_EQ(errorIdOf(thrown), kErrorSandboxOperationAccess) << method;
        message = messageOf(thrown);
        EXPECT_NE(message.find(std::string("BitmapData.") + method + ":"), std::string::npos) << message;
        EXPECT_NE(message.find("http://b.example/other.mov"), std::string::npos) << message;
    }
    // Neither refused call may leave a pixel behind; the sprite covers this point.
    EXPECT_EQ(pixel32(target, 4, 4), 0u);
    // Its own sandbox draws it.
    player.securityContexts().setCurrent(contexts[1].get());
    // The same sprite and target now succeed, so the refusal came from the pair of sandboxes and
    // not from the sprite.
    callMethod(target, "draw", { foreign });
    EXPECT_EQ(pixel32(target, 4, 4), 0xffff0000u);
}

// A Loader shows the content of the URL it loaded, whoever made the Loader and its content's script
// object: an image file read from the disk belongs to that file's sandbox, which the site's code may
// not read unless the file's context lets it, and the application's code may.
TEST_F(BitmapDataDrawing, ALoaderIsDrawnAsContentOfTheUrlItLoaded)
{
    mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 13));
    images::PngFile image;
    image.width = 4;
    image.height = 4;
    // Each row: filter byte 0, then pixels of straight (0x40, 0x80, 0xc0) at alpha 0xff.
    for (uint32_t y = 0; y < 4; ++y) {
        // A row adds 1 + 4 * 4 = 17 bytes, so the image data comes to 68 bytes.
        image.rows.push_back(0);
        for (uint32_t x = 0; x < 4; ++x)
            image.rows.insert(image.rows.end(), { 0x40, 0x80, 0xc0, 0xff });
    }
    std::vector<uint8_t> bytes = images::writePng(image);
    std::string path = (std::filesystem::temp_directory_path() / "tapestry-draw-loader-test.png").string();
    {
        // The stream lives in a block of its own, so it is closed and its bytes are in the file
        // before the loader opens it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string url = "file://" + path;
    // Built while a.example is current, so the Loader itself belongs to the site. The refusals
    // below therefore come from the URL of the content and not from the maker of the Loader.
    Atom fromFile = hold(construct(Ids::Loader));
    // Loaded by local code: a site's own code may not load a local file.
    SecurityOrigin local;
    local.kind = kSandboxLocalWithNetwork;
    local.url.set("file:///");
    // Takes the address of the local origin, which is declared first and so outlives this context.
    SecurityContext loading(&player.securityContexts(), nullptr, "file:///main.mov", 13, true, false, &local, &local);
    player.securityContexts().setCurrent(&loading);
    callMethod(fromFile, "load", { hold(construct(Ids::URLRequest, { stringAtom(url.c_str()) })) });
    // The site's context is current again before the messages are drained, so it is the caller for
    // the rest of the test and not the local one.
    player.securityContexts().setCurrent(contexts[0].get());
    // Loading is asynchronous: the content appears once the queued messages have been handled.
    player.drainAsyncMessages(1000);
    // Removed after the load has read it and before the assertion below, which ends the test on
    // failure and would otherwise leave the file on the disk.
    std::filesystem::remove(path);
    ASSERT_NE(LoaderObject::fromAtom(fromFile)->content(), nullptr);

    Atom target = bitmap(8, 8, true, 0);
    for (const char* method : { "draw", "drawWithQuality" }) {
        mvmplus::Exception* thrown = thrownBy([&] { callMethod(target, method, { fromFile }); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError)) << method;
        EXPECT_EQ(errorIdOf(thrown), kErrorSandboxOperationAccess) << method;
        std::string message = messageOf(thrown);
        EXPECT_NE(message.find(std::string("BitmapData.") + method + ":"), std::string::npos) << message;
        // The message names the image's own URL, not the movie that started the load.
        EXPECT_NE(message.find(url), std::string::npos) << message;
    }
    EXPECT_EQ(pixel32(target, 1, 1), 0u);

    // Once the file's context lets everyone in, the site's code may draw the image.
    SecurityContext* fileContext = player.securityContexts().getContextForUrl(url.c_str(), 13);
    ASSERT_NE(fileContext, nullptr);
    // The override is set on the context found by the image's URL. The draw that follows succeeds,
    // so this is the context that the check consults for the loaded content.
    fileContext->setAccessOverride(1);
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(target, "draw", { fromFile }); });
    EXPECT_EQ(thrown, nullptr) << messageOf(thrown);
    // Put back to 0, so that the application's draw below passes by its own right and not through
    // this override.
    fileContext->setAccessOverride(0);

    // The application's own code draws it as it stands (the course's pictures from its local copy or
    // the documents folder): its sandbox's delegate passes every draw of other content.
    Atom drawnByApplication = bitmap(8, 8, true, 0);
    // Looks up the application's context by its URL and makes it the caller; the site's context is
    // restored straight after the draw, before the results are checked.
    player.securityContexts().setCurrent(player.securityContexts().getContextForUrl("app:/main.mov", 13));
    thrown = thrownBy([&] { callMethod(drawnByApplication, "draw", { fromFile }); });
    player.securityContexts().setCurrent(contexts[0].get());
    EXPECT_EQ(thrown, nullptr) << messageOf(thrown);
    EXPECT_NE(pixel32(drawnByApplication, 1, 1) >> 24, 0u) << "the picture is drawn";
    LoaderObject::fromAtom(fromFile)->unload(false, false);
}

// The access class of the drawn content decides which SecurityError a refusal raises: a target that
// refuses everyone with the "no policy" class raises 2123, one opened to all is drawn.
TEST_F(BitmapDataDrawing, TheAccessClassOfTheContentChoosesTheRefusal)
{
    player.securityContexts().setCurrent(contexts[1].get());
    Atom foreign = filledSprite(0xff0000, 1, 0, 0, 8, 8);
    player.securityContexts().setCurrent(contexts[0].get());
    Atom target = bitmap(8, 8, true, 0);
    // Set on the owner's context after the sprite was made, so the access class is read when the
    // draw happens and not when the sprite is built.
    contexts[1]->setAccessOverride(4);
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(target, "draw", { foreign }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError));
    EXPECT_EQ(errorIdOf(thrown), kErrorSandboxAccessNoPolicy);
    EXPECT_NE(messageOf(thrown).find("BitmapData.draw"), std::string::npos) << messageOf(thrown);
    // The same sprite is now drawn by the same caller; only the override has changed.
    contexts[1]->setAccessOverride(1);
    callMethod(target, "draw", { foreign });
    EXPECT_EQ(pixel32(target, 4, 4), 0xffff0000u);
    contexts[1]->setAccessOverride(0);
}

// The display list the player shows at a supersample factor of 4: a bitmap drawn without a quality
// name takes that factor, as "high" names it.
class ShownStage final : public PlayerDisplay {
public:
    // Keeps a reference and does not own the list, so the list has to outlive this object. The
    // test below detaches the display before its list is destroyed.
    explicit ShownStage(DisplayList& list)
        : m_list(list)
    {
    }
    // Empty because the test needs the display list to be found, not shown.
    void repaint() override { }
    // A const method can still hand out a changeable list, because const does not pass through a
    // reference member.
    DisplayList* displayList() const override { return &m_list; }

private:
    DisplayList& m_list;
};

TEST_F(BitmapDataDrawing, ABitmapIsDrawnAtTheFactorOfTheShownDisplayList)
{
    // An opaque square moved by a quarter pixel: its left and top edge pixels are partly covered, by
    // an amount that depends on the factor.
    Atom source = bitmap(4, 4, false, 0xff0000ff);
    Atom null = mvmplus::nullObjectAtom;
    // Draws the moved square on a fresh target and returns a pixel of the left edge, one of the
    // top edge and the corner. A null name means plain draw, which has no quality argument.
    auto drawn = [&](const char* quality) {
        Atom target = bitmap(8, 8, true, 0);
        Atom moved = matrix(1, 0, 0, 1, 2.25, 2.25);
        if (quality)
            callMethod(target, "drawWithQuality",
                { source, moved, null, null, null, mvmplus::falseAtom, stringAtom(quality) });
        else
            callMethod(target, "draw", { source, moved });
        return std::vector<uint32_t> { stored(target, 2, 3), stored(target, 3, 2), stored(target, 2, 2) };
    };
    std::vector<uint32_t> medium = drawn("medium");
    std::vector<uint32_t> high = drawn("high");
    // If the two qualities gave equal edges, the comparisons that follow could not tell which
    // factor was used, so the test stops here.
    ASSERT_NE(medium, high);
    // Without a stage display: the factor of no display list, 2.
    EXPECT_EQ(drawn(nullptr), medium);

    // Declared before the display list, which is given its address, so it is destroyed after it.
    testing::TestRasterHost rasterHost;
    DisplayList stage { &player, &rasterHost };
    ASSERT_NE(stage.raster(), nullptr);
    // Sets the factor directly on the list's raster; a draw without a quality name should pick it
    // up from there.
    stage.raster()->factor = 4;
    player.attachStage(std::make_unique<ShownStage>(stage), nullptr);
    EXPECT_EQ(drawn(nullptr), high);
    // Detached before the local display list goes out of scope, since the attached display refers
    // to it.
    player.attachStage(nullptr, nullptr);
}

// ---- telemetry ----

// While a peer streams, every BitmapData made by its constructor gets the next id, reported with its
// bounds; copyPixels and draw report spans with the rectangle they concern. Nothing goes out, and no
// id is given, while nobody streams.
TEST_F(BitmapDataDrawing, TelemetryFollowsEachBitmapByItsIdWhileAPeerStreams)
{
    test::RecordingTelemetry sink;
    player.setTelemetry(&sink);
    Atom null = mvmplus::nullObjectAtom;
    // Made before anyone streams, so its id is 0. It is used again once streaming starts, to show
    // that it does not get a number later.
    Atom quiet = bitmap(3, 3, true, 0xff00ff00);
    callMethod(quiet, "copyPixels", { quiet, rect(0, 0, 1, 1), point(1, 1) });
    callMethod(quiet, "draw", { quiet });
    EXPECT_EQ(BitmapDataObject::fromAtom(quiet)->telemetryId(), 0u);
    EXPECT_TRUE(sink.records.empty());

    sink.beginStream();
    // The clock is set by hand and moves only where the test says so.
    sink.now = 40;
    // The first bitmap made during the stream gets id 1, and the next one id 2.
    Atom first = bitmap(6, 5);
    Atom second = bitmap(2, 3);
    // The clock then stands still through the calls below, so their spans have zero length.
    sink.now = 50;
    // Placed at (5, 1): the destination rectangle, even where it leaves the bitmap.
    callMethod(first, "copyPixels", { second, rect(0, 0, 2, 3), point(5, 1) });
    callMethod(first, "draw", { second, null, null, null, rect(1, 2, 20, 20) });
    // The target is the bitmap without an id. The copy is still reported, with id 0 in its region.
    callMethod(quiet, "copyPixels", { second, rect(0, 0, 1, 1), point(0, 0) });
    // Fills are not reported: the six calls since the stream began give five records.
    callMethod(first, "fillRect", { rect(0, 0, 1, 1), uintAtom(0) });
    struct Want {
        const char* name;
        // Listed as xmin, xmax, ymin, ymax and id. The first entry, { 0, 6, 0, 5, 1 }, is the 6 x
        // 5 bitmap with id 1.
        TelemetryBitmapRegion region;
    };
    std::vector<Want> wanted = {
        { ".player.bitmapdata", { 0, 6, 0, 5, 1 } },
        { ".player.bitmapdata", { 0, 2, 0, 3, 2 } },
        { ".rend.bitmapdata.copypixels", { 5, 7, 1, 4, 1 } },
        // The clip held to the bitmap.
        { ".rend.bitmapdata.draw", { 1, 6, 2, 5, 1 } },
        { ".rend.bitmapdata.copypixels", { 0, 1, 0, 1, 0 } },
    };
    // An assertion and not an expectation, because the loop and the check after it index the
    // records by position.
    ASSERT_EQ(sink.records.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        const auto& record = sink.records[i];
        const TelemetryBitmapRegion& want = wanted[i].region;
        EXPECT_EQ(record.name, wanted[i].name) << i;
        EXPECT_EQ(record.valueKind, TelemetrySpanRecord::ValueKind::BitmapRegion) << i;
        EXPECT_EQ((std::vector<int64_t> { record.region.xmin, record.region.xmax, record.region.ymin,
                      record.region.ymax, record.region.id }),
            (std::vector<int64_t> { want.xmin, want.xmax, want.ymin, want.ymax, want.id }))
            << i;
    }
    // The records are written however short the work was.
    EXPECT_EQ(sink.records[2].span, 0u);
    EXPECT_EQ(BitmapDataObject::fromAtom(second)->telemetryId(), 2u);
    // Taken away from the player before the local sink is destroyed.
    player.setTelemetry(nullptr);
}

// Under the player's telemetry front, bitmaps are reported only once display-object capture has
// started; before, they take their ids without a word.
TEST_F(BitmapDataDrawing, BitmapReportsWaitForDisplayObjectCapture)
{
    {
        // Its block ends before the second stream is set up, so the player has one report stream
        // at a time. The false leaves display-object capture unstarted.
        test::RenderReportStream configured(player, false);
        Atom quiet = bitmap(3, 3);
        callMethod(quiet, "copyPixels", { quiet, rect(0, 0, 1, 1), point(1, 1) });
        callMethod(quiet, "draw", { quiet });
        EXPECT_EQ(configured.records(".player.bitmapdata").size(), 0u);
        EXPECT_EQ(configured.records(".rend.bitmapdata").size(), 0u);
        // The id was given although nothing was reported, so a missing record does not mean a
        // missing number.
        EXPECT_EQ(BitmapDataObject::fromAtom(quiet)->telemetryId(), 1u);
    }
    test::RenderReportStream started(player, true);
    Atom shown = bitmap(4, 2);
    callMethod(shown, "copyPixels", { shown, rect(0, 0, 1, 1), point(1, 1) });
    std::vector<test::DecodedRecord> created = started.records(".player.bitmapdata");
    ASSERT_EQ(created.size(), 1u);
    // Numbering starts again with the new stream: this bitmap has id 1, just as the silent one
    // had.
    EXPECT_EQ(created[0].inner("value")["id"].asInt(), 1);
    EXPECT_EQ(created[0].inner("value")["xmax"].asInt(), 4);
    EXPECT_EQ(started.records(".rend.bitmapdata.copypixels").size(), 1u);
}

// ---- getColorBoundsRect ----

TEST_F(BitmapDataDrawing, ColorBoundsAreTheBoxOfTheMatchingPixels)
{
    for (bool transparent : { false, true }) {
        Atom b = bitmap(12, 10, transparent, transparent ? 0 : 0xff000000);
        // The two red pixels span columns 3 to 8 and rows 2 to 6, so the search for opaque red
        // must give x 3, y 2, width 6 and height 5. The green pixel lies below them and widens the
        // box when the search is for everything but the background.
        setPixel32(b, 3, 2, 0xffff0000);
        setPixel32(b, 8, 6, 0xffff0000);
        setPixel32(b, 5, 7, 0xff00ff00);
        if (transparent)
            setPixel32(b, 10, 1, 0x80ff0000);
        struct Case {
            uint32_t mask;
            uint32_t colour;
            bool find;
        };
        // The fourth colour occurs nowhere and gives an empty rectangle. The third case finds what
        // differs from the background: 3, 2, 6, 6 in the opaque bitmap and 3, 1, 8, 7 in the
        // transparent one, where the extra pixel at (10, 1) counts.
        for (const Case& c : { Case { 0xffffffff, 0xffff0000, true }, Case { 0x00ff0000, 0x00ff0000, true },
                 Case { 0xffffffff, transparent ? 0u : 0xff000000u, false }, Case { 0xffffffff, 0xff123456, true },
                 Case { 0xffffffff, 0x80ff0000, true } }) {
            // The box of the pixels whose stored word, masked, equals the stored colour (or not).
            uint32_t colour = transparent ? multiplyPixelByAlpha(c.colour | 0xff000000, c.colour >> 24) : c.colour;
            // The minimums start at the far edges and the maximums at 0. A match sets xmax to at
            // least 1, so xmax still being 0 means that nothing matched.
            int32_t xmin = 12, xmax = 0, ymin = 10, ymax = 0;
            for (int32_t y = 0; y < 10; ++y) {
                for (int32_t x = 0; x < 12; ++x) {
                    uint32_t mask = transparent ? c.mask : c.mask | 0xff000000;
                    uint32_t want = transparent ? colour : colour | 0xff000000;
                    if (((stored(b, x, y) & mask) == want) == c.find) {
                        xmin = std::min(xmin, x);
                        xmax = std::max(xmax, x + 1);
                        ymin = std::min(ymin, y);
                        ymax = std::max(ymax, y + 1);
                    }
                }
            }
            std::vector<double> want = xmax == 0
                ? std::vector<double> { 0, 0, 0, 0 }
                : std::vector<double> { double(xmin), double(ymin), double(xmax - xmin), double(ymax - ymin) };
            Atom found = callMethod(
                b, "getColorBoundsRect", { uintAtom(c.mask), uintAtom(c.colour), mvmplus::booleanAtom(c.find) });
            EXPECT_EQ(rectOf(found), want) << transparent << " " << std::hex << c.mask << " " << c.colour;
        }
    }
}

// ---- getVector and setVector ----

TEST_F(BitmapDataDrawing, PixelVectorsRoundTripInsideTheBitmap)
{
    Atom source = pattern(7, 5, true);
    Atom all = callMethod(source, "getVector", { rect(-3, -2, 20, 20) });
    // The rectangle is clipped to the 7 x 5 bitmap, which leaves 35 pixels, row by row and in the
    // straight form that pixel32 returns.
    std::vector<uint32_t> pixels = valuesOf(all);
    ASSERT_EQ(pixels.size(), 35u);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 7; ++x)
            EXPECT_EQ(pixels[size_t(y) * 7 + x], pixel32(source, x, y));
    }
    // A rectangle wholly outside the bitmap, or one without width, gives an empty vector and not
    // an error.
    EXPECT_TRUE(valuesOf(callMethod(source, "getVector", { rect(10, 10, 4, 4) })).empty());
    EXPECT_TRUE(valuesOf(callMethod(source, "getVector", { rect(2, 2, 0, 3) })).empty());

    // Stored as setPixel32 stores each colour; a rectangle partly outside writes its inside part.
    Atom target = bitmap(7, 5, true, 0xff0000ff);
    // Twelve words, although only 3 x 2 = 6 pixels of the rectangle lie inside the bitmap. The
    // surplus is accepted and left unused.
    std::vector<uint32_t> words;
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 4; ++x)
            words.push_back(colourAt(x + 10, y + 10, true));
    }
    callMethod(target, "setVector", { rect(4, 3, 6, 6), uintVector(words) });
    Atom reference = bitmap(7, 5, true, 0xff0000ff);
    for (int32_t y = 3; y < 5; ++y) {
        // The words are taken in rows of the clipped width 3, not the width 6 that was asked for:
        // pixel (4, 4) takes word 3.
        for (int32_t x = 4; x < 7; ++x)
            setPixel32(reference, x, y, words[size_t(y - 3) * 3 + (x - 4)]);
    }
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 7; ++x)
            EXPECT_EQ(stored(target, x, y), stored(reference, x, y)) << x << "," << y;
    }
    Atom opaque = bitmap(2, 1, false, 0);
    // An opaque bitmap ignores the alpha in the words. The colour is not scaled by it, so
    // 0x80abcdef is stored as 0xffabcdef.
    callMethod(opaque, "setVector", { rect(0, 0, 2, 1), uintVector({ 0x00123456, 0x80abcdef }) });
    EXPECT_EQ(pixel32(opaque, 0, 0), 0xff123456u);
    EXPECT_EQ(pixel32(opaque, 1, 0), 0xffabcdefu);
}

// A 3 x 2 rectangle needs six words and gets five. The length is checked before anything is
// written: had the first word gone in, pixel (0, 0) would read 0xff000001.
TEST_F(BitmapDataDrawing, AVectorOneElementShortRaisesRangeErrorAndWritesNothing)
{
    Atom target = bitmap(4, 4, false, 0xff000000);
    mvmplus::Exception* thrown = thrownBy([&] {
        callMethod(target, "setVector", { rect(0, 0, 3, 2), uintVector({ 1, 2, 3, 4, 5 }) });
    });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassRangeError));
    EXPECT_EQ(errorIdOf(thrown), 2006);
    EXPECT_EQ(pixel32(target, 0, 0), 0xff000000u);
    std::string message;
    EXPECT_EQ(errorOf(
                  [&] {
                      callMethod(target, "setVector", { rect(0, 0, 1, 1), mvmplus::nullObjectAtom });
                  },
                  &message),
        2007);
    EXPECT_NE(message.find("imputVector"), std::string::npos) << message;
    // The rectangle of getVector is checked for null in the same way, with the same error.
    EXPECT_EQ(errorOf([&] { callMethod(target, "getVector", { mvmplus::nullObjectAtom }); }), 2007);
}

// ---- hitTest ----

TEST_F(BitmapDataDrawing, HitTestsComparePixelAlphaWithTheThresholds)
{
    // Transparent except a 2 x 2 block of alpha 0x80 at (2, 2) and one opaque pixel at (5, 5).
    Atom b = bitmap(8, 8, true, 0);
    for (int32_t y = 2; y < 4; ++y) {
        for (int32_t x = 2; x < 4; ++x)
            setPixel32(b, x, y, 0x80ff0000);
    }
    // Alpha 0xff, the one pixel that passes the thresholds above 0x80.
    setPixel32(b, 5, 5, 0xff00ff00);
    Atom other = bitmap(2, 2, true, 0xff000000);
    // Filled with 0 but made without transparency, so its pixels count as opaque.
    Atom opaque = bitmap(3, 3, false, 0);
    // Places the top left corner of the tested bitmap at (10, 10) in the space that the second
    // object is given in. A second point of (12, 12) therefore tests pixel (2, 2).
    Atom at10 = point(10, 10);
    struct Case {
        const char* label;
        uint32_t threshold;
        Atom second;
        Atom secondPoint;
        bool hit;
    };
    // A pixel hits when its alpha is at least the threshold: the block's 0x80 passes 0x80 and
    // fails 0x81. The rectangle at (13, 13) reaches pixel (3, 3) of the block, and the 2 x 2
    // bitmap at (14, 14) covers pixels 4 and 5 both ways, so it meets the opaque one.
    const Case cases[] = {
        { "point on the block", 0x80, point(12, 12), mvmplus::nullObjectAtom, true },
        { "point on the block, higher threshold", 0x81, point(12, 12), mvmplus::nullObjectAtom, false },
        { "point on nothing", 1, point(10, 10), mvmplus::nullObjectAtom, false },
        { "threshold 300 held at 255", 300, point(15, 15), mvmplus::nullObjectAtom, true },
        { "rectangle over the block", 0x80, rect(13, 13, 4, 4), mvmplus::nullObjectAtom, true },
        { "rectangle beside it", 1, rect(10, 14, 2, 4), mvmplus::nullObjectAtom, false },
        { "bitmap over the opaque pixel", 0xff, other, point(14, 14), true },
        { "bitmap over nothing", 1, other, point(10, 14), false },
        { "opaque bitmap over the block", 0x80, opaque, point(11, 11), true },
        { "Bitmap over the opaque pixel", 0xff, shownBy(other), point(14, 14), true },
        { "Bitmap over nothing", 1, shownBy(other), point(10, 14), false },
    };
    for (const Case& c : cases) {
        // The last argument is null for points and rectangles, which carry their own position; a
        // bitmap needs it.
        Atom result = callMethod(b, "hitTest", { at10, uintAtom(c.threshold), c.second, c.secondPoint });
        EXPECT_EQ(mvmplus::atomToBoolean(result), c.hit) << c.label;
    }

    std::string message;
    EXPECT_EQ(errorOf([&] { callMethod(b, "hitTest", { at10, uintAtom(1), stringAtom("x") }); }, &message), 2005);
    EXPECT_NE(message.find("BitmapData"), std::string::npos) << message;
    EXPECT_EQ(errorOf(
                  [&] {
                      // Unlike draw, which accepts a Bitmap without data and draws nothing, the
                      // hit test refuses it with the same error as a wrong type.
                      callMethod(b, "hitTest", { at10, uintAtom(1), shownBy(mvmplus::nullObjectAtom) });
                  },
                  &message),
        2005);
    EXPECT_NE(message.find("BitmapData"), std::string::npos) << message;
    // A bitmap has no position of its own, so leaving out its point is an error.
    EXPECT_EQ(errorOf([&] { callMethod(b, "hitTest", { at10, uintAtom(1), other }); }, &message), 2007);
    EXPECT_NE(message.find("secondBitmapDataPoint"), std::string::npos) << message;
    EXPECT_EQ(errorOf(
                  [&] {
                      callMethod(b, "hitTest", { mvmplus::nullObjectAtom, uintAtom(1), at10 });
                  },
                  &message),
        2007);
    EXPECT_NE(message.find("firstPoint"), std::string::npos) << message;
    EXPECT_EQ(errorOf(
                  [&] {
                      // The point itself fits in 32 bits, but adding the bitmap's width of 8
                      // passes 2147483647. Such a position is refused and does not wrap around.
                      callMethod(b, "hitTest", { point(2147483645, 0), uintAtom(1), at10 });
                  },
                  &message),
        mvmplus::kErrorInvalidArgumentValue);
    EXPECT_NE(message.find("firstPoint"), std::string::npos) << message;
    EXPECT_EQ(errorOf(
                  [&] {
                      // The same limit holds for the second bitmap, here on the y axis: its height
                      // of 2 added to the largest integer does not fit. The message names this
                      // point and not the first.
                      callMethod(b, "hitTest", { at10, uintAtom(1), other, point(0, 2147483647) });
                  },
                  &message),
        mvmplus::kErrorInvalidArgumentValue);
    EXPECT_NE(message.find("secondBitmapDataPoint"), std::string::npos) << message;
}

} // namespace
} // namespace tapestry
