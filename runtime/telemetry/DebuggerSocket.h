#pragma once

#include "runtime/foundation/platform/ThreadedSocket.h"
#include "runtime/telemetry/DebuggerWire.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tbgc {
class GC;
}

namespace tapestry {

// A record passed from the debugger's socket to its agent. Running it does nothing: the agent reads
// the fields. Commands carry the frame from its command word on.
struct DebuggerQueueMessage {
    enum Kind : int32_t { Command = 0, Disconnect = 1, Status = 2 };

    explicit DebuggerQueueMessage(Kind k)
        : kind(k)
    {
    }
    virtual ~DebuggerQueueMessage() = default;
    virtual void run() { }

    Kind kind;
    std::vector<unsigned char> data;
    int32_t value = 0;
};

// Locks a mutex without stalling the collector: a try first; when that fails and the calling thread
// holds the collector, the wait runs outside it so that a collection can proceed meanwhile.
template <typename Mutex> void lockWithoutStalling(Mutex& mutex, tbgc::GC* collector);

// A scoped lock taken with lockWithoutStalling.
template <typename Mutex> class StallFreeLock {
public:
    StallFreeLock(Mutex& mutex, tbgc::GC* collector)
        : m_mutex(mutex)
    {
        lockWithoutStalling(mutex, collector);
    }
    ~StallFreeLock() { m_mutex.unlock(); }
    StallFreeLock(const StallFreeLock&) = delete;
    StallFreeLock& operator=(const StallFreeLock&) = delete;

private:
    Mutex& m_mutex;
};

// The agent's queue of socket records, filled by the socket and emptied by the agent.
class DebuggerSocketEventQueue {
public:
    void setCollector(tbgc::GC* collector) { m_collector = collector; }
    void push(std::unique_ptr<DebuggerQueueMessage> message);
    // The oldest record, or null when there is none.
    std::unique_ptr<DebuggerQueueMessage> tryPop();
    // Waits up to timeoutMs for a record (null when none came).
    std::unique_ptr<DebuggerQueueMessage> waitPop(int32_t timeoutMs);
    size_t size();
    // Whether records wait, without the lock (a hint for the script thread's per-line check).
    bool hasMessages() const { return m_count.load(std::memory_order_acquire) != 0; }

private:
    std::atomic<size_t> m_count { 0 };
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::unique_ptr<DebuggerQueueMessage>> m_messages;
    tbgc::GC* m_collector = nullptr;
};

// Cuts received bytes into frames: a length word L, a command word and L bytes of arguments. Each
// whole frame is handed on as its last L + 4 bytes. A frame whose length is beyond the bound (or
// negative read as signed) is skipped as its bytes arrive, never buffered, so it cannot stall the
// reader or make it allocate what the peer asks for.
class DebuggerFrameReader {
public:
    static constexpr int32_t kMaxBodyBytes = 1 << 20;
    using FrameSink = std::function<void(const unsigned char* record, int32_t size)>;

    void append(const unsigned char* data, int32_t count, const FrameSink& sink);
    int32_t buffered() const { return m_buffer.length(); }
    const DataRecorder& buffer() const { return m_buffer; }
    // The number of oversized frames skipped so far.
    int32_t skippedFrames() const { return m_skippedFrames; }

private:
    DataRecorder m_buffer;
    int64_t m_skipRemaining = 0;
    int32_t m_skippedFrames = 0;
};

class DebuggerSocket;

// What the debugger's connection object hears from its socket.
class DebuggerSocketListener {
public:
    virtual ~DebuggerSocketListener() = default;
    virtual void socketClosed(DebuggerSocket& socket) = 0;
    virtual void socketConnected(DebuggerSocket& socket) = 0;
    virtual void socketNotice(int32_t /*first*/, int32_t /*second*/) { }
    virtual void socketNotify() { }
    // A select-isolate command arrived: the frames from it on belong to that isolate.
    virtual void selectIsolate(uint32_t isolateId) = 0;
};

// The debugger's connection socket: frames incoming bytes into command records for the agent's queue,
// and posts status and disconnect records while a queue is set. The connect's result is posted as a
// status (0 connected, kConnectFailed not); a close posts a disconnect and then drops the queue.
class DebuggerSocket : public ThreadedSocket {
public:
    static constexpr int32_t kConnectFailed = 1;

    // An outgoing connection.
    DebuggerSocket(ASyncPlayer* player, DebuggerSocketListener* listener, ASyncManager* registry = nullptr);
    // An accepted connection.
    DebuggerSocket(
        ASyncPlayer* player, DebuggerSocketListener* listener, int acceptedFd, ASyncManager* registry = nullptr);
    ~DebuggerSocket() override;

    void setAgentQueue(DebuggerSocketEventQueue* queue);
    bool hasAgentQueue();
    void setCollector(tbgc::GC* collector) { m_collector = collector; }

    void postStatus(int32_t value);
    void postDisconnect();
    void notifyListener();
    void notice(int32_t first, int32_t second);
    // The received bytes of one read (what the service pass delivers).
    void dataReceived(const unsigned char* data, int32_t count);
    const DebuggerFrameReader& frameReader() const { return m_reader; }

    void onConnect(bool failed) override;
    void onClose() override;
    void onDataReceived(int32_t kind, const unsigned char* data, int32_t length) override;

private:
    void post(std::unique_ptr<DebuggerQueueMessage> message);

    DebuggerSocketEventQueue* m_queue = nullptr;
    DebuggerFrameReader m_reader;
    DebuggerSocketListener* m_listener;
    std::recursive_mutex m_mutex;
    tbgc::GC* m_collector = nullptr;
};

} // namespace tapestry
