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

// The mark keeps the socket alive while only this certificate refers to it; without it the
// collector could free the socket while m_socket still points there.
bool X509CertificateObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The socket is marked on the step with cursor 0 only, so a trace that comes back with a later
    // cursor does not repeat it. The base class gets the same cursor and decides by its return
    // value how the trace goes on.
    if (cursor == 0)
        gc->markObject(m_socket.get());
    return BaseObject::gcTrace(gc, cursor);
}

// Binding stores the socket itself and reads nothing from it, so a socket that has no connection
// yet can be bound and the getters begin to answer once it has one.
void X509CertificateObject::bind(SocketObject* socket) { m_socket = socket; }

// Walks from the socket to its native part to its TLS transport on each call, stopping at the
// first null. The pointer is for immediate use and must not be stored, since the next call may
// find another transport or none.
TlsSocket* X509CertificateObject::transport() const
{
    SocketObject* socket = m_socket.get();
    NativeSocket* native = socket ? socket->native() : nullptr;
    TlsSocket* tls = native ? native->tlsTransport() : nullptr;
    // A transport without a server certificate counts as no transport, so callers have a single
    // null to test before they read certificate fields.
    return tls && tls->hasServerCertificate() ? tls : nullptr;
}

bool X500DistinguishedNameObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_certificate.get());
    return BaseObject::gcTrace(gc, cursor);
}

// Keeps the certificate and the selector rather than any text, so the parts of the name are looked
// up anew at each read. The selector must be the number of a TlsCertificateName, because part()
// casts it back without a range check.
void X500DistinguishedNameObject::set(X509CertificateObject* certificate, int32_t which)
{
    m_certificate = certificate;
    m_which = which;
}

// Shared by all the name getters. A name made by script has no certificate and gives null here,
// just as a certificate whose transport has gone does.
mvmplus::String* X500DistinguishedNameObject::part(TlsNamePart part)
{
    X509CertificateObject* certificate = m_certificate.get();
    TlsSocket* transport = certificate ? certificate->transport() : nullptr;
    const char* text
        = transport ? transport->certificateNameText(static_cast<TlsCertificateName>(m_which), part) : nullptr;
    // The platform hands over a C string without a length, hence the -1. A missing part stays null
    // and is not turned into an empty string.
    return text ? core()->newStringUTF8(text, -1) : nullptr;
}

mvmplus::String* X500DistinguishedNameObject::commonName() { return part(TlsNamePart::CommonName); }
mvmplus::String* X500DistinguishedNameObject::organizationName() { return part(TlsNamePart::OrganizationName); }
mvmplus::String* X500DistinguishedNameObject::organizationalUnitName()
{
    return part(TlsNamePart::OrganizationalUnitName);
}
mvmplus::String* X500DistinguishedNameObject::localityName() { return part(TlsNamePart::LocalityName); }
mvmplus::String* X500DistinguishedNameObject::stateOrProvinceName() { return part(TlsNamePart::StateOrProvinceName); }
mvmplus::String* X500DistinguishedNameObject::countryName() { return part(TlsNamePart::CountryName); }
mvmplus::String* X500DistinguishedNameObject::toString() { return part(TlsNamePart::WholeName); }

// String conversion has to yield an atom even when there is no name, so a null text is mapped to
// the null string atom and is never boxed as a pointer.
mvmplus::Atom X500DistinguishedNameObject::defaultValueString()
{
    mvmplus::String* text = toString();
    return text ? mvmplus::stringAtom(text) : mvmplus::nullStringAtom;
}

// ---- the certificate record ----

mvmplus::String* X509CertificateObject::hexText(TlsCertificateBytes field)
{
    TlsSocket* tls = transport();
    std::vector<uint8_t> bytes;
    // Null means that the platform gave no value. A field that is reported but has no bytes passes
    // this test and becomes an empty string.
    if (!tls || !tls->certificateBytes(field, bytes))
        return nullptr;
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    // Both digits are written for every byte, so leading zeros survive and the text is twice as
    // long as the data: the bytes 0x0a 0xf3 become "0af3", from the digits 0, 10, 15 and 3.
    for (uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

mvmplus::ByteArrayObject* X509CertificateObject::bytesOf(TlsCertificateBytes field)
{
    TlsSocket* tls = transport();
    std::vector<uint8_t> bytes;
    if (!tls || !tls->certificateBytes(field, bytes))
        return nullptr;
    // The array is made through the class closure, as a script's own construction would be. The
    // first atom is the class itself and is not counted, which is why the argument count is 0.
    mvmplus::ClassClosure* arrays = toplevel()->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
    mvmplus::Atom argv[1] = { arrays->toAtom() };
    auto* array = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(arrays->construct(0, argv)));
    // The bytes are written into an array made for this call, so a script that changes the result
    // changes neither the certificate nor the array of a later read.
    array->buffer().write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return array;
}

mvmplus::String* X509CertificateObject::textOf(TlsCertificateText field)
{
    TlsSocket* tls = transport();
    const char* text = tls ? tls->certificateText(field) : nullptr;
    return text ? core()->newStringUTF8(text, -1) : nullptr;
}

// The flag picks the end of the validity period: true for the last valid moment, false for the
// first.
mvmplus::DateObject* X509CertificateObject::dateOf(bool notAfter)
{
    TlsSocket* tls = transport();
    if (!tls)
        return nullptr;
    // Zeroed first, so a field that the platform does not fill in reads as 0 and not as stack
    // garbage.
    std::tm broken {};
    if (notAfter)
        tls->certificateValidNotAfter(broken);
    else
        tls->certificateValidNotBefore(broken);
    // timegm takes the fields as UTC, where mktime would shift them by the machine's time zone. It
    // counts seconds and a script date counts milliseconds: 2 January 1970, 00:00:00 gives 86400
    // and then 86400000.
    double ms = static_cast<double>(timegm(&broken)) * 1000.0;
    mvmplus::ClassClosure* dates = toplevel()->builtinClass(mvmplus::kClassDate);
    // The receiver comes first and the time second; only the time is counted in the 1 given to
    // construct.
    mvmplus::Atom argv[2] = { dates->toAtom(), mvmplus::numberAtom(core(), ms) };
    return reinterpret_cast<mvmplus::DateObject*>(mvmplus::atomObject(dates->construct(1, argv)));
}

X500DistinguishedNameObject* X509CertificateObject::nameOf(TlsCertificateName which)
{
    // The certificate is checked at the time of the call only. A name object handed out earlier
    // outlives the connection, and its parts then read as null.
    if (!transport())
        return nullptr;
    mvmplus::ClassClosure* names = PlayerToplevel::of(this)->apiClass(mvmplus::api::ClassNumber::X500DistinguishedName);
    mvmplus::Atom argv[1] = { names->toAtom() };
    auto* name = static_cast<X500DistinguishedNameObject*>(mvmplus::atomObject(names->construct(0, argv)));
    // A newly constructed name is bound to nothing, so this call must come before the name is
    // returned; otherwise each of its parts would be null.
    name->set(this, static_cast<int32_t>(which));
    return name;
}

int32_t X509CertificateObject::version()
{
    TlsSocket* tls = transport();
    return tls ? tls->certificateVersion() : 0;
}

mvmplus::String* X509CertificateObject::serialNumber() { return hexText(TlsCertificateBytes::SerialNumber); }
mvmplus::String* X509CertificateObject::signatureAlgorithmOID()
{
    return textOf(TlsCertificateText::SignatureAlgorithmOid);
}
mvmplus::ByteArrayObject* X509CertificateObject::signatureAlgorithmParams()
{
    return bytesOf(TlsCertificateBytes::SignatureAlgorithmParams);
}
X500DistinguishedNameObject* X509CertificateObject::issuer() { return nameOf(TlsCertificateName::Issuer); }
mvmplus::DateObject* X509CertificateObject::validNotBefore() { return dateOf(false); }
mvmplus::DateObject* X509CertificateObject::validNotAfter() { return dateOf(true); }
X500DistinguishedNameObject* X509CertificateObject::subject() { return nameOf(TlsCertificateName::Subject); }
mvmplus::String* X509CertificateObject::subjectPublicKeyAlgorithmOID()
{
    return textOf(TlsCertificateText::SubjectPublicKeyAlgorithmOid);
}
// Keys and unique ids are given as hexadecimal text, while encoded and the algorithm parameters
// come as byte arrays; the helper chosen here decides the type the script sees.
mvmplus::String* X509CertificateObject::subjectPublicKey() { return hexText(TlsCertificateBytes::SubjectPublicKey); }
mvmplus::String* X509CertificateObject::issuerUniqueID() { return hexText(TlsCertificateBytes::IssuerUniqueId); }
mvmplus::String* X509CertificateObject::subjectUniqueID() { return hexText(TlsCertificateBytes::SubjectUniqueId); }
mvmplus::ByteArrayObject* X509CertificateObject::encoded() { return bytesOf(TlsCertificateBytes::Encoded); }

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::X500DistinguishedNameObject;
using tapestry::X509CertificateObject;

// The functions from here on are plain entry points that take the receiver as first parameter and
// forward to its method. They do not test the receiver, so the caller has to pass an object of the
// right class.
int32_t X509Certificate_version_get(X509CertificateObject* self) { return self->version(); }
String* X509Certificate_serialNumber_get(X509CertificateObject* self) { return self->serialNumber(); }
String* X509Certificate_signatureAlgorithmOID_get(X509CertificateObject* self) { return self->signatureAlgorithmOID(); }
ByteArrayObject* X509Certificate_signatureAlgorithmParams_get(X509CertificateObject* self)
{
    return self->signatureAlgorithmParams();
}
X500DistinguishedNameObject* X509Certificate_issuer_get(X509CertificateObject* self) { return self->issuer(); }
DateObject* X509Certificate_validNotBefore_get(X509CertificateObject* self) { return self->validNotBefore(); }
DateObject* X509Certificate_validNotAfter_get(X509CertificateObject* self) { return self->validNotAfter(); }
X500DistinguishedNameObject* X509Certificate_subject_get(X509CertificateObject* self) { return self->subject(); }
String* X509Certificate_subjectPublicKeyAlgorithmOID_get(X509CertificateObject* self)
{
    return self->subjectPublicKeyAlgorithmOID();
}
String* X509Certificate_subjectPublicKey_get(X509CertificateObject* self) { return self->subjectPublicKey(); }
String* X509Certificate_issuerUniqueID_get(X509CertificateObject* self) { return self->issuerUniqueID(); }
String* X509Certificate_subjectUniqueID_get(X509CertificateObject* self) { return self->subjectUniqueID(); }
ByteArrayObject* X509Certificate_encoded_get(X509CertificateObject* self) { return self->encoded(); }

String* X500DistinguishedName_commonName_get(X500DistinguishedNameObject* self) { return self->commonName(); }
String* X500DistinguishedName_organizationName_get(X500DistinguishedNameObject* self)
{
    return self->organizationName();
}
String* X500DistinguishedName_organizationalUnitName_get(X500DistinguishedNameObject* self)
{
    return self->organizationalUnitName();
}
String* X500DistinguishedName_localityName_get(X500DistinguishedNameObject* self) { return self->localityName(); }
String* X500DistinguishedName_stateOrProvinceName_get(X500DistinguishedNameObject* self)
{
    return self->stateOrProvinceName();
}
String* X500DistinguishedName_countryName_get(X500DistinguishedNameObject* self) { return self->countryName(); }

} // namespace mvmplus::api::native
