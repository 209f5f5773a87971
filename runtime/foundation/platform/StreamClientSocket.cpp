/*
 * Runs a client TCP connection, plain or with TLS, by waiting for readiness on a non-blocking
 * socket. Connect comes first, then optionally startTls, which installs the session that later
 * reads and writes go through. Both take the lock for each step and release it before they wait,
 * so an idle reader does not hold up a writer.
 */
#include "runtime/foundation/platform/StreamClientSocket.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/TlsSocket.h"

#include <cerrno>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace tapestry {

namespace {

bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

} // namespace

StreamClientSocket::StreamClientSocket() = default;

StreamClientSocket::~StreamClientSocket() { close(); }

bool StreamClientSocket::connect(const std::string& host, int32_t port, bool keepNagle)
{
    if (m_socket.isCancelled() || host.empty() || port <= 0 || port > 65535)
        return false;
    // Reads and writes rely on the non-blocking mode: otherwise they would hold the lock while
    // waiting for the peer.
    return m_socket.connectToHost(host.c_str(), port, keepNagle) && m_socket.setNonBlocking();
}

int32_t StreamClientSocket::startTls(const std::string& peerName, int32_t timeoutMs)
{
    if (!m_socket.isOpen() || m_socket.isCancelled())
        return kTlsNoHandshake;
    int32_t status = kTlsOk;
    SSL* session = newTlsClientSession(m_socket.descriptor(), peerName, status);
    if (!session)
        return status;
    // One deadline covers the whole handshake: with a time-out of 5000 and 1200 ms gone, the next
    // wait gets 3800.
    const int32_t deadline = getTimerMs() + timeoutMs;
    status = runTlsClientHandshake(session, [&](bool forWrite) {
        const int32_t left = deadline - getTimerMs();
        if (left > 0 && m_socket.waitReady(forWrite, left) == 1)
            return int32_t(kTlsOk);
        return int32_t(m_socket.isCancelled() ? kTlsNoHandshake : kTlsOtherFailure);
    });
    if (status != kTlsOk) {
        // Only the session goes; the TCP connection stays open until the caller closes it.
        SSL_free(session);
        return status;
    }
    // The session is published only once its handshake is complete. Until then read and write take
    // the plain path, so neither may run during startTls.
    std::lock_guard<std::mutex> guard(m_lock);
    m_session = session;
    return kTlsOk;
}

int32_t StreamClientSocket::read(void* buffer, int32_t size, int32_t waitMs)
{
    if (size <= 0)
        return 0;
    // At most two tries, one at once and one after a wait. If the second finds no usable data, as
    // when only part of a TLS record came, the result is 0.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool wantWrite = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_socket.isCancelled() || !m_socket.isOpen())
                return -1;
            if (m_session) {
                // SSL_get_error also looks at this thread's error queue, so leftovers of earlier
                // calls must go first.
                ERR_clear_error();
                int result = SSL_read(m_session, buffer, size);
                if (result > 0)
                    return result;
                int error = SSL_get_error(m_session, result);
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                    return -1;
                // TLS may have to send before it can go on reading, so the wait follows the
                // direction the session asked for.
                wantWrite = error == SSL_ERROR_WANT_WRITE;
            } else {
                int32_t got = m_socket.read(buffer, size);
                if (got > 0)
                    return got;
                if (got == 0 || !wouldBlock())
                    return -1;
            }
        }
        if (attempt == 1)
            break;
        int ready = m_socket.waitReady(wantWrite, waitMs);
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
    }
    return 0;
}

int32_t StreamClientSocket::write(const void* data, int32_t length, int32_t waitMs)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    int32_t written = 0;
    while (written < length) {
        bool wantRead = false;
        {
            // Taken anew for each step, which lets a reader in between the parts of a long write.
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_socket.isCancelled() || !m_socket.isOpen())
                return -1;
            if (m_session) {
                ERR_clear_error();
                // After a step that would block, OpenSSL expects the same data again; written has
                // not moved then, so the retry passes the same pointer and length.
                int result = SSL_write(m_session, bytes + written, length - written);
                if (result > 0) {
                    written += result;
                    continue;
                }
                int error = SSL_get_error(m_session, result);
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                    return -1;
                wantRead = error == SSL_ERROR_WANT_READ;
            } else {
                int32_t put = m_socket.write(bytes + written, length - written);
                if (put > 0) {
                    written += put;
                    continue;
                }
                if (put == 0 || !wouldBlock())
                    return -1;
            }
        }
        // The time-out starts afresh for each wait, so it does not limit the whole write. A result
        // of -1 may follow bytes that were already sent.
        if (m_socket.waitReady(!wantRead, waitMs) != 1)
            return -1;
    }
    return length;
}

void StreamClientSocket::cancel() { m_socket.cancel(); }

void StreamClientSocket::close()
{
    // Cancelling before taking the lock makes other threads leave their waits and fail at their
    // next check.
    m_socket.cancel();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_session) {
        // Must come before the socket closes, because the TLS closing notice is sent through its
        // descriptor.
        SSL_shutdown(m_session);
        SSL_free(m_session);
        m_session = nullptr;
    }
    m_socket.close();
}

} // namespace tapestry
