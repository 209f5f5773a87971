#pragma once

#include "runtime/net/PolicyFileManager.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tapestry {

class CorePlayer;
class SocketAddress;
class SecurityContext;

// One asynchronous decision whether content may read data across sites. Made with create, decided
// by checkLoadAllowed, and finished exactly once: finish calls onDecided (unless the player is
// closing) and deletes the request.
class LoadPermissionRequest final : public PolicyPermission {
public:
    using Completion = std::function<void(LoadPermissionRequest& request, bool allowed)>;
    // Site rules: registrable domain, exact host, exact host with the legacy domain-matching fallback.
    enum SiteRule : int32_t { kSiteByDomain = 0, kSiteExact = 1, kSiteExactOrLegacy = 2 };

    static LoadPermissionRequest* create(CorePlayer* player, SecurityContext* context, Completion onDecided,
        const char* contextUrl, const char* url, int32_t siteRule);
    // The site rule for what a context's code asks: the exact host for application content and
    // content above version 6, else with the legacy fallback.
    static int32_t siteRuleFor(const SecurityContext* context);
    // What socket requests share: the host as a socket target names it (a numeric host in its
    // canonical text), and whether the administrator's settings let sockets reach it
    // ("DisableSockets" off, or the host listed in "EnableSocketsTo", compared without case).
    static std::string canonicalSocketHost(const std::string& host);
    static bool socketsEnabledTo(CorePlayer* player, const std::string& host);
    // The socket address of a numeric address and a port (false for an address of no kind).
    static bool socketAddressOf(const IpAddress& address, int32_t port, SocketAddress& out);
    ~LoadPermissionRequest() override = default;

    // Decides at once or hands the request to the player's policy-file manager; the answer always
    // arrives through onDecided. Missing parts deny.
    void checkLoadAllowed();
    void finish(bool allowed);
    // Called when no policy grants the request: 0 denied, 1 allowed (or, with no prompt to ask,
    // denied after being parked: see the body).
    int32_t decideLegacyDomainMatch();

    CorePlayer* player() const { return m_player; }
    SecurityContext* context() const { return m_context; }
    const std::string& url() const { return m_url; }
    const std::string& contextUrl() const { return m_contextUrl; }
    int32_t siteRule() const { return m_siteRule; }
    void setAddressResolved(bool resolved) { m_addressResolved = resolved; }
    // Opaque handles of what the completion concerns (the older-model load, the importing movie).
    void* subject = nullptr;
    void* target = nullptr;

    // A synchronous check: the result lands in *result (3 when a policy file would have to load).
    void makeSynchronous(int32_t* result)
    {
        m_synchronous = true;
        m_syncResult = result;
    }

    // PolicyPermission
    bool isSynchronous() const override { return m_synchronous; }
    void setSyncResult(int32_t result) override;
    void decideWithoutPolicy() override;
    void finishPolicy(bool allowed) override { finish(allowed); }
    std::string policyTargetUrl() const override { return m_url; }
    std::string policyRequesterUrl() const override { return m_contextUrl; }
    bool requesterIsLocalWithNetwork() const override;

private:
    LoadPermissionRequest() = default;
    bool playerClosing() const;

    CorePlayer* m_player = nullptr;
    SecurityContext* m_context = nullptr;
    Completion m_onDecided;
    std::string m_contextUrl;
    std::string m_url;
    int32_t m_siteRule = kSiteByDomain;
    bool m_addressResolved = false;
    bool m_synchronous = false;
    int32_t* m_syncResult = nullptr;
};

} // namespace tapestry
