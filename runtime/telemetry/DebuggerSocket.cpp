/*
 * Turns the byte stream of a debugger connection into records that an agent takes from a queue.
 * Received bytes go from onDataReceived through dataReceived into the frame reader, which keeps a
 * partial frame between calls and hands back whole ones; post then moves each into the queue.
 * Connect and close results take the same path and are also told to the listener. The queue
 * pointer is borrowed and guarded by the socket's mutex, which post holds while push takes the
 * queue's own, so code needing both must lock in that order.
 */
#include "runtime/telemetry/DebuggerSocket.h"

#include "runtime/foundation/memory/GC.h"

#include <chrono>
#include <cstring>

namespace tapestry {

template <typename Mutex> void lockWithoutStalling(Mutex& mutex, tbgc::GC* collector)
{
    if (mutex.try_lock())
        return;
    if (collector && collector->heldByCurrentThread()) {
        collector->runUnlocked([](void* target) { static_cast<Mutex*>(target)->lock(); }, &mutex);
        return;
    }
    mutex.lock();
}

// The header only declares the template, so a further mutex type needs its own instantiation here
// or its users will not link.
template void lockWithoutStalling<std::mutex>(std::mutex&, tbgc::GC*);
template void lockWithoutStalling<std::recursive_mutex>(std::recursive_mutex&, tbgc::GC*);

namespace {

uint32_t wordAt(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

void DebuggerSocketEventQueue::push(std::unique_ptr<DebuggerQueueMessage> message)
{
    {
        StallFreeLock lock(m_mutex, m_collector);
        m_messages.push_back(std::move(message));
        // Stored under the lock so that the count follows the deque; the release pairs with the
        // acquire in hasMessages.
        m_count.store(m_messages.size(), std::memory_order_release);
    }
    m_ready.notify_one();
}

std::unique_ptr<DebuggerQueueMessage> DebuggerSocketEventQueue::tryPop()
{
    StallFreeLock lock(m_mutex, m_collector);
    if (m_messages.empty())
        return nullptr;
    auto message = std::move(m_messages.front());
    m_messages.pop_front();
    m_count.store(m_messages.size(), std::memory_order_release);
    return message;
}

std::unique_ptr<DebuggerQueueMessage> DebuggerSocketEventQueue::waitPop(int32_t timeoutMs)
{
    lockWithoutStalling(m_mutex, m_collector);
    std::unique_lock<std::mutex> lock(m_mutex, std::adopt_lock);
    m_ready.wait_for(
        lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs), [this] { return !m_messages.empty(); });
    if (m_messages.empty())
        return nullptr;
    auto message = std::move(m_messages.front());
    m_messages.pop_front();
    m_count.store(m_messages.size(), std::memory_order_release);
    return message;
}

size_t DebuggerSocketEventQueue::size()
{
    StallFreeLock lock(m_mutex, m_collector);
    return m_messages.size();
}

void DebuggerFrameReader::append(const unsigned char* data, int32_t count, const FrameSink& sink)
{
    while (count > 0) {
        if (m_skipRemaining > 0) {
            const int32_t dropped = m_skipRemaining < count ? int32_t(m_skipRemaining) : count;
            m_skipRemaining -= dropped;
            data += dropped;
            count -= dropped;
            continue;
        }
        // Only what the frame in progress can still use is buffered, so an oversized length word is
        // seen before its body would be kept.
        int32_t wanted = count;
        // With L = 3 a frame is 11 bytes. From a 20-byte read the first pass takes the 4 length
        // bytes and the second the other 7, the sink gets 7 bytes (command word and body), and the
        // 9 left over start the next frame.
        if (m_buffer.length() >= 4) {
            const int64_t frame = int64_t(int32_t(wordAt(m_buffer.data()))) + 8;
            if (frame - m_buffer.length() < wanted)
                wanted = int32_t(frame - m_buffer.length());
        } else if (4 - m_buffer.length() < wanted) {
            wanted = 4 - m_buffer.length();
        }
        if (wanted <= 0)
            wanted = count;
        m_buffer.putBytes(data, wanted);
        data += wanted;
        count -= wanted;
        if (m_buffer.length() < 4)
            continue;
        const int32_t bodyLength = int32_t(wordAt(m_buffer.data()));
        if (bodyLength < 0 || bodyLength > kMaxBodyBytes) {
            // Only the length word is buffered here, so L + 4 bytes remain to be dropped. Read as
            // unsigned, 0xFFFFFFFF gives 4294967299, which is why the counter has 64 bits.
            m_skipRemaining = int64_t(uint32_t(bodyLength)) + 8 - m_buffer.length();
            m_buffer.consume(m_buffer.length());
            ++m_skippedFrames;
            continue;
        }
        if (m_buffer.length() < bodyLength + 8)
            continue;
        // The record points into m_buffer and is gone after the consume below, so a sink must copy
        // what it keeps.
        sink(m_buffer.data() + 4, bodyLength + 4);
        m_buffer.consume(bodyLength + 8);
    }
}

DebuggerSocket::DebuggerSocket(ASyncPlayer* player, DebuggerSocketListener* listener, ASyncManager* registry)
    : ThreadedSocket(player, registry)
    , m_listener(listener)
{
}

DebuggerSocket::DebuggerSocket(
    ASyncPlayer* player, DebuggerSocketListener* listener, int acceptedFd, ASyncManager* registry)
    : ThreadedSocket(player, acceptedFd, registry)
    , m_listener(listener)
{
}

DebuggerSocket::~DebuggerSocket() { stopConnectThread(); }

// Since post holds the same mutex through its push, no post is still using the old queue once this
// returns.
void DebuggerSocket::setAgentQueue(DebuggerSocketEventQueue* queue)
{
    StallFreeLock lock(m_mutex, m_collector);
    m_queue = queue;
}

bool DebuggerSocket::hasAgentQueue()
{
    StallFreeLock lock(m_mutex, m_collector);
    return m_queue != nullptr;
}

void DebuggerSocket::post(std::unique_ptr<DebuggerQueueMessage> message)
{
    StallFreeLock lock(m_mutex, m_collector);
    if (m_queue)
        m_queue->push(std::move(message));
}

void DebuggerSocket::postStatus(int32_t value)
{
    auto message = std::make_unique<DebuggerQueueMessage>(DebuggerQueueMessage::Status);
    message->value = value;
    post(std::move(message));
}

void DebuggerSocket::postDisconnect()
{
    post(std::make_unique<DebuggerQueueMessage>(DebuggerQueueMessage::Disconnect));
}

void DebuggerSocket::notifyListener()
{
    if (m_listener)
        m_listener->socketNotify();
}

void DebuggerSocket::notice(int32_t first, int32_t second)
{
    if (m_listener)
        m_listener->socketNotice(first, second);
}

void DebuggerSocket::dataReceived(const unsigned char* data, int32_t count)
{
    m_reader.append(data, count, [this](const unsigned char* record, int32_t size) {
        auto message = std::make_unique<DebuggerQueueMessage>(DebuggerQueueMessage::Command);
        message->data.assign(record, record + size);
        // The listener hears of the switch before the record is posted, so a queue it sets in this
        // call receives the record. A body of 4 bytes makes size 8; a shorter one selects isolate
        // 0.
        if (wordAt(record) == uint32_t(DebuggerCommand::SelectIsolate) && m_listener)
            m_listener->selectIsolate(size >= 8 ? wordAt(record + 4) : 0);
        post(std::move(message));
    });
}

void DebuggerSocket::onConnect(bool failed)
{
    postStatus(failed ? kConnectFailed : 0);
    if (!m_listener)
        return;
    if (failed)
        m_listener->socketClosed(*this);
    else
        m_listener->socketConnected(*this);
}

void DebuggerSocket::onClose()
{
    // The disconnect must be posted while the queue is still set, or post would discard it. The
    // socket is used again after socketClosed, so the listener must not destroy it in that call.
    postDisconnect();
    if (m_listener)
        m_listener->socketClosed(*this);
    setAgentQueue(nullptr);
}

void DebuggerSocket::onDataReceived(int32_t kind, const unsigned char* data, int32_t length)
{
    if (kind == 0 && data && length > 0)
        dataReceived(data, length);
}

} // namespace tapestry
