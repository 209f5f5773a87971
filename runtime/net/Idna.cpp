/*
 * Converts a UTF-16 host name to ASCII label by label. idnaToAscii checks the arguments, splits
 * the text at the separators and joins the results of labelToAscii, which decodes surrogates, runs
 * nameprep on non-ASCII labels, applies the character rules and encodes what is still not ASCII as
 * Punycode. The first failing label stops the work, and its code reaches the caller through
 * *error.
 */
#include "runtime/net/Idna.h"

#include <punycode.h>
#include <stringprep.h>

#include <cstring>
#include <string>
#include <vector>

namespace tapestry {

namespace {

constexpr int32_t kMaxInput = 1024;
constexpr int32_t kMinBuffer = 1024;
constexpr int32_t kMaxLabelUnits = 128;
constexpr size_t kMaxPrepared = 256;
constexpr size_t kPunycodeBuffer = 256;

// Can be tested on single UTF-16 units before pairs are decoded, as none of the four is a
// surrogate.
bool isLabelSeparator(char16_t c) { return c == u'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

int32_t stringprepError(int rc)
{
    switch (rc) {
    case STRINGPREP_CONTAINS_PROHIBITED:
    case STRINGPREP_BIDI_CONTAINS_PROHIBITED:
        return kIdnaProhibited;
    case STRINGPREP_BIDI_LEADTRAIL_NOT_RAL:
        return kIdnaBidiLeadTrail;
    case STRINGPREP_BIDI_BOTH_L_AND_RAL:
        return kIdnaBidiMixed;
    case STRINGPREP_TOO_SMALL_BUFFER:
    case STRINGPREP_NFKC_FAILED:
        return kIdnaNormalisation;
    default:
        return kIdnaTooLong;
    }
}

// Passes letters, digits, '-' and everything from 0x80 up; '_' (0x5F) is refused.
bool std3Forbidden(uint32_t c)
{
    return c < 0x2D || c == '.' || c == '/' || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60)
        || (c >= 0x7B && c <= 0x7F);
}

// One label to its ASCII form; 0 on success, else the failure code.
int32_t labelToAscii(const char16_t* units, size_t count, std::string& out)
{
    if (count > kMaxLabelUnits)
        return kIdnaTooLong;
    bool ascii = true;
    for (size_t i = 0; i < count; ++i)
        ascii = ascii && units[i] < 0x80;

    std::vector<uint32_t> points;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        // A valid pair is consumed whole below, so a low surrogate met here has no high one before
        // it.
        if (c >= 0xDC00 && c <= 0xDFFF)
            return kIdnaBadSurrogate;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return kIdnaBadSurrogate;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i skips the
            // second unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        points.push_back(c);
    }
    // ASCII labels skip nameprep and so keep their case, and a zero in one is refused by the STD3
    // test instead.
    if (!ascii) {
        for (uint32_t c : points) {
            if (!c)
                return kIdnaZeroCodePoint;
        }
        // Mapping may grow a code point to four; the result must fit 256 code points.
        std::vector<uint32_t> prepared(points.size() * STRINGPREP_MAX_MAP_CHARS + kMaxPrepared + 1);
        std::memcpy(prepared.data(), points.data(), points.size() * sizeof(uint32_t));
        size_t length = points.size();
        // length goes in as the count of code points and comes back as the mapped count. With no
        // flags set, unassigned code points are let through.
        int rc = stringprep_4i(
            prepared.data(), &length, prepared.size(), static_cast<Stringprep_profile_flags>(0), stringprep_nameprep);
        if (rc != STRINGPREP_OK)
            return stringprepError(rc);
        // A label made up of soft hyphens (U+00AD) ends here.
        if (!length)
            return kIdnaMappedToNothing;
        if (length > kMaxPrepared)
            return kIdnaNormalisation;
        points.assign(prepared.begin(), prepared.begin() + static_cast<std::ptrdiff_t>(length));
    }
    // Runs after nameprep, because mapping can produce forbidden ASCII: the full-width solidus
    // U+FF0F becomes '/'.
    for (uint32_t c : points) {
        if (std3Forbidden(c))
            return kIdnaStd3Character;
    }
    if (!points.empty() && (points.front() == '-' || points.back() == '-'))
        return kIdnaStd3Hyphen;

    // Nameprep may have left pure ASCII, as with full-width letters; such a label needs no prefix.
    bool stillAscii = true;
    for (uint32_t c : points)
        stillAscii = stillAscii && c < 0x80;
    if (stillAscii) {
        out.assign(points.begin(), points.end());
    } else {
        if (points.size() >= 4 && (points[0] | 0x20) == 'x' && (points[1] | 0x20) == 'n' && points[2] == '-'
            && points[3] == '-')
            return kIdnaAcePrefix;
        char encoded[kPunycodeBuffer];
        size_t encodedLength = sizeof(encoded);
        // encodedLength is the buffer's capacity going in and the number of characters written
        // coming out. The output has no NUL, hence the append by length. "bücher" becomes
        // "xn--bcher-kva".
        int rc = punycode_encode(points.size(), points.data(), nullptr, &encodedLength, encoded);
        if (rc == PUNYCODE_BIG_OUTPUT)
            return kIdnaBufferFull;
        if (rc != PUNYCODE_SUCCESS)
            return kIdnaTooLong;
        if (encodedLength + 4 > kPunycodeBuffer)
            return kIdnaTooLong;
        out = "xn--";
        out.append(encoded, encodedLength);
    }
    if (out.empty() || out.size() > 63)
        return kIdnaLabelLength;
    return 0;
}

} // namespace

int32_t idnaToAscii(const char16_t* text, int32_t length, char* buffer, int32_t* bufferSize, int32_t* error)
{
    if (!text || !bufferSize || !error || length < 1 || *bufferSize < 256 || !buffer)
        return kIdnaBadArgument;
    std::memset(buffer, 0, static_cast<size_t>(*bufferSize));
    *error = 0;
    auto fail = [&](int32_t code) {
        *error = code;
        return kIdnaFailed;
    };
    // A buffer of 256 to 1023 bytes is a valid argument but still fails, after it has been zeroed.
    if (*bufferSize < kMinBuffer || length > kMaxInput)
        return fail(kIdnaTooLong);
    std::string result;
    int32_t start = 0;
    // Runs one step past the text so that its end closes the last label. Separators around an
    // empty label are kept: "a..b" stays "a..b".
    for (int32_t i = 0; i <= length; ++i) {
        bool separator = i < length && isLabelSeparator(text[i]);
        if (i < length && !separator)
            continue;
        if (i > start) {
            std::string label;
            if (int32_t code = labelToAscii(text + start, static_cast<size_t>(i - start), label))
                return fail(code);
            result += label;
        }
        if (separator)
            result += '.';
        if (result.size() > static_cast<size_t>(kMaxInput))
            return fail(kIdnaTooLong);
        start = i + 1;
    }
    // Fits, since result is at most 1024 bytes here and the buffer at least that.
    std::memcpy(buffer, result.data(), result.size());
    *bufferSize = static_cast<int32_t>(result.size());
    return kIdnaOk;
}

} // namespace tapestry
