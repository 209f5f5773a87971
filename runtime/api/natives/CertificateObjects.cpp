// The certificate and distinguished-name natives: every value is read through the bound secure
// socket's current TLS transport, so it changes or vanishes when the socket reconnects or closes.
// This platform's transport exposes no server certificate: each getter answers null or 0.

#include "runtime/api/natives/CertificateObjects.h"

#include "generated/api/ApiLibrary/Ids/X500DistinguishedName.h"
#include "generated/api/ApiLibrary/X500DistinguishedName.h"
#include "generated/api/ApiLibrary/X509Certificate.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/natives/NativeSocket.h"
#include "runtime/api/natives/SocketObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/platform/TlsSocket.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <ctime>
#include <string>
#include <vector>

namespace tapestry {

bool X509CertificateObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_socket.get());
    return BaseObject::gcTrace(gc, cursor);
}

void X509CertificateObject::bind(SocketObject* socket) { m_socket = socket; }

TlsSocket* X509CertificateObject::transport() const
{
    SocketObject* socket = m_socket.get();
    NativeSocket* native = socket ? socket->native() : nullptr;
    TlsSocket* tls = native ? native->tlsTransport() : nullptr;
    return tls && tls->hasServerCertificate() ? tls : nullptr;
}

bool X500DistinguishedNameObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_certificate.get());
    return BaseObject::gcTrace(gc, cursor);
}

void X500DistinguishedNameObject::set(X509CertificateObject* certificate, int32_t which)
{
    m_certificate = certificate;
    m_which = which;
}

mvmplus::String* X500DistinguishedNameObject::part(TlsNamePart part)
{
    X509CertificateObject* certificate = m_certificate.get();
    TlsSocket* transport = certificate ? certificate->transport() : nullptr;
    const char* text
        = transport ? transport->certificateNameText(static_cast<TlsCertificateName>(m_which), part) : nullptr;
    return text ? core()->newStringUTF8(text, -1) : nullptr;
}

mvmplus::Atom X500DistinguishedNameObject::defaultValueString()
{
    mvmplus::String* text = part(TlsNamePart::WholeName);
    return text ? mvmplus::stringAtom(text) : mvmplus::nullStringAtom;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::TlsCertificateBytes;
using tapestry::TlsCertificateName;
using tapestry::TlsCertificateText;
using tapestry::TlsNamePart;
using tapestry::X500DistinguishedNameObject;
using tapestry::X509CertificateObject;

namespace {

String* textOrNull(BaseObject* self, const char* text)
{
    return text ? self->core()->newStringUTF8(text, -1) : nullptr;
}

// Two lower-case hexadecimal digits a byte, high digit first.
String* hexText(X509CertificateObject* self, TlsCertificateBytes field)
{
    tapestry::TlsSocket* transport = self->transport();
    std::vector<uint8_t> bytes;
    if (!transport || !transport->certificateBytes(field, bytes))
        return nullptr;
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

ByteArrayObject* bytesOf(X509CertificateObject* self, TlsCertificateBytes field)
{
    tapestry::TlsSocket* transport = self->transport();
    std::vector<uint8_t> bytes;
    if (!transport || !transport->certificateBytes(field, bytes))
        return nullptr;
    ClassClosure* arrays = self->toplevel()->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
    Atom argv[1] = { arrays->toAtom() };
    auto* array = static_cast<ByteArrayObject*>(atomObject(arrays->construct(0, argv)));
    array->buffer().write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return array;
}

DateObject* dateOf(X509CertificateObject* self, bool notAfter)
{
    tapestry::TlsSocket* transport = self->transport();
    if (!transport)
        return nullptr;
    std::tm broken {};
    if (notAfter)
        transport->certificateValidNotAfter(broken);
    else
        transport->certificateValidNotBefore(broken);
    double ms = static_cast<double>(timegm(&broken)) * 1000.0;
    ClassClosure* dates = self->toplevel()->builtinClass(kClassDate);
    Atom argv[2] = { dates->toAtom(), numberAtom(self->core(), ms) };
    return reinterpret_cast<DateObject*>(atomObject(dates->construct(1, argv)));
}

X500DistinguishedNameObject* nameOf(X509CertificateObject* self, TlsCertificateName which)
{
    if (!self->transport())
        return nullptr;
    ClassClosure* names
        = tapestry::PlayerToplevel::of(self)->apiClass(mvmplus::api::ClassNumber::X500DistinguishedName);
    Atom argv[1] = { names->toAtom() };
    auto* name = static_cast<X500DistinguishedNameObject*>(atomObject(names->construct(0, argv)));
    name->set(self, static_cast<int32_t>(which));
    return name;
}

String* namePart(X500DistinguishedNameObject* self, TlsNamePart part) { return self->part(part); }

} // namespace

int32_t X509Certificate_version_get(X509CertificateObject* self)
{
    tapestry::TlsSocket* transport = self->transport();
    return transport ? transport->certificateVersion() : 0;
}

String* X509Certificate_serialNumber_get(X509CertificateObject* self)
{
    return hexText(self, TlsCertificateBytes::SerialNumber);
}

String* X509Certificate_signatureAlgorithmOID_get(X509CertificateObject* self)
{
    tapestry::TlsSocket* transport = self->transport();
    return transport ? textOrNull(self, transport->certificateText(TlsCertificateText::SignatureAlgorithmOid))
                     : nullptr;
}

ByteArrayObject* X509Certificate_signatureAlgorithmParams_get(X509CertificateObject* self)
{
    return bytesOf(self, TlsCertificateBytes::SignatureAlgorithmParams);
}

X500DistinguishedNameObject* X509Certificate_issuer_get(X509CertificateObject* self)
{
    return nameOf(self, TlsCertificateName::Issuer);
}

DateObject* X509Certificate_validNotBefore_get(X509CertificateObject* self) { return dateOf(self, false); }

DateObject* X509Certificate_validNotAfter_get(X509CertificateObject* self) { return dateOf(self, true); }

X500DistinguishedNameObject* X509Certificate_subject_get(X509CertificateObject* self)
{
    return nameOf(self, TlsCertificateName::Subject);
}

String* X509Certificate_subjectPublicKeyAlgorithmOID_get(X509CertificateObject* self)
{
    tapestry::TlsSocket* transport = self->transport();
    return transport ? textOrNull(self, transport->certificateText(TlsCertificateText::SubjectPublicKeyAlgorithmOid))
                     : nullptr;
}

String* X509Certificate_subjectPublicKey_get(X509CertificateObject* self)
{
    return hexText(self, TlsCertificateBytes::SubjectPublicKey);
}

String* X509Certificate_issuerUniqueID_get(X509CertificateObject* self)
{
    return hexText(self, TlsCertificateBytes::IssuerUniqueId);
}

String* X509Certificate_subjectUniqueID_get(X509CertificateObject* self)
{
    return hexText(self, TlsCertificateBytes::SubjectUniqueId);
}

ByteArrayObject* X509Certificate_encoded_get(X509CertificateObject* self)
{
    return bytesOf(self, TlsCertificateBytes::Encoded);
}

String* X500DistinguishedName_commonName_get(X500DistinguishedNameObject* self)
{
    return namePart(self, TlsNamePart::CommonName);
}

String* X500DistinguishedName_organizationName_get(X500DistinguishedNameObject* self)
{
    return namePart(self, TlsNamePart::OrganizationName);
}

String* X500DistinguishedName_organizationalUnitName_get(X500DistinguishedNameObject* self)
{
    return namePart(self, TlsNamePart::OrganizationalUnitName);
}

String* X500DistinguishedName_localityName_get(X500DistinguishedNameObject* self)
{
    return namePart(self, TlsNamePart::LocalityName);
}

String* X500DistinguishedName_stateOrProvinceName_get(X500DistinguishedNameObject* self)
{
    return namePart(self, TlsNamePart::StateOrProvinceName);
}

String* X500DistinguishedName_countryName_get(X500DistinguishedNameObject* self)
{
    return namePart(self, TlsNamePart::CountryName);
}

} // namespace mvmplus::api::native
