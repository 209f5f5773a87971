#pragma once

#include "runtime/foundation/containers/ChunkedMemoryStream.h"
#include "runtime/foundation/platform/SocketAddress.h"
#include "runtime/vm/builtins/DataInput.h"
#include "runtime/vm/builtins/DataOutput.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

class CorePlayer;
class LoadPermissionRequest;
class NetworkSocket;
class SocketObject;
class TlsSocket;

// The native connection record behind a script Socket or SecureSocket, one per connection attempt:
// it asks the player's load check whether the connection is allowed (never a connect before that
// answer), drives a threaded socket (a TLS one for a secure socket), buffers what arrives, and turns
// the transport's reports into the owning script object's events. Its reads and writes are the
// byte-stream layer's, in the owner's byte order and object encoding (copied at creation).
//
// The transport owns the record: the message registry deletes both once the transport is cancelled
// and idle. close detaches the owner first, so nothing reaches the script object afterwards.
class NativeSocket : public mvmplus::DataInput, public mvmplus::DataOutput {
public:
    // Address sources: none, given by the caller, the site's known policy server, the policy
    // connection.
    enum AddressSource : int32_t { kNoAddress = 0, kGivenAddress = 1, kSiteAddress = 2, kPolicyAddress = 3 };

    // A record over a new transport (TLS when tls), or over an accepted descriptor (connected from
    // the start, no policy check).
    static NativeSocket* create(SocketObject* owner, CorePlayer* player, bool tls, int acceptedFd = -1);

    // ---- the byte-stream layer ----
    mvmplus::Toplevel* toplevel() const override;
    // The bytes received and not read yet.
    uint32_t bytesAvailable() const override;
    // EOFError 2030, consuming nothing, when fewer bytes have arrived.
    void read(void* destination, uint32_t count) override;
    ~NativeSocket() override;
    // Detaches the owner (which remembers the security-failure flag), closes the transport and
    // cancels it as a message target.
    virtual void close();
    // ---- the transport's reports, on the player's thread inside the entry bracket ----
    virtual void onConnect(bool failed);
    virtual void onData(bool error, const uint8_t* bytes, int32_t count);
    virtual void onClose();
    virtual void onOutputProgress(uint32_t pending, uint32_t total);
    // Appends to the transport's send buffer (sent on flush).
    void write(const void* source, uint32_t count) override;
    // Asks whether "xmlsocket://host:port" (or "tlssocket://") may be reached; the transport
    // connects only once the answer allows it.
    virtual void connect(const std::string& host, int32_t port, int32_t addressSource);
    virtual void onPolicyAnswer(LoadPermissionRequest& request, bool allowed);
    virtual int32_t transportId() const;

    // Sends what the transport takes now.
    void flush();
    // Whether the transport is connected, and the bytes still to send (0 while closing).
    bool isConnected() const;
    uint32_t bytesPending() const;
    NetworkSocket& transport() const { return *m_transport; }
    // The transport's TLS face (null for a plain socket).
    TlsSocket* tlsTransport() const;
    SocketObject* owner() const { return m_owner; }
    bool securityFailure() const { return m_securityFailure; }
    // The script's didFailureOccur: a connection that completes from now on is closed at once.
    void requestAbandon() { m_abandonRequested = true; }
    // The transport was destroyed (the player shuts down): the owner forgets this record.
    void transportDestroyed();

    // The certificates a secure socket hands its transport for chain building.
    std::vector<std::vector<uint8_t>> trustedCertificates;
    std::vector<std::vector<uint8_t>> untrustedCertificates;

protected:
    NativeSocket(SocketObject* owner, CorePlayer* player, bool tls);
    // Builds the load check of the connection and runs it.
    void checkPolicy(const std::string& host, int32_t port, int32_t addressSource, bool tls);
    // Detaches the owner; the remembered security-failure flag goes to it.
    void detach();

private:
    mutable ChunkedMemoryStream m_received;
    SocketObject* m_owner;
    CorePlayer* m_player;
    NetworkSocket* m_transport = nullptr;
    bool m_tls;
    int32_t m_addressSource = kNoAddress;
    SocketAddress m_address;
    std::string m_host;
    int32_t m_port = 0;
    bool m_abandonRequested = false;
    bool m_securityFailure = false;
};

// The TLS variant: its policy target is "tlssocket://" and needs a policy fetched over TLS; its
// on-connect first gives the owner the transport's TLS result code.
class TlsNativeSocket final : public NativeSocket {
public:
    void connect(const std::string& host, int32_t port, int32_t addressSource) override;
    void onConnect(bool failed) override;

private:
    friend class NativeSocket;
    using NativeSocket::NativeSocket;
};

} // namespace tapestry
