#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tapestry::course {

// folder + "/" + path, or nothing when the path could leave the folder or name the folder itself:
// an unset (empty) folder, an empty path, ".", a path that begins with "/", a ".." component
// (components are separated by "/"), or a NUL character. Nothing else is normalised; a "\" is kept
// as a character of the name.
std::optional<std::string> resolveBelow(std::string_view folder, std::string_view path);

} // namespace tapestry::course
