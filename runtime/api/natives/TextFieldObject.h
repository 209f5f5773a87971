#pragma once

#include "runtime/api/natives/InteractiveObject.h"
#include "runtime/api/natives/StyleSheetObject.h"
#include "runtime/foundation/memory/GCMember.h"

#include <memory>

namespace tapestry {

class RichEdit;
class TextFormatObject;

class TextFieldClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
};

// The script object of a text field: its node's classic text engine (`RichEdit`) seen in pixels,
// with the API's string properties, errors, redraw and relayout rules. A field that script makes is
// a node of its running movie's reserved edit-text character, dynamic and 100 by 100 pixels.
class TextFieldObject : public InteractiveObject {
public:
    // The reserved character of script-made fields in every movie.
    static constexpr int32_t kReservedCharacterId = 65529;
    // The engine flag of a field that has a TextField object.
    static constexpr uint32_t kScriptedFlag = 0x200;

    TextFieldObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~TextFieldObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static TextFieldObject* fromAtom(mvmplus::Atom atom);

    // The field's memory report: the display object's count and one text engine.
    uint64_t bytesUsed() const override;
    // "change" (bubbling, not cancelable), inside the sampler's "[textChangeEvent]" frame.
    void dispatchChangeEvent();
    // "scroll" (neither bubbling nor cancelable), inside the sampler's "[textScrollEvent]" frame.
    void dispatchScrollEvent();

    // The node's engine (null without one).
    RichEdit* engine() const;
    // The engine with its device matrix in step with the field's place on the stage: what the
    // measures and the point and line queries read.
    RichEdit* measuredEngine() const;
    // The node is its display list's keyboard focus.
    bool hasFocus() const;
    // Invalidates the node with flag 1.
    void redraw();
    // The engine's flag bits (setFormatFlag): word wrap and embedded fonts also drop measures.
    void setFormatFlag(uint32_t bit, bool value);
    // Twips of device space to pixels, and back (scrollH).
    double twipsToPixels(int32_t twips) const;
    int32_t pixelsToTwips(double pixels) const;

    // ---- formats ----
    // RangeError 2006 unless the range is valid; the range as [begin, end).
    void checkFormatRange(int32_t beginIndex, int32_t endIndex, int32_t& begin, int32_t& end);
    TextFormatObject* newFormatOfRange(int32_t begin, int32_t end);
    TextFormatObject* newDefaultFormat();

    // ---- style sheet ----
    StyleSheetObject* styleSheet() const { return m_styleSheet.get(); }
    void setStyleSheet(StyleSheetObject* sheet);

    // ---- selection ----
    void setSelection(int32_t beginIndex, int32_t endIndex);
    void setAlwaysShowSelection(bool value);
    void replaceText(int32_t beginIndex, int32_t endIndex, mvmplus::String* text);
    void replaceSelectedText(mvmplus::String* text);

    // ---- text input from the platform's input method, on the focused field's engine ----
    bool insertText(const std::u16string& text) override;
    void updateComposition(const std::u16string& text, int32_t selectionStart, int32_t selectionEnd) override;
    void confirmComposition(const std::u16string& text) override;
    bool getTextBounds(int32_t charIndex, TextBounds& out) override;
    bool getCompositionRange(int32_t& start, int32_t& end) override;
    bool verticalTextLayout() override { return false; }
    bool getSelection(int32_t& anchor, int32_t& active, bool& editable) override;
    void selectRange(int32_t anchor, int32_t active) override;
    bool getTextInRange(int32_t begin, int32_t end, std::u16string& out) override;

    // ---- images of the HTML text ----
    // The engine's image children, added under the field's node. Errors are reported as uncaught
    // for the field and end the operation (the adding, the making: null).
    void addImageChild(DisplayObject* child);
    void removeImageChild(DisplayObject* child);
    SObject* createImageFromClass(
        const std::string& className, const std::string& id, double width, double height) override;
    SObject* createImagePlaceholder(double width, double height) override;
    SObject* createImageLoader(const std::string& url, const std::string& id, bool checkPolicyFile) override;

protected:
    // A text field is tab-enabled by default exactly when it takes input.
    bool tabEnabledDefault() override;

private:
    // Makes the node of a script-made field (or the InvalidSWFError of a linked symbol of another
    // kind) and gives its engine the constructor's settings.
    void constructField();
    // The engine of the field that has the keyboard focus of this object's display list (null
    // when the focus is no text field), and its node.
    RichEdit* focusedEngine(SObject*& focus) const;

    tbgc::GCMember<StyleSheetObject> m_styleSheet;
    std::unique_ptr<StyleSheetImpl> m_styleSheetHolder;
};

} // namespace tapestry
