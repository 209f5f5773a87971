// The older model's drawing class of clips through its native function objects: the commands it
// appends to a clip's drawing-command list (units, names to flags, alphas and thickness rules by
// content version, the gradient's entries, focal ratio and matrix forms, bitmap fills), the empty
// child clips it makes and the scale-9 grid it reads and writes.

#include "runtime/api/natives/ClassicDrawing.h"
#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "tests/runtime/api/natives/ClassicClassesSupport.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/runtime/display/DisplayStageFixture.h"
#include "tests/runtime/display/DrawingCommandText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::arguments;
using test::drawingCommandLines;
using test::installClass;
using test::NativeCallHarness;
using test::PlainBitmapHost;
using Lines = std::vector<std::string>;

// The number ties the routine registered in the fixture's constructor to the calls made through
// the harness; both sides have to use the same one.
constexpr uint32_t kDrawingClass = 901;
// Node depth of script depth 0: a script depth of 3 becomes node depth 16387.
constexpr int32_t kScriptDepth = 16384;
// Method numbers as the routine receives them. They run from 0 to 13, and a test below calls 14
// and -1 as numbers outside the table.
enum Method : int32_t {
    kCreateEmptyClip = 0,
    kBeginFill = 1,
    kBeginGradientFill = 2,
    kMoveTo = 3,
    kLineTo = 4,
    kCurveTo = 5,
    kLineStyle = 6,
    kEndFill = 7,
    kClear = 8,
    kLineGradientStyle = 9,
    kEnsureList = 10,
    kBeginBitmapFill = 11,
    kScale9GridRead = 12,
    kScale9GridWrite = 13,
};

// The clip that the valueOf below takes down, when one is set.
SObject* s_doomedClip = nullptr;
// Runs in the middle of a call, when an argument is converted to a number. The pointer is cleared
// after the clip is destroyed, so a second conversion would not destroy it again, and a test can
// tell from the null that the conversion took place.
void destroyingValueOf(NativeCallInfo* info)
{
    if (s_doomedClip)
        s_doomedClip->destroy();
    s_doomedClip = nullptr;
    // Answers an ordinary number, so the conversion itself succeeds and the missing clip is the
    // one reason left for the call to do nothing.
    info->result.assignNumber(*info->player, 0);
}

// Clips of a version-10 movie on a stage of 100 x 100 pixels whose level 0 is the root clip, with
// lumen.geom.Rectangle recording its arguments.
class ClassicDrawingTest : public test::DisplayStageFixture {
protected:
    ClassicDrawingTest()
    {
        // Registered before any test body runs, as the harness finds the routine by its class
        // number.
        classic.displayRoutines[kDrawingClass] = &clipDrawingClassRoutine;
        root = clip(stage.getRoot());
        classic.levels[0] = root;
        classic.roots[root] = root;
        // Reading the scale-9 grid constructs this class, and the recorded arguments show what it
        // was given.
        installClass(classic, "geom", "Rectangle");
    }
    // Runs while the classic player, a member, still exists. A node that was called several times
    // is in the list as many times.
    ~ClassicDrawingTest() override
    {
        for (SObject* node : peers)
            releaseClipPeer(classic, node);
    }

    SObject* clip(SObject* parent)
    {
        SObject* made = place(sprite, parent);
        made->setMovie(&movie);
        return made;
    }
    ScriptAtom num(double value)
    {
        ScriptAtom atom;
        atom.setNumber(classic, value);
        return atom;
    }
    ScriptAtom text(const char* utf8) { return stringAtom(classic, utf8); }
    ScriptAtom boolean(bool value)
    {
        ScriptAtom atom;
        atom.setBoolean(value);
        return atom;
    }
    static ScriptAtom null() { return ScriptAtom::fromBits(ScriptAtom::kNull); }
    // Takes or makes the node's peer and notes the node, so that the destructor releases the peer.
    // A test that destroys its clip has to call the harness directly instead.
    ScriptAtom call(SObject* node, int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        peers.push_back(node);
        return harness.call(kDrawingClass, method, clipPeerOf(classic, node, true), args);
    }
    // The lines of what the calls appended to a new clip's list.
    Lines drawn(const std::vector<std::pair<int32_t, std::vector<ScriptAtom>>>& calls)
    {
        // A new clip per use keeps commands of earlier cases out of the lines compared. The calls
        // of one list share that clip, so their commands add up in order.
        SObject* node = clip(root);
        for (const auto& [method, args] : calls)
            call(node, method, args);
        return drawingCommandLines(DrawingCommandList::of(node));
    }
    Lines drawn(int32_t method, const std::vector<ScriptAtom>& args) { return drawn({ { method, args } }); }
    ScriptObject* numbers(const std::map<std::string, double>& members)
    {
        ScriptObject* object = classic.object();
        for (const auto& [name, value] : members)
            SetMemberByName(object, name.c_str(), num(value), 0);
        return object;
    }
    ScriptAtom array(const std::vector<double>& values)
    {
        ScriptObject* made = classic.array();
        for (double v : values)
            made->appendElement(num(v), 0);
        return objectAtom(made);
    }
    // The parentheses ask for count copies of value; braces would ask for the two elements count
    // and value.
    ScriptAtom repeated(double value, int32_t count) { return array(std::vector<double>(count, value)); }
    // A two-entry gradient from opaque red to half-transparent blue with a geometry matrix.
    std::vector<ScriptAtom> gradient(const char* type, std::vector<ScriptAtom> more = {})
    {
        // Alphas are percentages and ratios run from 0 to 255. The matrix is the fifth argument,
        // index 4, and the tests replace single arguments by these positions.
        std::vector<ScriptAtom> args
            = { text(type), array({ 0xff0000, 0x0000ff }), array({ 100, 50 }), array({ 0, 255 }),
                  objectAtom(numbers({ { "a", 1 }, { "b", 0 }, { "c", 0 }, { "d", 1 }, { "tx", 0 }, { "ty", 0 } })) };
        // Optional arguments follow the matrix in order: spread, interpolation, focal ratio. One
        // extra therefore makes a call of six arguments, and three make eight.
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    test::ClassicTestPlayer classic { fixture.gc, 10 };
    // Declared after classic, which it is constructed from.
    NativeCallHarness harness { classic };
    ScriptPlayer movie { 10, false };
    SCharacter* sprite = character(SCharacter::kSprite);
    SObject* root = nullptr;
    std::vector<SObject*> peers;
    PlainBitmapHost bitmapHost;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(ClassicDrawingTest, PathCoordinatesArePixelsTruncatedToTwips)
{
    // Coordinates are multiplied by 20 and cut towards zero: 1.56 gives 31.2 and then 31, -2.59
    // gives -51.8 and then -51. NaN becomes 0, and values beyond int32 stop at its limits.
    EXPECT_EQ(drawn({ { kMoveTo, { num(kNaN), num(5) } }, { kLineTo, { num(1.56), num(-2.59) } },
                  { kCurveTo, { num(1), num(2), num(3.5), num(4) } }, { kLineTo, { num(1e300), num(-1e300) } } }),
        (Lines { "move 0 100", "line 31 -51", "curve 20 40 70 80", "line 2147483647 -2147483648" }));
    // Too few arguments append nothing, but the list is made.
    EXPECT_EQ(drawn({ { kMoveTo, { num(1) } }, { kLineTo, {} }, { kCurveTo, { num(1), num(2), num(3) } } }), Lines {});
    SObject* node = clip(root);
    // Makes the list without adding a command, so it exists and is empty.
    call(node, kEnsureList);
    ASSERT_NE(DrawingCommandList::of(node), nullptr);
    EXPECT_TRUE(DrawingCommandList::of(node)->isEmpty());
    call(node, kMoveTo, { num(2), num(3) });
    // 2 pixels are 40 twips.
    EXPECT_EQ(DrawingCommandList::of(node)->pen().x, 40) << "a move sets the pen";
}

TEST_F(ClassicDrawingTest, SolidFillsAndTheirAlphas)
{
    struct Case {
        int32_t version;
        std::vector<ScriptAtom> args;
        const char* line;
    };
    // Alpha is kept at 255 to the percent, so 100 is 25500, after being limited to 0 to 100. From
    // version 8 the fraction counts: 50.5 * 255 = 12877.5, cut to 12877. Version 7 cuts the
    // percentage first, so 50.9 is 50 and gives 12750. An absent or undefined colour means no fill
    // and ignores the alpha, whereas null is the colour 0 with a fill. Of 0x12345678 the low 24
    // bits remain.
    const Case cases[] = {
        { 10, {}, "fill ffffff alpha 25500 none 1 line 0" },
        { 10, { ScriptAtom(), num(50) }, "fill ffffff alpha 25500 none 1 line 0" },
        { 10, { null() }, "fill 000000 alpha 25500 none 0 line 0" },
        { 10, { num(0x12345678), num(50) }, "fill 345678 alpha 12750 none 0 line 0" },
        { 10, { num(0xff), num(150) }, "fill 0000ff alpha 25500 none 0 line 0" },
        { 10, { num(0xff), num(-5) }, "fill 0000ff alpha 0 none 0 line 0" },
        { 10, { num(0xff), num(50.5) }, "fill 0000ff alpha 12877 none 0 line 0" },
        { 7, { num(0xff), num(50.9) }, "fill 0000ff alpha 12750 none 0 line 0" },
    };
    for (const Case& c : cases) {
        // The version is set on the shared player before the call, because the routine reads it
        // while it converts the arguments.
        classic.version = c.version;
        EXPECT_EQ(drawn(kBeginFill, c.args), Lines { c.line }) << c.line;
    }
}

TEST_F(ClassicDrawingTest, LineStylesTakeWholePixelsAndTheirFlagsFromVersion8)
{
    // Thickness is cut to whole pixels, limited to 0 to 255 and then turned into twips: 2.9 gives
    // 2 and 40, 300 gives 255 and 5100, and -3 and NaN give 0. A missing or undefined thickness is
    // different from 0: it marks the style as no line and leaves 20 twips, though a colour given
    // with it is still kept.
    struct Case {
        int32_t version;
        std::vector<ScriptAtom> args;
        // The flags combine hinting, scaling, caps and joints. 0x24 is 0x20 for mitered joints
        // plus 0x4 for "horizontal". 0x2a6 is 0x280 for square caps at both ends, 0x20 for the
        // joints and 0x6 for "none", which sets both scaling bits. Round caps and round joints add
        // no bits.
        const char* line;
    };
    // The miter limit is stored in units of 1/256 and kept between 1 and what 16 bits hold: 0.5 is
    // raised to 1 and stored as 256, an omitted limit is 3 and stored as 768, and 1000 ends at
    // 65535.
    const Case cases[] = {
        { 10, { num(2.9) }, "style 40 000000 alpha 25500 flags 0 miter 0 noLine 0" },
        { 10, { num(300), num(0xff0000), num(50) }, "style 5100 ff0000 alpha 12750 flags 0 miter 0 noLine 0" },
        { 10, { num(-3) }, "style 0 000000 alpha 25500 flags 0 miter 0 noLine 0" },
        { 10, { num(kNaN) }, "style 0 000000 alpha 25500 flags 0 miter 0 noLine 0" },
        { 10, {}, "style 20 000000 alpha 25500 flags 0 miter 0 noLine 1" },
        { 10, { ScriptAtom(), num(0xff) }, "style 20 0000ff alpha 25500 flags 0 miter 0 noLine 1" },
        { 8, { num(1), num(0), num(100), boolean(false), text("none"), text("square"), text("miter"), num(0.5) },
            "style 20 000000 alpha 25500 flags 0x2a6 miter 256 noLine 0" },
        { 8, { num(1), num(0), num(100), boolean(true), text("vertical"), text("none"), text("bevel") },
            "style 20 000000 alpha 25500 flags 0x153 miter 0 noLine 0" },
        { 8, { num(1), num(0), num(100), boolean(false), text("horizontal"), text("round"), text("miter") },
            "style 20 000000 alpha 25500 flags 0x24 miter 768 noLine 0" },
        { 8, { num(1), num(0), num(100), boolean(false), text("normal"), text("round"), text("miter"), num(1000) },
            "style 20 000000 alpha 25500 flags 0x20 miter 65535 noLine 0" },
        // A miter limit without mitered joints is not kept; names are compared with case.
        { 8, { num(1), num(0), num(100), boolean(false), text("None"), text("Square"), text("round"), num(4) },
            "style 20 000000 alpha 25500 flags 0 miter 0 noLine 0" },
        // Before version 8: no flags, alphas as integers.
        { 7, { num(1), num(0), num(50.9), boolean(true), text("none"), text("square"), text("miter"), num(4) },
            "style 20 000000 alpha 12750 flags 0 miter 0 noLine 0" },
    };
    for (const Case& c : cases) {
        classic.version = c.version;
        EXPECT_EQ(drawn(kLineStyle, c.args), Lines { c.line }) << c.line;
    }
}

TEST_F(ClassicDrawingTest, GradientEntriesArgumentCountsAndFlags)
{
    const std::string identity = "float(1 0 0 1 0 0)";
    // Written as ratio:alpha and colour in hexadecimal. An alpha of 50 percent is 127.5 of 255,
    // cut to 7f.
    const std::string twoStops = " 0:ffff0000 255:7f0000ff";
    struct Case {
        int32_t version;
        int32_t method;
        std::vector<ScriptAtom> args;
        Lines lines;
    };
    // The low nine bits of the flags hold the focal ratio times 255, signed. 0.5 gives 127, or
    // 0x7f; -2 is limited to -1, and -255 in nine bits is 0x101. "repeat" adds 0x1000, while 0xa00
    // is "reflect" together with "linearRGB". A ninth argument makes the call append nothing, as
    // does a type name that is unknown or in another case.
    const Case cases[] = {
        { 10, kBeginGradientFill, gradient("linear"),
            { "gradient linear 1 none 0 line 0 flags 0 " + identity + twoStops } },
        { 10, kLineGradientStyle, gradient("linear"),
            { "gradient linear 1 none 0 line 1 flags 0 " + identity + twoStops } },
        { 10, kBeginGradientFill, gradient("radial", { text("reflect"), text("linearRGB") }),
            { "gradient linear 0 none 0 line 0 flags 0xa00 " + identity + twoStops } },
        { 10, kBeginGradientFill, gradient("radial", { text("repeat"), text("rgb"), num(-2) }),
            { "gradient linear 0 none 0 line 0 flags 0x1101 " + identity + twoStops } },
        { 10, kBeginGradientFill, gradient("radial", { text("pad"), text("rgb"), num(0.5) }),
            { "gradient linear 0 none 0 line 0 flags 0x7f " + identity + twoStops } },
        // The focal ratio is read for radial gradients only.
        { 10, kBeginGradientFill, gradient("linear", { text("pad"), text("rgb"), num(0.5) }),
            { "gradient linear 1 none 0 line 0 flags 0 " + identity + twoStops } },
        // Six arguments: a gradient without focal point from version 8, nothing before.
        { 8, kBeginGradientFill, gradient("radial", { text("repeat") }),
            { "gradient linear 0 none 0 line 0 flags 0x1000 " + identity + twoStops } },
        { 7, kBeginGradientFill, gradient("radial", { text("repeat") }), {} },
        { 10, kBeginGradientFill, gradient("linear", { text("pad"), text("rgb"), num(0), num(9) }), {} },
        { 10, kBeginGradientFill, gradient("conic"), {} },
        { 10, kBeginGradientFill, gradient("Linear"), {} },
        // Without a type: a gradient without fill, entries or matrix.
        { 10, kBeginGradientFill, {}, { "gradient linear 0 none 1 line 0 flags 0 fixed(0 0 0 0 0 0)" } },
        { 10, kLineGradientStyle, { ScriptAtom(), num(1) },
            { "gradient linear 0 none 1 line 1 flags 0 fixed(0 0 0 0 0 0)" } },
    };
    for (const Case& c : cases) {
        classic.version = c.version;
        // An expectation without lines has no first element to print, so the message needs a word
        // of its own.
        EXPECT_EQ(drawn(c.method, c.args), c.lines) << (c.lines.empty() ? "nothing" : c.lines[0]);
    }
}

TEST_F(ClassicDrawingTest, GradientArraysAreCutToTheVersionsEntryLimit)
{
    struct Case {
        int32_t version;
        int32_t stops;
    };
    // The arrays below have 20 entries, more than either limit, so the count kept shows the limit
    // itself.
    for (const Case c : { Case { 8, 16 }, Case { 7, 8 } }) {
        classic.version = c.version;
        SObject* node = clip(root);
        std::vector<ScriptAtom> args = gradient("linear");
        // The three arrays are replaced together, because arrays of different lengths would be
        // refused before any limit applied.
        args[1] = repeated(0x00ff00, 20);
        args[2] = repeated(100, 20);
        args[3] = repeated(7, 20);
        call(node, kBeginGradientFill, args);
        DrawingCommandList* list = DrawingCommandList::of(node);
        // Has to stop the test on failure: the next lines read the first record as a gradient
        // fill, which needs a record to be there.
        ASSERT_EQ(list->count(), 1) << c.version;
        const auto& record = DrawingCommandList::as<DrawingCommandList::GradientFillRecord>(list->first());
        EXPECT_EQ(record.ramp.get()->stopCount, c.stops) << c.version;
    }
    classic.version = 10;
    // Arrays of different lengths, a ratio above 255 or a null array append nothing.
    std::vector<ScriptAtom> unequal = gradient("linear");
    // One alpha against two colours and two ratios.
    unequal[2] = array({ 100 });
    std::vector<ScriptAtom> tooHigh = gradient("linear");
    // 255 is the last ratio accepted, so one entry of 256 refuses the whole gradient.
    tooHigh[3] = array({ 0, 256 });
    std::vector<ScriptAtom> none = gradient("linear");
    none[1] = null();
    for (const auto& args : { unequal, tooHigh, none })
        EXPECT_EQ(drawn(kBeginGradientFill, args), Lines {});
}

TEST_F(ClassicDrawingTest, GradientElementsByTheVersionsNumberRules)
{
    ScriptObject* object = classic.object();
    std::vector<ScriptAtom> args = gradient("linear");
    ScriptObject* colours = classic.array();
    // The last element is 2^32 + 255, which leaves 255 modulo 2^32. -1 wraps to ffffff below the
    // full alpha.
    for (ScriptAtom element : { text("255"), objectAtom(object), num(-1), num(0x1000000ff) })
        colours->appendElement(element, 0);
    args[1] = objectAtom(colours);
    args[2] = array({ 100, 100, 100, 100 });
    // The ratio 1.9 is cut to 1. The four ratios differ, so each entry can be told apart in the
    // line.
    args[3] = array({ 0, 1.9, 2, 255 });
    // From version 8: strings are read as numbers, objects as 0 with a console line, colours modulo 2^32.
    EXPECT_EQ(drawn(kBeginGradientFill, args),
        (Lines { "gradient linear 1 none 0 line 0 flags 0 float(1 0 0 1 0 0) 0:ff0000ff 1:ff000000 2:ffffffff "
                 "255:ff0000ff" }));
    // The array holds one object, and it causes one message; the string next to it converts
    // silently.
    ASSERT_EQ(classic.consoleLines.size(), 1u);
    EXPECT_EQ(classic.consoleLines[0],
        "Parameters of type Object are no longer coerced into the required primitive type - number.\n");
    // Before: only numbers count, truncated.
    classic.version = 7;
    // The string "255" now gives the colour 0, just like the object, while 2^32 + 255 still comes
    // out as 255. The matrix is in fixed form here, where 65536 stands for 1.
    EXPECT_EQ(drawn(kBeginGradientFill, args),
        (Lines { "gradient linear 1 none 0 line 0 flags 0 fixed(65536 0 0 65536 0 0) 0:ff000000 1:ff000000 "
                 "2:ffffffff 255:ff0000ff" }));
}

TEST_F(ClassicDrawingTest, GradientMatricesInTheirThreeForms)
{
    // The gradient square is 32768 twips wide, so this factor turns a size in pixels into a scale:
    // 100 pixels are 2000 twips, and 2000 / 32768 is about 0.061.
    const double unit = 20.0 / 32768;
    // Draws with the given matrix and cuts its text out of the line, from "float(" or "fixed(" up
    // to the first closing bracket. A refused gradient has no line and gives "nothing", which no
    // matrix text can equal.
    auto matrixOf = [&](ScriptObject* matrix) {
        std::vector<ScriptAtom> args = gradient("linear");
        args[4] = objectAtom(matrix);
        Lines lines = drawn(kBeginGradientFill, args);
        if (lines.empty())
            return std::string("nothing");
        size_t from = lines[0].find("float(");
        from = from == std::string::npos ? lines[0].find("fixed(") : from;
        return lines[0].substr(from, lines[0].find(')') + 1 - from);
    };
    auto box = [&](std::map<std::string, double> members, const char* type = "box") {
        ScriptObject* made = numbers(members);
        SetMemberByName(made, "matrixType", text(type), 0);
        return made;
    };
    // Builds the expected text through MATRIX and the same formatter, so both sides are rounded
    // and printed alike.
    auto floats = [](double a, double b, double c, double d, int32_t tx, int32_t ty) {
        MATRIX m;
        m.setFloatIdentity();
        m.setFromDoubles(a, b, c, d, tx, ty);
        return test::matrixText(m);
    };

    // A box is placed by its corner, but the translation is its centre: 0 + 100 / 2 = 50 pixels
    // are 1000 twips, and 25 pixels are 500.
    EXPECT_EQ(matrixOf(box({ { "x", 0 }, { "y", 0 }, { "w", 100 }, { "h", 50 }, { "r", 0 } })),
        floats(100 * unit, 0, 0, 50 * unit, 1000, 500));
    // Rotated a quarter turn: the rotation, then the scale.
    std::string quarter
        = matrixOf(box({ { "x", 10 }, { "y", 0 }, { "w", 100 }, { "h", 50 }, { "r", std::numbers::pi / 2 } }));
    MATRIX rotation, scale, expected;
    // The box gives its angle in radians, while this call takes degrees.
    rotation.setRotationFloat(std::numbers::pi / 2 * 180 / std::numbers::pi);
    scale.setScaleFloat(static_cast<float>(100 * unit), static_cast<float>(50 * unit));
    // The order matters for a box that is not square: with the scale applied second, b takes the
    // factor of the height and c that of the width, as checked below.
    MATRIX::concat(rotation, scale, expected);
    // Set after the concatenation, which writes the whole result. The centre is 10 + 50 = 60
    // pixels across, or 1200 twips, and 25 down, or 500; the rotation does not move it.
    expected.tx = 1200;
    expected.ty = 500;
    EXPECT_EQ(quarter, test::matrixText(expected));
    EXPECT_NEAR(expected._fp.b, 50 * unit, 1e-7);
    EXPECT_NEAR(expected._fp.c, -100 * unit, 1e-7);
    // All of a, b, c, d, tx and ty make a geometry matrix, whatever its type says.
    EXPECT_EQ(matrixOf(box({ { "a", 2 }, { "b", 0.5 }, { "c", 0 }, { "d", 3 }, { "tx", 1.99 }, { "ty", -2 },
                  { "w", 100 }, { "h", 50 }, { "x", 0 }, { "y", 0 }, { "r", 0 } })),
        floats(2, 0.5, 0, 3, 39, -40));
    // The 3 x 3 form: a, b, d, e scaled into the gradient square, g and h the translation.
    EXPECT_EQ(matrixOf(numbers({ { "a", 100 }, { "b", 10 }, { "d", 0 }, { "e", 50 }, { "g", 10.5 }, { "h", 20 } })),
        floats(100 * unit, 10 * unit, 0, 50 * unit, 210, 400));
    // Refused: another type, a box lacking a member, a 3 x 3 matrix lacking one.
    EXPECT_EQ(
        matrixOf(box({ { "a", 1 }, { "b", 0 }, { "d", 0 }, { "e", 1 }, { "g", 0 }, { "h", 0 } }, "circle")), "nothing");
    // The angle is missing. It is not taken as 0, so the gradient is refused.
    EXPECT_EQ(matrixOf(box({ { "x", 0 }, { "y", 0 }, { "w", 100 }, { "h", 50 } })), "nothing");
    EXPECT_EQ(matrixOf(numbers({ { "a", 100 }, { "b", 10 }, { "d", 0 }, { "e", 50 }, { "g", 10.5 } })), "nothing");

    // Fixed-form players build the box in 16.16 units.
    classic.version = 7;
    // 2000 twips / 32768 * 65536 = 4000, and half of that for the height of 50.
    EXPECT_EQ(matrixOf(box({ { "x", 0 }, { "y", 0 }, { "w", 100 }, { "h", 50 }, { "r", 0 } })),
        "fixed(4000 0 0 2000 1000 500)");
    EXPECT_EQ(matrixOf(numbers({ { "a", 100 }, { "b", 0 }, { "d", 0 }, { "e", 50 }, { "g", 0 }, { "h", 0 } })),
        "fixed(4000 0 0 2000 0 0)");
}

TEST_F(ClassicDrawingTest, TheMatrixSnapshotIsTakenBeforeTheCall)
{
    // The members are copied as numbers (a string member becomes its number) and the type as a string.
    ScriptObject* matrix = classic.object();
    for (const char* name : { "x", "y", "r" })
        SetMemberByName(matrix, name, num(0), 0);
    SetMemberByName(matrix, "w", text("100"), 0);
    SetMemberByName(matrix, "h", num(50), 0);
    ScriptObject* typeObject = classic.object();
    // An object in place of the type name, which counts as "box" only through its toString.
    addNativeFunction(
        classic, typeObject, "toString",
        [](NativeCallInfo* info) { info->result.assign(stringAtom(*info->player, "box")); }, 0);
    SetMemberByName(matrix, "matrixType", objectAtom(typeObject), 0);
    std::vector<ScriptAtom> args = gradient("linear");
    args[4] = objectAtom(matrix);
    Lines lines = drawn(kBeginGradientFill, args);
    ASSERT_EQ(lines.size(), 1u);
    // The centre of 50 by 25 pixels comes out only if the string "100" was read as the width and
    // the type object as "box".
    EXPECT_NE(lines[0].find(" 1000 500)"), std::string::npos) << lines[0];
}

TEST_F(ClassicDrawingTest, BitmapFillsTakeTheMatrixInTwips)
{
    auto* surface = new BitmapDataSurface(&bitmapHost, 4, 3, true, 0, false);
    ScriptObject* bitmapData = classic.object();
    // The kind and the native data together make this object count as a bitmap; the plain object
    // further down, with neither, draws nothing.
    bitmapData->setKind(27);
    bitmapData->setNativeData(surface);
    char address[32];
    // The surface's address is part of the printed line, so the expected text has to be made at
    // run time in the same format.
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(surface));
    const std::string prefix = std::string("surface ") + address + " ";

    // Scales are multiplied by 20 as well, since one bitmap pixel covers 20 twips: 2 gives 40 and
    // 0.5 gives 10. The translation is cut: 1.56 gives 31.
    ScriptAtom matrix
        = objectAtom(numbers({ { "a", 2 }, { "b", 0 }, { "c", 0.5 }, { "d", 2 }, { "tx", 1.56 }, { "ty", -3 } }));
    // Lacks ty. Such a matrix is ignored as a whole, and the plain scale of 20 is used instead of
    // the members that are there.
    ScriptAtom partial = objectAtom(numbers({ { "a", 2 }, { "b", 0 }, { "c", 0 }, { "d", 2 }, { "tx", 1 } }));
    EXPECT_EQ(drawn(kBeginBitmapFill, { objectAtom(bitmapData), matrix, boolean(false), boolean(true) }),
        Lines { "bitmap clip 1 smooth 1 line 0 " + prefix + "float(40 0 10 40 31 -60)" });
    EXPECT_EQ(drawn(kBeginBitmapFill, { objectAtom(bitmapData) }),
        Lines { "bitmap clip 0 smooth 0 line 0 " + prefix + "float(20 0 0 20 0 0)" });
    EXPECT_EQ(drawn(kBeginBitmapFill, { objectAtom(bitmapData), partial, num(1) }),
        Lines { "bitmap clip 0 smooth 0 line 0 " + prefix + "float(20 0 0 20 0 0)" });
    // No bitmap behind the argument: nothing.
    EXPECT_EQ(drawn(kBeginBitmapFill, { objectAtom(classic.object()), matrix }), Lines {});
    EXPECT_EQ(drawn(kBeginBitmapFill, { text("_level0.nowhere") }), Lines {});
    EXPECT_EQ(drawn(kBeginBitmapFill, {}), Lines {});

    classic.version = 7;
    // The same matrix in 16.16: 40 * 65536 = 2621440 and 10 * 65536 = 655360. The translation
    // stays in twips.
    EXPECT_EQ(drawn(kBeginBitmapFill, { objectAtom(bitmapData), matrix }),
        Lines { "bitmap clip 0 smooth 0 line 0 " + prefix + "fixed(2621440 0 655360 2621440 31 -60)" });
    // The lists hold their own references; the object lets go of its own.
    surface->release(nullptr);
    // Without this the object would still point to a surface whose reference has been given up.
    bitmapData->setNativeData(nullptr);
}

TEST_F(ClassicDrawingTest, EndFillClearAndTheBoundsOfTheList)
{
    SObject* node = clip(root);
    call(node, kLineStyle, { num(2) });
    call(node, kMoveTo, { num(0), num(0) });
    call(node, kLineTo, { num(10), num(5) });
    // The surplus argument is ignored and the command is still appended.
    call(node, kEndFill, { num(1) });
    DrawingCommandList* list = DrawingCommandList::of(node);
    EXPECT_EQ(drawingCommandLines(list).back(), "end");
    EXPECT_FALSE(list->strokeBounds().isEmpty());
    // Cleared first, so that finding the flag set below shows that clearing the drawing set it.
    node->clearFlags(SObject::kNeedsRedraw);
    call(node, kClear);
    // Checked through the pointer taken earlier: clearing empties the existing list and does not
    // replace it.
    EXPECT_TRUE(list->isEmpty());
    EXPECT_TRUE(list->strokeBounds().isEmpty());
    EXPECT_TRUE(node->flags() & SObject::kNeedsRedraw) << "the node is drawn again";
    // Indexes outside the table make no list.
    SObject* other = clip(root);
    // 14 is the first number past the table and gets enough arguments for a drawing command, so
    // the missing list comes from the number alone.
    call(other, 14, { num(1), num(2) });
    call(other, -1);
    EXPECT_EQ(DrawingCommandList::of(other), nullptr);
}

TEST_F(ClassicDrawingTest, EmptyChildClipsAreNamedAtTheirScriptDepth)
{
    SObject* holder = clip(root);
    ScriptAtom made = call(holder, kCreateEmptyClip, { text("inner"), num(3.7) });
    // The result refers to the display object itself, which is read back through its thread
    // pointer.
    auto* child = static_cast<SObject*>(made.toScriptThread());
    ASSERT_NE(child, nullptr);
    // The child was not called through call(), so it is noted by hand for the destructor.
    peers.push_back(child);
    EXPECT_EQ(child->parent(), holder);
    // The depth 3.7 is cut to 3 before the base depth is added.
    EXPECT_EQ(child->depth(), kScriptDepth + 3);
    EXPECT_STREQ(child->instanceName(), "inner");
    EXPECT_EQ(child->character(), movie.findCharacter(65530)) << "the movie's empty sprite";
    EXPECT_EQ(DrawingCommandList::of(holder), nullptr) << "no list for a child clip";
    // One argument makes nothing.
    EXPECT_TRUE(call(holder, kCreateEmptyClip, { text("lonely") }).isUndefined());
    // The refused call has not added a second clip next to the first.
    EXPECT_EQ(child->nextSibling(), nullptr);
}

TEST_F(ClassicDrawingTest, TheScaleNineGridReadsAndWritesInPixels)
{
    SObject* node = clip(root);
    // Gives the clip a drawn area of 100 by 100 pixels, inside which the grid below lies.
    DrawingCommandList::ensure(node)->beginFill(node, 0, 100, false);
    call(node, kMoveTo, { num(0), num(0) });
    call(node, kLineTo, { num(100), num(100) });
    EXPECT_TRUE(call(node, kScale9GridRead).isUndefined()) << "no grid";

    // Each number is cut to whole pixels before the edges are formed: 10 + 50 = 60 pixels give an
    // xmax of 1200 twips. Adding first would give 61.6 and another edge.
    ScriptAtom rect = objectAtom(numbers({ { "x", 10.7 }, { "y", 10 }, { "width", 50.9 }, { "height", 50 } }));
    // Cleared so that the check after the write shows that the write set it.
    node->clearFlags(0x4);
    EXPECT_EQ(call(node, kScale9GridWrite, { rect }).bits(), ScriptAtom::kTrue);
    const SRECT& grid = node->scale9Grid();
    EXPECT_EQ(std::vector<int32_t>({ grid.xmin, grid.xmax, grid.ymin, grid.ymax }),
        std::vector<int32_t>({ 200, 1200, 200, 1200 }));
    EXPECT_TRUE(node->flags() & 0x4) << "changed by script (version 10)";
    // The grid is stored as edges but returned as x, y, width and height, in whole pixels without
    // the fractions that were written.
    EXPECT_EQ(arguments(classic, call(node, kScale9GridRead)), (std::vector<double> { 10, 10, 50, 50 }));

    // A non-object clears the grid and answers false.
    EXPECT_EQ(call(node, kScale9GridWrite, { num(5) }).bits(), ScriptAtom::kFalse);
    EXPECT_TRUE(node->scale9Grid().isEmpty());
    EXPECT_TRUE(call(node, kScale9GridRead).isUndefined());
}

TEST_F(ClassicDrawingTest, CallsWithoutALiveClipDoNothing)
{
    // An object that is no clip and a missing this object both end the call with undefined.
    EXPECT_TRUE(harness.call(kDrawingClass, kLineTo, classic.object(), { num(1), num(2) }).isUndefined());
    EXPECT_TRUE(harness.call(kDrawingClass, kCreateEmptyClip, nullptr, { text("a"), num(1) }).isUndefined());
    // The clip goes while an argument is converted: nothing is appended to it.
    SObject* doomed = clip(root);
    ScriptObject* peer = clipPeerOf(classic, doomed, true);
    ScriptObject* x = classic.object();
    addNativeFunction(classic, x, "valueOf", &destroyingValueOf, 0);
    s_doomedClip = doomed;
    // Goes through the harness because call() would note the node for the destructor, and the clip
    // is destroyed during this very call.
    harness.call(kDrawingClass, kLineTo, peer, { objectAtom(x), num(2) });
    releaseClipPeer(classic, doomed);
    // Null shows that valueOf ran, so the clip went away in the middle of the call and not before
    // it.
    EXPECT_EQ(s_doomedClip, nullptr);
    // Leaving the call early must still take its values off the script stack.
    EXPECT_EQ(classic.classic().stack.count(), 0);
}

} // namespace
} // namespace tapestry
