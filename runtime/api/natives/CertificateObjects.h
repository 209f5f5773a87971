#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/platform/TlsSocket.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>

namespace mvmplus {
class ByteArrayObject;
class DateObject;
} // namespace mvmplus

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

class X500DistinguishedNameObject;

// A lumen.security::X509Certificate: the server certificate of the secure socket it is bound to,
// read through that socket's current TLS transport (no value without one). A certificate made by
// script is bound to nothing. The record's operations, in this order, answer the getters: null or
// 0 when there is no live transport or the platform reports no value.
class X509CertificateObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    virtual int32_t version();
    // Bytes as text: two lower-case hexadecimal digits a byte, high digit first.
    virtual mvmplus::String* serialNumber();
    virtual mvmplus::String* signatureAlgorithmOID();
    virtual mvmplus::ByteArrayObject* signatureAlgorithmParams();
    virtual X500DistinguishedNameObject* issuer();
    // Dates built in UTC from the platform's broken-down time.
    virtual mvmplus::DateObject* validNotBefore();
    virtual mvmplus::DateObject* validNotAfter();
    virtual X500DistinguishedNameObject* subject();
    virtual mvmplus::String* subjectPublicKeyAlgorithmOID();
    virtual mvmplus::String* subjectPublicKey();
    virtual mvmplus::String* issuerUniqueID();
    virtual mvmplus::String* subjectUniqueID();
    virtual mvmplus::ByteArrayObject* encoded();

    void bind(SocketObject* socket);
    // The bound socket's live TLS transport when it holds a server certificate, else null.
    TlsSocket* transport() const;

private:
    mvmplus::String* hexText(TlsCertificateBytes field);
    mvmplus::ByteArrayObject* bytesOf(TlsCertificateBytes field);
    mvmplus::String* textOf(TlsCertificateText field);
    mvmplus::DateObject* dateOf(bool notAfter);
    X500DistinguishedNameObject* nameOf(TlsCertificateName which);

    tbgc::GCMember<SocketObject> m_socket;
};

// A lumen.security::X500DistinguishedName: the issuer (0) or subject (1) name of a certificate. The
// record's operations, in this order: set, then each part of the name (null without a live
// transport or a value), then the whole name, which converting the object to a string gives.
class X500DistinguishedNameObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;
    mvmplus::Atom defaultValueString() override;

    virtual void set(X509CertificateObject* certificate, int32_t which);
    virtual mvmplus::String* commonName();
    virtual mvmplus::String* organizationName();
    virtual mvmplus::String* organizationalUnitName();
    virtual mvmplus::String* localityName();
    virtual mvmplus::String* stateOrProvinceName();
    virtual mvmplus::String* countryName();
    mvmplus::String* toString() override;

    X509CertificateObject* certificate() const { return m_certificate.get(); }
    int32_t which() const { return m_which; }

private:
    mvmplus::String* part(TlsNamePart part);

    tbgc::GCMember<X509CertificateObject> m_certificate;
    int32_t m_which = 0;
};

} // namespace tapestry
