// The recording web view: navigation decisions go to the delegate, the page's events are driven
// from outside, and nothing is fetched or drawn.

#include "platform/host/webview/HostWebView.h"

namespace tapestry {

namespace {

// rfind with position 0 tests only the start of the string, so "file:" later in an address does
// not count.
bool isFileUrl(const std::string& url) { return url.rfind("file:", 0) == 0; }

} // namespace

// Shared gate of the navigations: a refusal returns before the current request and loading flag
// change, and without a delegate the load is accepted. No start is reported here; pageStarted does
// that.
bool HostWebView::startNavigation(const WebRequest& request, WebNavigationType type)
{
    if (m_delegate && !m_delegate->shouldStartLoad(request, type))
        return false;
    m_request = request;
    m_loading = true;
    return true;
}

void HostWebView::loadRequest(const WebRequest& request)
{
    requests.push_back(request);
    // A new load drops a history step still waiting, or pageFinished would move to that entry
    // instead of adding this URL.
    m_pendingHistoryIndex = -1;
    startNavigation(request, WebNavigationType::kOther);
}

void HostWebView::loadData(
    const std::string& data, const std::string& mimeType, const std::string& encoding, const std::string& baseUrl)
{
    dataLoads.push_back({ data, mimeType, encoding, baseUrl });
    m_pendingHistoryIndex = -1;
    startNavigation({ baseUrl, isFileUrl(baseUrl) }, WebNavigationType::kOther);
}

void HostWebView::loadHtmlString(const std::string& html, const std::string& baseUrl)
{
    loadData(html, "text/html", "", baseUrl);
}

std::string HostWebView::evaluateScript(const std::string& script)
{
    scripts.push_back(script);
    return {};
}

void HostWebView::stopLoading()
{
    ++stops;
    m_loading = false;
}

void HostWebView::reload()
{
    // The index stays -1 until a page with a URL has finished, so there is nothing to reload
    // before that.
    if (m_historyIndex < 0)
        return;
    m_pendingHistoryIndex = m_historyIndex;
    std::string url = m_history[static_cast<size_t>(m_historyIndex)];
    startNavigation({ url, isFileUrl(url) }, WebNavigationType::kReload);
}

void HostWebView::goBack()
{
    if (!canGoBack())
        return;
    // Only the pending index moves here; m_historyIndex follows in pageFinished, so a failed step
    // leaves the position as it was.
    m_pendingHistoryIndex = m_historyIndex - 1;
    std::string url = m_history[static_cast<size_t>(m_pendingHistoryIndex)];
    startNavigation({ url, isFileUrl(url) }, WebNavigationType::kBackForward);
}

void HostWebView::goForward()
{
    if (!canGoForward())
        return;
    m_pendingHistoryIndex = m_historyIndex + 1;
    std::string url = m_history[static_cast<size_t>(m_pendingHistoryIndex)];
    startNavigation({ url, isFileUrl(url) }, WebNavigationType::kBackForward);
}

void HostWebView::renderInto(uint32_t*, int32_t, int32_t, int32_t) const { }

void HostWebView::pageStarted()
{
    m_loading = true;
    if (m_delegate)
        m_delegate->didStartLoad();
}

void HostWebView::pageFinished()
{
    m_loading = false;
    if (m_pendingHistoryIndex >= 0) {
        m_historyIndex = m_pendingHistoryIndex;
    } else if (!m_request.url.empty()) {
        // Pages ahead of the current one are cut before adding. With A, B, C and index 0,
        // finishing D keeps A, then gives A, D and index 1.
        m_history.resize(static_cast<size_t>(m_historyIndex + 1));
        m_history.push_back(m_request.url);
        m_historyIndex = static_cast<int32_t>(m_history.size()) - 1;
    }
    m_pendingHistoryIndex = -1;
    if (m_delegate)
        m_delegate->didFinishLoad();
}

void HostWebView::pageFailed(const WebLoadError& error)
{
    m_loading = false;
    m_pendingHistoryIndex = -1;
    // A copy, since the delegate may start another load from didFailLoad and so overwrite
    // m_request.
    WebRequest failed = m_request;
    if (m_delegate)
        m_delegate->didFailLoad(failed, error);
}

bool HostWebView::followLink(const std::string& url)
{
    m_pendingHistoryIndex = -1;
    return startNavigation({ url, isFileUrl(url) }, WebNavigationType::kLinkClicked);
}

} // namespace tapestry
