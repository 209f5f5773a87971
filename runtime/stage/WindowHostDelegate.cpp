/*
 * Picks the delegate's default mode from the content version; a missing owner or player counts as
 * version 0, giving mode 1.
 */
#include "runtime/stage/WindowHostDelegate.h"

#include "runtime/player/CorePlayer.h"
#include "runtime/stage/View.h"

namespace tapestry {

WindowHostDelegate::~WindowHostDelegate() { m_live = false; }

int32_t WindowHostDelegate::requestDefaultMode()
{
    CorePlayer* player = m_owner ? m_owner->player() : nullptr;
    int32_t version = player ? player->getContentVersion() : 0;
    return setMode(version <= 5 ? 1 : 0);
}

} // namespace tapestry
