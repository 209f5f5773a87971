// The frame's events. Each keeps the platform event's type, bubbles and cancelable; clone copies
// them (and a tree-node event's node and notify flag, a list event's item), and toString is the
// platform's formatted form under each class's label, which for the button and tree-node events is
// not the class name.

#include "courseplayer/engine/frameapi/EventSupport.h"
#include "courseplayer/frame/FrameSupport.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/courseplayer/frame/Ids/iosEvent.h"
#include "generated/courseplayer/frame/Ids/iosEventButton.h"
#include "generated/courseplayer/frame/Ids/iosEventLayout.h"
#include "generated/courseplayer/frame/Ids/iosEventList.h"
#include "generated/courseplayer/frame/Ids/iosEventNavTree.h"
#include "generated/courseplayer/frame/Ids/iosIListItem.h"
#include "generated/courseplayer/frame/Slots/iosEvent.h"
#include "generated/courseplayer/frame/Slots/iosEventButton.h"
#include "generated/courseplayer/frame/Slots/iosEventLayout.h"
#include "generated/courseplayer/frame/Slots/iosEventList.h"
#include "generated/courseplayer/frame/Slots/iosEventNavTree.h"
#include "generated/courseplayer/frame/iosEvent.h"
#include "generated/courseplayer/frame/iosEventButton.h"
#include "generated/courseplayer/frame/iosEventLayout.h"
#include "generated/courseplayer/frame/iosEventList.h"
#include "generated/courseplayer/frame/iosEventNavTree.h"
#include "generated/courseplayer/frame/iosIListItem.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

using tapestry::kit::classSlots;
using tapestry::kit::instanceSlots;
using tapestry::kit::storeAtom;
using tapestry::kit::storeObject;
using tapestry::kit::storeString;

using tapestry::engine::eventConstant;

// The clones below all go through here, each passing its own class number, so the copy is of the
// class that was cloned. Only the state common to all events is handled; the tree-node and list
// clones write their own slots into the result afterwards.
tapestry::EventObject* sameKindCopy(MethodEnv* env, tapestry::EventObject* self, uint32_t number)
{
    return tapestry::engine::plainEventCopy(env, self, number);
}
// The label is passed in as plain text and not taken from the object's class, so renaming a class
// leaves its printed form unchanged.
String* labelled(tapestry::EventObject* self, const char* label, MethodEnv* env)
{
    return tapestry::engine::formattedEvent(self, label, env);
}

} // namespace

// ---- iosEvent ----

void iosEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = classSlots<iosEventClassSlots>(self);
    // Event types are matched by their text, so a listener registered with the literal
    // ios_evt_ready also receives an event built from EVT_READY. Changing a string here breaks any
    // code that uses the literal.
    storeString(self, &s->EVT_READY, eventConstant(env, "ios_evt_ready"));
    storeString(self, &s->EVT_LOADED, eventConstant(env, "ios_evt_loaded"));
}
// Adds no state of its own, so the platform constructor does all the work and clone needs nothing
// beyond the shared copy.
void iosEvent_constructor(tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}
tapestry::EventObject* iosEvent_clone(tapestry::EventObject* self, MethodEnv* env)
{
    // The class number has to match the class of this section. With another class's number the
    // copy would no longer be an iosEvent, although its type text would look right.
    return sameKindCopy(env, self, ClassNumber::iosEvent);
}
String* iosEvent_toString(tapestry::EventObject* self, MethodEnv* env) { return labelled(self, "iosEvent", env); }

// ---- iosEventButton ----

void iosEventButton_classInit(ClassClosure* self, MethodEnv* env)
{
    storeString(
        self, &classSlots<iosEventButtonClassSlots>(self)->BUTTON_CLICKED, eventConstant(env, "ios_btn_clicked"));
}
void iosEventButton_constructor(
    tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}
tapestry::EventObject* iosEventButton_clone(tapestry::EventObject* self, MethodEnv* env)
{
    return sameKindCopy(env, self, ClassNumber::iosEventButton);
}
String* iosEventButton_toString(tapestry::EventObject* self, MethodEnv* env)
{
    // Output is labelled iosButtonEvent, so searching a log for iosEventButton does not find these
    // events.
    return labelled(self, "iosButtonEvent", env);
}

// ---- iosEventLayout ----

void iosEventLayout_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = classSlots<iosEventLayoutClassSlots>(self);
    storeString(self, &s->EVENT_COLOR_SCHEME_CHANGED, eventConstant(env, "ios_color_scheme_changed"));
    // The type's text is spelled so by every sender and listener.
    storeString(self, &s->EVENT_CONTROL_LAYOUT_CHANGED, eventConstant(env, "ios_contol_layout_changed"));
    storeString(self, &s->EVENT_STRING_TABLE_CHANGED, eventConstant(env, "ios_string_table_changed"));
    storeString(self, &s->EVENT_OPTIONS_CHANGED, eventConstant(env, "ios_options_changed"));
    storeString(self, &s->EVENT_FONT_CHANGED, eventConstant(env, "ios_font_changed"));
    storeString(self, &s->EVENT_LIST_TYPE_CHANGED, eventConstant(env, "ios_list_type_changed"));
    storeString(self, &s->EVENT_SCALE_CHANGED, eventConstant(env, "ios_scale_changed"));
}
// No payload is stored: a listener learns from the type which setting changed, but has to read the
// new value elsewhere.
void iosEventLayout_constructor(
    tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}
tapestry::EventObject* iosEventLayout_clone(tapestry::EventObject* self, MethodEnv* env)
{
    return sameKindCopy(env, self, ClassNumber::iosEventLayout);
}
String* iosEventLayout_toString(tapestry::EventObject* self, MethodEnv* env)
{
    return labelled(self, "iosEventLayout", env);
}

// ---- iosEventNavTree ----

void iosEventNavTree_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = classSlots<iosEventNavTreeClassSlots>(self);
    // Unlike the other types in this file, these two have no ios_ prefix.
    storeString(self, &s->NODE_EXPANDED, eventConstant(env, "node_expanded"));
    storeString(self, &s->NODE_CLICKED, eventConstant(env, "node_clicked"));
}
// The signature has no room for a node or a notify flag. Both start at defaults, and a sender sets
// them through the setters after construction and before dispatching.
void iosEventNavTree_constructor(
    tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    auto* f = instanceSlots<iosEventNavTreeInstanceSlots>(self, env);
    // The slot holds an atom, so null is written as the null object atom and not as a C++ null
    // pointer. It is set before the platform constructor runs, so TreeNode already reads as null
    // by then.
    storeAtom(self, &f->m_oTreeNode, nullObjectAtom);
    f->m_bNotifyFrame = false;
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}
// The platform calls clone when an event that was already dispatched is dispatched again. Without
// the two extra copies below, listeners of the second dispatch would see a null node and a false
// flag.
tapestry::EventObject* iosEventNavTree_clone(tapestry::EventObject* self, MethodEnv* env)
{
    auto* f = instanceSlots<iosEventNavTreeInstanceSlots>(self, env);
    tapestry::EventObject* copy = sameKindCopy(env, self, ClassNumber::iosEventNavTree);
    auto* c = instanceSlots<iosEventNavTreeInstanceSlots>(copy, env);
    // The copy is shallow: both events refer to the same node. If the original holds node N and
    // true, the copy starts with N and true; setting NotifyFrame to false on the copy leaves the
    // original true, but a change inside N shows through both.
    storeAtom(copy, &c->m_oTreeNode, f->m_oTreeNode);
    c->m_bNotifyFrame = f->m_bNotifyFrame;
    return copy;
}
String* iosEventNavTree_toString(tapestry::EventObject* self, MethodEnv* env)
{
    return labelled(self, "iosNavTreeEvent", env);
}
// Returns the raw atom, which is null until a node is set. The slot is untyped, so a caller has to
// check or coerce the value before using it as a particular class.
Atom iosEventNavTree_TreeNode_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<iosEventNavTreeInstanceSlots>(self, env)->m_oTreeNode;
}
// Accepts any atom without checking it, including undefined, and replaces the previous node. The
// write goes through storeAtom with the event as owner, as for every reference slot here.
void iosEventNavTree_TreeNode_set(tapestry::EventObject* self, Atom value, MethodEnv* env)
{
    storeAtom(self, &instanceSlots<iosEventNavTreeInstanceSlots>(self, env)->m_oTreeNode, value);
}
bool iosEventNavTree_NotifyFrame_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<iosEventNavTreeInstanceSlots>(self, env)->m_bNotifyFrame;
}
void iosEventNavTree_NotifyFrame_set(tapestry::EventObject* self, bool value, MethodEnv* env)
{
    // A bool is not a managed reference, so a plain assignment is enough, unlike for the node.
    instanceSlots<iosEventNavTreeInstanceSlots>(self, env)->m_bNotifyFrame = value;
}

// ---- iosIListItem, iosEventList ----

void iosIListItem_classInit(ClassClosure*, MethodEnv*) { }

void iosEventList_classInit(ClassClosure* self, MethodEnv* env)
{
    storeString(self, &classSlots<iosEventListClassSlots>(self)->LIST_ITEM_CLICKED,
        eventConstant(env, "ios_list_item_clicked"));
}
void iosEventList_constructor(tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    // This slot is an object pointer and not an atom, so its empty value is nullptr. The item is
    // not a constructor argument; a sender supplies it through the ListItem setter.
    storeObject(self, &instanceSlots<iosEventListInstanceSlots>(self, env)->m_oListItem, nullptr);
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}
tapestry::EventObject* iosEventList_clone(tapestry::EventObject* self, MethodEnv* env)
{
    tapestry::EventObject* copy = sameKindCopy(env, self, ClassNumber::iosEventList);
    // The owner passed is the copy, because its slot is the one written. The item itself is
    // shared, not duplicated, and an event whose item was never set gives a copy with a null item.
    storeObject(copy, &instanceSlots<iosEventListInstanceSlots>(copy, env)->m_oListItem,
        instanceSlots<iosEventListInstanceSlots>(self, env)->m_oListItem);
    return copy;
}
String* iosEventList_toString(tapestry::EventObject* self, MethodEnv* env)
{
    return labelled(self, "iosEventList", env);
}
// Gives null until an item is set, so listeners need to allow for that.
BaseObject* iosEventList_ListItem_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<iosEventListInstanceSlots>(self, env)->m_oListItem;
}
// The parameter is a general object and nothing here tests that it implements iosIListItem.
// Passing null clears the item.
void iosEventList_ListItem_set(tapestry::EventObject* self, BaseObject* value, MethodEnv* env)
{
    storeObject(self, &instanceSlots<iosEventListInstanceSlots>(self, env)->m_oListItem, value);
}

} // namespace mvmplus::courseplayer::compiled
