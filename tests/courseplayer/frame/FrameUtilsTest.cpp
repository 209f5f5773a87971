// The frame's utilities (time texts, the device font, copy-making array edits, paths, tinting and
// assets by class name), its event classes and the image control.

#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/frame/Ids/iosEvent.h"
#include "generated/courseplayer/frame/Ids/iosEventButton.h"
#include "generated/courseplayer/frame/Ids/iosEventLayout.h"
#include "generated/courseplayer/frame/Ids/iosEventList.h"
#include "generated/courseplayer/frame/Ids/iosEventNavTree.h"
#include "generated/courseplayer/frame/Ids/iosImage.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/net/LocalURLStreamProvider.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

// Exercises the static members of iosUtils, the five frame event classes and iosImage by calling
// them as script would, through atoms and property names. The utilities keep the font choice, the
// Retina flag and the stage on the class itself, so what one step sets is what the next step
// reads. Tests therefore set that state before reading it, and the fixture's destructor puts it
// back. The picture tests start a load, run frames until the loaded event is journaled and then
// look at the result. The lifetime tests go through the same load and destroy path but hold the
// objects only weakly.
class FrameUtilsTest : public FrameTest {
protected:
    // Runs before the base fixture is torn down, so the script calls made here still have a live
    // player and toplevel.
    ~FrameUtilsTest() override
    {
        set(utils(), "FontSource", mvmplus::nullObjectAtom);
        set(utils(), "m_strFontName", stringAtom(""));
        set(utils(), "Retina", mvmplus::falseAtom);
        // Destroy also drops the stage. It is reached whether or not a test assigned one, and
        // after tests that have already called it.
        call(utils(), "Destroy");
    }
    Atom utils() { return cls(N::iosUtils); }
    // With floor a started second is cut off, without it the second is rounded up: 59999 ms gives
    // 0:59 or 1:00.
    std::string timeText(double ms, bool floor = true)
    {
        return text(call(utils(), "GetTimeString", { num(ms), mvmplus::booleanAtom(floor) }));
    }
    std::string joined(Atom array) { return text(call(array, "join", { stringAtom(",") })); }
    Atom letters(std::initializer_list<const char*> items)
    {
        Atom made = array({});
        for (const char* item : items)
            call(made, "push", { stringAtom(item) });
        return made;
    }
};

TEST_F(FrameUtilsTest, TimeTextsShowMinutesAndTwoDigitSecondsAndHoursWhenThereAreAny)
{
    struct Case {
        double ms;
        bool floor;
        const char* text;
    };
    // 754000 ms is 754 s, that is 12 x 60 + 34. 3723000 ms is 3600 + 2 x 60 + 3 s, and its minutes
    // gain a leading zero because an hour stands before them. Without hours the minutes stay
    // unpadded, as in 0:05.
    const Case cases[] = { { 0, true, "0:00" }, { 59999, true, "0:59" }, { 59999, false, "1:00" },
        { 5000, true, "0:05" }, { 754000, true, "12:34" }, { 600000, true, "10:00" }, { 3723000, true, "1:02:03" },
        { 3600000, true, "1:00:00" } };
    for (const Case& c : cases)
        EXPECT_EQ(timeText(c.ms, c.floor), c.text) << c.ms << (c.floor ? " floor" : " ceiling");
}

TEST_F(FrameUtilsTest, TheDeviceFontIsChosenOnceByPriority)
{
    struct Case {
        std::vector<const char*> installed;
        const char* chosen;
    };
    // The order of the installed fonts does not matter: Arial comes first in the first case and
    // Helvetica still wins, while Arial beats a Verdana listed before it. Names match without
    // regard to case, and the answer is in the utilities' own spelling, not the installed one.
    // With no known font the answer is _sans.
    const Case cases[] = { { { "Arial", "Helvetica" }, "Helvetica" }, { { "Verdana", "Arial" }, "Arial" },
        { { "Courier", "Times" }, "_sans" }, { { "HELVETICA NEUE", "Arial" }, "Helvetica Neue" },
        { { "Verdana" }, "Verdana" }, { {}, "_sans" } };
    for (const Case& c : cases) {
        // Each case needs a new source list and a reset m_strFontName. With the list alone the
        // second case would still answer Helvetica, kept from the first.
        Atom fonts = array({});
        for (const char* name : c.installed)
            call(fonts, "push", { stringAtom(name) });
        set(utils(), "FontSource", fonts);
        set(utils(), "m_strFontName", stringAtom(""));
        EXPECT_EQ(text(get(utils(), "FontName")), c.chosen);
    }
    set(utils(), "FontSource", letters({ "Helvetica" }));
    // The last case had no fonts and left _sans behind. The source now offers Helvetica, but
    // m_strFontName was not reset, so the getter never looks at it.
    EXPECT_EQ(text(get(utils(), "FontName")), "_sans") << "the choice is kept once made";
}

TEST_F(FrameUtilsTest, ArrayEditsMakeCopiesAndPathsKeepTheirFolder)
{
    // One array serves all the removals and insertions below, so an edit made in place would also
    // spoil the cases after it.
    Atom abc = letters({ "a", "b", "c" });
    struct Removal {
        double index;
        const char* left;
    };
    // Index 3 is one past the end and removes nothing.
    for (const Removal& r :
        { Removal { 0, "b,c" }, Removal { 1, "a,c" }, Removal { 2, "a,b" }, Removal { 3, "a,b,c" } })
        EXPECT_EQ(joined(call(utils(), "RemoveArrayItem", { abc, num(r.index) })), r.left) << r.index;
    // Removing the only item gives an empty array, not null.
    EXPECT_EQ(number(call(utils(), "RemoveArrayItem", { letters({ "a" }), num(0) }), "length"), 0);
    struct Insertion {
        double index;
        const char* made;
    };
    // An index equal to the length appends, and one beyond it (9 for three items) is treated the
    // same, leaving no holes.
    for (const Insertion& i : { Insertion { 0, "x,a,b,c" }, Insertion { 1, "a,x,b,c" }, Insertion { 3, "a,b,c,x" },
             Insertion { 9, "a,b,c,x" } })
        EXPECT_EQ(joined(call(utils(), "InsertArrayItem", { abc, stringAtom("x"), num(i.index) })), i.made) << i.index;
    EXPECT_EQ(joined(call(utils(), "InsertArrayItem", { array({}), stringAtom("x"), num(0) })), "x");
    EXPECT_EQ(joined(abc), "a,b,c") << "the input is never changed";

    struct Path {
        const char* path;
        const char* folder;
    };
    // The folder runs up to and including the last separator of either kind. The second path ends
    // its folder at a backslash and the third at a slash, so looking for one kind first would cut
    // one of them short.
    for (const Path& p : { Path { "a/b/c.png", "a/b/" }, Path { "c:\\x/y\\z.png", "c:\\x/y\\" },
             Path { "c:/x\\y/z.png", "c:/x\\y/" }, Path { "name.png", "" } })
        EXPECT_EQ(text(call(utils(), "GetPath", { stringAtom(p.path) })), p.folder) << p.path;
    // An unknown class name is answered with null and does not throw.
    EXPECT_TRUE(mvmplus::atomIsNull(call(utils(), "CreateAsset", { stringAtom("no.such::Asset") })));
    EXPECT_FALSE(flag(utils(), "MouseDown"));
}

// The press flag follows the stage it was handed: down on the stage's press, up on its release, and
// deaf to both once the utilities are destroyed.
TEST_F(FrameUtilsTest, ThePressFlagFollowsTheStageUntilDestroyed)
{
    // Declared before the display list that is given its address, so it is destroyed after it.
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = StageObject::create(toplevel, &displayList);
    Atom stage = stageNode->toAtom();
    // Sends any mouse event type straight to the stage, the release as well as the press.
    auto press = [&](const char* type) {
        call(stage, "dispatchEvent", { construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type) }) });
    };
    auto listensOn = [&](const char* type) {
        return mvmplus::atomToBoolean(call(stage, "hasEventListener", { stringAtom(type) }));
    };

    press("mouseDown");
    EXPECT_FALSE(flag(utils(), "MouseDown")) << "no stage assigned yet";
    set(utils(), "StageRef", stage);
    EXPECT_EQ(get(utils(), "StageRef"), stage);
    EXPECT_TRUE(listensOn("mouseDown"));
    EXPECT_FALSE(listensOn("mouseUp")) << "the release is waited for only while pressed";
    set(utils(), "StageRef", stage);
    // The same stage was handed over a second time just before. The flag still goes down with one
    // press and up with one release.
    press("mouseDown");
    EXPECT_TRUE(flag(utils(), "MouseDown"));
    EXPECT_TRUE(listensOn("mouseUp"));
    press("mouseUp");
    EXPECT_FALSE(flag(utils(), "MouseDown"));
    EXPECT_FALSE(listensOn("mouseUp"));

    // Has to come before the test ends: the display list behind the stage is a local and is gone
    // by the time the fixture's destructor calls Destroy again.
    call(utils(), "Destroy");
    EXPECT_TRUE(mvmplus::atomIsNull(get(utils(), "StageRef")));
    EXPECT_FALSE(listensOn("mouseDown"));
    press("mouseDown");
    EXPECT_FALSE(flag(utils(), "MouseDown")) << "after Destroy presses change nothing";
    // A repeated call finds no stage and must do no harm.
    call(utils(), "Destroy");
}

TEST_F(FrameUtilsTest, EventsCopyTheirPayloadAndNameThemselvesByTheirLabels)
{
    struct Case {
        uint32_t number;
        const char* type;
        const char* label;
    };
    // The label is not always the class name: iosEventButton prints iosButtonEvent and
    // iosEventNavTree prints iosNavTreeEvent. The type ios_contol_layout_changed is spelled this
    // way in the class constant too, and listeners match it letter by letter.
    const Case cases[]
        = { { N::iosEvent, "ios_evt_loaded", "iosEvent" }, { N::iosEventButton, "ios_btn_clicked", "iosButtonEvent" },
              { N::iosEventLayout, "ios_contol_layout_changed", "iosEventLayout" },
              { N::iosEventNavTree, "node_clicked", "iosNavTreeEvent" },
              { N::iosEventList, "ios_list_item_clicked", "iosEventList" } };
    for (const Case& c : cases) {
        Atom event = makeCourse(c.number, { stringAtom(c.type), mvmplus::trueAtom });
        // Only type and bubbles are passed, so cancelable shows its default. Phase 2 is the
        // at-target phase, which an event reports before it is dispatched.
        EXPECT_EQ(text(call(event, "toString")),
            std::string("[") + c.label + " type=\"" + c.type + "\" bubbles=true cancelable=false eventPhase=2]");
        Atom copy = call(event, "clone");
        // The copy must be of the same class: a plain Event from the inherited clone would lose
        // the fields the subclass adds.
        EXPECT_TRUE(courseClass(c.number)->isInstance(copy));
        EXPECT_EQ(text(get(copy, "type")), c.type);
        EXPECT_TRUE(flag(copy, "bubbles"));
    }
    Atom node = makeCourse(N::iosEventNavTree, { stringAtom("node_clicked") });
    set(node, "NotifyFrame", mvmplus::trueAtom);
    // A field that was set is carried over, and TreeNode, which was not, stays null in the copy.
    Atom copy = call(node, "clone");
    EXPECT_TRUE(mvmplus::atomIsNull(get(copy, "TreeNode")));
    EXPECT_TRUE(flag(copy, "NotifyFrame"));
    EXPECT_EQ(text(get(cls(N::iosEventLayout), "EVENT_CONTROL_LAYOUT_CHANGED")), "ios_contol_layout_changed");
}

TEST_F(FrameUtilsTest, AMissingPictureStillEndsWithOneLoadedEvent)
{
    // Pictures load into the application's domain, from code that runs with its own context.
    mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 11));
    Atom image = makeCourse(N::iosImage, { stringAtom("no_such_picture.png") });
    call(image, "Destroy"); // before a load: nothing
    Atom loaded = journalOn(image, "ios_evt_loaded");
    call(image, "LoadImage");
    // The loader exists as soon as LoadImage returns, before any frame has run, so its identity
    // shows whether the second call replaced it.
    Atom first = get(image, "ImageLoader");
    call(image, "LoadImage");
    EXPECT_EQ(get(image, "ImageLoader"), first) << "a second call while loading starts no second load";
    EXPECT_EQ(text(get(image, "m_strPath")), "assets/standard/no_such_picture.png");
    run([&] { return count(loaded) > 0; });
    // The wait above ends at the first event. These further runs give a second one time to arrive
    // before the exact count is checked.
    for (int i = 0; i < 3; ++i)
        run([] { return true; });
    EXPECT_EQ(count(loaded), 1u);
    EXPECT_TRUE(trace.has("Error Loading image no_such_picture.png"));
    EXPECT_EQ(number(image, "numChildren"), 0) << "nothing is shown";
}

TEST_F(FrameUtilsTest, TheRetinaFlagLoadsTheDoubleResolutionPictureAtHalfScale)
{
    mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 11));
    // The application folder holds the course player's own pictures.
    std::string previous = player.platformServices().applicationFolder;
    // The setting belongs to the whole player, so the previous folder is put back after the loop.
    player.platformServices().applicationFolder = TAPESTRY_COURSE_PLAYER_APP;
    for (bool retina : { false, true }) {
        SCOPED_TRACE(retina ? "retina" : "standard");
        set(utils(), "Retina", mvmplus::booleanAtom(retina));
        Atom image = makeCourse(N::iosImage, { stringAtom("download_progress.png") });
        Atom loaded = journalOn(image, "ios_evt_loaded");
        call(image, "LoadImage");
        EXPECT_EQ(text(get(image, "m_strPath")),
            std::string(retina ? "assets/retina/" : "assets/standard/") + "download_progress.png");
        run([&] { return count(loaded) > 0; });
        ASSERT_EQ(count(loaded), 1u);
        Atom loader = get(image, "ImageLoader");
        // The retina picture has twice the pixels in each direction, so half scale brings it to
        // the size of the standard one, about 120 wide.
        EXPECT_EQ(number(loader, "scaleX"), retina ? 0.5 : 1);
        EXPECT_EQ(number(loader, "scaleY"), retina ? 0.5 : 1);
        EXPECT_EQ(get(image, "numChildren"), mvmplus::intAtom(core.get(), 1)) << "the picture is shown";
        EXPECT_NEAR(number(image, "width"), 120, 0.5) << "both variants take the same size on screen";
    }
    player.platformServices().applicationFolder = previous;
}

// Images made, loaded and destroyed with nothing of the test holding them: each image and its
// Loader must be collected (the frame makes and destroys images for its bars and background).
class ImageLifetimeTest : public FrameUtilsTest {
protected:
    struct Weak {
        tbgc::GCWeakRef* image;
        tbgc::GCWeakRef* loader;
    };
    // A new image of the picture, loading, in a frame of its own; its weak references are rooted
    // (they are collected objects that only the stack would hold).
    __attribute__((noinline)) Weak startUnheldImage(const char* picture, size_t slot)
    {
        // The atoms for the image and its loader live only in this call's frame. The function is
        // kept from being inlined so that they do not end up in the test's own frame.
        mvmplus::ClassClosure* c = courseClass(N::iosImage);
        StackArguments stacked(c->toAtom(), { stringAtom(picture) });
        Atom image = c->construct(stacked.argc(), stacked.argv());
        call(image, "LoadImage");
        Weak made { core->gc()->getWeakRef(mvmplus::atomObject(image)),
            core->gc()->getWeakRef(mvmplus::atomObject(get(image, "ImageLoader"))) };
        // Each image takes two neighbouring slots, itself and its loader, so callers must step the
        // slot by two.
        f.rooted[slot] = made.image;
        f.rooted[slot + 1] = made.loader;
        return made;
    }
    // Runs frames until the image has loaded, then destroys it (as its owner does).
    __attribute__((noinline)) void destroyOnceLoaded(tbgc::GCWeakRef* image)
    {
        // The object is looked up through the weak reference at each use, so no strong pointer
        // stays in this frame while frames run.
        auto atomOf = [&] { return static_cast<mvmplus::BaseObject*>(image->get())->toAtom(); };
        // The wait also ends if the image is collected, since atomOf would otherwise follow a null
        // pointer.
        run([&] { return !image->get() || flag(atomOf(), "m_bLoaded"); });
        ASSERT_NE(image->get(), nullptr) << "nothing but the load keeps it while it loads";
        call(atomOf(), "Destroy");
    }
    __attribute__((noinline)) void collectWithoutStack()
    {
        // Passing false leaves the stack out, so stale pointers in old frames keep nothing alive.
        // Whatever is still needed has to be rooted elsewhere.
        core->gc()->collect(false);
        core->gc()->collect(false);
    }
};

TEST_F(ImageLifetimeTest, DestroyedImagesAndTheirLoadersAreCollected)
{
    // The context is a rooted one, unlike in the picture tests above, because the collection at
    // the end does not look at the stack.
    mvmplus::MethodFrame running(core.get(), rootedCodeContext(11));
    std::string previous = player.platformServices().applicationFolder;
    player.platformServices().applicationFolder = TAPESTRY_COURSE_PLAYER_APP;
    // A picture that loads and one that is missing, three of each.
    std::vector<Weak> made;
    for (int i = 0; i < 6; ++i) {
        // Even turns load the real picture and odd ones the missing one. The slots run from 20 to
        // 31 in pairs: turn 2 uses 24 and 25.
        made.push_back(startUnheldImage(i % 2 ? "no_such_picture.png" : "download_progress.png", 20 + 2 * i));
        destroyOnceLoaded(made.back().image);
    }
    player.platformServices().applicationFolder = previous;
    for (int i = 0; i < 3; ++i)
        run([] { return true; });
    // The frame phase of a player tick: the script host lets go of the nodes it queued.
    core->executeQueuedActions();
    collectWithoutStack();
    // A weak reference answers null once its object is gone. A failure names the turn, and an odd
    // number points to the missing picture.
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].image->get(), nullptr) << "image " << i;
        EXPECT_EQ(made[i].loader->get(), nullptr) << "loader " << i;
    }
}

} // namespace
} // namespace tapestry::test
