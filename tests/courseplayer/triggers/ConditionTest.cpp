// Conditions: comparisons against a table node made, the group rules, the text, variable,
// action-group and ancestry tests, and the condition text.

#include "generated/courseplayer/model/Ids/qdCondition.h"
#include "generated/courseplayer/triggers/Ids/qxCondition.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "tests/courseplayer/triggers/TriggerTestSupport.h"

#include <fstream>
#include <sstream>

namespace tapestry {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// Evaluates single condition statements, read from XML or built by hand, in the scope of one small
// object tree.
class Conditions : public test::TriggerTest {
protected:
    // The names overlap on purpose. Group1 is both an action group of s1 and a child object,
    // group10 begins with the same letters, and inner belongs to b, so a lookup that mixes up
    // kinds, paths or levels gives a different answer.
    Conditions()
    {
        makeCourse();
        root = object(handler,
            "<object id='s1'><variables><v name='x' type='number' value='1'/><v name='y' type='number' value='5'/>"
            "</variables><actiongroups><g id='group1'/></actiongroups></object>");
        Atom group = object(root, "<object id='group10'/>");
        object(group, "<object id='shape'/>");
        Atom group1 = object(root, "<object id='group1'/>");
        object(group1, "<object id='b'><actiongroups><g id='inner'/></actiongroups></object>");
        scope = make(N::qxScopeInfo, { root });
    }
    // The class object itself, because the methods under test are static.
    Atom conditions() { return courseClass(N::qxCondition)->toAtom(); }
    // The first statement of a condition read from XML.
    Atom statement(const std::string& xml)
    {
        // The statement is wrapped in a condition for the reader, and only the first one is
        // returned.
        return item(
            get(hold(read(N::qdCondition, ("<condition>" + xml + "</condition>").c_str())), "conditionstatements"), 0);
    }
    // Only the atom true counts as true; a result of another type would read as false here.
    bool evaluate(Atom st)
    {
        return call(conditions(), "EvaluateStatement", { st, scope, mvmplus::nullObjectAtom }) == mvmplus::trueAtom;
    }
    bool evaluate(const std::string& xml) { return evaluate(statement(xml)); }
    // Sets the fields on a plain object instead of going through XML, so values with tabs, line
    // breaks or markup characters need no escaping for the parser.
    Atom compare(const char* op, const char* typea, const std::string& a, const char* typeb, const std::string& b)
    {
        Atom st = plainObject();
        set(st, "nodeName", stringAtom("compare"));
        set(st, "operator", stringAtom(op));
        set(st, "typea", stringAtom(typea));
        set(st, "valuea", str(a));
        set(st, "typeb", stringAtom(typeb));
        set(st, "valueb", str(b));
        return st;
    }
    Atom root = mvmplus::nullObjectAtom;
    Atom scope = mvmplus::nullObjectAtom;
};

// Turns the table's escapes back into characters: backslash n and t become line break and tab, and
// before another character the backslash is dropped, so a doubled one gives one. A single
// backslash at the very end stays.
std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

// Splits a row at its tabs. It has to run before unescape, or a tab inside a value would be taken
// for a separator.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        out.push_back(field);
    // getline does not report an empty field after the last tab, so it is added here: "a", tab
    // gives two fields, not one.
    if (!line.empty() && line.back() == '\t')
        out.push_back("");
    return out;
}

TEST_F(Conditions, ComparisonsAgreeWithTheNodeTable)
{
    std::ifstream table(TAPESTRY_COMPARE_TABLE);
    ASSERT_TRUE(table.good()) << TAPESTRY_COMPARE_TABLE;
    // The order must match the result columns of the table, since operator number op is compared
    // with field 4 + op.
    const char* operators[] = { "lt", "gt", "lte", "gte", "eq", "noteq", "iceq", "icneq" };
    std::string line;
    size_t rows = 0;
    size_t mismatches = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f = fields(line);
        // Four fields describe the two operands, type and text for each, and eight hold the
        // results. The test stops at a row of another size because the fields are read by index.
        ASSERT_EQ(f.size(), 12u) << line;
        ++rows;
        for (int op = 0; op < 8; ++op) {
            bool expected = f[4 + op] == "1";
            bool got = evaluate(compare(operators[op], f[0].c_str(), unescape(f[1]), f[2].c_str(), unescape(f[3])));
            // The counter rises with every mismatch, but only the first 19 are printed, so a broad
            // failure stays readable and the total is still checked at the end.
            if (got != expected && ++mismatches < 20)
                ADD_FAILURE() << f[0] << " '" << f[1] << "' " << operators[op] << " " << f[2] << " '" << f[3]
                              << "': " << got;
        }
    }
    // Guards against a shortened table, which would otherwise pass with fewer comparisons: 58 * 58
    // = 3364 rows, comments and blank lines not counted.
    EXPECT_EQ(rows, 58u * 58u);
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(Conditions, ComparisonEdgesOfTheCourseData)
{
    // Spaces at the end do not matter in a comparison of texts, but the next line shows that those
    // at the start do.
    EXPECT_TRUE(evaluate(compare("eq", "string", "abc  ", "string", "abc")));
    EXPECT_FALSE(evaluate(compare("eq", "string", " abc", "string", "abc")));
    // As texts 5 comes after 10, because the first characters decide; with both typed as numbers
    // the next line gives the opposite answer.
    EXPECT_FALSE(evaluate(compare("lt", "string", "5", "string", "10")));
    EXPECT_TRUE(evaluate(compare("lt", "number", "5", "number", "10")));
    EXPECT_FALSE(evaluate(compare("eq", "number", "0", "string", "")));
    EXPECT_FALSE(evaluate(compare("noteq", "number", "0", "string", "")));
    EXPECT_TRUE(evaluate(compare("lt", "var", "missing", "number", "1"))) << "a missing variable is null, 0";
    // Two missing variables are both null and therefore equal.
    EXPECT_TRUE(evaluate(compare("eq", "var", "missing", "var", "alsomissing")));
    EXPECT_TRUE(evaluate(compare("gt", "var", "y", "var", "x")));
    // An operator the engine does not know gives false, even for equal values.
    EXPECT_FALSE(evaluate(compare("like", "number", "1", "number", "1")));
    traces();
}

TEST_F(Conditions, GroupsStopWhenSettledAndEmptyGroupsAreFalse)
{
    const char* t = "<compare operator='eq' typea='number' valuea='1' typeb='number' valueb='1'/>";
    const char* f = "<compare operator='eq' typea='number' valuea='1' typeb='number' valueb='2'/>";
    struct Case {
        const char* group;
        std::string members;
        bool result;
    };
    // The pairs let both members matter, and the last two rows show that a group of one takes the
    // value of its member.
    const Case cases[] = { { "and", std::string(t) + t, true }, { "and", std::string(t) + f, false },
        { "or", std::string(f) + t, true }, { "or", std::string(f) + f, false }, { "nand", std::string(t) + t, false },
        { "nand", std::string(t) + f, true }, { "nor", std::string(f) + f, true }, { "nor", std::string(f) + t, false },
        { "and", t, true }, { "or", f, false } };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate(std::string("<") + c.group + ">" + c.members + "</" + c.group + ">"), c.result)
            << c.group << " " << c.members;
    EXPECT_TRUE(traces().empty());
    // The second member would write a trace if it were evaluated, so silence proves that the group
    // stopped at the false one. The same statement evaluated alone further down does write that
    // trace.
    EXPECT_FALSE(evaluate(std::string("<and>") + f + "<hasslidetext/></and>"));
    EXPECT_TRUE(traces().empty()) << "the member after a settling one is not evaluated";
    // Empty groups are false for nand and nor as well, so these two cannot be computed by simply
    // negating the and and or results. Each also leaves its own message.
    for (const char* group : { "and", "or", "nand", "nor" })
        EXPECT_FALSE(evaluate(std::string("<") + group + "/>")) << group;
    EXPECT_FALSE(evaluate("<hasslidetext/>"));
    EXPECT_EQ(traces(),
        (Strings { "ERROR: Empty condition statements in an 'and' statement.",
            "ERROR: Empty condition statements in an 'or' statement.",
            "ERROR: Empty condition statements in a 'nand' statement.",
            "ERROR: Empty condition statements in a 'nor' statement.",
            "UNKNONWN CONDITIONAL STATEMENT: hasslidetext" }));
}

TEST_F(Conditions, TextVariableGroupAndAncestryTests)
{
    // Text search ignores case unless casesensitive is set, and a numeric variable is searched as
    // text, so x = 1 contains "1". A leading dot finds the group of s1 itself, and "group1.inner"
    // fails because inner is one level lower, in b. For isdescendant, shape counts as lying under
    // group1 and also under a name that does not exist; only a missing first object gives false.
    const std::pair<std::string, bool> cases[] = {
        { "<containstext casesensitive='true'><targetref type='string' value='Hello'/><searchref type='string' "
          "value='hello'/></containstext>",
            false },
        { "<containstext><targetref type='string' value='Hello'/><searchref type='string' "
          "value='hello'/></containstext>",
            true },
        { "<containstext casesensitive='true'><targetref type='string' value='x'/><searchref type='string' "
          "value=''/></containstext>",
            true },
        { "<containstext><targetref type='var' value='x'/><searchref type='string' value='1'/></containstext>", true },
        { "<varexists type='string' value='x'/>", true },
        { "<varexists type='string' value='group1.nosuch'/>", false },
        { "<actiongroupexists type='string' value='.group1'/>", true },
        { "<actiongroupexists type='string' value='group1.b.inner'/>", true },
        { "<actiongroupexists type='string' value='group1.inner'/>", false },
        { "<isdescendant typea='string' targeta='group10.shape' typeb='string' targetb='group1'/>", true },
        { "<isdescendant typea='string' targeta='group10.shape' typeb='string' targetb='nosuch'/>", true },
        { "<isdescendant typea='string' targeta='nosuch' typeb='string' targetb='group1'/>", false },
        { "<hittestpoint><objref type='string' value='group10'/><xpos type='number' value='10.9'/></hittestpoint>",
            false },
        { "<stateexists><objref type='number' value='1'/></stateexists>", false },
    };
    for (const auto& [xml, result] : cases)
        EXPECT_EQ(evaluate(xml), result) << xml;
    // The two warnings come from the isdescendant rows that name nosuch, one as the second object
    // and one as the first. The exact list shows that the other rows write nothing.
    EXPECT_EQ(traces(),
        (Strings { "WARNING: The object 'nosuch' does not exist in this scope: s1",
            "WARNING: The object 'nosuch' does not exist in this scope: s1" }))
        << "varexists writes no trace for a missing variable";
}

TEST_F(Conditions, ConditionsRenderAsText)
{
    // The or group sits inside the and group so that the text shows how nesting is written.
    Atom st = statement("<and><compare operator='eq' typea='string' valuea='x' typeb='number' valueb='1'/>"
                        "<or><compare operator='lt' typea='string' valuea='y' typeb='number' valueb='2'/>"
                        "<compare operator='gte' typea='property' valuea='p' typeb='string' valueb='z'/></or></and>");
    // Nested groups are joined without brackets, so the text does not show which members belong
    // together. An operand of type property appears as a fixed phrase, and its value p is not
    // shown.
    EXPECT_EQ(text(call(conditions(), "GetConditionString", { st, scope })),
        "x is equal to 1 and y is less than 2 or Correct Response is greater than or equal to z");
    // An unknown operator has no wording and appears as "undefined". The spaces belong to the
    // operators' texts, so none are left around it.
    EXPECT_EQ(text(call(conditions(), "GetConditionString", { compare("odd", "number", "5", "number", "3"), scope })),
        "5undefined3");
    EXPECT_EQ(text(call(conditions(), "GetConditionString", { statement("<varexists value='x'/>"), scope })), "");
}

} // namespace
} // namespace tapestry
