/*
 * Carries a player's HTTP and HTTPS streams over libcurl's multi interface and leaves other URLs
 * to the base class. open() puts an easy handle into the player's session, and service() drives
 * the handles of that session. The header callback collects the response head and records in
 * m_next whether it is final, a login challenge or a redirect; transferDone then ends the load or
 * starts a new handle for the next step. Responses, data and endings are posted as messages, and
 * handleMessage passes them to the client outside libcurl's callbacks. The session also holds the
 * cookie jar that cookieHeader reads.
 */
#include "platform/host/net/CurlURLStreamProvider.h"

#include "platform/host/net/ProxyServer.h"
#include "runtime/net/PlatformHttpClient.h"
#include "runtime/net/UrlResolution.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <strings.h>
#include <utility>
#include <vector>

namespace tapestry {

namespace {

// Counted over the whole load, since startNetwork leaves m_redirects alone: the twentieth redirect
// is followed and the twenty-first is refused in transferDone.
constexpr int32_t kMaxRedirects = 20;
// libcurl hands the body over in pieces of up to this size.
constexpr long kReceiveBufferSize = 256 * 1024;

// A transfer that moves fewer bytes a second than this for the whole idle time-out is idle: a body
// dribbled a byte at a time would otherwise hold its load for hours.
constexpr long kIdleBytesPerSecond = 16;

// Adds the extra authorities to the trust store of a new TLS context. The store keeps the system's
// authorities and every check of the peer stays on; a file that cannot be read fails the transfer.
CURLcode addExtraAuthorities(CURL*, void* context, void* path)
{
    // The store belongs to the SSL context, so nothing is released here. The path argument is the
    // pointer given as CURLOPT_SSL_CTX_DATA, the provider's m_extraAuthorities, and the error code
    // returned below is the one failureText words as unreadable authorities.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    if (!store || X509_STORE_load_file(store, static_cast<const std::string*>(path)->c_str()) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

// Folds the case of the text but not of the prefix, so the prefix must be given in lower case:
// "HTTP/1.1" matches "http/", while a prefix "HTTP/" could match nothing.
bool startsWithNoCase(const std::string& text, const char* prefix)
{
    size_t length = std::strlen(prefix);
    if (text.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

bool isNetworkUrl(const std::string& url)
{
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

// Gives an empty string when the URL does not parse or lacks the part. libcurl's release functions
// accept null, which lets success and failure share one exit.
std::string urlPart(const std::string& url, CURLUPart part)
{
    std::string out;
    CURLU* handle = curl_url();
    char* text = nullptr;
    if (handle && curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK
        && curl_url_get(handle, part, &text, 0) == CURLUE_OK && text) {
        out = text;
    }
    curl_free(text);
    curl_url_cleanup(handle);
    return out;
}

// Whether the header lines hold one besides the content type.
bool hasCustomHeaders(const std::string& text)
{
    // The last line may lack its CRLF. "Content-Type: text/plain" alone gives false; with "X-A: 1"
    // on a second line the result is true.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 2;
        if (!line.empty() && !startsWithNoCase(line, "content-type:"))
            return true;
    }
    return false;
}

bool isRedirectStatus(int32_t status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// Takes one header line at a time and returns true once the head of a final response is complete.
// The blank line after "100 Continue" returns false because 100 is below 200, and the next status
// line then clears what was gathered. A status line without three digits leaves the status at 0,
// and its blank line still ends the head.
bool readResponseHeadLine(const char* line, size_t length, int32_t& status, std::string& headers)
{
    std::string text(line, length);
    if (startsWithNoCase(text, "http/")) {
        // A new response begins (after "100 Continue" too).
        headers.clear();
        status = 0;
        size_t space = text.find(' ');
        // The bound keeps all three digits inside the text. In "HTTP/1.1 404 Not Found" the blank
        // is at index 8 and the digits at 9 to 11, which gives 400 + 0 + 4 = 404.
        if (space != std::string::npos && space + 3 < text.size()
            && std::isdigit(static_cast<unsigned char>(text[space + 1]))
            && std::isdigit(static_cast<unsigned char>(text[space + 2]))
            && std::isdigit(static_cast<unsigned char>(text[space + 3])))
            status = (text[space + 1] - '0') * 100 + (text[space + 2] - '0') * 10 + (text[space + 3] - '0');
        return false;
    }
    if (text == "\r\n" || text == "\n")
        return status >= 200 || status == 0;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // Lines are stored with CRLF even when the server ended them with a bare LF, so the collected
    // text has one form for the later parsing.
    headers += text + "\r\n";
    return false;
}

// The scheme a challenge is answered with (the strongest the server offers of Digest, NTLM and
// Basic); 0 when it offers none of them. Negotiate is never taken: libcurl answers it with the
// process's own Kerberos identity, not with the request's login.
unsigned long challengeScheme(const std::string& challenge)
{
    unsigned long offered = 0;
    // Reads the value token by token. In Negotiate, Basic realm="a, Digest b" the first token is
    // passed over, Basic is noted, and the quoted realm is skipped whole, so the word Digest
    // inside it does not count as an offer and the result is Basic.
    for (size_t start = 0; start < challenge.size();) {
        while (start < challenge.size() && (challenge[start] == ' ' || challenge[start] == ','))
            ++start;
        size_t end = challenge.find_first_of(" ,", start);
        std::string token = challenge.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A scheme is a token followed by a blank (its parameters) or the end; "name=value" is a parameter.
        if (token.find('=') == std::string::npos) {
            if (strcasecmp(token.c_str(), "digest") == 0)
                offered |= CURLAUTH_DIGEST;
            else if (strcasecmp(token.c_str(), "ntlm") == 0)
                offered |= CURLAUTH_NTLM;
            else if (strcasecmp(token.c_str(), "basic") == 0)
                offered |= CURLAUTH_BASIC;
        }
        if (end == std::string::npos)
            break;
        // Skip a quoted parameter value whole (it may hold blanks and commas).
        size_t quote = challenge.find('"', start);
        // A quote beyond the token's end belongs to a later parameter and is left for its own
        // turn. A quote that is not closed swallows the rest of the value, which ends the loop.
        if (quote != std::string::npos && quote < end) {
            size_t close = challenge.find('"', quote + 1);
            end = close == std::string::npos ? challenge.size() : close + 1;
        }
        start = end;
    }
    // Runs from strongest to weakest, so the order in which the server listed its schemes has no
    // influence.
    for (unsigned long scheme : { CURLAUTH_DIGEST, CURLAUTH_NTLM, CURLAUTH_BASIC }) {
        if (offered & scheme)
            return scheme;
    }
    return 0;
}

std::string resolveRedirectLocation(const std::string& base, const std::string& location)
{
    std::string out;
    CURLU* handle = curl_url();
    char* text = nullptr;
    if (handle && curl_url_set(handle, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK
        && curl_url_set(handle, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK
        && curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
        out = text;
    }
    curl_free(text);
    curl_url_cleanup(handle);
    return out;
}

// One player's transfers: the multi handle, the cookie share and the providers by easy handle.
class CurlSession {
public:
    CurlSession()
        : multi(curl_multi_init())
        , share(curl_share_init())
    {
        // The cookie jar is also read from other threads (cookieHeader).
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CurlSession::lockShare);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CurlSession::unlockShare);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        // Cookies are shared through this object; connections are pooled by the multi handle.
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    // Runs when neither the registry nor a provider holds the session any more. By then the
    // providers have removed their easy handles through stopNetwork, which matters because libcurl
    // refuses to clean up a share that a handle still uses.
    ~CurlSession()
    {
        curl_share_cleanup(share);
        curl_multi_cleanup(multi);
    }
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    // Finds the player's session and makes one only when asked to, so cookie look-ups and service
    // passes for a player without transfers create nothing. The caller gets shared ownership,
    // which keeps the session usable after the registry lock is released.
    static std::shared_ptr<CurlSession> of(ASyncPlayer* player, bool create)
    {
        std::lock_guard<std::mutex> guard(lock());
        auto found = sessions().find(player);
        if (found != sessions().end())
            return found->second;
        if (!create)
            return nullptr;
        auto session = std::make_shared<CurlSession>();
        sessions()[player] = session;
        return session;
    }
    static void release(ASyncPlayer* player)
    {
        std::lock_guard<std::mutex> guard(lock());
        // Drops the registry's reference alone. A provider that still holds the session keeps its
        // handles valid, but service() no longer finds the session and so no longer drives them.
        sessions().erase(player);
    }

    CURLM* multi;
    CURLSH* share;
    // Leads from a running easy handle to its provider, without owning either. startNetwork adds
    // the entry once the multi handle has accepted the easy one and stopNetwork erases it, so a
    // finished handle is not traced to a provider that has gone.
    std::map<CURL*, CurlURLStreamProvider*> transfers;

private:
    static void lockShare(CURL*, curl_lock_data, curl_lock_access, void* user)
    {
        static_cast<CurlSession*>(user)->m_shareLock.lock();
    }
    static void unlockShare(CURL*, curl_lock_data, void* user)
    {
        static_cast<CurlSession*>(user)->m_shareLock.unlock();
    }

    // One mutex covers whatever kind of data libcurl locks, since both callbacks ignore the kind
    // argument.
    std::recursive_mutex m_shareLock;
    static std::mutex& lock()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::map<ASyncPlayer*, std::shared_ptr<CurlSession>>& sessions()
    {
        // Reached by of() and release() while they hold lock(); any new access needs the same
        // lock.
        static std::map<ASyncPlayer*, std::shared_ptr<CurlSession>> map;
        return map;
    }
};

// What the transfer reports, handed to the player's queue.
class CurlURLStreamProvider::Message final : public NetworkASyncMessageImpl {
public:
    enum Kind { Response, Data, Finish, Error, RedirectCheck };

    explicit Message(Kind kind)
        : kind(kind)
    {
    }
    void run(NetworkASync* target) override { static_cast<CurlURLStreamProvider*>(target)->handleMessage(*this); }

    // Decides which fields below carry a value: Response fills status, length, url and headers,
    // Data the bytes, RedirectCheck the url, and Error the code with, in some cases, a reason.
    Kind kind;
    int32_t status = 0;
    // -1 stands for a length the server did not announce.
    int64_t length = -1;
    std::string url;
    std::string headers;
    std::vector<uint8_t> bytes;
    int32_t code = 0;
    std::string reason;
};

CurlURLStreamProvider::CurlURLStreamProvider(
    ASyncPlayer* player, URLStreamCallback* client, std::shared_ptr<const CurlTransferSettings> settings)
    : LocalURLStreamProvider(player, client)
    , m_settings(std::move(settings))
{
}

// libcurl holds raw pointers to this object and to its error buffer, so the handle must go before
// the members do.
CurlURLStreamProvider::~CurlURLStreamProvider() { stopNetwork(); }

namespace {

// libcurl's process-wide set-up, once.
void initialiseCurl()
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

} // namespace

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Whether a cookie of the jar's line (domain, subdomains flag, path, secure flag, expiry, name,
// value, tab-separated) goes with a request to the URL's parts.
bool cookieApplies(const std::vector<std::string>& fields, const std::string& scheme, const std::string& host,
    const std::string& path, long long now)
{
    // The jar marks HttpOnly cookies with a prefix on the domain: "#HttpOnly_.example.com" is
    // reduced to "example.com" in the two steps below.
    std::string domain = fields[0];
    const std::string httpOnly = "#HttpOnly_";
    if (domain.compare(0, httpOnly.size(), httpOnly) == 0)
        domain.erase(0, httpOnly.size());
    if (!domain.empty() && domain[0] == '.')
        domain.erase(0, 1);
    if (domain.empty())
        return false;
    bool domainMatch = equalsIgnoringCase(host, domain);
    // The character before the tail must be a dot, so with domain "example.com" the host
    // "a.example.com" matches and "badexample.com" does not. Without the subdomains flag the host
    // must equal the domain.
    if (!domainMatch && fields[1] == "TRUE" && host.size() > domain.size()) {
        const std::string tail = host.substr(host.size() - domain.size());
        domainMatch = host[host.size() - domain.size() - 1] == '.' && equalsIgnoringCase(tail, domain);
    }
    if (!domainMatch)
        return false;
    const std::string& cookiePath = fields[2].empty() ? std::string("/") : fields[2];
    if (path.compare(0, cookiePath.size(), cookiePath) != 0)
        return false;
    // A prefix counts when it ends at a path boundary: cookie path "/app" covers "/app" and
    // "/app/x" but not "/apple". A cookie path that ends in a slash is its own boundary.
    if (path.size() > cookiePath.size() && cookiePath.back() != '/' && path[cookiePath.size()] != '/')
        return false;
    if (fields[3] == "TRUE" && !equalsIgnoringCase(scheme, "https"))
        return false;
    const long long expires = std::atoll(fields[4].c_str());
    // An expiry of 0 marks a session cookie, which has no end date.
    return expires == 0 || expires > now;
}

} // namespace

std::string CurlURLStreamProvider::cookieHeader(ASyncPlayer* player, const std::string& url)
{
    // Builds the Cookie header value for a URL from the player's jar. It works through a
    // short-lived easy handle attached to the share, so it touches none of the running transfers
    // and can be called from another thread while the share's lock callbacks guard the jar. The
    // result is empty when the player has no session, the URL has no host or no cookie applies.
    std::shared_ptr<CurlSession> session = CurlSession::of(player, false);
    if (!session)
        return std::string();
    std::string scheme, host, path;
    CURLU* parts = curl_url();
    if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        const std::pair<CURLUPart, std::string*> wanted[]
            = { { CURLUPART_SCHEME, &scheme }, { CURLUPART_HOST, &host }, { CURLUPART_PATH, &path } };
        for (const auto& part : wanted) {
            char* text = nullptr;
            if (curl_url_get(parts, part.first, &text, 0) == CURLUE_OK && text)
                *part.second = text;
            curl_free(text);
        }
    }
    curl_url_cleanup(parts);
    if (host.empty())
        return std::string();
    if (path.empty())
        path = "/";
    std::string header;
    CURL* easy = curl_easy_init();
    if (!easy)
        return header;
    curl_easy_setopt(easy, CURLOPT_SHARE, session->share);
    // Naming a cookie file, even an empty one, switches on the handle's cookie engine without
    // loading anything.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    struct curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
        const long long now = static_cast<long long>(std::time(nullptr));
        for (struct curl_slist* line = cookies; line; line = line->next) {
            std::vector<std::string> fields;
            std::string field;
            for (const char* c = line->data; *c; ++c) {
                if (*c == '\t') {
                    fields.push_back(field);
                    field.clear();
                } else {
                    field += *c;
                }
            }
            // The last field has no tab after it, so it is added here; a cookie with an empty
            // value still yields seven fields.
            fields.push_back(field);
            // The count is tested first because cookieApplies and the lines below index the fields
            // without checks of their own.
            if (fields.size() < 7 || fields[5].empty() || !cookieApplies(fields, scheme, host, path, now))
                continue;
            if (!header.empty())
                header += "; ";
            header += fields[5] + "=" + fields[6];
        }
    }
    // libcurl returned a copy of the jar's lines, which the caller must free.
    curl_slist_free_all(cookies);
    curl_easy_setopt(easy, CURLOPT_SHARE, nullptr);
    curl_easy_cleanup(easy);
    return header;
}

CurlURLStreamProvider::TransferMaker CurlURLStreamProvider::transfers(CurlTransferSettings settings)
{
    initialiseCurl();
    // The runtime's own HTTP client sends the cookies of the player's streams.
    static const bool cookiesShared = [] {
        // The look-up is process-wide, so a static initialiser installs it once however many
        // players are wired.
        setHttpCookieLookup(&CurlURLStreamProvider::cookieHeader);
        return true;
    }();
    (void)cookiesShared;
    // Held by the maker and by every provider it creates, so the settings last as long as the
    // longest-lived of them. They are const because all those transfers read the same object.
    auto shared = std::make_shared<const CurlTransferSettings>(std::move(settings));
    return [shared](ASyncPlayer* player, URLStreamCallback* client) -> URLStreamTransfer* {
        return new CurlURLStreamProvider(player, client, shared);
    };
}

bool CurlURLStreamProvider::open(const URLStreamRequest& request)
{
    if (!isNetworkUrl(request.url))
        return LocalURLStreamProvider::open(request);
    m_request = request;
    m_url = trimUrlForRequest(request.url.c_str());
    int32_t apiVersion = player() ? player()->apiLevel() : ASyncPlayer::kInitialApiLevel;
    m_method = normaliseRequestMethod(request.method, request.bodyIsBinary, apiVersion);
    m_sendBody = m_method != "GET";
    setFinalUrl(m_url);
    URLStreamCallback* target = client();
    if (!target)
        return false;
    // The client may refuse the stream, or cancel it from within this call, so both are checked
    // before a handle is made. Either way open() returns true, since the request itself was
    // acceptable.
    if (!target->opened()) {
        cancel();
        return true;
    }
    if (isCancelled())
        return true;
    if (!startNetwork()) {
        // The platform could not form the request: the client hears nothing more.
        cancel();
        return false;
    }
    // Told here and not in startNetwork, which also runs for redirects and answered challenges;
    // that keeps it to one report for a request.
    if (m_settings->sentRequestObserver)
        m_settings->sentRequestObserver(m_request, m_method);
    return true;
}

bool CurlURLStreamProvider::startNetwork()
{
    // Every step of a load goes through here: the first request, the answer to a challenge and
    // each followed redirect. The previous handle and its header list go first, and the
    // per-response state is reset. The URL, method, body, redirect count and challenge state are
    // kept, so callers must set those they want changed before the call.
    stopNetwork();
    if (!player())
        return false;
    m_session = CurlSession::of(player(), true);
    CURL* easy = curl_easy_init();
    if (!easy || !m_session->multi)
        return false;
    m_easy = easy;
    m_responseStatus = 0;
    m_responseHeaders.clear();
    m_next = Next::Final;

    curl_easy_setopt(easy, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by transferDone instead, which applies the redirect limit and can ask
    // the client first.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    m_extraAuthorities = m_settings->extraAuthorityFile;
    if (!m_extraAuthorities.empty()) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &addExtraAuthorities);
        // libcurl keeps this pointer until the TLS context is made, which happens after this
        // method returned, so the path lives in a member and not in a local.
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &m_extraAuthorities);
    }
    // Keeps libcurl from using signals for time-outs, which would be unsuitable in a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlURLStreamProvider::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlURLStreamProvider::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);

    // The proxy the player's settings name; "" keeps libcurl from reading the environment itself.
    std::string proxyHost;
    int32_t proxyPort = 0;
    std::string host = urlPart(m_url, CURLUPART_HOST);
    bool secure = startsWithNoCase(m_url, "https:");
    const ProxyServer* proxies = m_settings->proxies;
    if (proxies && !host.empty() && proxies->getProxy(host.c_str(), secure, proxyHost, proxyPort)) {
        std::string proxy = "http://" + proxyHost + ":" + std::to_string(proxyPort);
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }

    if (m_request.manageCookies) {
        curl_easy_setopt(easy, CURLOPT_SHARE, m_session->share);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    }

    // A request without a time-out of its own takes the system's, so that a server that stops
    // answering ends the load with its error.
    int32_t apiVersion = player()->apiLevel();
    double seconds = requestTimeoutSeconds(apiVersion, m_request.idleTimeoutMs);
    // Written as a negation so that zero, a negative value and a NaN all take the fallback.
    if (!(seconds > 0))
        seconds = m_settings->idleTimeoutSeconds();
    m_idleTimeout = seconds;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(seconds * 1000)));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, kIdleBytesPerSecond);
    // libcurl takes whole seconds here and 0 would switch the check off, so the value is rounded
    // up: 0.5 s gives a connect limit of 500 ms but an idle limit of 1 s.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::ceil(seconds)));
    // libcurl writes the buffer when it has an error to describe, so it is emptied for failureText
    // to tell whether there is a text.
    m_errorText[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);

    // A challenge is answered with the login pair once it came, by its scheme: Basic at once; Digest
    // after the server's nonce and NTLM after the server's Type 2 message, which libcurl takes within
    // this transfer (NTLM's on the same connection).
    m_handshakeRoundPending = false;
    m_responsePosted = false;
    m_stoppedAfterResponse = false;
    if (m_answeredChallenge && m_request.authenticate && !m_request.user.empty()) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, m_challengeScheme);
        // Digest and NTLM expect one more 401 within this transfer, which responseEnded must hold
        // back from the client. Basic sends the login at once, so a 401 after it is the real
        // answer.
        m_handshakeRoundPending = m_challengeScheme == CURLAUTH_DIGEST || m_challengeScheme == CURLAUTH_NTLM;
        curl_easy_setopt(easy, CURLOPT_USERNAME, m_request.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, m_request.password.c_str());
    }

    bool cacheOff = false;
    curl_slist* list = nullptr;
    for (const auto& [name, value] : wireRequestHeaders(m_request, cacheOff)) {
        // "Name;" is libcurl's notation for a header sent with an empty value; "Name:" would
        // remove the header instead.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
    }
    // libcurl's own waiting for "100 Continue" is not the platform's.
    list = curl_slist_append(list, "Expect:");
    // libcurl does not copy the list, so it stays allocated until stopNetwork has cleaned up the
    // handle.
    m_headerList = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    const std::string& body = m_request.body;
    // HEAD needs libcurl's no-body mode: as a mere custom method name it would leave libcurl
    // waiting for the body that the length header announces. The size test keeps longer names that
    // start with "head" out.
    if (startsWithNoCase(m_method, "head") && m_method.size() == 4) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (m_method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        // Replaces just the method word on the wire. A PUT with a body is set up like a POST below
        // and then sent under its own name; a DELETE without one goes out with no body at all.
        if (m_method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m_method.c_str());
        if (m_sendBody && (!body.empty() || m_method == "POST")) {
            // The size must be set before the fields are copied, because libcurl copies that many
            // bytes. Without it the body would be taken as a C string and cut at its first zero
            // byte.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_sendBody ? body.size() : 0));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, m_sendBody ? body.data() : "");
            // The body's bytes written, for an upload's progress.
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlURLStreamProvider::onProgress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        }
    }

    if (curl_multi_add_handle(m_session->multi, easy) != CURLM_OK) {
        stopNetwork();
        return false;
    }
    // Registered after the multi handle accepted it; the failure path above has nothing to look
    // up.
    m_session->transfers[easy] = this;
    return true;
}

// The header's error buffer holds CURL_ERROR_SIZE bytes.
static_assert(CURL_ERROR_SIZE <= 256);

std::string CurlURLStreamProvider::failureText(int32_t code) const
{
    // The buffer's text names the particular cause, so it is preferred to the generic text for the
    // code.
    std::string detail = m_errorText[0] ? std::string(m_errorText) : curl_easy_strerror(static_cast<CURLcode>(code));
    switch (code) {
    case CURLE_SSL_CACERT_BADFILE:
        return "the trusted authorities cannot be read (" + detail + ")";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return "the server's certificate is refused (" + detail + ")";
    case CURLE_OPERATION_TIMEDOUT: {
        char seconds[32];
        // %g drops needless zeros: 60 is shown as "60" and 0.5 as "0.5".
        std::snprintf(seconds, sizeof seconds, "%g", m_idleTimeout);
        return std::string("the server sent nothing for the idle time-out of ") + seconds + " s (" + detail + ")";
    }
    default:
        return detail;
    }
}

// Can be called repeatedly and with nothing running. The easy handle leaves the multi handle
// before it is destroyed, as libcurl requires, and the header list is freed last because the
// handle refers to it. It must not be called from within a libcurl callback.
void CurlURLStreamProvider::stopNetwork()
{
    if (m_easy) {
        CURL* easy = static_cast<CURL*>(m_easy);
        if (m_session) {
            curl_multi_remove_handle(m_session->multi, easy);
            m_session->transfers.erase(easy);
        }
        curl_easy_cleanup(easy);
        m_easy = nullptr;
    }
    if (m_headerList) {
        curl_slist_free_all(static_cast<curl_slist*>(m_headerList));
        m_headerList = nullptr;
    }
}

void CurlURLStreamProvider::onCancel()
{
    LocalURLStreamProvider::onCancel();
    stopNetwork();
}

size_t CurlURLStreamProvider::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* provider = static_cast<CurlURLStreamProvider*>(self);
    // Once the client has its response, a new one means libcurl sent the request again to answer a
    // further challenge (a server may go on challenging for ever): the transfer ends here.
    if (provider->m_responsePosted && size * count >= 5 && strncasecmp(data, "http/", 5) == 0) {
        // Returning fewer bytes than were offered makes libcurl abort the transfer with a write
        // error; the flag tells transferDone that this abort was wanted.
        provider->m_stoppedAfterResponse = true;
        return 0;
    }
    provider->headerLine(data, size * count);
    return size * count;
}

// The progress callback is declared with int64_t while libcurl calls it with curl_off_t, and
// curl_easy_setopt takes its argument without checking the signature, so the sizes must agree.
static_assert(sizeof(curl_off_t) == sizeof(int64_t), "libcurl's offsets are 64-bit");

int CurlURLStreamProvider::onProgress(void* self, int64_t, int64_t, int64_t, int64_t sent)
{
    // libcurl calls this on the player's thread, within service().
    if (sent > 0)
        static_cast<CurlURLStreamProvider*>(self)->setBytesSent(static_cast<uint64_t>(sent));
    // Any other value would abort the transfer.
    return 0;
}

size_t CurlURLStreamProvider::onBody(char* data, size_t size, size_t count, void* self)
{
    // The full count is reported even for bytes that bodyBytes drops, so that the body of a
    // challenge or redirect runs to its end and transferDone is reached with success.
    static_cast<CurlURLStreamProvider*>(self)->bodyBytes(data, size * count);
    return size * count;
}

void CurlURLStreamProvider::headerLine(const char* line, size_t length)
{
    if (readResponseHeadLine(line, length, m_responseStatus, m_responseHeaders))
        responseEnded();
}

// Classifies a complete response head. The order matters: an expected handshake 401 is tested
// first, then a first challenge, then a redirect, and whatever remains goes to the client. Nothing
// is restarted here because this runs inside libcurl's header callback; m_next leaves that to
// transferDone.
void CurlURLStreamProvider::responseEnded()
{
    m_next = Next::Final;
    HttpHeaders headers(m_responseHeaders.c_str(), HttpHeaders::kLines);
    if (m_responseStatus == 401 && m_handshakeRoundPending) {
        m_handshakeRoundPending = false;
        m_next = Next::HandshakeRound;
        // Kept aside because libcurl may answer this 401 itself, in which case a new head replaces
        // it, or may stop here, in which case transferDone posts the held one.
        m_heldStatus = m_responseStatus;
        m_heldHeaders = m_responseHeaders;
        return;
    }
    // The login is tried for one challenge per load: once m_answeredChallenge is set, another 401
    // falls through and is posted as the response.
    if (m_responseStatus == 401 && !m_answeredChallenge && m_request.authenticate && !m_request.user.empty()) {
        std::string challenge;
        if (headers.getValue("WWW-Authenticate", challenge)) {
            m_challengeScheme = challengeScheme(challenge);
            if (m_challengeScheme) {
                m_next = Next::Challenge;
                return;
            }
        }
    }
    std::string location;
    if (m_request.followRedirects && isRedirectStatus(m_responseStatus) && headers.getValue("Location", location)) {
        std::string target = resolveRedirectLocation(m_url, location);
        // The check works on a copy, so m_method still names the method of the request that is
        // finishing.
        std::string method = m_method;
        // A redirect the method may not follow is the final response.
        if (!target.empty() && followRedirectMethod(method, m_responseStatus)) {
            m_next = Next::Redirect;
            m_redirectUrl = target;
            return;
        }
    }
    postResponse(m_responseStatus, m_responseHeaders);
}

void CurlURLStreamProvider::postResponse(int32_t status, const std::string& headers)
{
    m_responsePosted = true;
    auto* message = new Message(Message::Response);
    message->status = status;
    message->url = m_url;
    message->headers = headers;
    curl_off_t length = -1;
    // Reads the length from the easy handle, so this method must run before stopNetwork; without
    // an announced length libcurl reports -1.
    if (curl_easy_getinfo(static_cast<CURL*>(m_easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        message->length = length;
    postMessage(message);
}

void CurlURLStreamProvider::bodyBytes(const char* bytes, size_t length)
{
    // The body of a challenge, a handshake round or a redirect is not the stream's content and is
    // dropped.
    if (m_next != Next::Final || length == 0)
        return;
    auto* message = new Message(Message::Data);
    // The bytes are copied because libcurl reuses its buffer as soon as the callback returns.
    message->bytes.assign(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length);
    postMessage(message);
}

// Runs from service(), outside libcurl's callbacks, so it may destroy the finished handle and
// start the next one. Depending on m_next it repeats the request with the login, follows or
// refuses a redirect, or posts the end of the load.
void CurlURLStreamProvider::transferDone(int32_t code)
{
    // Stopped after the response the client has: the transfer ends as that response does.
    if (m_stoppedAfterResponse)
        code = CURLE_OK;
    if (code == CURLE_OK && m_next == Next::Challenge) {
        m_answeredChallenge = true;
        if (!startNetwork())
            postMessage(new Message(Message::Error));
        return;
    }
    if (code == CURLE_OK && m_next == Next::Redirect) {
        std::string target = m_redirectUrl;
        bool sameHost = urlPart(target, CURLUPART_HOST) == urlPart(m_url, CURLUPART_HOST);
        // A target that is not HTTP or HTTPS is refused before it is counted. The count grows
        // before the client is asked, so a redirect awaiting permission has already used up one of
        // the twenty.
        bool refused = !isNetworkUrl(target) || ++m_redirects > kMaxRedirects;
        if (!refused && !sameHost && hasCustomHeaders(m_request.headers) && !m_request.trustedCaller) {
            // The client decides whether the headers may go to the other host.
            stopNetwork();
            // Holds the target until continueAfterUrlCheck picks it up. m_responseStatus also
            // keeps the redirect's status meanwhile, since stopNetwork does not reset it.
            m_checkedRedirect = target;
            auto* message = new Message(Message::RedirectCheck);
            message->url = target;
            postMessage(message);
            return;
        }
        if (!refused) {
            // Must come before startNetwork, which sets m_responseStatus back to 0.
            followRedirectMethod(m_method, m_responseStatus);
            // What follows a redirect carries no body.
            m_sendBody = false;
            m_request.body.clear();
            m_url = target;
            if (startNetwork())
                return;
        }
        // Reached by a refused redirect and by one whose transfer could not be started; the client
        // hears the same error for both.
        auto* message = new Message(Message::Error);
        message->code = CURLE_TOO_MANY_REDIRECTS;
        postMessage(message);
        stopNetwork();
        return;
    }
    // libcurl did not answer the server's challenge of the answering transfer (it named another
    // scheme, or refused the first answer at once): it is the response.
    if (code == CURLE_OK && m_next == Next::HandshakeRound)
        postResponse(m_heldStatus, m_heldHeaders);
    auto* message = new Message(code == CURLE_OK ? Message::Finish : Message::Error);
    message->code = code;
    if (code != CURLE_OK)
        message->reason = failureText(code);
    // The handle is gone before the ending is posted, so hasTransfers no longer counts this load.
    stopNetwork();
    postMessage(message);
}

// Delivers one posted message to the client. A client callback may cancel the stream or detach the
// client, so client() is asked again after each call that is followed by another.
void CurlURLStreamProvider::handleMessage(const Message& message)
{
    URLStreamCallback* target = client();
    if (!target)
        return;
    bool wanted = m_request.wantsResponseStatus;
    auto okStatus = [this] { return status() == 0 || (status() >= 200 && status() <= 299); };
    switch (message.kind) {
    case Message::Response: {
        // The status is known before the length is reported: a 404 is never taken for a start.
        setStatus(message.status);
        // For a 404 the length is held back from a caller of version 9 or lower that did not ask
        // for the status; the headers and the final URL are still reported.
        if (message.status < 400 || wanted || m_request.callerVersion > 9) {
            int32_t length
                = message.length < 0 || message.length > 0x7fffffff ? -1 : static_cast<int32_t>(message.length);
            // Lengths beyond 2147483647 do not fit the callback's 32-bit argument and are reported
            // as -1, the same as unknown.
            target->expectedLength(length);
        }
        if (!(target = client()))
            return;
        HttpHeaders headers(message.headers.c_str(), HttpHeaders::kLines);
        setHeaders(headers);
        target->responseHeaders(headers, message.status);
        if (!(target = client()))
            return;
        setFinalUrl(message.url);
        if (!target->urlChanged(message.url.c_str()) && !isCancelled())
            cancel();
        return;
    }
    case Message::Data:
        if (okStatus() || wanted || m_request.callerVersion > 9)
            target->data(message.bytes.data(), static_cast<int32_t>(message.bytes.size()));
        return;
    case Message::Finish:
        // The caller's version has no say here, unlike for the data: a caller of version 10 that
        // did not ask for the status receives the body of a 404 and then failed().
        if (okStatus() || wanted)
            target->complete();
        else
            target->failed();
        return;
    case Message::Error:
        m_errorCode = message.code;
        // An Error message with neither code nor reason, as posted when the answer to a challenge
        // could not be started, leaves the failure reason unset.
        if (!message.reason.empty() || message.code != CURLE_OK)
            setFailureReason(
                message.reason.empty() ? curl_easy_strerror(static_cast<CURLcode>(message.code)) : message.reason);
        target->failed();
        return;
    case Message::RedirectCheck:
        // A client that declines ends the load with the redirect error. Otherwise nothing more
        // happens here, and the load goes on through continueAfterUrlCheck.
        if (!target->redirectNeedsPermission(message.url, customHeaderNames(m_request.headers))) {
            m_checkedRedirect.clear();
            m_errorCode = CURLE_TOO_MANY_REDIRECTS;
            if ((target = client()))
                target->failed();
        }
        return;
    }
}

void CurlURLStreamProvider::continueAfterUrlCheck(bool allowed)
{
    std::string target = std::move(m_checkedRedirect);
    // A moved-from string has no guaranteed content, so it is cleared explicitly; a second call
    // then finds no target and does nothing.
    m_checkedRedirect.clear();
    if (target.empty() || isCancelled())
        return;
    std::string method = m_method;
    // m_responseStatus is still the redirect's, as no transfer has started since.
    if (!allowed || !followRedirectMethod(method, m_responseStatus))
        return;
    m_method = method;
    m_sendBody = false;
    m_request.body.clear();
    m_url = target;
    if (!startNetwork()) {
        auto* message = new Message(Message::Error);
        message->code = CURLE_FAILED_INIT;
        postMessage(message);
    }
}

// Drives the player's transfers for one pass and must be called again and again for them to
// progress. The local shared_ptr keeps the session alive even if the player is released during the
// pass.
void CurlURLStreamProvider::service(ASyncPlayer* player, int32_t waitMs)
{
    std::shared_ptr<CurlSession> session = CurlSession::of(player, false);
    if (!session)
        return;
    // Waits for socket activity up to the limit, and not at all when nothing is running.
    if (waitMs > 0 && !session->transfers.empty())
        curl_multi_poll(session->multi, nullptr, 0, waitMs, nullptr);
    int running = 0;
    curl_multi_perform(session->multi, &running);
    int left = 0;
    while (CURLMsg* done = curl_multi_info_read(session->multi, &left)) {
        if (done->msg != CURLMSG_DONE)
            continue;
        auto found = session->transfers.find(done->easy_handle);
        // The result is passed by value because transferDone may remove the handle, after which
        // libcurl's message must not be read. A restarted load adds a new handle to the map, so
        // the next round looks its entry up afresh.
        if (found != session->transfers.end())
            found->second->transferDone(static_cast<int32_t>(done->data.result));
    }
}

bool CurlURLStreamProvider::hasTransfers(ASyncPlayer* player)
{
    std::shared_ptr<CurlSession> session = CurlSession::of(player, false);
    return session && !session->transfers.empty();
}

void CurlURLStreamProvider::releasePlayer(ASyncPlayer* player) { CurlSession::release(player); }

} // namespace tapestry
