// Bitmap in script and Graphics' bitmap fills: the surface a Bitmap's node shows (empty, a shared
// BitmapData's, a timeline's or a linked library bitmap's), pixel snapping and smoothing, the
// recorded bitmap fill and line styles, and one frame of a Bitmap beside bitmap-filled shapes.

#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/SimpleButton.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/BitmapObject.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/display/RenderPass.h"
#include "runtime/display/StageRenderer.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/ContainerOperations.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/StagePainting.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/Tags.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;
using List = DrawingCommandList;

class BitmapInScript : public test::PlayerCoreTest {
protected:
    // With the debugger's messages, which name the refused setting.
    BitmapInScript()
        : PlayerCoreTest(true)
    {
        makeRemoteContext();
        player.setContentVersionOverride(13);
    }
    ~BitmapInScript() override
    {
        destroyNodes();
        player.securityContexts().setCurrent(nullptr);
    }
    void destroyNodes()
    {
        for (uint32_t i = 0; i < objects.size(); ++i) {
            if (auto* shown = DisplayObject::fromAtom(objects[i]); shown && shown->node())
                shown->node()->destroy();
        }
    }

    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    Atom keep(Atom value) { return objects.add(value); }
    Atom bitmapData(int32_t width, int32_t height, uint32_t fill = 0xffffffff)
    {
        return keep(construct(Ids::BitmapData,
            { mvmplus::integerAtom(width), mvmplus::integerAtom(height), mvmplus::trueAtom,
                mvmplus::numberAtom(core.get(), fill) }));
    }
    Atom bitmap(std::vector<Atom> arguments = {}) { return keep(construct(Ids::Bitmap, arguments)); }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    Atom call(Atom receiver, const char* name, std::vector<Atom> arguments = {})
    {
        return callMethod(receiver, name, std::move(arguments));
    }
    void setPixel32(Atom data, int32_t x, int32_t y, uint32_t argb)
    {
        call(data, "setPixel32", { mvmplus::integerAtom(x), mvmplus::integerAtom(y), num(argb) });
    }
    static SObject* nodeOf(Atom object) { return DisplayObject::fromAtom(object)->node(); }
    // A character's bounds as {xmin, xmax, ymin, ymax}.
    static std::vector<int32_t> boundsOf(Atom b)
    {
        const SRECT& r = nodeOf(b)->character()->bounds;
        return { r.xmin, r.xmax, r.ymin, r.ymax };
    }
    static BitmapDataRef* refOf(Atom b) { return static_cast<BitmapObject*>(DisplayObject::fromAtom(b))->reference(); }
    static BitmapDataSurface* surfaceOf(Atom data) { return BitmapDataObject::fromAtom(data)->surface(); }
    int32_t errorOf(const std::function<void()>& what) { return errorIdOf(thrownBy(what)); }
    void onDisplayList(SObject* node)
    {
        displayList.mainSurface()->addRef();
        node->setSurface(displayList.mainSurface());
    }
    Atom matrix(double a, double b, double c, double d, double tx, double ty)
    {
        return keep(construct(Ids::Matrix, { num(a), num(b), num(c), num(d), num(tx), num(ty) }));
    }
    Atom graphicsOfNewShape()
    {
        Atom shape = keep(construct(Ids::Shape));
        return get(shape, "graphics");
    }
    static SObject* nodeOfGraphics(Atom g) { return static_cast<GraphicsObject*>(mvmplus::atomObject(g))->node(); }
    static const List::BitmapFillRecord* bitmapRecord(Atom g, int32_t index)
    {
        List* list = DrawingCommandList::of(nodeOfGraphics(g));
        const List::Header* r = list ? list->first() : nullptr;
        for (int32_t i = 0; r && i < index; ++i)
            r = list->next(r);
        return r && r->type == List::kBitmapFill ? &List::as<List::BitmapFillRecord>(r) : nullptr;
    }

    // Paints the nodes, each scaled and placed (whole pixels) under its own matrix, into a white
    // size x size target at four raster units a pixel.
    struct Placed {
        SObject* node;
        double scale;
        int32_t x;
        int32_t y;
    };
    void paint(PixelBuffer& buffer, int32_t size, const std::vector<Placed>& nodes)
    {
        SRECT area { 0, size, 0, size };
        RRaster& raster = *displayList.raster();
        raster.attachTarget(&buffer, &area, 4);
        // High quality: bitmaps asking for smoothing are smoothed.
        raster.qualityFlags = 1;
        raster.setClipRects(&area, 1);
        raster.resetEdges();
        raster.addBackground(255, 255, 255, false, nullptr, 0);
        for (const Placed& placed : nodes) {
            RenderContext context;
            context.matrix.setFixedIdentity();
            context.matrix.setA(0.2 * placed.scale);
            context.matrix.setD(0.2 * placed.scale);
            context.matrix.tx = placed.x * 4;
            context.matrix.ty = placed.y * 4;
            placed.node->setBoundsCache(SRECT { 0, size * 4, 0, size * 4 });
            RenderPass::render(placed.node, raster, context, nullptr, nullptr, nullptr, false);
        }
        raster.flushLayer();
        for (const Placed& placed : nodes)
            placed.node->freeRenderObjects();
    }

    // A one-frame movie of bytecode content over the stage rectangle (twips), fed to the player; its
    // data and host live as long as the fixture.
    std::unique_ptr<ScriptPlayer> bytecodeMovie(const SRECT& stage)
    {
        moviefile::MovieFile file(10, stage, 24);
        file.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
        file.tags().showFrame();
        file.tags().end();
        movieData = file.serialize();
        auto made = std::make_unique<ScriptPlayer>(&player);
        made->setHost(&timelineHost);
        made->pushData(movieData.data(), static_cast<int32_t>(movieData.size()), true);
        return made;
    }

    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    test::HeldAtoms objects { f.gc };
    TimelineHost timelineHost;
    std::vector<uint8_t> movieData;
};

TEST_F(BitmapInScript, WithoutBitmapDataTheNodeShowsAnEmptySurface)
{
    Atom b = bitmap();
    EXPECT_EQ(get(b, "bitmapData"), mvmplus::nullObjectAtom);
    EXPECT_EQ(text(get(b, "pixelSnapping")), "auto");
    EXPECT_FALSE(mvmplus::atomToBoolean(get(b, "smoothing")));
    SObject* node = nodeOf(b);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind(), SCharacter::kGeneratedBitmap);
    EXPECT_EQ(node->character()->id, SCharacter::kScriptBitmapId);
    BitmapDataRef* ref = refOf(b);
    ASSERT_NE(ref, nullptr);
    ASSERT_NE(ref->surface(), nullptr);
    EXPECT_FALSE(ref->surface()->hasImage());
    EXPECT_TRUE(ref->surface()->hasUser(node));
    EXPECT_EQ(boundsOf(b), (std::vector<int32_t> { 0, 0, 0, 0 }));
}

TEST_F(BitmapInScript, PixelSnappingTakesTheThreeNamesAndAnotherBitmapDataResetsBoth)
{
    Atom data = bitmapData(4, 3);
    Atom b = bitmap({ data, stringAtom("never"), mvmplus::trueAtom });
    EXPECT_EQ(get(b, "bitmapData"), data);
    EXPECT_EQ(text(get(b, "pixelSnapping")), "never");
    EXPECT_TRUE(mvmplus::atomToBoolean(get(b, "smoothing")));
    EXPECT_EQ(refOf(b)->pixelSnapping(), BitmapDataRef::kSnapNever);

    // Refused values keep the setting.
    EXPECT_EQ(errorOf([&] { set(b, "pixelSnapping", stringAtom("x")); }), 2008);
    EXPECT_EQ(errorOf([&] { set(b, "pixelSnapping", stringAtom("Auto")); }), 2008);
    EXPECT_EQ(errorOf([&] { set(b, "pixelSnapping", mvmplus::nullObjectAtom); }), 2007);
    EXPECT_EQ(text(get(b, "pixelSnapping")), "never");
    // The constructor checks the name too.
    EXPECT_EQ(errorOf([&] { bitmap({ data, stringAtom("sometimes") }); }), 2008);

    // Each name maps to its mode; the present name changes nothing (the node stays as it is).
    const std::pair<const char*, int32_t> names[] = { { "always", BitmapDataRef::kSnapAlways },
        { "auto", BitmapDataRef::kSnapAuto }, { "never", BitmapDataRef::kSnapNever } };
    for (const auto& [name, mode] : names) {
        set(b, "pixelSnapping", stringAtom(name));
        EXPECT_EQ(text(get(b, "pixelSnapping")), name);
        EXPECT_EQ(refOf(b)->pixelSnapping(), mode);
    }
    nodeOf(b)->clearFlags(SObject::kNeedsRedraw);
    set(b, "pixelSnapping", stringAtom("never"));
    set(b, "smoothing", mvmplus::trueAtom);
    EXPECT_FALSE(nodeOf(b)->flags() & SObject::kNeedsRedraw);
    set(b, "smoothing", mvmplus::falseAtom);
    EXPECT_TRUE(nodeOf(b)->flags() & SObject::kNeedsRedraw);
    set(b, "smoothing", mvmplus::trueAtom);

    // Another BitmapData: a new reference, "auto" and no smoothing again.
    Atom other = bitmapData(2, 5);
    set(b, "bitmapData", other);
    EXPECT_EQ(get(b, "bitmapData"), other);
    EXPECT_EQ(text(get(b, "pixelSnapping")), "auto");
    EXPECT_FALSE(mvmplus::atomToBoolean(get(b, "smoothing")));
    EXPECT_EQ(refOf(b)->surface(), surfaceOf(other));
    EXPECT_EQ(boundsOf(b), (std::vector<int32_t> { 0, 40, 0, 100 }));
    EXPECT_FALSE(surfaceOf(data)->hasUser(nodeOf(b)));
    EXPECT_TRUE(surfaceOf(other)->hasUser(nodeOf(b)));
}

TEST_F(BitmapInScript, BitmapsShareTheSurfaceAndAreRedrawnWhenItsPixelsChange)
{
    Atom data = bitmapData(4, 3);
    Atom first = bitmap({ data });
    Atom second = bitmap({ data });
    BitmapDataSurface* surface = surfaceOf(data);
    EXPECT_EQ(refOf(first)->surface(), surface);
    EXPECT_EQ(refOf(second)->surface(), surface);
    EXPECT_TRUE(surface->hasUser(nodeOf(first)));
    EXPECT_TRUE(surface->hasUser(nodeOf(second)));
    EXPECT_EQ(boundsOf(first), (std::vector<int32_t> { 0, 80, 0, 60 }));

    // A pixel change marks the nodes for a repaint of the changed area.
    constexpr uint32_t kPixelsMark = SObject::kBitmapPixelsChanged;
    for (Atom b : { first, second })
        nodeOf(b)->clearFlags(kPixelsMark);
    setPixel32(data, 1, 1, 0xff00ff00);
    for (Atom b : { first, second })
        EXPECT_TRUE(nodeOf(b)->flags() & kPixelsMark);

    // A locked bitmap tells its users at unlock.
    call(data, "lock");
    for (Atom b : { first, second })
        nodeOf(b)->clearFlags(kPixelsMark);
    setPixel32(data, 2, 1, 0xff0000ff);
    EXPECT_FALSE(nodeOf(first)->flags() & kPixelsMark);
    call(data, "unlock");
    EXPECT_TRUE(nodeOf(first)->flags() & kPixelsMark);

    // A disposed BitmapData is accepted; its users are told that its pixels went.
    nodeOf(first)->clearFlags(SObject::kNeedsRedraw);
    call(data, "dispose");
    EXPECT_TRUE(nodeOf(first)->flags() & SObject::kNeedsRedraw);
    Atom third = bitmap();
    EXPECT_EQ(errorOf([&] { set(third, "bitmapData", data); }), -1);
    EXPECT_EQ(get(third, "bitmapData"), data);
    EXPECT_EQ(boundsOf(third), (std::vector<int32_t> { 0, 0, 0, 0 }));
    // Null shows an empty surface again.
    set(third, "bitmapData", mvmplus::nullObjectAtom);
    EXPECT_EQ(get(third, "bitmapData"), mvmplus::nullObjectAtom);
    EXPECT_NE(refOf(third)->surface(), surface);
}

// Bitmaps on a stage of kSize x kSize pixels (four raster units a pixel) with its renderer: the
// bounds pass, its dirty region, areas of it painted over white, and the pointer target.
class BitmapOnStage : public BitmapInScript {
protected:
    static constexpr int32_t kSize = 96;
    static constexpr int32_t kShift = 2;
    static constexpr int32_t kFactor = 1 << kShift;

    BitmapOnStage()
    {
        movie = bytecodeMovie(SRECT { 0, kSize * 20, 0, kSize * 20 });
        screen.lockPixels(nullptr, 1);
        displayList.mainSurface()->setPixelBuffer(&screen);
        displayList.updateStageMatrix(SRECT { 0, kSize * 20, 0, kSize * 20 }, SRECT { 0, kSize, 0, kSize }, kShift, 0);
        displayList.setRenderer(&renderer);
    }
    ~BitmapOnStage() override
    {
        destroyNodes();
        displayList.setRenderer(nullptr);
        displayList.mainSurface()->setPixelBuffer(nullptr);
    }

    // The object, a node of the script movie, as the last child of the stage's root or of the
    // container.
    void add(Atom object, SObject* parent = nullptr)
    {
        parent = parent ? parent : displayList.getRoot();
        nodeOf(object)->setMovie(movie.get());
        SObject::insertChild(nodeOf(object), parent, parent->childCount(), false);
    }
    // The bounds pass of a frame, then the dirty region forgotten.
    void settle()
    {
        dirtyArea();
        displayList.mainSurface()->clearDirtyRects();
    }
    // The bounds pass of a frame: the union of the dirty region it leaves, in whole pixels.
    SRECT dirtyArea()
    {
        displayList.setBoundsDirty(true);
        displayList.calcBounds();
        SRECT area = displayList.mainSurface()->dirtyUnion();
        if (area.isEmpty())
            return area;
        return { area.xmin >> kShift, (area.xmax + kFactor - 1) >> kShift, area.ymin >> kShift,
            (area.ymax + kFactor - 1) >> kShift };
    }
    // Paints the area (pixels) of the stage into the screen buffer.
    void paint(const SRECT& area) { testing::paintStageArea(displayList, screen, area, kFactor); }
    std::vector<uint32_t> pixels(PixelBuffer& buffer)
    {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x)
                out.push_back(buffer.pixelAt(x, y));
        }
        return out;
    }
    Atom rectangle(double x, double y, double width, double height)
    {
        return keep(construct(Ids::Rectangle, { num(x), num(y), num(width), num(height) }));
    }
    // A bitmap of width x height in stripes of two colours (so that every pixel shows where it lands).
    Atom stripedBitmapData(int32_t width, int32_t height)
    {
        Atom data = bitmapData(width, height, 0xff2060c0);
        for (int32_t x = 0; x < width; x += 2)
            call(data, "fillRect", { rectangle(x, 0, 1, height), num(0xffe0c040) });
        return data;
    }

    StageRenderer renderer;
    PixelBuffer screen { kSize, kSize, PixelBuffer::kARGB32 };
    std::unique_ptr<ScriptPlayer> movie;
};

// A pixel change repaints the changed area mapped through the node's matrix (the surface reference
// grows it by a pixel, the stage's dirty list by two more), not the node's bounds; painting only
// that area gives what a whole repaint gives.
TEST_F(BitmapOnStage, APixelChangeRepaintsOnlyItsAreaUnderTheNodesMatrix)
{
    struct Case {
        const char* name;
        double x, y, scale, rotation;
        std::function<void(Atom)> change;
        SRECT changed; // pixels of the bitmap
    };
    const Case cases[] = {
        { "setPixel32", 10, 20, 1, 0, [&](Atom d) { setPixel32(d, 5, 7, 0xffff0000); }, { 5, 6, 7, 8 } },
        { "scaled", 30, 10, 2, 0, [&](Atom d) { setPixel32(d, 5, 7, 0xffff0000); }, { 5, 6, 7, 8 } },
        { "turned", 60, 10, 1, 90, [&](Atom d) { setPixel32(d, 5, 7, 0xffff0000); }, { 5, 6, 7, 8 } },
        { "fillRect", 10, 20, 1, 0,
            [&](Atom d) {
                call(d, "fillRect", { rectangle(20, 3, 4, 5), num(0xff00ff00) });
            },
            { 20, 24, 3, 8 } },
        // Changes while locked wait for unlock, which names the area.
        { "unlock", 10, 20, 1, 0,
            [&](Atom d) {
                call(d, "lock");
                setPixel32(d, 30, 20, 0xff00ff00);
                EXPECT_TRUE(dirtyArea().isEmpty());
                call(d, "unlock", { rectangle(30, 20, 1, 1) });
            },
            { 30, 31, 20, 21 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Atom data = stripedBitmapData(40, 30);
        Atom b = bitmap({ data });
        add(b);
        set(b, "x", num(c.x));
        set(b, "y", num(c.y));
        set(b, "scaleX", num(c.scale));
        set(b, "scaleY", num(c.scale));
        set(b, "rotation", num(c.rotation));
        settle();
        paint({ 0, kSize, 0, kSize });

        c.change(data);
        SRECT area = dirtyArea();
        // The changed pixels grown by 1 (the reference) and 2 (the dirty list) under the matrix.
        const double s = c.scale;
        const SRECT& r = c.changed;
        SRECT expected = c.rotation == 0
            ? SRECT { static_cast<int32_t>(c.x + (r.xmin - 1) * s) - 2,
                  static_cast<int32_t>(c.x + (r.xmax + 1) * s) + 2, static_cast<int32_t>(c.y + (r.ymin - 1) * s) - 2,
                  static_cast<int32_t>(c.y + (r.ymax + 1) * s) + 2 }
            : SRECT { static_cast<int32_t>(c.x - (r.ymax + 1) * s) - 2,
                  static_cast<int32_t>(c.x - (r.ymin - 1) * s) + 2, static_cast<int32_t>(c.y + (r.xmin - 1) * s) - 2,
                  static_cast<int32_t>(c.y + (r.xmax + 1) * s) + 2 };
        EXPECT_EQ(area.xmin, expected.xmin);
        EXPECT_EQ(area.xmax, expected.xmax);
        EXPECT_EQ(area.ymin, expected.ymin);
        EXPECT_EQ(area.ymax, expected.ymax);

        // The area alone repainted equals a whole repaint.
        paint(area);
        std::vector<uint32_t> partial = pixels(screen);
        paint({ 0, kSize, 0, kSize });
        EXPECT_EQ(partial, pixels(screen));
        removeObject(&player, nodeOf(b), false);
        settle();
    }
}

// A bitmap drawn into a BitmapData scaled and smoothed (draw's last argument) is the stage's drawing
// of a smoothed Bitmap showing it under the same matrix, within one level.
TEST_F(BitmapOnStage, ASmoothedDrawOfAScaledBitmapIsTheStagesSmoothedDrawing)
{
    Atom source = bitmapData(6, 5);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 6; ++x)
            setPixel32(
                source, x, y, 0xff000000 | uint32_t(x * 45) << 16 | uint32_t(y * 60) << 8 | uint32_t(200 - x * y * 9));
    }
    // The stage smooths bitmaps (its raster's quality flag 1, as at "high" quality).
    displayList.updateStageMatrix(SRECT { 0, kSize * 20, 0, kSize * 20 }, SRECT { 0, kSize, 0, kSize }, kShift, 1);
    Atom null = mvmplus::nullObjectAtom;
    for (double scale : { 3.0, 2.5, 0.5 }) {
        SCOPED_TRACE(scale);
        Atom shown = bitmap({ source, stringAtom("auto"), mvmplus::trueAtom });
        add(shown);
        set(shown, "x", num(3));
        set(shown, "y", num(2));
        set(shown, "scaleX", num(scale));
        set(shown, "scaleY", num(scale));
        settle();
        paint({ 0, kSize, 0, kSize });
        Atom drawn = bitmapData(kSize, kSize);
        call(drawn, "draw",
            { source, keep(construct(Ids::Matrix, { num(scale), num(0), num(0), num(scale), num(3), num(2) })), null,
                null, null, mvmplus::trueAtom });
        int32_t differing = 0;
        for (int32_t y = 0; y < 20; ++y) {
            for (int32_t x = 0; x < 24; ++x) {
                const uint32_t onStage = screen.pixelAt(x, y);
                const uint32_t inBitmap = mvmplus::atomToUint32(call(drawn, "getPixel32", { num(x), num(y) }));
                bool near = true;
                for (int shift : { 0, 8, 16 })
                    near = near && std::abs(int(onStage >> shift & 0xff) - int(inBitmap >> shift & 0xff)) <= 1;
                if (!near && differing++ < 5)
                    ADD_FAILURE() << x << "," << y << ": drawn " << std::hex << inBitmap << ", shown " << onStage;
            }
        }
        EXPECT_EQ(differing, 0);
        removeObject(&player, nodeOf(shown), false);
        settle();
    }
}

// Another BitmapData: the node takes its new bounds, the old and new areas are repainted, and a
// button above the node answers the pointer by the new size at once.
TEST_F(BitmapOnStage, AnotherBitmapDataMovesTheBoundsAndTheButtonsHitArea)
{
    struct Case {
        const char* name;
        std::function<Atom(Atom)> holder; // a container showing the bitmap
    };
    const Case cases[] = {
        { "button-mode sprite",
            [&](Atom b) {
                Atom s = keep(construct(Ids::Sprite));
                set(s, "buttonMode", mvmplus::trueAtom);
                add(b, nodeOf(s));
                return s;
            } },
        { "SimpleButton",
            [&](Atom b) {
                Atom button = keep(construct(Ids::SimpleButton));
                nodeOf(b)->setMovie(movie.get());
                set(button, "upState", b);
                set(button, "hitTestState", b);
                return button;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Atom b = bitmap({ bitmapData(10, 10) });
        Atom holder = c.holder(b);
        add(holder);
        set(holder, "x", num(2));
        set(holder, "y", num(2));
        settle();
        paint({ 0, kSize, 0, kSize });
        // The pointer lies beyond the 10 x 10 bitmap and its touch tolerance: nothing, an answer kept
        // while nothing moves.
        const SPOINT pointer { 80, 80 };
        EXPECT_EQ(displayList.findPointerTarget(pointer, 0), nullptr);

        set(b, "bitmapData", bitmapData(90, 90, 0xff2060c0));
        SRECT area = dirtyArea();
        EXPECT_LE(area.xmin, 2);
        EXPECT_LE(area.ymin, 2);
        EXPECT_GE(area.xmax, 92);
        EXPECT_GE(area.ymax, 92);
        const SRECT& bounds = nodeOf(b)->boundsCache();
        EXPECT_EQ(bounds.xmin, 2 * kFactor);
        EXPECT_EQ(bounds.xmax, 92 * kFactor);
        EXPECT_EQ(bounds.ymin, 2 * kFactor);
        EXPECT_EQ(bounds.ymax, 92 * kFactor);
        EXPECT_EQ(displayList.findPointerTarget(pointer, 0), nodeOf(holder));
        // The repainted area shows the new bitmap there.
        paint(area);
        EXPECT_EQ(screen.pixelAt(80, 80), 0xff2060c0u);
        // Taken off the stage as the removal natives do it.
        removeObject(&player, nodeOf(holder), false);
        settle();
    }
}

// A Bitmap inside a sprite drawn through a cached bitmap: the sprite's cached surface takes the
// Bitmap's new size and a pixel change, and repainting the dirty area alone gives a whole repaint.
TEST_F(BitmapOnStage, ACachedParentFollowsTheBitmapsSizeAndPixels)
{
    Atom b = bitmap({ stripedBitmapData(10, 10) });
    Atom s = keep(construct(Ids::Sprite));
    add(b, nodeOf(s));
    add(s);
    set(s, "x", num(4));
    set(s, "y", num(6));
    set(s, "cacheAsBitmap", mvmplus::trueAtom);
    settle();
    paint({ 0, kSize, 0, kSize });

    const std::function<void()> changes[] = {
        [&] { set(b, "bitmapData", stripedBitmapData(60, 40)); },
        [&] { setPixel32(get(b, "bitmapData"), 50, 30, 0xffff0000); },
    };
    for (const auto& change : changes) {
        change();
        SRECT area = dirtyArea();
        ASSERT_FALSE(area.isEmpty());
        paint(area);
        std::vector<uint32_t> partial = pixels(screen);
        paint({ 0, kSize, 0, kSize });
        EXPECT_EQ(partial, pixels(screen));
    }
    EXPECT_EQ(screen.pixelAt(4 + 50, 6 + 30), 0xffff0000u);
    EXPECT_EQ(screen.pixelAt(4 + 58, 6 + 39), 0xffe0c040u);
}

TEST_F(BitmapInScript, BitmapFillsAndLineStylesRecordTheirSurfaceMatrixAndFlags)
{
    Atom data = bitmapData(4, 4);
    Atom g = graphicsOfNewShape();
    EXPECT_EQ(errorOf([&] { call(g, "beginBitmapFill", { mvmplus::nullObjectAtom }); }), 2007);
    Atom disposed = bitmapData(2, 2);
    call(disposed, "dispose");
    EXPECT_EQ(errorOf([&] { call(g, "lineBitmapStyle", { disposed }); }), 2015);
    // A refused call leaves the node without a list.
    EXPECT_EQ(DrawingCommandList::of(nodeOfGraphics(g)), nullptr);

    call(g, "beginBitmapFill", { data, matrix(2, 0.5, 0, 3, 5.75, -7), mvmplus::falseAtom, mvmplus::trueAtom });
    call(g, "lineBitmapStyle", { data });
    const List::BitmapFillRecord* fill = bitmapRecord(g, 0);
    const List::BitmapFillRecord* line = bitmapRecord(g, 1);
    ASSERT_NE(fill, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(fill->isLine, 0);
    EXPECT_EQ(fill->clip, 1);
    EXPECT_EQ(fill->smooth, 1);
    const MATRIX& m = *fill->matrix.get();
    EXPECT_DOUBLE_EQ(m.getA(), 40);
    EXPECT_DOUBLE_EQ(m.getB(), 10);
    EXPECT_DOUBLE_EQ(m.getC(), 0);
    EXPECT_DOUBLE_EQ(m.getD(), 60);
    EXPECT_EQ(m.tx, 115);
    EXPECT_EQ(m.ty, -140);
    EXPECT_EQ(line->isLine, 1);
    EXPECT_EQ(line->clip, 0);
    EXPECT_EQ(line->smooth, 0);
    EXPECT_DOUBLE_EQ(line->matrix.get()->getA(), 20);
    EXPECT_DOUBLE_EQ(line->matrix.get()->getD(), 20);
    EXPECT_EQ(fill->bitmap.get()->surface(), surfaceOf(data));
    EXPECT_TRUE(surfaceOf(data)->hasUser(nodeOfGraphics(g)));

    // The drawing holds the surface: its pixel changes redraw the shape; clear lets it go.
    nodeOfGraphics(g)->clearFlags(SObject::kNeedsRedraw);
    setPixel32(data, 0, 0, 0xff123456);
    EXPECT_TRUE(nodeOfGraphics(g)->flags() & SObject::kNeedsRedraw);
    call(g, "clear");
    EXPECT_FALSE(surfaceOf(data)->hasUser(nodeOfGraphics(g)));
}

TEST_F(BitmapInScript, ReadGraphicsDataGivesBitmapFillsOverTheSameSurface)
{
    Atom data = bitmapData(4, 4);
    Atom g = graphicsOfNewShape();
    call(g, "beginBitmapFill", { data, matrix(2, 0.5, 0, 3, 6, -7) });
    call(g, "drawRect", { num(0), num(0), num(10), num(10) });
    call(g, "endFill");
    Atom read = call(g, "readGraphicsData");
    auto* items = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(read));
    ASSERT_EQ(items->length(), 3u);
    Atom fill = items->getAt(0);
    EXPECT_EQ(text(fill), "[object GraphicsBitmapFill]");
    Atom shown = get(fill, "bitmapData");
    EXPECT_EQ(surfaceOf(shown), surfaceOf(data));
    Atom m = get(fill, "matrix");
    const std::pair<const char*, double> expected[]
        = { { "a", 2 }, { "b", 0.5 }, { "c", 0 }, { "d", 3 }, { "tx", 6 }, { "ty", -7 } };
    for (const auto& [name, value] : expected)
        EXPECT_NEAR(number(m, name), value, 0.002 * std::max(1.0, std::abs(value))) << name;
    EXPECT_TRUE(mvmplus::atomToBoolean(get(fill, "repeat")));
    EXPECT_FALSE(mvmplus::atomToBoolean(get(fill, "smooth")));
}

// A Bitmap showing an 8 x 8 pattern at twice its size, unsmoothed and at whole pixels, beside
// shapes filled with it: repeated under a turned and scaled matrix, smoothed; clamped at its
// edges; and a thick outline drawn with it as a line style.
TEST_F(BitmapInScript, ABitmapAndBitmapFilledShapesMatchTheirGolden)
{
    player.setRootMovieVersion(10);
    Atom data = bitmapData(8, 8, 0);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            uint32_t colour = (x < 4) == (y < 4) ? 0xffd02020 : 0xff2040d0;
            if (x == y)
                colour = 0x80ffc000;
            setPixel32(data, x, y, colour);
        }
    }
    Atom shown = bitmap({ data });
    SObject* bitmapNode = nodeOf(shown);
    onDisplayList(bitmapNode);

    Atom tiled = graphicsOfNewShape();
    call(tiled, "beginBitmapFill", { data, matrix(1.2, 0.6, -0.6, 1.2, 0, 0), mvmplus::trueAtom, mvmplus::trueAtom });
    call(tiled, "drawRect", { num(0), num(0), num(28), num(28) });
    call(tiled, "endFill");
    call(tiled, "beginBitmapFill", { data, mvmplus::nullObjectAtom, mvmplus::falseAtom });
    call(tiled, "drawRect", { num(0), num(32), num(28), num(20) });
    call(tiled, "endFill");
    SObject* tiledNode = nodeOfGraphics(tiled);
    onDisplayList(tiledNode);

    Atom outlined = graphicsOfNewShape();
    call(outlined, "lineStyle", { num(4) });
    call(outlined, "lineBitmapStyle", { data, matrix(0.5, 0, 0, 0.5, 0, 0) });
    call(outlined, "drawRect", { num(0), num(0), num(20), num(16) });
    SObject* outlinedNode = nodeOfGraphics(outlined);
    onDisplayList(outlinedNode);

    constexpr int32_t kSize = 64;
    PixelBuffer buffer { kSize, kSize, PixelBuffer::kARGB32 };
    buffer.lockPixels(nullptr, 1);
    paint(buffer, kSize, { { bitmapNode, 2, 2, 2 }, { tiledNode, 1, 32, 2 }, { outlinedNode, 1, 6, 40 } });
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "bitmap_and_bitmap_fills_aa", testing::toImage(buffer));

    // The Bitmap is drawn from the pixels as they are now: a changed pixel shows in the next frame.
    EXPECT_EQ(buffer.pixelAt(2 + 2 * 7, 2 + 2 * 0) & 0xffffff, 0x2040d0u);
    setPixel32(data, 7, 0, 0xff00ff00);
    EXPECT_TRUE(bitmapNode->flags() & SObject::kNeedsRedraw);
    paint(buffer, kSize, { { bitmapNode, 2, 2, 2 } });
    EXPECT_EQ(buffer.pixelAt(2 + 2 * 7, 2 + 2 * 0) & 0xffffff, 0x00ff00u);
}

// ---- Bitmaps of timelines and library symbols ----

class BitmapOfMovie : public BitmapInScript {
protected:
    BitmapOfMovie()
    {
        movie = bytecodeMovie(SRECT { 0, 2000, 0, 2000 });
        host = ScriptHost::of(core.get());
    }
    // The nodes go before the movie they belong to.
    ~BitmapOfMovie() override { destroyNodes(); }

    // A library bitmap of 3 x 2 opaque pixels, the colour of pixel i being colours[i].
    SCharacter* libraryBitmap(int32_t id, const uint32_t (&colours)[6])
    {
        SCharacter* made = movie->defineCharacter(id);
        made->type = SCharacter::kBitmap;
        auto* bits = new BitmapBits();
        bits->allocate(5, 3, 2, nullptr, false, false);
        bits->lockBits(1);
        auto* row = bits->getPixels();
        for (int32_t i = 0; i < 6; ++i)
            std::memcpy(row + (i / 3) * bits->rowBytes() + (i % 3) * 4, &colours[i], 4);
        bits->unlockBits();
        made->payload = bits;
        made->bounds = { 0, 60, 0, 40 };
        return made;
    }

    std::unique_ptr<ScriptPlayer> movie;
    ScriptHost* host = nullptr;
};

constexpr uint32_t kLibraryColours[6] = { 0xff102030, 0xff405060, 0xff708090, 0xffa0b0c0, 0xffd0e0f0, 0xff010203 };

TEST_F(BitmapOfMovie, AClassLinkedToALibraryBitmapShowsIt)
{
    SCharacter* library = libraryBitmap(7, kLibraryColours);
    ASSERT_TRUE(host->bindSymbolClass(movie.get(), library, "lumen.display::Bitmap"));
    Atom b = bitmap();
    Atom shown = get(b, "bitmapData");
    ASSERT_NE(shown, mvmplus::nullObjectAtom);
    EXPECT_EQ(number(shown, "width"), 3);
    EXPECT_EQ(number(shown, "height"), 2);
    EXPECT_EQ(mvmplus::atomToUint32(call(shown, "getPixel32", { mvmplus::integerAtom(2), mvmplus::integerAtom(1) })),
        kLibraryColours[5]);
    EXPECT_EQ(refOf(b)->surface(), surfaceOf(shown));
    EXPECT_EQ(boundsOf(b), (std::vector<int32_t> { 0, 60, 0, 40 }));
    // Given bitmap data wins over the linked image.
    Atom given = bitmapData(5, 5);
    EXPECT_EQ(get(bitmap({ given }), "bitmapData"), given);
}

TEST_F(BitmapOfMovie, ABitmapDataClassLinkedToALibraryBitmapIsMadeOverItsImage)
{
    SCharacter* library = libraryBitmap(11, kLibraryColours);
    ASSERT_TRUE(host->bindSymbolClass(movie.get(), library, "lumen.display::BitmapData"));
    // The arguments are ignored: the size and pixels are the image's, shared until the first write.
    Atom data = bitmapData(50, 40, 0x11223344);
    EXPECT_EQ(number(data, "width"), 3);
    EXPECT_EQ(number(data, "height"), 2);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(data, "transparent")));
    EXPECT_NE(surfaceOf(data)->pendingSource(), nullptr);
    auto pixel = [&](Atom of, int32_t x, int32_t y) {
        return mvmplus::atomToUint32(call(of, "getPixel32", { mvmplus::integerAtom(x), mvmplus::integerAtom(y) }));
    };
    EXPECT_EQ(pixel(data, 0, 1), kLibraryColours[3]);
    setPixel32(data, 1, 1, 0xff00ff00);
    EXPECT_EQ(pixel(data, 1, 1), 0xff00ff00u);
    EXPECT_EQ(pixel(data, 2, 1), kLibraryColours[5]);
    // A second object starts from the library's image again.
    EXPECT_EQ(pixel(bitmapData(1, 1), 1, 1), kLibraryColours[4]);
    BitmapBits* image = library->bitmap();
    image->lockBits(1);
    uint32_t kept = 0;
    std::memcpy(&kept, image->getPixels() + image->rowBytes() + 4, 4);
    image->unlockBits();
    EXPECT_EQ(kept, kLibraryColours[4]);
}

TEST_F(BitmapOfMovie, AClassLinkedToAnotherKindIsRefused)
{
    SCharacter* shape = movie->defineCharacter(8);
    shape->type = SCharacter::kShape;
    ASSERT_TRUE(host->bindSymbolClass(movie.get(), shape, "lumen.display::Bitmap"));
    EXPECT_EQ(errorOf([&] { bitmap(); }), 2079);
}

TEST_F(BitmapOfMovie, ATimelineBitmapIsShownThroughABitmapDataOverItsImage)
{
    SCharacter* library = libraryBitmap(9, kLibraryColours);
    // The character a timeline places for a bitmap: its movie's store, owned by the node.
    auto* holder = static_cast<SCharacter*>(tbgc::sysAlloc(sizeof(SCharacter), tbgc::kSysAllocZero));
    holder->type = SCharacter::kGeneratedBitmap;
    holder->id = 0xfff4;
    holder->tagCode = kBitmapHolder;
    holder->owner = movie.get();
    holder->bounds = library->bounds;
    holder->payload = library->payload;
    SObject* placed = SObject::create(&player);
    placed->setCharacter(holder);
    placed->setFlags(SObject::kOwnsCharacter);
    placed->setMovie(movie.get());
    host->queueConstruction(placed);
    host->executeQueuedActions();

    auto* shown = dynamic_cast<BitmapObject*>(DisplayObject::fromNode(placed));
    ASSERT_NE(shown, nullptr);
    keep(shown->toAtom());
    Atom data = get(shown->toAtom(), "bitmapData");
    ASSERT_NE(data, mvmplus::nullObjectAtom);
    EXPECT_EQ(mvmplus::atomToUint32(call(data, "getPixel32", { mvmplus::integerAtom(1), mvmplus::integerAtom(0) })),
        kLibraryColours[1]);
    EXPECT_EQ(placed->character()->id, SCharacter::kScriptBitmapId);
    EXPECT_EQ(shown->reference()->surface(), surfaceOf(data));
    EXPECT_EQ(text(get(shown->toAtom(), "pixelSnapping")), "auto");
    // The library keeps its store; the BitmapData drew its own copy on first use.
    EXPECT_EQ(library->bitmap()->getWidth(), 3);
}

} // namespace
} // namespace tapestry
