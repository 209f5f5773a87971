// The socket half of the policy-file manager: socket policy requests, the exchange with policy
// servers, and the answers of socket policy files.

#include "runtime/foundation/platform/SocketAddress.h"
#include "runtime/foundation/platform/ThreadedSocket.h"
#include "runtime/foundation/platform/TlsSocket.h"
#include "runtime/net/PolicyFileManager.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

namespace tapestry {

namespace {

// Sent with sizeof, so the terminating zero goes out too: 22 characters and the zero make 23
// bytes.
constexpr char kPolicyRequest[] = "<policy-file-request/>";

// The address bytes are copied as they stand, in network order, while the port is converted by
// htons. A kind other than IPv4 or IPv6 gives a default SocketAddress; startSocketFetch calls this
// only for a known address.
SocketAddress socketAddressOf(const IpAddress& address, int32_t port)
{
    SocketAddress out;
    if (address.kind == IpAddress::kIPv4) {
        sockaddr_in raw {};
        raw.sin_family = AF_INET;
        raw.sin_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&raw.sin_addr, address.bytes, 4);
        out.setBytes(&raw, sizeof(raw));
    } else if (address.kind == IpAddress::kIPv6) {
        sockaddr_in6 raw {};
        raw.sin6_family = AF_INET6;
        raw.sin6_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&raw.sin6_addr, address.bytes, 16);
        out.setBytes(&raw, sizeof(raw));
    }
    return out;
}

// One exchange over a plain or a TLS socket.
template <typename Socket> class PolicyConnection final : public Socket, public SocketPolicyConnection {
public:
    PolicyConnection(PolicyFileManager* manager, PolicyFile* file, ASyncPlayer* player)
        : Socket(player)
        , m_manager(manager)
        , m_file(file)
    {
    }

    ~PolicyConnection() override
    {
        // Destroyed while it still works for a file: the fetch failed.
        if (m_file && !m_finished)
            end(false);
    }

    // Cuts the exchange loose without a report: with both pointers null and m_finished set, later
    // socket events and the destructor report nothing. file->connection is left as it is, so
    // clearing it is up to the caller.
    void detach() override
    {
        m_file = nullptr;
        m_manager = nullptr;
        m_finished = true;
        shut();
    }

    void fail() override { end(false); }

    void onConnect(bool failed) override
    {
        if (m_finished || !m_file)
            return;
        if (failed)
            return end(false);
        IpAddress address;
        const SocketAddress& reached = Socket::address();
        if (reached.isValid())
            address.fromSocketAddress(static_cast<const sockaddr*>(reached.bytes()));
        m_manager->onSocketConnected(m_file, address);
        // Checked again after the call into the manager, so that no request is written for an
        // exchange that was ended during it.
        if (m_finished || !m_file)
            return;
        Socket::writeBytes(kPolicyRequest, sizeof(kPolicyRequest));
        Socket::flush();
    }

    void onDataReceived(int32_t kind, const unsigned char* data, int32_t length) override
    {
        if (m_finished || !m_file)
            return;
        if (kind != 0 || length < 0)
            return end(false);
        // fetchResult is set before end, because end reports to the manager at once and
        // onSocketPolicyDone reads it there: 1 for a reply that is too big, 2 for one that is no
        // policy file.
        switch (m_reply.append(data, static_cast<size_t>(length))) {
        case SocketPolicyReply::kTooBig:
            m_file->fetchResult = 1;
            return end(false);
        case SocketPolicyReply::kNotPolicy:
            m_file->fetchResult = 2;
            return end(false);
        case SocketPolicyReply::kComplete:
            return closeStep();
        default:
            return;
        }
    }

    void onClose() override
    {
        if (m_finished || !m_file)
            return;
        closeStep();
    }

private:
    // A server may end its reply by closing the connection instead of sending a zero byte, so
    // whatever has arrived by then counts as the whole reply. If nothing arrived, the fetch
    // failed.
    void closeStep()
    {
        if (m_reply.empty())
            return end(false);
        end(true);
    }

    // Reports the result once. m_finished is set and the members are cleared before the manager is
    // called, so a nested fail, detach or close event cannot report a second time; the rest works
    // on local copies.
    void end(bool success)
    {
        if (m_finished)
            return;
        m_finished = true;
        PolicyFile* file = m_file;
        PolicyFileManager* manager = m_manager;
        m_file = nullptr;
        m_manager = nullptr;
        // Cleared only while it still names this connection, so that a late end cannot drop
        // another connection the file has been given.
        if (file && file->connection == this)
            file->connection = nullptr;
        std::string text = m_reply.text();
        if (manager && file)
            manager->onSocketPolicyDone(file, success, text);
        shut();
    }

    // Closes the socket and ends the target for good, so that the registry deletes it.
    void shut()
    {
        Socket::close();
        Socket::setState(NetworkSocket::Closed, true);
    }

    PolicyFileManager* m_manager;
    PolicyFile* m_file;
    SocketPolicyReply m_reply;
    bool m_finished = false;
};

} // namespace

// Two unknown addresses (kNone) count as the same. Otherwise the kinds must match, and just the
// bytes that kind uses are compared: 4 for IPv4, 16 for IPv6.
bool samePolicyAddress(const IpAddress& a, const IpAddress& b)
{
    if (a.kind != b.kind)
        return false;
    return a.kind == IpAddress::kNone || std::memcmp(a.bytes, b.bytes, a.kind == IpAddress::kIPv4 ? 4 : 16) == 0;
}

SocketPolicyReply::Step SocketPolicyReply::append(const uint8_t* data, size_t length)
{
    const size_t needed = m_bytes.size() + length;
    if (needed > m_capacity) {
        // The limit is tested only when the buffer has to grow, and against the capacity instead
        // of the bytes held, so a reply can be refused somewhat before kMaxBytes bytes have
        // arrived.
        if (length + m_capacity >= kMaxBytes)
            return kTooBig;
        // The capacity grows by whole thousands and ends at least two bytes above the need: with
        // 1000 held and 1100 needed it becomes 1100 + 1001 - 101 = 2000, and with 1999 needed 1999
        // + 1001 - 0 = 3000.
        m_capacity = needed + 1001 - ((needed - m_capacity + 1) % 1000);
        m_bytes.reserve(m_capacity);
    }
    m_bytes.append(reinterpret_cast<const char*>(data), length);
    // A zero byte completes the reply before its start is tested, so a short reply that arrives
    // whole is left for PolicyFile::parse to judge.
    if (std::memchr(data, 0, length))
        return kComplete;
    if (!m_startTested) {
        if (!looksLikePolicyFile(m_bytes))
            return kNotPolicy;
        m_startTested = true;
    }
    return kMore;
}

// ---- the check a socket puts ----

SocketPolicyCheck::SocketPolicyCheck(
    const std::string& host, int32_t port, bool tls, std::string requesterUrl, std::function<void(bool allowed)> answer)
    : m_target(std::string(tls ? "tlssocket://" : "xmlsocket://") + host + ":" + std::to_string(port))
    , m_requester(std::move(requesterUrl))
    , m_answer(std::move(answer))
{
    needsData = false;
}

void SocketPolicyCheck::decideWithoutPolicy() { finishPolicy(noPolicy ? noPolicy() : false); }

void PolicyPermission::reportDenial() const
{
    // Without a reporter, or while its player is closing, the denial stays silent.
    if (m_reporter && !m_reporter->policyPlayerClosing())
        m_reporter->policyDenied(reportedTargetUrl(), reportedRequesterUrl());
}

// Ends the check for good: the object deletes itself, so it must have been made with new and
// nobody may touch it afterwards. The denial is reported first because it reads the object; the
// answer is moved out because the member dies with it, and called last.
void SocketPolicyCheck::finishPolicy(bool allowed)
{
    if (!allowed)
        reportDenial();
    std::function<void(bool)> answer = std::move(m_answer);
    delete this;
    if (answer)
        answer(allowed);
}

// ---- the manager's socket half ----

bool PolicyFileManager::isAlive(const PolicyFile* file) const
{
    // Compares pointers and never reads through file, so it can be asked about a file that has
    // already been destroyed.
    return std::any_of(m_files.begin(), m_files.end(), [file](const auto& owned) { return owned.get() == file; });
}

// The scheme is fixed, so the plain and TLS locations of a host share one origin and with it one
// socketServer and one socketPolicy.
PolicyOrigin* PolicyFileManager::socketOriginFor(const std::string& host) { return originFor("xmlsocket://" + host); }

PolicyFile* PolicyFileManager::addSocketFile(const std::string& location, bool declared, const IpAddress& address)
{
    std::string host;
    int32_t port = 0;
    if (!parseXmlSocketUrl(location, host, port) && !parseTlsSocketUrl(location, host, port))
        return nullptr;
    PolicyOrigin* origin = socketOriginFor(host);
    if (!origin || closing())
        return nullptr;
    // The newest file goes to the front, so searches through m_files meet it first. The list owns
    // it; the returned pointer lasts only until the file is removed.
    m_files.push_front(std::make_unique<PolicyFile>(origin, location, declared, m_host));
    PolicyFile* file = m_files.front().get();
    file->serverAddress = address;
    // Decides whether startSocketFetch records the start time: it does for undeclared files only.
    file->timeoutArmed = !declared;
    return file;
}

// True lets the caller go on with the files now listed. False means the request is queued on the
// pending master or already finished; a finished SocketPolicyCheck has deleted itself, so the
// caller must not use the request then.
bool PolicyFileManager::prepareSocketRequest(
    PolicyPermission& request, bool first, PolicyOrigin* origin, const std::string& host, int32_t port, bool tls)
{
    (void)tls;
    // The server last reached for this origin stands in only when the request has no address of
    // its own. Source 2 marks such an address, as 3 marks one filled in by onSocketConnected.
    if (!isKnownAddress(request.address) && request.addressSource == 0 && isKnownAddress(origin->socketServer)) {
        request.address = origin->socketServer;
        request.addressSource = 2;
    }
    // A caller that knows the address has the host's failed files without one fetched again.
    if (first && request.addressSource == 1) {
        // Collected first and destroyed afterwards, so that m_files does not change while it is
        // walked. This comes before the search for the master, so a failed master without an
        // address is dropped here and added anew below.
        std::vector<PolicyFile*> stale;
        for (const auto& owned : m_files) {
            PolicyFile* file = owned.get();
            if (file->isSocket() && file->state == PolicyFile::kFailed && !isKnownAddress(file->serverAddress)
                && strcasecmp(file->host().c_str(), host.c_str()) == 0)
                stale.push_back(file);
        }
        for (PolicyFile* file : stale)
            destroyFile(file);
    }

    // The host's master policy (port 843) is asked first.
    PolicyFile* master = nullptr;
    // A master whose server address is still unknown serves any request for the host; one with a
    // known address serves only requests for that address.
    for (const auto& owned : m_files) {
        PolicyFile* file = owned.get();
        if (file->isSocket() && file->isMaster() && file->state != PolicyFile::kDuplicate
            && strcasecmp(file->host().c_str(), host.c_str()) == 0
            && (!isKnownAddress(file->serverAddress) || samePolicyAddress(file->serverAddress, request.address))) {
            master = file;
            break;
        }
    }
    const std::string target = "xmlsocket://" + host + ":" + std::to_string(port);
    if (!master) {
        // A port 843 location named by the scripts makes the new master a declared file, which
        // affects its timeout and how its failures are logged.
        bool declared = std::any_of(m_socketLocations.begin(), m_socketLocations.end(),
            [&](const SocketPolicyRequest& location) { return location.host == host && location.port == 843; });
        master = addSocketFile(policyLocationFor(tls ? "tlssocket://" + host + ":" + std::to_string(port) : target, 1),
            declared, request.address);
        if (!master) {
            request.finishPolicy(false);
            return false;
        }
    }
    if (master->isPending()) {
        master->waiting.push_back(&request);
        return false;
    }

    // The locations the host's scripts declared.
    for (const SocketPolicyRequest& location : m_socketLocations) {
        // Reached only when the master is no longer pending, because its reply can set the meta
        // policy tested below.
        if (location.host != host)
            continue;
        bool exists = std::any_of(m_files.begin(), m_files.end(), [&](const auto& owned) {
            return owned->isSocket() && owned->host() == location.host && owned->port() == location.port
                && samePolicyAddress(owned->serverAddress, request.address);
        });
        if (exists)
            continue;
        PolicyFile* file = addSocketFile(location.location, true, request.address);
        // The refused location still stays in the list as a rejected file, so that the next pass
        // finds it there and neither adds nor logs it again.
        if (file && origin->socketPolicy.value != kMetaPolicyAll) {
            file->state = PolicyFile::kRejected;
            log(3, 82, { location.location, metaPolicyName(origin->socketPolicy.value) });
        }
    }
    return true;
}

void PolicyFileManager::startSocketFetch(PolicyFile* file)
{
    ASyncPlayer* player = m_host ? m_host->policyLoader() : nullptr;
    // Without a player no connection can be made: the file fails on the spot and its waiting
    // requests are run instead of being left hanging.
    if (!player) {
        file->state = PolicyFile::kFailed;
        file->failureTime = now();
        runQueuedRequests(file);
        return;
    }
    ThreadedSocket* socket;
    SocketPolicyConnection* connection;
    if (file->isTls()) {
        auto* tls = new PolicyConnection<TlsSocket>(this, file, player);
        socket = tls;
        connection = tls;
    } else {
        auto* plain = new PolicyConnection<ThreadedSocket>(this, file, player);
        socket = plain;
        connection = plain;
    }
    // The connection and the count are set before the connect, because a start that is refused
    // goes through fail and end, which clear file->connection and lower the count in
    // onSocketPolicyDone.
    file->connection = connection;
    ++m_activeSocketFetches;
    if (file->timeoutArmed)
        file->fetchStartMs = now();
    // The file keeps 843 as its port, which the lookups compare; only the connect uses
    // m_socketMasterPort in its place.
    const int32_t port = file->port() == 843 ? m_socketMasterPort : file->port();
    bool started = isKnownAddress(file->serverAddress)
        ? socket->connectToAddress(socketAddressOf(file->serverAddress, port), file->host().c_str(), port)
        : socket->connectToHost(file->host().c_str(), port);
    if (!started)
        connection->fail();
}

void PolicyFileManager::onSocketConnected(PolicyFile* file, const IpAddress& address)
{
    // isAlive comes first because the other tests read through file. A file that already has an
    // address keeps it, and is not tested for duplicates here.
    if (!isAlive(file) || !file->isSocket() || file->state != PolicyFile::kFetching
        || isKnownAddress(file->serverAddress))
        return;
    file->serverAddress = address;
    for (PolicyPermission* request : file->waiting) {
        request->address = address;
        request->addressSource = 3;
    }
    PolicyOrigin* origin = file->origin();
    // The meta policy was learned from the former server, so it is forgotten when the host turns
    // out to be at another address.
    if (origin && !samePolicyAddress(origin->socketServer, address)) {
        origin->socketServer = address;
        origin->socketPolicy = {};
    }
    // Now that the address is known, another file may already stand for the same host, port and
    // server. This one then becomes a duplicate: onSocketPolicyDone ignores its reply and only
    // runs its waiting requests.
    for (const auto& owned : m_files) {
        PolicyFile* other = owned.get();
        if (other != file && other->isSocket() && other->host() == file->host() && other->port() == file->port()
            && samePolicyAddress(other->serverAddress, address)) {
            file->state = PolicyFile::kDuplicate;
            break;
        }
    }
}

void PolicyFileManager::onSocketPolicyDone(PolicyFile* file, bool success, const std::string& text)
{
    if (closing() || !isAlive(file))
        return;
    if (m_activeSocketFetches > 0)
        --m_activeSocketFetches;
    const std::string& location = file->requestedUrl();
    PolicyOrigin* origin = file->origin();
    if (file->state == PolicyFile::kDuplicate) {
        runQueuedRequests(file);
        return;
    }
    if (success) {
        const bool valid = file->parse(text);
        // Filled in after the parse and only when unset, so a policy that is set by then is kept.
        if (origin && !origin->socketPolicy.isSet())
            origin->socketPolicy = { kMetaPolicyAll, kMetaSourceDefault };
        // A master policy of none rejects even a file that parsed well; message 84 is logged only
        // when the file held access grants, which now count for nothing.
        if (file->isMaster() && origin && origin->socketPolicy.value == kMetaPolicyNone) {
            file->state = PolicyFile::kRejected;
            if (!file->grantList(PolicyFile::kAccessGrants).empty())
                log(3, 84, { location });
        } else if (valid) {
            file->state = PolicyFile::kValid;
            log(0, 60, { location });
        } else {
            file->state = PolicyFile::kRejected;
            log(file->declared ? 3 : 2, 56, { location });
        }
        // The server asks to be asked over TLS.
        if (file->tlsRequired) {
            // The new file has the same host, port and address and differs in its scheme, so
            // startSocketFetch will use a TlsSocket for it.
            std::string tlsLocation = "tlssocket://" + file->host() + ":" + std::to_string(file->port());
            if (PolicyFile* tls = addSocketFile(tlsLocation, file->declared, file->serverAddress))
                tls->serverAddressTrusted = file->serverAddressTrusted;
        }
    } else if (file->timedOut) {
        // kFailed, with its time, is for fetches that brought no answer; answers that came and
        // were refused are kRejected. The difference matters in prepareSocketRequest, which drops
        // only failed files so that they are fetched again.
        file->state = PolicyFile::kFailed;
        file->failureTime = now();
    } else if (file->fetchResult == 2) {
        log(file->declared ? 3 : 2, 56, { location });
        file->state = PolicyFile::kRejected;
    } else if (file->fetchResult == 1) {
        log(3, 83, { location });
        file->state = PolicyFile::kRejected;
    } else {
        file->state = PolicyFile::kFailed;
        file->failureTime = now();
        if (file->declared)
            log(3, 55, { location });
    }
    // A fetch that failed leaves the default as well, so a host whose master cannot be reached
    // still has its declared locations accepted by prepareSocketRequest.
    if (origin && !origin->socketPolicy.isSet())
        origin->socketPolicy = { kMetaPolicyAll, kMetaSourceDefault };
    if (file->state == PolicyFile::kValid)
        file->state = PolicyFile::kValidSocket;
    else
        runQueuedRequests(file);
}

} // namespace tapestry
