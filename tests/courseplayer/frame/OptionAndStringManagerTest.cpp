// The option manager (options by group and dotted name, typed reads, properties, option lists and
// hidden-frame mode) and the string manager (tables, first id wins, missing ids empty).

#include "tests/courseplayer/frame/FrameTestSupport.h"

namespace tapestry::test {
namespace {

using C = FrameXml;

// Feeds small option and string documents to the two managers and reads them back through their
// script methods. Each fixture loads one document in its constructor, and the tests then look up,
// switch modes or add data in place. Lookups that find nothing answer with a default or an empty
// value and often leave a trace line, so tests clear the trace first when they check for a
// particular message. Changes are counted through event journals, which also show when a repeated
// setting sends nothing.
class OptionManagerTest : public FrameTest {
protected:
    OptionManagerTest()
    {
        FrameXml xml;
        // The document has deliberate clashes. The group name appears twice with different
        // title_enabled values, and sidebarpos exists both at the top and under sidebar_enabled,
        // so each read shows which one was found.
        xml.optionGroup("sidebaroptions",
               C::option("sidebar_enabled", "true", C::option("sidebarpos", "right"))
                   + C::option("title_enabled", "True") + C::option("time_enabled", "1")
                   + C::option("logo_enabled", "true") + C::option("sidebarpos", "top-level")
                   + C::option("info_enabled", "true", "",
                       "<items><item name='p1'/><item name='p2'/></items>" + C::properties({ { "size", "12" } }))
                   + C::optionList("tabs",
                       C::listItem("outline", "true", "sidebar", C::properties({ { "title", "Menu" } }))
                           + C::listItem("customlink", "true", "linkleft")
                           + C::listItem("glossary", "false", "sidebar")))
            .optionGroup("sidebaroptions", C::option("title_enabled", "true"));
        options = manager(N::iosOptionManager, xml.str());
    }
    bool asBool(const char* name, bool fallback = false)
    {
        return boolean(call(options, "GetOptionAsBool",
            { stringAtom("sidebaroptions"), stringAtom(name), mvmplus::booleanAtom(fallback) }));
    }
    std::string asString(const char* name, const char* fallback = "")
    {
        return text(call(
            options, "GetOptionAsString", { stringAtom("sidebaroptions"), stringAtom(name), stringAtom(fallback) }));
    }
    // Without a list group the whole list is returned.
    Atom list(const char* group, const char* name, const char* listGroup = "")
    {
        return call(options, "GetOptionList", { stringAtom(group), stringAtom(name), stringAtom(listGroup) });
    }

    Atom options;
};

TEST_F(OptionManagerTest, ABooleanIsTrueOnlyForTheExactText)
{
    EXPECT_TRUE(asBool("sidebar_enabled"));
    // The default is true here, so a false answer shows that the option was found and its text
    // refused. It also shows that the second group, where the value is "true", is not consulted.
    EXPECT_FALSE(asBool("title_enabled", true)) << "\"True\" in the first group of the name";
    EXPECT_FALSE(asBool("time_enabled", true)) << "\"1\"";
    EXPECT_TRUE(asBool("missing", true)) << "a missing option answers the default";
    // With the default left out, a missing group answers false.
    EXPECT_FALSE(boolean(call(options, "GetOptionAsBool", { stringAtom("nogroup"), stringAtom("sidebar_enabled") })));
}

TEST_F(OptionManagerTest, DottedNamesWalkIntoSubOptionsAndAMissingSegmentStaysAtItsLevel)
{
    EXPECT_EQ(asString("sidebar_enabled.sidebarpos"), "right");
    EXPECT_EQ(asString("sidebarpos"), "top-level");
    // Nothing is called "nothing", so the walk stays at the top and finds "top-level" there, not
    // "right".
    EXPECT_EQ(asString("nothing.sidebarpos"), "top-level") << "the next segment is looked up at the same level";
    // The first segment is found but has no width below it, so the default is returned.
    EXPECT_EQ(asString("sidebar_enabled.width", "fallback"), "fallback");
    EXPECT_TRUE(mvmplus::atomIsNull(call(options, "GetOption", { stringAtom("sidebaroptions"), stringAtom("none") })));

    // The array holds the name attribute of each item, in document order.
    Atom items = call(options, "GetOptionAsArray", { stringAtom("sidebaroptions"), stringAtom("info_enabled") });
    EXPECT_EQ(text(call(items, "join", { stringAtom(",") })), "p1,p2");
    // A missing option gives an empty array where GetOption gives null, so the length can be read
    // without a check.
    EXPECT_EQ(
        number(call(options, "GetOptionAsArray", { stringAtom("sidebaroptions"), stringAtom("none") }), "length"), 0);
    EXPECT_EQ(text(call(options, "GetOptionProperty",
                  { stringAtom("sidebaroptions"), stringAtom("info_enabled"), stringAtom("size") })),
        "12");
    // Cleared so that the warning checked below can only come from the next call.
    trace.lines.clear();
    EXPECT_EQ(text(call(options, "GetOptionProperty",
                  { stringAtom("sidebaroptions"), stringAtom("info_enabled"), stringAtom("colour") })),
        "");
    EXPECT_TRUE(trace.has(
        "WARNING: The option property 'colour' does not exist in the option 'sidebaroptions : info_enabled'"));
}

TEST_F(OptionManagerTest, OptionListsFilterByGroupAndMissingOnesHaveNoItems)
{
    Atom all = list("sidebaroptions", "tabs");
    EXPECT_EQ(number(all, "Count"), 3);
    Atom sidebar = list("sidebaroptions", "tabs", "sidebar");
    ASSERT_EQ(number(sidebar, "Count"), 2);
    // Positions count within the filtered list: glossary is third of all the tabs but second in
    // the sidebar. Its value "false" does not keep it out of the list.
    Atom second = call(sidebar, "GetListItemAt", { num(1) });
    EXPECT_EQ(text(get(second, "Name")), "glossary");
    EXPECT_EQ(text(get(second, "Value")), "false");
    Atom outline = call(all, "GetListItemByName", { stringAtom("outline") });
    EXPECT_EQ(text(get(outline, "Group")), "sidebar");
    EXPECT_EQ(text(call(outline, "GetPropertyValue", { stringAtom("title") })), "Menu");
    EXPECT_EQ(text(call(outline, "GetPropertyValue", { stringAtom("none") })), "");
    // A name or an index that is not there still gives an item object, whose fields can be read.
    for (Atom absent :
        { call(all, "GetListItemByName", { stringAtom("nothing") }), call(all, "GetListItemAt", { num(7) }) })
        for (const char* field : { "Name", "Value", "Group" })
            EXPECT_EQ(text(get(absent, field)), "") << field;

    trace.lines.clear();
    Atom noGroup = list("nogroup", "tabs");
    Atom noList = list("sidebaroptions", "links");
    EXPECT_TRUE(trace.has("ERROR: The option group 'nogroup' does not exist."));
    EXPECT_TRUE(trace.has("ERROR: The option list 'links' does not exist in the option group 'sidebaroptions'"));
    // A missing group and a missing list both yield a list object with no items. Null is kept for
    // hidden-frame mode, tested below.
    for (Atom empty : { noGroup, noList }) {
        ASSERT_FALSE(mvmplus::atomIsNull(empty));
        EXPECT_EQ(number(empty, "Count"), 0);
        EXPECT_EQ(text(get(call(empty, "GetListItemAt", { num(0) }), "Name")), "");
    }
}

TEST_F(OptionManagerTest, HiddenFrameModeTurnsBooleansOffAndListsAwayButNotStrings)
{
    Atom changes = journalOn(options, "ios_contol_layout_changed");
    set(options, "HiddenFrameMode", mvmplus::trueAtom);
    set(options, "HiddenFrameMode", mvmplus::trueAtom);
    // The mode was set to true twice, and only the real change is announced.
    EXPECT_EQ(count(changes), 1u);
    EXPECT_FALSE(asBool("sidebar_enabled"));
    // The mode overrules the caller's default too, not just the stored values.
    EXPECT_FALSE(asBool("missing", true));
    EXPECT_TRUE(mvmplus::atomIsNull(list("sidebaroptions", "tabs")));
    EXPECT_EQ(asString("sidebar_enabled.sidebarpos"), "right");
    set(options, "HiddenFrameMode", mvmplus::falseAtom);
    // The stored options were only masked, so leaving the mode brings them back without loading
    // again.
    EXPECT_TRUE(asBool("sidebar_enabled"));

    Atom updates = journalOn(options, "ios_options_changed");
    // Takes the document as text, starting at optiongroups, and announces it with an event other
    // than the one for the mode.
    call(options, "UpdateOptions",
        { stringAtom(("<optiongroups><optiongroup name='sidebaroptions'><options>"
            + C::option("sidebar_enabled", "false") + "</options></optiongroup></optiongroups>")
                         .c_str()) });
    EXPECT_EQ(count(updates), 1u);
    // The default is true, so false can only come from the updated option.
    EXPECT_FALSE(asBool("sidebar_enabled", true));
}

class StringManagerTest : public FrameTest {
protected:
    StringManagerTest()
    {
        FrameXml xml;
        // The english table has "next" twice, and "Later" must never be returned. It stands first,
        // which matters when an unknown table is asked for.
        xml.stringTable("english", { { "next", "Next" }, { "prev", "Back" }, { "next", "Later" }, { "empty", "" } })
            .stringTable("french", { { "next", "Suivant" } });
        strings = manager(N::iosStringManager, xml.str());
        // Attached once the tables are loaded, so the counts cover only what the tests do.
        changes = journalOn(strings, "ios_string_table_changed");
    }
    std::string string(const char* id) { return text(call(strings, "GetString", { stringAtom(id) })); }

    Atom strings;
    Atom changes;
};

TEST_F(StringManagerTest, TheSelectedTableAnswersTheFirstStringOfAnId)
{
    // No table has been selected yet, so the lookup goes to one called "default", which this
    // document lacks.
    EXPECT_EQ(string("next"), "") << "before a selection no table is called \"default\"";
    EXPECT_TRUE(trace.has("ERROR: The string table'default' does not exist"));
    call(strings, "SetStringTable", { stringAtom("english") });
    EXPECT_EQ(count(changes), 1u);
    EXPECT_EQ(string("next"), "Next");
    EXPECT_EQ(string("prev"), "Back");
    trace.lines.clear();
    EXPECT_EQ(string("empty"), "");
    // The answer looks the same for a present empty string and a missing id. Only the trace tells
    // them apart.
    EXPECT_TRUE(trace.lines.empty()) << "a present empty string is not missing";
    EXPECT_EQ(string("finish"), "");
    EXPECT_TRUE(trace.has("WARNING: The frame string 'finish' does not exist"));

    call(strings, "SetStringTable", { stringAtom("english") });
    EXPECT_EQ(count(changes), 1u) << "the selected table again sends nothing";
    call(strings, "SetStringTable", { stringAtom("german") });
    // An unknown name falls back to the first table. That is english, already in use, and the
    // change event is sent all the same.
    EXPECT_EQ(count(changes), 2u);
    EXPECT_TRUE(trace.has("ERROR: The string table'german' does not exist."));
    EXPECT_EQ(text(get(strings, "m_strCurrentStringTable")), "english") << "the first table";

    // The id was answered from english before, so a result remembered from that table would show
    // up here as "Next".
    call(strings, "AddStringTable",
        { stringAtom("<string_table name='spanish'><s id='next'>Siguiente</s></string_table>") });
    EXPECT_TRUE(trace.has("AddStringTable: spanish"));
    EXPECT_EQ(string("next"), "Siguiente") << "an added table is selected and searched anew";
}

} // namespace
} // namespace tapestry::test
