// The image hotspot: the clicked point in "_XPos" and "_YPos" with the marker moved there, the
// right-button mode, the answer of the regions under the marker (the earlier item first), the
// point restored from resume data, and the picture scaled to fill the object.

#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/model/Ids/qdObjImageHotspot.h"
#include "generated/courseplayer/objects/Ids/qxImageHotspot.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Fixture that places hotspots on a staged slide and plays pointer input on them. Tests give
// points in object coordinates, and the helpers add the object's offset of (20, 30) to get stage
// coordinates. Picture loads stay open until a test ends them, so most checks run without a loaded
// picture.
class ImageHotspotTest : public SlideTest {
protected:
    ImageHotspotTest()
    {
        base = slideBase("<slide id='s1' width='720' height='540'/>");
        stageNode = StageObject::create(toplevel, &displayList);
        call(stageNode->toAtom(), "addChild", { base });
        // The course's load manager names a server the test never serves: loads are ended by hand. The
        // course runs as the application; the context the slide was made in stays alive.
        appOrigin.kind = 5;
        appOrigin.isApplication = true;
        appOrigin.url.set("app:/");
        appContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 10, 1, false, &appOrigin, &appOrigin);
        // The application context has to be current before the load manager is made, and it stays
        // current for the whole test.
        player.securityContexts().setCurrent(appContext.get());
        setStatic("LoadManager",
            makeCourse(N::qxLoadManager,
                { plainSprite(), stringAtom("P-1"), stringAtom("http://127.0.0.1:9/c/"), mvmplus::falseAtom,
                    mvmplus::nullObjectAtom }));
    }
    ~ImageHotspotTest() override
    {
        // leftClick sends a press and a click but no "mouseUp", so the shared button flag is put
        // back here.
        setStatic("MouseDown", mvmplus::falseAtom);
        // Members are destroyed after this body has run, so the current context must be moved off
        // appContext before its unique_ptr deletes it.
        player.securityContexts().setCurrent(remoteContext.get());
    }

    // A hotspot of 400 x 100 at (20, 30) over a picture of 200 x 100, with two overlapping
    // regions: "first" over x 100..200 and "second" over x 150..300 (object coordinates).
    Atom hotspot(const std::string& attributes, const std::string& items = kItems)
    {
        // The counter keeps ids distinct when one test puts two hotspots on the same slide, as the
        // resume test does.
        Atom record = data(N::qdObjImageHotspot,
            "<imagehotspot id='h" + std::to_string(++made)
                + "' xscale='100' yscale='100' alpha='100' xpos='20' ypos='30' width='400' height='100' " + attributes
                + "><data><imagedata url='missing/map.png' width='200' height='100'/><itemlist>" + items
                + "</itemlist></data></imagehotspot>");
        Atom o = makeCourse(N::qxImageHotspot, { handler, base, record, base });
        call(o, "ShowObject",
            { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
        call(o, "Redraw");
        // The course's region artwork: a rectangle in each region clip.
        Atom regions = get(o, "m_arrHotspots");
        const double widths[] = { 100, 150 };
        // The length check matters when a region is undefined: the array is then empty and no clip
        // may be touched. The widths match kItems, where 100 from x 100 ends at 200 and 150 from x
        // 150 ends at 300.
        for (uint32_t i = 0; i < length(regions) && i < 2; ++i) {
            Atom clip = get(regions, std::to_string(i).c_str());
            // Whatever the clip held is dropped, so the rectangle alone decides which points hit
            // the region.
            call(clip, "removeChildren");
            Atom g = get(clip, "graphics");
            call(g, "beginFill", { num(0xFF0000) });
            call(g, "drawRect", { num(0), num(0), num(widths[i]), num(100) });
            call(g, "endFill");
        }
        return o;
    }
    // The two rectangles share x 150 to 200, and a point there shows which item takes precedence.
    // Their order in this list is therefore part of what the tests check.
    static constexpr const char* kItems
        = "<item itemdata='first'><emfdata linkid='anCheck'/><rectdata xpos='100' ypos='0'/></item>"
          "<item itemdata='second'><emfdata linkid='anX'/><rectdata xpos='150' ypos='0'/></item>";
    // Takes stage pixels and stores twentieths of a pixel, the player's unit. A click at (120, 45)
    // in the object is (140, 75) on the stage and is stored as 2800 and 1500.
    void pointer(double x, double y)
    {
        player.pointerSettings().stageX = static_cast<int32_t>(x * 20);
        player.pointerSettings().stageY = static_cast<int32_t>(y * 20);
    }
    // Unlike the icon test's helper, this one makes events that do not bubble, so listeners on the
    // target itself have to do the work.
    void send(Atom target, const char* type)
    {
        call(target, "dispatchEvent",
            { construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type), mvmplus::falseAtom }) });
    }
    // A left click at a point of the object (its click area gets the press and the release).
    void leftClick(Atom o, double x, double y)
    {
        // The pointer moves first because the events carry no position: the object has to find the
        // point from the pointer settings.
        pointer(20 + x, 30 + y);
        send(get(o, "ClickArea"), "mouseDown");
        send(get(o, "ClickArea"), "click");
    }
    // The release is dispatched on the slide, not on the hotspot, so the object itself must decide
    // whether the pointer is over it.
    void rightRelease(double x, double y)
    {
        pointer(20 + x, 30 + y);
        call(base, "dispatchEvent", { event("onrightrelease") });
    }
    double value(Atom o, const char* name)
    {
        return mvmplus::atomToNumber(get(call(o, "GetVariable", { stringAtom(name), mvmplus::falseAtom }), "Value"));
    }
    Atom marker(Atom o) { return get(o, "m_spMarker"); }
    // Shown means attached as a child of the object. A marker that exists but has no parent counts
    // as hidden, even if its position is already set.
    bool markerShown(Atom o) { return get(marker(o), "parent") == o; }
    std::string answer(Atom o) { return text(get(o, "SelectedItemData")); }

    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    SecurityOrigin appOrigin;
    std::unique_ptr<SecurityContext> appContext;
    StageObject* stageNode = nullptr;
    Atom base = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(ImageHotspotTest, AClickKeepsThePointMovesTheMarkerAndTheEarlierRegionAnswers)
{
    Atom o = hotspot("showmarker='true'");
    EXPECT_EQ(text(get(o, "ObjectType")).substr(text(get(o, "ObjectType")).rfind('/')), "/hotspotimage");
    EXPECT_EQ(text(get(marker(o), "IconId")), "icon_marker");
    // -1 stands for "no point yet", since 0 is a valid coordinate.
    EXPECT_EQ(value(o, "_XPos"), -1);
    EXPECT_EQ(answer(o), "") << "no point yet";
    EXPECT_EQ(length(get(o, "m_arrHotspots")), 2u);

    // x 120 lies in the first region alone, as the second starts at 150.
    leftClick(o, 120, 45);
    EXPECT_EQ(value(o, "_XPos"), 120);
    EXPECT_EQ(value(o, "_YPos"), 45);
    EXPECT_EQ(number(marker(o), "x"), 120);
    EXPECT_EQ(number(marker(o), "y"), 45);
    EXPECT_TRUE(markerShown(o));
    EXPECT_EQ(answer(o), "first");

    struct Case {
        double x;
        const char* answer;
    };
    // 170 lies in both regions and the earlier item wins, 250 is past the end of the first at 200,
    // and 50 and 350 lie outside both. The same hotspot is clicked throughout, so 50 coming after
    // 250 also shows that an old answer is not kept.
    for (Case k : { Case { 170, "first" }, Case { 250, "second" }, Case { 50, "" }, Case { 350, "" } }) {
        leftClick(o, k.x, 45);
        EXPECT_EQ(answer(o), k.answer) << "at x " << k.x;
    }
    // After several answers the region clip is still detached from the object, so asking for an
    // answer must leave no region on show.
    EXPECT_EQ(get(get(get(o, "m_arrHotspots"), "0"), "parent"), mvmplus::nullObjectAtom) << "regions never stay shown";
}

TEST_F(ImageHotspotTest, WithoutTheMarkerTheAnswerStillComesFromThePoint)
{
    Atom o = hotspot("");
    // The overlap is used again, so the order of the items must hold without a marker on show too.
    leftClick(o, 170, 45);
    EXPECT_FALSE(markerShown(o));
    EXPECT_EQ(answer(o), "first");
}

TEST_F(ImageHotspotTest, InRightClickModeOnlyARightReleaseOverTheObjectPlacesThePoint)
{
    Atom o = hotspot("showmarker='true' rightclick='true'");
    leftClick(o, 120, 45);
    EXPECT_EQ(value(o, "_XPos"), -1) << "left clicks are ignored";
    EXPECT_FALSE(markerShown(o));
    // The object ends at stage x 20 + 400 = 420, and this release is at 520.
    rightRelease(500, 45);
    EXPECT_EQ(value(o, "_XPos"), -1) << "a right release beside the object";
    rightRelease(250, 60);
    EXPECT_EQ(value(o, "_XPos"), 250);
    EXPECT_EQ(value(o, "_YPos"), 60);
    EXPECT_TRUE(markerShown(o));
    EXPECT_EQ(answer(o), "second");
}

TEST_F(ImageHotspotTest, ThePointComesBackFromResumeDataUnlessItWasNeverClicked)
{
    Atom o = hotspot("showmarker='true'");
    // The first data is taken before any click and the second after a click in the corner. They
    // must be read in this order, because the click changes the object they come from.
    std::string fresh = text(call(o, "GetResumeData", { mvmplus::trueAtom }));
    leftClick(o, 0, 0);
    std::string clicked = text(call(o, "GetResumeData", { mvmplus::trueAtom }));

    Atom restored = hotspot("showmarker='true'");
    // Both sets of data go into the same object, first the one without a point. The marker must
    // stay hidden after that and appear with the second.
    call(restored, "SetResumeData", { stringAtom(fresh.c_str()) });
    EXPECT_FALSE(markerShown(restored));
    EXPECT_EQ(answer(restored), "");
    call(restored, "SetResumeData", { stringAtom(clicked.c_str()) });
    EXPECT_TRUE(markerShown(restored)) << "0 and 0 is a point: the object's corner";
    EXPECT_EQ(number(marker(restored), "x"), 0);
    EXPECT_TRUE(flag(restored, "m_bPointClicked"));
}

TEST_F(ImageHotspotTest, ThePictureFillsTheObjectAndAnUndefinedRegionIsTraced)
{
    traces();
    Atom o = hotspot("", "<item itemdata='gone'><emfdata linkid='NoSuchRegion'/></item>");
    EXPECT_EQ(
        traces().at(0), "ERROR: The emf text with linkid 'NoSuchRegion' is not defined. " + text(get(o, "AbsoluteId")));
    // The undefined region is left out of the array instead of leaving an empty entry, so the
    // drawing loop in hotspot has nothing to run over.
    EXPECT_EQ(length(get(o, "m_arrHotspots")), 0u);
    Atom loader = get(o, "m_ldrImage");
    ASSERT_NE(loader, mvmplus::nullObjectAtom);
    set(loader, "m_bLoadSuccess", mvmplus::trueAtom);
    set(loader, "m_loaderSwf", construct(mvmplus::api::ClassNumber::Loader));
    // The success flag and the loader are set before the event, because the hotspot takes the
    // picture while the event is being dispatched.
    call(loader, "dispatchEvent", { event("evt_load_complete") });
    Atom picture = get(loader, "LoaderObj");
    ASSERT_NE(picture, mvmplus::nullObjectAtom);
    // Index 0 puts the picture behind the hotspot's other children, so that it does not cover the
    // marker.
    EXPECT_EQ(call(o, "getChildIndex", { picture }), num(0));
    // The axes are scaled separately: 400 / 200 = 2 across and 100 / 100 = 1 down, so the
    // proportions of the picture are not kept.
    EXPECT_EQ(number(picture, "scaleX"), 2);
    EXPECT_EQ(number(picture, "scaleY"), 1);
}

} // namespace
} // namespace tapestry::test
