/*
 * Carries a menu choice made on the platform to the script item behind it, and manages the links
 * between the platform objects. A choice enters at the callback and ends in the script item's
 * dispatchSelect, so an item has to be set on the callback first; until then a choice answers 0.
 */
#include "runtime/api/natives/NativeMenuPlatform.h"

#include "runtime/api/natives/MenuObjects.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/player/CorePlayer.h"

namespace tapestry {

PlatformMenu::PlatformMenu(CorePlayer* player)
    : m_player(player)
{
}

PlatformMenu::~PlatformMenu() { m_scriptMenu = nullptr; }

MenuItemCallback::MenuItemCallback(CorePlayer* player)
    : m_player(player)
{
}

MenuItemCallback::~MenuItemCallback() { m_scriptItem = nullptr; }

int32_t MenuItemCallback::select(int32_t userAction)
{
    // Declared outside the if so that the scope, once entered, lasts until the return and covers
    // dispatchSelect. Inside the block it would end before the script's listeners ran.
    std::optional<CorePlayer::UserGestureScope> gesture;
    if (userAction == 1 && m_player) {
        m_player->markUserGesture();
        gesture.emplace(m_player);
    }
    if (!m_player || !m_player->scriptHost() || !m_scriptItem)
        return 0;
    return m_scriptItem->dispatchSelect() ? 1 : 0;
}

PlatformMenuItemBase::PlatformMenuItemBase(MenuItemCallback* callback, bool isSeparator)
    : m_separator(isSeparator ? 1 : 0)
    , m_callback(callback)
{
}

PlatformMenuItemBase::~PlatformMenuItemBase()
{
    m_callback = nullptr;
    m_submenu = nullptr;
}

// The player must not be null, because its collector supplies the memory.
NativeMenuPlatformStub* NativeMenuPlatformStub::create(CorePlayer* player, PlatformMenu* record, uint8_t flag)
{
    return new (player->gc()) NativeMenuPlatformStub(player, record, flag);
}

NativeMenuPlatformStub::NativeMenuPlatformStub(CorePlayer* player, PlatformMenu* record, uint8_t flag)
    : PlatformMenu(player)
    , m_record(record)
    , m_flag(flag)
{
}

NativeMenuPlatformStub::~NativeMenuPlatformStub()
{
    m_buffer.reset();
    m_auxiliary.reset();
    m_record = nullptr;
    m_spare = nullptr;
}

} // namespace tapestry
