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

// The class object of lumen.net::URLRequest: its error-id constant.
class URLRequestClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;

    mvmplus::api::URLRequestClassSlots m_slots {};
};

// The native half of a lumen.net::URLRequest: what a script says to load (URL, data, method,
// content type, request headers, digest) and the per-request network options, which only a
// privileged request may read or change. No request is privileged here: the runtime's privilege
// check is not built yet.
class URLRequestObject final : public mvmplus::BaseObject {
public:
    URLRequestObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~URLRequestObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The URL to load: ArgumentError 2007 naming "url" without one; for a GET request with data the
    // data's string form follows a "?" (or the URL's own query).
    std::string loadUrl();
    // The body of a POST request (a ByteArray's bytes, else the data's string form in UTF-8); none
    // without data or for another method.
    bool body(std::string& out);
    // The request headers as "name: value" lines, each ended by "\r\n" (empty without any).
    std::string headerText();
    bool isPost() const;
    bool isGet() const;
    bool hasDigest() const { return m_digest.has_value(); }

    // ---- the natives' fields ----
    mvmplus::String* m_url = nullptr;
    mvmplus::Atom m_data = mvmplus::nullObjectAtom;
    mvmplus::String* m_contentType = nullptr;
    mvmplus::ArrayObject* m_requestHeaders = nullptr;
    mvmplus::String* m_method = nullptr;
    mvmplus::String* m_userAgent = nullptr;
    std::optional<std::array<uint8_t, 32>> m_digest;
    bool m_privileged = false;
    bool m_followRedirects = true;
    bool m_manageCookies = true;
    bool m_authenticate = true;
    bool m_useCache = true;
    bool m_cacheResponse = true;
    double m_idleTimeout = 0;

    // SecurityError 3205 unless the request is privileged.
    void checkPrivileged() const;

private:
    std::string methodText() const;
};

} // namespace tapestry
