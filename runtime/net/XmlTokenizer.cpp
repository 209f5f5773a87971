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

} // namespace tapestry
