#pragma once

#include "platform/host/webview/HostWebView.h"
#include "runtime/services/PlatformWebView.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tapestry {

// Schemes of the web view's table, by code; codes 0 to 5 are loaded, the others refused.
enum class WebScheme : int32_t {
    kHttp = 0,
    kHttps = 1,
    kFile = 2,
    kData = 3,
    kJavascript = 4,
    kAbout = 5,
    kTel = 6,
    kSms = 7,
    kApp = 8,
    kAppStorage = 9,
    kUnknown = 10,
};

// The tag the stage view knows its web views by.
inline constexpr int32_t kStageWebViewTag = 467798;

// The scheme's code (ASCII case-insensitive, exact length).
WebScheme webSchemeOf(std::string_view scheme);
bool isLoadedWebScheme(WebScheme scheme);
// The scheme of a URL a script loads: "file" for an absolute path; else the characters before the
// first ':' when there are at most 31 of them (none or more: unknown).
WebScheme classifyWebUrl(std::string_view url);
// Whether the system's URL parser takes the text as it is (printable ASCII without the characters
// URLs may not hold, complete percent escapes, at most one '#').
bool isWellFormedWebUrl(std::string_view url);
// The URL with its host in ASCII form (through the IDNA conversion; kept when that fails) and its
// path, query and fragment percent-escaped as UTF-8, except for the characters in leaveUnescaped.
std::string normaliseWebUrl(std::string_view url, std::string_view leaveUnescaped);
// Whether two URLs name the same document: equal, ignoring case, up to and including their first '#'.
bool isSameWebDocument(std::string_view a, std::string_view b);

// Where the web view is shown: the stage view it floats over, in the stage view's terms.
class WebViewStageHost {
public:
    virtual ~WebViewStageHost() = default;
    // Whether the stage the web view's sprite is on has a view.
    virtual bool hasStageView() = 0;
    // The view port (stage pixels) through the stage's raster matrix: its bounds in device pixels.
    virtual WebViewPort toDevicePixels(const WebViewPort& port) = 0;
    // The player's full-screen source rectangle in device pixels, when one is set.
    virtual bool fullScreenSource(WebViewPort& source) = 0;
    virtual bool isFullScreen() = 0;
    virtual double screenScale() = 0;
    // The stage view's bounds in points.
    virtual WebViewFrame bounds() = 0;
    // Adds the web view as the stage view's top subview (its depth is set), or removes it.
    virtual void addWebView(HostWebView* view) = 0;
    virtual void removeWebView(HostWebView* view) = 0;
    // The stage view controller's pan for the soft keyboard.
    virtual void scrollRectIntoView(const WebViewFrame& rect, const WebViewFrame& viewRect) = 0;
    virtual void setStageWebViewScrolled(bool scrolled) = 0;
};

// A native view's frame in the stage view's points for its view port (stage pixels): through the
// stage's raster matrix, fitted to the full-screen source rectangle when the view is in the stage
// view in full screen, then divided by the screen scale.
WebViewFrame nativeViewFrame(WebViewStageHost& stage, const WebViewPort& port, bool inStageView);

class PlatformWebViewIOS;

// The web view's delegate: which navigations go ahead, the loads in flight, the pages loaded from
// strings, the location last reported, and the keyboard pan.
class CTStageWebViewController final : public HostWebViewDelegate {
public:
    explicit CTStageWebViewController(PlatformWebViewIOS* parent)
        : m_parent(parent)
    {
    }

    // HostWebViewDelegate
    bool shouldStartLoad(const WebRequest& request, WebNavigationType type) override;
    void didStartLoad() override;
    void didFinishLoad() override;
    void didFailLoad(const WebRequest& request, const WebLoadError& error) override;

    // The stage view's reports of every touch.
    void pointInsideWebView(bool inside);
    void setTapPoint(float x, float y);
    bool isSoftKeyboardActiveForWebView() const { return m_softKeyboardActive; }
    // The soft keyboard's notifications (its end frame in the stage view's points; none: zero).
    void keyboardWillShow(const WebViewFrame* endFrame);
    void keyboardWillHide();

    const std::string& lastRequestedURL() const;
    void setLastRequestedURL(const std::string& url);
    const std::string& webViewLocation() const { return m_webViewLocation; }
    bool tearDown() const { return m_tearDown; }
    void setTearDown(bool on) { m_tearDown = on; }
    bool locationChangeDispatched() const { return m_locationChangeDispatched; }
    void resetRequestsFinishedCount();
    void incRequestsCount();
    void decRequestsCount();
    int32_t requestsInFlight() const { return m_requestsFinishedCount; }
    // Keeps the content and MIME type of a string page under its base URL (the first one stays).
    void addString(const std::string& baseUrl, const std::string& content, const std::string& mimeType);
    const std::string* contentOf(const std::string& baseUrl) const;
    const std::string* mimeTypeOf(const std::string& baseUrl) const;
    // Ends the parent once torn down.
    void cleanEverythingUp();

private:
    void checkWebViewLocationChange();

    PlatformWebViewIOS* m_parent;
    std::string m_lastRequestedURL;
    std::map<std::string, std::string> m_content;
    std::map<std::string, std::string> m_mimeTypes;
    std::string m_webViewLocation;
    bool m_tearDown = false;
    bool m_softKeyboardActive = false;
    bool m_locationChangeDispatched = false;
    int32_t m_requestsFinishedCount = 0;
};

// The platform web view of the phone's player over the system web view.
class PlatformWebViewIOS final : public PlatformWebView {
public:
    // A new view for the client over the stage host (none when the system view cannot be made).
    static PlatformWebViewIOS* create(CoreWebViewClient* client, WebViewStageHost* stage);
    ~PlatformWebViewIOS() override;

    void destroy() override;
    void stop() override;
    void reload() override;
    std::optional<std::string> location() override;
    std::optional<std::string> title() override;
    bool isHistoryBackEnabled() override;
    void historyBack() override;
    bool isHistoryForwardEnabled() override;
    void historyForward() override;
    void loadURL(const std::string& url) override;
    void loadString(const std::string& text, const std::string& mimeType) override;
    void assignFocus(int32_t) override { }
    void viewPortChanged() override;
    void attachToStage() override;
    void detachFromStage() override;
    void nativeFocusOut() override { }
    // The system view draws nothing: the bitmap is left as it was.
    bool drawViewPortToBitmapData(int32_t, int32_t) override { return true; }
    void setMediaPlaybackRequiresUserAction(bool on) override;
    bool mediaPlaybackRequiresUserAction() override;

    HostWebView& webView() { return *m_webView; }
    CTStageWebViewController& controller() { return *m_controller; }
    bool hasSuperview() const { return m_superview != nullptr; }

private:
    friend class CTStageWebViewController;
    PlatformWebViewIOS(CoreWebViewClient* client, WebViewStageHost* stage);

    // Loads a string page under the base URL (script-started).
    void loadStringWithBase(const std::string& text, const std::string& mimeType, const std::string& baseUrl);
    void reportUnsupportedScheme(const std::string& url);
    void reportLoadFailure(const std::string& description);
    void panForKeyboard(float height);
    void beginScriptLoad();

    std::unique_ptr<HostWebView> m_webView;
    std::unique_ptr<CTStageWebViewController> m_controller;
    WebViewStageHost* m_stage;
    WebViewStageHost* m_superview = nullptr;
    bool m_scriptLoad = false;
    bool m_focused = false;
    float m_tapX = 0;
    float m_tapY = 0;
    bool m_failed = false;
    bool m_stringContent = false;
    bool m_tornDown = false;
    float m_keyboardOffset = 0;
};

} // namespace tapestry
