#include "runtime/player/NetworkChangeMonitor.h"

#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerEntry.h"

#include <algorithm>

namespace tapestry {

void NetworkChangeListeners::add(NetworkChangeListener* listener)
{
    if (listener && std::find(m_list.begin(), m_list.end(), listener) == m_list.end())
        m_list.push_back(listener);
}

void NetworkChangeListeners::remove(NetworkChangeListener* listener)
{
    m_list.erase(std::remove(m_list.begin(), m_list.end(), listener), m_list.end());
}

void NetworkChangeMonitor::onNetworkChanged()
{
    if (!m_player)
        return;
    // The entry shuts down a player that must go, and then stays closed.
    PlayerEntry entry(m_player, false);
    entry.run([&] {
        // A handler may close its connection (and unregister it): walk a snapshot, skipping any that left.
        std::vector<NetworkChangeListener*> snapshot = m_player->netConnections().list();
        for (bool application : { true, false }) {
            for (NetworkChangeListener* connection : snapshot) {
                const auto& current = m_player->netConnections().list();
                if (connection->isApplicationEvent() != application
                    || std::find(current.begin(), current.end(), connection) == current.end())
                    continue;
                if (connection->hasLiveConnection())
                    connection->onNetworkChanged();
            }
        }
    });
}

} // namespace tapestry
