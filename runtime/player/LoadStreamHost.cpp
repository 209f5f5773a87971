#include "runtime/player/LoadStreamHost.h"

#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/player/UrlPolicy.h"

#include <utility>

namespace tapestry {

LoadStreamHost::LoadStreamHost(CorePlayer* player, SecurityContext* context, PlayerLoadHost* olderModel)
    : m_player(player)
    , m_context(context)
    , m_olderModel(olderModel)
{
}

// Answers that come later find the host gone and do nothing.
LoadStreamHost::~LoadStreamHost() = default;

void LoadStreamHost::adopt(std::unique_ptr<PlayerLoadStreamClient> client)
{
    m_client = std::move(client);
    if (m_client)
        m_client->setHost(this);
}

PlayerLoadHost& LoadStreamHost::olderModel() const
{
    static PlayerLoadHost inert;
    return m_olderModel ? *m_olderModel : inert;
}

bool LoadStreamHost::isClosing() const
{
    return !m_player || m_player->isClosed() || m_player->isClosing() || olderModel().isClosing();
}

int32_t LoadStreamHost::contentVersion() const
{
    return m_context ? m_context->contentVersion() : olderModel().contentVersion();
}

bool LoadStreamHost::callLoaderMethod(const char* name, const int32_t* status)
{
    return olderModel().callLoaderMethod(name, status);
}

bool LoadStreamHost::sendToResponder(const std::string& text) { return olderModel().sendToResponder(text); }
bool LoadStreamHost::sendProhibitedToResponders() { return olderModel().sendProhibitedToResponders(); }
void LoadStreamHost::runActions() { olderModel().runActions(); }
bool LoadStreamHost::isScriptUrl(const std::string& url) { return tapestry::isScriptUrl(url.c_str()); }

void LoadStreamHost::reportParentTraversal(const std::string& url)
{
    if (m_player)
        m_player->reportSecurityViolation(url.c_str(), m_context ? m_context->url().url() : "", 0);
    olderModel().reportParentTraversal(url);
}

bool LoadStreamHost::localContentRestricted()
{
    CTGlobals* globals = m_player ? m_player->globals() : nullptr;
    if (!globals)
        return olderModel().localContentRestricted();
    GoverningOrigin governing;
    if (SecurityOrigin* origin = m_context ? m_context->governingOrigin() : nullptr) {
        governing.sandboxKind = origin->kind;
        governing.trusted = origin->trusted;
    }
    return globals->isLocalContentRestricted(&governing);
}

bool LoadStreamHost::sandboxPermitsLocal(const std::string& url) { return olderModel().sandboxPermitsLocal(url); }

void LoadStreamHost::reportSecurityViolation(int32_t reason, const std::string& url)
{
    if (m_player)
        m_player->reportSecurityViolation(url.c_str(), m_context ? m_context->url().url() : "", reason);
    olderModel().reportSecurityViolation(reason, url);
}

bool LoadStreamHost::isSettingsManagerUrl(const std::string& url) { return olderModel().isSettingsManagerUrl(url); }

void LoadStreamHost::grantLoadingDomain(const std::string& finalUrl, const std::string& requestUrl)
{
    olderModel().grantLoadingDomain(finalUrl, requestUrl);
}

void LoadStreamHost::continueRedirect(const std::string& url) { olderModel().continueRedirect(url); }

void LoadStreamHost::requestPermission(const std::string& url, const std::vector<std::string>& headerNames)
{
    if (!m_client)
        return;
    // Without a player or a context the request is denied within the check.
    const char* contextUrl = m_context ? m_context->getFinalUrl() : "";
    std::weak_ptr<int> alive = m_alive;
    LoadPermissionRequest* request = LoadPermissionRequest::create(
        m_player, m_context,
        [this, alive](LoadPermissionRequest&, bool allowed) {
            if (alive.expired())
                return;
            if (m_client)
                m_client->permissionAnswer(allowed);
        },
        contextUrl ? contextUrl : "", url.c_str(), LoadPermissionRequest::siteRuleFor(m_context));
    request->needsHeaders = !headerNames.empty();
    request->headerNames = headerNames;
    request->checkLoadAllowed();
}

} // namespace tapestry
