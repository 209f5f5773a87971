// Text input in a real run: the input field movie (tools/movie) played on a stage, its field
// reached through the view's pointer and key entries as the shell hands them over: a tap gives the
// field the editing focus and raises the soft keyboard, keys edit its text and its bound variable,
// a drag selects, and a field whose node goes leaves no focus behind in the view's client.
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/BoundTextFields.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LumenKey.h"
#include "runtime/stage/FrameClock.h"
#include "runtime/stage/RootMovieFile.h"
#include "runtime/stage/Stage.h"
#include "runtime/text/NativeTextInput.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/richedit/RichEdit.h"
#include "tests/runtime/stage/StageTestSupport.h"
#include "tools/movie/TextFieldMovie.h"

#include <gtest/gtest.h>

#include <string>

namespace tapestry::test {
namespace {

namespace textfield = moviefile::textfield;

// A window with a soft keyboard that records what the view tells it about text fields.
class KeyboardWindowClient final : public MemoryWindowClient {
public:
    using MemoryWindowClient::MemoryWindowClient;
    void onFocusEditText(NodeTextField* field) override
    {
        focused = field;
        ++focusChanges;
    }
    bool supportsSoftKeyboard() override { return true; }
    bool activateSoftKeyboard() override
    {
        ++keyboardRequests;
        return true;
    }

    NativeTextInput* nativeTextInput() override { return hasEditor ? &editor : nullptr; }

    // A native editor that is not up.
    class IdleEditor final : public NativeTextInput {
    public:
        bool editorActive() override { return false; }
        bool editsField(const RichEdit*) override { return false; }
    } editor;
    bool hasEditor = false;
    NodeTextField* focused = nullptr;
    int32_t focusChanges = 0;
    int32_t keyboardRequests = 0;
};

class StageTextInputTest : public ::testing::Test {
protected:
    StageTextInputTest()
    {
        auto window = std::make_unique<KeyboardWindowClient>(&stage.view(), client);
        this->window = window.get();
        stage.view().setClient(std::move(window));
        RootMovieFile file;
        EXPECT_TRUE(
            file.open(folder.path.string(), folder.write("input.swf", moviefile::inputTextFieldMovie()), files));
        player.setRootMovieVersion(textfield::kVersion);
        movie->setMainMovie(true);
        EXPECT_TRUE(stage.playRootMovie(*movie, file, textfield::kVersion));
        player.startPlaying();
        stage.paintNow();
    }
    ~StageTextInputTest() override
    {
        player.stopPlaying();
        stage.detachRootMovie();
    }

    // The field's node: the first child of the main timeline's root.
    SObject* fieldNode()
    {
        SObject* root = stage.displayList().getRoot()->firstChild();
        return root ? root->firstChild() : nullptr;
    }
    RichEdit* engine()
    {
        SObject* node = fieldNode();
        return node && node->richEdit() ? node->richEdit()->editEngine() : nullptr;
    }
    std::string text()
    {
        RichEdit* field = engine();
        return field ? field->getTextRange(0, field->textLength(), "\n") : std::string();
    }
    std::string variable()
    {
        std::string value;
        player.boundTextFields().variableText(std::string("_level0:") + textfield::kVariable, value);
        return value;
    }
    // A tap at a window point (pixels).
    void tap(int32_t x, int32_t y)
    {
        View& view = stage.view();
        view.onMouseMove(x, y, 1, 0);
        view.onMouseDown(x, y, 1);
        view.onMouseUp(x, y, 1);
    }
    int32_t press(int32_t special, bool shift = false)
    {
        return stage.view().onKeyPress(LumenKey::special(special, shift));
    }
    int32_t type(char ch) { return stage.view().onKeyPress(LumenKey::character(ch)); }

    tbgc::test::GCFixture fixture;
    VirtualClock clock;
    ASyncManager registry;
    TestPlayer player { &registry, fixture.gc };
    RecordingStageClient client { textfield::kWidth, textfield::kHeight };
    FrameClock frames;
    Stage stage { player, StageShell { client, frames } };
    KeyboardWindowClient* window = nullptr;
    PlatformFileSystem files;
    ScratchFolder folder { "tapestry-stage-text-input" };
    std::unique_ptr<ScriptPlayer> movie = std::make_unique<ScriptPlayer>(&player);
};

// The field lies at (20, 15) pixels on the stage, 200 x 24 pixels.
constexpr int32_t kInsideX = 60;
constexpr int32_t kInsideY = 25;

TEST_F(StageTextInputTest, ATapFocusesTheFieldAndRaisesTheSoftKeyboard)
{
    ASSERT_NE(engine(), nullptr) << "the field is made when its node is placed";
    EXPECT_EQ(text(), textfield::kInputText);
    EXPECT_EQ(stage.displayList().textFocus(), nullptr);
    tap(kInsideX, kInsideY);
    EXPECT_EQ(stage.displayList().textFocus(), fieldNode());
    EXPECT_EQ(window->focused, fieldNode()->richEdit());
    EXPECT_EQ(window->keyboardRequests, 1);
    // The tap placed a collapsed caret in the text.
    EXPECT_EQ(engine()->selectionStart(), engine()->selectionEnd());
    // The text beam shows over the field.
    EXPECT_EQ(stage.displayList().textCursorKind, 2);
}

TEST_F(StageTextInputTest, KeysEditTheFocusedFieldAndItsBoundVariable)
{
    // Without the editing focus the field takes no key.
    EXPECT_EQ(type('S'), 0);
    EXPECT_EQ(text(), textfield::kInputText);
    tap(kInsideX, kInsideY);
    EXPECT_EQ(press(LumenKey::End), 1);
    EXPECT_EQ(type('S'), 1);
    EXPECT_EQ(text(), "TREES");
    EXPECT_EQ(variable(), "TREES");
    EXPECT_EQ(press(LumenKey::Backspace), 1);
    EXPECT_EQ(text(), "TREE");
    // Shift+Home selects back to the start; a typed character replaces the selection.
    EXPECT_EQ(press(LumenKey::Home, true), 1);
    EXPECT_EQ(engine()->selectionStart(), 0);
    EXPECT_EQ(engine()->selectionEnd(), 4);
    EXPECT_EQ(type('A'), 1);
    EXPECT_EQ(text(), "A");
    EXPECT_EQ(variable(), "A");
    // Enter in a single-line field does nothing.
    press(LumenKey::Enter);
    EXPECT_EQ(text(), "A");
}

// The calls of the older model's change handler of the field's variable.
int g_variableChanges = 0;
void countVariableChange(NativeCallInfo*) { ++g_variableChanges; }

// A key that changes the text of a field bound to an older-model variable calls the timeline's
// "<variable>_changed" function (the timeline has no frame of that label); a key that changes
// nothing calls nothing.
TEST_F(StageTextInputTest, AChangedVariableCallsItsChangeHandlerOnTheTimeline)
{
    SObject* timeline = fieldNode()->parent();
    ClassicPlayer& classic = *player.classicPlayer();
    addNativeFunction(classic, clipPeerOf(classic, timeline, true),
        (std::string(textfield::kVariable) + "_changed").c_str(), &countVariableChange, 0);
    g_variableChanges = 0;
    tap(kInsideX, kInsideY);
    EXPECT_EQ(press(LumenKey::End), 1);
    EXPECT_EQ(g_variableChanges, 0);
    EXPECT_EQ(type('S'), 1);
    EXPECT_EQ(g_variableChanges, 1);
    EXPECT_EQ(press(LumenKey::Backspace), 1);
    EXPECT_EQ(g_variableChanges, 2);
    EXPECT_EQ(press(LumenKey::Left), 1);
    EXPECT_EQ(g_variableChanges, 2);
    EXPECT_EQ(classic.classic().callDepth, 0);
}

TEST_F(StageTextInputTest, ADragWithTheButtonHeldSelectsText)
{
    View& view = stage.view();
    // From the field's left edge to far right of its text.
    view.onMouseMove(21, kInsideY, 1, 0);
    view.onMouseDown(21, kInsideY, 1);
    EXPECT_EQ(view.onMouseMove(210, kInsideY, 1, 1), 1) << "the field takes the move of its drag";
    view.onMouseUp(210, kInsideY, 1);
    EXPECT_EQ(std::min(engine()->selectionStart(), engine()->selectionEnd()), 0);
    EXPECT_EQ(std::max(engine()->selectionStart(), engine()->selectionEnd()), 4);
    // A move after the release selects nothing more.
    view.onMouseMove(kInsideX, kInsideY, 1, 0);
    EXPECT_EQ(std::min(engine()->selectionStart(), engine()->selectionEnd()), 0);
    EXPECT_EQ(std::max(engine()->selectionStart(), engine()->selectionEnd()), 4);
}

TEST_F(StageTextInputTest, WithANativeEditorATapPlacesTheCaretAtTheReleaseAndADragSelectsNothing)
{
    window->hasEditor = true;
    tap(kInsideX, kInsideY);
    ASSERT_EQ(stage.displayList().textFocus(), fieldNode());
    const int32_t placed = engine()->selectionEnd();
    EXPECT_EQ(engine()->selectionStart(), placed);
    // A press only asks for the caret; its release places it.
    engine()->setSelection(0, 0);
    View& view = stage.view();
    view.onMouseMove(210, kInsideY, 1, 0);
    view.onMouseDown(210, kInsideY, 1);
    EXPECT_EQ(engine()->selectionEnd(), 0);
    view.onMouseUp(210, kInsideY, 1);
    EXPECT_EQ(engine()->selectionStart(), 4);
    EXPECT_EQ(engine()->selectionEnd(), 4);
    // A drag across the text is a touch scroll: nothing is selected.
    view.onMouseMove(21, kInsideY, 1, 0);
    view.onMouseDown(21, kInsideY, 1);
    view.onMouseMove(210, kInsideY, 1, 1);
    view.onMouseUp(210, kInsideY, 1);
    EXPECT_EQ(engine()->selectionStart(), engine()->selectionEnd());
}

TEST_F(StageTextInputTest, AFieldWhoseNodeGoesLeavesNoFocusInTheClient)
{
    tap(kInsideX, kInsideY);
    ASSERT_NE(window->focused, nullptr);
    const int32_t changes = window->focusChanges;
    stage.detachRootMovie();
    EXPECT_EQ(stage.displayList().textFocus(), nullptr);
    EXPECT_EQ(window->focused, nullptr);
    EXPECT_EQ(window->focusChanges, changes + 1);
}

} // namespace
} // namespace tapestry::test
