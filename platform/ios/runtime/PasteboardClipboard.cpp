/*
 * Reads and writes script clipboard text through a host pasteboard picked once at construction.
 * Text set directly goes straight to the pasteboard, while a registered handler is kept and run by
 * getText before it reads. The handler returns nothing, so a read sees only what the pasteboard
 * holds afterwards.
 */
#include "platform/ios/runtime/PasteboardClipboard.h"

#include "platform/host/window/HostPasteboard.h"
#include "runtime/api/natives/ClipboardObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

#include <cstring>

namespace tapestry {

namespace {

bool isTextFormat(const char* format)
{
    // The 8 is the length of "orb:text", so "orb:text2" matches while "orb:tex" and null do not.
    return format && std::strncmp(format, PasteboardClipboard::kTextFormat, 8) == 0;
}

} // namespace

PasteboardClipboard::PasteboardClipboard(ClipboardObject* owner, uint8_t kind)
    : PlatformClipboard(owner, kind)
    , m_pasteboard(kind == 1 ? HostPasteboard::withUniqueName() : &HostPasteboard::general())
{
}

std::unique_ptr<PlatformClipboard> PasteboardClipboard::make(ClipboardObject* owner, uint8_t kind)
{
    return std::make_unique<PasteboardClipboard>(owner, kind);
}

PasteboardClipboard::~PasteboardClipboard()
{
    // The general pasteboard stays; a private one goes with its clipboard.
    HostPasteboard::removeWithName(m_pasteboard->name());
    m_pasteboard = nullptr;
}

std::vector<std::string> PasteboardClipboard::getFormats()
{
    if (m_pasteboard->hasString())
        return { kTextFormat };
    return {};
}

void PasteboardClipboard::clear() { m_pasteboard->setString(""); }

void PasteboardClipboard::clearData(const char* format)
{
    if (isTextFormat(format))
        m_pasteboard->setString("");
}

void PasteboardClipboard::setText(const std::string& text) { m_pasteboard->setString(text); }

void PasteboardClipboard::setTextHandler(const char* format, TextHandler handler)
{
    if (isTextFormat(format))
        m_textHandler = std::move(handler);
}

void PasteboardClipboard::runTextHandler()
{
    CorePlayer* player = owner() ? owner()->player() : nullptr;
    if (!player)
        return;
    // A player due to shut down is shut down here instead of running script; getText then still
    // answers the pasteboard's present string.
    if (player->needsShutdown()) {
        player->shutdownNow();
        return;
    }
    mvmplus::MvmCore* core = owner()->core();
    PlayerEntry entry(player, false);
    entry.run([this, core] {
        // Without a core there is no VM exception frame to set up, so a plain catch drops the
        // error.
        if (!core) {
            try {
                m_textHandler();
            } catch (mvmplus::Exception*) {
            }
            return;
        }
        mvmplus::ExceptionFrame frame(core);
        try {
            m_textHandler();
            // Reached only when the handler did not throw; a throw goes to beginCatchFrame
            // instead.
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            // The handler's error does not stop the read.
            frame.beginCatchFrame();
        }
    });
}

std::string PasteboardClipboard::getText()
{
    // The handler stays set, so each read runs it again.
    if (m_textHandler)
        runTextHandler();
    return m_pasteboard->string();
}

} // namespace tapestry
