// libFuzzer target: the check whether a request body in multipart form-data format needs the
// script-access permission, with the regular-expression wrappers under it. The input is split at its
// first NUL into a content type and a body; the body is also checked under a fixed multipart content
// type. Nothing may crash, read past the body or hang.
#include "runtime/player/MultipartCheck.h"
#include "runtime/vm/core/RegexEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    mvmplus::selectRegexEngine(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(text, 0, size);
    size_t split = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : 0;
    std::string contentType(text, split);
    // An exact-sized copy of the body, so that any read past its end is seen.
    size_t bodyStart = nul ? split + 1 : 0;
    std::vector<char> body(text + bodyStart, text + size);
    tapestry::multipartBodyNeedsPermission(contentType.c_str(), body.data(), body.size());
    tapestry::multipartBodyNeedsPermission("multipart/form-data; boundary=AaB03x", body.data(), body.size());

    std::string escaped;
    tapestry::regexEscape(body.data(), body.size(), escaped);
    std::vector<std::string> pieces;
    tapestry::regexSplit(body.data(), body.size(), escaped.empty() ? "x" : escaped, "s", pieces);
    return 0;
}
