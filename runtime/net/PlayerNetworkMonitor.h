#pragma once

namespace tapestry {

struct IpAddress;

// The player's judge, after a network change, of whether a connection's socket can still be used
// (the player makes it on first need). A platform whose network service can tell installs its own;
// this one keeps every connection, whose socket then reports a network that went away itself.
class PlayerNetworkMonitor {
public:
    virtual ~PlayerNetworkMonitor() = default;
    // False when the connection of the local address (null when it is not known) must close.
    virtual bool isUsable(const IpAddress* /*localAddress*/) { return true; }
};

} // namespace tapestry
