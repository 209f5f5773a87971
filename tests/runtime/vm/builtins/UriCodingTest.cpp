// The codings of escape, unescape and the URI functions.

#include "runtime/vm/builtins/UriCoding.h"
#include "tests/runtime/vm/core/CoreTestSupport.h"

namespace mvmplus::test {
namespace {

// Each helper turns a coding's result into a plain string, so that a failure, a null input and
// ordinary text are all checked by one string comparison.
class UriCodingTest : public CoreTest {
protected:
    std::string coded(String* (*coding)(MvmCore*, String*), String* text) { return textOf(coding(core, text)); }
    std::string uri(bool encode, bool component, String* text)
    {
        // A null result is how the URI functions report malformed input; it must be caught before
        // textOf, which would otherwise receive it.
        String* result = encode ? encodeUriText(core, text, component) : decodeUriText(core, text, component);
        return result ? textOf(result) : "(fails)";
    }
    // UTF-16 text shown with its units above 0x7f as \uXXXX.
    static std::string shown(String* text)
    {
        std::string result;
        for (int32_t i = 0; i < text->length(); ++i) {
            char16_t unit = text->charCodeAtUnchecked(i);
            if (unit < 0x80) {
                result += static_cast<char>(unit);
            } else {
                // Backslash, u, four hex digits and the terminator take 7 bytes, and a UTF-16 unit
                // never needs more than four digits.
                char buffer[8];
                snprintf(buffer, sizeof buffer, "\\u%04X", unit);
                result += buffer;
            }
        }
        return result;
    }
};

TEST_F(UriCodingTest, EscapeKeepsTheSafeCharactersAndUnescapeReversesIt)
{
    // The unit 0xe9 fits in two hex digits and becomes %E9, while 0x263a needs the four-digit form
    // %u263A.
    String* text = utf16(u"aZ9@*_+-./ %\u00e9\u263a");
    EXPECT_EQ(coded(escapeText, text), "aZ9@*_+-./%20%25%E9%u263A");
    EXPECT_EQ(shown(unescapeText(core, escapeText(core, text))), "aZ9@*_+-./ %\\u00E9\\u263A");
    EXPECT_EQ(coded(escapeText, nullptr), "null");
    // Incomplete or non-hex escapes are copied unchanged. In "%%41" the first % is followed by
    // "%4", which is not hex, so it stays and the scan goes on to read %41 as A.
    const struct {
        const char* input;
        const char* output;
    } cases[] = {
        { "%41%u0042", "AB" },
        { "%zz%4", "%zz%4" },
        { "%u12", "%u12" },
        { "%u004", "%u004" },
        { "100%", "100%" },
        { "%%41", "%A" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(coded(unescapeText, latin1(c.input)), c.output) << c.input;
}

TEST_F(UriCodingTest, EncodeKeepsReservedCharactersOnlyForWholeUris)
{
    // The last three characters take two, three and four UTF-8 bytes; the final one is a surrogate
    // pair that must be joined before it is encoded.
    String* text = utf16(u"a b/?#&=!~*'()\u00e9\u20ac\U0001F600");
    EXPECT_EQ(uri(true, false, text), "a%20b/?#&=!~*'()%C3%A9%E2%82%AC%F0%9F%98%80");
    EXPECT_EQ(uri(true, true, text), "a%20b%2F%3F%23%26%3D!~*'()%C3%A9%E2%82%AC%F0%9F%98%80");
    EXPECT_EQ(uri(true, true, utf16(std::u16string(1, char16_t(0xdc00)))), "(fails)") << "a lone low surrogate";
    EXPECT_EQ(uri(true, true, utf16(std::u16string { char16_t(0xd800), u'x' })), "(fails)")
        << "a high surrogate without its low one";
    EXPECT_EQ(uri(true, true, nullptr), "null");
}

TEST_F(UriCodingTest, DecodeLeavesEscapedReservedCharactersOfWholeUris)
{
    // For a whole URI, %2F and %23 stay escaped, since decoding them would add a separator or
    // start a fragment; %20 carries no such meaning and is decoded.
    EXPECT_EQ(uri(false, false, latin1("a%2Fb%20c%23")), "a%2Fb c%23");
    EXPECT_EQ(uri(false, true, latin1("a%2Fb%20c%23")), "a/b c#");
    EXPECT_EQ(shown(decodeUriText(core, latin1("%C3%A9%e2%82%ac"), true)), "\\u00E9\\u20AC");
    EXPECT_EQ(shown(decodeUriText(core, latin1("%F0%9F%98%80"), true)), "\\uD83D\\uDE00");
    // The sequences are cut short, hold a non-hex digit, lack a continuation byte (0x41 after
    // 0xC3), start with one (0x80), use a five-byte lead (0xF8), or encode NUL in two bytes (0xC0
    // 0x80).
    for (const char* bad : { "%", "%4", "%G1", "%E0%A4", "%E0%A4%", "%C3%41", "%80", "%F8%80%80%80%80", "%C0%80" })
        EXPECT_EQ(uri(false, true, latin1(bad)), "(fails)") << bad;
}

} // namespace
} // namespace mvmplus::test
