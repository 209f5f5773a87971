#pragma once

#include <vector>

namespace tapestry {

class CorePlayer;

// A net connection as the network-change notice sees it (the connection registers itself with its
// player while it exists).
class NetworkChangeListener {
public:
    virtual ~NetworkChangeListener() = default;
    // Whether the connection has a live protocol connection.
    virtual bool hasLiveConnection() const = 0;
    virtual void onNetworkChanged() = 0;
    // The application's network-change event hears first, then the net connections.
    virtual bool isApplicationEvent() const { return false; }
};

// The player's net connections, in registration order.
class NetworkChangeListeners {
public:
    void add(NetworkChangeListener* listener);
    void remove(NetworkChangeListener* listener);
    const std::vector<NetworkChangeListener*>& list() const { return m_list; }

private:
    std::vector<NetworkChangeListener*> m_list;
};

// The notice that the device's network changed. The platform's subclass watches reachability and
// calls onNetworkChanged, which enters the player (a player that must shut down is shut down instead),
// raises the application's event and then tells every net connection with a live protocol connection.
class NetworkChangeMonitor {
public:
    explicit NetworkChangeMonitor(CorePlayer* player)
        : m_player(player)
    {
    }
    virtual ~NetworkChangeMonitor() = default;
    NetworkChangeMonitor(const NetworkChangeMonitor&) = delete;
    NetworkChangeMonitor& operator=(const NetworkChangeMonitor&) = delete;

    virtual void start() = 0;
    virtual void stop() = 0;
    void onNetworkChanged();
    CorePlayer* player() const { return m_player; }

private:
    CorePlayer* m_player;
};

} // namespace tapestry
