// The scanner behind NumberFormatter.parse, parseNumber and CurrencyFormatter.parse, and the table of
// format shapes the currency parse and the formats' defaults share.

#include "runtime/api/natives/globalization/NumberFormatting.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tapestry::globalization {

namespace {

// Each bit of mask stands for one arrangement of sign, number and currency text, with spaces
// ignored, and two shapes are compatible when their masks share a bit. "-$#" and "-$ #" both have
// 32; "-#", which lacks a currency text, has 224 = 32 + 64 + 128 and so goes with each format that
// puts the sign before the number. Row order matters where a class repeats an index: "(#)" must
// stay ahead of its two spaced variants, because shapeByFormat takes the first hit.
constexpr FormatShape kFormatShapes[] = {
    { "($#)", 0, 1, 1 },
    { "-$#", 1, 1, 32 },
    { "$-#", 2, 1, 64 },
    { "$#-", 3, 1, 4 },
    { "(#$)", 4, 1, 2 },
    { "-#$", 5, 1, 128 },
    { "#-$", 6, 1, 16 },
    { "#$-", 7, 1, 8 },
    { "-# $", 8, 1, 128 },
    { "-$ #", 9, 1, 32 },
    { "# $-", 10, 1, 8 },
    { "$ #-", 11, 1, 4 },
    { "$ -#", 12, 1, 64 },
    { "#- $", 13, 1, 16 },
    { "($ #)", 14, 1, 1 },
    { "(# $)", 15, 1, 2 },
    { "$#", 0, 2, 256 },
    { "#$", 1, 2, 512 },
    { "$ #", 2, 2, 256 },
    { "# $", 3, 2, 512 },
    { "#", 0, 4, 768 },
    { "(#)", 0, 3, 3 },
    { "(# )", 0, 3, 3 },
    { "( #)", 0, 3, 3 },
    { "-#", 1, 3, 224 },
    { "- #", 2, 3, 224 },
    { "#-", 3, 3, 28 },
    { "# -", 4, 3, 28 },
};

// The ranges of the native digit sets (and the fullwidth ASCII block) and how far each folds down.
struct FoldRange {
    // Both ends are inclusive, and subtract is the distance to the ASCII character: 0x0663 - 0x630
    // = 0x33, the digit 3.
    char32_t first;
    char32_t last;
    char32_t subtract;
};

constexpr FoldRange kFoldRanges[] = {
    { 0xFF01, 0xFF5E, 0xFEE0 },
    { 0x0660, 0x0669, 0x630 },
    { 0x06F0, 0x06F9, 0x6C0 },
    { 0x0966, 0x096F, 0x936 },
    { 0x09E6, 0x09EF, 0x9B6 },
    { 0x0A66, 0x0A6F, 0xA36 },
    { 0x0AE6, 0x0AEF, 0xAB6 },
    { 0x0B66, 0x0B6F, 0xB36 },
    { 0x0C66, 0x0C6F, 0xC36 },
    { 0x0CE6, 0x0CEF, 0xCB6 },
    { 0x0D66, 0x0D6F, 0xD36 },
    { 0x0E50, 0x0E59, 0xE20 },
    { 0x0ED0, 0x0ED9, 0xEA0 },
    { 0x17E0, 0x17E9, 0x17B0 },
    { 0x07C0, 0x07C9, 0x790 },
    { 0x0BE6, 0x0BEF, 0xBB6 },
    { 0x0F20, 0x0F2F, 0xEF0 },
    { 0x1040, 0x104F, 0x1010 },
    { 0x1090, 0x109F, 0x1060 },
    { 0x1810, 0x181F, 0x17E0 },
    { 0x1946, 0x194F, 0x1916 },
    { 0x19D0, 0x19D9, 0x19A0 },
    { 0x1B50, 0x1B59, 0x1B20 },
    { 0x1BB0, 0x1BB9, 0x1B80 },
    { 0x1C40, 0x1C49, 0x1C10 },
    { 0x1C50, 0x1C59, 0x1C20 },
    { 0xA620, 0xA629, 0xA5F0 },
    { 0xA8D0, 0xA8D9, 0xA8A0 },
    { 0xA900, 0xA909, 0xA8D0 },
    { 0xAA50, 0xAA59, 0xAA20 },
    { 0x104A0, 0x104A9, 0x10470 },
};

// Wider than the space foldCharacter knows: U+2009 is skipped at the ends of a text, but does not
// count as the single space allowed beside a sign. Tabs and line breaks are not in the set.
bool isWhitespace(char32_t c)
{
    return c == 0x20 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) || c == 0x202F
        || c == 0x205F || c == 0x3000;
}

// These code points take one UTF-16 unit each, which is why callers step over one with a plain
// increment.
bool isDirectionalMark(char32_t c) { return c >= 0x202A && c <= 0x202E; }

// A code point of the text and its length in units (0 past the end).
struct CodePoint {
    char32_t value = 0;
    int32_t units = 0;
};

// An unpaired surrogate comes back as itself with length 1, so a loop that advances by units makes
// progress on malformed text too.
CodePoint codePointAt(std::u16string_view text, size_t at)
{
    if (at >= text.size())
        return {};
    char16_t lead = text[at];
    // D801 DCA0 gives 0x10000 + (1 << 10) + 0xA0 = 0x104A0, which foldCharacter then turns into
    // the digit 0.
    if (lead >= 0xD800 && lead <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF)
        return { 0x10000 + ((static_cast<char32_t>(lead) - 0xD800) << 10) + (text[at + 1] - 0xDC00), 2 };
    return { lead, 1 };
}

// The units the folded `what` matches at `at` (0: no match; an empty `what` never matches).
int32_t matchAt(std::u16string_view text, size_t at, std::u16string_view what)
{
    // An unset separator or negative symbol therefore reads as absent; a zero-length match could
    // not be told from a miss.
    if (what.empty())
        return 0;
    size_t from = at;
    for (size_t w = 0; w < what.size();) {
        CodePoint expected = codePointAt(what, w);
        CodePoint found = codePointAt(text, at);
        // Both sides are folded, so a grouping separator of U+00A0 also matches a typed plain
        // space, and a "-" symbol matches U+2212.
        if (found.units == 0 || foldCharacter(found.value) != foldCharacter(expected.value))
            return 0;
        // The two positions advance separately because characters that fold alike may differ in
        // length; the result counts units of the text, which is what callers add to their
        // position.
        w += static_cast<size_t>(expected.units);
        at += static_cast<size_t>(found.units);
    }
    return static_cast<int32_t>(at - from);
}

// The argument c must already be in folded form: pass U'(' to match the fullwidth parenthesis as
// well.
bool foldsTo(std::u16string_view text, size_t at, char32_t c)
{
    CodePoint found = codePointAt(text, at);
    return found.units > 0 && foldCharacter(found.value) == c;
}

// The digit's value 0..9, or -1.
int32_t digitValue(char32_t c, int32_t digitsType)
{
    // Digits of the known sets are accepted whatever digitsType says; digitsType only adds ten
    // consecutive code points that the fold table does not cover.
    char32_t folded = foldCharacter(c);
    if (folded >= U'0' && folded <= U'9')
        return static_cast<int32_t>(folded - U'0');
    if (digitsType > 0 && c >= static_cast<char32_t>(digitsType) && c < static_cast<char32_t>(digitsType) + 10)
        return static_cast<int32_t>(c - static_cast<char32_t>(digitsType));
    return -1;
}

size_t skipWhitespace(std::u16string_view text, size_t at)
{
    for (CodePoint c = codePointAt(text, at); c.units > 0 && isWhitespace(c.value); c = codePointAt(text, at))
        at += static_cast<size_t>(c.units);
    return at;
}

// One attempt at reading a number from `start`.
bool attempt(std::u16string_view text, size_t start, int32_t mode, const ScanSettings& settings, ScannedNumber& number)
{
    // number is written only on success, so a failed attempt leaves the caller's value as it was.
    size_t at = start;
    if (mode == kScanWholeNumber)
        at = skipWhitespace(text, at);
    // The marks are 1 for no sign, -1 for a parenthesis and -2 for the negative symbol. Their sum
    // decides the outcome: 2 is positive, -1 (symbol on one side) and -2 (both parentheses) are
    // negative, and 0 means one parenthesis without its partner.
    int32_t prefixMark = 1;
    bool signs = mode != kScanCurrency;
    // Numbered like the class 3 shapes: 0 is "(#)", 1 and 2 put the symbol before the number, 3
    // and 4 after it. The formats of a pair differ only by a space, and the scanner accepts both
    // spellings for either.
    int32_t format = settings.negativeFormat;
    if (signs) {
        if (isDirectionalMark(codePointAt(text, at).value))
            ++at;
        if (format == 0 && foldsTo(text, at, U'(')) {
            prefixMark = -1;
            ++at;
        } else if (format == 1 || format == 2) {
            if (int32_t units = matchAt(text, at, settings.negativeSymbol)) {
                prefixMark = -2;
                at += static_cast<size_t>(units);
            }
        }
        // One space at most, and only after a sign; other leading spaces are left to the
        // whitespace skip or to a later start position.
        if (prefixMark != 1 && foldsTo(text, at, U' '))
            at += static_cast<size_t>(codePointAt(text, at).units);
    }

    double integer = 0;
    double fraction = 0;
    int32_t fractionDigits = 0;
    bool anyDigit = false;
    bool clean = true;
    for (;;) {
        CodePoint c = codePointAt(text, at);
        int32_t digit = c.units ? digitValue(c.value, settings.digitsType) : -1;
        if (digit >= 0) {
            // Accumulating in a double means that a very long run of digits loses precision and
            // finally reaches infinity instead of wrapping round.
            integer = integer * 10 + digit;
            anyDigit = true;
            at += static_cast<size_t>(c.units);
            continue;
        }
        // Group sizes are not checked, so "1,2,3" reads as 123. Grouping is tried before the
        // decimal separator, so it wins if the two are equal.
        int32_t grouping = matchAt(text, at, settings.groupingSeparator);
        if (grouping == 0)
            break;
        CodePoint next = codePointAt(text, at + static_cast<size_t>(grouping));
        // A grouping separator counts only between two digits. In "12, 5" the number ends before
        // the comma with the value 12, and clean keeps that comma from being tried as a decimal
        // separator.
        if (!anyDigit || next.units == 0 || digitValue(next.value, settings.digitsType) < 0) {
            clean = false;
            break;
        }
        at += static_cast<size_t>(grouping);
    }
    if (clean) {
        // Digits are optional on either side: ".5" gives 0.5, and "5." gives 5 with the separator
        // consumed. A separator alone fails later through anyDigit.
        if (int32_t decimal = matchAt(text, at, settings.decimalSeparator)) {
            at += static_cast<size_t>(decimal);
            for (;;) {
                CodePoint c = codePointAt(text, at);
                int32_t digit = c.units ? digitValue(c.value, settings.digitsType) : -1;
                if (digit < 0)
                    break;
                // Digits past the 300th change nothing a double can hold.
                if (fractionDigits < 300) {
                    // The digits are gathered as one integer and scaled once at the end. The cap
                    // keeps both this sum and the power of ten finite; otherwise the division
                    // could become infinity by infinity, which is NaN.
                    fraction = fraction * 10 + digit;
                    ++fractionDigits;
                }
                anyDigit = true;
                at += static_cast<size_t>(c.units);
            }
        }
    }

    int32_t suffixMark = 1;
    if (signs) {
        // A separate position looks ahead, so a directional mark or space is consumed only if a
        // sign really follows it.
        size_t from = at;
        if (isDirectionalMark(codePointAt(text, from).value))
            ++from;
        auto suffixAt = [&](size_t position) -> int32_t {
            if (format == 0)
                return foldsTo(text, position, U')') ? 1 : 0;
            if (format == 3 || format == 4)
                return matchAt(text, position, settings.negativeSymbol);
            return 0;
        };
        // Zero can mean "no suffix" because a matched suffix always ends past position 0.
        size_t end = 0;
        if (int32_t units = suffixAt(from)) {
            end = from + static_cast<size_t>(units);
        } else if (foldsTo(text, from, U' ')) {
            size_t after = from + static_cast<size_t>(codePointAt(text, from).units);
            if (int32_t spaced = suffixAt(after))
                end = after + static_cast<size_t>(spaced);
        }
        if (end != 0)
            suffixMark = format == 0 ? -1 : -2;
        // A lone "(" fails the attempt, though a text scan may still succeed from the next
        // position. A lone ")" is left unconsumed: with format 0, "5)" yields 5 ending at 1, which
        // parseWholeNumber then rejects because text remains.
        if (prefixMark + suffixMark == 0) {
            suffixMark = 1;
            if (prefixMark == -1)
                return false;
        } else if (end != 0) {
            at = end;
        }
    }
    if (mode == kScanWholeNumber)
        at = skipWhitespace(text, at);
    if (!anyDigit)
        return false;
    double value = integer;
    // For "12.34" this is 12 + 34 / 10^2.
    if (fractionDigits > 0)
        value += fraction / std::pow(10.0, fractionDigits);
    // Two parentheses negate once, since only the sign of the sum is tested. "-0" gives negative
    // zero.
    if (prefixMark + suffixMark < 0)
        value = -value;
    number.value = value;
    number.start = static_cast<int32_t>(start);
    number.end = static_cast<int32_t>(at);
    return true;
}

} // namespace

// The comparisons in matchAt, foldsTo and digitValue rest on this mapping, so a new entry widens
// what counts as a separator, sign or digit everywhere at once.
char32_t foldCharacter(char32_t c)
{
    switch (c) {
    case 0x00A0:
    case 0x202F:
    case 0x3000:
        return U' ';
    case 0x2212:
    case 0xFE63:
    case 0xFF0D:
        return U'-';
    case 0xFB29:
    case 0xFE62:
    case 0xFF0B:
        return U'+';
    default:
        break;
    }
    for (const FoldRange& range : kFoldRanges) {
        if (c >= range.first && c <= range.last)
            return c - range.subtract;
    }
    return c;
}

// The comparison is exact, spaces included, so a shape with two spaces in a row finds no row. The
// pointer refers to the static table and must not be freed.
const FormatShape* shapeByText(std::string_view shape)
{
    for (const FormatShape& row : kFormatShapes) {
        if (shape == row.shape)
            return &row;
    }
    return nullptr;
}

// Null for an index outside the class, such as -1; callers must check.
const FormatShape* shapeByFormat(int32_t shapeClass, int32_t index)
{
    for (const FormatShape& row : kFormatShapes) {
        if (row.shapeClass == shapeClass && row.index == index)
            return &row;
    }
    return nullptr;
}

// Peels at most one sign and one space from each end and calls whatever is left the currency text.
// "-$ " becomes "-$ ", and "USD" becomes "$".
ReducedShape reduceShape(std::u16string_view text, std::u16string_view negativeSymbol)
{
    ReducedShape reduced;
    size_t begin = 0;
    size_t end = text.size();
    if (begin < end && isDirectionalMark(text[begin]))
        ++begin;
    // A sign or parenthesis at the edge (then a space right after it), or a space at the edge.
    auto signAt = [&](size_t at) -> std::pair<char, int32_t> {
        if (foldsTo(text, at, U'('))
            return { '(', 1 };
        if (foldsTo(text, at, U')'))
            return { ')', 1 };
        if (int32_t units = matchAt(text.substr(0, end), at, negativeSymbol))
            return { '-', units };
        return { 0, 0 };
    };
    std::string lead;
    if (begin < end) {
        auto [sign, units] = signAt(begin);
        if (sign) {
            lead.push_back(sign);
            begin += static_cast<size_t>(units);
            if (begin < end && foldsTo(text, begin, U' ')) {
                lead.push_back(' ');
                // A single increment is enough, because each character that folds to a space is
                // one unit long.
                ++begin;
            }
        } else if (foldsTo(text, begin, U' ')) {
            lead.push_back(' ');
            ++begin;
        }
    }
    std::string trail;
    if (begin < end) {
        size_t last = end - 1;
        // Moves to the start of the last code point, so a surrogate pair at the end is not split.
        if (last > begin && text[last] >= 0xDC00 && text[last] <= 0xDFFF)
            --last;
        char sign = 0;
        size_t signStart = end;
        if (foldsTo(text, last, U'(') || foldsTo(text, last, U')')) {
            sign = foldCharacter(text[last]) == U'(' ? '(' : ')';
            // The length test comes first because the subtraction in the next condition would wrap
            // for a symbol longer than the remaining text. The match must also span exactly the
            // symbol's length, since signStart is computed from it.
            signStart = last;
        } else if (negativeSymbol.size() <= end - begin
            && matchAt(text.substr(0, end), end - negativeSymbol.size(), negativeSymbol)
                == static_cast<int32_t>(negativeSymbol.size())
            && !negativeSymbol.empty()) {
            sign = '-';
            signStart = end - negativeSymbol.size();
        }
        if (sign) {
            trail.push_back(sign);
            end = signStart;
            if (end > begin && foldsTo(text, end - 1, U' ')) {
                // The trail is found from right to left, so the space goes in front: "$ -" first
                // gives "-", then " -", and the whole shape is "$ -".
                trail.insert(trail.begin(), ' ');
                --end;
            }
        } else if (foldsTo(text, last, U' ')) {
            trail.push_back(' ');
            end = last;
        }
    }
    reduced.shape = lead;
    if (begin < end) {
        reduced.shape.push_back('$');
        // The span is relative to the text passed in, so the caller must cut it from that same
        // prefix or suffix.
        reduced.currencyStart = static_cast<int32_t>(begin);
        reduced.currencyLength = static_cast<int32_t>(end - begin);
    }
    reduced.shape += trail;
    if (reduced.shape.size() > 7)
        reduced.shape.resize(7);
    return reduced;
}

bool scanNumber(std::u16string_view text, int32_t startIndex, int32_t mode, const ScanSettings& settings,
    ScannedNumber& number, GlobalizationStatus* status)
{
    if (!status)
        return false;
    *status = kNoError;
    if (text.empty() || startIndex < 0 || static_cast<size_t>(startIndex) >= text.size()) {
        *status = kIllegalArgumentError;
        return false;
    }
    // A whole-number read that does not start at the first position fails anyway, so one attempt
    // serves it.
    size_t last = mode == kScanWholeNumber ? static_cast<size_t>(startIndex) + 1 : text.size();
    for (size_t start = static_cast<size_t>(startIndex); start < last; ++start) {
        // Skips the second half of a surrogate pair, which would otherwise be read as a character
        // of its own.
        if (start > 0 && text[start] >= 0xDC00 && text[start] <= 0xDFFF && text[start - 1] >= 0xD800
            && text[start - 1] <= 0xDBFF)
            continue;
        // The first position that works wins. With format 1, "abc -12" fails at 0 to 3 and
        // succeeds at 4, giving -12 with start 4 and end 7.
        if (attempt(text, start, mode, settings, number))
            return true;
    }
    *status = kParseError;
    return false;
}

bool parseNumberInText(
    const NumberFormatterCore* core, std::u16string_view text, ScannedNumber& number, GlobalizationStatus* status)
{
    return scanNumber(text, 0, kScanNumberInText, scanSettings(core), number, status);
}

double parseWholeNumber(const NumberFormatterCore* core, std::u16string_view text, GlobalizationStatus* status)
{
    ScannedNumber number;
    // A null status also leaves here, before the write to it further down.
    if (!scanNumber(text, 0, kScanWholeNumber, scanSettings(core), number, status))
        return std::numeric_limits<double>::quiet_NaN();
    // Trailing whitespace is already consumed, so anything left over is foreign text: "12abc" ends
    // at 2 of 5 and fails.
    if (number.start != 0 || static_cast<size_t>(number.end) != text.size()) {
        *status = kParseError;
        return std::numeric_limits<double>::quiet_NaN();
    }
    return number.value;
}

bool parseCurrency(const NumberFormatterCore* core, std::u16string_view text, double& value,
    std::u16string& currencyText, GlobalizationStatus* status)
{
    if (!status)
        return false;
    *status = kNoError;
    // Both outputs are reset first, so a later failure leaves NaN and an empty text.
    value = std::numeric_limits<double>::quiet_NaN();
    currencyText.clear();
    // Outer whitespace has to go before the shape is built, since "$5 " would otherwise reduce to
    // "$# ", which has no row. A text of nothing but whitespace becomes empty and fails in
    // scanNumber with kIllegalArgumentError.
    size_t begin = skipWhitespace(text, 0);
    size_t end = text.size();
    while (end > begin) {
        size_t last = end - 1;
        if (last > begin && text[last] >= 0xDC00 && text[last] <= 0xDFFF)
            --last;
        if (!isWhitespace(codePointAt(text, last).value))
            break;
        end = last;
    }
    std::u16string_view amount = text.substr(begin, end - begin);
    ScanSettings settings = scanSettings(core);
    ScannedNumber number;
    // This mode leaves signs and parentheses outside the number, so they remain in the prefix and
    // suffix for reduceShape to find.
    if (!scanNumber(amount, 0, kScanCurrency, settings, number, status))
        return false;
    std::u16string_view prefix = amount.substr(0, static_cast<size_t>(number.start));
    std::u16string_view suffix = amount.substr(static_cast<size_t>(number.end));
    ReducedShape before = reduceShape(prefix, settings.negativeSymbol);
    ReducedShape after = reduceShape(suffix, settings.negativeSymbol);
    // "-$ 1.50" gives "-$ " + "#" = "-$ #", and "($5)" gives "($#)". Currency text on both sides
    // gives "$#$", which has no row and is refused.
    const FormatShape* found = shapeByText(before.shape + "#" + after.shape);
    if (!found) {
        *status = kParseError;
        return false;
    }
    bool negative = found->shapeClass == 1 || found->shapeClass == 3;
    GlobalizationStatus read = 0;
    int32_t format = static_cast<int32_t>(
        numberProperty(core, negative ? kNegativeCurrencyFormat : kPositiveCurrencyFormat, &read));
    const FormatShape* expected = shapeByFormat(negative ? 1 : 2, format);
    // With negative format 1 ("-$#", mask 32), "-5" has mask 224 and passes, while "(5)" has mask
    // 3 and fails. With positive format 0 (mask 256), a bare "5" passes and "5$" (mask 512) fails.
    if (!expected || (expected->mask & found->mask) == 0) {
        *status = kParseError;
        return false;
    }
    // The text is returned as written in the input and is not compared with the formatter's own
    // symbol or ISO code. It stays empty when the amount has none, and the parse still succeeds.
    if (before.currencyStart >= 0)
        currencyText
            = prefix.substr(static_cast<size_t>(before.currencyStart), static_cast<size_t>(before.currencyLength));
    else if (after.currencyStart >= 0)
        currencyText
            = suffix.substr(static_cast<size_t>(after.currencyStart), static_cast<size_t>(after.currencyLength));
    // The scan yields no negative value in this mode, so the sign comes from the shape alone.
    value = negative ? -number.value : number.value;
    return true;
}

} // namespace tapestry::globalization
