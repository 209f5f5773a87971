#include "runtime/foundation/platform/NetworkSocket.h"

#include <cstring>

namespace tapestry {

NetworkSocket::NetworkSocket(ASyncPlayer* player, ASyncManager* registry)
    : NetworkSocket(player, Closed, registry)
{
}

NetworkSocket::NetworkSocket(ASyncPlayer* player, int32_t state, ASyncManager* registry)
    : NetworkASync(player, registry)
    , m_state(state)
{
}

NetworkSocket::~NetworkSocket() = default;

void NetworkSocket::onConnect(bool) { }

void NetworkSocket::onClose() { }

void NetworkSocket::onOutputProgress(uint32_t, uint32_t) { }

void NetworkSocket::writeString(const char* text)
{
    if (text)
        writeBytes(text, static_cast<uint32_t>(std::strlen(text)));
}

void NetworkSocket::writeByte(uint8_t byte) { writeBytes(&byte, 1); }

void NetworkSocket::writeBytes(const void* data, uint32_t length)
{
    if (m_state != Closed)
        m_output.write(data, length);
}

int32_t NetworkSocket::flush()
{
    if (m_state != Connected || m_output.isEmpty())
        return m_state;
    uint32_t pending = m_output.bytesAvailable();
    bool sentAny = false;
    while (pending) {
        uint32_t segment;
        const unsigned char* data = m_output.firstSegment(&segment);
        segment = std::min(segment, pending);
        int32_t sent = socketWrite(data, static_cast<int32_t>(segment));
        if (sent <= 0)
            break;
        if (!m_output.skip(static_cast<uint32_t>(sent)))
            break;
        m_sentCount += static_cast<uint32_t>(sent);
        pending -= static_cast<uint32_t>(sent);
        sentAny = true;
        if (static_cast<uint32_t>(sent) < segment)
            break;
    }
    if (sentAny)
        onOutputProgress(isCancelled() ? 0 : m_output.bytesAvailable(), m_sentCount);
    return m_state;
}

void NetworkSocket::setState(int32_t newState, bool quiet)
{
    int32_t old = m_state;
    if (newState == old)
        return;
    if (old == Closed)
        m_sentCount = 0;
    switch (newState) {
    case Resolving:
    case Connecting:
        m_state = newState;
        break;
    case Connected:
        m_state = Connected;
        onConnect(false);
        break;
    case Closed:
        m_state = Closed;
        if (old == Connected && !quiet)
            onClose();
        else if (old == Resolving || old == Connecting)
            onConnect(true);
        socketClose();
        cancel();
        break;
    default:
        break;
    }
}

} // namespace tapestry
