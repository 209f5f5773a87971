// The debug text and check controls: the red default, measurement on demand, the sizing and
// truncation rules, HTML, the shadow, and the check box's toggle and event.

#include "tests/courseplayer/debug/DebugPanelTestSupport.h"

#include <cmath>
#include <functional>
#include <vector>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Checks the debug controls by comparing their properties with the inner text field that does the
// drawing. Many properties only mark a control dirty; Redraw, or reading a measure, brings the
// field up to date.
class DebugControlsTest : public DebugPanelTest {
protected:
    Atom field(Atom t) { return get(t, "m_tfText"); }
    // Reads the field and not the control's Text, because truncation shortens only what the field
    // shows.
    std::string shown(Atom t) { return text(get(field(t), "text")); }
};

TEST_F(DebugControlsTest, TextWhoseFillWasNeverSetDrawsRedAndKeepsThatFill)
{
    Atom t = debugText("Hello");
    // Null until the first drawing, which is what lets Redraw tell an unset fill from one that was
    // chosen.
    EXPECT_EQ(get(t, "TextFill"), mvmplus::nullObjectAtom);
    call(t, "Redraw");
    EXPECT_EQ(n(get(t, "m_oTextFormat"), "color"), 0xFF0000);
    EXPECT_EQ(n(get(field(t), "defaultTextFormat"), "color"), 0xFF0000);
    EXPECT_EQ(n(get(t, "TextFill"), "Color"), 0xFF0000) << "the red fill is held from then on";

    set(t, "TextFill", fill(0x00AA00));
    // Redraw has just cleared the flag, so a fill that waited for the next drawing would leave it
    // set here.
    EXPECT_FALSE(spriteFields(t)->m_bDirty) << "a fill applies at once, without a redraw";
    EXPECT_EQ(n(get(field(t), "defaultTextFormat"), "color"), 0x00AA00);
}

TEST_F(DebugControlsTest, ReadingTheMeasuresOfAFreshControlRedrawsItFirst)
{
    Atom t = debugText("A measured line of text");
    // -1 marks a width that has not been measured.
    EXPECT_EQ(n(t, "m_nTextWidth"), -1);
    EXPECT_TRUE(spriteFields(t)->m_bDirty);
    double width = n(t, "TextWidth");
    // Merely reading TextWidth ran the redraw and cleared the flag.
    EXPECT_FALSE(spriteFields(t)->m_bDirty);
    double fieldWidth = n(field(t), "textWidth");
    ASSERT_GT(fieldWidth, 20) << "the text is measured in a real face";
    // 6 pixels are added before rounding up, so a field measure of 100.2 would give 107. The
    // height is rounded up with nothing added.
    EXPECT_EQ(width, std::ceil(fieldWidth + 6));
    EXPECT_EQ(n(t, "TextHeight"), std::ceil(n(field(t), "textHeight")));

    set(t, "Text", stringAtom("A"));
    EXPECT_LT(n(t, "TextWidth"), width) << "a dirty control measures again";
}

TEST_F(DebugControlsTest, AutosizeAndTruncateExcludeEachOtherExceptInHtml)
{
    Atom t = debugText("x");
    set(t, "Truncate", mvmplus::trueAtom);
    set(t, "Autosize", mvmplus::trueAtom);
    // In plain text the option set last wins and switches the other off.
    EXPECT_FALSE(flag(t, "Truncate"));
    set(t, "Truncate", mvmplus::trueAtom);
    EXPECT_FALSE(flag(t, "Autosize"));

    Atom html = debugText("<b>bold</b> words");
    set(html, "Html", mvmplus::trueAtom);
    set(html, "Autosize", mvmplus::trueAtom);
    set(html, "Truncate", mvmplus::trueAtom);
    EXPECT_TRUE(flag(html, "Autosize")) << "in HTML both may be on";
    // The conflict allowed by the setters is settled in Redraw: wrapping is turned on and
    // truncation turned off.
    call(html, "Redraw");
    EXPECT_TRUE(flag(html, "Wrap"));
    EXPECT_FALSE(flag(html, "Truncate"));
    EXPECT_TRUE(flag(field(html), "wordWrap"));
    // The field is read as plain text, so the tags are gone.
    EXPECT_EQ(shown(html), "bold words");
}

TEST_F(DebugControlsTest, AutosizeGivesTheBoxTheFieldsSize)
{
    Atom t = debugText("Some words to size");
    set(t, "Autosize", mvmplus::trueAtom);
    call(t, "Redraw");
    // The box drops the fraction of the field's size: 83.6 would become 83.
    EXPECT_EQ(n(t, "width"), std::trunc(n(field(t), "width")));
    EXPECT_EQ(n(t, "height"), std::trunc(n(field(t), "height")));
    EXPECT_GT(n(t, "width"), 20);
}

TEST_F(DebugControlsTest, ASingleLineIsCutACharacterAtATimeBehindDots)
{
    Atom t = debugText("abcdef");
    set(t, "Truncate", mvmplus::trueAtom);
    set(t, "width", num(2));
    set(t, "height", num(20));
    call(t, "Redraw");
    EXPECT_EQ(shown(t), "a...") << "a box too narrow for anything stops at one character";
    // The measure belongs to the whole text, so it equals that of an uncut control with the same
    // words.
    EXPECT_EQ(n(t, "TextWidth"), n(debugText("abcdef"), "TextWidth")) << "measured before the cut";

    // A box that takes "abc..." (its measure and the 3-pixel margin) but not "abcd...".
    Atom probe = debugText("abc...");
    // TextWidth includes the 6 added pixels, so they come off again. If the field measures 30.4,
    // TextWidth is 37, `fits` is 31 and the box is set to 34.
    double fits = n(probe, "TextWidth") - 6;
    set(t, "width", num(std::ceil(fits) + 3));
    call(t, "Redraw");
    EXPECT_EQ(shown(t), "abc...");

    set(t, "width", num(400));
    call(t, "Redraw");
    // The full text survives the earlier cuts, so a wider box can show it again.
    EXPECT_EQ(shown(t), "abcdef") << "a text that fits is left whole";
}

TEST_F(DebugControlsTest, SeveralLinesDropTheirLastLineUntilTheTextFits)
{
    Atom t = debugText("one two three four five six seven eight nine ten eleven twelve");
    set(t, "Wrap", mvmplus::trueAtom);
    set(t, "Truncate", mvmplus::trueAtom);
    set(t, "width", num(60));
    set(t, "height", num(30));
    call(t, "Redraw");
    std::string cut = shown(t);
    // Stops the test here if the text is too short, since the substr calls below count back three
    // characters from its end.
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    EXPECT_NE(cut.substr(0, cut.size() - 3).back(), ' ') << "no blank before the dots";
    // The full text has 62 characters; fewer than 30 left shows that whole lines were dropped.
    EXPECT_LT(cut.size(), 30u);
}

TEST_F(DebugControlsTest, NullTextIsEmptyAndAnEarlierShadowOutlivesItsFill)
{
    Atom t = debugText("x");
    set(t, "Text", mvmplus::nullObjectAtom);
    // Null is turned into an empty string when it is set, not just when it is drawn.
    EXPECT_EQ(text(get(t, "Text")), "");
    call(t, "Redraw");
    EXPECT_EQ(shown(t), "");

    set(t, "ShadowFill", makeCourse(N::qxFill, { num(0x112233), num(0.5) }));
    call(t, "Redraw");
    Atom filters = get(t, "filters");
    // Asserted before the first filter is read, as an empty array would have no item 0.
    ASSERT_EQ(length(filters), 1u);
    Atom shadow = item(filters, 0);
    EXPECT_EQ(n(shadow, "distance"), 1);
    EXPECT_EQ(n(shadow, "angle"), 90);
    EXPECT_EQ(n(shadow, "color"), 0x112233);
    // Filter alpha is kept in steps of 1/255, so 0.5 comes back only approximately, for example as
    // 127/255.
    EXPECT_NEAR(n(shadow, "alpha"), 0.5, 1.0 / 255);
    EXPECT_EQ(n(shadow, "blurX"), 0);
    set(t, "ShadowFill", mvmplus::nullObjectAtom);
    call(t, "Redraw");
    EXPECT_EQ(length(get(t, "filters")), 1u) << "removing the fill leaves the shadow";
}

TEST_F(DebugControlsTest, OnlyAClickOnTheBoxTogglesAndAnnouncesIt)
{
    Atom check = makeCourse(N::qxDebugCheck);
    Atom mark = get(check, "m_shCheck");
    // A check box made without arguments starts out checked, so the first click clears it.
    EXPECT_TRUE(flag(check, "Checked"));
    EXPECT_EQ(get(mark, "parent"), check);
    Atom heard = record(check, "qxDebugCheck_toggle");

    mouse(get(check, "m_spText"), "click");
    EXPECT_EQ(count(heard), 0u) << "the label does not toggle";
    mouse(get(check, "m_spCheckBorder"), "click");
    EXPECT_FALSE(flag(check, "Checked"));
    // The mark is removed from the display and not just made invisible.
    EXPECT_EQ(get(mark, "parent"), mvmplus::nullObjectAtom);
    mouse(get(check, "m_spCheckBorder"), "click");
    EXPECT_TRUE(flag(check, "Checked"));
    // Children are drawn in index order, so the last index puts the mark above the border.
    EXPECT_EQ(mvmplus::atomToNumber(call(check, "getChildIndex", { mark })), n(check, "numChildren") - 1)
        << "the mark comes back on top";
    EXPECT_EQ(count(heard), 2u);

    set(check, "Checked", mvmplus::falseAtom);
    // Only the clicks account for the two events; code that sets the state does not hear its own
    // change.
    EXPECT_EQ(count(heard), 2u) << "setting the state sends nothing";
    Atom value = plainObject();
    set(check, "Data", value);
    EXPECT_EQ(get(check, "Data"), value);
    set(check, "Text", stringAtom("label"));
    EXPECT_EQ(text(get(get(check, "m_spText"), "Text")), "label");
}

// The failures the panels leave to the script: a missing fill, message or object is a null
// reference (TypeError 1009).
TEST_F(DebugControlsTest, MissingFillsMessagesAndObjectsAreNullReferences)
{
    Atom t = debugText("x");
    Atom explorer = makeCourse(N::qxProjectExplorer);
    Atom inspector = makeCourse(N::qxVectorInspector);
    // Each failing call is wrapped in a function so that it runs inside `thrownBy`, one at a time,
    // and its exception can be examined.
    const std::vector<std::function<void()>> cases = {
        [&] { set(t, "TextFill", mvmplus::nullObjectAtom); },
        [&] { call(explorer, "debug_trace", { mvmplus::nullObjectAtom }); },
        [&] { call(inspector, "Revert"); },
        [&] {
            makeCourse(
                N::qxObjectTree, { mvmplus::nullObjectAtom, num(0), num(100), mvmplus::trueAtom, mvmplus::falseAtom });
        },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        mvmplus::Exception* thrown = thrownBy(cases[i]);
        // Checked first and fatally, because reading the error id needs an exception of the
        // expected kind. The index tells which case failed.
        ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError)) << i;
        EXPECT_EQ(errorIdOf(thrown), 1009) << i;
    }
}

TEST_F(DebugControlsTest, ThePanelsConstantsAreTheirDeclaredValues)
{
    Atom inspector = makeCourse(N::qxVectorInspector);
    // Read through an instance of each panel, while the event name further down is read from the
    // class object.
    EXPECT_EQ(n(inspector, "MIN_WINDOW"), 40);
    EXPECT_EQ(n(inspector, "TITLE_HEIGHT"), 22);
    Atom explorer = makeCourse(N::qxProjectExplorer);
    EXPECT_EQ(n(explorer, "MIN_FRAME_RATE"), 25);
    EXPECT_EQ(n(explorer, "MAX_FRAME_TIME"), 66);
    EXPECT_EQ(n(explorer, "m_nSeperatorX"), 250);
    EXPECT_EQ(n(explorer, "m_nDebugSeperatorY"), 100);
    // The same string the toggle test listens for, so changing it would also silence that
    // listener.
    EXPECT_EQ(text(get(courseClass(N::qxDebugCheck)->toAtom(), "EVT_CHECK_TOGGLED")), "qxDebugCheck_toggle");
    // A text control made without arguments still has a printable name.
    EXPECT_EQ(text(call(makeCourse(N::qxDebugText), "toString")), "qxsprite:unknown");
}

} // namespace
} // namespace tapestry::test
