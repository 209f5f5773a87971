#pragma once

#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/TSafeThread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct addrinfo;

namespace tapestry {

class DatagramMessage;

// What a datagram socket's receiver reports to on the player's thread (the script socket's
// implementation). It is linked to at most one receiver at a time.
class DatagramReceiverClient {
public:
    virtual void datagramReceived(DatagramMessage& message) = 0;
    virtual void datagramError(int32_t errorId) = 0;
    // The player reaps a receiver that is still linked: the client drops its socket.
    virtual void datagramReceiverDestroyed() = 0;

protected:
    ~DatagramReceiverClient() = default;
};

// Results of DatagramReceiver::send.
enum class DatagramSendResult : int32_t { Sent = 0, TooLarge = 1, Failed = 2 };

// The platform's datagram socket: a message target of the player with a receive thread of its own.
// The socket operations are the platform's; the receive loop, the messages and the link to the
// script side are shared. Made with new and reaped by the registry once its thread has ended and it
// was cancelled (a receiver whose thread never ran is finished once cancelled).
class DatagramReceiver : public NetworkASync {
public:
    static constexpr int32_t kBufferBytes = 65536;
    static constexpr int32_t kReceiveWaitMs = 100;
    static constexpr int32_t kStopWaitMs = 2000;

    explicit DatagramReceiver(ASyncPlayer* player, ASyncManager* registry = nullptr);
    ~DatagramReceiver() override;

    bool isFinished() override;
    // Cancelling, the player's stop request and its wait need nothing here: the thread notices the
    // cancelled flag within one receive wait.
    void onCancel() override { }
    void abort() override { }
    void waitFinished(int32_t, int32_t) override { }

    // Player thread.
    void link(DatagramReceiverClient* client) { m_client = client; }
    void unlink() { m_client = nullptr; }
    DatagramReceiverClient* client() const { return m_client; }
    // Starts the receive thread at raised priority unless it runs; false when it could not start.
    bool startReceiving(ThreadRegistry* threads = nullptr);
    // Asks the receive thread to stop (cancels the target) and waits for it.
    void stopReceiving();
    bool isReceiving() { return m_thread.isRunning(); }

    // Posted messages arrive here on the player's thread.
    virtual void deliverData(DatagramMessage& message);
    virtual void deliverError(int32_t errorId);
    // Posts an error message (the send path's "message too long").
    void postError(int32_t errorId);

    // The socket operations. Addresses are getaddrinfo lists; texts are numeric.
    virtual bool bind(const addrinfo* list) = 0;
    virtual bool connect(const addrinfo* list) = 0;
    // Waits up to waitMs for a datagram. On success *size becomes its length and the ends are filled;
    // on failure (no socket, time-out, error) *size is 0, both texts empty, both ports 0.
    virtual bool receive(void* buffer, int32_t* size, std::string* sourceAddress, int32_t* sourcePort,
        std::string* localAddress, int32_t* localPort, int32_t waitMs)
        = 0;
    virtual bool close() = 0;
    // Without a list, on the connected socket.
    virtual DatagramSendResult send(const void* data, int32_t length, const addrinfo* list) = 0;
    virtual bool getRemoteAddress(std::string* text, int32_t* port) = 0;
    virtual int32_t getRemotePort() = 0;
    virtual bool getLocalAddress(std::string* text, int32_t* port) = 0;
    virtual int32_t getLocalPort() = 0;

private:
    static int receiveLoop(void* self);

    DatagramReceiverClient* m_client = nullptr;
    TSafeThread m_thread { kThreadRoleGeneric };
    std::atomic<bool> m_threadEnded { true };
};

// One received datagram on its way to the player's thread.
class DatagramMessage final : public NetworkASyncMessageImpl {
public:
    DatagramMessage(std::unique_ptr<uint8_t[]> data, int32_t length, std::string sourceAddress, int32_t sourcePort,
        std::string localAddress, int32_t localPort);

    void run(NetworkASync* target) override;

    // The delivery takes the bytes.
    std::unique_ptr<uint8_t[]> data;
    int32_t length;
    std::string sourceAddress;
    int32_t sourcePort;
    std::string localAddress;
    int32_t localPort;
};

} // namespace tapestry
