// Base-64 numbers (least significant digit first), chunks with their length prefix, and the
// variables' escapes and resume reading, over UTF-16 texts.

#include "courseplayer/triggers/ResumeText.h"

#include <array>
#include <cstdlib>

namespace tapestry::triggers {

namespace {

// Writes and reads the pieces of the resume text: numbers as base-64 digits, data behind a length
// prefix, and escaped variable texts. readChunk hands back the remainder after each chunk, and
// readVariableResume relies on this to walk a whole text: first a chunk of Boolean flags, then one
// chunk per number or string, decoded by signedValue or decodeVariableText. Writer and reader must
// agree on digit order, escape order and data version.
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$";

struct Escape {
    char16_t character;
    char16_t code;
};
// In the order of encoding; the last three only from data version 3.
constexpr std::array<Escape, 18> kEscapes = { { { u'^', u'0' }, { u'&', u'1' }, { u'\'', u'2' }, { u'+', u'3' },
    { u'\n', u'4' }, { u'\r', u'5' }, { u'?', u'6' }, { u',', u'7' }, { u'%', u'8' }, { u'\\', u'9' }, { u'"', u'A' },
    { u'\u2018', u'B' }, { u'\u2019', u'C' }, { u'\u201C', u'D' }, { u'\u201D', u'E' }, { u'\u00A0', u'F' },
    { u'\u00E9', u'G' }, { u'\u2014', u'H' } } };
// Counts the rows from the top, so a row added above this boundary moves it.
constexpr size_t kAlwaysEscaped = 15;

size_t escapeCount(double xmlVersion) { return xmlVersion >= 3 ? kEscapes.size() : kAlwaysEscaped; }

// The search text must not be empty, or find would match at the same place forever. Inserted text
// is not searched again.
std::u16string replaceAll(std::u16string_view text, std::u16string_view from, std::u16string_view to)
{
    std::u16string out;
    size_t start = 0;
    for (size_t at = text.find(from); at != std::u16string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start));
        out.append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

} // namespace

char16_t digitOf(uint32_t value) { return static_cast<char16_t>(kAlphabet[value & 63]); }

// The inverse of kAlphabet, written out as ranges: 'a' is 10, 'A' is 36. A change to one needs the
// same change to the other.
int32_t valueOfDigit(char16_t digit)
{
    if (digit >= u'0' && digit <= u'9')
        return digit - u'0';
    if (digit >= u'a' && digit <= u'z')
        return digit - u'a' + 10;
    if (digit >= u'A' && digit <= u'Z')
        return digit - u'A' + 36;
    if (digit == u'_')
        return 62;
    if (digit == u'$')
        return 63;
    return 0;
}

// Writes at least one digit, so 0 gives "0"; 100 gives "A1" (36 + 1 * 64). Padding goes at the
// end, where the high digits stand, and leaves the value unchanged.
std::u16string unsignedDigits(int32_t n, int32_t width)
{
    std::u16string out;
    do {
        out.push_back(digitOf(static_cast<uint32_t>(n) & 63));
        n >>= 6;
    } while (n > 0);
    while (static_cast<int32_t>(out.size()) < width)
        out.push_back(u'0');
    return out;
}

// The sum of value times 64 to the power of the position, wrapped to 32 bits as the script's
// integer arithmetic does.
int32_t unsignedValue(std::u16string_view digits)
{
    uint64_t sum = 0;
    // The cap keeps the shift below 64 bits and loses nothing: from the seventh digit on, the
    // shift is 36 or more and misses the low 32 bits.
    for (size_t i = 0; i < digits.size() && i < 10; ++i)
        sum += static_cast<uint64_t>(valueOfDigit(digits[i])) << (6 * i);
    return static_cast<int32_t>(static_cast<uint32_t>(sum));
}

std::u16string signedDigits(int32_t n, int32_t width)
{
    int64_t value = n;
    int64_t magnitude = std::llabs(value);
    int32_t count = 1;
    // Finds the digit count whose half range exceeds the magnitude, because signedValue takes the
    // upper half as negative. 32 needs two digits, "w0": a lone "w" would read back as -32.
    // Negative values have the full range added, so -5 becomes 59, "X".
    while ((int64_t(1) << (6 * count)) / 2 <= magnitude)
        ++count;
    width = std::max(width, count);
    if (value < 0)
        value += int64_t(1) << (6 * count);
    std::u16string out;
    do {
        out.push_back(digitOf(static_cast<uint32_t>(value & 63)));
        value >>= 6;
    } while (value > 0);
    // Fills up with the sign, '$' being 63 with all six bits set: -5 at width 2 is "X$", which
    // still reads as -5.
    while (static_cast<int32_t>(out.size()) < width)
        out.push_back(n < 0 ? u'$' : u'0');
    return out;
}

int32_t signedValue(std::u16string_view digits)
{
    // Without this check the range would be 1 and its half 0, and an empty text would read as -1.
    if (digits.empty())
        return 0;
    size_t count = std::min<size_t>(digits.size(), 10);
    int64_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<int64_t>(valueOfDigit(digits[i])) << (6 * i);
    int64_t range = int64_t(1) << (6 * count);
    if (sum >= range / 2)
        sum -= range;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum)));
}

std::u16string createChunk(std::u16string_view data)
{
    std::u16string length = unsignedDigits(static_cast<int32_t>(data.size()));
    std::u16string out;
    // Lengths below 64 fit one digit. Longer data gets '~', the number of length digits, then
    // these digits: 100 units start with "~2A1". '~' is outside the alphabet, so it cannot be
    // taken for a length.
    if (data.size() >= 64) {
        out.push_back(u'~');
        out.push_back(static_cast<char16_t>(u'0' + length.size()));
    }
    out += length;
    out += data;
    return out;
}

Chunk readChunk(std::u16string_view text)
{
    Chunk chunk;
    size_t header = 1;
    int32_t length = 0;
    if (!text.empty() && text[0] == u'~') {
        char16_t count = text.size() > 1 ? text[1] : u'0';
        size_t k = count >= u'0' && count <= u'9' ? static_cast<size_t>(count - u'0') : 0;
        header = 2 + k;
        // The start is clamped because substr throws when it lies beyond the end of the text.
        length = unsignedValue(text.substr(std::min<size_t>(2, text.size()), k));
    } else if (!text.empty())
        length = valueOfDigit(text[0]);
    // Keeps the announced size even when the text is cut: "5abc" gives length 6 but data "abc" and
    // an empty remainder.
    chunk.length = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(header) + length));
    size_t start = std::min(header, text.size());
    size_t take = length > 0 ? std::min(static_cast<size_t>(length), text.size() - start) : 0;
    chunk.data = text.substr(start, take);
    chunk.chunkData = text.substr(0, start + take);
    chunk.remainder = text.substr(start + take);
    return chunk;
}

std::u16string encodeVariableText(std::u16string_view text, double xmlVersion)
{
    std::u16string out(text);
    // The caret row must come first; later it would escape the carets that the other rows insert.
    for (size_t i = 0; i < escapeCount(xmlVersion); ++i) {
        char16_t escape[2] = { u'^', kEscapes[i].code };
        out = replaceAll(out, std::u16string_view(&kEscapes[i].character, 1), std::u16string_view(escape, 2));
    }
    return out;
}

std::u16string decodeVariableText(std::u16string_view text, double xmlVersion)
{
    std::u16string out(text);
    // Runs backwards so that "^0" is undone last. The text "^1" is stored as "^01"; undoing "^0"
    // first would leave "^1", which would then turn into "&".
    for (size_t i = escapeCount(xmlVersion); i-- > 0;) {
        char16_t escape[2] = { u'^', kEscapes[i].code };
        out = replaceAll(out, std::u16string_view(escape, 2), std::u16string_view(&kEscapes[i].character, 1));
    }
    return out;
}

RestoredVariables readVariableResume(
    std::u16string_view text, const std::vector<VariableKind>& kinds, double xmlVersion)
{
    RestoredVariables result;
    // An empty text yields no values at all, not one per kind.
    if (text.empty())
        return result;
    Chunk flags = readChunk(text);
    std::u16string rest = flags.remainder;
    // A view into flags.data, so flags has to stay alive and unchanged through the loop.
    std::u16string_view flagText = flags.data;
    size_t nextFlagDigit = 1;
    int32_t digit = flagText.empty() ? 0 : valueOfDigit(flagText[0]);
    int32_t weight = 1;
    for (VariableKind kind : kinds) {
        RestoredValue value;
        switch (kind) {
        case VariableKind::Boolean:
            value.kind = RestoredValue::Kind::Boolean;
            value.flag = (digit & weight) != 0;
            weight *= 2;
            // Each digit carries six flags, lowest bit first, and only Booleans use them up. The
            // seventh Boolean therefore reads bit 1 of the second digit; missing digits read as
            // false.
            if (weight == 64) {
                digit = nextFlagDigit < flagText.size() ? valueOfDigit(flagText[nextFlagDigit]) : 0;
                ++nextFlagDigit;
                weight = 1;
            }
            break;
        case VariableKind::Number: {
            Chunk chunk = readChunk(rest);
            rest = chunk.remainder;
            value.kind = RestoredValue::Kind::Number;
            value.number = signedValue(chunk.data);
            break;
        }
        case VariableKind::String: {
            Chunk chunk = readChunk(rest);
            rest = chunk.remainder;
            // From version 3 a lone "^" marks a reset. It cannot be an encoded text, since a real
            // caret is stored as "^0".
            if (xmlVersion < 3 || chunk.data != u"^") {
                value.kind = RestoredValue::Kind::Text;
                value.text = decodeVariableText(chunk.data, xmlVersion);
            } else
                value.kind = RestoredValue::Kind::Reset;
            break;
        }
        case VariableKind::Other:
            break;
        }
        // Kinds that read nothing are pushed too, so values keep the same indexes as kinds.
        result.values.push_back(std::move(value));
    }
    result.remainder = rest;
    return result;
}

} // namespace tapestry::triggers
