#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/platform/DatagramReceiver.h"

#include <memory>

namespace mvmplus {
class ByteArrayObject;
}

namespace tapestry {

class CorePlayer;
class DatagramSocketObject;

class DatagramSocketImpl;

// The class object keeps one implementation without owner, made at the first isSupported question.
class DatagramSocketClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
    ~DatagramSocketClass() override;

    bool isSupported();

private:
    std::unique_ptr<DatagramSocketImpl> m_support;
};

// The rules of a script datagram socket over its platform socket (made by the player's platform
// services at the first bind, explicit or implicit): argument checks, implicit binding, the receive
// thread's start and the events. Closed is final. The operations are virtual, in this order, so that
// a platform may refine them.
class DatagramSocketImpl : public DatagramReceiverClient {
public:
    // owner: null for the class object's implementation, which answers isSupported only.
    explicit DatagramSocketImpl(DatagramSocketObject* owner);
    DatagramSocketImpl(const DatagramSocketImpl&) = delete;
    DatagramSocketImpl& operator=(const DatagramSocketImpl&) = delete;

    virtual void bind(int32_t port, mvmplus::String* address);
    virtual void connect(mvmplus::String* address, int32_t port);
    virtual void receive();
    virtual void close();
    virtual void send(
        mvmplus::ByteArrayObject* bytes, uint32_t offset, uint32_t length, mvmplus::String* address, int32_t port);
    virtual bool isConnected() const { return m_connected; }
    virtual bool isBound() const { return m_bound; }
    virtual mvmplus::String* localAddress();
    virtual mvmplus::String* remoteAddress();
    virtual int32_t localPort();
    virtual int32_t remotePort();
    // UDP for the player's content: its API version is above 30.
    virtual bool isSupported(CorePlayer* player) const;
    // Lets go of the platform socket; the "close" event only when a close is pending and allowed.
    virtual void stop(bool dispatchClose);
    virtual ~DatagramSocketImpl();

    void datagramReceived(DatagramMessage& message) override;
    void datagramError(int32_t errorId) override;
    void datagramReceiverDestroyed() override;

private:
    // Binds the host text and port (a known-good port).
    void bindTo(const char* host, int32_t port);
    void dispatchCloseIfPending();

    DatagramSocketObject* m_owner;
    DatagramReceiver* m_socket = nullptr;
    bool m_connected = false;
    bool m_bound = false;
    bool m_closed = false;
    bool m_closePending = true;
};

// A lumen.net::DatagramSocket: UDP for application content.
class DatagramSocketObject final : public EventDispatcherObject {
public:
    DatagramSocketObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~DatagramSocketObject() override;

    // SecurityError 3205 unless the running code is application or runtime content.
    void checkConstruction();
    DatagramSocketImpl& impl() { return *m_impl; }

private:
    std::unique_ptr<DatagramSocketImpl> m_impl;
};

} // namespace tapestry
