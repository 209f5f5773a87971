#pragma once

#include "runtime/net/PlayerLoadStream.h"

#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class CorePlayer;
class SecurityContext;

// The player's side of one of its own load streams. It owns the stream's client and answers the
// client's questions: the cross-domain permissions of the load's URLs are asked of the player's policy
// files on behalf of the load's security context (the answer goes back to the client once, unless the
// load has gone by then); every other question goes to the older model's host of the load, and is
// answered "no" without one.
class LoadStreamHost final : public PlayerLoadHost {
public:
    LoadStreamHost(CorePlayer* player, SecurityContext* context, PlayerLoadHost* olderModel);
    ~LoadStreamHost() override;
    LoadStreamHost(const LoadStreamHost&) = delete;
    LoadStreamHost& operator=(const LoadStreamHost&) = delete;

    // Takes the client and sets itself as its host.
    void adopt(std::unique_ptr<PlayerLoadStreamClient> client);
    PlayerLoadStreamClient* client() const { return m_client.get(); }

    // ---- PlayerLoadHost ----
    bool isClosing() const override;
    int32_t contentVersion() const override;
    bool callLoaderMethod(const char* name, const int32_t* status) override;
    bool sendToResponder(const std::string& text) override;
    bool sendProhibitedToResponders() override;
    void runActions() override;
    bool isScriptUrl(const std::string& url) override;
    void reportParentTraversal(const std::string& url) override;
    bool localContentRestricted() override;
    bool sandboxPermitsLocal(const std::string& url) override;
    void reportSecurityViolation(int32_t reason, const std::string& url) override;
    bool isSettingsManagerUrl(const std::string& url) override;
    void grantLoadingDomain(const std::string& finalUrl, const std::string& requestUrl) override;
    // A permission of the player's policy files (data, and the header names when given).
    void requestPermission(const std::string& url, const std::vector<std::string>& headerNames) override;
    void continueRedirect(const std::string& url) override;

private:
    PlayerLoadHost& olderModel() const;

    CorePlayer* m_player;
    SecurityContext* m_context;
    PlayerLoadHost* m_olderModel;
    std::unique_ptr<PlayerLoadStreamClient> m_client;
    // Whether this host still exists, for answers that come after the load has gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tapestry
