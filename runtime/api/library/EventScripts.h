#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tapestry {

// One line of an HTTP response's header block: the name as written, the value trimmed.
struct HttpHeader {
    std::u16string name;
    std::u16string value;
};

// The value without its leading and trailing blanks and tabs.
std::u16string trimHeaderValue(std::u16string_view value);
// The header lines of a block of lines each ended by "\r\n": a line is split at its first colon;
// a line without one is skipped; the name is kept as written.
std::vector<HttpHeader> parseHttpHeaders(std::u16string_view headers);

} // namespace tapestry
