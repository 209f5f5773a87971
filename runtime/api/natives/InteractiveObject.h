#pragma once

#include "runtime/api/natives/DisplayObject.h"

#include <cstdint>
#include <string>

namespace tapestry {

// The native part of lumen.display::InteractiveObject, the base of every display object that takes
// pointer, keyboard and text input: the interactive flags (in the DisplayObject flag word), the tab
// order and focus-rectangle settings (on the node), and the references its scripted half keeps: the
// accessibility implementation, the context menu and the five items of the default edit menu.
class InteractiveObject : public DisplayObject {
public:
    InteractiveObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~InteractiveObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static InteractiveObject* fromAtom(mvmplus::Atom atom);

    // The items of the default edit menu, by field.
    enum EditItem : int32_t { kCutItem, kCopyItem, kPasteItem, kDeleteItem, kSelectAllItem, kEditItemCount };

    // ---- the natives ----
    // The older-model "tabEnabled" mirror, by default tabEnabledDefault().
    bool tabEnabled();
    // Mirrors the value; a change dispatches "tabEnabledChange" (bubbling).
    void setTabEnabled(bool enabled);
    // The node's tab index (-1 unset).
    int32_t tabIndex() const;
    // RangeError 2027 below -1; a change is stored and dispatches "tabIndexChange" (bubbling).
    void setTabIndex(int32_t index);
    // Null while unset, else the Boolean.
    mvmplus::Atom focusRect() const;
    // true sets 1, null or undefined unset it, anything else sets 0.
    void setFocusRect(mvmplus::Atom value);
    // A change makes the display list forget its pointer target.
    void setMouseEnabled(bool enabled);
    // The older-model "enabled" mirror of a clip or button (true while unset); a change makes the
    // display list forget its pointer target.
    bool enabled() const { return legacyButtonProperty(kEnabled, true); }
    void setEnabled(bool value);
    // Ignored on a text field.
    void setNeedsSoftKeyboard(bool value);
    // The object's own node is a text field.
    bool isRichTextEditor() const;

    mvmplus::BaseObject* accessibilityImplementation() const { return m_accessibilityImplementation.get(); }
    void setAccessibilityImplementation(mvmplus::BaseObject* value) { m_accessibilityImplementation = value; }
    mvmplus::BaseObject* contextMenu() const { return m_contextMenu.get(); }
    void setContextMenu(mvmplus::BaseObject* value) { m_contextMenu = value; }
    mvmplus::BaseObject* editItem(EditItem item) const { return m_editItems[item].get(); }
    void setEditItem(EditItem item, mvmplus::BaseObject* value) { m_editItems[item] = value; }

    // ---- text input from the platform's input method ----
    // A character box in pixels.
    struct TextBounds {
        double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    };
    // What the host's input method asks of the object that edits text. An object that edits no
    // text of its own gives the failure answers (false, nothing done); a text field answers for the
    // field that has the focus.
    virtual bool insertText(const std::u16string& /*text*/) { return false; }
    virtual void updateComposition(const std::u16string& /*text*/, int32_t /*selectionStart*/, int32_t /*selectionEnd*/)
    {
    }
    virtual void confirmComposition(const std::u16string& /*text*/) { }
    virtual bool getTextBounds(int32_t /*charIndex*/, TextBounds& /*out*/) { return false; }
    virtual bool getCompositionRange(int32_t& /*start*/, int32_t& /*end*/) { return false; }
    virtual bool verticalTextLayout() { return false; }
    virtual bool getSelection(int32_t& /*anchor*/, int32_t& /*active*/, bool& /*editable*/) { return false; }
    virtual void selectRange(int32_t /*anchor*/, int32_t /*active*/) { }
    virtual bool getTextInRange(int32_t /*begin*/, int32_t /*end*/, std::u16string& /*out*/) { return false; }

protected:
    // The "tabEnabled" of an object that never set it (a Sprite answers by its own rule).
    virtual bool tabEnabledDefault() { return false; }

private:
    tbgc::GCMember<mvmplus::BaseObject> m_accessibilityImplementation;
    tbgc::GCMember<mvmplus::BaseObject> m_contextMenu;
    tbgc::GCMember<mvmplus::BaseObject> m_editItems[kEditItemCount];
};

class InteractiveObjectClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
};

} // namespace tapestry
