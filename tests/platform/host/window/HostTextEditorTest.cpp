// The headless editor model and its soft keyboard: who hears the keyboard, in which order, and when
// an editor may begin.

#include "platform/host/window/HostTextEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry::host {
namespace {

// A delegate that may refuse to begin and records what it hears, with whether the editor was
// still the first responder.
class RecordingDelegate final : public HostTextEditorDelegate {
public:
    explicit RecordingDelegate(std::vector<std::string>& log)
        : m_log(log)
    {
    }
    bool shouldBeginEditing(HostTextEditor&) override
    {
        m_log.push_back("should begin");
        return allowBegin;
    }
    void didBeginEditing(HostTextEditor&) override { m_log.push_back("began"); }
    void didEndEditing(HostTextEditor& editor) override
    {
        m_log.push_back(std::string("ended") + (editor.isFirstResponder() ? " (still first)" : ""));
    }
    bool allowBegin = true;

private:
    std::vector<std::string>& m_log;
};

TEST(HostTextEditor, EveryObserverHearsTheKeyboardInTurnWhileTheEditorStillHasIt)
{
    std::vector<std::string> log;
    HostSoftKeyboard keyboard({ 0, 264, 320, 216 });
    HostTextEditor editor(false, &keyboard);
    editor.hidden = false;
    RecordingDelegate delegate(log);
    editor.setDelegate(&delegate);
    keyboard.setObserver({ [&](const EditorRect*) { log.push_back("first shown"); },
        [&] { log.push_back(std::string("first will hide") + (editor.isFirstResponder() ? " (still first)" : "")); },
        [&] { log.push_back("first hidden"); } });
    int32_t second = 0;
    int32_t third = keyboard.addObserver(
        { [&](const EditorRect* frame) { log.push_back(frame ? "third shown" : "third shown without a frame"); }, {},
            {} });
    second = keyboard.addObserver({ [&](const EditorRect*) {
                                       log.push_back("second shown");
                                       keyboard.removeObserver(third);
                                   },
        [&] { log.push_back("second will hide"); }, {} });
    // The third observer was added before the second, which takes it away once all have heard the
    // show.
    EXPECT_TRUE(editor.tap());
    EXPECT_EQ(
        log, (std::vector<std::string> { "should begin", "began", "first shown", "third shown", "second shown" }));

    log.clear();
    editor.resignFirstResponder();
    EXPECT_EQ(log,
        (std::vector<std::string> { "first will hide (still first)", "second will hide", "ended", "first hidden" }));
    keyboard.removeObserver(second);
    log.clear();
    keyboard.show();
    EXPECT_EQ(log, std::vector<std::string> { "first shown" });
}

TEST(HostTextEditor, ARefusedBeginAndAHiddenEditorTakeNoFocus)
{
    std::vector<std::string> log;
    HostSoftKeyboard keyboard({ 0, 264, 320, 216 });
    HostTextEditor editor(false, &keyboard);
    RecordingDelegate delegate(log);
    editor.setDelegate(&delegate);
    delegate.allowBegin = false;
    EXPECT_FALSE(editor.becomeFirstResponder());
    EXPECT_FALSE(keyboard.visible());
    delegate.allowBegin = true;
    editor.hidden = true;
    EXPECT_FALSE(editor.tap());
    editor.hidden = false;
    editor.userInteractionEnabled = false;
    EXPECT_FALSE(editor.tap());
    editor.userInteractionEnabled = true;
    EXPECT_TRUE(editor.tap());
    EXPECT_TRUE(keyboard.visible());
    editor.resignFirstResponder();
}

} // namespace
} // namespace tapestry::host
