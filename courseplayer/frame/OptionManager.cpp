// iosOptionManager and its list views: the player options of the `control_options` section, found
// by group and dotted option name. A missing middle segment of a name does not stop the walk (the
// next segment is looked up among the same options); hidden-frame mode makes every boolean false
// and answers no option list.

#include "courseplayer/frame/ManagerSupport.h"
#include "courseplayer/kit/Typed.h"
#include "generated/builtin/BuiltinLibrary/Ids/XMLList.h"
#include "generated/courseplayer/frame/Ids/iosOptionList.h"
#include "generated/courseplayer/frame/Ids/iosOptionListItem.h"
#include "generated/courseplayer/frame/Ids/iosOptionManager.h"
#include "generated/courseplayer/frame/Slots/iosOptionList.h"
#include "generated/courseplayer/frame/Slots/iosOptionListItem.h"
#include "generated/courseplayer/frame/Slots/iosOptionManager.h"
#include "generated/courseplayer/frame/iosOptionList.h"
#include "generated/courseplayer/frame/iosOptionListItem.h"
#include "generated/courseplayer/frame/iosOptionManager.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/XMLListClass.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using tapestry::kit::A;

namespace fx = tapestry::frame;
using tapestry::kit::classSlots;
using tapestry::kit::instanceSlots;
using tapestry::kit::newText;
using tapestry::kit::storeObject;
using tapestry::kit::storeString;
using tapestry::kit::textAtom;

// Gives typed access to the manager's instance fields: the options XML, the hidden-frame flag and
// the frame. The template argument fixes the slot layout, so `self` has to be an iosOptionManager
// instance; list and item objects have their own slot types and their own accessors below.
iosOptionManagerInstanceSlots* optionSlots(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<iosOptionManagerInstanceSlots>(self, env);
}

// The stored XML has to be the element whose direct children are the `optiongroup` elements,
// because the search goes down one level only. Both writers of m_xmlData keep to this shape. Until
// one of them has stored something, the search is handed a null node.
XmlNode* groupNamed(BaseObject* self, MethodEnv* env, String* group)
{
    XMLObject* data = optionSlots(self, env)->m_xmlData;
    return fx::firstChildWith(data ? data->node() : nullptr, u"optiongroup", u"name", kit::units(group));
}

// The `option` children of every `options` child of the node, in document order.
std::vector<XmlNode*> optionsOf(XmlNode* node)
{
    std::vector<XmlNode*> found;
    for (XmlNode* options : fx::elementChildren(node, u"options"))
        for (XmlNode* option : fx::elementChildren(options, u"option"))
            found.push_back(option);
    return found;
}

// Resolves a dotted name one segment at a time, narrowing the candidates to the options nested in
// the last match. For "closed_captions.font" it first finds `closed_captions` among the group's
// own options, then looks for `font` among the options nested inside it. Group and segment names
// must match exactly, including case.
XmlNode* findOption(BaseObject* self, MethodEnv* env, String* group, String* name)
{
    XmlNode* groupNode = groupNamed(self, env, group);
    if (!groupNode)
        return nullptr;
    std::vector<XmlNode*> candidates = optionsOf(groupNode);
    XmlNode* current = nullptr;
    for (const std::u16string& segment : fx::splitAt(kit::units(name), u'.')) {
        // Cleared for each segment so that the result belongs to the last one alone. Without this,
        // "closed_captions.font" with no `font` option would return the `closed_captions` node
        // instead of null.
        current = nullptr;
        for (XmlNode* candidate : candidates)
            if (fx::attributeText(candidate, u"name") == segment) {
                // With duplicate names the first option in document order wins.
                current = candidate;
                break;
            }
        // The candidates move down only on a match. For "a.b.c" where `a` has no `b`, the segment
        // `c` is still looked up among the options of `a`.
        if (current)
            candidates = optionsOf(current);
    }
    return current;
}

// The `value` of the first property named `name` below the node's `properties` children, or null.
const XmlNode* propertyNamed(XmlNode* node, const std::u16string& name)
{
    // The result is the property element itself, which lets callers tell a missing property from
    // one whose `value` is empty; they read the attribute themselves.
    for (XmlNode* properties : fx::elementChildren(node, u"properties"))
        for (XmlNode* property : fx::elementChildren(properties, u"property"))
            if (fx::attributeText(property, u"name") == name)
                return property;
    return nullptr;
}

// Passing nullObjectAtom builds a list object without XML, which reports a count of 0. Callers use
// that to return an empty list where a null would need a check.
BaseObject* newList(MethodEnv* env, Atom list) { return atomObject(kit::construct(env, Type::iosOptionList, list)); }

// A null node is accepted and still produces an item object, so the list lookups below can report
// "not found" without returning null.
BaseObject* newItem(MethodEnv* env, XmlNode* node)
{
    return atomObject(kit::construct(env, Type::iosOptionListItem, fx::wrap(env, node)));
}

// Null when the item holds no XML; the getters pass that straight on to the attribute lookup.
XmlNode* itemNode(BaseObject* self, MethodEnv* env)
{
    XMLObject* data = instanceSlots<iosOptionListItemInstanceSlots>(self, env)->m_xmlData;
    return data ? data->node() : nullptr;
}

XMLListObject* listOf(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<iosOptionListInstanceSlots>(self, env)->m_xmlList;
}

} // namespace

// ---- iosOptionListItem ----

void iosOptionListItem_classInit(ClassClosure*, MethodEnv*) { }
void iosOptionListItem_constructor(BaseObject* self, XMLObject* data, MethodEnv* env)
{
    storeObject(self, &instanceSlots<iosOptionListItemInstanceSlots>(self, env)->m_xmlData, data);
}
String* iosOptionListItem_Name_get(BaseObject* self, MethodEnv* env)
{
    return newText(env, fx::attributeText(itemNode(self, env), u"name"));
}
String* iosOptionListItem_Value_get(BaseObject* self, MethodEnv* env)
{
    return newText(env, fx::attributeText(itemNode(self, env), u"value"));
}
String* iosOptionListItem_Group_get(BaseObject* self, MethodEnv* env)
{
    return newText(env, fx::attributeText(itemNode(self, env), u"group"));
}
// Properties are read from the item's own `properties` children. A property that is not there
// gives an empty string, with no trace message, unlike the manager's GetOptionProperty.
String* iosOptionListItem_GetPropertyValue(BaseObject* self, String* name, MethodEnv* env)
{
    const XmlNode* property = propertyNamed(itemNode(self, env), kit::units(name));
    return newText(env, property ? fx::attributeText(property, u"value") : std::u16string());
}

// ---- iosOptionList ----

void iosOptionList_classInit(ClassClosure*, MethodEnv*) { }
void iosOptionList_constructor(BaseObject* self, XMLListObject* list, MethodEnv* env)
{
    storeObject(self, &instanceSlots<iosOptionListInstanceSlots>(self, env)->m_xmlList, list);
}
// A list with no XML behind it (after a missing group or list) has no items.
int32_t iosOptionList_Count_get(BaseObject* self, MethodEnv* env)
{
    XMLListObject* list = listOf(self, env);
    return list ? static_cast<int32_t>(list->length()) : 0;
}
// Never returns null: an index outside the list gives an item with no node behind it. With 3
// items, indexes 0 to 2 are inside, while 3 and -1 are not.
BaseObject* iosOptionList_GetListItemAt(BaseObject* self, int32_t index, MethodEnv* env)
{
    XMLListObject* list = listOf(self, env);
    // The sign is tested before the cast, since a negative index turned unsigned becomes a huge
    // number. The null test comes first because the last term dereferences the list.
    bool inside = list && index >= 0 && static_cast<uint32_t>(index) < list->length();
    return newItem(env, inside ? list->nodeAt(static_cast<uint32_t>(index)) : nullptr);
}
// Linear search by exact name in which the first match wins. When nothing matches, or there is no
// list, the caller gets an item without a node, so testing the result for null does not tell
// whether the name was found.
BaseObject* iosOptionList_GetListItemByName(BaseObject* self, String* name, MethodEnv* env)
{
    XMLListObject* list = listOf(self, env);
    std::u16string wanted = kit::units(name);
    for (uint32_t i = 0; list && i < list->length(); ++i)
        if (fx::attributeText(list->nodeAt(i), u"name") == wanted)
            return newItem(env, list->nodeAt(i));
    return newItem(env, nullptr);
}

// ---- iosOptionManager ----

void iosOptionManager_classInit(ClassClosure* self, MethodEnv* env)
{
    // These are class slots, filled once by the class initializer and shared by all instances.
    auto* s = classSlots<iosOptionManagerClassSlots>(self);
    // Pairs each constant's slot with its text. The texts are compared with `name` and `group`
    // attributes in the XML, so they must follow the XML and not the slot name:
    // OPTION_TIMER_ENABLED holds "time_enabled". A dotted text such as "time_enabled.time_format"
    // is a path for findOption, naming an option nested in another.
    const std::pair<String**, const char*> names[] = { { &s->OPTGROUP_SIDEBAR, "sidebaroptions" },
        { &s->OPTGROUP_BOTTOMBAR, "bottombaroptions" }, { &s->OPTGROUP_CONTROLS, "controls" },
        { &s->OPTGROUP_MENUOPTIONS, "menuoptions" }, { &s->OPTION_TITLE_ENABLED, "title_enabled" },
        { &s->OPTION_TIMER_ENABLED, "time_enabled" }, { &s->OPTION_TIME_FORMAT, "time_enabled.time_format" },
        { &s->OPTION_TITLE_TEXT, "title_enabled.title_text" }, { &s->OPTION_LOGO_ENABLED, "logo_enabled" },
        { &s->OPTION_INFO_ENABLED, "info_enabled" }, { &s->OPTION_LOGO_URL, "logo_enabled.logo_url" },
        { &s->OPTION_SIDEBAR_ENABLED, "sidebar_enabled" },
        { &s->OPTION_SIDEBAR_POSITION, "sidebar_enabled.sidebarpos" }, { &s->OPTION_CAPTION, "closed_captions" },
        { &s->OPTION_CAPTION_FONT, "closed_captions.font" },
        { &s->OPTION_DEFAULT_PRESENTER_ID, "info_enabled.default" },
        { &s->OPTION_CONTROLS_ELAPSEDANDTOTALTIME, "elapsedandtotaltime" },
        { &s->OPTION_BOTTOMBAR_ENABLED, "bottombar_enabled" }, { &s->OPTLIST_TABS, "tabs" },
        { &s->LISTGROUP_SIDEBAR, "sidebar" }, { &s->LISTGROUP_LINKLEFT, "linkleft" },
        // The right link bar's group constant reads "rightleft"; the frame names "linkright" itself.
        { &s->LISTGROUP_LINKRIGHT, "rightleft" }, { &s->SEEKBAR, "seekbar" },
        { &s->SEEKBAR_READONLY, "seekbar.readonly" }, { &s->OPTION_FLOW, "flow" },
        { &s->OPTION_BEHAVIOR, "levelbehavior" }, { &s->OPTION_RESTRICTIONS, "levelrestriction" } };
    for (const auto& [slot, text] : names)
        storeString(self, slot, env->core()->internConstantString(text));
}

// The flag is set before the base constructor runs, so anything that reads it during base
// construction already sees false. The frame is stored only afterwards, and no options exist until
// SetXMLData or UpdateOptions is called.
void iosOptionManager_constructor(tapestry::EventDispatcherObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    optionSlots(self, env)->m_bHiddenFrame = false;
    kit::constructBase(env, self, {});
    storeObject(self, &optionSlots(self, env)->m_oFrame, frame);
}

// Expects the parent of `optiongroups` and keeps only that child. If the data is null or has no
// such child, the stored options are cleared, not left as they were. No event is sent from here,
// in contrast to UpdateOptions.
void iosOptionManager_SetXMLData(tapestry::EventDispatcherObject* self, XMLObject* data, MethodEnv* env)
{
    XmlNode* groups = fx::firstChild(data ? data->node() : nullptr, u"optiongroups");
    Atom wrapped = fx::wrap(env, groups);
    storeObject(self, &optionSlots(self, env)->m_xmlData, groups ? atomObject(wrapped) : nullptr);
}

// Here the parsed root itself is stored, so the text must have the element that directly contains
// the `optiongroup` elements as its root; SetXMLData instead descends one level to reach it.
void iosOptionManager_UpdateOptions(tapestry::EventDispatcherObject* self, String* text, MethodEnv* env)
{
    Atom parsed = fx::parseXml(env, text);
    // Text that yields no node drops the previous options, and the event below is still sent.
    // Storing comes before dispatching so that listeners that query the manager read the new
    // options.
    storeObject(self, &optionSlots(self, env)->m_xmlData, fx::nodeOf(parsed) ? atomObject(parsed) : nullptr);
    fx::dispatchLayoutEvent(env, self, "ios_options_changed");
}

// Returns the option's XML, or null when the group or the last name segment is not found.
// Hidden-frame mode has no influence here.
XMLObject* iosOptionManager_GetOption(
    tapestry::EventDispatcherObject* self, String* group, String* name, MethodEnv* env)
{
    XmlNode* option = findOption(self, env, group, name);
    return option ? static_cast<XMLObject*>(atomObject(fx::wrap(env, option))) : nullptr;
}

bool iosOptionManager_HiddenFrameMode_get(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return optionSlots(self, env)->m_bHiddenFrame;
}

void iosOptionManager_HiddenFrameMode_set(tapestry::EventDispatcherObject* self, bool value, MethodEnv* env)
{
    // Setting the current value again sends no event, so listeners are notified only of real
    // changes.
    if (optionSlots(self, env)->m_bHiddenFrame == value)
        return;
    // Stored before the dispatch, so a listener asking for a boolean or a list during the event
    // gets the answer for the new mode.
    optionSlots(self, env)->m_bHiddenFrame = value;
    fx::dispatchLayoutEvent(env, self, "ios_contol_layout_changed");
}

bool iosOptionManager_GetOptionAsBool(
    tapestry::EventDispatcherObject* self, String* group, String* name, bool defaultValue, MethodEnv* env)
{
    // Checked ahead of the lookup, so hidden-frame mode overrides even a default of true.
    if (optionSlots(self, env)->m_bHiddenFrame)
        return false;
    XmlNode* option = findOption(self, env, group, name);
    // The default applies only when the option is absent. An option that exists is true for
    // exactly "true"; "True" or "1" gives false, whatever the default is.
    return option ? fx::attributeText(option, u"value") == u"true" : defaultValue;
}

String* iosOptionManager_GetOptionAsString(
    tapestry::EventDispatcherObject* self, String* group, String* name, String* defaultValue, MethodEnv* env)
{
    XmlNode* option = findOption(self, env, group, name);
    // An existing option with an empty `value` returns the empty text, not the default. The
    // default is handed back as passed in, so it may be null if the caller gave null.
    return option ? newText(env, fx::attributeText(option, u"value")) : defaultValue;
}

// Collects the `name` attributes of the option's items, not their values, in document order and
// with duplicates kept.
ArrayObject* iosOptionManager_GetOptionAsArray(
    tapestry::EventDispatcherObject* self, String* group, String* name, MethodEnv* env)
{
    Atom array = kit::newArray(env);
    XmlNode* option = findOption(self, env, group, name);
    for (XmlNode* items : fx::elementChildren(option, u"items"))
        for (XmlNode* item : fx::elementChildren(items, u"item"))
            kit::push(env, array, textAtom(env, fx::attributeText(item, u"name")));
    return static_cast<ArrayObject*>(atomObject(array));
}

// Both failures return an empty string, but only a missing property is traced; a missing option is
// silent. A caller cannot tell either case from a property whose value is empty.
String* iosOptionManager_GetOptionProperty(
    tapestry::EventDispatcherObject* self, String* group, String* name, String* property, MethodEnv* env)
{
    XmlNode* option = findOption(self, env, group, name);
    if (!option)
        return newText(env, "");
    const XmlNode* found = propertyNamed(option, kit::units(property));
    if (!found) {
        fx::frameTrace(env,
            u"WARNING: The option property '" + kit::units(property) + u"' does not exist in the option '"
                + kit::units(group) + u" : " + kit::units(name) + u"'");
        return newText(env, "");
    }
    return newText(env, fx::attributeText(found, u"value"));
}

// Has two kinds of empty answer: null in hidden-frame mode, and a list object with no items when
// the group or the list is missing. Callers therefore need a null check as well as a count check.
BaseObject* iosOptionManager_GetOptionList(
    tapestry::EventDispatcherObject* self, String* group, String* list, String* listGroup, MethodEnv* env)
{
    if (optionSlots(self, env)->m_bHiddenFrame)
        return nullptr;
    XmlNode* groupNode = groupNamed(self, env, group);
    if (!groupNode) {
        fx::frameTrace(env, u"ERROR: The option group '" + kit::units(group) + u"' does not exist.");
        return newList(env, nullObjectAtom);
    }
    XmlNode* listNode = nullptr;
    std::u16string listName = kit::units(list);
    // A group may have several `options` children; the first one containing a list of this name
    // supplies it, and later lists with the same name are ignored.
    for (XmlNode* options : fx::elementChildren(groupNode, u"options")) {
        listNode = fx::firstChildWith(options, u"optionlist", u"name", listName);
        if (listNode)
            break;
    }
    if (!listNode) {
        fx::frameTrace(env,
            u"ERROR: The option list '" + listName + u"' does not exist in the option group '" + kit::units(group)
                + u"'");
        return newList(env, nullObjectAtom);
    }
    auto* listClass = static_cast<XMLListClass*>(kit::classOf(env, builtin::Type::XMLList));
    XMLListObject* items = listClass->newList();
    // An empty list group turns the filter off and takes every item. With "sidebar", only items
    // whose `group` attribute is exactly "sidebar" are kept. If none match, the result is an empty
    // list and nothing is traced.
    std::u16string wantedGroup = kit::units(listGroup);
    for (XmlNode* listItems : fx::elementChildren(listNode, u"listitems"))
        for (XmlNode* item : fx::elementChildren(listItems))
            if (wantedGroup.empty() || fx::attributeText(item, u"group") == wantedGroup)
                items->appendNode(item);
    return newList(env, items->toAtom());
}

} // namespace mvmplus::courseplayer::compiled
