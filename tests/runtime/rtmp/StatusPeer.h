#pragma once

#include "runtime/rtmp/NetConnectionCore.h"

#include <algorithm>
#include <string>
#include <vector>

namespace mvmplus {

// A connection object that records the codes of the statuses it hears.
class StatusPeer : public ConnectionPeer {
public:
    using ConnectionPeer::ConnectionPeer;
    bool onStatus(const ConnectionStatus& status) override
    {
        statuses.push_back(status.code);
        return true;
    }
    bool has(const std::string& code) const
    {
        return std::find(statuses.begin(), statuses.end(), code) != statuses.end();
    }
    std::vector<std::string> statuses;
};

} // namespace mvmplus
