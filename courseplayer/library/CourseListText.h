#pragma once

#include <string>
#include <string_view>
#include <vector>

// The bulk import's course list: UTF-16 text, one course URL per line.
namespace tapestry::library {

// Carriage returns removed everywhere, the text split at line feeds, empty lines left out; each
// other line kept as it is (no trimming).
std::vector<std::u16string> courseListLines(std::u16string_view text);

// The entry as taken for import: without one trailing "/".
std::u16string courseFolderUrl(std::u16string url);

// The part of a URL after its last "/" (the whole URL without one).
std::u16string lastPathSegment(const std::u16string& url);

} // namespace tapestry::library
