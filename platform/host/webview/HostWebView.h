#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

// How a navigation came about, as the web view tells its delegate.
enum class WebNavigationType : int32_t {
    kLinkClicked = 0,
    kFormSubmitted = 1,
    kBackForward = 2,
    kReload = 3,
    kFormResubmitted = 4,
    kOther = 5,
};

// A load the web view was asked for or made: its absolute URL (empty for none). File URLs are marked.
struct WebRequest {
    std::string url;
    bool isFileUrl = false;
};

// A failed load: the error's domain, code and text for a person.
struct WebLoadError {
    std::string domain;
    int32_t code = 0;
    std::string description;
};

// What the web view tells its delegate.
class HostWebViewDelegate {
public:
    virtual ~HostWebViewDelegate() = default;
    virtual bool shouldStartLoad(const WebRequest& request, WebNavigationType type) = 0;
    virtual void didStartLoad() = 0;
    virtual void didFinishLoad() = 0;
    virtual void didFailLoad(const WebRequest& request, const WebLoadError& error) = 0;
};

// The frame of a view in its superview's points.
struct WebViewFrame {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const WebViewFrame&) const = default;
};

// The system web view of this platform: it renders nothing and loads nothing from the network. It
// records every request, string load and evaluated script, its frame, its depth among its
// superview's children and its history, and keeps the state a page would give it (current request,
// loading). The page's own events (a load starting, finishing or failing, a link followed inside
// it) are made by whoever drives it: the tests, or a shell that has no pages to show. Main thread
// only.
class HostWebView {
public:
    // A string load as the view was given it.
    struct DataLoad {
        std::string data;
        std::string mimeType;
        std::string encoding;
        std::string baseUrl;
    };

    HostWebView() = default;
    HostWebView(const HostWebView&) = delete;
    HostWebView& operator=(const HostWebView&) = delete;

    void setDelegate(HostWebViewDelegate* delegate) { m_delegate = delegate; }
    HostWebViewDelegate* delegate() const { return m_delegate; }

    // ---- what the runtime asks of the view ----
    // Asks the delegate (navigation "other"); when it agrees the request becomes the current one
    // and the view is loading. Recorded either way.
    void loadRequest(const WebRequest& request);
    // A page from bytes: recorded, then asked of the delegate for the base URL and, when it agrees,
    // loading as loadRequest.
    void loadData(
        const std::string& data, const std::string& mimeType, const std::string& encoding, const std::string& baseUrl);
    void loadHtmlString(const std::string& html, const std::string& baseUrl);
    // Scripts are recorded; this view has no script engine, so every result is empty.
    std::string evaluateScript(const std::string& script);
    void stopLoading();
    void reload();
    void goBack();
    void goForward();
    bool canGoBack() const { return m_historyIndex > 0; }
    bool canGoForward() const { return m_historyIndex + 1 < static_cast<int32_t>(m_history.size()); }
    bool isLoading() const { return m_loading; }
    // The request of the page shown (or being loaded); empty URL for none.
    const WebRequest& request() const { return m_request; }
    // The view's pixels: nothing is drawn, so a capture leaves the target as it was.
    void renderInto(uint32_t* pixels, int32_t width, int32_t height, int32_t rowBytes) const;

    // ---- the view's own settings ----
    WebViewFrame frame;
    int32_t tag = 0;
    bool scalesPageToFit = false;
    int32_t dataDetectorTypes = -1;
    bool userInteractionEnabled = false;
    bool allowsInlineMediaPlayback = false;
    bool mediaPlaybackRequiresUserAction = true;
    // The depth among the superview's children (-1 when it has no superview).
    int32_t depth = -1;

    // ---- the page's events (driven by tests and by shells without pages) ----
    void pageStarted();
    // The load finished: the pending request becomes the page in the history.
    void pageFinished();
    void pageFailed(const WebLoadError& error);
    // A link inside the page: asks the delegate (navigation "link clicked"); when it agrees the
    // view loads it. Returns the delegate's answer.
    bool followLink(const std::string& url);

    // ---- what was recorded ----
    std::vector<WebRequest> requests;
    std::vector<DataLoad> dataLoads;
    std::vector<std::string> scripts;
    int32_t stops = 0;
    const std::vector<std::string>& history() const { return m_history; }

private:
    bool startNavigation(const WebRequest& request, WebNavigationType type);

    HostWebViewDelegate* m_delegate = nullptr;
    WebRequest m_request;
    bool m_loading = false;
    // Set while the pending load steps through the history rather than adding to it.
    int32_t m_pendingHistoryIndex = -1;
    std::vector<std::string> m_history;
    int32_t m_historyIndex = -1;
};

} // namespace tapestry
