#pragma once

namespace tapestry {

class CTStageView;
class NodeTextField;

// The native editor of the stage's text fields, as the view client reaches it: the soft keyboard's
// state and the focused field. Made for one stage view. Main thread only.
class TextEditController {
public:
    explicit TextEditController(CTStageView* stageView)
        : m_stageView(stageView)
    {
    }

    CTStageView* stageView() const { return m_stageView; }
    bool isKeyboardActive() const { return m_keyboardActive; }
    // Raises or lowers the keyboard; answers whether it changed.
    bool showSoftKeyboard(bool show)
    {
        if (show == m_keyboardActive)
            return false;
        m_keyboardActive = show;
        return true;
    }
    void onFocusEditText(NodeTextField* field) { m_focusedField = field; }
    NodeTextField* focusedField() const { return m_focusedField; }

private:
    CTStageView* m_stageView;
    NodeTextField* m_focusedField = nullptr;
    bool m_keyboardActive = false;
};

} // namespace tapestry
