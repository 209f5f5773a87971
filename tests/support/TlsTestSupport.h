#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tapestry::test {

// A key and its certificate, made for one test run.
struct TlsIdentity {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    TlsIdentity() = default;
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;
    ~TlsIdentity()
    {
        EVP_PKEY_free(key);
        X509_free(certificate);
    }
};

inline void addCertificateExtension(X509* certificate, X509* issuer, int id, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for the name, valid from notBeforeDays to notAfterDays (relative to now), signed by the
// issuer (self-signed without one). Without altNames it is an authority's certificate.
inline void makeTlsIdentity(TlsIdentity& out, const char* commonName, const char* altNames, const TlsIdentity* issuer,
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
        addCertificateExtension(out.certificate, issuerCertificate, NID_subject_alt_name, altNames);
        addCertificateExtension(out.certificate, issuerCertificate, NID_basic_constraints, "critical,CA:FALSE");
    } else {
        addCertificateExtension(out.certificate, issuerCertificate, NID_basic_constraints, "critical,CA:TRUE");
        addCertificateExtension(out.certificate, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    X509_sign(out.certificate, issuer ? issuer->key : out.key, EVP_sha256());
}

// Writes the certificate (and the key, when a path is given) as PEM files.
inline void writeTlsIdentity(
    const TlsIdentity& identity, const std::string& certificatePath, const std::string& keyPath)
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

// The certificates of the TLS tests, made for one run and written into the folder: the trusted test
// authority ("authority.pem") and, each as NAME.pem and NAME.key, "valid" for localhost and 127.0.0.1,
// "expired", "other" (issued for other.test) and "unknown" (issued by an authority nobody trusts).
inline void writeTestCertificates(const std::filesystem::path& directory)
{
    auto file = [&](const char* name) { return (directory / name).string(); };
    TlsIdentity authority, stranger, valid, expired, otherName, unknown;
    makeTlsIdentity(authority, "Tapestry Test Authority", nullptr, nullptr, -1, 2);
    makeTlsIdentity(stranger, "Unknown Authority", nullptr, nullptr, -1, 2);
    makeTlsIdentity(valid, "localhost", "DNS:localhost,IP:127.0.0.1", &authority, -1, 2);
    makeTlsIdentity(expired, "localhost", "DNS:localhost,IP:127.0.0.1", &authority, -3, -1);
    makeTlsIdentity(otherName, "other.test", "DNS:other.test", &authority, -1, 2);
    makeTlsIdentity(unknown, "localhost", "DNS:localhost,IP:127.0.0.1", &stranger, -1, 2);
    writeTlsIdentity(authority, file("authority.pem"), "");
    writeTlsIdentity(valid, file("valid.pem"), file("valid.key"));
    writeTlsIdentity(expired, file("expired.pem"), file("expired.key"));
    writeTlsIdentity(otherName, file("other.pem"), file("other.key"));
    writeTlsIdentity(unknown, file("unknown.pem"), file("unknown.key"));
}

// The test certificates in a temporary folder of one test suite (made by create, removed by remove),
// and the test authority as the only trusted one while a test runs (trust, then untrust).
class TestCertificates {
public:
    static void create(const std::string& prefix)
    {
        s_directory = std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()));
        std::filesystem::create_directories(s_directory);
        writeTestCertificates(s_directory);
    }
    static void remove() { std::filesystem::remove_all(s_directory); }
    static void trust()
    {
        setenv("SSL_CERT_FILE", file("authority.pem").c_str(), 1);
        setenv("SSL_CERT_DIR", s_directory.c_str(), 1);
    }
    static void untrust()
    {
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
    }
    static std::string file(const std::string& name) { return (s_directory / name).string(); }

private:
    static inline std::filesystem::path s_directory;
};

// "openssl s_server" on a free loopback port, for one connection, answering each line reversed.
class OpensslServer {
public:
    OpensslServer() = default;
    OpensslServer(const OpensslServer&) = delete;
    OpensslServer& operator=(const OpensslServer&) = delete;
    ~OpensslServer() { stop(); }

    // Starts the server with the certificate and key files; the port, or 0.
    int32_t start(const std::string& certificate, const std::string& key, std::vector<std::string> extra = {})
    {
        int output[2];
        if (pipe(output) != 0)
            return 0;
        std::vector<std::string> arguments = { "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", certificate,
            "-key", key, "-naccept", "1", "-rev" };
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
        m_output = output[0];
        // The server names its port on a line "ACCEPT 127.0.0.1:<port>".
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd wait = { m_output, POLLIN, 0 };
            if (poll(&wait, 1, 100) != 1)
                continue;
            char buffer[256];
            ssize_t got = ::read(m_output, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            text.append(buffer, static_cast<size_t>(got));
            size_t at = text.find("ACCEPT 127.0.0.1:");
            if (at != std::string::npos && text.find('\n', at) != std::string::npos)
                return std::atoi(text.c_str() + at + 17);
        }
        return 0;
    }

    void stop()
    {
        if (m_server > 0) {
            ::kill(m_server, SIGTERM);
            ::waitpid(m_server, nullptr, 0);
            m_server = 0;
        }
        if (m_output >= 0) {
            ::close(m_output);
            m_output = -1;
        }
    }

private:
    pid_t m_server = 0;
    int m_output = -1;
};

} // namespace tapestry::test
