#pragma once

#include "runtime/api/natives/PlatformClipboard.h"

#include <memory>

namespace mvmplus {
class MvmCore;
}

namespace tapestry {

class CorePlayer;

// The native side of the script Clipboard as the platform needs it: the player it belongs to (and
// that player's VM core, when it has one) and the platform clipboard that holds its data. The
// general clipboard replaces its platform clipboard with one over the general pasteboard.
class ClipboardObject {
public:
    ClipboardObject(CorePlayer* player, mvmplus::MvmCore* core, bool general)
        : m_player(player)
        , m_core(core)
        , m_general(general)
    {
    }
    ~ClipboardObject() { PlatformClipboard::release(m_platform.release()); }
    ClipboardObject(const ClipboardObject&) = delete;
    ClipboardObject& operator=(const ClipboardObject&) = delete;

    CorePlayer* player() const { return m_player; }
    mvmplus::MvmCore* core() const { return m_core; }
    bool isGeneral() const { return m_general; }
    void setGeneral(bool general) { m_general = general; }
    // Takes the clipboard; the one it replaces is released.
    void setPlatformClipboard(PlatformClipboard* clipboard) { m_platform.reset(clipboard); }
    PlatformClipboard* platformClipboard() const { return m_platform.get(); }

private:
    CorePlayer* m_player;
    mvmplus::MvmCore* m_core;
    bool m_general;
    std::unique_ptr<PlatformClipboard> m_platform;
};

} // namespace tapestry
