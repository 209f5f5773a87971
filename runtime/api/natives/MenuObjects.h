#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class EventObject;
class MenuItemCallback;
class MenuItemObject;
class PlatformMenu;
class PlatformMenuItemBase;

class MenuClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class MenuItemClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class ContextMenuClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class ContextMenuItemClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The native part of a lumen.display::NativeMenu: an event dispatcher that delivers the menu events
// ("preparing", "displaying", "select") of the platform menu it stands for. It keeps the menu's
// structure as the platform gives it (its items by index, the item whose submenu it is), through
// which a "select" travels from an item to its menu and on to the menus above. This platform shows
// no menu: only a platform menu binding builds that structure.
class MenuObject : public EventDispatcherObject {
public:
    MenuObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~MenuObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // ---- the structure ----
    uint32_t numItems() const { return static_cast<uint32_t>(m_items.size()); }
    MenuItemObject* itemAt(uint32_t index) const;
    // Puts the item at the index (clamped to the end) and makes this its menu; an item in another
    // menu leaves it first.
    void insertItem(uint32_t index, MenuItemObject* item);
    void removeItem(MenuItemObject* item);
    // The item whose submenu this menu is, and that item's menu.
    MenuItemObject* parentItem() const { return m_parentItem.get(); }
    MenuObject* parentMenu() const;

    // ---- the events ----
    // Runs this menu's listeners of the event's type, then passes the same event to the parent menu
    // unless a listener stopped its propagation. True when a listener here prevented its default.
    virtual bool dispatchMenuEvent(EventObject* event);
    bool dispatchPreparing();
    bool dispatchDisplaying();
    // An Event of the type at this menu, then at each item in index order while its propagation is
    // not stopped. True when a listener of the menu prevented its default.
    bool broadcastMenuEvent(mvmplus::String* type);
    // Whether a listener for "select" was added or removed here or on a menu above.
    bool isSelectMarked() const { return m_selectMarked; }

    // The platform's object for this menu, made on first use (null without a player).
    PlatformMenu* platformMenu();

    void listenerAdded(mvmplus::String* type) override { markForSelect(type); }
    void listenerRemoved(mvmplus::String* type) override { markForSelect(type); }

private:
    friend class MenuItemObject;
    void markForSelect(mvmplus::String* type);
    void markTree();

    std::vector<tbgc::GCMember<MenuItemObject>> m_items;
    tbgc::GCMember<MenuItemObject> m_parentItem;
    tbgc::GCMember<PlatformMenu> m_platformMenu;
    bool m_selectMarked = false;
};

// The native part of a lumen.display::NativeMenuItem: the dispatcher of an item's "select" (and of the
// menu events passed down to it), with its place in the menu structure.
class MenuItemObject : public EventDispatcherObject {
public:
    MenuItemObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~MenuItemObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    MenuObject* menu() const { return m_menu.get(); }
    MenuObject* submenu() const { return m_submenu.get(); }
    // The submenu opened from this item (null removes it); the submenu's parent item becomes this.
    void setSubmenu(MenuObject* submenu);

    // A "select" chosen on the platform: an Event at the item, then at its menu and the menus above
    // unless a listener stopped its propagation. True when a listener of the item prevented its default.
    virtual bool dispatchSelect();
    // An Event of the type at the item when it has a listener for it; true when one prevented its default.
    bool dispatchItemEvent(mvmplus::String* type);

    // The platform's object for this item, with the callback that leads a platform select back to
    // this item; made on first use (null without a player).
    PlatformMenuItemBase* platformItem();

private:
    friend class MenuObject;
    tbgc::GCMember<MenuObject> m_menu;
    tbgc::GCMember<MenuObject> m_submenu;
    tbgc::GCMember<PlatformMenuItemBase> m_platformItem;
};

// The native parts of lumen.ui::ContextMenu and ContextMenuItem: menus and items of the display
// objects' context menus, which this platform never shows.
class ContextMenuObject final : public MenuObject {
public:
    using MenuObject::MenuObject;
};

class ContextMenuItemObject final : public MenuItemObject {
public:
    using MenuItemObject::MenuItemObject;

    // The item's "select" as any item's, then a ContextMenuEvent "menuItemSelect" at the item when it
    // has a listener for it, naming the interactive object at or above what was under the pointer
    // when the menu opened and the menu's owner (either null when none was remembered or it is gone).
    // True when a listener prevented its default.
    bool dispatchSelect() override;
};

} // namespace tapestry
