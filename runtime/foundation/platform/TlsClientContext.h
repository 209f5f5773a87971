#pragma once

#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tapestry {

// A TLS client context: TLS 1.2 or later with the library's default ciphers, the peer's chain
// verified. The trust store is the PEM file given, or without one the system's CA store
// (SSL_CERT_FILE and SSL_CERT_DIR name other stores). Null when the context cannot be made.
SSL_CTX* newTlsClientContext(const std::string& trustFile = std::string());

// Names the peer the chain must be issued for: an address literal (with or without brackets) is
// checked against the certificate's addresses, a name against its names (and sent as the server name).
bool setTlsPeerName(SSL* session, std::string host);

} // namespace tapestry
