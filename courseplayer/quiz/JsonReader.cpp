// The JSON reader of the course's reporting: a tokenizer over the text's UTF-16 units, the one
// shared token record, and a recursive-descent decoder, strict (JSON and comments) or lenient
// (trailing commas, a lone leading comma, NaN, hexadecimal integers, U+00A0 as white space, raw
// control characters in strings). Every error is a JSONParseError with the reader's own message,
// the position one past the current character and the whole text. The decoder and the script's
// tokenizer share one scanner; the decoder runs it directly and leaves the tokenizer object where
// it stopped.

#include "courseplayer/quiz/JsonText.h"
#include "courseplayer/quiz/QuizSupport.h"
#include "generated/builtin/BuiltinLibrary/Ids/RegExp.h"
#include "generated/courseplayer/quiz/Ids/JSON.h"
#include "generated/courseplayer/quiz/Ids/JSONDecoder.h"
#include "generated/courseplayer/quiz/Ids/JSONEncoder.h"
#include "generated/courseplayer/quiz/Ids/JSONParseError.h"
#include "generated/courseplayer/quiz/Ids/JSONToken.h"
#include "generated/courseplayer/quiz/Ids/JSONTokenType.h"
#include "generated/courseplayer/quiz/Ids/JSONTokenizer.h"
#include "generated/courseplayer/quiz/JSON.h"
#include "generated/courseplayer/quiz/JSONDecoder.h"
#include "generated/courseplayer/quiz/JSONParseError.h"
#include "generated/courseplayer/quiz/JSONToken.h"
#include "generated/courseplayer/quiz/JSONTokenType.h"
#include "generated/courseplayer/quiz/JSONTokenizer.h"
#include "generated/courseplayer/quiz/Scripts.h"
#include "generated/courseplayer/quiz/Slots/JSONDecoder.h"
#include "generated/courseplayer/quiz/Slots/JSONParseError.h"
#include "generated/courseplayer/quiz/Slots/JSONToken.h"
#include "generated/courseplayer/quiz/Slots/JSONTokenType.h"
#include "generated/courseplayer/quiz/Slots/JSONTokenizer.h"
#include "runtime/vm/builtins/ErrorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Slots/Error.h"
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::kit::constructClass;
using tapestry::kit::courseClass;
namespace N = ClassNumber;

namespace {

// Token types, as JSONTokenType numbers them.
enum TokenType : int32_t {
    // The default of a fresh Token; the scanner does not produce it. These numbers are also handed
    // to scripts by JSONTokenType_classInit, so changing one changes what script code sees. The
    // value 5 is unused.
    kUnknown = -1,
    kComma = 0,
    kLeftBrace = 1,
    kRightBrace = 2,
    kLeftBracket = 3,
    kRightBracket = 4,
    kColon = 6,
    kTrue = 7,
    kFalse = 8,
    kNull = 9,
    kString = 10,
    kNumber = 11,
    // Separate from kNumber, so that the decoder can refuse the word in strict mode while the
    // scanner reads it in both modes.
    kNaN = 12,
};

// Values nested deeper than this are refused: the text comes from outside.
constexpr int32_t kMaxNesting = 512;
// The current character past the end of the text (the empty string).
constexpr int32_t kEnd = -1;

// Travels as a C++ exception from the scanner or decoder to the script entry point that started
// them. Each of those catches it and throws the script error in its place, so it must not leave
// such a method uncaught.
struct ParseFailure {
    std::u16string message;
    int32_t location;
};

struct Token {
    // When the text ends, the scanner leaves the old type standing, so the type alone does not
    // tell whether there is a token. The number means something only for kNumber and kNaN and is
    // not reset for other tokens.
    int32_t type = kUnknown;
    std::u16string text; // a string's unescaped text, or a punctuation character
    double number = 0;
};

bool isDigit(int32_t c) { return c >= u'0' && c <= u'9'; }
bool isHexDigit(int32_t c) { return isDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }
// The end marker becomes the empty string, so messages at the end of the text show nothing where
// the character would be. Being negative, the marker cannot collide with a real unit, not even
// U+0000.
std::u16string charText(int32_t c) { return c == kEnd ? std::u16string() : std::u16string(1, char16_t(c)); }

// Walks the text one unit at a time with one current character. The location is the index of the
// next unit to load: in "[1]", with '[' current, it is 1. The scanner holds only a view, so the
// caller's string must outlive it. Location and character together are its whole state, which lets
// a caller store them and continue later with a new scanner.
class Scanner {
public:
    Scanner(MethodEnv* env, std::u16string_view text, bool strict, int32_t loc, int32_t ch)
        : m_env(env)
        , m_text(text)
        , m_strict(strict)
        , m_loc(loc)
        , m_ch(ch)
    {
    }

    int32_t loc() const { return m_loc; }
    int32_t ch() const { return m_ch; }

    void nextChar()
    {
        // Past the end the character stays kEnd while the location goes on counting, so repeated
        // calls there are harmless. The test for a negative location matters because the starting
        // value is handed in from outside.
        m_ch = m_loc >= 0 && size_t(m_loc) < m_text.size() ? int32_t(m_text[size_t(m_loc)]) : kEnd;
        ++m_loc;
    }

    [[noreturn]] void fail(std::u16string message) const { throw ParseFailure { std::move(message), m_loc }; }

    // The next token into `token`; false at the end of the text.
    bool next(Token& token)
    {
        // Blanks and comments go first, so the switch sees the first unit of a token or the end.
        // Every branch that returns true leaves the current character just after its token.
        skipIgnored();
        token.text.clear();
        switch (m_ch) {
        case u'{':
        case u'}':
        case u'[':
        case u']':
        case u',':
        case u':':
            token.type = m_ch == u'{' ? kLeftBrace
                : m_ch == u'}'        ? kRightBrace
                : m_ch == u'['        ? kLeftBracket
                : m_ch == u']'        ? kRightBracket
                : m_ch == u','        ? kComma
                                      : kColon;
            token.text = charText(m_ch);
            nextChar();
            return true;
        case u't':
            keyword(token, u"true", kTrue);
            return true;
        case u'f':
            keyword(token, u"false", kFalse);
            return true;
        case u'n':
            keyword(token, u"null", kNull);
            return true;
        case u'N':
            keyword(token, u"NaN", kNaN);
            token.number = std::numeric_limits<double>::quiet_NaN();
            return true;
        case u'"':
            readString(token);
            return true;
        case kEnd:
            // Only the text has been cleared at this point; the type is still that of the previous
            // token. Callers have to go by the return value.
            return false;
        default:
            if (isDigit(m_ch) || m_ch == u'-') {
                readNumber(token);
                return true;
            }
            fail(u"Unexpected " + charText(m_ch) + u" encountered");
        }
    }

    std::u16string unescape(std::u16string_view body) const
    {
        // The check runs over the raw text before any escape is resolved. A written \n passes,
        // being a backslash and a letter, while a real line break inside the quotes is refused.
        if (m_strict) {
            for (char16_t c : body) {
                if (c < 0x20)
                    fail(u"String contains unescaped control character (0x00-0x1F)");
            }
        }
        std::u16string out;
        out.reserve(body.size());
        for (size_t i = 0; i < body.size(); ++i) {
            const char16_t c = body[i];
            // A backslash as the very last unit has nothing to escape and is kept. The body of a
            // scanned string cannot end that way, but the text given to unescapeString can.
            if (c != u'\\' || i + 1 >= body.size()) {
                out.push_back(c);
                continue;
            }
            const char16_t escaped = body[++i];
            switch (escaped) {
            case u'"':
            case u'\\':
            case u'/':
                out.push_back(escaped);
                break;
            case u'b':
                out.push_back(u'\b');
                break;
            case u'f':
                out.push_back(u'\f');
                break;
            case u'n':
                out.push_back(u'\n');
                break;
            case u'r':
                out.push_back(u'\r');
                break;
            case u't':
                out.push_back(u'\t');
                break;
            case u'u': {
                if (i + 4 >= body.size())
                    fail(u"Unexpected end of input.  Expecting 4 hex digits after \\u.");
                uint32_t code = 0;
                for (size_t k = 1; k <= 4; ++k) {
                    const char16_t h = body[i + k];
                    if (!isHexDigit(h))
                        fail(u"Excepted a hex digit, but found: " + charText(h));
                    // Setting bit 0x20 folds upper case to lower: F becomes f, and f minus a plus
                    // 10 is 15. The digits 0041 add up to 65, the letter A.
                    code = code * 16 + uint32_t(h <= u'9' ? h - u'0' : (h | 0x20) - u'a' + 10);
                }
                // One escape gives one UTF-16 unit. A character beyond U+FFFF is written as two
                // escapes, whose surrogates end up side by side and form the pair without further
                // work.
                out.push_back(char16_t(code));
                i += 4;
                break;
            }
            default:
                // An unknown escape is no error in either mode: the backslash and the character
                // both stay, so \q reads as \q.
                out.push_back(u'\\');
                out.push_back(escaped);
                break;
            }
        }
        return out;
    }

    // The token's value as error messages write it.
    std::u16string valueText(const Token& token) const
    {
        switch (token.type) {
        case kTrue:
            return u"true";
        case kFalse:
            return u"false";
        case kNull:
            return u"null";
        case kNaN:
            return u"NaN";
        case kNumber:
            return tapestry::kit::numberText(m_env, token.number);
        // Strings and punctuation show their text, which next() has filled in. A string appears
        // unescaped and without its quotes.
        default:
            return token.text;
        }
    }

    bool strict() const { return m_strict; }

private:
    bool isWhiteSpace(int32_t c) const
    {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || (!m_strict && c == 0xA0);
    }

    void skipIgnored()
    {
        for (;;) {
            // Blanks and comments can alternate, so the loop repeats until a round moves nothing.
            // Every step raises the location, which makes an unchanged one proof that a token or
            // the end has been reached.
            const int32_t before = m_loc;
            while (isWhiteSpace(m_ch))
                nextChar();
            skipComments();
            if (m_loc == before)
                return;
        }
    }

    void skipComments()
    {
        // Comments are accepted in strict mode as well. No token starts with a slash, so one that
        // does not open a comment is an error.
        if (m_ch != u'/')
            return;
        nextChar();
        if (m_ch == u'/') {
            // The first step leaves the second slash. The loop also stops at the end of the text,
            // so a line comment needs no closing line break.
            do
                nextChar();
            while (m_ch != u'\n' && m_ch != kEnd);
            nextChar();
        } else if (m_ch == u'*') {
            nextChar();
            for (;;) {
                if (m_ch == kEnd)
                    fail(u"Multi-line comment not closed");
                if (m_ch == u'*') {
                    nextChar();
                    if (m_ch == u'/') {
                        nextChar();
                        return;
                    }
                    continue;
                }
                nextChar();
            }
        } else {
            fail(u"Unexpected " + charText(m_ch) + u" encountered (expecting '/' or '*' )");
        }
    }

    void keyword(Token& token, std::u16string_view word, int32_t type)
    {
        // Reads as many units as the word has, then compares, so the message can quote what was
        // there. Units past the end add nothing: "tru" is reported as tru. What follows the word
        // is not checked here; in "truex" the x fails when the next token is read.
        std::u16string read = charText(m_ch);
        for (size_t i = 1; i < word.size(); ++i) {
            nextChar();
            read += charText(m_ch);
        }
        if (read != word)
            fail(u"Expecting '" + std::u16string(word) + u"' but found " + read);
        token.type = type;
        nextChar();
    }

    void readString(Token& token)
    {
        // The opening quote is current, so the location already points at the first unit of the
        // body and stays there until the end is found.
        size_t end = size_t(m_loc);
        for (;; ++end) {
            end = m_text.find(u'"', end);
            if (end == std::u16string_view::npos)
                fail(u"Unterminated string literal");
            size_t backslashes = 0;
            // A quote closes the string only after an even number of backslashes, since each pair
            // stands for one backslash. In a\"b the quote has one before it and the search goes
            // on; in a\\" it has two and the string ends. The count stops at the start of the
            // body.
            while (end - backslashes > size_t(m_loc) && m_text[end - backslashes - 1] == u'\\')
                ++backslashes;
            if (backslashes % 2 == 0)
                break;
        }
        token.type = kString;
        // Unescaping comes before the location moves, so an error inside the string is reported at
        // its beginning, not at the faulty escape.
        token.text = unescape(m_text.substr(size_t(m_loc), end - size_t(m_loc)));
        // Jumps to just behind the closing quote; nextChar then loads the unit found there and
        // restores the rule that the location is one ahead.
        m_loc = int32_t(end + 1);
        nextChar();
    }

    void take(std::string& text)
    {
        // The narrowing loses nothing, because the callers pass only ASCII: digits, hex digits,
        // signs, the point and the x.
        text.push_back(char(m_ch));
        nextChar();
    }

    void takeDigits(std::string& text)
    {
        while (isDigit(m_ch))
            take(text);
    }

    void readNumber(Token& token)
    {
        std::string text;
        bool hex = false;
        if (m_ch == u'-')
            take(text);
        if (!isDigit(m_ch))
            fail(u"Expecting a digit");
        if (m_ch == u'0') {
            take(text);
            // 0 may be followed by a point, an exponent or, in lenient mode, an x, but not by a
            // digit: 07 is refused instead of being read as 7 or as octal.
            if (isDigit(m_ch))
                fail(u"A digit cannot immediately follow 0");
            // Only a lower-case x is recognised. In strict mode the number ends at the 0, and the
            // x fails as an unexpected character when the next token is read.
            if (!m_strict && m_ch == u'x') {
                hex = true;
                take(text);
                if (!isHexDigit(m_ch))
                    fail(u"Number in hex format require at least one hex digit after \"0x\"");
                while (isHexDigit(m_ch))
                    take(text);
            }
        } else {
            takeDigits(text);
        }
        if (m_ch == u'.') {
            take(text);
            if (!isDigit(m_ch))
                fail(u"Expecting a digit");
            takeDigits(text);
        }
        if (m_ch == u'e' || m_ch == u'E') {
            text.push_back('e');
            nextChar();
            if (m_ch == u'+' || m_ch == u'-')
                take(text);
            if (!isDigit(m_ch))
                fail(u"Scientific notation number needs exponent value");
            takeDigits(text);
        }
        double value = 0;
        const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must have been used. For 0x10, from_chars would stop at the x with the
        // value 0, which is why the flag sends it to the language's conversion, giving 16.
        if (hex || error != std::errc() || rest != text.data() + text.size()) {
            // Hexadecimal, and decimals beyond the double range, through the language's own
            // conversion (a negative hexadecimal text is NaN there).
            value = toNumber(textAtom(m_env, std::u16string(text.begin(), text.end())));
        }
        // Catches whatever the second conversion could not express as a finite number: 1e400
        // becomes Infinity and is refused, and so is a negative hexadecimal number, which becomes
        // NaN.
        if (!std::isfinite(value))
            fail(u"Number " + tapestry::kit::numberText(m_env, value) + u" is not valid!");
        token.type = kNumber;
        token.number = value;
    }

    MethodEnv* m_env;
    std::u16string_view m_text;
    bool m_strict;
    int32_t m_loc;
    int32_t m_ch;
};

// The token's script value.
Atom tokenValue(MethodEnv* env, const Token& token)
{
    switch (token.type) {
    case kTrue:
        return trueAtom;
    case kFalse:
        return falseAtom;
    case kNull:
        return nullObjectAtom;
    case kNaN:
    case kNumber:
        return num(env, token.number);
    case kUnknown:
        return nullObjectAtom;
    // Strings give their unescaped text and punctuation its single character, so a script reading
    // tokens finds the character in the token's value.
    default:
        return textAtom(env, token.text);
    }
}

// A recursive-descent parser that holds one token. Each parse method starts with the first token
// of its value current and returns with the last one current, not the one after it. The caller
// fetches what follows; keep to this, or separators are skipped or read twice.
class Decoder {
public:
    Decoder(MethodEnv* env, Scanner& scanner)
        : m_env(env)
        , m_scanner(scanner)
    {
    }

    Atom decode()
    {
        nextToken();
        Atom value = parseValue(0);
        // Lenient mode does not look behind the value: "1 2" gives 1 and leaves the rest unread.
        // Strict mode fetches one more token and accepts only the end, so after success there is
        // no current token.
        if (m_scanner.strict()) {
            nextToken();
            if (m_has)
                m_scanner.fail(u"Unexpected characters left in input stream");
        }
        return value;
    }

    bool hasToken() const { return m_has; }
    const Token& token() const { return m_token; }

private:
    void nextToken() { m_has = m_scanner.next(m_token); }
    void checkValidToken() const
    {
        if (!m_has)
            m_scanner.fail(u"Unexpected end of input");
    }
    void nextValidToken()
    {
        nextToken();
        checkValidToken();
    }
    // Needs m_has as well, because after the end of the text m_token still carries the type of the
    // token before it.
    bool is(int32_t type) const { return m_has && m_token.type == type; }
    std::u16string found() const { return m_scanner.valueText(m_token); }

    Atom parseValue(int32_t depth)
    {
        checkValidToken();
        switch (m_token.type) {
        case kLeftBrace:
            // Depth counts open containers. The outermost is 1 and scalars add nothing, so 512
            // nested brackets are accepted and the 513th is refused.
            return parseObject(depth + 1);
        case kLeftBracket:
            return parseArray(depth + 1);
        case kString:
        case kNumber:
        case kTrue:
        case kFalse:
        case kNull:
            return tokenValue(m_env, m_token);
        case kNaN:
            if (!m_scanner.strict())
                return num(m_env, std::numeric_limits<double>::quiet_NaN());
            // In strict mode NaN takes the error path of the punctuation tokens and is reported as
            // "Unexpected NaN".
            [[fallthrough]];
        default:
            m_scanner.fail(u"Unexpected " + found());
        }
    }

    void checkDepth(int32_t depth) const
    {
        // Each level uses native stack through parseValue, so without the limit a long run of
        // opening brackets could exhaust it. The test comes before the container is created.
        if (depth > kMaxNesting)
            m_scanner.fail(u"Nesting too deep");
    }

    Atom parseArray(int32_t depth)
    {
        checkDepth(depth);
        Atom array = newArray(m_env);
        nextValidToken();
        if (is(kRightBracket))
            return array;
        // Lenient mode takes "[,]" as an empty array, but only in that form: "[,1]" fails here. In
        // strict mode the comma reaches parseValue and is refused there.
        if (!m_scanner.strict() && is(kComma)) {
            nextValidToken();
            if (is(kRightBracket))
                return array;
            m_scanner.fail(u"Leading commas are not supported.  Expecting ']' but found " + found());
        }
        for (;;) {
            push(m_env, array, parseValue(depth));
            nextValidToken();
            if (is(kRightBracket))
                return array;
            if (!is(kComma))
                m_scanner.fail(u"Expecting ] or , but found " + found());
            nextToken();
            // The trailing comma is decided here. Lenient mode sees the closing bracket of "[1,]"
            // and returns one element; strict mode goes round the loop and parseValue refuses the
            // bracket. At the end of the text both report an unexpected end.
            if (!m_scanner.strict()) {
                checkValidToken();
                if (is(kRightBracket))
                    return array;
            }
        }
    }

    Atom parseObject(int32_t depth)
    {
        checkDepth(depth);
        Atom object = newPlainObject(m_env);
        nextValidToken();
        if (is(kRightBrace))
            return object;
        if (!m_scanner.strict() && is(kComma)) {
            nextValidToken();
            if (is(kRightBrace))
                return object;
            m_scanner.fail(u"Leading commas are not supported.  Expecting '}' but found " + found());
        }
        for (;;) {
            if (!is(kString))
                m_scanner.fail(u"Expecting string but found " + found());
            // The key has to be taken now, since reading the colon overwrites the one token this
            // decoder holds.
            String* key = newText(m_env, m_token.text);
            nextValidToken();
            if (!is(kColon))
                m_scanner.fail(u"Expecting : but found " + found());
            nextToken();
            // The value may be a whole nested object; on return its last token is current, so the
            // next one must be a comma or the closing brace. A key that occurs twice is set twice,
            // in text order.
            setDynamicProperty(m_env, object, key, parseValue(depth));
            nextValidToken();
            if (is(kRightBrace))
                return object;
            if (!is(kComma))
                m_scanner.fail(u"Expecting } or , but found " + found());
            nextToken();
            // As with arrays, lenient mode lets a closing brace follow a comma. In strict mode the
            // brace meets the test for a string key at the top of the loop and fails.
            if (!m_scanner.strict()) {
                checkValidToken();
                if (is(kRightBrace))
                    return object;
            }
        }
    }

    MethodEnv* m_env;
    Scanner& m_scanner;
    Token m_token;
    bool m_has = false;
};

[[noreturn]] void throwParseError(MethodEnv* env, const ParseFailure& failure, String* text)
{
    // Turns the reader's failure into the error object scripts can catch, with the message, the
    // position and the whole text as its constructor arguments.
    Atom error = construct(
        env, Type::JSONParseError, textAtom(env, failure.message), mvmplus::integerAtom(failure.location), A(text));
    env->core()->throwAtom(error);
}

int32_t charCode(String* ch)
{
    // The reverse of charString: null and the empty string both mean the end of the text. The pair
    // lets the current character survive in a script string slot between two scanners.
    const std::u16string units = ch ? tapestry::kit::units(ch) : std::u16string();
    return units.empty() ? kEnd : int32_t(units[0]);
}

String* charString(MethodEnv* env, int32_t ch) { return newText(env, charText(ch)); }

// The shared token, filled.
BaseObject* sharedToken(MethodEnv* env, int32_t type, Atom value)
{
    // The returned object is the same one each time, refilled. Whoever needs an earlier token's
    // type or value has to copy it before the next token is made.
    return atomObject(callStatic(env, Member::JSONToken_static_create, mvmplus::integerAtom(type), value));
}

} // namespace

Atom decodeJsonText(MethodEnv* env, String* text, bool strict)
{
    // Constructing the decoder does all the parsing, so a parse error is thrown from this line;
    // getValue then only hands out the stored result.
    Atom decoder = construct(env, Type::JSONDecoder, A(text), A(strict));
    return call(env, Member::JSONDecoder_getValue, decoder);
}

void script_JsonSerialization_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { N::JSONTokenType, N::JSONToken, N::JSONParseError, N::JSONTokenizer, N::JSONDecoder, N::JSONEncoder,
            N::JSON });
}

// ---- JSONTokenType, JSONToken ----

void JSONTokenType_constructor(BaseObject* self, MethodEnv* env) { constructBase(env, self, {}); }
void JSONTokenType_classInit(ClassClosure* self, MethodEnv*)
{
    using S = JSONTokenTypeClassSlots;
    // Pairs each script constant with the enumerator the scanner uses, so both sides share one
    // numbering. A new token type needs an entry here to be visible to scripts.
    const std::pair<int32_t S::*, int32_t> codes[] = { { &S::UNKNOWN, kUnknown }, { &S::COMMA, kComma },
        { &S::LEFT_BRACE, kLeftBrace }, { &S::RIGHT_BRACE, kRightBrace }, { &S::LEFT_BRACKET, kLeftBracket },
        { &S::RIGHT_BRACKET, kRightBracket }, { &S::COLON, kColon }, { &S::TRUE, kTrue }, { &S::FALSE, kFalse },
        { &S::NULL_, kNull }, { &S::STRING, kString }, { &S::NUMBER, kNumber }, { &S::NAN_, kNaN } };
    S* statics = classSlots<S>(self);
    for (const auto& [slot, code] : codes)
        statics->*slot = code;
}

void JSONToken_constructor(BaseObject* self, int32_t type, Atom value, MethodEnv* env)
{
    constructBase(env, self, {});
    auto* f = instanceSlots<JSONTokenInstanceSlots>(self, env);
    f->type = type;
    storeAtom(self, &f->value, value);
}

void JSONToken_classInit(ClassClosure* self, MethodEnv* env)
{
    // Creates the single shared record once, when the class is set up. JSONToken_static_create
    // refills this object and makes no new one, so it relies on this having run.
    storeCoerced(self, &classSlots<JSONTokenClassSlots>(self)->token, constructClass(env, self, {}));
}

BaseObject* JSONToken_static_create(ClassClosure* self, int32_t type, Atom value, MethodEnv* env)
{
    BaseObject* token = classSlots<JSONTokenClassSlots>(self)->token;
    // A class method: the record's slots are found from its own class.
    MethodFrame frame(env->core(), env);
    auto* f = baseSlots<JSONTokenInstanceSlots>(&frame, token, N::JSONToken);
    f->type = type;
    storeAtom(token, &f->value, value);
    // Hands out the shared object itself, not a copy, so the fields of a token returned earlier
    // have just changed as well.
    return token;
}

// ---- JSONParseError ----

void JSONParseError_constructor(ErrorObject* self, String* message, int32_t location, String* text, MethodEnv* env)
{
    constructBase(env, self, { A(message), mvmplus::integerAtom(0) });
    // The name is set after the base constructor has run, so that constructor cannot replace it.
    store(self, &slots<builtin::ErrorInstanceSlots>(env, self)->name, textAtom(env, "JSONParseError"));
    auto* f = instanceSlots<JSONParseErrorInstanceSlots>(self, env);
    f->_location = location;
    storeString(self, &f->_text, text);
}

void JSONParseError_classInit(ClassClosure*, MethodEnv*) { }

int32_t JSONParseError_location_get(ErrorObject* self, MethodEnv* env)
{
    return instanceSlots<JSONParseErrorInstanceSlots>(self, env)->_location;
}

String* JSONParseError_text_get(ErrorObject* self, MethodEnv* env)
{
    return instanceSlots<JSONParseErrorInstanceSlots>(self, env)->_text;
}

// ---- JSONTokenizer ----

void JSONTokenizer_constructor(BaseObject* self, String* s, bool strict, MethodEnv* env)
{
    constructBase(env, self, {});
    auto* f = instanceSlots<JSONTokenizerInstanceSlots>(self, env);
    f->strict = strict;
    storeString(self, &f->jsonString, s);
    Atom pattern = construct(env, builtin::Type::RegExp, textAtom(env, u"[\\x00-\\x1F]"));
    f = instanceSlots<JSONTokenizerInstanceSlots>(self, env);
    storeObject(self, &f->controlCharsRegExp, atomObject(pattern));
    // A null text is read as empty. The local copy must stay alive as long as the scanner below,
    // which only views it.
    const std::u16string text = s ? units(s) : std::u16string();
    Scanner scanner(env, text, strict, 0, kEnd);
    // Loads the first unit. For "[1]" the slots start with location 1 and character "["; for an
    // empty text with location 1 and an empty character.
    scanner.nextChar();
    f->loc = scanner.loc();
    storeString(self, &f->ch, charString(env, scanner.ch()));
}

void JSONTokenizer_classInit(ClassClosure*, MethodEnv*) { }

BaseObject* JSONTokenizer_getNextToken(BaseObject* self, MethodEnv* env)
{
    auto* f = instanceSlots<JSONTokenizerInstanceSlots>(self, env);
    const std::u16string text = f->jsonString ? units(f->jsonString) : std::u16string();
    // Resumes where the last call stopped: the two slots hold all the state a scanner needs. They
    // are written back after the token, so changing one without the other would break the next
    // call.
    Scanner scanner(env, text, f->strict, f->loc, charCode(f->ch));
    Token token;
    bool has = false;
    try {
        has = scanner.next(token);
    } catch (const ParseFailure& failure) {
        // Only the location is written back after a failure; the character slot keeps its value
        // from before the call. throwParseError does not return, so the lines below run only on
        // success.
        f->loc = failure.location;
        throwParseError(env, failure, f->jsonString);
    }
    f->loc = scanner.loc();
    storeString(self, &f->ch, charString(env, scanner.ch()));
    // Null marks the end of the text. Otherwise the shared record comes back, and the next call
    // overwrites it.
    return has ? sharedToken(env, token.type, tokenValue(env, token)) : nullptr;
}

String* JSONTokenizer_unescapeString(BaseObject* self, String* input, MethodEnv* env)
{
    auto* f = instanceSlots<JSONTokenizerInstanceSlots>(self, env);
    // The scanner gets an empty text because unescape works on its argument alone. The location is
    // passed so that an error carries the tokenizer's current position.
    Scanner scanner(env, {}, f->strict, f->loc, charCode(f->ch));
    try {
        return newText(env, scanner.unescape(input ? units(input) : std::u16string()));
    } catch (const ParseFailure& failure) {
        throwParseError(env, failure, f->jsonString);
    }
}

void JSONTokenizer_parseError(BaseObject* self, String* message, MethodEnv* env)
{
    auto* f = instanceSlots<JSONTokenizerInstanceSlots>(self, env);
    // Always throws, with the tokenizer's position and text; a null message is reported as an
    // empty one.
    throwParseError(env, { message ? units(message) : std::u16string(), f->loc }, f->jsonString);
}

// ---- JSONDecoder ----

void JSONDecoder_constructor(BaseObject* self, String* s, bool strict, MethodEnv* env)
{
    constructBase(env, self, {});
    auto* f = instanceSlots<JSONDecoderInstanceSlots>(self, env);
    f->strict = strict;
    storeAtom(self, &f->value, mvmplus::undefinedAtom);
    // The tokenizer object is made first because its constructor sets the starting location and
    // character, which the scanner below takes over.
    Atom made = construct(env, Type::JSONTokenizer, A(s), A(strict));
    BaseObject* tokenizer = atomObject(made);
    storeObject(self, &instanceSlots<JSONDecoderInstanceSlots>(self, env)->tokenizer, tokenizer);

    // The tokenizer's own slots, through its class's method environment.
    MethodFrame frame(env->core(), env);
    auto* t = baseSlots<JSONTokenizerInstanceSlots>(&frame, tokenizer, N::JSONTokenizer);
    const std::u16string text = s ? units(s) : std::u16string();
    // The entire text is decoded here, inside the constructor, with one scanner kept for the whole
    // run. Calling getNextToken instead would copy the text for each token.
    Scanner scanner(env, text, strict, t->loc, charCode(t->ch));
    Decoder decoder(env, scanner);
    Atom value;
    try {
        value = decoder.decode();
    } catch (const ParseFailure& failure) {
        // Leaves the tokenizer at the place of the error before throwing. The constructor does not
        // finish then, so no value is stored.
        t->loc = failure.location;
        throwParseError(env, failure, s);
    }
    // Brings the tokenizer to where decoding stopped. After a lenient "[1] x" the location is 4
    // and the character is the space behind the bracket.
    t->loc = scanner.loc();
    storeString(tokenizer, &t->ch, charString(env, scanner.ch()));
    f = instanceSlots<JSONDecoderInstanceSlots>(self, env);
    storeAtom(self, &f->value, value);
    // After a strict decode there is no token left, so the slot becomes null. After a lenient one
    // it holds the last token of the value, for instance the closing bracket of an array.
    BaseObject* last
        = decoder.hasToken() ? sharedToken(env, decoder.token().type, tokenValue(env, decoder.token())) : nullptr;
    storeObject(self, &instanceSlots<JSONDecoderInstanceSlots>(self, env)->token, last);
}

void JSONDecoder_classInit(ClassClosure*, MethodEnv*) { }

Atom JSONDecoder_getValue(BaseObject* self, MethodEnv* env)
{
    // Only reads what the constructor stored, so repeated calls return the same value without
    // parsing again.
    return instanceSlots<JSONDecoderInstanceSlots>(self, env)->value;
}

// ---- JSON ----

void JSON_constructor(BaseObject* self, MethodEnv* env) { constructBase(env, self, {}); }
void JSON_classInit(ClassClosure*, MethodEnv*) { }

Atom JSON_static_decode(ClassClosure*, String* s, bool strict, MethodEnv* env)
{
    return decodeJsonText(env, s, strict);
}

} // namespace mvmplus::courseplayer::compiled
