#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tapestry {

// Text forms of paths in file URLs.

// Percent-escapes the bytes that may not stand in a URL (controls, space, non-ASCII and
// "\"%<>[\\]^`{|}") and every byte of alsoEscape.
std::string percentEscape(std::string_view text, std::string_view alsoEscape);
// Decodes "%XX" escapes; a "%" not followed by two hexadecimal digits stays as it is.
std::string percentDecode(std::string_view text);
// "~" and "~/..." start at home; other texts are returned unchanged.
std::string expandTilde(std::string_view path, std::string_view home);
// The path of a URL ("scheme://authority/path", "scheme:path" or a bare path): percent escapes decoded,
// "." and ".." resolved and repeated or trailing "/" removed, so that checks on the result see the
// path that will be opened. Null when the decoded path holds a NUL byte.
std::optional<std::string> fileUrlToPath(std::string_view url);

} // namespace tapestry
