/*
 * Turns a download's permission question into a load permission request made for the owner's
 * security context, and hands the answer to the download's client if the owner still exists by
 * then.
 */
#include "runtime/player/PlayerDownloadOwner.h"

#include "runtime/player/CorePlayer.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/SecurityContext.h"

namespace tapestry {

PlayerDownloadOwner::PlayerDownloadOwner(CorePlayer* player, SecurityContext* context)
    : m_player(player)
    , m_context(context)
{
}

// Answers that come later find the owner gone and do nothing.
PlayerDownloadOwner::~PlayerDownloadOwner() = default;

bool PlayerDownloadOwner::isShuttingDown() const { return !m_player || m_player->isClosed() || m_player->isClosing(); }

bool PlayerDownloadOwner::requestPermission(const std::string& url)
{
    if (!m_context || !m_player)
        return false;
    const char* contextUrl = m_context->getFinalUrl();
    // The callback holds only a weak reference, so a request that outlives the owner finds it
    // expired and touches neither this nor m_client.
    std::weak_ptr<int> alive = m_alive;
    LoadPermissionRequest* request = LoadPermissionRequest::create(
        m_player, m_context,
        [this, alive](LoadPermissionRequest&, bool allowed) {
            if (!alive.expired() && m_client)
                m_client->permissionAnswer(allowed);
        },
        contextUrl ? contextUrl : "", url.c_str(), LoadPermissionRequest::siteRuleFor(m_context));
    request->checkLoadAllowed();
    // True says only that the question was asked; the verdict comes through the callback.
    return true;
}

} // namespace tapestry
