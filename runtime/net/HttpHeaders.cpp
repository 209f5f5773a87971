#include "runtime/net/HttpHeaders.h"

#include <cstring>
#include <strings.h>

namespace tapestry {

bool HttpHeaders::getValue(const char* name, std::string& out) const
{
    bool found = false;
    out.clear();
    for (const auto& [headerName, value] : m_headers) {
        if (strcasecmp(headerName.c_str(), name) != 0)
            continue;
        if (found)
            out += ", ";
        out += value;
        found = true;
    }
    return found;
}

namespace {

bool startsWithNoCase(const std::string& text, size_t at, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return text.size() - at >= length && strncasecmp(text.c_str() + at, prefix, length) == 0;
}

// The separators and control characters of HTTP, which end a token.
bool endsToken(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 32 || byte == 127 || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr;
}

} // namespace

bool HttpHeaders::isSimple(const std::string& text, bool* multipart)
{
    if (multipart)
        *multipart = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        if (end == at) {
            at = end + 2;
            continue;
        }
        const std::string line = text.substr(at, end - at);
        at = end + 2;
        if (startsWithNoCase(line, 0, "Accept:") || startsWithNoCase(line, 0, "Accept-Language:")
            || startsWithNoCase(line, 0, "Content-Language:"))
            continue;
        if (!startsWithNoCase(line, 0, "Content-Type:"))
            return false;
        size_t value = std::strlen("Content-Type:");
        while (value < line.size() && (line[value] == ' ' || line[value] == '\t'))
            ++value;
        bool matched = false;
        for (const char* type : { "application/x-www-form-urlencoded", "multipart/form-data", "text/plain" }) {
            const size_t length = std::strlen(type);
            if (startsWithNoCase(line, value, type)
                && (value + length == line.size() || endsToken(line[value + length]))) {
                matched = true;
                if (multipart && type[0] == 'm')
                    *multipart = true;
            }
        }
        if (!matched)
            return false;
    }
    return true;
}

} // namespace tapestry
