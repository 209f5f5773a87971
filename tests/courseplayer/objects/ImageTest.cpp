// The picture object: its pictures loaded strictly one after another, the state swap, the zoom
// copy fitted into the player, the zoom types and the button's drawn picture.

#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/model/Ids/qdObjImage.h"
#include "generated/courseplayer/objects/Ids/qxImage.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/engine/WindowTestSupport.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Fixture for pictures whose loads never end by themselves. A test fetches the loader of a state
// with loaderOf and ends it with finish, which lets it look at the object between two loads.
class ImageTest : public SlideTest {
protected:
    ImageTest()
    {
        base = slideBase("<slide id='s1' width='400' height='300'/>");
        // A plain object with a width and a height serves as the player. It must be in place
        // before picture is called, since the zoom copy is fitted to this size while the image
        // object is being constructed.
        Atom frame = plainObject();
        set(frame, "width", num(1024));
        set(frame, "height", num(768));
        set(handler, "m_oPlayer", frame);
        // The course's load manager names a server the test never serves: loads are ended by hand.
        remoteOrigin.kind = 5;
        remoteOrigin.isApplication = true;
        remoteOrigin.url.set("app:/");
        remoteContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 10, 1, false, &remoteOrigin, &remoteOrigin);
        // As in the hotspot fixture, the application context is made current before the load
        // manager is created.
        player.securityContexts().setCurrent(remoteContext.get());
        setStatic("LoadManager",
            makeCourse(N::qxLoadManager,
                { plainSprite(), stringAtom("P-1"), stringAtom("http://127.0.0.1:9/c/"), mvmplus::falseAtom,
                    mvmplus::nullObjectAtom }));
    }
    // Builds a picture of 200 x 100 that always has a default image. The first argument adds
    // attributes to the element, and the second adds elements after its data, such as states or
    // zoom data.
    Atom picture(const std::string& attributes, const std::string& more = "")
    {
        Atom record = data(N::qdObjImage,
            "<image id='p" + std::to_string(++made)
                + "' xscale='100' yscale='100' alpha='100' width='200' height='100' " + attributes
                + "><data><imagedata url='missing/default.png' width='200' height='100'/></data>" + more + "</image>");
        return makeCourse(N::qxImage, { handler, base, record, base });
    }
    // Loaders are kept by state name, with "_default" for the picture's own image. An undefined
    // result means that no load has been started for that state, which is how the tests see the
    // order of loading.
    Atom loaderOf(Atom image, const char* state) { return get(get(image, "m_listStateImages"), state); }
    // What a finished load tells the picture.
    void finish(Atom loader, bool success)
    {
        set(loader, "m_bLoadSuccess", mvmplus::booleanAtom(success));
        // The result is stored before the event goes out, because the picture reads it in its
        // listener and at once starts the next load or becomes ready.
        call(loader, "dispatchEvent", { event("evt_load_complete") });
    }
    Atom base = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(ImageTest, StatePicturesLoadOneAfterAnotherAndThenThePictureIsReady)
{
    // Three states are needed to show a failure in the middle: one load before it and one after
    // it.
    Atom p = picture("",
        "<states><state name='s1'><data><imagedata url='missing/1.png'/></data></state>"
        "<state name='s2'><data><imagedata url='missing/2.png'/></data></state>"
        "<state name='s3'><data><imagedata url='missing/3.png'/></data></state></states>");
    EXPECT_EQ(text(get(p, "ObjectType")), "qxsprite/stageobject/image");
    EXPECT_FALSE(flag(p, "m_bObjectReady"));
    EXPECT_EQ(loaderOf(p, "s1"), mvmplus::undefinedAtom) << "nothing but the default picture yet";
    finish(loaderOf(p, "_default"), true);
    const char* states[] = { "s1", "s2", "s3" };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(states[i]);
        ASSERT_NE(loaderOf(p, states[i]), mvmplus::undefinedAtom);
        if (i < 2) {
            // The check for the next loader must come before finish, which is what starts that
            // load.
            EXPECT_EQ(loaderOf(p, states[i + 1]), mvmplus::undefinedAtom) << "the next waits for this one";
        }
        EXPECT_FALSE(flag(p, "m_bObjectReady"));
        // The second state fails (i is 1), and yet the third still starts and the picture becomes
        // ready. A failed state does not stop the chain, whereas a failed default picture does.
        finish(loaderOf(p, states[i]), i != 1);
    }
    EXPECT_TRUE(flag(p, "m_bObjectReady"));
    EXPECT_EQ(text(get(p, "m_strAltText")), "unlabled");
}

TEST_F(ImageTest, AFailedDefaultPictureMakesThePictureReadyWithNothingShown)
{
    Atom p = picture("", "<states><state name='s1'><data><imagedata url='missing/1.png'/></data></state></states>");
    finish(loaderOf(p, "_default"), false);
    EXPECT_TRUE(flag(p, "m_bObjectReady"));
    // The state's load is not even started: after the default picture fails, the object is ready
    // at once and asks for nothing more.
    EXPECT_EQ(loaderOf(p, "s1"), mvmplus::undefinedAtom);
    EXPECT_EQ(get(p, "m_doImage"), mvmplus::nullObjectAtom);
}

// Course data that gives a picture nothing to load does not keep the slide waiting.
TEST_F(ImageTest, PicturesWithoutPictureDataAreReadyAndPassedOver)
{
    Atom record = data(N::qdObjImage, "<image id='bare' xscale='100' yscale='100' alpha='100'><data/></image>");
    traces();
    Atom bare = makeCourse(N::qxImage, { handler, base, record, base });
    // No load event is sent here, so the object must already be ready when its constructor
    // returns.
    EXPECT_TRUE(flag(bare, "m_bObjectReady"));
    EXPECT_EQ(
        traces(), std::vector<std::string> { "ERROR: The image has no image data. " + text(get(bare, "AbsoluteId")) });

    Atom p = picture("",
        "<states><state name='empty'><data/></state>"
        "<state name='s2'><data><imagedata url='missing/2.png'/></data></state></states>");
    // This one event must carry the chain past the state "empty" and on to "s2". A state with
    // nothing to load sends no event of its own, so waiting for one would leave the picture
    // unready for good.
    finish(loaderOf(p, "_default"), true);
    EXPECT_NE(loaderOf(p, "s2"), mvmplus::undefinedAtom) << "the state without a picture is passed over";
    finish(loaderOf(p, "s2"), true);
    EXPECT_TRUE(flag(p, "m_bObjectReady"));
}

TEST_F(ImageTest, TheZoomCopyIsFittedIntoThePlayer)
{
    Atom p = picture("zoomtype='lumenwindow' btnxpos='180' btnypos='15'",
        "<zoomdata><imagedata url='missing/big.png' width='2000' height='1000'/></zoomdata>");
    Atom copy = get(p, "m_spZoomImage");
    ASSERT_NE(copy, mvmplus::nullObjectAtom);
    // The width is the tighter limit. The copy gets 1024 - 5 = 1019, a factor of 0.5095, and its
    // height of 1000 * 0.5095 = 509.5 is cut to 509.
    EXPECT_EQ(number(copy, "width"), 1019);
    EXPECT_EQ(number(copy, "height"), 509);
    EXPECT_TRUE(flag(copy, "ZoomImage"));
    // ImageWidth keeps the file's own width and is not replaced by the fitted 1019.
    EXPECT_EQ(number(copy, "ImageWidth"), 2000);
    EXPECT_EQ(text(get(copy, "FileName")), "missing/big.png");
    Atom button = get(p, "m_spZoomIcon");
    ASSERT_NE(button, mvmplus::nullObjectAtom);
    // The button's position comes from btnxpos in the picture's data.
    EXPECT_EQ(number(button, "x"), 180);
    EXPECT_NEAR(number(button, "width"), 34, 0.01) << "the drawn button's outer frame";
    EXPECT_TRUE(flag(p, "m_bInternalRelease")) << "a zoom picture answers a release without course triggers";
    // The copy is made without data and given its file and size afterwards: nothing is missing.
    for (const std::string& line : traces())
        EXPECT_EQ(line.find("has no image data"), std::string::npos) << line;
}

TEST_F(ImageTest, OnlyTheWindowZoomTypesDoAnythingOnARelease)
{
    const char* zoom = "<zoomdata><imagedata url='missing/big.png' width='300' height='200'/></zoomdata>";
    Atom none = picture("zoomtype='none'", zoom);
    // The recorder is attached before the call, as the event is sent during it. Both pictures have
    // the same zoom data, so the zoom type alone makes the difference.
    Atom noneOpened = record(none, "onzoomopened");
    call(none, "HandleZoomImage", { mvmplus::nullObjectAtom });
    EXPECT_EQ(count(noneOpened), 0u);

    Atom html = picture("zoomtype='htmlwindow'", zoom);
    Atom opened = record(html, "onzoomopened");
    call(html, "HandleZoomImage", { mvmplus::nullObjectAtom });
    EXPECT_EQ(count(opened), 1u);
    // This type reports the zoom as opened but leaves its copy off the display list.
    EXPECT_EQ(get(get(html, "m_spZoomImage"), "parent"), mvmplus::nullObjectAtom) << "no copy is shown";
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

TEST_F(ImageTest, ASlidesImageElementIsAPictureAndOneWithoutDataIsReadyAtOnce)
{
    // Here "bare" has no data element at all, where the earlier test had an empty one. Both must
    // count as having nothing to load.
    Atom slide = slideBase("<slide id='s2' width='400' height='300'><objects>"
                           "<image id='bare' xscale='100' yscale='100' alpha='100' width='20' height='10'/>"
                           "<image id='shown' xscale='100' yscale='100' alpha='100' width='200' height='100'><data>"
                           "<imagedata url='missing/a.png' width='200' height='100'/></data></image>"
                           "</objects></slide>");
    traces();
    // The slide creates its own objects here, so this also checks that an image element is turned
    // into the picture class. Objects are numbered in the order of the elements.
    call(slide, "CreateSlideObjects");
    Atom bare = call(slide, "GetObjectByIndex", { num(0) });
    Atom shown = call(slide, "GetObjectByIndex", { num(1) });
    EXPECT_EQ(text(get(bare, "ObjectType")), "qxsprite/stageobject/image");
    EXPECT_EQ(text(get(shown, "ObjectType")), "qxsprite/stageobject/image");
    EXPECT_TRUE(flag(bare, "m_bObjectReady"));
    EXPECT_FALSE(flag(shown, "m_bObjectReady")) << "its picture is still loading";
    EXPECT_EQ(traces().front(), "ERROR: The image has no image data. scene1.s2.bare");
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

// A picture whose zoom stays inside the slide area of its window: a 600 x 400 area at (100, 50),
// shown at half scale, with the player's top layer on a stage.
class ZoomSlideTest : public WithVisualWindows<ImageTest> {
protected:
    // The base fixtures are complete before this body runs, so the handler, its player and the
    // load manager can be used here.
    ZoomSlideTest()
    {
        stageNode = StageObject::create(toplevel, &displayList);
        top = plainSprite();
        // The top layer must be on the stage and known to the player before a zoom opens, because
        // the copy is attached to it.
        call(stageNode->toAtom(), "addChild", { top });
        set(get(handler, "Player"), "TopLayer", top);
        Atom visual = visualWindow("area", 600, 400);
        set(visual, "x", num(100));
        set(visual, "y", num(50));
        set(visual, "SlideScale", num(0.5));
        Atom window = makeCourse(
            N::qxWindow, { handler, visual, windowData("area"), mvmplus::intAtom(core.get(), 1), mvmplus::falseAtom });
        // The "this->" is needed: the new variable already hides the method of the same name
        // inside its own initializer.
        Atom slide = this->slide("<slide id='z1' width='400' height='300'/>");
        set(slide, "m_oSlideWindow", window);
        // The picture finds its area through a chain: its slide owner gives the slide, the slide
        // gives the window, and the window was made with the visual of 600 x 400. If a link is
        // missing, there is no area to fit the copy into.
        Atom owner = plainObject();
        set(owner, "SlideOwner", slide);
        // The copy is made here, before the picture has a slide owner, so at this point it is
        // fitted to the player alone. The slide area comes in when the zoom opens.
        zoomed = picture("zoomtype='lumenwindow' zoomslide='true'",
            "<zoomdata><imagedata url='missing/big.png' width='300' height='200'/></zoomdata>");
        set(zoomed, "m_oSlideOwner", owner);
        set(zoomed, "x", num(300));
        set(zoomed, "y", num(200));
    }
    // Fetched anew at every use, so a check after closing reads whatever animation the copy holds
    // by then.
    Atom animation() { return get(get(zoomed, "m_spZoomImage"), "AnimationObject"); }
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom top = mvmplus::nullObjectAtom;
    Atom zoomed = mvmplus::nullObjectAtom;
};

TEST_F(ZoomSlideTest, OpeningFitsAndClampsToTheScaledSlideAreaAndClosingToTheUnscaledOne)
{
    Atom copy = get(zoomed, "m_spZoomImage");
    // A copy that already fits is not enlarged, although 1019 / 300 would allow it.
    EXPECT_EQ(number(copy, "width"), 300) << "the player has room for it";
    Atom opened = record(zoomed, "onzoomopened");
    call(zoomed, "HandleZoomImage", { mvmplus::nullObjectAtom });
    EXPECT_EQ(count(opened), 1u);
    ASSERT_EQ(get(copy, "parent"), top);
    // The area opens at 300 x 200: the copy is refitted by min(190 / 200, 290 / 300) to 285 x 190,
    // and its centre (250, 150) moves left and up to end 5 inside the area's right and bottom.
    EXPECT_EQ(number(animation(), "EndXPos"), 110);
    EXPECT_EQ(number(animation(), "EndYPos"), 55);
    // The animation starts with the copy shrunk to the picture's width of 200 and at the picture's
    // x of 300, so it seems to grow out of the picture.
    EXPECT_NEAR(number(animation(), "StartXScale"), 200.0 / 285, 1e-9);
    EXPECT_EQ(number(animation(), "StartXPos"), 300);

    Atom closed = record(zoomed, "onzoomclosed");
    // Closing depends on the opening above: the copy still has its refitted size of 285 x 190, and
    // the numbers below are worked out from that.
    call(zoomed, "HandleZoomClosed", { mvmplus::nullObjectAtom });
    EXPECT_EQ(count(closed), 1u);
    // Unscaled, the 600 x 400 area holds the copy centred on the picture, at (258, 155).
    EXPECT_EQ(number(animation(), "StartXPos"), 258);
    EXPECT_EQ(number(animation(), "StartYPos"), 155);
    EXPECT_EQ(number(animation(), "EndXPos"), 300);
    EXPECT_EQ(number(animation(), "EndYPos"), 200);
    // The end scale is worked out for each axis by itself. The height shrinks by 100 / 190, about
    // 0.53, whereas the opening began at 200 / 285, about 0.70, in width.
    EXPECT_NEAR(number(animation(), "EndYScale"), 100.0 / 190, 1e-9);
}

} // namespace
} // namespace tapestry::test
