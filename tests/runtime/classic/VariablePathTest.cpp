/*
 * Checks the text side of variable paths, which needs no player and no display nodes.
 * variablePathText joins a timeline path, a written name and the version rules into one form,
 * "_level", the number, clip names after '/' and the variable after ':'. parseLevelNumber and its
 * wide twin recognise level names and answer the number, or -1 for a text that is none. Tables of
 * cases pin the differences between versions, letter case and strictness.
 */
#include "runtime/classic/VariablePath.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(VariablePathText, NamesResolveAgainstTheTimelinePath)
{
    // The level number comes first, then the clip names from the outermost inwards, so this base
    // reads "_level0/a/b".
    const TimelinePath inClip { 0, { "a", "b" } };
    const TimelinePath onRoot { 0, {} };
    const PathRules v6 { 6, false };
    const PathRules v7 { 7, false };
    const PathRules v5 { 5, false };
    const PathRules v4 { 4, true };
    struct Case {
        // A reference, so the base paths have to outlive the table. The rules are copied.
        const TimelinePath& base;
        const char* text;
        PathRules rules;
        const char* expected;
    };
    // Each parent step drops the last name: "../v" turns a, b into a, and "_parent._parent.v"
    // drops both. On the root there is nothing to drop and the step has no effect. An empty text
    // yields the bare path without a ':'.
    const Case cases[] = {
        { onRoot, "v", v7, "_level0:v" },
        { inClip, "v", v7, "_level0/a/b:v" },
        { inClip, "c.v", v7, "_level0/a/b/c:v" },
        { inClip, "c/d:v", v7, "_level0/a/b/c/d:v" },
        { inClip, "/c:v", v7, "_level0/c:v" },
        { inClip, "_root.v", v7, "_level0:v" },
        { inClip, "../v", v7, "_level0/a:v" },
        { inClip, "_parent._parent.v", v7, "_level0:v" },
        { onRoot, "_parent.v", v7, "_level0:v" },
        { inClip, "_level2:v", v7, "_level2:v" },
        { inClip, "_global.v", v6, "_global:v" },
        // Before version 6 "_global" is an ordinary name; before 7 names ignore case.
        { inClip, "_global.v", v5, "_level0/a/b/_global:v" },
        { inClip, "_ROOT.v", v6, "_level0:v" },
        { inClip, "_ROOT.v", v7, "_level0/a/b/_ROOT:v" },
        // Two dots stay in the name and end dot syntax; after a '/' dots are characters.
        { onRoot, "a..b", v7, "_level0:a..b" },
        { onRoot, "x/c.d", v7, "_level0/x:c.d" },
        // Version-4 code has no dot syntax and no "_root".
        { onRoot, "c.d", v4, "_level0:c.d" },
        { inClip, "_root:v", v4, "_level0/a/b/_root:v" },
        { onRoot, "", v7, "_level0" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(variablePathText(c.base, c.text, c.rules), c.expected) << c.text;
}

TEST(VariablePathText, LongPartsAndDeepPathsAreCut)
{
    // 300 characters split as 127 + 127 + 46. The first two pieces become clip names and the
    // remainder becomes the variable name.
    std::string longName(300, 'x');
    std::string path = variablePathText(TimelinePath {}, longName.c_str(), PathRules {});
    // 127 characters a part: the long name becomes three parts.
    EXPECT_EQ(path, "_level0/" + std::string(127, 'x') + "/" + std::string(127, 'x') + ":" + std::string(46, 'x'));
    TimelinePath deep;
    deep.names.assign(300, "c");
    // Both separators are counted because a variable name that still fitted would add a ':' and
    // make 257.
    std::string deepPath = variablePathText(deep, "v", PathRules {});
    // At most 256 names are kept: the variable name finds no room.
    EXPECT_EQ(
        std::count(deepPath.begin(), deepPath.end(), '/') + std::count(deepPath.begin(), deepPath.end(), ':'), 256);
}

TEST(ParseLevelNumber, LevelNamesByCaseRuleAndStrictness)
{
    struct Case {
        const char* name;
        bool lenient;
        bool caseSensitive;
        int32_t expected;
    };
    // Strict reading accepts the end, a '.' or a final '/' after the digits, so "_level4/" is 4
    // but "_level4/x" is -1. Lenient reading takes the digits so far and treats none as 0, as in
    // "_levelx". A sign is read, so "_level-2" gives -2, and a number too large for 32 bits stops
    // at 2147483647.
    const Case cases[] = {
        { "_level12", false, true, 12 },
        { "_lumen0", false, true, 0 },
        { "_level3.5", true, true, 3 },
        { "_level3.5", false, true, 3 },
        { "_level4/", false, true, 4 },
        { "_levelx", true, true, 0 },
        { "_levelx", false, true, -1 },
        { "_level-2", false, true, -2 },
        { "_LEVEL0", false, true, -1 },
        { "_LEVEL0", false, false, 0 },
        { "level0", true, false, -1 },
        { "_level99999999999", true, true, 2147483647 },
        { "_level", false, true, 0 },
        { "_lumen2", false, false, 2 },
        { "_LEVEL3", false, false, 3 },
        { "_level4/x", false, true, -1 },
        { "_level4/x", true, true, 4 },
        { "_level5 ", false, true, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseLevelNumber(c.name, c.lenient, c.caseSensitive), c.expected) << c.name;
}

TEST(ParseLevelNumber, WideTextFollowsTheSameRules)
{
    EXPECT_EQ(parseLevelNumberWide(u"_level0", false, true), 0);
    EXPECT_EQ(parseLevelNumberWide(u"_lumen2", false, true), 2);
    EXPECT_EQ(parseLevelNumberWide(u"_LEVEL3", false, false), 3);
    EXPECT_EQ(parseLevelNumberWide(u"_LEVEL3", false, true), -1);
    EXPECT_EQ(parseLevelNumberWide(u"_level7/", false, true), 7);
    // A unit outside ASCII ends the digits and is not a '/' or the end.
    EXPECT_EQ(parseLevelNumberWide(u"_level7\u0131", false, true), -1);
    // Lenient reading ignores what follows the digits, so the same text that fails above gives 7.
    EXPECT_EQ(parseLevelNumberWide(u"_level7\u0131", true, true), 7);
    // U+0435 looks like a Latin e but is a different letter, so the prefix fails even with lenient
    // reading and case ignored.
    EXPECT_EQ(parseLevelNumberWide(u"_l\u0435vel1", true, false), -1);
    // A null text is answered with -1, like any text that names no level.
    EXPECT_EQ(parseLevelNumberWide(nullptr, true, true), -1);
}

} // namespace
} // namespace tapestry
