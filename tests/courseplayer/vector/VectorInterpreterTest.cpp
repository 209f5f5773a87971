// The interpreter's walk over command streams into the recording display: paths and their joins,
// shape containers and the hot area, line styles, fills and repeats, and damaged streams.

#include "courseplayer/vector/VectorInterpreter.h"
#include "tests/courseplayer/kit/RecordingGraphics.h"
#include "tests/courseplayer/vector/StreamWriting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tapestry::vector {
namespace {

using test::RecordingDisplay;
using Strings = std::vector<std::string>;

using namespace test::stream;

// Each call makes a new interpreter, so nothing one run remembers, such as hinting switched off by
// "Y", reaches the next. Tests that need that carry-over, or the command positions, call redraw
// themselves.
RedrawResult run(std::u16string_view stream, RecordingDisplay& display, double version = 2)
{
    VectorInterpreter interpreter;
    RedrawOptions options;
    options.version = version;
    return interpreter.redraw(stream, display, options);
}

TEST(VectorInterpreterTest, UnhandledLettersAreTracedAndTheWalkGoesOn)
{
    RecordingDisplay display;
    std::u16string stream = u"X" + line(0, 0, 100, 100);
    // Pins the writer's own spelling: 0 is stored as 2047 = 31 * 64 + 63, low digit first, so
    // "$v", and 100 as 2147 = 33 * 64 + 35, so "zx".
    ASSERT_EQ(stream, u"Xd$v00$v00zx00zx00");
    run(stream, display);
    EXPECT_EQ(display.traces, Strings { "ERROR: Unhandled Vector Command: X" });
    // The line arrives complete, so only "X" itself was skipped; border and fill get the same
    // path.
    EXPECT_EQ(display.layer(0).border.geometry(), (Strings { "moveTo 0,0", "lineTo 100,100" }));
    EXPECT_EQ(display.layer(0).fill.geometry(), (Strings { "moveTo 0,0", "lineTo 100,100" }));
}

TEST(VectorInterpreterTest, CommandsWithoutParametersConsumeNothing)
{
    // "w" softens nothing and takes no parameters: the "0" after it is a new shape.
    RecordingDisplay display;
    VectorInterpreter interpreter;
    RedrawOptions options;
    options.collectPositions = true;
    RedrawResult result = interpreter.redraw(u"w01c" + F(0) + F(0) + F(10) + F(10), display, options);
    // A leading 0 comes before any command's own position. Then follow the offsets of the
    // commands: "w" at 0, "0" at 1 and, past its flag at 2, "c" at 3.
    EXPECT_EQ(result.positions, (std::vector<int32_t> { 0, 0, 1, 3 }));
    EXPECT_EQ(display.containers.size(), 2u);
    EXPECT_TRUE(display.traces.empty());
    EXPECT_TRUE(result.hasNonTextShapes);
}

TEST(VectorInterpreterTest, ShapeScaleIsReadFromVersionFourOn)
{
    // The factor follows the hot flag. F(2) is "1w00", since 2 + 2047 = 2049 = 32 * 64 + 1 and the
    // fraction is 0.
    std::u16string stream = u"00" + F(2) + u"c" + F(0) + F(0) + F(5) + F(5);
    RecordingDisplay v4, v3;
    run(stream, v4, 4);
    ASSERT_EQ(v4.containers.size(), 2u);
    EXPECT_EQ(v4.containers[1].scale, 2);
    EXPECT_TRUE(v4.traces.empty());
    // Below version 4 the scale's characters are read as commands: "1w00" holds a second shape.
    run(stream, v3, 3);
    ASSERT_EQ(v3.containers.size(), 3u);
    EXPECT_EQ(v3.containers[1].scale, 1);
}

TEST(VectorInterpreterTest, LinesJoinUntilThePathEnds)
{
    RecordingDisplay joined, split;
    run(line(0, 0, 10, 0) + line(10, 0, 10, 10), joined);
    // An open path goes on with lineTo to the next line's start, even where the pen already is,
    // hence 10,0 twice. A moveTo there would begin a new subpath, and the fill would no longer see
    // one outline.
    Strings expectJoined { "moveTo 0,0", "lineTo 10,0", "lineTo 10,0", "lineTo 10,10" };
    EXPECT_EQ(joined.layer(0).border.geometry(), expectJoined);
    EXPECT_EQ(joined.layer(0).fill.geometry(), expectJoined);

    run(line(0, 0, 10, 0) + u"2" + line(10, 0, 10, 10), split);
    Strings expectSplit { "moveTo 0,0", "lineTo 10,0", "moveTo 10,0", "lineTo 10,10" };
    EXPECT_EQ(split.layer(0).border.geometry(), expectSplit);
    EXPECT_EQ(split.layer(0).fill.geometry(), expectSplit);

    // A rectangle breaks the path too.
    RecordingDisplay broken;
    // Entries 0 and 1 are the first line and 2 is the rectangle, so 3 is where the second line
    // must begin anew.
    run(line(0, 0, 1, 1) + u"c" + F(0) + F(0) + F(2) + F(2) + line(5, 5, 6, 6), broken);
    EXPECT_EQ(broken.layer(0).fill.geometry().back(), "lineTo 6,6");
    EXPECT_EQ(broken.layer(0).fill.geometry().at(3), "moveTo 5,5");
}

TEST(VectorInterpreterTest, CloseReturnsToThePathsFirstPoint)
{
    // Two "e" runs joined into one path; "3" closes to the first point of the first one.
    RecordingDisplay display;
    // The second run starts at 30,2, where the first ended. If each run replaced the remembered
    // start, "3" would go back to 30,2 and leave the outline open at 1,2.
    std::u16string stream
        = u"e" + U(2, 2) + F(1) + F(2) + F(30) + F(2) + u"e" + U(2, 2) + F(30) + F(2) + F(30) + F(40) + u"3";
    run(stream, display);
    Strings geometry = display.layer(0).fill.geometry();
    EXPECT_EQ(geometry.front(), "moveTo 1,2");
    EXPECT_EQ(geometry.back(), "lineTo 1,2");
    EXPECT_EQ(display.layer(0).border.geometry().back(), "lineTo 1,2");
}

TEST(VectorInterpreterTest, CurvesAndPolygons)
{
    RecordingDisplay display;
    std::u16string curve = u"g" + U(4, 2) + F(0) + F(0) + F(1) + F(1) + F(2) + F(2) + F(3) + F(0);
    // The polygon needs no "3": it returns to 0,0 by itself. It also starts with moveTo, although
    // the curve before it ended at 3,0.
    std::u16string polygon = u"f" + U(3, 2) + F(0) + F(0) + F(4) + F(0) + F(4) + F(4);
    run(curve + polygon, display);
    EXPECT_EQ(display.layer(0).fill.geometry(),
        (Strings { "moveTo 0,0", "cubicCurveTo 1,1 2,2 3,0", "moveTo 0,0", "lineTo 4,0", "lineTo 4,4", "lineTo 0,0" }));
}

TEST(VectorInterpreterTest, OutlinesGoToTheBorderAndTransparentlyToTheFill)
{
    RecordingDisplay display(true);
    run(u"01" + lineStyle(3) + u"A" + U(0x00FF00, 4) + U(50, 2) + u"c" + F(0) + F(0) + F(8) + F(8) + u"E", display);
    ASSERT_EQ(display.containers.size(), 2u);
    auto& layer = display.layer(1);
    EXPECT_EQ(layer.border.lineStyles.at(0).alpha, 1.0);
    // The fill sprite carries the same outline at alpha 0, so only the border shows it.
    EXPECT_EQ(layer.fill.lineStyles.at(0).alpha, 0.0);
    EXPECT_EQ(layer.fill.calls.at(1), "beginFill 00FF00 0.5");
    // Looks at each border call, because a fill repeated there would put a second coat over the 50
    // percent green.
    for (const std::string& call : layer.border.calls)
        EXPECT_EQ(call.find("beginFill"), std::string::npos);
    // The hot area gets the geometry with an opaque red fill.
    const Strings& hot = display.hotArea->calls;
    EXPECT_NE(std::find(hot.begin(), hot.end(), "beginFill FF0000 1"), hot.end());
    EXPECT_NE(std::find(hot.begin(), hot.end(), "drawRect 0,0 8,8"), hot.end());
    // "E" ends the fill and puts the line style back on the fill sprite without the alpha override.
    EXPECT_EQ(layer.fill.lineStyles.back().alpha, 1.0);
    EXPECT_TRUE(std::isnan(layer.fill.lineStyles.at(1).thickness));

    // Without the hot flag the hot area stays empty.
    RecordingDisplay quiet(true);
    run(u"00c" + F(0) + F(0) + F(8) + F(8), quiet);
    EXPECT_EQ(quiet.hotArea->geometry(), Strings {});
}

TEST(VectorInterpreterTest, PixelHintingCapsJointsAndScaleModes)
{
    RecordingDisplay display;
    // Thickness 1 is hinted and 2 is not; after "Y" even 1 is not. The count of 3 shows that "Y"
    // sets no line style of its own.
    run(lineStyle(1) + lineStyle(2) + u"Y" + lineStyle(1), display);
    auto& styles = display.layer(0).border.lineStyles;
    ASSERT_EQ(styles.size(), 3u);
    EXPECT_TRUE(styles[0].pixelHinting);
    EXPECT_FALSE(styles[1].pixelHinting);
    EXPECT_FALSE(styles[2].pixelHinting);

    struct BitsCase {
        int bits;
        const char* caps;
        const char* joints;
    };
    // The cases fit caps in the low two bits and joints in the bits worth 16 and 32: 33 = 32 + 1
    // is miter with square caps, 48 = 32 + 16 is bevel with the caps left at round, and 3 touches
    // the caps alone.
    for (BitsCase c : { BitsCase { 3, "none", "round" }, BitsCase { 48, "round", "bevel" },
             BitsCase { 0, "round", "round" }, BitsCase { 33, "square", "miter" } }) {
        RecordingDisplay d;
        run(lineStyle(2, c.bits), d);
        EXPECT_EQ(d.layer(0).border.lineStyles.at(0).caps, c.caps) << c.bits;
        EXPECT_EQ(d.layer(0).border.lineStyles.at(0).joints, c.joints) << c.bits;
    }

    // Below version 2 the scale code is not in the stream.
    RecordingDisplay old;
    // Spelt out because lineStyle() writes the scale code. A reader that expected one here would
    // swallow the "d" and walk the line's digits as commands.
    run(u"N" + U(2, 2) + U(0, 4) + U(100, 2) + U(0, 1) + line(0, 0, 1, 1), old, 1);
    EXPECT_TRUE(old.traces.empty());
    EXPECT_EQ(old.layer(0).border.lineStyles.at(0).scaleMode, "normal");
}

TEST(VectorInterpreterTest, HintingHoldsForLaterRunsOfTheSameDrawing)
{
    VectorInterpreter interpreter;
    RecordingDisplay first, second;
    interpreter.redraw(u"Y", first, {});
    // Thickness 1 would normally be hinted, so the unhinted style in the second display comes from
    // the "Y" of the first redraw.
    interpreter.redraw(lineStyle(1), second, {});
    EXPECT_FALSE(second.layer(0).border.lineStyles.at(0).pixelHinting);
}

TEST(VectorInterpreterTest, EllipsesDrawWithoutHintingAndRestoreIt)
{
    RecordingDisplay display;
    run(lineStyle(1) + u"b" + F(0) + F(0) + F(4) + F(2), display);
    // Call 0 is the style as the command set it; the ellipse then stands between the same style
    // without hinting and with it. The restore must keep alpha 0 on the fill sprite, or the
    // outline would show there too.
    auto& border = display.layer(0).border;
    EXPECT_EQ(border.calls.at(1), "lineStyle 1 1");
    EXPECT_EQ(border.calls.at(2), "drawEllipse 0,0 4,2");
    EXPECT_EQ(border.calls.at(3), "lineStyle 1 1 hinted");
    EXPECT_EQ(display.layer(0).fill.lineStyles.back().alpha, 0.0);
}

TEST(VectorInterpreterTest, GradientAnglesKeepTheirDirectionOnNonSquareBoxes)
{
    // The angle field counts 4095 to the full circle. A fill scales the tangent by height over
    // width and turns it back into an angle; atan2 with a positive width stays within 90 degrees
    // either way, so directions pointing left need half a turn added.
    auto rotationOf = [](int width, int height, int angle) {
        RecordingDisplay display;
        run(gradientFill(width, height, angle), display);
        return display.layer(0).fill.gradients.at(0).rotation;
    };
    // 1024 is 90.02 degrees, just past the vertical: its tangent is negative, atan2 gives about
    // -89.98 degrees, and half a turn brings it back to 90.02.
    double base1024 = std::atan2(1.0 * 100 * std::tan(1024 * 360.0 / 4095 * kDegreeMultiplier), 100);
    EXPECT_NEAR(rotationOf(100, 100, 1024), base1024 + std::numbers::pi, 1e-9);
    // 1023 is 89.93 degrees, about 1.570 rad, and gets no half turn. 3072 is 270.07 degrees, which
    // comes out as -89.93, the same direction.
    EXPECT_LT(rotationOf(100, 100, 1023), 1.58);
    EXPECT_LT(rotationOf(100, 100, 3072), 0);
    // 512 is 45.01 degrees: its tangent 1.0004, halved by 100 / 200, gives 0.4638 rad. 2048 is
    // 180.04 degrees: 0.00077, halved, plus pi gives 3.14198.
    EXPECT_NEAR(rotationOf(200, 100, 512), 0.46380, 5e-6);
    EXPECT_NEAR(rotationOf(200, 100, 2048), 3.14198, 5e-6);
    // A square box below 90 degrees keeps the angle itself.
    EXPECT_NEAR(rotationOf(50, 50, 300), 300 * 360.0 / 4095 * kDegreeMultiplier, 1e-9);

    RecordingDisplay display;
    run(gradientFill(200, 100, 512), display);
    const Gradient& g = display.layer(0).fill.gradients.at(0);
    EXPECT_EQ(g.type, "linear");
    EXPECT_EQ(g.colors, (std::vector<uint32_t> { 0xFF0000, 0x0000FF }));
    EXPECT_EQ(g.ratios, (std::vector<int32_t> { 0, 255 }));
    EXPECT_NEAR(g.matrix.tx, 100, 1e-9);
}

TEST(VectorInterpreterTest, GradientLineStylesUseTheAngleDirectly)
{
    RecordingDisplay display;
    run(u"O" + U(2, 2) + U(0, 1) + U(2, 1) + U(1, 1) + S(0, 2) + S(0, 2) + S(200, 2) + S(100, 2) + U(512, 2) + U(1, 1)
            + U(0xFF, 4) + U(40, 2) + U(0, 2),
        display);
    auto& fill = display.layer(0).fill;
    ASSERT_EQ(fill.gradients.size(), 1u);
    EXPECT_EQ(fill.gradients[0].type, "radial");
    // With the box and angle of the fill test above, the rotation stays at 45.01 degrees, about
    // 0.786 rad, instead of becoming 0.4638.
    EXPECT_NEAR(fill.gradients[0].rotation, 512 * 360.0 / 4095 * kDegreeMultiplier, 1e-12);
    // A gradient outline is hidden on the fill sprite through the alphas of its colours; the
    // border keeps the stream's 40 percent.
    EXPECT_EQ(fill.gradients[0].alphas, std::vector<double> { 0.0 });
    EXPECT_EQ(display.layer(0).border.gradients[0].alphas, std::vector<double> { 0.4 });
}

TEST(VectorInterpreterTest, TileModesBuildMirroredBitmaps)
{
    struct TileCase {
        int mode;
        int width, height;
        size_t copies;
    };
    // Mode 1 doubles the picture's width (30 to 60), 2 its height (20 to 40) and 4 both, with one
    // copy for each 30 x 20 cell, so 60 x 40 takes four.
    for (TileCase c : { TileCase { 0, 30, 20, 1 }, TileCase { 1, 60, 20, 2 }, TileCase { 2, 30, 40, 2 },
             TileCase { 4, 60, 40, 4 } }) {
        RecordingDisplay display;
        display.images[u"im"] = { 30, 20, 30, 20, 30, 20 };
        run(u"Fim" + S(5, 2) + S(6, 2) + F(1) + F(1) + U(0, 2) + U(50, 2) + U(c.mode, 1) + u"c" + F(0) + F(0) + F(1)
                + F(1),
            display);
        ASSERT_EQ(display.bitmaps.size(), 1u) << c.mode;
        EXPECT_EQ(display.bitmaps[0].width, c.width) << c.mode;
        EXPECT_EQ(display.bitmaps[0].height, c.height) << c.mode;
        EXPECT_EQ(display.bitmaps[0].copies.size(), c.copies) << c.mode;
        // The alpha belongs to the bitmap because a Graphics bitmap fill takes none of its own;
        // the fill's matrix only has to carry the offsets 5 and 6.
        EXPECT_EQ(display.bitmaps[0].alpha, 0.5);
        const Matrix& m = display.layer(0).fill.bitmapMatrices.at(0);
        EXPECT_EQ(m.tx, 5);
        EXPECT_EQ(m.ty, 6);
        EXPECT_TRUE(display.traces.empty());
    }
}

TEST(VectorInterpreterTest, BitmapFillsPlaceThePictureAndCorrectTheAssetScale)
{
    // A picture of nominal 100 x 50 loaded at 200 x 100: the stream's factor 1 becomes 0.5.
    RecordingDisplay display;
    display.images[u"pq"] = { 100, 50, 200, 100, 200, 100 };
    run(u"Cpq" + S(0, 2) + S(0, 2) + S(120, 2) + S(60, 2) + S(10, 2) + S(20, 2) + F(1) + F(1) + U(0, 2) + U(100, 2),
        display);
    ASSERT_EQ(display.bitmaps.size(), 1u);
    // The bitmap has the stream's size, not the picture's. Inside it the factor is nominal over
    // loaded width, 100 / 200, so the picture still covers 100 x 50.
    EXPECT_EQ(display.bitmaps[0].width, 120);
    EXPECT_EQ(display.bitmaps[0].height, 60);
    const Matrix& m = display.bitmaps[0].copies.at(0);
    EXPECT_NEAR(m.a, 0.5, 1e-9);
    EXPECT_NEAR(m.tx, 10, 1e-9);
    EXPECT_NEAR(m.ty, 20, 1e-9);
    EXPECT_EQ(display.layer(0).fill.calls.at(0), "beginBitmapFill 0 - - smooth");

    // Nothing loaded yet: the stream's factors, raised to 1.
    RecordingDisplay unloaded;
    // Loaded sizes of 0 leave no ratio to form. The factor 0.5 rises to 1, while 2 is already
    // above it and stays.
    unloaded.images[u"pq"] = { 100, 50, 0, 0, 0, 0 };
    run(u"Cpq" + S(0, 2) + S(0, 2) + S(120, 2) + S(60, 2) + S(0, 2) + S(0, 2) + F(0.5) + F(2) + U(0, 2) + U(100, 2),
        unloaded);
    EXPECT_NEAR(unloaded.bitmaps.at(0).copies.at(0).a, 1, 1e-9);
    EXPECT_NEAR(unloaded.bitmaps.at(0).copies.at(0).d, 2, 1e-9);
}

TEST(VectorInterpreterTest, FillsOfUnknownPicturesPassOverTheirParameters)
{
    RecordingDisplay display;
    // After the ids come 24 characters for "C" and 17 for "F". Passing over too few would walk the
    // rest as commands; too many would cost the line its "d".
    std::u16string bitmap
        = u"Czz" + S(0, 2) + S(0, 2) + S(10, 2) + S(10, 2) + S(0, 2) + S(0, 2) + F(1) + F(1) + U(0, 2) + U(100, 2);
    std::u16string tile = u"Fzz" + S(0, 2) + S(0, 2) + F(1) + F(1) + U(0, 2) + U(100, 2) + U(1, 1);
    run(bitmap + tile + line(0, 0, 3, 3), display);
    EXPECT_TRUE(display.traces.empty());
    EXPECT_TRUE(display.bitmaps.empty());
    EXPECT_EQ(display.layer(0).fill.geometry(), (Strings { "moveTo 0,0", "lineTo 3,3" }));
}

TEST(VectorInterpreterTest, BitmapsOfInvalidSizesAreRefused)
{
    RecordingDisplay display;
    display.images[u"pq"] = { 10, 10, 10, 10, 10, 10 };
    // The size fields are signed, so a width of -5 can reach the interpreter; the fill is dropped
    // with one trace.
    run(u"Cpq" + S(0, 2) + S(0, 2) + S(-5, 2) + S(60, 2) + S(0, 2) + S(0, 2) + F(1) + F(1) + U(0, 2) + U(100, 2),
        display);
    EXPECT_TRUE(display.bitmaps.empty());
    EXPECT_EQ(display.traces.size(), 1u);
}

TEST(VectorInterpreterTest, RepeatsReapplyTheRememberedCommands)
{
    RecordingDisplay display;
    std::u16string fill = u"A" + U(0x112233, 4) + U(100, 2);
    // "0000" opens two new shapes, so "G" and "Q" act on a container that saw neither the fill nor
    // the style. The first call on its fill sprite is therefore the repeated one.
    run(lineStyle(2) + fill + u"E" + u"0000" + u"G" + u"Q", display);
    auto& last = display.layer(2);
    EXPECT_EQ(last.fill.calls.at(0), "beginFill 112233 1");
    EXPECT_EQ(last.fill.lineStyles.at(0).alpha, 0.0);
    EXPECT_EQ(last.border.lineStyles.at(0).alpha, 1.0);

    // Before any fill or line style the repeats do nothing.
    RecordingDisplay early;
    run(u"GQ" + line(0, 0, 1, 1), early);
    EXPECT_TRUE(early.layer(0).fill.lineStyles.empty());
    EXPECT_EQ(early.layer(0).fill.calls.at(0), "moveTo 0,0");
}

TEST(VectorInterpreterTest, SlideBackgroundFillsOnlyWithABackground)
{
    RecordingDisplay without, with;
    with.slideBackground = true;
    run(u"DcG", without);
    // "G" repeats the background fill as it does a solid one, which makes the count two.
    run(u"D" + std::u16string(u"G"), with);
    EXPECT_EQ(without.slideBackgroundFills, 0);
    EXPECT_EQ(with.slideBackgroundFills, 2);
}

TEST(VectorInterpreterTest, TextPicturesAndEffectsConsumeTheirParameters)
{
    RecordingDisplay display;
    std::u16string text = u"4tx" + F(1) + F(2) + F(0) + u"1";
    std::u16string image = u"5im" + F(0) + F(0) + F(1) + F(1) + U(100, 2);
    // Zeros make a wrong length visible: "0" is itself the new-shape command, so a digit left over
    // from any of these runs would open a further container and break the count of 2 below.
    std::u16string shadow = u"t" + std::u16string(26, u'0');
    std::u16string perspective = u"x" + std::u16string(37, u'0');
    std::u16string reflection = u"v" + std::u16string(12, u'0');
    std::u16string rotation = u"6" + std::u16string(26, u'0');
    RedrawResult result = run(text + image + shadow + perspective + reflection + rotation + line(0, 0, 2, 2), display);
    EXPECT_TRUE(display.traces.empty());
    EXPECT_EQ(display.texts, std::vector<std::u16string> { u"tx" });
    EXPECT_EQ(display.addedImages, std::vector<std::u16string> { u"im" });
    EXPECT_TRUE(result.hasText);
    EXPECT_FALSE(result.hasNonTextShapes);
    // The text opens a new container; the picture a new fill and border above it.
    ASSERT_EQ(display.containers.size(), 2u);
    EXPECT_EQ(display.containers[1].layers.size(), 2u);
    // The second index picks the pair above the picture. Later drawing has to go there, or it
    // would lie beneath the picture.
    EXPECT_EQ(display.layer(1, 1).fill.geometry(), (Strings { "moveTo 0,0", "lineTo 2,2" }));
    EXPECT_EQ(display.raisedTexts, 1);
}

TEST(VectorInterpreterTest, VectorTextRecordsArePassedOverWhole)
{
    // Version 2: font, scale, colour, alpha, glyph digits 1, one line of two glyphs, one word start.
    std::u16string record = u"f1" + F(1) + U(0, 4) + U(100, 2) + U(1, 1) + U(1, 2) + U(2, 2) + F(0) + F(0) + U(1, 3)
        + U(1, 1) + U(0, 1) + u"#" + F(1) + F(5) + U(3, 1) + F(5) + U(4, 1);
    RecordingDisplay display;
    RedrawResult result = run(u"i" + record + line(0, 0, 1, 1), display);
    EXPECT_TRUE(display.traces.empty());
    EXPECT_TRUE(result.hasText);
    // Two entries are the line's moveTo and lineTo, so the walk resumed exactly behind the record.
    EXPECT_EQ(display.layer(0).fill.geometry().size(), 2u);

    // Many word starts of no digits each: there is nothing to pass over, and the walk goes on at once.
    std::u16string wordless = u"f1" + F(1) + U(0, 4) + U(100, 2) + U(1, 1) + U(0, 2) + U(262143, 3) + U(0, 1);
    // 262143 is 64 * 64 * 64 - 1, the largest count three digits hold; at 0 digits each, the word
    // starts span 0 characters.
    RecordingDisplay quick;
    run(u"i" + wordless + line(0, 0, 1, 1), quick);
    EXPECT_EQ(quick.layer(0).fill.geometry().size(), 2u);
}

TEST(VectorInterpreterTest, DamagedStreamsStayBounded)
{
    // A point count far beyond the stream: only the points inside it are drawn.
    RecordingDisplay display;
    // After the two count characters 21 remain: two whole points of 8 and part of a third, hence
    // at most three calls.
    run(u"e%5$$$$$" + F(1) + F(1) + F(2) + F(2), display);
    EXPECT_LE(display.layer(0).fill.geometry().size(), 3u);
    // A cut command reads zeros and ends the walk.
    RecordingDisplay cut;
    run(u"d" + F(7), cut);
    // Only the first x is there. Missing digits read as 0, and a whole part of "00" means -2047; a
    // coordinate of 0 would be "$v".
    EXPECT_EQ(cut.layer(0).fill.geometry(), (Strings { "moveTo 7,-2047", "lineTo -2047,-2047" }));
    // Nothing to draw: the old drawing still goes, and the first container stands empty.
    RecordingDisplay empty;
    VectorInterpreter interpreter;
    RedrawOptions positions;
    positions.collectPositions = true;
    EXPECT_EQ(interpreter.redraw(u"", empty, positions).positions, std::vector<int32_t> { 0 });
    EXPECT_EQ(empty.clears, 1);
    EXPECT_EQ(empty.containers.size(), 1u);
}

} // namespace
} // namespace tapestry::vector
