#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class ClipboardObject;

// The platform's side of a script clipboard: where its data lives. Kind 1 is a private clipboard,
// 0 the general one. Formats other than the ones a platform carries are ignored; the base carries
// none.
class PlatformClipboard {
public:
    static constexpr uint8_t kGeneral = 0;
    static constexpr uint8_t kPrivate = 1;

    // Produces the text on demand (the script's handler function); a script error it throws is the
    // caller's to drop.
    using TextHandler = std::function<void()>;
    // Makes the platform's clipboard of a kind for its owner; the shell installs one at start.
    using Factory = std::unique_ptr<PlatformClipboard> (*)(ClipboardObject* owner, uint8_t kind);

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
    // A clipboard made by the maker (the player's platform services'; none gives the base, which
    // carries nothing).
    static std::unique_ptr<PlatformClipboard> make(Factory maker, ClipboardObject* owner, uint8_t kind)
    {
        return maker ? maker(owner, kind) : std::make_unique<PlatformClipboard>(owner, kind);
    }

    ClipboardObject* owner() const { return m_owner; }
    uint8_t kind() const { return m_kind; }
    // The three capability bytes the script side reads (all set by construction): alive, may be
    // read, may be written.
    const uint8_t* capabilities() const { return m_capabilities; }
    bool isAlive() const { return m_capabilities[0]; }
    bool canRead() const { return m_capabilities[1]; }
    bool canWrite() const { return m_capabilities[2]; }
    // The end of a drag: the clipboard is dead from now on.
    void markDead() { m_capabilities[0] = 0; }

    // Told before the clipboard is deleted, unless its player is closing or stopping the running
    // script (then it is only deleted).
    virtual void aboutToBeDeleted() { }
    virtual std::vector<std::string> getFormats() { return {}; }
    virtual void clear() { }
    virtual void clearData(const char* /*format*/) { }
    virtual std::string getText() { return {}; }
    virtual void setText(const std::string& /*text*/) { }
    virtual void setTextHandler(const char* /*format*/, TextHandler /*handler*/) { }
    // Whether the clipboard takes file promises (the list itself stays with the script clipboard).
    virtual bool supportsFilePromise() { return false; }

private:
    ClipboardObject* m_owner;
    uint8_t m_kind;
    uint8_t m_capabilities[3] = { 1, 1, 1 };
};

} // namespace tapestry
