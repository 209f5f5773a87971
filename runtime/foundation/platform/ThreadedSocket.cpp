/*
 * Runs a connection as a small state machine driven by two threads. The connect calls set the
 * first state and start the thread, which leaves its outcome in m_connectResult and touches no
 * state itself. The next service call takes that outcome, moves the state on, and from then on
 * flushes output and delivers at most one read per pass. A close also cancels the TcpSocket for
 * good, so the object cannot connect a second time.
 */
#include "runtime/foundation/platform/ThreadedSocket.h"

#include "runtime/foundation/platform/Clock.h"

#include <memory>

namespace tapestry {

ThreadedSocket::ThreadedSocket(ASyncPlayer* player, ASyncManager* registry)
    : NetworkSocket(player, registry)
    , m_thread(kThreadRoleSocketConnect)
    , m_event(&m_thread)
{
}

ThreadedSocket::ThreadedSocket(ASyncPlayer* player, int acceptedFd, ASyncManager* registry)
    : NetworkSocket(player, Connected, registry)
    , m_thread(kThreadRoleSocketConnect)
    , m_event(&m_thread)
{
    // The descriptor has to be attached first, since setNonBlocking acts on the one the socket
    // holds. No connect thread runs for an accepted connection.
    m_socket.attach(acceptedFd);
    m_socket.setNonBlocking();
}

ThreadedSocket::~ThreadedSocket() { stopConnectThread(); }

void ThreadedSocket::stopConnectThread()
{
    // Cancel comes before close: in the other order a connect just finishing could publish its
    // descriptor after the close had found none. A repeated call does no harm, because the socket
    // is then closed and the thread has ended.
    m_socket.cancel();
    m_socket.close();
    m_event.signal();
    m_thread.stop(TSafeThread::kDestroyStopTimeoutMs);
    // The thread's connect or handshake returns once cancelled; wait until it has.
    while (m_thread.isRunning())
        sleepMs(1);
}

void ThreadedSocket::abort() { close(); }

void ThreadedSocket::close()
{
    m_socket.cancel();
    m_socket.close();
}

int32_t ThreadedSocket::write(const void* data, int32_t length) { return m_socket.write(data, length); }

int32_t ThreadedSocket::read(void* buffer, int32_t size) { return m_socket.read(buffer, size); }

void ThreadedSocket::startConnectThread()
{
    // Set before the start, because the thread sets idle again as it ends; set afterwards, it
    // could overwrite the mark of a connect already finished.
    setIdle(false);
    // A connect that ends quickly may have finished its thread already: only a failed start
    // counts as a failed connect.
    if (!m_thread.start(connectThreadMain, this, 0, nullptr, nullptr)) {
        // A failed start leaves the same result as a failed connect, so the next service call
        // closes the state. The connect call itself still returns true.
        m_connectResult.store(0);
        setIdle(true);
    }
}

bool ThreadedSocket::connectToHost(const char* host, int32_t port)
{
    if (state() != Closed)
        return false;
    m_host.assignCString(host ? host : "");
    m_port = port;
    m_connectByAddress = false;
    setState(Resolving, false);
    startConnectThread();
    return true;
}

bool ThreadedSocket::connectToAddress(const SocketAddress& address, const char* host, int32_t port)
{
    m_host.assignCString(host ? host : "");
    m_port = port;
    m_address = address;
    m_connectByAddress = true;
    setState(Connecting, false);
    startConnectThread();
    return true;
}

int ThreadedSocket::connectThreadMain(void* self)
{
    // runConnect is virtual, so a subclass's handshake runs on this thread as well.
    static_cast<ThreadedSocket*>(self)->runConnect();
    return 0;
}

void ThreadedSocket::markConnectStart()
{
    // 0 means "not started": a start at the timer's zero counts as 1.
    int32_t now = getTimerMs();
    m_connectStartMs.store(now ? now : 1);
}

bool ThreadedSocket::connectSocket()
{
    if (m_connectByAddress)
        return m_socket.connectToAddress(m_address);
    if (!m_socket.connectToHost(m_host.buffer() ? m_host.buffer() : "", m_port, false))
        return false;
    // Keeps the address that answered, out of the several a name may resolve to.
    m_address = m_socket.remoteAddress();
    return true;
}

void ThreadedSocket::runConnect()
{
    markConnectStart();
    bool connected = connectSocket() && m_socket.setNonBlocking();
    // The result is stored before the idle mark, so it is already in place when the socket shows
    // as idle.
    m_connectResult.store(connected ? Connected : Closed);
    setIdle(true);
}

int32_t ThreadedSocket::readBufferSize()
{
    ASyncPlayer* owner = player();
    int32_t version = owner ? owner->contentVersion() : ASyncPlayer::kLatestContentVersion;
    // This caps what one service pass delivers: content version 8 gets up to 1024 bytes, version 9
    // up to 65536.
    return version < 9 ? kLegacyReadBufferBytes : kReadBufferBytes;
}

void ThreadedSocket::service()
{
    int32_t result = m_connectResult.load();
    if (result != -1) {
        // A connect by host is still in Resolving here, so it passes through Connecting first: the
        // states run 1, 2, 3 as they would in a slower connect. Resetting the result to -1 makes
        // it count once.
        if (result == Connected && state() == Resolving)
            setState(Connecting, false);
        m_connectResult.store(-1);
        setState(result, false);
    }
    int32_t current = state();
    if (current == Resolving || current == Connecting) {
        // A start of 0 means the thread has not reached markConnectStart, so no limit applies yet.
        // With a start of 1000 the connect times out once the timer reads more than 16000.
        int32_t start = m_connectStartMs.load();
        if (m_thread.isRunning() && start && start + kConnectTimeoutMs < getTimerMs())
            setState(Closed, false);
        return;
    }
    if (current != Connected)
        return;
    // Only an unreadable SO_ERROR, as on a closed descriptor, ends the connection here; an actual
    // error code does not.
    if (m_socket.pendingError() == -1) {
        close();
        setState(Closed, false);
        return;
    }
    flush();
    // Read again in case flush has changed the state.
    if (state() != Connected)
        return;
    int readiness = inputReadiness();
    if (readiness == 1) {
        int32_t size = readBufferSize();
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[static_cast<size_t>(size)]);
        int32_t count = read(buffer.get(), size);
        // Tested before the closing case, because -2 is also below 1 and would end a healthy
        // connection.
        if (count == kReadWouldBlock)
            return;
        if (count < 1) {
            close();
            setState(Closed, false);
            return;
        }
        onDataReceived(0, buffer.get(), count);
    } else if (readiness == -1) {
        onDataReceived(1, nullptr, 0);
    }
}

void serviceNetworkObjects(ASyncManager& registry, ASyncPlayer* player)
{
    ASyncManager::PlayerIteration iteration(registry, player);
    while (NetworkASync* target = iteration.nextForPlayer()) {
        if (target->isCancelled())
            continue;
        NetworkSocket* socket = target->asSocket();
        ThreadedSocket* threaded = socket ? socket->asThreadedSocket() : nullptr;
        if (!threaded)
            continue;
        ASyncPlayer* owner = threaded->player();
        // A missing or closing owner ends the whole pass, while a held-back service skips just
        // this socket.
        if (!owner || owner->isClosing())
            return;
        if (!owner->holdsNetworkService())
            threaded->service();
    }
}

} // namespace tapestry
