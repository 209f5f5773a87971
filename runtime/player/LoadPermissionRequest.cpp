/*
 * Decides whether content may load from a URL or open a socket, and tells the requester once. A
 * request starts in checkLoadAllowed, which settles what it can from the requester's sandbox and
 * the two sites and hands the rest to the player's policy files. Where no policy decides,
 * decideWithoutPolicy falls back on the older domain rules. Each decision made here ends in
 * finish, which deletes the request, so callers must not touch it after starting or deciding it.
 * The static helpers prepare hosts and addresses for socket connections.
 */
#include "runtime/player/LoadPermissionRequest.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/platform/SocketAddress.h"
#include "runtime/net/IpAddress.h"
#include "runtime/net/UrlHost.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/UrlPolicy.h"

#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include <utility>

namespace tapestry {

LoadPermissionRequest* LoadPermissionRequest::create(CorePlayer* player, SecurityContext* context, Completion onDecided,
    const char* contextUrl, const char* url, int32_t siteRule)
{
    // The request belongs to itself and must be started, since deciding it is what frees it. Null
    // URLs become empty strings.
    auto* request = new LoadPermissionRequest();
    request->m_player = player;
    request->m_context = context;
    request->m_onDecided = std::move(onDecided);
    request->m_contextUrl = contextUrl ? contextUrl : "";
    request->m_url = url ? url : "";
    request->setReportUrls(request->m_contextUrl, request->m_url);
    request->m_siteRule = siteRule;
    return request;
}

bool LoadPermissionRequest::playerClosing() const { return !m_player || m_player->isClosed() || m_player->isClosing(); }

void LoadPermissionRequest::setSyncResult(int32_t result)
{
    if (m_syncResult)
        *m_syncResult = result;
}

// Version 7 and later and application content need an exact site match; version 6, or no context
// at all, gets the rule that also admits the older domain match.
int32_t LoadPermissionRequest::siteRuleFor(const SecurityContext* context)
{
    return context && (context->isApplicationContent() || context->contentVersion() > 6) ? kSiteExact
                                                                                         : kSiteExactOrLegacy;
}

void LoadPermissionRequest::finish(bool allowed)
{
    // A synchronous request answers through the result slot, 1 for allowed and 4 for refused, and
    // neither reports a violation nor calls the completion.
    if (m_synchronous) {
        setSyncResult(allowed ? 1 : 4);
        delete this;
        return;
    }
    // While the player closes, the request is freed without a report or a completion call.
    if (!playerClosing()) {
        if (!allowed)
            m_player->reportSecurityViolation(reportedTargetUrl().c_str(), reportedRequesterUrl().c_str(), 0);
        if (m_onDecided)
            m_onDecided(*this, allowed);
    }
    delete this;
}

// The order of the tests matters: each one returns, and those further down rely on the cases above
// being gone.
void LoadPermissionRequest::checkLoadAllowed()
{
    SecurityOrigin* origin = m_context ? m_context->governingOrigin() : nullptr;
    // Without a player or a governing origin there is nothing to judge by, so the load is refused.
    if (!m_player || !origin)
        return finish(false);
    if (m_context->isApplicationContent())
        return finish(true);
    if (const SandboxDelegate* delegate = origin->delegate) {
        // The delegate's 1 allows and any other nonzero answer refuses; 0 leaves the decision to
        // the tests below.
        if (int32_t answer = delegate->checkLoad())
            return finish(answer == 1);
    }
    int32_t kind = origin->kind;
    if (kind == kSandboxLocalTrusted || kind == kSandboxLocalWithFile)
        return finish(true);

    UrlResolution resolved;
    if (hasUrlScheme(m_url.c_str())) {
        resolved.set(m_url.c_str());
    } else {
        m_player->resolveURL(resolved, m_url.c_str(), m_context);
        // The resolved URL replaces the relative one, so the site test and the policy files work
        // on the full address.
        m_url = resolved.url();
        normalizeUrlHost(m_url);
        if (!hasUrlScheme(m_url.c_str()))
            return finish(true);
        resolved.set(m_url.c_str());
    }
    const char* url = m_url.c_str();
    bool socket = isSocketUrl(url);
    if (!isNetworkUrl(url) && !socket) {
        // What is neither a network nor a socket URL is refused, except a local file asked for by
        // local-with-network content.
        bool localRead = kind == kSandboxLocalWithNetwork && resolved.kind() == UrlResolution::kLocalFile;
        return finish(localRead);
    }
    PolicyFileManager& policyFiles = m_player->policyFiles();
    // Such content has no network site of its own to match, so its network and socket requests go
    // to the policy files.
    if (kind == kSandboxLocalWithNetwork)
        return policyFiles.checkRequest(*this);
    // Unless sites are compared by domain, a secure URL asked for from a page that is not secure
    // needs a policy, even on the same host.
    bool httpsFromPlain = m_siteRule != kSiteByDomain && stripsToHttps(url) && !stripsToHttps(m_contextUrl.c_str());
    // Sockets go to the policy files even when the host is the requester's own.
    if (httpsFromPlain || socket)
        return policyFiles.checkRequest(*this);
    if (isSameSite(m_contextUrl.c_str(), url, m_siteRule != kSiteByDomain))
        return finish(true);
    policyFiles.checkRequest(*this);
}

bool LoadPermissionRequest::requesterIsLocalWithNetwork() const
{
    SecurityOrigin* origin = m_context ? m_context->governingOrigin() : nullptr;
    return origin && origin->kind == kSandboxLocalWithNetwork;
}

void LoadPermissionRequest::decideWithoutPolicy()
{
    // Taken as null while the player closes, so that the 0 returned below for that case sends no
    // message.
    CorePlayer* player = playerClosing() ? nullptr : m_player;
    std::string url = m_url;
    std::string contextUrl = m_contextUrl;
    // The request is gone once it is decided.
    if (decideLegacyDomainMatch() == 0 && player && player->policyFiles().host())
        player->policyFiles().host()->policyMessage(3, 88, { url, contextUrl });
}

// Returns 1 when the load was allowed and 0 otherwise; the request is deleted on each path.
int32_t LoadPermissionRequest::decideLegacyDomainMatch()
{
    if (playerClosing()) {
        delete this;
        return 0;
    }
    SecurityOrigin* origin = m_context ? m_context->governingOrigin() : nullptr;
    // The older match needs a request made under the older rule, a resolved address and sites that
    // agree when compared loosely; local-with-network content is left out.
    bool candidate = origin && origin->kind != kSandboxLocalWithNetwork && m_siteRule == kSiteExactOrLegacy
        && m_addressResolved && isSameSite(m_contextUrl.c_str(), m_url.c_str(), false);
    if (!candidate) {
        finish(false);
        return 0;
    }
    CTGlobals* globals = m_player->globals();
    int32_t administrator = globals ? globals->settings().legacyDomainMatching : 0;
    // The administrator's setting comes before the origin's remembered answer: 3 allows and 2
    // refuses.
    if (administrator == 2 || administrator == 3) {
        bool allowed = administrator == 3;
        finish(allowed);
        return allowed ? 1 : 0;
    }
    switch (origin->legacyMatchState) {
    case 3:
        finish(true);
        return 1;
    case 0:
    case 1:
        // The request would wait for the domain-matching prompt. This system has no prompt, so a
        // parked request would never be answered: it is decided "deny" and finished now, and the
        // origin remembers the answer.
        origin->legacyMatchState = 2;
        finish(false);
        return 0;
    default:
        finish(false);
        return 0;
    }
}

// Numeric addresses are parsed and written back in one form, so different spellings of an address
// give the same target. A host name comes back unchanged.
std::string LoadPermissionRequest::canonicalSocketHost(const std::string& host)
{
    IpAddress numeric;
    if (numeric.parse(host, false))
        return numeric.format();
    if (numeric.parse(host, true))
        return numeric.format();
    return host;
}

bool LoadPermissionRequest::socketsEnabledTo(CorePlayer* player, const std::string& host)
{
    CTGlobals* globals = player ? player->globals() : nullptr;
    // Sockets are open to every host unless the setting disables them; then a host must equal a
    // listed entry, ignoring case. An entry does not cover its subdomains.
    if (!globals || !globals->settings().disableSockets)
        return true;
    for (const std::string& entry : globals->settings().enableSocketsTo) {
        if (equalsNoCase(host.c_str(), entry.c_str()))
            return true;
    }
    return false;
}

bool LoadPermissionRequest::socketAddressOf(const IpAddress& address, int32_t port, SocketAddress& out)
{
    if (address.kind == IpAddress::kIPv4) {
        // Starts zeroed, so the fields not set here are 0. The address bytes are copied as they
        // stand and must already be in network order.
        sockaddr_in in {};
        in.sin_family = AF_INET;
        std::memcpy(&in.sin_addr, address.bytes, 4);
        out.setBytes(&in, sizeof(in));
    } else if (address.kind == IpAddress::kIPv6) {
        sockaddr_in6 in6 {};
        in6.sin6_family = AF_INET6;
        std::memcpy(&in6.sin6_addr, address.bytes, 16);
        out.setBytes(&in6, sizeof(in6));
    } else {
        return false;
    }
    // Set last, because setBytes hands over a structure whose port is still 0. For an address of
    // neither kind, out stays untouched.
    out.setPort(port);
    return true;
}

} // namespace tapestry
