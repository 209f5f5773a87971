#pragma once

#include <cstdint>

namespace tapestry {

class UdpSocket;

// One member of a wait set. Nodes are numbered from 1 in list order when a wait runs.
class SocketWaitSetNode {
public:
    virtual ~SocketWaitSetNode() = default;
    // True when the node waits on its own descriptor rather than on a socket's.
    virtual bool hasOwnDescriptor() const = 0;
    // Called when the node's descriptor is ready; false makes the wait fail.
    virtual bool consume() = 0;
    virtual int descriptor() const = 0;

    SocketWaitSetNode* next = nullptr;
    int32_t ordinal = 0;
};

// Waits on a datagram socket.
class SocketWaitNode final : public SocketWaitSetNode {
public:
    explicit SocketWaitNode(UdpSocket* socket = nullptr)
        : m_socket(socket)
    {
    }
    bool hasOwnDescriptor() const override { return false; }
    bool consume() override { return true; }
    int descriptor() const override;
    void setSocket(UdpSocket* socket) { m_socket = socket; }

private:
    UdpSocket* m_socket;
};

// A pipe through which another thread ends a wait early.
class WakePipeNode final : public SocketWaitSetNode {
public:
    WakePipeNode();
    ~WakePipeNode() override;
    bool hasOwnDescriptor() const override { return true; }
    // Reads the one byte a wake wrote.
    bool consume() override;
    int descriptor() const override { return m_readFd; }
    // Any thread.
    bool wake();

private:
    int m_readFd = 0;
    int m_writeFd = 0;
};

// Waits until one of its nodes is ready.
class SocketWaitSet {
public:
    virtual ~SocketWaitSet() = default;
    // Adds at the end of the list (the set does not own the node).
    void add(SocketWaitSetNode* node);
    // Unlinks the node; false when it is not in the set.
    bool remove(SocketWaitSetNode* node);
    // The 1-based ordinal of the first ready node in list order, or 0 on time-out (error clear) or on
    // failure (error set).
    virtual int32_t wait(int32_t timeoutMs, bool* error);

private:
    SocketWaitSetNode* m_head = nullptr;
};

} // namespace tapestry
