// The shell's view client between the native editor and the player: the soft keyboard's events and
// rectangle reach the stage's script side through the view, Return lets go of the editing focus, and
// a field deleted behind the client's back is no longer edited.
#include "platform/host/window/HostTextEditor.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/IosViewClient.h"
#include "platform/ios/view/TextEditController.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/stage/View.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/richedit/RichEdit.h"
#include "tests/platform/ios/view/StageViewTestSupport.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/text/richedit/FakeTextDevice.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

// Logs the soft-keyboard events with their trigger and the keyboard's area (y+height in pixels).
class KeyboardEventLog final : public PlayerBroadcasts {
public:
    explicit KeyboardEventLog(std::vector<std::string>& log)
        : m_log(log)
    {
    }
    bool needsSoftKeyboard(tbgc::RCObject*) override { return true; }
    bool dispatchSoftKeyboardEvent(tbgc::RCObject*, const int32_t (&rect)[4], tbgc::RCObject*, const char* type, bool,
        tbgc::RCObject*, const char* trigger) override
    {
        m_log.push_back(
            std::string(type) + ":" + trigger + ":" + std::to_string(rect[1]) + "+" + std::to_string(rect[3]));
        return false;
    }

private:
    std::vector<std::string>& m_log;
};

// A focused node on the stage of a scale-2 device, its view shown through the shell's client.
class IosSoftKeyboardTest : public DisplayNodeFixture {
protected:
    IosSoftKeyboardTest()
    {
        player.attachStage(nullptr, std::make_unique<FakeMovie>(24, 21));
        player.setBroadcasts(std::make_unique<KeyboardEventLog>(log));
        stage.getRoot()->setScriptObject(new (fixture.gc) RecordingDisplayObject);
        focus = node();
        focus->setScriptObject(new (fixture.gc) RecordingDisplayObject);
        append(stage.getRoot(), focus);
        view = std::make_unique<View>(&player, &stage);
        auto ios = std::make_unique<IosViewClient>(view.get(), &stageView);
        client = ios.get();
        view->setClient(std::move(ios));
        player.setReadyToPlay(true);
        player.startPlaying();
    }
    ~IosSoftKeyboardTest() override
    {
        view.reset();
        player.stopPlaying();
    }

    ActiveDescriptor descriptor;
    std::vector<std::string> log;
    testing::TestRasterHost rasterHost;
    DisplayList stage { &player, &rasterHost };
    CTStageView stageView { 320, 480 };
    SObject* focus = nullptr;
    std::unique_ptr<View> view;
    IosViewClient* client = nullptr;
};

TEST_F(IosSoftKeyboardTest, TheKeyboardsEventsAndAreaReachTheStageAndReturnLetsGoOfTheFocus)
{
    EditableField field;
    field.engine.setBounds({ 0, 2000, 0, 400 });
    stage.setTextFocus(focus, true);
    client->onFocusEditText(&field);
    EXPECT_TRUE(client->activateSoftKeyboard());
    ASSERT_NE(host::HostTextEditor::firstResponder(), nullptr);
    // The 216-point keyboard of a 480-point view at scale 2.
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "softKeyboardActivating:contentTriggered:0+0", "softKeyboardActivate:contentTriggered:528+432" }));
    log.clear();
    // Return ends the editing: the text focus goes, and the hide is the user's.
    host::HostTextEditor::firstResponder()->pressReturn();
    EXPECT_EQ(host::HostTextEditor::firstResponder(), nullptr);
    EXPECT_EQ(stage.textFocus(), nullptr);
    EXPECT_EQ(client->focusedField(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string> { "softKeyboardDeactivate:userTriggered:0+0" }));
}

TEST_F(IosSoftKeyboardTest, AReadOnlyFieldTakesNoTypingThroughTheEditor)
{
    EditableField field;
    field.engine.setBounds({ 0, 2000, 0, 400 });
    field.engine.flags |= RichEdit::kReadOnly;
    client->onFocusEditText(&field);
    ASSERT_TRUE(client->activateSoftKeyboard());
    stageView.insertText("typed");
    EXPECT_EQ(field.engine.textLength(), 0);
    EXPECT_TRUE(client->deactivateSoftKeyboard());
}

TEST_F(IosSoftKeyboardTest, AFieldDeletedBehindTheClientsBackIsNoLongerEdited)
{
    auto field = std::make_unique<EditableField>();
    field->engine.setBounds({ 0, 2000, 0, 400 });
    client->onFocusEditText(field.get());
    EXPECT_EQ(client->focusedField(), field.get());
    field.reset();
    EXPECT_EQ(client->focusedField(), nullptr);
    // The keyboard stays down: there is no field to edit.
    EXPECT_TRUE(client->activateSoftKeyboard());
    EXPECT_FALSE(client->isSoftKeyboardActive());
    EXPECT_EQ(host::HostTextEditor::firstResponder(), nullptr);

    // A field deleted while its editor is up: typing reaches nothing and nothing breaks.
    auto edited = std::make_unique<EditableField>();
    edited->engine.setBounds({ 0, 2000, 0, 400 });
    client->onFocusEditText(edited.get());
    ASSERT_TRUE(client->activateSoftKeyboard());
    ASSERT_NE(host::HostTextEditor::firstResponder(), nullptr);
    edited.reset();
    stageView.insertText("lost");
    host::HostTextEditor::firstResponder()->pressReturn();
    EXPECT_TRUE(client->deactivateSoftKeyboard());
    EXPECT_EQ(host::HostTextEditor::firstResponder(), nullptr);
}

} // namespace
} // namespace tapestry::test
