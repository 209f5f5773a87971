// The older model's drawing class against the platform API's Graphics: the same drawing made through
// each, in a running player, gives the same command list and paints the same pixels.

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/runtime/display/DrawingCommandText.h"
#include "tests/support/BufferPixels.h"
#include "tests/support/StagePainting.h"
#include "tests/support/TestRasterHost.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

// The number under which the player and the harness find the drawing class. Its methods used here
// are 1 for a plain fill, 2 for a gradient, 3 to move, 4 for a line, 5 for a curve, 6 for the line
// style, 7 to end a fill, 8 to clear and 11 for a bitmap fill.
constexpr uint32_t kDrawingClass = 901;

// One step of a drawing, as each model is given it: a Graphics method with its arguments, and the
// drawing class's method with its own.
struct Step {
    const char* graphicsMethod;
    std::vector<Atom> graphicsArgs;
    int32_t classicMethod;
    // Written out separately because the two models scale and shape their arguments differently:
    // an alpha of 0.75 for Graphics is 75 here, and a Matrix becomes an object with named members.
    std::vector<ScriptAtom> classicArgs;
};

// The tests give one list of steps to two sprites, one through Graphics and the other through the
// drawing class, and compare the results with each other. Since two empty drawings would also be
// equal, a test needs a further check on what was drawn.
class ClassicDrawingAgainstPlatform : public test::PlayerCoreTest {
protected:
    ClassicDrawingAgainstPlatform()
    {
        makeRemoteContext();
        // Version-10 content for both models: the platform's matrix rules and this model's arguments.
        player.setRootMovieVersion(10);
        player.setContentVersionOverride(10);
    }
    ~ClassicDrawingAgainstPlatform() override
    {
        // Null unless makeBitmap ran. The object's pointer is cleared before the reference taken
        // in makeBitmap is given back, so the object never points at a surface that may be gone.
        if (bitmapData) {
            bitmapData->setNativeData(nullptr);
            bitmapSurface->release(nullptr);
        }
        // The peer is released while its node still exists, then the node is destroyed. The loop
        // treats both nodes alike, although draw() asks for a peer for the classic one alone.
        for (SObject* node : nodes) {
            releaseClipPeer(*classic, node);
            node->destroy();
        }
        player.securityContexts().setCurrent(nullptr);
    }

    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    ScriptAtom cnum(double value)
    {
        ScriptAtom atom;
        atom.setNumber(*classic, value);
        return atom;
    }
    ScriptAtom ctext(const char* text) { return tapestry::stringAtom(*classic, text); }
    ScriptAtom cbool(bool value)
    {
        ScriptAtom atom;
        atom.setBoolean(value);
        return atom;
    }
    Atom array(const std::vector<double>& values)
    {
        // The array starts empty and is written at its own length, so the values land at 0, 1, 2
        // and so on in the order given.
        mvmplus::ArrayObject* made = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0);
        for (double v : values)
            made->setUintProperty(made->getLength(), num(v));
        return hold(made->toAtom());
    }
    // The object is kept by the global object, where the collector sees it.
    ScriptObject* kept(ScriptObject* object)
    {
        // The counter makes a new name for each object, "kept0", then "kept1", so a later one
        // never replaces an earlier one and lets it be collected in the middle of a test.
        SetMemberByName(
            getGlobalObject(*classic, true), ("kept" + std::to_string(keptCount++)).c_str(), objectAtom(object), 0);
        return object;
    }
    ScriptAtom carray(const std::vector<double>& values)
    {
        // The array is kept before it is filled, so it is already reachable while the elements are
        // being added.
        ScriptObject* made = kept(ScriptObject::newScriptArray(*classic, 0));
        for (double v : values)
            made->appendElement(cnum(v), 0);
        return objectAtom(made);
    }
    // Without a matrixType the members are read as a geometry matrix, a to ty; with "box" they are
    // x, y, w, h and r. The map hands the members over in alphabetical order, not in the order
    // written.
    ScriptAtom cobject(const std::map<std::string, double>& members, const char* matrixType = nullptr)
    {
        ScriptObject* made = kept(ScriptObject::newScriptObject(*classic, 0));
        for (const auto& [name, value] : members)
            SetMemberByName(made, name.c_str(), cnum(value), 0);
        if (matrixType)
            SetMemberByName(made, "matrixType", ctext(matrixType), 0);
        return objectAtom(made);
    }
    // A sprite in a container on the display list, drawn into its main surface.
    SObject* sprite()
    {
        // The container is made on the first call and shared by later sprites, so the two sprites
        // of a drawing are siblings.
        if (holder == mvmplus::undefinedAtom)
            holder = hold(construct(Ids::Sprite));
        Atom made = hold(construct(Ids::Sprite));
        test::StackArguments stacked(holder, { made });
        // The name of addChild is taken from the class that declares it, DisplayObjectContainer,
        // and the call is then made on the holder.
        mvmplus::Traits* container = toplevel->apiClass(Ids::DisplayObjectContainer)->ivtable()->traits();
        mvmplus::Multiname addChild = mvmplus::builtin::declaredName(core.get(), container, "addChild");
        toplevel->callProperty(holder, &addChild, stacked.argc(), stacked.argv(), toplevel->toVTable(holder));
        SObject* node = SpriteObject::fromAtom(made)->node();
        // Remembers the sprite's atom by its node, because reaching the sprite's "graphics" needs
        // the atom, while painting and the command lists need the node.
        spriteOf[node] = made;
        displayList.mainSurface()->addRef();
        node->setSurface(displayList.mainSurface());
        // The destructor walks this list, so a node left out of it would not be destroyed there.
        nodes.push_back(node);
        return node;
    }
    void draw(const std::vector<Step>& steps)
    {
        // Both sprites are new for each drawing, so the two command lists start empty and nothing
        // carries over from an earlier call.
        platformNode = sprite();
        classicNode = sprite();
        Atom graphics = hold(get(spriteOf[platformNode], "graphics"));
        ScriptObject* clip = clipPeerOf(*classic, classicNode, true);
        // The models take turns, step by step, on separate nodes, so neither sees the other's
        // commands.
        for (const Step& step : steps) {
            callMethod(graphics, step.graphicsMethod, step.graphicsArgs);
            harness.call(kDrawingClass, step.classicMethod, clip, step.classicArgs);
        }
    }
    static std::vector<std::string> commands(SObject* node)
    {
        return test::drawingCommandLines(DrawingCommandList::of(node));
    }
    // The node painted alone on white at 0.2 raster units a twip: 64 x 64 pixels, four subpixels each.
    std::vector<uint32_t> paint(SObject* node)
    {
        // A pixel is 20 twips, and 20 times 0.2 is 4 raster units, the four subpixels of one
        // pixel. Drawing coordinates from 0 to 64 therefore fill the buffer exactly.
        PixelBuffer buffer { 64, 64, PixelBuffer::kARGB32 };
        buffer.lockPixels(nullptr, 1);
        testing::paintNodeAlone(*displayList.raster(), node, buffer, 0.2, 4);
        return testing::pixelsOf(buffer);
    }
    // A bitmap of 8 x 8 pixels through the platform API, and an object of this model over its surface.
    void makeBitmap()
    {
        platformBitmap = hold(construct(Ids::BitmapData, { num(8), num(8), mvmplus::falseAtom, num(0xff336699) }));
        bitmapSurface = BitmapDataObject::fromAtom(platformBitmap)->surface();
        // A reference of the fixture's own, so the surface stays while the classic object points
        // at it; the destructor gives it back.
        bitmapSurface->retain(nullptr);
        bitmapData = kept(ScriptObject::newScriptObject(*classic, 0));
        bitmapData->setKind(27);
        bitmapData->setNativeData(bitmapSurface);
    }

    // The rectangle's outline as the platform's drawRect makes i
    std::vector<Step> rectangle(double x, double y, double w, double h)
    {
        // A move and four lines that end where they began. For rectangle(10, 40, 40, 20) the
        // points are 10,40, then 50,40, 50,60, 10,60 and 10,40 again.
        return {
            { "moveTo", { num(x), num(y) }, 3, { cnum(x), cnum(y) } },
            { "lineTo", { num(x + w), num(y) }, 4, { cnum(x + w), cnum(y) } },
            { "lineTo", { num(x + w), num(y + h) }, 4, { cnum(x + w), cnum(y + h) } },
            { "lineTo", { num(x), num(y + h) }, 4, { cnum(x), cnum(y + h) } },
            { "lineTo", { num(x), num(y) }, 4, { cnum(x), cnum(y) } },
        };
    }

    ClassicPlayer* classic = player.classicPlayer();
    test::NativeCallHarness harness { *classic };
    testing::TestRasterHost rasterHost;
    // Takes the address of rasterHost, which must stay declared above it so that it is built first
    // and destroyed last.
    DisplayList displayList { &player, &rasterHost };
    std::vector<SObject*> nodes;
    std::map<SObject*, Atom> spriteOf;
    Atom holder = mvmplus::undefinedAtom;
    SObject* platformNode = nullptr;
    SObject* classicNode = nullptr;
    int32_t keptCount = 0;
    Atom platformBitmap = mvmplus::undefinedAtom;
    BitmapDataSurface* bitmapSurface = nullptr;
    ScriptObject* bitmapData = nullptr;
};

TEST_F(ClassicDrawingAgainstPlatform, TheSameDrawingGivesTheSameCommandsAndPixels)
{
    ASSERT_NE(classic, nullptr);
    ASSERT_NE(classic->displayClassRoutine(kDrawingClass), nullptr) << "served by the running player";
    // Has to come before the steps are built: they copy platformBitmap and bitmapData as they are
    // at that moment.
    makeBitmap();
    Atom box = hold(construct(Ids::Matrix));
    // Width 40, height 20, no rotation, moved to 10,40: the same box that the classic step spells
    // out as x, y, w, h and r.
    callMethod(box, "createGradientBox", { num(40), num(20), num(0), num(10), num(40) });
    // The six numbers appear again in the classic step as a, b, c, d, tx and ty, as do those of
    // bitmapMatrix. A change on one side needs the same change on the other.
    Atom skewed = hold(construct(Ids::Matrix, { num(0.02), num(0.005), num(-0.004), num(0.03), num(30.5), num(52) }));
    Atom bitmapMatrix = hold(construct(Ids::Matrix, { num(2), num(0), num(0), num(2), num(42), num(36) }));

    // Alphas are the values that differ between the two columns: 0.75 against 75 for the fill, 1
    // and 0.5 against 100 and 50 for the gradient. Colours, ratios and coordinates are the same
    // numbers.
    std::vector<Step> steps = {
        // A filled shape of lines and curves.
        { "beginFill", { num(0x2040c0), num(0.75) }, 1, { cnum(0x2040c0), cnum(75) } },
        { "moveTo", { num(4), num(4.5) }, 3, { cnum(4), cnum(4.5) } },
        { "lineTo", { num(28), num(4) }, 4, { cnum(28), cnum(4) } },
        { "curveTo", { num(40), num(16), num(28), num(28.25) }, 5, { cnum(40), cnum(16), cnum(28), cnum(28.25) } },
        { "lineTo", { num(4), num(28) }, 4, { cnum(4), cnum(28) } },
        { "endFill", {}, 7, {} },
        // A linear gradient in a box, the box given to this model as its box form.
        { "beginGradientFill",
            { stringAtom("linear"), array({ 0x00c000, 0xff0000 }), array({ 1, 0.5 }), array({ 0, 255 }), box }, 2,
            { ctext("linear"), carray({ 0x00c000, 0xff0000 }), carray({ 100, 50 }), carray({ 0, 255 }),
                cobject({ { "x", 10 }, { "y", 40 }, { "w", 40 }, { "h", 20 }, { "r", 0 } }, "box") } },
    };
    // The rectangles come from a function, so the list is put together in parts. A part that
    // follows a rectangle begins with endFill, which closes the fill the rectangle was drawn with.
    auto add = [&steps](std::vector<Step> more) { steps.insert(steps.end(), more.begin(), more.end()); };
    // Covers the gradient's box exactly, 10 to 50 across and 40 to 60 down.
    add(rectangle(10, 40, 40, 20));
    add({
        { "endFill", {}, 7, {} },
        // A focal radial gradient, reflected in linear RGB, under a geometry matrix.
        { "beginGradientFill",
            { stringAtom("radial"), array({ 0xffff00, 0x0000ff, 0x00ffff }), array({ 1, 1, 0.25 }),
                array({ 0, 128, 255 }), skewed, stringAtom("reflect"), stringAtom("linearRGB"), num(0.2) },
            2,
            { ctext("radial"), carray({ 0xffff00, 0x0000ff, 0x00ffff }), carray({ 100, 100, 25 }),
                carray({ 0, 128, 255 }),
                cobject(
                    { { "a", 0.02 }, { "b", 0.005 }, { "c", -0.004 }, { "d", 0.03 }, { "tx", 30.5 }, { "ty", 52 } }),
                ctext("reflect"), ctext("linearRGB"), cnum(0.2) } },
    });
    add(rectangle(20, 44, 24, 16));
    add({
        { "endFill", {}, 7, {} },
        // A repeated bitmap, scaled twice.
        { "beginBitmapFill", { platformBitmap, bitmapMatrix, mvmplus::trueAtom, mvmplus::falseAtom }, 11,
            { objectAtom(bitmapData),
                cobject({ { "a", 2 }, { "b", 0 }, { "c", 0 }, { "d", 2 }, { "tx", 42 }, { "ty", 36 } }), cbool(true),
                cbool(false) } },
    });
    // Larger than one tile, so the repeat shows: 8 pixels scaled by 2 make a tile of 16, at 42 to
    // 58 across and 36 to 52 down, while the rectangle runs from 40 to 60 and from 34 to 60.
    add(rectangle(40, 34, 20, 26));
    // The hairline leaves out the miter limit in both columns, so the defaults for a missing last
    // argument are compared as well.
    add({
        { "endFill", {}, 7, {} },
        // Strokes: a mitered polyline with square caps, then a hinted hairline with round joints.
        { "lineStyle",
            { num(3), num(0xff8000), num(1), mvmplus::falseAtom, stringAtom("normal"), stringAtom("square"),
                stringAtom("miter"), num(2.5) },
            6,
            { cnum(3), cnum(0xff8000), cnum(100), cbool(false), ctext("normal"), ctext("square"), ctext("miter"),
                cnum(2.5) } },
        { "moveTo", { num(36), num(4) }, 3, { cnum(36), cnum(4) } },
        { "lineTo", { num(44), num(20) }, 4, { cnum(44), cnum(20) } },
        { "lineTo", { num(52), num(4) }, 4, { cnum(52), cnum(4) } },
        { "lineTo", { num(60), num(20) }, 4, { cnum(60), cnum(20) } },
        { "lineStyle",
            { num(0), num(0x008000), num(0.5), mvmplus::trueAtom, stringAtom("none"), stringAtom("round"),
                stringAtom("round") },
            6, { cnum(0), cnum(0x008000), cnum(50), cbool(true), ctext("none"), ctext("round"), ctext("round") } },
        { "moveTo", { num(2), num(62) }, 3, { cnum(2), cnum(62) } },
        { "curveTo", { num(32), num(30), num(62), num(62) }, 5, { cnum(32), cnum(30), cnum(62), cnum(62) } },
    });
    draw(steps);

    std::vector<std::string> drawn = commands(classicNode);
    // The list has 35 steps and gives 35 command lines. The fixed number also keeps the comparison
    // below from passing on two empty lists.
    EXPECT_EQ(drawn.size(), 35u);
    EXPECT_EQ(drawn, commands(platformNode));
    std::vector<uint32_t> pixels = paint(classicNode);
    EXPECT_EQ(pixels, paint(platformNode));
    // Fails if all 4096 pixels are still white, which equal pictures alone would not reveal. The
    // cast matches the signed count that std::count returns.
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), 0xffffffffu), static_cast<long>(pixels.size()))
        << "something was painted";

    // Both clear alike.
    callMethod(hold(get(spriteOf[platformNode], "graphics")), "clear");
    harness.call(kDrawingClass, 8, clipPeerOf(*classic, classicNode, true));
    EXPECT_EQ(commands(classicNode), std::vector<std::string> {});
    // Painted again, and not just compared as commands, so that something still on screen after a
    // clear would be noticed.
    EXPECT_EQ(paint(classicNode), paint(platformNode));
}

// A gradient without a type fills nothing, as the platform's fill of no colour does.
TEST_F(ClassicDrawingAgainstPlatform, AGradientWithoutATypeFillsNothing)
{
    // The two sides reach the same result by different methods: the platform's plain fill is given
    // the value for no colour, while this model's gradient method, 2, is called with no arguments
    // at all.
    std::vector<Step> steps = {
        { "beginFill", { num(0xffffffff) }, 2, {} },
    };
    // Runs from 8 to 48 both ways, well inside the 64 by 64 pixels that are painted.
    std::vector<Step> outline = rectangle(8, 8, 40, 40);
    steps.insert(steps.end(), outline.begin(), outline.end());
    steps.push_back({ "endFill", {}, 7, {} });
    draw(steps);
    std::vector<uint32_t> pixels = paint(classicNode);
    EXPECT_EQ(pixels, paint(platformNode));
    // The reverse of the check in the test above: here all the pixels have to be white.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xffffffffu), static_cast<long>(pixels.size()));
}

} // namespace
} // namespace tapestry
