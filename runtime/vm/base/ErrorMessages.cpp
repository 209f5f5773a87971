/*
 * Looks up error templates by id, builds the "Error #" text and fills placeholders. The steps are
 * separate: errorMessageText appends the template as stored, so its "%1" to "%3" stay in the text
 * unless formatErrorTemplate is run on the template.
 */
#include "runtime/vm/base/ErrorMessages.h"

#include <algorithm>
#include <charconv>

namespace mvmplus {

const char* errorMessageTemplate(int32_t id, int32_t languageIndex)
{
    if (languageIndex != 0)
        return nullptr;
    std::span<const ErrorMessageEntry> table = errorMessageTable();
    auto entry = std::ranges::lower_bound(table, id, {}, &ErrorMessageEntry::id);
    // The search stops at the first id not below the wanted one, so a missing id lands on a larger
    // one or on the end, which must be tested before the entry is read.
    if (entry == table.end() || entry->id != id)
        return nullptr;
    return entry->messageTemplate;
}

std::string errorMessageText(int32_t id, bool withTemplate, int32_t languageIndex)
{
    // Enough for the longest id text, the 11 characters of "-2147483648", so the conversion cannot
    // run out of room.
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, id).ptr;
    std::string text = "Error #";
    text.append(digits, end);
    if (!withTemplate)
        return text;
    if (const char* messageTemplate = errorMessageTemplate(id, languageIndex)) {
        text += ": ";
        text += messageTemplate;
    }
    return text;
}

std::string formatErrorTemplate(
    std::string_view messageTemplate, std::string_view first, std::string_view second, std::string_view third)
{
    const std::string_view arguments[] = { first, second, third };
    std::string text;
    text.reserve(messageTemplate.size() + first.size() + second.size() + third.size());
    for (size_t i = 0; i < messageTemplate.size(); ++i) {
        char c = messageTemplate[i];
        if (c != '%') {
            text += c;
            continue;
        }
        // The character after the '%' is consumed with it, whatever it is.
        if (++i == messageTemplate.size())
            break;
        char digit = messageTemplate[i];
        if (digit >= '1' && digit <= '3')
            text += arguments[digit - '1'];
    }
    return text;
}

} // namespace mvmplus
