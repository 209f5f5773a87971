// The application-information stubs and the shell's checks in front of them.

#include "platform/ios/runtime/ApplicationInfo.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/render/bitmaps/ApplicationInfoStubs.h"
#include "runtime/vm/base/String.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tapestry {
namespace {

// A platform that counts the calls that reach it and answers with the stubs.
int32_t g_platformCalls = 0;
// The count is a file-wide variable because these plain functions have no object to keep it in. A
// test that reads it sets it to 0 first.
int32_t countingSize(const char* id, const char* publisher)
{
    ++g_platformCalls;
    return platformGetApplicationInfoSize(id, publisher);
}
// Fills raise the same counter as size queries, so a size query followed by a fill counts as 2.
int32_t countingFill(const char* id, const char* publisher, uint8_t* buffer, int32_t size)
{
    ++g_platformCalls;
    return platformGetApplicationInfo(id, publisher, buffer, size);
}
constexpr ApplicationInfo::Platform kCounting { countingSize, countingFill };

// A platform that keeps a text for every application.
int32_t textSize(const char*, const char*) { return 6; }
// Copies as many bytes as it is told, so it relies on being given the 6 that textSize answers:
// five letters and the closing zero.
int32_t textFill(const char*, const char*, uint8_t* buffer, int32_t size)
{
    std::memcpy(buffer, "hello", static_cast<size_t>(size));
    return 0;
}
constexpr ApplicationInfo::Platform kText { textSize, textFill };

TEST(ApplicationInfoTest, TheStubsAnswerNotAvailableAndLeaveTheBufferAsItWas)
{
    uint8_t buffer[8];
    // The pattern makes a stray write visible; a buffer of zeros would hide a stub that clears it.
    std::memset(buffer, 0x5a, sizeof(buffer));
    EXPECT_EQ(platformGetApplicationInfoSize("com.example.my", ""), -3);
    EXPECT_EQ(platformGetApplicationInfoSize(nullptr, nullptr), -3);
    EXPECT_EQ(platformGetApplicationInfo("com.example.my", nullptr, buffer, sizeof(buffer)), -3);
    EXPECT_EQ(platformGetApplicationInfo("x", "y", buffer, 1), -3);
    for (uint8_t byte : buffer)
        EXPECT_EQ(byte, 0x5a);
    g_platformCalls = 0;
    EXPECT_EQ(ApplicationInfo::getApplicationInfoSize("com.example.my", "", kCounting), -3);
    // A null publisher id is accepted like an empty one and the call still reaches the platform,
    // hence a count of 2.
    EXPECT_EQ(ApplicationInfo::getApplicationInfo("com.example.my", nullptr, buffer, sizeof(buffer), kCounting), -3);
    EXPECT_EQ(g_platformCalls, 2);
    for (uint8_t byte : buffer)
        EXPECT_EQ(byte, 0x5a);
}

TEST(ApplicationInfoTest, BadIdsAndAnEmptyBufferNeverReachThePlatform)
{
    std::string longId(213, 'a');
    std::string goodPublisher = std::string(40, 'F') + ".1";
    uint8_t buffer[4] = {};
    g_platformCalls = 0;
    // The ids fail in turn for being null, empty, 213 bytes long, and for holding an underscore or
    // a space. Both calls answer -1 for each of them.
    for (const char* id : { static_cast<const char*>(nullptr), "", longId.c_str(), "my_app", "my app" }) {
        EXPECT_EQ(ApplicationInfo::getApplicationInfoSize(id, "", kCounting), -1);
        EXPECT_EQ(ApplicationInfo::getApplicationInfo(id, "", buffer, 4, kCounting), -1);
    }
    // The first publisher id is too short, the second has 40 digits but ends in ".2" instead of
    // ".1", and the third starts with a letter that is no hexadecimal digit.
    for (const char* publisher :
        { "ABC", "0123456789012345678901234567890123456789.2", "G123456789012345678901234567890123456789.1" }) {
        EXPECT_EQ(ApplicationInfo::getApplicationInfoSize("a.b", publisher, kCounting), -2) << publisher;
        EXPECT_EQ(ApplicationInfo::getApplicationInfo("a.b", publisher, buffer, 4, kCounting), -2) << publisher;
    }
    // Both ids are good here, so the -4 comes from the size of 0 alone, even though the buffer
    // pointer is valid.
    EXPECT_EQ(ApplicationInfo::getApplicationInfo("a.b", goodPublisher.c_str(), buffer, 0, kCounting), -4);
    // None of the 17 calls above got past the checks.
    EXPECT_EQ(g_platformCalls, 0);
    // 212 bytes and a good publisher id reach the platform.
    EXPECT_EQ(
        ApplicationInfo::getApplicationInfoSize(std::string(212, 'a').c_str(), goodPublisher.c_str(), kCounting), -3);
    EXPECT_EQ(g_platformCalls, 1);
}

TEST(ApplicationInfoTest, TheLookupAnswersNullWithoutAText)
{
    tbgc::test::ScopedHeap heap;
    ORBRuntime runtime;
    runtime.start("/", "/apps/My.app", false);
    mvmplus::MvmCore* core = runtime.core();
    mvmplus::String* id = core->newStringUTF8("com.example.my", -1);
    mvmplus::String* publisher = core->newStringUTF8("", -1);
    g_platformCalls = 0;
    EXPECT_EQ(ApplicationInfo::lookupApplicationInfo(core, id, publisher, kCounting), nullptr);
    // The size query's -3: no buffer, no fill.
    EXPECT_EQ(g_platformCalls, 1);
    // Without a platform argument the lookup uses its default one, so the counter does not move.
    // The null id and "bad_id" that follow are turned away before a platform is asked, which is
    // why the count is still 1 at the end.
    EXPECT_EQ(ApplicationInfo::lookupApplicationInfo(core, id, publisher), nullptr);
    EXPECT_EQ(ApplicationInfo::lookupApplicationInfo(core, nullptr, publisher), nullptr);
    EXPECT_EQ(
        ApplicationInfo::lookupApplicationInfo(core, core->newStringUTF8("bad_id", -1), publisher, kCounting), nullptr);
    EXPECT_EQ(g_platformCalls, 1);
    // A platform with a text gives it as a string.
    mvmplus::String* text = ApplicationInfo::lookupApplicationInfo(core, id, publisher, kText);
    // The platform reported 6 bytes, yet the string has a length of 5: the closing zero is not
    // part of the text.
    ASSERT_NE(text, nullptr);
    mvmplus::Utf8StringBuffer bytes(text);
    EXPECT_EQ(std::string(bytes.data(), static_cast<size_t>(bytes.length())), "hello");
}

} // namespace
} // namespace tapestry
