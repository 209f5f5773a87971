// libFuzzer target: the bulk import's course list reader. The input is the list's text as UTF-16
// code units (pairs of bytes, little-endian; an odd last byte is dropped). Every input ends in a
// list: nothing may crash, read outside the text or hang. What comes out must hold what the reader
// promises: no line is empty or holds a carriage return or a line feed; the lines and the line feeds
// between them make up the text without its carriage returns and empty lines; each entry taken for
// import has no trailing "/" added, and its last path segment holds no "/".
#include "courseplayer/library/CourseListText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    std::vector<std::u16string> lines = tapestry::library::courseListLines(text);
    std::u16string joined;
    for (const std::u16string& line : lines) {
        if (line.empty() || line.find(u'\r') != std::u16string::npos || line.find(u'\n') != std::u16string::npos)
            std::abort();
        joined += line + u'\n';
        std::u16string folder = tapestry::library::courseFolderUrl(line);
        if (folder.size() + 1 < line.size() || line.compare(0, folder.size(), folder) != 0)
            std::abort();
        if (tapestry::library::lastPathSegment(folder).find(u'/') != std::u16string::npos)
            std::abort();
    }
    // The text's lines, carriage returns dropped and empty lines left out, each ended by a line feed.
    std::u16string expected;
    std::u16string line;
    for (char16_t c : text) {
        if (c == u'\r')
            continue;
        line.push_back(c);
        if (c == u'\n') {
            if (line.size() > 1)
                expected += line;
            line.clear();
        }
    }
    if (!line.empty())
        expected += line + u'\n';
    if (joined != expected)
        std::abort();
    return 0;
}
