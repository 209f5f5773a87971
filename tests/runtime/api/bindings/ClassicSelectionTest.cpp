// The older model's Selection in a running player: the focused field's selection on the stage's
// display list, the focus rules of clips by content version and the paths it reports.

#include "runtime/api/natives/ClassicSelection.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/StageHost.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/richedit/RichEdit.h"
#include "tests/runtime/api/bindings/ClassicStageSupport.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/runtime/text/richedit/FakeTextDevice.h"
#include "tests/support/TestRasterHost.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace classic_selection_test {
namespace {

constexpr uint32_t kSelectionClass = 600;

// A text field whose engine holds ten characters, bound to a variable when given one.
class Field final : public NodeTextField {
public:
    explicit Field(const char* variable)
    {
        engine.setPlainText("0123456789");
        if (variable)
            engine.setVariableName(variable);
    }
    void redraw(uint32_t, int32_t*) override { }
    void refreshLayout() override { }
    void releaseRenderCaches() override { }
    void repositionNativeOverlay() override { }
    void clearOwner() override { }
    RichEdit* editEngine() override { return &engine; }

    test::FakeTextDevice device;
    RichEdit engine { &device, 10 };
};

// What the focus handlers a test installs heard: the handler's name and its arguments' texts.
std::vector<std::string> s_heard;
void recordingHandler(NativeCallInfo* info)
{
    static const char* const kNames[] = { "onSetFocus", "onKillFocus", "listener" };
    std::string line = kNames[info->methodIndex];
    for (int32_t i = 0; i < info->argc; ++i)
        line += " " + test::atomText(*info->player, info->args[i]);
    s_heard.push_back(line);
}

class ClassicSelection : public test::PlayerCoreTest {
protected:
    ClassicSelection()
    {
        makeRemoteContext();
        player.attachStage(std::make_unique<test::OneListDisplay>(&list), nullptr);
    }
    ~ClassicSelection() override
    {
        list.setTextFocus(nullptr, false);
        for (auto each = nodes.rbegin(); each != nodes.rend(); ++each) {
            releaseClipPeer(*classic, *each);
            (*each)->setRichEdit(nullptr);
            (*each)->destroy();
        }
        player.attachStage(nullptr, nullptr);
    }
    SObject* place(
        SObject* parent, int32_t type, ScriptPlayer* movie, const char* name = nullptr, bool timeline = false)
    {
        characters.emplace_back();
        characters.back().type = type;
        SObject* n = SObject::create(&player);
        n->setCharacter(&characters.back());
        if (movie)
            n->setMovie(movie);
        if (name)
            n->setInstanceName(name);
        if (timeline)
            n->setThread(new ScriptThread(&player));
        if (parent) {
            n->setParent(parent);
            SObject* last = parent->firstChild();
            if (!last)
                parent->setFirstChild(n);
            else {
                while (last->nextSibling())
                    last = last->nextSibling();
                last->setNextSibling(n);
            }
        }
        nodes.push_back(n);
        return n;
    }
    std::string call(int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        return test::atomText(*classic, harness.call(kSelectionClass, method, nullptr, args));
    }
    ScriptAtom num(double value)
    {
        ScriptAtom atom;
        atom.setNumber(*classic, value);
        return atom;
    }

    testing::TestRasterHost rasterHost;
    StageHost stageHost;
    DisplayList list { &player, &rasterHost, &stageHost };
    ClassicPlayer* classic = player.classicPlayer();
    test::NativeCallHarness harness { *classic };
    std::deque<SCharacter> characters;
    std::vector<SObject*> nodes;
    std::vector<std::unique_ptr<Field>> fields;
    ScriptPlayer movie8 { 8, false };
    ScriptPlayer movie5 { 5, false };
};

TEST_F(ClassicSelection, TheFocusedFieldsSelectionEndsAndCaret)
{
    for (int32_t method : { 0, 1, 2 })
        EXPECT_EQ(call(method), "-1") << "no focused text field";
    EXPECT_EQ(call(5, { num(1), num(2) }), "<undefined>");

    SObject* field = place(nullptr, SCharacter::kEditText, &movie8);
    fields.push_back(std::make_unique<Field>(nullptr));
    field->setRichEdit(fields.back().get());
    list.setTextFocus(field, false);
    ASSERT_EQ(list.textFocus(), field);

    // Selected from 8 back to 3: the caret is where the selection ended.
    call(5, { num(8), num(3) });
    EXPECT_EQ(call(0) + "," + call(1) + "," + call(2), "3,8,3");
    // The editor clamps to the text.
    call(5, { num(-4), num(100) });
    EXPECT_EQ(call(0) + "," + call(1) + "," + call(2), "0,10,10");
    // Exactly two arguments are needed.
    call(5, { num(2) });
    EXPECT_EQ(call(2), "10");
}

TEST_F(ClassicSelection, ClipsTakeTheFocusByTheirContentVersionsRules)
{
    SObject* clip8 = place(nullptr, SCharacter::kSprite, &movie8, "panel", true);
    EXPECT_EQ(focusTargetFor(*classic, clip8), nullptr) << "no button handlers and no focusEnabled";
    ScriptObject* peer = clipPeerOf(*classic, clip8, true);
    setMemberBoolean(peer, "focusEnabled", true);
    EXPECT_EQ(focusTargetFor(*classic, clip8), clip8);
    SObject* button8 = place(nullptr, SCharacter::kButton, &movie8, "ok");
    EXPECT_EQ(focusTargetFor(*classic, button8), button8);
    EXPECT_EQ(focusTargetFor(*classic, place(nullptr, SCharacter::kShape, &movie8)), nullptr);

    // Version 5 content gives the focus to the first button inside, depth first.
    SObject* clip5 = place(nullptr, SCharacter::kSprite, &movie5, "menu", true);
    EXPECT_EQ(focusTargetFor(*classic, clip5), nullptr) << "no button inside";
    SObject* inner = place(clip5, SCharacter::kSprite, &movie5, "inner");
    SObject* deep = place(inner, SCharacter::kButton, &movie5, "deep");
    place(clip5, SCharacter::kButton, &movie5, "later");
    EXPECT_EQ(focusTargetFor(*classic, clip5), deep);
    EXPECT_EQ(findFirstButton(deep), deep);
    SObject* field5 = place(nullptr, SCharacter::kEditText, &movie5);
    EXPECT_EQ(focusTargetFor(*classic, field5), field5);
}

TEST_F(ClassicSelection, FocusedObjectsReportTheirPathOrTheirVariablesPath)
{
    SObject* stageRoot = place(nullptr, SCharacter::kMovieRoot, nullptr);
    SObject* level0 = place(stageRoot, SCharacter::kMovieRoot, &movie8, nullptr, true);
    level0->setDepth(0);
    SObject* form = place(level0, SCharacter::kSprite, &movie8, "form", true);
    SObject* named = place(form, SCharacter::kButton, &movie8, "send");
    EXPECT_EQ(focusPathOf(*classic, named), "_level0.form.send");

    // A field without an instance name, bound to "score" on the clip form.
    SObject* field = place(form, SCharacter::kEditText, &movie8);
    fields.push_back(std::make_unique<Field>("score"));
    field->setRichEdit(fields.back().get());
    EXPECT_EQ(focusPathOf(*classic, field), "_level0.form.score");
    // Without a variable it reports nothing, and neither does a shape.
    SObject* unbound = place(form, SCharacter::kEditText, &movie8);
    fields.push_back(std::make_unique<Field>(nullptr));
    unbound->setRichEdit(fields.back().get());
    EXPECT_EQ(focusPathOf(*classic, unbound), "");
    EXPECT_EQ(focusPathOf(*classic, place(form, SCharacter::kShape, &movie8, "s")), "");

    // Get focus answers null without a focus; set focus to undefined clears it and answers true.
    EXPECT_EQ(call(3), "null");
    EXPECT_EQ(call(4, { ScriptAtom::fromBits(ScriptAtom::kUndefined) }), "true");
    EXPECT_EQ(list.focusedObject, nullptr);
    EXPECT_EQ(call(4), "false") << "exactly one argument";
}

// Set focus finds what a path names on the stage's display list: a level, then named children.
TEST_F(ClassicSelection, SetFocusByPathFindsTheNamedFieldOnALevel)
{
    {
        test::ClassicTree tree { player, *classic };
        SObject* level0 = tree.level(list, 0, movie8);
        SObject* form = tree.place(level0, SCharacter::kSprite, &movie8, "form");
        SObject* field = tree.place(form, SCharacter::kEditText, &movie8, "field");
        fields.push_back(std::make_unique<Field>(nullptr));
        field->setRichEdit(fields.back().get());

        EXPECT_EQ(call(4, { tapestry::stringAtom(*classic, "_level0.form.field") }), "true");
        EXPECT_EQ(list.focusedObject, field);
        EXPECT_EQ(call(3), "_level0.form.field");
        EXPECT_EQ(call(4, { ScriptAtom::fromBits(ScriptAtom::kUndefined) }), "true");
        // Relative to level 0 (no calling movie), and in slash syntax.
        for (const char* path : { "form.field", "/form/field" }) {
            EXPECT_EQ(call(4, { tapestry::stringAtom(*classic, path) }), "true") << path;
            EXPECT_EQ(list.focusedObject, field) << path;
            call(4, { ScriptAtom::fromBits(ScriptAtom::kUndefined) });
        }
        // A version-8 clip without handlers or focusEnabled is refused; a missing name finds nothing.
        for (const char* path : { "_level0.form", "_level0.form.nothing", "_level1.form.field" }) {
            EXPECT_EQ(call(4, { tapestry::stringAtom(*classic, path) }), "false") << path;
            EXPECT_EQ(list.focusedObject, nullptr) << path;
        }
        list.setTextFocus(nullptr, false);
        field->setRichEdit(nullptr);
    }
}

TEST_F(ClassicSelection, MovingTheFocusCallsTheOlderModelsHandlersAndSelectionListeners)
{
    s_heard.clear();
    SObject* first = place(nullptr, SCharacter::kButton, &movie8, "first");
    SObject* second = place(nullptr, SCharacter::kButton, &movie8, "second");
    for (SObject* node : { first, second }) {
        // The node shows on the list's surface, holding its own reference as placed nodes do.
        list.getRoot()->surface()->addRef();
        node->setSurface(list.getRoot()->surface());
        ScriptObject* peer = clipPeerOf(*classic, node, true);
        addNativeFunction(*classic, peer, "onSetFocus", &recordingHandler, 0);
        addNativeFunction(*classic, peer, "onKillFocus", &recordingHandler, 1);
    }
    // The Selection object broadcasts to its listeners (the model's own broadcaster).
    ScriptObject* global = getGlobalObject(*classic, true);
    ASSERT_NE(global, nullptr);
    ScriptObject* selection = ScriptObject::newScriptObject(*classic, 0);
    ScriptObject* listener = ScriptObject::newScriptObject(*classic, 0);
    addNativeFunction(*classic, listener, "onSetFocus", &recordingHandler, 2);
    ScriptAtom listeners;
    listeners.setNewArray(*classic);
    objectOf(listeners)->appendElement(objectAtom(listener), 0);
    SetMemberByName(selection, "_listeners", listeners, 0);
    addNativeFunction(*classic, selection, "broadcastMessage", &objectClassRoutine, 12);
    SetMemberByName(global, "Selection", objectAtom(selection), 0);

    list.setFocus(first, nullptr);
    list.setFocus(second, nullptr);
    list.setFocus(nullptr, nullptr);
    // The broadcasts read Selection from the globals and leave it the reference the global holds.
    EXPECT_EQ(selection->referenceCount(), 1u);
    const std::string firstText = test::atomText(*classic, objectAtom(clipPeerOf(*classic, first, false)));
    const std::string secondText = test::atomText(*classic, objectAtom(clipPeerOf(*classic, second, false)));
    EXPECT_EQ(s_heard,
        (std::vector<std::string> { "onSetFocus null", "listener null " + firstText, "onKillFocus " + secondText,
            "onSetFocus " + firstText, "listener " + firstText + " " + secondText, "onKillFocus null",
            "listener " + secondText + " null" }));
}

// A handler that notes the player's focus flags and moves the focus away through Selection.
CorePlayer* s_player = nullptr;
test::NativeCallHarness* s_harness = nullptr;
uint8_t s_flagsInHandler = 0;
void refocusingHandler(NativeCallInfo*)
{
    s_flagsInHandler = s_player->focusFlags;
    s_harness->call(kSelectionClass, 4, nullptr, { ScriptAtom::fromBits(ScriptAtom::kNull) });
}

// While the focus handlers run the player marks a notification; a focus change Selection makes then
// is marked as made by script, one made outside a notification is not.
TEST_F(ClassicSelection, AFocusChangeDuringANotificationIsMarkedAsMadeByScript)
{
    s_player = &player;
    s_harness = &harness;
    SObject* button = place(nullptr, SCharacter::kButton, &movie8, "button");
    list.getRoot()->surface()->addRef();
    button->setSurface(list.getRoot()->surface());
    addNativeFunction(*classic, clipPeerOf(*classic, button, true), "onSetFocus", &refocusingHandler, 0);

    EXPECT_EQ(call(4, { ScriptAtom::fromBits(ScriptAtom::kNull) }), "true");
    EXPECT_EQ(player.focusFlags, 0) << "no notification was under way";
    list.setFocus(button, nullptr);
    EXPECT_EQ(s_flagsInHandler, CorePlayer::kFocusNotifying);
    EXPECT_EQ(player.focusFlags, CorePlayer::kFocusChangedByScript);
}

} // namespace
} // namespace classic_selection_test
} // namespace tapestry
