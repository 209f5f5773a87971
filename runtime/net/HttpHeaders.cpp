#include "runtime/net/HttpHeaders.h"

#include <cstring>
#include <strings.h>

namespace tapestry {

namespace {

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

bool HttpHeaders::init(const char* text, int mode)
{
    m_text.clear();
    if (!text || !*text)
        return false;
    switch (mode) {
    case kLines:
        m_text = text;
        break;
    case kContentTypeValue:
        m_text = std::string("Content-Type: ") + text;
        break;
    case kResponse: {
        const char* rest = text + std::strcspn(text, "\r\n");
        while (isLineBreak(*rest))
            ++rest;
        if (!*rest)
            return false;
        m_text = rest;
        break;
    }
    default:
        return false;
    }
    if (!isLineBreak(m_text.back()))
        m_text += "\r\n";
    return true;
}

void HttpHeaders::add(const std::string& name, const std::string& value)
{
    if (!m_text.empty() && !isLineBreak(m_text.back()))
        m_text += "\r\n";
    m_text += name;
    m_text += ": ";
    m_text += value;
    m_text += "\r\n";
}

bool HttpHeaders::getValue(const char* name, std::string& out) const
{
    out.clear();
    const size_t nameLength = std::strlen(name);
    const size_t size = m_text.size();
    bool first = true;
    for (size_t line = 0; line < size;) {
        size_t lineEnd = line;
        while (lineEnd < size && m_text[lineEnd] != '\n')
            ++lineEnd;
        const size_t next = lineEnd < size ? lineEnd + 1 : size;
        if (nameLength > 0 && size - line > nameLength && m_text[line + nameLength] == ':'
            && strncasecmp(m_text.c_str() + line, name, nameLength) == 0) {
            size_t at = line + nameLength + 1;
            std::string value;
            for (;;) {
                while (at < size && isBlank(m_text[at]))
                    ++at;
                const size_t start = at;
                while (at < size && !isLineBreak(m_text[at]))
                    ++at;
                value.append(m_text, start, at - start);
                // A line break followed by a blank continues the value (a folded header).
                size_t after = at;
                if (after < size && m_text[after] == '\r')
                    ++after;
                if (after < size && m_text[after] == '\n')
                    ++after;
                if (after == at || after >= size || !isBlank(m_text[after]))
                    break;
                if (!value.empty())
                    value += ' ';
                at = after;
            }
            if (!first)
                out += ", ";
            out += value;
            first = false;
            // Continuation lines belong to this header.
            while (at < size && m_text[at] != '\n')
                ++at;
            line = at < size ? at + 1 : size;
            continue;
        }
        line = next;
    }
    return !out.empty();
}

std::vector<std::string> HttpHeaders::toList() const
{
    std::vector<std::string> names;
    const size_t size = m_text.size();
    for (size_t line = 0; line < size;) {
        size_t lineEnd = line;
        while (lineEnd < size && !isLineBreak(m_text[lineEnd]))
            ++lineEnd;
        const size_t colon = m_text.find(':', line);
        if (colon == std::string::npos || colon >= lineEnd)
            break;
        names.push_back(m_text.substr(line, colon - line));
        line = lineEnd;
        if (line < size && m_text[line] == '\r')
            ++line;
        if (line < size && m_text[line] == '\n')
            ++line;
    }
    return names;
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
