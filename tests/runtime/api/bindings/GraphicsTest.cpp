// Graphics in script: the natives of a sprite's Graphics (unit conversions, names to flags, the
// rectangle outlines, the path and triangle checks, clear and copyFrom), its scripted members
// (circles, ellipses, the graphics data objects drawn and read back) and the graphics data classes.

#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/GraphicsBitmapFill.h"
#include "generated/api/ApiLibrary/Ids/GraphicsEndFill.h"
#include "generated/api/ApiLibrary/Ids/GraphicsGradientFill.h"
#include "generated/api/ApiLibrary/Ids/GraphicsPath.h"
#include "generated/api/ApiLibrary/Ids/GraphicsSolidFill.h"
#include "generated/api/ApiLibrary/Ids/GraphicsStroke.h"
#include "generated/api/ApiLibrary/Ids/GraphicsTrianglePath.h"
#include "generated/api/ApiLibrary/Ids/IGraphicsData.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/StagePainting.h"
#include "tests/support/TestRasterHost.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;
using List = DrawingCommandList;

// Runs the scripted Graphics interface against a live player and checks what reaches the native
// side. A test makes a sprite, takes its Graphics, calls the methods by name as a script would,
// and then walks the DrawingCommandList of the sprite's node to compare record types, single
// records or raw words. Refused calls go through errorOf, which turns an exception into its id,
// with -1 for a call that succeeds. Sprites are kept in a list shared by the fixture, because the
// destructor has to destroy their nodes before the display list goes.
class GraphicsInScript : public test::PlayerCoreTest {
protected:
    // With the debugger's messages, which name the refused setting.
    GraphicsInScript()
        : PlayerCoreTest(true)
    {
        makeRemoteContext();
    }
    ~GraphicsInScript() override
    {
        // A destructor's body runs before the members are destroyed, so the sprite atoms and the
        // display list whose surface a node may use still exist while the nodes are destroyed.
        for (uint32_t i = 0; i < sprites.size(); ++i)
            SpriteObject::fromAtom(sprites[i])->node()->destroy();
        player.securityContexts().setCurrent(nullptr);
    }

    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    // Sprites have to be made here for the destructor to find them. A test that constructs a
    // display object in another way must destroy its node itself.
    Atom sprite() { return sprites.add(construct(Ids::Sprite)); }
    void onDisplayList(SObject* node)
    {
        // The reference is added before the surface is handed over, so that the count covers the
        // node as well as the display list that already holds it.
        displayList.mainSurface()->addRef();
        node->setSurface(displayList.mainSurface());
    }
    // A new sprite's Graphics.
    Atom graphics() { return get(sprite(), "graphics"); }
    // The cast is unchecked: the atom must be a Graphics object, since null or another object
    // would be read as the wrong type.
    SObject* nodeOf(Atom g) { return static_cast<GraphicsObject*>(mvmplus::atomObject(g))->node(); }
    // Null until something has made the list, so callers that may run on an untouched Graphics
    // have to test for it.
    List* listOf(Atom g) { return DrawingCommandList::of(nodeOf(g)); }
    Atom call(Atom receiver, const char* name, std::vector<Atom> arguments = {})
    {
        return callMethod(receiver, name, std::move(arguments));
    }
    Atom numbers(uint32_t vectorClass, std::vector<double> values)
    {
        // The cast relies on the id being that of a typed vector class. Values go in one at a time
        // as number atoms, for int and double vectors alike, and the vector converts them to its
        // own element type.
        auto* cls = static_cast<mvmplus::TypedVectorClass*>(toplevel->builtinClass(vectorClass));
        mvmplus::TypedVectorObject* vector = cls->newVector();
        for (double v : values) {
            Atom a = num(v);
            vector->push(&a, 1);
        }
        return vector->toAtom();
    }
    mvmplus::TypedVectorObject* graphicsDataVector()
    {
        // The element type is the interface the data classes share, so fills, paths and strokes
        // can stand in one vector.
        return mvmplus::newVectorOfLength(toplevel, toplevel->apiClass(Ids::IGraphicsData), 0);
    }
    Atom ints(std::vector<double> values) { return numbers(mvmplus::kClassVectorInt, std::move(values)); }
    Atom doubles(std::vector<double> values) { return numbers(mvmplus::kClassVectorDouble, std::move(values)); }
    std::vector<double> valuesOf(Atom vector)
    {
        auto* v = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(vector));
        std::vector<double> out;
        for (uint32_t i = 0; i < v->length(); ++i)
            out.push_back(mvmplus::atomToNumber(v->getAt(i)));
        return out;
    }
    Atom array(std::vector<double> values)
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::kClassArray);
        // Slot 0 of the argument array is the receiver, so the class goes there and the argument
        // count stays 0.
        Atom argv[1] = { cls->toAtom() };
        Atom made = cls->construct(0, argv);
        // The values are pushed instead of being passed to the constructor, because a lone number
        // given to Array is a length: the values { 1 } would make one empty slot, not one element
        // holding 1.
        for (double v : values)
            callMethod(made, "push", { num(v) });
        return made;
    }
    // The types of the recorded commands.
    std::vector<int> types(Atom g)
    {
        std::vector<int> out;
        // A missing list and an empty one both give an empty result. Tests that must tell them
        // apart look at listOf.
        List* list = listOf(g);
        for (const List::Header* r = list ? list->first() : nullptr; r; r = list->next(r))
            out.push_back(r->type);
        return out;
    }
    const List::Header* record(Atom g, size_t index)
    {
        List* list = listOf(g);
        // Unlike types and words, this needs a list to exist. An index past the last record gives
        // null, which the callers here don't test before reading, so they must know that enough
        // was recorded.
        const List::Header* r = list->first();
        for (size_t i = 0; i < index && r; ++i)
            r = list->next(r);
        return r;
    }
    // The words of every record, in order (records holding no pointers compare exactly).
    std::vector<uint32_t> words(Atom g)
    {
        std::vector<uint32_t> out;
        List* list = listOf(g);
        for (const List::Header* r = list ? list->first() : nullptr; r; r = list->next(r)) {
            // A record's length counts 32-bit words from its header on, so the copy takes in the
            // type and flag bytes as well as the coordinates.
            const auto* w = reinterpret_cast<const uint32_t*>(r);
            out.insert(out.end(), w, w + r->words);
        }
        return out;
    }
    // The elements of a vector as strings ("[object GraphicsPath]").
    std::vector<std::string> valuesAsText(Atom vector)
    {
        auto* v = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(vector));
        std::vector<std::string> out;
        for (uint32_t i = 0; i < v->length(); ++i)
            out.push_back(text(v->getAt(i)));
        return out;
    }
    // The error a call raises: its id, or -1.
    int32_t errorOf(std::function<void()> what, std::string* message = nullptr)
    {
        // With no exception the id is -1, so a table of cases can list success and failure in the
        // same column.
        mvmplus::Exception* thrown = thrownBy(what);
        if (message)
            *message = messageOf(thrown);
        return errorIdOf(thrown);
    }

    // Declared before the display list, which takes its address: members are built in this order
    // and destroyed in the reverse one, so the host outlives its user.
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    // Built on the collector so that the sprites stay held between the script calls and until the
    // destructor walks them.
    test::HeldAtoms sprites { f.gc };
};

// ---- the graphics data classes ----

TEST_F(GraphicsInScript, GraphicsPathMethodsAppendTheirCodeAndValues)
{
    Atom p = construct(Ids::GraphicsPath);
    // A new path has no vectors at all; the first appended command makes them.
    EXPECT_EQ(get(p, "commands"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(p, "data"), mvmplus::nullObjectAtom);
    call(p, "moveTo", { num(10), num(20) });
    call(p, "lineTo", { num(30), num(40) });
    call(p, "wideLineTo", { num(5), num(6) });
    call(p, "wideMoveTo", { num(7), num(8) });
    call(p, "curveTo", { num(1), num(2), num(3), num(4) });
    call(p, "cubicCurveTo", { num(1), num(2), num(3), num(4), num(5), num(6) });
    EXPECT_EQ(valuesOf(get(p, "commands")), (std::vector<double> { 1, 2, 5, 4, 3, 6 }));
    // The wide forms put 0, 0 in front of their point, so wideLineTo(5, 6) adds 0, 0, 5, 6 and
    // takes up four values, as a curve does. The six calls add 2 + 2 + 4 + 4 + 4 + 6 = 22 values.
    EXPECT_EQ(valuesOf(get(p, "data")),
        (std::vector<double> { 10, 20, 30, 40, 0, 0, 5, 6, 0, 0, 7, 8, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6 }));
}

TEST_F(GraphicsInScript, GuardedSettingsRefuseOtherNamesAndKeepTheOldValue)
{
    struct Case {
        uint32_t cls;
        const char* setting;
        const char* good;
        const char* bad;
    };
    // Several bad names differ from an accepted one in case alone, which shows that the comparison
    // is exact.
    const Case cases[] = {
        { Ids::GraphicsPath, "winding", "nonZero", "NONZERO" },
        { Ids::GraphicsTrianglePath, "culling", "positive", "Positive" },
        { Ids::GraphicsGradientFill, "type", "radial", "conic" },
        { Ids::GraphicsGradientFill, "spreadMethod", "none", "mirror" },
        { Ids::GraphicsGradientFill, "interpolationMethod", "linearRGB", "linearrgb" },
        { Ids::GraphicsStroke, "scaleMode", "horizontal", "both" },
        { Ids::GraphicsStroke, "caps", "square", "butt" },
        { Ids::GraphicsStroke, "joints", "bevel", "mitre" },
    };
    for (const Case& c : cases) {
        Atom object = construct(c.cls);
        // The good value is set first so that the check after the refusal can tell a kept value
        // from one that was reset.
        toplevel->setPublicProperty(object, c.setting, stringAtom(c.good));
        std::string message;
        EXPECT_EQ(errorOf([&] { toplevel->setPublicProperty(object, c.setting, stringAtom(c.bad)); }, &message),
            mvmplus::kErrorParameterNotAccepted)
            << c.setting;
        EXPECT_NE(message.find(c.setting), std::string::npos) << message;
        EXPECT_EQ(text(get(object, c.setting)), c.good);
        // Null is refused with the same error as an unknown name.
        EXPECT_EQ(errorOf([&] { toplevel->setPublicProperty(object, c.setting, mvmplus::nullObjectAtom); }),
            mvmplus::kErrorParameterNotAccepted)
            << c.setting;
    }
}

TEST_F(GraphicsInScript, ConstructorsStoreTheirArgumentsThenCheckTheSettings)
{
    Atom stroke = construct(Ids::GraphicsStroke);
    // NaN compares unequal to itself, so the default needs isnan where the other defaults are
    // compared directly.
    EXPECT_TRUE(std::isnan(number(stroke, "thickness")));
    EXPECT_EQ(get(stroke, "pixelHinting"), mvmplus::falseAtom);
    EXPECT_EQ(text(get(stroke, "scaleMode")), "normal");
    EXPECT_EQ(text(get(stroke, "caps")), "none");
    EXPECT_EQ(text(get(stroke, "joints")), "round");
    EXPECT_EQ(number(stroke, "miterLimit"), 3);
    EXPECT_EQ(get(stroke, "fill"), mvmplus::nullObjectAtom);

    Atom bitmap = construct(Ids::GraphicsBitmapFill);
    EXPECT_EQ(get(bitmap, "repeat"), mvmplus::trueAtom);
    EXPECT_EQ(get(bitmap, "smooth"), mvmplus::falseAtom);

    Atom vertices = doubles({ 0, 0, 1, 1 });
    Atom indices = ints({ 0, 1, 2 });
    Atom triangles = construct(Ids::GraphicsTrianglePath, { vertices, indices });
    // Equal atoms mean the same object: the path keeps the caller's vectors and does not copy
    // them, so later changes to a vector show through the path.
    EXPECT_EQ(get(triangles, "vertices"), vertices);
    EXPECT_EQ(get(triangles, "indices"), indices);
    EXPECT_EQ(text(get(triangles, "culling")), "none");

    Atom solid = construct(Ids::GraphicsSolidFill);
    EXPECT_EQ(number(solid, "color"), 0);
    EXPECT_EQ(number(solid, "alpha"), 1);

    Atom linear = stringAtom("linear");
    // Null arrays and a null matrix are accepted, and "none" is a valid spread method, so this
    // construction raises nothing. It is the counterpart to the next one, which differs in its
    // sixth argument alone.
    EXPECT_EQ(errorOf([&] {
        construct(Ids::GraphicsGradientFill,
            { linear, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
                mvmplus::nullObjectAtom, stringAtom("none") });
    }),
        -1);
    std::string message;
    // A null passed for the spread method meets the same check as the property's setter, and the
    // message names that setting.
    EXPECT_EQ(errorOf(
                  [&] {
                      construct(Ids::GraphicsGradientFill,
                          { linear, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
                              mvmplus::nullObjectAtom, mvmplus::nullObjectAtom });
                  },
                  &message),
        mvmplus::kErrorParameterNotAccepted);
    EXPECT_NE(message.find("spreadMethod"), std::string::npos) << message;
    // The fifth argument is typed as a matrix, so a string fails by coercion, with a different
    // error from that of a refused name.
    EXPECT_EQ(errorOf([&] {
        construct(Ids::GraphicsGradientFill,
            { linear, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
                stringAtom("not a matrix") });
    }),
        mvmplus::kErrorTypeCoercionFailed);
}

// ---- the natives ----

TEST_F(GraphicsInScript, AGraphicsBelongsToItsSpriteAndScriptsCannotMakeOne)
{
    Atom s = sprite();
    Atom g = get(s, "graphics");
    // The Graphics is made once for a sprite: a second read gives the same object, so drawing
    // through either reference goes to the same node.
    EXPECT_EQ(get(s, "graphics"), g);
    EXPECT_EQ(nodeOf(g), SpriteObject::fromAtom(s)->node());
    EXPECT_EQ(errorOf([&] { construct(Ids::Graphics); }), mvmplus::kErrorClassCannotBeInstantiated);
}

TEST_F(GraphicsInScript, AScriptMadeShapeDrawsIntoANodeOfItsOwn)
{
    // Not made through sprite(), so the fixture doesn't know this object and the test destroys the
    // node at its end.
    Atom shape = construct(Ids::Shape);
    auto* object = static_cast<ShapeObject*>(mvmplus::atomObject(shape));
    SObject* node = object->node();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind(), SCharacter::kShape);
    Atom g = get(shape, "graphics");
    EXPECT_EQ(get(shape, "graphics"), g);
    EXPECT_EQ(nodeOf(g), node);
    call(g, "beginFill", { num(0xff) });
    call(g, "drawRect", { num(0), num(0), num(5), num(5) });
    // The script never calls endFill, yet an end fill is read back: reading closes a fill that is
    // still open.
    EXPECT_EQ(valuesAsText(call(g, "readGraphicsData")),
        (std::vector<std::string> {
            "[object GraphicsSolidFill]", "[object GraphicsPath]", "[object GraphicsEndFill]" }));
    node->destroy();
}

TEST_F(GraphicsInScript, AThreeDimensionalObjectTakesANewSizeAsTheScaleOfItsAxis)
{
    Atom drawn = sprite();
    Atom g = get(drawn, "graphics");
    call(g, "beginFill", { num(0xff) });
    call(g, "drawRect", { num(0), num(0), num(10), num(4) });
    // The drawing is 10 by 4 pixels before any scaling, and these are the sizes the new ones are
    // divided by.
    EXPECT_EQ(number(drawn, "width"), 10);
    // Setting z makes the sprite three-dimensional, so it has to come before the size changes
    // under test.
    toplevel->setPublicProperty(drawn, "z", num(1));
    // The rows run in order on one sprite. Width 25 over 10 gives 2.5 and height 2 over 4 gives
    // 0.5; a NaN height gives a scale of 0.
    for (const auto& [name, value, scale, reads] :
        std::initializer_list<std::tuple<const char*, double, const char*, double>> {
            { "width", 25, "scaleX", 2.5 },
            { "height", 2, "scaleY", 0.5 },
            { "height", NAN, "scaleY", 0 },
        }) {
        toplevel->setPublicProperty(drawn, name, num(value));
        EXPECT_DOUBLE_EQ(number(drawn, scale), reads) << name << " = " << value;
    }
    // The height rows came after the width row, so this shows that resizing one axis leaves the
    // scale of the other alone.
    EXPECT_DOUBLE_EQ(number(drawn, "scaleX"), 2.5);
    EXPECT_DOUBLE_EQ(number(drawn, "z"), 1);
}

TEST_F(GraphicsInScript, LineThicknessRoundsToWholePixelsTiesToEvenAndAlphaIsClamped)
{
    struct Case {
        double thickness;
        int32_t twips;
    };
    // A pixel is 20 twips. 0.5 goes to the even 0, while 1.5 and 2.5 both go to 2 pixels, or 40
    // twips; 300 is held at 255 pixels, or 5100 twips, and -4 at 0.
    for (Case c : { Case { 0.5, 0 }, Case { 1.5, 40 }, Case { 2.5, 40 }, Case { 300, 5100 }, Case { -4, 0 } }) {
        Atom g = graphics();
        call(g, "lineStyle", { num(c.thickness) });
        const auto& style = List::as<List::LineStyleRecord>(record(g, 0));
        EXPECT_EQ(style.thickness, c.twips) << c.thickness;
        // A thickness of 0 is still a line: byte2 is what tells it from no line, not the
        // thickness.
        EXPECT_EQ(style.header.byte2, 0) << c.thickness;
    }
    Atom g = graphics();
    // Alpha 2.0 is held at 1, stored as 25500, and -1 is held at 0.
    call(g, "lineStyle", { num(1), num(0xff0000), num(2.0) });
    call(g, "lineStyle", { num(1), num(0xff0000), num(-1) });
    // A call without arguments still adds a record, with byte2 set to 1, that ends stroking from
    // there on.
    call(g, "lineStyle");
    EXPECT_EQ(List::as<List::LineStyleRecord>(record(g, 0)).alpha, 25500);
    EXPECT_EQ(List::as<List::LineStyleRecord>(record(g, 1)).alpha, 0);
    const auto& none = List::as<List::LineStyleRecord>(record(g, 2));
    EXPECT_EQ(none.header.byte2, 1);
    EXPECT_EQ(none.thickness, 0);
}

TEST_F(GraphicsInScript, LineNamesBecomeFlagsAndOnlyMiterJointsKeepTheLimit)
{
    Atom g = graphics();
    call(g, "lineStyle",
        { num(2), num(0), num(1), mvmplus::trueAtom, stringAtom("horizontal"), stringAtom("square"),
            stringAtom("miter"), num(2.5) });
    // "Horizontal" in the wrong case is ignored here: no scale flag and no error, whereas the
    // scaleMode property of a GraphicsStroke refuses an unknown name.
    call(g, "lineStyle",
        { num(2), num(0), num(1), mvmplus::falseAtom, stringAtom("Horizontal"), stringAtom("none"), stringAtom("bevel"),
            num(2.5) });
    const auto& miter = List::as<List::LineStyleRecord>(record(g, 0));
    EXPECT_EQ(miter.flags, List::kPixelHinting | List::kScaleHorizontal | List::kCapsSquare | List::kJoinMiter);
    // The limit is stored in 256ths: 2.5 * 256 = 640. The bevel line was given the same 2.5 and
    // stores 0.
    EXPECT_EQ(miter.miter, 640);
    const auto& bevel = List::as<List::LineStyleRecord>(record(g, 1));
    EXPECT_EQ(bevel.flags, List::kCapsNone | List::kJoinBevel);
    EXPECT_EQ(bevel.miter, 0);
}

TEST_F(GraphicsInScript, GradientsKeepSixteenStopsAndArraysOfOtherLengthsRecordNothing)
{
    Atom g = graphics();
    std::vector<double> colours(20, 0xff);
    // Null alphas and ratios are allowed; the ratios are then worked out from the number of stops.
    call(g, "beginGradientFill",
        { stringAtom("linear"), array(colours), mvmplus::nullObjectAtom, mvmplus::nullObjectAtom });
    ASSERT_EQ(types(g), (std::vector<int> { List::kGradientFill }));
    const GradientStops* ramp = List::as<List::GradientFillRecord>(record(g, 0)).ramp.get();
    ASSERT_EQ(ramp->stopCount, 16);
    // The spacing comes from the 16 stops kept and not from the 20 colours given: 255 / 15 = 17,
    // so the ratios run 0, 17, 34 up to 255.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ramp->ratios[i], i * 255 / 15) << i;

    // Three colours with two alphas is a mismatch that drops the call silently, unlike the bad
    // types below, which raise an error.
    Atom short1 = graphics();
    call(short1, "beginGradientFill",
        { stringAtom("radial"), array({ 1, 2, 3 }), array({ 1, 1 }), mvmplus::nullObjectAtom });
    EXPECT_EQ(types(short1), std::vector<int> {});

    Atom bad = graphics();
    EXPECT_EQ(errorOf([&] {
        call(bad, "beginGradientFill",
            { stringAtom("conic"), array({ 1 }), mvmplus::nullObjectAtom, mvmplus::nullObjectAtom });
    }),
        mvmplus::kErrorParameterNotAccepted);
    // A null type has an error of its own, apart from the one for an unknown name.
    EXPECT_EQ(errorOf([&] {
        call(bad, "beginGradientFill",
            { mvmplus::nullObjectAtom, array({ 1 }), mvmplus::nullObjectAtom, mvmplus::nullObjectAtom });
    }),
        mvmplus::kErrorNullParameter);
}

TEST_F(GraphicsInScript, AllOnesFillsAreWhiteWithTheFlag)
{
    Atom g = graphics();
    // The bits above the 24 of a colour are dropped, which leaves white, and noColour records that
    // the argument was all ones. The alpha is left out and defaults to full.
    call(g, "beginFill", { num(0xFFFFFFFFu) });
    const auto& fill = List::as<List::SolidFillRecord>(record(g, 0));
    EXPECT_EQ(fill.colour, 0xFFFFFFu);
    EXPECT_EQ(fill.noColour, 1);
    EXPECT_EQ(fill.alpha, 25500);
}

TEST_F(GraphicsInScript, RoundRectanglesStartBottomRightWithTwoCurvesACorner)
{
    Atom g = graphics();
    // The last argument is the corner's full width, 20 pixels, so the radius is 10 pixels or 200
    // twips. The corner height is left out and follows the width.
    call(g, "drawRoundRect", { num(0), num(0), num(100), num(50), num(20) });
    std::vector<int> expected { List::kMove, List::kCurve, List::kCurve, List::kLine, List::kCurve, List::kCurve,
        List::kLine, List::kCurve, List::kCurve, List::kLine, List::kCurve, List::kCurve, List::kLine };
    EXPECT_EQ(types(g), expected);
    const auto& move = List::as<List::PointRecord>(record(g, 0));
    // rx = ry = 200 twips: the move is at (xR + rx, yB).
    EXPECT_EQ(move.x, 2000);
    EXPECT_EQ(move.y, 800);
    // Record 2 is the second curve of the bottom right corner. It ends on the bottom edge one
    // radius in from the right: 2000 - 200 = 1800, at y 1000.
    const auto& corner = List::as<List::CurveRecord>(record(g, 2));
    EXPECT_EQ(corner.x, 1800);
    EXPECT_EQ(corner.y, 1000);

    Atom square = graphics();
    // A corner size of 0 gives no curves: the outline starts at the bottom right corner itself and
    // has four lines.
    call(square, "drawRoundRect", { num(0), num(0), num(100), num(50), num(0) });
    EXPECT_EQ(types(square), (std::vector<int> { List::kMove, List::kLine, List::kLine, List::kLine, List::kLine }));
    EXPECT_EQ(List::as<List::PointRecord>(record(square, 0)).x, 2000);
    EXPECT_EQ(List::as<List::PointRecord>(record(square, 0)).y, 1000);

    Atom nan = graphics();
    EXPECT_EQ(errorOf([&] {
        call(nan, "drawRoundRect", { num(0), num(0), num(NAN), num(50), num(0) });
    }),
        mvmplus::kErrorInvalidParameter);
    // The NaN is refused before a list is made, so the Graphics is left untouched.
    EXPECT_EQ(listOf(nan), nullptr);
}

TEST_F(GraphicsInScript, ComplexRoundRectanglesLowerRadiiThatDoNotFit)
{
    Atom g = graphics();
    // The rectangle is 2000 by 1000 twips and a radius of 60 pixels is 1200, more than the height,
    // so both top radii are lowered to 1000.
    call(g, "drawRoundRectComplex", { num(0), num(0), num(100), num(50), num(60), num(60), num(0), num(0) });
    // Start (2000, 1000); square bottom corners; the top corners of 1000 twips meet in the middle, so
    // no edge is drawn between them or up the sides.
    std::vector<int> expected { List::kMove, List::kLine, List::kCurve, List::kCurve, List::kCurve, List::kCurve };
    EXPECT_EQ(types(g), expected);
    // After the move, the bottom line and the first curve, record 3 finishes the top left corner
    // at the middle of the top edge.
    const auto& topLeft = List::as<List::CurveRecord>(record(g, 3));
    EXPECT_EQ(topLeft.x, 1000);
    EXPECT_EQ(topLeft.y, 0);
}

TEST_F(GraphicsInScript, PathAndTriangleArgumentsAreChecked)
{
    struct Case {
        const char* what;
        std::function<void(Atom)> call;
        int32_t error;
    };
    // The vectors hold repeated values because the checks under test look at their lengths. An
    // error of -1 marks the cases that must go through.
    const Case cases[] = {
        { "three data values",
            [&](Atom g) {
                // Data comes in pairs of x and y, so three values are refused.
                call(g, "drawPath", { ints({ 1, 2 }), doubles({ 1, 2, 3 }) });
            },
            mvmplus::kErrorInvalidParameter },
        { "no commands",
            [&](Atom g) {
                // The same three values pass here: with no commands to run, the call returns
                // before it looks at the data.
                call(g, "drawPath", { ints({}), doubles({ 1, 2, 3 }) });
            },
            -1 },
        { "winding",
            [&](Atom g) {
                // Commands and data are sound in this case, so the misspelt winding is the one
                // thing left to refuse.
                call(g, "drawPath", { ints({ 1 }), doubles({ 1, 2 }), stringAtom("NONZERO") });
            },
            mvmplus::kErrorParameterNotAccepted },
        { "eight vertices", [&](Atom g) { call(g, "drawTriangles", { doubles(std::vector<double>(8, 1)) }); },
            mvmplus::kErrorInvalidParameter },
        { "twelve vertices", [&](Atom g) { call(g, "drawTriangles", { doubles(std::vector<double>(12, 1)) }); }, -1 },
        { "uvt of 12",
            [&](Atom g) {
                // Without indices, three vertices of two values make a triangle: 12 values are two
                // triangles, while 8 are four points and leave one over. Twelve texture values
                // give each of the six points two.
                call(g, "drawTriangles",
                    { doubles(std::vector<double>(12, 1)), mvmplus::nullObjectAtom,
                        doubles(std::vector<double>(12, 0)) });
            },
            -1 },
        { "uvt of 10",
            [&](Atom g) {
                // Ten texture values can't be shared out evenly over six points.
                call(g, "drawTriangles",
                    { doubles(std::vector<double>(12, 1)), mvmplus::nullObjectAtom,
                        doubles(std::vector<double>(10, 0)) });
            },
            mvmplus::kErrorInvalidParameter },
        { "indices of 4",
            [&](Atom g) {
                // Indices come in threes, so a fourth one on its own is refused.
                call(g, "drawTriangles", { doubles(std::vector<double>(12, 1)), ints({ 0, 1, 2, 3 }) });
            },
            mvmplus::kErrorInvalidParameter },
        { "culling",
            [&](Atom g) {
                call(g, "drawTriangles",
                    { doubles(std::vector<double>(6, 1)), mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
                        stringAtom("both") });
            },
            mvmplus::kErrorParameterNotAccepted },
    };
    for (const Case& c : cases) {
        Atom g = graphics();
        EXPECT_EQ(errorOf([&] { c.call(g); }), c.error) << c.what;
        // The list is made before the checks.
        EXPECT_NE(listOf(g), nullptr) << c.what;
    }
}

TEST_F(GraphicsInScript, PathsOfOneWindingShareOneSyntheticMove)
{
    Atom g = graphics();
    // Neither call names a winding, so both use the default and can be joined.
    call(g, "drawPath", { ints({ 1, 2, 2 }), doubles({ 0, 0, 10, 0, 10, 10 }) });
    call(g, "drawPath", { ints({ 1, 2 }), doubles({ 20, 0, 30, 0 }) });
    std::vector<int> recorded = types(g);
    // The two command vectors hold a move each, yet the list has a single kMove record, at its
    // front; byte2 of 1 marks it as the synthetic one.
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), List::kMove), 1);
    EXPECT_EQ(recorded.front(), List::kMove);
    EXPECT_EQ(record(g, 0)->byte2, 1);
}

TEST_F(GraphicsInScript, ClearEmptiesAndCopyFromReplacesTheDrawing)
{
    Atom a = graphics();
    call(a, "drawRect", { num(0), num(0), num(10), num(10) });
    Atom b = graphics();
    call(b, "copyFrom", { a });
    // Rectangle outlines hold no pointers, so equal words mean equal drawings.
    EXPECT_EQ(words(b), words(a));
    // Copying onto itself leaves the drawing as it is.
    call(a, "copyFrom", { a });
    // The copy in b was taken before a was copied onto itself, so it serves as the reference.
    // Emptying the target before reading the source would fail here.
    EXPECT_EQ(words(a), words(b));
    // A null source is no error: it empties the target, as clear does.
    call(b, "copyFrom", { mvmplus::nullObjectAtom });
    EXPECT_EQ(types(b), std::vector<int> {});
    call(a, "clear");
    EXPECT_EQ(types(a), std::vector<int> {});
}

TEST_F(GraphicsInScript, ReadGraphicsDataGivesAFillOrAStrokeAPathAndTheirEnds)
{
    Atom filled = graphics();
    call(filled, "beginFill", { num(0x336699), num(1) });
    call(filled, "drawRect", { num(0), num(0), num(10), num(10) });
    call(filled, "endFill");
    Atom read = call(filled, "readGraphicsData");
    EXPECT_EQ(valuesAsText(read),
        (std::vector<std::string> {
            "[object GraphicsSolidFill]", "[object GraphicsPath]", "[object GraphicsEndFill]" }));
    Atom fill = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(read))->getAt(0);
    EXPECT_EQ(number(fill, "color"), 0x336699);
    EXPECT_EQ(number(fill, "alpha"), 1);
    Atom path = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(read))->getAt(1);
    std::vector<double> commands = valuesOf(get(path, "commands"));
    ASSERT_FALSE(commands.empty());
    // The path read back starts with a move, code 1, so it can be drawn without relying on an
    // earlier pen position.
    EXPECT_EQ(commands.front(), 1);

    // Strokes come back as strokes from a node on a display list (its recording marks).
    Atom stroked = graphics();
    // Has to come before the drawing calls, since the marks are made while recording.
    onDisplayList(nodeOf(stroked));
    call(stroked, "lineStyle", { num(2), num(0xff0000) });
    call(stroked, "drawRect", { num(0), num(0), num(10), num(10) });
    Atom outline = call(stroked, "readGraphicsData");
    // The second stroke object ends the line, and the end fill closes the list although no fill
    // was begun.
    EXPECT_EQ(valuesAsText(outline),
        (std::vector<std::string> { "[object GraphicsStroke]", "[object GraphicsPath]", "[object GraphicsStroke]",
            "[object GraphicsEndFill]" }));
    Atom stroke = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(outline))->getAt(0);
    // Stored as 40 twips and given back in pixels. The line's colour comes back as a solid fill
    // inside the stroke.
    EXPECT_EQ(number(stroke, "thickness"), 2);
    EXPECT_EQ(text(get(stroke, "fill")), "[object GraphicsSolidFill]");

    // Nothing drawn: a new empty vector.
    Atom empty = call(graphics(), "readGraphicsData");
    EXPECT_EQ(valuesAsText(empty), std::vector<std::string> {});
}

// A sprite drawn through its Graphics, painted alone at 0.2 raster units a twip (a 64-pixel square,
// four subpixels a pixel): a filled circle, a stroked path with mitered joints and a rectangle
// filled with a linear gradient from green to translucent red.
TEST_F(GraphicsInScript, ASpriteDrawnThroughGraphicsMatchesItsGolden)
{
    player.setRootMovieVersion(10);
    Atom g = graphics();
    SObject* n = nodeOf(g);
    onDisplayList(n);
    call(g, "beginFill", { num(0x2040c0) });
    call(g, "drawCircle", { num(16), num(16), num(12) });
    call(g, "endFill");
    call(g, "lineStyle",
        { num(3), num(0xff8000), num(1), mvmplus::falseAtom, stringAtom("normal"), mvmplus::nullObjectAtom,
            stringAtom("miter") });
    // The path zigzags through four points, so two joints, at (44, 20) and (52, 4), show the
    // miter.
    call(g, "drawPath", { ints({ 1, 2, 2, 2 }), doubles({ 36, 4, 44, 20, 52, 4, 60, 20 }) });
    // Ends the stroke, so the gradient rectangle gets no outline.
    call(g, "lineStyle");
    Atom box = construct(Ids::Matrix);
    // The box has the size and position of the rectangle drawn below, 40 by 20 at (10, 40), so the
    // ramp runs once from its left edge to its right.
    call(box, "createGradientBox", { num(40), num(20), num(0), num(10), num(40) });
    call(g, "beginGradientFill",
        { stringAtom("linear"), array({ 0x00c000, 0xff0000 }), array({ 1, 0.2 }), array({ 0, 255 }), box });
    call(g, "drawRect", { num(10), num(40), num(40), num(20) });
    call(g, "endFill");

    PixelBuffer buffer { 64, 64, PixelBuffer::kARGB32 };
    buffer.lockPixels(nullptr, 1);
    // A script pixel is 20 twips, and 20 * 0.2 = 4 raster units, which are the four subpixels of
    // one buffer pixel: the drawing's coordinates are the image's.
    testing::paintNodeAlone(*displayList.raster(), n, buffer, 0.2, 4);
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "graphics_sprite_aa", testing::toImage(buffer));
}

// ---- the scripted members ----

TEST_F(GraphicsInScript, CirclesAndEllipsesAreRoundRectangles)
{
    Atom circle = graphics();
    Atom rect = graphics();
    // A circle of radius 5 around (10, 10) is the box at (5, 5) of size 10, with corners as wide
    // and high as the box. Comparing words checks the coordinates as well as the record types.
    call(circle, "drawCircle", { num(10), num(10), num(5) });
    call(rect, "drawRoundRect", { num(5), num(5), num(10), num(10), num(10), num(10) });
    EXPECT_EQ(words(circle), words(rect));
    Atom ellipse = graphics();
    Atom rect2 = graphics();
    call(ellipse, "drawEllipse", { num(0), num(0), num(20), num(10) });
    call(rect2, "drawRoundRect", { num(0), num(0), num(20), num(10), num(20), num(10) });
    EXPECT_EQ(words(ellipse), words(rect2));
}

TEST_F(GraphicsInScript, GraphicsDataDrawsAsTheDirectCallsWould)
{
    Atom commands = ints({ 1, 2, 2, 2 });
    Atom data = doubles({ 0, 0, 10, 0, 10, 10, 0, 10 });
    Atom byObjects = graphics();
    mvmplus::TypedVectorObject* items = graphicsDataVector();
    // A null element is skipped.
    Atom elements[] = { construct(Ids::GraphicsSolidFill, { num(0xff0000), num(0.5) }), mvmplus::nullObjectAtom,
        construct(Ids::GraphicsPath, { commands, data }), construct(Ids::GraphicsEndFill) };
    items->push(elements, 4);
    // The exception is caught so that a failure prints the script error's message.
    mvmplus::Exception* thrown = thrownBy([&] { call(byObjects, "drawGraphicsData", { items->toAtom() }); });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    Atom direct = graphics();
    call(direct, "beginFill", { num(0xff0000), num(0.5) });
    // Both drawings use the same command and data vectors, so a difference in the words could come
    // only from how they were drawn.
    call(direct, "drawPath", { commands, data });
    call(direct, "endFill");
    EXPECT_EQ(types(byObjects), types(direct));
    EXPECT_EQ(words(byObjects), words(direct));
}

TEST_F(GraphicsInScript, StrokeObjectsSetTheLineStyle)
{
    Atom g = graphics();
    Atom solid = construct(Ids::GraphicsSolidFill, { num(0x00ff00), num(1) });
    call(g, "beginStrokeObject",
        { construct(Ids::GraphicsStroke,
            { num(3), mvmplus::falseAtom, stringAtom("normal"), stringAtom("none"), stringAtom("round"), num(3),
                solid }) });
    // A stroke whose fill is an end fill leaves the style; a stroke without a fill ends stroking.
    call(g, "beginStrokeObject",
        { construct(Ids::GraphicsStroke,
            { num(3), mvmplus::falseAtom, stringAtom("normal"), stringAtom("none"), stringAtom("round"), num(3),
                construct(Ids::GraphicsEndFill) }) });
    call(g, "beginStrokeObject", { construct(Ids::GraphicsStroke) });
    // Three calls leave two records: the stroke with an end fill adds none, and the one without a
    // fill adds the record that ends stroking.
    ASSERT_EQ(types(g), (std::vector<int> { List::kLineStyle, List::kLineStyle }));
    const auto& first = List::as<List::LineStyleRecord>(record(g, 0));
    EXPECT_EQ(first.thickness, 60);
    EXPECT_EQ(first.colour, 0x00ff00u);
    // "normal" scaling and "round" joints add no flags, so the caps flag stands alone.
    EXPECT_EQ(first.flags, List::kCapsNone);
    EXPECT_EQ(record(g, 1)->byte2, 1);
}

} // namespace
} // namespace tapestry
