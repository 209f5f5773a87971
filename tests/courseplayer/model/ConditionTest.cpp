// A condition reads its statements through its map of twelve, a group through its own map of ten;
// the leaf statements read their operands.

#include "generated/courseplayer/model/Ids/qdAnd.h"
#include "generated/courseplayer/model/Ids/qdCompare.h"
#include "generated/courseplayer/model/Ids/qdCondition.h"
#include "generated/courseplayer/model/Ids/qdConditionGroup.h"
#include "generated/courseplayer/model/Ids/qdContainsText.h"
#include "generated/courseplayer/model/Ids/qdNand.h"
#include "generated/courseplayer/model/Ids/qdNor.h"
#include "generated/courseplayer/model/Ids/qdOr.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

using Conditions = test::CourseModelTest;
using test::Kinds;

// Reads one condition holding four statements and checks each list as pairs of class and element
// name, in document order. Groups build their own nested lists, so the compare inside the or is
// reached through three lists.
TEST_F(Conditions, StatementsTakeTheirClassesAndGroupsNest)
{
    Atom condition = read(N::qdCondition,
        "<condition><compare operator='eq' valuea='1' typea='number' valueb='x' typeb='var'/>"
        "<and><or><compare/></or><containstext/></and><nand/><nor/></condition>");
    Atom statements = get(condition, "conditionstatements");
    EXPECT_EQ(kinds(statements, { N::qdCompare, N::qdAnd, N::qdNand, N::qdNor }),
        (Kinds { { N::qdCompare, "compare" }, { N::qdAnd, "and" }, { N::qdNand, "nand" }, { N::qdNor, "nor" } }));
    Atom compare = item(statements, 0);
    EXPECT_EQ(text(get(compare, "operator")), "eq");
    EXPECT_EQ(text(get(compare, "valuea")), "1");
    EXPECT_EQ(text(get(compare, "typeb")), "var");
    Atom group = get(item(statements, 1), "conditionstatements");
    EXPECT_EQ(kinds(group, { N::qdOr, N::qdContainsText }),
        (Kinds { { N::qdOr, "or" }, { N::qdContainsText, "containstext" } }));
    EXPECT_TRUE(isA(item(get(item(group, 0), "conditionstatements"), 0), N::qdCompare));
    // A statement list without children is null, not an empty array, for a group and for the
    // condition itself. Code that walks the list has to test for that first.
    EXPECT_EQ(get(item(statements, 2), "conditionstatements"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(read(N::qdCondition, "<condition/>"), "conditionstatements"), mvmplus::nullObjectAtom);
}

// The previous test shows nand and nor accepted as direct children of a condition. Here the same
// names fail inside every group, just like a name that no map knows.
TEST_F(Conditions, NandAndNorAreReadOnlyDirectlyUnderTheCondition)
{
    for (const char* group : { "and", "or", "nand", "nor" }) {
        for (const char* inner : { "nand", "nor", "nosuchstatement" }) {
            // Four groups by three inner names give twelve documents, such as
            // <condition><and><compare/><nor/></and></condition>. The valid compare comes first,
            // so the failure must come from the second statement.
            std::string xmlText
                = std::string("<condition><") + group + "><compare/><" + inner + "/></" + group + "></condition>";
            EXPECT_EQ(typeErrorReading(N::qdCondition, xmlText.c_str()), 1007) << xmlText;
        }
    }
    // A text node counts as a child and is not skipped, so stray text between statements fails as
    // an unknown name does.
    EXPECT_EQ(typeErrorReading(N::qdCondition, "<condition>text</condition>"), 1007);
}

TEST_F(Conditions, LeafStatementsReadTheirOperands)
{
    // The first statement has two searchref elements and no targetref, the second the other way
    // round, so one document covers a repeated and a missing operand.
    Atom condition = read(N::qdCondition,
        "<condition><containstext casesensitive='TRUE'><searchref value='a'/><searchref value='b'/></containstext>"
        "<containstext casesensitive='true'><targetref value='t'/></containstext></condition>");
    Atom statements = get(condition, "conditionstatements");
    Atom first = item(statements, 0);
    // The flag is true for the exact text 'true'; 'TRUE' reads as false.
    EXPECT_EQ(get(first, "casesensitive"), mvmplus::falseAtom);
    // Of two searchref elements the first is kept, so the value is "a".
    EXPECT_EQ(text(get(get(first, "searchref"), "value")), "a");
    EXPECT_EQ(get(first, "targetref"), mvmplus::nullObjectAtom);
    Atom second = item(statements, 1);
    EXPECT_EQ(get(second, "casesensitive"), mvmplus::trueAtom);
    EXPECT_EQ(text(get(get(second, "targetref"), "value")), "t");
}

} // namespace
} // namespace tapestry
