// The native menu and menu item dispatchers: the menu events of a platform menu delivered to
// scripts, "select" travelling from an item to its menu and the menus above, "preparing" and
// "displaying" from a menu down to its items.

#include "runtime/api/natives/MenuObjects.h"

#include "generated/api/ApiLibrary/Ids/ContextMenuEvent.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InteractiveObject.h"
#include "runtime/api/natives/NativeMenuPlatform.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::String;

namespace {

// Runs a dispatch when the player may run script for events: an exception it throws goes to the
// player's uncaught-error report for the object, and the answer is then false.
template <class Dispatch> bool guardedDispatch(EventDispatcherObject* self, Dispatch dispatch)
{
    // Returning before the frame is set up means a dispatch refused by the player runs no script
    // and looks to the caller like an event nobody prevented.
    mvmplus::MvmCore* core = self->core();
    if (!EventDispatcherObject::isDispatchAllowed(core))
        return false;
    // The frame is ended on both ways out, by endTryFrame after a normal dispatch and by
    // beginCatchFrame after a throw. Any new early return inside the try block has to end it too.
    mvmplus::ExceptionFrame frame(core);
    try {
        bool prevented = dispatch();
        frame.endTryFrame();
        return prevented;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        // The exception goes no further than here. Since nested dispatches each have their own
        // guard, a throw at one menu ends that menu's step while its caller carries on.
        if (auto* player = dynamic_cast<PlayerMvmCore*>(core))
            player->handleUncaughtExceptionForObject(core->currentException(), self);
        return false;
    }
}

// A new Event of the type that neither bubbles nor can be cancelled.
EventObject* newPlainEvent(EventDispatcherObject* self, String* type)
{
    mvmplus::ClassClosure* cls = PlayerToplevel::of(self)->apiClass(mvmplus::api::ClassNumber::Event);
    // The first slot holds the class as receiver and is not counted, so construct gets 3 for type,
    // bubbles and cancelable.
    Atom argv[4] = { cls->toAtom(), mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom };
    return EventObject::fromAtom(cls->construct(3, argv));
}

String* constantString(EventDispatcherObject* self, const char* text)
{
    return self->core()->internConstantString(text);
}

} // namespace

MenuObject::MenuObject(mvmplus::VTable* vtable, BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

MenuObject::~MenuObject()
{
    m_items.clear();
    m_parentItem = nullptr;
    m_platformMenu = nullptr;
}

bool MenuObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The object's own references are marked on the first step alone; later cursor values matter
    // only to the base class, which always gets the cursor.
    if (cursor == 0) {
        for (const auto& item : m_items)
            gc->markObject(item.get());
        gc->markObject(m_parentItem.get());
        gc->markObject(m_platformMenu.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

MenuItemObject* MenuObject::itemAt(uint32_t index) const
{
    return index < m_items.size() ? m_items[index].get() : nullptr;
}

void MenuObject::insertItem(uint32_t index, MenuItemObject* item)
{
    if (!item)
        return;
    // This count keeps the item alive through the move, because leaving the previous menu erases a
    // reference that may be the last one.
    item->incrementRef();
    if (MenuObject* previous = item->menu())
        previous->removeItem(item);
    // Clamping comes after the removal, since the item may already be in this menu. With 3 items,
    // moving item 0 to index 3 first leaves 2 items, so the index becomes 2 and the item lands at
    // the end.
    index = std::min(index, numItems());
    m_items.emplace(m_items.begin() + index, item);
    item->m_menu = this;
    // The platform menu gets the clamped index, which keeps its order the same as that of m_items.
    if (PlatformMenu* platform = platformMenu())
        platform->insertItem(item->platformItem(), static_cast<int32_t>(index));
    // A marked menu has its submenus marked as well, so a submenu that arrives with the new item
    // must catch up.
    if (m_selectMarked && item->submenu())
        item->submenu()->markTree();
    item->decrementRef();
}

void MenuObject::removeItem(MenuItemObject* item)
{
    auto found = std::find_if(m_items.begin(), m_items.end(),
        [item](const tbgc::GCMember<MenuItemObject>& held) { return held.get() == item; });
    // An item that is not in this menu is left untouched, including its link to whatever menu it
    // has.
    if (found == m_items.end())
        return;
    item->m_menu = nullptr;
    m_items.erase(found);
    if (PlatformMenu* platform = platformMenu())
        platform->removeItem(item->platformItem());
}

PlatformMenu* MenuObject::platformMenu()
{
    // Without a player or its collector nothing is stored, so a later call tries again. Once made,
    // the same platform object is answered each time, and it is linked back to this menu.
    if (!m_platformMenu) {
        CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
        if (!player || !player->gc())
            return nullptr;
        NativeMenuPlatformStub* stub = NativeMenuPlatformStub::create(player, nullptr, 0);
        m_platformMenu = stub;
        stub->setScriptMenu(this);
    }
    return m_platformMenu.get();
}

// Null both for a menu at the top and for a submenu whose item currently sits in no menu; either
// one ends the upward walk of a "select".
MenuObject* MenuObject::parentMenu() const { return m_parentItem ? m_parentItem->menu() : nullptr; }

// Climbs by recursion: each menu handles the event at itself and then hands the same object to its
// parent. The event's target is not changed here, so listeners on the menus above still see the
// item that was chosen, while the current target moves with each menu.
bool MenuObject::dispatchMenuEvent(EventObject* event)
{
    if (!event)
        return false;
    return guardedDispatch(this, [&] {
        bool prevented = false;
        if (hasOwnListener(event->type())) {
            event->setCurrentTarget(dispatchTarget());
            event->setEventPhase(EventObject::kAtTarget);
            invokeListeners(event);
            // Read before the parent runs, so a listener further up that prevents the default does
            // not change this menu's answer.
            prevented = event->isDefaultPrevented();
        }
        if (!event->stopped()) {
            if (MenuObject* parent = parentMenu())
                parent->dispatchMenuEvent(event);
        }
        return prevented;
    });
}

bool MenuObject::dispatchPreparing() { return broadcastMenuEvent(constantString(this, "preparing")); }

bool MenuObject::dispatchDisplaying() { return broadcastMenuEvent(constantString(this, "displaying")); }

// The menu's own event decides whether the items are told at all, but it is not the one they
// receive: each item makes a fresh event. An item's listener that stops its event therefore does
// not keep the next items from being told. Submenus of the items are not entered.
bool MenuObject::broadcastMenuEvent(String* type)
{
    return guardedDispatch(this, [&] {
        EventObject* event = newPlainEvent(this, type);
        if (!event)
            return false;
        bool prevented = false;
        // Without a listener here the event is never dispatched and so stays unstopped, and the
        // loop below still reaches the items.
        if (hasOwnListener(type)) {
            dispatchAlongChain(event);
            prevented = event->isDefaultPrevented();
        }
        // The items may change while their listeners run: each index is read again.
        for (uint32_t i = 0; !event->stopped() && i < numItems(); ++i) {
            if (MenuItemObject* item = itemAt(i))
                item->dispatchItemEvent(type);
        }
        return prevented;
    });
}

// Removing a listener marks just as adding does, and nothing here clears the mark again.
void MenuObject::markForSelect(String* type)
{
    if (type && !m_selectMarked && type->equalsLatin1("select"))
        markTree();
}

// Submenus first, then the menu itself.
void MenuObject::markTree()
{
    // A marked menu already has its submenus marked, as insertItem and setSubmenu keep that true
    // for later additions, so the walk can end here.
    if (m_selectMarked)
        return;
    for (const auto& item : m_items) {
        if (item && item->submenu())
            item->submenu()->markTree();
    }
    m_selectMarked = true;
}

MenuItemObject::MenuItemObject(mvmplus::VTable* vtable, BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

MenuItemObject::~MenuItemObject()
{
    m_menu = nullptr;
    m_submenu = nullptr;
    m_platformItem = nullptr;
}

bool MenuItemObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_menu.get());
        gc->markObject(m_submenu.get());
        gc->markObject(m_platformItem.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

void MenuItemObject::setSubmenu(MenuObject* submenu)
{
    if (m_submenu == submenu)
        return;
    // The old submenu may have been given to another item in the meantime; its parent link is
    // cleared only while it still points here.
    if (m_submenu && m_submenu->m_parentItem.get() == this)
        m_submenu->m_parentItem = nullptr;
    m_submenu = submenu;
    if (submenu) {
        submenu->m_parentItem = this;
        // Same rule as in insertItem: a submenu placed under a marked menu is marked at once.
        if (m_menu && m_menu->isSelectMarked())
            submenu->markTree();
    }
}

PlatformMenuItemBase* MenuItemObject::platformItem()
{
    if (!m_platformItem) {
        CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
        if (!player || !player->gc())
            return nullptr;
        // The callback is tied to this item before the platform object is made over it, so a
        // platform select finds its way back to the script item.
        auto* callback = new (player->gc()) MenuItemCallback(player);
        callback->setScriptItem(this);
        m_platformItem = new (player->gc()) PlatformMenuItemBase(callback, false);
    }
    return m_platformItem.get();
}

// The event itself does not bubble; the way up is made by hand through dispatchMenuEvent, starting
// at the item's current menu. The answer covers the item's own listeners only.
bool MenuItemObject::dispatchSelect()
{
    return guardedDispatch(this, [&] {
        EventObject* event = newPlainEvent(this, constantString(this, "select"));
        if (!event)
            return false;
        bool prevented = false;
        if (hasOwnListener(event->type())) {
            dispatchAlongChain(event);
            prevented = event->isDefaultPrevented();
        } else {
            // With no listener the event was never dispatched at the item, so its target is set
            // here for the menus' listeners to see.
            event->setTarget(dispatchTarget());
        }
        if (!event->stopped()) {
            if (MenuObject* menu = m_menu.get())
                menu->dispatchMenuEvent(event);
        }
        return prevented;
    });
}

bool ContextMenuItemObject::dispatchSelect()
{
    // Checked before the plain "select" as well, so neither of the two events is sent without a
    // player or while dispatch is not allowed.
    if (!PlayerMvmCore::corePlayerFromObject(this) || !isDispatchAllowed(core()))
        return false;
    // Its answer is dropped: preventing "select" neither holds back "menuItemSelect" nor shows in
    // the result.
    MenuItemObject::dispatchSelect();
    String* type = constantString(this, "menuItemSelect");
    if (!willTriggerWithNewChain(type, false))
        return false;
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    // The mouse target: the first interactive object at or above what was under the pointer when the
    // menu opened.
    mvmplus::BaseObject* mouseTarget = nullptr;
    DisplayObject* under = player ? dynamic_cast<DisplayObject*>(player->contextMenuTarget()) : nullptr;
    // If a plain shape inside a button was under the pointer, the shape fails the cast and the
    // button, its parent, becomes the mouse target. Reaching the top without a match leaves null.
    for (DisplayObject* node = under; node; node = node->parentObject()) {
        if (dynamic_cast<InteractiveObject*>(node)) {
            mouseTarget = node;
            break;
        }
    }
    mvmplus::BaseObject* owner = player ? player->contextMenuOwner() : nullptr;
    return dispatchConstructedEvent(mvmplus::api::ClassNumber::ContextMenuEvent,
        { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom,
            mouseTarget ? mouseTarget->toAtom() : mvmplus::nullObjectAtom,
            owner ? owner->toAtom() : mvmplus::nullObjectAtom });
}

bool MenuItemObject::dispatchItemEvent(String* type)
{
    // Asked before anything is built, so telling many items without listeners costs no event
    // objects.
    if (!type || !hasOwnListener(type))
        return false;
    return guardedDispatch(this, [&] {
        EventObject* event = newPlainEvent(this, type);
        if (!event)
            return false;
        dispatchAlongChain(event);
        return event->isDefaultPrevented();
    });
}

} // namespace tapestry
