/*
 * Adds a TLS client handshake and encrypted reads and writes to the threaded connection. The
 * connect thread connects, moves m_tlsState from TcpConnected to Handshaking and, on success,
 * hands the session over in m_session with the state Established. Reads and writes go to the plain
 * socket in TcpConnected and through the session afterwards. m_tlsLock guards the session and is
 * released while the handshake waits for the peer, so close can set NoTls and so end it. The free
 * functions for sessions and handshakes do not depend on the socket class.
 */
#include "runtime/foundation/platform/TlsSocket.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/TlsClientContext.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <string>

namespace tapestry {

namespace {

// The lowest API level that gets TLS: with 50 the handshake ends as kTlsUnavailable, with 51 it
// goes ahead.
constexpr int32_t kMinimumApiLevel = 51;
constexpr int32_t kHandshakePollMs = 20;

// Session slot for the peer's alert, the same for all sessions; -1 until recordTlsAlerts has first
// run.
int s_alertIndex = -1;

// The last alert the peer sent, kept in the session's extra data.
void recordAlert(const SSL* session, int where, int value)
{
    // The low byte is the alert's description, the byte above it the level. One is added so that
    // alert 0 differs from an empty slot: a fatal unknown-CA alert arrives as 0x0230, giving 48,
    // and is stored as 49.
    if ((where & SSL_CB_READ_ALERT) && s_alertIndex >= 0)
        SSL_set_ex_data(const_cast<SSL*>(session), s_alertIndex, reinterpret_cast<void*>(intptr_t((value & 0xff) + 1)));
}

int32_t statusFromVerifyResult(long result)
{
    switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return kTlsCertificateExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return kTlsCertificateNotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return kTlsHostNameMismatch;
    // A missing issuer and a self-signed certificate both mean that the chain does not lead to a
    // root in the trust store.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        return kTlsUnknownRoot;
    case X509_V_ERR_CERT_REVOKED:
        return kTlsCertificateRevoked;
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return kTlsInvalidChain;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_CERT_REJECTED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return kTlsBadCertificate;
    default:
        return kTlsOtherFailure;
    }
}

int32_t statusFromAlert(int alert)
{
    switch (alert) {
    case SSL_AD_CERTIFICATE_EXPIRED:
        return kTlsCertificateExpired;
    case SSL_AD_UNKNOWN_CA:
        return kTlsUnknownRoot;
    case SSL_AD_CERTIFICATE_REVOKED:
        return kTlsCertificateRevoked;
    case SSL_AD_BAD_CERTIFICATE:
    case SSL_AD_UNSUPPORTED_CERTIFICATE:
        return kTlsBadCertificate;
    default:
        return kTlsOtherFailure;
    }
}

} // namespace

void recordTlsAlerts(SSL* session)
{
    // The static initialiser runs once even when several threads arrive together, so one slot is
    // allocated and not one per session.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    s_alertIndex = index;
    SSL_set_info_callback(session, recordAlert);
}

// Writes status only on failure, so the caller sets it beforehand. On success the caller owns the
// session and frees it with SSL_free.
SSL* newTlsClientSession(int descriptor, const std::string& peerName, int32_t& status)
{
    SSL_CTX* context = newTlsClientContext();
    if (!context) {
        status = kTlsContextFailed;
        return nullptr;
    }
    SSL* session = SSL_new(context);
    // The session holds its own reference to the context, so this one can go at once, whether or
    // not SSL_new succeeded.
    SSL_CTX_free(context);
    if (!session) {
        status = kTlsContextFailed;
        return nullptr;
    }
    recordTlsAlerts(session);
    // SSL_set_fd does not pass on ownership: freeing the session leaves the descriptor open for
    // the socket to close.
    if (SSL_set_fd(session, descriptor) != 1 || !setTlsPeerName(session, peerName)) {
        SSL_free(session);
        status = kTlsUnavailable;
        return nullptr;
    }
    return session;
}

int32_t runTlsClientHandshake(SSL* session, const std::function<int32_t(bool forWrite)>& waitForPeer)
{
    for (;;) {
        // SSL_get_error also looks at this thread's error queue, where an entry left by an earlier
        // call would make a mere wait look like a failure.
        ERR_clear_error();
        int result = SSL_connect(session);
        if (result == 1)
            return kTlsOk;
        int error = SSL_get_error(session, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return tlsHandshakeFailure(session);
        // The callback blocks until the wanted direction is ready. Anything but kTlsOk ends the
        // handshake and becomes its result.
        int32_t waited = waitForPeer(error == SSL_ERROR_WANT_WRITE);
        if (waited != kTlsOk)
            return waited;
    }
}

int32_t tlsHandshakeFailure(SSL* session)
{
    // Our own verdict on the certificate comes first, as it names the exact cause. Only when it is
    // clean does the peer's alert decide, with the added one taken off again.
    long verify = SSL_get_verify_result(session);
    if (verify != X509_V_OK)
        return statusFromVerifyResult(verify);
    auto alert = reinterpret_cast<intptr_t>(SSL_get_ex_data(session, s_alertIndex));
    return alert ? statusFromAlert(static_cast<int>(alert - 1)) : kTlsOtherFailure;
}

bool tlsSupported(int32_t apiLevel) { return apiLevel >= kMinimumApiLevel; }

TlsSocket::TlsSocket(ASyncPlayer* player, ASyncManager* registry)
    : ThreadedSocket(player, registry)
{
}

void TlsSocket::setClientIdentity(const uint8_t*, uint32_t, const uint8_t*, uint32_t) { }

bool TlsSocket::addChainCertificate(const uint8_t*, uint32_t, bool) { return false; }

const char* TlsSocket::certificateText(TlsCertificateText) const { return nullptr; }

const char* TlsSocket::certificateNameText(TlsCertificateName, TlsNamePart) const { return nullptr; }

bool TlsSocket::certificateBytes(TlsCertificateBytes, std::vector<uint8_t>&) const { return false; }

void TlsSocket::certificateValidNotBefore(std::tm& out) const { out = std::tm {}; }

void TlsSocket::certificateValidNotAfter(std::tm& out) const { out = std::tm {}; }

TlsSocket::~TlsSocket()
{
    // The handshake on the connect thread uses this object's members: end it first.
    stopConnectThread();
    CriticalSectionGuard guard(&m_tlsLock);
    releaseSession();
}

// Called with m_tlsLock held. The null pointer makes a second call do nothing and tells read and
// write that the session has gone.
void TlsSocket::releaseSession()
{
    if (m_session) {
        SSL_free(m_session);
        m_session = nullptr;
    }
}

void TlsSocket::runConnect()
{
    markConnectStart();
    if (!connectSocket()) {
        setConnectResult(Closed);
        setIdle(true);
        return;
    }
    // handshake refuses to run in the state NoTls, so this has to be stored first.
    m_tlsState.store(TcpConnected);
    int32_t status = handshake();
    // Stored before the connect result, so that the reason is there once service sees the failure.
    m_handshakeStatus.store(status);
    setConnectResult(status == kTlsOk && socket().setNonBlocking() ? Connected : Closed);
    setIdle(true);
}

int32_t TlsSocket::handshake()
{
    CriticalSectionGuard guard(&m_tlsLock);
    if (m_tlsState.load() == NoTls)
        return kTlsNoHandshake;
    if (m_tlsState.load() == Established)
        return kTlsOk;
    ASyncPlayer* owner = player();
    if (!tlsSupported(owner ? owner->apiLevel() : ASyncPlayer::kInitialApiLevel))
        return kTlsUnavailable;
    m_tlsState.store(Handshaking);
    // On a blocking socket SSL_connect would wait for the peer inside the call, with m_tlsLock
    // held, and close could not get in.
    socket().setNonBlocking();
    std::string peer = host().buffer() ? host().buffer() : "";
    // Without a host name the address text becomes the peer name, and the certificate then has to
    // list that address.
    if (peer.empty()) {
        int32_t port, family;
        formatSocketAddress(address(), &peer, &port, &family);
    }
    int32_t status = kTlsOk;
    SSL* session = newTlsClientSession(socket().descriptor(), peer, status);
    if (!session)
        return status;
    status = runTlsClientHandshake(session, [this](bool forWrite) {
        // Wait for the peer without the lock, so that a close can end the handshake.
        m_tlsLock.leaveTracking();
        m_tlsLock.unlock();
        int ready;
        do
            ready = socket().waitReady(forWrite, kWaitStepMs);
        while (ready == 0);
        // The lock is held again before SSL_connect goes on. A close in the meantime has set
        // NoTls, which ends the handshake here; a cancel also makes waitReady return -1.
        m_tlsLock.enter();
        if (m_tlsState.load() != Handshaking)
            return int32_t(kTlsNoHandshake);
        return ready < 0 ? int32_t(kTlsOtherFailure) : int32_t(kTlsOk);
    });
    // Replaces any other status, so even a completed handshake counts as failed and its session is
    // freed below.
    if (m_chainCertificates)
        status = kTlsChainCertificatesPresent;
    if (status == kTlsOk) {
        // Until this point the session is known to this function alone. A close during the
        // handshake finds m_session null and leaves the freeing to the connect thread.
        m_session = session;
        m_tlsState.store(Established);
    } else {
        SSL_free(session);
    }
    return status;
}

// Needs m_tlsLock held and returns with it held. It lets go for each 20 ms sleep, since the
// connect thread has to take the lock to finish the handshake. False means that no handshake is
// running or done.
bool TlsSocket::waitHandshake()
{
    while (m_tlsState.load() != Established) {
        if (m_tlsState.load() != Handshaking)
            return false;
        m_tlsLock.leaveTracking();
        m_tlsLock.unlock();
        sleepMs(kHandshakePollMs);
        m_tlsLock.enter();
    }
    return true;
}

int32_t TlsSocket::read(void* buffer, int32_t size)
{
    int32_t state = m_tlsState.load();
    if (state == NoTls)
        return -1;
    if (state == TcpConnected)
        return socket().read(buffer, size);
    CriticalSectionGuard guard(&m_tlsLock);
    // The wait gives up the lock, so a close may have released the session by the time it returns.
    if (!waitHandshake() || !m_session)
        return -1;
    ERR_clear_error();
    int result = SSL_read(m_session, buffer, size);
    if (result > 0)
        return result;
    int error = SSL_get_error(m_session, result);
    // No complete record yet: the player thread does not wait for one.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return kReadWouldBlock;
    // The peer's orderly TLS end also arrives here, and service closes the connection on it.
    return -1;
}

int TlsSocket::inputReadiness()
{
    {
        CriticalSectionGuard guard(&m_tlsLock);
        // Bytes already decrypted sit in the session, where poll on the descriptor cannot see
        // them. If a record of 16384 bytes is read into a 1024-byte buffer, 15360 remain, and
        // without this test they would wait until the peer sent more.
        if (m_session && SSL_pending(m_session) > 0)
            return 1;
    }
    return ThreadedSocket::inputReadiness();
}

int32_t TlsSocket::write(const void* data, int32_t length)
{
    int32_t state = m_tlsState.load();
    if (state == NoTls)
        return -1;
    if (state == TcpConnected)
        return socket().write(data, length);
    const auto* bytes = static_cast<const unsigned char*>(data);
    int32_t written = 0;
    // Counts time-outs over the whole call; progress does not set it back.
    int32_t waits = 0;
    CriticalSectionGuard guard(&m_tlsLock);
    while (written < length) {
        if (!waitHandshake() || !m_session)
            break;
        ERR_clear_error();
        // One call may take only part of the data. Of 20000 bytes the first can write one full
        // record of 16384, and the next round goes on with the remaining 3616.
        int result = SSL_write(m_session, bytes + written, length - written);
        if (result > 0) {
            written += result;
            continue;
        }
        int error = SSL_get_error(m_session, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            break;
        // At most ten steps of 500 ms without progress.
        int ready = socket().waitReady(error == SSL_ERROR_WANT_WRITE, kWaitStepMs);
        if (ready < 0 || (ready == 0 && ++waits >= kWriteWaitSteps))
            break;
    }
    // After a failure partway the caller gets the count written so far, and -1 only when nothing
    // went out.
    return written ? written : -1;
}

void TlsSocket::close()
{
    {
        CriticalSectionGuard guard(&m_tlsLock);
        int32_t state = m_tlsState.load();
        if ((state == Handshaking || state == Established) && m_session) {
            // Sends the closing alert without waiting for the peer's answer. The descriptor has to
            // be open still, which is why the base class closes it last.
            SSL_shutdown(m_session);
            releaseSession();
        }
        // Set in every case: later reads and writes then return -1, and a handshake waiting for
        // its peer stops.
        m_tlsState.store(NoTls);
    }
    ThreadedSocket::close();
}

// Frees what OpenSSL keeps for the calling thread, so it belongs after that thread's last TLS
// call.
void releaseTlsThreadState() { OPENSSL_thread_stop(); }

} // namespace tapestry
