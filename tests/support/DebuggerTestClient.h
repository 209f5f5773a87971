#pragma once

// The test kit's remote debugger: the other end of the player's debugger connection, written from the
// protocol's byte tables alone (it shares no code with the player's encoder). Frames are a u32 body
// length, a u32 id and the body, every integer little-endian. The client either connects to a
// listening player or listens on a loopback port for the player to connect out.

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tapestry::test {

// A message body as the debugger composes one (commands) or takes one apart (messages).
class DebuggerBody {
public:
    DebuggerBody() = default;
    explicit DebuggerBody(std::vector<unsigned char> bytes)
        : m_bytes(std::move(bytes))
    {
    }

    DebuggerBody& u8(uint8_t value)
    {
        m_bytes.push_back(value);
        return *this;
    }
    DebuggerBody& u16(uint16_t value)
    {
        for (int i = 0; i < 2; ++i)
            m_bytes.push_back(uint8_t(value >> (8 * i)));
        return *this;
    }
    DebuggerBody& u32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(uint8_t(value >> (8 * i)));
        return *this;
    }
    DebuggerBody& text(const std::string& value)
    {
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
        m_bytes.push_back(0);
        return *this;
    }

    // Readers from the front; a read past the end gives 0 or "" and sets overrun.
    uint8_t readU8() { return uint8_t(readLittle(1)); }
    uint16_t readU16() { return uint16_t(readLittle(2)); }
    uint32_t readU32() { return uint32_t(readLittle(4)); }
    double readDouble()
    {
        uint64_t bits = readLittle(4);
        bits |= readLittle(4) << 32;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::string readText()
    {
        std::string value;
        while (m_read < m_bytes.size() && m_bytes[m_read] != 0)
            value.push_back(char(m_bytes[m_read++]));
        if (m_read >= m_bytes.size())
            overrun = true;
        else
            ++m_read;
        return value;
    }
    size_t remaining() const { return m_bytes.size() - m_read; }

    const std::vector<unsigned char>& bytes() const { return m_bytes; }
    bool overrun = false;

private:
    uint64_t readLittle(int width)
    {
        if (m_bytes.size() - m_read < size_t(width)) {
            overrun = true;
            m_read = m_bytes.size();
            return 0;
        }
        uint64_t value = 0;
        for (int i = 0; i < width; ++i)
            value |= uint64_t(m_bytes[m_read++]) << (8 * i);
        return value;
    }

    std::vector<unsigned char> m_bytes;
    size_t m_read = 0;
};

// One received frame.
struct DebuggerFrame {
    uint32_t id = 0;
    DebuggerBody body;
};

// The header and body of one frame, as bytes.
inline std::vector<unsigned char> debuggerFrameBytes(uint32_t id, const DebuggerBody& body = {})
{
    DebuggerBody frame;
    frame.u32(uint32_t(body.bytes().size())).u32(id);
    std::vector<unsigned char> bytes = frame.bytes();
    bytes.insert(bytes.end(), body.bytes().begin(), body.bytes().end());
    return bytes;
}

class DebuggerTestClient {
public:
    DebuggerTestClient() = default;
    ~DebuggerTestClient()
    {
        closeConnection();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    DebuggerTestClient(const DebuggerTestClient&) = delete;
    DebuggerTestClient& operator=(const DebuggerTestClient&) = delete;

    // Listens on 127.0.0.1 (port 0: a free one); the port, or -1.
    int listen(int port = 0)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listener < 0)
            return -1;
        int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address = loopback(port);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 4) != 0)
            return -1;
        socklen_t size = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }
    // Takes the player's connection to the listener (waiting up to timeoutMs).
    bool accept(int timeoutMs = 5000)
    {
        pollfd wait = { m_listener, POLLIN, 0 };
        if (::poll(&wait, 1, timeoutMs) != 1)
            return false;
        m_fd = ::accept(m_listener, nullptr, nullptr);
        return m_fd >= 0;
    }
    // Connects to a listening player on 127.0.0.1.
    bool connect(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(port);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            closeConnection();
            return false;
        }
        return true;
    }
    void closeConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool connected() const { return m_fd >= 0; }

    bool sendBytes(const std::vector<unsigned char>& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t count = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return false;
            sent += size_t(count);
        }
        return true;
    }
    bool sendCommand(uint32_t id, const DebuggerBody& body = {}) { return sendBytes(debuggerFrameBytes(id, body)); }

    // The next frame, waiting up to timeoutMs; none when the time passed or the player closed.
    std::optional<DebuggerFrame> readFrame(int timeoutMs = 5000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (m_input.size() >= 8) {
                DebuggerBody header(std::vector<unsigned char>(m_input.begin(), m_input.begin() + 8));
                uint32_t length = header.readU32();
                uint32_t id = header.readU32();
                if (m_input.size() >= size_t(length) + 8) {
                    DebuggerFrame frame { id,
                        DebuggerBody(std::vector<unsigned char>(m_input.begin() + 8, m_input.begin() + 8 + length)) };
                    m_input.erase(m_input.begin(), m_input.begin() + 8 + length);
                    return frame;
                }
            }
            int left
                = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                          .count());
            if (left <= 0 || m_fd < 0)
                return std::nullopt;
            pollfd wait = { m_fd, POLLIN, 0 };
            if (::poll(&wait, 1, left) != 1)
                return std::nullopt;
            unsigned char chunk[4096];
            ssize_t count = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (count <= 0) {
                closeConnection();
                return std::nullopt;
            }
            m_input.insert(m_input.end(), chunk, chunk + count);
        }
    }
    // Reads frames until one with the id arrives (the others are kept in skipped).
    std::optional<DebuggerFrame> readUntil(uint32_t id, int timeoutMs = 5000)
    {
        while (auto frame = readFrame(timeoutMs)) {
            if (frame->id == id)
                return frame;
            skipped.push_back(*frame);
        }
        return std::nullopt;
    }

    std::vector<DebuggerFrame> skipped;

private:
    static sockaddr_in loopback(int port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    int m_fd = -1;
    int m_listener = -1;
    std::vector<unsigned char> m_input;
};

} // namespace tapestry::test
