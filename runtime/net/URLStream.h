#pragma once

#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/net/HttpHeaders.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

class URLStreamTransfer;
struct URLStreamRequest;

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
    // The stream's turn to start has come: opens the transfer (a client may first ask whether the
    // load is permitted and open it later). False when nothing started.
    virtual bool startQueued(URLStreamTransfer& transfer, const URLStreamRequest& request);
    // A redirect to another host that would carry the custom headers of a caller without a trust
    // mark: true when the client asks whether they may go there and answers through the transfer's
    // continueAfterUrlCheck (at once or later); false fails the transfer.
    virtual bool redirectNeedsPermission(const std::string& /*url*/, const std::vector<std::string>& /*headerNames*/)
    {
        return false;
    }
};

// What a stream opens: the resolved URL, the method, the body and the request's options.
struct URLStreamRequest {
    std::string url;
    std::string method = "GET";
    std::string body;
    // The body came as bytes (a ByteArray), not as text.
    bool bodyIsBinary = false;
    // Header lines, each ended by "\r\n"; a "Content-Type" line first when there is one.
    std::string headers;
    // The content type was given by the request (its contentType or a "Content-Type" header).
    bool contentTypeGiven = false;
    // The body is AMF (a player load's flag): its default content type is "application/x-amf".
    bool bodyIsAmf = false;
    // Empty: the runtime's default user agent.
    std::string userAgent;
    bool manageCookies = true;
    bool followRedirects = true;
    bool useCache = true;
    bool cacheResponse = true;
    bool authenticate = true;
    // Milliseconds; 0 leaves the system's timeout.
    double idleTimeoutMs = 0;
    // The login pair that answers an authentication challenge (once per challenge).
    std::string user;
    std::string password;
    // The Referer the caller's security context allows (empty: none is sent).
    std::string referer;
    // The caller holds a trust mark: custom headers may follow a redirect to another host.
    bool trustedCaller = false;
    // The content version of the caller's security context.
    int32_t callerVersion = ASyncPlayer::kLatestContentVersion;
    // The caller listens for "httpResponseStatus": the body of an error status is delivered.
    bool wantsResponseStatus = false;
    // Opens at once instead of in the player's stream queue.
    bool synchronous = false;
};

// The names of a request's header lines other than "Content-Type", in order: the headers that need a
// site's permission.
std::vector<std::string> customHeaderNames(const std::string& headerText);

// The runtime's version as requests name it ("x-lumen-version").
inline constexpr char kRuntimeVersionHeader[] = "23,0,0,162";
// The default user agent, with the system language ("en" until the system natives say otherwise).
std::string defaultRequestUserAgent(const std::string& language = "en");

// The URL a stream goes on with when a response names a new one: the new URL, with the current
// URL's query appended when the new one has none; then an "mhtml:" URL (after leading blanks, which
// go) is cut at its first '!'.
std::string changedStreamUrl(const std::string& currentUrl, const char* newUrl);

// The method a request is sent with: "GET" (either case) stays "GET", as it sends no body; "POST" or
// none become "POST" for a binary body, or for "POST" above API version 7, else "GET"; any other
// method is kept as written.
std::string normaliseRequestMethod(const std::string& method, bool binaryBody, int32_t apiVersion);
// The method that follows a redirect of the status: "POST" becomes "GET" except for 307, "GET" and
// "HEAD" stay; false (not followed) for a POST with 307 and for every other method.
bool followRedirectMethod(std::string& method, int32_t status);
// The request timeout in seconds for the player's API version: none below 6, an hour at 6 and 7,
// the request's idle timeout from 8 on; 0 leaves the system's default.
double requestTimeoutSeconds(int32_t apiVersion, double idleTimeoutMs);
// Whether a page's URL may be sent as the Referer of a request: both "https:", or a page of
// "http:", "app:" or "app-storage:" (a secure page is never named to a plain request).
bool refererAllowed(const std::string& requestUrl, const std::string& pageUrl);
// The Referer a request sends: the script's own "Referer" line of the header text when the caller's
// access delegate approves script Referers, else the page's URL when refererAllowed passes, else none.
std::string requestReferer(const std::string& headerText, bool scriptRefererApproved, const std::string& requestUrl,
    const std::string& pageUrl);
// A request's headers as they go on the wire, in order: the content type (when there is a body or
// it was given), the other header lines (a script's Referer is held back), "User-Agent", the
// Referer, "x-lumen-version"; a later header of one of these names replaces an earlier one.
// cacheOff is set when a conditional or range header turns caching off for the request.
std::vector<std::pair<std::string, std::string>> wireRequestHeaders(const URLStreamRequest& request, bool& cacheOff);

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
    // The answer for a redirect held by redirectNeedsPermission: allowed, the transfer follows it (as
    // the redirect's status lets the method follow); denied, it ends without another report.
    virtual void continueAfterUrlCheck(bool /*allowed*/) { }
    // Queues the start: the transfer opens when the player next drains its queue, after the streams
    // queued before it; a transfer cancelled meanwhile never opens. False without a player.
    bool queueOpen(const URLStreamRequest& request);

    // The client of a live transfer, null once it is cancelled.
    URLStreamCallback* client() const { return isCancelled() ? nullptr : m_client; }
    // The HTTP status of the last response, 0 before one (and for local URLs).
    int32_t status() const { return m_status; }
    // The URL the transfer reads, after redirects.
    const std::string& finalUrl() const { return m_finalUrl; }
    const HttpHeaders& headers() const { return m_headers; }
    // The request body's bytes written so far (0 from a provider that does not count them).
    uint64_t bytesSent() const { return m_bytesSent; }
    // What went wrong when the transfer failed, in words for a trace (a refused certificate, a
    // time-out); empty when the provider has nothing to say or the transfer did not fail.
    const std::string& failureReason() const { return m_failureReason; }

protected:
    void setStatus(int32_t status) { m_status = status; }
    void setBytesSent(uint64_t count) { m_bytesSent = count; }
    void setFinalUrl(std::string url) { m_finalUrl = std::move(url); }
    void setHeaders(const HttpHeaders& headers) { m_headers = headers; }
    void setFailureReason(std::string reason) { m_failureReason = std::move(reason); }

private:
    URLStreamCallback* m_client;
    int32_t m_status = 0;
    std::string m_finalUrl;
    HttpHeaders m_headers;
    uint64_t m_bytesSent = 0;
    std::string m_failureReason;
};

// Makes the provider of a new stream: the player's own (ASyncPlayer::makeURLStreamTransfer), or
// without one the in-process provider of local and in-memory URLs.
URLStreamTransfer* createURLStreamTransfer(ASyncPlayer* player, URLStreamCallback* client);

} // namespace tapestry
