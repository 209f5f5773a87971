// Web objects: the stage object's "_remotedata" and its web view while it enters and leaves the
// stage, and the manager's address rewriting, depths, and stored and restored records.

#include "generated/courseplayer/model/Ids/qdWebObject.h"
#include "generated/courseplayer/objects/Ids/qxWebObject.h"
#include "generated/courseplayer/objects/Ids/qxWebObjectMgr.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/api/natives/StageWebViewObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using Strings = std::vector<std::string>;

// Opens web objects through a manager and checks the records it keeps under their ids: address,
// depth, and whether they are open and loaded. The first tests look at the records alone. The view
// fixture further down also puts the slide and the manager on a stage and supplies recording web
// views, so that loading, placing, attaching and disposing can be counted. A record outlives the
// closing of its view, and opening the same id again takes up the same record.
class WebObjectTest : public SlideTest {
protected:
    WebObjectTest()
    {
        base = slideBase("<slide id='s1' width='720' height='540'/>");
        stageNode = StageObject::create(toplevel, &displayList);
        // Addresses that start with the first string are rewritten to start with the second.
        manager = makeCourse(N::qxWebObjectMgr, { stringAtom("data"), stringAtom("pkg/"), mvmplus::nullObjectAtom });
    }
    // Gives undefined for an id the manager has no record of, which tests use to tell a removed
    // record from a closed one.
    Atom record(const char* id) { return get(get(manager, "m_listWebObjects"), id); }
    void open(const char* id, const char* url, Atom target)
    {
        // Every web object opened here has the same rectangle, x 10, y 20, width 300 and height
        // 200; the expected view ports are worked out from it.
        call(manager, "OpenWebObject",
            { stringAtom(id), stringAtom(url), num(10), num(20), num(300), num(200), target });
    }

    // Declared before the display list, which holds its address: members are built in this order
    // and destroyed in reverse, so the host outlives the list.
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom base = mvmplus::nullObjectAtom;
    Atom manager = mvmplus::nullObjectAtom;
};

TEST_F(WebObjectTest, AddressesInTheDataFolderPointIntoThePackage)
{
    struct Case {
        const char* url;
        const char* rewritten;
    };
    // The folder name is matched as a plain prefix: "dataX/a.html" is rewritten too, while "data"
    // further inside an address is left alone. A slash right after the prefix is not doubled.
    const Case cases[] = { { "data/web/index.html", "pkg/web/index.html" }, { "dataX/a.html", "pkg/X/a.html" },
        { "https://a.example/data/x", "https://a.example/data/x" }, { "web/data/b.html", "web/data/b.html" } };
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs an id of its own, since opening a known id would keep the earlier
        // address.
        std::string id = "w" + std::to_string(++n);
        open(id.c_str(), c.url, base);
        EXPECT_EQ(text(get(record(id.c_str()), "Url")), c.rewritten) << c.url;
    }
}

TEST_F(WebObjectTest, OpeningAnOpenIdOnlyRaisesItAndARestoreKeepsTheStackingOrder)
{
    traces();
    open("a", "data/a.html", base);
    open("b", "data/b.html", base);
    Atom a = record("a");
    EXPECT_EQ(number(a, "Depth"), 0);
    EXPECT_TRUE(flag(a, "Open"));
    EXPECT_EQ(traces().at(0), "OpenWebObject - qxWebObjectMgr");
    open("a", "elsewhere.html", base);
    EXPECT_EQ(record("a"), a) << "the record is reused unchanged";
    EXPECT_EQ(text(get(a, "Url")), "pkg/a.html");
    // Depths come from a counter that only moves up here: a took 0, b took 1, and raising a takes
    // 2 instead of swapping the two.
    EXPECT_EQ(number(a, "Depth"), 2) << "raised above b";

    call(manager, "CloseWebObject", { stringAtom("b") });
    EXPECT_FALSE(flag(record("b"), "Open"));
    EXPECT_NE(record("b"), mvmplus::undefinedAtom) << "a closed record stays in the list";

    call(manager, "CloseAllWebObjects", { mvmplus::trueAtom });
    // Both records are stored, including b, which was closed before.
    EXPECT_EQ(length(get(manager, "m_arrStoredObjects")), 2u);
    EXPECT_EQ(record("a"), mvmplus::undefinedAtom);
    EXPECT_EQ(number(manager, "m_nCurrentDepth"), 0);
    call(manager, "RestoreWebObjects");
    // Restoring hands out new depths from 0 in the old order, so 1 and 2 become 0 and 1.
    EXPECT_EQ(number(record("b"), "Depth"), 0) << "b was below a";
    EXPECT_EQ(number(record("a"), "Depth"), 1);
    EXPECT_EQ(length(get(manager, "m_arrStoredObjects")), 0u);
}

TEST_F(WebObjectTest, AFreshWebObjectHasEmptyRemoteDataAndAsksForItsViewWhileOnTheStage)
{
    // This handler brings its own web object manager, separate from the fixture's, and the record
    // is looked up there.
    Atom keeper = makeCourse(N::qxActionHandler);
    Atom record = data(N::qdWebObject,
        "<webobject id='web' xscale='100' yscale='100' alpha='100' xpos='5' ypos='6' width='70' height='80' "
        "url='data/page.html'/>");
    Atom o = makeCourse(N::qxWebObject, { keeper, base, record, base });
    EXPECT_EQ(text(get(call(o, "GetVariable", { stringAtom("_remotedata"), mvmplus::falseAtom }), "Value")), "");
    std::string type = text(get(o, "ObjectType"));
    // Only the last part of the type path is compared.
    EXPECT_EQ(type.substr(type.rfind('/')), "/webobject");
    call(o, "OpenWebObject");
    Atom opened = get(get(get(keeper, "m_oWebObjectMgr"), "m_listWebObjects"), text(get(o, "AbsoluteId")).c_str());
    ASSERT_NE(opened, mvmplus::undefinedAtom) << "kept under the object's absolute id";
    // The address stays as authored in this manager.
    EXPECT_EQ(text(get(opened, "Url")), "data/page.html");
    EXPECT_EQ(number(opened, "XPos"), 5);
    EXPECT_EQ(number(opened, "Height"), 80);
    EXPECT_TRUE(flag(opened, "Open"));
    // The handler is called directly with an event; the object itself is never put on a stage
    // here.
    call(o, "OnRemoveFromStage", { event("removedFromStage") });
    EXPECT_FALSE(flag(opened, "Open"));
    call(o, "OpenWebObject");
    EXPECT_TRUE(flag(opened, "Open")) << "opened again under the same id";
    call(o, "Destroy");
    EXPECT_FALSE(flag(opened, "Open"));
}

// A platform web view that records what the manager asks of it; its page completes when the test says.
class RecordingWebView final : public PlatformWebView {
public:
    using PlatformWebView::PlatformWebView;
    void stop() override { ++stops; }
    void reload() override { }
    std::optional<std::string> location() override
    {
        // Reports the address loaded last, or nothing before the first load.
        return loads.empty() ? std::nullopt : std::optional(loads.back());
    }
    std::optional<std::string> title() override { return std::nullopt; }
    bool isHistoryBackEnabled() override { return false; }
    void historyBack() override { }
    bool isHistoryForwardEnabled() override { return false; }
    void historyForward() override { }
    void loadURL(const std::string& url) override { loads.push_back(url); }
    void loadString(const std::string&, const std::string&) override { }
    void assignFocus(int32_t) override { }
    void viewPortChanged() override { ++placements; }
    void attachToStage() override { ++attaches; }
    void detachFromStage() override { ++detaches; }
    void nativeFocusOut() override { }

    std::vector<std::string> loads;
    int stops = 0;
    int placements = 0;
    int attaches = 0;
    int detaches = 0;
};

// Web views for the application's own code, each recorded; the manager and the slide are on the stage.
class WebObjectViewTest : public WebObjectTest {
protected:
    WebObjectViewTest()
    {
        // The origin is set up as application code before any view is opened.
        remoteOrigin.kind = kSandboxApplication;
        remoteOrigin.isApplication = true;
        // The player calls this for each new web view. The view is handed to the caller, and the
        // fixture keeps a plain pointer in order of creation, so views[0] belongs to the first web
        // object opened.
        player.webViews = [this](CoreWebViewClient* client, bool) -> PlatformWebView* {
            views.push_back(new RecordingWebView(client));
            return views.back();
        };
        call(stageNode->toAtom(), "addChild", { base });
        call(stageNode->toAtom(), "addChild", { manager });
    }
    // The callback captures this fixture, so it is taken off the player before the fixture's
    // members are gone.
    ~WebObjectViewTest() override { player.webViews = nullptr; }
    WebViewPort port(size_t view) { return views.at(view)->viewPort(); }
    // A page of the view finishes loading.
    void complete(Atom web) { StageWebViewObject::fromAtom(web)->platformView()->client()->complete(); }

    std::vector<RecordingWebView*> views;
};

TEST_F(WebObjectViewTest, AnOpenWebViewLoadsItsPageAndFollowsItsTargetAtTheFramesEnd)
{
    open("a", "data/a.html", base);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0]->loads, Strings { "pkg/a.html" });
    EXPECT_EQ(views[0]->attaches, 1) << "the manager is on the stage: the view is attached";
    EXPECT_TRUE(port(0).isZero()) << "placed only at the frame's end";

    call(manager, "UpdateWebObjects", { mvmplus::nullObjectAtom });
    // The port lists left, right, top and bottom: 10 + 300 = 310 and 20 + 200 = 220.
    EXPECT_EQ(port(0), (WebViewPort { 10, 310, 20, 220 }));
    call(manager, "UpdateWebObjects", { mvmplus::nullObjectAtom });
    EXPECT_EQ(views[0]->placements, 1) << "an unchanged rectangle is not given again";
    set(base, "x", num(5));
    set(base, "scaleY", num(2));
    call(manager, "UpdateWebObjects", { mvmplus::nullObjectAtom });
    // The target's position and scale both count: x moves 10 and 310 by 5 to 15 and 315, and the
    // vertical scale of 2 turns 20 and 220 into 40 and 440.
    EXPECT_EQ(port(0), (WebViewPort { 15, 315, 40, 440 }));
    EXPECT_EQ(views[0]->placements, 2);

    // Opening it again loads nothing and re-attaches the view above the others.
    open("a", "data/other.html", base);
    EXPECT_EQ(views.size(), 1u);
    // Detaching and attaching again is what raises the view, so one detach brings the attach count
    // to 2.
    EXPECT_EQ(views[0]->detaches, 1);
    EXPECT_EQ(views[0]->attaches, 2);
}

TEST_F(WebObjectViewTest, ACompletePageMarksItsRecordLoadedAndAClosedViewIsDisposed)
{
    open("a", "data/a.html", base);
    open("b", "data/b.html", base);
    Atom a = record("a");
    EXPECT_FALSE(flag(a, "Loaded"));
    // Taken before the record is closed, so that the disposed view can still be examined below.
    Atom webA = get(a, "WebView");
    complete(webA);
    EXPECT_TRUE(flag(a, "Loaded"));
    EXPECT_FALSE(flag(record("b"), "Loaded"));
    EXPECT_FALSE(StageWebViewObject::fromAtom(webA)->willTrigger(core->internStringLatin1("complete")))
        << "the manager stops listening once the page is loaded";

    call(manager, "CloseWebObject", { stringAtom("a") });
    EXPECT_EQ(views[0]->stops, 1);
    EXPECT_GE(views[0]->detaches, 1);
    EXPECT_TRUE(StageWebViewObject::fromAtom(webA)->disposeTimerPending());
    // A disposed view refuses further calls by throwing.
    mvmplus::Exception* refused = thrownBy([&] { call(webA, "stop"); });
    EXPECT_EQ(errorIdOf(refused), mvmplus::kErrorInvalidParameter) << "disposed";

    // The unload handler takes the view that sent the event off the stage and disposes of it.
    Atom webB = get(record("b"), "WebView");
    Atom handler = get(manager, "HandleUnloadComplete");
    // Page b has not completed yet, so the manager's own load listener is still on this view next
    // to the one added here. After the event, neither may remain.
    call(webB, "addEventListener", { stringAtom("complete"), handler });
    complete(webB);
    EXPECT_TRUE(StageWebViewObject::fromAtom(webB)->disposeTimerPending());
    EXPECT_FALSE(StageWebViewObject::fromAtom(webB)->willTrigger(core->internStringLatin1("complete")));
}

} // namespace
} // namespace tapestry::test
