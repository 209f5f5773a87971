// The control-layout manager: layout selection and its event, presence along dotted ids with the
// course's overrides, the shared default controls and hidden-frame mode, and the greyed-out state.

#include "tests/courseplayer/frame/FrameTestSupport.h"

namespace tapestry::test {
namespace {

using C = FrameXml;

// Drives a layout manager built from frame XML by calling its methods by name, then checks its
// answers, its events and its trace output. The constructor defines two layouts, attaches a
// journal that collects the change events in one array, selects "main" and empties the journal and
// the trace. Each test therefore counts events from zero with "main" current. Presence questions
// go through the dotted id, combining what the layout says with overrides made since the last
// selection.
class ControlManagerTest : public FrameTest {
protected:
    ControlManagerTest()
    {
        FrameXml xml;
        xml.controlLayout("main",
               C::control("next", "false") + C::control("previous", "true")
                   + C::control("outline", "true", C::control("search", "true") + C::control("search", "false"))
                   + C::control("glossary", "true") + C::control("logo", "false", C::control("link", "true")))
            .controlLayout("captioned", C::control("closed_captions", "false") + C::control("next", "true"));
        controls = manager(N::iosControlManager, xml.str());
        changes = journalOn(controls, "ios_contol_layout_changed");
        select("main");
        clear();
    }
    void select(const char* name) { call(controls, "SetControlLayout", { stringAtom(name) }); }
    // The value is a pair of bits: 1 means usable and 2 means present. So 3 is a normal control, 2
    // is shown but greyed out, 1 is usable but absent, and 0 is neither.
    void state(const char* id, int value)
    {
        call(controls, "SetControlState", { stringAtom(id), mvmplus::intAtom(core.get(), value) });
    }
    bool enabled(const char* id, bool ignoreHidden = false, bool fallback = false)
    {
        return boolean(call(controls, "IsControlEnabled",
            { stringAtom(id), mvmplus::booleanAtom(ignoreHidden), mvmplus::booleanAtom(fallback) }));
    }
    bool disabled(const char* id) { return boolean(call(controls, "IsDisabledState", { stringAtom(id) })); }
    void clear()
    {
        // With a single argument, splice removes everything from that index on. It empties the
        // array in place, so the listener goes on adding to the same one that `changes` refers to.
        call(changes, "splice", { num(0) });
        trace.lines.clear();
    }

    Atom controls;
    Atom changes;
};

TEST_F(ControlManagerTest, SelectingALayoutSendsItsEventUnlessNothingChanges)
{
    select("main");
    EXPECT_EQ(count(changes), 0u) << "the current layout without an override since";
    state("next", 3);
    EXPECT_EQ(count(changes), 1u);
    EXPECT_TRUE(enabled("next"));
    select("main");
    EXPECT_EQ(count(changes), 2u) << "an override makes the same selection run";
    EXPECT_FALSE(enabled("next")) << "and drops every override";
    state("next", 0); // changes nothing that shows, but is an override all the same
    select("main");
    // Two more events: the third comes from the override to 0, the fourth from the selection that
    // drops it.
    EXPECT_EQ(count(changes), 4u);

    clear();
    // "main" is current and has no override here, so the single event below comes from asking for
    // an unknown name, even though the manager ends up in the same layout.
    select("nowhere");
    EXPECT_EQ(text(get(controls, "m_strCurrentLayout")), "main") << "the section's first layout";
    EXPECT_TRUE(trace.has("ERROR: The control layout'nowhere' does not exist."));
    EXPECT_EQ(count(changes), 1u);
    // pop takes the event out of the journal, so the count has to be read before this.
    EXPECT_EQ(text(get(call(changes, "pop"), "type")), "ios_contol_layout_changed");
}

TEST_F(ControlManagerTest, PresenceFollowsTheLayoutThenTheOverrideOfEachLevel)
{
    EXPECT_FALSE(enabled("next"));
    // Both values carry the present bit, which overrules the layout's "false" for this control.
    for (int presentState : { 2, 3 }) {
        state("next", presentState);
        EXPECT_TRUE(enabled("next")) << presentState;
    }
    state("next", 1);
    EXPECT_FALSE(enabled("next")) << "usable but absent";

    EXPECT_TRUE(enabled("outline.search")) << "the first of two siblings of one name counts";
    state("outline", 1);
    EXPECT_FALSE(enabled("outline.search")) << "an absent parent hides its sub-controls";
    // The parent has to be present again, or the next check would pass because of the parent and
    // say nothing about the override of the child.
    state("outline", 3);
    state("outline.search", 0);
    EXPECT_FALSE(enabled("outline.search"));
    // The link itself is "true" in the layout, so the answer comes from its parent "logo", which
    // is "false".
    EXPECT_FALSE(enabled("logo.link")) << "a disabled parent";

    trace.lines.clear();
    EXPECT_FALSE(enabled("volume"));
    EXPECT_TRUE(enabled("volume", false, true)) << "an id outside the layout answers the caller's default";
    EXPECT_TRUE(trace.lines.empty()) << "a missing last segment is not traced";
    // Here the parent "glossary" exists but has no sub-controls at all. The caller's default is
    // still returned, but unlike the missing "volume" this case is traced.
    EXPECT_TRUE(enabled("glossary.terms", false, true));
    EXPECT_TRUE(trace.has("The Control 'glossary.terms' does not exist"));
    EXPECT_FALSE(boolean(call(
        controls, "GetLayoutControlEnabled", { stringAtom("main"), stringAtom("glossary.terms"), mvmplus::trueAtom })))
        << "the walk over a named layout answers false for a parent without sub-controls";
    EXPECT_TRUE(boolean(
        call(controls, "GetLayoutControlEnabled", { stringAtom("main"), stringAtom("previous"), mvmplus::falseAtom })));
    EXPECT_TRUE(boolean(
        call(controls, "GetLayoutControlEnabled", { stringAtom("gone"), stringAtom("previous"), mvmplus::trueAtom })));
    EXPECT_TRUE(trace.has("ERROR: The control layout'gone' does not exist."));
}

TEST_F(ControlManagerTest, TheCaptionsControlFollowsItsDefaultEntryUnlessTheLayoutNamesIt)
{
    EXPECT_FALSE(enabled("closed_captions"));
    // Showing asks for the present bit, but the request is masked by the default entry. That entry
    // allows nothing yet, so the override is stored as 0.
    call(controls, "SetControlVisible", { stringAtom("closed_captions"), mvmplus::trueAtom });
    EXPECT_FALSE(enabled("closed_captions")) << "the mask of an entry allowing nothing wins";
    EXPECT_EQ(mvmplus::atomToInt32(get(get(controls, "m_lOverrides"), "closed_captions")), 0);

    call(controls, "SetDefaultControlState", { stringAtom("closed_captions"), mvmplus::intAtom(core.get(), 3) });
    EXPECT_TRUE(enabled("closed_captions"));
    EXPECT_FALSE(disabled("closed_captions"));
    // Takes away the usable bit and leaves the present bit, so the state goes from 3 to 2.
    call(controls, "EnableFrameControl", { stringAtom("closed_captions"), mvmplus::falseAtom });
    EXPECT_TRUE(disabled("closed_captions")) << "greyed out, still present";
    EXPECT_TRUE(enabled("closed_captions"));
    call(controls, "SetControlVisible", { stringAtom("closed_captions"), mvmplus::falseAtom });
    EXPECT_FALSE(enabled("closed_captions"));

    // A clone shares the table and puts every default control back to what it may be.
    Atom clone = call(controls, "Clone");
    EXPECT_TRUE(enabled("closed_captions"));
    EXPECT_EQ(text(get(clone, "m_strCurrentLayout")), "default");
    EXPECT_EQ(get(clone, "m_xmlData"), get(controls, "m_xmlData")) << "the XML is shared, not copied";

    // The default entry still allows 3 at this point, so a false answer can come just from the
    // "false" in the "captioned" layout.
    select("captioned");
    EXPECT_FALSE(enabled("closed_captions")) << "a layout that names the control decides itself";

    call(controls, "SetDefaultControlState", { stringAtom("volume"), mvmplus::intAtom(core.get(), 3) });
    EXPECT_FALSE(enabled("volume")) << "only the table's own controls have a default state";
}

TEST_F(ControlManagerTest, HiddenFrameModeHidesEveryControlButKeepsTheGreyedOutState)
{
    state("previous", 2);
    call(controls, "SetControlVisible", { stringAtom("outline"), mvmplus::trueAtom });
    // Both overrides above send events of their own, so the journal is emptied before the mode
    // changes are counted.
    clear();
    set(controls, "HiddenFrameMode", mvmplus::trueAtom);
    set(controls, "HiddenFrameMode", mvmplus::trueAtom);
    EXPECT_EQ(count(changes), 1u) << "setting the current mode sends nothing";
    EXPECT_FALSE(enabled("previous"));
    EXPECT_FALSE(enabled("outline"));
    // The second argument asks for the answer as if the frame were not hidden, which brings back
    // the present bit of state 2.
    EXPECT_TRUE(enabled("previous", true));
    EXPECT_TRUE(disabled("previous"));
    EXPECT_FALSE(disabled("outline")) << "showing keeps the usable bit";
    EXPECT_FALSE(disabled("glossary")) << "no override: never greyed out, whatever the layout";
}

TEST_F(ControlManagerTest, TheSameStateTwiceSendsOneEvent)
{
    state("previous", 3);
    state("previous", 3);
    EXPECT_EQ(count(changes), 1u);
    // Listeners of any other type never hear the manager.
    Atom misspelt = journalOn(controls, "ios_control_layout_changed");
    // A real change while both journals listen: the first one grows to 2, which shows that the
    // event was sent and that the zero for the other spelling means something.
    state("previous", 1);
    EXPECT_EQ(count(misspelt), 0u);
    EXPECT_EQ(count(changes), 2u);
}

} // namespace
} // namespace tapestry::test
