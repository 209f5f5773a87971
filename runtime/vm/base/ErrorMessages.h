#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mvmplus {

// One row of the VM's error message table: an error id and its message template, in which "%1", "%2"
// and "%3" stand for up to three argument texts (UTF-8).
struct ErrorMessageEntry {
    int32_t id;
    const char* messageTemplate;
};

// The message table of language 0, sorted by id, ids 1000 to 3735 (generated at build time from
// ErrorMessages.tsv). Other message languages have no templates.
std::span<const ErrorMessageEntry> errorMessageTable();

// The template of an error id in a message language (binary search), or null when there is none.
const char* errorMessageTemplate(int32_t id, int32_t languageIndex = 0);

// The message text of an error id: "Error #" and the id in decimal; when withTemplate is set (a debugger
// is attached) and the language has a template for the id, ": " and the template follow.
std::string errorMessageText(int32_t id, bool withTemplate, int32_t languageIndex = 0);

// Fills a template: "%1", "%2" and "%3" become the first, second and third argument (nothing for an
// absent, empty one); a "%" followed by any other character writes nothing for the pair, and a "%" at
// the very end writes nothing. Arguments are copied as they are, never filled in again.
std::string formatErrorTemplate(std::string_view messageTemplate, std::string_view first = {},
    std::string_view second = {}, std::string_view third = {});

} // namespace mvmplus
