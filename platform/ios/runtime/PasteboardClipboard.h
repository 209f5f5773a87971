#pragma once

#include "runtime/api/natives/PlatformClipboard.h"

namespace tapestry {

class HostPasteboard;

// The platform clipboard over a pasteboard. It carries text only, under the format "orb:text": a
// private clipboard (kind 1) has a pasteboard of its own with a unique name, removed with it; any
// other kind uses the general pasteboard. Text is set at once or produced on demand by a handler.
class PasteboardClipboard final : public PlatformClipboard {
public:
    static constexpr const char* kTextFormat = "orb:text";

    PasteboardClipboard(ClipboardObject* owner, uint8_t kind);
    ~PasteboardClipboard() override;

    // A pasteboard clipboard, as a player's platform services make one.
    static std::unique_ptr<PlatformClipboard> make(ClipboardObject* owner, uint8_t kind);

    HostPasteboard& pasteboard() const { return *m_pasteboard; }

    // {"orb:text"} when the pasteboard holds a string, else empty.
    std::vector<std::string> getFormats() override;
    void clear() override;
    // Clears the text when the format begins with "orb:text" (only those 8 characters are compared).
    void clearData(const char* format) override;
    // Runs the handler first when one is set (inside the player's entry; a script error it throws is
    // dropped), then answers the pasteboard's string.
    std::string getText() override;
    void setText(const std::string& text) override;
    void setTextHandler(const char* format, TextHandler handler) override;

private:
    void runTextHandler();

    HostPasteboard* m_pasteboard;
    TextHandler m_textHandler;
};

} // namespace tapestry
