// The background: its pictures (the base picture and one per distinct zoom area), their loading and
// the ready report, the zoom pictures shown over their area and hidden again, the four kinds drawn,
// and its address.

#include "generated/courseplayer/model/Ids/qdActZoomPan.h"
#include "generated/courseplayer/model/Ids/qdBackground.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

class BackgroundTest : public SlideTest {
protected:
    // The stage node is made in the constructor body because the display list whose address it
    // takes is a member, built only by then.
    BackgroundTest() { stageNode = StageObject::create(toplevel, &displayList); }

    // The default size equals the slide size the tests hand to AddBg, so zoom scales can be worked
    // out against 960 by 540.
    Atom background(const std::string& xmlText, int width = 960, int height = 540)
    {
        return makeCourse(
            N::qxBackground, { mvmplus::nullObjectAtom, data(N::qdBackground, xmlText), num(width), num(height) });
    }
    // The area is given in slide pixels. The picture may be an empty string, which one case uses
    // for a zoom without a picture.
    Atom zoom(int x, int y, int width, int height, const char* picture)
    {
        return data(N::qdActZoomPan,
            "<zoompan xpos='" + std::to_string(x) + "' ypos='" + std::to_string(y) + "' width='" + std::to_string(width)
                + "' height='" + std::to_string(height) + "' staticimage='" + picture + "'/>");
    }
    Atom pictures(Atom bg) { return get(bg, "m_arrBackgrounds"); }
    Atom pictureAt(Atom bg, uint32_t i) { return mvmplus::atomObject(pictures(bg))->getUintProperty(i); }
    uint32_t pictureCount(Atom bg) { return mvmplus::atomToUint32(get(pictures(bg), "length")); }
    // A loader that has loaded: its display object is a plain sprite.
    Atom loadedLoader()
    {
        Atom loader = plainObject();
        set(loader, "LoaderObj", plainSprite());
        set(loader, "Loaded", mvmplus::trueAtom);
        return loader;
    }
    // The entry must already have a loader, since the picture is reached through it.
    Atom shown(Atom info) { return get(get(info, "BgLoader"), "LoaderObj"); }
    bool isChild(Atom parent, Atom child) { return get(child, "parent") == parent; }
    // What the course file loader tells a picture loader when its file has come.
    void finish(Atom loader)
    {
        set(loader, "m_bLoaded", mvmplus::trueAtom);
        set(loader, "m_bLoadSuccess", mvmplus::trueAtom);
        // Both flags are set before the event goes out, so a listener that checks them while
        // handling it finds a loaded file.
        call(loader, "dispatchEvent", { event("evt_load_complete") });
    }

    testing::TestRasterHost rasterHost;
    // The display list keeps the address of the raster host, so it is declared after it: members
    // are built in order and destroyed in reverse, and the host outlives the list.
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
};

TEST_F(BackgroundTest, EachDistinctZoomAreaAndPictureIsListedOnceScaledToItsShareOfTheSlide)
{
    Atom bg = background("<background type='swf'><imagedata url='base.png'/></background>");
    EXPECT_FALSE(flag(bg, "Ready")) << "a picture background waits for its picture";
    ASSERT_EQ(pictureCount(bg), 1u);
    EXPECT_EQ(text(get(pictureAt(bg, 0), "Url")), "base.png");
    // The base picture is the current entry from the start, before anything has loaded or been
    // shown.
    EXPECT_EQ(pictureAt(bg, 0), get(bg, "m_oCurrentBgInfo"));

    Atom quarter = call(bg, "AddBg", { zoom(180, 135, 240, 135, "z1.png"), num(960), num(540) });
    // The scale is the area's share of the slide: 240 / 960 and 135 / 540 are both 0.25. The
    // position stays in slide pixels.
    EXPECT_EQ(number(quarter, "XScale"), 0.25);
    EXPECT_EQ(number(quarter, "YScale"), 0.25);
    EXPECT_EQ(number(quarter, "XPos"), 180);
    EXPECT_EQ(number(quarter, "YPos"), 135);

    struct Case {
        const char* what;
        Atom action;
        bool added;
    } cases[] = {
        { "the same area and picture again", zoom(180, 135, 240, 135, "z1.png"), false },
        { "no picture", zoom(0, 0, 480, 270, ""), false },
        { "the same picture over another area", zoom(0, 135, 240, 135, "z1.png"), true },
        { "another picture over the same area", zoom(180, 135, 240, 135, "z2.png"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count is read anew for each case because the cases share one background: it holds 2
        // entries before the first case and 4 after the last.
        uint32_t before = pictureCount(bg);
        Atom added = call(bg, "AddBg", { c.action, num(960), num(540) });
        // For a duplicate AddBg returns null, not the entry already listed. FindBgByAction is the
        // way to get that one.
        EXPECT_EQ(added != mvmplus::nullObjectAtom, c.added);
        EXPECT_EQ(pictureCount(bg), before + (c.added ? 1 : 0));
    }
    // A newly made action finds the old entry, so the match is by area and picture and not by the
    // identity of the action.
    EXPECT_EQ(call(bg, "FindBgByAction", { zoom(180, 135, 240, 135, "z1.png") }), quarter);
    // One pixel more in height is enough to miss.
    EXPECT_EQ(call(bg, "FindBgByAction", { zoom(180, 135, 240, 136, "z1.png") }), mvmplus::nullObjectAtom);
}

TEST_F(BackgroundTest, APictureBackgroundIsReadyOnceEveryPictureHasLoadedAndNotAfterItIsUnloaded)
{
    useLoadManager();
    Atom fill = background("<background type='fill'/>");
    EXPECT_TRUE(flag(fill, "Ready")) << "a fill without zoom pictures is ready from the start";
    Atom nothing = background("<background type='swf'/>");
    EXPECT_TRUE(flag(nothing, "Ready")) << "a picture background without a picture waits for nothing";
    EXPECT_EQ(pictureCount(nothing), 0u);

    Atom bg = background("<background type='swf'><imagedata url='base.png'/></background>");
    call(bg, "AddBg", { zoom(0, 0, 480, 270, "z.png"), num(960), num(540) });
    // Recording starts before InitBg, so a ready report sent too early would be counted as well.
    Atom ready = record(bg, "qx_object_ready");
    call(bg, "InitBg");
    Atom base = get(pictureAt(bg, 0), "BgLoader");
    Atom zoomed = get(pictureAt(bg, 1), "BgLoader");
    ASSERT_NE(base, mvmplus::nullObjectAtom);
    ASSERT_NE(zoomed, mvmplus::nullObjectAtom);
    EXPECT_TRUE(listens(base, "evt_load_complete"));

    // The zoom picture finishes first, which shows that one loaded picture is not enough while the
    // base is still missing.
    finish(zoomed);
    EXPECT_FALSE(flag(bg, "Ready"));
    EXPECT_EQ(count(ready), 0u);
    EXPECT_FALSE(listens(zoomed, "evt_load_complete")) << "a loader that has reported is no longer heard";
    finish(base);
    EXPECT_TRUE(flag(bg, "Ready"));
    // Two pictures have loaded but only one report is sent, with the last of them.
    EXPECT_EQ(count(ready), 1u);

    call(bg, "UnloadBg");
    EXPECT_FALSE(flag(bg, "Ready")) << "the base picture must load again";
    // Unloading drops the loaders and keeps the entries, so a later load can give the same entries
    // new loaders.
    EXPECT_EQ(get(pictureAt(bg, 0), "BgLoader"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(pictureAt(bg, 1), "BgLoader"), mvmplus::nullObjectAtom);
    EXPECT_EQ(pictureCount(bg), 2u) << "the pictures stay listed for the next load";
}

TEST_F(BackgroundTest, AZoomPictureShowsOverItsAreaAndHidingKeepsTheBaseAndTheIndexAsked)
{
    Atom bg = background("<background type='swf'><imagedata url='base.png'/></background>");
    call(stageNode->toAtom(), "addChild", { bg });
    // The action at index i becomes entry i + 1, because the base picture takes entry 0.
    Atom actions[]
        = { zoom(180, 135, 240, 135, "z1.png"), zoom(0, 0, 480, 270, "z2.png"), zoom(480, 270, 480, 270, "z3.png") };
    for (Atom action : actions)
        call(bg, "AddBg", { action, num(960), num(540) });
    // InitBg is not called in this test. Each entry gets a loader that already counts as loaded,
    // so its picture can be shown at once.
    for (uint32_t i = 0; i < pictureCount(bg); ++i)
        set(pictureAt(bg, i), "BgLoader", loadedLoader());

    call(bg, "ShowBg", { pictureAt(bg, 0) });
    Atom basePicture = shown(pictureAt(bg, 0));
    EXPECT_TRUE(isChild(bg, basePicture));

    call(bg, "FadeInZoomBg", { actions[0] });
    Atom first = shown(pictureAt(bg, 1));
    EXPECT_TRUE(isChild(bg, first));
    EXPECT_EQ(number(first, "x"), 180);
    EXPECT_EQ(number(first, "y"), 135);
    EXPECT_EQ(number(first, "scaleX"), 0.25);
    // The picture is placed and scaled from its entry: 135 / 540 gives 0.25 vertically, as 240 /
    // 960 does horizontally.
    EXPECT_EQ(number(first, "scaleY"), 0.25);
    EXPECT_TRUE(isChild(bg, basePicture)) << "the base picture stays under the zoom pictures";

    call(bg, "FadeInZoomBg", { actions[1] });
    EXPECT_FALSE(isChild(bg, first)) << "one zoom picture at a time";
    // The second zoom covers 480 of 960 pixels, hence 0.5.
    EXPECT_EQ(number(shown(pictureAt(bg, 2)), "scaleX"), 0.5);

    // Every zoom picture back on, then hidden: index 2 kept when asked, the base one always.
    for (uint32_t i = 1; i < 4; ++i)
        call(bg, "addChild", { shown(pictureAt(bg, i)) });
    // The argument is an index into the picture list, so entry 2 is the second zoom picture.
    call(bg, "HideAllZoom", { num(2) });
    EXPECT_FALSE(isChild(bg, shown(pictureAt(bg, 1))));
    EXPECT_TRUE(isChild(bg, shown(pictureAt(bg, 2))));
    EXPECT_FALSE(isChild(bg, shown(pictureAt(bg, 3))));
    // Without an argument no zoom picture is spared, so the one kept by the call before goes too.
    call(bg, "HideAllZoom");
    EXPECT_FALSE(isChild(bg, shown(pictureAt(bg, 2))));
    EXPECT_TRUE(isChild(bg, basePicture));

    call(bg, "FadeInZoomBg", { zoom(1, 2, 3, 4, "unknown.png") });
    EXPECT_TRUE(isChild(bg, basePicture)) << "an area without a picture shows nothing new";
}

TEST_F(BackgroundTest, AFillIsDrawnOnEveryRedrawVectorArtOnceAndAMissingClassLeavesItEmpty)
{
    Atom fill = background("<background type='fill'><fill type='solid'><colors><color rgb='0xff0000' alpha='100'/>"
                           "</colors></fill></background>",
        300, 200);
    Atom drawn = get(fill, "m_spBg");
    call(fill, "Redraw");
    EXPECT_EQ(number(drawn, "width"), 300);
    EXPECT_EQ(number(drawn, "height"), 200);
    // The drawing is wiped and the sprite marked dirty by hand, so a width of 300 afterwards can
    // only come from a second drawing.
    call(get(drawn, "graphics"), "clear");
    spriteFields(fill)->m_bDirty = true;
    call(fill, "Redraw");
    EXPECT_EQ(number(drawn, "width"), 300) << "drawn again";
    Atom bare = background("<background type='fill'/>", 300, 200);
    call(bare, "Redraw");
    EXPECT_EQ(number(get(bare, "m_spBg"), "width"), 0) << "no fill data: nothing drawn, no error";
    EXPECT_TRUE(flag(bare, "Ready"));

    Atom emf = background("<background type='emf'><emfdata linkid='NoSuchClip'/></background>");
    // Called to drop the traces gathered so far, so that the exact comparison below sees only
    // those of the redraw.
    traces();
    call(emf, "Redraw");
    EXPECT_EQ(traces(), (std::vector<std::string> { "WARNING: The background class 'NoSuchClip' does not exist" }));
    // A class that cannot be found still counts as ready, so whoever waits for this background is
    // not held up by it.
    EXPECT_TRUE(flag(emf, "Ready"));
    EXPECT_EQ(get(emf, "m_mcEmf"), mvmplus::nullObjectAtom);
    EXPECT_EQ(number(emf, "numChildren"), 1) << "only the fill sprite";

    Atom vector = background("<background type='vector'><vectordata/></background>");
    call(vector, "Redraw");
    Atom factory = get(vector, "m_oVector");
    // The factory is made even though the vector data is empty. The assertion stops the test
    // before the next line reads from a null object.
    ASSERT_NE(factory, mvmplus::nullObjectAtom);
    EXPECT_TRUE(isChild(vector, get(factory, "DisplaySprite")));
    spriteFields(vector)->m_bDirty = true;
    call(vector, "Redraw");
    EXPECT_EQ(get(vector, "m_oVector"), factory) << "vector art is built once";
    // The fill sprite and the factory's sprite make 2; a second build that added its own sprite
    // would make 3.
    EXPECT_EQ(number(vector, "numChildren"), 2);
}

TEST_F(BackgroundTest, ItsAddressFollowsAnEngineParentOnly)
{
    Atom bg = background("<background type='fill'/>");
    EXPECT_EQ(text(get(bg, "AbsoluteId")), "background");
    // A plain sprite has no address to contribute, so the background's own name stands alone, just
    // as it does without a parent.
    Atom plain = plainSprite();
    call(plain, "addChild", { bg });
    EXPECT_EQ(text(get(bg, "AbsoluteId")), "background");
    Atom base = slideBase("<slide id='s1'/>");
    // Adding the background to a new parent takes it out of the plain sprite, so its address is
    // worked out from the slide base alone.
    call(base, "addChild", { bg });
    EXPECT_EQ(text(get(bg, "AbsoluteId")), text(get(base, "AbsoluteId")) + ".background");
}

} // namespace
} // namespace tapestry::test
