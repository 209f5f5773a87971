/*
 * Turns style sheet text into a list of styles, and font lists and colours into the forms the
 * runtime uses. Both style parsers run the same loop over a Reader: they gather a selector group
 * as indices into the style list through styleFor, then hand the group to their own declaration
 * reader, which stores each value in every style of the group through CssStyle::set. A refusal at
 * any point drops the styles read so far, since the result is then nullopt. No state is kept
 * between calls.
 */
#include "runtime/api/natives/StyleSheetCss.h"

#include <algorithm>
#include <array>

namespace tapestry {

namespace {

// At most this many selectors may share one rule.
constexpr size_t kMaxSelectorsPerGroup = 16;

bool isBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Works on bytes without the locale: anything outside A to Z passes unchanged, so multi-byte UTF-8
// characters survive.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes must be compared first, since std::equal reads as many characters from b as a has.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A cursor over the text.
struct Reader {
    std::string_view text;
    size_t at = 0;

    bool atEnd() const { return at >= text.size(); }
    // Precondition: not atEnd(). The index is not checked here, so callers test for the end before
    // each peek.
    char peek() const { return text[at]; }
    void skipBlanks()
    {
        while (!atEnd() && isBlank(peek()))
            ++at;
    }
};

// The index of the style for the selector: an earlier rule's style loses its properties.
size_t styleFor(std::vector<CssStyle>& styles, std::string selector)
{
    // The old properties go as soon as the selector is read again, before its new declarations:
    // "p{color:red} p{size:1}" leaves p with size only, at its first place in the list.
    for (size_t i = 0; i < styles.size(); ++i) {
        if (styles[i].selector == selector) {
            styles[i].properties.clear();
            return i;
        }
    }
    styles.push_back(CssStyle { std::move(selector), {} });
    // An index and not a pointer, because a later push_back may move the styles in memory.
    return styles.size() - 1;
}

// A declaration's value from the reader's position up to ";" (passed), a line end or "}" (left for
// the caller), trailing blanks kept; nullopt when the text ends first.
std::optional<std::string> readValue(Reader& in)
{
    if (in.atEnd())
        return std::nullopt;
    size_t valueStart = in.at;
    // Quotes and comments have no meaning inside a value: a ";" within either ends it.
    while (!in.atEnd() && in.peek() != ';' && in.peek() != '\n' && in.peek() != '\r' && in.peek() != '}')
        ++in.at;
    if (in.atEnd())
        return std::nullopt;
    std::string value(in.text.substr(valueStart, in.at - valueStart));
    // Only ";" is consumed. A "}" has to stay so that the declaration loop sees the block end; a
    // line end is skipped there as a blank.
    if (in.peek() == ';')
        ++in.at;
    return value;
}

// The older model's declarations after "{" up to and including "}" (or the end of the text after a
// complete declaration), stored in every style of the group. False when refused.
bool readClassicDeclarations(
    Reader& in, std::vector<CssStyle>& styles, const std::vector<size_t>& group, int32_t version)
{
    auto skip = [&in] { in.at = skipCssSpace(in.text, in.at); };
    for (;;) {
        // parseClassicCssStyles refuses a text that ends right after "{" before calling, so an end
        // found here follows a complete declaration.
        if (in.atEnd())
            return true;
        if (in.peek() == '}') {
            ++in.at;
            return true;
        }
        if (version >= 8)
            skip();
        else
            in.skipBlanks();
        if (in.atEnd())
            return false;
        if (version >= 8 && in.peek() == '}') {
            ++in.at;
            return true;
        }
        size_t nameStart = in.at;
        while (!in.atEnd() && !isBlank(in.peek()) && in.peek() != ':')
            ++in.at;
        skip();
        if (in.atEnd() || in.peek() != ':')
            return false;
        // The reader has already skipped to the ":", so this slice takes in the blanks and
        // comments before it. readDeclarations cuts the name before skipping and gets "color" from
        // "color : red".
        std::string name = cssPropertyName(in.text.substr(nameStart, in.at - nameStart));
        ++in.at;
        skip();
        std::optional<std::string> value = readValue(in);
        if (!value)
            return false;
        for (size_t index : group)
            styles[index].set(name, *value);
        // Moves to the next token before the checks at the top of the loop. After "color:red" and
        // a line end, a "}" is thus found there for version 7 content too, and blanks at the end
        // of the text are accepted.
        skip();
    }
}

// The declarations after "{" up to and including "}" (or the end of the text), stored in every style
// of the group. False for a syntax error.
bool readDeclarations(Reader& in, std::vector<CssStyle>& styles, const std::vector<size_t>& group)
{
    bool first = true;
    for (;;) {
        size_t blankStart = in.at;
        in.skipBlanks();
        if (in.atEnd())
            return !(first && in.at > blankStart);
        first = false;
        if (in.peek() == '}') {
            ++in.at;
            return true;
        }
        size_t nameStart = in.at;
        while (!in.atEnd() && !isBlank(in.peek()) && in.peek() != ':')
            ++in.at;
        std::string name = cssPropertyName(in.text.substr(nameStart, in.at - nameStart));
        in.skipBlanks();
        if (in.atEnd() || in.peek() != ':')
            return false;
        ++in.at;
        in.skipBlanks();
        std::optional<std::string> value = readValue(in);
        if (!value)
            return false;
        for (size_t index : group)
            styles[index].set(name, *value);
    }
}

} // namespace

void CssStyle::set(const std::string& name, std::string value)
{
    for (auto& property : properties) {
        if (property.first == name) {
            property.second = std::move(value);
            return;
        }
    }
    properties.emplace_back(name, std::move(value));
}

std::string cssPropertyName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        // The character after the "-" is consumed with it, so in "a--b" the second "-" is the one
        // to upper-case, stays as it is, and the result is "a-b".
        if (name[i] == '-' && i + 1 < name.size()) {
            out += upperAscii(name[++i]);
            continue;
        }
        out += name[i];
    }
    return out;
}

std::optional<std::vector<CssStyle>> parseCssStyles(std::string_view text)
{
    std::vector<CssStyle> styles;
    Reader in { text };
    for (;;) {
        // A selector group up to "{".
        std::vector<size_t> group;
        for (;;) {
            in.skipBlanks();
            if (in.atEnd())
                return styles;
            size_t start = in.at;
            while (!in.atEnd() && !isBlank(in.peek()) && in.peek() != ',' && in.peek() != '{')
                ++in.at;
            if (in.atEnd())
                return std::nullopt;
            // Tested before adding, so the sixteenth selector passes and the seventeenth is
            // refused. Repeats of one selector within the group count too.
            if (group.size() == kMaxSelectorsPerGroup)
                return std::nullopt;
            std::string selector(text.substr(start, in.at - start));
            std::transform(selector.begin(), selector.end(), selector.begin(), lowerAscii);
            group.push_back(styleFor(styles, std::move(selector)));
            in.skipBlanks();
            if (in.atEnd())
                return std::nullopt;
            char next = in.peek();
            ++in.at;
            if (next == '{')
                break;
            // A selector is a single word: in "p span {" the reader stands on the "s" after the
            // blank, and the text is refused.
            if (next != ',')
                return std::nullopt;
        }
        if (!readDeclarations(in, styles, group))
            return std::nullopt;
    }
}

size_t skipCssSpace(std::string_view text, size_t at)
{
    for (;;) {
        while (at < text.size() && isBlank(text[at]))
            ++at;
        if (at + 1 >= text.size() || text[at] != '/' || text[at + 1] != '*')
            return at;
        size_t close = text.find("*/", at + 2);
        at = close == std::string_view::npos ? text.size() : close + 2;
        if (at >= text.size() || !isBlank(text[at]))
            return at;
    }
}

std::optional<std::vector<CssStyle>> parseClassicCssStyles(std::string_view text, int32_t contentVersion)
{
    std::vector<CssStyle> styles;
    Reader in { text };
    for (;;) {
        std::vector<size_t> group;
        for (;;) {
            in.at = skipCssSpace(text, in.at);
            if (in.atEnd())
                return styles;
            size_t start = in.at;
            while (!in.atEnd() && !isBlank(in.peek()) && in.peek() != ',' && in.peek() != '{')
                ++in.at;
            if (in.atEnd() || group.size() == kMaxSelectorsPerGroup)
                return std::nullopt;
            // Unlike parseCssStyles, nothing is lower-cased, so "P" and "p" become two styles.
            group.push_back(styleFor(styles, std::string(text.substr(start, in.at - start))));
            in.at = skipCssSpace(text, in.at);
            if (in.atEnd())
                return std::nullopt;
            char next = in.peek();
            ++in.at;
            if (next == '{')
                break;
            if (next != ',')
                return std::nullopt;
        }
        if (in.atEnd() || !readClassicDeclarations(in, styles, group, contentVersion))
            return std::nullopt;
    }
}

std::optional<uint32_t> parseCssHexColor(std::string_view text)
{
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    uint32_t value = 0;
    for (size_t at = 1; at < 7; ++at) {
        int digit = hexDigit(text[at]);
        if (digit < 0)
            return std::nullopt;
        // Earlier digits move up four bits: "#0A10FF" goes 0x0, 0x0A, 0x0A1 and so on to 0x0A10FF.
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return value;
}

std::optional<std::string> parseCssFontFamily(std::string_view text)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kGenericNames {
        { { "sans-serif", "_sans" }, { "serif", "_serif" }, { "mono", "_typewriter" } }
    };
    std::string out;
    auto add = [&](std::string_view name) {
        if (name.empty())
            return;
        // Quoted names are mapped as well. The whole name must match, so an unquoted "serif " with
        // a blank before its comma stays as written.
        for (const auto& [generic, runtimeName] : kGenericNames) {
            if (equalsIgnoringCase(name, generic)) {
                name = runtimeName;
                break;
            }
        }
        if (!out.empty())
            out += ',';
        out += name;
    };
    Reader in { text };
    while (!in.atEnd()) {
        in.skipBlanks();
        if (in.atEnd())
            break;
        if (in.peek() == '"') {
            size_t start = ++in.at;
            size_t close = text.find('"', start);
            std::string_view name = text.substr(start, close == std::string_view::npos ? close : close - start);
            if (close == std::string_view::npos) {
                add(name);
                break;
            }
            in.at = close + 1;
            in.skipBlanks();
            // Text between the closing quote and the comma ends the reading and drops this name,
            // while earlier ones stay: Arial, "B" x, C gives "Arial".
            if (!in.atEnd() && in.peek() != ',')
                break;
            add(name);
        } else {
            size_t comma = text.find(',', in.at);
            add(text.substr(in.at, comma == std::string_view::npos ? comma : comma - in.at));
            if (comma == std::string_view::npos)
                break;
            in.at = comma;
        }
        // Both branches leave the reader on a comma or at the end, so this passes the comma only.
        // Arial, "My Font", serif gives "Arial,My Font,_serif".
        if (!in.atEnd())
            ++in.at;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

uint32_t parseCssColor(std::string_view text)
{
    if (text.empty() || text[0] != '#')
        return 0;
    uint32_t value = 0;
    size_t at = 1;
    // Stops after six digits, so the seventh in "#1234567" meets the blank check below and the
    // result is 0. Callers cannot tell a refused text from black, which is 0 too.
    for (int digits = 0; digits < 6 && at < text.size() && hexDigit(text[at]) >= 0; ++digits, ++at)
        value = (value << 4) | static_cast<uint32_t>(hexDigit(text[at]));
    for (; at < text.size(); ++at) {
        if (!isBlank(text[at]))
            return 0;
    }
    return value;
}

} // namespace tapestry
