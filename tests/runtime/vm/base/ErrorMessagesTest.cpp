/*
 * Checks the error message table and the three steps that turn an id into text.
 * errorMessageTemplate finds the raw template, errorMessageText puts the "Error #id" prefix before
 * it when asked, and formatErrorTemplate replaces %1 to %3 with arguments. The steps are separate,
 * so a text can still hold placeholders until the last one has run.
 */
#include "runtime/vm/base/ErrorMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace mvmplus {
namespace {

TEST(ErrorMessages, TableIsSortedWithUniqueIdsInRange)
{
    std::span<const ErrorMessageEntry> table = errorMessageTable();
    ASSERT_FALSE(table.empty());
    EXPECT_LE(table.size(), 166u);
    EXPECT_EQ(table.front().id, 1000);
    EXPECT_EQ(table.back().id, 3735);
    // Strict order rules out duplicate ids too.
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].id, table[i].id) << "at row " << i;
    for (const ErrorMessageEntry& entry : table) {
        std::string_view text = entry.messageTemplate;
        // Looks at every '%' in turn. The length test comes first, so a '%' at the very end fails
        // without reading past the text. A doubled "%%" fails as well, since only the digits 1 to
        // 3 may follow.
        for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1))
            EXPECT_TRUE(at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '3') << entry.id;
    }
}

TEST(ErrorMessages, KnownTemplatesAreLookedUpExactly)
{
    // Texts are compared character by character, including oddities such as the double space in
    // 1042, the missing full stop in 1070 and the closing quote in 1513.
    const struct {
        int32_t id;
        const char* text;
    } cases[] = {
        { 1000, "The system is out of memory." },
        { 1009, "Cannot access a property or method of a null object reference." },
        { 1034, "Type Coercion failed: cannot convert %1 to %2." },
        { 1042, "Not an ABC file.  major_version=%1 minor_version=%2." },
        { 1063, "Argument count mismatch on %1. Expected %2, got %3." },
        { 1070, "Method %1 not found on %2" },
        { 1081, "Property %1 not found on %2 and there is no default value." },
        { 1083, "The prefix \"%1\" for element \"%2\" is not bound." },
        { 1085, "The element type \"%1\" must be terminated by the matching end-tag \"</%2>\"." },
        { 1513, "Worker has terminated.\"" },
        { 2007, "Parameter %1 must be non-null." },
        { 2173,
            "Unable to read object in stream.  The class %1 does not implement lumen.utils.IExternalizable but is "
            "aliased to an externalizable class." },
        { 3735, "This API cannot accept shared ByteArrays." },
    };
    for (const auto& c : cases) {
        const char* text = errorMessageTemplate(c.id);
        // A missing id yields null, which must stop the test before the string comparison.
        ASSERT_NE(text, nullptr) << c.id;
        EXPECT_STREQ(text, c.text) << c.id;
    }
}

TEST(ErrorMessages, IdsOutsideTheTableHaveNoTemplate)
{
    // 2000, 2005 and 3736 belong to the platform API's table.
    for (int32_t id : { -1, 0, 999, 2000, 2005, 3736, 4000 })
        EXPECT_EQ(errorMessageTemplate(id), nullptr) << id;
    // 1009 has a template, but not under language index 1.
    EXPECT_EQ(errorMessageTemplate(1009, 1), nullptr);
}

TEST(ErrorMessages, MessageTextCarriesTheTemplateOnlyWhenAsked)
{
    // Without a template, because the id is unknown or the language has none, the text falls back
    // to the bare "Error #id", even for a negative id. Row 1063 keeps its %1 to %3, as filling
    // them is left to formatErrorTemplate.
    const struct {
        int32_t id;
        bool withTemplate;
        int32_t languageIndex;
        const char* text;
    } cases[] = {
        { 1009, false, 0, "Error #1009" },
        { 1009, true, 0, "Error #1009: Cannot access a property or method of a null object reference." },
        { 1009, true, 1, "Error #1009" },
        { 1063, true, 0, "Error #1063: Argument count mismatch on %1. Expected %2, got %3." },
        { 2000, true, 0, "Error #2000" },
        { 1000, false, 0, "Error #1000" },
        { -5, true, 0, "Error #-5" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorMessageText(c.id, c.withTemplate, c.languageIndex), c.text) << c.id;
}

TEST(ErrorMessages, TemplatesAreFilledWithUpToThreeArguments)
{
    // Arguments a row leaves out are null pointers. In the row with "100%% sure", the first '%'
    // swallows the second, and %4 and %x vanish whole, which leaves two spaces before "and".
    const struct {
        const char* messageTemplate;
        const char* arguments[3];
        const char* text;
    } cases[] = {
        { "No entry point was found.", {}, "No entry point was found." },
        { "%1 is not a function.", { "foo" }, "foo is not a function." },
        { "Cannot create property %1 on %2.", { "x", "Object" }, "Cannot create property x on Object." },
        { "Argument count mismatch on %1. Expected %2, got %3.", { "f()", "2", "0" },
            "Argument count mismatch on f(). Expected 2, got 0." },
        // Absent arguments leave nothing; extra arguments are not printed.
        { "Argument count mismatch on %1. Expected %2, got %3.", { "f()" },
            "Argument count mismatch on f(). Expected , got ." },
        { "Variable %1 is not defined.", { "a", "b" }, "Variable a is not defined." },
        // Placeholders in any order and more than once.
        { "%3-%1-%2-%1", { "a", "b", "c" }, "c-a-b-a" },
        // A '%' and the character after it write nothing unless they form %1-%3; a final '%' writes nothing.
        { "100%% sure, %4 and %x", { "a" }, "100 sure,  and " },
        { "trailing %", { "a" }, "trailing " },
        { "%", {}, "" },
        { "", { "a" }, "" },
        // An argument's own placeholders stay as they are.
        { "%1 and %2", { "%2", "b" }, "%2 and b" },
        { "Error #1009", { "a" }, "Error #1009" },
    };
    for (const auto& c : cases) {
        // Turns null into an empty view, because a string_view must not be built from a null
        // pointer.
        auto argument = [&](int i) { return std::string_view(c.arguments[i] ? c.arguments[i] : ""); };
        EXPECT_EQ(formatErrorTemplate(c.messageTemplate, argument(0), argument(1), argument(2)), c.text)
            << c.messageTemplate;
    }
}

TEST(ErrorMessages, MessageOfAnIdIsFilledWithItsArguments)
{
    // The text is first "Error #1006: %1 is not a function.", then %1 becomes foo. Without the
    // template there is no placeholder, and the argument goes unused.
    EXPECT_EQ(formatErrorTemplate(errorMessageText(1006, true), "foo"), "Error #1006: foo is not a function.");
    EXPECT_EQ(formatErrorTemplate(errorMessageText(1006, false), "foo"), "Error #1006");
}

} // namespace
} // namespace mvmplus
