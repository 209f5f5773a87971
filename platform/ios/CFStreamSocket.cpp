/*
 * Carries a byte stream over a non-blocking TCP socket, optionally wrapped in an OpenSSL session.
 * A connect replaces whatever connection stood before; connectSecure adds the handshake on top,
 * and from then on the presence of m_session decides whether receive and send go through OpenSSL
 * or straight to the socket. Callers poll: 0 means that nothing moved, -1 reports failure. A trust
 * file counts from the next handshake on.
 */
#include "platform/ios/CFStreamSocket.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/TcpSocket.h"
#include "runtime/foundation/platform/TlsClientContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace tapestry {

CFStreamSocket::CFStreamSocket() = default;

CFStreamSocket::~CFStreamSocket() { close(); }

bool CFStreamSocket::connect(const char* host, int32_t port)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Closing comes before the checks, so even a rejected call drops the old connection: port
    // 70000 returns false with no socket left.
    close();
    if (!host || port <= 0 || port > 65535)
        return false;
    auto socket = std::make_unique<TcpSocket>();
    if (!socket->connectToHost(host, port, false) || !socket->setNonBlocking())
        return false;
    m_socket = std::move(socket);
    return true;
}

int32_t CFStreamSocket::connectSecure(const char* host, int32_t port)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // connect and close take m_lock again on this thread, which works because the lock is
    // recursive. A null host is refused here, before handshake uses it.
    if (!connect(host, port))
        return 0;
    if (!handshake(host)) {
        close();
        return 0;
    }
    return kSecureConnected;
}

bool CFStreamSocket::handshake(const char* host)
{
    SSL_CTX* context = newTlsClientContext(m_trustFile);
    if (!context)
        return false;
    SSL* session = SSL_new(context);
    // The session holds its own reference to the context, so this one is released whether or not
    // SSL_new succeeded.
    SSL_CTX_free(context);
    if (!session)
        return false;
    if (SSL_set_fd(session, m_socket->descriptor()) != 1 || !setTlsPeerName(session, host)) {
        SSL_free(session);
        return false;
    }
    // The socket is non-blocking: wait for the peer between the handshake's steps, within the limit.
    int32_t started = getTimerMs();
    for (;;) {
        // SSL_get_error also looks at this thread's error queue, so an old entry left there could
        // turn a plain retry into a failure.
        ERR_clear_error();
        int result = SSL_connect(session);
        if (result == 1)
            break;
        int error = SSL_get_error(session, result);
        // The limit covers the whole handshake, not one wait: 4000 ms after the start, 15000 -
        // 4000 leaves 11000 ms for the next wait.
        int32_t left = kHandshakeTimeoutMs - (getTimerMs() - started);
        if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || left <= 0
            || m_socket->waitReady(error == SSL_ERROR_WANT_WRITE, left) <= 0) {
            // A peer whose chain or name did not verify ends here too.
            SSL_free(session);
            ERR_clear_error();
            return false;
        }
    }
    m_session = session;
    return true;
}

int32_t CFStreamSocket::receive(void* buffer, int32_t capacity)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_socket || !m_socket->isOpen() || capacity < 0)
        return -1;
    // Decrypted bytes kept inside the session do not show as readable on the socket. Reading 4096
    // bytes of a 16384-byte record leaves 12288 pending, which would otherwise wait until the peer
    // sends more.
    int readable = m_session && SSL_pending(m_session) > 0 ? 1 : m_socket->isReadable();
    if (readable < 0)
        return -1;
    if (readable > 0 && capacity > 0) {
        if (m_session) {
            ERR_clear_error();
            int count = SSL_read(m_session, buffer, capacity);
            if (count > 0)
                return count;
            int error = SSL_get_error(m_session, count);
            // Half a record, or the peer's close_notify (the end of the stream), reads as nothing there.
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_ZERO_RETURN)
                return -1;
        } else {
            int32_t count = m_socket->read(buffer, capacity);
            if (count > 0)
                return count;
            if (count < 0)
                return -1;
        }
    }
    sleepMs(kPollPauseMs);
    return 0;
}

int32_t CFStreamSocket::send(const void* bytes, int32_t length)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_socket || !m_socket->isOpen() || length < 0)
        return -1;
    int ready = m_socket->waitReady(true, 0);
    if (ready < 0)
        return -1;
    // A socket that cannot take bytes and an empty request both answer 0, so SSL_write is not
    // called with zero bytes.
    if (ready == 0 || length == 0)
        return 0;
    if (m_session) {
        ERR_clear_error();
        int count = SSL_write(m_session, bytes, length);
        if (count > 0)
            return count;
        int error = SSL_get_error(m_session, count);
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
    }
    int32_t count = m_socket->write(bytes, length);
    return count < 0 ? -1 : count;
}

void CFStreamSocket::close()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The session goes first because its close_notify is still written through the socket's
    // descriptor.
    if (m_session) {
        // One close_notify without waiting for the peer's.
        SSL_shutdown(m_session);
        SSL_free(m_session);
        m_session = nullptr;
        ERR_clear_error();
    }
    if (m_socket) {
        m_socket->close();
        m_socket.reset();
    }
}

bool CFStreamSocket::isSecure()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_session != nullptr;
}

void CFStreamSocket::setTrustFile(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_trustFile = path;
}

} // namespace tapestry
