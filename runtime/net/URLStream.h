#pragma once

#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/net/HttpHeaders.h"

#include <cstdint>
#include <string>

namespace tapestry {

// The client interface of a URL stream: what its provider reports, on the player's thread, in the
// order of a transfer (opened, response headers, the expected length, URL changes, data blocks, then
// complete or failed). A cancelled provider reports nothing more.
class URLStreamCallback {
public:
    virtual ~URLStreamCallback() = default;
    // The provider starts transferring; false stops the transfer.
    virtual bool opened() = 0;
    virtual void responseHeaders(const HttpHeaders& headers, int32_t status) = 0;
    // The expected total length; -1 when it is not given.
    virtual void expectedLength(int32_t length) = 0;
    // The final URL changed (a redirect); false stops the transfer.
    virtual bool urlChanged(const char* url) = 0;
    virtual void data(const uint8_t* bytes, int32_t length) = 0;
    virtual void complete() = 0;
    virtual void failed() = 0;
};

// What a stream opens: the resolved URL, the method ("GET" or "POST") and the body.
struct URLStreamRequest {
    std::string url;
    std::string method = "GET";
    std::string body;
    // Header lines, each ended by "\r\n".
    std::string headers;
};

// The provider of a stream: a message target of the player that does the transfer and reports it
// through the stream's client interface. Like every message target it is made with new and deleted
// by the message registry once it is finished: its owner never deletes it, it cancels it (after which
// no report reaches the client).
class URLStreamTransfer : public URLStreamProvider {
public:
    URLStreamTransfer(ASyncPlayer* player, URLStreamCallback* client)
        : URLStreamProvider(player)
        , m_client(client)
    {
    }
    // Starts the transfer; its reports arrive as messages. False when nothing can start.
    virtual bool open(const URLStreamRequest& request) = 0;

    // The client of a live transfer, null once it is cancelled.
    URLStreamCallback* client() const { return isCancelled() ? nullptr : m_client; }
    // The HTTP status of the last response, 0 before one (and for local URLs).
    int32_t status() const { return m_status; }
    // The URL the transfer reads, after redirects.
    const std::string& finalUrl() const { return m_finalUrl; }
    const HttpHeaders& headers() const { return m_headers; }

protected:
    void setStatus(int32_t status) { m_status = status; }
    void setFinalUrl(std::string url) { m_finalUrl = std::move(url); }
    void setHeaders(const HttpHeaders& headers) { m_headers = headers; }

private:
    URLStreamCallback* m_client;
    int32_t m_status = 0;
    std::string m_finalUrl;
    HttpHeaders m_headers;
};

// Makes the provider of a new stream. Without a factory installed (real network transfers are not
// built yet), streams get the in-process provider of local and in-memory URLs.
using URLStreamTransferFactory = URLStreamTransfer* (*)(ASyncPlayer* player, URLStreamCallback* client);
void setURLStreamTransferFactory(URLStreamTransferFactory factory);
URLStreamTransfer* createURLStreamTransfer(ASyncPlayer* player, URLStreamCallback* client);

} // namespace tapestry
