/*
 * Tests the plain stream socket against a listener in the same process and thread. The results of
 * receive have to be told apart: a positive count is data, 0 means nothing to read for now or the
 * end of the stream, and -1 means there is no connection. The kernel completes a loopback connect
 * from the listen queue, so a test can connect first and accept afterwards without a second
 * thread.
 */
#include "platform/ios/CFStreamSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tapestry {
namespace {

// A listening socket on loopback that accepts one peer.
class LoopbackServer {
public:
    LoopbackServer()
    {
        // The address keeps port 0, so the system picks a free port; getsockname then tells which
        // one, in network byte order.
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listen, 1);
        socklen_t length = sizeof(address);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~LoopbackServer()
    {
        if (peer >= 0)
            ::close(peer);
        ::close(m_listen);
    }
    // Blocks until a peer is waiting, so call it after a connect that succeeded.
    void accept() { peer = ::accept(m_listen, nullptr, nullptr); }

    int port = 0;
    int peer = -1;

private:
    int m_listen = -1;
};

TEST(StreamSocketTest, ReceiveAndSendNeedAConnection)
{
    CFStreamSocket socket;
    char buffer[8];
    EXPECT_EQ(socket.receive(buffer, sizeof(buffer)), -1);
    EXPECT_EQ(socket.send("x", 1), -1);
    EXPECT_EQ(socket.startTlsOnConnected(), 0);
    EXPECT_EQ(secureSocketsAvailable(), 1);
}

TEST(StreamSocketTest, CarriesBytesAndPollsWhenNothingIsThere)
{
    LoopbackServer server;
    CFStreamSocket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", server.port));
    server.accept();
    ASSERT_GE(server.peer, 0);

    char buffer[16] = {};
    EXPECT_EQ(socket.receive(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(socket.send("hello", 5), 5);
    // The zeroed array supplies the terminator that the five received bytes lack.
    char received[8] = {};
    EXPECT_EQ(::recv(server.peer, received, sizeof(received), 0), 5);
    EXPECT_STREQ(received, "hello");

    ASSERT_EQ(::send(server.peer, "abc", 3, 0), 3);
    int32_t count = 0;
    // The bytes may not have arrived at the first poll, so 0 is retried up to 50 times.
    for (int i = 0; i < 50 && count == 0; ++i)
        count = socket.receive(buffer, sizeof(buffer));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);

    // The end of the stream reads as nothing there, not as a failure.
    ::shutdown(server.peer, SHUT_WR);
    EXPECT_EQ(socket.receive(buffer, sizeof(buffer)), 0);

    socket.close();
    // After close the answer is -1, unlike the 0 at the end of the stream just before.
    EXPECT_EQ(socket.receive(buffer, sizeof(buffer)), -1);
    EXPECT_EQ(socket.send("x", 1), -1);
}

TEST(StreamSocketTest, ARefusedConnectFails)
{
    int port = 0;
    {
        // The listener is closed at the end of this scope, which leaves a port number that nobody
        // listens on.
        LoopbackServer closed;
        port = closed.port;
    }
    CFStreamSocket socket;
    EXPECT_FALSE(socket.connect("127.0.0.1", port));
    EXPECT_EQ(socket.connectSecure("127.0.0.1", port), 0);
    EXPECT_FALSE(socket.connect("127.0.0.1", 0));
}

} // namespace
} // namespace tapestry
