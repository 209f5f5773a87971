// The native editor over a focused field, the soft keyboard's tracking and the stage's panning.

#include "platform/ios/view/TextEditController.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/view/CTStageViewController.h"
#include "runtime/text/richedit/RichEdit.h"
#include "tests/runtime/text/richedit/FakeTextDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// Records what the controller asks of the player.
class RecordingEditHost final : public TextEditHost {
public:
    RichEdit* focusedEditText() override { return focused; }
    bool dispatchSoftKeyboardEvent(const char* type, bool, const char* trigger) override
    {
        events.push_back(std::string(type) + " " + trigger);
        return preventActivating && std::string(type) == "softKeyboardActivating";
    }
    void setSoftKeyboardRect(const SRECT& pixels) override { keyboardRect = pixels; }
    void sendReturnKey() override
    {
        events.push_back("keyDown 13");
        events.push_back("keyUp 13");
    }
    void clearTextFocus() override
    {
        events.push_back("focus none");
        focused = nullptr;
    }
    SRECT fieldGlobalBounds(RichEdit*) override { return globalBounds; }
    int32_t playerContentVersion() override { return 10; }

    RichEdit* focused = nullptr;
    bool preventActivating = false;
    SRECT globalBounds { 0, 4000, 0, 600 };
    SRECT keyboardRect = SRECT::empty();
    std::vector<std::string> events;
};

// Counts the field's change events.
class ChangeCounter final : public TextFieldHost {
public:
    bool hasScriptObject() override { return true; }
    void dispatchLinkEvent(const std::string&) override { }
    bool dispatchTextInput(const std::string&) override { return false; }
    void dispatchInteractionModeChange() override { }
    void submitLinkRequest(const std::string&, const std::string&) override { }
    int64_t playerTimeMs() override { return 0; }
    void dispatchChange() override { ++changes; }
    int32_t changes = 0;
};

// An animation that ends when the test says so.
class HeldAnimator final : public ViewAnimator {
public:
    void animate(double, std::function<void()> stopped) override { pending = std::move(stopped); }
    void finish()
    {
        auto stopped = std::move(pending);
        pending = nullptr;
        if (stopped)
            stopped();
    }
    std::function<void()> pending;
};

struct EditFixture {
    explicit EditFixture(uint32_t flags = 0, float scale = 1)
        : field(&device, 10)
        , keyboard({ 0, 264, 320, 216 })
        , controller(nullptr, &host, &keyboard, &stage)
    {
        field.flags |= flags;
        field.setFieldHost(&changes);
        field.charFormat.font.face = "_sans";
        field.charFormat.size = -240;
        host.focused = &field;
        controller.setScreen(scale, { 0, 0, 320, 480 });
        stage.setViewBounds({ 0, 0, 320, 480 });
    }
    std::string text() const { return field.getTextRange(0, field.textLength(), "\n"); }

    test::FakeTextDevice device;
    RichEdit field;
    ChangeCounter changes;
    RecordingEditHost host;
    host::HostSoftKeyboard keyboard;
    CTStageViewController stage;
    TextEditController controller;
};

TEST(TextEditController, ChangesAreCopiedWithinTheMaximumLengthAndFireChangeEventsOnce)
{
    EditFixture f;
    f.field.maxChars = 5;
    ASSERT_TRUE(f.controller.showSoftKeyboard(true));
    host::HostTextEditor& editor = f.controller.textInputField();
    EXPECT_FALSE(editor.hidden);
    EXPECT_TRUE(editor.isFirstResponder());
    EXPECT_TRUE(f.field.flags & RichEdit::kNoTextDrawing);
    ASSERT_TRUE(editor.type(u"abcd"));
    EXPECT_EQ(f.text(), "abcd");
    EXPECT_EQ(f.changes.changes, 1);
    EXPECT_FALSE(editor.type(u"ef")); // 4 + 2 > 5
    EXPECT_EQ(f.text(), "abcd");
    EXPECT_TRUE(editor.type(u"e"));
    EXPECT_EQ(f.text(), "abcde");
    EXPECT_EQ(f.changes.changes, 2);
    // The same text again changes nothing and fires nothing.
    f.controller.didChange(editor);
    EXPECT_EQ(f.changes.changes, 2);

    // A maximum of 0 never limits; the restrict set still applies.
    EditFixture open;
    open.field.setRestrict("a-z");
    open.controller.showSoftKeyboard(true);
    host::HostTextEditor& other = open.controller.textInputField();
    EXPECT_TRUE(other.type(u"abcdefgh"));
    EXPECT_FALSE(other.type(u"1"));
    EXPECT_EQ(open.text(), "abcdefgh");
}

TEST(TextEditController, ReturnSendsKeyThirteenDropsTheFocusAndTheHideIsUserTriggered)
{
    EditFixture f;
    f.controller.showSoftKeyboard(true);
    host::HostTextEditor& editor = f.controller.textInputField();
    ASSERT_TRUE(f.keyboard.visible());
    ASSERT_TRUE(f.controller.isKeyboardActive());
    editor.type(u"hi");
    f.host.events.clear();
    editor.pressReturn();
    EXPECT_EQ(f.host.events,
        (std::vector<std::string> { "keyDown 13", "keyUp 13", "focus none", "softKeyboardDeactivate userTriggered" }));
    EXPECT_FALSE(f.keyboard.visible());
    EXPECT_FALSE(f.controller.isKeyboardActive());
    EXPECT_TRUE(editor.hidden);
    EXPECT_EQ(f.controller.focusedRichEdit(), nullptr);
    // The field's text is drawn again (the session's mark goes although Return let go of the field).
    EXPECT_FALSE(f.field.flags & RichEdit::kNoTextDrawing);
    EXPECT_TRUE(f.host.keyboardRect.isEmpty());
    EXPECT_EQ(f.text(), "hi");

    // A prevented activating event leaves the keyboard down.
    EditFixture prevented;
    prevented.host.preventActivating = true;
    EXPECT_TRUE(prevented.controller.showSoftKeyboard(true));
    EXPECT_FALSE(prevented.keyboard.visible());
    EXPECT_EQ(prevented.controller.focusedRichEdit(), nullptr);
}

TEST(TextEditController, EditorsArePlacedWithTheirScreenConstants)
{
    // A right-aligned multi-line field: -4.5, 7 and 8.5 on a 2x screen; 8, 6 and 7 on a 1x one.
    for (float scale : { 2.0f, 1.0f }) {
        EditFixture f(RichEdit::kMultiline, scale);
        f.field.paraFormat.align = 1;
        f.controller.showSoftKeyboard(true);
        host::HostTextEditor& view = f.controller.textInputView();
        EXPECT_FALSE(view.hidden);
        EXPECT_EQ(view.alignment, 2);
        EXPECT_FLOAT_EQ(f.controller.textInputViewLeftMargin(), scale > 1 ? -4.5f + 7 - 2 : 8.0f + 6 - 2);
        EXPECT_FLOAT_EQ(f.controller.textInputViewTopMargin(), scale > 1 ? 8.5f : 7.0f);
        EXPECT_DOUBLE_EQ(view.insetTop, -f.controller.textInputViewTopMargin());
    }

    // A single-line editor narrower than 80 points after the adjustment shows no clear button.
    EditFixture narrow;
    narrow.host.globalBounds = { 0, 1600, 0, 400 }; // 80 points, 78 after the adjustment
    narrow.controller.showSoftKeyboard(true);
    EXPECT_FALSE(narrow.controller.textInputField().clearButtonShown);
    EXPECT_DOUBLE_EQ(narrow.controller.textInputField().frame.width, 78);
    EditFixture wide;
    wide.host.globalBounds = { 0, 1700, 0, 400 };
    wide.controller.showSoftKeyboard(true);
    EXPECT_TRUE(wide.controller.textInputField().clearButtonShown);

    // A password field gets secure entry.
    EditFixture secret(RichEdit::kPassword);
    secret.controller.showSoftKeyboard(true);
    EXPECT_TRUE(secret.controller.textInputField().secure);
}

TEST(TextEditController, TheKeyboardRectangleIsInPixelsAndTheStagePansAroundIt)
{
    // A 216-point keyboard over a 480-point view on a 2x screen.
    EditFixture f(0, 2);
    f.controller.showSoftKeyboard(true);
    EXPECT_EQ(f.host.keyboardRect.ymin, 528);
    EXPECT_EQ(f.host.keyboardRect.ymax - f.host.keyboardRect.ymin, 432);
    EXPECT_EQ(f.host.keyboardRect.xmax, 640);
    EXPECT_NE(std::find(f.host.events.begin(), f.host.events.end(), "softKeyboardActivate contentTriggered"),
        f.host.events.end());
    EXPECT_TRUE(f.controller.isTouchPointInsideSoftKeyboardViewArea(10, 300));
    EXPECT_FALSE(f.controller.isTouchPointInsideSoftKeyboardViewArea(10, 200));
    // The field (0 to 15 points high) is above the keyboard: the stage stays.
    EXPECT_EQ(f.stage.transform(), ViewTransform {});
    EXPECT_EQ(f.stage.animationCount(), 0);

    // A field low on the stage is centred above the keyboard, as far as the view allows.
    EditFixture low;
    low.host.globalBounds = { 0, 2000, 8000, 8600 }; // y 400, 30 points high
    low.controller.showSoftKeyboard(true);
    EXPECT_DOUBLE_EQ(low.stage.transform().ty, -216); // (400 - (264 - 30) / 2) clamped to 480 - 264
    low.keyboard.hide();
    EXPECT_DOUBLE_EQ(low.stage.transform().ty, 0);
}

TEST(CTStageViewController, RequestsDuringAnAnimationEndWithTheLast)
{
    HeldAnimator animator;
    CTStageViewController stage(&animator);
    stage.setViewBounds({ 0, 0, 320, 480 });
    host::EditorRect visible { 0, 0, 320, 264 };
    stage.scrollRectIntoView({ 0, 300, 100, 20 }, visible);
    EXPECT_TRUE(stage.isTextFieldTransforming());
    stage.scrollRectIntoView({ 0, 350, 100, 20 }, visible);
    stage.scrollRectIntoView({ 0, 320, 100, 20 }, visible);
    EXPECT_EQ(stage.animationCount(), 1);
    animator.finish();
    EXPECT_EQ(stage.animationCount(), 2);
    animator.finish();
    EXPECT_FALSE(stage.isTextFieldTransforming());
    EXPECT_DOUBLE_EQ(stage.transform().ty, -(320 - (264 - 20) / 2.0));

    // Inside the visible part: no shift; a scrolled web view stops every pan.
    stage.scrollRectIntoView({ 0, 10, 100, 20 }, visible);
    animator.finish();
    EXPECT_DOUBLE_EQ(stage.transform().ty, 0);
    stage.setStageWebViewScrolled(true);
    stage.scrollRectIntoView({ 0, 400, 100, 20 }, visible);
    EXPECT_DOUBLE_EQ(stage.transform().ty, 0);
}

} // namespace
} // namespace tapestry
