/*
 * Cuts the text of a course list into lines and trims or splits the URLs in it, with plain string
 * functions that share no state.
 */
#include "courseplayer/library/CourseListText.h"

namespace tapestry::library {

std::vector<std::u16string> courseListLines(std::u16string_view text)
{
    std::vector<std::u16string> lines;
    std::u16string line;
    for (char16_t c : text) {
        if (c == u'\r')
            continue;
        if (c == u'\n') {
            if (!line.empty())
                lines.push_back(std::move(line));
            // A moved-from string has unspecified contents, so it is emptied before reuse.
            line.clear();
            continue;
        }
        line.push_back(c);
    }
    // The last line counts even without a line feed after it.
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

std::u16string courseFolderUrl(std::u16string url)
{
    if (!url.empty() && url.back() == u'/')
        url.pop_back();
    return url;
}

std::u16string lastPathSegment(const std::u16string& url)
{
    size_t slash = url.rfind(u'/');
    return slash == std::u16string::npos ? url : url.substr(slash + 1);
}

} // namespace tapestry::library
