#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tapestry {

class ClipboardObject;

// The platform's side of a script clipboard: where its data lives. Kind 1 is a private clipboard,
// 0 the general one. Formats other than the ones a platform carries are ignored; the base carries
// none.
class PlatformClipboard {
public:
    // Produces the text on demand (the script's handler function); a script error it throws is the
    // caller's to drop.
    using TextHandler = std::function<void()>;

    PlatformClipboard(ClipboardObject* owner, uint8_t kind)
        : m_owner(owner)
        , m_kind(kind)
    {
    }
    virtual ~PlatformClipboard()
    {
        m_owner = nullptr;
        m_kind = 0;
    }
    PlatformClipboard(const PlatformClipboard&) = delete;
    PlatformClipboard& operator=(const PlatformClipboard&) = delete;

    // Deletes the clipboard when there is one.
    static void release(PlatformClipboard* clipboard) { delete clipboard; }

    ClipboardObject* owner() const { return m_owner; }
    uint8_t kind() const { return m_kind; }
    // The three capability bytes the script side reads (all set by construction).
    const uint8_t* capabilities() const { return m_capabilities; }

    virtual std::vector<std::string> getFormats() { return {}; }
    virtual void clear() { }
    virtual void clearData(const char* /*format*/) { }
    virtual std::string getText() { return {}; }
    virtual void setText(const std::string& /*text*/) { }
    virtual void setTextHandler(const char* /*format*/, TextHandler /*handler*/) { }

private:
    ClipboardObject* m_owner;
    uint8_t m_kind;
    uint8_t m_capabilities[3] = { 1, 1, 1 };
};

} // namespace tapestry
