// lumen.text::TextField over its engine: a script-made field's defaults, type and the soft keyboard,
// script edits against typed text, format ranges and runs, selection, rendering settings.

#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/StyleSheet.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/api/ApiLibrary/Ids/Video.h"
#include "generated/api/ApiLibrary/StyleSheet.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ClipboardObject.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/PlatformClipboard.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/api/natives/TextFormatObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/StageHost.h"
#include "runtime/player/PlayerPlatformServices.h"
#include "runtime/text/richedit/EDevice.h"
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/text/richedit/FakeTextDevice.h"
#include "tests/support/TestRasterHost.h"
#include "tools/images/ImageFiles.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;

// Drives text fields the way a script does, by property names and method calls on atoms, and looks
// into the engine behind a field where script cannot see the state. Objects that a test goes on
// using are held, so the collector leaves them alone between calls.
class TextFieldNatives : public test::PlayerCoreTest {
protected:
    // A debugging core, so that errors carry their messages.
    TextFieldNatives()
        : PlayerCoreTest(true)
    {
    }
    // Makes a held field. With a null text the "text" setter is not run at all, so the field keeps
    // the state it was constructed in; an empty string would run it.
    Atom newField(const char* text = nullptr)
    {
        Atom field = hold(construct(mvmplus::api::ClassNumber::TextField));
        if (text)
            write(field, "text", stringAtom(text));
        return field;
    }
    // The atom must be a TextField, as the result of the conversion is dereferenced at once. The
    // reference belongs to the field and lasts no longer than it does.
    static RichEdit& engineOf(Atom field) { return *TextFieldObject::fromAtom(field)->engine(); }
    void write(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    // Gives a property as text so that numbers, booleans and strings compare alike: a size of 30
    // reads "30". A null value gives "null", which is how the format tests recognise a property
    // with no single value.
    std::string read(Atom object, const char* name)
    {
        Atom value = get(object, name);
        return mvmplus::atomIsNull(value) ? "null" : text(value);
    }
    Atom integer(int32_t value) { return mvmplus::intAtom(core.get(), value); }
    Atom real(double value) { return mvmplus::numberAtom(core.get(), value); }
    Atom newFormat() { return hold(construct(mvmplus::api::ClassNumber::TextFormat)); }
    // Types into the engine as a user would, which is the path that obeys maxChars and restrict.
    // Every char is widened to one 16-bit unit, so the text given here must be plain ASCII.
    void type(Atom field, const std::string& text)
    {
        std::vector<uint16_t> units(text.begin(), text.end());
        engineOf(field).insertText(units.data(), static_cast<int32_t>(units.size()), true, false);
    }
};

TEST_F(TextFieldNatives, AScriptMadeFieldIsDynamicAndAHundredPixelsSquare)
{
    Atom field = newField();
    EXPECT_EQ(read(field, "type"), "dynamic");
    EXPECT_EQ(number(field, "width"), 100);
    EXPECT_EQ(number(field, "height"), 100);
    EXPECT_EQ(get(field, "needsSoftKeyboard"), mvmplus::falseAtom);
    EXPECT_EQ(get(field, "tabEnabled"), mvmplus::falseAtom);
    EXPECT_TRUE(engineOf(field).flags & TextFieldObject::kScriptedFlag);

    // A change of type takes needsSoftKeyboard and tabEnabled with it; neither is written by the
    // test before the two checks below.
    write(field, "type", stringAtom("input"));
    EXPECT_EQ(read(field, "type"), "input");
    EXPECT_EQ(get(field, "needsSoftKeyboard"), mvmplus::trueAtom);
    EXPECT_EQ(get(field, "tabEnabled"), mvmplus::trueAtom);
    // The interactive object's own setter leaves a text field alone.
    write(field, "needsSoftKeyboard", mvmplus::falseAtom);
    EXPECT_EQ(get(field, "needsSoftKeyboard"), mvmplus::trueAtom);

    // Type names must match in case. "Input" is refused with an error and the field stays "input";
    // null is refused with a different error.
    mvmplus::Exception* thrown = thrownBy([&] { write(field, "type", stringAtom("Input")); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorParameterNotAccepted);
    EXPECT_EQ(read(field, "type"), "input");
    thrown = thrownBy([&] { write(field, "type", mvmplus::nullObjectAtom); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
}

TEST_F(TextFieldNatives, AScriptsWidthAndHeightAreTheBoxAndWrappingLaterBreaksTheLinesAgain)
{
    Atom field = newField("Several words that need more than one line in a narrow box");
    // These writes change the box the text is laid out in. The scale staying at 1 tells this apart
    // from a display object that is stretched to the new size.
    write(field, "width", real(40));
    write(field, "height", real(30));
    EXPECT_EQ(number(field, "width"), 40);
    EXPECT_EQ(number(field, "height"), 30);
    EXPECT_EQ(number(field, "scaleX"), 1) << "the box, not the scale";
    write(field, "height", real(-5));
    EXPECT_EQ(number(field, "height"), 30) << "a negative size is ignored";

    // Wrapping switched on after the text breaks it as wrapping set before the text does.
    Atom before = newField();
    // The same settings arrive in another order: here wrapping and width come first and the text
    // last, while field had its text and width before wrapping. The two boxes differ in height
    // (100 and 30), so the comparison is of line count and text height, which come from the text.
    write(before, "wordWrap", mvmplus::trueAtom);
    write(before, "width", real(40));
    write(before, "text", stringAtom("Several words that need more than one line in a narrow box"));
    write(field, "wordWrap", mvmplus::trueAtom);
    EXPECT_EQ(number(field, "numLines"), number(before, "numLines"));
    EXPECT_EQ(number(field, "textHeight"), number(before, "textHeight"));
    // The text has no returns in it, so without wrapping it falls back to a single line.
    write(field, "wordWrap", mvmplus::falseAtom);
    EXPECT_EQ(number(field, "numLines"), 1);
}

// A view whose text-entry state the test reads; the switches are counted.
class TextEntryHost final : public StageHost {
public:
    bool textEntryState(bool& input) override
    {
        // Reports what setTextEntryState last stored, so a field that asks before it switches sees
        // the result of its own earlier switch.
        input = entry;
        return true;
    }
    void setTextEntryState(bool input) override
    {
        entry = input;
        // Counts calls and not changes of value, so that a needless second call with the same
        // state would show in the test.
        ++switches;
    }
    bool entry = false;
    int32_t switches = 0;
};

TEST_F(TextFieldNatives, TheTypeOfTheFocusedFieldSwitchesItsViewsTextEntry)
{
    testing::TestRasterHost rasterHost;
    TextEntryHost view;
    // The stage is given the raster host and the view by address. Both are locals, so the stage is
    // deleted by hand at the end, before they go out of scope.
    auto* stage = new DisplayList(&player, &rasterHost, &view);
    Atom field = newField("abc");
    // The node has to be in the stage's tree: the type setter can then find the view and compare
    // the field with the stage's focused object.
    SObject* node = TextFieldObject::fromAtom(field)->node();
    SObject::insertChild(node, stage->getRoot(), 0, false);

    // Not focused: the view is left alone.
    write(field, "type", stringAtom("input"));
    EXPECT_EQ(view.switches, 0);
    // The field is already "input" when it gets the focus, yet writing "input" again switches the
    // view. What counts is the state the view reports, not whether the field's own type changed.
    stage->focusedObject = node;
    write(field, "type", stringAtom("input"));
    EXPECT_EQ(view.switches, 1);
    EXPECT_TRUE(view.entry);
    // Already in that state: no second switch.
    write(field, "type", stringAtom("input"));
    EXPECT_EQ(view.switches, 1);
    write(field, "type", stringAtom("dynamic"));
    EXPECT_EQ(view.switches, 2);
    EXPECT_FALSE(view.entry);
    // A password field keeps the view as it is.
    write(field, "displayAsPassword", mvmplus::trueAtom);
    // The type itself still changes to "input"; just the call to the view is left out, so the
    // count stays at 2.
    write(field, "type", stringAtom("input"));
    EXPECT_EQ(view.switches, 2);
    EXPECT_EQ(read(field, "type"), "input");

    // The order matters: the focus is dropped before the node it points to is destroyed, and the
    // node goes before the stage that holds it.
    stage->focusedObject = nullptr;
    node->destroy();
    delete stage;
}

// The input method talks to whichever field has the focus, through any text field object.
TEST_F(TextFieldNatives, InputMethodCallsWorkOnTheFocusedField)
{
    testing::TestRasterHost rasterHost;
    TextEntryHost view;
    auto* stage = new DisplayList(&player, &rasterHost, &view);
    Atom focused = newField("abc");
    Atom other = newField("other");
    for (Atom field : { focused, other })
        SObject::insertChild(TextFieldObject::fromAtom(field)->node(), stage->getRoot(), 0, false);
    // The client is the field without the focus on purpose. Calls made through it act on whatever
    // stage->focusedObject is, so the text of "other" must be unchanged at the end.
    TextFieldObject& client = *TextFieldObject::fromAtom(other);
    int32_t a = -1, b = -1;
    bool editable = true;
    // With no focused object there is nothing to act on, and both calls return false.
    EXPECT_FALSE(client.insertText(u"x"));
    EXPECT_FALSE(client.getSelection(a, b, editable));

    stage->focusedObject = TextFieldObject::fromAtom(focused)->node();
    // A dynamic field refuses input but reports its selection as not editable.
    EXPECT_FALSE(client.insertText(u"x"));
    EXPECT_TRUE(client.getSelection(a, b, editable));
    EXPECT_FALSE(editable);

    write(focused, "type", stringAtom("input"));
    // "abc" has three characters, so a limit of 5 leaves room for two of the three in "XYZ" and
    // the text becomes "abcXY". The call still returns true for a partly accepted text.
    write(focused, "maxChars", integer(5));
    std::vector<std::string> changed;
    // Both fields get a listener that records its own name, so a change event sent to the client
    // instead of the focused field would appear in the list.
    for (Atom field : { focused, other }) {
        Atom listener = hold(nativeFunction([&, field](int32_t, Atom*) {
            changed.push_back(field == focused ? "focused" : "other");
            return mvmplus::undefinedAtom;
        }));
        TextFieldObject::fromAtom(field)->addEventListener(
            core->internConstantString("change"), mvmplus::atomObject(listener), false, 0, false);
    }
    // The selection is set through the client as well, and it places the caret after "abc" in the
    // focused field.
    client.selectRange(3, 3);
    EXPECT_TRUE(client.insertText(u"XYZ"));
    EXPECT_EQ(read(focused, "text"), "abcXY");
    EXPECT_EQ(read(other, "text"), "other");
    EXPECT_EQ(changed, std::vector<std::string> { "focused" }) << "the field the text went into changed";

    // A composition replaces itself while it runs, unfiltered, and is confirmed once.
    write(focused, "maxChars", integer(0));
    // The caret is at the end of "abcXY", so the composition starts at 5. "ka" fills 5 to 7, then
    // "kan" replaces it and fills 5 to 8. The two numbers passed with the text are a selection
    // counted from the start of the composition: 1 and 3 become 5 + 1 = 6 and 5 + 3 = 8.
    client.selectRange(5, 5);
    client.updateComposition(u"ka", 2, 2);
    client.updateComposition(u"kan", 1, 3);
    EXPECT_EQ(read(focused, "text"), "abcXYkan");
    ASSERT_TRUE(client.getCompositionRange(a, b));
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 8);
    EXPECT_TRUE(client.getSelection(a, b, editable));
    EXPECT_EQ(a, 6);
    EXPECT_EQ(b, 8);
    EXPECT_TRUE(editable);
    // The confirmed text replaces the whole composition, so "kan" gives way to "K", and from here
    // on there is no composition range to report.
    client.confirmComposition(u"K");
    EXPECT_EQ(read(focused, "text"), "abcXYK");
    EXPECT_FALSE(client.getCompositionRange(a, b));
    // Without a composition a confirmation does nothing.
    client.confirmComposition(u"Q");
    EXPECT_EQ(read(focused, "text"), "abcXYK");

    std::u16string range;
    // The end is exclusive: 1 to 4 in "abcXYK" gives the units at 1, 2 and 3. A reversed range is
    // refused, not swapped.
    EXPECT_TRUE(client.getTextInRange(1, 4, range));
    EXPECT_EQ(range, u"bcX");
    EXPECT_FALSE(client.getTextInRange(4, 1, range));
    InteractiveObject::TextBounds bounds;
    // The box is the script's character box (unscrolled, so no offsets); none past the text.
    Atom box = callMethod(focused, "getCharBoundaries", { integer(0) });
    // The input method must get a box exactly when script gets one. The test takes either outcome,
    // so it does not depend on whether the field's own device gives the character a box.
    ASSERT_EQ(client.getTextBounds(0, bounds), !mvmplus::atomIsNull(box));
    if (!mvmplus::atomIsNull(box)) {
        EXPECT_EQ(bounds.xmin, number(box, "x"));
        EXPECT_EQ(bounds.ymax, number(box, "bottom"));
    }
    // Index 99 lies far past the six characters of the text.
    EXPECT_FALSE(client.getTextBounds(99, bounds));
    EXPECT_FALSE(client.verticalTextLayout());

    stage->focusedObject = nullptr;
    for (Atom field : { focused, other })
        TextFieldObject::fromAtom(field)->node()->destroy();
    delete stage;
}

// The input method's character box is shifted by the horizontal scroll; content of version 12 or
// lower also has it moved up by the height of the lines scrolled out above.
TEST_F(TextFieldNatives, TheInputMethodsCharacterBoxFollowsTheScrollByContentVersion)
{
    testing::TestRasterHost rasterHost;
    TextEntryHost view;
    auto* stage = new DisplayList(&player, &rasterHost, &view);
    // A device whose characters have widths, so that each has a box.
    test::FakeTextDevice device(false, 200);
    Atom field = newField();
    RichEdit& engine = engineOf(field);
    // The fake device is a local of this test, so the engine's own device is remembered and put
    // back before the field is destroyed; otherwise the engine would be left pointing at a dead
    // object.
    EDevice* ownDevice = engine.device();
    engine.setDevice(&device);
    write(field, "text", stringAtom("one\rtwo\rthree\rfour\rfive\rsix\rseven\reight\rnine\rten"));
    write(field, "height", integer(8)); // the device's lines are one pixel tall
    TextFieldObject& object = *TextFieldObject::fromAtom(field);
    SObject::insertChild(object.node(), stage->getRoot(), 0, false);
    stage->focusedObject = object.node();
    // Counted with the returns: "one" and its return take 0 to 3, "two" 4 to 7, "three" 8 to 13,
    // so "four" starts at 14 and its "o" is at 15.
    const int32_t charIndex = 15; // "o" of "four", on the fourth line
    // Scroll positions count from one, so 3 hides two lines, "one" and "two". The fourth line
    // stays in view in a box eight lines tall.
    write(field, "scrollV", integer(3));
    SRECT box;
    // The engine's own box is the yardstick for the cases below. It is in twips, 20 to a pixel,
    // hence the divisions by 20.0.
    ASSERT_TRUE(engine.getCharBoundaries(charIndex, false, box));
    const double above = engine.heightAboveScroll();
    // If nothing were scrolled out above, the expected boxes for versions 12 and 13 would be equal
    // and the cases could not tell them apart.
    ASSERT_GT(above, 0);

    // shiftY is what is taken off the engine's top and bottom, in pixels: nothing for version 13,
    // the height scrolled out above for 12 and for 8. The pair 12 and 13 pins down the boundary.
    const struct {
        int32_t version;
        double shiftY;
    } cases[] = { { 13, 0 }, { 12, above }, { 8, above } };
    for (const auto& c : cases) {
        // A movie is made for each case just to carry the version. It lives for one turn of the
        // loop, so the node lets go of it with setMovie(nullptr) before the turn ends.
        ScriptPlayer movie(c.version, true);
        object.node()->setMovie(&movie);
        InteractiveObject::TextBounds bounds;
        ASSERT_TRUE(object.getTextBounds(charIndex, bounds)) << c.version;
        EXPECT_EQ(bounds.xmin, box.xmin / 20.0 - engine.scrollH()) << c.version;
        EXPECT_EQ(bounds.ymin, box.ymin / 20.0 - c.shiftY) << c.version;
        EXPECT_EQ(bounds.ymax, box.ymax / 20.0 - c.shiftY) << c.version;
        object.node()->setMovie(nullptr);
    }
    // A character scrolled out of view has no box.
    InteractiveObject::TextBounds hidden;
    // Character 0 belongs to the first line, which scrollV 3 has moved out of the box.
    EXPECT_FALSE(object.getTextBounds(0, hidden));

    engine.setDevice(ownDevice);
    stage->focusedObject = nullptr;
    object.node()->destroy();
    delete stage;
}

// What script reads of a device-font field is measured at the field's place on the stage at once,
// before any draw: a device whose characters are 200 layout units wide at any scale gives half the
// width in the field's pixels once the field is scaled by 2.
TEST_F(TextFieldNatives, MeasuresThatScriptReadsFollowTheFieldsScaleBeforeAnyDraw)
{
    testing::TestRasterHost rasterHost;
    auto* stage = new DisplayList(&player, &rasterHost);
    // Every request for a device gets a new one with the same character width, whatever scale was
    // asked for. A change in the measured width can then come just from the field's scale.
    player.platformServices().deviceText = [](const DeviceTextRequest&) -> std::unique_ptr<EDevice> {
        return std::make_unique<test::FakeTextDevice>(false, 200);
    };
    Atom field = newField();
    write(field, "text", stringAtom("abcd"));
    TextFieldObject& object = *TextFieldObject::fromAtom(field);
    SObject::insertChild(object.node(), stage->getRoot(), 0, false);
    // Reads the property afresh on each call, so every check below makes the field measure again
    // without a draw in between.
    auto measure = [&](const char* name) { return mvmplus::atomToNumber(get(field, name)); };
    const double width = measure("textWidth");
    // A width of zero would make the halving check pass without proving anything.
    ASSERT_GT(width, 0);
    write(field, "scaleX", real(2));
    write(field, "scaleY", real(2));
    // A character still takes 200 layout units, but at scale 2 those units cover half as many of
    // the field's own pixels.
    EXPECT_DOUBLE_EQ(measure("textWidth"), width / 2);
    // Going back to scale 1 must give the first width exactly, so a measurement at one scale
    // leaves nothing behind for the next.
    write(field, "scaleX", real(1));
    write(field, "scaleY", real(1));
    EXPECT_DOUBLE_EQ(measure("textWidth"), width);

    object.node()->destroy();
    delete stage;
}

// Text events run their listeners inside the sampler's "[textEvent]" frame; the field's memory report
// counts its text engine.
TEST_F(TextFieldNatives, TextEventsRunUnderTheirSamplerFrameAndTheReportCountsTheEngine)
{
    core->createSampler();
    // The returned string is not used. The call is made for its effect of putting the frame's name
    // into the core's string table before the first event.
    core->internStringLatin1("[textEvent]");
    testing::TestRasterHost rasterHost;
    TextEntryHost view;
    auto* stage = new DisplayList(&player, &rasterHost, &view);
    Atom field = newField("abc");
    TextFieldObject* object = TextFieldObject::fromAtom(field);
    SObject::insertChild(object->node(), stage->getRoot(), 0, false);
    stage->focusedObject = object->node();
    write(field, "type", stringAtom("input"));
    std::vector<std::string> frames;
    Atom listener = hold(nativeFunction([&](int32_t, Atom* argv) {
        // Looks at the top of the call stack while the listener runs, which is the one moment the
        // frame can be seen. A missing frame or name is recorded as "(none)", so it fails the
        // comparison below and is never dereferenced.
        mvmplus::CallStackNode* head = core->callStack();
        frames.push_back(text(get(argv[1], "type")) + " " + (head && head->name() ? text(head->name()) : "(none)"));
        return mvmplus::undefinedAtom;
    }));
    for (const char* type : { "textInput", "change" })
        object->addEventListener(core->internConstantString(type), mvmplus::atomObject(listener), false, 0, false);
    object->selectRange(3, 3);
    object->updateComposition(u"k", 1, 1);
    object->confirmComposition(u"K");
    EXPECT_EQ(read(field, "text"), "abcK");
    // front() on an empty vector is undefined, so the test stops here if no event was heard.
    ASSERT_FALSE(frames.empty());
    // The first event heard is textInput, and the frame on top of the stack at that moment is the
    // text event one.
    EXPECT_EQ(frames.front(), "textInput [textEvent]");
    EXPECT_EQ(core->callStack(), nullptr) << "the frame ends with the dispatch";

    // The qualified call gives the base class's count. The field must add exactly the size of the
    // engine object to it, whatever the length of its text.
    EXPECT_EQ(object->bytesUsed(), object->InteractiveObject::bytesUsed() + sizeof(RichEdit));

    stage->focusedObject = nullptr;
    object->node()->destroy();
    delete stage;
}

// The general clipboard as the platform keeps it, in memory.
class FieldTestClipboard final : public PlatformClipboard {
public:
    using PlatformClipboard::PlatformClipboard;
    std::string getText() override { return held(); }
    void setText(const std::string& text) override { held() = text; }
    // One string shared by all clipboard objects of this class, so the text outlives whichever
    // object the player makes through the factory. It also outlives the test, which is why the
    // test clears it first.
    static std::string& held()
    {
        static std::string text;
        return text;
    }
};

// A field's copy, cut and paste use the player's general clipboard; with the rich-text clipboard its
// script side's copyRichText makes the copy.
TEST_F(TextFieldNatives, CopyAndPasteGoThroughTheGeneralClipboard)
{
    player.platformServices().clipboard
        = [](ClipboardObject* owner, uint8_t kind) -> std::unique_ptr<PlatformClipboard> {
        return std::make_unique<FieldTestClipboard>(owner, kind);
    };
    FieldTestClipboard::held().clear();
    Atom field = newField("hello world");
    write(field, "type", stringAtom("input"));
    RichEdit& engine = engineOf(field);
    // Selects "hello", the first five characters of "hello world". The next caret, 11, is the
    // length of that text, so the paste appends.
    callMethod(field, "setSelection", { integer(0), integer(5) });
    engine.copy();
    EXPECT_EQ(FieldTestClipboard::held(), "hello");
    callMethod(field, "setSelection", { integer(11), integer(11) });
    engine.paste();
    EXPECT_EQ(read(field, "text"), "hello worldhello");
    // The range of six takes the space as well: the clipboard gets "hello " and "worldhello"
    // stays.
    callMethod(field, "setSelection", { integer(0), integer(6) });
    engine.cut();
    EXPECT_EQ(FieldTestClipboard::held(), "hello ");
    EXPECT_EQ(read(field, "text"), "worldhello");

    write(field, "useRichTextClipboard", mvmplus::trueAtom);
    // Selects "world". The same engine.copy() as before now has to leave the rich-text document on
    // the clipboard in place of the plain characters.
    callMethod(field, "setSelection", { integer(0), integer(5) });
    engine.copy();
    const std::string& copied = FieldTestClipboard::held();
    // rfind with position 0 can match just at the start, so this checks that the clipboard text
    // begins with the root tag.
    EXPECT_EQ(copied.rfind("<lumenrichtext version=\"1\">", 0), 0u) << copied;
    EXPECT_NE(copied.find("(world)</textformat>"), std::string::npos) << copied;
    // The copy is the script side's own: pasting it back as rich text gives the run again.
    callMethod(field, "setSelection", { integer(10), integer(10) });
    // Position 10 is the end of "worldhello", so the pasted run is appended to it.
    EXPECT_EQ(callMethod(field, "pasteRichText", { stringAtom(copied.c_str()) }), mvmplus::trueAtom);
    EXPECT_EQ(read(field, "text"), "worldhelloworld");
}

// The field hears "scroll" when its scroll position or limits change, once per change.
TEST_F(TextFieldNatives, ScrollingOrGrowingPastTheBoxIsOneScrollEventPerChange)
{
    Atom field = newField();
    write(field, "multiline", mvmplus::trueAtom);
    std::vector<std::string> heard;
    Atom listener = hold(nativeFunction([&](int32_t, Atom* argv) {
        // Keeps the event's bubbles value beside its type, so an entry of "scroll false" also
        // checks that the event does not bubble.
        heard.push_back(text(get(argv[1], "type")) + " " + read(argv[1], "bubbles"));
        return mvmplus::undefinedAtom;
    }));
    TextFieldObject::fromAtom(field)->addEventListener(
        core->internConstantString("scroll"), mvmplus::atomObject(listener), false, 0, false);
    std::string lines;
    // Thirty lines, each ended by a return, are far more than the default box of a hundred pixels
    // can show, which pushes maxScrollV above 1.
    for (int i = 0; i < 30; ++i)
        lines += "line " + std::to_string(i) + "\r";
    // All the lines arrive in one write, and the growth of the limit is reported once and not line
    // by line.
    write(field, "text", stringAtom(lines.c_str()));
    ASSERT_GT(number(field, "maxScrollV"), 1);
    EXPECT_EQ(heard, std::vector<std::string> { "scroll false" }) << "the limit grew";
    write(field, "scrollV", integer(3));
    write(field, "scrollV", integer(3));
    EXPECT_EQ(heard.size(), 2u) << "the same position twice is one event";
    EXPECT_EQ(number(field, "scrollV"), 3);
    // This takes both the position, which was 3, and the limit back to one, and still adds a
    // single event.
    write(field, "text", stringAtom("short"));
    EXPECT_EQ(heard.size(), 3u) << "the text went back inside the box";
}

TEST_F(TextFieldNatives, FormatRangesAreCheckedAndReadRunByRun)
{
    Atom empty = newField();
    // An empty field has no character to take a value from, so the properties of its whole-range
    // format are null.
    Atom whole = callMethod(empty, "getTextFormat");
    EXPECT_EQ(read(whole, "bold"), "null");
    EXPECT_EQ(read(whole, "font"), "null");
    // Leaving both arguments out means the whole text, but giving -1 for one end and 0 for the
    // other is an error, whichever end it is.
    for (auto range : { std::pair { 0, -1 }, { -1, 0 } }) {
        auto [begin, end] = range;
        // A structured binding cannot be captured by a lambda before C++20, so the lambda goes
        // through range's members while the message uses the names.
        mvmplus::Exception* thrown = thrownBy([&] {
            callMethod(empty, "getTextFormat", { integer(range.first), integer(range.second) });
        });
        EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorIndexOutOfBounds) << begin << "," << end;
    }

    Atom field = newField("abcdefg");
    Atom bold = newFormat();
    write(bold, "bold", mvmplus::trueAtom);
    // With one index the format applies to that character alone, so the loop expects bold at 3 and
    // nowhere else.
    callMethod(field, "setTextFormat", { bold, integer(3) });
    for (int32_t i = 0; i < 7; ++i) {
        Atom format = callMethod(field, "getTextFormat", { integer(i) });
        EXPECT_EQ(read(format, "bold"), i == 3 ? "true" : "false") << i;
    }
    // A property that differs within the range reads null. The whole text mixes plain and bold,
    // and so does 2 to 4, where 2 is plain and 3 is bold. The size is the same throughout and
    // therefore keeps its value.
    EXPECT_EQ(read(callMethod(field, "getTextFormat"), "bold"), "null");
    EXPECT_EQ(read(callMethod(field, "getTextFormat", { integer(2), integer(4) }), "bold"), "null");
    EXPECT_NE(read(callMethod(field, "getTextFormat"), "size"), "null");

    // The style sheet test comes before the range test; null is refused first of all.
    mvmplus::Exception* thrown = thrownBy([&] {
        callMethod(field, "setTextFormat", { mvmplus::nullObjectAtom, integer(0) });
    });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    // The text has seven characters, so index 9 is out of range.
    thrown = thrownBy([&] { callMethod(field, "setTextFormat", { bold, integer(9) }); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorIndexOutOfBounds);
}

TEST_F(TextFieldNatives, RunsSplitWhereTheFormatChangesAndAReversedRangeIsRefused)
{
    Atom field = newField("abcdefg");
    Atom bold = newFormat();
    write(bold, "bold", mvmplus::trueAtom);
    // The end is exclusive: characters 2 and 3 become bold, which cuts the text into the three
    // runs 0-2, 2-4 and 4-7.
    callMethod(field, "setTextFormat", { bold, integer(2), integer(4) });
    Atom runs = callMethod(field, "getTextRuns");
    ASSERT_EQ(number(runs, "length"), 3);
    std::string spans;
    for (int32_t i = 0; i < 3; ++i) {
        Atom run = toplevel->getPublicProperty(runs, std::to_string(i).c_str());
        spans
            += read(run, "beginIndex") + "-" + read(run, "endIndex") + ":" + read(get(run, "textFormat"), "bold") + " ";
    }
    EXPECT_EQ(spans, "0-2:false 2-4:true 4-7:false ");

    // An end past the text is cut back to its length: 5 to 10 gives one run that ends at 7. No
    // error is raised for it.
    Atom tail = callMethod(field, "getTextRuns", { integer(5), integer(10) });
    ASSERT_EQ(number(tail, "length"), 1);
    EXPECT_EQ(read(toplevel->getPublicProperty(tail, "0"), "endIndex"), "7");

    // Unlike an end that is too large, a reversed range is an error. The message has to name the
    // parameter and the class, which needs the debugging core that this fixture asks for.
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(field, "getTextRuns", { integer(10), integer(5) }); });
    EXPECT_EQ(errorIdOf(thrown), kErrorParameterWrongType);
    EXPECT_NE(messageOf(thrown).find("Parameter 0"), std::string::npos) << messageOf(thrown);
    EXPECT_NE(messageOf(thrown).find("TextField"), std::string::npos) << messageOf(thrown);
}

TEST_F(TextFieldNatives, ScriptEditsIgnoreTheFiltersThatTypedTextObeys)
{
    Atom field = newField("abc");
    write(field, "maxChars", integer(4));
    write(field, "restrict", stringAtom("a-c"));
    // The result has six characters against a limit of 4, and capitals outside "a-c"; replaceText
    // applies neither rule.
    callMethod(field, "replaceText", { integer(3), integer(3), stringAtom("XYZ") });
    EXPECT_EQ(read(field, "text"), "abcXYZ");
    // Here the begin lies after the end, and in the next call it is negative. Both calls do
    // nothing and raise no error, and the text is the same afterwards.
    callMethod(field, "replaceText", { integer(5), integer(2), stringAtom("no") });
    callMethod(field, "replaceText", { integer(-1), integer(2), stringAtom("no") });
    EXPECT_EQ(read(field, "text"), "abcXYZ");

    Atom typed = newField();
    write(typed, "maxChars", integer(4));
    write(typed, "restrict", stringAtom("a-c"));
    engineOf(typed).setSelection(0, 0);
    // The restriction drops "X", leaving "abcab", and the limit of 4 then cuts it to "abca". The
    // dropped character does not use up any of the limit.
    type(typed, "aXbcab");
    EXPECT_EQ(read(typed, "text"), "abca");
    EXPECT_EQ(read(typed, "restrict"), "a-c");
    // Null takes the restriction away, and it reads back as null and not as an empty string.
    write(typed, "restrict", mvmplus::nullObjectAtom);
    EXPECT_EQ(read(typed, "restrict"), "null");
}

TEST_F(TextFieldNatives, TextReadsLineEndsAsReturnsAndEmptyHtmlTextClears)
{
    Atom field = newField();
    write(field, "multiline", mvmplus::trueAtom);
    // The newline is kept as a return and counts as one character: 3 + 1 + 3 makes the length 7.
    write(field, "text", stringAtom("one\ntwo"));
    EXPECT_EQ(read(field, "text"), "one\rtwo");
    EXPECT_EQ(number(field, "length"), 7);
    EXPECT_EQ(number(field, "numLines"), 2);
    EXPECT_EQ(read(callMethod(field, "getLineText", { integer(1) }), "length"), "3");
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(field, "getLineLength", { integer(2) }); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorIndexOutOfBounds);
    thrown = thrownBy([&] { write(field, "text", mvmplus::nullObjectAtom); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    // An empty string is a valid value that clears the field, while null, in the check above, is
    // refused.
    write(field, "htmlText", stringAtom(""));
    EXPECT_EQ(read(field, "text"), "");
}

TEST_F(TextFieldNatives, AlwaysShowSelectionOnAFieldWithoutFocusSelectsEverything)
{
    // The field is never put on a stage, so it cannot have the focus, and the selection seen below
    // comes from the setting alone.
    Atom field = newField("hello");
    write(field, "alwaysShowSelection", mvmplus::trueAtom);
    EXPECT_EQ(engineOf(field).selectionStart(), 0);
    EXPECT_EQ(engineOf(field).selectionEnd(), 5);
    EXPECT_EQ(number(field, "selectionEndIndex"), 5);
    // Turning it off keeps the range as the remembered one and collapses the live selection.
    write(field, "alwaysShowSelection", mvmplus::falseAtom);
    // From here on the engine and the script disagree on purpose: the engine's selection is empty,
    // while the script properties still give 0 and 5.
    EXPECT_EQ(engineOf(field).selectionEnd(), 0);
    EXPECT_EQ(number(field, "selectionBeginIndex"), 0);
    EXPECT_EQ(number(field, "selectionEndIndex"), 5);
}

TEST_F(TextFieldNatives, RenderingSettingsClampAndUnknownNamesSelectTheDefaults)
{
    Atom field = newField();
    // Values outside the limits are cut to them: 1000 reads 200 and -1000 reads -400, while -7.5
    // keeps its fraction. The rows run in order on one field, so thickness is at -7.5 and
    // sharpness at -400 when NaN is written. Reading 0 afterwards shows that NaN stores zero and
    // is not just ignored.
    const struct {
        const char* name;
        double set;
        double reads;
    } clamps[] = { { "thickness", 1000, 200 }, { "thickness", -7.5, -7.5 }, { "sharpness", -1000, -400 },
        { "sharpness", NAN, 0 }, { "thickness", NAN, 0 } };
    for (const auto& c : clamps) {
        write(field, c.name, real(c.set));
        EXPECT_EQ(number(field, c.name), c.reads) << c.name << " " << c.set;
    }
    // The names match in case, and a name that does not match raises no error: it selects the
    // default.
    write(field, "antiAliasType", stringAtom("Advanced"));
    EXPECT_EQ(read(field, "antiAliasType"), "normal");
    write(field, "antiAliasType", stringAtom("advanced"));
    EXPECT_EQ(read(field, "antiAliasType"), "advanced");
    write(field, "gridFitType", stringAtom("subpixel"));
    EXPECT_EQ(read(field, "gridFitType"), "subpixel");
    // The field holds "subpixel" at this point, so reading "none" shows that an unknown name
    // resets the setting and does not leave the old one in place.
    write(field, "gridFitType", stringAtom("Pixel"));
    EXPECT_EQ(read(field, "gridFitType"), "none");
    // The write raises no error, yet the property still reads false on this field.
    write(field, "mouseWheelEnabled", mvmplus::trueAtom);
    EXPECT_EQ(get(field, "mouseWheelEnabled"), mvmplus::falseAtom);
    // autoSize is stricter than the settings above: a name in the wrong case is refused with an
    // error.
    mvmplus::Exception* thrown = thrownBy([&] { write(field, "autoSize", stringAtom("LEFT")); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorParameterNotAccepted);
    write(field, "autoSize", stringAtom("center"));
    EXPECT_EQ(read(field, "autoSize"), "center");
}

TEST_F(TextFieldNatives, TheDefaultFormatSetsEveryPropertyAndAppliesToNewText)
{
    Atom field = newField();
    // A field's default format has a value for every property listed here, whereas the format of
    // an empty field's text reads null.
    Atom defaults = get(field, "defaultTextFormat");
    for (const char* name : { "font", "size", "color", "bold", "align", "leftMargin", "tabStops", "url" })
        EXPECT_NE(read(defaults, name), "null") << name;
    Atom format = newFormat();
    write(format, "size", integer(30));
    write(format, "italic", mvmplus::trueAtom);
    // The format is set before there is any text, and the character written afterwards must come
    // out with it.
    write(field, "defaultTextFormat", format);
    write(field, "text", stringAtom("x"));
    Atom read0 = callMethod(field, "getTextFormat", { integer(0) });
    EXPECT_EQ(read(read0, "size"), "30");
    EXPECT_EQ(read(read0, "italic"), "true");
    mvmplus::Exception* thrown = thrownBy([&] { write(field, "defaultTextFormat", mvmplus::nullObjectAtom); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
}

TEST_F(TextFieldNatives, ScrollVStartsAtOneAndFlagsAndColoursRoundTrip)
{
    Atom field = newField("a");
    // A one-line text has a maxScrollV of 1, so 0 is raised to 1 and 50 is lowered to 1.
    for (int32_t value : { 0, 1, 50 }) {
        write(field, "scrollV", integer(value));
        EXPECT_EQ(number(field, "scrollV"), 1) << value;
    }
    EXPECT_EQ(number(field, "maxScrollV"), 1);
    write(field, "selectable", mvmplus::falseAtom);
    // The engine stores the opposite of the script property: its flag is set when the text cannot
    // be selected.
    EXPECT_TRUE(engineOf(field).flags & RichEdit::kNoSelect);
    EXPECT_EQ(get(field, "selectable"), mvmplus::falseAtom);
    // The top byte, 0x12, is dropped. Script reads the remaining 0x345678, while the engine keeps
    // the colour with a top byte of 0xFF.
    write(field, "borderColor", real(0x12345678));
    EXPECT_EQ(number(field, "borderColor"), 0x345678);
    EXPECT_EQ(engineOf(field).borderColor, 0xFF345678u);
    write(field, "textColor", real(0xFF0000));
    // The helper reads numbers as decimal text, so the expected colour is turned into decimal as
    // well.
    EXPECT_EQ(read(callMethod(field, "getTextFormat"), "color"), std::to_string(0xFF0000));
}

// A field with a style sheet formats its HTML with the sheet's TextFormats and refuses the format
// and replace natives.
TEST_F(TextFieldNatives, AStyleSheetFormatsTheHtmlAndLocksTheFormats)
{
    Atom sheet = hold(construct(mvmplus::api::ClassNumber::StyleSheet));
    Atom styles = hold(toplevel->objectClass()->construct(0, nullptr));
    Atom heading = newFormat();
    write(heading, "bold", mvmplus::trueAtom);
    write(heading, "size", integer(30));
    // The property name is the tag name, and its value is the format for text inside that tag.
    write(styles, "h", heading);
    // The sheet's formats are set straight through the native, so no style text has to be parsed
    // for this test.
    mvmplus::api::native::StyleSheet__styles_set(static_cast<StyleSheetObject*>(mvmplus::atomObject(sheet)), styles);

    Atom field = newField();
    write(field, "styleSheet", sheet);
    EXPECT_EQ(get(field, "styleSheet"), sheet);
    write(field, "htmlText", stringAtom("<h>Big</h>plain"));
    // "Big" takes characters 0 to 2, so index 4 below falls in "plain", outside the tag, and must
    // not be bold.
    Atom big = callMethod(field, "getTextFormat", { integer(0) });
    EXPECT_EQ(read(big, "bold"), "true");
    EXPECT_EQ(read(big, "size"), "30");
    EXPECT_EQ(read(callMethod(field, "getTextFormat", { integer(4) }), "bold"), "false");

    // Index 99 is past the eight characters of "Bigplain", yet the error expected is the style
    // sheet one: that test comes before the check of the range. The other two attempts would be
    // valid on a field without a sheet.
    for (auto attempt :
        std::initializer_list<std::function<void()>> { [&] {
                                                          callMethod(field, "setTextFormat", { heading, integer(99) });
                                                      },
            [&] {
                callMethod(field, "replaceText", { integer(0), integer(1), stringAtom("x") });
            },
            [&] { write(field, "defaultTextFormat", heading); } }) {
        mvmplus::Exception* thrown = thrownBy(attempt);
        EXPECT_EQ(errorIdOf(thrown), kErrorStyleSheetTextField);
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassIllegalOperationError));
    }
    write(field, "styleSheet", mvmplus::nullObjectAtom);
    EXPECT_EQ(get(field, "styleSheet"), mvmplus::nullObjectAtom);
    // The same kind of call that was refused above now has to go through, since the sheet is gone.
    callMethod(field, "replaceText", { integer(0), integer(0), stringAtom("x") });
}

TEST_F(TextFieldNatives, AppendTextAndSelectedText)
{
    Atom field = newField();
    callMethod(field, "appendText", { stringAtom("") });
    EXPECT_EQ(read(field, "text"), "");
    // Appending works on an empty field as well, where the first character has no neighbour to
    // follow.
    callMethod(field, "appendText", { stringAtom("a") });
    EXPECT_EQ(read(field, "text"), "a");
    callMethod(field, "appendText", { stringAtom("bcd") });
    EXPECT_EQ(read(field, "text"), "abcd");
    EXPECT_EQ(read(field, "selectedText"), "");
    // A field without the focus has no live selection to read, so this setting is switched on
    // before the range is set. Characters 1 and 2 of "abcd" are then "bc".
    write(field, "alwaysShowSelection", mvmplus::trueAtom);
    callMethod(field, "setSelection", { integer(1), integer(3) });
    EXPECT_EQ(read(field, "selectedText"), "bc");
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(field, "appendText", { mvmplus::nullObjectAtom }); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
}

// Rich text: the document of a field's runs and its insertion back, as the clipboard and scripts use it.
class RichTextFields : public TextFieldNatives {
protected:
    // With an empty range no arguments are passed, which exports the whole field; otherwise range
    // holds the begin and the end.
    std::string xmlOf(Atom field, std::vector<Atom> range = {}) { return text(callMethod(field, "getXMLText", range)); }
    // Replaces begin to end with the runs of a whole document, not of a bare fragment. Errors
    // reach the caller, unlike those of pasteRichText.
    void insert(Atom field, int32_t begin, int32_t end, const char* richText, bool pasting = false)
    {
        callMethod(field, "insertXMLText",
            { integer(begin), integer(end), stringAtom(richText), pasting ? mvmplus::trueAtom : mvmplus::falseAtom });
    }
    // Builds one run. The parentheses around the text belong to the format: they keep leading and
    // trailing spaces and are not part of the text read back. Nothing is escaped here, so callers
    // pass text that is already valid XML.
    static std::string run(const char* attributes, const char* text)
    {
        return std::string("<textformat ") + attributes + ">(" + text + ")</textformat>";
    }
    static std::string document(const std::string& body, const char* version = "1")
    {
        return std::string("<lumenrichtext version=\"") + version + "\">" + body + "</lumenrichtext>";
    }
};

TEST_F(RichTextFields, ARunWrittenAndReadBackKeepsItsSpacesAndFormat)
{
    // A field without text exports a root element with no runs in it.
    EXPECT_EQ(xmlOf(newField()), "<lumenrichtext version=\"1\"/>");

    Atom field = newField("ab c de");
    Atom bold = newFormat();
    write(bold, "bold", mvmplus::trueAtom);
    write(bold, "font", stringAtom("Serif & Co"));
    // Characters 2 to 5 of "ab c de" are " c ", chosen so that the run begins and ends with a
    // space.
    callMethod(field, "setTextFormat", { bold, integer(2), integer(5) });
    std::string xml = xmlOf(field, { integer(2), integer(5) });
    // One run, its attributes in the fixed order and its text wrapped and escaped.
    EXPECT_NE(xml.find("<textformat font=\"Serif &amp; Co\" size="), std::string::npos) << xml;
    EXPECT_NE(xml.find("bold=\"true\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("display=\"block\">( c )</textformat>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("tabStops"), std::string::npos) << xml;

    Atom copy = newField("[]");
    // Inserts between the two brackets, so what was there before stays on both sides of the new
    // run.
    insert(copy, 1, 1, xml.c_str());
    EXPECT_EQ(read(copy, "text"), "[ c ]");
    EXPECT_EQ(read(callMethod(copy, "getTextFormat", { integer(1), integer(4) }), "bold"), "true");
    EXPECT_EQ(read(callMethod(copy, "getTextFormat", { integer(1), integer(4) }), "font"), "Serif & Co");
    // The bracket in front of the inserted run keeps its plain format, so bold applies to the
    // inserted characters alone.
    EXPECT_EQ(read(callMethod(copy, "getTextFormat", { integer(0), integer(1) }), "bold"), "false");

    // The whole field is three runs; copying the selection writes only what is selected.
    std::string whole = xmlOf(field);
    EXPECT_NE(whole.find("(ab)"), std::string::npos) << whole;
    EXPECT_NE(whole.find("(de)"), std::string::npos) << whole;
    write(field, "alwaysShowSelection", mvmplus::trueAtom);
    // Characters 5 to 7 are "de", the third of the runs.
    callMethod(field, "setSelection", { integer(5), integer(7) });
    std::string selected = text(callMethod(field, "copyRichText"));
    EXPECT_NE(selected.find("(de)"), std::string::npos) << selected;
    EXPECT_EQ(selected.find("( c )"), std::string::npos) << selected;

    // Exporting a reversed range is an error, whereas inserting over one puts the ends in order.
    mvmplus::Exception* thrown = thrownBy([&] { xmlOf(field, { integer(6), integer(3) }); });
    EXPECT_EQ(errorIdOf(thrown), kErrorParameterWrongType);
}

// Returns a script's edit keeps count as characters: the raw text has one unit per position, so
// the runs written to rich text carry their own characters and the document reads back in.
TEST_F(RichTextFields, ReturnsFromAScriptsEditStayWithTheirRuns)
{
    Atom field = newField("0123456789");
    insert(field, 2, 2, document(run("size=\"20\"", "a\r\rb")).c_str());
    // The length is read from the field and used as the measure for the rest: the raw text, and
    // then the copy, must have just as many positions.
    const int32_t length = static_cast<int32_t>(number(field, "length"));
    EXPECT_EQ(static_cast<int32_t>(text(callMethod(field, "getRawText", {})).size()), length);
    Atom copy = newField();
    // A run that was cut at the wrong position could give a document that no longer reads back, so
    // the insertion must not throw.
    mvmplus::Exception* thrown = thrownBy([&] { insert(copy, 0, 0, xmlOf(field).c_str()); });
    EXPECT_EQ(thrown, nullptr) << messageOf(thrown);
    EXPECT_EQ(number(copy, "length"), length);
    EXPECT_EQ(read(copy, "text"), read(field, "text"));
    EXPECT_EQ(text(callMethod(copy, "getRawText", {})), text(callMethod(field, "getRawText", {})));
}

TEST_F(RichTextFields, InsertionReplacesTheOrderedRangeWithEveryRunOfTheDocument)
{
    // The text column follows from the range and the runs. 5 and 2 are put in order, so "234"
    // gives way to "XY": "01XY56789". Nested runs are taken in document order. A document with
    // text but no run inserts nothing, but its range is still deleted. The body "x" has no
    // parentheses around it and is kept as it is. Escaped markup arrives as plain characters.
    const struct {
        const char* name;
        int32_t begin, end;
        std::string richText;
        const char* text;
    } cases[] = {
        { "reversed range", 5, 2, document(run("", "XY")), "01XY56789" },
        { "nested runs in order", 0, 0, document("<p>" + run("", "A") + "<q>" + run("", "B") + "</q></p>"),
            "AB0123456789" },
        { "no run deletes", 2, 5, document("<p>text</p>"), "0156789" },
        { "one-character body kept whole", 0, 0, document("<textformat>x</textformat>"), "x0123456789" },
        { "escaped markup", 10, 10, document(run("", "&lt;b&gt;")), "0123456789<b>" },
    };
    for (const auto& c : cases) {
        // Every case starts from a new field, so a result does not depend on the case before it.
        Atom field = newField("0123456789");
        insert(field, c.begin, c.end, c.richText.c_str());
        EXPECT_EQ(read(field, "text"), c.text) << c.name;
    }

    Atom field = newField("0123456789");
    // An unknown version and an empty one are refused with the same error.
    for (const char* version : { "2", "" }) {
        mvmplus::Exception* thrown = thrownBy([&] { insert(field, 0, 3, document(run("", "X"), version).c_str()); });
        EXPECT_EQ(errorIdOf(thrown), kErrorRichTextXmlParse) << version;
    }
    mvmplus::Exception* thrown = thrownBy([&] { insert(field, 0, 3, "<lumenrichtext>"); });
    EXPECT_NE(thrown, nullptr);
    // An attribute that the format has no property for fails as an attempt to create one.
    thrown = thrownBy([&] { insert(field, 0, 3, document(run("nothing=\"1\"", "X")).c_str()); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorCannotCreateProperty);
    // Each refused document was aimed at 0 to 3, so the full text shows that all the failures came
    // before anything was deleted.
    EXPECT_EQ(read(field, "text"), "0123456789");
}

TEST_F(RichTextFields, AttributesGoThroughTheFormatsOwnConversions)
{
    Atom field = newField();
    // bold takes just the lower-case "true", so "TRUE" gives false. kerning is converted
    // differently: its value "false" reads back as true. Numbers are decimal text, and the colour
    // 255 comes back unchanged.
    insert(field, 0, 0,
        document(
            run("bold=\"TRUE\" italic=\"true\" kerning=\"false\" size=\"20\" color=\"255\" align=\"right\"", "abc"))
            .c_str());
    Atom format = callMethod(field, "getTextFormat", { integer(0), integer(3) });
    EXPECT_EQ(read(format, "bold"), "false");
    EXPECT_EQ(read(format, "italic"), "true");
    EXPECT_EQ(read(format, "kerning"), "true");
    EXPECT_EQ(read(format, "size"), "20");
    EXPECT_EQ(read(format, "color"), "255");
    EXPECT_EQ(read(format, "align"), "right");

    // A value that the format's own setter refuses gives that setter's error, not the one for a
    // bad document.
    mvmplus::Exception* thrown = thrownBy([&] { insert(field, 0, 0, document(run("align=\"middle\"", "x")).c_str()); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorParameterNotAccepted);
}

TEST_F(RichTextFields, PastingKeepsWithinMaxCharsAndFailsQuietly)
{
    Atom field = newField("abcdefgh");
    write(field, "maxChars", integer(10));
    write(field, "alwaysShowSelection", mvmplus::trueAtom);
    callMethod(field, "setSelection", { integer(8), integer(8) });
    // Eight of the ten characters allowed are in use, so there is room for two: the first run is
    // cut to "12" and the second adds nothing. The paste still counts as a success and leaves the
    // caret after the inserted text, at 10.
    std::string twoRuns = document(run("bold=\"true\"", "12345") + run("", "67"));
    EXPECT_EQ(callMethod(field, "pasteRichText", { stringAtom(twoRuns.c_str()) }), mvmplus::trueAtom);
    EXPECT_EQ(read(field, "text"), "abcdefgh12");
    EXPECT_EQ(number(field, "selectionBeginIndex"), 10);
    EXPECT_EQ(number(field, "selectionEndIndex"), 10);

    // A replaced selection makes room for what replaces it.
    callMethod(field, "setSelection", { integer(0), integer(3) });
    // The field is full at 10 characters. Without the three selected ones it has 7, so three of
    // the four in "XYZW" fit.
    callMethod(field, "pasteRichText", { stringAtom(document(run("", "XYZW")).c_str()) });
    EXPECT_EQ(read(field, "text"), "XYZdefgh12");

    // Text that is no document, a version that is not known and wrongly nested tags: each gives
    // false where insertXMLText would throw.
    for (const char* bad : { "plain words", "<lumenrichtext version=\"2\"/>", "<a><b></a>" }) {
        EXPECT_EQ(callMethod(field, "pasteRichText", { stringAtom(bad) }), mvmplus::falseAtom) << bad;
        EXPECT_EQ(read(field, "text"), "XYZdefgh12") << bad;
    }
    // What came before the failing run stays.
    write(field, "maxChars", integer(0));
    // A maxChars of 0 lifts the limit, so the result below depends on the failing run alone. "ok"
    // replaces the selected "X" and stays, although the call returns false.
    callMethod(field, "setSelection", { integer(0), integer(1) });
    std::string failsLate = document(run("", "ok") + run("align=\"middle\"", "no"));
    EXPECT_EQ(callMethod(field, "pasteRichText", { stringAtom(failsLate.c_str()) }), mvmplus::falseAtom);
    EXPECT_EQ(read(field, "text"), "okYZdefgh12");

    // Null is the exception to failing quietly: it throws, and the message names the parameter.
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(field, "pasteRichText", { mvmplus::nullObjectAtom }); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    EXPECT_NE(messageOf(thrown).find("richText"), std::string::npos) << messageOf(thrown);
}

// The children the engine makes for the "img" tags of a field whose movie runs these scripts.
class TextFieldImages : public TextFieldNatives {
protected:
    // The root movie's version and a current security context are set up before any image is made,
    // as these fields act for scripts of a movie.
    TextFieldImages()
    {
        player.setRootMovieVersion(10);
        makeRemoteContext();
    }
    ~TextFieldImages() override
    {
        // The player is made to let go of the context before it is destroyed, so it is never left
        // with a pointer to a context that is gone.
        player.securityContexts().setCurrent(nullptr);
        remoteContext.reset();
    }
    TextFieldObject& fieldOf(Atom field) { return *TextFieldObject::fromAtom(field); }
    // Counts the direct children of the field's node by walking the sibling links; children of
    // those are not counted.
    static int32_t childrenOf(TextFieldObject& field)
    {
        int32_t count = 0;
        for (SObject* child = field.node()->firstChild(); child; child = child->nextSibling())
            ++count;
        return count;
    }
    // True if any line traced so far contains the text. The tests look for error numbers this way,
    // since the image calls report failures in the trace and return null or nothing instead of
    // throwing.
    bool traced(const char* text)
    {
        for (const std::string& line : player.traceLines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
};

TEST_F(TextFieldImages, LibraryClassesBecomeNamedChildrenOfTheField)
{
    Atom field = newField();
    TextFieldObject& object = fieldOf(field);
    SObject* sprite = object.createImageFromClass("lumen.display.Sprite", "pic", 0, 0);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->parent(), object.node());
    Atom found = callMethod(field, "getImageReference", { stringAtom("pic") });
    ASSERT_FALSE(mvmplus::atomIsNull(found));
    // What script gets for the name is the very node that the engine was given, not a second
    // object.
    EXPECT_EQ(DisplayObject::fromAtom(found)->node(), sprite);

    // A white box of the placeholder's size.
    SObject* box = object.createImagePlaceholder(400, 200);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parent(), object.node());
    EXPECT_NEAR(number(DisplayObject::fromNode(box)->toAtom(), "width"), 20, 1);
    EXPECT_NEAR(number(DisplayObject::fromNode(box)->toAtom(), "height"), 10, 1);

    // A class that makes no display object, or none at all, makes nothing and is reported.
    EXPECT_EQ(object.createImageFromClass("lumen.geom.Point", "p", 0, 0), nullptr);
    EXPECT_TRUE(traced("2022")) << (player.traceLines.empty() ? "" : player.traceLines.back());
    EXPECT_EQ(object.createImageFromClass("no.such.Thing", "p", 0, 0), nullptr);
    EXPECT_TRUE(traced("1065")) << (player.traceLines.empty() ? "" : player.traceLines.back());
    // The sprite and the placeholder are the two children; the failed attempts left nothing
    // behind.
    EXPECT_EQ(childrenOf(object), 2);
}

// A Video class is made at the image's size, the engine's twips taken as pixels by dividing by 20.
TEST_F(TextFieldImages, AVideoClassIsMadeAtTheImagesSize)
{
    Atom field = newField();
    TextFieldObject& object = fieldOf(field);
    SObject* video = object.createImageFromClass("lumen.media.Video", "clip", 400, 200);
    ASSERT_NE(video, nullptr) << (player.traceLines.empty() ? "" : player.traceLines.back());
    EXPECT_EQ(video->parent(), object.node());
    Atom made = DisplayObject::fromNode(video)->toAtom();
    // Checked against the library class itself, as the size alone would also fit a placeholder.
    EXPECT_TRUE(toplevel->apiClass(mvmplus::api::ClassNumber::Video)->isInstance(made));
    EXPECT_EQ(number(made, "width"), 20);
    EXPECT_EQ(number(made, "height"), 10);
    EXPECT_EQ(read(made, "name"), "clip");
}

TEST_F(TextFieldImages, ChildChecksAreReportedAndChangeNothing)
{
    Atom field = newField();
    TextFieldObject& object = fieldOf(field);
    // Each bad call below has its own error number: null, the field itself, and an object that is
    // not its child.
    object.addImageChild(nullptr);
    EXPECT_TRUE(traced("2007"));
    object.addImageChild(&object);
    EXPECT_TRUE(traced("2024"));
    Atom other = newField();
    object.removeImageChild(&fieldOf(other));
    EXPECT_TRUE(traced("2025"));
    // The field's own container cannot become its image.
    Atom holder = hold(construct(mvmplus::api::ClassNumber::Sprite));
    // With the field inside holder, adding holder to the field would close a loop in the display
    // tree, so the attempt must be reported and refused.
    dynamic_cast<DisplayObjectContainer*>(DisplayObject::fromAtom(holder))->addChild(&object);
    object.addImageChild(DisplayObject::fromAtom(holder));
    EXPECT_TRUE(traced("2150"));
    EXPECT_EQ(childrenOf(object), 0);

    // A child that the field does own can be taken out again, which brings the count back to zero.
    SObject* made = object.createImageFromClass("lumen.display.Sprite", "", 0, 0);
    ASSERT_NE(made, nullptr);
    object.removeImageChild(DisplayObject::fromNode(made));
    EXPECT_EQ(childrenOf(object), 0);
}

TEST_F(TextFieldImages, AnImageFileIsALoaderNamedByItsId)
{
    Atom field = newField();
    TextFieldObject& object = fieldOf(field);
    // Without running code or a movie of its own the field has no code to load with.
    EXPECT_EQ(object.createImageLoader("picture.png", "photo", false), nullptr);
    // Stands for running script: while this local lives, the core has a code context for the
    // loader to work with. The same call that gave null before now succeeds.
    mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 10));
    SObject* loader = object.createImageLoader("picture.png", "photo", false);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->parent(), object.node());
    Atom found = callMethod(field, "getImageReference", { stringAtom("photo") });
    ASSERT_FALSE(mvmplus::atomIsNull(found));
    EXPECT_TRUE(toplevel->apiClass(mvmplus::api::ClassNumber::Loader)->isInstance(found));
}

// An image file of the field's HTML loads through its Loader; once loaded, the text learns the
// image's size from the loaded content.
TEST_F(TextFieldImages, ALoadedImageFileReportsItsSizeToTheText)
{
    // The frame stays until the end of the test, so the context is there both when the loader is
    // made and when the messages are drained.
    mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 10));
    // The process id is part of the name, so test runs at the same time do not overwrite each
    // other's file.
    const std::string path
        = (std::filesystem::temp_directory_path() / ("tapestry-field-image-" + std::to_string(::getpid()) + ".png"))
              .string();
    {
        images::PngFile png;
        png.width = 6;
        png.height = 3;
        // Each row is one filter byte and 4 bytes for each of 6 pixels, 25 bytes in all, so three
        // rows take 75. The fill covers the filter bytes too, and the loop sets those, at 0, 25
        // and 50, back to 0, which is PNG's "no filter".
        png.rows.assign(3 * (1 + 4 * 6), 0x80);
        for (uint32_t y = 0; y < 3; ++y)
            png.rows[y * (1 + 4 * 6)] = 0;
        std::vector<uint8_t> bytes = images::writePng(png);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the loader opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Atom field = newField();
    write(field, "htmlText", stringAtom(("<img src='file://" + path + "' id='photo'>Hello").c_str()));
    // The field of this fixture belongs to no movie, so its text's image is given the Loader that a
    // movie's field makes for it.
    ImageTag& image = *engineOf(field).imageTags.begin();
    ASSERT_TRUE(image.isImageFile);
    image.node = fieldOf(field).createImageLoader("file://" + path, "photo", false);
    ASSERT_NE(image.node, nullptr);
    // Making the loader does not wait for the file; the tag becomes attached while the messages
    // are drained.
    EXPECT_FALSE(image.attached);
    player.drainAsyncMessages(1000);
    // The file must exist until the drain is over, since that is when the load completes.
    std::filesystem::remove(path);
    EXPECT_TRUE(image.attached);
    // The width and height of the file written above; the HTML gave no size, so they come from the
    // loaded picture.
    EXPECT_EQ(image.width, 6);
    EXPECT_EQ(image.height, 3);
}

} // namespace
} // namespace tapestry
