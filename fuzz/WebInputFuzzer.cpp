// libFuzzer target: what content hands the native views as text. The first byte picks: even, a URL
// classified by the web view's scheme table, normalised both ways, tested for form and put through
// the navigation rule and a script load of a recording web view (its page events driven from the
// input's remaining bits); odd, a restrict string (the rest as UTF-16 units) built into a map and
// asked about every unit, then an edit filtered through it. Nothing may crash, read past the table or
// the input, or hang.
#include "platform/host/webview/HostWebView.h"
#include "platform/ios/view/PlatformWebViewIOS.h"
#include "platform/ios/view/RestrictMap.h"
#include "runtime/services/PlatformWebView.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class QuietClient final : public tapestry::CoreWebViewClient {
public:
    bool locationChanging(const std::string& location) override { return location.size() % 2 == 1; }
    void locationChange() override { }
    void error(const std::string&, int32_t) override { }
    void complete() override { }
    void focusIn(int32_t) override { }
    void focusOut(int32_t) override { }
};

void fuzzUrl(const std::string& url, uint8_t control)
{
    (void)tapestry::classifyWebUrl(url);
    (void)tapestry::isWellFormedWebUrl(url);
    (void)tapestry::normaliseWebUrl(url, "%#");
    (void)tapestry::normaliseWebUrl(url, "#");
    (void)tapestry::isSameWebDocument(url, "http://a.example/page#top");

    QuietClient client;
    tapestry::PlatformWebViewIOS* view = tapestry::PlatformWebViewIOS::create(&client, nullptr);
    view->loadURL(url);
    tapestry::HostWebView& page = view->webView();
    if (control & 1)
        page.pageStarted();
    page.followLink(url);
    if (control & 2)
        page.pageFinished();
    if (control & 4)
        page.pageFailed({ "NSURLErrorDomain", (control & 8) ? -999 : -1, url });
    if (control & 16)
        view->loadString(url, (control & 32) ? "text/html" : "text/plain");
    if (control & 64)
        view->historyBack();
    (void)view->location();
    (void)view->title();
    view->destroy();
}

void fuzzRestrict(const uint8_t* data, size_t size, uint8_t control)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    tapestry::RestrictMap map(text, (control & 2) == 0);
    uint32_t allowed = 0;
    for (uint32_t unit = 0; unit <= 0xFFFF; ++unit)
        allowed += map.isCharAvailable(static_cast<char16_t>(unit), (control & 4) != 0);
    (void)allowed;
    std::u16string_view paste(text);
    (void)tapestry::acceptsTextEdit(control >> 3, static_cast<int32_t>(text.size()), 1, paste.substr(0, 8), &map,
        (control & 1) ? tapestry::kStrictMaxCharsFlag : 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    uint8_t pick = data[0];
    uint8_t control = data[1];
    if (pick % 2 == 0)
        fuzzUrl(std::string(reinterpret_cast<const char*>(data + 2), size - 2), control);
    else
        fuzzRestrict(data + 2, size - 2, control);
    return 0;
}
