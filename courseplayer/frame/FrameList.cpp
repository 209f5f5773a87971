// iosList: the frame's vertical list. Items are stacked from the top as they are added and keep
// their index; one is selected at a time, through its "ios_list_item_clicked". The arrow keys move
// a highlight (the item's hover flag) through the list; past either end no item is highlighted
// and the next Down or Up starts again at the first item. Enter and Space click the highlighted
// item, which selects it.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/courseplayer/frame/Ids/iosEventList.h"
#include "generated/courseplayer/frame/Ids/iosGlossaryListItem.h"
#include "generated/courseplayer/frame/Ids/iosIListItem.h"
#include "generated/courseplayer/frame/Ids/iosList.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Slots/iosList.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/iosList.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

// Key codes as keyboard events report them. Left and Right pass the filter in HandleKeyDown
// together with the others but do not move the highlight.
enum ListKey : int32_t { kEnter = 13, kSpace = 32, kLeft = 37, kUp = 38, kRight = 39, kDown = 40 };

// Fetches the array anew on each call. RemoveAll replaces the array, so an atom kept across it
// would still show the old items.
Atom listItems(MethodEnv* env, BaseObject* self)
{
    return kit::slotValue(self, &kit::slots<iosListInstanceSlots>(env, self)->m_arrListItems);
}
// The one place where a missing array is turned into a count of 0; the bounds test in listItemAt
// relies on it.
int32_t listItemCount(MethodEnv* env, BaseObject* self)
{
    Atom list = listItems(env, self);
    return kit::isNothing(list) ? 0 : static_cast<int32_t>(kit::lengthOf(env, list));
}
// The item at the index, or null outside the list.
Atom listItemAt(MethodEnv* env, BaseObject* self, double index)
{
    // Tested while the index is still a number that can be negative. Callers pass -1 on purpose,
    // for the item before the first, and a cast to uint32_t ahead of this test would lose that.
    if (index < 0 || index >= listItemCount(env, self))
        return nullObjectAtom;
    return kit::itemOf(env, listItems(env, self), static_cast<uint32_t>(index));
}
BaseObject* listObjectOrNull(Atom value) { return kit::isNothing(value) ? nullptr : atomObject(value); }

} // namespace

void iosList_classInit(ClassClosure*, MethodEnv*) { }

void iosList_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    iosSprite_constructor(self, frame, false, false, env);
    kit::storeCoerced(self, &kit::slots<iosListInstanceSlots>(env, self)->m_arrListItems, kit::newArray(env));
    // Listens on the list itself. Key events bubble, so a key pressed while a child has the focus
    // arrives here as well.
    fr::listenOwn(env, self, self->toAtom(), "keyDown", Member::iosList_HandleKeyDown);
}

void iosList_HandleKeyDown(tapestry::SpriteObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    // A missing event gives code 0, which matches none of the keys and so returns at the filter
    // below.
    int32_t code
        = event ? doubleToInt32(kit::toNumber(kit::get(env, api::Member::KeyboardEvent_keyCode, event->toAtom()))) : 0;
    if (code != kLeft && code != kRight && code != kDown && code != kUp && code != kSpace && code != kEnter)
        return;
    Atom before = kit::slotValue(self, &kit::slots<iosListInstanceSlots>(env, self)->m_oFocusedItem);
    // The flag is cleared before the new item is worked out, so two items are not highlighted at
    // once.
    if (!kit::isNothing(before))
        kit::set(env, Member::iosGlossaryListItem_ItemHover, before, falseAtom);
    Atom focused = before;
    if (code == kDown || code == kUp) {
        // The step uses the item's own ItemIndex, which AddListItem keeps equal to its place in
        // the array. With three items, Down from index 2 asks for 3 and Up from index 0 asks for
        // -1; both give null.
        if (!kit::isNothing(before))
            focused = listItemAt(env, self,
                kit::toNumber(kit::get(env, Member::iosIListItem_ItemIndex, before)) + (code == kDown ? 1 : -1));
        else if (listItemCount(env, self) > 0)
            focused = listItemAt(env, self, 0);
        // A null result is stored too. That is how the list remembers it has run off an end, and
        // why the following Down or Up takes the branch that starts at item 0.
        kit::storeCoerced(self, &kit::slots<iosListInstanceSlots>(env, self)->m_oFocusedItem, focused);
    } else if ((code == kEnter || code == kSpace) && !kit::isNothing(before)) {
        // The selection is not changed here. It changes in iosList_ItemSelected when the item's
        // click event arrives, so keys and pointer share one path.
        kit::call(env, Member::iosIListItem_NotifyClicked, before);
    }
    // Reached with a new item only after a successful move. Running off an end leaves nothing to
    // highlight.
    if (focused != before && !kit::isNothing(focused))
        kit::set(env, Member::iosGlossaryListItem_ItemHover, focused, trueAtom);
}

int32_t iosList_GetItemCount(tapestry::SpriteObject* self, MethodEnv* env) { return listItemCount(env, self); }
int32_t iosList_Count_get(tapestry::SpriteObject* self, MethodEnv* env) { return listItemCount(env, self); }

// Gives undefined where GetListItemByIndex gives null: for a negative index, a missing array or,
// as arrays do, an index past the end.
Atom iosList_GetItemAtIndex(tapestry::SpriteObject* self, int32_t index, MethodEnv* env)
{
    Atom list = listItems(env, self);
    return index < 0 || kit::isNothing(list) ? undefinedAtom : atomObject(list)->getUintProperty(index);
}

BaseObject* iosList_GetListItemByIndex(tapestry::SpriteObject* self, int32_t index, MethodEnv* env)
{
    return listObjectOrNull(listItemAt(env, self, index));
}

// Items are taken out of the list, not destroyed; the selection, the highlight and the height stay.
void iosList_RemoveAll(tapestry::SpriteObject* self, MethodEnv* env)
{
    // The array is not touched inside the loop, so the count and the indexes stay valid until the
    // new array is stored.
    int32_t n = listItemCount(env, self);
    for (int32_t i = 0; i < n; ++i) {
        Atom item = listItemAt(env, self, i);
        if (kit::isNothing(item))
            continue;
        // Without this a click on a removed item would still change this list's selection.
        fr::unlistenOwn(env, self, item, "ios_list_item_clicked", Member::iosList_ItemSelected);
        // removeChild fails for an object that is not a child. AddListItem itself makes no
        // addChild call, so being in the list does not prove that an item is on its display.
        if (kit::get(env, api::Member::DisplayObject_parent, item) == self->toAtom())
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), item);
    }
    // With an empty array the next item added gets index 0 and y 0 again.
    kit::storeCoerced(self, &kit::slots<iosListInstanceSlots>(env, self)->m_arrListItems, kit::newArray(env));
}

// Places an item under the last one and records it. Positions are worked out once, here, so an
// item whose height changes later does not move those below it.
void iosList_AddListItem(tapestry::SpriteObject* self, BaseObject* item, MethodEnv* env)
{
    if (!item)
        return;
    Atom added = item->toAtom();
    kit::call(env, Member::iosGlossaryListItem_SetListOwner, added, self->toAtom());
    // The count before the push is the new item's index. It must be read first, both for ItemIndex
    // and for finding the last item; in an empty list n - 1 is -1 and gives null.
    int32_t n = listItemCount(env, self);
    Atom last = listItemAt(env, self, n - 1);
    kit::set(env, api::Member::DisplayObject_x, added, kit::num(env, 0));
    // With the last item at y 40 and 25 high, the new one goes to 65. If it is 30 high itself, the
    // list's height below becomes 95.
    double y = kit::isNothing(last) ? 0
                                    : kit::toNumber(kit::get(env, api::Member::DisplayObject_y, last))
            + kit::toNumber(kit::get(env, api::Member::DisplayObject_height, last));
    kit::set(env, api::Member::DisplayObject_y, added, kit::num(env, y));
    fr::listenOwn(env, self, added, "ios_list_item_clicked", Member::iosList_ItemSelected);
    kit::set(env, Member::iosGlossaryListItem_ItemIndex, added, kit::Ai(env, n));
    kit::push(env, listItems(env, self), added);
    // Stored directly: adding an item queues no redraw.
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight,
        kit::num(env,
            kit::toNumber(kit::get(env, api::Member::DisplayObject_y, added))
                + kit::toNumber(kit::get(env, api::Member::DisplayObject_height, added))));
}

void iosList_ItemSelected(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // The item is read from the event's ListItem, not from its target.
    Atom item = event ? kit::get(env, Member::iosEventList_ListItem, event->toAtom()) : nullObjectAtom;
    Atom selected = kit::slotValue(self, &kit::slots<iosListInstanceSlots>(env, self)->m_oSelectedItem);
    // A click on the item that is already selected changes nothing; in particular it does not
    // deselect it.
    if (kit::isNothing(item) || item == selected)
        return;
    // The old item is unmarked before the new one is marked, so no two items carry the mark at the
    // same time.
    if (!kit::isNothing(selected))
        kit::set(env, Member::iosIListItem_Selected, selected, falseAtom);
    kit::set(env, Member::iosIListItem_Selected, item, trueAtom);
    kit::storeCoerced(self, &kit::slots<iosListInstanceSlots>(env, self)->m_oSelectedItem, item);
}

} // namespace mvmplus::courseplayer::compiled
