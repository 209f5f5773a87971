// The class initialiser of NetConnection, whose class object is hand-written (NetConnectionClass.h):
// it stores the selectors of the connection's shared invoke native. The scripted half of URLRequest:
// its constructor and the setters that check their argument before the natives store it.

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/URLRequestHeader.h"
#include "generated/api/ApiLibrary/NetConnection.h"
#include "generated/api/ApiLibrary/URLLoader.h"
#include "generated/api/ApiLibrary/URLRequest.h"
#include "generated/api/ApiLibrary/URLStream.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/api/natives/URLRequestObject.h"
#include "runtime/api/natives/URLStreamObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::api::compiled {

void NetConnection_classInit(tapestry::NetConnectionClass* self, MethodEnv*)
{
    uint32_t selector = 0;
    for (uint32_t* slot : { &self->m_slots.kConnect, &self->m_slots.kClose, &self->m_slots.kCall,
             &self->m_slots.kAddHeader, &self->m_slots.kGetConnectedProxyType, &self->m_slots.kGetUsingTLS,
             &self->m_slots.kGetProtocol, &self->m_slots.kGetNearID, &self->m_slots.kGetFarID,
             &self->m_slots.kGetNearNonce, &self->m_slots.kGetFarNonce })
        *slot = selector++;
}

namespace {

// A method name is a run of the token characters "!", "#" to "&", "*", "+", "-", ".", the digits, the
// upper-case letters and "^" to "z"; a null name is checked as the text "null".
bool isMethodToken(String* value)
{
    if (!value)
        return true;
    if (value->length() == 0)
        return false;
    for (int32_t i = 0; i < value->length(); ++i) {
        char16_t c = value->charCodeAtUnchecked(i);
        bool token = c == 0x21 || (c >= 0x23 && c <= 0x26) || c == 0x2A || c == 0x2B || c == 0x2D || c == 0x2E
            || (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5A) || (c >= 0x5E && c <= 0x7A);
        if (!token)
            return false;
    }
    return true;
}

} // namespace

void URLRequest_classInit(tapestry::URLRequestClass* self, MethodEnv*)
{
    self->m_slots.kInvalidParamError = kErrorInvalidParameter;
}

void URLRequest_constructor(tapestry::URLRequestObject* self, String* url, MethodEnv* env)
{
    if (url)
        native::URLRequest_url_set(self, url);
    URLRequest_requestHeaders_set(self, ArrayClass::of(self->toplevel())->newArrayWithCapacity(0), env);
}

void URLRequest_method_set(tapestry::URLRequestObject* self, String* value, MethodEnv*)
{
    if (!isMethodToken(value))
        self->toplevel()->throwArgumentError(kErrorInvalidParameter);
    native::URLRequest_setMethod(self, value);
}

// A copy of the array without the "User-Agent" headers, which set the request's user agent instead.
// A request without the privilege cannot set it (the setter refuses), so its headers all stay.
void URLRequest_requestHeaders_set(tapestry::URLRequestObject* self, ArrayObject* value, MethodEnv*)
{
    ArrayObject* kept = nullptr;
    if (value) {
        Toplevel* toplevel = self->toplevel();
        ClassClosure* headerClass
            = tapestry::PlayerToplevel::of(self)->apiClass(mvmplus::api::ClassNumber::URLRequestHeader);
        kept = ArrayClass::of(toplevel)->newArrayWithCapacity(0);
        for (uint32_t i = 0, length = value->getLength(); i < length; ++i) {
            Atom item = value->getUintProperty(i);
            if (self->m_privileged && headerClass && headerClass->isInstance(item)) {
                String* name = atomToString(self->core(), toplevel->getPublicProperty(item, "name"));
                if (name && name->toLowerCase()->equalsLatin1("user-agent")) {
                    native::URLRequest_userAgent_set(
                        self, atomToString(self->core(), toplevel->getPublicProperty(item, "value")));
                    continue;
                }
            }
            kept->setUintProperty(kept->getLength(), item);
        }
    }
    native::URLRequest_setRequestHeaders(self, kept);
}

void URLRequest_idleTimeout_set(tapestry::URLRequestObject* self, double value, MethodEnv*)
{
    if (value < 0)
        self->toplevel()->throwRangeError(kErrorIndexOutOfBounds);
    native::URLRequest__SetIdleTimeout(self, value);
}

// The header filter of privileged requests: this class lets every header through.
bool URLRequest_shouldFilterHTTPHeader(tapestry::URLRequestObject*, String*, MethodEnv*) { return false; }

// Neither class has static values to set.
void URLStream_classInit(tapestry::URLStreamClass*, MethodEnv*) { }
void URLLoader_classInit(tapestry::URLLoaderClass*, MethodEnv*) { }

// A stream object is a dispatcher of its own events; its load and read natives fill it.
void URLStream_constructor(tapestry::URLStreamObject* self, MethodEnv*) { native::EventDispatcher_ctor(self, nullptr); }

} // namespace mvmplus::api::compiled
