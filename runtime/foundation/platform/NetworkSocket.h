#pragma once

#include "runtime/foundation/containers/ChunkedMemoryStream.h"
#include "runtime/foundation/platform/NetworkASync.h"

#include <cstdint>

namespace tapestry {

class LumenString;
class SocketAddress;
class ThreadedSocket;

// The base of the runtime's sockets: a message target with a connection state, an output stream that
// is written and flushed on the player's thread, and the count of bytes sent.
class NetworkSocket : public NetworkASync {
public:
    enum State : int32_t { Closed = 0, Resolving = 1, Connecting = 2, Connected = 3 };

    explicit NetworkSocket(ASyncPlayer* player, ASyncManager* registry = nullptr);
    // Accepted connections start connected.
    NetworkSocket(ASyncPlayer* player, int32_t state, ASyncManager* registry = nullptr);
    ~NetworkSocket() override;

    NetworkSocket* asSocket() override { return this; }

    virtual bool connectToHost(const char* host, int32_t port) = 0;
    virtual bool connectToAddress(const SocketAddress& address, const char* host, int32_t port) = 0;
    // Sends what is buffered, as far as the socket takes it; returns the state.
    virtual int32_t flush();
    // Reports of the state changes and the transfer; the base does nothing.
    virtual void onConnect(bool failed);
    virtual void onClose();
    virtual void onOutputProgress(uint32_t pending, uint32_t totalSent);
    // Kind 0: data (bytes, length); kind 1: an error, no data.
    virtual void onDataReceived(int32_t kind, const unsigned char* data, int32_t length) = 0;
    virtual const LumenString& host() const = 0;
    virtual int32_t port() const = 0;
    virtual const SocketAddress& address() const = 0;
    // Sends up to length bytes; the bytes taken, or -1.
    virtual int32_t socketWrite(const unsigned char* data, int32_t length) = 0;
    virtual void socketClose() = 0;
    // Moves to the state and reports the change (see the state rules of flush's users); entering
    // Closed closes the socket and cancels the target, for good. With quiet a close is not reported.
    virtual void setState(int32_t state, bool quiet);
    virtual ThreadedSocket* asThreadedSocket() { return nullptr; }

    // Buffered for the next flush; nothing is buffered while closed.
    void writeString(const char* text);
    void writeByte(uint8_t byte);
    void writeBytes(const void* data, uint32_t length);

    int32_t state() const { return m_state; }
    uint32_t sentCount() const { return m_sentCount; }
    ChunkedMemoryStream& output() { return m_output; }

private:
    int32_t m_state;
    uint32_t m_sentCount = 0;
    ChunkedMemoryStream m_output;
};

} // namespace tapestry
