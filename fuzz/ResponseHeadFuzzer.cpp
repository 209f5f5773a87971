// The head of an HTTP response as the URL stream provider reads it. Input: the bytes libcurl would
// hand over, cut into lines after each '\n' (the last line may end without one). Each line is read
// as a head line; at every head that ends, its header lines are looked up (Location,
// WWW-Authenticate, Content-Length), listed, the Location is resolved against a fixed URL and the
// challenge's scheme is picked.
// Every input must end in statuses of 0 to 999, header lines of the text and a scheme answered
// with a login (or none), never a crash, a read outside the input or a hang.

#include "platform/host/net/CurlURLStreamProvider.h"
#include "runtime/net/HttpHeaders.h"

#include <cstdint>
#include <cstdlib>
#include <curl/curl.h>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void readHead(const std::string& headers, int32_t status)
{
    check(status >= 0 && status <= 999);
    check(headers.empty() || headers.size() >= 2);
    tapestry::HttpHeaders parsed(headers.c_str(), tapestry::HttpHeaders::kLines);
    std::string value;
    if (parsed.getValue("Location", value))
        (void)tapestry::resolveRedirectLocation("http://a.example/folder/page?q=1", value);
    if (parsed.getValue("WWW-Authenticate", value)) {
        unsigned long scheme = tapestry::challengeScheme(value);
        check(scheme == 0 || scheme == CURLAUTH_BASIC || scheme == CURLAUTH_DIGEST || scheme == CURLAUTH_NTLM);
    }
    (void)parsed.getValue("Content-Length", value);
    (void)parsed.toList();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    int32_t status = 0;
    std::string headers;
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && text[end] != '\n')
            ++end;
        if (end < size)
            ++end;
        if (tapestry::readResponseHeadLine(text + start, end - start, status, headers))
            readHead(headers, status);
        start = end;
    }
    check(status >= 0 && status <= 999);
    return 0;
}
