#pragma once

#include "generated/api/ApiLibrary/Slots/URLRequest.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/BaseObject.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace mvmplus {
class ArrayObject;
class String;
} // namespace mvmplus

namespace tapestry {

class UrlResolution;

// The class object of lumen.net::URLRequest: its error-id constant.
class URLRequestClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;

    mvmplus::api::URLRequestClassSlots m_slots {};
};

// The built-in user agent of requests: the runtime's name with the system language.
std::string defaultUserAgentText();

// The native half of a lumen.net::URLRequest: what a script says to load (URL, data, method,
// content type, request headers, digest) and the per-request network options, which only a
// privileged request may read or change. A request is privileged when the code that made it holds
// "httpAll" (application-sandbox code does); it copies its options from URLRequestDefaults.
class URLRequestObject final : public mvmplus::BaseObject {
public:
    URLRequestObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~URLRequestObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The URL to load: ArgumentError 2007 naming "url" without one; the redirected URL when one is
    // set; for a GET request with data the data's string form follows a "?" (or the URL's own query).
    std::string loadUrl();
    // The load URL resolved for the calling code (its movie's URL, else the player's base).
    void resolveRequestUrl(UrlResolution& out);
    // The body: a ByteArray's bytes, else the data's string form in UTF-8 (in the system code page
    // when the player's code-page setting is on and it is not ASCII). None without data, or for a
    // request without the privilege whose method is not POST.
    bool body(std::string& out);
    // The header block: the content type (form data by default), then "\r\n" + name + ": " + value for
    // each request header. None without a requestHeaders array. ArgumentError 2096 names a refused
    // header, value or content type; 2145 a block over 8191 bytes. contentTypeGiven (may be null) is
    // set when the content type or a "Content-Type" header decided the first line.
    std::optional<std::string> buildHeaderText(bool* contentTypeGiven);
    // The header block as header lines each ended by "\r\n", the content type as "Content-Type"
    // (empty without a requestHeaders array); raises as buildHeaderText.
    std::string headerText();
    // A POST with a content type whose body passes the player's multipart check.
    bool isCheckedFormPost();
    // A POST with a content type whose body the player's multipart check flags: sending it needs the
    // target's permission.
    bool needsUploadPermission();
    // The login pair of a load of the resolved URL: the request's own user, else the credentials
    // stored for "host:port", else (ports 80 and 443) for the host alone. False without a user name.
    bool getOwnCredentials(std::string& user, std::string& password) const;
    bool getStoredCredentials(const UrlResolution& url, std::string& user, std::string& password);
    bool isPost() const;
    // For a POST with a content type and a body: whether the multipart check flags it.
    std::optional<bool> formPostFlagged();
    bool isGet() const;
    bool hasDigest() const { return m_digest.has_value(); }

    // ---- the natives' fields ----
    mvmplus::String* m_url = nullptr;
    mvmplus::Atom m_data = mvmplus::nullObjectAtom;
    mvmplus::String* m_contentType = nullptr;
    mvmplus::ArrayObject* m_requestHeaders = nullptr;
    mvmplus::String* m_method = nullptr;
    mvmplus::String* m_userAgent = nullptr;
    mvmplus::String* m_user = nullptr;
    mvmplus::String* m_password = nullptr;
    std::optional<std::array<uint8_t, 32>> m_digest;
    // Where the last load of this request ended (the URL stream writes it).
    std::string m_responseUrl;
    // The replacement URL useRedirectedURL set.
    std::string m_redirectedUrl;
    bool m_privileged = false;
    bool m_followRedirects = true;
    bool m_manageCookies = true;
    bool m_authenticate = true;
    bool m_useCache = true;
    bool m_cacheResponse = true;
    bool m_synchronous = false;
    double m_idleTimeout = 0;

    // SecurityError 3205 unless the request is privileged.
    void checkPrivileged() const;
    // The built-in user agent as a VM string.
    mvmplus::String* defaultUserAgent();

private:
    void copyDefaults();
    std::string methodText() const;
};

} // namespace tapestry
