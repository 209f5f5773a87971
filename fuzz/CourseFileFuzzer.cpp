// libFuzzer target: what the course file road reads from outside. The first byte picks the reader:
// even, the rest is a gzip course file as a course file loader inflates it (RFC 1952 headers with
// their optional fields, DEFLATE data, the trailer's CRC-32 and size, members one after another;
// the file whole, and as its fixed header and the rest held apart);
// odd, the rest is a folder and a relative path (split at the first NUL) as course files and servers
// name them, resolved below the folder. Every input ends in an answer: nothing may crash, read
// outside the input or hang. What comes out must hold what the readers promise: inflated output
// stays under the limit and, when accepted, inflates again to the same bytes; a resolved path is the
// folder, "/" and the path unchanged, and the path has no ".." component and does not begin with "/".
#include "courseplayer/library/CoursePaths.h"
#include "courseplayer/library/GzipMember.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t* rest = data + 1;
    size_t length = size - 1;
    if ((data[0] & 1) == 0) {
        constexpr size_t kLimit = 1u << 22;
        std::vector<uint8_t> out;
        bool accepted = tapestry::course::inflateGzip(rest, length, out, kLimit);
        if (out.size() > kLimit)
            std::abort();
        if (accepted) {
            std::vector<uint8_t> again;
            if (!tapestry::course::inflateGzip(rest, length, again, kLimit) || again != out)
                std::abort();
        }
        // The loader holds the fixed header and the rest in two arrays: the same answer.
        if (length > 10) {
            std::vector<uint8_t> header(rest, rest + 10);
            std::vector<uint8_t> after(rest + 10, rest + length);
            std::vector<uint8_t> split;
            if (tapestry::course::inflateGzip(header.data(), after.data(), after.size(), split, kLimit) != accepted
                || split != out)
                std::abort();
        }
        return 0;
    }
    std::string_view text(reinterpret_cast<const char*>(rest), length);
    size_t split = text.find('\0');
    std::string_view folder = split == std::string_view::npos ? std::string_view("/docs") : text.substr(0, split);
    std::string_view path = split == std::string_view::npos ? text : text.substr(split + 1);
    std::optional<std::string> joined = tapestry::course::resolveBelow(folder, path);
    if (!joined)
        return 0;
    if (folder.empty() || path.empty() || path.front() == '/'
        || *joined != std::string(folder) + "/" + std::string(path))
        std::abort();
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            std::abort();
        start = end + 1;
    }
    return 0;
}
