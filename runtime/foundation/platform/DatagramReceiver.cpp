/*
 * Receives datagrams on a dedicated thread and passes each to the player's thread as a message.
 * The loop only copies bytes and posts them; the client is called from the delivery methods and
 * the destructor, never from the loop. Cancelling ends the loop, and the receiver counts as
 * finished once it is cancelled and its ended flag is up.
 */
#include "runtime/foundation/platform/DatagramReceiver.h"

#include <cstring>

namespace tapestry {

namespace {

// Carries a send failure that is reported later (a datagram too long for the path).
class DatagramErrorMessage final : public NetworkASyncMessageImpl {
public:
    explicit DatagramErrorMessage(int32_t errorId)
        : m_errorId(errorId)
    {
    }
    // The cast holds because postError, which creates these messages, posts them to a
    // DatagramReceiver.
    void run(NetworkASync* target) override { static_cast<DatagramReceiver*>(target)->deliverError(m_errorId); }

private:
    int32_t m_errorId;
};

} // namespace

DatagramReceiver::DatagramReceiver(ASyncPlayer* player, ASyncManager* registry)
    : NetworkASync(player, registry)
{
}

DatagramReceiver::~DatagramReceiver()
{
    if (DatagramReceiverClient* client = m_client) {
        // Cleared before the call, so client() already answers null while the client is being
        // told.
        m_client = nullptr;
        client->datagramReceiverDestroyed();
    }
    m_thread.stop(kStopWaitMs);
}

bool DatagramReceiver::isFinished() { return m_threadEnded.load() && isCancelled(); }

bool DatagramReceiver::startReceiving(ThreadRegistry* threads)
{
    if (m_thread.isRunning())
        return true;
    // Lowered before the start: a thread that ended at once raises the flag itself, and lowering
    // it afterwards would hide that.
    m_threadEnded.store(false);
    if (!m_thread.start(&DatagramReceiver::receiveLoop, this, 2, "DatagramReceiver", threads)) {
        m_threadEnded.store(true);
        return false;
    }
    return true;
}

void DatagramReceiver::stopReceiving()
{
    cancel();
    // A thread that never ran its loop (no heap to run in) has ended all the same.
    if (m_thread.stop(kStopWaitMs))
        m_threadEnded.store(true);
}

int DatagramReceiver::receiveLoop(void* argument)
{
    auto* self = static_cast<DatagramReceiver*>(argument);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBufferBytes]);
    while (!self->isCancelled() && !self->m_thread.isStopRequested()) {
        // Set anew on each pass, because receive overwrites it with the datagram's length or 0.
        int32_t size = kBufferBytes;
        std::string source, local;
        int32_t sourcePort = 0, localPort = 0;
        // A time-out also lands here and goes back to the loop's conditions, which is how a cancel
        // gets noticed.
        if (!self->receive(buffer.get(), &size, &source, &sourcePort, &local, &localPort, kReceiveWaitMs))
            continue;
        // A zero-length datagram is dropped; the receive never reports more than the buffer.
        if (size <= 0 || size > kBufferBytes)
            continue;
        // The large buffer is reused, so a 512-byte datagram occupies only 512 bytes of data while
        // its message waits.
        std::unique_ptr<uint8_t[]> data(new uint8_t[static_cast<size_t>(size)]);
        std::memcpy(data.get(), buffer.get(), static_cast<size_t>(size));
        self->postMessage(
            new DatagramMessage(std::move(data), size, std::move(source), sourcePort, std::move(local), localPort));
    }
    // Comes after the loop's last use of the receiver, since a cancelled one counts as finished
    // from here on.
    self->m_threadEnded.store(true);
    return 0;
}

void DatagramReceiver::deliverData(DatagramMessage& message)
{
    if (m_client)
        m_client->datagramReceived(message);
}

void DatagramReceiver::deliverError(int32_t errorId)
{
    if (m_client)
        m_client->datagramError(errorId);
}

void DatagramReceiver::postError(int32_t errorId) { postMessage(new DatagramErrorMessage(errorId)); }

DatagramMessage::DatagramMessage(std::unique_ptr<uint8_t[]> bytes, int32_t size, std::string source,
    int32_t sourcePortNumber, std::string local, int32_t localPortNumber)
    : data(std::move(bytes))
    , length(size)
    , sourceAddress(std::move(source))
    , sourcePort(sourcePortNumber)
    , localAddress(std::move(local))
    , localPort(localPortNumber)
{
}

void DatagramMessage::run(NetworkASync* target) { static_cast<DatagramReceiver*>(target)->deliverData(*this); }

} // namespace tapestry
