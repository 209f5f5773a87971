// The natives of lumen.net::URLRequest: plain stores for the URL, data, content type and headers; the
// method and digest setters' checks; the network options refused to requests without the
// privilege. Also what the player's loads read off a request: the URL to load, the body and the
// header lines.

#include "runtime/api/natives/URLRequestObject.h"

#include "generated/api/ApiLibrary/Ids/URLRequestHeader.h"
#include "generated/api/ApiLibrary/URLRequest.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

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

} // namespace

URLRequestObject::URLRequestObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
    storeRef(m_method, core()->internConstantString("GET"));
}

URLRequestObject::~URLRequestObject()
{
    tbgc::gcReleaseSlot(&m_url);
    mvmplus::atomReleaseSlot(&m_data);
    tbgc::gcReleaseSlot(&m_contentType);
    tbgc::gcReleaseSlot(&m_requestHeaders);
    tbgc::gcReleaseSlot(&m_method);
    tbgc::gcReleaseSlot(&m_userAgent);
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
    std::string url = mvmplus::utf8Text(m_url);
    if (!isNullOrUndefined(m_data) && isGet()) {
        if (url.find('?') == std::string::npos)
            url += '?';
        url += mvmplus::utf8Text(mvmplus::atomToString(core(), m_data));
    }
    return url;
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
    return true;
}

std::string URLRequestObject::headerText()
{
    std::string text;
    if (!m_requestHeaders)
        return text;
    mvmplus::ClassClosure* headerClass
        = PlayerToplevel::of(this)->apiClass(mvmplus::api::ClassNumber::URLRequestHeader);
    for (uint32_t i = 0; i < m_requestHeaders->getLength(); ++i) {
        Atom item = m_requestHeaders->getUintProperty(i);
        if (!headerClass || !headerClass->isInstance(item))
            continue;
        text += mvmplus::utf8Text(mvmplus::atomToString(core(), toplevel()->getPublicProperty(item, "name")));
        text += ": ";
        text += mvmplus::utf8Text(mvmplus::atomToString(core(), toplevel()->getPublicProperty(item, "value")));
        text += "\r\n";
    }
    return text;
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
    tapestry::storeRef(self->m_userAgent, value);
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

} // namespace mvmplus::api::native
