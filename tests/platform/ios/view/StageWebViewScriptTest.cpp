// StageWebView as script sees it, over the phone's platform web view and the record-only system view.

#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/StageWebView.h"
#include "generated/vm/ErrorIds.h"
#include "platform/ios/view/PlatformWebViewIOS.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/StageWebViewObject.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;

// A stage view that takes every web view and places stage pixels as device pixels.
class FlatStage final : public WebViewStageHost {
public:
    bool hasStageView() override { return true; }
    WebViewPort toDevicePixels(const WebViewPort& port) override { return port; }
    bool fullScreenSource(WebViewPort&) override { return false; }
    bool isFullScreen() override { return false; }
    double screenScale() override { return 1; }
    WebViewFrame bounds() override { return { 0, 0, 320, 480 }; }
    void addWebView(HostWebView*) override { }
    void removeWebView(HostWebView*) override { }
    void scrollRectIntoView(const WebViewFrame&, const WebViewFrame&) override { }
    void setStageWebViewScrolled(bool) override { }
};

class StageWebViewScript : public test::PlayerCoreTest {
protected:
    StageWebViewScript()
    {
        player.webViews = [this](CoreWebViewClient* client, bool) -> PlatformWebView* {
            made.push_back(PlatformWebViewIOS::create(client, &stage));
            return made.back();
        };
        // Web views are for the application's own code.
        makeRemoteContext();
        remoteOrigin.kind = kSandboxApplication;
        remoteOrigin.isApplication = true;
    }
    ~StageWebViewScript() override { player.securityContexts().setCurrent(nullptr); }

    Atom newWebView() { return hold(construct(mvmplus::api::ClassNumber::StageWebView)); }
    HostWebView& page() { return made.back()->webView(); }
    Atom rectangle(double x, double y, double width, double height)
    {
        return hold(construct(mvmplus::api::ClassNumber::Rectangle,
            { mvmplus::numberAtom(core.get(), x), mvmplus::numberAtom(core.get(), y),
                mvmplus::numberAtom(core.get(), width), mvmplus::numberAtom(core.get(), height) }));
    }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    // The ArgumentError id a call raises (-1: none, -2: another error class).
    int32_t argumentErrorOf(const std::function<void()>& call)
    {
        mvmplus::Exception* thrown = thrownBy(call);
        if (!thrown)
            return -1;
        return isBuiltinError(thrown, mvmplus::kClassArgumentError) ? errorIdOf(thrown) : -2;
    }
    // Listens for the type, recording "type" or what describe makes of the event.
    void listen(Atom web, const char* type, std::function<std::string(Atom)> describe = {})
    {
        std::string name = type;
        Atom listener = nativeFunction([this, name, describe](int32_t argc, Atom* argv) {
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

    FlatStage stage;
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

    remoteOrigin.kind = 2;
    remoteOrigin.isApplication = false;
    mvmplus::Exception* refused = thrownBy([&] { construct(mvmplus::api::ClassNumber::StageWebView); });
    EXPECT_TRUE(isBuiltinError(refused, mvmplus::kClassSecurityError)) << messageOf(refused);
    EXPECT_EQ(made.size(), 1u);

    // Without a platform view every native but the two exempt ones raises 2004.
    remoteOrigin.kind = kSandboxApplication;
    remoteOrigin.isApplication = true;
    player.webViews = nullptr;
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
    Atom port = get(web, "viewPort");
    EXPECT_EQ(number(port, "x"), 0);
    EXPECT_EQ(number(port, "y"), 2);
    EXPECT_EQ(number(port, "width"), 8192);
    EXPECT_EQ(number(port, "height"), 10);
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
    callMethod(web, "dispose");
    EXPECT_EQ(argumentErrorOf([&] { callMethod(web, "stop"); }), mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(argumentErrorOf([&] { callMethod(web, "dispose"); }), mvmplus::kErrorInvalidParameter);
    auto* object = StageWebViewObject::fromAtom(web);
    ASSERT_NE(object->platformView(), nullptr) << "the view goes only when the timer fires";
    ASSERT_EQ(player.intervals()->size(), 1u);
    ScriptTimer* timer = player.intervals()->find(1);
    EXPECT_EQ(timer->interval(), 0);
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
    listen(web, "complete");
    callMethod(web, "loadURL", { stringAtom("tel:123") });
    EXPECT_EQ(events, std::vector<std::string> { "error 3229 The protocol is not supported.: tel:123" });

    events.clear();
    callMethod(web, "loadURL", { stringAtom("http://a.example/page#top") });
    for (int i = 0; i < 3; ++i)
        page().pageStarted();
    page().pageFinished();
    page().pageFinished();
    EXPECT_TRUE(events.empty());
    page().pageFinished();
    EXPECT_EQ(events, std::vector<std::string> { "complete" });
    EXPECT_EQ(text(get(web, "location")), "http://a.example/page#top");

    // A link to the same document sends nothing; one elsewhere asks script first.
    events.clear();
    EXPECT_TRUE(page().followLink("http://a.example/page#part"));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(page().followLink("http://b.example/"));
    EXPECT_EQ(events, std::vector<std::string> { "locationChanging" });
}

TEST_F(StageWebViewScript, APreventedLocationChangeKeepsThePage)
{
    Atom web = newWebView();
    Atom listener = nativeFunction([this](int32_t, Atom* argv) {
        events.push_back(text(get(argv[1], "location")));
        EventObject::fromAtom(argv[1])->preventDefault();
        return mvmplus::undefinedAtom;
    });
    addListener(web, "locationChanging", listener);
    callMethod(web, "loadURL", { stringAtom("http://a.example/page") });
    page().pageStarted();
    page().pageFinished();
    EXPECT_FALSE(page().followLink("http://b.example/next"));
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
    EXPECT_EQ(argumentErrorOf([&] {
        callMethod(web, "loadString", { stringAtom("x"), mvmplus::nullStringAtom });
    }),
        mvmplus::kErrorNullParameter);
    // Focus requests off the stage return before the direction is looked at.
    EXPECT_EQ(argumentErrorOf([&] { callMethod(web, "assignFocus", { stringAtom("left") }); }), -1);
}

} // namespace
} // namespace tapestry
