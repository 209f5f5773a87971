/*
 * Connects the stream socket over TLS to a real openssl server on this machine and checks which
 * peers it accepts. The suite first writes certificates and keys to a temporary folder, which all
 * the tests share. Each test then starts a server with one of these identities, points the socket
 * at a trust file or leaves it out, and looks at the result of connectSecure. A refused peer must
 * leave the socket unusable, with both receive and send giving -1.
 */
#include "platform/ios/CFStreamSocket.h"
#include "tests/support/TlsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tapestry {
namespace {

// A test authority and leaves for "localhost" made at run time; the socket trusts the authority
// through its trust file, never through the system's store.
class SecureStreamSocketTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        s_folder = std::filesystem::temp_directory_path() / ("tapestry-stream-tls-" + std::to_string(getpid()));
        std::filesystem::create_directories(s_folder);
        // Each bad leaf is wrong in one respect: otherName is signed by the trusted authority but
        // names another host, and unknown has the right names but the stranger's signature.
        test::TlsIdentity authority, stranger, valid, otherName, unknown;
        test::makeTlsIdentity(authority, "Stream Test Authority", nullptr, nullptr, -1, 2);
        test::makeTlsIdentity(stranger, "Stranger Authority", nullptr, nullptr, -1, 2);
        test::makeTlsIdentity(valid, "localhost", "DNS:localhost,IP:127.0.0.1", &authority, -1, 2);
        test::makeTlsIdentity(otherName, "other.test", "DNS:other.test", &authority, -1, 2);
        test::makeTlsIdentity(unknown, "localhost", "DNS:localhost,IP:127.0.0.1", &stranger, -1, 2);
        test::writeTlsIdentity(authority, path("authority.pem"), "");
        test::writeTlsIdentity(valid, path("valid.pem"), path("valid.key"));
        test::writeTlsIdentity(otherName, path("other.pem"), path("other.key"));
        test::writeTlsIdentity(unknown, path("unknown.pem"), path("unknown.key"));
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    static std::string path(const std::string& name) { return (s_folder / name).string(); }

    int32_t startServer(const std::string& identity, std::vector<std::string> extra = {})
    {
        return server.start(path(identity + ".pem"), path(identity + ".key"), std::move(extra));
    }

    // Polls until the text arrived (or a failure or 5 s).
    std::string receiveUntil(CFStreamSocket& socket, const std::string& wanted)
    {
        std::string text;
        // The loop has no sleep of its own: 250 rounds last 5 s if an idle receive waits about 20
        // ms.
        for (int i = 0; i < 250 && text.find(wanted) == std::string::npos; ++i) {
            char buffer[64];
            int32_t count = socket.receive(buffer, sizeof(buffer));
            if (count < 0)
                break;
            // A count of 0 means nothing has arrived yet; it appends nothing and the polling goes
            // on.
            text.append(buffer, static_cast<size_t>(count));
        }
        return text;
    }

    static inline std::filesystem::path s_folder;
    test::OpensslServer server;
};

TEST_F(SecureStreamSocketTest, AVerifiedPeerCarriesBytesOverTls)
{
    // The certificate lists both a DNS name and an IP address, so the peer check is tried with
    // each kind of host.
    for (const char* host : { "localhost", "127.0.0.1" }) {
        SCOPED_TRACE(host);
        int32_t port = startServer("valid");
        ASSERT_GT(port, 0) << "openssl s_server did not start";
        CFStreamSocket socket;
        socket.setTrustFile(path("authority.pem"));
        ASSERT_EQ(socket.connectSecure(host, port), CFStreamSocket::kSecureConnected);
        EXPECT_TRUE(socket.isSecure());
        int32_t sent = 0;
        // A send may take 0 bytes at first, so it is repeated until the line goes out; -1 also
        // ends the loop and then fails the check.
        for (int i = 0; i < 50 && sent == 0; ++i)
            sent = socket.send("tapestry\n", 9);
        EXPECT_EQ(sent, 9);
        // The server answers with the line reversed, so finding this text proves that the bytes
        // went both ways and are not just what was sent.
        EXPECT_NE(receiveUntil(socket, "yrtsepat").find("yrtsepat"), std::string::npos);
        socket.close();
        EXPECT_FALSE(socket.isSecure());
        char buffer[4];
        EXPECT_EQ(socket.receive(buffer, sizeof(buffer)), -1);
        server.stop();
    }
}

// Each peer fails the connection: its chain is from an authority the socket does not trust, its name
// is another host's, or it offers only TLS 1.0. The system's store does not know the test authority.
TEST_F(SecureStreamSocketTest, AnUnverifiedPeerFailsTheConnection)
{
    struct Case {
        const char* identity;
        std::vector<std::string> extra;
        bool trustTestAuthority;
    };
    // The lowered security level lets the openssl server offer TLS 1.0 at all, so that the refusal
    // comes from the socket. The last case uses the good identity and leaves out the trust file.
    const Case cases[] = {
        { "unknown", {}, true },
        { "other", {}, true },
        { "valid", { "-tls1", "-cipher", "DEFAULT@SECLEVEL=0" }, true },
        { "valid", {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.identity) + (c.trustTestAuthority ? "" : " (system store)"));
        int32_t port = startServer(c.identity, c.extra);
        ASSERT_GT(port, 0) << "openssl s_server did not start";
        CFStreamSocket socket;
        if (c.trustTestAuthority)
            socket.setTrustFile(path("authority.pem"));
        EXPECT_EQ(socket.connectSecure("localhost", port), 0);
        EXPECT_FALSE(socket.isSecure());
        char buffer[4];
        EXPECT_EQ(socket.receive(buffer, sizeof(buffer)), -1);
        EXPECT_EQ(socket.send("x", 1), -1);
        // The fixture has one server object for all the cases, so it is stopped before the next
        // start.
        server.stop();
    }
}

TEST_F(SecureStreamSocketTest, AMissingTrustFileFailsTheConnection)
{
    // This identity passes in the first test, so the absent trust file is what makes the
    // connection fail.
    int32_t port = startServer("valid");
    ASSERT_GT(port, 0) << "openssl s_server did not start";
    CFStreamSocket socket;
    socket.setTrustFile(path("absent.pem"));
    EXPECT_EQ(socket.connectSecure("localhost", port), 0);
}

} // namespace
} // namespace tapestry
