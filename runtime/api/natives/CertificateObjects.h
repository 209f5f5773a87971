#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/platform/TlsSocket.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>

namespace tapestry {

class SocketObject;
class TlsSocket;

class X509CertificateClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class X500DistinguishedNameClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.security::X509Certificate: the server certificate of the secure socket it is bound to,
// read through that socket's current TLS transport (no value without one). A certificate made by
// script is bound to nothing.
class X509CertificateObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    void bind(SocketObject* socket);
    // The bound socket's live TLS transport when it holds a server certificate, else null.
    TlsSocket* transport() const;

private:
    tbgc::GCMember<SocketObject> m_socket;
};

// A lumen.security::X500DistinguishedName: the issuer (0) or subject (1) name of a certificate.
class X500DistinguishedNameObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;
    // The name's text, as converting the object to a string gives it.
    mvmplus::Atom defaultValueString() override;

    void set(X509CertificateObject* certificate, int32_t which);
    // A part of the name (null without a live transport or a value).
    mvmplus::String* part(TlsNamePart part);
    X509CertificateObject* certificate() const { return m_certificate.get(); }
    int32_t which() const { return m_which; }

private:
    tbgc::GCMember<X509CertificateObject> m_certificate;
    int32_t m_which = 0;
};

} // namespace tapestry
