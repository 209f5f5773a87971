#include "runtime/foundation/platform/TlsSocket.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/SocketTestSupport.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tapestry {
namespace {

using Socket = RecordingSocket<TlsSocket>;

struct Identity {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    ~Identity()
    {
        EVP_PKEY_free(key);
        X509_free(certificate);
    }
};

void addExtension(X509* certificate, X509* issuer, int id, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for the name, valid from notBeforeDays to notAfterDays (relative to now), signed by the
// issuer (self-signed without one).
void makeIdentity(Identity& out, const char* commonName, const char* altNames, const Identity* issuer,
    long notBeforeDays, long notAfterDays)
{
    out.key = EVP_EC_gen("P-256");
    out.certificate = X509_new();
    X509_set_version(out.certificate, 2);
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(out.certificate), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(out.certificate), notBeforeDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(out.certificate), notAfterDays * 86400);
    X509_set_pubkey(out.certificate, out.key);
    X509_NAME* name = X509_get_subject_name(out.certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* issuerCertificate = issuer ? issuer->certificate : out.certificate;
    X509_set_issuer_name(out.certificate, X509_get_subject_name(issuerCertificate));
    if (altNames) {
        addExtension(out.certificate, issuerCertificate, NID_subject_alt_name, altNames);
        addExtension(out.certificate, issuerCertificate, NID_basic_constraints, "critical,CA:FALSE");
    } else {
        addExtension(out.certificate, issuerCertificate, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(out.certificate, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    X509_sign(out.certificate, issuer ? issuer->key : out.key, EVP_sha256());
}

void writePem(const Identity& identity, const std::string& certificatePath, const std::string& keyPath)
{
    FILE* file = std::fopen(certificatePath.c_str(), "w");
    PEM_write_X509(file, identity.certificate);
    std::fclose(file);
    if (keyPath.empty())
        return;
    file = std::fopen(keyPath.c_str(), "w");
    PEM_write_PrivateKey(file, identity.key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
}

// Certificates made for this run: a trusted authority, leaves for "localhost" (valid, expired, for
// another name, from an unknown authority).
class TlsSocketTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_directory = std::filesystem::temp_directory_path() / ("tapestry-tls-" + std::to_string(getpid()));
        std::filesystem::create_directories(s_directory);
        Identity authority, stranger, valid, expired, otherName, unknown;
        makeIdentity(authority, "Tapestry Test Authority", nullptr, nullptr, -1, 2);
        makeIdentity(stranger, "Unknown Authority", nullptr, nullptr, -1, 2);
        makeIdentity(valid, "localhost", "DNS:localhost,IP:127.0.0.1", &authority, -1, 2);
        makeIdentity(expired, "localhost", "DNS:localhost,IP:127.0.0.1", &authority, -3, -1);
        makeIdentity(otherName, "other.test", "DNS:other.test", &authority, -1, 2);
        makeIdentity(unknown, "localhost", "DNS:localhost,IP:127.0.0.1", &stranger, -1, 2);
        writePem(authority, file("authority.pem"), "");
        writePem(valid, file("valid.pem"), file("valid.key"));
        writePem(expired, file("expired.pem"), file("expired.key"));
        writePem(otherName, file("other.pem"), file("other.key"));
        writePem(unknown, file("unknown.pem"), file("unknown.key"));
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_directory); }

    void SetUp() override
    {
        // Only the test authority is trusted.
        setenv("SSL_CERT_FILE", file("authority.pem").c_str(), 1);
        setenv("SSL_CERT_DIR", s_directory.c_str(), 1);
    }
    void TearDown() override
    {
        stopServer();
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
    }

    static std::string file(const char* name) { return (s_directory / name).string(); }

    // Starts "openssl s_server" on a free loopback port, answering each line reversed; the port, or 0.
    int32_t startServer(const std::string& identity, std::vector<std::string> extra = {})
    {
        int output[2];
        if (pipe(output) != 0)
            return 0;
        std::vector<std::string> arguments = { "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
            file((identity + ".pem").c_str()), "-key", file((identity + ".key").c_str()), "-naccept", "1", "-rev" };
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_adddup2(&actions, output[1], 2);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        int spawned = posix_spawnp(&m_server, "openssl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (spawned != 0) {
            m_server = 0;
            ::close(output[0]);
            return 0;
        }
        m_serverOutput = output[0];
        // The server names its port on a line "ACCEPT 127.0.0.1:<port>".
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd wait = { m_serverOutput, POLLIN, 0 };
            if (poll(&wait, 1, 100) != 1)
                continue;
            char buffer[256];
            ssize_t got = ::read(m_serverOutput, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            text.append(buffer, static_cast<size_t>(got));
            size_t at = text.find("ACCEPT 127.0.0.1:");
            if (at != std::string::npos && text.find('\n', at) != std::string::npos)
                return std::atoi(text.c_str() + at + 17);
        }
        return 0;
    }

    void stopServer()
    {
        if (m_server > 0) {
            ::kill(m_server, SIGTERM);
            ::waitpid(m_server, nullptr, 0);
            m_server = 0;
        }
        if (m_serverOutput >= 0) {
            ::close(m_serverOutput);
            m_serverOutput = -1;
        }
    }

    void serviceUntil(const std::function<bool()>& done)
    {
        ASSERT_TRUE(waitUntil(done, [&] { serviceNetworkObjects(m_registry, &m_player); }));
    }

    // Connects to the server and services the socket until the connect has been decided.
    std::unique_ptr<Socket> connect(const char* host, int32_t port)
    {
        auto socket = std::make_unique<Socket>(&m_player, &m_registry);
        EXPECT_TRUE(socket->connectToHost(host, port));
        serviceUntil([&] { return !socket->events.empty(); });
        return socket;
    }

    static inline std::filesystem::path s_directory;
    tbgc::test::ScopedHeap m_heap;
    ASyncManager m_registry;
    SocketTestPlayer m_player;
    pid_t m_server = 0;
    int m_serverOutput = -1;
};

TEST_F(TlsSocketTest, AValidChainConnectsAndCarriesData)
{
    for (const char* host : { "localhost", "127.0.0.1" }) {
        int32_t port = startServer("valid");
        ASSERT_GT(port, 0) << "openssl s_server did not start";
        auto socket = connect(host, port);
        ASSERT_EQ(socket->events, std::vector<std::string> { "connect" }) << host;
        EXPECT_EQ(socket->handshakeStatus(), kTlsOk);
        EXPECT_EQ(socket->tlsState(), TlsSocket::Established);
        socket->writeString("tapestry\n");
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
    makeIdentity(extra, "Chain Member", nullptr, nullptr, -1, 2);
    unsigned char* der = nullptr;
    int derLength = i2d_X509(extra.certificate, &der);
    ASSERT_GT(derLength, 0);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(der, [](unsigned char* p) { OPENSSL_free(p); });

    int32_t port = startServer("valid");
    ASSERT_GT(port, 0) << "openssl s_server did not start";
    auto socket = std::make_unique<Socket>(&m_player, &m_registry);
    socket->setClientIdentity(der, uint32_t(derLength), der, uint32_t(derLength));
    for (bool trusted : { true, false })
        EXPECT_FALSE(socket->addChainCertificate(der, uint32_t(derLength), trusted));
    EXPECT_EQ(TlsSocket::kChainCertificateRefusedError, 2004);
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
        std::memset(&date, 0x5a, sizeof(date));
        (socket.get()->*validity)(date);
        const int fields[] = { date.tm_sec, date.tm_min, date.tm_hour, date.tm_mday, date.tm_mon, date.tm_year,
            date.tm_wday, date.tm_yday, date.tm_isdst };
        for (int field : fields)
            EXPECT_EQ(field, 0);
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
        EXPECT_EQ(socket->events, std::vector<std::string> { "connect-failed" }) << c.identity;
        EXPECT_EQ(socket->handshakeStatus(), c.status) << c.identity;
        EXPECT_EQ(socket->state(), NetworkSocket::Closed);
        stopServer();
    }
}

TEST_F(TlsSocketTest, AServerOfferingOnlyTls10IsRefused)
{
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
    ASSERT_TRUE(waitUntil([&] { return socket->tlsState() == TlsSocket::Handshaking; }));
    socket->close();
    serviceUntil([&] { return socket->state() == NetworkSocket::Closed; });
    EXPECT_EQ(socket->events, std::vector<std::string> { "connect-failed" });
    EXPECT_EQ(socket->handshakeStatus(), kTlsNoHandshake);
}

TEST_F(TlsSocketTest, OlderPlayersGetNoTls)
{
    EXPECT_FALSE(tlsSupported(50));
    EXPECT_TRUE(tlsSupported(51));
    m_player.level = 50;
    LoopbackListener silent;
    auto socket = connect("127.0.0.1", silent.port);
    EXPECT_EQ(socket->events, std::vector<std::string> { "connect-failed" });
    EXPECT_EQ(socket->handshakeStatus(), kTlsUnavailable);
}

} // namespace
} // namespace tapestry
