// The scripted members of the user-interface classes with natives: MouseCursorData's constructor
// and class initialiser, and the menu classes (NativeMenu, NativeMenuItem, ContextMenu,
// ContextMenuItem). This platform has no application or context menus, so the menu classes are
// inert: they can be made, assigned and called, every getter gives a fixed empty value, setters and
// operations do nothing, and `isSupported` is false; only `clone` and `toString` make new values.

#include "generated/api/ApiLibrary/ContextMenu.h"
#include "generated/api/ApiLibrary/ContextMenuItem.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/ContextMenu.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuBuiltInItems.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuClipboardItems.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuItem.h"
#include "generated/api/ApiLibrary/Ids/NativeMenu.h"
#include "generated/api/ApiLibrary/Ids/NativeMenuItem.h"
#include "generated/api/ApiLibrary/MouseCursorData.h"
#include "generated/api/ApiLibrary/NativeMenu.h"
#include "generated/api/ApiLibrary/NativeMenuItem.h"
#include "generated/api/ApiLibrary/Objects/ContextMenuBuiltInItems.h"
#include "generated/api/ApiLibrary/Objects/ContextMenuClipboardItems.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/MenuObjects.h"
#include "runtime/api/natives/MouseCursorDataObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::api::compiled {

using events::constructApi;
using tapestry::ContextMenuItemObject;
using tapestry::ContextMenuObject;
using tapestry::MenuItemObject;
using tapestry::MenuObject;

// Neither argument is touched, and no base constructor is called, unlike the menu constructors
// below.
void MouseCursorData_constructor(tapestry::MouseCursorDataObject*, MethodEnv*) { }

void MouseCursorData_classInit(tapestry::MouseCursorDataClass*, MethodEnv*) { }

// ---- NativeMenu ----

void NativeMenu_constructor(MenuObject* self, MethodEnv* env) { EventDispatcher_constructor(self, nullptr, env); }
void NativeMenu_classInit(tapestry::MenuClass*, MethodEnv*) { }
// A script that tests this before it builds a menu is told not to; one that builds a menu anyway
// meets the fixed answers below.
bool NativeMenu_static_isSupported_get(tapestry::MenuClass*, MethodEnv*) { return false; }
// Stays null even after this menu was passed to addSubmenu, because that call records no link.
MenuObject* NativeMenu_parent_get(MenuObject*, MethodEnv*) { return nullptr; }
// Agrees with containsItem and getItemIndex, which report each item as absent.
int32_t NativeMenu_numItems_get(MenuObject*, MethodEnv*) { return 0; }
// The answer is null, not an empty array, so a script has to test it before reading a length or
// looping. Assigning an array first changes nothing.
ArrayObject* NativeMenu_items_get(MenuObject*, MethodEnv*) { return nullptr; }
void NativeMenu_items_set(MenuObject*, ArrayObject*, MethodEnv*) { }
// The result is null rather than the item passed in, so a script cannot chain on it. The item is
// left as it was, and its `menu` still reads null.
MenuItemObject* NativeMenu_addItem(MenuObject*, MenuItemObject*, MethodEnv*) { return nullptr; }
// The index is not looked at, so a negative or too large one raises no RangeError. The same holds
// for getItemAt, removeItemAt, setItemIndex and addSubmenuAt.
MenuItemObject* NativeMenu_addItemAt(MenuObject*, MenuItemObject*, int32_t, MethodEnv*) { return nullptr; }
bool NativeMenu_containsItem(MenuObject*, MenuItemObject*, MethodEnv*) { return false; }
MenuItemObject* NativeMenu_getItemAt(MenuObject*, int32_t, MethodEnv*) { return nullptr; }
MenuItemObject* NativeMenu_getItemByName(MenuObject*, String*, MethodEnv*) { return nullptr; }
// -1 is the usual "not found" answer, given even for an item that was just passed to addItem.
int32_t NativeMenu_getItemIndex(MenuObject*, MenuItemObject*, MethodEnv*) { return -1; }
MenuItemObject* NativeMenu_removeItem(MenuObject*, MenuItemObject*, MethodEnv*) { return nullptr; }
MenuItemObject* NativeMenu_removeItemAt(MenuObject*, int32_t, MethodEnv*) { return nullptr; }
// There is nothing to remove, since no add operation stores an item.
void NativeMenu_removeAllItems(MenuObject*, MethodEnv*) { }
void NativeMenu_setItemIndex(MenuObject*, MenuItemObject*, int32_t, MethodEnv*) { }
// No item is made to carry the submenu, so neither the label nor the submenu can be read back
// afterwards.
MenuItemObject* NativeMenu_addSubmenuAt(MenuObject*, MenuObject*, int32_t, String*, MethodEnv*) { return nullptr; }
MenuItemObject* NativeMenu_addSubmenu(MenuObject*, MenuObject*, String*, MethodEnv*) { return nullptr; }
// Returns at once without drawing or waiting, and a null stage raises nothing because the argument
// is never read.
void NativeMenu_display(MenuObject*, tapestry::StageObject*, double, double, MethodEnv*) { }
Atom NativeMenu_dispatchContextMenuSelect(MenuObject*, tapestry::MouseEventObject*, MethodEnv*)
{
    // Undefined rather than null, and no event is sent to the menu's listeners.
    return undefinedAtom;
}
// False tells the caller that the key press was not taken by the menu; performKeyEquivalent gives
// the same answer.
bool NativeMenu_willPerformKeyEquivalent(MenuObject*, tapestry::KeyboardEventObject*, MethodEnv*) { return false; }
bool NativeMenu_performKeyEquivalent(MenuObject*, tapestry::KeyboardEventObject*, int32_t, MethodEnv*) { return false; }
MenuObject* NativeMenu_clone(MenuObject* self, MethodEnv*)
{
    // There are no items to copy, so a clone is simply a new menu. The class is fixed as
    // NativeMenu and not taken from the object, which is why ContextMenu has a clone of its own.
    return static_cast<MenuObject*>(atomObject(constructApi(self, ClassNumber::NativeMenu)));
}

// ---- NativeMenuItem ----

// The label and separator flag are not kept.
void NativeMenuItem_constructor(MenuItemObject* self, String*, bool, MethodEnv* env)
{
    // Only the dispatcher part is set up, so a script can still add listeners to the item. The
    // null target leaves the item dispatching its own events.
    EventDispatcher_constructor(self, nullptr, env);
}
void NativeMenuItem_classInit(tapestry::MenuItemClass*, MethodEnv*) { }
// Null for every item, as no add operation ties an item to a menu.
MenuObject* NativeMenuItem_menu_get(MenuItemObject*, MethodEnv*) { return nullptr; }
String* NativeMenuItem_name_get(MenuItemObject*, MethodEnv*) { return nullptr; }
void NativeMenuItem_name_set(MenuItemObject*, String*, MethodEnv*) { }
// Also false for an item constructed as a separator, since the constructor drops that flag.
bool NativeMenuItem_isSeparator_get(MenuItemObject*, MethodEnv*) { return false; }
bool NativeMenuItem_checked_get(MenuItemObject*, MethodEnv*) { return false; }
void NativeMenuItem_checked_set(MenuItemObject*, bool, MethodEnv*) { }
// Reads false even straight after being set to true, so a script cannot use it to remember a
// state.
bool NativeMenuItem_enabled_get(MenuItemObject*, MethodEnv*) { return false; }
void NativeMenuItem_enabled_set(MenuItemObject*, bool, MethodEnv*) { }
// Null whatever label was given. ContextMenuItem_clone reads its label through this getter and so
// passes null on.
String* NativeMenuItem_label_get(MenuItemObject*, MethodEnv*) { return nullptr; }
void NativeMenuItem_label_set(MenuItemObject*, String*, MethodEnv*) { }
String* NativeMenuItem_keyEquivalent_get(MenuItemObject*, MethodEnv*) { return nullptr; }
void NativeMenuItem_keyEquivalent_set(MenuItemObject*, String*, MethodEnv*) { }
ArrayObject* NativeMenuItem_keyEquivalentModifiers_get(MenuItemObject*, MethodEnv*) { return nullptr; }
void NativeMenuItem_keyEquivalentModifiers_set(MenuItemObject*, ArrayObject*, MethodEnv*) { }
// The one numeric property of an item, so its empty value is 0 where the string and object
// properties give null.
int32_t NativeMenuItem_mnemonicIndex_get(MenuItemObject*, MethodEnv*) { return 0; }
void NativeMenuItem_mnemonicIndex_set(MenuItemObject*, int32_t, MethodEnv*) { }
MenuObject* NativeMenuItem_submenu_get(MenuItemObject*, MethodEnv*) { return nullptr; }
void NativeMenuItem_submenu_set(MenuItemObject*, MenuObject*, MethodEnv*) { }
// This property is untyped, so its null has to be the null atom and not a null pointer.
Atom NativeMenuItem_data_get(MenuItemObject*, MethodEnv*) { return nullObjectAtom; }
void NativeMenuItem_data_set(MenuItemObject*, Atom, MethodEnv*) { }
bool NativeMenuItem_willPerformKeyEquivalent(MenuItemObject*, tapestry::KeyboardEventObject*, MethodEnv*)
{
    return false;
}
bool NativeMenuItem_performKeyEquivalent(MenuItemObject*, tapestry::KeyboardEventObject*, int32_t, MethodEnv*)
{
    return false;
}
MenuItemObject* NativeMenuItem_clone(MenuItemObject* self, MethodEnv*)
{
    // The clone is given an empty label, not the null that the label getter would return, and the
    // separator flag is false.
    Atom label = stringAtom(self->core()->internConstantString(""));
    return static_cast<MenuItemObject*>(
        atomObject(constructApi(self, ClassNumber::NativeMenuItem, { label, falseAtom })));
}
// The same text for every item; no property is read.
String* NativeMenuItem_toString(MenuItemObject* self, MethodEnv*)
{
    // The values in the text match what the getters return for label, keyEquivalent and
    // keyEquivalentModifiers, so a change to one of those getters needs a change here too.
    return self->core()->newStringLatin1(
        "[NativeMenuItem label=null keyEquivalent=null keyEquivalentChar=0 keyEquivalentModifiers=null]");
}

// ---- ContextMenu ----

void ContextMenu_constructor(ContextMenuObject* self, MethodEnv* env) { NativeMenu_constructor(self, env); }
void ContextMenu_classInit(tapestry::ContextMenuClass*, MethodEnv*) { }
// The subclass answers for itself with its own static getter, which agrees with NativeMenu's.
bool ContextMenu_static_isSupported_get(tapestry::ContextMenuClass*, MethodEnv*) { return false; }
// The built-in items are not recorded as hidden: the next read of builtInItems makes a new object
// regardless.
void ContextMenu_hideBuiltInItems(ContextMenuObject*, MethodEnv*) { }
generated::ContextMenuBuiltInItemsObject* ContextMenu_builtInItems_get(ContextMenuObject* self, MethodEnv*)
{
    // Each read constructs a new object that the menu does not keep. A flag written through one
    // read is therefore gone at the next, and two reads never give the same object.
    return static_cast<generated::ContextMenuBuiltInItemsObject*>(
        atomObject(constructApi(self, ClassNumber::ContextMenuBuiltInItems)));
}
void ContextMenu_builtInItems_set(ContextMenuObject*, generated::ContextMenuBuiltInItemsObject*, MethodEnv*) { }
// Null also after an assignment, so a script that adds to this list has to test it first.
ArrayObject* ContextMenu_customItems_get(ContextMenuObject*, MethodEnv*) { return nullptr; }
void ContextMenu_customItems_set(ContextMenuObject*, ArrayObject*, MethodEnv*) { }
Atom ContextMenu_link_get(ContextMenuObject*, MethodEnv*) { return nullObjectAtom; }
void ContextMenu_link_set(ContextMenuObject*, Atom, MethodEnv*) { }
// Fixed at false, so clipboardItems below describes a menu that reports itself as not in use.
bool ContextMenu_clipboardMenu_get(ContextMenuObject*, MethodEnv*) { return false; }
void ContextMenu_clipboardMenu_set(ContextMenuObject*, bool, MethodEnv*) { }
// A new set each time, with selectAll off.
generated::ContextMenuClipboardItemsObject* ContextMenu_clipboardItems_get(ContextMenuObject* self, MethodEnv*)
{
    Atom items = constructApi(self, ClassNumber::ContextMenuClipboardItems);
    // selectAll is set after construction, through the public property, because the constructor is
    // called without arguments. The other flags keep whatever that constructor gives them.
    self->toplevel()->setPublicProperty(items, "selectAll", falseAtom);
    return static_cast<generated::ContextMenuClipboardItemsObject*>(atomObject(items));
}
void ContextMenu_clipboardItems_set(ContextMenuObject*, generated::ContextMenuClipboardItemsObject*, MethodEnv*) { }
ArrayObject* ContextMenu_configureCustomItems(
    ContextMenuObject*, ArrayObject*, bool, bool, generated::ContextMenuClipboardItemsObject*, MethodEnv*)
{
    // Null for any combination of arguments; the custom items passed in are neither copied nor
    // changed.
    return nullptr;
}
MenuObject* ContextMenu_clone(ContextMenuObject* self, MethodEnv*)
{
    // Built as a ContextMenu, so the copy keeps the more specific class although the declared
    // result is the base type.
    return static_cast<MenuObject*>(atomObject(constructApi(self, ClassNumber::ContextMenu)));
}

// ---- ContextMenuItem ----

// None of the four arguments is kept.
void ContextMenuItem_constructor(ContextMenuItemObject* self, String*, bool, bool, bool, MethodEnv* env)
{
    // The base constructor is handed a fixed empty label and false instead of the caller's values.
    // It stores neither, so the call serves only to set up the dispatcher.
    NativeMenuItem_constructor(self, self->core()->internConstantString(""), false, env);
}
void ContextMenuItem_classInit(tapestry::ContextMenuItemClass*, MethodEnv*) { }
// Null independently of the caption given to the constructor, and equal to what the inherited
// label getter returns.
String* ContextMenuItem_caption_get(ContextMenuItemObject*, MethodEnv*) { return nullptr; }
void ContextMenuItem_caption_set(ContextMenuItemObject*, String*, MethodEnv*) { }
bool ContextMenuItem_separatorBefore_get(ContextMenuItemObject*, MethodEnv*) { return false; }
void ContextMenuItem_separatorBefore_set(ContextMenuItemObject*, bool, MethodEnv*) { }
// False even though an item can be constructed as visible, because that argument is dropped.
bool ContextMenuItem_visible_get(ContextMenuItemObject*, MethodEnv*) { return false; }
void ContextMenuItem_visible_set(ContextMenuItemObject*, bool, MethodEnv*) { }
// A new item made with the label (null), false, true and true.
MenuItemObject* ContextMenuItem_clone(ContextMenuItemObject* self, MethodEnv* env)
{
    // The label getter returns a null string pointer, which stringOrNull turns into an atom that
    // can go into the argument list.
    Atom label = events::stringOrNull(NativeMenuItem_label_get(self, env));
    // The constructor accepts these four values and drops them, so the new item answers its
    // getters exactly as the original does.
    return static_cast<MenuItemObject*>(
        atomObject(constructApi(self, ClassNumber::ContextMenuItem, { label, falseAtom, trueAtom, trueAtom })));
}

} // namespace mvmplus::api::compiled
