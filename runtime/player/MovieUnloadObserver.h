#pragma once

#include <algorithm>
#include <vector>

namespace tapestry {

class ScriptPlayer;

// Told when one of the player's movies unloads, so that what its code made (connections, streams)
// can end with it. Observers register with the player and leave before they go.
class MovieUnloadObserver {
public:
    virtual ~MovieUnloadObserver() = default;
    virtual void movieUnloaded(ScriptPlayer* movie) = 0;
};

// The player's unload observers, in registration order. An observer that leaves (or joins) while
// the notice runs is not told again (or yet).
class MovieUnloadObservers {
public:
    void add(MovieUnloadObserver* observer)
    {
        if (observer && std::find(m_list.begin(), m_list.end(), observer) == m_list.end())
            m_list.push_back(observer);
    }
    void remove(MovieUnloadObserver* observer)
    {
        m_list.erase(std::remove(m_list.begin(), m_list.end(), observer), m_list.end());
    }
    void notify(ScriptPlayer* movie)
    {
        const std::vector<MovieUnloadObserver*> observers = m_list;
        for (MovieUnloadObserver* observer : observers) {
            if (std::find(m_list.begin(), m_list.end(), observer) != m_list.end())
                observer->movieUnloaded(movie);
        }
    }

private:
    std::vector<MovieUnloadObserver*> m_list;
};

} // namespace tapestry
