// The phone's web view over the recording system view: the scheme and URL rules, the navigation
// decisions and their events, load counting, locations of string pages, focus from touches, the
// keyboard pan and the placement over the stage; and the web view object's view-port and focus
// rules.

#include "runtime/services/PlatformWebView.h"
#include "platform/host/webview/HostWebView.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/PlatformWebViewIOS.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

// Records every callback as one line.
class RecordingClient final : public CoreWebViewClient {
public:
    // Logs the question before answering it, so a prevented navigation still leaves its line in
    // events. Returning true refuses the navigation, false lets it go on.
    bool locationChanging(const std::string& location) override
    {
        events.push_back("locationChanging " + location);
        return prevent;
    }
    void locationChange() override { events.push_back("locationChange"); }
    void error(const std::string& text, int32_t errorId) override
    {
        events.push_back("error " + std::to_string(errorId) + " " + text);
    }
    void complete() override { events.push_back("complete"); }
    void focusIn(int32_t direction) override { events.push_back("focusIn " + std::to_string(direction)); }
    void focusOut(int32_t direction) override { events.push_back("focusOut " + std::to_string(direction)); }

    std::vector<std::string> events;
    bool prevent = false;
};

// A stage view of 320 x 480 points at scale 2 whose raster matrix doubles stage pixels.
class TestStage final : public WebViewStageHost {
public:
    bool hasStageView() override { return true; }
    WebViewPort toDevicePixels(const WebViewPort& port) override
    {
        return { port.xmin * 2, port.xmax * 2, port.ymin * 2, port.ymax * 2 };
    }
    bool fullScreenSource(WebViewPort& out) override
    {
        out = source;
        // A source without positive width counts as absent. The output is written in either case,
        // so a caller must go by the result.
        return source.width() > 0;
    }
    bool isFullScreen() override { return fullScreen; }
    double screenScale() override { return 2; }
    WebViewFrame bounds() override { return { 0, 0, 320, 480 }; }
    void addWebView(HostWebView* view) override
    {
        view->depth = static_cast<int32_t>(views.size());
        views.push_back(view);
    }
    void removeWebView(HostWebView* view) override
    {
        std::erase(views, view);
        view->depth = -1;
    }
    void scrollRectIntoView(const WebViewFrame& rect, const WebViewFrame& viewRect) override
    {
        scrolls.push_back({ rect, viewRect });
    }
    void setStageWebViewScrolled(bool on) override { scrolled = on; }

    WebViewPort source;
    bool fullScreen = false;
    std::vector<HostWebView*> views;
    std::vector<std::pair<WebViewFrame, WebViewFrame>> scrolls;
    bool scrolled = false;
};

// Fixture with one web view wired to the recording client and the stage. Both are declared before
// the view pointer because its initialiser hands out their addresses, and they are still alive
// when the destructor body calls destroy().
class PlatformWebViewTest : public ::testing::Test {
protected:
    PlatformWebViewTest()
        : view(PlatformWebViewIOS::create(&client, &stage))
    {
    }
    ~PlatformWebViewTest() override
    {
        if (view)
            view->destroy();
    }
    HostWebView& page() { return view->webView(); }
    // Loads the URL by script and lets the page finish.
    void loadAndFinish(const std::string& url)
    {
        // One start matched by one finish ends the load and sends complete. The events stay
        // recorded, so a test that wants only later ones clears them.
        view->loadURL(url);
        page().pageStarted();
        page().pageFinished();
    }

    RecordingClient client;
    TestStage stage;
    PlatformWebViewIOS* view;
};

// Letter case is ignored and a leading slash means a file. A scheme must match whole, so "httpx"
// is not taken for "http"; page.html has no colon and :x has nothing before it, so both are
// unknown.
TEST(WebUrls, SchemesAreClassifiedByTheTable)
{
    struct Case {
        const char* url;
        WebScheme scheme;
    } cases[] = {
        { "HTTP://a.example/", WebScheme::kHttp },
        { "https://a.example/", WebScheme::kHttps },
        { "/var/page.html", WebScheme::kFile },
        { "File:page.html", WebScheme::kFile },
        { "data:text/plain,x", WebScheme::kData },
        { "javascript:go()", WebScheme::kJavascript },
        { "about:blank", WebScheme::kAbout },
        { "tel:123", WebScheme::kTel },
        { "SMS:1", WebScheme::kSms },
        { "app:/x", WebScheme::kApp },
        { "app-storage:/x", WebScheme::kAppStorage },
        { "httpx://a", WebScheme::kUnknown },
        { "page.html", WebScheme::kUnknown },
        { ":x", WebScheme::kUnknown },
        // A scheme of 32 characters or more is not looked at.
        { "abcdefghijabcdefghijabcdefghijab:x", WebScheme::kUnknown },
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyWebUrl(c.url), c.scheme) << c.url;
    EXPECT_TRUE(isLoadedWebScheme(WebScheme::kAbout));
    EXPECT_FALSE(isLoadedWebScheme(WebScheme::kTel));
    EXPECT_FALSE(isLoadedWebScheme(WebScheme::kUnknown));
}

TEST(WebUrls, NormalisationConvertsTheHostAndEscapesThePath)
{
    // The literal is split after \xBC because a hex escape takes in every hex digit that follows,
    // and the c of "cher" is one. The host becomes punycode, the space and the accented letter are
    // percent-escaped, and the credentials and port stay. The second argument names characters
    // left alone: with % missing from it, as in the next call, 50% turns into 50%25.
    EXPECT_EQ(normaliseWebUrl("http://user:pw@b\xC3\xBC"
                              "cher.example:8080/a b?q=\xC3\xA9#f%",
                  "%#"),
        "http://user:pw@xn--bcher-kva.example:8080/a%20b?q=%C3%A9#f%");
    EXPECT_EQ(normaliseWebUrl("http://a.example/50%", "#"), "http://a.example/50%25");
    // A host the conversion refuses stays as it was.
    EXPECT_EQ(normaliseWebUrl("http://a_b.example/x", "%#"), "http://a_b.example/x");
    EXPECT_FALSE(isWellFormedWebUrl("http://a.example/a b"));
    EXPECT_FALSE(isWellFormedWebUrl("http://a.example/%4"));
    EXPECT_FALSE(isWellFormedWebUrl("http://a.example/#a#b"));
    EXPECT_TRUE(isWellFormedWebUrl("http://a.example/%41?x=1#top"));
    // The parts before the # are compared without regard to case. A first URL that has no # does
    // not count as the same document, even when the rest is equal.
    EXPECT_TRUE(isSameWebDocument("http://A.example/p#one", "http://a.example/P#two"));
    EXPECT_FALSE(isSameWebDocument("http://a.example/p", "http://a.example/p#two"));
}

TEST_F(PlatformWebViewTest, TheSystemViewIsSetUpAsTheStageViewExpects)
{
    EXPECT_EQ(page().tag, kStageWebViewTag);
    EXPECT_TRUE(page().scalesPageToFit);
    EXPECT_EQ(page().dataDetectorTypes, 0);
    EXPECT_TRUE(page().userInteractionEnabled);
    EXPECT_EQ(page().frame, WebViewFrame {});
    EXPECT_EQ(page().delegate(), &view->controller());
}

TEST_F(PlatformWebViewTest, AnUnsupportedSchemeSendsOnlyAnError)
{
    view->loadURL("tel:123");
    EXPECT_EQ(client.events, std::vector<std::string> { "error 3229 The protocol is not supported.: tel:123" });
    EXPECT_TRUE(page().requests.empty());
    EXPECT_EQ(view->controller().lastRequestedURL(), "tel:123");
    // A link in the page to such a scheme is refused the same way.
    client.events.clear();
    // False from followLink means the navigation was refused. No locationChanging is recorded, so
    // script is not asked about a scheme the view does not load.
    EXPECT_FALSE(page().followLink("sms:5"));
    EXPECT_EQ(client.events, std::vector<std::string> { "error 3229 The protocol is not supported.: sms:5" });
}

TEST_F(PlatformWebViewTest, AScriptLoadSendsNoLocationChangingAndCompletesWhenTheLastLoadFinishes)
{
    view->loadURL("http://a.example/page");
    ASSERT_EQ(page().requests.size(), 1u);
    EXPECT_EQ(page().requests[0].url, "http://a.example/page");
    // Starts and finishes are counted. Three starts make the count 3, the first two finishes bring
    // it to 1 in silence, and the third reaches 0 and sends complete. The starts add no further
    // locationChange.
    for (int i = 0; i < 3; ++i)
        page().pageStarted();
    EXPECT_EQ(client.events, std::vector<std::string> { "locationChange" });
    page().pageFinished();
    page().pageFinished();
    EXPECT_EQ(client.events.size(), 1u);
    page().pageFinished();
    EXPECT_EQ(client.events, (std::vector<std::string> { "locationChange", "complete" }));
    EXPECT_EQ(view->location(), "http://a.example/page");
}

TEST_F(PlatformWebViewTest, LinksInThePageAskScriptUnlessTheyStayInTheDocument)
{
    loadAndFinish("http://a.example/page#top");
    client.events.clear();
    // Only the part after the first '#' differs: no question.
    EXPECT_TRUE(page().followLink("http://a.example/PAGE#end"));
    EXPECT_TRUE(client.events.empty());

    EXPECT_TRUE(page().followLink("http://b.example/other"));
    EXPECT_EQ(
        client.events, (std::vector<std::string> { "locationChanging http://b.example/other", "locationChange" }));

    // Prevented: the page stays and the last requested URL is emptied.
    client.events.clear();
    client.prevent = true;
    EXPECT_FALSE(page().followLink("http://c.example/"));
    EXPECT_EQ(client.events, std::vector<std::string> { "locationChanging http://c.example/" });
    EXPECT_EQ(view->controller().lastRequestedURL(), "");
    EXPECT_EQ(page().request().url, "http://b.example/other");
}

TEST_F(PlatformWebViewTest, AFailedLoadSendsAnErrorAndNoComplete)
{
    view->loadURL("http://a.example/");
    page().pageStarted();
    page().pageFailed({ "NSURLErrorDomain", -1003, "A server with the specified hostname could not be found." });
    EXPECT_EQ(client.events,
        (std::vector<std::string> {
            "locationChange", "error 0 A server with the specified hostname could not be found." }));
    // A cancelled load of another URL and the frame-interrupted failure are not reported.
    client.events.clear();
    // Following the link records locationChanging and locationChange, so the events are cleared
    // again before the failures are sent.
    page().followLink("http://b.example/");
    client.events.clear();
    // The cancelled load is b.example, still the last requested URL, so this failure is reported.
    // Once the next line changes that URL, the same failure belongs to a superseded load and is
    // dropped.
    page().pageFailed({ "NSURLErrorDomain", -999, "cancelled" });
    view->controller().setLastRequestedURL("http://elsewhere.example/");
    page().pageFailed({ "NSURLErrorDomain", -999, "cancelled" });
    page().pageFailed({ "webkitErrorDomain", 102, "interrupted" });
    EXPECT_EQ(client.events, std::vector<std::string> { "error 0 cancelled" });
}

TEST_F(PlatformWebViewTest, AStringPageReportsItsTextAsItsLocation)
{
    const std::string html = "<p>Hello</p>";
    view->loadString(html, "text/html");
    ASSERT_EQ(page().dataLoads.size(), 1u);
    EXPECT_EQ(page().dataLoads[0].data, html);
    EXPECT_EQ(page().dataLoads[0].encoding, "utf-8");
    // rfind with start 0 can match at the very beginning alone, so this checks the prefix.
    // Although the page is loaded under an http address, location() keeps giving back the text.
    EXPECT_EQ(page().dataLoads[0].baseUrl.rfind("http://", 0), 0u);
    EXPECT_EQ(view->location(), html);
    page().pageStarted();
    EXPECT_EQ(view->location(), html);
    page().pageFinished();
    EXPECT_EQ(view->location(), html);
    EXPECT_EQ(client.events.back(), "complete");
    // Another MIME type goes in as an HTML string.
    view->loadString("plain", "text/plain");
    EXPECT_EQ(page().dataLoads.back().encoding, "");
}

TEST_F(PlatformWebViewTest, GoingBackToAStringPageLoadsItsTextAgain)
{
    view->loadString("<p>one</p>", "text/html");
    std::string base = page().dataLoads[0].baseUrl;
    page().pageStarted();
    page().pageFinished();
    loadAndFinish("http://a.example/");
    ASSERT_TRUE(view->isHistoryBackEnabled());
    view->historyBack();
    // A second data load with the first text and the same base shows that the page comes from the
    // text kept for it and not from a request to its http address.
    ASSERT_EQ(page().dataLoads.size(), 2u);
    EXPECT_EQ(page().dataLoads[1].data, "<p>one</p>");
    EXPECT_EQ(page().dataLoads[1].baseUrl, base);
}

TEST_F(PlatformWebViewTest, ScriptUrlsRunInThePageAndFileUrlsAreStandardised)
{
    view->loadURL("javascript:alert(1)");
    EXPECT_EQ(page().scripts, std::vector<std::string> { "javascript:alert(1)" });
    EXPECT_TRUE(page().requests.empty());
    view->loadURL("file:/data/./pages/../my%20page.html");
    ASSERT_EQ(page().requests.size(), 1u);
    EXPECT_EQ(page().requests[0].url, "file:///data/my%20page.html");
    EXPECT_TRUE(page().requests[0].isFileUrl);
    // A URL the parser refuses is escaped before it is loaded.
    view->loadURL("http://a.example/a b");
    EXPECT_EQ(page().requests.back().url, "http://a.example/a%20b");
    // No title comes from a page this view cannot run.
    page().pageStarted();
    page().pageFinished();
    EXPECT_EQ(view->title(), "");
}

TEST_F(PlatformWebViewTest, TouchesInsideAndOutsideMoveTheFocus)
{
    CTStageWebViewController& controller = view->controller();
    controller.pointInsideWebView(true);
    controller.pointInsideWebView(true);
    controller.pointInsideWebView(false);
    controller.pointInsideWebView(false);
    EXPECT_EQ(client.events, (std::vector<std::string> { "focusIn 1", "focusOut 1" }));
}

// The stage view's hit test tells each tagged web view where a touch landed.
TEST_F(PlatformWebViewTest, TheStageViewsHitTestReportsTouchesToItsWebViews)
{
    CTStageView stageView(CTStageView::Rect { 10, 20, 320, 480 });
    page().frame = { 0, 100, 320, 200 };
    HostWebView untagged;
    // This view covers every touch point and is added first, so it takes depth 0 and the page
    // depth 1. Having no tag, it must cause neither events nor keyboard questions.
    untagged.frame = { 0, 0, 320, 480 };
    stageView.addWebView(&untagged);
    stageView.addWebView(&page());
    EXPECT_EQ(page().depth, 1);
    int keyboardQuestions = 0;
    auto keyboardArea = [&](double, double) {
        ++keyboardQuestions;
        return false;
    };
    // Both points lie within the page's vertical span of 100 to 300. The second sends no new
    // focusIn but still asks about the keyboard and replaces the tap point.
    stageView.hitTestWebViews(50, 150, keyboardArea);
    stageView.hitTestWebViews(60, 160, keyboardArea);
    EXPECT_EQ(client.events, std::vector<std::string> { "focusIn 1" });
    EXPECT_EQ(keyboardQuestions, 2);
    // The tap point is kept in window coordinates: a keyboard over (60, 160) + (10, 20) pans.
    view->attachToStage();
    // The keyboard starts at y 170. The touch's own y of 160 lies above it, but in the window it
    // is 160 + 20 = 180 and therefore covered, so the check below fails if the offset is left out.
    WebViewFrame keyboard { 0, 170, 320, 310 };
    view->controller().keyboardWillShow(&keyboard);
    EXPECT_EQ(stage.scrolls.size(), 1u);
    view->controller().keyboardWillHide();

    // With y at 350 the touch is below the page's end at 300, so the focus leaves.
    stageView.hitTestWebViews(50, 350, keyboardArea);
    EXPECT_EQ(client.events, (std::vector<std::string> { "focusIn 1", "focusOut 1" }));
    EXPECT_EQ(keyboardQuestions, 2) << "only touches inside a web view ask about the keyboard";
    // Outside, the tap point is the zero point: the keyboard no longer pans the stage.
    view->controller().keyboardWillShow(&keyboard);
    EXPECT_EQ(stage.scrolls.size(), 2u) << "the hide scrolled back once, nothing more";
    stageView.removeWebView(&untagged);
    EXPECT_EQ(page().depth, 0);
    EXPECT_EQ(untagged.depth, -1);
}

TEST_F(PlatformWebViewTest, TheViewIsPlacedOverTheStageAndPannedForTheKeyboard)
{
    // The port lists the x edges and then the y edges, so this is 100 by 100 at (10, 300). In
    // device pixels it is 200 by 200 at (20, 600), and dividing by the scale of 2 gives the first
    // frame.
    view->setViewPort({ 10, 110, 300, 400 });
    view->attachToStage();
    EXPECT_EQ(stage.views, std::vector<HostWebView*> { &page() });
    // Device pixels (twice the stage's) back to points at scale 2.
    EXPECT_EQ(page().frame, (WebViewFrame { 10, 300, 100, 100 }));

    // In full screen with a source rectangle of 160 x 240 device pixels the view scales by 2 (the
    // 320 x 480 bounds), centred.
    stage.fullScreen = true;
    // 320 / 160 and 480 / 240 are both 2, so the scaled source fills the bounds and centring adds
    // no offset: {10, 300, 100, 100} becomes {20, 600, 200, 200}.
    stage.source = { 0, 160, 0, 240 };
    view->viewPortChanged();
    EXPECT_EQ(page().frame, (WebViewFrame { 20, 600, 200, 200 }));
    stage.fullScreen = false;
    // Puts the windowed frame back; the rectangle expected in the scroll below depends on it.
    view->viewPortChanged();

    CTStageWebViewController& controller = view->controller();
    // The tap at y 350 is within the view and under a keyboard that begins at 280. The area left
    // visible is the bounds cut to that height, and hiding the keyboard restores the full 480.
    controller.setTapPoint(50, 350);
    WebViewFrame keyboard { 0, 280, 320, 200 };
    controller.keyboardWillShow(&keyboard);
    EXPECT_TRUE(controller.isSoftKeyboardActiveForWebView());
    ASSERT_EQ(stage.scrolls.size(), 1u);
    EXPECT_EQ(stage.scrolls[0].first, (WebViewFrame { 10, 300, 100, 100 }));
    EXPECT_EQ(stage.scrolls[0].second, (WebViewFrame { 0, 0, 320, 280 }));
    EXPECT_TRUE(stage.scrolled);
    controller.keyboardWillHide();
    EXPECT_FALSE(stage.scrolled);
    EXPECT_EQ(stage.scrolls.back().second, (WebViewFrame { 0, 0, 320, 480 }));

    view->detachFromStage();
    EXPECT_TRUE(stage.views.empty());
    EXPECT_EQ(page().depth, -1);
}

TEST_F(PlatformWebViewTest, ATornDownViewAnswersNothingAndSendsNothing)
{
    view->loadURL("http://a.example/");
    PlatformWebViewIOS* ending = view;
    // With the fixture's pointer cleared, its destructor does not destroy the view a second time.
    // The events of the unfinished load are dropped first so that the final check sees what
    // destroy() itself sends.
    view = nullptr;
    client.events.clear();
    ending->destroy();
    EXPECT_TRUE(client.events.empty());
}

// Each number is rounded by itself, and the far edge is the rounded start plus the rounded size:
// 2.5 and 1.5 give 2 and 2 + 2 = 4. Sizes are range checked before rounding, as 8191.6 passes and
// becomes 8192 while 8192 fails. The sign is judged after it, as -0.4 becomes 0 and passes. A far
// edge may lie past the limit: 8100 + 100 = 8200. A NaN or negative size gives 2004, even -1e300.
TEST(WebViewPorts, RectanglesAreRoundedHalfToEvenAndRangeChecked)
{
    struct Case {
        double x, y, width, height;
        int32_t error;
        WebViewPort port;
    } cases[] = {
        { 0, 0, 8191.6, 10, 0, { 0, 8192, 0, 10 } },
        { 0.5, 1.5, 10, 10, 0, { 0, 10, 2, 12 } },
        { 2.5, -0.5, 1.5, 2.5, 0, { 2, 4, 0, 2 } },
        { 0, 0, 100, 8192, 2006, {} },
        { 0, 0, 8192, 1, 2006, {} },
        { -8192.5, 0, 1, 1, 2006, {} },
        { 8191.5, 0, 1, 1, 2006, {} },
        { 0, 8192, 1, 1, 2006, {} },
        { 8100, 0, 100, 10, 0, { 8100, 8200, 0, 10 } },
        { std::nan(""), 0, 1, 1, 2004, {} },
        { 0, 0, -1, 1, 2004, {} },
        { 0, 0, -0.4, 1, 0, { 0, 0, 0, 1 } },
        { 0, 0, 1, -1e300, 2004, {} },
    };
    for (const Case& c : cases) {
        WebViewPort port;
        EXPECT_EQ(webViewPortFromRectangle(c.x, c.y, c.width, c.height, port), c.error) << c.x << "," << c.width;
        if (!c.error) {
            EXPECT_EQ(port, c.port) << c.x << "," << c.width;
        }
    }
}

// A platform view that counts how often it is re-placed.
class CountingView final : public PlatformWebView {
public:
    CountingView()
        : PlatformWebView(nullptr)
    {
    }
    void destroy() override
    {
        // The counter lives in the test, so it can be read after the object is gone. The pointer
        // must be set before destroy() runs, and the object must come from new because it deletes
        // itself.
        ++*destroyed;
        delete this;
    }
    void stop() override { }
    void reload() override { }
    std::optional<std::string> location() override { return std::nullopt; }
    std::optional<std::string> title() override { return std::nullopt; }
    bool isHistoryBackEnabled() override { return false; }
    void historyBack() override { }
    bool isHistoryForwardEnabled() override { return false; }
    void historyForward() override { }
    void loadURL(const std::string&) override { }
    void loadString(const std::string&, const std::string&) override { }
    void assignFocus(int32_t direction) override { focus.push_back(direction); }
    void viewPortChanged() override { ++placements; }
    void attachToStage() override { }
    void detachFromStage() override { }
    void nativeFocusOut() override { }

    int placements = 0;
    std::vector<int32_t> focus;
    int* destroyed = nullptr;
};

TEST(WebViewCoreRules, TheViewPortIsStoredOnceAndADisposedViewRefusesEverything)
{
    int destroyed = 0;
    auto* platform = new CountingView;
    platform->destroyed = &destroyed;
    WebViewCore core;
    EXPECT_EQ(core.setViewPort(WebViewPortRequest { 0, 0, 10, 10 }), 2004) << "no platform view";
    core.setPlatformView(platform);
    EXPECT_FALSE(core.viewPort());
    EXPECT_EQ(core.setViewPort(WebViewPortRequest { 1, 2, 30, 40 }), 0);
    // The same rectangle succeeds again but is not passed on, so the count stays at 1. The request
    // gives position and size: 1 + 30 = 31 and 2 + 40 = 42 are the far edges.
    EXPECT_EQ(core.setViewPort(WebViewPortRequest { 1, 2, 30, 40 }), 0);
    EXPECT_EQ(platform->placements, 1);
    EXPECT_EQ(core.viewPort(), (WebViewPort { 1, 31, 2, 42 }));
    EXPECT_EQ(core.setViewPort(WebViewPortRequest { 0, 0, 1, 8192 }), 2006);
    EXPECT_EQ(core.viewPort(), (WebViewPort { 1, 31, 2, 42 })) << "a refused rectangle changes nothing";

    // Focus: skipped off the stage whatever the direction, checked on it.
    EXPECT_EQ(core.assignFocus("left", false), 0);
    EXPECT_EQ(core.assignFocus("left", true), 2004);
    EXPECT_EQ(core.assignFocus("top", true), 0);
    EXPECT_EQ(platform->focus, std::vector<int32_t> { kWebFocusTop });

    // An empty request clears the stored port and is passed on as a change. The total is 2 because
    // the refused rectangle before it placed nothing.
    EXPECT_EQ(core.setViewPort(std::nullopt), 0);
    EXPECT_FALSE(core.viewPort());
    EXPECT_EQ(platform->placements, 2);

    // Disposal has two steps: from here the core refuses a new view port while the platform view
    // still exists, and finishDispose() then destroys it. The platform pointer dangles after that.
    core.markDisposed();
    EXPECT_FALSE(core.live());
    EXPECT_EQ(core.setViewPort(WebViewPortRequest { 0, 0, 5, 5 }), 2004);
    EXPECT_EQ(destroyed, 0) << "the platform view goes on the next timer";
    core.finishDispose();
    EXPECT_EQ(destroyed, 1);
}

} // namespace
} // namespace tapestry
