#pragma once

#include "generated/api/ApiLibrary/Slots/SecureSocket.h"
#include "generated/api/ApiLibrary/Slots/Socket.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class NativeSocket;
class SecurityContext;
class SocketKeepAlive;

// The class objects of lumen.net::Socket and lumen.net::SecureSocket: the class constants.
class SocketClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
    mvmplus::api::SocketClassSlots m_slots {};
};
class SecureSocketClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
    mvmplus::api::SecureSocketClassSlots m_slots {};
};

// A lumen.net::Socket: a TCP connection with typed reads and writes through its NativeSocket (none
// until the first connect; each connect replaces it). While a native socket is attached the object
// is kept alive, so that its events reach a socket the script holds nowhere.
class SocketObject : public EventDispatcherObject {
public:
    SocketObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~SocketObject() override;

    static SocketObject* fromAtom(mvmplus::Atom atom);

    // ---- the connection (the script half's internalConnect) ----
    // A new native socket (closing the one before) that asks to connect.
    virtual void connect(const std::string& host, int32_t port, int32_t addressSource);
    // The caller's checks (networking mode, port, host, sandbox), then connect.
    virtual void internalConnect(mvmplus::String* host, int32_t port);
    // A connection the server socket accepted: connected at once, with no policy check.
    void attachAcceptedConnection(int fd);
    // The script's internalClose: IOError 2002 without a native socket or inside readObject or
    // writeObject; a transport still connecting reports its failed connect first.
    void internalClose();
    // Detaches and closes the native socket (nothing without one).
    void closeNative();
    // The native socket, or IOError 2002.
    NativeSocket& requireNative();
    NativeSocket* native() const { return m_native; }
    bool didFailureOccur();

    // ---- the events (from the native socket) ----
    virtual void onConnected();
    virtual void onData(uint32_t count);
    virtual void onClosed();
    virtual void onOutputProgress(uint32_t pending, uint32_t total);
    virtual void onError();
    // The native socket lets go of this object, remembering its security-failure flag.
    void nativeDetached(NativeSocket* native, bool securityFailure);

    // ---- settings copied into each native socket ----
    uint32_t endian() const { return m_endian; }
    void setEndian(uint32_t endian);
    uint32_t objectEncoding() const { return m_objectEncoding; }
    void setObjectEncoding(uint32_t encoding);
    const std::string& host() const { return m_host; }
    SecurityContext* callerContext() const { return m_callerContext; }
    // The content version whose rules the socket follows: the caller's, else the maker's.
    int32_t contentVersion() const;

    // Held up while readObject or writeObject runs.
    int32_t amfDepth = 0;

    // ---- the secure socket's part (unused by a plain Socket) ----
    bool connectionResultSet = false;
    uint32_t connectionResult = 0;
    // The chain-building certificates the platform took, handed to each new TLS native socket.
    std::vector<std::vector<uint8_t>> trustedCertificates;
    std::vector<std::vector<uint8_t>> untrustedCertificates;

protected:
    // Stores the caller's context and closes an existing native socket: connect's first step.
    void prepareConnect(SecurityContext* caller);
    void attach(NativeSocket* native);

private:
    void stopTimeoutTimer();
    void keepAlive();
    void letGo();

    NativeSocket* m_native = nullptr;
    bool m_securityFailure = false;
    std::string m_host;
    SecurityContext* m_callerContext = nullptr;
    uint32_t m_endian = 0;
    uint32_t m_objectEncoding = 3;
    std::unique_ptr<SocketKeepAlive> m_keeper;

public:
    mvmplus::api::SocketInstanceSlots m_slots {};
};

// A lumen.net::SecureSocket: a Socket over TLS. Its native sockets are TLS records, and it
// remembers their connection result.
class SecureSocketObject final : public SocketObject {
public:
    using SocketObject::SocketObject;

    void connect(const std::string& host, int32_t port, int32_t addressSource) override;
    void internalConnect(mvmplus::String* host, int32_t port) override;
};

} // namespace tapestry
