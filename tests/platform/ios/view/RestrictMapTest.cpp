// The restrict map of native text controls and the filter of typed and pasted edits.

#include "platform/ios/view/RestrictMap.h"

#include <gtest/gtest.h>

#include <string>

namespace tapestry {
namespace {

// Every unit of `allowed` is admitted and every unit of `refused` is not.
void expectMap(const RestrictMap& map, std::u16string_view allowed, std::u16string_view refused, const char* name)
{
    // The unit is tested with case respected. The cast prints its code number when a check fails.
    for (char16_t unit : allowed)
        EXPECT_TRUE(map.isCharAvailable(unit, false)) << name << " should allow " << static_cast<int>(unit);
    for (char16_t unit : refused)
        EXPECT_FALSE(map.isCharAvailable(unit, false)) << name << " should refuse " << static_cast<int>(unit);
}

// A leading caret starts from everything and takes units away, so "^a^b" refuses a but admits b
// after the second caret. A dash straight after a finished range starts a new one at code 0, so
// "a-c-e" allows 0 to e; a dash with no end adds none of the tested units. A reversed range keeps
// its first unit: z-a is z. The length 10 takes in the literal's terminator, so the zero unit is
// tested too.
TEST(RestrictMap, RestrictStringsBuildTheirTables)
{
    struct Case {
        const char* name;
        std::u16string restrict;
        std::u16string allowed;
        std::u16string refused;
    } cases[] = {
        { "empty", u"", u"", u"a0 \x4e2d" },
        { "A-Z", u"A-Z", u"AMZ", u"a@[" },
        { "caret alone", u"^", u"a0^\xffff", u"" },
        { "dangling dash", u"-", u"", u"a-\x01" },
        { "a-c-e", u"a-c-e", std::u16string(u"abcde\x01 0A", 10) + u'\0', u"fz" },
        { "all but digits", u"^0-9", u"a ^", u"059" },
        { "escaped dash", u"a-zA-Z0-9\\-", u"qQ5-", u"_ " },
        { "escaped caret", u"\\^", u"^", u"a" },
        { "caret twice", u"^a^b", u"bcZ", u"a" },
        { "reversed range", u"z-a", u"z", u"amy" },
        { "to the end", u"\xfffe-\xffff", u"\xfffe\xffff", u"\xfffd" },
        { "ranges of ranges", u"0-9-", u"09", u"a-" },
    };
    for (const Case& c : cases)
        expectMap(RestrictMap(c.restrict, true), c.allowed, c.refused, c.name);
    // No restrict string: a disabled map allows everything, with or without a table.
    RestrictMap none = makeRestrictMap(nullptr);
    EXPECT_FALSE(none.enabled());
    expectMap(none, u"a0\xffff", u"", "null");
    // A pointer to an empty view is not the same as null: it makes a map that admits nothing.
    std::u16string_view empty;
    expectMap(makeRestrictMap(&empty), u"", u"a", "empty made");
}

TEST(RestrictMap, CaseIsIgnoredOnlyWhenAskedAndBitsCanBeSet)
{
    RestrictMap map(u"a-c", true);
    EXPECT_FALSE(map.isCharAvailable(u'B', false));
    // B passes because its lower-case form b is in the map; d is not, so D fails even with case
    // ignored.
    EXPECT_TRUE(map.isCharAvailable(u'B', true));
    EXPECT_FALSE(map.isCharAvailable(u'D', true));
    map.setCode(u'D', true);
    map.setCode(u'a', false);
    EXPECT_TRUE(map.isCharAvailable(u'D', false));
    EXPECT_FALSE(map.isCharAvailable(u'a', false));
    map.setAll(false);
    EXPECT_FALSE(map.isCharAvailable(u'b', false));
    // Disabling bypasses the table: b is allowed although setAll(false) has just cleared it.
    map.setEnabled(false);
    EXPECT_TRUE(map.isCharAvailable(u'b', false));
}

// The length after an edit is textLength - rangeLength plus the replacement's length: 5 - 0 + 1 =
// 6 is over 5, while 5 - 2 + 2 = 5 fits. A limit of 0 means none. With 5 - 1 + 1 = 5 against a
// limit of 3 the text does not grow, so it is refused under the strict flag alone. One refused
// unit rejects the whole paste, and a null map restricts nothing.
TEST(RestrictMap, EditsAreFilteredByMaxCharsAndTheMap)
{
    RestrictMap digits(u"0-9", true);
    struct Case {
        const char* name;
        int32_t maxChars, textLength, rangeLength;
        std::u16string replacement;
        const RestrictMap* map;
        uint32_t flags;
        bool accepted;
    } cases[] = {
        { "sixth character", 5, 5, 0, u"6", nullptr, 0, false },
        { "deletion", 5, 5, 1, u"", nullptr, 0, true },
        { "paste over a selection", 5, 5, 2, u"ab", nullptr, 0, true },
        { "no limit", 0, 500, 0, u"x", nullptr, 0, true },
        { "under the limit", 5, 3, 0, u"12", nullptr, 0, true },
        // A text already over its limit may still be edited without growing, unless the flag says.
        { "over, not growing", 3, 5, 1, u"x", nullptr, 0, true },
        { "over, strict", 3, 5, 1, u"x", nullptr, kStrictMaxCharsFlag, false },
        { "restricted paste", 0, 0, 0, u"12a", &digits, 0, false },
        { "restricted digits", 0, 0, 0, u"12", &digits, 0, true },
        { "restricted deletion", 0, 2, 2, u"", &digits, 0, true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(acceptsTextEdit(c.maxChars, c.textLength, c.rangeLength, c.replacement, c.map, c.flags), c.accepted)
            << c.name;
    }
}

} // namespace
} // namespace tapestry
