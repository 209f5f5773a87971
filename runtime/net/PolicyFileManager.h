#pragma once

#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/net/PolicyFile.h"
#include "runtime/net/URLStream.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class PolicyFileManager;
class PolicyHost;

// A load permission that cross-domain policy files may grant (the player's LoadPermissionRequest):
// what it asks for, for whom, and how its answer is given. The manager answers it exactly once
// (finishPolicy, or the player's own decision through decideWithoutPolicy), stores 3 in a
// synchronous one that would have to wait, or lets go of it unanswered while the player closes.
class PolicyPermission {
public:
    virtual ~PolicyPermission() = default;
    // A query that may not wait: it gets a result word instead of a queue place.
    virtual bool isSynchronous() const = 0;
    // A synchronous check that would have to wait stores 3 here.
    virtual void setSyncResult(int32_t result) = 0;
    // No policy grants the request: the player's own rule decides, and finishes it.
    virtual void decideWithoutPolicy() = 0;
    // The answer of the policy files; finishes (and deletes) the request.
    virtual void finishPolicy(bool allowed) = 0;
    // Deletes the request without an answer (the player closes).
    virtual void releaseUnanswered() { delete this; }
    // The URL asked for and the URL of the requesting content.
    virtual std::string policyTargetUrl() const = 0;
    virtual std::string policyRequesterUrl() const = 0;
    // The requester runs in the local-with-network sandbox: only "*" grants let it in.
    virtual bool requesterIsLocalWithNetwork() const = 0;

    // Reading the data needs a grant; sending the named request headers needs a header grant.
    bool needsData = true;
    bool needsHeaders = false;
    std::vector<std::string> headerNames;
    // Asked for a net stream's load: the site's default policy file it makes is loaded by the net
    // stream's loader.
    bool fromNetStream = false;
    // Cleared by the first check.
    bool firstCheck = true;
    // No success messages.
    bool quiet = false;
    // Socket requests ("xmlsocket://host:port" or "tlssocket://host:port" targets): the target's
    // address, kind none until known, and where it came from (0 none, 1 the caller, 2 the site's known
    // policy server, 3 the policy connection); only a policy fetched over "tlssocket://" may allow a
    // request that needs TLS.
    IpAddress address;
    int32_t addressSource = 0;
    bool tlsRequired = false;
    // The two URLs a denial is reported with (to an attached debugger; the target's also in message
    // 79): the target's and the requester's own unless the maker names others.
    void setReportUrls(std::string requesterUrl, std::string targetUrl)
    {
        m_reportRequesterUrl = std::move(requesterUrl);
        m_reportTargetUrl = std::move(targetUrl);
        m_reportUrlsSet = true;
    }
    std::string reportedTargetUrl() const { return m_reportUrlsSet ? m_reportTargetUrl : policyTargetUrl(); }
    std::string reportedRequesterUrl() const { return m_reportUrlsSet ? m_reportRequesterUrl : policyRequesterUrl(); }

protected:
    // A denial goes to the player that checked the request (its debugger hears of it), unless the
    // player is closing.
    void reportDenial() const;

private:
    friend class PolicyFileManager;
    PolicyHost* m_reporter = nullptr;
    std::string m_reportRequesterUrl;
    std::string m_reportTargetUrl;
    bool m_reportUrlsSet = false;
};

// Socket policy addresses: known (kind not none), and equal (two unknown ones are equal).
inline bool isKnownAddress(const IpAddress& address) { return address.kind != IpAddress::kNone; }
bool samePolicyAddress(const IpAddress& a, const IpAddress& b);

// A socket policy location a script declared: "xmlsocket://" or "tlssocket://", host, ':' and port.
struct SocketPolicyRequest {
    std::string location;
    std::string host;
    int32_t port = 0;
};

// What the manager needs of its player: the millisecond clock, whether it closes, where the policy
// messages go, the player's comparison of two URLs' sites, and the player that loads policy files.
class PolicyHost : public PolicyLog {
public:
    virtual int32_t policyClockMs() = 0;
    virtual bool policyPlayerClosing() = 0;
    virtual bool policySameOrigin(const std::string& url, const std::string& otherUrl) = 0;
    virtual ASyncPlayer* policyLoader() = 0;
    // A request was denied: the player reports the two URLs to its debugger when one is attached.
    virtual void policyDenied(const std::string& /*targetUrl*/, const std::string& /*requesterUrl*/) { }
};

// The player's policy-file manager: keeps the site's policy files (newest first), loads them as
// requests need them, and decides the permissions with them. A file is loaded in the service tick
// after it was made (through the player's URL streams); requests that need a file that is loading
// wait on it in arrival order and are checked again when it ends. Without a host (no player to load
// with) no policy file loads: every request goes to the player's own rule, a synchronous one answers 3.
class PolicyFileManager {
public:
    static constexpr int32_t kWouldWait = 3;
    // A failed file is tried again this long after its failure.
    static constexpr int32_t kRetryAfterMs = 10000;
    // A socket policy server that has not answered this long after the fetch began fails.
    static constexpr int32_t kSocketTimeoutMs = 3000;
    // Socket policy fetches that run at once.
    static constexpr int32_t kMaxSocketFetches = 2;

    PolicyFileManager() = default;
    virtual ~PolicyFileManager();
    PolicyFileManager(const PolicyFileManager&) = delete;
    PolicyFileManager& operator=(const PolicyFileManager&) = delete;

    void attach(PolicyHost* host) { m_host = host; }
    PolicyHost* host() const { return m_host; }

    // Answers now, stores 3 in a synchronous request that would wait, or queues the request on the
    // policy file it waits for.
    void checkRequest(PolicyPermission& request);
    // A location a script declared: for "xmlsocket://" and "tlssocket://" locations a socket location,
    // unless one for the host (any port) exists; otherwise a declared file, unless a file has that URL.
    void loadPolicyFile(const char* url);
    // The port a socket master policy (port 843) is fetched from: 843 unless a setting names another
    // (tests use unprivileged ports).
    void setSocketMasterPort(int32_t port) { m_socketMasterPort = port; }
    int32_t socketMasterPort() const { return m_socketMasterPort; }
    // The frame tick: starts the loads of new files.
    void service();
    // A policy-file load ended: the requested and the final URL, the body and the response headers
    // (null when none were available).
    void onPolicyFileLoaded(const std::string& requestedUrl, const std::string& finalUrl, bool success,
        const std::string& body, const HttpHeaders* headers);
    // The same, as the older model's policy-file receiver hands it over.
    virtual void takePolicyFile(
        const char* finalUrl, const char* requestedUrl, bool success, const char* text, const HttpHeaders& headers);
    // Lets go of every file (newest first) and the requests waiting on them, unanswered, then of the
    // declared socket locations (newest first) (the player closes).
    void clear();
    // The socket policy exchange reports here: the connection reached the server at address; the
    // fetch ended with the reply text (success) or without it.
    void onSocketConnected(PolicyFile* file, const IpAddress& address);
    void onSocketPolicyDone(PolicyFile* file, bool success, const std::string& text);

    // The files, newest first.
    const std::list<std::unique_ptr<PolicyFile>>& files() const { return m_files; }
    PolicyFile* findFile(const std::string& url) const;
    // The declared socket locations, newest first, and the socket fetches running.
    const std::list<SocketPolicyRequest>& socketLocations() const { return m_socketLocations; }
    int32_t activeSocketFetches() const { return m_activeSocketFetches; }

private:
    friend class PolicyFetch;
    PolicyOrigin* originFor(const std::string& url);
    PolicyFile* addFile(const std::string& url, bool declared);
    void destroyFile(PolicyFile* file);
    void runQueuedRequests(PolicyFile* file);
    void finishUrlPolicy(PolicyFile* file);
    void startFetch(PolicyFile* file);
    void startSocketFetch(PolicyFile* file);
    // The socket steps of checkRequest: false when the request was answered or queued.
    bool prepareSocketRequest(
        PolicyPermission& request, bool first, PolicyOrigin* origin, const std::string& host, int32_t port, bool tls);
    PolicyFile* addSocketFile(const std::string& location, bool declared, const IpAddress& address);
    PolicyOrigin* socketOriginFor(const std::string& host);
    bool isAlive(const PolicyFile* file) const;
    void log(int32_t level, int32_t id, const std::vector<std::string>& arguments);
    bool closing() const;
    int32_t now() const;

    PolicyHost* m_host = nullptr;
    std::list<std::unique_ptr<PolicyFile>> m_files;
    std::map<std::string, std::unique_ptr<PolicyOrigin>> m_origins;
    // Loads that ended, deleted at the next service tick (their transfer may still be reporting).
    std::vector<std::unique_ptr<PolicyFetch>> m_retired;
    bool m_noHeadersWarned = false;
    std::list<SocketPolicyRequest> m_socketLocations;
    int32_t m_activeSocketFetches = 0;
    int32_t m_socketMasterPort = 843;
};

// The reply of a socket policy server as it arrives: bounded to about 20 KB (the buffer grows in steps
// of about 1,000 bytes), complete at its first NUL, and refused when the first chunk that decides
// shows a first element that is not a policy root.
class SocketPolicyReply {
public:
    enum Step : int32_t { kMore = 0, kComplete = 1, kTooBig = 2, kNotPolicy = 3 };
    // A reply that would need this much buffer is too big.
    static constexpr size_t kMaxBytes = 20481;

    Step append(const uint8_t* data, size_t length);
    // The text up to the first NUL.
    std::string text() const { return m_bytes.substr(0, m_bytes.find('\0')); }
    bool empty() const { return m_bytes.empty(); }

private:
    std::string m_bytes;
    size_t m_capacity = 0;
    bool m_startTested = false;
};

// The exchange with a socket policy server for one socket file (a threaded socket, TLS for
// "tlssocket://" files): sends "<policy-file-request/>" and its NUL, and reads the reply up to its NUL
// or the close, at most about 20 KB, refusing a reply whose first element is not a policy root as soon
// as that element arrives. Owned by the message registry; the file and the manager let go of it with
// detach.
class SocketPolicyConnection {
public:
    virtual ~SocketPolicyConnection() = default;
    // Nothing more is reported; the socket closes.
    virtual void detach() = 0;
    // The fetch ends as a failure (the time-out path).
    virtual void fail() = 0;
};

// The entry point of a socket connection's policy check: the request for "xmlsocket://host:port" (or
// "tlssocket://host:port" with tls), made with new and put to PolicyFileManager::checkRequest, calls
// answer exactly once with the verdict (true: the socket may connect) and deletes itself. Without a
// policy that decides, noPolicy (the player's own rule) decides when set, else the check is denied.
class SocketPolicyCheck final : public PolicyPermission {
public:
    SocketPolicyCheck(const std::string& host, int32_t port, bool tls, std::string requesterUrl,
        std::function<void(bool allowed)> answer);

    bool isSynchronous() const override { return false; }
    void setSyncResult(int32_t) override { }
    void decideWithoutPolicy() override;
    void finishPolicy(bool allowed) override;
    std::string policyTargetUrl() const override { return m_target; }
    std::string policyRequesterUrl() const override { return m_requester; }
    bool requesterIsLocalWithNetwork() const override { return localWithNetwork; }

    bool localWithNetwork = false;
    std::function<bool()> noPolicy;

private:
    std::string m_target;
    std::string m_requester;
    std::function<void(bool)> m_answer;
};

// The load of one policy file through a URL stream of the manager's player: a plain GET that follows
// redirects, whose body, final URL and response headers go to the manager when it ends.
class PolicyFetch final : public URLStreamCallback, public URLStreamClient {
public:
    PolicyFetch(PolicyFileManager* manager, PolicyFile* file);
    ~PolicyFetch() override;
    PolicyFetch(const PolicyFetch&) = delete;
    PolicyFetch& operator=(const PolicyFetch&) = delete;

    // Queues the transfer; false when none can be made.
    bool start(ASyncPlayer* player);
    // Cancels the transfer; nothing more is reported.
    void stop();
    // The transfer was ended by someone else (the player's streams were closed).
    bool wasCancelled() const { return m_cancelledFromOutside; }
    PolicyFile* file() const { return m_file; }

    bool opened() override { return true; }
    void responseHeaders(const HttpHeaders& headers, int32_t status) override;
    void expectedLength(int32_t) override { }
    bool urlChanged(const char* url) override;
    void data(const uint8_t* bytes, int32_t length) override;
    void complete() override { end(true); }
    void failed() override { end(false); }
    // A transfer that cannot open is a failed load.
    bool startQueued(URLStreamTransfer& transfer, const URLStreamRequest& request) override;

    ScriptPlayer* movie() override { return nullptr; }
    bool isComplete() override { return m_transfer == nullptr; }
    void cancel() override;

    // A policy file larger than this fails.
    static constexpr size_t kMaxBytes = 4 * 1024 * 1024;

private:
    void end(bool success);

    PolicyFileManager* m_manager;
    PolicyFile* m_file;
    URLStreamTransfer* m_transfer = nullptr;
    std::string m_body;
    std::string m_finalUrl;
    HttpHeaders m_headers;
    bool m_haveHeaders = false;
    int32_t m_status = 0;
    bool m_cancelledFromOutside = false;
};

} // namespace tapestry
