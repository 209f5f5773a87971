#include "tools/libgen/Lexer.h"

#include <cctype>
#include <cstdint>

namespace tapestry::libgen {

namespace {

// The cast is required: the character functions are undefined for negative char values, which the
// bytes of non-ASCII text are where char is signed.
bool isIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool isIdentifierPart(char c) { return isIdentifierStart(c) || std::isdigit(static_cast<unsigned char>(c)); }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)); }

// Three bytes are the longest form needed, because the escapes hold at most four hex digits.
// U+00E9 takes the second branch: 0xC0 | 3 gives 0xC3, and 0x80 | 0x29 gives 0xA9.
void appendUtf8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

class Lexer {
public:
    Lexer(const std::string& file, std::string_view source)
        : m_file(file)
        , m_source(source)
    {
    }

    std::vector<Token> run()
    {
        std::vector<Token> tokens;
        while (true) {
            skipSpaceAndComments(tokens);
            Token token;
            token.location = location();
            if (atEnd()) {
                // The token still has its default kind, End, and carries the position just past
                // the text, so errors about a missing rest can point there.
                tokens.push_back(std::move(token));
                return tokens;
            }
            char c = peek();
            if (isIdentifierStart(c)) {
                token.kind = TokenKind::Identifier;
                while (!atEnd() && isIdentifierPart(peek()))
                    token.text += advance();
            } else if (isDigit(c) || (c == '.' && isDigit(peek(1)))) {
                token.kind = TokenKind::Number;
                token.text = number();
            } else if (c == '"' || c == '\'') {
                token.kind = TokenKind::String;
                token.text = string();
            } else {
                token.kind = TokenKind::Punctuator;
                token.text = punctuator();
            }
            tokens.push_back(std::move(token));
        }
    }

private:
    bool atEnd() const { return m_position >= m_source.size(); }
    char peek(size_t ahead = 0) const
    {
        // Past the end this yields a NUL, which no reader accepts as its own character, so
        // lookahead needs no bounds check. advance() has none and must not be called at the end.
        return m_position + ahead < m_source.size() ? m_source[m_position + ahead] : '\0';
    }
    char advance()
    {
        char c = m_source[m_position++];
        // The newline itself belongs to the line it ends; the new line starts at the position
        // after it, which makes its first column 1.
        if (c == '\n') {
            ++m_line;
            m_lineStart = m_position;
        }
        return c;
    }
    SourceLocation location() const { return { m_file, m_line, static_cast<uint32_t>(m_position - m_lineStart + 1) }; }
    [[noreturn]] void fail(const SourceLocation& where, const std::string& message) const
    {
        throw DeclarationError(where, message);
    }

    void skipSpaceAndComments(std::vector<Token>& tokens)
    {
        while (!atEnd()) {
            char c = peek();
            if (std::isspace(static_cast<unsigned char>(c))) {
                advance();
            } else if (c == '/' && peek(1) == '/') {
                SourceLocation start = location();
                advance();
                advance();
                std::string text;
                while (!atEnd() && peek() != '\n')
                    text += advance();
                if (!text.empty() && text[0] == '@') {
                    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
                        text.pop_back();
                    tokens.push_back({ TokenKind::Pragma, text.substr(1), start });
                }
            } else if (c == '/' && peek(1) == '*') {
                SourceLocation start = location();
                advance();
                advance();
                while (!(peek() == '*' && peek(1) == '/')) {
                    if (atEnd())
                        fail(start, "unterminated comment");
                    advance();
                }
                advance();
                advance();
            } else {
                return;
            }
        }
    }

    std::string number()
    {
        SourceLocation start = location();
        std::string text;
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            text += advance();
            text += advance();
            while (std::isxdigit(static_cast<unsigned char>(peek())))
                text += advance();
            if (text.size() == 2)
                fail(start, "hexadecimal number without digits");
        } else {
            while (isDigit(peek()))
                text += advance();
            // A dot is taken only with a digit after it, so "1.5" and ".5" are one number, while
            // "1..." leaves its dots to the punctuator reader. A minus sign is a token of its own.
            if (peek() == '.' && isDigit(peek(1))) {
                text += advance();
                while (isDigit(peek()))
                    text += advance();
            }
            if (peek() == 'e' || peek() == 'E') {
                text += advance();
                if (peek() == '+' || peek() == '-')
                    text += advance();
                if (!isDigit(peek()))
                    fail(start, "number '" + text + "' has no exponent digits");
                while (isDigit(peek()))
                    text += advance();
            }
        }
        // A number may not run into a name: "12px" is refused here instead of being read as 12
        // followed by px.
        if (isIdentifierPart(peek()))
            fail(start, "malformed number '" + text + peek() + "'");
        return text;
    }

    std::string string()
    {
        SourceLocation start = location();
        char quote = advance();
        std::string text;
        while (true) {
            if (atEnd() || peek() == '\n')
                fail(start, "unterminated string");
            // Taken before the backslash is consumed, so an escape error points to the escape and
            // not to the start of the string.
            SourceLocation escape = location();
            char c = advance();
            if (c == quote)
                return text;
            if (c != '\\') {
                text += c;
                continue;
            }
            if (atEnd())
                fail(start, "unterminated string");
            char e = advance();
            switch (e) {
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            case '0':
                text += '\0';
                break;
            case '\\':
            case '"':
            case '\'':
                text += e;
                break;
            case 'u':
            case 'x': {
                int digits = e == 'u' ? 4 : 2;
                uint32_t value = 0;
                for (int i = 0; i < digits; ++i) {
                    char h = peek();
                    if (!std::isxdigit(static_cast<unsigned char>(h)))
                        fail(escape, std::string("escape \\") + e + " needs " + std::to_string(digits) + " hex digits");
                    advance();
                    // "\x41" gives 4 * 16 + 1 = 65, the letter A. The value is a code point, not a
                    // raw byte, hence the UTF-8 encoding that follows.
                    value = value * 16 + static_cast<uint32_t>(isDigit(h) ? h - '0' : (std::tolower(h) - 'a' + 10));
                }
                appendUtf8(text, value);
                break;
            }
            default:
                fail(escape, std::string("unknown escape \\") + e);
            }
        }
    }

    std::string punctuator()
    {
        SourceLocation start = location();
        // The longer forms are tried first; otherwise "..." and ".<" would be split at their first
        // dot.
        if (peek() == '.' && peek(1) == '.' && peek(2) == '.') {
            advance();
            advance();
            advance();
            return "...";
        }
        if (peek() == '.' && peek(1) == '<') {
            advance();
            advance();
            return ".<";
        }
        char c = peek();
        static constexpr std::string_view singles = "{}()[];,:=.*<>-";
        if (singles.find(c) == std::string_view::npos)
            fail(start, std::string("unexpected character '") + c + "'");
        advance();
        return std::string(1, c);
    }

    const std::string& m_file;
    std::string_view m_source;
    size_t m_position = 0;
    size_t m_lineStart = 0;
    uint32_t m_line = 1;
};

} // namespace

std::vector<Token> tokenize(const std::string& file, std::string_view source) { return Lexer(file, source).run(); }

} // namespace tapestry::libgen
