/*
 * Checks a platform clipboard that keeps its text on a host pasteboard. A private clipboard gets a
 * pasteboard of its own that disappears with it, while the general one shares the pasteboard of
 * the whole host. Reading text may first run a registered handler that supplies it, unless the
 * player has to shut down.
 */
#include "platform/ios/runtime/PasteboardClipboard.h"
#include "platform/host/window/HostPasteboard.h"
#include "runtime/api/natives/ClipboardObject.h"
#include "runtime/vm/core/Exception.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::TestPlayer;

// The player takes the registry's address, so the registry is declared before it and outlives it;
// the heap encloses both.
class PasteboardClipboardTest : public ::testing::Test {
protected:
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    TestPlayer player { &registry };
};

TEST_F(PasteboardClipboardTest, DestroyingAPrivateClipboardRemovesItsPasteboard)
{
    ClipboardObject owner(&player, nullptr, false);
    auto* first = new PasteboardClipboard(&owner, 1);
    auto* second = new PasteboardClipboard(&owner, 1);
    // Copied out because the clipboard is destroyed before the name is looked up again.
    std::string name = first->pasteboard().name();
    EXPECT_NE(name, second->pasteboard().name());
    EXPECT_NE(&first->pasteboard(), &HostPasteboard::general());
    first->setText("private");
    EXPECT_TRUE(second->getFormats().empty());
    // Confirms that the name is known while the clipboard lives, so its absence after the release
    // means something.
    ASSERT_TRUE(HostPasteboard::exists(name));
    PlatformClipboard::release(first);
    EXPECT_FALSE(HostPasteboard::exists(name));
    PlatformClipboard::release(second);

    // The general clipboard shares the general pasteboard, which outlives it.
    {
        ClipboardObject general(&player, nullptr, true);
        general.setPlatformClipboard(new PasteboardClipboard(&general, 0));
        general.platformClipboard()->setText("shared");
        EXPECT_EQ(general.platformClipboard()->kind(), 0);
    }
    EXPECT_EQ(HostPasteboard::general().string(), "shared");
    PlatformClipboard::release(nullptr);
}

TEST_F(PasteboardClipboardTest, OnlyTheTextFormatIsCarriedAndOnlyItsFirstEightCharactersCount)
{
    ClipboardObject owner(&player, nullptr, false);
    PasteboardClipboard clipboard(&owner, 1);
    EXPECT_TRUE(clipboard.getFormats().empty());
    // The two escaped bytes are one accented letter in UTF-8, so the text has to survive the round
    // trip beyond plain ASCII.
    clipboard.setText("h\xC3\xA9llo");
    EXPECT_EQ(clipboard.getFormats(), std::vector<std::string> { "orb:text" });
    EXPECT_EQ(clipboard.getText(), "h\xC3\xA9llo");
    clipboard.clearData("orb:html");
    clipboard.clearData(nullptr);
    EXPECT_EQ(clipboard.getText(), "h\xC3\xA9llo");
    // The first eight characters are "orb:text", so this clears the text despite the trailing 2.
    // "orb:html" differs within those eight and cleared nothing.
    clipboard.clearData("orb:text2");
    EXPECT_EQ(clipboard.getText(), "");
    clipboard.setText("again");
    clipboard.clear();
    EXPECT_EQ(clipboard.getText(), "");
    const uint8_t* capabilities = clipboard.capabilities();
    EXPECT_EQ(capabilities[0] + capabilities[1] + capabilities[2], 3);
}

TEST_F(PasteboardClipboardTest, TheTextHandlerRunsBeforeTheReadAndItsErrorIsDropped)
{
    player.attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>());
    ClipboardObject owner(&player, nullptr, false);
    PasteboardClipboard clipboard(&owner, 1);
    int calls = 0;
    // A handler for another format is never called, so the count stays 0.
    clipboard.setTextHandler("orb:rtf", [&] { ++calls; });
    EXPECT_EQ(clipboard.getText(), "");
    EXPECT_EQ(calls, 0);
    // The handler stores its text during the read, and the same read then returns it.
    clipboard.setTextHandler("orb:text", [&] {
        ++calls;
        clipboard.setText("made on demand");
    });
    EXPECT_EQ(clipboard.getText(), "made on demand");
    EXPECT_EQ(calls, 1);
    // Replaces the first handler. It throws before storing anything, so the read returns the text
    // left by the earlier one, and the count of 2 shows that it ran once.
    clipboard.setTextHandler("orb:text", [&] {
        ++calls;
        throw static_cast<mvmplus::Exception*>(nullptr);
    });
    EXPECT_EQ(clipboard.getText(), "made on demand");
    EXPECT_EQ(calls, 2);
}

TEST_F(PasteboardClipboardTest, APlayerThatMustShutDownIsShutDownAndTheHandlerNotCalled)
{
    // The player is a member of the fixture and its flag is read after the shutdown, so it has to
    // stay in existence.
    player.keepOnDestroy = true;
    ClipboardObject owner(&player, nullptr, false);
    PasteboardClipboard clipboard(&owner, 1);
    clipboard.setText("kept");
    bool called = false;
    clipboard.setTextHandler("orb:text", [&] { called = true; });
    // Set after the text and the handler are in place: the read then shuts the player down, skips
    // the handler and still returns the stored text.
    player.setQuit();
    EXPECT_EQ(clipboard.getText(), "kept");
    EXPECT_FALSE(called);
    EXPECT_TRUE(player.destroyed);
}

} // namespace
} // namespace tapestry
