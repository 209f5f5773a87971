// The small system classes through their native function objects: the cross-domain cache's control
// and the application URL check act for application content only, and the platform text hook takes
// one argument from content that may reach the platform and warns on the policy log otherwise.

#include "runtime/net/CrossDomainCache.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/support/TempDataRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tapestry {
namespace system_classes_test {
namespace {

using test::ClassicFixture;
using test::NativeCallHarness;

// The player gets a bare pointer to the cache while the fixture keeps ownership. Because m_cache
// is declared after m_sizes, it is destroyed first, so the size callback cannot outlive the
// settings it reads.
class SystemClasses : public TempDataRootTest {
protected:
    void SetUp() override
    {
        TempDataRootTest::SetUp();
        LumenFileString root;
        ASSERT_TRUE(PlatformFileSystem().cacheDirectory(&root));
        // The callback captures this and copies m_sizes at each call, so a test can change a limit
        // after the cache is built.
        m_cache = std::make_unique<CrossDomainCache>(root, "AssetCache", [this] { return m_sizes; });
        ASSERT_TRUE(m_cache->isUsable());
        f.player.cache = m_cache.get();
    }
    std::string inCache(const std::string& name) const { return m_cache->folder().text() + name; }
    std::string text(ScriptAtom value) { return test::atomText(f.player, value); }

    ClassicFixture f;
    CacheSizeSettings m_sizes;
    std::unique_ptr<CrossDomainCache> m_cache;
};

TEST_F(SystemClasses, TheCacheControlAnswersItsSizeAndTrimsItForApplicationContentOnly)
{
    NativeCallHarness calls(f.player);
    // The explicit length 6 keeps the closing NUL: five digits and the terminator reach the file.
    // Built from the literal alone, the string would stop before it.
    std::ofstream(inCache("cacheSize.txt"), std::ios::binary) << std::string("12345\0", 6);
    EXPECT_TRUE(calls.call(2401, 207, nullptr).isUndefined());
    f.player.applicationRunning = true;
    EXPECT_EQ(text(calls.call(2401, 207, nullptr)), "12345");
    for (int32_t other : { 0, 205, 208 })
        EXPECT_TRUE(calls.call(2401, other, nullptr).isUndefined()) << other;

    // A cache whose limit is 0 loses its library on a trim; the trim itself answers nothing.
    std::filesystem::remove(inCache("cacheSize.txt"));
    std::ofstream(inCache("A.swz"), std::ios::binary) << "x";
    // The three NUL-ended fields are separate literals because "\05" written in one piece would be
    // read as a single octal escape. Joined they make 6 bytes, the length passed.
    std::ofstream(inCache("A.heu"), std::ios::binary) << std::string("0\0"
                                                                     "5\0"
                                                                     "1\0",
        6);
    m_sizes.secureCrossDomainCacheSizeKilobytes = 0;
    // Both trims answer undefined, so the library file is the evidence: it must survive the call
    // made without application content and vanish after the other.
    f.player.applicationRunning = false;
    EXPECT_TRUE(calls.call(2401, 206, nullptr).isUndefined());
    EXPECT_TRUE(std::filesystem::exists(inCache("A.swz")));
    f.player.applicationRunning = true;
    EXPECT_TRUE(calls.call(2401, 206, nullptr).isUndefined());
    EXPECT_FALSE(std::filesystem::exists(inCache("A.swz")));
    EXPECT_EQ(text(calls.call(2401, 207, nullptr)), "0");

    // With no cache attached the size request answers undefined, even though application content
    // is still running.
    f.player.cache = nullptr;
    EXPECT_TRUE(calls.call(2401, 207, nullptr).isUndefined());
}

TEST_F(SystemClasses, TheApplicationUrlCheckAnswersOnlyForApplicationContent)
{
    NativeCallHarness calls(f.player);
    struct Case {
        bool application;
        bool resolves;
        const char* result;
    };
    // The first case has a URL that resolves, so its undefined result can come only from the
    // application check and not from the URL.
    for (Case c : { Case { false, true, "<undefined>" }, Case { true, true, "true" }, Case { true, false, "false" } }) {
        f.player.applicationRunning = c.application;
        f.player.applicationUrlOk = c.resolves;
        EXPECT_EQ(text(calls.call(2198, 101, nullptr)), c.result) << c.application << c.resolves;
        EXPECT_TRUE(calls.call(2198, 100, nullptr).isUndefined());
    }
}

TEST_F(SystemClasses, ThePlatformTextHookTakesOneArgumentAndWarnsRemoteContent)
{
    NativeCallHarness calls(f.player);
    ScriptAtom hello;
    hello.setStringFromChars(f.player, "hello", f.player.contentVersion());
    // Two arguments, none, and a neighbouring method number must all pass without a warning. They
    // run first so that the single warning counted below belongs to the one well-formed call.
    EXPECT_TRUE(calls.call(1066, 0, nullptr, { hello, hello }).isUndefined());
    EXPECT_TRUE(calls.call(1066, 0, nullptr, {}).isUndefined());
    EXPECT_TRUE(calls.call(1066, 1, nullptr, { hello }).isUndefined());
    EXPECT_TRUE(f.player.policyWarnings.empty());

    EXPECT_TRUE(calls.call(1066, 0, nullptr, { hello }).isUndefined());
    ASSERT_EQ(f.player.policyWarnings.size(), 1u);
    EXPECT_EQ(f.player.policyWarnings[0], 101);

    // Once the content may reach the platform, the call adds no warning, so the count stays at 1.
    // The argument here is an integer, so a non-string value is accepted too.
    f.player.reachesPlatform = true;
    EXPECT_TRUE(calls.call(1066, 0, nullptr, { f.player.integer(7) }).isUndefined());
    EXPECT_EQ(f.player.policyWarnings.size(), 1u);
}

} // namespace
} // namespace system_classes_test
} // namespace tapestry
