/*
 * Cuts XML source into tokens, one per call of nextToken, which looks at the units at m_position
 * and picks a scan by how they begin. Tags go to scanElement, markup with a fixed closing
 * delimiter goes to scanDelimited, and content up to the next "<" becomes text. Names, attribute
 * values and text pass through decode, which resolves references; delimited markup is copied raw.
 * Problems come back as negative codes, and m_position is not restored after one, so a caller
 * should stop there.
 */
#include "runtime/vm/builtins/xml/XmlScanner.h"

#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/builtins/xml/XmlText.h"

#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MvmCore.h"

#include <string>

namespace mvmplus {

namespace {

// The named entities: a small fixed table, matched case-sensitively.
struct XmlEntity {
    const char* name;
    char16_t unit;
};
// decode only looks up bodies of two to four units, which covers the lengths of these names; a
// name of another length would need that range changed too.
constexpr XmlEntity kEntities[] = {
    { "amp", u'&' },
    { "quot", u'"' },
    { "apos", u'\'' },
    { "lt", u'<' },
    { "gt", u'>' },
    { "nbsp", u'\u00a0' },
};

// The value of one digit in base 10 or 16, or -1 if the unit is no digit of that base. Letters
// count only in base 16.
int32_t digitValue(char16_t unit, int32_t base)
{
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (base == 16 && unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    if (base == 16 && unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    return -1;
}

// The whitespace-trimmed string (the empty string when all of it is whitespace).
String* trimWhitespace(MvmCore* core, String* text)
{
    int32_t start = 0;
    int32_t end = text->length();
    while (start < end && isXmlWhitespace(text->charCodeAtUnchecked(start)))
        ++start;
    while (end > start && isXmlWhitespace(text->charCodeAtUnchecked(end - 1)))
        --end;
    // With nothing to trim, the same string is returned and no new one is made.
    if (start == 0 && end == text->length())
        return text;
    if (start == end)
        return core->emptyString();
    return text->substring(start, end);
}

} // namespace

void XmlScanToken::clear()
{
    text = nullptr;
    kind = 0;
    empty = 0;
    attributes.clear();
}

// Takes a null source as empty. Unless NULs are kept, the source ends at its first NUL: "ab", NUL,
// "cd" is scanned as "ab" with length 2.
XmlScanner::XmlScanner(MvmCore* core, String* source)
    : m_core(core)
    , m_source(source ? source : core->emptyString())
{
    m_length = m_source->length();
    m_keepsNuls = core->currentCompatibilityFlags() & kCompatibilityXmlKeepNuls;
    if (!m_keepsNuls) {
        int32_t nul = m_source->indexOfCharCode(0, 0, m_length);
        if (nul >= 0) {
            m_source = nul ? m_source->substring(0, nul) : core->emptyString();
            m_length = nul;
        }
    }
    // Taken last, because the cut above may have replaced m_source; at() reads through this
    // pointer with the width set here.
    m_units = m_source->units();
    m_wide = !m_source->is8Bit();
}

void XmlScanner::setIgnoreWhitespace(bool ignore)
{
    m_ignoreWhitespace = ignore;
    m_position = 0;
}

bool XmlScanner::isWhite(int32_t i) const { return isXmlWhitespace(at(i)); }

void XmlScanner::skipWhitespace()
{
    while (m_position < m_length && isWhite(m_position))
        ++m_position;
}

int32_t XmlScanner::find(const char* text, int32_t from) const
{
    int32_t count = static_cast<int32_t>(std::char_traits<char>::length(text));
    // A start past the end counts as not found, so indexOfLatin1 is never given a reversed range.
    if (from > m_length)
        return -1;
    return m_source->indexOfLatin1(text, count, from, m_length);
}

int32_t XmlScanner::nextToken(XmlScanToken& token)
{
    token.clear();
    if (m_position >= m_length)
        return kXmlScanEnd;
    if (m_ignoreWhitespace) {
        skipWhitespace();
        if (m_position >= m_length)
            return kXmlScanEnd;
    }
    int32_t start = m_position;
    // Every markup other than an element starts "<?" or "<!".
    if (at(start) == u'<' && (start + 1 >= m_length || (at(start + 1) != u'?' && at(start + 1) != u'!'))) {
        m_position = start + 1;
        return scanElement(token);
    }
    if (at(start) != u'<') {
        int32_t end = m_source->indexOfCharCode(u'<', start + 1, m_length);
        if (end < 0)
            end = m_length;
        String* text = decode(start, end, false, true);
        if (!text)
            return kXmlScanMalformedElement;
        m_position = end;
        // Trimming needs both flags. It comes after decoding, so a space written as "&#32;" at
        // either end is trimmed as well.
        if (m_ignoreWhitespace && m_trimText)
            text = trimWhitespace(m_core, text);
        token.text = text;
        token.kind = kXmlTokenText;
        return kXmlScanToken;
    }
    // The trailing space matters: "<?xml-stylesheet" does not match and is read as a processing
    // instruction below. This test must come before the general one for "<?", which would match
    // declarations too.
    if (m_source->matchesLatin1IgnoringCaseAt("<?xml ", 6, start))
        return scanDelimited(token, start + 2, "?>", kXmlTokenDeclaration, kXmlScanUnterminatedDeclaration);
    if (m_source->matchesLatin1IgnoringCaseAt("<!DOCTYP", 8, start)) {
        // Counts nested markup, so that a ">" inside the internal subset does not end the token.
        // In <!DOCTYPE a [<!ELEMENT b ANY>]> the inner "<" raises the depth to 1, its ">" lowers
        // it to 0, and the last ">" closes.
        int32_t depth = 0;
        for (int32_t i = start + 1; i < m_length; ++i) {
            char16_t unit = at(i);
            if (unit == u'<') {
                ++depth;
            } else if (unit == u'>') {
                if (depth == 0) {
                    token.text = m_source->substring(start, i + 1);
                    token.kind = kXmlTokenDoctype;
                    m_position = i + 1;
                    return kXmlScanToken;
                }
                --depth;
            }
        }
        return kXmlScanUnterminatedDoctype;
    }
    if (m_source->matchesLatin1IgnoringCaseAt("<![CDATA[", 9, start))
        return scanDelimited(token, start + 9, "]]>", kXmlTokenCData, kXmlScanUnterminatedCData);
    if (m_source->matchesLatin1At("<?", 2, start)) {
        return scanDelimited(
            token, start + 2, "?>", kXmlTokenProcessingInstruction, kXmlScanUnterminatedProcessingInstruction);
    }
    // The search for the close begins after the opening "<!--", so the two cannot share dashes:
    // "<!-->" alone is unterminated.
    if (m_source->matchesLatin1At("!--", 3, start + 1))
        return scanDelimited(token, start + 4, "-->", kXmlTokenComment, kXmlScanUnterminatedComment);
    m_position = start + 1;
    return scanElement(token);
}

int32_t XmlScanner::scanDelimited(
    XmlScanToken& token, int32_t textStart, const char* close, int32_t kind, int32_t unterminated)
{
    // If the delimiter is missing, the token and m_position are left untouched.
    int32_t end = find(close, textStart);
    if (end < 0)
        return unterminated;
    token.text = m_source->substring(textStart, end);
    token.kind = kind;
    m_position = end + static_cast<int32_t>(std::char_traits<char>::length(close));
    return kXmlScanToken;
}

// Reads a start, end or empty tag, with m_position just after the "<". A slash ends the name only
// when ">" follows, so "/a" and "a/b" are whole names, while "</>" has no name and is malformed.
int32_t XmlScanner::scanElement(XmlScanToken& token)
{
    auto endsEmptyTag = [this](int32_t i) { return at(i) == u'/' && i + 1 < m_length && at(i + 1) == u'>'; };

    int32_t nameStart = m_position;
    while (m_position < m_length && at(m_position) != u'>' && !isWhite(m_position) && !endsEmptyTag(m_position))
        ++m_position;
    if (m_position == nameStart || m_position >= m_length)
        return kXmlScanMalformedElement;
    token.text = decode(nameStart, m_position, true);
    if (!token.text)
        return kXmlScanMalformedElement;
    token.kind = kXmlTokenElement;
    skipWhitespace();
    if (m_position >= m_length)
        return kXmlScanMalformedElement;
    // Each round begins with m_position inside the source, at the first unit after any whitespace.
    // The length checks that follow each skip keep this true, and at() relies on it because it
    // checks no bounds.
    for (;;) {
        if (at(m_position) == u'>') {
            ++m_position;
            return kXmlScanToken;
        }
        if (endsEmptyTag(m_position)) {
            token.empty = 1;
            m_position += 2;
            return kXmlScanToken;
        }
        int32_t attributeStart = m_position;
        // A slash does not stop an attribute name: in "<a b/>" the name is "b/", and the tag is
        // malformed because no "=" follows.
        while (m_position < m_length && at(m_position) != u'=' && at(m_position) != u'>' && !isWhite(m_position))
            ++m_position;
        if (m_position >= m_length || m_position == attributeStart)
            return kXmlScanMalformedElement;
        String* name = decode(attributeStart, m_position, true);
        if (!name)
            return kXmlScanMalformedElement;
        skipWhitespace();
        if (m_position >= m_length || at(m_position) != u'=')
            return kXmlScanMalformedElement;
        ++m_position;
        skipWhitespace();
        if (m_position >= m_length)
            return kXmlScanMalformedElement;
        char16_t quote = at(m_position);
        if (quote != u'"' && quote != u'\'')
            return kXmlScanMalformedElement;
        int32_t valueStart = ++m_position;
        // Only the quote that opened the value closes it, so the other kind and ">" may appear
        // inside. A "<" is taken as the sign of a missing closing quote.
        while (m_position < m_length && at(m_position) != quote) {
            if (at(m_position) == u'<')
                return kXmlScanUnterminatedAttribute;
            ++m_position;
        }
        if (m_position >= m_length)
            return kXmlScanUnterminatedAttribute;
        String* value = decode(valueStart, m_position, false);
        if (!value)
            return kXmlScanMalformedElement;
        ++m_position;
        token.attributes.add(name);
        token.attributes.add(value);
        skipWhitespace();
        if (m_position >= m_length)
            return kXmlScanMalformedElement;
    }
}

bool XmlScanner::nextAttribute(const XmlScanToken& token, uint32_t& index, String*& name, String*& value)
{
    // Adding to the index avoids length() - 1, which would wrap for an empty unsigned length.
    if (index + 1 >= token.attributes.length())
        return false;
    name = token.attributes.get(index);
    value = token.attributes.get(index + 1);
    index += 2;
    return true;
}

String* XmlScanner::decode(int32_t start, int32_t end, bool intern, bool text)
{
    // Most ranges hold no reference and need no buffer, so they are cut straight from the source.
    int32_t ampersand = m_source->indexOfCharCode(u'&', start, end);
    if (ampersand < 0)
        return intern ? m_core->internSubstring(m_source, start, end) : m_source->substring(start, end);

    std::u16string out;
    // The result is never longer than the range: a resolved reference shrinks to one unit and
    // everything else is copied as it is.
    out.reserve(static_cast<size_t>(end - start));
    auto copy = [&](int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i)
            out.push_back(at(i));
    };
    int32_t i = start;
    while (i < end) {
        if (at(i) != u'&') {
            out.push_back(at(i++));
            continue;
        }
        int32_t semicolon = m_source->indexOfCharCode(u';', i + 1, end);
        // Without a semicolon in the rest of the range there can be no more references, so "a & b"
        // is kept as written.
        if (semicolon < 0) {
            copy(i, end);
            break;
        }
        int32_t bodyStart = i + 1;
        int32_t bodyLength = semicolon - bodyStart;
        int32_t replacement = -1;
        if (bodyLength >= 2 && at(bodyStart) == u'#') {
            int32_t digits = bodyStart + 1;
            int32_t base = 10;
            // The base changes only if a digit position follows the "x". "&#x;" stays in base 10,
            // where "x" is no digit, and is copied unchanged.
            if (at(digits) == u'x' && digits + 1 < semicolon) {
                base = 16;
                ++digits;
            }
            int32_t value = 0;
            // "&#x41;" gives 4, then 4 * 16 + 1 = 65, the letter "A". A bad digit or a value of
            // 0x10000 or more becomes -1 and ends the loop, which also keeps the multiplication
            // from overflowing.
            for (int32_t k = digits; k < semicolon && value >= 0; ++k) {
                int32_t digit = digitValue(at(k), base);
                value = digit < 0 ? -1 : value * base + digit;
                if (value >= 0x10000)
                    value = -1;
            }
            replacement = value;
        } else if (bodyLength >= 2 && bodyLength <= 4) {
            for (const XmlEntity& entity : kEntities) {
                // The lengths are compared first, since the match reads bodyLength units of the
                // name and must not run past its end.
                if (std::char_traits<char>::length(entity.name) == static_cast<size_t>(bodyLength)
                    && m_source->matchesLatin1At(entity.name, bodyLength, bodyStart)) {
                    replacement = entity.unit;
                    break;
                }
            }
        }
        // A reference to NUL is no character of XML: a name or value cut at it would name another file.
        if (replacement == 0 && !(text && m_keepsNuls))
            return nullptr;
        if (replacement >= 0)
            out.push_back(static_cast<char16_t>(replacement));
        else
            copy(i, semicolon + 1);
        // Scanning resumes after the semicolon and the output is not read again, so "&amp;lt;"
        // becomes "&lt;" and not "<".
        i = semicolon + 1;
    }
    auto length = static_cast<int32_t>(out.size());
    if (intern)
        return m_core->internStringUTF16(out.data(), length);
    return m_core->newStringUTF16(out.data(), length);
}

} // namespace mvmplus
