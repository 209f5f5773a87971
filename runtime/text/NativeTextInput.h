#pragma once

namespace tapestry {

class RichEdit;
struct SRECT;

// The platform's native text-input controller as the fields of a display list see it: the editor it
// lays over the focused input field. Without one (the base view client has none) fields follow the
// rules of a desktop pointer.
class NativeTextInput {
public:
    virtual ~NativeTextInput() = default;
    // An editor of the controller is up.
    virtual bool editorActive() = 0;
    // The controller's editor edits this field.
    virtual bool editsField(const RichEdit* field) = 0;
    // The stage rectangle (twips) of the field it edits, each time it changes.
    virtual void editRect(const RichEdit* field, const SRECT& stageBounds)
    {
        (void)field;
        (void)stageBounds;
    }
    // The caret's box of the field it edits (twips in the field's coordinates).
    virtual void caretRect(const RichEdit* field, const SRECT& box)
    {
        (void)field;
        (void)box;
    }
};

} // namespace tapestry
