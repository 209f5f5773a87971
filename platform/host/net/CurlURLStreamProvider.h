#pragma once

#include "platform/host/net/CurlTransferSettings.h"
#include "runtime/net/LocalURLStreamProvider.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class CurlSession;
class ProxyServer;

// One line of a response's head as libcurl hands it over: a status line starts a response (again
// after an interim 1xx one) and sets the status, the three digits after its first space (0 when
// there are none); a header line is added to headers, "\r\n"-ended; the empty line ends the head.
// True when that line ended the head of a response that is not an interim one.
bool readResponseHeadLine(const char* line, size_t length, int32_t& status, std::string& headers);
// A response's Location resolved against the URL it answered; empty when it cannot be read.
std::string resolveRedirectLocation(const std::string& base, const std::string& location);
// The scheme a 401's WWW-Authenticate value is answered with, as a CURLAUTH_ value: the strongest
// the server offers of Digest, NTLM and Basic (quoted parameter values are not read for schemes);
// 0 when it offers none of them (Negotiate alone, say).
unsigned long challengeScheme(const std::string& challenge);

// The provider of every URL stream on this platform: "http:" and "https:" URLs go through libcurl,
// every other URL takes the in-process path of LocalURLStreamProvider. Each player has one transfer
// session (a multi handle with a cookie share) that the player's network timer drives
// (CurlURLStreamProvider::service); what libcurl reports becomes response, data, finish and error
// messages that reach the stream's client when the player drains its queue.
//
// On the wire: the request's method, body and headers (wireRequestHeaders), the proxy the process's
// settings give for the host (libcurl's own lookup is off), the timeout of the player's API version
// (or the system's idle time-out),
// cookies only with manageCookies, TLS peers and host names verified, only http and https. Redirects
// are taken here: with followRedirects off, or when the method may not follow (a POST with 307), the
// redirect is the final response; a redirect to another host with custom headers of an untrusted
// caller waits for the client's permission (and fails without one); POST follows as GET without a body. A 401 challenge
// (Basic, Digest or NTLM) is answered once with the request's login pair; a Negotiate one is the 401 it is. Nothing is
// cached. The body of a status of 400 or more reaches the client only when the caller listens for the response status
// or its content version is above 9, and the load completes only for 0 and 2xx statuses or with that listener.
class CurlURLStreamProvider final : public LocalURLStreamProvider {
public:
    CurlURLStreamProvider(
        ASyncPlayer* player, URLStreamCallback* client, std::shared_ptr<const CurlTransferSettings> settings);
    ~CurlURLStreamProvider() override;

    bool open(const URLStreamRequest& request) override;
    void onCancel() override;
    void continueAfterUrlCheck(bool allowed) override;

    // What a player's platform services make its streams' transfers with: a transfer over libcurl
    // with the settings given. libcurl is set up on the first call.
    using TransferMaker = std::function<URLStreamTransfer*(ASyncPlayer* player, URLStreamCallback* client)>;
    static TransferMaker transfers(CurlTransferSettings settings);
    // Drives the player's transfers: waits up to waitMs for activity (0: not at all), then lets
    // libcurl work and handles the transfers that ended. The player's thread.
    static void service(ASyncPlayer* player, int32_t waitMs = 0);
    // Whether the player has transfers running.
    static bool hasTransfers(ASyncPlayer* player);
    // Lets go of the player's session once its transfers are gone.
    static void releasePlayer(ASyncPlayer* player);
    // The Cookie header value of the player's cookies (those its streams that manage cookies
    // received) for a request to the URL: each cookie whose domain, path, secure flag and expiry
    // admit it, as name=value, joined by "; "; empty when none. Any thread. The runtime's own HTTP
    // client asks it once transfers are made here.
    static std::string cookieHeader(ASyncPlayer* player, const std::string& url);

    // libcurl's code of the last failure (0 before one).
    int32_t errorCode() const { return m_errorCode; }
    // The method the last request was sent with.
    const std::string& sentMethod() const { return m_method; }

private:
    class Message;
    friend class CurlSession;

    bool startNetwork();
    void stopNetwork();
    void headerLine(const char* line, size_t length);
    void bodyBytes(const char* bytes, size_t length);
    void transferDone(int32_t code);
    // The response whose headers just ended: the final one, a redirect to take, or a challenge to
    // answer.
    void responseEnded();
    // Hands the client a response's status, URL, headers and expected length.
    void postResponse(int32_t status, const std::string& headers);
    void handleMessage(const Message& message);
    // The failure reason of a transfer that ended with libcurl's code: a refused certificate or a
    // time-out named as such, with libcurl's own words.
    std::string failureText(int32_t code) const;

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, int64_t, int64_t, int64_t, int64_t sent);

    const std::shared_ptr<const CurlTransferSettings> m_settings;
    std::shared_ptr<CurlSession> m_session;
    void* m_easy = nullptr;
    void* m_headerList = nullptr;
    URLStreamRequest m_request;
    std::string m_url;
    std::string m_method;
    // The extra authorities' file of this transfer (read by its TLS contexts).
    std::string m_extraAuthorities;
    bool m_sendBody = true;
    // The response being read.
    int32_t m_responseStatus = 0;
    std::string m_responseHeaders;
    // What the current response is for: the client (final), or a step of the transfer (a redirect
    // or a challenge), whose body is dropped.
    // HandshakeRound: the server's challenge within the answering transfer, which libcurl answers itself.
    enum class Next { Final, Redirect, Challenge, HandshakeRound } m_next = Next::Final;
    std::string m_redirectUrl;
    // A redirect whose custom headers wait for the client's permission.
    std::string m_checkedRedirect;
    bool m_answeredChallenge = false;
    // The scheme the challenge is answered with (a CURLAUTH_ value), and whether the answering
    // transfer's own challenge is still to come (Digest needs the server's nonce first, NTLM its
    // Type 2 message, on the connection that carried the Type 1).
    unsigned long m_challengeScheme = 0;
    bool m_handshakeRoundPending = false;
    // Whether this transfer handed the client a response, and whether the transfer was stopped
    // because libcurl went on to send the request again after it (a server that challenges anew).
    bool m_responsePosted = false;
    bool m_stoppedAfterResponse = false;
    // The answering transfer's challenge, kept as the answer when libcurl does not answer it.
    int32_t m_heldStatus = 0;
    std::string m_heldHeaders;
    int32_t m_redirects = 0;
    int32_t m_errorCode = 0;
    double m_idleTimeout = 0;
    // libcurl's words about the last failure (its error buffer, CURL_ERROR_SIZE bytes).
    char m_errorText[256] = {};
};

} // namespace tapestry
