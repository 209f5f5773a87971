#pragma once

#include "runtime/net/DownloadStream.h"

#include <memory>
#include <string>

namespace tapestry {

class CorePlayer;
class SecurityContext;

// The player's side of a file download's owner: the cross-domain permission of each URL the download
// is reported at is asked of the player's policy files on behalf of the owner's security context, and
// answered to the download's client once (unless the owner has gone by then). The file-download
// request derives from it and supplies the sink and the notifications.
class PlayerDownloadOwner : public DownloadOwner {
public:
    PlayerDownloadOwner(CorePlayer* player, SecurityContext* context);
    ~PlayerDownloadOwner() override;
    PlayerDownloadOwner(const PlayerDownloadOwner&) = delete;
    PlayerDownloadOwner& operator=(const PlayerDownloadOwner&) = delete;

    // The client the answers go to (the download this owner started).
    void setClient(DownloadStreamClient* client) { m_client = client; }

    // False without a security context (nothing is asked).
    bool requestPermission(const std::string& url) override;
    // The player closes or is closed.
    bool isShuttingDown() const override;

    CorePlayer* player() const { return m_player; }
    SecurityContext* context() const { return m_context; }

private:
    CorePlayer* m_player;
    SecurityContext* m_context;
    DownloadStreamClient* m_client = nullptr;
    // Whether this owner still exists, for answers that come after it has gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tapestry
