/*
 * Keeps the pasteboards in one map from name to object, built on first use; the map holds
 * pointers, so a pasteboard's address stays good while other entries come and go. The general one
 * is created when first asked for, and removeWithName passes over it. Reads and writes first ask
 * usesDesktopClipboard, then go to SDL's clipboard or to the object's own text.
 */
#include "platform/host/window/HostPasteboard.h"

#include <SDL.h>

#include <map>
#include <memory>

namespace tapestry {

namespace {

constexpr const char* kGeneralName = "general";

std::map<std::string, std::unique_ptr<HostPasteboard>>& registry()
{
    static std::map<std::string, std::unique_ptr<HostPasteboard>> pasteboards;
    return pasteboards;
}

} // namespace

HostPasteboard& HostPasteboard::general()
{
    auto& pasteboards = registry();
    auto found = pasteboards.find(kGeneralName);
    if (found == pasteboards.end())
        found = pasteboards.emplace(kGeneralName, std::make_unique<HostPasteboard>(kGeneralName, true)).first;
    return *found->second;
}

HostPasteboard* HostPasteboard::withUniqueName()
{
    static unsigned long long counter = 0;
    auto& pasteboards = registry();
    std::string name;
    do
        name = "org.tapestry.pasteboard." + std::to_string(++counter);
    while (pasteboards.count(name));
    auto pasteboard = std::make_unique<HostPasteboard>(name, false);
    HostPasteboard* made = pasteboard.get();
    pasteboards.emplace(name, std::move(pasteboard));
    return made;
}

void HostPasteboard::removeWithName(const std::string& name)
{
    if (name != kGeneralName)
        registry().erase(name);
}

bool HostPasteboard::exists(const std::string& name) { return registry().count(name) != 0; }

// Decided anew at each call: text stored before SDL's video starts stays in m_text and is not
// carried over to the clipboard.
bool HostPasteboard::usesDesktopClipboard() const { return m_general && SDL_WasInit(SDL_INIT_VIDEO) != 0; }

bool HostPasteboard::hasString() const
{
    if (usesDesktopClipboard())
        return SDL_HasClipboardText() == SDL_TRUE;
    return m_hasString;
}

std::string HostPasteboard::string() const
{
    if (usesDesktopClipboard()) {
        char* text = SDL_GetClipboardText();
        // SDL hands over an allocated string, so it is copied before SDL_free releases it.
        std::string result = text ? text : "";
        SDL_free(text);
        return result;
    }
    return m_text;
}

void HostPasteboard::setString(const std::string& text)
{
    if (usesDesktopClipboard()) {
        SDL_SetClipboardText(text.c_str());
        return;
    }
    m_text = text;
    m_hasString = true;
}

} // namespace tapestry
