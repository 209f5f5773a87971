#include "platform/host/window/HostPasteboard.h"

#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(HostPasteboard, TheGeneralPasteboardIsTheDesktopClipboardWhileVideoRunsElseAStore)
{
    HostPasteboard& general = HostPasteboard::general();
    general.setString("in process");
    EXPECT_EQ(general.string(), "in process");
    EXPECT_FALSE(HostPasteboard::withUniqueName()->hasString());

    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    general.setString("on the desktop");
    char* text = SDL_GetClipboardText();
    EXPECT_STREQ(text, "on the desktop");
    SDL_free(text);
    SDL_SetClipboardText("from elsewhere");
    EXPECT_TRUE(general.hasString());
    EXPECT_EQ(general.string(), "from elsewhere");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(general.string(), "in process");

    // The general pasteboard is never removed.
    HostPasteboard::removeWithName(general.name());
    EXPECT_TRUE(HostPasteboard::exists(general.name()));
}

} // namespace
} // namespace tapestry
