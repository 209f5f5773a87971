/*
 * Wraps the SQLite C library, with SQLCipher's key calls, as a Database that owns one engine
 * handle and a Statement that owns one prepared statement and refers back to its Database. The
 * UTF-16 prepare watches the compile through an authorizer, refuses some statements in restricted
 * mode, and then works out which parameters stand for whole column values. The number, text and
 * blob binds convert their value by that column's affinity; stepping then yields rows that the
 * column readers copy out. Methods return bare result codes, while the readable cause of a failure
 * stays in the Database, where lastDetail finds it until a later failure replaces it or the next
 * UTF-16 prepare clears it.
 */
#include "runtime/services/SqlEngine.h"

// The key and rekey calls are declared only with the codec on.
#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

namespace tapestry::sql {

namespace {

std::string lowerAscii(const std::string& text)
{
    std::string out = text;
    // Each char is widened through unsigned char, because std::tolower is undefined for the
    // negative values that bytes from 0x80 up have where char is signed.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    size_t n = std::strlen(prefix);
    // A text shorter than the prefix fails here, so the loop can index both strings up to n.
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

std::string utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // Joins a high and a low surrogate into one code point: 0xD83D 0xDE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. The extra increment steps over the low half, which would
        // otherwise be read again as a lone surrogate.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate without its partner has no UTF-8 form, so U+FFFD takes its place.
            c = 0xFFFD;
        }
        // One to four bytes by size of the code point; each continuation byte carries six bits
        // under the mark 0x80, so 0x1F600 becomes F0 9F 98 80.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // Stays U+FFFD when the byte can't start a sequence, such as a stray continuation byte.
        uint32_t c = 0xFFFD;
        size_t extra = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        }
        ++i;
        for (size_t k = 0; k < extra; ++k, ++i) {
            // A cut or broken sequence gives one U+FFFD and leaves i on the offending byte, which
            // is then decoded as a fresh start: the bytes C3 41 give U+FFFD and "A".
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        if (c >= 0x10000 && c < 0x110000) {
            // Splits a code point above 0xFFFF into a surrogate pair: 0x1F600 less 0x10000 is
            // 0xF600, whose top bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c > 0xFFFF ? 0xFFFD : c);
        }
    }
    return out;
}

// The 32-byte raw key of the cipher: the given bytes repeated until 32 bytes are made from the
// 16-byte key (so a key of 4 bytes is those 4 bytes eight times), written as the raw-key text x'..'.
std::string rawKeyText(const uint8_t* bytes, size_t length)
{
    static const char kHex[] = "0123456789abcdef";
    std::string text = "x'";
    uint8_t key[16];
    // The index wraps by length, so length must not be zero; key, rekey and attach each deal with
    // an empty key before they get here.
    for (size_t i = 0; i < 16; ++i)
        key[i] = bytes[i % length];
    // Two rounds of 16 bytes make 64 hex digits. SQLCipher takes a blob literal of that length as
    // the key itself instead of deriving one from a passphrase.
    for (int round = 0; round < 2; ++round) {
        for (uint8_t b : key) {
            text += kHex[b >> 4];
            text += kHex[b & 15];
        }
    }
    text += "'";
    return text;
}

// Whether the text is a number in the engine's decimal syntax (surrounding spaces allowed).
bool parseNumber(const std::string& text, double& value, bool& integral, int64_t& integer)
{
    size_t i = 0;
    size_t n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    while (n > i && std::isspace(static_cast<unsigned char>(text[n - 1])))
        --n;
    // The syntax is scanned by hand before strtod sees the text, because strtod alone would also
    // accept hex numbers, "inf", "nan" and trailing characters.
    std::string body = text.substr(i, n - i);
    size_t p = 0;
    if (p < body.size() && (body[p] == '+' || body[p] == '-'))
        ++p;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." or a lone sign
    // fails.
    size_t digits = 0;
    while (p < body.size() && std::isdigit(static_cast<unsigned char>(body[p]))) {
        ++p;
        ++digits;
    }
    bool fraction = false;
    if (p < body.size() && body[p] == '.') {
        fraction = true;
        ++p;
        while (p < body.size() && std::isdigit(static_cast<unsigned char>(body[p]))) {
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    bool exponent = false;
    if (p < body.size() && (body[p] == 'e' || body[p] == 'E')) {
        exponent = true;
        ++p;
        if (p < body.size() && (body[p] == '+' || body[p] == '-'))
            ++p;
        size_t expDigits = 0;
        while (p < body.size() && std::isdigit(static_cast<unsigned char>(body[p]))) {
            ++p;
            ++expDigits;
        }
        // An "e" needs at least one digit after it, so "1e" and "1e+" are refused.
        if (expDigits == 0)
            return false;
    }
    // Anything left over after the number makes the whole text fail, as in "12abc".
    if (p != body.size())
        return false;
    value = std::strtod(body.c_str(), nullptr);
    integral = false;
    // Plain digit strings go through strtoll to keep all 64 bits, which a double can't hold beyond
    // 2^53. On overflow errno is set and the double is used instead.
    if (!fraction && !exponent) {
        errno = 0;
        long long parsed = std::strtoll(body.c_str(), nullptr, 10);
        if (errno == 0) {
            integral = true;
            integer = parsed;
            return true;
        }
    }
    // Forms such as "1e3" and "5.0" count as integral too, giving 1000 and 5. The limit 9.2e18
    // lies just below 2^63, so the cast can't overflow; integer is written only when integral
    // becomes true.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.2e18) {
        integral = true;
        integer = static_cast<int64_t>(value);
    }
    return true;
}

// The detail of a refusal of restricted mode, set by the authorizer.
struct Refusal {
    // Zero means that nothing was refused; both the authorizer and prepare test for it.
    int32_t id = 0;
    std::string message;
    std::vector<std::string> arguments;
};

// Lives on prepare's stack for the length of one compile, and the engine holds a plain pointer to
// it meanwhile. sawSelect latches once a select has been reported.
struct AuthorizerState {
    bool restricted = false;
    const std::function<void(int)>* onAction = nullptr;
    bool sawSelect = false;
    Refusal refusal;
};

// The engine calls this for each action while it compiles a text. It first passes the action on to
// onAction, then in restricted mode records the first refusal and returns SQLITE_DENY, which makes
// the compile fail. The refusal recorded here, not the engine's own message, is what prepare
// reports.
int authorizer(void* context, int action, const char* a1, const char* /*a2*/, const char* /*db*/, const char* /*t*/)
{
    auto* state = static_cast<AuthorizerState*>(context);
    std::string arg1 = a1 ? a1 : "";
    // Schema changes read and write the engine's own tables, so without this filter a CREATE TABLE
    // would also be reported to onAction as an insert.
    bool onEngineTable = startsWithNoCase(arg1, "sqlite_")
        && (action == SQLITE_READ || action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE);
    if (state->onAction && *state->onAction && !onEngineTable)
        (*state->onAction)(action);
    if (action == SQLITE_SELECT)
        state->sawSelect = true;
    // Once something is refused, further actions are denied as well and the first refusal is kept,
    // so the reported detail names the first cause.
    if (!state->restricted || state->refusal.id != 0)
        return state->refusal.id != 0 ? SQLITE_DENY : SQLITE_OK;
    Refusal& r = state->refusal;
    switch (action) {
    case SQLITE_PRAGMA:
        r = { 2005, "PRAGMA is not allowed in SQL.", {} };
        break;
    case SQLITE_CREATE_VTABLE:
        r = { 2038, "CREATE VIRTUAL TABLE is not allowed in SQL.", {} };
        break;
    case SQLITE_ANALYZE:
        r = { 2051, "ANALYZE is not allowed in SQL.", {} };
        break;
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        r = { 2053, "ATTACH is not allowed from SQL.", {} };
        break;
    case SQLITE_TRANSACTION:
        if (arg1 == "BEGIN")
            r = { 2083, "BEGIN is not allowed in SQL.", {} };
        else if (arg1 == "COMMIT")
            r = { 2084, "COMMIT is not allowed in SQL.", {} };
        else
            r = { 2085, "ROLLBACK is not allowed in SQL.", {} };
        break;
    case SQLITE_SAVEPOINT: {
        // The engine names the three savepoint actions BEGIN, RELEASE and ROLLBACK. BEGIN is
        // turned into the word the user wrote, and a rollback shares id 2085 with a plain
        // ROLLBACK.
        std::string word = arg1 == "BEGIN" ? "SAVEPOINT" : arg1 == "RELEASE" ? "RELEASE" : "ROLLBACK";
        int32_t id = word == "SAVEPOINT" ? 2506 : word == "RELEASE" ? 2507 : 2085;
        r = { id, word + " is not allowed in SQL.", { word } };
        break;
    }
    case SQLITE_READ:
        // The engine reads its own tables while it builds schema changes; a read that a select of
        // the text asks for is refused.
        if (state->sawSelect && startsWithNoCase(arg1, "sqlite_"))
            r = { 2013, "no such table: " + arg1, { arg1 } };
        break;
    default:
        break;
    }
    return r.id != 0 ? SQLITE_DENY : SQLITE_OK;
}

// The first word of a text, past spaces and comments.
std::string firstWord(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        } else if (text.compare(i, 2, "--") == 0) {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (text.compare(i, 2, "/*") == 0) {
            // A block comment without an end runs to the end of the text, which leaves an empty
            // word.
            size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
        } else {
            break;
        }
    }
    size_t start = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
        ++i;
    return lowerAscii(text.substr(start, i - start));
}

// A token of a statement text, as far as finding the parameters that are whole column values needs.
struct Token {
    enum Kind { Word, Quoted, Parameter, Punct, Other } kind;
    std::string text; // words lower-cased; quoted names unquoted; parameters as written
};

// Splits the first statement of a text into tokens, dropping spaces and comments. Words are
// lower-cased for keyword tests, but parameters keep their case because the engine looks their
// names up by exact spelling.
std::vector<Token> tokenize(const std::string& text)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (text.compare(i, 2, "--") == 0) {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (text.compare(i, 2, "/*") == 0) {
            size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            char close = c == '[' ? ']' : static_cast<char>(c);
            std::string value;
            ++i;
            while (i < text.size()) {
                if (text[i] == close) {
                    // A doubled closing quote stands for one quote character and doesn't end the
                    // token, so "a""b" yields a"b. Square brackets have no such escape.
                    if (close != ']' && i + 1 < text.size() && text[i + 1] == close) {
                        value += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            // Single quotes make a string value, not a name, so it becomes Other and isName won't
            // match it.
            tokens.push_back({ c == '\'' ? Token::Other : Token::Quoted, value });
        } else if (c == '?' || c == ':' || c == '@' || c == '$') {
            size_t start = i++;
            while (i < text.size()
                && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'
                    || static_cast<unsigned char>(text[i]) >= 0x80))
                ++i;
            tokens.push_back({ Token::Parameter, text.substr(start, i - start) });
        } else if (std::isalpha(c) || c == '_' || c >= 0x80) {
            // Bytes from 0x80 up belong to words, which keeps UTF-8 names in one piece.
            size_t start = i;
            while (i < text.size()
                && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'
                    || static_cast<unsigned char>(text[i]) >= 0x80))
                ++i;
            tokens.push_back({ Token::Word, lowerAscii(text.substr(start, i - start)) });
        } else if (std::isdigit(c)) {
            size_t start = i;
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '.'))
                ++i;
            tokens.push_back({ Token::Other, text.substr(start, i - start) });
        } else {
            tokens.push_back({ Token::Punct, std::string(1, static_cast<char>(c)) });
            ++i;
            // Scanning ends at the first semicolon, since the engine too compiles just the first
            // statement of a text.
            if (c == ';')
                break;
        }
    }
    return tokens;
}

bool isName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Quoted; }
bool isPunct(const Token& t, char c) { return t.kind == Token::Punct && t.text.size() == 1 && t.text[0] == c; }
bool isWord(const Token& t, const char* w) { return t.kind == Token::Word && t.text == w; }

// A table of the engine's own ("sqlite_...") named after FROM or JOIN (qualified or not), which the
// authorizer does not see when no column of it is read (count(*)).
std::string engineTableInFromList(const std::string& text)
{
    std::vector<Token> t = tokenize(text);
    // Starts at 1 because a table name needs a token before it to show that it is one.
    for (size_t i = 1; i < t.size(); ++i) {
        if (!isName(t[i]) || !startsWithNoCase(t[i].text, "sqlite_"))
            continue;
        // Steps back over a schema qualifier: in "from main.sqlite_master" the token before the
        // name is the dot, and moving back two lands on "from".
        size_t before = i - 1;
        if (isPunct(t[before], '.') && before >= 2 && isName(t[before - 1]))
            before -= 2;
        // The comma case covers later tables of a list, as in "from a, sqlite_master".
        if (isWord(t[before], "from") || isWord(t[before], "join")
            || (isPunct(t[before], ',') && before > 0 && isName(t[before - 1])))
            return t[i].text;
    }
    return std::string();
}

} // namespace

// Slides a window of the last four lower-cased characters over the type, so a keyword counts
// wherever it stands: "VARCHAR(20)" is Text through "char". Later matches may override earlier
// ones by the rules below, and a null or empty type stays Numeric.
Affinity affinityFromDeclaredType(const char* type)
{
    Affinity result = Affinity::Numeric;
    if (!type)
        return result;
    char last[4] = { 0, 0, 0, 0 };
    auto is4 = [&](const char* w) { return std::memcmp(last, w, 4) == 0; };
    // Three-letter words are compared with the last three places of the window, whatever the first
    // holds.
    auto is3 = [&](const char* w) { return std::memcmp(last + 1, w, 3) == 0; };
    for (const char* p = type; *p; ++p) {
        last[0] = last[1];
        last[1] = last[2];
        last[2] = last[3];
        last[3] = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        bool undecided = result == Affinity::Numeric;
        Affinity before = result;
        // "blob" can still replace Real, while "bool", "date" and the real types count only as
        // long as nothing else has been found.
        if (is4("blob")) {
            if (undecided || result == Affinity::Real)
                result = Affinity::None;
        } else if (is4("bool")) {
            if (undecided)
                result = Affinity::Boolean;
        } else if (is4("char") || is4("clob") || is4("text")) {
            result = Affinity::Text;
        } else if (is4("date")) {
            if (undecided)
                result = Affinity::Date;
        } else if (is4("doub") || is4("floa") || is4("real")) {
            if (undecided)
                result = Affinity::Real;
        } else if (is3("xml")) {
            result = Affinity::Xml;
        }
        // Runs only when the first group changed nothing at this character. "xmll" depends on
        // that: "xml" gives Xml, and the next "l" then turns it into XmlList. "int" ends the
        // search at once and beats what came before, so "FLOATING POINT" is Integer through the
        // end of "point".
        if (result == before) {
            if (is4("byte"))
                result = Affinity::ByteArray;
            else if (is4("none"))
                result = Affinity::None;
            else if (is4("obje"))
                result = Affinity::Object;
            else if (is4("stri"))
                result = Affinity::Text;
            else if (is4("xmll"))
                result = Affinity::XmlList;
            else if (is3("int"))
                return Affinity::Integer;
        }
    }
    return result;
}

// Turns an engine message into a detail id and the name it mentions. With the message near "FORM":
// syntax error the id is 2003 and the argument FORM. Messages that match no pattern keep their
// text and the record's default id.
ErrorDetail detailForEngineMessage(const std::string& message)
{
    struct Pattern {
        int32_t id;
        const char* prefix;
        const char* suffix; // the argument lies between prefix and suffix
    };
    // The engine's own messages with their detail ids (the argument, when there is one, is the name
    // the message reports).
    static const Pattern kPatterns[] = {
        { 2003, "near \"", "\": syntax error" },
        { 2013, "no such table: ", "" },
        { 2036, "no such column: ", "" },
        { 2061, "table ", " already exists" },
        { 2065, "table \"", "\" has more than one primary key" },
        { 2066, "AUTOINCREMENT is only allowed on an INTEGER PRIMARY KEY", nullptr },
        { 2200, "out of memory", nullptr },
        { 2201, "unable to open database", nullptr },
        { 2202, "cannot DETACH database within transaction", nullptr },
        { 2410, "UNIQUE constraint failed: ", "" },
        { 2410, "PRIMARY KEY must be unique", nullptr },
        { 2508, "no such savepoint: ", "" },
    };
    ErrorDetail detail;
    detail.message = message;
    for (const Pattern& p : kPatterns) {
        size_t pn = std::strlen(p.prefix);
        if (message.compare(0, pn, p.prefix) != 0)
            continue;
        // Without a suffix the message must equal the prefix exactly, except that 2201 may be
        // followed by ": " and a path, which becomes the argument.
        if (!p.suffix) {
            if (p.id == 2201 && message.size() > pn && message.compare(pn, 2, ": ") == 0)
                detail.arguments.push_back(message.substr(pn + 2));
            else if (message.size() != pn)
                continue;
            detail.id = p.id;
            return detail;
        }
        size_t sn = std::strlen(p.suffix);
        // A failed suffix moves on to the next pattern, which matters because two of them begin
        // with "table ". The length test keeps prefix and suffix from overlapping in a short
        // message; an empty suffix matches any ending.
        if (message.size() < pn + sn || message.compare(message.size() - sn, sn, p.suffix) != 0)
            continue;
        detail.id = p.id;
        detail.arguments.push_back(message.substr(pn, message.size() - pn - sn));
        return detail;
    }
    return detail;
}

// Converts Gregorian calendar fields, with months counted from 1, to a Julian day. For 2000-01-01
// 12:00 the steps give y 1999, m 13, b -13, x1 2452653 and x2 428, so midnight is 2451544.5 and
// noon 2451545.0.
double julianDayFromFields(const DateFields& f)
{
    int64_t y = f.year;
    int64_t m = f.month;
    int64_t d = f.day;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    if (m <= 2) {
        y--;
        m += 12;
    }
    int64_t a = y / 100;
    int64_t b = 2 - a + (a / 4);
    int64_t x1 = 36525 * (y + 4716) / 100;
    int64_t x2 = 306001 * (m + 1) / 10000;
    double days = static_cast<double>(x1 + x2 + d + b) - 1524.5;
    // The sum is made in milliseconds, the unit in which fieldsFromJulianDay takes the value apart
    // again.
    double ms = days * 86400000.0 + f.hours * 3600000.0 + f.minutes * 60000.0 + f.seconds * 1000.0 + f.milliseconds;
    return ms / 86400000.0;
}

// The inverse of julianDayFromFields: 2451545.0 gives c 6715, e 14, and so day 1, month 1, year
// 2000 at 12:00. A value that isn't finite, is negative or lies above the bound returns the
// default fields.
DateFields fieldsFromJulianDay(double julianDay)
{
    DateFields f;
    if (!std::isfinite(julianDay) || julianDay < 0 || julianDay > 5373484.5)
        return f;
    // Rounds to the nearest millisecond; truncating could lose one to the inexact fraction of the
    // double.
    int64_t iJD = static_cast<int64_t>(julianDay * 86400000.0 + 0.5);
    // Julian days begin at noon, so half a day is added to make whole numbers change at midnight.
    // The time of day below needs the same shift.
    int64_t z = (iJD + 43200000) / 86400000;
    int64_t alpha = static_cast<int64_t>((static_cast<double>(z) - 1867216.25) / 36524.25);
    int64_t a = z + 1 + alpha - (alpha / 4);
    int64_t b = a + 1524;
    int64_t c = static_cast<int64_t>((static_cast<double>(b) - 122.1) / 365.25);
    int64_t d = (36525 * (c & 32767)) / 100;
    int64_t e = static_cast<int64_t>(static_cast<double>(b - d) / 30.6001);
    int64_t x1 = static_cast<int64_t>(30.6001 * static_cast<double>(e));
    f.day = static_cast<int32_t>(b - d - x1);
    f.month = static_cast<int32_t>(e < 14 ? e - 1 : e - 13);
    f.year = static_cast<int32_t>(f.month > 2 ? c - 4716 : c - 4715);
    int64_t inDay = (iJD + 43200000) % 86400000;
    f.hours = static_cast<int32_t>(inDay / 3600000);
    f.minutes = static_cast<int32_t>((inDay / 60000) % 60);
    f.seconds = static_cast<int32_t>((inDay / 1000) % 60);
    f.milliseconds = static_cast<int32_t>(inDay % 1000);
    return f;
}

// Writes the byte 12, then the length times two plus one in one to four bytes, then the content.
// The length goes out high bits first, seven per byte with 0x80 marking that more follow; a fourth
// byte carries a full eight, 29 bits in all.
bool encodeByteArrayBlob(const uint8_t* bytes, size_t length, std::vector<uint8_t>& out)
{
    if (length >= (size_t(1) << 28))
        return false; // length * 2 + 1 needs more than 29 bits
    // For 100 bytes v is 201, which is written as 0x81 0x49; up to 63 bytes v stays below 0x80 and
    // takes one byte.
    uint32_t v = static_cast<uint32_t>(length) * 2 + 1;
    out.clear();
    out.push_back(12);
    if (v < 0x80) {
        out.push_back(static_cast<uint8_t>(v));
    } else if (v < 0x4000) {
        out.push_back(static_cast<uint8_t>((v >> 7) | 0x80));
        out.push_back(static_cast<uint8_t>(v & 0x7F));
    } else if (v < 0x200000) {
        out.push_back(static_cast<uint8_t>((v >> 14) | 0x80));
        out.push_back(static_cast<uint8_t>(((v >> 7) & 0x7F) | 0x80));
        out.push_back(static_cast<uint8_t>(v & 0x7F));
    } else {
        out.push_back(static_cast<uint8_t>((v >> 22) | 0x80));
        out.push_back(static_cast<uint8_t>(((v >> 15) & 0x7F) | 0x80));
        out.push_back(static_cast<uint8_t>(((v >> 8) & 0x7F) | 0x80));
        out.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    out.insert(out.end(), bytes, bytes + length);
    return true;
}

bool fileHasPlainHeader(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char header[16];
    if (!in.read(header, 16))
        return false;
    // The literal has 15 characters and its terminating zero is the 16th byte compared. A file
    // shorter than 16 bytes, or one that can't be read, has already answered false.
    return std::memcmp(header, "SQLite format 3", 16) == 0;
}

// ---- Database

Database::Database(sqlite3* db, std::string path, bool memory)
    : m_db(db)
    , m_path(std::move(path))
    , m_memory(memory)
{
}

Database::~Database() { close(); }

// Opens a handle in serialized mode, so threads may share it. On failure out is left alone and the
// bare result code is returned, since there is no Database yet to hold a detail.
int32_t Database::open(const std::string& path, int flags, std::unique_ptr<Database>& out)
{
    int engineFlags = SQLITE_OPEN_FULLMUTEX;
    if (flags & kOpenReadWrite)
        engineFlags |= SQLITE_OPEN_READWRITE;
    else
        engineFlags |= SQLITE_OPEN_READONLY;
    if (flags & kOpenCreate)
        engineFlags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, engineFlags, nullptr);
    if (rc != SQLITE_OK) {
        // The engine usually hands back a handle even when opening fails, and it has to be closed
        // to free it.
        if (db)
            sqlite3_close_v2(db);
        return rc;
    }
    // An empty path counts as memory along with ":memory:", and key and rekey depend on that flag.
    out.reset(new Database(db, path, path == ":memory:" || path.empty()));
    out->m_readOnly = !(flags & kOpenReadWrite);
    return SQLITE_OK;
}

// May be called again, as the destructor does: a null handle is a success. Statements that are
// still alive keep the engine's connection going until they are finalized, which is how
// sqlite3_close_v2 works.
int32_t Database::close()
{
    if (!m_db)
        return SQLITE_OK;
    // Removed first because the hook's context is this object, which may be gone before the last
    // statement is.
    sqlite3_update_hook(m_db, nullptr, nullptr);
    int rc = sqlite3_close_v2(m_db);
    m_db = nullptr;
    return rc;
}

// Passes success, row and done codes through unchanged, so callers can wrap any engine result in
// it. Any other code has the engine's current message recorded as the detail, so it has to run
// before another engine call replaces that message.
int32_t Database::fail(int32_t code)
{
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
        return code;
    ErrorDetail detail = detailForEngineMessage(m_db ? sqlite3_errmsg(m_db) : "out of memory");
    setDetail(std::move(detail));
    return code;
}

void Database::setDetail(ErrorDetail detail)
{
    std::lock_guard<std::mutex> guard(m_detailLock);
    m_detail = std::move(detail);
    m_hasDetail = true;
}

void Database::clearDetail()
{
    std::lock_guard<std::mutex> guard(m_detailLock);
    m_detail = ErrorDetail();
    m_hasDetail = false;
}

// Prefers the recorded detail and otherwise reads the engine's latest message. It returns a copy
// made under the lock, so a later setDetail can't change what the caller holds.
ErrorDetail Database::lastDetail()
{
    std::lock_guard<std::mutex> guard(m_detailLock);
    if (m_hasDetail)
        return m_detail;
    return detailForEngineMessage(m_db ? sqlite3_errmsg(m_db) : "library routine called out of sequence");
}

// Call it straight after opening, before the database is read, as SQLCipher requires. An empty key
// is a success that leaves the database unkeyed.
int32_t Database::key(const uint8_t* bytes, size_t length)
{
    if (m_memory)
        return SQLITE_OK; // a database in memory has no page codec
    if (inTransaction())
        return SQLITE_BUSY;
    if (length == 0)
        return SQLITE_OK;
    std::string text = rawKeyText(bytes, length);
    int rc = sqlite3_key(m_db, text.data(), static_cast<int>(text.size()));
    if (rc != SQLITE_OK)
        return fail(rc);
    m_keyed = true;
    return SQLITE_OK;
}

// Changes the key of a database that already has one. A plain or in-memory database, or an empty
// new key, gives kNotEncrypted; an open transaction gives SQLITE_BUSY and a read-only handle
// SQLITE_READONLY, in that order of testing and before the engine is asked.
int32_t Database::rekey(const uint8_t* bytes, size_t length)
{
    if (!m_db)
        return SQLITE_MISUSE;
    if (inTransaction())
        return SQLITE_BUSY;
    if (m_readOnly)
        return SQLITE_READONLY;
    if (!m_keyed || m_memory || length == 0)
        return kNotEncrypted;
    std::string text = rawKeyText(bytes, length);
    int rc = sqlite3_rekey(m_db, text.data(), static_cast<int>(text.size()));
    return fail(rc);
}

int32_t Database::attach(const std::string& path, const std::string& name, const std::vector<uint8_t>& key)
{
    // Path, name and key are bound as parameters, so quotes in them need no escaping.
    std::string sql = key.empty() ? "attach ?1 as ?2;" : "attach ?1 as ?2 key ?3;";
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        return fail(rc);
    sqlite3_bind_text(stmt, 1, path.c_str(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    std::string keyText;
    if (!key.empty()) {
        keyText = rawKeyText(key.data(), key.size());
        sqlite3_bind_text(stmt, 3, keyText.c_str(), static_cast<int>(keyText.size()), SQLITE_TRANSIENT);
    }
    rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    // An attach returns no rows, so success shows as SQLITE_DONE and is turned into SQLITE_OK for
    // the caller.
    if (rc == SQLITE_DONE)
        return SQLITE_OK;
    return fail(rc);
}

int32_t Database::detach(const std::string& name)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "detach ?1;", -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        return fail(rc);
    sqlite3_bind_text(stmt, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : fail(rc);
}

int32_t Database::setPageSize(int32_t size)
{
    if (m_keyed)
        return writePragma("cipher_page_size", size);
    return writePragma("page_size", size);
}

// Runs every statement in the text and hands each row to onRow, when there is one. A false from
// onRow stops the run early and still counts as success.
int32_t Database::exec(const std::string& sql, const RowCallback& onRow)
{
    if (!m_db)
        return SQLITE_MISUSE;
    struct Context {
        const RowCallback* onRow;
    } context { &onRow };
    auto callback = [](void* c, int columns, char** values, char**) -> int {
        auto* ctx = static_cast<Context*>(c);
        if (!*ctx->onRow)
            return 0;
        // A nonzero return makes sqlite3_exec stop with SQLITE_ABORT, which the last line turns
        // back into SQLITE_OK.
        return (*ctx->onRow)(columns, values) ? 0 : 1;
    };
    char* message = nullptr;
    int rc = sqlite3_exec(m_db, sql.c_str(), callback, &context, &message);
    if (rc != SQLITE_OK && rc != SQLITE_ABORT) {
        ErrorDetail detail = detailForEngineMessage(message ? message : sqlite3_errmsg(m_db));
        setDetail(std::move(detail));
    }
    // The engine allocated the message, so its own free is needed; a null message is accepted.
    sqlite3_free(message);
    return rc == SQLITE_ABORT && onRow ? SQLITE_OK : rc;
}

// Reads the first column of the first row as an integer. The value is zeroed beforehand, so a
// failure, no row or a null column leaves 0.
int32_t Database::readPragma(const std::string& name, int64_t& value)
{
    value = 0;
    bool first = true;
    return exec("PRAGMA " + name, [&](int columns, char** values) {
        if (first && columns > 0 && values[0])
            value = std::strtoll(values[0], nullptr, 10);
        first = false;
        // Ends the run after the first row.
        return false;
    });
}

int32_t Database::writePragma(const std::string& name, int64_t value)
{
    return exec("PRAGMA " + name + " = " + std::to_string(value));
}

// The engine leaves autocommit mode while an explicit transaction is open. A closed Database
// answers false here, and the counters below answer 0.
bool Database::inTransaction() { return m_db && !sqlite3_get_autocommit(m_db); }
bool Database::isReadOnly() { return m_readOnly; }
int64_t Database::lastInsertRowId() { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }
int64_t Database::changes() { return m_db ? sqlite3_changes(m_db) : 0; }
int64_t Database::totalChanges() { return m_db ? sqlite3_total_changes(m_db) : 0; }

// Meant for use while another thread is stepping: the running statement ends with SQLITE_INTERRUPT
// at its next check. The handle must stay open during the call.
void Database::interrupt()
{
    if (m_db)
        sqlite3_interrupt(m_db);
}

// The handler returns 1 each time, so its first call interrupts the statement: steps is a budget
// of roughly that many engine instructions, not a reporting interval. Zero or less removes the
// limit.
void Database::setProgressLimit(int steps)
{
    if (!m_db)
        return;
    if (steps <= 0)
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    else
        sqlite3_progress_handler(
            m_db, steps, [](void*) { return 1; }, nullptr);
}

void Database::updateTrampoline(void* self, int kind, const char*, const char* table, long long rowId)
{
    auto* db = static_cast<Database*>(self);
    UpdateHook hook;
    {
        // The hook is copied under the lock and called after the lock is let go, so it may itself
        // call setUpdateHook without deadlocking on m_hookLock.
        std::lock_guard<std::mutex> guard(db->m_hookLock);
        hook = db->m_updateHook;
    }
    if (hook)
        hook(kind, table, rowId);
}

void Database::setUpdateHook(UpdateHook hook)
{
    // The engine calls the trampoline with the handle's mutex held, and the trampoline takes
    // m_hookLock: so the engine is never called with m_hookLock held.
    bool installed = false;
    {
        std::lock_guard<std::mutex> guard(m_hookLock);
        m_updateHook = std::move(hook);
        installed = static_cast<bool>(m_updateHook);
    }
    if (!m_db)
        return;
    if (installed)
        sqlite3_update_hook(m_db, &Database::updateTrampoline, this);
    else
        sqlite3_update_hook(m_db, nullptr, nullptr);
}

// Fills out only on success and otherwise returns the code without recording a detail. The
// engine's strings are copied because it owns them and may free them later.
int32_t Database::tableColumnMetadata(const char* database, const char* table, const char* column, ColumnMetadata& out)
{
    const char* type = nullptr;
    const char* collation = nullptr;
    int notNull = 0;
    int primaryKey = 0;
    int autoIncrement = 0;
    int rc = sqlite3_table_column_metadata(
        m_db, database, table, column, &type, &collation, &notNull, &primaryKey, &autoIncrement);
    if (rc != SQLITE_OK)
        return rc;
    out.hasDeclaredType = type != nullptr;
    out.declaredType = type ? type : "";
    out.collation = collation ? collation : "BINARY";
    out.notNull = notNull != 0;
    out.primaryKey = primaryKey != 0;
    out.autoIncrement = autoIncrement != 0;
    return SQLITE_OK;
}

// True when the text ends in a semicolon that isn't inside a string, a comment or an unfinished
// trigger body. The syntax isn't checked.
bool Database::isComplete(const std::u16string& text)
{
    std::u16string terminated = text;
    terminated.push_back(0);
    return sqlite3_complete16(terminated.data()) != 0;
}

std::vector<std::pair<std::string, std::string>> Database::tableColumns(
    const std::string& schema, const std::string& table)
{
    std::vector<std::pair<std::string, std::string>> columns;
    auto quote = [](const std::string& name) {
        std::string q = "\"";
        for (char c : name) {
            if (c == '"')
                q += '"';
            q += c;
        }
        return q + "\"";
    };
    std::string sql
        = "PRAGMA " + (schema.empty() ? std::string() : quote(schema) + ".") + "table_info(" + quote(table) + ")";
    sqlite3_stmt* stmt = nullptr;
    // On failure the list is empty, and the lookups made with it then find no affinity.
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        return columns;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // In a table_info row column 1 is the column's name and column 2 its declared type; rows
        // come in table order, which an INSERT without a column list depends on.
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        const char* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
        columns.emplace_back(name ? name : "", type ? type : "");
    }
    sqlite3_finalize(stmt);
    return columns;
}

// ---- Statement

Statement::Statement(Database& db, sqlite3_stmt* stmt)
    : m_db(db)
    , m_stmt(stmt)
{
}

// Still works after the Database was closed, because closing leaves the engine's side alive until
// its last statement is finalized.
Statement::~Statement() { sqlite3_finalize(m_stmt); }

// Compiles the first statement of the text. On SQLITE_OK out may still be null, when the text
// holds nothing to run, so callers must check it as well as the code.
int32_t Statement::prepare(Database& db, const std::u16string& text, bool restricted,
    const std::function<void(int action)>& onAction, std::unique_ptr<Statement>& out)
{
    out.reset();
    if (!db.m_db)
        return SQLITE_MISUSE;
    // From here on lastDetail speaks of this prepare and not of an earlier failure.
    db.clearDetail();
    std::string utf8 = utf16ToUtf8(text);
    if (restricted && firstWord(utf8) == "vacuum") {
        db.setDetail({ 2037, "VACUUM is not allowed from SQL.", {} });
        return SQLITE_ERROR;
    }
    AuthorizerState state;
    state.restricted = restricted;
    state.onAction = &onAction;
    sqlite3_set_authorizer(db.m_db, &authorizer, &state);
    sqlite3_stmt* stmt = nullptr;
    std::u16string terminated = text;
    terminated.push_back(0);
    int rc = sqlite3_prepare16_v2(db.m_db, terminated.data(), -1, &stmt, nullptr);
    // Taken off again at once: state is a local, and the engine would otherwise keep a pointer to
    // it after the return.
    sqlite3_set_authorizer(db.m_db, nullptr, nullptr);
    // Needed for a text such as "select count(*) from sqlite_master", which reads no column and so
    // reports no read to the authorizer. The compile may have succeeded by now, which is why the
    // statement is finalized below.
    if (restricted && state.refusal.id == 0 && state.sawSelect) {
        std::string table = engineTableInFromList(utf8);
        if (!table.empty())
            state.refusal = { 2013, "no such table: " + table, { table } };
    }
    // Tested before rc, so a refused text reports the specific refusal and SQLITE_ERROR in place
    // of the engine's general authorization error.
    if (state.refusal.id != 0) {
        sqlite3_finalize(stmt);
        db.setDetail({ state.refusal.id, state.refusal.message, state.refusal.arguments });
        return SQLITE_ERROR;
    }
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return db.fail(rc);
    }
    if (!stmt) {
        // Only spaces or comments: nothing to run.
        db.setDetail({ -1, "not an error", {} });
        return SQLITE_OK;
    }
    out.reset(new Statement(db, stmt));
    out->findColumnParameters(utf8);
    return SQLITE_OK;
}

// The plain form, without authorizer or parameter analysis: parameterAffinity is None for each
// index, so values are bound as they come. Here too an empty text returns SQLITE_OK with out null.
int32_t Statement::prepare(Database& db, const std::string& text, std::unique_ptr<Statement>& out)
{
    out.reset();
    if (!db.m_db)
        return SQLITE_MISUSE;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db.m_db, text.c_str(), static_cast<int>(text.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return db.fail(rc);
    }
    if (!stmt)
        return SQLITE_OK;
    out.reset(new Statement(db, stmt));
    return SQLITE_OK;
}

// Finds the parameters that stand for a whole column value: each item of an INSERT's value rows
// that is one parameter (by the column list, or the table's columns in order), and each UPDATE SET
// item whose value is one parameter. Each such parameter takes its column's declared affinity.
void Statement::findColumnParameters(const std::string& text)
{
    int count = sqlite3_bind_parameter_count(m_stmt);
    // Engine parameter indexes start at 1, so there is one extra slot and slot 0 goes unused.
    m_parameterAffinity.assign(static_cast<size_t>(count) + 1, Affinity::None);
    if (count == 0)
        return;
    std::vector<Token> t = tokenize(text);
    // The engine's index of each parameter token, in order of appearance.
    std::vector<int> indexOf(t.size(), 0);
    int largest = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::Parameter)
            continue;
        const std::string& p = t[i].text;
        int index = 0;
        // Follows the engine's numbering: a bare "?" takes one more than the largest index so far
        // and "?5" takes 5, so "values (?, ?5, ?)" gives 1, 5 and 6.
        if (p == "?")
            index = largest + 1;
        else if (p[0] == '?')
            index = std::atoi(p.c_str() + 1);
        else
            index = sqlite3_bind_parameter_index(m_stmt, p.c_str());
        if (index > largest)
            largest = index;
        indexOf[i] = index;
    }
    size_t i = 0;
    auto at = [&](size_t k) -> const Token* { return k < t.size() ? &t[k] : nullptr; };
    // Reads a name or schema.name at i and moves i past it. False means that the text isn't in a
    // form handled here, and the parameters keep Affinity::None.
    auto readTable = [&](std::string& schema, std::string& table) -> bool {
        if (!at(i) || !isName(t[i]))
            return false;
        table = t[i].text;
        ++i;
        if (at(i) && isPunct(t[i], '.') && at(i + 1) && isName(t[i + 1])) {
            schema = table;
            table = t[i + 1].text;
            i += 2;
        }
        return true;
    };
    // Names are compared without regard to ASCII case; a column that isn't in the table gives
    // None.
    auto affinityOf = [&](const std::vector<std::pair<std::string, std::string>>& columns, const std::string& name) {
        for (const auto& c : columns) {
            if (lowerAscii(c.first) == lowerAscii(name))
                return affinityFromDeclaredType(c.second.c_str());
        }
        return Affinity::None;
    };
    auto assign = [&](int index, Affinity affinity) {
        // The first affinity a parameter receives stays, so one used for two columns is converted
        // by the earlier of them.
        if (index > 0 && index <= count && m_parameterAffinity[static_cast<size_t>(index)] == Affinity::None)
            m_parameterAffinity[static_cast<size_t>(index)] = affinity;
    };
    auto single = [&](size_t k) {
        // A parameter token that makes up a whole item (followed by ',' or ')' or the end of a SET item).
        return at(k) && t[k].kind == Token::Parameter && indexOf[k] > 0;
    };
    if (!at(0))
        return;
    if (isWord(t[0], "insert") || isWord(t[0], "replace")) {
        i = 1;
        // Skips "or" together with the conflict word after it, as in "insert or ignore into".
        if (at(i) && isWord(t[i], "or"))
            i += 2;
        if (!at(i) || !isWord(t[i], "into"))
            return;
        ++i;
        std::string schema, table;
        if (!readTable(schema, table))
            return;
        auto columns = m_db.tableColumns(schema, table);
        std::vector<std::string> names;
        // A column list decides which column each value belongs to; without one the values follow
        // the table's own order.
        if (at(i) && isPunct(t[i], '(')) {
            ++i;
            while (at(i) && !isPunct(t[i], ')')) {
                if (isName(t[i]))
                    names.push_back(t[i].text);
                ++i;
            }
            ++i;
        } else {
            for (const auto& c : columns)
                names.push_back(c.first);
        }
        // INSERT ... SELECT and DEFAULT VALUES stop here with no affinities set.
        if (!at(i) || !isWord(t[i], "values"))
            return;
        ++i;
        while (at(i) && isPunct(t[i], '(')) {
            ++i;
            size_t item = 0;
            int depth = 0;
            // Commas and closing brackets split items only at depth 0. In "values (?, lower(?))"
            // the comma ends the first item and the inner brackets belong to the second.
            size_t itemStart = i;
            while (at(i)) {
                if (isPunct(t[i], '('))
                    ++depth;
                if (depth == 0 && (isPunct(t[i], ',') || isPunct(t[i], ')'))) {
                    // The item counts when it is exactly one token long and that token is a
                    // parameter. In the example above the first "?" takes its column's affinity,
                    // and the one inside lower() keeps None.
                    if (i == itemStart + 1 && single(itemStart) && item < names.size())
                        assign(indexOf[itemStart], affinityOf(columns, names[item]));
                    ++item;
                    bool end = isPunct(t[i], ')');
                    ++i;
                    itemStart = i;
                    if (end)
                        break;
                    continue;
                }
                if (isPunct(t[i], ')'))
                    --depth;
                ++i;
            }
            // A comma after the closing bracket starts another row of values; anything else ends
            // the list.
            if (at(i) && isPunct(t[i], ','))
                ++i;
            else
                break;
        }
    } else if (isWord(t[0], "update")) {
        i = 1;
        if (at(i) && isWord(t[i], "or"))
            i += 2;
        std::string schema, table;
        if (!readTable(schema, table))
            return;
        if (!at(i) || !isWord(t[i], "set"))
            return;
        ++i;
        auto columns = m_db.tableColumns(schema, table);
        // In "update t set a = ?, b = b + ? where c = ?" only the first parameter gets an
        // affinity: the second is part of an expression and the third comes after the SET list.
        while (at(i) && isName(t[i]) && at(i + 1) && isPunct(t[i + 1], '=')) {
            std::string column = t[i].text;
            i += 2;
            size_t start = i;
            int depth = 0;
            while (at(i)) {
                if (isPunct(t[i], '('))
                    ++depth;
                else if (isPunct(t[i], ')'))
                    --depth;
                if (depth == 0
                    && (isPunct(t[i], ',') || isWord(t[i], "where") || isPunct(t[i], ';') || isWord(t[i], "order")
                        || isWord(t[i], "limit")))
                    break;
                ++i;
            }
            if (i == start + 1 && single(start))
                assign(indexOf[start], affinityOf(columns, column));
            if (at(i) && isPunct(t[i], ','))
                ++i;
            else
                break;
        }
    }
}

// Answers None for an index out of range, which also covers statements prepared without the
// parameter analysis.
Affinity Statement::parameterAffinity(int index) const
{
    if (index <= 0 || static_cast<size_t>(index) >= m_parameterAffinity.size())
        return Affinity::None;
    return m_parameterAffinity[static_cast<size_t>(index)];
}

int32_t Statement::step()
{
    int rc = sqlite3_step(m_stmt);
    // Set while a row is waiting to be read and cleared by done or by an error. The call to fail
    // passes row and done through unchanged.
    m_rowsPending = rc == SQLITE_ROW;
    return m_db.fail(rc);
}

// Makes the statement ready to run again with its parameters back to null; the engine's own reset
// would keep the old bindings. The code returned is that of the last step, so an earlier failure
// shows up here once more.
int32_t Statement::reset()
{
    int rc = sqlite3_reset(m_stmt);
    m_rowsPending = false;
    sqlite3_clear_bindings(m_stmt);
    return m_db.fail(rc);
}

int Statement::parameterCount() { return sqlite3_bind_parameter_count(m_stmt); }

// The name includes its leading character, as in ":id"; 0 means there is no such parameter.
int Statement::parameterIndex(const std::string& name) { return sqlite3_bind_parameter_index(m_stmt, name.c_str()); }

// Indexes start at 1, and a bare "?" has no name and gives null.
const char* Statement::parameterName(int index) { return sqlite3_bind_parameter_name(m_stmt, index); }

int32_t Statement::bindResult(int32_t code) { return m_db.fail(code); }

// Reports a value that doesn't fit its column. The callers return it before binding, so the
// parameter keeps its earlier value.
int32_t Statement::convertFailure(int32_t detailId, const char* message)
{
    m_db.setDetail({ detailId, message, {} });
    return kMismatch;
}

namespace {
constexpr const char* kNotNumeric = "could not convert text value to numeric value.";
constexpr const char* kNotDate = "could not convert string value to date";
constexpr const char* kLossyInteger = "could not convert floating point value to integer without loss of data.";
constexpr const char* kBlobTooLarge = "could not convert blob value to ByteArray without loss of data.";
} // namespace

// A Text column gets the decimal digits and a Boolean column 0 or 1; other affinities take the
// integer as it is.
int32_t Statement::bindInt(int index, int64_t value)
{
    switch (parameterAffinity(index)) {
    case Affinity::Text: {
        std::u16string text = utf8ToUtf16(std::to_string(value));
        return bindResult(sqlite3_bind_text16(
            m_stmt, index, text.data(), static_cast<int>(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT));
    }
    case Affinity::Boolean:
        return bindResult(sqlite3_bind_int64(m_stmt, index, value != 0 ? 1 : 0));
    default:
        return bindResult(sqlite3_bind_int64(m_stmt, index, value));
    }
}

int32_t Statement::bindDouble(int index, double value)
{
    Affinity affinity = parameterAffinity(index);
    // A whole number small enough to cast to 64 bits without overflow, 9.2e18 being just under
    // 2^63. Infinity and NaN are not integral.
    bool integral = std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.2e18;
    switch (affinity) {
    case Affinity::Text: {
        char buffer[64];
        // The "!" flag keeps a decimal point in the result, so 3 is stored as "3.0", the way the
        // engine itself writes a real as text.
        sqlite3_snprintf(sizeof buffer, buffer, "%!.15g", value);
        std::u16string text = utf8ToUtf16(buffer);
        return bindResult(sqlite3_bind_text16(
            m_stmt, index, text.data(), static_cast<int>(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT));
    }
    case Affinity::Boolean:
        return bindResult(sqlite3_bind_int64(m_stmt, index, value != 0 ? 1 : 0));
    case Affinity::Integer:
        // 1.5 or infinity fails for an Integer column. NaN is let through, and the engine binds it
        // as NULL.
        if (!integral && !std::isnan(value))
            return convertFailure(2302, kLossyInteger);
        [[fallthrough]];
    case Affinity::Numeric:
    case Affinity::Real:
        // Whole numbers are bound as integers for these affinities, so 3.0 goes in as 3.
        if (integral)
            return bindResult(sqlite3_bind_int64(m_stmt, index, static_cast<int64_t>(value)));
        return bindResult(sqlite3_bind_double(m_stmt, index, value));
    default:
        return bindResult(sqlite3_bind_double(m_stmt, index, value));
    }
}

int32_t Statement::bindText(int index, const std::u16string& value)
{
    Affinity affinity = parameterAffinity(index);
    switch (affinity) {
    case Affinity::Numeric:
    case Affinity::Integer:
    case Affinity::Real: {
        double number = 0;
        bool integral = false;
        int64_t integer = 0;
        // For an Integer column " 12 " and "1e3" bind 12 and 1000, "1.5" fails with 2302, and
        // "abc" or an empty text fails with 2300.
        if (!parseNumber(utf16ToUtf8(value), number, integral, integer))
            return convertFailure(2300, kNotNumeric);
        if (integral)
            return bindResult(sqlite3_bind_int64(m_stmt, index, integer));
        if (affinity == Affinity::Integer)
            return convertFailure(2302, kLossyInteger);
        return bindResult(sqlite3_bind_double(m_stmt, index, number));
    }
    case Affinity::Date: {
        // The engine's own julianday function parses the text through a short-lived statement, so
        // the accepted formats are the engine's: "2000-01-01" gives 2451544.5. The day stays 0
        // when it returns null, and 0 is the mark for failure.
        sqlite3_stmt* probe = nullptr;
        double day = 0;
        if (sqlite3_prepare_v2(m_db.m_db, "select julianday(?1)", -1, &probe, nullptr) == SQLITE_OK) {
            sqlite3_bind_text16(
                probe, 1, value.data(), static_cast<int>(value.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
            if (sqlite3_step(probe) == SQLITE_ROW && sqlite3_column_type(probe, 0) != SQLITE_NULL)
                day = sqlite3_column_double(probe, 0);
        }
        sqlite3_finalize(probe);
        if (day == 0)
            return convertFailure(2301, kNotDate);
        return bindResult(sqlite3_bind_double(m_stmt, index, day));
    }
    // Tests for content and not meaning: "false" and "0" both bind 1, and only an empty text binds
    // 0.
    case Affinity::Boolean:
        return bindResult(sqlite3_bind_int64(m_stmt, index, value.empty() ? 0 : 1));
    default:
        return bindResult(sqlite3_bind_text16(
            m_stmt, index, value.data(), static_cast<int>(value.size() * sizeof(char16_t)), SQLITE_TRANSIENT));
    }
}

int32_t Statement::bindBlob(int index, const uint8_t* bytes, size_t length)
{
    Affinity affinity = parameterAffinity(index);
    // Bytes are refused for number columns rather than reinterpreted.
    if (affinity == Affinity::Numeric || affinity == Affinity::Integer || affinity == Affinity::Real)
        return convertFailure(2300, kNotNumeric);
    // The stored form has a header in front of the content, so it is longer than the bytes given.
    if (affinity == Affinity::ByteArray) {
        std::vector<uint8_t> stored;
        if (!encodeByteArrayBlob(bytes, length, stored))
            return convertFailure(2414, kBlobTooLarge);
        return bindResult(sqlite3_bind_blob64(m_stmt, index, stored.data(), stored.size(), SQLITE_TRANSIENT));
    }
    if (length > static_cast<size_t>(std::numeric_limits<int>::max()))
        return bindResult(SQLITE_TOOBIG);
    // The engine binds NULL for a null pointer, so an empty value passes a non-null one and is
    // stored as a blob of length zero.
    return bindResult(sqlite3_bind_blob64(
        m_stmt, index, length ? bytes : reinterpret_cast<const uint8_t*>(""), length, SQLITE_TRANSIENT));
}

int32_t Statement::bindNull(int index) { return bindResult(sqlite3_bind_null(m_stmt, index)); }

// Binds the Julian day as a real whatever the parameter's affinity, unlike the number and text
// binds.
int32_t Statement::bindDate(int index, const DateFields& fields)
{
    return bindResult(sqlite3_bind_double(m_stmt, index, julianDayFromFields(fields)));
}

int Statement::columnCount() { return sqlite3_column_count(m_stmt); }

std::string Statement::columnName(int column)
{
    const char* name = sqlite3_column_name(m_stmt, column);
    return name ? name : "";
}

// Ask for this before reading the value, because a read that converts it leaves the engine's type
// answer undefined. Like the other readers of values it needs a row from step.
Storage Statement::columnStorage(int column)
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return Storage::Integer;
    case SQLITE_FLOAT:
        return Storage::Real;
    case SQLITE_TEXT:
        return Storage::Text;
    case SQLITE_BLOB:
        return Storage::Blob;
    default:
        return Storage::Null;
    }
}

double Statement::columnDouble(int column) { return sqlite3_column_double(m_stmt, column); }
int64_t Statement::columnInt(int column) { return sqlite3_column_int64(m_stmt, column); }

std::u16string Statement::columnText(int column)
{
    const void* text = sqlite3_column_text16(m_stmt, column);
    // The length is asked for after the text, since fetching the text may convert the value and
    // change its size. It counts bytes, hence the division.
    int bytes = sqlite3_column_bytes16(m_stmt, column);
    // A null value gives an empty string, so callers that must tell the two apart need
    // columnStorage.
    if (!text)
        return std::u16string();
    return std::u16string(static_cast<const char16_t*>(text), static_cast<size_t>(bytes) / sizeof(char16_t));
}

std::string Statement::columnTextUtf8(int column)
{
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    int bytes = sqlite3_column_bytes(m_stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes)) : std::string();
}

std::vector<uint8_t> Statement::columnBlob(int column)
{
    const void* blob = sqlite3_column_blob(m_stmt, column);
    int bytes = sqlite3_column_bytes(m_stmt, column);
    // The engine returns a null pointer for a blob of length zero as well as for NULL, and both
    // give an empty vector.
    if (!blob || bytes <= 0)
        return {};
    const auto* p = static_cast<const uint8_t*>(blob);
    return std::vector<uint8_t>(p, p + bytes);
}

// An expression such as count(*) has no declared type and gives None here;
// affinityFromDeclaredType would answer Numeric for a null type.
Affinity Statement::columnAffinity(int column)
{
    const char* type = sqlite3_column_decltype(m_stmt, column);
    if (!type)
        return Affinity::None;
    return affinityFromDeclaredType(type);
}

} // namespace tapestry::sql
