/*
 * Connects TLS sockets to peers on the loopback interface: an openssl s_server for handshakes that
 * get an answer, and a bare listener for those that do not. A test starts its peer, begins a
 * connect, then services the registry until the recorded events or the socket's state show the
 * outcome. The certificates are made once for the suite, while trust in the test authority is set
 * up before each test and withdrawn after it.
 */
#include "runtime/foundation/platform/TlsSocket.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/SocketTestSupport.h"
#include "tests/support/TlsTestSupport.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace tapestry {
namespace {

using Socket = RecordingSocket<TlsSocket>;
using test::OpensslServer;
using Identity = test::TlsIdentity;

// Certificates made for this run: a trusted authority, leaves for "localhost" (valid, expired, for
// another name, from an unknown authority).
class TlsSocketTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::TestCertificates::create("tapestry-tls-"); }
    static void TearDownTestSuite() { test::TestCertificates::remove(); }
    // Only the test authority is trusted.
    void SetUp() override { test::TestCertificates::trust(); }
    void TearDown() override
    {
        // Also covers a test that left early through a failed ASSERT and did not reach its own
        // stopServer.
        stopServer();
        test::TestCertificates::untrust();
    }

    static std::string file(const std::string& name) { return test::TestCertificates::file(name); }

    // Starts "openssl s_server" with the identity on a free loopback port; the port, or 0.
    int32_t startServer(const std::string& identity, std::vector<std::string> extra = {})
    {
        // One name selects both files: "valid" gives valid.pem and valid.key.
        return m_server.start(file(identity + ".pem"), file(identity + ".key"), std::move(extra));
    }
    void stopServer() { m_server.stop(); }

    void serviceUntil(const std::function<bool()>& done)
    {
        // ASSERT_TRUE returns only from this helper. After a timeout the test is marked as failed,
        // but its caller carries on, so callers still check the events themselves.
        ASSERT_TRUE(waitUntil(done, [&] { serviceNetworkObjects(m_registry, &m_player); }));
    }

    // Connects to the server and services the socket until the connect has been decided.
    std::unique_ptr<Socket> connect(const char* host, int32_t port)
    {
        auto socket = std::make_unique<Socket>(&m_player, &m_registry);
        // True means only that the connect has begun; its outcome comes later as "connect" or
        // "connect-failed".
        EXPECT_TRUE(socket->connectToHost(host, port));
        serviceUntil([&] { return !socket->events.empty(); });
        return socket;
    }

    tbgc::test::ScopedHeap m_heap;
    // Sockets hold on to the registry and the player by pointer. They are locals of the tests, so
    // they are gone before these members are destroyed.
    ASyncManager m_registry;
    SocketTestPlayer m_player;
    OpensslServer m_server;
};

TEST_F(TlsSocketTest, AValidChainConnectsAndCarriesData)
{
    // One certificate has to satisfy both a DNS name and a literal address, which X.509 keeps as
    // different kinds of alternative name.
    for (const char* host : { "localhost", "127.0.0.1" }) {
        int32_t port = startServer("valid");
        ASSERT_GT(port, 0) << "openssl s_server did not start";
        auto socket = connect(host, port);
        ASSERT_EQ(socket->events, std::vector<std::string> { "connect" }) << host;
        EXPECT_EQ(socket->handshakeStatus(), kTlsOk);
        EXPECT_EQ(socket->tlsState(), TlsSocket::Established);
        socket->writeString("tapestry\n");
        // The text is expected back reversed, so "tapestry" returns as "yrtsepat" and a plain echo
        // would not pass.
        serviceUntil([&] { return socket->received.find("yrtsepat") != std::string::npos; });
        socket->close();
        EXPECT_EQ(socket->tlsState(), TlsSocket::NoTls);
        stopServer();
    }
}

// The certificate accessors offer nothing, even over an established session: the identity is ignored,
// a chain-building certificate is refused (so the handshake is not stopped for it), and the server
// certificate and every field are absent.
TEST_F(TlsSocketTest, CertificateAccessorsReportNoValue)
{
    Identity extra;
    test::makeTlsIdentity(extra, "Chain Member", nullptr, nullptr, -1, 2);
    // Because this is null, i2d_X509 allocates the buffer and stores its address here; the test
    // must then free it with OPENSSL_free.
    unsigned char* der = nullptr;
    int derLength = i2d_X509(extra.certificate, &der);
    ASSERT_GT(derLength, 0);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(der, [](unsigned char* p) { OPENSSL_free(p); });

    int32_t port = startServer("valid");
    ASSERT_GT(port, 0) << "openssl s_server did not start";
    auto socket = std::make_unique<Socket>(&m_player, &m_registry);
    // The same bytes are given for both parts of the identity, and the connect below has to
    // succeed regardless.
    socket->setClientIdentity(der, uint32_t(derLength), der, uint32_t(derLength));
    for (bool trusted : { true, false })
        EXPECT_FALSE(socket->addChainCertificate(der, uint32_t(derLength), trusted));
    ASSERT_TRUE(socket->connectToHost("localhost", port));
    serviceUntil([&] { return !socket->events.empty(); });
    ASSERT_EQ(socket->events, std::vector<std::string> { "connect" });
    EXPECT_EQ(socket->handshakeStatus(), kTlsOk) << "no chain-building certificate was taken";

    EXPECT_FALSE(socket->hasServerCertificate());
    EXPECT_EQ(socket->certificateVersion(), 0);
    for (auto field : { TlsCertificateText::SignatureAlgorithmOid, TlsCertificateText::SubjectPublicKeyAlgorithmOid })
        EXPECT_EQ(socket->certificateText(field), nullptr);
    for (auto name : { TlsCertificateName::Issuer, TlsCertificateName::Subject }) {
        for (auto part : { TlsNamePart::CommonName, TlsNamePart::CountryName, TlsNamePart::WholeName })
            EXPECT_EQ(socket->certificateNameText(name, part), nullptr);
    }
    std::vector<uint8_t> bytes;
    for (auto field : { TlsCertificateBytes::SerialNumber, TlsCertificateBytes::Encoded }) {
        EXPECT_FALSE(socket->certificateBytes(field, bytes));
        EXPECT_TRUE(bytes.empty());
    }
    for (auto validity : { &TlsSocket::certificateValidNotBefore, &TlsSocket::certificateValidNotAfter }) {
        std::tm date;
        // Filled with a nonzero pattern first, so the zeros checked below must have been written
        // by the accessor.
        std::memset(&date, 0x5a, sizeof(date));
        (socket.get()->*validity)(date);
        const int fields[] = { date.tm_sec, date.tm_min, date.tm_hour, date.tm_mday, date.tm_mon, date.tm_year,
            date.tm_wday, date.tm_yday, date.tm_isdst };
        for (int field : fields)
            EXPECT_EQ(field, 0);
        // Checked apart from the array because tm_gmtoff is a long and tm_zone a pointer.
        EXPECT_EQ(date.tm_gmtoff, 0);
        EXPECT_EQ(date.tm_zone, nullptr);
    }
}

TEST_F(TlsSocketTest, CertificateFaultsGiveTheirStatusCodes)
{
    struct Case {
        const char* identity;
        int32_t status;
    };
    const Case cases[] = {
        { "other", kTlsHostNameMismatch },
        { "expired", kTlsCertificateExpired },
        { "unknown", kTlsUnknownRoot },
    };
    for (const Case& c : cases) {
        int32_t port = startServer(c.identity);
        ASSERT_GT(port, 0) << "openssl s_server did not start";
        auto socket = connect("localhost", port);
        // The event is the same for each fault; only handshakeStatus tells them apart.
        EXPECT_EQ(socket->events, std::vector<std::string> { "connect-failed" }) << c.identity;
        EXPECT_EQ(socket->handshakeStatus(), c.status) << c.identity;
        // The failed handshake closes the socket by itself, as the test does not call close.
        EXPECT_EQ(socket->state(), NetworkSocket::Closed);
        stopServer();
    }
}

TEST_F(TlsSocketTest, AServerOfferingOnlyTls10IsRefused)
{
    // The -tls1 option limits the server to TLS 1.0. Security level 0 is needed because newer
    // OpenSSL releases refuse that version at their default level, and the failure would then come
    // from the server instead of the client.
    int32_t port = startServer("valid", { "-tls1", "-cipher", "DEFAULT@SECLEVEL=0" });
    ASSERT_GT(port, 0) << "openssl s_server did not start";
    auto socket = connect("localhost", port);
    EXPECT_EQ(socket->events, std::vector<std::string> { "connect-failed" });
    EXPECT_EQ(socket->handshakeStatus(), kTlsOtherFailure);
}

TEST_F(TlsSocketTest, ACloseDuringTheHandshakeCancelsIt)
{
    // A server that takes the connection and never answers.
    LoopbackListener silent;
    auto socket = std::make_unique<Socket>(&m_player, &m_registry);
    ASSERT_TRUE(socket->connectToHost("127.0.0.1", silent.port));
    // Waits without servicing the registry, so the Handshaking state has to be reached without
    // that help.
    ASSERT_TRUE(waitUntil([&] { return socket->tlsState() == TlsSocket::Handshaking; }));
    socket->close();
    // close does not finish the job at once: the registry is serviced until the state is Closed,
    // and the cancelled connect is then reported as failed.
    serviceUntil([&] { return socket->state() == NetworkSocket::Closed; });
    EXPECT_EQ(socket->events, std::vector<std::string> { "connect-failed" });
    EXPECT_EQ(socket->handshakeStatus(), kTlsNoHandshake);
}

TEST_F(TlsSocketTest, OlderPlayersGetNoTls)
{
    // Level 51 is the first with TLS, so 50 tests the last one without it.
    EXPECT_FALSE(tlsSupported(50));
    EXPECT_TRUE(tlsSupported(51));
    m_player.level = 50;
    // A listener that speaks no TLS is enough, since the refusal depends on the player's level and
    // not on an answer from the peer.
    LoopbackListener silent;
    auto socket = connect("127.0.0.1", silent.port);
    EXPECT_EQ(socket->events, std::vector<std::string> { "connect-failed" });
    EXPECT_EQ(socket->handshakeStatus(), kTlsUnavailable);
}

} // namespace
} // namespace tapestry
