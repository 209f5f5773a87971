#pragma once

#include "runtime/api/natives/InteractiveObject.h"

namespace tapestry {

struct SCharacter;

// The native part of lumen.display::SimpleButton. The button shows one of its four state objects (up,
// over, down, hit test) as its only child; the display list switches it as the pointer state changes
// (SObject::setButtonState calls showButtonState). A button a movie placed builds its states from
// its character's records; one made by script starts with none and takes what the script sets.
class SimpleButtonObject : public InteractiveObject {
public:
    SimpleButtonObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~SimpleButtonObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static SimpleButtonObject* fromAtom(mvmplus::Atom atom);

    enum State : int32_t { kUp = 0, kOver = 1, kDown = 2, kHitTest = 3, kStateCount = 4 };
    DisplayObject* state(State which) const;
    // Stores the state object; a shown state is shown again at once (the up state in state 1, the over
    // state in states 2 and 4, the down state in state 3).
    void setState(State which, DisplayObject* value);
    // The display list's switch to state 1 unless the button is in it already.
    void updateButton();

    bool useHandCursor() const { return legacyButtonProperty(kUseHandCursor, true); }

    // ---- NodeScriptObject ----
    bool isSimpleButton() const override { return true; }
    void showButtonState(int32_t state) override;
    SObject* stateNode(int32_t state) const override;
    SObject* hitTestStateNode() const override;
    bool getBoolProperty(const char* name, bool defaultValue) const override;

protected:
    bool tabEnabledDefault() override { return true; }

private:
    // Builds the four states from the records of the node's button character.
    void buildStates();
    // The node's current button state (1 up, 2 over, 3 down, 4 out-down), or 0 without a node.
    int32_t buttonState() const;
    // The removal and insertion the state switch makes, under a trap whose exceptions are reported.
    void removeChildFromTop(int32_t index, bool events);
    void showState(DisplayObject* state);
    [[noreturn]] void throwInvalidMovie();

    tbgc::GCMember<mvmplus::BaseObject> m_states[kStateCount];
};

class SimpleButtonClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
};

} // namespace tapestry
