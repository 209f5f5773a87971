/*
 * Passes news of game-input devices to listeners and cuts the links between devices or controls
 * and their script objects. The listeners are raw pointers in one vector that the reports walk by
 * index. Removal nulls an entry in place and compactListeners erases it later, so compaction must
 * not run during a report, where it would shift entries past the walk.
 */
#include "runtime/player/GameInput.h"

#include <algorithm>
#include <utility>

namespace tapestry {

void GameInputControl::cutScriptObject()
{
    // The field is emptied before the call, so a cutLink that comes back here finds null and does
    // nothing.
    if (GameInputScriptLink* object = std::exchange(m_scriptObject, nullptr))
        object->cutLink();
}

void GameInputDevice::cutScriptObject()
{
    if (GameInputScriptLink* object = std::exchange(m_scriptObject, nullptr))
        object->cutLink();
}

GameInput::~GameInput()
{
    // The vector is moved out first, so a listener that calls addListener from managerGone does
    // not grow the vector being walked.
    std::vector<GameInputListener*> listeners = std::move(m_listeners);
    for (GameInputListener* listener : listeners) {
        if (listener)
            listener->managerGone();
    }
}

void GameInput::removeListener(GameInputListener* listener)
{
    std::replace(m_listeners.begin(), m_listeners.end(), listener, static_cast<GameInputListener*>(nullptr));
}

void GameInput::compactListeners()
{
    std::erase_if(m_listeners, [](GameInputListener* listener) { return !listener || !listener->isLive(); });
}

void GameInput::reportDeviceAdded(GameInputDevice* device)
{
    bool made = false;
    // A listener may add or remove listeners while it hears the event: removed ones are nulled, so
    // walk by index.
    for (size_t i = 0; i < m_listeners.size(); ++i) {
        GameInputListener* listener = m_listeners[i];
        if (!listener || !listener->isLive())
            continue;
        if (!made) {
            listener->makeDeviceObject(device);
            made = true;
        }
        listener->deviceAdded(device);
    }
}

void GameInput::reportDeviceRemoved(GameInputDevice* device)
{
    for (size_t i = 0; i < m_listeners.size(); ++i) {
        GameInputListener* listener = m_listeners[i];
        if (listener && listener->isLive())
            listener->deviceRemoved(device);
    }
}

} // namespace tapestry
