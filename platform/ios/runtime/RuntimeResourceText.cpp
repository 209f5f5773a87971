// The text formats of the runtime's resources: byte-order-mark decoding, strings tables and the UI
// text markup.

#include "platform/ios/runtime/RuntimeResourceText.h"

#include "runtime/foundation/containers/CodePages.h"
#include "runtime/net/XmlTokenizer.h"

#include <vector>

namespace tapestry {

namespace {

// Converts from `start`, which lets the caller step over a byte-order mark. The loop needs a whole
// pair of bytes, so an odd last byte is dropped.
std::string utf16ToUtf8(const std::string& bytes, size_t start, bool bigEndian)
{
    std::string out;
    // Reads bytes i and i + 1 without a check, so callers must have tested the range first.
    auto unitAt = [&](size_t i) {
        auto a = static_cast<uint8_t>(bytes[i]);
        auto b = static_cast<uint8_t>(bytes[i + 1]);
        return static_cast<uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
        uint32_t unit = unitAt(i);
        // A high surrogate is joined only when a whole second unit follows. For example, D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            uint32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                // Steps over the low half; the loop's own step covers the high half.
                i += 2;
                continue;
            }
        }
        // Only the unpaired half is replaced. The unit after it has not been consumed and is
        // converted on the next round.
        appendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return out;
}

// The strings-table reader: a cursor over the text.
class StringsReader {
public:
    explicit StringsReader(const std::string& text)
        : m_text(text)
    {
    }

    // Reads entries until no text is left; an empty text or one of comments alone is a valid empty
    // table. Whenever skipSpaceAndComments returns true, m_pos is on a character, which is what
    // makes the direct m_text[m_pos] reads below valid.
    bool read(std::map<std::string, std::string>& table)
    {
        while (skipSpaceAndComments()) {
            std::string key;
            if (!readString(key))
                return false;
            if (!skipSpaceAndComments())
                return false;
            std::string value = key;
            if (m_text[m_pos] == '=') {
                ++m_pos;
                // The last skip must find a character too, since even the final entry needs its
                // ';'.
                if (!skipSpaceAndComments() || !readString(value) || !skipSpaceAndComments())
                    return false;
            }
            if (m_text[m_pos] != ';')
                return false;
            ++m_pos;
            // A repeated key takes the later value.
            table[key] = value;
        }
        // The loop ends the same way at the end of the text and in an unterminated comment; m_ok
        // tells the two apart.
        return m_ok;
    }

private:
    // False at the end of the text (or inside an unterminated comment, which fails the read).
    bool skipSpaceAndComments()
    {
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (m_text.compare(m_pos, 2, "/*") == 0) {
                size_t end = m_text.find("*/", m_pos + 2);
                if (end == std::string::npos) {
                    m_ok = false;
                    m_pos = m_text.size();
                    return false;
                }
                m_pos = end + 2;
            } else if (m_text.compare(m_pos, 2, "//") == 0) {
                size_t end = m_text.find('\n', m_pos);
                m_pos = end == std::string::npos ? m_text.size() : end + 1;
            } else {
                return true;
            }
        }
        return false;
    }

    // '/' counts as a word character, so "//" opens a comment only between tokens: an unquoted
    // a//b is read as one word.
    static bool isWordCharacter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'
            || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads a quoted string or a bare word and leaves m_pos just after it. The caller must have
    // m_pos on a character. A quoted "" is a valid empty string, while a bare word needs at least
    // one character.
    bool readString(std::string& out)
    {
        out.clear();
        if (m_text[m_pos] != '"') {
            size_t start = m_pos;
            while (m_pos < m_text.size() && isWordCharacter(m_text[m_pos]))
                ++m_pos;
            out = m_text.substr(start, m_pos - start);
            return !out.empty();
        }
        ++m_pos;
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return false;
            char e = m_text[m_pos++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'U':
            case 'u': {
                // Exactly four hex digits are required, and a fifth is ordinary text: \U00e9 gives
                // U+00E9. A code in the surrogate range becomes U+FFFD.
                uint32_t code = 0;
                for (int i = 0; i < 4; ++i) {
                    int digit = m_pos < m_text.size() ? hexValue(m_text[m_pos]) : -1;
                    if (digit < 0)
                        return false;
                    code = code << 4 | static_cast<uint32_t>(digit);
                    ++m_pos;
                }
                appendUtf8(out, code >= 0xD800 && code < 0xE000 ? 0xFFFD : code);
                break;
            }
            // Covers \" and \\, and lets any other escaped character stand for itself.
            default:
                out += e;
                break;
            }
        }
        return false;
    }

    // A reference, so the text must outlive the reader.
    const std::string& m_text;
    size_t m_pos = 0;
    bool m_ok = true;
};

} // namespace

std::string decodeResourceText(const std::string& bytes)
{
    // Past the end the result is 0x100, which equals no byte, so short input fails the mark tests
    // without separate length checks.
    auto byte = [&](size_t i) { return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0x100; };
    if (byte(0) == 0xFE && byte(1) == 0xFF)
        return utf16ToUtf8(bytes, 2, true);
    if (byte(0) == 0xFF && byte(1) == 0xFE)
        return utf16ToUtf8(bytes, 2, false);
    if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return bytes.substr(3);
    if (bytes.size() >= 2 && byte(0) != 0 && byte(1) == 0)
        return utf16ToUtf8(bytes, 0, false);
    // The length test matters here: for a lone zero byte, byte(1) is 0x100 and would pass as
    // nonzero. Bytes 00 3C are read as '<', from offset 0 because there is no mark to skip.
    if (bytes.size() >= 2 && byte(0) == 0 && byte(1) != 0)
        return utf16ToUtf8(bytes, 0, true);
    return bytes;
}

// Does no decoding itself, unlike parseUITexts, so UTF-16 input must go through decodeResourceText
// first. Entries read before an error are discarded.
std::optional<std::map<std::string, std::string>> parseStringsTable(const std::string& text)
{
    std::map<std::string, std::string> table;
    StringsReader reader(text);
    if (!reader.read(table))
        return std::nullopt;
    return table;
}

namespace {

// Whether each tag of the markup, in order, closes itself ("<val/>"): the tokenizer gives the tag's
// name alone. Comments, declarations and processing instructions are no tags.
std::vector<bool> selfClosingTags(const std::string& text)
{
    std::vector<bool> flags;
    size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string::npos) {
        if (pos + 1 < text.size() && (text[pos + 1] == '!' || text[pos + 1] == '?')) {
            size_t end = text.find('>', pos);
            if (end == std::string::npos)
                break;
            pos = end + 1;
            continue;
        }
        // A '>' inside a quoted attribute value does not end the tag, so the quote in force is
        // tracked.
        char quote = 0;
        size_t p = pos + 1;
        for (; p < text.size(); ++p) {
            char c = text[p];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (p >= text.size())
            break;
        // Closing tags get an entry too, always false for a plain "</val>", because parseUITexts
        // counts them as well.
        flags.push_back(text[p - 1] == '/');
        pos = p + 1;
    }
    return flags;
}

} // namespace

std::optional<std::map<std::string, std::string>> parseUITexts(const std::string& bytes)
{
    std::string text = decodeResourceText(bytes);
    // Must come before setInput, which is handed the text by move.
    std::vector<bool> selfClosing = selfClosingTags(text);
    size_t tagIndex = 0;
    XmlTokenizer tokenizer;
    tokenizer.setInput(std::move(text), 10, false, false);
    std::map<std::string, std::string> texts;
    // The open elements, and for each the key of the "str" it belongs to.
    std::vector<std::string> open;
    std::string key;
    bool keyed = false;
    bool valHasText = false;
    XmlToken token;
    while (tokenizer.nextToken(token)) {
        if (token.type == XmlToken::kText) {
            // The path must be exactly asf, str, val; text nested deeper or placed elsewhere is
            // ignored, as is a "str" without a name.
            if (open.size() == 3 && open[0] == "asf" && open[1] == "str" && open[2] == "val" && keyed && !valHasText) {
                texts[key] = token.text;
                valHasText = true;
            }
            continue;
        }
        if (token.type != XmlToken::kTag)
            continue;
        bool closesItself = tagIndex < selfClosing.size() && selfClosing[tagIndex];
        // Advances for every tag, before any branch leaves the loop body, to stay in step with the
        // flags.
        ++tagIndex;
        const std::string& name = token.text;
        if (name.empty())
            return std::nullopt;
        if (name[0] == '/') {
            if (open.empty() || open.back() != name.substr(1))
                return std::nullopt;
            open.pop_back();
            continue;
        }
        const std::string& element = name;
        if (open.size() == 1 && open[0] == "asf" && element == "str") {
            const char* attribute = token.attribute("name");
            keyed = attribute != nullptr;
            key = attribute ? attribute : "";
        }
        // Each "val" may supply one text again, so a second "val" in the same "str" overwrites the
        // first.
        if (open.size() == 2 && element == "val")
            valHasText = false;
        // A self-closing tag has no closing tag to pop it. After "<val/>" the depth stays 2, so
        // the text that follows is not taken as a value.
        if (!closesItself)
            open.push_back(element);
    }
    if (!open.empty())
        return std::nullopt;
    return texts;
}

} // namespace tapestry
