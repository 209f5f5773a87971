/*
 * Classifies a movie response by its first bytes, its HTTP headers and its text encoding. The
 * checks are independent of each other, and only the UTF-8 check carries anything between calls,
 * in a count that the caller holds.
 */
#include "runtime/movie/MovieSniffing.h"

#include "runtime/net/HttpHeaders.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

namespace tapestry {

namespace {

std::string lowerCased(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7F would be as signed char.
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

bool checkMovieHeader(const uint8_t* data, int32_t length)
{
    if (!data || length < 3)
        return false;
    const char* text = reinterpret_cast<const char*>(data);
    return strncasecmp(text, "FWS", 3) == 0 || strncasecmp(text, "CWS", 3) == 0 || strncasecmp(text, "ZWS", 3) == 0;
}

bool isAttachmentResponse(const HttpHeaders& headers)
{
    std::string value;
    return headers.getValue("Content-Disposition", value) && lowerCased(value).find("attachment") != std::string::npos;
}

bool isRefusedByNosniff(const HttpHeaders& headers)
{
    std::string options;
    if (!headers.getValue("X-Content-Type-Options", options)
        || lowerCased(options).find("nosniff") == std::string::npos)
        return false;
    std::string type;
    if (!headers.getValue("Content-Type", type))
        return false;
    // Only the prefix is compared, so a value with parameters after the type still matches.
    return strncasecmp(type.c_str(), kMovieContentType, std::strlen(kMovieContentType)) != 0;
}

bool isValidUtf8Prefix(const uint8_t* bytes, int32_t length, int32_t& state)
{
    for (int32_t i = 0; i < length; ++i) {
        uint8_t b = bytes[i];
        // E2 82 AC sets state to 2, then 82 and AC bring it back to 0. When a chunk ends after E2,
        // the next call resumes with state 2, so state must be 0 at the start of a text.
        if (state > 0) {
            if (b < 0x80 || b > 0xBF)
                return false;
            --state;
            continue;
        }
        if (b <= 0x7F)
            continue;
        if (b >= 0xC0 && b <= 0xDF)
            state = 1;
        else if (b >= 0xE0 && b <= 0xEF)
            state = 2;
        else if (b >= 0xF0 && b <= 0xF7)
            state = 3;
        else if (b >= 0xF8 && b <= 0xFB)
            state = 4;
        else if (b >= 0xFC && b <= 0xFD)
            state = 5;
        else
            return false;
    }
    // A sequence cut off at the end also gives true; only a state above 0 shows it.
    return true;
}

} // namespace tapestry
