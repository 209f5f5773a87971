#include "runtime/net/XmlTokenizer.h"

#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/vm/base/UtfTranscoding.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace tapestry {

namespace {

bool isWhite(char c) { return c == 9 || c == 10 || c == 13 || c == 32; }

void appendCodePoint(std::string& out, uint32_t c, int32_t version)
{
    if (c == 0 || c > 0x10ffff || (c >= 0xd800 && c < 0xe000))
        c = version >= 6 ? 0xfffd : '?';
    if (version < 6) {
        out += static_cast<char>(c < 256 ? c : '?');
        return;
    }
    uint8_t bytes[6];
    int32_t n = mvmplus::utf8EncodeCodePoint(c, bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

// The one or two bytes of a code in the system code page, as UTF-8.
void appendCodePageCode(std::string& out, uint16_t code)
{
    char bytes[3] = { 0, 0, 0 };
    if (code < 256) {
        bytes[0] = static_cast<char>(code);
    } else {
        bytes[0] = static_cast<char>(code >> 8);
        bytes[1] = static_cast<char>(code & 0xff);
    }
    char* utf8 = legacyTextToUtf8(bytes, kLegacySystem, false);
    out += utf8;
    tbgc::sysFree(utf8);
}

} // namespace

void XmlToken::clear()
{
    type = kNone;
    emptyElement = false;
    text.clear();
    attributes.clear();
}

const char* XmlToken::attribute(const char* name) const
{
    for (const auto& [key, value] : attributes) {
        if (strcasecmp(key.c_str(), name) == 0)
            return value.c_str();
    }
    return nullptr;
}

bool XmlToken::attributeInt(const char* name, int32_t& out) const
{
    const char* value = attribute(name);
    if (!value)
        return false;
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(value, &end, 10);
    if (end == value || errno)
        return false;
    out = static_cast<int32_t>(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
    return true;
}

bool XmlToken::attributeNumber(const char* name, double& out) const
{
    const char* value = attribute(name);
    if (!value)
        return false;
    char* end = nullptr;
    double n = std::strtod(value, &end);
    if (end == value)
        return false;
    out = n;
    return true;
}

void XmlTokenizer::setInput(std::string text, int32_t contentVersion, bool condenseWhite, bool dropWhiteOnly)
{
    m_text = std::move(text);
    m_pos = 0;
    m_version = contentVersion;
    m_condenseWhite = condenseWhite;
    m_dropWhiteOnly = dropWhiteOnly;
}

void XmlTokenizer::decodeText(const std::string& raw, std::string& out) const
{
    static const struct {
        const char* name;
        uint32_t code;
    } kEntities[]
        = { { "amp", '&' }, { "quot", '"' }, { "apos", '\'' }, { "lt", '<' }, { "gt", '>' }, { "nbsp", 0xa0 } };
    out.clear();
    bool lastWhite = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (m_condenseWhite && isWhite(c)) {
            if (!lastWhite)
                out += ' ';
            lastWhite = true;
            continue;
        }
        lastWhite = false;
        if (c != '&') {
            out += c;
            continue;
        }
        size_t semi = raw.find(';', i + 1);
        if (semi == std::string::npos || semi - i > 12) {
            out += c;
            continue;
        }
        std::string name = raw.substr(i + 1, semi - i - 1);
        bool decoded = false;
        if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            const char* digits = name.c_str() + (hex ? 2 : 1);
            char* end = nullptr;
            unsigned long code = *digits ? std::strtoul(digits, &end, hex ? 16 : 10) : 0;
            if (*digits && end && *end == 0 && std::isxdigit(static_cast<unsigned char>(*digits))) {
                if (m_codePageEntities && m_version > 5 && (code & 0xffff) != 0)
                    appendCodePageCode(out, static_cast<uint16_t>(code & 0xffff));
                else
                    appendCodePoint(out, static_cast<uint32_t>(code > 0x10ffff ? 0 : code), m_version);
                decoded = true;
            }
        } else {
            for (const auto& e : kEntities) {
                if (name == e.name) {
                    appendCodePoint(out, e.code, m_version);
                    decoded = true;
                    break;
                }
            }
        }
        if (decoded)
            i = semi;
        else
            out += c;
    }
}

bool XmlTokenizer::nextToken(XmlToken& token)
{
    token.clear();
    while (m_pos < m_text.size()) {
        if (m_text[m_pos] != '<') {
            size_t end = m_text.find('<', m_pos);
            if (end == std::string::npos)
                end = m_text.size();
            std::string raw = m_text.substr(m_pos, end - m_pos);
            m_pos = end;
            if (m_dropWhiteOnly && raw.find_first_not_of("\t\n\r ") == std::string::npos)
                continue;
            token.type = XmlToken::kText;
            decodeText(raw, token.text);
            return true;
        }
        // Comments, declarations and processing instructions are skipped.
        if (m_text.compare(m_pos, 4, "<!--") == 0) {
            size_t end = m_text.find("-->", m_pos + 4);
            if (end == std::string::npos)
                return false;
            m_pos = end + 3;
            continue;
        }
        if (m_pos + 1 < m_text.size() && (m_text[m_pos + 1] == '!' || m_text[m_pos + 1] == '?')) {
            size_t end = m_text.find('>', m_pos);
            if (end == std::string::npos)
                return false;
            m_pos = end + 1;
            continue;
        }
        size_t p = m_pos + 1;
        size_t n = m_text.size();
        std::string name;
        if (p < n && m_text[p] == '/')
            name += m_text[p++];
        while (p < n && !isWhite(m_text[p]) && m_text[p] != '>' && m_text[p] != '/')
            name += m_text[p++];
        token.type = XmlToken::kTag;
        token.text = name;
        // Attributes until the end of the tag; an unterminated tag ends the input.
        for (;;) {
            while (p < n && (isWhite(m_text[p]) || m_text[p] == '/'))
                ++p;
            if (p >= n) {
                m_pos = n;
                token.clear();
                return false;
            }
            if (m_text[p] == '>') {
                m_pos = p + 1;
                return true;
            }
            std::string key;
            while (p < n && !isWhite(m_text[p]) && m_text[p] != '=' && m_text[p] != '>' && m_text[p] != '/')
                key += m_text[p++];
            while (p < n && isWhite(m_text[p]))
                ++p;
            std::string value;
            if (p < n && m_text[p] == '=') {
                ++p;
                while (p < n && isWhite(m_text[p]))
                    ++p;
                if (p < n && (m_text[p] == '"' || m_text[p] == '\'')) {
                    char quote = m_text[p++];
                    size_t end = m_text.find(quote, p);
                    if (end == std::string::npos) {
                        m_pos = n;
                        token.clear();
                        return false;
                    }
                    value = m_text.substr(p, end - p);
                    p = end + 1;
                } else {
                    while (p < n && !isWhite(m_text[p]) && m_text[p] != '>')
                        value += m_text[p++];
                }
            }
            if (!key.empty()) {
                bool savedCondense = m_condenseWhite;
                m_condenseWhite = false;
                std::string decoded;
                decodeText(value, decoded);
                m_condenseWhite = savedCondense;
                token.attributes.emplace_back(std::move(key), std::move(decoded));
            }
        }
    }
    return false;
}

// ---- the strict reading ----

namespace {

bool startsNoCase(const std::string& text, size_t pos, const char* prefix)
{
    size_t length = std::strlen(prefix);
    return text.size() - pos >= length && strncasecmp(text.c_str() + pos, prefix, length) == 0;
}

// The UTF-8 form of one 16-bit unit.
void appendUnit(std::string& out, uint16_t unit)
{
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xc0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (unit & 0x3f));
    }
}

// A numeric reference after "&#": its value and the length through ';', or 0 when it does not parse.
size_t numericReference(const std::string& raw, size_t p, uint32_t& value)
{
    size_t start = p;
    bool hex = p < raw.size() && (raw[p] == 'x' || raw[p] == 'X');
    if (hex)
        ++p;
    size_t digits = p;
    value = 0;
    while (p < raw.size()
        && (hex ? std::isxdigit(static_cast<unsigned char>(raw[p]))
                : std::isdigit(static_cast<unsigned char>(raw[p])))) {
        char c = raw[p];
        uint32_t digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        value = value > 0xffffff ? value : value * (hex ? 16 : 10) + digit;
        ++p;
    }
    if (p == digits || p >= raw.size() || raw[p] != ';')
        return 0;
    return p + 1 - start;
}

} // namespace

void XmlTokenizer::decodeReferences(const std::string& raw, std::string& out) const
{
    static const struct {
        const char* name;
        char value;
    } kEntities[] = { { "amp", '&' }, { "quot", '"' }, { "apos", '\'' }, { "lt", '<' }, { "gt", '>' },
        { "nbsp", static_cast<char>(0xa0) } };
    out.clear();
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        if (i + 1 < raw.size() && raw[i + 1] == '#') {
            uint32_t value = 0;
            size_t length = numericReference(raw, i + 2, value);
            if (length) {
                uint16_t unit = static_cast<uint16_t>(value);
                char bytes[3] = { 0, 0, 0 };
                if (unit < 256) {
                    bytes[0] = static_cast<char>(unit);
                } else {
                    bytes[0] = static_cast<char>(unit >> 8);
                    bytes[1] = static_cast<char>(unit & 0xff);
                }
                if (m_version <= 5) {
                    out.append(bytes, unit < 256 ? 1 : 2);
                } else if (m_codePageEntities) {
                    if (unit)
                        appendCodePageCode(out, unit);
                } else {
                    appendUnit(out, unit);
                }
                i += 1 + length;
                continue;
            }
        } else {
            bool decoded = false;
            for (const auto& entity : kEntities) {
                size_t length = std::strlen(entity.name);
                if (raw.size() - i - 1 > length && strncasecmp(raw.c_str() + i + 1, entity.name, length) == 0
                    && raw[i + 1 + length] == ';') {
                    out += entity.value;
                    i += length + 1;
                    decoded = true;
                    break;
                }
            }
            if (decoded)
                continue;
        }
        out += '&';
    }
}

int32_t XmlTokenizer::read(XmlToken& token)
{
    token.clear();
    const size_t n = m_text.size();
    for (;;) {
        if (m_pos >= n)
            return kXmlEnd;
        if (m_dropWhiteOnly) {
            size_t p = m_pos;
            while (p < n && isWhite(m_text[p]))
                ++p;
            if (p < n ? m_text[p] == '<' : m_version >= 6)
                m_pos = p;
            if (m_pos >= n)
                return kXmlEnd;
        }
        if (m_text[m_pos] != '<') {
            size_t end = m_text.find('<', m_pos);
            if (end == std::string::npos)
                end = n;
            std::string raw;
            if (m_condenseWhite) {
                bool lastWhite = false;
                for (size_t i = m_pos; i < end; ++i) {
                    bool white = isWhite(m_text[i]);
                    if (!white || !lastWhite)
                        raw += white ? ' ' : m_text[i];
                    lastWhite = white;
                }
            } else {
                raw.assign(m_text, m_pos, end - m_pos);
            }
            m_pos = end;
            token.type = XmlToken::kText;
            decodeReferences(raw, token.text);
            return kXmlToken;
        }
        if (startsNoCase(m_text, m_pos, "<?xml")) {
            size_t end = m_text.find("?>", m_pos + 5);
            if (end == std::string::npos)
                return kXmlBadDeclaration;
            token.type = XmlToken::kDeclaration;
            token.text.assign(m_text, m_pos, end + 2 - m_pos);
            m_pos = end + 2;
            return kXmlToken;
        }
        if (startsNoCase(m_text, m_pos, "<!DOCTYPE")) {
            int32_t depth = 0;
            size_t p = m_pos;
            for (; p < n; ++p) {
                if (m_text[p] == '<')
                    ++depth;
                else if (m_text[p] == '>' && --depth == 0)
                    break;
            }
            if (p >= n)
                return kXmlBadDoctype;
            token.type = XmlToken::kDoctype;
            token.text.assign(m_text, m_pos, p + 1 - m_pos);
            m_pos = p + 1;
            return kXmlToken;
        }
        if (m_text.compare(m_pos, 9, "<![CDATA[") == 0) {
            size_t end = m_text.find("]]>", m_pos + 9);
            if (end == std::string::npos)
                return kXmlBadCdata;
            token.type = XmlToken::kCdata;
            token.text.assign(m_text, m_pos + 9, end - m_pos - 9);
            m_pos = end + 3;
            return kXmlToken;
        }
        if (m_text.compare(m_pos, 4, "<!--") == 0) {
            size_t end = m_text.find("-->", m_pos + 4);
            if (end == std::string::npos)
                return kXmlBadComment;
            m_pos = end + 3;
            continue;
        }
        int32_t status = readTag(token);
        if (status != kXmlToken)
            token.clear();
        return status;
    }
}

int32_t XmlTokenizer::readTag(XmlToken& token)
{
    const size_t n = m_text.size();
    size_t p = m_pos + 1;
    size_t start = p;
    while (p < n && !isWhite(m_text[p]) && m_text[p] != '>' && m_text.compare(p, 2, "/>") != 0)
        ++p;
    if (p == start || p >= n) {
        m_pos = p;
        return kXmlBadTag;
    }
    decodeReferences(m_text.substr(start, p - start), token.text);
    token.type = XmlToken::kTag;
    for (;;) {
        while (p < n && isWhite(m_text[p]))
            ++p;
        if (p >= n) {
            m_pos = p;
            return kXmlBadTag;
        }
        if (m_text[p] == '>') {
            m_pos = p + 1;
            return kXmlToken;
        }
        if (m_text.compare(p, 2, "/>") == 0) {
            token.emptyElement = true;
            m_pos = p + 2;
            return kXmlToken;
        }
        start = p;
        while (p < n && !isWhite(m_text[p]) && m_text[p] != '=' && m_text[p] != '>' && m_text[p] != 0)
            ++p;
        if (p == start || p >= n || m_text[p] == 0) {
            m_pos = p;
            return kXmlBadTag;
        }
        std::string name;
        decodeReferences(m_text.substr(start, p - start), name);
        while (p < n && isWhite(m_text[p]))
            ++p;
        if (p >= n || m_text[p] != '=') {
            m_pos = p;
            return kXmlBadTag;
        }
        ++p;
        while (p < n && isWhite(m_text[p]))
            ++p;
        if (p >= n || (m_text[p] != '"' && m_text[p] != '\'')) {
            m_pos = p;
            return kXmlBadTag;
        }
        const char quote = m_text[p++];
        start = p;
        for (;; ++p) {
            if (p >= n) {
                m_pos = p;
                return kXmlBadValue;
            }
            char c = m_text[p];
            if (c == quote)
                break;
            if (c == '<' || (m_version < 7 && (c == '\n' || c == '\r'))) {
                m_pos = p;
                return kXmlBadValue;
            }
        }
        std::string value;
        decodeReferences(m_text.substr(start, p - start), value);
        ++p;
        token.attributes.emplace(token.attributes.begin(), std::move(name), std::move(value));
    }
}

// ---- the 16-bit reading ----

namespace {

bool isWhite16(char16_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

bool startsNoCase16(const char16_t* text, size_t length, size_t pos, const char* prefix)
{
    size_t n = std::strlen(prefix);
    if (length - pos < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char16_t c = text[pos + i];
        if (c >= 0x80 || std::tolower(static_cast<int>(c)) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

bool startsExact16(const char16_t* text, size_t length, size_t pos, const char* prefix)
{
    size_t n = std::strlen(prefix);
    if (length - pos < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (text[pos + i] != static_cast<char16_t>(prefix[i]))
            return false;
    }
    return true;
}

size_t find16(const char16_t* text, size_t length, size_t from, const char* needle)
{
    for (size_t p = from; p < length; ++p) {
        if (startsExact16(text, length, p, needle))
            return p;
    }
    return std::string::npos;
}

} // namespace

void XmlToken16::clear()
{
    type = XmlToken::kNone;
    offset = length = 0;
    endTag = emptyElement = hasDecoded = false;
    decoded.clear();
    attributes.clear();
}

std::u16string XmlToken16::text(const char16_t* input) const
{
    return hasDecoded ? decoded : std::u16string(input + offset, length);
}

const std::u16string* XmlToken16::attribute(const std::u16string& name) const
{
    for (const auto& [key, value] : attributes) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

void XmlTokenizer16::setInput(
    const char16_t* text, size_t length, int32_t contentVersion, bool codePage, bool skipWhite)
{
    m_text = text;
    m_length = text ? length : 0;
    m_pos = 0;
    m_version = contentVersion;
    m_codePage = codePage;
    m_skipWhite = skipWhite;
}

void XmlTokenizer16::decode(size_t start, size_t end, std::u16string& out) const
{
    static const struct {
        const char* name;
        char16_t value;
    } kEntities[]
        = { { "amp", u'&' }, { "apos", u'\'' }, { "gt", u'>' }, { "lt", u'<' }, { "quot", u'"' }, { "nbsp", 0xa0 } };
    out.clear();
    for (size_t i = start; i < end; ++i) {
        char16_t c = m_text[i];
        if (c != u'&') {
            out += c;
            continue;
        }
        bool decoded = false;
        if (i + 1 < end && m_text[i + 1] == u'#') {
            size_t p = i + 2;
            bool hex = p < end && (m_text[p] == u'x' || m_text[p] == u'X');
            if (hex)
                ++p;
            size_t digits = p;
            uint32_t value = 0;
            for (; p < end; ++p) {
                char16_t d = m_text[p];
                int32_t digit = d >= u'0' && d <= u'9' ? d - u'0'
                    : hex && d >= u'a' && d <= u'f'    ? d - u'a' + 10
                    : hex && d >= u'A' && d <= u'F'    ? d - u'A' + 10
                                                       : -1;
                if (digit < 0)
                    break;
                if (value <= 0xffffff)
                    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
            }
            if (p > digits && p < end && m_text[p] == u';') {
                uint16_t unit = static_cast<uint16_t>(value);
                if (m_codePage && m_version >= 6 && unit) {
                    std::string utf8;
                    appendCodePageCode(utf8, unit);
                    std::u16string units(utf8.size(), u'\0');
                    int32_t n = mvmplus::utf8ToUtf16(reinterpret_cast<const uint8_t*>(utf8.data()),
                        static_cast<int32_t>(utf8.size()), units.data(), static_cast<int32_t>(units.size()), false);
                    out.append(units.data(), n > 0 ? static_cast<size_t>(n) : 0);
                } else {
                    out += static_cast<char16_t>(unit);
                }
                i = p;
                decoded = true;
            }
        } else {
            for (const auto& entity : kEntities) {
                size_t n = std::strlen(entity.name);
                if (end - i - 1 > n && startsExact16(m_text, end, i + 1, entity.name) && m_text[i + 1 + n] == u';') {
                    out += entity.value;
                    i += n + 1;
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded)
            out += u'&';
    }
}

int32_t XmlTokenizer16::read(XmlToken16& token)
{
    token.clear();
    const size_t n = m_length;
    for (;;) {
        if (m_pos >= n)
            return kXmlEnd;
        if (m_skipWhite) {
            size_t p = m_pos;
            while (p < n && isWhite16(m_text[p]))
                ++p;
            if (p < n ? m_text[p] == u'<' : m_version >= 6)
                m_pos = p;
            if (m_pos >= n)
                return kXmlEnd;
        }
        if (m_text[m_pos] != u'<') {
            size_t end = m_pos;
            bool reference = false;
            for (; end < n && m_text[end] != u'<'; ++end)
                reference = reference || m_text[end] == u'&';
            token.type = XmlToken::kText;
            token.offset = m_pos;
            token.length = end - m_pos;
            if (reference) {
                decode(m_pos, end, token.decoded);
                token.hasDecoded = true;
            }
            m_pos = end;
            return kXmlToken;
        }
        if (startsNoCase16(m_text, n, m_pos, "<?xml")) {
            size_t end = find16(m_text, n, m_pos + 5, "?>");
            if (end == std::string::npos)
                return kXmlBadDeclaration;
            token.type = XmlToken::kDeclaration;
            token.offset = m_pos;
            token.length = end + 2 - m_pos;
            m_pos = end + 2;
            return kXmlToken;
        }
        if (startsNoCase16(m_text, n, m_pos, "<!DOCTYPE")) {
            int32_t depth = 0;
            size_t p = m_pos;
            for (; p < n; ++p) {
                if (m_text[p] == u'<')
                    ++depth;
                else if (m_text[p] == u'>' && --depth == 0)
                    break;
            }
            if (p >= n)
                return kXmlBadDoctype;
            token.type = XmlToken::kDoctype;
            token.offset = m_pos;
            token.length = p + 1 - m_pos;
            m_pos = p + 1;
            return kXmlToken;
        }
        if (startsExact16(m_text, n, m_pos, "<![CDATA[")) {
            size_t end = find16(m_text, n, m_pos + 9, "]]>");
            if (end == std::string::npos)
                return kXmlBadCdata;
            token.type = XmlToken::kCdata;
            token.offset = m_pos + 9;
            token.length = end - m_pos - 9;
            m_pos = end + 3;
            return kXmlToken;
        }
        if (startsExact16(m_text, n, m_pos, "<!--")) {
            size_t end = find16(m_text, n, m_pos + 4, "-->");
            if (end == std::string::npos)
                return kXmlBadComment;
            m_pos = end + 3;
            continue;
        }
        int32_t status = readTag(token);
        if (status != kXmlToken)
            token.clear();
        return status;
    }
}

int32_t XmlTokenizer16::readTag(XmlToken16& token)
{
    const size_t n = m_length;
    size_t p = m_pos + 1;
    size_t start = p;
    while (p < n && !isWhite16(m_text[p]) && m_text[p] != u'>' && !startsExact16(m_text, n, p, "/>"))
        ++p;
    if (p == start || p >= n) {
        m_pos = p;
        return kXmlBadTag;
    }
    token.type = XmlToken::kTag;
    token.endTag = m_text[start] == u'/';
    token.offset = start + (token.endTag ? 1 : 0);
    token.length = p - token.offset;
    for (;;) {
        while (p < n && isWhite16(m_text[p]))
            ++p;
        if (p >= n) {
            m_pos = p;
            return kXmlBadTag;
        }
        if (m_text[p] == u'>') {
            m_pos = p + 1;
            return kXmlToken;
        }
        if (startsExact16(m_text, n, p, "/>")) {
            token.emptyElement = true;
            m_pos = p + 2;
            return kXmlToken;
        }
        start = p;
        while (p < n && !isWhite16(m_text[p]) && m_text[p] != u'=' && m_text[p] != u'>' && m_text[p] != 0)
            ++p;
        if (p == start || p >= n || m_text[p] == 0) {
            m_pos = p;
            return kXmlBadTag;
        }
        std::u16string name;
        decode(start, p, name);
        while (p < n && isWhite16(m_text[p]))
            ++p;
        if (p >= n || m_text[p] != u'=') {
            m_pos = p;
            return kXmlBadTag;
        }
        ++p;
        while (p < n && isWhite16(m_text[p]))
            ++p;
        if (p >= n || (m_text[p] != u'"' && m_text[p] != u'\'')) {
            m_pos = p;
            return kXmlBadTag;
        }
        const char16_t quote = m_text[p++];
        start = p;
        for (;; ++p) {
            if (p >= n) {
                m_pos = p;
                return kXmlBadValue;
            }
            char16_t c = m_text[p];
            if (c == quote)
                break;
            if (c == u'<' || (m_version < 7 && (c == u'\n' || c == u'\r'))) {
                m_pos = p;
                return kXmlBadValue;
            }
        }
        std::u16string value;
        decode(start, p, value);
        ++p;
        token.attributes.emplace(token.attributes.begin(), std::move(name), std::move(value));
    }
}

} // namespace tapestry
