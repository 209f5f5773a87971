/*
 * Checks path strings, UTF-16 copies and the menu bridge against a runtime started on a temporary
 * bundle folder, then clip scopes and screens, which need no runtime. The fixture sets the bundle
 * root before the runtime starts and clears it only after the runtime is gone. The bundle's name
 * holds a non-ASCII letter, so a path passes only if it survives the trip into a VM string and
 * back to UTF-8.
 */
#include "platform/ios/ApplicationMenuBridge.h"
#include "platform/ios/PlatformTextHelper.h"
#include "platform/ios/SurfaceClipScope.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "platform/ios/runtime/PlatformPaths.h"
#include "platform/ios/runtime/PlatformShellServices.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/vm/base/String.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TempDataRoot.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tapestry {
namespace {

// A null string becomes a visible marker, so a comparison fails with readable text instead of a
// dereference.
std::string utf8Of(mvmplus::String* string)
{
    if (!string)
        return "(null)";
    mvmplus::Utf8StringBuffer bytes(string);
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

class PlatformServicesTest : public TempDataRootTest {
protected:
    void SetUp() override
    {
        TempDataRootTest::SetUp();
        setBundleRoot(path("Bündle.app"));
        runtime = std::make_unique<ORBRuntime>();
        runtime->start("/", path("Bündle.app"), false);
    }
    void TearDown() override
    {
        // The runtime goes first, while the bundle root, the temporary folder and the heap it was
        // started with are all still in place.
        runtime.reset();
        setBundleRoot("");
        TempDataRootTest::TearDown();
    }

    // Declared before the runtime, so it is constructed earlier and destroyed later.
    tbgc::test::ScopedHeap heap;
    std::unique_ptr<ORBRuntime> runtime;
};

TEST_F(PlatformServicesTest, PathsAnswerAsVmStrings)
{
    PlayerMvmCore* core = runtime->core();
    EXPECT_EQ(utf8Of(bundlePathString(core)), path("Bündle.app"));
    EXPECT_EQ(utf8Of(applicationSupportPathString(core, m_fs)), path("Application Support"));
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(m_root);
    EXPECT_EQ(utf8Of(currentDirectoryString(core, m_fs)), std::filesystem::canonical(m_root).string());
    std::filesystem::current_path(before);
}

TEST_F(PlatformServicesTest, Utf16CopiesCoverTheWholeTextOrNothing)
{
    EXPECT_EQ(copyUtf16(nullptr), nullptr);
    // U+1F600 lies above 0xFFFF and needs two units: 0x1F600 - 0x10000 = 0xF600, whose top ten
    // bits give 0xD83D and low ten bits 0xDE00. With the terminator that makes five units.
    char16_t* copy = copyUtf16("a\xC3\xA9\xF0\x9F\x98\x80");
    ASSERT_NE(copy, nullptr);
    const char16_t expected[] = { u'a', 0x00E9, 0xD83D, 0xDE00, 0 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(copy[i], expected[i]) << i;
    std::free(copy);
    char16_t* empty = copyUtf16("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    std::free(empty);
    // A sequence cut short, a byte that UTF-8 never uses, and an overlong zero. Valid letters
    // before the bad byte do not yield a partial copy.
    for (const char* broken : { "ab\xC3", "\xFF", "x\xC0\x80" })
        EXPECT_EQ(copyUtf16(broken), nullptr) << broken;
}

TEST_F(PlatformServicesTest, TheMenuBridgeOffersNoMenu)
{
    auto* bridge = new (runtime->core()->gc()) ApplicationMenuBridge;
    EXPECT_EQ(bridge->getMenu(), nullptr);
    bridge->setMenu(nullptr);
    EXPECT_EQ(bridge->getMenu(), nullptr);
    EXPECT_FALSE(bridge->performKeyEquivalent(nullptr));
    delete bridge;
}

// The movie layer's clip scopes are the shell's SurfaceClipScope, nested and closed on release, and
// its text service object is the process-wide one.
TEST(PlatformShellServices, ClipScopesNestAndTheTextServiceIsTheProcesssOne)
{
    PlatformShellServices services;
    ShellServices* shell = &services;
    SRECT outer = { 0, 40, 0, 30 };
    SRECT inner = { 10, 20, 10, 20 };
    {
        std::unique_ptr<ShellClipScope> first = shell->openClipScope(nullptr, &outer);
        ASSERT_NE(SurfaceClipScope::current(), nullptr);
        EXPECT_EQ(SurfaceClipScope::current()->clip().xmax, 40);
        {
            std::unique_ptr<ShellClipScope> second = shell->openClipScope(nullptr, &inner);
            EXPECT_EQ(SurfaceClipScope::current()->clip().xmax, 20);
        }
        // Closing the inner scope brings the outer clip back: xmax goes 40, 20, 40.
        EXPECT_EQ(SurfaceClipScope::current()->clip().xmax, 40);
    }
    EXPECT_EQ(SurfaceClipScope::current(), nullptr);
    EXPECT_EQ(shell->textHelper(), getPlatformTextHelper());
}

// Without a descriptor the device is the pad of 768 x 1024 points at scale 1: one screen of its
// pixels, and no screen for a stage rectangle off the key window.
TEST(PlatformScreenServices, TheDeviceHasOneScreenAndNoneOffItsWindow)
{
    PlatformScreenServices screens;
    std::vector<ScreenDescription> all = screens.screens();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].bounds, (ScreenDescription::Box { 0, 768, 0, 1024 }));
    EXPECT_EQ(all[0].colorDepth, 32);
    ASSERT_TRUE(screens.mainScreen());
    EXPECT_EQ(screens.mainScreen()->bounds, all[0].bounds);
    EXPECT_EQ(screens.screensInRect(10, 20, 10, 20).size(), 1u);
    // 2000 lies past both the width of 768 and the height of 1024.
    EXPECT_TRUE(screens.screensInRect(2000, 2100, 10, 20).empty());
}

} // namespace
} // namespace tapestry
