#pragma once

#include <string>

namespace tapestry {

// A named store of text that stands in for the phone's pasteboards. The general pasteboard is the
// desktop's clipboard while SDL's video runs (a window is open), else a store in the process;
// pasteboards with a unique name are stores in the process until they are removed. The registry owns
// every pasteboard; callers keep plain pointers. Main thread only.
class HostPasteboard {
public:
    static HostPasteboard& general();
    // A new pasteboard with a name no other pasteboard has.
    static HostPasteboard* withUniqueName();
    // Removes the named pasteboard (the general one stays); pointers to it are then invalid.
    static void removeWithName(const std::string& name);
    static bool exists(const std::string& name);

    const std::string& name() const { return m_name; }
    bool hasString() const;
    std::string string() const;
    void setString(const std::string& text);

    explicit HostPasteboard(std::string name, bool general)
        : m_name(std::move(name))
        , m_general(general)
    {
    }

private:
    bool usesDesktopClipboard() const;

    std::string m_name;
    bool m_general;
    bool m_hasString = false;
    std::string m_text;
};

} // namespace tapestry
