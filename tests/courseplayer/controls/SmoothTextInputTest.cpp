// The text entry field: key-downs derived from text changes, the moments that write the bound
// variable, reading it back into a numeric field, and resume.

#include "generated/api/ApiLibrary/Ids/FocusEvent.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/courseplayer/controls/Ids/qxSmoothTextInput.h"
#include "generated/courseplayer/model/Ids/qdObjTextInput.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Drives a text entry field from outside: tests change the text of its inner field or dispatch
// events at it, then read the variable manager, the bound variable or a keeper's events. Each
// field is built by `input` on one slide that hangs under a stage object.
class SmoothTextInputTest : public SlideTest {
protected:
    SmoothTextInputTest()
    {
        // The slide joins the stage before a field is built, so a field added by `input` is on the
        // display list at once.
        s = slide("<slide id='s1' width='720' height='540'/>");
        stageNode = StageObject::create(toplevel, &displayList);
        call(stageNode->toAtom(), "addChild", { s });
    }
    // A field bound to its own variable "answer" (holding `value`), unless `bind` is false.
    Atom input(const std::string& attributes, const std::string& value = "", bool bind = true)
    {
        // The counter gives each field on the slide its own id, t1, t2 and so on. The variable
        // "answer" is declared even when `bind` is false; just the bindto attribute is left out.
        // Both strings are pasted into single-quoted XML, so they must not break the markup.
        Atom record = data(N::qdObjTextInput,
            "<textinput id='t" + std::to_string(++made)
                + "' xscale='100' yscale='100' alpha='100' xpos='10' ypos='10' width='200' height='30' resume='true' "
                + (bind ? "bindto='answer' " : "") + attributes
                + "><variables><variable name='answer' type='string' value='" + value + "'/></variables></textinput>");
        Atom t = makeCourse(N::qxSmoothTextInput, { handler, s, record, s });
        call(s, "addChild", { t });
        // Drawn before it is returned, so a test starts from a field that already shows its text.
        call(t, "Redraw");
        return t;
    }
    Atom field(Atom t) { return get(t, "m_tfText"); }
    Atom variable(Atom t, const char* name = "answer")
    {
        return call(get(t, "m_oVariableManager"), "GetVariable", { stringAtom(name) });
    }
    std::string bound(Atom t) { return text(get(variable(t), "Value")); }
    // `now` is the complete text after the keystroke, not the characters added. The text is set
    // first because the change event carries no text of its own.
    void type(Atom t, const std::string& now)
    {
        set(field(t), "text", stringAtom(now.c_str()));
        dispatch(field(t), "change");
    }
    void focus(Atom t, const char* type)
    {
        call(field(t), "dispatchEvent", { construct(mvmplus::api::ClassNumber::FocusEvent, { stringAtom(type) }) });
    }
    // Only the key code tells the field that this is Enter; the rest of the event keeps its
    // constructor defaults.
    void enter(Atom t)
    {
        Atom e = construct(mvmplus::api::ClassNumber::KeyboardEvent, { stringAtom("keyDown") });
        set(e, "keyCode", num(13));
        call(field(t), "dispatchEvent", { e });
    }
    struct Key {
        double charCode;
        double keyCode;
        bool shift;
        bool operator==(const Key&) const = default;
    };
    // Reads and empties the keeper in one go, so a second call returns just the key-downs since
    // the first.
    std::vector<Key> keys(Atom keeper)
    {
        std::vector<Key> out;
        for (Atom e : kept(keeper))
            out.push_back({ number(e, "charCode"), number(e, "keyCode"), flag(e, "shiftKey") });
        set(keeper, "events", array({}));
        return out;
    }

    // Declared before the display list, which takes its address, and so destroyed after it.
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom s = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(SmoothTextInputTest, EachSingleCharacterTypedBecomesAKeyDownOfTheObject)
{
    Atom t = input("", "", false);
    EXPECT_EQ(text(get(t, "ObjectType")), "qxsprite/stageobject/textinput");
    Atom keeper = keep(t, "keyDown");
    type(t, "a");
    type(t, "ab");
    type(t, "abc");
    // The key code is that of the capital letter whatever the case typed: "a" gives character 97
    // with key 65.
    EXPECT_EQ(keys(keeper), (std::vector<Key> { { 97, 65, false }, { 98, 66, false }, { 99, 67, false } }));
    type(t, "abxc");
    // The new character is found by comparing old and new text, not by taking the last one: "abc"
    // to "abxc" yields x, character 120 with key 88.
    EXPECT_EQ(keys(keeper), (std::vector<Key> { { 120, 88, false } })) << "x inserted between b and c";
    type(t, "abxcB");
    EXPECT_EQ(keys(keeper), (std::vector<Key> { { 66, 66, true } })) << "a capital reports Shift";
    type(t, "abxc");
    type(t, "");
    type(t, "hello");
    // The lengths went from 5 to 4, to 0 and to 5. None of these steps adds exactly one character,
    // so no key can be derived.
    EXPECT_TRUE(keys(keeper).empty()) << "deletions and a paste dispatch nothing";
    set(field(t), "text", stringAtom("hellos"));
    dispatch(t, "enterFrame");
    // The frame event compares the text with the last one seen, "hello", and finds one more
    // character, s.
    EXPECT_EQ(keys(keeper), (std::vector<Key> { { 115, 83, false } })) << "a change without a change event is seen";
}

TEST_F(SmoothTextInputTest, ABoundSingleLineFieldWritesItsVariableOnlyAtTheCommitMoments)
{
    Atom t = input("");
    // The keeper listens on the variable itself, so it counts notifications and not just
    // differences in the value.
    Atom notices = keep(variable(t), "qx_evt_var_changed");
    type(t, "abc");
    EXPECT_EQ(bound(t), "") << "typing writes nothing";
    enter(t);
    EXPECT_EQ(bound(t), "abc");
    EXPECT_EQ(kept(notices).size(), 1u);
    enter(t);
    EXPECT_EQ(kept(notices).size(), 1u) << "Enter with the same text notifies nothing";

    type(t, "abcd");
    // Focus in comes with "abcd" still uncommitted, so a write at this moment would show up as a
    // changed value.
    focus(t, "focusIn");
    EXPECT_EQ(bound(t), "abc") << "focus in";
    focus(t, "focusOut");
    EXPECT_EQ(bound(t), "abcd") << "focus out";
    type(t, "abcde");
    dispatch(t, "enterFrame");
    EXPECT_EQ(bound(t), "abcd") << "a frame";
    // The event goes to the slide container, not to the field; the field has to be listening there
    // to save its text before the slide leaves.
    dispatch(get(t, "SlideContainer"), "qx_slide_transition_out");
    EXPECT_EQ(bound(t), "abcde") << "slide exit";
    type(t, "abcdef");
    EXPECT_EQ(bound(t), "abcde") << "typing";
    // The pending text must be written before the field lets go of its variable.
    call(t, "Destroy");
    EXPECT_EQ(bound(t), "abcdef") << "destruction";
    // The four are Enter with "abc", focus out with "abcd", slide exit with "abcde" and
    // destruction with "abcdef".
    EXPECT_EQ(kept(notices).size(), 4u) << "one notification for each commit that changed the text";
}

TEST_F(SmoothTextInputTest, AMultiLineFieldDropsTrailingReturnsWhenItCommits)
{
    Atom t = input("multiline='true'");
    EXPECT_NE(get(t, "m_spScrollArea"), mvmplus::nullObjectAtom);
    type(t, "line\r\r");
    // The same key that commits a single-line field must leave the variable alone here.
    enter(t);
    EXPECT_EQ(bound(t), "") << "Enter makes a new line";
    focus(t, "focusIn");
    focus(t, "focusOut");
    // Both trailing returns go, so "line\r\r" is stored as "line".
    EXPECT_EQ(bound(t), "line");
    set(field(t), "text", stringAtom("\r"));
    // Trimming stops at a length of one, so a text that is nothing but a return is not reduced to
    // an empty one.
    EXPECT_EQ(text(get(t, "Text")), "\r") << "one character remains";
}

TEST_F(SmoothTextInputTest, ANumericFieldShowsOnlyAValueThatBeginsWithANumber)
{
    // A leading number is enough: "12ab" is shown whole, letters included, while "ab" below is
    // shown as empty.
    EXPECT_EQ(text(get(field(input("numeric='true'", "12ab")), "text")), "12ab");
    Atom letters = input("numeric='true'", "ab");
    EXPECT_EQ(text(get(field(letters), "text")), "");
    set(variable(letters), "Value", stringAtom("7"));
    // The value is stored before the notification goes out, so the field reads 7 when it answers.
    call(variable(letters), "NotifyValueChanged");
    EXPECT_EQ(text(get(field(letters), "text")), "7") << "read back when the variable changes";

    Atom unbound = input("numeric='true'", "", false);
    set(unbound, "Text", stringAtom("ab"));
    EXPECT_EQ(text(get(field(unbound), "text")), "") << "without a bound variable the text itself is checked";
    set(unbound, "Text", stringAtom("3.5"));
    EXPECT_EQ(text(get(field(unbound), "text")), "3.5");
}

TEST_F(SmoothTextInputTest, ARestoreBringsTheTextBackWithoutWritingTheBoundVariable)
{
    Atom t = input("");
    type(t, "saved text");
    // No commit has happened since the typing, so the text can only come from the field and not
    // from the variable "answer".
    std::string data = text(call(t, "GetResumeData"));
    Atom again = input("");
    // Attached before the restore, since a notification sent during it would otherwise go unheard.
    Atom notices = keep(variable(again), "qx_evt_var_changed");
    call(again, "SetResumeData", { stringAtom(data.c_str()) });
    EXPECT_EQ(text(get(field(again), "text")), "saved text");
    // The field's own text lives in a second variable, "_Text". The restore fills that one and
    // leaves "answer" empty.
    EXPECT_EQ(text(get(variable(again, "_Text"), "Value")), "saved text");
    EXPECT_EQ(bound(again), "");
    EXPECT_TRUE(kept(notices).empty());
}

} // namespace
} // namespace tapestry::test
