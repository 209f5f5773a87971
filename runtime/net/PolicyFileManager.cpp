/*
 * Decides whether one site's content may reach a target, by collecting cross-domain policy files
 * and asking their grants. checkRequest() answers at once when the files held allow it, else it
 * parks the request on a file, adding one if need be. service(), run once per tick, starts the
 * loads. A PolicyFetch gathers the response and its end() hands it to onPolicyFileLoaded(), which
 * settles the file's state. finishUrlPolicy() then sends the parked requests through
 * checkRequest() again. Because these callbacks can add or remove files, queues are moved out
 * before they are walked and file pointers are checked with isAlive() before reuse.
 */
#include "runtime/net/PolicyFileManager.h"

#include "runtime/net/HttpHeaders.h"
#include "runtime/net/UrlHost.h"
#include "runtime/net/UrlResolution.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace tapestry {

namespace {

bool sameUrl(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// A URL as files are kept and compared: default ports dropped, numeric hosts canonical.
std::string normalisedUrl(const std::string& url)
{
    // The steps run in this order so that two spellings of one location, such as with and without
    // the default port, end as the same string for sameUrl().
    std::string out;
    stripDefaultPort(url.c_str(), out);
    normalizeUrlHost(out);
    return out;
}

// The host of a URL as grants name requesters: canonical when numeric, lower case otherwise; an
// "xmlsocket://" URL counts as the "http://" URL of its host.
std::string requesterDomainOf(const std::string& url)
{
    std::string key = policyOriginKey(url);
    if (key.empty())
        return {};
    size_t start = key.find("://") + 3;
    size_t end = key[start] == '[' ? key.find(']', start) + 1 : key.find(':', start);
    return key.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The player clock's difference, taken modulo 2^31 with the low bits cleared.
int32_t elapsed(int32_t now, int32_t then, int32_t lowBits)
{
    // Unsigned arithmetic keeps the result right when the clock wraps: from 0x7ffffff8 to
    // 0x80000008 is 16 ms. Clearing low bits rounds down, so with lowBits 3 a difference of 3007
    // counts as 3000, and with 4 results are multiples of 16.
    uint32_t difference = (static_cast<uint32_t>(now) - static_cast<uint32_t>(then)) & 0x7fffffffu;
    return static_cast<int32_t>(difference & ~((1u << lowBits) - 1));
}

} // namespace

// ---- the load of a file ----

PolicyFetch::PolicyFetch(PolicyFileManager* manager, PolicyFile* file)
    : m_manager(manager)
    , m_file(file)
{
}

PolicyFetch::~PolicyFetch() { stop(); }

// Returns false when there is no player, no transfer can be made or the open is not queued.
// Nothing is reported to the manager in these cases; startFetch() handles the failure itself.
bool PolicyFetch::start(ASyncPlayer* player)
{
    if (!player)
        return false;
    m_transfer = createURLStreamTransfer(player, this);
    if (!m_transfer)
        return false;
    m_transfer->setStreamClient(this);
    URLStreamRequest request;
    request.url = m_file->requestedUrl();
    // Until urlChanged() reports another address the load counts as ending where it was asked for.
    m_finalUrl = request.url;
    if (m_transfer->queueOpen(request))
        return true;
    stop();
    return false;
}

// The queued open has its turn. start() has long returned by then, so a failure here has to go to
// the manager through end().
bool PolicyFetch::startQueued(URLStreamTransfer& transfer, const URLStreamRequest& request)
{
    if (transfer.open(request))
        return true;
    end(false);
    return false;
}

void PolicyFetch::stop()
{
    // m_transfer is cleared before the transfer is touched: a callback made while it is being
    // cancelled then finds none, and data() and end() return at once. This also makes a second
    // stop() harmless.
    URLStreamTransfer* transfer = m_transfer;
    m_transfer = nullptr;
    if (!transfer)
        return;
    transfer->setStreamClient(nullptr);
    if (!transfer->isCancelled())
        transfer->cancel();
}

void PolicyFetch::cancel()
{
    if (!m_transfer)
        return;
    // Unlike end(), this tells the manager nothing. The file stays in kFetching until service()
    // finds the cancelled load and reports it as failed.
    m_cancelledFromOutside = true;
    stop();
}

void PolicyFetch::responseHeaders(const HttpHeaders& headers, int32_t status)
{
    m_status = status;
    m_headers = headers;
    m_haveHeaders = headers.hasHeaders();
}

bool PolicyFetch::urlChanged(const char* url)
{
    if (url)
        m_finalUrl = url;
    // False once the load was stopped.
    return m_transfer != nullptr;
}

void PolicyFetch::data(const uint8_t* bytes, int32_t length)
{
    if (!m_transfer || length <= 0)
        return;
    // The limit is checked before appending, so a body of exactly kMaxBytes is still taken and one
    // byte more fails the whole load; a truncated document is not parsed.
    if (m_body.size() + static_cast<size_t>(length) > kMaxBytes) {
        end(false);
        return;
    }
    m_body.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

// Reports the load's result once: stop() clears m_transfer, so a later call returns at the top.
void PolicyFetch::end(bool success)
{
    if (!m_transfer)
        return;
    stop();
    PolicyFile* file = m_file;
    PolicyFileManager* manager = m_manager;
    // The manager lets go of this load; it is deleted at the next service tick.
    for (auto& owned : manager->m_files) {
        // Ownership moves to m_retired because this object is still running. Left in the file, it
        // would be deleted in the middle of this call if the file were destroyed by what follows.
        if (owned.get() == file && file->fetch.get() == this) {
            manager->m_retired.push_back(std::move(file->fetch));
            break;
        }
    }
    std::string body = std::move(m_body);
    if (file->alternativeLoader) {
        // The net stream's loader succeeds only with a status of 200 to 399, and hands over no more of
        // the response than its content type.
        success = success && m_status >= 200 && m_status <= 399;
        std::string type;
        if (m_haveHeaders)
            m_headers.getValue("Content-Type", type);
        // These headers are passed on even when the response had none, so onPolicyFileLoaded()
        // checks the content type and does not fall into its no-headers case, which would open the
        // site to all its policy files.
        HttpHeaders typeOnly(type.c_str(), HttpHeaders::kContentTypeValue);
        manager->onPolicyFileLoaded(file->requestedUrl(), m_finalUrl, success, body, &typeOnly);
        return;
    }
    manager->onPolicyFileLoaded(file->requestedUrl(), m_finalUrl, success, body, m_haveHeaders ? &m_headers : nullptr);
}

// ---- the manager ----

PolicyFileManager::~PolicyFileManager() { clear(); }

void PolicyFileManager::clear()
{
    // The list is emptied before any request is released, so code called back from a release finds
    // no files here.
    std::list<std::unique_ptr<PolicyFile>> files = std::move(m_files);
    m_files.clear();
    for (auto& file : files) {
        if (file->fetch)
            file->fetch->stop();
        if (file->connection) {
            file->connection->detach();
            file->connection = nullptr;
        }
        std::deque<PolicyPermission*> waiting = std::move(file->waiting);
        for (PolicyPermission* request : waiting)
            request->releaseUnanswered();
    }
    // Newest first, then the declared socket locations, newest first.
    while (!files.empty())
        files.pop_front();
    while (!m_socketLocations.empty())
        m_socketLocations.pop_front();
    m_retired.clear();
    // Origins go last since the files hold plain pointers to them.
    m_origins.clear();
}

// Without a host the player counts as not closing, and now() reads 0.
bool PolicyFileManager::closing() const { return m_host && m_host->policyPlayerClosing(); }

int32_t PolicyFileManager::now() const { return m_host ? m_host->policyClockMs() : 0; }

void PolicyFileManager::log(int32_t level, int32_t id, const std::vector<std::string>& arguments)
{
    if (m_host)
        m_host->policyMessage(level, id, arguments);
}

PolicyOrigin* PolicyFileManager::originFor(const std::string& url)
{
    std::string key = policyOriginKey(url);
    if (key.empty())
        return nullptr;
    std::unique_ptr<PolicyOrigin>& origin = m_origins[key];
    if (!origin) {
        origin = std::make_unique<PolicyOrigin>();
        origin->authority = requesterDomainOf(url);
    }
    return origin.get();
}

// Matches the requested or the final URL, so a file that was redirected is found under both. Files
// are compared as stored; pass a URL that went through normalisedUrl().
PolicyFile* PolicyFileManager::findFile(const std::string& url) const
{
    for (const auto& file : m_files) {
        if (sameUrl(file->requestedUrl(), url) || sameUrl(file->finalUrl(), url))
            return file.get();
    }
    return nullptr;
}

// Only creates the file, in state kCreated; service() starts its load at a later tick. Null when
// the URL has no origin or the player is closing, so callers must check.
PolicyFile* PolicyFileManager::addFile(const std::string& url, bool declared)
{
    PolicyOrigin* origin = originFor(url);
    if (!origin || closing())
        return nullptr;
    m_files.push_front(std::make_unique<PolicyFile>(origin, url, declared, m_host));
    return m_files.front().get();
}

void PolicyFileManager::destroyFile(PolicyFile* file)
{
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        if (it->get() != file)
            continue;
        std::unique_ptr<PolicyFile> owned = std::move(*it);
        // The file leaves the list before its requests are released, so they cannot find it again.
        // A running socket exchange gives back its slot in m_activeSocketFetches, without which
        // service() would start fewer and fewer fetches.
        m_files.erase(it);
        if (owned->connection) {
            owned->connection->detach();
            owned->connection = nullptr;
            if (m_activeSocketFetches > 0)
                --m_activeSocketFetches;
        }
        for (auto& other : m_files) {
            auto& dependants = other->dependants;
            dependants.erase(std::remove(dependants.begin(), dependants.end(), file), dependants.end());
        }
        std::deque<PolicyPermission*> waiting = std::move(owned->waiting);
        for (PolicyPermission* request : waiting)
            request->releaseUnanswered();
        return;
    }
}

void PolicyFileManager::loadPolicyFile(const char* url)
{
    if (!url || !*url || !m_host)
        return;
    std::string host;
    int32_t port = 0;
    const bool tls = parseTlsSocketUrl(url, host, port);
    if (tls || parseXmlSocketUrl(url, host, port)) {
        for (const SocketPolicyRequest& location : m_socketLocations) {
            if (strcasecmp(location.host.c_str(), host.c_str()) == 0)
                return;
        }
        // A socket location is only remembered here; no file is made and nothing is fetched yet.
        m_socketLocations.push_front(
            { std::string(tls ? "tlssocket://" : "xmlsocket://") + host + ":" + std::to_string(port), host, port });
        return;
    }
    std::string location = normalisedUrl(url);
    // A file already known in any state, even failed, is left as it is. A failed one is dropped
    // only by checkRequest() after its retry delay.
    if (findFile(location))
        return;
    if (PolicyFile* file = addFile(location, true))
        (void)file;
}

void PolicyFileManager::takePolicyFile(
    const char* finalUrl, const char* requestedUrl, bool success, const char* text, const HttpHeaders& headers)
{
    // Takes a result loaded elsewhere along the same path as a PolicyFetch. An empty final URL
    // makes the requested one stand in for it.
    onPolicyFileLoaded(requestedUrl ? requestedUrl : "", finalUrl ? finalUrl : "", success, text ? text : "",
        headers.hasHeaders() ? &headers : nullptr);
}

// Answers a request, or parks it on a file that is still pending. A parked request comes back
// through here from the top, so each pass looks at the files afresh and nothing may rely on what
// an earlier pass found.
void PolicyFileManager::checkRequest(PolicyPermission& request)
{
    if (!m_host) {
        if (request.isSynchronous())
            return request.setSyncResult(kWouldWait);
        return request.decideWithoutPolicy();
    }
    if (closing())
        return request.releaseUnanswered();
    request.m_reporter = m_host;
    // Messages 93 and 94 are tied to the first pass; otherwise they would be repeated whenever the
    // request is taken off a queue.
    const bool first = request.firstCheck;
    request.firstCheck = false;
    const std::string target = normalisedUrl(request.policyTargetUrl());
    const std::string requester = request.policyRequesterUrl();
    if (hasNonAsciiBeforeQuery(target.c_str())) {
        log(3, 104, { target });
        return request.finishPolicy(false);
    }
    if (first && request.needsData && !request.quiet)
        log(0, 93, { target, requester });
    if (request.needsHeaders) {
        if (request.headerNames.empty() || request.headerNames.front().empty())
            return request.finishPolicy(false);
        if (first && !request.quiet)
            log(0, 94, { target, requester });
    }

    // Failed files are tried again once they failed long enough ago.
    const int32_t clock = now();
    // The iterator steps on before destroyFile() erases the entry it pointed at. Removing an old
    // failed file lets the code below add its location anew, which is how a retry happens.
    for (auto it = m_files.begin(); it != m_files.end();) {
        PolicyFile* file = it->get();
        ++it;
        if (file->state == PolicyFile::kFailed
            && elapsed(clock, static_cast<int32_t>(file->failureTime), 4) >= kRetryAfterMs)
            destroyFile(file);
    }

    const std::string requesterDomain = request.requesterIsLocalWithNetwork() ? "*" : requesterDomainOf(requester);
    const bool requesterSecure = strncasecmp(requester.c_str(), "https:", 6) == 0;
    std::string socketHost;
    int32_t socketPort = 0;
    const bool tlsTarget = parseTlsSocketUrl(target, socketHost, socketPort);
    const bool socket = tlsTarget || parseXmlSocketUrl(target, socketHost, socketPort);
    PolicyOrigin* origin = socket ? socketOriginFor(socketHost) : originFor(target);
    if (!origin)
        return request.finishPolicy(false);
    // When this returns false there is nothing more to do with the request in this pass.
    if (socket && !prepareSocketRequest(request, first, origin, socketHost, socketPort, tlsTarget))
        return;

    // For sockets the fallback location is the target's own host and port; for URLs it is the
    // site's "/crossdomain.xml".
    const std::string defaultLocation = socket ? target : policyLocationFor(target, 0);
    bool defaultTried = false;
    bool consultedValid = false;
    PolicyFile* pending = nullptr;
    bool dataGranted = !request.needsData;
    bool headersGranted = !request.needsHeaders;
    for (const auto& owned : m_files) {
        PolicyFile* file = owned.get();
        // One host name can lead to several servers, so a socket file fetched from another address
        // than the request's does not speak for it.
        if (socket && file->isSocket() && isKnownAddress(file->serverAddress)
            && !samePolicyAddress(file->serverAddress, request.address))
            continue;
        // Noted before the coverage and state checks: a failed or rejected file at the default
        // location counts as tried too, which keeps the request from adding it again in an endless
        // round.
        if (sameUrl(file->requestedUrl(), defaultLocation) || sameUrl(file->finalUrl(), defaultLocation))
            defaultTried = true;
        if (!file->covers(target))
            continue;
        // The search goes on, since a valid file further down may grant the request without
        // waiting.
        if (file->isPending()) {
            pending = file;
            continue;
        }
        if (file->state != PolicyFile::kValid)
            continue;
        // A socket file must grant the request by itself, so both flags are set afresh for each
        // one. For URLs they add up: one file may grant the data and another the headers.
        if (socket) {
            dataGranted = headersGranted
                = file->grants(PolicyFile::kAccessGrants, requesterDomain, !requesterSecure, {}, socketPort);
        } else if (!dataGranted)
            dataGranted = file->grants(PolicyFile::kAccessGrants, requesterDomain, !requesterSecure, {});
        if (!headersGranted)
            headersGranted
                = file->grants(PolicyFile::kHeaderGrants, requesterDomain, !requesterSecure, request.headerNames);
        consultedValid = true;
        if (dataGranted && headersGranted) {
            if (request.tlsRequired && !file->isTls()) {
                log(3, 88, { target, requester });
                return request.finishPolicy(false);
            }
            if (!request.quiet)
                log(0, 87, { target, requester, file->finalUrl() });
            return request.finishPolicy(true);
        }
    }

    // A synchronous request cannot be parked. It is refused only when nothing is pending and the
    // default location was tried; otherwise the answer is still open and it gets kWouldWait.
    if (request.isSynchronous()) {
        if (!pending && defaultTried) {
            log(3, 88, { target, requester });
            return request.finishPolicy(false);
        }
        return request.setSyncResult(kWouldWait);
    }
    if (pending) {
        pending->waiting.push_back(&request);
        return;
    }
    bool toSocketRule = socket && defaultTried;
    if (!defaultTried && socket) {
        // The target's own port is asked for a policy only under meta-policy "all"; under another
        // value the request goes on to the socket rule below.
        if (origin->socketPolicy.value != kMetaPolicyAll) {
            toSocketRule = true;
        } else {
            PolicyFile* file = addSocketFile(defaultLocation, false, request.address);
            if (!file)
                return request.releaseUnanswered();
            file->waiting.push_back(&request);
            return;
        }
    } else if (!defaultTried) {
        // Under meta-policy "none" the root file is not fetched for the request, which falls
        // through to the checks at the end.
        bool none = origin->urlPolicy.isSet() && origin->urlPolicy.value == kMetaPolicyNone;
        if (!none) {
            PolicyFile* file = addFile(defaultLocation, false);
            if (!file)
                return request.releaseUnanswered();
            file->alternativeLoader = request.fromNetStream;
            file->waiting.push_back(&request);
            return;
        }
    }
    if (toSocketRule) {
        if (!isKnownAddress(request.address)) {
            log(3, 89, { target, requester });
            return request.finishPolicy(false);
        }
        if (socketPort >= 1024 && requesterDomain == socketHost) {
            log(3, 79, { request.reportedTargetUrl() });
            return request.finishPolicy(false);
        }
    }
    // A valid file covered the target but did not grant everything: that is a refusal, and the
    // player's own rule is not asked.
    if (consultedValid) {
        log(3, 88, { target, requester });
        return request.finishPolicy(false);
    }
    // No policy file speaks for the target: the player's own rule decides.
    request.decideWithoutPolicy();
}

void PolicyFileManager::runQueuedRequests(PolicyFile* file)
{
    // checkRequest() may park a request on this same file again. Walking a moved copy keeps that
    // new entry for later instead of looping over it.
    std::deque<PolicyPermission*> waiting = std::move(file->waiting);
    file->waiting.clear();
    for (PolicyPermission* request : waiting)
        checkRequest(*request);
}

void PolicyFileManager::startFetch(PolicyFile* file)
{
    // The load is stored in the file before it starts, because end() recognises itself by
    // file->fetch.
    file->fetch = std::make_unique<PolicyFetch>(this, file);
    if (file->fetch->start(m_host ? m_host->policyLoader() : nullptr))
        return;
    // Nothing can load it: it failed now, and its requests are decided without it.
    file->fetch.reset();
    // The state changes before the requests run again; while the file was still pending they would
    // just be parked on it once more.
    file->state = PolicyFile::kFailed;
    file->failureTime = now();
    runQueuedRequests(file);
}

// One tick: frees retired loads, which no longer run at this point, then moves each file on by a
// step. It works on a snapshot since requests run from here can change m_files; files added
// meanwhile wait for the next tick.
void PolicyFileManager::service()
{
    m_retired.clear();
    if (closing())
        return;
    std::vector<PolicyFile*> snapshot;
    for (const auto& owned : m_files)
        snapshot.push_back(owned.get());
    std::vector<PolicyFile*> toStart;
    std::vector<PolicyFile*> interrupted;
    const int32_t clock = now();
    for (PolicyFile* file : snapshot) {
        if (!isAlive(file))
            continue;
        if (file->isSocket()) {
            if (file->state == PolicyFile::kFetching && file->timeoutArmed && file->connection
                && elapsed(clock, file->fetchStartMs, 3) >= kSocketTimeoutMs) {
                file->timedOut = true;
                log(2, 80, { file->requestedUrl() });
                file->connection->fail();
            } else if (file->state == PolicyFile::kValidSocket) {
                // kValidSocket still counts as pending, so the file has to become kValid before
                // its requests look at it.
                file->state = PolicyFile::kValid;
                runQueuedRequests(file);
            } else if (file->state == PolicyFile::kCreated && m_activeSocketFetches < kMaxSocketFetches) {
                file->state = PolicyFile::kFetching;
                startSocketFetch(file);
            }
            continue;
        }
        if (file->state == PolicyFile::kCreated) {
            // Marked now but started after the loop. A file in kFetching without a load may also
            // be one waiting for its root file, so only those collected here are started.
            file->state = PolicyFile::kFetching;
            toStart.push_back(file);
        } else if (file->state == PolicyFile::kFetching && file->fetch && file->fetch->wasCancelled()) {
            interrupted.push_back(file);
        }
    }
    for (PolicyFile* file : toStart) {
        if (isAlive(file) && file->state == PolicyFile::kFetching && !file->fetch)
            startFetch(file);
    }
    // A load whose stream the player closed ended without an answer: it failed.
    for (PolicyFile* file : interrupted) {
        if (!isAlive(file) || !file->fetch)
            continue;
        // The load is detached first; an earlier callback in this loop may already have taken it,
        // hence the check above.
        m_retired.push_back(std::move(file->fetch));
        onPolicyFileLoaded(file->requestedUrl(), file->finalUrl(), false, {}, nullptr);
    }
}

// Settles a file from its response: checks where the load ended, then the headers, then the
// document. Files are found by requested URL only, and a result for an unknown file is dropped.
void PolicyFileManager::onPolicyFileLoaded(const std::string& requestedUrl, const std::string& finalUrl, bool success,
    const std::string& body, const HttpHeaders* headers)
{
    if (closing())
        return;
    const std::string requested = normalisedUrl(requestedUrl);
    const std::string final = normalisedUrl(finalUrl.empty() ? requestedUrl : finalUrl);
    PolicyFile* file = nullptr;
    for (const auto& owned : m_files) {
        if (sameUrl(owned->requestedUrl(), requested)) {
            file = owned.get();
            break;
        }
    }
    if (!file)
        return;
    if (file->fetch)
        m_retired.push_back(std::move(file->fetch));
    if (!success) {
        // Failure is reported only if requests wait on the file, as an error for a declared file
        // and a warning for one the manager tried by itself.
        if (!file->waiting.empty())
            log(file->declared ? 3 : 2, 55, { requested });
        file->state = PolicyFile::kFailed;
        file->failureTime = now();
        // Files that waited for this one as their site's root file are decided without it.
        finishUrlPolicy(file);
        return;
    }

    // Both values are read before setFinalUrl(), which recomputes them from the final URL.
    const std::string oldDirectory = file->directory();
    const bool wasMaster = file->isMaster();
    file->setFinalUrl(final);
    const bool nonAscii = hasNonAsciiBeforeQuery(final.c_str());
    const bool sameDirectory = oldDirectory == file->directory();
    const bool sameOrigin = m_host->policySameOrigin(requested, final);
    bool duplicate = false;
    for (const auto& owned : m_files) {
        PolicyFile* other = owned.get();
        if (other == file || other->state == PolicyFile::kDuplicate)
            continue;
        // Either URL of this file matching either URL of another makes it a duplicate: "/a.xml"
        // redirected to a "/crossdomain.xml" already held adds nothing. Files already marked as
        // duplicates are not compared.
        for (const std::string* mine : { &file->requestedUrl(), &file->finalUrl() }) {
            if (sameUrl(other->requestedUrl(), *mine) || sameUrl(other->finalUrl(), *mine))
                duplicate = true;
        }
    }

    bool acceptable = true;
    bool refusedResponse = false;
    const int32_t scheme = file->schemeKind();
    // Content type and header meta-policy matter for http and https only; for other schemes
    // acceptable stays true. "text/xml; charset=utf-8" is cut to "text/xml" before it is compared.
    if (scheme == 1 || scheme == 2) {
        if (headers) {
            std::string type;
            if (headers->getValue("Content-Type", type))
                file->contentType = type.substr(0, type.find(';'));
            else
                file->contentType.clear();
            const std::string& contentType = file->contentType;
            acceptable = strncasecmp(contentType.c_str(), "text/", 5) == 0
                || strcasecmp(contentType.c_str(), "application/xml") == 0
                || strcasecmp(contentType.c_str(), "application/xhtml+xml") == 0;
            std::string meta;
            if (headers->getValue("X-Permitted-Cross-Domain-Policies", meta)
                || headers->getValue("Permitted-Cross-Domain-Policies", meta))
                refusedResponse = file->applyHeaderMetaPolicy(meta);
        } else {
            if (!m_noHeadersWarned) {
                m_noHeadersWarned = true;
                log(2, 63, {});
            }
            if (PolicyOrigin* origin = file->origin())
                origin->urlPolicy = { kMetaPolicyAll, kMetaSourceNoHeaders };
        }
    }
    if (sameOrigin && !sameDirectory)
        log(2, 64, { requested, final });

    // The first case that applies decides, so the document is parsed only after URL, origin,
    // duplicate and header checks have passed.
    if (nonAscii) {
        log(3, 103, { final });
        file->state = PolicyFile::kRejected;
    } else if (!sameOrigin) {
        log(3, 65, { requested, final });
        file->state = PolicyFile::kRejected;
    } else if (duplicate) {
        file->state = PolicyFile::kDuplicate;
    } else if (refusedResponse) {
        log(3, 71, { final });
        file->state = PolicyFile::kRejected;
    } else if (acceptable) {
        if (!file->parse(body)) {
            log(3, 56, { final });
            file->state = PolicyFile::kRejected;
        } else {
            file->state = PolicyFile::kValid;
            PolicyOrigin* origin = file->origin();
            // Tested after parse(), which may have set the meta-policy from the document's
            // site-control. A file that was the root by its requested or its final URL does not
            // wait for a root.
            if (origin && !origin->urlPolicy.isSet() && !file->isMaster() && !wasMaster) {
                // The site's root file decides which of its files count: it loads first.
                PolicyFile* master = origin->master;
                if (!master) {
                    std::string root = policyLocationFor(final, 0);
                    master = findFile(root);
                    if (!master)
                        master = addFile(root, false);
                }
                if (master && master != file && master->isPending()) {
                    // Back to kFetching, the file counts as pending and its requests stay parked.
                    // finishUrlPolicy() of the root file makes it valid again. If the root is
                    // already settled, the file is judged right away below.
                    file->state = PolicyFile::kFetching;
                    master->dependants.push_back(file);
                    return;
                }
            }
        }
    } else {
        if (!file->contentType.empty())
            log(3, 61, { final, file->contentType });
        else
            log(3, 62, { final });
        file->state = PolicyFile::kRejected;
    }
    finishUrlPolicy(file);
}

void PolicyFileManager::finishUrlPolicy(PolicyFile* file)
{
    // The meta-policy is applied before requests run, as it can turn a valid file into a rejected
    // one whose grants must not count.
    if (file->state == PolicyFile::kValid)
        file->acceptByMetaPolicy();
    runQueuedRequests(file);
    std::deque<PolicyFile*> dependants = std::move(file->dependants);
    file->dependants.clear();
    for (PolicyFile* dependant : dependants) {
        if (!isAlive(dependant))
            continue;
        // The root file is settled now, whether it loaded or not, so each dependant is judged by
        // the meta-policy as it stands and its own requests and dependants follow.
        dependant->state = PolicyFile::kValid;
        finishUrlPolicy(dependant);
    }
}

} // namespace tapestry
