// Course-relative paths below the course player's local folders.

#include "courseplayer/library/CoursePaths.h"

namespace tapestry::course {

std::optional<std::string> resolveBelow(std::string_view folder, std::string_view path)
{
    if (folder.empty() || path.empty() || path == "." || path.front() == '/'
        || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return std::nullopt;
        start = end + 1;
    }
    std::string joined(folder);
    joined += '/';
    joined += path;
    return joined;
}

} // namespace tapestry::course
