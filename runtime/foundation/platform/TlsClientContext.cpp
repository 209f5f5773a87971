/*
 * Builds the OpenSSL client context and ties a session to the peer it has to prove to be. Both
 * functions report failure to the caller, so that no session goes on without a trust store or a
 * peer name.
 */
#include "runtime/foundation/platform/TlsClientContext.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace tapestry {

SSL_CTX* newTlsClientContext(const std::string& trustFile)
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context)
        return nullptr;
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // SSL_write may then report part of the data as written, and a retry may pass a different
    // buffer address; callers have to loop over the rest.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    bool trusted = trustFile.empty() ? SSL_CTX_set_default_verify_paths(context) == 1
                                     : SSL_CTX_load_verify_locations(context, trustFile.c_str(), nullptr) == 1;
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 || !trusted) {
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

bool setTlsPeerName(SSL* session, std::string host)
{
    // "[::1]" becomes "::1", the form inet_pton accepts, and "[]" becomes empty and fails below.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty())
        return false;
    // Sixteen bytes hold an IPv6 address. The parsed bytes are not used: the calls only tell a
    // literal from a name. A literal is not sent as server name, since that extension carries DNS
    // names only.
    unsigned char scratch[16];
    if (inet_pton(AF_INET, host.c_str(), scratch) == 1 || inet_pton(AF_INET6, host.c_str(), scratch) == 1)
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), host.c_str()) == 1;
    return SSL_set_tlsext_host_name(session, host.c_str()) == 1 && SSL_set1_host(session, host.c_str()) == 1;
}

} // namespace tapestry
