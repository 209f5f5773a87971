/*
 * Checks conversion between UTF-8 and UTF-16, and the coding of single code points, against tables
 * of exact results. The helpers run a conversion twice, first with a null destination to get the
 * size and then into a buffer of that size, so the table tests also check that counting and
 * writing agree. The capacity tests skip the helpers and pass short buffers directly. The code
 * point tests add the five and six byte forms, and end by feeding the encoder's output back to the
 * decoder.
 */
#include "runtime/vm/base/UtfTranscoding.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mvmplus {
namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::u16string;

// Converts with a destination of exactly the counted size; checks that counting agrees.
Units toUtf16(const Bytes& bytes, bool strict)
{
    // A null destination asks for the count alone. A real pointer with capacity 0 is a full
    // destination instead and fails, as FullDestinationFails shows.
    int32_t count = utf8ToUtf16(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, 0, strict);
    // Must come before the count sizes the string, since -1 converted to a size would be huge.
    if (count < 0)
        return u"<fail>";
    Units units(count, u'\0');
    EXPECT_EQ(utf8ToUtf16(bytes.data(), static_cast<int32_t>(bytes.size()), units.data(), count, strict), count);
    return units;
}

// Has no failure branch because an unpaired surrogate is replaced rather than refused. For empty
// input the count is 0 and the vector's data pointer may be null, so the second call may count
// again, which also gives 0.
Bytes toUtf8(const Units& units)
{
    int32_t count = utf16ToUtf8(units.data(), static_cast<int32_t>(units.size()), nullptr, 0);
    Bytes bytes(count);
    EXPECT_EQ(utf16ToUtf8(units.data(), static_cast<int32_t>(units.size()), bytes.data(), count), count);
    return bytes;
}

TEST(Utf8ToUtf16, DecodesValidSequencesAndTreatsInvalidOnesByMode)
{
    struct Case {
        Bytes bytes;
        Units strict; // u"<fail>" for -1
        Units lenient;
    };
    // In lenient mode a bad lead becomes one unit of the same value and decoding resumes at the
    // next byte, so C3 41 gives 00C3 and then A. F8 88 80 80 has low lead bits 0 and yields
    // 0x8000, too small for four bytes, so it falls apart into units. FC 8F BF BF has low bits 4
    // and yields 0x10FFFF, which is the pair DBFF DFFF.
    const Case cases[] = {
        { { 0x41, 0xC3, 0xA9 }, u"A\u00E9", u"A\u00E9" },
        { { 0xE2, 0x82, 0xAC }, u"\u20AC", u"\u20AC" },
        { { 0xF0, 0x9F, 0x98, 0x80 }, u"\xD83D\xDE00", u"\xD83D\xDE00" },
        { { 0xED, 0xA0, 0x80 }, u"\xD800", u"\xD800" }, // a surrogate value passes through
        { { 0xC0, 0x80 }, u"<fail>", u"\u00C0\u0080" }, // overlong
        { { 0xE0, 0x80, 0x80 }, u"<fail>", u"\u00E0\u0080\u0080" },
        { { 0xF0, 0x8F, 0xBF, 0xBF }, u"<fail>", u"\u00F0\u008F\u00BF\u00BF" },
        { { 0xE2, 0x82 }, u"<fail>", u"\u00E2\u0082" }, // cut short
        { { 0xC3, 0x41 }, u"<fail>", u"\u00C3A" }, // not a continuation byte
        { { 0x80, 0x41 }, u"<fail>", u"\u0080A" },
        { { 0xF4, 0x90, 0x80, 0x80 }, u"<fail>", u"\u00F4\u0090\u0080\u0080" }, // above U+10FFFF
        { { 0xF8, 0x88, 0x80, 0x80 }, u"<fail>", u"\u00F8\u0088\u0080\u0080" },
        // Outside strict mode leads F8-FF decode like 4-byte leads by their low three bits.
        { { 0xFC, 0x8F, 0xBF, 0xBF }, u"<fail>", u"\xDBFF\xDFFF" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUtf16(c.bytes, true), c.strict);
        EXPECT_EQ(toUtf16(c.bytes, false), c.lenient);
    }
}

TEST(Utf8ToUtf16, FullDestinationFails)
{
    // Five bytes become three units, one for A and two for the pair. With room for two the call
    // fails instead of reporting half a pair as success.
    const Bytes pair = { 0x41, 0xF0, 0x9F, 0x98, 0x80 };
    char16_t units[3];
    EXPECT_EQ(utf8ToUtf16(pair.data(), 5, units, 2, true), -1); // the pair needs two units
    EXPECT_EQ(utf8ToUtf16(pair.data(), 5, units, 3, true), 3);
    EXPECT_EQ(utf8ToUtf16(pair.data(), 5, units, 0, false), -1);
}

TEST(Utf16ToUtf8, CountsAndEncodesPairsAndLoneSurrogates)
{
    struct Case {
        Units units;
        Bytes bytes;
    };
    // A surrogate without its partner becomes EF BF BD, and the unit after it is still encoded by
    // itself. The literal before A is split because A is a hex digit and would otherwise join the
    // escape.
    const Case cases[] = {
        { u"A", { 0x41 } },
        { u"\u00E9", { 0xC3, 0xA9 } },
        { u"\u20AC", { 0xE2, 0x82, 0xAC } },
        { u"\xD83D\xDE00", { 0xF0, 0x9F, 0x98, 0x80 } },
        { u"\xD83D", { 0xEF, 0xBF, 0xBD } },
        { u"\xDE00\xD83D", { 0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD } },
        { u"\xD83D"
          u"A",
            { 0xEF, 0xBF, 0xBD, 0x41 } },
        { u"", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(toUtf8(c.units), c.bytes);
}

TEST(Utf16ToUtf8, SequenceThatDoesNotFitFails)
{
    const Units text = u"A\u20AC";
    uint8_t bytes[4];
    EXPECT_EQ(utf16ToUtf8(text.data(), 2, bytes, 3), -1); // one byte short of the 3-byte sequence
    EXPECT_EQ(utf16ToUtf8(text.data(), 2, bytes, 4), 4);
    EXPECT_EQ(utf16ToUtf8(text.data(), 2, bytes, 0), -1);
}

TEST(Utf8DecodeCodePoint, LengthsMinimumsAndLongForms)
{
    struct Case {
        Bytes bytes;
        int32_t consumed; // without long forms
        int32_t consumedLong; // with long forms
        uint32_t codePoint;
    };
    // A consumed length of 0 means rejection. The decoder reads one sequence and ignores what
    // follows, so 41 80 consumes 1. It sets no limit at 0x10FFFF, unlike the strict conversion
    // above.
    const Case cases[] = {
        { { 0x41, 0x80 }, 1, 1, 0x41 },
        { { 0x80 }, 0, 0, 0 },
        { { 0xBF, 0x80 }, 0, 0, 0 },
        { { 0xC3, 0xA9 }, 2, 2, 0xE9 },
        { { 0xC1, 0xBF }, 0, 0, 0 }, // overlong 0x7F
        { { 0xC3 }, 0, 0, 0 }, // does not fit
        { { 0xC3, 0x41 }, 0, 0, 0 },
        { { 0xE2, 0x82, 0xAC }, 3, 3, 0x20AC },
        { { 0xE0, 0x9F, 0xBF }, 0, 0, 0 }, // overlong 0x7FF
        { { 0xF0, 0x9F, 0x98, 0x80 }, 4, 4, 0x1F600 },
        { { 0xF4, 0x90, 0x80, 0x80 }, 4, 4, 0x110000 },
        { { 0xF8, 0x88, 0x80, 0x80, 0x80 }, 0, 5, 0x200000 },
        { { 0xF8, 0x87, 0xBF, 0xBF, 0xBF }, 0, 0, 0 }, // overlong 0x1FFFFF
        { { 0xFC, 0x84, 0x80, 0x80, 0x80, 0x80 }, 0, 6, 0x4000000 },
        { { 0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF }, 0, 6, 0x7FFFFFFF },
        { { 0xFC, 0x84, 0x80, 0x80, 0x80 }, 0, 0, 0 },
        { { 0xFE, 0x80, 0x80, 0x80, 0x80, 0x80 }, 0, 0, 0 },
        { { 0xFF }, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        for (bool allowLongForms : { false, true }) {
            uint32_t codePoint = 0xDEAD;
            int32_t consumed
                = utf8DecodeCodePoint(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), codePoint, allowLongForms);
            EXPECT_EQ(consumed, allowLongForms ? c.consumedLong : c.consumed) << std::hex << int(c.bytes[0]);
            // The code point is compared on success alone, so the 0 in rejected rows is a filler
            // and not an expected output.
            if (consumed) {
                EXPECT_EQ(codePoint, c.codePoint);
            }
        }
    }
}

TEST(Utf8EncodeCodePoint, LengthsUpTo31BitsAndRoundTrip)
{
    struct Case {
        uint32_t codePoint;
        Bytes bytes;
    };
    const Case cases[] = {
        { 0x41, { 0x41 } },
        { 0xE9, { 0xC3, 0xA9 } },
        { 0x20AC, { 0xE2, 0x82, 0xAC } },
        { 0xFFFF, { 0xEF, 0xBF, 0xBF } },
        { 0x110000, { 0xF4, 0x90, 0x80, 0x80 } },
        { 0x200000, { 0xF8, 0x88, 0x80, 0x80, 0x80 } },
        { 0x7FFFFFFF, { 0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF } },
        { 0x80000000, {} },
    };
    for (const Case& c : cases) {
        uint8_t bytes[6];
        int32_t length = utf8EncodeCodePoint(c.codePoint, bytes);
        // A value above 31 bits returns length 0, which makes this an empty vector and matches the
        // last row.
        EXPECT_EQ(Bytes(bytes, bytes + length), c.bytes) << std::hex << c.codePoint;
    }
    // The counter needs 64 bits: after 1743392200 comes 5230176601, which in 32 bits would wrap to
    // 935209305 and keep the loop running.
    for (uint64_t value = 0; value <= 0x7FFFFFFF; value = value * 3 + 1) {
        auto codePoint = static_cast<uint32_t>(value);
        uint8_t bytes[6];
        int32_t length = utf8EncodeCodePoint(codePoint, bytes);
        uint32_t decoded;
        EXPECT_EQ(utf8DecodeCodePoint(bytes, length, decoded, true), length);
        EXPECT_EQ(decoded, codePoint);
    }
}

} // namespace
} // namespace mvmplus
