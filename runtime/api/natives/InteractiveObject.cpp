#include "runtime/api/natives/InteractiveObject.h"

#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/StageHost.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

#include <string>
#include <utility>

namespace tapestry {

InteractiveObject::InteractiveObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : DisplayObject(vtable, delegate)
{
}

InteractiveObject::~InteractiveObject()
{
    m_accessibilityImplementation = nullptr;
    m_contextMenu = nullptr;
    for (auto& item : m_editItems)
        item = nullptr;
}

bool InteractiveObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_accessibilityImplementation.get());
        gc->markObject(m_contextMenu.get());
        for (auto& item : m_editItems)
            gc->markObject(item.get());
    }
    return DisplayObject::gcTrace(gc, cursor);
}

InteractiveObject* InteractiveObject::fromAtom(mvmplus::Atom atom)
{
    return mvmplus::atomIsObject(atom) ? dynamic_cast<InteractiveObject*>(mvmplus::atomObject(atom)) : nullptr;
}

} // namespace tapestry

namespace tapestry {

bool InteractiveObject::tabEnabled() { return legacyButtonProperty(kTabEnabled, tabEnabledDefault()); }

void InteractiveObject::setTabEnabled(bool enabled)
{
    bool current = tabEnabled();
    setLegacyButtonProperty(kTabEnabled, enabled);
    if (current != enabled)
        dispatchSimpleEvent(core()->internStringLatin1("tabEnabledChange"), true, false);
}

int32_t InteractiveObject::tabIndex() const { return node() ? node()->tabIndex() : -1; }

void InteractiveObject::setTabIndex(int32_t index)
{
    if (index < -1) {
        playerToplevel()->throwPlayerError(
            mvmplus::kClassRangeError, kErrorNegativeNumberParameter, { "tabIndex", std::to_string(index).c_str() });
    }
    SObject* own = node();
    if (!own || own->tabIndex() == index)
        return;
    own->setTabIndex(index);
    own->invalidate(SObject::kNeedsRedraw);
    dispatchSimpleEvent(core()->internStringLatin1("tabIndexChange"), true, false);
}

mvmplus::Atom InteractiveObject::focusRect() const
{
    int32_t setting = node() ? node()->focusRect() : -1;
    if (setting < 0)
        return mvmplus::nullObjectAtom;
    return setting ? mvmplus::trueAtom : mvmplus::falseAtom;
}

void InteractiveObject::setFocusRect(mvmplus::Atom value)
{
    SObject* own = node();
    if (!own)
        return;
    int32_t setting = 0;
    if (value == mvmplus::trueAtom)
        setting = 1;
    else if (mvmplus::atomIsNullOrUndefined(value))
        setting = -1;
    if (own->focusRect() == setting)
        return;
    own->setFocusRect(setting);
    own->invalidate(SObject::kNeedsRedraw);
}

void InteractiveObject::setMouseEnabled(bool enabled)
{
    if (hasFlag(kMouseEnabled) == enabled)
        return;
    setFlag(kMouseEnabled, enabled);
    if (DisplayList* list = displayList())
        list->clearHitCache();
}

void InteractiveObject::setEnabled(bool value)
{
    if (value == enabled())
        return;
    setLegacyButtonProperty(kEnabled, value);
    if (DisplayList* list = displayList())
        list->clearHitCache();
}

void InteractiveObject::setNeedsSoftKeyboard(bool value)
{
    if (node() && node()->richEdit())
        return;
    setFlag(kNeedsSoftKeyboard, value);
}

bool InteractiveObject::isRichTextEditor() const { return node() && node()->richEdit(); }

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::InteractiveObject;

bool InteractiveObject_tabEnabled_get(InteractiveObject* self) { return self->tabEnabled(); }
void InteractiveObject_tabEnabled_set(InteractiveObject* self, bool enabled) { self->setTabEnabled(enabled); }
int32_t InteractiveObject_tabIndex_get(InteractiveObject* self) { return self->tabIndex(); }
void InteractiveObject_tabIndex_set(InteractiveObject* self, int32_t index) { self->setTabIndex(index); }
Atom InteractiveObject_focusRect_get(InteractiveObject* self) { return self->focusRect(); }
void InteractiveObject_focusRect_set(InteractiveObject* self, Atom focusRect) { self->setFocusRect(focusRect); }
bool InteractiveObject_mouseEnabled_get(InteractiveObject* self)
{
    return self->hasFlag(InteractiveObject::kMouseEnabled);
}
void InteractiveObject_mouseEnabled_set(InteractiveObject* self, bool enabled) { self->setMouseEnabled(enabled); }
bool InteractiveObject_doubleClickEnabled_get(InteractiveObject* self)
{
    return self->hasFlag(InteractiveObject::kDoubleClickEnabled);
}
void InteractiveObject_doubleClickEnabled_set(InteractiveObject* self, bool enabled)
{
    self->setFlag(InteractiveObject::kDoubleClickEnabled, enabled);
}
generated::AccessibilityImplementationObject* InteractiveObject_accessibilityImplementation_get(InteractiveObject* self)
{
    return reinterpret_cast<generated::AccessibilityImplementationObject*>(self->accessibilityImplementation());
}
void InteractiveObject_accessibilityImplementation_set(
    InteractiveObject* self, generated::AccessibilityImplementationObject* value)
{
    self->setAccessibilityImplementation(reinterpret_cast<BaseObject*>(value));
}
tapestry::RectangleObject* InteractiveObject_softKeyboardInputAreaOfInterest_get(InteractiveObject* self)
{
    return reinterpret_cast<tapestry::RectangleObject*>(self->softKeyboardInputAreaOfInterest());
}
void InteractiveObject_softKeyboardInputAreaOfInterest_set(InteractiveObject* self, tapestry::RectangleObject* value)
{
    self->setSoftKeyboardInputAreaOfInterest(reinterpret_cast<BaseObject*>(value));
}
bool InteractiveObject_needsSoftKeyboard_get(InteractiveObject* self)
{
    return self->hasFlag(InteractiveObject::kNeedsSoftKeyboard);
}
void InteractiveObject_needsSoftKeyboard_set(InteractiveObject* self, bool value) { self->setNeedsSoftKeyboard(value); }
// The request moves the focus to the object and asks the view's platform to raise its soft keyboard;
// it is refused without moving the focus for an object that does not need one, is on no display
// list, or whose platform has none. The type reads "default" and setting it is ignored.
bool InteractiveObject_requestSoftKeyboard(InteractiveObject* self)
{
    tapestry::SObject* node = self->node();
    tapestry::DisplayList* list = node ? node->getDisplayList() : nullptr;
    if (!self->hasFlag(InteractiveObject::kNeedsSoftKeyboard) || !list || !list->host()->supportsSoftKeyboard())
        return false;
    list->setFocusObject(node, tapestry::DisplayList::ByScript, nullptr);
    bool shown = list->host()->requestSoftKeyboard();
    // The handlers of the focus change or of the keyboard may have removed the object.
    if ((node = self->node()) && node->getDisplayList() == list)
        list->setFocusObject(node, tapestry::DisplayList::ByScript, nullptr);
    return shown;
}
String* InteractiveObject_softKeyboard_get(InteractiveObject* self)
{
    return self->core()->internConstantString("default");
}
void InteractiveObject_softKeyboard_set(InteractiveObject*, String*) { }
bool InteractiveObject__isRichTextEditor(InteractiveObject* self) { return self->isRichTextEditor(); }

} // namespace mvmplus::api::native

namespace mvmplus::api::native {

using tapestry::InteractiveObject;

void InteractiveObject__setContextMenuOwner(InteractiveObject* self)
{
    if (auto* core = dynamic_cast<tapestry::PlayerMvmCore*>(self->core()))
        core->setContextMenuOwner(self);
}

// The labels of the context menu's edit commands: the platform's runtime texts, else English.
String* InteractiveObject__getEditString(InteractiveObject* self, String* name)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    if (player && name) {
        Utf8StringBuffer key(name);
        std::string text;
        if (player->platform().runtimeUIText(std::string(key.data(), static_cast<size_t>(key.length())), text))
            return self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
    }
    static constexpr std::pair<const char*, const char*> kLabels[] = { { "EDIT__CUT", "Cut" }, { "EDIT__COPY", "Copy" },
        { "EDIT__PASTE", "Paste" }, { "EDIT__DELETE", "Delete" }, { "EDIT__SELECT_ALL", "Select All" } };
    for (const auto& [key, label] : kLabels) {
        if (name && name->equalsLatin1(key))
            return self->core()->newStringLatin1(label);
    }
    return self->core()->newStringLatin1("");
}

// Text fields take no edit commands from the context menu on this platform, and nothing reports a
// focused field's selection or links to it: the commands do nothing and every test answers false.
void InteractiveObject__doCommand(InteractiveObject*, String*) { }
String* InteractiveObject__getTextLinkAtMouse(InteractiveObject*, Atom) { return nullptr; }
bool InteractiveObject__textCanCut(InteractiveObject*) { return false; }
bool InteractiveObject__textCanCopy(InteractiveObject*) { return false; }
bool InteractiveObject__textCanPaste(InteractiveObject*) { return false; }
bool InteractiveObject__textCanClear(InteractiveObject*) { return false; }

} // namespace mvmplus::api::native
