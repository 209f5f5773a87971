// StageWebView as script sees it, over the phone's platform web view and the record-only system view.

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/FocusEvent.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/StageWebView.h"
#include "generated/vm/ErrorIds.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/PlatformWebViewIOS.h"
#include "platform/ios/view/StageViewWebHost.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/api/natives/StageWebViewObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/stage/FrameClock.h"
#include "runtime/stage/RootMovieFile.h"
#include "runtime/stage/Stage.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/stage/StageTestSupport.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/SampleMovie.h"

#include <memory>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;

// A stage view that takes every web view and places stage pixels as device pixels.
class FlatStage final : public WebViewStageHost {
public:
    bool hasStageView() override { return true; }
    WebViewPort toDevicePixels(const WebViewPort& port) override
    {
        // Each edge is multiplied on its own, so with scale 2 a port spanning 0 to 100 becomes 0
        // to 200. The scale is read on every call, which lets a test change it and then ask for a
        // new layout.
        return { port.xmin * scale, port.xmax * scale, port.ymin * scale, port.ymax * scale };
    }
    bool fullScreenSource(WebViewPort&) override { return false; }
    bool isFullScreen() override { return false; }
    // At a screen scale of 1 the page frames these tests read equal the device pixels worked out
    // above.
    double screenScale() override { return 1; }
    WebViewFrame bounds() override { return { 0, 0, 320, 480 }; }
    // The list holds plain pointers and owns nothing, so a view has to be removed before it is
    // destroyed.
    void addWebView(HostWebView* view) override { views.push_back(view); }
    void removeWebView(HostWebView* view) override { std::erase(views, view); }
    void scrollRectIntoView(const WebViewFrame&, const WebViewFrame&) override { }
    void setStageWebViewScrolled(bool) override { }

    std::vector<HostWebView*> views;
    int32_t scale = 1;
};

// The stage view outlives the player core: web views still attached when the core's objects are
// destroyed leave it then.
struct FlatStageHolder {
    // Held in a struct of its own so that it can be a base class: bases are destroyed after the
    // members of the derived class, and in reverse order of listing.
    FlatStage stage;
};

// The holder must stay listed before PlayerCoreTest. That order builds the flat stage first and
// destroys it last, so views removed during the core's teardown still find it.
class StageWebViewScript : public FlatStageHolder, public test::PlayerCoreTest {
protected:
    StageWebViewScript()
    {
        // Called when script constructs a StageWebView. Recording the platform view here lets a
        // test act as the system side of the page, and the size of the list shows whether a
        // construction got this far.
        player.webViews = [this](CoreWebViewClient* client, bool) -> PlatformWebView* {
            made.push_back(PlatformWebViewIOS::create(client, &stage));
            return made.back();
        };
        // Web views are for the application's own code.
        makeRemoteContext();
        // Both fields describe the application's own code. A test may change them in place later
        // to see a construction refused.
        remoteOrigin.kind = kSandboxApplication;
        remoteOrigin.isApplication = true;
    }
    // Runs before the base fixture is torn down, so the player is not left with a current context
    // whose owner is going away.
    ~StageWebViewScript() override { player.securityContexts().setCurrent(nullptr); }

    Atom newWebView() { return hold(construct(mvmplus::api::ClassNumber::StageWebView)); }
    // This is the page of the web view made last. A view must have been made and must not have
    // ended yet, since the list keeps its pointer either way.
    HostWebView& page() { return made.back()->webView(); }
    Atom rectangle(double x, double y, double width, double height)
    {
        // The sides are passed as numbers, not integers, so fractions such as 0.5 reach the view
        // port's rounding intact.
        return hold(construct(mvmplus::api::ClassNumber::Rectangle,
            { mvmplus::numberAtom(core.get(), x), mvmplus::numberAtom(core.get(), y),
                mvmplus::numberAtom(core.get(), width), mvmplus::numberAtom(core.get(), height) }));
    }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    // The ArgumentError id a call raises (-1: none, -2: another error class).
    int32_t argumentErrorOf(const std::function<void()>& call)
    {
        // The three kinds of result stay distinct: a call that raises nothing gives -1, an
        // ArgumentError gives its own id, and a SecurityError, say, gives -2, so it cannot pass
        // for an expected id.
        mvmplus::Exception* thrown = thrownBy(call);
        if (!thrown)
            return -1;
        return isBuiltinError(thrown, mvmplus::kClassArgumentError) ? errorIdOf(thrown) : -2;
    }
    // Listens for the type, recording "type" or what describe makes of the event.
    void listen(Atom web, const char* type, std::function<std::string(Atom)> describe = {})
    {
        // The name is copied because the listener runs later, when the caller's pointer may no
        // longer be valid.
        std::string name = type;
        Atom listener = nativeFunction([this, name, describe](int32_t argc, Atom* argv) {
            // Slot 0 of argv is the receiver and is not counted in argc, so the event is argv[1]
            // once argc is at least 1.
            events.push_back(describe && argc >= 1 ? describe(argv[1]) : name);
            return mvmplus::undefinedAtom;
        });
        addListener(web, type, listener);
    }
    void addListener(Atom web, const char* type, Atom listener)
    {
        StageWebViewObject::fromAtom(web)->addEventListener(
            core->internStringLatin1(type), mvmplus::atomObject(listener), false, 0, false);
    }

    // In order of creation and never trimmed. The pointers do not own the views, so an entry must
    // not be used once its view has ended.
    std::vector<PlatformWebViewIOS*> made;
    std::vector<std::string> events;
};

TEST_F(StageWebViewScript, ConstructionNeedsTheApplicationsPrivilegeAndAPlayerWithWebViews)
{
    EXPECT_TRUE(mvmplus::atomToBoolean(
        get(toplevel->apiClass(mvmplus::api::ClassNumber::StageWebView)->toAtom(), "isSupported")));
    Atom web = newWebView();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(mvmplus::atomIsNull(get(web, "viewPort")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(web, "stage")));

    // The origin is changed after one construction has succeeded, so the privilege is the only
    // thing that differs for the second.
    remoteOrigin.kind = 2;
    remoteOrigin.isApplication = false;
    mvmplus::Exception* refused = thrownBy([&] { construct(mvmplus::api::ClassNumber::StageWebView); });
    EXPECT_TRUE(isBuiltinError(refused, mvmplus::kClassSecurityError)) << messageOf(refused);
    // The count is still 1: the refusal comes before the player is asked for a platform view.
    EXPECT_EQ(made.size(), 1u);

    // Without a platform view every native but the two exempt ones raises 2004.
    remoteOrigin.kind = kSandboxApplication;
    // The privilege is given back so that the missing factory is the only thing left to cause an
    // error.
    remoteOrigin.isApplication = true;
    player.webViews = nullptr;
    // The construction itself still succeeds without a factory. Only the later calls on the object
    // raise.
    Atom none = newWebView();
    EXPECT_EQ(argumentErrorOf([&] { callMethod(none, "stop"); }), mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(argumentErrorOf([&] { get(none, "location"); }), mvmplus::kErrorInvalidParameter);
    // A null argument is named before the view is asked for.
    EXPECT_EQ(argumentErrorOf([&] { callMethod(none, "loadURL", { mvmplus::nullStringAtom }); }),
        mvmplus::kErrorNullParameter);
}

TEST_F(StageWebViewScript, ViewPortsAreRoundedHalfToEvenAndRangeChecked)
{
    Atom web = newWebView();
    set(web, "viewPort", rectangle(0.5, 1.5, 8191.6, 10));
    // Halves go to the even neighbour: 0.5 becomes 0 and 1.5 becomes 2, while 8191.6 simply rounds
    // up to 8192.
    Atom port = get(web, "viewPort");
    EXPECT_EQ(number(port, "x"), 0);
    EXPECT_EQ(number(port, "y"), 2);
    EXPECT_EQ(number(port, "width"), 8192);
    EXPECT_EQ(number(port, "height"), 10);
    // A height given as exactly 8192 is out of range, although the width of 8191.6 above was
    // accepted and reads back as 8192. A negative width raises a different id.
    EXPECT_EQ(
        argumentErrorOf([&] { set(web, "viewPort", rectangle(0, 0, 10, 8192)); }), mvmplus::kErrorIndexOutOfBounds);
    EXPECT_EQ(argumentErrorOf([&] { set(web, "viewPort", rectangle(0, 0, -2, 10)); }), mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(number(get(web, "viewPort"), "width"), 8192) << "a refused rectangle changes nothing";
    set(web, "viewPort", mvmplus::nullObjectAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(web, "viewPort")));
}

TEST_F(StageWebViewScript, DisposeRefusesAtOnceAndEndsTheViewOnTheNextTimer)
{
    Atom web = newWebView();
    // The first call succeeds. From here on script gets the same error as for an object that has
    // no platform view, even though the view still exists.
    callMethod(web, "dispose");
    EXPECT_EQ(argumentErrorOf([&] { callMethod(web, "stop"); }), mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(argumentErrorOf([&] { callMethod(web, "dispose"); }), mvmplus::kErrorInvalidParameter);
    auto* object = StageWebViewObject::fromAtom(web);
    ASSERT_NE(object->platformView(), nullptr) << "the view goes only when the timer fires";
    ASSERT_EQ(player.intervals()->size(), 1u);
    // Timer ids start at 1 here, and dispose has made the only timer, as the size check has just
    // shown.
    ScriptTimer* timer = player.intervals()->find(1);
    EXPECT_EQ(timer->interval(), 0);
    // Fired by hand, since no frame loop runs in this test. The timer is done after one firing and
    // takes both the platform view and the sprite with it.
    timer->fire();
    EXPECT_TRUE(timer->isDone());
    EXPECT_EQ(object->platformView(), nullptr);
    EXPECT_EQ(object->impl(), nullptr);
    EXPECT_EQ(argumentErrorOf([&] { callMethod(web, "reload"); }), mvmplus::kErrorInvalidParameter);
}

TEST_F(StageWebViewScript, PageEventsReachScriptInThePlatformViewsOrder)
{
    Atom web = newWebView();
    listen(web, "error", [this](Atom event) {
        return "error " + std::to_string(static_cast<int>(number(event, "errorID"))) + " " + text(get(event, "text"));
    });
    listen(web, "locationChanging");
    listen(web, "locationChange", [this](Atom event) { return "locationChange " + text(get(event, "location")); });
    listen(web, "complete");
    callMethod(web, "loadURL", { stringAtom("tel:123") });
    // Comparing the whole list also shows that the refused address raises neither locationChanging
    // nor complete, and that the error arrives during the call itself.
    EXPECT_EQ(events, std::vector<std::string> { "error 3229 The protocol is not supported.: tel:123" });

    events.clear();
    callMethod(web, "loadURL", { stringAtom("http://a.example/page#top") });
    // Three starts stand for a page that loads in several parts. Only one locationChange comes of
    // them, and the same number of finishes is needed below.
    for (int i = 0; i < 3; ++i)
        page().pageStarted();
    EXPECT_EQ(events, std::vector<std::string> { "locationChange http://a.example/page#top" });
    page().pageFinished();
    page().pageFinished();
    // Two finishes against three starts leave one load open, so complete is still held back. The
    // third finish brings the balance to zero and raises it.
    EXPECT_EQ(events.size(), 1u);
    page().pageFinished();
    EXPECT_EQ(events, (std::vector<std::string> { "locationChange http://a.example/page#top", "complete" }));
    EXPECT_EQ(text(get(web, "location")), "http://a.example/page#top");

    // A link to the same document asks nothing; one elsewhere asks script first.
    events.clear();
    // Only the fragment differs, #part against #top, so the link is allowed without an event.
    EXPECT_TRUE(page().followLink("http://a.example/page#part"));
    EXPECT_TRUE(events.empty());
    // Script is asked but no listener prevents the default, so the link is followed.
    EXPECT_TRUE(page().followLink("http://b.example/"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], "locationChanging");
}

TEST_F(StageWebViewScript, APreventedLocationChangeKeepsThePage)
{
    Atom web = newWebView();
    Atom listener = nativeFunction([this](int32_t, Atom* argv) {
        events.push_back(text(get(argv[1], "location")));
        // Preventing the default is what makes followLink return false below.
        EventObject::fromAtom(argv[1])->preventDefault();
        return mvmplus::undefinedAtom;
    });
    addListener(web, "locationChanging", listener);
    callMethod(web, "loadURL", { stringAtom("http://a.example/page") });
    page().pageStarted();
    page().pageFinished();
    EXPECT_FALSE(page().followLink("http://b.example/next"));
    // One entry only: the load started by script did not raise locationChanging, and the event
    // carries the link's target rather than the current page's address.
    EXPECT_EQ(events, std::vector<std::string> { "http://b.example/next" });
    EXPECT_EQ(text(get(web, "location")), "http://a.example/page");
    EXPECT_EQ(made.back()->controller().lastRequestedURL(), "");
}

TEST_F(StageWebViewScript, AStringPageIsItsOwnLocationAndNullArgumentsAreRefused)
{
    Atom web = newWebView();
    callMethod(web, "loadString", { stringAtom("<p>hi</p>") });
    page().pageStarted();
    page().pageFinished();
    EXPECT_EQ(text(get(web, "location")), "<p>hi</p>");
    EXPECT_EQ(argumentErrorOf([&] { callMethod(web, "loadString", { mvmplus::nullStringAtom }); }),
        mvmplus::kErrorNullParameter);
    // The second argument may be left out, as in the first call of this test, but an explicit null
    // is refused even when the first argument is good.
    EXPECT_EQ(argumentErrorOf([&] {
        callMethod(web, "loadString", { stringAtom("x"), mvmplus::nullStringAtom });
    }),
        mvmplus::kErrorNullParameter);
    // Focus requests off the stage return before the direction is looked at.
    EXPECT_EQ(argumentErrorOf([&] { callMethod(web, "assignFocus", { stringAtom("left") }); }), -1);
}

// A worker's player has no web views.
class StageWebViewInWorker : public test::PlayerCoreTest {
protected:
    // Derives from PlayerCoreTest directly, so the web view factory of StageWebViewScript is not
    // installed.
    StageWebViewInWorker()
        : PlayerCoreTest(false, true)
    {
    }
};

TEST_F(StageWebViewInWorker, IsNotSupported)
{
    Atom cls = toplevel->apiClass(mvmplus::api::ClassNumber::StageWebView)->toAtom();
    EXPECT_FALSE(mvmplus::atomToBoolean(get(cls, "isSupported")));
}

// A web view on a stage: its sprite, focus requests, captures and the device keys of its bridge.
class StageWebViewOnStage : public StageWebViewScript {
protected:
    StageWebViewOnStage() { stageObject = StageObject::create(toplevel, &displayList); }
    Atom keyEvent(const char* type, uint32_t keyCode)
    {
        // The two true values make the event bubbling and cancelable. Without the second,
        // preventDefault would have no effect and the bridge test could not observe it.
        return hold(construct(mvmplus::api::ClassNumber::KeyboardEvent,
            { stringAtom(type), mvmplus::trueAtom, mvmplus::trueAtom, mvmplus::integerAtom(0),
                mvmplus::integerAtom(static_cast<int32_t>(keyCode)) }));
    }

    testing::TestRasterHost rasterHost;
    // Must follow the raster host, whose address it takes: members are built in this order and
    // destroyed in reverse.
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageObject = nullptr;
};

TEST_F(StageWebViewOnStage, AttachingPutsTheSpriteOnTheStageAndTheViewOverIt)
{
    Atom web = newWebView();
    // The sprite exists from construction on, before the object is given a stage.
    StageWebViewImplObject* sprite = StageWebViewObject::fromAtom(web)->impl();
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->hasFlag(StageWebViewImplObject::kNativeViewHolder));
    set(web, "stage", stageObject->toAtom());
    EXPECT_EQ(get(web, "stage"), stageObject->toAtom());
    EXPECT_EQ(stageObject->numChildren(), 1);
    EXPECT_EQ(sprite->owner(), StageWebViewObject::fromAtom(web));
    // Attaching registers in two places: the sprite becomes a child of the stage, and the native
    // view is added to the host.
    EXPECT_EQ(stage.views, std::vector<HostWebView*> { &page() });

    // Focus requests on an attached view with a view port check the direction.
    EXPECT_EQ(argumentErrorOf([&] { callMethod(web, "assignFocus", { stringAtom("left") }); }), -1)
        << "an empty view port skips the check";
    set(web, "viewPort", rectangle(0, 0, 100, 51));
    EXPECT_EQ(argumentErrorOf([&] { callMethod(web, "assignFocus", { stringAtom("left") }); }),
        mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(argumentErrorOf([&] { callMethod(web, "assignFocus", { stringAtom("top") }); }), -1);

    // The bitmap is 100 by 50 and the view port 100 by 51, so one row too many is enough for a
    // refusal. With the port set to 100 by 50 the same call passes.
    Atom bitmap = hold(
        construct(mvmplus::api::ClassNumber::BitmapData, { mvmplus::integerAtom(100), mvmplus::integerAtom(50) }));
    EXPECT_EQ(argumentErrorOf([&] { callMethod(web, "drawViewPortToBitmapData", { bitmap }); }),
        mvmplus::kErrorInvalidParameter);
    set(web, "viewPort", rectangle(0, 0, 100, 50));
    EXPECT_EQ(argumentErrorOf([&] { callMethod(web, "drawViewPortToBitmapData", { bitmap }); }), -1);
    EXPECT_EQ(argumentErrorOf([&] { callMethod(web, "drawViewPortToBitmapData", { mvmplus::nullObjectAtom }); }),
        mvmplus::kErrorNullParameter);

    // The stage's relayout re-places the view through its sprite.
    EXPECT_EQ(page().frame.width, 100);
    // Changing the scale moves nothing by itself. The frame stays 100 wide until the viewports are
    // updated, and then becomes 100 * 2 = 200.
    stage.scale = 2;
    updateNativeViewports(stageObject);
    EXPECT_EQ(page().frame.width, 200);

    set(web, "stage", mvmplus::nullObjectAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(web, "stage")));
    EXPECT_EQ(stageObject->numChildren(), 0);
    // The sprite outlives its stay on the stage, but its link back to the script object is
    // cleared.
    EXPECT_EQ(sprite->owner(), nullptr);
    EXPECT_TRUE(stage.views.empty());
}

TEST_F(StageWebViewOnStage, DisposingAnAttachedViewTakesItOffTheStage)
{
    Atom web = newWebView();
    set(web, "stage", stageObject->toAtom());
    callMethod(web, "dispose");
    EXPECT_EQ(stageObject->numChildren(), 1) << "until the timer fires";
    player.intervals()->find(1)->fire();
    EXPECT_EQ(stageObject->numChildren(), 0);
    EXPECT_TRUE(stage.views.empty());
}

TEST_F(StageWebViewOnStage, TouchesMoveTheFocusAndNoEventFollowsADispose)
{
    Atom web = newWebView();
    set(web, "stage", stageObject->toAtom());
    auto describe = [this](Atom event) {
        return text(get(event, "type")) + " " + text(get(event, "direction")) + " "
            + (mvmplus::atomToBoolean(get(event, "isRelatedObjectInaccessible")) ? "inaccessible" : "accessible");
    };
    listen(web, "focusIn", describe);
    listen(web, "focusOut", describe);
    // Drives the controller directly, as a touch inside the page and then one outside it would.
    made.back()->controller().pointInsideWebView(true);
    made.back()->controller().pointInsideWebView(false);
    EXPECT_EQ(events, (std::vector<std::string> { "focusIn none inaccessible", "focusOut none inaccessible" }));

    events.clear();
    callMethod(web, "dispose");
    // The timer has not fired, so the platform view still exists and the pointer can be used. The
    // event is held back because the object has been disposed.
    made.back()->controller().pointInsideWebView(true);
    EXPECT_TRUE(events.empty());
}

TEST_F(StageWebViewOnStage, AnErrorNobodyHearsIsReportedAsUnhandled)
{
    Atom web = newWebView();
    callMethod(web, "loadURL", { stringAtom("tel:123") });
    // A fatal check, because back() on an empty vector is undefined.
    ASSERT_FALSE(player.traceLines.empty());
    EXPECT_NE(player.traceLines.back().find("2044"), std::string::npos) << player.traceLines.back();
    EXPECT_NE(player.traceLines.back().find("text=The protocol is not supported.: tel:123"), std::string::npos)
        << player.traceLines.back();
}

TEST_F(StageWebViewOnStage, TheBridgePassesDeviceKeysToTheStageAndHoldsKeyboardNavigation)
{
    Atom web = newWebView();
    StageWebViewImplObject* impl = StageWebViewObject::fromAtom(web)->impl();
    // The listeners capture this list by reference, so they must not be called after the test body
    // returns.
    std::vector<std::string> heard;
    Atom onStage = nativeFunction([&](int32_t, Atom* argv) {
        heard.push_back("stage " + text(get(argv[1], "type")));
        return mvmplus::undefinedAtom;
    });
    Atom later = nativeFunction([&](int32_t, Atom*) {
        heard.push_back("sprite");
        return mvmplus::undefinedAtom;
    });
    stageObject->addEventListener(core->internStringLatin1("keyDown"), mvmplus::atomObject(onStage), false, 0, false);
    impl->addEventListener(core->internStringLatin1("keyDown"), mvmplus::atomObject(later), false, 0, false);

    // Off the stage the back key is stopped and its default prevented.
    Atom back = keyEvent("keyDown", 16777238);
    // Dispatched straight to the sprite, where the bridge sits. Neither the stage's listener nor
    // the sprite's own hears the key.
    impl->dispatchEventFunction(EventObject::fromAtom(back));
    EXPECT_TRUE(EventObject::fromAtom(back)->isDefaultPrevented());
    EXPECT_TRUE(heard.empty());

    set(web, "stage", stageObject->toAtom());
    // A new event is needed, because the first one already carries its prevented default.
    Atom again = keyEvent("keyDown", 16777238);
    impl->dispatchEventFunction(EventObject::fromAtom(again));
    EXPECT_EQ(heard, std::vector<std::string> { "stage keyDown" }) << "on the stage first, then no further";
    EXPECT_FALSE(EventObject::fromAtom(again)->isDefaultPrevented());

    heard.clear();
    impl->dispatchEventFunction(EventObject::fromAtom(keyEvent("keyDown", 65)));
    // The stage's listener stays silent here: the direct hand-over to the stage is for device
    // keys, not for letters.
    EXPECT_EQ(heard, std::vector<std::string> { "sprite" }) << "a letter goes on as usual";

    Atom navigation = hold(construct(
        mvmplus::api::ClassNumber::FocusEvent, { stringAtom("keyFocusChange"), mvmplus::trueAtom, mvmplus::trueAtom }));
    impl->dispatchEventFunction(EventObject::fromAtom(navigation));
    EXPECT_TRUE(EventObject::fromAtom(navigation)->isDefaultPrevented());
}

// The core ends its web views while it is whole, not when the collector gets to their objects: the
// view of an object the stage keeps leaves the stage with the core, and an object let go after the
// core is gone ends without reaching the core or its player.
TEST_F(StageWebViewOnStage, TheViewsEndWithTheCoreWhenTheirObjectsOutliveIt)
{
    {
        // Declared inside the block and before the core is reset, so it lets go of its object only
        // at the closing brace, when the core is already gone.
        test::HeldAtoms outlives(f.gc);
        set(newWebView(), "stage", stageObject->toAtom());
        // This second view is never put on the stage, which is why the host counts one view. Only
        // the holder keeps its object reachable.
        outlives.add(newWebView());
        ASSERT_EQ(stage.views.size(), 1u);
        // Drops the fixture's own references first, leaving the stage and the holder as what keeps
        // the two objects.
        held.reset();
        core.reset();
        EXPECT_TRUE(stage.views.empty());
    }
    // Collects the object just released, so its cleanup runs with no core behind it.
    f.gc->collect(false, true);
}

// The stage view of a played stage and its web host, which places view ports through the stage's
// raster matrix; like the flat stage it outlives the player core.
struct PlayedStageViewHolder {
    CTStageView stageView { moviefile::sample::kWidth, moviefile::sample::kHeight };
    // Takes the stage view's address, so it is declared after it.
    StageViewWebHost host { &stageView };
};

// The sample movie played on a real stage in a window of its size, its web views over the stage
// view.
class StageWebViewOnAPlayedStage : public PlayedStageViewHolder, public StageWebViewScript {
protected:
    StageWebViewOnAPlayedStage()
    {
        // Replaces the factory set by the base fixture. Views now go to the real host instead of
        // the flat stage, but are recorded in the same list, so page() still works.
        player.webViews = [this](CoreWebViewClient* client, bool) -> PlatformWebView* {
            made.push_back(PlatformWebViewIOS::create(client, &host));
            return made.back();
        };
        stage.view().setClient(std::make_unique<test::MemoryWindowClient>(&stage.view(), window));
        stageView.setStage(&stage);
        RootMovieFile file;
        // Non-fatal checks are used because the fatal ones return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(file.open(folder.path.string(), folder.write("root.swf", moviefile::sampleMovie()), files));
        player.setRootMovieVersion(moviefile::sample::kVersion);
        movie->setMainMovie(true);
        EXPECT_TRUE(stage.playRootMovie(*movie, file, moviefile::sample::kVersion));
        // Lays the stage out once, so that view ports set by the tests are placed by a valid
        // matrix.
        stage.paintNow();
        stageObject = StageObject::create(toplevel, &stage.displayList());
        // The tests construct web views from here on, which needs the context with the
        // application's origin to be current.
        player.securityContexts().setCurrent(remoteContext.get());
    }
    ~StageWebViewOnAPlayedStage() override
    {
        // The stage view lives in a base class and outlasts the stage member, so its pointer is
        // cleared first. The movie is destroyed before the stage, so it is detached while both are
        // alive.
        stageView.setStage(nullptr);
        stage.detachRootMovie();
    }

    // The page's frame in the stage view's points: x, y, width, height.
    std::vector<float> frame() { return { page().frame.x, page().frame.y, page().frame.width, page().frame.height }; }

    test::RecordingStageClient window { moviefile::sample::kWidth, moviefile::sample::kHeight };
    FrameClock frames;
    // Hides the flat stage of the same name inherited from the holder. It uses the window and the
    // frame clock, so both are declared before it.
    Stage stage { player, StageShell { window, frames } };
    PlatformFileSystem files;
    test::ScratchFolder folder { "tapestry-web-view-relayout" };
    std::unique_ptr<ScriptPlayer> movie = std::make_unique<ScriptPlayer>(&player);
    StageObject* stageObject = nullptr;
};

TEST_F(StageWebViewOnAPlayedStage, TheViewPortFollowsTheStageWhenItIsLaidOutAgain)
{
    Atom web = newWebView();
    set(web, "stage", stageObject->toAtom());
    set(web, "viewPort", rectangle(10, 20, 100, 50));
    // The window has the movie's own size, so the scale is 1 and the frame equals the view port.
    EXPECT_EQ(frame(), (std::vector<float> { 10, 20, 100, 50 }));

    // The window doubles: the stage, shown whole, is scaled by 2 and the view with it.
    window.width = 2 * moviefile::sample::kWidth;
    window.height = 2 * moviefile::sample::kHeight;
    // The new window size takes effect with this paint. Every value then doubles, for instance x
    // from 10 to 20 and width from 100 to 200.
    stage.paintNow();
    EXPECT_EQ(frame(), (std::vector<float> { 20, 40, 200, 100 }));

    // A scale mode set by script lays the stage out again: unscaled, in the middle of the window.
    set(stageObject->toAtom(), "scaleMode", stringAtom("noScale"));
    // No paint is needed, since setting the property lays the stage out. The window is twice the
    // movie's size, so half a movie is left free on each side: 10 + 160 = 170 and 20 + 120 = 140.
    EXPECT_EQ(frame(), (std::vector<float> { 170, 140, 100, 50 }));

    // A view taken off the stage is no longer placed.
    set(web, "stage", mvmplus::nullObjectAtom);
    set(stageObject->toAtom(), "scaleMode", stringAtom("showAll"));
    // The frame keeps its last values. Had the view still been placed, showAll would have brought
    // back 20, 40, 200, 100.
    EXPECT_EQ(frame(), (std::vector<float> { 170, 140, 100, 50 }));
}

} // namespace
} // namespace tapestry
