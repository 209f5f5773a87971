// The phone's web view: scheme and URL rules, the delegate's navigation decisions and load
// counting, and the placement of the system view over the stage.

#include "platform/ios/view/PlatformWebViewIOS.h"

#include "runtime/net/Idna.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace tapestry {

namespace {

struct SchemeName {
    const char* name;
    WebScheme scheme;
};

// Searched from the top by webSchemeOf(), which compares whole names, so "app" does not catch
// "app-storage". The names are lower case, but the comparison ignores case.
constexpr SchemeName kWebSchemes[] = {
    { "http", WebScheme::kHttp },
    { "https", WebScheme::kHttps },
    { "file", WebScheme::kFile },
    { "data", WebScheme::kData },
    { "javascript", WebScheme::kJavascript },
    { "about", WebScheme::kAbout },
    { "tel", WebScheme::kTel },
    { "sms", WebScheme::kSms },
    { "app", WebScheme::kApp },
    { "app-storage", WebScheme::kAppStorage },
};

// The longest scheme a script URL is classified by.
constexpr size_t kMostSchemeCharacters = 31;
// The host buffer of the IDNA conversion.
constexpr int32_t kHostBufferBytes = 1024;
// The load failure the web view does not report (a load the view itself handed elsewhere).
constexpr int32_t kFrameLoadInterrupted = 102;
// A load cancelled by a newer one.
constexpr int32_t kLoadCancelled = -999;

// Folds A to Z and leaves other bytes as they are, so the result does not depend on the locale and
// UTF-8 sequences stay whole.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character that isHexDigit() accepts; another would give a meaningless number. 'F' is
// lowered to 'f', and 'f' - 'a' + 10 is 15.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return lowerAscii(c) - 'a' + 10;
}

// Characters a URL may not hold as they are.
bool isIllegalUrlCharacter(unsigned char c)
{
    // Covers control characters, the space, DEL and each byte of a non-ASCII UTF-8 sequence. The
    // parameter is unsigned because those bytes would be negative in a signed char and the upper
    // test would miss them.
    if (c <= 0x20 || c >= 0x7f)
        return true;
    switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return true;
    default:
        return false;
    }
}

// Escapes what a URL may not hold, and also '%' and '#', unless the character is listed in
// leaveUnescaped. "a b%" becomes "a%20b%25" with an empty list and "a%20b%" when '%' is listed.
std::string percentEscape(std::string_view text, std::string_view leaveUnescaped)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Converted before the shift: a negative char would index outside the digit table.
        auto c = static_cast<unsigned char>(ch);
        bool escape = isIllegalUrlCharacter(c) || c == '%' || c == '#';
        if (escape && leaveUnescaped.find(ch) == std::string_view::npos) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Decodes one level in a single pass: "%2541" gives "%41", because the decoded '%' is not looked
// at again. A '%' without two hex digits after it is copied as it stands.
std::string percentUnescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// UTF-8 to UTF-16 for the IDNA conversion; false for malformed text.
bool utf8ToUtf16(std::string_view text, std::u16string& out)
{
    for (size_t i = 0; i < text.size();) {
        // The lead byte tells how many continuation bytes follow and which of its own low bits
        // belong to the code. A continuation byte in the lead position fits none of the forms and
        // is refused.
        auto c = static_cast<unsigned char>(text[i]);
        uint32_t code = 0;
        size_t extra = 0;
        if (c < 0x80) {
            code = c;
        } else if ((c & 0xE0) == 0xC0) {
            code = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            code = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            code = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // Makes sure the whole sequence lies within the text before its bytes are read, so a
        // cut-off character at the end is malformed.
        if (i + extra >= text.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        i += extra + 1;
        // Surrogate values are not characters in UTF-8, and let through they would mix with the
        // pairs made below.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code >= 0x10000) {
            // Beyond 16 bits the code is split into a surrogate pair: 0x1F600 less 0x10000 is
            // 0xF600, whose upper part 0x3D gives 0xD83D and lower ten bits 0x200 give 0xDE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return true;
}

// Turns an international host name into its ASCII form, and gives back the host unchanged when it
// is empty, malformed or refused by the conversion. The caller therefore has to check the result:
// a host left as it was still holds non-ASCII bytes, and isWellFormedWebUrl() turns it down.
std::string asciiHost(std::string_view host)
{
    std::u16string wide;
    if (host.empty() || !utf8ToUtf16(host, wide) || wide.empty())
        return std::string(host);
    std::vector<char> buffer(kHostBufferBytes);
    // Goes in as the room in the buffer and comes back as the length used.
    int32_t size = kHostBufferBytes;
    int32_t error = 0;
    if (idnaToAscii(wide.data(), static_cast<int32_t>(wide.size()), buffer.data(), &size, &error) != kIdnaOk)
        return std::string(host);
    // The length is held within the buffer, so the string cannot be built from bytes beyond it.
    return std::string(buffer.data(), static_cast<size_t>(std::clamp(size, 0, kHostBufferBytes)));
}

// A path made standard: empty and "." components dropped, ".." taking the one before it.
std::string standardisePath(std::string_view path)
{
    bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Runs once more when start equals the size, to take the empty component after a trailing
    // slash. That one is dropped like other empty ones, so "/a/b/" becomes "/a/b".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            // "/a/./b//../c" becomes "/a/c". In an absolute path a ".." at the root has nothing to
            // take and vanishes; in a relative path it is kept, so "../x" stays as it is, and a
            // kept ".." is not removed by the next one.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += parts[i];
    }
    return out;
}

// The absolute string of a file URL for the path.
std::string fileUrlOfPath(const std::string& path)
{
    std::string escaped;
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        // Besides what is illegal in a URL, '%', '#' and '?' are escaped, since in a file name
        // they are plain characters and would otherwise start an escape, a fragment or a query.
        if (isIllegalUrlCharacter(c) || c == '%' || c == '#' || c == '?') {
            static const char kHex[] = "0123456789ABCDEF";
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        } else {
            escaped += ch;
        }
    }
    std::string url = "file://";
    // A relative or empty path gets a slash, so that its first component is not read as a host.
    if (escaped.empty() || escaped[0] != '/')
        url += '/';
    return url + escaped;
}

// The scheme of a URL the system parsed (empty when it has none).
std::string_view schemeOfParsedUrl(std::string_view url)
{
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // A scheme starts with a letter and goes on with letters, digits, '+', '-' or '.'. In
        // "a/b:c" the slash comes before the colon, so there is no scheme.
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return {};
    }
    return url.substr(0, colon);
}

} // namespace

WebScheme webSchemeOf(std::string_view scheme)
{
    for (const SchemeName& entry : kWebSchemes) {
        if (equalsIgnoringCase(scheme, entry.name))
            return entry.scheme;
    }
    return WebScheme::kUnknown;
}

bool isLoadedWebScheme(WebScheme scheme)
{
    // Compares enum numbers, so the order of WebScheme matters: whether a scheme is loaded depends
    // on its place before or after kAbout.
    return static_cast<int32_t>(scheme) <= static_cast<int32_t>(WebScheme::kAbout);
}

WebScheme classifyWebUrl(std::string_view url)
{
    // A bare absolute path counts as a file, and this is tested before the colon, as a path may
    // hold one.
    if (!url.empty() && url[0] == '/')
        return WebScheme::kFile;
    size_t colon = url.find(':');
    // Without a colon, with nothing before it, or with more than 31 characters before it, the URL
    // is unknown and the table is not searched.
    if (colon == std::string_view::npos || colon == 0 || colon > kMostSchemeCharacters)
        return WebScheme::kUnknown;
    return webSchemeOf(url.substr(0, colon));
}

// Checks characters and escapes, not structure: no illegal character, at most one '#', and two hex
// digits after each '%'. "a%20b" passes, while "100%" and "a b" fail. An empty URL fails too.
bool isWellFormedWebUrl(std::string_view url)
{
    if (url.empty())
        return false;
    int32_t hashes = 0;
    for (size_t i = 0; i < url.size(); ++i) {
        auto c = static_cast<unsigned char>(url[i]);
        if (isIllegalUrlCharacter(c))
            return false;
        if (c == '#' && ++hashes > 1)
            return false;
        if (c == '%' && (i + 2 >= url.size() || !isHexDigit(url[i + 1]) || !isHexDigit(url[i + 2])))
            return false;
    }
    return true;
}

// Takes the URL apart and rebuilds it, changing two pieces: the host goes through asciiHost() and
// everything from the first '/', '?' or '#' on is escaped. User info and port are copied as they
// are. For me@host:80/a b the pieces are "me@", "host", ":80" and "/a b", and the last becomes
// "/a%20b".
std::string normaliseWebUrl(std::string_view url, std::string_view leaveUnescaped)
{
    std::string_view schemePart;
    std::string_view rest = url;
    size_t separator = url.find("://");
    if (separator != std::string_view::npos) {
        schemePart = url.substr(0, separator + 3);
        rest = url.substr(separator + 3);
    }
    size_t pathStart = rest.find_first_of("/?#");
    // Without a path find_first_of gives npos, and min() cuts that to the length, so the authority
    // is all of the rest.
    std::string_view authority = rest.substr(0, std::min(pathStart, rest.size()));
    std::string_view path = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
    std::string_view userInfo;
    size_t at = authority.find('@');
    if (at != std::string_view::npos) {
        userInfo = authority.substr(0, at + 1);
        authority = authority.substr(at + 1);
    }
    std::string_view port;
    size_t colon = authority.find(':');
    // Without "://" the scheme part is empty, so in about:blank the word before the colon is taken
    // for the host and the remainder for the port. An ASCII word passes through the host
    // conversion, and the pieces join up again in the same order.
    if (colon != std::string_view::npos) {
        port = authority.substr(colon);
        authority = authority.substr(0, colon);
    }
    std::string out(schemePart);
    out += userInfo;
    out += asciiHost(authority);
    out += port;
    out += percentEscape(path, leaveUnescaped);
    return out;
}

// Compares up to and including the '#', ignoring case. Two addresses that differ just in the text
// after it are the same document; one with a '#' and one without are not.
bool isSameWebDocument(std::string_view a, std::string_view b)
{
    auto cut = [](std::string_view url) {
        size_t hash = url.find('#');
        return hash == std::string_view::npos ? url : url.substr(0, hash + 1);
    };
    return equalsIgnoringCase(cut(a), cut(b));
}

// ---- CTStageWebViewController ----

const std::string& CTStageWebViewController::lastRequestedURL() const
{
    // The method returns a reference, so the empty answer after the tear-down has to be an object
    // that outlives the call.
    static const std::string kNone;
    return m_tearDown ? kNone : m_lastRequestedURL;
}

void CTStageWebViewController::setLastRequestedURL(const std::string& url)
{
    if (!m_tearDown)
        m_lastRequestedURL = url;
}

void CTStageWebViewController::resetRequestsFinishedCount()
{
    if (!m_tearDown)
        m_requestsFinishedCount = 0;
}

// Up when a load starts and down when one finishes or fails, so that didFinishLoad() can tell the
// last load of a page with several from the earlier ones.
void CTStageWebViewController::incRequestsCount()
{
    if (!m_tearDown)
        ++m_requestsFinishedCount;
}

void CTStageWebViewController::decRequestsCount()
{
    if (!m_tearDown)
        --m_requestsFinishedCount;
}

void CTStageWebViewController::addString(
    const std::string& baseUrl, const std::string& content, const std::string& mimeType)
{
    // A base address already held keeps its first content and type. The two maps are filled
    // together, so an address found in one is in the other.
    if (m_content.contains(baseUrl))
        return;
    m_content[baseUrl] = content;
    m_mimeTypes[baseUrl] = mimeType;
}

const std::string* CTStageWebViewController::contentOf(const std::string& baseUrl) const
{
    auto found = m_content.find(baseUrl);
    // The pointer leads into the map and not to a copy, so it is good as long as the entry stays.
    return m_tearDown || found == m_content.end() ? nullptr : &found->second;
}

const std::string* CTStageWebViewController::mimeTypeOf(const std::string& baseUrl) const
{
    auto found = m_mimeTypes.find(baseUrl);
    return m_tearDown || found == m_mimeTypes.end() ? nullptr : &found->second;
}

void CTStageWebViewController::cleanEverythingUp()
{
    // Lets go of the parent once the tear-down flag is set, after which the delegate calls that
    // need the view return early. Before the tear-down it does nothing.
    if (m_tearDown)
        m_parent = nullptr;
}

// Decides whether the web view may go on with a request; true lets it load. The tests run in
// order: pages kept as strings, unsupported schemes, loads the player began itself, jumps within
// one document, and last the client, which may refuse.
bool CTStageWebViewController::shouldStartLoad(const WebRequest& request, WebNavigationType type)
{
    if (m_tearDown || !m_parent)
        return false;
    PlatformWebViewIOS& view = *m_parent;
    // No load is counted as running, so this request begins a new navigation and the earlier
    // location report no longer applies to it.
    if (m_requestsFinishedCount == 0)
        m_locationChangeDispatched = false;
    const std::string& a = request.url;
    if (type == WebNavigationType::kBackForward || type == WebNavigationType::kReload) {
        // A page loaded from a string has an invented base address with nothing behind it, so
        // going back to it or reloading it means loading the kept text again. The request itself
        // is refused, as that new load takes its place.
        if (const std::string* content = contentOf(a)) {
            const std::string* mimeType = mimeTypeOf(a);
            view.loadStringWithBase(*content, mimeType ? *mimeType : std::string("text/html"), a);
            return false;
        }
    }
    // Worked out before the last requested address is replaced below; afterwards the comparison
    // would be of the request with itself.
    bool sameDocument
        = !a.empty() && !m_lastRequestedURL.empty() && !request.isFileUrl && isSameWebDocument(m_lastRequestedURL, a);
    // While string content loads, the last requested address holds the text itself, which
    // location() reports, so the base address must not replace it.
    if (!view.m_stringContent)
        m_lastRequestedURL = a;
    if (!isLoadedWebScheme(webSchemeOf(schemeOfParsedUrl(a)))) {
        view.reportUnsupportedScheme(a);
        return false;
    }
    // The flag serves one request: the load the player began passes without asking the client, and
    // the next one, such as a followed link, is asked about.
    if (view.m_scriptLoad) {
        view.m_scriptLoad = false;
        return true;
    }
    // A move to another fragment of the same document passes without a question to the client.
    if (sameDocument)
        return true;
    CoreWebViewClient* client = view.client();
    bool prevented = client && client->locationChanging(a);
    if (m_tearDown)
        return false;
    if (prevented) {
        // Forgotten, so that a second try at the same address is not taken for a move within one
        // document and is put to the client again.
        m_lastRequestedURL.clear();
        return false;
    }
    checkWebViewLocationChange();
    return true;
}

void CTStageWebViewController::checkWebViewLocationChange()
{
    if (m_tearDown || !m_parent)
        return;
    const std::string& current = m_parent->m_webView->request().url;
    // Differences in case alone do not count as a move, and an empty address, before the first
    // load, is not reported.
    if (current.empty() || equalsIgnoringCase(current, m_webViewLocation))
        return;
    // Stored before the client is told, so that location() can already answer with the new address
    // from inside the callback.
    m_webViewLocation = current;
    m_locationChangeDispatched = true;
    if (CoreWebViewClient* client = m_parent->client())
        client->locationChange();
}

void CTStageWebViewController::didStartLoad()
{
    if (m_tearDown)
        return;
    // The location is reported before the load is counted.
    checkWebViewLocationChange();
    incRequestsCount();
}

void CTStageWebViewController::didFinishLoad()
{
    if (m_tearDown || !m_parent)
        return;
    checkWebViewLocationChange();
    if (m_tearDown)
        return;
    decRequestsCount();
    // Other loads, such as those of frames, are still running; completion is reported when the
    // count is back at zero.
    if (m_requestsFinishedCount != 0)
        return;
    PlatformWebViewIOS& view = *m_parent;
    view.m_failed = false;
    if (CoreWebViewClient* client = view.client())
        client->complete();
    if (m_tearDown || !m_parent)
        return;
    // Cleared after complete(), so a client that asks for the location during that call still gets
    // the text of string content.
    view.m_scriptLoad = false;
    view.m_stringContent = false;
}

void CTStageWebViewController::didFailLoad(const WebRequest& request, const WebLoadError& error)
{
    if (m_tearDown || !m_parent) {
        cleanEverythingUp();
        return;
    }
    // Both the code and the domain have to match, since another domain may use the number 102 for
    // a different error.
    if (error.code == kFrameLoadInterrupted && equalsIgnoringCase(error.domain, "WebKitErrorDomain"))
        return;
    // A cancelled load of an address no longer wanted stays quiet: a newer request has taken over.
    // A cancelled load of the current address is reported.
    if (!equalsIgnoringCase(request.url, m_lastRequestedURL) && error.code == kLoadCancelled)
        return;
    decRequestsCount();
    m_parent->reportLoadFailure(error.description);
}

void CTStageWebViewController::pointInsideWebView(bool inside)
{
    if (m_tearDown || !m_parent)
        return;
    PlatformWebViewIOS& view = *m_parent;
    // Acts on a change alone: repeated touches inside send one focusIn, and touches outside send
    // one focusOut, which needs a focusIn before it. The flag is set before the client is called.
    if (inside && !view.m_focused) {
        view.m_focused = true;
        if (CoreWebViewClient* client = view.client())
            client->focusIn(kWebFocusNone);
    } else if (!inside && view.m_focused) {
        view.m_focused = false;
        if (CoreWebViewClient* client = view.client())
            client->focusOut(kWebFocusNone);
    }
}

void CTStageWebViewController::setTapPoint(float x, float y)
{
    if (m_tearDown || !m_parent)
        return;
    m_parent->m_tapX = x;
    m_parent->m_tapY = y;
}

void CTStageWebViewController::keyboardWillShow(const WebViewFrame* endFrame)
{
    if (m_tearDown || !m_parent)
        return;
    WebViewFrame frame = endFrame ? *endFrame : WebViewFrame {};
    PlatformWebViewIOS& view = *m_parent;
    // A tap point of 0, 0 stands for no tap, so the keyboard is then not taken to belong to this
    // web view.
    if (view.m_tapX == 0 && view.m_tapY == 0)
        return;
    m_softKeyboardActive = true;
    // The question is whether the keyboard will cover the tapped point. For a frame at y 264 and
    // 216 high, a tap at 300 is covered and the view pans, while one at 200 stays visible. The
    // left and top edges count as inside, the right and bottom ones do not.
    bool contains = view.m_tapX >= frame.x && view.m_tapX < frame.x + frame.width && view.m_tapY >= frame.y
        && view.m_tapY < frame.y + frame.height;
    if (contains)
        view.panForKeyboard(frame.height);
}

void CTStageWebViewController::keyboardWillHide()
{
    m_softKeyboardActive = false;
    if (m_tearDown || !m_parent)
        return;
    PlatformWebViewIOS& view = *m_parent;
    // Without an offset panForKeyboard() has moved nothing, so there is nothing to put back.
    if (view.m_keyboardOffset <= 0 || !view.m_superview)
        return;
    WebViewFrame bounds = view.m_superview->bounds();
    view.m_superview->setStageWebViewScrolled(false);
    view.m_superview->scrollRectIntoView(bounds, bounds);
    view.m_keyboardOffset = 0;
}

// ---- PlatformWebViewIOS ----

PlatformWebViewIOS::PlatformWebViewIOS(CoreWebViewClient* client, WebViewStageHost* stage)
    : PlatformWebView(client)
    , m_webView(std::make_unique<HostWebView>())
    , m_controller(std::make_unique<CTStageWebViewController>(this))
    , m_stage(stage)
{
    m_webView->frame = { 0, 0, 256, 256 };
    m_webView->frame = {};
    // The delegate is the controller this object made, which in turn points back here; the
    // destructor and destroy() undo these two links.
    m_webView->setDelegate(m_controller.get());
    m_webView->tag = kStageWebViewTag;
    m_webView->scalesPageToFit = true;
    m_webView->dataDetectorTypes = 0;
    m_webView->userInteractionEnabled = true;
}

PlatformWebViewIOS* PlatformWebViewIOS::create(CoreWebViewClient* client, WebViewStageHost* stage)
{
    return new PlatformWebViewIOS(client, stage);
}

PlatformWebViewIOS::~PlatformWebViewIOS()
{
    // The web view leaves the stage before it is destroyed, so the stage does not keep a pointer
    // to it.
    if (m_superview)
        m_superview->removeWebView(m_webView.get());
    m_webView->setDelegate(nullptr);
}

void PlatformWebViewIOS::destroy()
{
    // The client is let go first, so nothing that happens during the rest reaches it. Then loading
    // stops, the controller is put into tear-down, a blank page replaces the content and the
    // controller drops its parent.
    clearClient();
    m_tornDown = true;
    stop();
    m_controller->setTearDown(true);
    m_webView->loadData("<html><body></body></html>", "text/html", "utf-8", "about:blank");
    m_controller->cleanEverythingUp();
    // The object ends here, so it has to come from new, as in create(), and a caller must not
    // touch it afterwards.
    delete this;
}

void PlatformWebViewIOS::stop()
{
    m_webView->stopLoading();
    m_scriptLoad = false;
}

// Readies the view for a load the player asked for. The flag is set last because stop() clears it,
// and the count starts from zero as the loads before it have been stopped.
void PlatformWebViewIOS::beginScriptLoad()
{
    stop();
    m_failed = false;
    m_controller->resetRequestsFinishedCount();
    m_scriptLoad = true;
}

void PlatformWebViewIOS::reload()
{
    if (m_tornDown)
        return;
    beginScriptLoad();
    m_webView->reload();
}

void PlatformWebViewIOS::historyBack()
{
    if (m_tornDown)
        return;
    beginScriptLoad();
    m_webView->goBack();
}

void PlatformWebViewIOS::historyForward()
{
    if (m_tornDown)
        return;
    beginScriptLoad();
    m_webView->goForward();
}

bool PlatformWebViewIOS::isHistoryBackEnabled() { return !m_tornDown && m_webView->canGoBack(); }

bool PlatformWebViewIOS::isHistoryForwardEnabled() { return !m_tornDown && m_webView->canGoForward(); }

void PlatformWebViewIOS::reportUnsupportedScheme(const std::string& url)
{
    if (m_tornDown)
        return;
    // Set even without a client, because location() and title() answer differently after a
    // failure.
    m_failed = true;
    if (CoreWebViewClient* target = client())
        target->error("The protocol is not supported.: " + url, kWebViewUnsupportedScheme);
}

void PlatformWebViewIOS::reportLoadFailure(const std::string& description)
{
    if (m_tornDown)
        return;
    m_failed = true;
    if (CoreWebViewClient* target = client())
        target->error(description, 0);
}

void PlatformWebViewIOS::loadURL(const std::string& url)
{
    WebScheme kind = classifyWebUrl(url);
    if (!isLoadedWebScheme(kind)) {
        // Recorded although nothing is loaded, so that location() can fall back on the refused
        // address. Both calls do nothing after the tear-down, which is why they may come before
        // the check below.
        m_controller->setLastRequestedURL(url);
        reportUnsupportedScheme(url);
        return;
    }
    if (m_tornDown)
        return;
    stop();
    m_failed = false;
    m_stringContent = false;
    m_controller->resetRequestsFinishedCount();
    // Has to follow stop(), which clears the flag; shouldStartLoad() uses it up on the first
    // request.
    m_scriptLoad = true;
    if (kind == WebScheme::kFile) {
        std::string path = url;
        if (path.rfind("file", 0) == 0 && path.size() >= 5
            && equalsIgnoringCase(std::string_view(path).substr(0, 5), "file:"))
            path.erase(0, 5);
        // The path is standardised, then unescaped, and fileUrlOfPath() escapes it afresh.
        // "/a/../my%20page" becomes "/my page" and goes out with "%20" once; without the
        // unescaping its '%' would be escaped a second time.
        path = percentUnescape(standardisePath(path));
        m_webView->loadRequest({ fileUrlOfPath(path), true });
        return;
    }
    if (kind == WebScheme::kJavascript) {
        m_webView->evaluateScript(url);
        // The script runs in the present page, and the flag is taken back at once so that the next
        // request is still put to the client.
        m_scriptLoad = false;
        return;
    }
    std::string made;
    // Tries the URL as given, then escaped with '%' and '#' left alone, then with just '#' left
    // alone. "/a b" is mended by the second try. "/100% x" becomes "/100%%20x" there, which is not
    // well formed, and the third try gives "/100%25%20x".
    if (isWellFormedWebUrl(url)) {
        made = url;
    } else if (std::string once = normaliseWebUrl(url, "%#"); isWellFormedWebUrl(once)) {
        made = once;
    } else if (std::string twice = normaliseWebUrl(url, "#"); isWellFormedWebUrl(twice)) {
        made = twice;
    }
    // None of the three forms was well formed, for instance because of a second '#', which no step
    // escapes. It is reported like an unsupported scheme.
    if (made.empty()) {
        m_controller->setLastRequestedURL(url);
        reportUnsupportedScheme(url);
        return;
    }
    m_webView->loadRequest({ made, false });
}

void PlatformWebViewIOS::loadString(const std::string& text, const std::string& mimeType)
{
    if (m_tornDown)
        return;
    stop();
    m_failed = false;
    m_stringContent = false;
    m_controller->resetRequestsFinishedCount();
    char base[64];
    // The text fits the buffer: 20 characters before the number, at most 20 for the number with
    // its sign, 9 after it and the closing zero make 50.
    std::snprintf(base, sizeof base, "http://stagewebview-%lld.invalid/", static_cast<long long>(std::time(nullptr)));
    m_controller->addString(base, text, mimeType);
    loadStringWithBase(text, mimeType, base);
}

// Used for a new string and again by shouldStartLoad() for a return to a kept one. The text itself
// is stored as the last requested address, since that is what location() gives while string
// content loads.
void PlatformWebViewIOS::loadStringWithBase(
    const std::string& text, const std::string& mimeType, const std::string& baseUrl)
{
    m_scriptLoad = true;
    m_stringContent = true;
    m_controller->setLastRequestedURL(text);
    if (equalsIgnoringCase(mimeType, "text/html") || equalsIgnoringCase(mimeType, "application/xhtml+xml"))
        m_webView->loadData(text, mimeType, "utf-8", baseUrl);
    else
        m_webView->loadHtmlString(text, baseUrl);
}

std::optional<std::string> PlatformWebViewIOS::location()
{
    if (m_tornDown)
        return std::nullopt;
    // The last requested address is the text of the page here, and not an address.
    if (m_stringContent)
        return m_controller->lastRequestedURL();
    const WebRequest& request = m_webView->request();
    if (!m_failed && request.url.empty())
        return std::string("about:blank");
    std::string chosen;
    if (!m_failed && !m_webView->isLoading()) {
        chosen = request.url;
    } else {
        const std::string& location = m_controller->webViewLocation();
        // While loading, or after a failure, the web view's own request may not describe the page,
        // so the last location reported to the client is used, and the requested address when
        // there is none yet.
        chosen = m_controller->locationChangeDispatched() || !location.empty() ? location
                                                                               : m_controller->lastRequestedURL();
    }
    // A page loaded from a string reports its text.
    if (const std::string* content = m_controller->contentOf(chosen))
        return *content;
    return chosen;
}

std::optional<std::string> PlatformWebViewIOS::title()
{
    if (m_tornDown)
        return std::nullopt;
    // After a failure, before the first page and during a load the title is an empty string; no
    // value at all means the view is torn down.
    if (m_failed || m_webView->request().url.empty() || m_webView->isLoading())
        return std::string();
    return m_webView->evaluateScript("document.title");
}

// Turns a port of the player into the frame of the native view. In stage full screen with a source
// rectangle the port is also scaled and centred the way the source is fitted into the stage. The
// last step divides by the screen scale.
WebViewFrame nativeViewFrame(WebViewStageHost& stage, const WebViewPort& port, bool inStageView)
{
    WebViewPort r = stage.toDevicePixels(port);
    WebViewPort source;
    if (inStageView && stage.fullScreenSource(source) && stage.isFullScreen()) {
        WebViewFrame bounds = stage.bounds();
        auto w = static_cast<int32_t>(bounds.width);
        auto h = static_cast<int32_t>(bounds.height);
        int32_t sw = source.xmax - source.xmin;
        int32_t sh = source.ymax - source.ymin;
        if (sw > 0 && sh > 0) {
            // The smaller factor keeps the whole source visible. A source of 640 by 480 in bounds
            // of 320 by 480 gives 0.5 and 1, so 0.5 is used, and a port from 100 to 300 across
            // becomes 50 to 150.
            double k = std::min(static_cast<double>(w) / sw, static_cast<double>(h) / sh);
            auto fit = [k](int32_t edge) { return static_cast<int32_t>(std::trunc(edge * k)); };
            r = { fit(r.xmin), fit(r.xmax), fit(r.ymin), fit(r.ymax) };
            // A port that shrinks to nothing is not shifted and stays empty.
            if (r.xmax > r.xmin && r.ymax > r.ymin) {
                // Half of the space left over centres the picture. In the example above the source
                // is 240 high within 480, so dy is 120 and dx is 0.
                int32_t dx = (w - static_cast<int32_t>(std::trunc(sw * k))) / 2;
                int32_t dy = (h - static_cast<int32_t>(std::trunc(sh * k))) / 2;
                r.xmin += dx;
                r.xmax += dx;
                r.ymin += dy;
                r.ymax += dy;
            }
        }
    }
    auto s = static_cast<float>(stage.screenScale());
    // A scale of zero or less is taken as 1, which keeps the division below defined.
    if (s <= 0)
        s = 1;
    return { static_cast<float>(r.xmin) / s, static_cast<float>(r.ymin) / s, static_cast<float>(r.xmax - r.xmin) / s,
        static_cast<float>(r.ymax - r.ymin) / s };
}

void PlatformWebViewIOS::viewPortChanged()
{
    if (!m_stage || !m_stage->hasStageView())
        return;
    m_webView->frame = nativeViewFrame(*m_stage, viewPort(), m_superview != nullptr);
}

void PlatformWebViewIOS::attachToStage()
{
    if (!m_stage)
        return;
    // Set before viewPortChanged(), which tells from it that the view is on the stage and so
    // applies the full-screen fit.
    m_superview = m_stage;
    m_superview->addWebView(m_webView.get());
    viewPortChanged();
}

void PlatformWebViewIOS::detachFromStage()
{
    if (!m_superview)
        return;
    // The member is cleared before the stage is called, so a call back into this object during the
    // removal already finds it detached.
    WebViewStageHost* superview = m_superview;
    m_superview = nullptr;
    superview->removeWebView(m_webView.get());
}

void PlatformWebViewIOS::setMediaPlaybackRequiresUserAction(bool on)
{
    m_webView->allowsInlineMediaPlayback = true;
    m_webView->mediaPlaybackRequiresUserAction = on;
}

bool PlatformWebViewIOS::mediaPlaybackRequiresUserAction() { return m_webView->mediaPlaybackRequiresUserAction; }

void PlatformWebViewIOS::panForKeyboard(float height)
{
    if (m_tornDown || !m_superview)
        return;
    // Kept even when it is not positive; keyboardWillHide() reads it to know whether there is a
    // pan to undo.
    m_keyboardOffset = height;
    if (height <= 0)
        return;
    WebViewFrame frame = m_webView->frame;
    WebViewFrame bounds = m_superview->bounds();
    // The area left above the keyboard: bounds 480 high less a keyboard of 216 leave 264. A web
    // view 400 high is asked for at 264, because the full height could not be brought into that
    // area. The view's own frame is not changed, since this works on copies.
    bounds.height -= height;
    frame.height = std::min(frame.height, bounds.height);
    m_superview->scrollRectIntoView(frame, bounds);
    m_superview->setStageWebViewScrolled(true);
}

} // namespace tapestry
