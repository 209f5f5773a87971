/*
 * Checks the conversion of VM strings to UTF-8, both into a LumenString and into a C string that
 * the caller must release with sysFree. One test compares bytes and lengths for characters of one
 * to four bytes, the other covers null and empty input.
 */
#include "runtime/vm/base/LumenStringConversions.h"
#include "StringTestSupport.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <string>

namespace mvmplus::test {

namespace {

using LumenStringConversionsTest = StringTest;

TEST_F(LumenStringConversionsTest, PlainStringsHoldTheUtf8Text)
{
    const struct {
        std::u16string units;
        std::string utf8;
    } cases[] = {
        { u"plain", "plain" },
        { u"caf\u00e9", "caf\xc3\xa9" },
        { u"\u4e2d\U0001F600", "\xe4\xb8\xad\xf0\x9f\x98\x80" },
    };
    for (const auto& c : cases) {
        String* string = stringFromUtf16(f.gc, c.units.data(), static_cast<int32_t>(c.units.size()));
        tapestry::LumenString plain = lumenStringFromVMString(string);
        EXPECT_EQ(std::string(plain.buffer()), c.utf8);
        EXPECT_EQ(plain.length(), static_cast<int32_t>(c.utf8.size()));
        char* copy = vmStringToCString(string);
        EXPECT_EQ(std::string(copy), c.utf8);
        tbgc::sysFree(copy);
    }
}

TEST_F(LumenStringConversionsTest, NullAndEmptyStringsAssignTheEmptyText)
{
    tapestry::LumenString plain("previous text");
    assignVMString(plain, nullptr);
    EXPECT_TRUE(plain.usesSharedEmptyBuffer());
    EXPECT_EQ(plain.length(), 0);
    // Refilling the string gives the next check its meaning: otherwise the shared empty buffer
    // left by the null case would satisfy it even if the empty string assigned nothing.
    plain.assign("again", -1);
    assignVMString(plain, latin1(""));
    EXPECT_TRUE(plain.usesSharedEmptyBuffer());
    char* copy = vmStringToCString(nullptr);
    EXPECT_EQ(std::string(copy), "");
    tbgc::sysFree(copy);
}

} // namespace

} // namespace mvmplus::test
