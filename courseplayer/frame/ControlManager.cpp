// iosControlManager: which frame controls exist and which are usable. The selected layout of the
// `control_layouts` section is walked segment by segment along a dotted control id; the course's
// overrides (by the dotted path of each level), the default controls (by the whole id, one table for
// every manager) and hidden-frame mode decide on top of it. Every change sends one layout event.

#include "courseplayer/frame/ManagerSupport.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/courseplayer/frame/Ids/iosControlManager.h"
#include "generated/courseplayer/frame/Slots/iosControlManager.h"
#include "generated/courseplayer/frame/iosControlManager.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using tapestry::kit::A;

namespace fx = tapestry::frame;
using tapestry::kit::classSlots;
using tapestry::kit::instanceSlots;
using tapestry::kit::storeAtom;
using tapestry::kit::storeObject;
using tapestry::kit::storeString;
using tapestry::kit::textAtom;

// The states are bits that add up: 0 is neither, 1 usable but hidden, 2 shown but not usable, 3
// both.
constexpr int32_t kEnabled = 1;
constexpr int32_t kVisible = 2;
const char* kChanged = "ios_contol_layout_changed";

iosControlManagerInstanceSlots* controlSlots(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<iosControlManagerInstanceSlots>(self, env);
}

XmlNode* layoutsRoot(BaseObject* self, MethodEnv* env)
{
    XMLObject* data = controlSlots(self, env)->m_xmlData;
    // Null until SetXMLData or AddControlLayout has stored some data.
    return data ? data->node() : nullptr;
}

XmlNode* layoutNamed(BaseObject* self, MethodEnv* env, const std::u16string& name)
{
    return fx::firstChildWith(layoutsRoot(self, env), u"control_layout", u"name", name);
}

// The table shared by every manager: control id -> { initial, state }.
Atom defaults(MethodEnv* env)
{
    ClassClosure* cls = kit::courseClass(env, ClassNumber::iosControlManager);
    return classSlots<iosControlManagerClassSlots>(cls)->m_oDefaultControls;
}

// Gives the shared entry of a default control. For any other id the result is not an entry, so
// callers check that it is an object and not null before they read it.
Atom defaultEntry(MethodEnv* env, const std::u16string& id)
{
    Atom table = defaults(env);
    if (!atomIsObject(table) || atomIsNullOrUndefined(table))
        return undefinedAtom;
    return atomObject(table)->getAtomProperty(textAtom(env, id));
}

int32_t intOf(Atom value) { return atomToInt32(value); }

Atom overrideOf(BaseObject* self, MethodEnv* env, const std::u16string& id)
{
    // The overrides are one flat table: the key is the whole dotted path, such as "a.b", not a
    // chain of nested objects. The table must exist, which holds once the constructor has run.
    return atomObject(controlSlots(self, env)->m_lOverrides)->getAtomProperty(textAtom(env, id));
}

std::u16string controlText(const std::u16string& id) { return u"The Control '" + id + u"' does not exist"; }

std::u16string missingLayoutText(const std::u16string& name)
{
    return u"ERROR: The control layout'" + name + u"' does not exist.";
}

} // namespace

void iosControlManager_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = classSlots<iosControlManagerClassSlots>(self);
    s->STATE_ENABLED = kEnabled;
    s->STATE_VISIBILE = kVisible;
    const std::pair<String**, const char*> names[] = { { &s->CONTROL_OUTLINE, "outline" },
        { &s->CONTROL_RESOURCES, "resources" }, { &s->CONTROL_GLOSSARY, "glossary" },
        { &s->CONTROL_TRANSCRIPT, "transcript" }, { &s->CONTROL_QUESTIONLIST, "question_list" },
        { &s->CONTROL_LOGO, "logo" }, { &s->CONTROL_NEXT, "next" }, { &s->CONTROL_PREVIOUS, "previous" },
        { &s->CONTROL_SUBMIT, "submit" }, { &s->CONTROL_FINISH, "finish" }, { &s->CONTROL_CLOSE, "close" },
        { &s->CONTROL_SUBMITALL, "submitall" }, { &s->CONTROL_VIEW, "view" }, { &s->CONTROL_VOLUME, "volume" },
        { &s->CONTROL_SEEKBAR, "seekbar" }, { &s->CONTROL_PAUSEPLAY, "pauseplay" }, { &s->CONTROL_REPLAY, "replay" },
        { &s->CONTROL_CAPTIONS, "closed_captions" } };
    // The names are stored as interned strings through storeString, while the two state numbers
    // above are plain values.
    for (const auto& [slot, text] : names)
        storeString(self, slot, env->core()->internConstantString(text));
    // Only the closed captions have an entry. It starts at 0 for both values, so they are hidden
    // and cannot be turned on until SetDefaultControlState raises "initial".
    Atom table = kit::newPlainObject(env);
    Atom captions = kit::newPlainObject(env);
    kit::setDynamicProperty(env, captions, "initial", intAtom(env->core(), 0));
    kit::setDynamicProperty(env, captions, "state", intAtom(env->core(), 0));
    kit::setDynamicProperty(env, table, "closed_captions", captions);
    storeAtom(self, &classSlots<iosControlManagerClassSlots>(self)->m_oDefaultControls, table);
}

void iosControlManager_constructor(tapestry::EventDispatcherObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    storeString(self, &controlSlots(self, env)->m_strCurrentLayout, env->core()->internConstantString("default"));
    controlSlots(self, env)->m_bOverridden = false;
    controlSlots(self, env)->m_bHiddenFrame = false;
    kit::constructBase(env, self, {});
    // From here on the override table is an object; the functions that look up or set overrides
    // use it without a check.
    storeAtom(self, &controlSlots(self, env)->m_lOverrides, kit::newPlainObject(env));
    storeObject(self, &controlSlots(self, env)->m_oFrame, frame);
    fx::offerHostCallbacks(env, self, { "AddControlLayout", "SetControlLayout" },
        u"WARNING: iosControlManager is unable to create ExternalInterface");
}

void iosControlManager_SetDefaultControlState(
    tapestry::EventDispatcherObject*, Atom controlId, Atom state, MethodEnv* env)
{
    // The manager passed in is not used: the change goes into the shared table and is seen by
    // every manager. No layout event is sent.
    Atom table = defaults(env);
    Atom key = textAtom(env, kit::textOf(env, controlId));
    Atom entry = atomObject(table)->getAtomProperty(key);
    // Only the table's own controls have a default state; another id changes nothing.
    if (!atomIsObject(entry) || atomIsNullOrUndefined(entry))
        return;
    // "initial" is the limit that later changes are masked with, "state" the current value;
    // setting a default replaces both.
    kit::setDynamicProperty(env, entry, "initial", state);
    kit::setDynamicProperty(env, entry, "state", state);
}

void iosControlManager_SetXMLData(tapestry::EventDispatcherObject* self, XMLObject* data, MethodEnv* env)
{
    storeObject(self, &controlSlots(self, env)->m_xmlData, data);
}

tapestry::EventDispatcherObject* iosControlManager_Clone(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    Atom frame = A(controlSlots(self, env)->m_oFrame);
    // The copy shares the frame and the layout data, but not the rest: it starts with the layout
    // "default", no overrides and hidden-frame mode off.
    Atom copy = kit::construct(env, Type::iosControlManager, frame);
    auto* clone = static_cast<tapestry::EventDispatcherObject*>(atomObject(copy));
    storeObject(clone, &controlSlots(clone, env)->m_xmlData, controlSlots(self, env)->m_xmlData);
    Atom table = defaults(env);
    // The table belongs to the class, so this writes each "initial" back into the same entry and
    // thereby resets its "state" for all managers, this one included.
    for (Atom id : kit::keysOf(env, table)) {
        Atom entry = atomObject(table)->getAtomProperty(id);
        iosControlManager_SetDefaultControlState(clone, id, kit::dynamicProperty(env, entry, "initial"), env);
    }
    return clone;
}

bool iosControlManager_HiddenFrameMode_get(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return controlSlots(self, env)->m_bHiddenFrame;
}

void iosControlManager_HiddenFrameMode_set(tapestry::EventDispatcherObject* self, bool value, MethodEnv* env)
{
    // Setting the same value again sends no event.
    if (controlSlots(self, env)->m_bHiddenFrame == value)
        return;
    controlSlots(self, env)->m_bHiddenFrame = value;
    fx::dispatchLayoutEvent(env, self, kChanged);
}

void iosControlManager_AddControlLayout(tapestry::EventDispatcherObject* self, String* text, MethodEnv* env)
{
    Atom data = A(controlSlots(self, env)->m_xmlData);
    Atom element = fx::appendParsed(env, data, text, "control_layouts");
    storeObject(self, &controlSlots(self, env)->m_xmlData, atomObject(data));
    std::u16string name = fx::attributeText(fx::nodeOf(element), u"name");
    fx::frameTrace(env, u"AddLayout: " + name);
    // The new layout is selected at once. If it has the name of the current layout and there are
    // no overrides, SetControlLayout returns early and no event is sent.
    kit::call(env, Member::iosControlManager_SetControlLayout, self->toAtom(), textAtom(env, name));
}

bool iosControlManager_GetLayoutControlEnabled(
    tapestry::EventDispatcherObject* self, String* layout, String* controlId, bool defaultValue, MethodEnv* env)
{
    std::u16string name = kit::units(layout);
    std::u16string id = kit::units(controlId);
    // Looks only at the layout data of the named layout: overrides, default controls and
    // hidden-frame mode play no part, unlike in IsControlEnabled.
    XmlNode* node = layoutNamed(self, env, name);
    if (!node) {
        fx::frameTrace(env, missingLayoutText(name));
        return defaultValue;
    }
    bool result = true;
    // Each segment goes one level down, so for "a.b" first "a" and then "b" inside the controls of
    // "a" must be enabled.
    for (const std::u16string& segment : fx::splitAt(id, u'.')) {
        result = false;
        // The level above exists but has no list of controls. This answers false, whereas a name
        // missing from an existing list answers with the default value.
        if (!node) {
            fx::frameTrace(env, controlText(id));
            return false;
        }
        XmlNode* match = fx::firstChildWith(node, u"", u"name", segment);
        if (!match) {
            fx::frameTrace(env, controlText(id));
            return defaultValue;
        }
        // Only the exact text "true" counts as enabled.
        result = fx::attributeText(match, u"enabled") == u"true";
        node = fx::firstChild(match, u"controls");
        // A disabled parent settles the answer; the levels below it are not looked at.
        if (!result)
            return false;
    }
    return result;
}

void iosControlManager_SetControlLayout(tapestry::EventDispatcherObject* self, String* layout, MethodEnv* env)
{
    std::u16string name = kit::units(layout);
    // Selecting the current layout again is not always idle: after an override it goes on, drops
    // the overrides and sends the event.
    if (name == kit::units(controlSlots(self, env)->m_strCurrentLayout) && !controlSlots(self, env)->m_bOverridden)
        return;
    controlSlots(self, env)->m_bOverridden = false;
    // Only the overrides of this manager are dropped. The "state" of the default controls is in
    // the shared table and outlives a change of layout.
    storeAtom(self, &controlSlots(self, env)->m_lOverrides, kit::newPlainObject(env));
    if (layoutNamed(self, env, name)) {
        storeString(self, &controlSlots(self, env)->m_strCurrentLayout, kit::newText(env, name));
    } else {
        fx::frameTrace(env, missingLayoutText(name));
        // An unknown name falls back to the first layout in the data, or to an empty name if there
        // is none. The event below is sent in either case.
        std::vector<XmlNode*> layouts = fx::elementChildren(layoutsRoot(self, env));
        std::u16string first = layouts.empty() ? std::u16string() : fx::attributeText(layouts.front(), u"name");
        storeString(self, &controlSlots(self, env)->m_strCurrentLayout, kit::newText(env, first));
    }
    fx::dispatchLayoutEvent(env, self, kChanged);
}

void iosControlManager_SetControlState(
    tapestry::EventDispatcherObject* self, String* controlId, int32_t state, MethodEnv* env)
{
    std::u16string id = kit::units(controlId);
    // Set before the comparison, so even a call that repeats the present state marks the layout as
    // overridden.
    controlSlots(self, env)->m_bOverridden = true;
    Atom current = overrideOf(self, env, id);
    // An equal override ends the call without an event. With no override yet, any state is stored,
    // also 0.
    if (!kit::isNothing(current) && intOf(current) == state)
        return;
    atomObject(controlSlots(self, env)->m_lOverrides)->setAtomProperty(textAtom(env, id), intAtom(env->core(), state));
    Atom entry = defaultEntry(env, id);
    // A default control gets the state in the shared table too, where other managers read it; the
    // override itself stays with this manager.
    if (atomIsObject(entry) && !kit::isNothing(entry))
        kit::setDynamicProperty(env, entry, "state", intAtom(env->core(), state));
    fx::dispatchLayoutEvent(env, self, kChanged);
}

bool iosControlManager_IsDisabledState(tapestry::EventDispatcherObject* self, String* controlId, MethodEnv* env)
{
    std::u16string id = kit::units(controlId);
    Atom current = overrideOf(self, env, id);
    // A control without an override is never reported as disabled, not even a default control.
    if (kit::isNothing(current))
        return false;
    // For an ordinary control 0 means hidden, not disabled, so of the four states only 2 gives
    // true.
    bool result = intOf(current) != 0 && (intOf(current) & kEnabled) == 0;
    Atom entry = defaultEntry(env, id);
    if (atomIsObject(entry) && !kit::isNothing(entry))
        return (intOf(kit::dynamicProperty(env, entry, "state")) & kEnabled) == 0;
    return result;
}

bool iosControlManager_IsControlEnabled(
    tapestry::EventDispatcherObject* self, String* controlId, bool ignoreHidden, bool defaultValue, MethodEnv* env)
{
    // Despite the word "enabled" this tells whether the control is shown: overrides and default
    // states are tested for the visible bit, and the enabled bit is left to IsDisabledState. A
    // control has to be shown on each level of its id.
    std::u16string id = kit::units(controlId);
    std::vector<std::u16string> segments = fx::splitAt(id, u'.');
    XmlNode* node = layoutNamed(self, env, kit::units(controlSlots(self, env)->m_strCurrentLayout));
    // Grows with the walk: for "a.b.c" it is "a", then "a.b", then "a.b.c", so that an override of
    // a parent is found at the parent's level.
    std::u16string path = segments.front();
    bool result = true;
    for (size_t i = 0; i < segments.size();) {
        result = false;
        // Reached when the current layout is not in the data, or when the level above has no list
        // of controls; both give the default value.
        if (!node) {
            fx::frameTrace(env, controlText(id));
            result = defaultValue;
            break;
        }
        XmlNode* match = fx::firstChildWith(node, u"", u"name", segments[i]);
        if (match) {
            result = fx::attributeText(match, u"enabled") == u"true";
            Atom current = overrideOf(self, env, path);
            // An override replaces the attribute in both directions: state 1 hides a control that
            // the layout enables, and state 2 shows one that it does not. It is read only for a
            // control that the layout contains.
            if (!kit::isNothing(current))
                result = (intOf(current) & kVisible) > 0;
            node = fx::firstChild(match, u"controls");
        } else {
            node = nullptr;
            // Looked up by the whole id, not by the path walked so far.
            Atom entry = defaultEntry(env, id);
            if (atomIsObject(entry) && !kit::isNothing(entry))
                result = (intOf(kit::dynamicProperty(env, entry, "state")) & kVisible) > 0;
            else if (i + 1 == segments.size())
                result = defaultValue;
        }
        ++i;
        if (i < segments.size())
            path += u"." + segments[i];
        // A hidden level hides everything below it, so deeper overrides are not read.
        if (!result)
            break;
    }
    // Comes last, so that hidden-frame mode wins over the layout, the overrides and the default
    // value. With ignoreHidden the caller gets the answer from before this step.
    if (controlSlots(self, env)->m_bHiddenFrame && !ignoreHidden)
        result = false;
    return result;
}

void iosControlManager_SetControlVisible(
    tapestry::EventDispatcherObject* self, String* controlId, bool visible, MethodEnv* env)
{
    // Changes the visible bit and takes the enabled bit from IsDisabledState. A control with no
    // override gets 0 + 1 = 1 when hidden and 2 + 1 = 3 when shown.
    int32_t state = (visible ? kVisible : 0) + (iosControlManager_IsDisabledState(self, controlId, env) ? 0 : kEnabled);
    Atom entry = defaultEntry(env, kit::units(controlId));
    if (atomIsObject(entry) && !kit::isNothing(entry))
        state &= intOf(kit::dynamicProperty(env, entry, "initial"));
    iosControlManager_SetControlState(self, controlId, state, env);
}

void iosControlManager_EnableFrameControl(
    tapestry::EventDispatcherObject* self, String* controlId, bool enable, MethodEnv* env)
{
    // The counterpart of SetControlVisible: the visible bit comes from the present answer and the
    // enabled bit from the caller. Disabling a shown control gives 2, so it stays on screen and
    // IsDisabledState reports it.
    bool shown = iosControlManager_IsControlEnabled(self, controlId, false, false, env);
    int32_t state = (shown ? kVisible : 0) + (enable ? kEnabled : 0);
    Atom entry = defaultEntry(env, kit::units(controlId));
    if (atomIsObject(entry) && !kit::isNothing(entry))
        state &= intOf(kit::dynamicProperty(env, entry, "initial"));
    iosControlManager_SetControlState(self, controlId, state, env);
}

} // namespace mvmplus::courseplayer::compiled
