#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/platform/ThreadedSocket.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

typedef struct ssl_st SSL;

namespace tapestry {

// Outcomes of a TLS handshake, as the secure-socket API reports them.
enum TlsHandshakeStatus : int32_t {
    kTlsOk = 0,
    kTlsUnavailable = 1, // TLS not offered to this player, or set-up refused
    kTlsNoHandshake = 2, // no TCP connection, or a close ended the handshake
    kTlsOtherFailure = 3,
    kTlsContextFailed = 4,
    kTlsCertificateExpired = 5,
    kTlsHostNameMismatch = 6,
    kTlsUnknownRoot = 7,
    kTlsCertificateRevoked = 8,
    kTlsBadCertificate = 9,
    kTlsInvalidChain = 10,
    kTlsCertificateNotYetValid = 11,
    kTlsChainCertificatesPresent = 12,
};

// The certificate fields that the X.509 certificate and distinguished-name natives read through a
// TLS socket.
enum class TlsCertificateBytes : int32_t {
    SerialNumber,
    SignatureAlgorithmParams,
    SubjectPublicKey,
    IssuerUniqueId,
    SubjectUniqueId,
    Encoded,
};
enum class TlsCertificateText : int32_t { SignatureAlgorithmOid, SubjectPublicKeyAlgorithmOid };
enum class TlsCertificateName : int32_t { Issuer = 0, Subject = 1 };
enum class TlsNamePart : int32_t {
    CommonName,
    OrganizationName,
    OrganizationalUnitName,
    LocalityName,
    StateOrProvinceName,
    CountryName,
    WholeName,
};

// A threaded socket that runs a TLS client handshake on its connect thread once the TCP connection
// stands, then reads and writes through TLS on the player's thread. TLS 1.2 or later with the
// library's default ciphers; the server's chain and host name are verified against the system's CA
// store (SSL_CERT_FILE and SSL_CERT_DIR name other stores).
class TlsSocket : public ThreadedSocket {
public:
    enum TlsState : int32_t { NoTls = 0, TcpConnected = 1, Handshaking = 2, Established = 3 };
    static constexpr int32_t kWaitStepMs = 500;
    static constexpr int32_t kWriteWaitSteps = 10;

    explicit TlsSocket(ASyncPlayer* player, ASyncManager* registry = nullptr);
    ~TlsSocket() override;

    int32_t write(const void* data, int32_t length) override;
    // Ends a handshake in progress (its status becomes 2) or the session, then closes the socket.
    void close() override;
    // Bytes read, kReadWouldBlock when no complete record has arrived, -1 on failure or end.
    int32_t read(void* buffer, int32_t size) override;

    // ---- client identity, chain building and the server certificate ----
    // This platform offers none of them: a client identity is ignored, a chain-building certificate
    // is refused (the secure-socket API then raises the VM's invalid-parameter error), no server
    // certificate is ever available, and every field reads as no value.
    void setClientIdentity(
        const uint8_t* certificate, uint32_t certificateLength, const uint8_t* privateKey, uint32_t privateKeyLength);
    // True when the certificate (DER bytes) was taken for chain building: never here.
    bool addChainCertificate(const uint8_t* certificate, uint32_t length, bool trusted);
    bool hasServerCertificate() const { return false; }
    // The server certificate's fields: 0 for a number, null for a text, false (and nothing stored)
    // for bytes.
    int32_t certificateVersion() const { return 0; }
    const char* certificateText(TlsCertificateText field) const;
    const char* certificateNameText(TlsCertificateName name, TlsNamePart part) const;
    bool certificateBytes(TlsCertificateBytes field, std::vector<uint8_t>& out) const;
    // The validity dates as calendar records (years from 1900, months from 0, in UTC): all zero.
    void certificateValidNotBefore(std::tm& out) const;
    void certificateValidNotAfter(std::tm& out) const;

    int32_t tlsState() const { return m_tlsState.load(); }
    int32_t handshakeStatus() const { return m_handshakeStatus.load(); }
    void* owner() const { return m_owner; }
    void setOwner(void* owner) { m_owner = owner; }

protected:
    void runConnect() override;
    int inputReadiness() override;
    int32_t readBufferSize() override { return kReadBufferBytes; }

private:
    int32_t handshake();
    // Under the lock: waits (releasing the lock between polls of 20 ms) until the handshake has ended.
    bool waitHandshake();
    void releaseSession();

    std::atomic<int32_t> m_tlsState { NoTls };
    SSL* m_session = nullptr; // the established session (under m_tlsLock)
    TMutex m_tlsLock;
    std::atomic<int32_t> m_handshakeStatus { kTlsNoHandshake };
    // Certificates for chain building: the API refuses to add any, so the count stays 0.
    int32_t m_chainCertificates = 0;
    void* m_owner = nullptr;
};

// True when the player's API level is above 50.
bool tlsSupported(int32_t apiLevel);

// For every TLS client of this platform: records the alerts the peer sends in the session, and reads
// a failed handshake's outcome (a TlsHandshakeStatus) from the chain's verification or the last alert.
void recordTlsAlerts(SSL* session);
int32_t tlsHandshakeFailure(SSL* session);
// A client session on the connected descriptor for the peer's name (or address), recording alerts;
// null (and status set) when it cannot be made.
SSL* newTlsClientSession(int descriptor, const std::string& peerName, int32_t& status);
// Runs the client handshake of the session on its non-blocking socket: between steps waitForPeer
// waits for the socket (for writing or reading) and answers kTlsOk to go on, or the status to end
// with. kTlsOk, or the failure.
int32_t runTlsClientHandshake(SSL* session, const std::function<int32_t(bool forWrite)>& waitForPeer);
// Frees what the TLS library keeps for the calling thread (its random generators, its error queue):
// a thread of ours that may have used TLS calls it last, so nothing of it outlives the thread.
void releaseTlsThreadState();

} // namespace tapestry
