#pragma once

#include "runtime/net/PolicyFileManager.h"

#include <string>
#include <vector>

namespace tapestry {

class CorePlayer;

// The player's side of its policy-file manager: the player's clock, its closing, its comparison of
// sites, the player whose URL streams load the files, and the policy log (each message as its name
// and arguments, through the trace output and "policyfiles.txt" by the settings).
class PlayerPolicyHost final : public PolicyHost {
public:
    explicit PlayerPolicyHost(CorePlayer* player)
        : m_player(player)
    {
    }

    int32_t policyClockMs() override;
    bool policyPlayerClosing() override;
    bool policySameOrigin(const std::string& url, const std::string& otherUrl) override;
    ASyncPlayer* policyLoader() override;
    void policyDenied(const std::string& targetUrl, const std::string& requesterUrl) override;
    void policyMessage(int32_t level, int32_t id, const std::vector<std::string>& arguments) override;

    // The text of a policy message: its name, then its arguments; "IDS_<?>" names a number without one.
    static std::string messageText(int32_t id, const std::vector<std::string>& arguments);

private:
    CorePlayer* m_player;
};

} // namespace tapestry
