#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/services/Window.h"

#include <memory>

namespace mvmplus {
class String;
}

namespace tapestry {

class DisplayList;
class PlayerToplevel;
class StageObject;
class Window;
class WindowInitOptionsObject;

// The class object of lumen.display::NativeWindow: it keeps the privilege string a window that is
// not the first must be granted ("window", SecurityPrivilege's WINDOW).
class WindowClass final : public ApiClassObject {
public:
    explicit WindowClass(mvmplus::VTable* classVTable);
    ~WindowClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::String* privilege() const { return m_privilege; }

private:
    mvmplus::String* m_privilege = nullptr;
};

// A lumen.display::NativeWindow: the platform window its initialisation had the player's window
// factory make (reached only while the player lives), the Stage of the window's display list and
// the Vector.<NativeWindow> of the windows it owns.
class WindowObject final : public EventDispatcherObject, private WindowEventTarget {
public:
    WindowObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~WindowObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The window the shell opens at start: a NativeWindow of the toplevel made with a new
    // NativeWindowInitOptions holding a copy of the options (null when the API library has neither
    // class). Script errors are thrown.
    static WindowObject* makeShellWindow(PlayerToplevel* toplevel, const WindowOptionsRecord& options);

    // Initialises the window (the native _init): see WindowObject.cpp.
    void initialise(WindowInitOptionsObject* options, bool initialWindow);

    // ---- what the window natives and the shell ask of the window ----
    // The title to the platform window (a null title as the empty string).
    void setTitle(mvmplus::String* title);
    void activate();
    // Asked of the platform window; without one the window is inactive and closed.
    bool isActive();
    bool isClosed();
    // Script's close: the platform window closes as when its user closes it ("closing", then
    // "close"); a closed window or one without a platform window ignores it.
    void close();
    // "closing" (an Event, not bubbling, cancelable): true when a listener prevented its default;
    // "close" (not cancelable).
    bool dispatchClosing();
    void dispatchClose();
    // A "move" or "moving" listener added or removed: the platform window hears whether the window
    // now listens for either.
    void listenerAdded(mvmplus::String* type) override { noteMoveListeners(type); }
    void listenerRemoved(mvmplus::String* type) override { noteMoveListeners(type); }

    // Once the platform window closed: a later window's own display goes (its list leaves the
    // player's display-list manager, its nodes are taken down, its root movie released) and the
    // window and its Stage no longer reach the list. The first window's list, the player's main one,
    // stays. A second call does nothing.
    void releaseOwnDisplay();

    // The platform window; null before the initialisation, without a window factory, once the
    // platform window or the player is gone.
    Window* platformWindow() const;
    StageObject* stage() const;
    DisplayList* displayList() const { return m_displayList; }
    mvmplus::BaseObject* ownedWindows() const { return m_ownedWindows.get(); }

private:
    // The platform window's "closing" and "close" go out as this window's events.
    bool windowClosing(bool cancelable) override;
    void windowClose() override { dispatchClose(); }
    void windowGone() override { m_platformWindow = nullptr; }
    void noteMoveListeners(mvmplus::String* type);
    // The platform window has closed: the own display goes, then the VM core's window-closed
    // callback hears of it.
    void platformWindowClosed();

    Window* m_platformWindow = nullptr;
    std::weak_ptr<const void> m_playerAlive;
    DisplayList* m_displayList = nullptr;
    // The platform window reports its closing here.
    bool m_hearsClosed = false;
    tbgc::GCMember<mvmplus::BaseObject> m_stage;
    tbgc::GCMember<mvmplus::BaseObject> m_ownedWindows;
};

} // namespace tapestry
