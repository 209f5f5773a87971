// The embedded movie: one loader however often it is shown, the movie scaled to the object (a movie
// without a size at its own), held back while an entrance runs and shown when it completes, and
// its loader dropped when it is hidden.

#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/model/Ids/qdObjSwf.h"
#include "generated/courseplayer/objects/Ids/qxSwfObj.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Sets up a slide base, a current security context and the LoadManager static before each test
// body, so that movie() can build the object under test straight away. The tests drive that object
// by method name and read its fields back: m_ldrSwf for the loader and m_bSwfVisible for the
// showing state.
class SwfObjTest : public SlideTest {
protected:
    SwfObjTest()
    {
        base = slideBase("<slide id='s1' width='720' height='540'/>");
        remoteOrigin.kind = 5;
        remoteOrigin.isApplication = true;
        remoteOrigin.url.set("app:/");
        // The context receives the address of remoteOrigin, so the origin is filled in first. It
        // is made current before the load manager is constructed.
        remoteContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 10, 1, false, &remoteOrigin, &remoteOrigin);
        player.securityContexts().setCurrent(remoteContext.get());
        setStatic("LoadManager",
            makeCourse(N::qxLoadManager,
                { plainSprite(), stringAtom("P-1"), stringAtom("http://127.0.0.1:9/c/"), mvmplus::falseAtom,
                    mvmplus::nullObjectAtom }));
    }
    Atom movie(const std::string& size)
    {
        // The size goes on swfdata, as the movie's own size, while the object stays 200 x 300. The
        // scale under test is the ratio of the two.
        Atom record = data(N::qdObjSwf,
            "<swf id='m' xscale='100' yscale='100' alpha='100' width='200' height='300'><data><swfdata url='m.swf' "
                + size + "/></data></swf>");
        return makeCourse(N::qxSwfObj, { handler, base, record, base });
    }
    Atom base = mvmplus::nullObjectAtom;
};

TEST_F(SwfObjTest, OneLoaderPerShowingAndHidingDropsIt)
{
    Atom o = movie("width='400' height='300'");
    EXPECT_EQ(number(o, "m_nSwfWidth"), 400);
    EXPECT_EQ(text(get(o, "m_strFileName")), "m.swf");
    call(o, "ShowSwf");
    Atom loader = get(o, "m_ldrSwf");
    ASSERT_NE(loader, mvmplus::nullObjectAtom);
    call(o, "ShowSwf");
    EXPECT_EQ(get(o, "m_ldrSwf"), loader) << "shown twice: one loader";
    Atom shown = get(loader, "LoaderObj");
    // With a 400 x 300 movie in the 200 x 300 object the scales are 200 / 400 = 0.5 across and 300
    // / 300 = 1 down. They can be read only when the loader already has a LoaderObj.
    if (shown != mvmplus::nullObjectAtom) {
        EXPECT_EQ(number(shown, "scaleX"), 0.5);
        EXPECT_EQ(number(shown, "scaleY"), 1);
    }
    set(loader, "m_bLoading", mvmplus::trueAtom);
    // m_bLoading was set by hand just above, so this hide meets a loader that reports a load in
    // progress.
    call(o, "HideSwf");
    EXPECT_FALSE(flag(o, "m_bSwfVisible"));
    EXPECT_EQ(get(o, "m_ldrSwf"), mvmplus::nullObjectAtom) << "the loader is destroyed";
    call(o, "HideSwf");
    EXPECT_EQ(get(o, "m_ldrSwf"), mvmplus::nullObjectAtom) << "hiding a hidden movie does nothing";
}

TEST_F(SwfObjTest, AnEntranceShowsTheMovieWhenItCompletesAndAnExitHidesIt)
{
    // A size of 0 x 0 gives no ratio to divide by, so the scale expected further down is 1 and not
    // 200 / 0.
    Atom o = movie("width='0' height='0'");
    Atom animation = get(o, "m_animateAction");
    ASSERT_NE(animation, mvmplus::nullObjectAtom);
    set(animation, "TransitionIn", mvmplus::trueAtom);
    // TransitionIn decides what the start event means: true holds the movie back as an entrance,
    // false hides it as an exit.
    call(o, "AnimationStart", { event("qx_animate_start") });
    EXPECT_FALSE(flag(o, "m_bSwfVisible")) << "entering";
    // ShowSwf is not called in this test; the completion event alone brings the movie up and
    // creates the loader read below.
    call(o, "AnimationComplete", { event("qx_animate_complete") });
    EXPECT_TRUE(flag(o, "m_bSwfVisible"));
    Atom shown = get(get(o, "m_ldrSwf"), "LoaderObj");
    if (shown != mvmplus::nullObjectAtom) {
        EXPECT_EQ(number(shown, "scaleX"), 1) << "a movie without a size shows at its own";
    }
    set(get(o, "m_ldrSwf"), "m_bLoading", mvmplus::trueAtom);
    set(animation, "TransitionIn", mvmplus::falseAtom);
    // The same event as before, now with TransitionIn false and a loader marked as loading, must
    // both hide the movie and drop its loader.
    call(o, "AnimationStart", { event("qx_animate_start") });
    EXPECT_FALSE(flag(o, "m_bSwfVisible")) << "an exit hides the movie";
    EXPECT_EQ(get(o, "m_ldrSwf"), mvmplus::nullObjectAtom);
}

} // namespace
} // namespace tapestry::test
