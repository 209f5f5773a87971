/*
 * Splits XML text into tokens in three ways. nextToken is lenient: it skips comments and
 * declarations, accepts loosely written attributes and reports broken input only by returning
 * false. The two read methods share scanMarkup, a template that finds spans and a status without
 * decoding anything; each reader then turns the spans of its own text, bytes or 16-bit units, into
 * a token. Each tokenizer needs setInput first, and its position then moves on with the calls. The
 * content version decides how numeric references are written, whether line breaks may stand in
 * attribute values and how trailing white space ends the input.
 */
#include "runtime/net/XmlTokenizer.h"

#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/vm/base/UtfTranscoding.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <type_traits>
#include <vector>

namespace tapestry {

namespace {

bool isWhite(char c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// Appends one code point in the form the content version expects: a single raw byte before version
// 6, UTF-8 from version 6. For example 0xe9 becomes the byte E9 in version 5 and C3 A9 in version
// 6, while 0x20ac becomes '?' in version 5.
void appendCodePoint(std::string& out, uint32_t c, int32_t version)
{
    // Zero, surrogates and values past the Unicode range have no valid encoding, so they are
    // replaced before either output form is chosen.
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
    // The third byte stays zero, because the text is handed on as a zero-terminated string. A code
    // of 0 would therefore be an empty string, and the callers keep it away from here.
    char bytes[3] = { 0, 0, 0 };
    if (code < 256) {
        bytes[0] = static_cast<char>(code);
    } else {
        // The high byte comes first: 0x8140 becomes the bytes 81 40.
        bytes[0] = static_cast<char>(code >> 8);
        bytes[1] = static_cast<char>(code & 0xff);
    }
    char* utf8 = legacyTextToUtf8(bytes, kLegacySystem, false);
    out += utf8;
    // The converted text is a separate allocation that belongs to this function, so it is released
    // once it has been copied.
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

// Ignores ASCII case and returns the first match in list order. For a name written twice that is
// the first one after nextToken, which appends, but the last one after read, which inserts at the
// front. The pointer refers into the token and ends with its next clear.
const char* XmlToken::attribute(const char* name) const
{
    for (const auto& [key, value] : attributes) {
        if (strcasecmp(key.c_str(), name) == 0)
            return value.c_str();
    }
    return nullptr;
}

// Reads the leading decimal number and ignores what follows it, so "12px" gives 12. On false, out
// keeps its former value, which lets a caller preset a default.
bool XmlToken::attributeInt(const char* name, int32_t& out) const
{
    const char* value = attribute(name);
    if (!value)
        return false;
    // strtoll sets errno on overflow but does not reset it on success, so a stale value would make
    // a good number fail.
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(value, &end, 10);
    if (end == value || errno)
        return false;
    // Values that fit 64 bits but not 32 are clamped: "3000000000" gives 2147483647. Text too
    // large even for 64 bits has already returned false through errno.
    out = static_cast<int32_t>(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
    return true;
}

// Like attributeInt, it accepts trailing text and leaves out untouched on false. Overflow is not
// treated as a failure here: strtod then yields an infinity, which is passed on.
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

// Takes over the text and starts again at its beginning. m_codePageEntities is not among the
// settings made here and keeps its value from one input to the next.
void XmlTokenizer::setInput(std::string text, int32_t contentVersion, bool condenseWhite, bool dropWhiteOnly)
{
    m_text = std::move(text);
    m_pos = 0;
    m_version = contentVersion;
    m_condenseWhite = condenseWhite;
    m_dropWhiteOnly = dropWhiteOnly;
}

// Decodes the references of nextToken's texts and attribute values in one pass, condensing white
// space on the way if asked. White space that comes from a reference is not condensed: with
// condensing on, a space, "&#32;" and another space give three spaces. Entity names must match in
// exact case.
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
        // A reference has to close within 12 characters of its '&', which leaves 11 for the name;
        // otherwise the '&' is plain text.
        if (semi == std::string::npos || semi - i > 12) {
            out += c;
            continue;
        }
        std::string name = raw.substr(i + 1, semi - i - 1);
        bool decoded = false;
        if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            // Points past '#' or "#x". For "&#x;" nothing is left, so the reference is not decoded
            // and stays as written.
            const char* digits = name.c_str() + (hex ? 2 : 1);
            char* end = nullptr;
            unsigned long code = *digits ? std::strtoul(digits, &end, hex ? 16 : 10) : 0;
            // strtoul would accept leading blanks and a sign, which the test of the first
            // character rules out. The test of end requires that the whole name was used, so
            // "&#12a;" stays as text.
            if (*digits && end && *end == 0 && std::isxdigit(static_cast<unsigned char>(*digits))) {
                // The code page form takes only the low 16 bits. When these are zero the code goes
                // to appendCodePoint instead, so "&#0;" still yields a replacement character.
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
        // Resumes after the ';'. On failure only the '&' is written, and the characters behind it
        // are read again as ordinary text, so a second '&' before the same ';' gets its own
        // chance.
        if (decoded)
            i = semi;
        else
            out += c;
    }
}

// Returns false at the end of the input and also for a comment, declaration or tag that is not
// closed. The position then lies at the end or still at the unclosed markup, so further calls
// return false as well.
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
            // The raw text is tested, before decoding, so a text made only of "&#32;" is kept.
            if (m_dropWhiteOnly && raw.find_first_not_of("\t\n\r ") == std::string::npos)
                continue;
            token.type = XmlToken::kText;
            decodeText(raw, token.text);
            return true;
        }
        // Comments, declarations and processing instructions are skipped.
        if (m_text.compare(m_pos, 4, "<!--") == 0) {
            // The search starts behind the opening, so that its own dashes cannot serve as the
            // end: "<!-->" does not close itself.
            size_t end = m_text.find("-->", m_pos + 4);
            if (end == std::string::npos)
                return false;
            m_pos = end + 3;
            continue;
        }
        if (m_pos + 1 < m_text.size() && (m_text[m_pos + 1] == '!' || m_text[m_pos + 1] == '?')) {
            // The first '>' ends the construct; nested brackets are not counted here, unlike in
            // scanMarkup's reading of a document type.
            size_t end = m_text.find('>', m_pos);
            if (end == std::string::npos)
                return false;
            m_pos = end + 1;
            continue;
        }
        size_t p = m_pos + 1;
        size_t n = m_text.size();
        std::string name;
        // An end tag is told apart by the '/' kept in its name: "</b>" gives "/b". Any later '/'
        // ends the name, so "<br/>" gives "br".
        if (p < n && m_text[p] == '/')
            name += m_text[p++];
        while (p < n && !isWhite(m_text[p]) && m_text[p] != '>' && m_text[p] != '/')
            name += m_text[p++];
        token.type = XmlToken::kTag;
        token.text = name;
        // Attributes until the end of the tag; an unterminated tag ends the input.
        for (;;) {
            // A '/' between attributes counts as white space. nextToken does not set emptyElement,
            // so "<br/>" and "<br>" give equal tokens.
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
            // A name without '=' is still an attribute, with an empty value, as in "<input
            // checked>".
            std::string value;
            if (p < n && m_text[p] == '=') {
                ++p;
                while (p < n && isWhite(m_text[p]))
                    ++p;
                if (p < n && (m_text[p] == '"' || m_text[p] == '\'')) {
                    char quote = m_text[p++];
                    // Only the same quote character ends the value, so '>' and the other kind of
                    // quote may stand inside it. Without a closing quote the rest of the input is
                    // consumed.
                    size_t end = m_text.find(quote, p);
                    if (end == std::string::npos) {
                        m_pos = n;
                        token.clear();
                        return false;
                    }
                    value = m_text.substr(p, end - p);
                    p = end + 1;
                } else {
                    // An unquoted value runs to white space or '>', so a '/' belongs to it:
                    // href=a/b gives "a/b".
                    while (p < n && !isWhite(m_text[p]) && m_text[p] != '>')
                        value += m_text[p++];
                }
            }
            // The name is empty when the text goes straight to '='. That value is read past, which
            // keeps the loop moving, but is not stored.
            if (!key.empty()) {
                // decodeText takes the condensing choice from the member, so it is switched off
                // around the call to keep the white space of attribute values as written, and
                // restored for the texts that follow.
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

template <typename Char> bool isMarkupWhite(Char c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// Whether the text at pos starts with the ASCII prefix: exactly, or with ASCII case ignored.
template <typename Char> bool startsWith(const Char* text, size_t length, size_t pos, const char* prefix, bool anyCase)
{
    size_t n = std::strlen(prefix);
    // Testing pos against length first keeps the unsigned subtraction from wrapping.
    if (pos > length || length - pos < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        // Made unsigned so that a byte from 0x80 is not sign-extended; a 16-bit unit is compared
        // whole, so 0x013c does not pass for '<'.
        uint32_t c = static_cast<std::make_unsigned_t<Char>>(text[pos + i]);
        uint32_t want = static_cast<unsigned char>(prefix[i]);
        // Only ASCII goes to tolower, whose argument must fit an unsigned char; a 16-bit unit
        // could exceed that.
        if (anyCase && c < 0x80)
            c = static_cast<uint32_t>(std::tolower(static_cast<int>(c)));
        if (anyCase)
            want = static_cast<uint32_t>(std::tolower(static_cast<int>(want)));
        if (c != want)
            return false;
    }
    return true;
}

// Returns the first position of the needle, matched in exact case, or npos, which the callers turn
// into the status of the construct they were closing.
template <typename Char> size_t findText(const Char* text, size_t length, size_t from, const char* needle)
{
    for (size_t p = from; p < length; ++p) {
        if (startsWith(text, length, p, needle, false))
            return p;
    }
    return std::string::npos;
}

// Where a token lies in the input, as the strict reading finds it: its kind, its span (a tag's name
// with an end tag's '/'), whether a tag ended with "/>", and a tag's attributes as name and value
// spans in document order. Both readings decode what the spans hold in their own way.
struct MarkupSpan {
    // Offsets count units of the input, which are bytes in one reading and 16-bit units in the
    // other.
    size_t offset = 0;
    size_t length = 0;
};
// Needs to be fresh for each token: scanTag appends to attributes and only ever sets emptyElement
// to true. After an error status it may be partly filled.
struct MarkupScan {
    int32_t type = XmlToken::kNone;
    MarkupSpan text;
    bool emptyElement = false;
    std::vector<std::pair<MarkupSpan, MarkupSpan>> attributes;
};

// Reads one tag with pos at its '<'. On success pos lies behind the tag; on failure it lies where
// reading stopped. Every attribute must have the form name="value" with either kind of quote.
template <typename Char> int32_t scanTag(const Char* text, size_t n, size_t& pos, int32_t version, MarkupScan& scan)
{
    size_t p = pos + 1;
    size_t start = p;
    // Only "/>" ends the name, not a lone '/', so "</b>" has the name "/b" and "<a/b>" the name
    // "a/b".
    while (p < n && !isMarkupWhite(text[p]) && text[p] != '>' && !startsWith(text, n, p, "/>", false))
        ++p;
    // An empty name is an error, as in "<>", "< a>" or "</>", and so is input that ends within the
    // name.
    if (p == start || p >= n) {
        pos = p;
        return kXmlBadTag;
    }
    scan.type = XmlToken::kTag;
    scan.text = { start, p - start };
    for (;;) {
        while (p < n && isMarkupWhite(text[p]))
            ++p;
        if (p >= n) {
            pos = p;
            return kXmlBadTag;
        }
        if (text[p] == '>') {
            pos = p + 1;
            return kXmlToken;
        }
        if (startsWith(text, n, p, "/>", false)) {
            scan.emptyElement = true;
            pos = p + 2;
            return kXmlToken;
        }
        // A name runs to white space, '=' or '>'; only white space may stand before the '='.
        start = p;
        while (p < n && !isMarkupWhite(text[p]) && text[p] != '=' && text[p] != '>' && text[p] != 0)
            ++p;
        if (p == start || p >= n || text[p] == 0) {
            pos = p;
            return kXmlBadTag;
        }
        MarkupSpan name { start, p - start };
        while (p < n && isMarkupWhite(text[p]))
            ++p;
        // An attribute without a value is an error here, whereas nextToken accepts it.
        if (p >= n || text[p] != '=') {
            pos = p;
            return kXmlBadTag;
        }
        ++p;
        while (p < n && isMarkupWhite(text[p]))
            ++p;
        if (p >= n || (text[p] != '"' && text[p] != '\'')) {
            pos = p;
            return kXmlBadTag;
        }
        const Char quote = text[p++];
        start = p;
        for (;; ++p) {
            if (p >= n) {
                pos = p;
                return kXmlBadValue;
            }
            Char c = text[p];
            if (c == quote)
                break;
            // A '<' in a value is an error in every version; a line break is one only before
            // version 7.
            if (c == '<' || (version < 7 && (c == '\n' || c == '\r'))) {
                pos = p;
                return kXmlBadValue;
            }
        }
        scan.attributes.emplace_back(name, MarkupSpan { start, p - start });
        // Steps over the closing quote. No white space is needed behind it, so a="1"b="2" reads as
        // two attributes.
        ++p;
    }
}

// The strict reading's next token (comments skipped), or its status.
template <typename Char>
int32_t scanMarkup(const Char* text, size_t n, size_t& pos, bool skipWhite, int32_t version, MarkupScan& scan)
{
    for (;;) {
        // This also ends the input after the empty text that older content gets, since pos was
        // moved to the end for it.
        if (pos >= n)
            return kXmlEnd;
        if (skipWhite) {
            // White space is skipped only before '<' or the end. Skipped to the end, it ends the input
            // from version 6; older content reads one empty text first.
            size_t p = pos;
            while (p < n && isMarkupWhite(text[p]))
                ++p;
            if (p >= n) {
                pos = p;
                if (version >= 6)
                    return kXmlEnd;
                scan.type = XmlToken::kText;
                scan.text = { pos, 0 };
                return kXmlToken;
            }
            if (text[p] == '<')
                pos = p;
        }
        if (text[pos] != '<') {
            size_t end = pos;
            while (end < n && text[end] != '<')
                ++end;
            scan.type = XmlToken::kText;
            scan.text = { pos, end - pos };
            pos = end;
            return kXmlToken;
        }
        // Only the prefix is compared, so "<?xml-stylesheet" is read as a declaration too. The
        // token keeps its delimiters, and without "?>" pos stays put, so the next read reports the
        // same status.
        if (startsWith(text, n, pos, "<?xml", true)) {
            size_t end = findText(text, n, pos + 5, "?>");
            if (end == std::string::npos)
                return kXmlBadDeclaration;
            scan.type = XmlToken::kDeclaration;
            scan.text = { pos, end + 2 - pos };
            pos = end + 2;
            return kXmlToken;
        }
        if (startsWith(text, n, pos, "<!DOCTYPE", true)) {
            // Counts brackets so that an internal subset stays inside the token: in "<!DOCTYPE a
            // [<!ELEMENT b ANY>]>" the depth runs 1, 2, 1, 0 and the last '>' ends it.
            int32_t depth = 0;
            size_t p = pos;
            for (; p < n; ++p) {
                if (text[p] == '<')
                    ++depth;
                else if (text[p] == '>' && --depth == 0)
                    break;
            }
            if (p >= n)
                return kXmlBadDoctype;
            scan.type = XmlToken::kDoctype;
            scan.text = { pos, p + 1 - pos };
            pos = p + 1;
            return kXmlToken;
        }
        if (startsWith(text, n, pos, "<![CDATA[", false)) {
            size_t end = findText(text, n, pos + 9, "]]>");
            if (end == std::string::npos)
                return kXmlBadCdata;
            scan.type = XmlToken::kCdata;
            // Only the content is kept, without the nine units of the opening and the closing
            // "]]>".
            scan.text = { pos + 9, end - pos - 9 };
            pos = end + 3;
            return kXmlToken;
        }
        if (startsWith(text, n, pos, "<!--", false)) {
            size_t end = findText(text, n, pos + 4, "-->");
            if (end == std::string::npos)
                return kXmlBadComment;
            pos = end + 3;
            // Starts over, white space skipping included. A comment inside text splits it:
            // "a<!--x-->b" gives two text tokens.
            continue;
        }
        // Whatever else begins with '<' has to be a tag, so "<!x>" is read as a tag named "!x".
        return scanTag(text, n, pos, version, scan);
    }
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
        // The value stops growing once it passes 0xffffff, which keeps it within 32 bits; further
        // digits are still consumed.
        value = value > 0xffffff ? value : value * (hex ? 16 : 10) + digit;
        ++p;
    }
    if (p == digits || p >= raw.size() || raw[p] != ';')
        return 0;
    // For "&#65;" the count covers "65;" and is 3.
    return p + 1 - start;
}

} // namespace

// Decodes references for the byte reading. Unlike decodeText it ignores the case of entity names,
// sets no limit on a reference's length and leaves white space alone, because read condenses it
// beforehand.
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
                // Only the low 16 bits count: "&#65601;" is 0x10041 and gives 'A'.
                uint16_t unit = static_cast<uint16_t>(value);
                char bytes[3] = { 0, 0, 0 };
                if (unit < 256) {
                    bytes[0] = static_cast<char>(unit);
                } else {
                    bytes[0] = static_cast<char>(unit >> 8);
                    bytes[1] = static_cast<char>(unit & 0xff);
                }
                if (m_version <= 5) {
                    // Content up to version 5 gets the code's raw bytes, high byte first, and a
                    // zero code becomes a zero byte.
                    out.append(bytes, unit < 256 ? 1 : 2);
                } else if (m_codePageEntities) {
                    if (unit)
                        appendCodePageCode(out, unit);
                } else {
                    appendUnit(out, unit);
                }
                // Moves from '&' to the ';', and the loop steps past it: for "&#65;" i grows by 4.
                i += 1 + length;
                continue;
            }
        } else {
            bool decoded = false;
            for (const auto& entity : kEntities) {
                size_t length = std::strlen(entity.name);
                // The length test comes first and also covers the ';' read last, so "&amp" at the
                // very end of the text stays as written.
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

// Returns kXmlToken with a filled token, or another status with the token left cleared. scanMarkup
// moves m_pos directly, on errors too.
int32_t XmlTokenizer::read(XmlToken& token)
{
    token.clear();
    MarkupScan scan;
    const char* text = m_text.data();
    int32_t status = scanMarkup(text, m_text.size(), m_pos, m_dropWhiteOnly, m_version, scan);
    if (status != kXmlToken)
        return status;
    token.type = static_cast<XmlToken::Type>(scan.type);
    const std::string raw(text + scan.text.offset, scan.text.length);
    switch (scan.type) {
    case XmlToken::kText:
        // Condensing runs before decoding, so white space written as a reference survives it.
        if (m_condenseWhite) {
            std::string condensed;
            bool lastWhite = false;
            for (char c : raw) {
                bool white = isWhite(c);
                if (!white || !lastWhite)
                    condensed += white ? ' ' : c;
                lastWhite = white;
            }
            decodeReferences(condensed, token.text);
        } else {
            decodeReferences(raw, token.text);
        }
        break;
    case XmlToken::kTag:
        decodeReferences(raw, token.text);
        token.emptyElement = scan.emptyElement;
        for (const auto& [name, value] : scan.attributes) {
            std::string decodedName;
            std::string decodedValue;
            decodeReferences(std::string(text + name.offset, name.length), decodedName);
            decodeReferences(std::string(text + value.offset, value.length), decodedValue);
            // Inserted at the front, so the list is in reverse document order: x="1" y="2" is
            // stored as y, x. Lookups of a repeated name depend on this.
            token.attributes.emplace(token.attributes.begin(), std::move(decodedName), std::move(decodedValue));
        }
        break;
    default:
        // Declarations, document types and CDATA content are passed on as written, with neither
        // decoding nor condensing.
        token.text = raw;
    }
    return kXmlToken;
}

// ---- the 16-bit reading ----

void XmlToken16::clear()
{
    type = XmlToken::kNone;
    offset = length = 0;
    endTag = emptyElement = hasDecoded = false;
    decoded.clear();
    attributes.clear();
}

// The input must be the text the token was read from, as offset and length refer to it. The flag,
// not an empty decoded string, selects the form, since decoding may yield nothing.
std::u16string XmlToken16::text(const char16_t* input) const
{
    return hasDecoded ? decoded : std::u16string(input + offset, length);
}

// Compares in exact case, unlike the byte token's lookup. As read inserts at the front, a repeated
// name gives its last value.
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
    // Only the pointer is kept, so the caller's buffer has to stay in place and unchanged while
    // tokens are read or their text is fetched.
    m_text = text;
    // A null text counts as empty, and the first read returns kXmlEnd.
    m_length = text ? length : 0;
    m_pos = 0;
    m_version = contentVersion;
    m_codePage = codePage;
    m_skipWhite = skipWhite;
}

namespace {

bool isDecimalBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The integer at the start of [p, end) in the radix: leading blanks, an optional sign, then digits up
// to the first other unit; false without a digit. The value wraps modulo 2^32.
bool readReferenceNumber(const char16_t* p, const char16_t* end, uint32_t radix, uint32_t& value)
{
    while (p < end && isDecimalBlank(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == u'-' || *p == u'+'))
        negative = *p++ == u'-';
    value = 0;
    const char16_t* digits = p;
    for (; p < end; ++p) {
        char16_t d = *p;
        // The radix itself stands for "not a digit", so one comparison below ends the number.
        uint32_t digit = d >= u'0' && d <= u'9'     ? d - u'0'
            : radix == 16 && d >= u'a' && d <= u'f' ? d - u'a' + 10
            : radix == 16 && d >= u'A' && d <= u'F' ? d - u'A' + 10
                                                    : radix;
        if (digit >= radix)
            break;
        value = value * radix + digit;
    }
    // Negation wraps: "-1" gives 0xffffffff, which the caller cuts to the unit 0xffff.
    if (negative)
        value = 0u - value;
    return p > digits;
}

// The units of a numeric reference's code: one unit, or with the code page its one or two bytes
// converted from the system code page.
void appendReferenceCode(std::u16string& out, uint16_t code, bool codePage)
{
    if (!codePage) {
        out += static_cast<char16_t>(code);
        return;
    }
    // A zero code adds nothing in the code page form, because it would be an empty string there.
    if (!code)
        return;
    std::string utf8;
    appendCodePageCode(utf8, code);
    // UTF-16 never needs more units than UTF-8 needs bytes, so this size is enough.
    std::u16string units(utf8.size(), u'\0');
    int32_t n = mvmplus::utf8ToUtf16(reinterpret_cast<const uint8_t*>(utf8.data()), static_cast<int32_t>(utf8.size()),
        units.data(), static_cast<int32_t>(units.size()), false);
    out.append(units.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

} // namespace

void decodeXmlEntities16(
    const char16_t* text, size_t length, int32_t contentVersion, bool codePage, std::u16string& out)
{
    static const struct {
        const char16_t* name;
        size_t length;
        char16_t value;
    } kEntities[] = { { u"amp", 3, u'&' }, { u"apos", 4, u'\'' }, { u"gt", 2, u'>' }, { u"lt", 2, u'<' },
        { u"quot", 4, u'"' }, { u"nbsp", 4, 0xa0 } };
    out.clear();
    out.reserve(length);
    const char16_t* end = text + length;
    for (const char16_t* p = text; p < end; ++p) {
        if (*p != u'&') {
            out += *p;
            continue;
        }
        // The ';' may be at any distance. If none is left, this '&' is plain text.
        const char16_t* semi = std::find(p + 1, end, u';');
        if (semi == end) {
            out += *p;
            continue;
        }
        const char16_t* name = p + 1;
        size_t nameLength = static_cast<size_t>(semi - name);
        bool decoded = false;
        if (nameLength && *name == u'#') {
            uint32_t code = 0;
            // Decimal is tried first; "x41" has no decimal digit and falls through to the
            // hexadecimal try, which wants a lower-case 'x'. Units after the digits are ignored,
            // so "&#65abc;" gives 'A', where the byte readings leave it as text.
            decoded = readReferenceNumber(name + 1, semi, 10, code);
            if (!decoded && nameLength >= 3 && name[1] == u'x')
                decoded = readReferenceNumber(name + 2, semi, 16, code);
            if (decoded)
                appendReferenceCode(out, static_cast<uint16_t>(code), codePage && contentVersion > 5);
        } else {
            for (const auto& entity : kEntities) {
                if (entity.length == nameLength && std::equal(name, semi, entity.name)) {
                    out += entity.value;
                    decoded = true;
                    break;
                }
            }
        }
        // A failed reference writes only its '&' and goes on with the next unit, so in "&a &lt;"
        // the second reference is still decoded.
        if (decoded)
            p = semi;
        else
            out += u'&';
    }
}

// The range is half-open and counts units from the start of the input.
void XmlTokenizer16::decode(size_t start, size_t end, std::u16string& out) const
{
    decodeXmlEntities16(m_text + start, end - start, m_version, m_codePage, out);
}

// Reports status as the byte reading does, but copies little: text without '&', tag names,
// declarations and CDATA stay as offset and length into the input. White space is not condensed
// and tag names are not decoded.
int32_t XmlTokenizer16::read(XmlToken16& token)
{
    token.clear();
    MarkupScan scan;
    int32_t status = scanMarkup(m_text, m_length, m_pos, m_skipWhite, m_version, scan);
    if (status != kXmlToken)
        return status;
    token.type = scan.type;
    token.offset = scan.text.offset;
    token.length = scan.text.length;
    const size_t end = token.offset + token.length;
    if (scan.type == XmlToken::kText) {
        if (std::find(m_text + token.offset, m_text + end, u'&') != m_text + end) {
            decode(token.offset, end, token.decoded);
            token.hasDecoded = true;
        }
    } else if (scan.type == XmlToken::kTag) {
        // The '/' moves from the name into the flag: "</b>" ends with the offset at 'b' and length
        // 1. scanTag refuses empty names, so there is a unit to look at.
        token.endTag = m_text[token.offset] == u'/';
        if (token.endTag) {
            ++token.offset;
            --token.length;
        }
        token.emptyElement = scan.emptyElement;
        for (const auto& [name, value] : scan.attributes) {
            std::u16string decodedName;
            std::u16string decodedValue;
            decode(name.offset, name.offset + name.length, decodedName);
            decode(value.offset, value.offset + value.length, decodedValue);
            // Reverse document order, as in the byte reading.
            token.attributes.emplace(token.attributes.begin(), std::move(decodedName), std::move(decodedValue));
        }
    }
    return kXmlToken;
}

} // namespace tapestry
