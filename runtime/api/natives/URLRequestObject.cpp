// The natives of lumen.net::URLRequest: plain stores for the URL, data, content type and headers; the
// method and digest setters' checks; the network options refused to requests without the
// privilege; useRedirectedURL. Also what the player's loads read off a request: the URL to load,
// the body, the header block and the login credentials. And URLRequestDefaults' two natives.

#include "runtime/api/natives/URLRequestObject.h"

#include "runtime/api/natives/CapabilitiesClass.h"

#include "generated/api/ApiLibrary/Ids/URLRequestDefaults.h"
#include "generated/api/ApiLibrary/Ids/URLRequestHeader.h"
#include "generated/api/ApiLibrary/Objects/URLRequestDefaults.h"
#include "generated/api/ApiLibrary/URLRequest.h"
#include "generated/api/ApiLibrary/URLRequestDefaults.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/classic/RequestHeaderBlock.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/net/HttpHeaders.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/MultipartCheck.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::String;

namespace {

template <class T> void storeRef(T*& slot, T* value)
{
    tbgc::gcStoreCountedRefAt(&slot, reinterpret_cast<uintptr_t>(value));
}

bool isNullOrUndefined(Atom value) { return mvmplus::atomIsNullOrUndefined(value); }

// The longest header block a request may send.
constexpr size_t kMaxHeaderBlockBytes = 8191;

// The system language of the user agent (the language services are not built: English).
constexpr const char* kUserAgentLanguage = "en";

// A privileged request's name filter: the request's own shouldFilterHTTPHeader, whose error counts as
// "not filtered".
class RequestMethodFilter final : public RequestHeaderFilter {
public:
    explicit RequestMethodFilter(URLRequestObject* request)
        : m_request(request)
    {
    }
    bool refusesName(const std::string& checkedName) override
    {
        if (checkedName.empty())
            return false;
        mvmplus::MvmCore* core = m_request->core();
        mvmplus::Toplevel* toplevel = m_request->toplevel();
        mvmplus::ExceptionFrame frame(core);
        try {
            mvmplus::Multiname name
                = mvmplus::builtin::declaredName(core, m_request->vtable()->traits(), "shouldFilterHTTPHeader");
            Atom argv[2] = { m_request->toAtom(),
                mvmplus::stringAtom(
                    core->newStringUTF8(checkedName.c_str(), static_cast<int32_t>(checkedName.size()))) };
            Atom result = toplevel->callProperty(m_request->toAtom(), &name, 1, argv, m_request->vtable());
            frame.endTryFrame();
            return result != mvmplus::falseAtom;
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            return false;
        }
    }

private:
    URLRequestObject* m_request;
};

// The part of a URL from its last '/' before the query or fragment on (all of it without one).
size_t lastSlashBeforeQuery(const std::string& url)
{
    const size_t queryAt = url.find_first_of("?#");
    const size_t slash = url.rfind('/', queryAt == std::string::npos ? std::string::npos : queryAt);
    return slash;
}

} // namespace

std::string defaultUserAgentText()
{
    return std::string("Mozilla/5.0 (iOS; U; ") + kUserAgentLanguage
        + ") AppleWebKit/533.19.4 (KHTML, like Gecko) VexorORB/23.0";
}

URLRequestObject::URLRequestObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
    storeRef(m_method, core()->internConstantString("GET"));
    // The privilege of the code making the request; its refusal only leaves the request unprivileged.
    if (auto* playerCore = dynamic_cast<PlayerMvmCore*>(core())) {
        mvmplus::ExceptionFrame frame(core());
        try {
            playerCore->checkWithHook(toplevel(), "httpAll");
            frame.endTryFrame();
            m_privileged = true;
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
        }
    }
    copyDefaults();
}

void URLRequestObject::copyDefaults()
{
    PlayerToplevel* top = PlayerToplevel::of(this);
    auto* defaults = top && top->apiClasses() ? dynamic_cast<mvmplus::api::generated::URLRequestDefaultsClass*>(
                         top->apiClass(mvmplus::api::ClassNumber::URLRequestDefaults))
                                              : nullptr;
    mvmplus::String* agent = nullptr;
    if (defaults) {
        const mvmplus::api::URLRequestDefaultsClassSlots& slots = defaults->m_slots;
        m_followRedirects = slots._followRedirects != 0;
        m_manageCookies = slots._manageCookies != 0;
        m_authenticate = slots._authenticate != 0;
        m_useCache = slots._useCache != 0;
        m_cacheResponse = slots._cacheResponse != 0;
        m_idleTimeout = slots._idleTimeout;
        agent = slots._userAgent ? slots._userAgent : slots._defaultUserAgent;
    }
    storeRef(m_userAgent, agent ? agent : defaultUserAgent());
}

mvmplus::String* URLRequestObject::defaultUserAgent()
{
    const std::string text = buildDefaultUserAgent(PlayerToplevel::of(this));
    return core()->internStringUTF8(text.c_str(), static_cast<int32_t>(text.size()));
}

URLRequestObject::~URLRequestObject()
{
    tbgc::gcReleaseSlot(&m_url);
    mvmplus::atomReleaseSlot(&m_data);
    tbgc::gcReleaseSlot(&m_contentType);
    tbgc::gcReleaseSlot(&m_requestHeaders);
    tbgc::gcReleaseSlot(&m_method);
    tbgc::gcReleaseSlot(&m_userAgent);
    tbgc::gcReleaseSlot(&m_user);
    tbgc::gcReleaseSlot(&m_password);
}

bool URLRequestObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_url);
        gc->markAtom(m_data);
        gc->markObject(m_contentType);
        gc->markObject(m_requestHeaders);
        gc->markObject(m_method);
        gc->markObject(m_userAgent);
        gc->markObject(m_user);
        gc->markObject(m_password);
    }
    return BaseObject::gcTrace(gc, cursor);
}

void URLRequestObject::checkPrivileged() const
{
    if (!m_privileged)
        PlayerToplevel::of(const_cast<URLRequestObject*>(this))
            ->throwPlayerError(mvmplus::kClassSecurityError, kErrorApplicationSandboxOnly, {});
}

std::string URLRequestObject::methodText() const { return mvmplus::utf8Text(m_method); }

bool URLRequestObject::isPost() const
{
    const std::string method = methodText();
    return method == "post" || method == "POST";
}

bool URLRequestObject::isGet() const
{
    const std::string method = methodText();
    return method == "get" || method == "GET";
}

std::string URLRequestObject::loadUrl()
{
    if (!m_url)
        toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "url");
    std::string url = m_redirectedUrl.empty() ? mvmplus::utf8Text(m_url) : m_redirectedUrl;
    if (!isNullOrUndefined(m_data) && isGet()) {
        if (url.find('?') == std::string::npos)
            url += '?';
        url += mvmplus::utf8Text(mvmplus::atomToString(core(), m_data));
    }
    return url;
}

void URLRequestObject::resolveRequestUrl(UrlResolution& out)
{
    const std::string url = loadUrl();
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    if (!player) {
        out.set(url.c_str());
        return;
    }
    player->resolveURL(out, url.c_str(), player->securityContexts().current());
}

bool URLRequestObject::body(std::string& out)
{
    out.clear();
    if (isNullOrUndefined(m_data) || (!m_privileged && !isPost()))
        return false;
    if (mvmplus::BaseObject* object = mvmplus::atomIsObject(m_data) ? mvmplus::atomObject(m_data) : nullptr) {
        if (auto* bytes = dynamic_cast<mvmplus::ByteArrayObject*>(object)) {
            mvmplus::ByteArrayBuffer& buffer = bytes->buffer();
            out.assign(reinterpret_cast<const char*>(buffer.data()), buffer.length());
            return true;
        }
    }
    out = mvmplus::utf8Text(mvmplus::atomToString(core(), m_data));
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    if (player && player->useCodePage) {
        const bool ascii
            = std::all_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii) {
            if (char* converted = utf8ToSystemText(out.c_str(), false)) {
                out = converted;
                tbgc::sysFreeIfSet(converted);
            }
        }
    }
    return true;
}

std::optional<std::string> URLRequestObject::buildHeaderText(bool* contentTypeGiven)
{
    if (contentTypeGiven)
        *contentTypeGiven = false;
    if (!m_requestHeaders)
        return std::nullopt;
    RequestHeaderElements elements;
    mvmplus::ClassClosure* headerClass
        = PlayerToplevel::of(this)->apiClass(mvmplus::api::ClassNumber::URLRequestHeader);
    for (uint32_t i = 0; i < m_requestHeaders->getLength(); ++i) {
        Atom item = m_requestHeaders->getUintProperty(i);
        if (!headerClass || !headerClass->isInstance(item))
            continue;
        std::string name
            = mvmplus::utf8Text(mvmplus::atomToString(core(), toplevel()->getPublicProperty(item, "name")));
        std::string value
            = mvmplus::utf8Text(mvmplus::atomToString(core(), toplevel()->getPublicProperty(item, "value")));
        if (value.empty() && !name.empty())
            value = "\"\"";
        elements.emplace_back(std::move(name));
        elements.emplace_back(std::move(value));
    }
    std::string contentType = m_contentType ? mvmplus::utf8Text(m_contentType) : std::string();
    RequestMethodFilter filter(this);
    RequestHeaderBlock block = buildRequestHeaderBlock(
        m_contentType ? contentType.c_str() : nullptr, &elements, m_privileged ? &filter : nullptr, true);
    if (block.refused)
        PlayerToplevel::of(this)->throwPlayerError(
            mvmplus::kClassArgumentError, kErrorRequestHeaderRefused, { block.refused->c_str() });
    if (block.text.size() > kMaxHeaderBlockBytes)
        PlayerToplevel::of(this)->throwPlayerError(mvmplus::kClassArgumentError, kErrorRequestHeadersTooLong, {});
    if (contentTypeGiven)
        *contentTypeGiven = block.contentTypeSet;
    return block.text;
}

std::string URLRequestObject::headerText()
{
    std::optional<std::string> block = buildHeaderText(nullptr);
    return block ? HttpHeaders(block->c_str(), HttpHeaders::kContentTypeValue).text() : std::string();
}

std::optional<bool> URLRequestObject::formPostFlagged()
{
    if (!isPost() || !m_contentType)
        return std::nullopt;
    std::string bytes;
    if (!body(bytes) || bytes.empty())
        return std::nullopt;
    const std::string type = mvmplus::utf8Text(m_contentType);
    return multipartBodyNeedsPermission(type.c_str(), bytes.data(), bytes.size());
}

bool URLRequestObject::isCheckedFormPost()
{
    std::optional<bool> flagged = formPostFlagged();
    return flagged && !*flagged;
}

bool URLRequestObject::needsUploadPermission() { return formPostFlagged().value_or(false); }

bool URLRequestObject::getOwnCredentials(std::string& user, std::string& password) const
{
    user.clear();
    password.clear();
    if (!m_user || m_user->length() == 0)
        return false;
    user = mvmplus::utf8Text(m_user);
    password = m_password ? mvmplus::utf8Text(m_password) : std::string();
    return true;
}

bool URLRequestObject::getStoredCredentials(const UrlResolution& url, std::string& user, std::string& password)
{
    user.clear();
    password.clear();
    auto* playerCore = dynamic_cast<PlayerMvmCore*>(core());
    if (!playerCore || !*url.host())
        return false;
    mvmplus::BaseObject* store = playerCore->loginCredentials(toplevel());
    mvmplus::Toplevel* top = toplevel();
    const std::string host = url.host();
    const std::string keyed = host + ":" + std::to_string(url.port());
    Atom entry = top->getPublicProperty(store->toAtom(), keyed.c_str());
    if (isNullOrUndefined(entry) && (url.port() == 80 || url.port() == 443))
        entry = top->getPublicProperty(store->toAtom(), host.c_str());
    if (!mvmplus::atomIsObject(entry) || isNullOrUndefined(entry))
        return false;
    Atom name = top->getPublicProperty(entry, "user");
    Atom secret = top->getPublicProperty(entry, "pw");
    if (!isNullOrUndefined(name))
        user = mvmplus::utf8Text(mvmplus::atomToString(core(), name));
    if (!isNullOrUndefined(secret))
        password = mvmplus::utf8Text(mvmplus::atomToString(core(), secret));
    if (user.empty()) {
        password.clear();
        return false;
    }
    return true;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::URLRequestObject;

String* URLRequest_url_get(URLRequestObject* self) { return self->m_url; }
void URLRequest_url_set(URLRequestObject* self, String* value) { tapestry::storeRef(self->m_url, value); }
Atom URLRequest_data_get(URLRequestObject* self) { return self->m_data; }
void URLRequest_data_set(URLRequestObject* self, Atom value)
{
    atomStoreBarrier(self->core()->gc(), self, &self->m_data, value);
}
String* URLRequest_method_get(URLRequestObject* self) { return self->m_method; }
// Without the privilege only GET and POST, in upper or lower case, are accepted.
void URLRequest_setMethod(URLRequestObject* self, String* value)
{
    if (!value)
        self->toplevel()->throwArgumentErrorNamed(kErrorNullParameter, "method");
    if (!self->m_privileged) {
        const bool accepted = value->equalsLatin1("GET") || value->equalsLatin1("get") || value->equalsLatin1("POST")
            || value->equalsLatin1("post");
        if (!accepted)
            self->toplevel()->throwArgumentErrorNamed(kErrorParameterNotAccepted, "method");
    }
    tapestry::storeRef(self->m_method, value);
}
String* URLRequest_contentType_get(URLRequestObject* self) { return self->m_contentType; }
void URLRequest_contentType_set(URLRequestObject* self, String* value)
{
    tapestry::storeRef(self->m_contentType, value);
}
ArrayObject* URLRequest_requestHeaders_get(URLRequestObject* self) { return self->m_requestHeaders; }
void URLRequest_setRequestHeaders(URLRequestObject* self, ArrayObject* value)
{
    tapestry::storeRef(self->m_requestHeaders, value);
}

// The 32 bytes as 64 upper-case hexadecimal digits.
String* URLRequest_digest_get(URLRequestObject* self)
{
    if (!self->m_digest)
        return nullptr;
    char text[64];
    for (size_t i = 0; i < 32; ++i) {
        text[2 * i] = tapestry::hexDigitChar((*self->m_digest)[i] >> 4);
        text[2 * i + 1] = tapestry::hexDigitChar((*self->m_digest)[i]);
    }
    return self->core()->newStringLatin1(text, 64);
}

// Null clears the digest; anything but 64 hexadecimal digits is ArgumentError 2034.
void URLRequest_digest_set(URLRequestObject* self, String* value)
{
    if (!value) {
        self->m_digest.reset();
        return;
    }
    std::array<uint8_t, 32> bytes {};
    bool valid = value->length() == 64;
    for (int32_t i = 0; valid && i < 64; i += 2) {
        char16_t first = value->charCodeAtUnchecked(i);
        char16_t second = value->charCodeAtUnchecked(i + 1);
        int32_t high = first < 0x80 ? tapestry::hexDigitValue(static_cast<uint8_t>(first)) : -1;
        int32_t low = second < 0x80 ? tapestry::hexDigitValue(static_cast<uint8_t>(second)) : -1;
        valid = high >= 0 && low >= 0;
        bytes[static_cast<size_t>(i / 2)] = static_cast<uint8_t>(high << 4 | low);
    }
    if (!valid)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, tapestry::kErrorInvalidDigest, {});
    self->m_digest = bytes;
}

// The network options: a request without the privilege raises SecurityError 3205 for each.
#define TAPESTRY_PRIVILEGED_FLAG(name, field)                                                                          \
    bool URLRequest_##name##_get(URLRequestObject* self)                                                               \
    {                                                                                                                  \
        self->checkPrivileged();                                                                                       \
        return self->field;                                                                                            \
    }                                                                                                                  \
    void URLRequest_##name##_set(URLRequestObject* self, bool value)                                                   \
    {                                                                                                                  \
        self->checkPrivileged();                                                                                       \
        self->field = value;                                                                                           \
    }
TAPESTRY_PRIVILEGED_FLAG(followRedirects, m_followRedirects)
TAPESTRY_PRIVILEGED_FLAG(manageCookies, m_manageCookies)
TAPESTRY_PRIVILEGED_FLAG(useCache, m_useCache)
TAPESTRY_PRIVILEGED_FLAG(cacheResponse, m_cacheResponse)
TAPESTRY_PRIVILEGED_FLAG(authenticate, m_authenticate)
#undef TAPESTRY_PRIVILEGED_FLAG

String* URLRequest_userAgent_get(URLRequestObject* self)
{
    self->checkPrivileged();
    return self->m_userAgent;
}
void URLRequest_userAgent_set(URLRequestObject* self, String* value)
{
    self->checkPrivileged();
    tapestry::storeRef(self->m_userAgent, value ? value : self->defaultUserAgent());
}
void URLRequest__SetIdleTimeout(URLRequestObject* self, double value)
{
    self->checkPrivileged();
    self->m_idleTimeout = value;
}
double URLRequest_idleTimeout_get(URLRequestObject* self)
{
    self->checkPrivileged();
    return self->m_idleTimeout;
}

// useRedirectedURL: this request's URL moved to where the source request's last load ended, the
// whole path (wholeURL) or its site only, then rewritten by the pattern when one is given.
void URLRequest_useRedirectedURL(
    URLRequestObject* self, URLRequestObject* source, bool wholeURL, Atom pattern, String* replace)
{
    if (!self->m_url)
        self->toplevel()->throwArgumentErrorNamed(kErrorNullParameter, "url");
    if (!source) {
        self->m_redirectedUrl.clear();
        return;
    }
    if (source->m_responseUrl.empty())
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassError, tapestry::kErrorCallOutOfSequence, {});
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    tapestry::SecurityContext* context = player ? player->securityContexts().current() : nullptr;
    tapestry::UrlResolution response;
    tapestry::UrlResolution own;
    const std::string ownUrl = self->loadUrl();
    if (player) {
        player->resolveURL(response, source->m_responseUrl.c_str(), context);
        player->resolveURL(own, ownUrl.c_str(), context);
    } else {
        response.set(source->m_responseUrl.c_str());
        own.set(ownUrl.c_str());
    }
    const std::string responseText = response.url();
    const std::string ownText = own.url();
    std::string result;
    if (wholeURL) {
        const size_t responseSlash = tapestry::lastSlashBeforeQuery(responseText);
        const size_t ownSlash = tapestry::lastSlashBeforeQuery(ownText);
        result = responseSlash == std::string::npos ? responseText : responseText.substr(0, responseSlash);
        result += ownSlash == std::string::npos ? ownText : ownText.substr(ownSlash);
    } else {
        tapestry::UrlResolution root;
        if (response.getSiteRoot(root))
            result = root.url();
        const bool responseHttp = responseText.compare(0, 7, "http://") == 0;
        const bool ownHttp = ownText.compare(0, 7, "http://") == 0;
        if (responseHttp != ownHttp) {
            const size_t schemeEnd = result.find("://");
            const size_t ownSchemeEnd = ownText.find("://");
            if (schemeEnd != std::string::npos && ownSchemeEnd != std::string::npos)
                result = ownText.substr(0, ownSchemeEnd) + result.substr(schemeEnd);
        }
        if (!result.empty() && result.back() == '/')
            result.pop_back();
        result += own.path();
    }
    if (!atomIsNullOrUndefined(pattern) && replace) {
        Toplevel* toplevel = self->toplevel();
        Atom subject = stringAtom(self->core()->newStringUTF8(result.c_str(), static_cast<int32_t>(result.size())));
        ClassClosure* stringClass = toplevel->builtinClass(kClassString);
        Multiname name = builtin::declaredName(self->core(), stringClass->ivtable()->traits(), "replace");
        Atom argv[3] = { subject, pattern, stringAtom(replace) };
        Atom replaced = toplevel->callProperty(subject, &name, 2, argv, stringClass->ivtable());
        result = utf8Text(atomToString(self->core(), replaced));
    }
    self->m_redirectedUrl = result;
}

} // namespace mvmplus::api::native

namespace mvmplus::api::native {

// The login-credential store of the player's core.
Atom URLRequestDefaults_static_initLoginCredentials(generated::URLRequestDefaultsClass* self)
{
    auto* core = dynamic_cast<tapestry::PlayerMvmCore*>(self->core());
    return core ? core->loginCredentials(self->toplevel())->toAtom() : nullObjectAtom;
}

String* URLRequestDefaults_static_initUA(generated::URLRequestDefaultsClass* self)
{
    const std::string text = tapestry::buildDefaultUserAgent(tapestry::PlayerToplevel::of(self));
    return self->core()->newStringUTF8(text.c_str(), static_cast<int32_t>(text.size()));
}

} // namespace mvmplus::api::native
